/*
 * Shows saved searches as a tree: one root, a row per search labelled with title and count, and
 * the store time beneath it. Rows carry their title and time as item data, and that key finds the
 * search again in m_list, so the tree and the list must be refreshed together. Mouse releases on
 * the tree's viewport enter through eventFilter, which sends left clicks to OnItemClick and right
 * clicks through PrepareMenu to OnHistoryCommand; both can end in loadItem. Loading writes into
 * the shared search request and cluster list, then updates the panels, report tabs and keyword
 * pane. FillTree must have run before any row can be recognised as a saved one.
 */
#include "search/views/view_search_history.h"

#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "search/search_history_db.h"
#include "search/views/search_view_helpers.h"
#include "search/views/search_workspace.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_reports.h"
#include "ui/black_tree_ctrl.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

namespace searchviews {

namespace {

// Draws the icon in code. The index is clamped to 0..2 so that it can't run past the colour table:
// 7 gives the third colour and -1 the first. Only 1 is drawn as a circle, the rest as a rounded
// box.
QIcon historyIcon(int image)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(60, 110, 200), QColor(150, 150, 150), QColor(230, 170, 40)};
    p.setBrush(colours[std::clamp(image, 0, 2)]);
    p.setPen(Qt::NoPen);
    if (image == 1)
        p.drawEllipse(QRectF(4, 4, 8, 8));
    else
        p.drawRoundedRect(QRectF(2, 3, 12, 10), 2, 2);
    return QIcon(pm);
}

// The key of a saved-search item.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kStoreTimeRole = Qt::UserRole + 2;

// Tells the user about a failed store call only when one of the two global database flags is set.
// Callers use it after any failure, so a failure that raised neither flag passes without a notice.
void notifyOnFailure()
{
    if (core::DbFatalErrorFlag().load() || core::DbOpenFailedFlag().load())
        core::NotifyDbError();
}

} // namespace

CViewSearchHistory::CViewSearchHistory(SearchWorkspace* workspace, QWidget* parent) : CViewPane(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("CViewSearchHistory"));
    // The tree stays empty after construction: m_root is null until FillTree runs, and isSavedItem
    // answers false for every item until then.
    EnsureClient();
}

QWidget* CViewSearchHistory::CreateClientControl()
{
    auto* tree = new shell::CBlackTreeCtrl(this);
    tree->Create();
    tree->setObjectName(QStringLiteral("HistoryTree"));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    // Item views receive their mouse events on the viewport, not on the tree widget itself.
    // Filtering here also means that the positions are viewport coordinates, which is what itemAt
    // expects.
    tree->viewport()->installEventFilter(this);
    return tree;
}

QTreeWidget* CViewSearchHistory::Tree() const
{
    return static_cast<QTreeWidget*>(ClientControl());
}

// Only direct children of the root count. This rejects null, the root itself and the time rows,
// which sit one level deeper and carry no key.
bool CViewSearchHistory::isSavedItem(const QTreeWidgetItem* item) const
{
    return item && m_root && item->parent() == m_root;
}

QTreeWidgetItem* CViewSearchHistory::addSavedItem(const QString& title, int resultCount, const QString& time)
{
    // Both values go into one arg call, so a title that itself contains "%2" is not substituted a
    // second time. A title "maps" with 20 results reads "maps(20)".
    auto* item = new QTreeWidgetItem(m_root, {QStringLiteral("%1(%2)").arg(title, QString::number(resultCount))});
    item->setData(0, kTitleRole, title);
    item->setData(0, kStoreTimeRole, time);
    item->setIcon(0, historyIcon(0));
    QFont link = Tree()->font();
    link.setUnderline(true);
    item->setFont(0, link);
    item->setForeground(0, QColor(0, 0, 255));
    auto* child = new QTreeWidgetItem(item, {time});
    child->setIcon(0, historyIcon(1));
    m_root->setExpanded(true);
    return item;
}

// Rebuilds the whole tree from the store. If the load fails, the root is still created and
// whatever m_list holds is shown.
int CViewSearchHistory::FillTree()
{
    QTreeWidget* tree = Tree();
    tree->clear();
    // clear() deletes the items, so the remembered pointer must be dropped and m_root replaced
    // before anything uses them again.
    m_remembered = nullptr;
    m_root = new QTreeWidgetItem(tree, {LoadText(1205)});
    m_root->setIcon(0, historyIcon(2));
    if (!search::SearchHistoryDB::LoadHistoryList(m_list))
        notifyOnFailure();
    for (const search::CSearchHistoryTree& r : m_list)
        addSavedItem(r.m_strTitle, r.m_nResultCount, r.m_strStoreTime);
    m_root->setExpanded(true);
    return 1;
}

// Stores the search first and touches the tree only if that worked. The title is the query or, for
// an advanced search, the first non-empty field in the order all words, exact phrase, any words.
// With all words empty and the phrase "open source", the title is "open source". Without a title,
// nothing is stored.
void CViewSearchHistory::SaveCurrentSearch(search::SearchRequest& request, const search::SearchTabSet& tabs,
                                           const search::SearchClusterList& clusters)
{
    // 1.
    QString title;
    if (request.m_bAdvanced == 1) {
        for (const QString* t : {&request.m_strAllWords, &request.m_strExactPhrase, &request.m_strAnyWords})
            if (!t->isEmpty()) {
                title = *t;
                break;
            }
    } else {
        title = request.m_strQuery;
    }
    if (title.isEmpty()) {
        AlertBox(6001, 6550);
        return;
    }
    // 2.
    const QDateTime now = QDateTime::currentDateTime();
    const bool saved = search::SearchHistoryDB::SaveSearch(clusters, now.toSecsSinceEpoch(), request, tabs);
    if (!saved)
        notifyOnFailure();
    // Reloaded even though the tree gets its row separately: loadItem looks the key up in m_list,
    // so a new row could not be opened while the list lacks it.
    if (!search::SearchHistoryDB::LoadHistoryList(m_list))
        notifyOnFailure();
    if (!saved)
        return; // nothing was stored: no entry that would lead nowhere
    // 3.
    const int count = tabs.empty() ? 0 : tabs.front().RowCount();
    // Without a root the tree was never filled. FillTree then builds it from the list just
    // reloaded, so calling addSavedItem as well would show the new search twice. The time label
    // comes from the same moment that was passed to SaveSearch.
    if (!m_root)
        FillTree();
    else
        addSavedItem(title, count, now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

search::CSearchHistoryTree CViewSearchHistory::KeyOf(const QTreeWidgetItem* item)
{
    search::CSearchHistoryTree key;
    if (!item)
        return key;
    key.m_strTitle = item->data(0, kTitleRole).toString();
    key.m_strStoreTime = item->data(0, kStoreTimeRole).toString();
    return key;
}

// Labels are taken to start at x = 40. A text 100 pixels wide is hit from 40 to 140, both ends
// included. The row is handed out even when the point lies past the end of its text; left of 40 it
// is null.
bool CViewSearchHistory::overLabel(const QPoint& pos, QTreeWidgetItem** out) const
{
    *out = nullptr;
    if (pos.x() < 40)
        return false;
    QTreeWidgetItem* item = Tree()->itemAt(pos);
    *out = item;
    if (!item)
        return false;
    const QFontMetrics fm(font());
    return pos.x() <= 40 + fm.horizontalAdvance(item->text(0));
}

std::unique_ptr<QMenu> CViewSearchHistory::PrepareMenu(const QPoint& pos)
{
    if (pos.x() < 40)
        return nullptr;
    QTreeWidgetItem* item = Tree()->itemAt(pos);
    if (!isSavedItem(item))
        return nullptr;
    // Remembered before the label test, so a right click beyond the text of a saved row still
    // moves the remembered item although no menu opens. Clicks elsewhere leave the previous one in
    // place.
    m_remembered = item;
    QTreeWidgetItem* over = nullptr;
    if (!overLabel(pos, &over))
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("HistoryMenu"));
    menu->addAction(LoadText(ID_LOAD_HISTORY))->setData(int(ID_LOAD_HISTORY));
    menu->addAction(LoadText(ID_DELETE_HISTORY))->setData(int(ID_DELETE_HISTORY));
    return menu;
}

// Stops the tabs, finds the item's key in m_list and reads the search into the shared request and
// clusters; the tabs go into a local set for the report. From the menu, the web and advanced
// panels are both offered the request. From a click, only the panel of the request's kind is
// restored.
bool CViewSearchHistory::loadItem(const QTreeWidgetItem* item, bool fromMenu)
{
    if (!m_workspace)
        return false;
    SearchWorkspace& w = *m_workspace;
    // Every running tab stops first; the engines' sends are answered meanwhile.
    w.StopAllTabs();
    SearchWorkspace::Wait(std::chrono::milliseconds(100));
    const search::CSearchHistoryTree key = KeyOf(item);
    const int found = search::FindHistoryTreeByTitle(m_list, key);
    if (found < 0)
        return false;
    search::SearchRequest& request = search::GetSearchRequest();
    search::SearchTabSet tabs;
    search::SearchClusterList& clusters = search::GetClusterList();
    if (!search::SearchHistoryDB::LoadSearch(request, tabs, clusters, m_list.at(found))) {
        notifyOnFailure();
        return false;
    }
    if (fromMenu) {
        if (w.WebPanel())
            w.WebPanel()->RestoreFromRequest(request);
        if (w.AdvancedPanel())
            w.AdvancedPanel()->RestoreFromRequest(request);
    } else {
        search::SearchRequest& r = request;
        CSearchPanel* panel = r.m_bNews ? static_cast<CSearchPanel*>(w.NewsPanel())
                            : r.m_bBlog ? static_cast<CSearchPanel*>(w.BlogPanel())
                            : r.m_bFeed ? static_cast<CSearchPanel*>(w.FeedPanel())
                                        : static_cast<CSearchPanel*>(w.WebPanel());
        if (panel) {
            // An advanced search is shown in the web panel: as a web request for the moment.
            const int advanced = r.m_bAdvanced;
            // Advanced searches keep their words in separate fields, so the web panel would show
            // an empty query. The first non-empty field is copied into the query, in the same
            // order SaveCurrentSearch uses for titles.
            if (panel == static_cast<CSearchPanel*>(w.WebPanel()) && advanced && r.m_strQuery.isEmpty()) {
                for (const QString* t : {&r.m_strAllWords, &r.m_strExactPhrase, &r.m_strAnyWords})
                    if (!t->isEmpty()) {
                        r.m_strQuery = *t;
                        break;
                    }
            }
            panel->RestoreFromRequest(r);
        }
    }
    if (w.Reports())
        w.Reports()->ShowHistoryReport(tabs);
    if (w.Keywords())
        w.Keywords()->ReloadFromClusters(clusters);
    return true;
}

void CViewSearchHistory::OnHistoryCommand(int id)
{
    if (!m_remembered || !isSavedItem(m_remembered))
        return;
    if (id == ID_LOAD_HISTORY) {
        if (loadItem(m_remembered, true) && m_workspace) {
            const int pane = search::GetSearchRequest().m_bAdvanced == 1 ? PANE_ADVANCED_SEARCH : PANE_BASIC_SEARCH;
            // The pane is brought forward only if it is already open; loading from the menu does
            // not open a closed one.
            if (m_workspace->IsPaneOpen(pane))
                m_workspace->ShowPane(pane);
        }
        return;
    }
    if (id == ID_DELETE_HISTORY) {
        const search::CSearchHistoryTree key = KeyOf(m_remembered);
        // A failed delete keeps the entry on screen: it is still in the store.
        if (!search::SearchHistoryDB::DeleteSearch(m_list, key)) {
            notifyOnFailure();
            return;
        }
        // Deleting the item takes it out of the tree along with its time row. The pointer is
        // cleared so that a later command stops at the check above.
        delete m_remembered;
        m_remembered = nullptr;
    }
}

void CViewSearchHistory::OnItemClick(const QPoint& pos)
{
    // 1.
    if (search::GetSearchRequest().m_bSearching == 1) {
        // Tested before the position, so while a search runs a click anywhere in the tree gives
        // this message.
        AlertBox(6012, 1316);
        return;
    }
    // 2, 3.
    if (pos.x() < 40)
        return;
    QTreeWidgetItem* item = Tree()->itemAt(pos);
    if (!item || item == m_root)
        return;
    Tree()->setCurrentItem(item);
    QTreeWidgetItem* over = nullptr;
    // The row has already become current at this point. Time rows and clicks past the text get
    // that far but load nothing.
    if (!overLabel(pos, &over) || !isSavedItem(item))
        return;
    // 4.
    const QString text = LoadText(6122).replace(QStringLiteral("%s"), item->text(0)) + QLatin1Char('\n') + LoadText(6123);
    if (ConfirmBox(LoadText(6014), text) != core::IDC_BASICDIALOG_OK)
        return;
    // 5, 6.
    if (!loadItem(item, false) || !m_workspace)
        return;
    // 7.
    SearchWorkspace& w = *m_workspace;
    search::SearchRequest& r = search::GetSearchRequest();
    // The related pane's state is noted before any pane is closed, because the web branch below
    // reads it to decide whether to show that pane. With the basic pane closed, the flag keeps the
    // value it has in the request.
    if (w.IsPaneOpen(PANE_BASIC_SEARCH)) {
        if (w.Related())
            w.Related()->Clear();
        r.m_bRelatedPaneOpen = w.IsPaneOpen(PANE_RELATED) ? 1 : 0;
    }
    const auto close = [&w](std::initializer_list<int> ids) {
        for (int id : ids)
            if (w.IsPaneOpen(id))
                w.ClosePane(id);
    };
    const auto show = [&w](int id) {
        if (!w.IsPaneOpen(id))
            w.ShowPane(id);
    };
    if (r.m_bNews) {
        close({PANE_BASIC_SEARCH, PANE_RELATED, PANE_BLOG_SEARCH, PANE_FEED_SEARCH});
        show(PANE_NEWS_SEARCH);
    } else if (r.m_bBlog) {
        close({PANE_BASIC_SEARCH, PANE_RELATED});
        show(PANE_BLOG_SEARCH);
        close({PANE_FEED_SEARCH, PANE_NEWS_SEARCH});
    } else if (r.m_bFeed) {
        close({PANE_BASIC_SEARCH, PANE_RELATED});
        show(PANE_FEED_SEARCH);
        close({PANE_BLOG_SEARCH, PANE_NEWS_SEARCH});
    } else {
        close({PANE_FEED_SEARCH});
        if (r.m_bRelatedPaneOpen == 1)
            show(PANE_RELATED);
        show(PANE_BASIC_SEARCH);
        close({PANE_BLOG_SEARCH, PANE_NEWS_SEARCH});
    }
}

bool CViewSearchHistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Tree()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint pos = m->position().toPoint();
        if (m->button() == Qt::LeftButton) {
            OnItemClick(pos);
        } else if (m->button() == Qt::RightButton) {
            std::unique_ptr<QMenu> menu = PrepareMenu(pos);
            if (menu) {
                QAction* a = menu->exec(Tree()->viewport()->mapToGlobal(pos));
                if (a)
                    OnHistoryCommand(a->data().toInt());
            }
            // Right releases end here, with or without a menu. Left releases go on to the base
            // class after OnItemClick has returned.
            return true;
        }
    }
    return CViewPane::eventFilter(watched, event);
}

} // namespace searchviews
