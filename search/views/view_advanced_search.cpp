/*
 * Lays out the advanced search form, fills its choices and turns them into the shared search
 * request. InitPanel does the one-time setup, and ReloadOptions fills the texts, the other choice
 * lists and the engine boxes, again whenever the options change. RunSearch copies the form into
 * the request, checks it and starts the main report, which gets no arguments. RestoreFromRequest
 * goes the other way and puts an advanced request back into the form. Word fields, engine boxes
 * and ticks are matched by array position, so their tables must keep the same order.
 */
#include "search/views/view_advanced_search.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/sysinfo.h"
#include "search/meta_search_config.h"
#include "search/views/search_view_helpers.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_report.h"
#include "ui/combo_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace searchviews {

namespace {
// Same order as m_words. The labels follow it too, with text ids counting up from 1417.
constexpr int kWordIds[] = {167, 172, 173, 175};
constexpr int kBoxIds[] = {168, 169, 170};
// Engine number for the box at the same position in kBoxIds: box 169 is at index 1 and so stands
// for engine 3.
constexpr int kBoxEngine[] = {1, 3, 2}; // Google, bing, Yahoo
} // namespace

CViewAdvancedSearch::CViewAdvancedSearch(SearchWorkspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("CViewAdvancedSearch"));
    setAutoFillBackground(true);
    // The panel is painted in the background colour of input fields. This shows only because
    // autoFillBackground is on.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);

    m_keywordGroup = new QGroupBox(this);
    auto* kw = new QGridLayout(m_keywordGroup);
    for (int i = 0; i < 4; ++i) {
        m_wordLabels[std::size_t(i)] = new QLabel(m_keywordGroup);
        m_words[std::size_t(i)] = new shell::CComboInput(m_keywordGroup);
        m_words[std::size_t(i)]->setObjectName(QStringLiteral("WordField%1").arg(kWordIds[i]));
        // Key events go to the inner edit and not to the combo around it, so the filter has to sit
        // there for Enter to start a search.
        if (m_words[std::size_t(i)]->GetEditPart())
            m_words[std::size_t(i)]->GetEditPart()->installEventFilter(this);
        // Each field takes two rows, label above input. The last one, i = 3, uses rows 6 and 7,
        // which is why the button goes into row 8.
        kw->addWidget(m_wordLabels[std::size_t(i)], 2 * i, 0);
        kw->addWidget(m_words[std::size_t(i)], 2 * i + 1, 0);
    }
    m_searchButton = new QPushButton(m_keywordGroup);
    m_searchButton->setObjectName(QStringLiteral("SearchButton"));
    m_searchButton->setIconSize(QSize(32, 32));
    kw->addWidget(m_searchButton, 8, 0, Qt::AlignRight);

    m_engineGroup = new QGroupBox(this);
    auto* eng = new QGridLayout(m_engineGroup);
    for (int i = 0; i < 3; ++i) {
        m_boxes[std::size_t(i)] = new QCheckBox(m_engineGroup);
        m_boxes[std::size_t(i)]->setObjectName(QStringLiteral("EngineBox%1").arg(kBoxIds[i]));
    }
    // Left to right: 170, 168, 169.
    eng->addWidget(m_boxes[2], 0, 0);
    eng->addWidget(m_boxes[0], 0, 1);
    eng->addWidget(m_boxes[1], 0, 2);
    m_boxes[0]->setText(QStringLiteral("Google"));
    m_boxes[1]->setText(QStringLiteral("bing"));
    m_boxes[2]->setText(QStringLiteral("Yahoo"));
    m_market = new QComboBox(m_engineGroup);
    m_market->setObjectName(QStringLiteral("MarketCombo"));
    eng->addWidget(m_market, 1, 0, 1, 3);

    m_resultGroup = new QGroupBox(this);
    auto* res = new QGridLayout(m_resultGroup);
    m_languageLabel = new QLabel(m_resultGroup);
    m_languageText = new QLineEdit(m_resultGroup);
    m_languageText->setReadOnly(true);
    m_languageButton = new CSearchLanguageButton(m_resultGroup);
    // The button works on m_languages itself, so the list is changed in place and
    // UpdateLanguageText is called without passing it.
    m_languageButton->Bind(m_languageText, &m_languages);
    res->addWidget(m_languageLabel, 0, 0);
    res->addWidget(m_languageText, 0, 1);
    res->addWidget(m_languageButton, 0, 2);
    m_countryLabel = new QLabel(m_resultGroup);
    m_country = new QComboBox(m_resultGroup);
    res->addWidget(m_countryLabel, 1, 0);
    res->addWidget(m_country, 1, 1, 1, 2);
    m_fileTypeLabel = new QLabel(m_resultGroup);
    m_fileType = new QComboBox(m_resultGroup);
    res->addWidget(m_fileTypeLabel, 2, 0);
    res->addWidget(m_fileType, 2, 1, 1, 2);
    m_resultsLabel = new QLabel(m_resultGroup);
    m_results = new QComboBox(m_resultGroup);
    m_results->setObjectName(QStringLiteral("ResultsCombo"));
    res->addWidget(m_resultsLabel, 3, 0);
    res->addWidget(m_results, 3, 1, 1, 2);
    m_related = new QComboBox(m_resultGroup);
    m_related->setEditable(true);
    res->addWidget(m_related, 4, 0, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_keywordGroup);
    layout->addWidget(m_engineGroup);
    layout->addWidget(m_resultGroup);
    layout->addStretch(1);

    connect(m_searchButton, &QPushButton::clicked, this, &CViewAdvancedSearch::RunSearch);
    // The activated signal comes only from a choice by the user, not from a selection made in
    // code, so SelectMarket does not lead back into OnMarketChanged through here.
    connect(m_market, &QComboBox::activated, this, [this](int i) {
        if (m_workspace)
            OnMarketChanged(*m_workspace, MarketSource::Advanced, m_market->itemData(i).toInt());
    });
    connect(m_related, &QComboBox::activated, this, [this](int i) { OnRelatedSearchChosen(m_related->itemText(i)); });
}

shell::CComboInput* CViewAdvancedSearch::WordField(int controlId) const
{
    // Looks the id up by position: 173 is at index 2 and gives m_words[2]. An id outside the table
    // gives null, which callers must expect.
    for (int i = 0; i < 4; ++i)
        if (kWordIds[i] == controlId)
            return m_words[std::size_t(i)];
    return nullptr;
}

QCheckBox* CViewAdvancedSearch::EngineBox(int controlId) const
{
    for (int i = 0; i < 3; ++i)
        if (kBoxIds[i] == controlId)
            return m_boxes[std::size_t(i)];
    return nullptr;
}

bool CViewAdvancedSearch::IsEngineBoxEnabled(int controlId) const
{
    const QCheckBox* b = EngineBox(controlId);
    return b && b->isEnabled();
}

void CViewAdvancedSearch::InitPanel()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_searchButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
    FillMarketCombo(m_market);
}

void CViewAdvancedSearch::SelectMarket(int marketId)
{
    // Blocks the combo's signals during the change, so listeners see only choices made by the
    // user. An id that is not in the list leaves the selection as it was.
    QSignalBlocker block(m_market);
    SelectByData(m_market, marketId);
}

int CViewAdvancedSearch::ReloadOptions()
{
    // 1.
    m_keywordGroup->setTitle(LoadText(1405));
    // The country setting is itself a text id. Both values go into one arg call, so a percent sign
    // inside the first text is not taken for a placeholder.
    m_engineGroup->setTitle(QStringLiteral("%1 [%2]").arg(LoadText(1407), LoadText(core::settings().general.SearchEngineCountry)));
    m_resultGroup->setTitle(LoadText(1421));
    for (int i = 0; i < 4; ++i)
        m_wordLabels[std::size_t(i)]->setText(LoadText(1417 + i));
    m_languageLabel->setText(LoadText(1413));
    m_countryLabel->setText(LoadText(1414));
    m_fileTypeLabel->setText(LoadText(1415));
    m_resultsLabel->setText(LoadText(1416));
    m_searchButton->setText(LoadText(3013));
    // 2.
    m_searchButton->setToolTip(LoadText(5013));
    for (auto* w : m_words)
        w->setToolTip(LoadText(5023));
    // 3, 4.
    m_languageButton->UpdateLanguageText();
    // The map is keyed by the displayed name. Without the clear, names from a previous UI language
    // would stay beside the new ones.
    m_countryMap.clear();
    for (const int id : CountryIds())
        m_countryMap[LoadText(id)] = id;
    FillCountryCombo(m_country, m_countryMap);
    // 5, 6.
    FillComboSorted(m_fileType, FileTypeNames());
    FillComboPlain(m_results, ResultsEntries());
    // 7.
    const QFontMetrics fm(font());
    // Gives all four labels the width of the widest one plus 2 pixels, so the controls beside them
    // line up in any language.
    int w = 0;
    for (int id : {1413, 1414, 1415, 1416})
        w = std::max(w, fm.horizontalAdvance(LoadText(id)));
    for (QLabel* l : {m_languageLabel, m_countryLabel, m_fileTypeLabel, m_resultsLabel})
        l->setFixedWidth(w + 2);
    // 8. 169, 170, 168 by their advanced flag.
    const search::MetaSearchConfig* c = search::ExistingMetaSearchConfig();
    if (!c)
        c = &search::GetMetaSearchConfig(0, false);
    // A box is enabled and ticked only if its engine exists, has a setup and carries the advanced
    // flag. This replaces the user's own ticks on every reload.
    for (int i : {1, 2, 0}) {
        const search::CMSBaseEng* e = c ? c->Engine(kBoxEngine[i]) : nullptr;
        const search::EngineSetupPtr setup = e ? e->Setup() : nullptr;
        const bool on = setup && setup->m_bAdvance;
        m_boxes[std::size_t(i)]->setEnabled(on);
        m_ticks[std::size_t(i)] = on ? 1 : 0;
        m_boxes[std::size_t(i)]->setChecked(on);
    }
    return 1;
}

void CViewAdvancedSearch::ShowStopTip()
{
    // Changes only the tip. The button stays connected to RunSearch, and RestoreSearchButton
    // brings back the tip that ReloadOptions sets.
    m_searchButton->setToolTip(LoadText(5034));
}

void CViewAdvancedSearch::RestoreSearchButton()
{
    m_searchButton->setToolTip(LoadText(5013));
}

void CViewAdvancedSearch::RunSearch()
{
    if (!m_workspace)
        return;
    // This is the shared request, not a copy. The tabs are stopped and the words written before
    // the checks below, so a search that is turned down has already done both.
    search::SearchRequest& r = search::GetSearchRequest();
    // 1, 2. Always a new search.
    for (int i = 0; i < 3; ++i)
        m_ticks[std::size_t(i)] = m_boxes[std::size_t(i)]->isEnabled() && m_boxes[std::size_t(i)]->isChecked() ? 1 : 0;
    m_workspace->StopAllTabs();
    // 3.
    r.m_bAdvanced = 1;
    r.m_bNews = r.m_bBlog = r.m_bFeed = 0;
    r.m_strAllWords = m_words[0]->currentText().trimmed();
    r.m_strExactPhrase = m_words[1]->currentText().trimmed();
    r.m_strAnyWords = m_words[2]->currentText().trimmed();
    r.m_strWithoutWords = m_words[3]->currentText().trimmed();
    // 4 to 7.
    if (!platform::isNetworkAlive() && !platform::isNetworkAlive()) {
        AlertBox(6012, 6548);
        return;
    }
    // Excluded words alone are not enough: with only the fourth field filled, the user gets
    // message 6546 and no search starts.
    if (r.m_strAllWords.isEmpty() && r.m_strExactPhrase.isEmpty() && r.m_strAnyWords.isEmpty()) {
        AlertBox(6012, 6546);
        return;
    }
    // Must come before the tick count, because the reload runs ReloadOptions, which sets m_ticks
    // anew. If the updated setup turns off the advanced flag of all three engines, the sum below
    // is 0 and the search is refused.
    if (search::GetMetaSearchConfig(2, true).m_bUpdated)
        m_workspace->ReloadPanelOptions(true);
    if (m_ticks[0] + m_ticks[1] + m_ticks[2] == 0) {
        AlertBox(6012, 6547);
        return;
    }
    // 8.
    r.m_bGoogleWeb = m_ticks[0];
    r.m_bBingWeb = m_ticks[1];
    r.m_bYahooWeb = m_ticks[2];
    // The request is shared with the other panels, so engines that have no box here are switched
    // off explicitly. Otherwise a choice from an earlier search could stay in force.
    r.m_bGoogleNews = r.m_bGoogleBlog = r.m_bBingNews = r.m_bIcerocketBlog = r.m_bYahooNews = r.m_bYahooFeed = 0;
    r.m_bBlogpulseBlog = r.m_bBaiduWeb = r.m_bRssmicroFeed = r.m_bBloglinesFeed = r.m_bYandexWeb = 0;
    r.m_bSogouWeb = r.m_bSogouNews = 0;
    // The request owns its own list, made on first use and then overwritten. Later changes to the
    // panel's languages do not reach it.
    if (!r.m_languages)
        r.m_languages = std::make_unique<QList<int>>();
    *r.m_languages = m_languages;
    r.m_nCountry = m_country->currentIndex() >= 0 ? m_country->currentData().toInt() : 0;
    // The combo's item data counts from 0 and the request holds the text id, so data 3 becomes
    // 2853. With nothing selected it is 2850.
    r.m_nFileType = 2850 + (m_fileType->currentIndex() >= 0 ? m_fileType->currentData().toInt() : 0);
    r.m_nResultsIndex = m_results->currentIndex();
    // 9, 10.
    if (CViewSearchReport* main = m_workspace->MainReport())
        main->StartSearch();
    // Same order as m_words, so each text joins the list of the field it came from. Empty ones are
    // dropped by AddToWordList.
    const QString texts[] = {r.m_strAllWords, r.m_strExactPhrase, r.m_strAnyWords, r.m_strWithoutWords};
    for (int i = 0; i < 4; ++i)
        AddToWordList(m_words[std::size_t(i)], texts[i]);
}

void CViewAdvancedSearch::AddToWordList(shell::CComboInput* field, const QString& text)
{
    if (text.isEmpty())
        return;
    // The match works one way: an entry "red wine" keeps "Red" out, but an entry "red" does not
    // keep out "red wine".
    for (int i = 0; i < field->count(); ++i)
        if (field->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return;
    // Saved and put back because adding an entry can change what the field shows, for instance
    // when the list was empty.
    const QString current = field->currentText();
    field->addItem(text);
    field->setEditText(current);
}

void CViewAdvancedSearch::RestoreFromRequest(const search::SearchRequest& r)
{
    // Requests from other panels are ignored, and the form keeps what it has.
    if (r.m_bAdvanced != 1)
        return;
    m_ticks = {r.m_bGoogleWeb, r.m_bBingWeb, r.m_bYahooWeb};
    m_words[0]->setEditText(r.m_strAllWords);
    m_words[1]->setEditText(r.m_strExactPhrase);
    m_words[2]->setEditText(r.m_strAnyWords);
    m_words[3]->setEditText(r.m_strWithoutWords);
    // A request without a language list is read as 2800, "Any Language". The assignment must come
    // before UpdateLanguageText, which shows the list's new content.
    m_languages = r.m_languages ? *r.m_languages : QList<int>{2800};
    m_languageButton->UpdateLanguageText();
    // A country of 0, stored when nothing was selected, matches no entry unless one carries that
    // id, and the selection then stays unchanged.
    SelectByData(m_country, r.m_nCountry);
    // Reverses the offset added in RunSearch: 2853 selects the entry with data 3.
    SelectByData(m_fileType, r.m_nFileType - 2850);
    m_results->setCurrentIndex(r.m_nResultsIndex);
    // A disabled box can get a tick here as well, but RunSearch counts only boxes that are both
    // enabled and ticked.
    for (int i = 0; i < 3; ++i)
        m_boxes[std::size_t(i)]->setChecked(m_ticks[std::size_t(i)] != 0);
}

void CViewAdvancedSearch::OnRelatedSearchChosen(const QString& entry)
{
    // Drops everything from the first bracket on: "garden tools (120)" leaves "garden tools " with
    // its trailing blank, which RunSearch trims. An entry without a bracket is used whole.
    const qsizetype cut = entry.indexOf(QLatin1Char('('));
    m_words[0]->setEditText(cut < 0 ? entry : entry.left(cut));
    RunSearch();
}

bool CViewAdvancedSearch::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in a query field is the panel's own, ahead of any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key to the field as an ordinary key press,
        // which the second half of this method then handles.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (auto* w : m_words)
                if (watched == w->GetEditPart()) {
                    RunSearch();
                    return true;
                }
        }
        // Escape is swallowed, so neither the field nor a window around the panel reacts to it.
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace searchviews
