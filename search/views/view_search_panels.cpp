/*
 * Implements the search panels for web, news, blog and feed as one class whose category decides
 * which option controls exist, plus the language menu and the handling of a market change. Each
 * panel has three engine boxes; box ids, check boxes and ticks are parallel arrays sharing one
 * index. RunSearch turns the controls into the shared search request through ReadTicks and
 * WriteRequest and starts the main report, while RestoreFromRequest goes the other way. The same
 * request carries the searching and stopping flags that decide what the search button does. The
 * market lives in the settings, and OnMarketChanged brings every panel back in line with it.
 */
#include "search/views/view_search_panels.h"

#include "core/config_data_manager.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/sysinfo.h"
#include "search/meta_search_config.h"
#include "search/search_order.h"
#include "search/views/search_view_helpers.h"
#include "search/views/search_workspace.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_side_panes.h"
#include "ui/combo_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

namespace searchviews {

using search::SearchKind;
using search::SearchRequest;

namespace {

constexpr int kChina = search::kCountryChina;
constexpr int kRussia = search::kCountryRussia;

// One flag for all language buttons. The menu runs its own event loop, so another click can arrive
// while it is open; the flag makes that click do nothing.
bool g_languageMenuOpen = false;

// Read afresh on each call, so a changed setting takes effect at the next refresh. The value
// serves both as the market id and as the id of its display text.
int market()
{
    return core::settings().general.SearchEngineCountry;
}

bool networkAlive()
{
    return platform::isNetworkAlive() || platform::isNetworkAlive();
}

// Prefers the configuration that already exists and asks for one only when there is none. The
// result is never null, since the fallback is the address of a reference.
const search::MetaSearchConfig* config()
{
    if (const search::MetaSearchConfig* c = search::ExistingMetaSearchConfig())
        return c;
    return &search::GetMetaSearchConfig(0, false);
}

QIcon restIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
}

QIcon busyIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_BrowserStop);
}

} // namespace

// ---- language chooser ----

CSearchLanguageButton::CSearchLanguageButton(QWidget* parent) : QPushButton(QStringLiteral("..."), parent)
{
    setObjectName(QStringLiteral("CSearchLanguageButton"));
    setFixedWidth(28);
    connect(this, &QPushButton::clicked, this, &CSearchLanguageButton::OnClicked);
}

// Both pointers are kept and not owned. Choose edits the caller's list in place, so the list and
// the text field must stay alive as long as the button can be used.
void CSearchLanguageButton::Bind(QLineEdit* text, QList<int>* languages)
{
    m_text = text;
    m_languages = languages;
}

void CSearchLanguageButton::UpdateLanguageText()
{
    if (m_text && m_languages)
        m_text->setText(LanguageListText(*m_languages));
}

// The first language id stays at the top and the others are sorted by their displayed name, so the
// order follows the loaded texts. With "Any", "French", "Danish" coming in, French goes to place
// 1, then Danish is found to be less than French and takes place 1: Any, Danish, French. Equal
// names keep their incoming order.
std::unique_ptr<QMenu> CSearchLanguageButton::BuildMenu() const
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("LanguageMenu"));
    QList<std::pair<QString, int>> items;
    const QList<int> ids = LanguageIds();
    for (int i = 0; i < ids.size(); ++i) {
        const QString name = LoadText(ids.at(i));
        int at = int(items.size());
        if (i > 0) {
            for (int k = 1; k < items.size(); ++k)
                if (OrdinalLess(name, items.at(k).first)) {
                    at = k;
                    break;
                }
        }
        items.insert(at, {name, ids.at(i)});
    }
    for (const auto& [name, id] : items) {
        QAction* a = menu->addAction(name);
        a->setData(id);
        a->setCheckable(true);
        a->setChecked(m_languages && m_languages->contains(id));
    }
    return menu;
}

void CSearchLanguageButton::Choose(int id)
{
    if (!m_languages)
        return;
    // The last argument says whether the language was already chosen before this click.
    ApplyLanguageChoice(*m_languages, id, m_languages->contains(id));
    UpdateLanguageText();
}

bool CSearchLanguageButton::MenuOpen()
{
    return g_languageMenuOpen;
}

void CSearchLanguageButton::OnClicked()
{
    if (g_languageMenuOpen)
        return;
    g_languageMenuOpen = true;
    setDown(true);
    std::unique_ptr<QMenu> menu = BuildMenu();
    QAction* chosen = menu->exec(mapToGlobal(rect().topRight()));
    // The chosen action belongs to the menu, so its id has to be read while the menu still exists.
    // Null means that the menu was dismissed, which leaves the list unchanged.
    if (chosen)
        Choose(chosen->data().toInt());
    setDown(false);
    g_languageMenuOpen = false;
}

// ---- market change ----

void OnMarketChanged(SearchWorkspace& w, MarketSource source, int marketId)
{
    // 1, 2.
    core::settings().general.SearchEngineCountry = marketId;
    if (source == MarketSource::Web)
        RemapOrderForMarket();
    // 3.
    search::GetMetaSearchConfig(3, true);
    // 4, 5.
    const bool fromAdvanced = source == MarketSource::Advanced;
    if (fromAdvanced)
        w.ReloadPanelOptions(true);
    for (CSearchPanel* p : {static_cast<CSearchPanel*>(w.WebPanel()), static_cast<CSearchPanel*>(w.NewsPanel()),
                            static_cast<CSearchPanel*>(w.BlogPanel()), static_cast<CSearchPanel*>(w.FeedPanel())})
        if (p)
            p->UpdateEngineCaption();
    // An advanced-panel change has already reloaded the panel options above, so only changes from
    // elsewhere reload the advanced panel here.
    if (!fromAdvanced && w.AdvancedPanel())
        w.AdvancedPanel()->ReloadOptions();
    // 6.
    for (CSearchPanel* p : {static_cast<CSearchPanel*>(w.WebPanel()), static_cast<CSearchPanel*>(w.NewsPanel()),
                            static_cast<CSearchPanel*>(w.BlogPanel()), static_cast<CSearchPanel*>(w.FeedPanel())})
        if (p && p->Source() != source)
            p->SelectMarket(marketId);
    // As with the loop above, the panel where the change began is left out, since its own combo
    // already shows the market. The options are reloaded earlier so that this selection is made in
    // the final list.
    if (w.AdvancedPanel() && !fromAdvanced)
        w.AdvancedPanel()->SelectMarket(marketId);
}

// ---- panels ----

CSearchPanel::CSearchPanel(SearchWorkspace* workspace, Category category, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_category(category)
{
    // Only the controls of the panel's category are created, so code shared between categories has
    // to test the option pointers before using them. No captions or entries are set here:
    // ReloadOptions supplies them, and UpdateEngineBoxes labels the engine boxes.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(245, 248, 255));
    setPalette(pal);

    m_keywordGroup = new QGroupBox(this);
    m_query = new shell::CComboInput(m_keywordGroup);
    m_query->setObjectName(QStringLiteral("QueryField"));
    m_searchButton = new QPushButton(m_keywordGroup);
    m_searchButton->setObjectName(QStringLiteral("SearchButton"));
    m_searchButton->setIconSize(QSize(32, 32));
    m_categoryCombo = new QComboBox(m_keywordGroup);
    m_categoryCombo->setObjectName(QStringLiteral("CategoryChooser"));
    auto* kw = new QGridLayout(m_keywordGroup);
    kw->addWidget(m_query, 0, 0);
    kw->addWidget(m_searchButton, 0, 1, 2, 1);
    kw->addWidget(m_categoryCombo, 1, 0);

    m_engineGroup = new QGroupBox(this);
    auto* eng = new QGridLayout(m_engineGroup);
    // The index ties a box to its id and to its tick. A change in the order of EngineBoxIds moves
    // the boxes on screen, but lookups by id still work.
    for (int i = 0; i < 3; ++i) {
        m_boxes[std::size_t(i)] = new QCheckBox(m_engineGroup);
        m_boxes[std::size_t(i)]->setObjectName(QStringLiteral("EngineBox%1").arg(EngineBoxIds()[std::size_t(i)]));
        eng->addWidget(m_boxes[std::size_t(i)], 0, i);
    }
    m_market = new QComboBox(m_engineGroup);
    m_market->setObjectName(QStringLiteral("MarketCombo"));
    eng->addWidget(m_market, 1, 0, 1, 3);

    m_resultGroup = new QGroupBox(this);
    auto* res = new QGridLayout(m_resultGroup);
    int row = 0;
    if (category == CATEGORY_WEB) {
        m_languageLabel = new QLabel(m_resultGroup);
        m_languageText = new QLineEdit(m_resultGroup);
        m_languageText->setReadOnly(true);
        m_languageText->setObjectName(QStringLiteral("LanguageText"));
        m_languageButton = new CSearchLanguageButton(m_resultGroup);
        m_languageButton->Bind(m_languageText, &m_languagesChosen);
        res->addWidget(m_languageLabel, row, 0);
        res->addWidget(m_languageText, row, 1);
        res->addWidget(m_languageButton, row++, 2);
        m_countryLabel = new QLabel(m_resultGroup);
        m_country = new QComboBox(m_resultGroup);
        m_country->setObjectName(QStringLiteral("CountryCombo"));
        res->addWidget(m_countryLabel, row, 0);
        res->addWidget(m_country, row++, 1, 1, 2);
        m_fileTypeLabel = new QLabel(m_resultGroup);
        m_fileType = new QComboBox(m_resultGroup);
        m_fileType->setObjectName(QStringLiteral("FileTypeCombo"));
        res->addWidget(m_fileTypeLabel, row, 0);
        res->addWidget(m_fileType, row++, 1, 1, 2);
    } else if (category == CATEGORY_NEWS) {
        m_sortLabel = new QLabel(m_resultGroup);
        m_sort = new QComboBox(m_resultGroup);
        m_sort->setObjectName(QStringLiteral("SortCombo"));
        res->addWidget(m_sortLabel, row, 0);
        res->addWidget(m_sort, row++, 1, 1, 2);
    } else {
        m_languageLabel = new QLabel(m_resultGroup);
        m_languageList = new QComboBox(m_resultGroup);
        m_languageList->setObjectName(QStringLiteral("LanguageList"));
        res->addWidget(m_languageLabel, row, 0);
        res->addWidget(m_languageList, row++, 1, 1, 2);
        // activated is sent only for a choice made by the user, so selecting the stored language
        // in ReloadOptions does not write the settings again.
        connect(m_languageList, &QComboBox::activated, this, [this](int i) {
            // The chosen language is stored at once.
            core::settings().general.SearchEngineLanguage = m_languageList->itemData(i).toInt();
            if (core::ConfigDataManager* m = core::GetConfigDataManager())
                m->SaveAll();
        });
    }
    m_resultsLabel = new QLabel(m_resultGroup);
    m_results = new QComboBox(m_resultGroup);
    m_results->setObjectName(QStringLiteral("ResultsCombo"));
    res->addWidget(m_resultsLabel, row, 0);
    res->addWidget(m_results, row, 1, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_keywordGroup);
    layout->addWidget(m_engineGroup);
    layout->addWidget(m_resultGroup);
    layout->addStretch(1);

    connect(m_searchButton, &QPushButton::clicked, this, &CSearchPanel::OnSearchButton);
    connect(m_categoryCombo, &QComboBox::activated, this, &CSearchPanel::OnCategoryChanged);
    // As with the language list, only the user's own choice arrives here; a selection made by
    // SelectMarket does not start another round of market changes.
    connect(m_market, &QComboBox::activated, this, [this](int i) {
        if (m_workspace)
            searchviews::OnMarketChanged(*m_workspace, Source(), m_market->itemData(i).toInt());
    });
    // Keys may reach either the combo or its inner edit field, so both are watched.
    m_query->installEventFilter(this);
    if (QLineEdit* edit = m_query->GetEditPart())
        edit->installEventFilter(this);
}

search::SearchKind CSearchPanel::Kind() const
{
    switch (m_category) {
    case CATEGORY_NEWS: return SearchKind::News;
    case CATEGORY_BLOG: return SearchKind::Blog;
    case CATEGORY_FEED: return SearchKind::Feed;
    default: return SearchKind::Web;
    }
}

MarketSource CSearchPanel::Source() const
{
    switch (m_category) {
    case CATEGORY_NEWS: return MarketSource::News;
    case CATEGORY_BLOG: return MarketSource::Blog;
    case CATEGORY_FEED: return MarketSource::Feed;
    default: return MarketSource::Web;
    }
}

int CSearchPanel::PaneId() const
{
    switch (m_category) {
    case CATEGORY_NEWS: return PANE_NEWS_SEARCH;
    case CATEGORY_BLOG: return PANE_BLOG_SEARCH;
    case CATEGORY_FEED: return PANE_FEED_SEARCH;
    default: return PANE_BASIC_SEARCH;
    }
}

// Ids in screen order from left to right, not in numeric order. For web, index 0 is 170 and index
// 1 is 168, which is why ticks are looked up by id and not by counting.
std::array<int, 3> CSearchPanel::EngineBoxIds() const
{
    switch (m_category) {
    case CATEGORY_NEWS: return {35248, 35247, 35249};
    case CATEGORY_BLOG: return {35254, 35253, 35255};
    case CATEGORY_FEED: return {35241, 35242, 35243};
    default: return {170, 168, 169};
    }
}

// Gives null for an id that belongs to another category's panel.
QCheckBox* CSearchPanel::EngineBox(int controlId) const
{
    const auto ids = EngineBoxIds();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == controlId)
            return m_boxes[i];
    return nullptr;
}

bool CSearchPanel::IsEngineBoxEnabled(int controlId) const
{
    const QCheckBox* b = EngineBox(controlId);
    return b && b->isEnabled();
}

// Tells what a box stands for under the current market. With an engine id, the third number is
// unused and the last one picks the flag to consult: 0 m_bNormal, 1 m_bAdvance, otherwise
// m_bNewsNormal. With engine id 0 there is no configuration entry and a positive third number
// means on. Box 168 is engine 5 for China and engine 1 elsewhere; WriteRequest and
// RestoreFromRequest repeat these market tests and must be changed together with this table.
CSearchPanel::BoxRule CSearchPanel::RuleOf(int id) const
{
    const int m = market();
    switch (id) {
    case 168: return m == kChina ? BoxRule{QStringLiteral("Sogou"), 5, 0, 0} : BoxRule{QStringLiteral("Google"), 1, 0, 0};
    case 169: return m == kRussia ? BoxRule{QStringLiteral("Yandex"), 10, 0, 0} : BoxRule{QStringLiteral("bing"), 3, 0, 0};
    case 170: return m == kChina ? BoxRule{QStringLiteral("Baidu"), 4, 0, 0} : BoxRule{QStringLiteral("Yahoo"), 2, 0, 0};
    case 35247: return m == kChina ? BoxRule{QStringLiteral("Sogou"), 5, 0, 2} : BoxRule{QStringLiteral("Google"), 1, 0, 2};
    case 35249: return {QStringLiteral("bing"), 3, 0, 2};
    case 35248: return {QStringLiteral("Yahoo"), 2, 0, 2};
    case 35253: return {QStringLiteral("Google"), 1, 0, 0};
    case 35254: return {QStringLiteral("Blogpulse"), 0, -1, 0};
    case 35255: return {QStringLiteral("Icerocket"), 0, 1, 0};
    case 35241: return {QStringLiteral("Yahoo"), 2, 0, 1};
    case 35242: return {QStringLiteral("RssMicro"), 0, 1, 0};
    case 35243: return {QStringLiteral("Bloglines"), 0, -1, 0};
    default: return {};
    }
}

void CSearchPanel::InitPanel()
{
    // Runs once per panel. A second run would go through UpdateEngineBoxes and replace the user's
    // ticks.
    if (m_initialised)
        return;
    m_initialised = true;
    m_searchButton->setIcon(restIcon());
    UpdateEngineBoxes();
}

// Sets label, enabled state and tick of each box from its rule. Every available engine ends up
// ticked and every other one unticked, so what the user had ticked is replaced.
void CSearchPanel::UpdateEngineBoxes()
{
    const search::MetaSearchConfig* c = config();
    const auto ids = EngineBoxIds();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const BoxRule rule = RuleOf(ids[i]);
        QCheckBox* box = m_boxes[i];
        box->setText(rule.label);
        bool on = rule.fixedState > 0;
        if (rule.engineId != 0) {
            const search::CMSBaseEng* e = c ? c->Engine(rule.engineId) : nullptr;
            const search::EngineSetupPtr setup = e ? e->Setup() : nullptr;
            // A missing engine or missing setup counts as unavailable. For box 35241 the rule
            // names engine 2 with availability 1, so m_bAdvance of that engine's setup decides.
            on = setup && (rule.availability == 0 ? setup->m_bNormal : rule.availability == 1 ? setup->m_bAdvance : setup->m_bNewsNormal);
        }
        box->setEnabled(on);
        box->setChecked(on);
        m_ticks[i] = on ? 1 : 0;
    }
}

// Caption and boxes depend on the market alike, so they are refreshed together. The title has the
// form "text [market]".
void CSearchPanel::UpdateEngineCaption()
{
    m_engineGroup->setTitle(QStringLiteral("%1 [%2]").arg(LoadText(1407), LoadText(market())));
    UpdateEngineBoxes();
}

void CSearchPanel::SelectMarket(int marketId)
{
    // The combo only follows a change made elsewhere, so its signals are held back.
    QSignalBlocker block(m_market);
    SelectByData(m_market, marketId);
}

// Gives the option labels one common width, so the fields beside them line up. It is the widest
// text of the category plus 2 pixels: widths of 40, 62, 55 and 30 give 64. The ids measured must
// match the labels listed for each category, or a longer text would be cut off.
void CSearchPanel::LayoutOptionLabels()
{
    const QFontMetrics fm(font());
    QList<QLabel*> labels;
    int w = 0;
    if (m_category == CATEGORY_WEB) {
        for (int id : {1413, 1414, 1415, 1416})
            w = std::max(w, fm.horizontalAdvance(LoadText(id)));
        labels = {m_languageLabel, m_countryLabel, m_fileTypeLabel, m_resultsLabel};
    } else if (m_category == CATEGORY_NEWS) {
        for (int id : {33147, 1416})
            w = std::max(w, fm.horizontalAdvance(LoadText(id)));
        labels = {m_sortLabel, m_resultsLabel};
    } else {
        for (int id : {1413, 1416})
            w = std::max(w, fm.horizontalAdvance(LoadText(id)));
        labels = {m_languageLabel, m_resultsLabel};
    }
    for (QLabel* l : labels)
        if (l)
            l->setFixedWidth(std::max(0, w) + 2);
}

// Refills every text and list of the panel. It can be called again at any time, for instance after
// a market change: the news sort order is kept and the default result count is set only on the
// first call. Labels are measured after their texts are loaded.
int CSearchPanel::ReloadOptions()
{
    // 1. Captions and labels.
    m_keywordGroup->setTitle(LoadText(1405));
    m_engineGroup->setTitle(QStringLiteral("%1 [%2]").arg(LoadText(1407), LoadText(market())));
    m_resultGroup->setTitle(LoadText(1421));
    m_resultsLabel->setText(LoadText(1416));
    if (m_languageLabel)
        m_languageLabel->setText(LoadText(1413));
    if (m_countryLabel)
        m_countryLabel->setText(LoadText(1414));
    if (m_fileTypeLabel)
        m_fileTypeLabel->setText(LoadText(1415));
    if (m_sortLabel)
        m_sortLabel->setText(LoadText(33147));
    // 2. Tooltips.
    m_searchButton->setToolTip(LoadText(5013));
    m_query->setToolTip(LoadText(5023));
    m_categoryCombo->setToolTip(LoadText(1434));
    // 3 to 6.
    if (m_category == CATEGORY_WEB) {
        m_languageButton->UpdateLanguageText();
        // The map is keyed by display name, so names from an earlier load have to go before the
        // current ones are added.
        m_countryMap.clear();
        for (const int id : CountryIds())
            m_countryMap[LoadText(id)] = id;
        FillCountryCombo(m_country, m_countryMap);
        FillComboSorted(m_fileType, FileTypeNames());
    }
    if (m_category == CATEGORY_NEWS) {
        const int keep = m_sort->currentIndex();
        FillComboPlain(m_sort, {LoadText(1441), LoadText(1440)});
        // On the first fill the combo was empty and its index was -1, so the second entry is
        // chosen. Later fills put the earlier choice back.
        m_sort->setCurrentIndex(keep >= 0 ? keep : 1);
    }
    FillComboPlain(m_results, ResultsEntries());
    // 7.
    LayoutOptionLabels();
    // 8. "20" once per panel lifetime.
    if (!m_resultsDefaultApplied) {
        m_resultsDefaultApplied = true;
        m_results->setCurrentIndex(1);
    }
    // 9.
    FillMarketCombo(m_market);
    if (m_languageList) {
        QSignalBlocker block(m_languageList);
        m_languageList->clear();
        for (int id = 2801; id <= 2831; ++id) {
            const QString name = LoadText(id);
            // Each name is inserted at its sorted place, so positions say nothing about ids; the
            // id travels as item data and is read from there.
            m_languageList->insertItem(SortedPosition(m_languageList, name, 0), name, id);
        }
        // A combo selects an entry by itself when the first one is inserted. Clearing that leaves
        // nothing selected when the setting is 2800, which has no entry in this list.
        m_languageList->setCurrentIndex(-1);
        const int lang = core::settings().general.SearchEngineLanguage;
        if (lang != 2800) {
            const QString name = LoadText(lang);
            for (int i = 0; i < m_languageList->count(); ++i)
                if (m_languageList->itemText(i).startsWith(name, Qt::CaseInsensitive)) {
                    m_languageList->setCurrentIndex(i);
                    break;
                }
        }
    }
    // 10. The category chooser shows this panel's entry.
    {
        QSignalBlocker block(m_categoryCombo);
        m_categoryCombo->clear();
        const QStyle* s = QApplication::style();
        const QStyle::StandardPixmap icons[] = {QStyle::SP_DriveNetIcon, QStyle::SP_FileDialogDetailedView,
                                                QStyle::SP_FileDialogContentsView, QStyle::SP_ArrowDown};
        // Entry positions equal the category numbers, and the texts have consecutive ids: entry 2
        // uses text 1437. The icon table needs one icon per entry in the same order.
        for (int i = 0; i < 4; ++i)
            m_categoryCombo->addItem(s->standardIcon(icons[i]), LoadText(1435 + i), i);
        m_categoryCombo->setCurrentIndex(int(m_category));
    }
    if (m_category == CATEGORY_BLOG) {
        // Icerocket on, Blogpulse off, Google by its basic flag; the ticks stay.
        const auto* g = config() ? config()->Engine(1) : nullptr;
        EngineBox(35255)->setEnabled(true);
        EngineBox(35254)->setEnabled(false);
        const search::EngineSetupPtr gs = g ? g->Setup() : nullptr;
        // Only the enabled state changes here. ReadTicks counts a box only if it is both enabled
        // and checked, so a box switched off here stays out of the search even while it shows a
        // tick.
        EngineBox(35253)->setEnabled(gs && gs->m_bNormal);
    }
    return 1;
}

QString CSearchPanel::QueryText() const
{
    return m_query->currentText();
}

void CSearchPanel::SetQueryText(const QString& text)
{
    m_query->setEditText(text);
}

void CSearchPanel::ShowStopTip()
{
    m_searchButton->setIcon(busyIcon());
    m_searchButton->setToolTip(LoadText(5034));
}

// Ends the busy state. Clearing both flags matters as much as the icon: while m_bStopping is set
// OnSearchButton ignores clicks, and while m_bSearching is set a click means stop and not start.
void CSearchPanel::RestoreSearchButton()
{
    m_searchButton->setIcon(restIcon());
    m_searchButton->setEnabled(true);
    m_searchButton->setToolTip(LoadText(5013));
    m_searchButton->update();
    SearchRequest& r = search::GetSearchRequest();
    r.m_bSearching = 0;
    r.m_bStopping = 0;
}

// Copies the boxes into m_ticks, the values RunSearch checks and WriteRequest stores. It must run
// again whenever the boxes may have changed.
void CSearchPanel::ReadTicks()
{
    for (std::size_t i = 0; i < m_boxes.size(); ++i)
        m_ticks[i] = m_boxes[i]->isEnabled() && m_boxes[i]->isChecked() ? 1 : 0;
}

// One button, three states read from the shared request. While stopping, clicks are ignored; when
// idle, a search starts; while searching, the click stops it. Enter in the query field comes here
// too, so it follows the same rules.
void CSearchPanel::OnSearchButton()
{
    SearchRequest& r = search::GetSearchRequest();
    // 1.
    if (r.m_bStopping)
        return;
    // 2.
    if (!r.m_bSearching) {
        RunSearch();
        return;
    }
    // 3, 4. Only a search of this panel's own kind is stopped.
    const bool own = m_category == CATEGORY_WEB ? (!r.m_bNews && !r.m_bBlog && !r.m_bFeed)
                   : m_category == CATEGORY_NEWS ? r.m_bNews == 1
                   : m_category == CATEGORY_BLOG ? r.m_bBlog == 1
                                                 : r.m_bFeed == 1;
    // The web panel's test leaves out m_bAdvanced, so a running advanced web search can be stopped
    // from there as well.
    if (!own || !m_workspace)
        return;
    CViewSearchReport* main = m_workspace->MainReport();
    if (!main)
        return;
    main->StopSearch();
    r.m_bStopping = 1;
    // Stays disabled until RestoreSearchButton enables it and clears the stopping flag.
    m_searchButton->setEnabled(false);
    const bool reset = m_category == CATEGORY_WEB ? main->Model().AwaitingRefresh() : main->Model().ResultCount() == 0;
    if (reset)
        main->Model().ResetNoItemsText();
}

// Fills the request from the panel, except for the query, which RunSearch has already set. It uses
// m_ticks and not the boxes, so ReadTicks must come first.
void CSearchPanel::WriteRequest(SearchRequest& r) const
{
    const int m = market();
    // The request is shared by all panels, so the engine flags of every kind are cleared.
    // Otherwise engines from an earlier search of another kind or market would still be marked.
    r.m_bGoogleWeb = r.m_bGoogleNews = r.m_bGoogleBlog = r.m_bBingWeb = r.m_bBingNews = r.m_bIcerocketBlog = 0;
    r.m_bYahooWeb = r.m_bYahooNews = r.m_bYahooFeed = r.m_bBlogpulseBlog = r.m_bBaiduWeb = r.m_bRssmicroFeed = 0;
    r.m_bBloglinesFeed = r.m_bYandexWeb = r.m_bSogouWeb = r.m_bSogouNews = 0;
    // Ticks by box id.
    const auto tick = [this](int id) {
        const auto ids = EngineBoxIds();
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return m_ticks[i];
        return 0;
    };
    // At most one kind flag is set again below. A web search is the one where all four stay 0, and
    // the other code tests for exactly that.
    r.m_bAdvanced = r.m_bNews = r.m_bBlog = r.m_bFeed = 0;
    r.m_nResultsIndex = m_results->currentIndex();
    r.m_nMarket = m;
    switch (m_category) {
    case CATEGORY_WEB:
        (m == kChina ? r.m_bSogouWeb : r.m_bGoogleWeb) = tick(168);
        (m == kRussia ? r.m_bYandexWeb : r.m_bBingWeb) = tick(169);
        (m == kChina ? r.m_bBaiduWeb : r.m_bYahooWeb) = tick(170);
        // The list is created when first needed and then filled with a copy, so later changes in
        // the language menu don't alter a request already written.
        if (!r.m_languages)
            r.m_languages = std::make_unique<QList<int>>();
        *r.m_languages = m_languagesChosen;
        r.m_nCountry = m_country->currentIndex() >= 0 ? m_country->currentData().toInt() : 0;
        // File types are stored with 2850 added: item data 3 becomes 2853, and no selection gives
        // 2850. RestoreFromRequest subtracts the same number.
        r.m_nFileType = 2850 + (m_fileType->currentIndex() >= 0 ? m_fileType->currentData().toInt() : 0);
        break;
    case CATEGORY_NEWS:
        (m == kChina ? r.m_bSogouNews : r.m_bGoogleNews) = tick(35247);
        r.m_bYahooNews = tick(35248);
        r.m_bBingNews = tick(35249);
        r.m_bNews = 1;
        r.m_nNewsSort = m_sort->currentIndex();
        r.m_nLanguage = 0;
        break;
    case CATEGORY_BLOG:
    case CATEGORY_FEED: {
        if (m_category == CATEGORY_BLOG) {
            r.m_bGoogleBlog = tick(35253);
            r.m_bBlogpulseBlog = tick(35254);
            r.m_bIcerocketBlog = tick(35255);
            r.m_bBlog = 1;
        } else {
            r.m_bYahooFeed = tick(35241);
            r.m_bRssmicroFeed = tick(35242);
            r.m_bBloglinesFeed = tick(35243);
            r.m_bFeed = 1;
        }
        const int lang = core::settings().general.SearchEngineLanguage;
        // 2800 has no entry in the language list, so the request carries 2807 in its place. The
        // setting itself is not changed.
        r.m_nLanguage = lang == 2800 ? 2807 : lang;
        break;
    }
    }
}

// Checks everything before starting: network, query, then at least one engine. Running tabs are
// stopped before these checks, and the trimmed query is stored as well, so a refused search still
// has both effects. The other request fields are written only after all checks have passed.
void CSearchPanel::RunSearch()
{
    if (!m_workspace)
        return;
    SearchRequest& r = search::GetSearchRequest();
    // 1, 2.
    ReadTicks();
    m_workspace->StopAllTabs();
    // 3.
    r.m_strQuery = QueryText().trimmed();
    // 4, 5.
    if (!networkAlive()) {
        AlertBox(6012, 6548);
        return;
    }
    if (r.m_strQuery.isEmpty()) {
        AlertBox(6012, 6546);
        return;
    }
    // 6.
    if (search::GetMetaSearchConfig(1, true).m_bUpdated) {
        m_workspace->ReloadPanelOptions(m_category != CATEGORY_WEB);
        // Reloading the options can change the boxes, so the ticks read at the start may be out of
        // date and are taken again before they are counted.
        ReadTicks();
    }
    // 7.
    if (m_ticks[0] + m_ticks[1] + m_ticks[2] == 0) {
        AlertBox(6012, 6547);
        return;
    }
    // 8, 9.
    WriteRequest(r);
    if (CViewSearchReport* main = m_workspace->MainReport())
        main->StartSearch();
}

// The reverse of WriteRequest. Each category first checks that the request is of its kind and
// otherwise returns with the panel untouched, so a caller may offer any request. The web panel
// also takes advanced requests; the other three refuse them.
void CSearchPanel::RestoreFromRequest(const SearchRequest& r)
{
    // The request's own market decides which flags belong to boxes 168, 169, 170 and 35247,
    // because the flags were written under that market and the current setting may differ.
    const int m = r.m_nMarket;
    const auto setTick = [this](int id, int value) {
        const auto ids = EngineBoxIds();
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                m_ticks[i] = value;
    };
    const auto restoreMarket = [this, m] {
        const int i = m_market->findData(m);
        // A market that the combo doesn't list is skipped, which leaves the setting and the other
        // panels as they are.
        if (i >= 0) {
            m_market->setCurrentIndex(i);
            if (m_workspace)
                searchviews::OnMarketChanged(*m_workspace, Source(), m);
        }
    };
    switch (m_category) {
    case CATEGORY_WEB:
        if (r.m_bNews || r.m_bBlog || r.m_bFeed)
            return;
        setTick(168, m == kChina ? r.m_bSogouWeb : r.m_bGoogleWeb);
        setTick(169, m == kRussia ? r.m_bYandexWeb : r.m_bBingWeb);
        setTick(170, m == kChina ? r.m_bBaiduWeb : r.m_bYahooWeb);
        SetQueryText(r.m_strQuery);
        // A request without a language list is treated as {2800}. The member is assigned in place,
        // so the pointer given to the language button stays valid.
        m_languagesChosen = r.m_languages ? *r.m_languages : QList<int>{2800};
        m_languageButton->UpdateLanguageText();
        SelectByData(m_country, r.m_nCountry);
        SelectByData(m_fileType, r.m_nFileType - 2850);
        restoreMarket();
        m_results->setCurrentIndex(r.m_nResultsIndex);
        break;
    case CATEGORY_NEWS:
        if (!r.m_bNews || r.m_bAdvanced || r.m_bBlog || r.m_bFeed)
            return;
        setTick(35247, m == kChina ? r.m_bSogouNews : r.m_bGoogleNews);
        setTick(35249, r.m_bBingNews);
        setTick(35248, r.m_bYahooNews);
        SetQueryText(r.m_strQuery);
        m_results->setCurrentIndex(r.m_nResultsIndex);
        m_sort->setCurrentIndex(r.m_nNewsSort);
        restoreMarket();
        break;
    case CATEGORY_BLOG:
    case CATEGORY_FEED:
        if (m_category == CATEGORY_BLOG) {
            if (!r.m_bBlog || r.m_bAdvanced || r.m_bNews || r.m_bFeed)
                return;
            setTick(35253, r.m_bGoogleBlog);
            setTick(35255, r.m_bIcerocketBlog);
            setTick(35254, r.m_bBlogpulseBlog);
        } else {
            if (!r.m_bFeed || r.m_bAdvanced || r.m_bNews || r.m_bBlog)
                return;
            setTick(35241, r.m_bYahooFeed);
            setTick(35242, r.m_bRssmicroFeed);
            setTick(35243, r.m_bBloglinesFeed);
        }
        SetQueryText(r.m_strQuery);
        m_results->setCurrentIndex(r.m_nResultsIndex);
        SelectByData(m_languageList, r.m_nLanguage);
        restoreMarket();
        break;
    }
    // The tick values into the boxes.
    for (std::size_t i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setChecked(m_ticks[i] != 0);
}

// Switches to another category's pane and takes the query and the result count along. Both are
// read before any pane is shown or closed.
void CSearchPanel::OnCategoryChanged(int entry)
{
    if (!m_workspace)
        return;
    SearchWorkspace& w = *m_workspace;
    SearchRequest& r = search::GetSearchRequest();
    const auto panelOf = [&w](int e) -> CSearchPanel* {
        switch (e) {
        case CATEGORY_NEWS: return w.NewsPanel();
        case CATEGORY_BLOG: return w.BlogPanel();
        case CATEGORY_FEED: return w.FeedPanel();
        default: return w.WebPanel();
        }
    };
    const QString query = QueryText();
    const int results = m_results->currentIndex();
    if (m_category == CATEGORY_WEB) {
        // Noted before the related pane is closed below. When the user returns to web from another
        // category, this flag decides whether that pane is shown again.
        r.m_bRelatedPaneOpen = w.IsPaneOpen(PANE_RELATED) ? 1 : 0;
        if (entry >= 1 && entry <= 3) {
            CSearchPanel* target = panelOf(entry);
            target->SetQueryText(query);
            target->m_results->setCurrentIndex(results);
            w.ShowPane(target->PaneId());
            w.ClosePane(PANE_BASIC_SEARCH);
            w.ClosePane(PANE_RELATED);
        }
    } else {
        // The related entries belong to the web panel's query. If the text was changed in another
        // category and the related pane was not open before, they no longer fit and are cleared.
        if (w.WebPanel() && query != w.WebPanel()->QueryText() && r.m_bRelatedPaneOpen == 0 && w.Related())
            w.Related()->Clear();
        if (entry == CATEGORY_WEB) {
            w.ClosePane(PaneId());
            if (r.m_bRelatedPaneOpen == 1)
                w.ShowPane(PANE_RELATED);
            w.WebPanel()->SetQueryText(query);
            w.WebPanel()->m_results->setCurrentIndex(results);
            w.ShowPane(PANE_BASIC_SEARCH);
        } else if (entry != int(m_category) && entry >= 1 && entry <= 3) {
            CSearchPanel* target = panelOf(entry);
            target->SetQueryText(query);
            target->m_results->setCurrentIndex(results);
            // Only blog and feed panels have this list, so the language is carried over between
            // those two and skipped when news is involved.
            if (m_languageList && target->m_languageList)
                target->m_languageList->setCurrentIndex(m_languageList->currentIndex());
            w.ShowPane(target->PaneId());
            w.ClosePane(PaneId());
        }
    }
    // The chooser always names its own panel's category. It is set back so that it is right when
    // this pane is shown again, with signals held back during the change.
    QSignalBlocker block(m_categoryCombo);
    m_categoryCombo->setCurrentIndex(int(m_category));
}

bool CSearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in a query field is the panel's own, ahead of any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which the
            // code below then handles, and no shortcut fires.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (watched == m_query->GetEditPart() || watched == m_query)) {
            OnSearchButton();
            return true;
        }
        // Escape is swallowed here, so neither the combo nor its edit field reacts to it.
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CSearchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutOptionLabels();
}

} // namespace searchviews
