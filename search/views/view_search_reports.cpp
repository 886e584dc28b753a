/*
 * Runs the tabbed result pane: builds its two bars and the tab strip, and opens, reuses, fills and
 * closes the result tabs. Tab 0 holds m_main, which the constructor creates and CloseTab refuses
 * to remove, so closing it means resetting it. Other tabs come from NewSecondaryTab and are then
 * filled by a site search, a word filter, a cluster or a saved snapshot. The filter and cluster
 * paths ask FindMatchingTab first, so repeating a request selects the existing tab. Views report
 * caption and icon changes through signals that trackCaption ties to the strip.
 */
#include "search/views/view_search_reports.h"

#include "core/language_manager.h"
#include "search/meta_search_config.h"
#include "search/search_request.h"
#include "search/views/search_view_helpers.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_history.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_side_panes.h"
#include "ui/base_report_control.h"
#include "ui/command_bar_combo_boxes.h"

#include <QHeaderView>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace searchviews {

CSearchTabControl::CSearchTabControl(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("CSearchTabControl"));
    setUsesScrollButtons(true);
    setDocumentMode(true);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("TabCloseButton"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setAutoRaise(true);
    setCornerWidget(m_close, Qt::TopRightCorner);
    connect(m_close, &QToolButton::clicked, this, &CSearchTabControl::closeButtonClicked);
    // PreventContextMenu, unlike NoContextMenu, does not pass the request on to the parent, so a
    // right click on a tab opens no menu from a widget further up.
    tabBar()->setContextMenuPolicy(Qt::PreventContextMenu);
}

// QTabBar ignores presses of buttons other than the left one, so they propagate to this parent
// widget. Accepting the right press ends it here, before it reaches the pane around the strip.
void CSearchTabControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTabWidget::mousePressEvent(event);
}

QIcon CViewSearchReports::TabImage(int image)
{
    // 0 and 5 at rest, 1/2 and 6/7 the two frames of a running search.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The remainder picks the colour and the test against 5 picks the shape: image 6 gives frame
    // 1, an orange rounded square, while image 1 gives the same orange as a circle.
    const int frame = image % 5;
    const QColor fill = frame == 0 ? QColor(60, 110, 200) : frame == 1 ? QColor(240, 160, 30) : QColor(250, 210, 80);
    p.setBrush(fill);
    p.setPen(QColor(40, 40, 40));
    if (image >= 5)
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    else
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pm);
}

CViewSearchReports::CViewSearchReports(SearchWorkspace* workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("CViewSearchReports"));
    m_toolsBar = new QToolBar(this);
    m_toolsBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* save = m_toolsBar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QString());
    // UpdateTexts finds this action as the first one on the bar, so it must stay in front if more
    // actions are added.
    save->setObjectName(QStringLiteral("SaveToHistory"));
    save->setData(int(ID_SAVE_TO_HISTORY));
    connect(save, &QAction::triggered, this, &CViewSearchReports::OnSaveToHistory);

    m_filterBar = new QToolBar(this);
    m_filterLabel = new QLabel(m_filterBar);
    m_filterBar->addWidget(m_filterLabel);
    auto* combo = new shell::CComboFilterRss(ID_FILTER_COMBO, m_filterBar);
    combo->setEditable(true);
    combo->setFixedWidth(150);
    combo->setObjectName(QStringLiteral("FilterCombo"));
    m_filterCombo = combo;
    m_filterBar->addWidget(m_filterCombo);
    connect(combo, &shell::CommandBarComboBox::executed, this, [this](int) { OnStartFilter(); });
    QAction* start = m_filterBar->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QString());
    // UpdateTexts looks the action up by this name, so the two strings must stay the same.
    start->setObjectName(QStringLiteral("StartFilter"));
    connect(start, &QAction::triggered, this, &CViewSearchReports::OnStartFilter);

    auto* bars = new QHBoxLayout;
    bars->setContentsMargins(0, 0, 0, 0);
    bars->addWidget(m_toolsBar);
    bars->addStretch(1);
    bars->addWidget(m_filterBar);

    m_tabs = new CSearchTabControl(this);
    connect(m_tabs, &CSearchTabControl::closeButtonClicked, this, &CViewSearchReports::OnCloseButtonClick);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bars);
    layout->addWidget(m_tabs, 1);

    m_main = new CViewSearchReport(workspace, this, true, m_tabs);
    // Each later step depends on the one before: AddReportTab connects the view's signals, so a
    // caption signal sent by UpdateTabCaption reaches the strip only after it. The tab itself
    // starts with an empty caption.
    m_main->Model().ShowEmptyText(search::kEmptyTextIdle);
    AddReportTab(QString(), 0, m_main);
    m_main->Model().UpdateTabCaption();
    UpdateTexts();
}

CViewSearchReports::~CViewSearchReports() = default;

int CViewSearchReports::TabCount() const
{
    return m_tabs->count();
}

CViewSearchReport* CViewSearchReports::ReportAt(int tab) const
{
    // The result is null for an index outside the strip, which is why callers test it.
    return qobject_cast<CViewSearchReport*>(m_tabs->widget(tab));
}

CViewSearchReport* CViewSearchReports::SelectedReport() const
{
    return qobject_cast<CViewSearchReport*>(m_tabs->currentWidget());
}

// Sets the texts that the constructor leaves empty. It can run again at a later time, since it
// overwrites them and also goes through the tabs that are open by then.
void CViewSearchReports::UpdateTexts()
{
    m_toolsBar->setWindowTitle(LoadText(1083));
    m_filterBar->setWindowTitle(LoadText(1061));
    QAction* save = m_toolsBar->actions().value(0);
    if (save) {
        save->setText(LoadText(3021));
        save->setToolTip(LoadText(5035));
    }
    m_filterLabel->setText(LoadText(1009) + QLatin1Char(' '));
    if (m_filterCombo->lineEdit())
        m_filterCombo->lineEdit()->setPlaceholderText(LoadText(1009));
    m_filterCombo->setToolTip(LoadText(5022));
    if (QAction* start = m_filterBar->findChild<QAction*>(QStringLiteral("StartFilter")))
        start->setToolTip(LoadText(5050));
    m_tabs->CloseButton()->setToolTip(LoadText(9802));
    for (int i = 0; i < TabCount(); ++i)
        if (CViewSearchReport* r = ReportAt(i)) {
            r->Model().UpdateColumnTexts();
            // The header paints its texts from the model, so it is repainted to show the new ones.
            r->List()->header()->viewport()->update();
        }
}

void CViewSearchReports::UpdateLayout()
{
    m_toolsBar->update();
    m_filterBar->update();
}

void CViewSearchReports::trackCaption(CViewSearchReport* view)
{
    connect(view, &CViewSearchReport::captionTextChanged, this, [this, view](const QString& caption) {
        // The index is looked up on each signal because closing a tab shifts those after it. A
        // view already taken out of the strip gives -1 and its signal is dropped.
        const int i = m_tabs->indexOf(view);
        if (i >= 0)
            m_tabs->setTabText(i, caption);
    });
    connect(view, &CViewSearchReport::iconChanged, this, [this, view](int image) {
        const int i = m_tabs->indexOf(view);
        if (i >= 0)
            m_tabs->setTabIcon(i, TabImage(image));
    });
}

void CViewSearchReports::AddReportTab(const QString& caption, int image, CViewSearchReport* view)
{
    trackCaption(view);
    m_tabs->addTab(view, TabImage(image), caption);
}

CViewSearchReport* CViewSearchReports::NewSecondaryTab()
{
    auto* view = new CViewSearchReport(m_workspace, this, false, m_tabs);
    AddReportTab(QString(), search::kOtherTabIcon, view);
    view->RemoveSiteColumn();
    return view;
}

void CViewSearchReports::CloseTab(int index)
{
    // Index 0 is the main tab, which m_main points to for the life of the pane, so it is refused
    // along with indexes out of range.
    if (index <= 0 || index >= TabCount())
        return;
    // The view is fetched before the removal, since afterwards the same index belongs to the next
    // tab.
    CViewSearchReport* view = ReportAt(index);
    m_tabs->removeTab(index);
    if (view) {
        // removeTab does not delete the page, so the view is stopped and deleted here. As it has
        // left the strip by now, signals sent while stopping change no tab.
        view->StopSearch();
        delete view;
    }
}

void CViewSearchReports::CloseOtherTabs()
{
    // Going downwards keeps the remaining indexes valid while tabs are removed.
    for (int i = TabCount() - 1; i >= 1; --i)
        CloseTab(i);
}

void CViewSearchReports::SearchSameSite(const QString& host)
{
    // 1.
    for (int i = 1; i < TabCount(); ++i) {
        CViewSearchReport* r = ReportAt(i);
        // A tab of this host narrowed by filter words does not count, as it shows just part of the
        // site's results.
        if (r && r->Model().Site() == host && r->Model().FilterWords().isEmpty()) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    // 2.
    if (search::GetMetaSearchConfig(4, true).m_bUpdated && m_workspace)
        m_workspace->ReloadPanelOptions(true);
    // 3.
    CViewSearchReport* view = NewSecondaryTab();
    view->Model().SetSiteSearch(true);
    // The stored host is what the loop above compares, so a second request for the same host finds
    // this tab.
    view->Model().SetSite(host);
    view->StartSearch();
}

void CViewSearchReports::OnStartFilter()
{
    const QString text = m_filterCombo->currentText().trimmed();
    if (text.isEmpty())
        return;
    shell::AddComboBoxItemIfAbsent(text, m_filterCombo);
    FilterCurrentTab(text);
}

// Returns true when the caller has no tab to open: either the source is already filtered by the
// word, and the selection stays as it is, or a secondary tab has the same site and words, and it
// gets selected. Case is ignored, but word order counts. With source words [red] and the word "
// Blue ", wanted becomes [red, blue]; a tab with [Red, Blue] matches, one with [Blue, Red] does
// not.
bool CViewSearchReports::FindMatchingTab(const CViewSearchReport& source, const QString& word)
{
    const QString w = word.trimmed().toLower();
    const QStringList words = source.Model().FilterWords();
    for (const QString& f : words)
        if (f.toLower() == w)
            return true;
    QStringList wanted = words;
    wanted << w;
    for (int i = 1; i < TabCount(); ++i) {
        CViewSearchReport* r = ReportAt(i);
        if (!r || r->Model().Site() != source.Model().Site())
            continue;
        const QStringList have = r->Model().FilterWords();
        if (have.size() != wanted.size())
            continue;
        bool same = true;
        for (int k = 0; k < have.size() && same; ++k)
            same = have.at(k).toLower() == wanted.at(k).toLower();
        if (same) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void CViewSearchReports::FilterCurrentTab(const QString& word)
{
    // 1.
    if (word.trimmed().toLower() == m_main->Model().Query().toLower()) {
        // Filtering by the main query itself would narrow nothing new, so the main tab is shown
        // instead.
        m_tabs->setCurrentIndex(0);
        return;
    }
    // 2.
    CViewSearchReport* source = SelectedReport();
    if (!source || FindMatchingTab(*source, word))
        return;
    // 3, 4.
    if (source->Model().RowCount() == 0) {
        // With no rows to filter, the user gets a message and no tab is opened.
        AlertBox(6012, 1311);
        return;
    }
    CViewSearchReport* view = NewSecondaryTab();
    // The new tab takes over the source's site and its words in their order, because
    // FindMatchingTab compares both when a later filter is requested.
    view->Model().SetSite(source->Model().Site());
    for (const QString& f : source->Model().FilterWords())
        view->Model().AddFilterWord(f);
    view->FilterRows(word, *source);
}

// Works on the main tab's rows whichever tab is selected, unlike FilterCurrentTab.
void CViewSearchReports::FilterSearchResults(const QString& word)
{
    if (word.trimmed().toLower() == m_main->Model().Query().toLower()) {
        m_tabs->setCurrentIndex(0);
        return;
    }
    if (FindMatchingTab(*m_main, word))
        return;
    CViewSearchReport* view = NewSecondaryTab();
    view->FilterRows(word, *m_main);
}

void CViewSearchReports::ShowClusterTab(const watch::PAT_CLUSTER& cluster, const QString& text)
{
    // The cluster's text is matched as if it were a filter word added to those of the main tab.
    if (FindMatchingTab(*m_main, text))
        return;
    CViewSearchReport* view = NewSecondaryTab();
    view->ShowClusterRows(cluster, *m_main, text);
}

void CViewSearchReports::ShowHistoryReport(const search::SearchTabSet& tabs)
{
    // 1.
    CloseOtherTabs();
    // 2.
    m_main->StopSearch();
    // The reset comes before the check for an empty set, so with no snapshots the main tab ends up
    // empty instead of keeping its old rows.
    m_main->ResetTab(false);
    if (!tabs.empty())
        m_main->LoadSavedRows(tabs.front(), 0);
    m_main->Model().UpdateTabCaption();
    // 3.
    for (std::size_t i = 1; i < tabs.size(); ++i) {
        // Snapshot 0 went into the main tab, so a set of three opens two more tabs, for snapshots
        // 1 and 2.
        CViewSearchReport* view = NewSecondaryTab();
        view->LoadSavedRows(tabs[i], int(i));
        // The query is set before the caption is updated, so that the caption can reflect it.
        view->Model().SetQuery(tabs[i].m_strTabQuery);
        view->Model().UpdateTabCaption();
    }
    m_tabs->setCurrentIndex(0);
}

void CViewSearchReports::OnSaveToHistory()
{
    search::SearchTabSet tabs;
    // Snapshots are taken in tab order, which puts the main tab in front, where ShowHistoryReport
    // expects it.
    for (int i = 0; i < TabCount(); ++i)
        if (CViewSearchReport* r = ReportAt(i))
            tabs.push_back(r->Model().Snapshot());
    if (m_workspace && m_workspace->History())
        m_workspace->History()->SaveCurrentSearch(search::GetSearchRequest(), tabs, search::GetClusterList());
}

// On a secondary tab this closes just that tab. On the main tab it clears the whole search: the
// shared request, the other tabs, the main tab's rows, the side panes and the related list.
void CViewSearchReports::OnCloseButtonClick()
{
    const int current = m_tabs->currentIndex();
    if (current > 0) {
        CloseTab(current);
        return;
    }
    search::GetSearchRequest().Clear();
    CloseOtherTabs();
    // The search is stopped before the reset so that it does not go on adding rows to the emptied
    // tab.
    m_main->StopSearch();
    m_main->ResetTab(true);
    if (m_workspace) {
        if (m_workspace->Keywords())
            m_workspace->Keywords()->Clear();
        if (m_workspace->Related())
            m_workspace->Related()->Clear();
    }
    // The list keeps its count apart from its entries, so both are reset together.
    search::GetRelatedSearchList().count = 0;
    search::GetRelatedSearchList().entries.clear();
}

} // namespace searchviews
