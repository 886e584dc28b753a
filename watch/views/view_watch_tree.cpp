/*
 * Shows the keyword watches under one root item, loads the selected node into the news list, and
 * runs the toolbar and menu commands on watches. CreateCommandBars has to run before SetModel,
 * which fills the tree only if it exists. Tree items point at model nodes, while the handlers pass
 * ids around and look the watch up again through watchOf. m_shownId is the node last shown,
 * m_contextId the one a command acts on, and m_loading keeps selection changes made by the code
 * from loading news. Store work goes through CDbThread with records that carry the results back.
 */
#include "watch/views/view_watch_tree.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "news/preload_batch.h"
#include "news/preload_task.h"
#include "news/preload_watch_records.h"
#include "newsviews/news_tree_images.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"
#include "sync/views/sync_start.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "watch/views/tree_fill_watch_store.h"
#include "watch/rss_watch.h"
#include "watch/views/dialog_watch02.h"
#include "watch/views/dialog_watch04.h"
#include "watch/watch_operations.h"

#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QTreeWidgetItemIterator>

#include <ctime>

namespace watchviews {

using core::CDbThread;
using core::DbOperation;
using watch::WatchChannels;
using watch::WatchPtr;

namespace {

// One runner for the whole process, shared by every view and by the dialogs that call RunDialog.
CViewWatchTree::DialogRunner& dialogRunner()
{
    static CViewWatchTree::DialogRunner runner;
    return runner;
}

// Replaces the first "%s" only: "Delete %s?" with "news" finds it at 7, swaps 2 characters and
// gives "Delete news?". The inserted value isn't scanned, so a title that itself contains "%s"
// stays as it is. A text without the mark comes back unchanged.
QString fillFirst(QString text, const QString& value)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

// Any answer other than OK counts as a no, not just Cancel.
bool confirm(int titleId, const QString& text)
{
    return core::dialogHost().showBox(2, LoadText(titleId), text,
                                      {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                       {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}}) == core::IDC_BASICDIALOG_OK;
}

// The kind test has to come before the cast, since a node may also be the root. Null and other
// kinds give null.
WatchChannels* asWatch(news::RSSCommon* node)
{
    return node && node->nodeKind == news::RSS_NODE_WATCH ? static_cast<WatchChannels*>(node) : nullptr;
}

} // namespace

// An empty runner brings back the normal exec().
void CViewWatchTree::SetDialogRunner(DialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

// An installed runner takes the place of exec(), and its answer is returned as the dialog's
// result.
int CViewWatchTree::RunDialog(QDialog& dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog.exec();
}

CViewWatchTree::CViewWatchTree(QWidget* parent) : CCommandBarsView(parent)
{
    setObjectName(QStringLiteral("CViewWatchTree"));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
}

CViewWatchTree::~CViewWatchTree() = default;

platform::ReceiverHandle CViewWatchTree::handle() const
{
    return m_receiver->handle();
}

// ---- creation ----

void CViewWatchTree::CreateCommandBars()
{
    m_toolbar = GetCommandBars()->Add(LoadText(1101), Qt::TopToolBarArea, kChannelWatchToolbar, shell::BAR_TREE_PANE);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (int id : {ID_WATCH_NEW, ID_WATCH_EDIT, ID_WATCH_SYNC}) {
        QAction* action = m_toolbar->AddButton(id, QString());
        // The buttons stay disabled as long as there is no model; SetModel works their state out
        // again.
        action->setEnabled(IsCommandEnabled(id));
    }
    // A toolbar command acts on the current item, so the context id is set here first. Otherwise,
    // after a right click on watch 7 with watch 3 selected, the button would still act on 7.
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) {
        m_contextId = m_tree ? idOfItem(m_tree->currentItem()) : kNoNode;
        OnCommand(id);
    });

    m_tree = new shell::CBlackTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("WatchTreeCtrl"));
    m_tree->setProperty("controlId", kWatchTreeControlId);
    m_tree->Create();
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_tree, newsviews::NewsTreeImages());
    // Both signals are needed. Moving to another item, by key or mouse, arrives through
    // currentItemChanged; a click on the item that is already current arrives through itemClicked
    // alone.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { onItemClicked(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItemChanged(current); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { onContextMenu(pos); });
    // The filter is there for FocusIn, see eventFilter.
    m_tree->installEventFilter(this);
    SetInnerControl(m_tree);
    // The buttons were added with empty captions and get them here, so this has to follow their
    // creation.
    UpdateTexts();
}

// Can be called again when the language changes. The model's title is set along with the item's
// text, because later refills and the prompt of RemoveAllNews read the title from the model.
void CViewWatchTree::UpdateTexts()
{
    if (m_root)
        m_root->SetTitle(LoadText(1201));
    if (QTreeWidgetItem* rootItem = RootItem())
        rootItem->setText(0, LoadText(1201));
    if (!m_toolbar)
        return;
    m_toolbar->setWindowTitle(LoadText(1051));
    const std::pair<int, int> captions[] = {{ID_WATCH_NEW, 5009}, {ID_WATCH_EDIT, 5010}, {ID_WATCH_SYNC, 6798}};
    for (const auto& [id, text] : captions) {
        if (QAction* action = m_toolbar->FindControl(id)) {
            action->setText(LoadText(text));
            action->setToolTip(LoadText(text));
        }
    }
}

// The old ids are dropped because they belong to the previous model. The root must stay alive
// while it is set, since the tree items point into it. A null root empties the tree and disables
// the buttons.
void CViewWatchTree::SetModel(watch::RSSWatch* root, newsviews::NewsListSink* list)
{
    m_root = root;
    m_list = list;
    m_shownId = kNoNode;
    m_contextId = kNoNode;
    if (m_toolbar) {
        for (int id : {ID_WATCH_NEW, ID_WATCH_EDIT, ID_WATCH_SYNC})
            if (QAction* action = m_toolbar->FindControl(id))
                action->setEnabled(IsCommandEnabled(id));
    }
    if (!m_tree)
        return;
    // clear() and setCurrentItem() change the current item. With the guard up that loads no news,
    // so setting a model selects the root but leaves the list alone.
    m_loading = true;
    m_tree->clear();
    if (root) {
        root->SetTitle(LoadText(1201));
        coreui::FillWatchTree(m_tree, root, 1);
        m_tree->setCurrentItem(RootItem());
    }
    m_loading = false;
}

// Rebuilds the tree and keeps the selection. The list is not reloaded and m_shownId stays.
// showCounts goes into every watch; after a 0, UpdateWatchCounts skips them until a refill with
// another value.
void CViewWatchTree::RefillTree(std::uint8_t showCounts)
{
    if (!m_tree || !m_root)
        return;
    // Remembered as an id, because clear() deletes the items. A watch that is gone after the
    // refill falls back to the root.
    const int selected = idOfItem(m_tree->currentItem());
    m_tree->setUpdatesEnabled(false);
    m_loading = true;
    m_tree->clear();
    coreui::FillWatchTree(m_tree, m_root, showCounts);
    QTreeWidgetItem* again = selected > 0 ? ItemOfWatch(selected) : nullptr;
    m_tree->setCurrentItem(again ? again : RootItem());
    m_loading = false;
    m_tree->setUpdatesEnabled(true);
    m_tree->viewport()->update();
}

QTreeWidgetItem* CViewWatchTree::RootItem() const
{
    return m_tree && m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
}

// Watches sit directly under the root, so one level is searched. Null means the id has no item at
// the moment.
QTreeWidgetItem* CViewWatchTree::ItemOfWatch(int watchId) const
{
    if (watchId == kRootNode)
        return RootItem();
    QTreeWidgetItem* rootItem = RootItem();
    if (!rootItem)
        return nullptr;
    for (int i = 0; i < rootItem->childCount(); ++i) {
        if (idOfItem(rootItem->child(i)) == watchId)
            return rootItem->child(i);
    }
    return nullptr;
}

// Reads the id through the node pointer kept in the item, so the watch must still be alive when
// this is called.
int CViewWatchTree::idOfItem(const QTreeWidgetItem* item) const
{
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (!node)
        return kNoNode;
    if (node->nodeKind == news::RSS_NODE_WATCH_ROOT)
        return kRootNode;
    // Items hold watches the tree was filled from; the item goes before the watch can.
    WatchChannels* w = asWatch(node);
    return w ? w->id : kNoNode;
}

// Answers null for the root, for no node and for an id the model no longer has, so one test covers
// all three. The returned pointer keeps the watch alive while the caller works with it.
WatchPtr CViewWatchTree::watchOf(int id) const
{
    return m_root && id > 0 ? m_root->Find(id) : nullptr;
}

// ---- messages ----

platform::MsgResult CViewWatchTree::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    case WM_UPDATE_NODE_COUNTS:
        // wParam carries the watch id; an id that is no longer in the model is ignored.
        RelabelWatch(static_cast<int>(message.wParam));
        return 0;
    case WM_UPDATE_WATCH_COUNTS:
        UpdateWatchCounts();
        return 0;
    default:
        return 0;
    }
}

// Rewrites the label from the counts held in the watch; the store is not asked. Callers therefore
// change the counts first.
void CViewWatchTree::relabel(WatchChannels* w)
{
    if (w && m_tree)
        coreui::RelabelWatchItem<watch::RSSWatch>(w, m_tree);
}

void CViewWatchTree::RelabelWatch(int watchId)
{
    if (WatchPtr w = watchOf(watchId))
        relabel(w.get());
}

// Goes through the model and ignores showCounts, unlike UpdateWatchCounts.
void CViewWatchTree::RelabelAllWatches()
{
    if (!m_root)
        return;
    for (const WatchPtr& w : m_root->Snapshot())
        relabel(w.get());
}

// Goes through the tree's items and relabels just those watches whose showCounts flag is set by
// the last fill.
void CViewWatchTree::UpdateWatchCounts()
{
    QTreeWidgetItem* rootItem = RootItem();
    if (!rootItem || rootItem->childCount() == 0)
        return;
    for (int i = 0; i < rootItem->childCount(); ++i) {
        WatchPtr w = watchOf(idOfItem(rootItem->child(i)));
        if (w && w->showCounts.load())
            relabel(w.get());
    }
}

// ---- showing ----

void CViewWatchTree::selectItem(QTreeWidgetItem* item)
{
    if (!m_tree || !item)
        return;
    // The earlier value is put back rather than false, so a call made during a refill doesn't lift
    // the refill's own guard.
    const bool loading = m_loading;
    m_loading = true;
    m_tree->setCurrentItem(item);
    m_loading = loading;
}

void CViewWatchTree::ShowItemNews(QTreeWidgetItem* item)
{
    // 1.
    const int id = idOfItem(item);
    if (id == kNoNode)
        return;
    // Set before the lookup and the list test, so it names the chosen node even when there is no
    // list to fill.
    m_shownId = id;
    if (id == kRootNode) {
        showRootSummary();
        return;
    }
    WatchPtr w = watchOf(id);
    if (!w || !m_list)
        return;
    m_list->SetCurrentNode(w.get());
    // 3.
    m_list->SetEmptyText(LoadText(1310));
    // The old rows go before the load, so a load that fails can't leave another node's news under
    // this watch.
    m_list->RemoveAllRows();
    // 4. Newest first; a failed load leaves the list empty.
    news::RSSNewsList items;
    watch::WatchLoadNewsRecord record;
    record.watch = w.get();
    record.items = &items;
    record.limit = 0;
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS, &record);
    m_list->AddRows(items);
    // 5.
    m_list->Redraw();
    // ShowWatch and ShowRoot can arrive here with another item current. Moving the selection under
    // the guard keeps onCurrentItemChanged from calling this method again and loading twice.
    selectItem(item);
    m_list->SetListMode(newsviews::NEWS_LIST_MODE_WATCH);
    m_list->ShowNodeItems(w.get());
}

// The root has no rows of its own: the list is emptied and the start page shown instead, without
// reading the store here.
void CViewWatchTree::showRootSummary()
{
    selectItem(RootItem());
    if (!m_list || !m_root)
        return;
    m_list->SetCurrentNode(m_root);
    m_list->RemoveAllRows();
    m_list->SetEmptyText(LoadText(1318));
    m_list->Redraw();
    m_list->ShowStartPage(m_root);
    m_list->SetListMode(newsviews::NEWS_LIST_MODE_WATCH);
    m_list->ShowNodeItems(m_root);
}

// watchId may be null. It receives 0 both for the root and for no selection, so callers tell those
// two apart by the return value.
int CViewWatchTree::SelectedNode(int* watchId) const
{
    const int id = m_tree ? idOfItem(m_tree->currentItem()) : kNoNode;
    if (watchId)
        *watchId = id > 0 ? id : 0;
    if (id == kNoNode)
        return SELECTED_NONE;
    return id == kRootNode ? SELECTED_ROOT : SELECTED_WATCH;
}

void CViewWatchTree::ShowWatch(int watchId)
{
    if (QTreeWidgetItem* item = ItemOfWatch(watchId))
        ShowItemNews(item);
}

void CViewWatchTree::ShowRoot()
{
    ShowItemNews(RootItem());
}

// Compares the list's current node with the model's own pointer. m_shownId isn't enough for this,
// because the list can have been given another node since this pane last filled it.
bool CViewWatchTree::listShowsNode(int id) const
{
    if (!m_list)
        return false;
    if (id == kRootNode)
        return m_root && m_list->GetCurrentNode() == m_root;
    WatchPtr w = watchOf(id);
    return w && m_list->GetCurrentNode() == w.get();
}

void CViewWatchTree::onItemClicked(QTreeWidgetItem* item)
{
    const int id = idOfItem(item);
    if (id == kNoNode)
        return;
    selectItem(item);
    // When the click also changed the current item, onCurrentItemChanged has already loaded the
    // news and nothing is done here. In filter mode a click reloads even the same node, which
    // brings back its full list.
    if (!listShowsNode(id) || (m_list && m_list->GetListMode() == newsviews::NEWS_LIST_MODE_FILTER))
        ShowItemNews(item);
}

void CViewWatchTree::onCurrentItemChanged(QTreeWidgetItem* current)
{
    // Null arrives when the tree loses its last item.
    if (m_loading || !current)
        return;
    ShowItemNews(current);
}

bool CViewWatchTree::eventFilter(QObject* watched, QEvent* event)
{
    // Coming back to the pane reloads the current item if the list shows something else by now.
    // The event still goes on to the base class.
    if (watched == m_tree && event->type() == QEvent::FocusIn && !m_loading) {
        if (QTreeWidgetItem* item = m_tree->currentItem(); item && !listShowsNode(idOfItem(item)))
            ShowItemNews(item);
    }
    return CCommandBarsView::eventFilter(watched, event);
}

void CViewWatchTree::onContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    // A right click beside the items opens no menu; it just brings the selected node back into the
    // list if needed.
    if (!item) {
        if (QTreeWidgetItem* selected = m_tree->currentItem(); selected && !listShowsNode(idOfItem(selected)))
            ShowItemNews(selected);
        return;
    }
    // OnCommand reads this id when a menu entry is triggered, so it must be set before exec().
    m_contextId = idOfItem(item);
    // The menu has the view as parent and would otherwise stay with it until the view is
    // destroyed; the pointer frees it after each use.
    std::unique_ptr<QMenu> menu(CreateContextMenu(m_contextId));
    if (menu)
        menu->exec(m_tree->viewport()->mapToGlobal(pos));
}

// ---- commands ----

bool CViewWatchTree::IsCommandEnabled(int id) const
{
    // Only the presence of a model is tested. Whether the context node suits the command is left
    // to the handlers. Unknown ids are disabled, and OnCommand ignores them for that reason.
    switch (id) {
    case ID_WATCH_SYNC:
    case ID_WATCH_NEW:
    case ID_WATCH_EDIT:
    case ID_WATCH_ROOT_NEW:
    case ID_WATCH_EDIT_MENU:
    case ID_WATCH_DELETE:
    case ID_WATCH_REMOVE_ALL:
    case ID_WATCH_MODIFY:
    case ID_WATCH_ROOT_REMOVE_ALL:
    case ID_WATCH_PRELOAD:
        return m_root != nullptr;
    default:
        return false;
    }
}

// The caller deletes the returned menu. Null means there is no node to offer commands for.
QMenu* CViewWatchTree::CreateContextMenu(int nodeId)
{
    if (nodeId == kNoNode)
        return nullptr;
    auto* menu = new QMenu(this);
    const auto add = [&](int id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(IsCommandEnabled(id));
        // The id is captured by value, because this handler runs long after the surrounding
        // function has returned.
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    if (nodeId == kRootNode) {
        menu->setObjectName(QStringLiteral("menu231"));
        add(ID_WATCH_ROOT_NEW, LoadText(5068));
        add(ID_WATCH_ROOT_REMOVE_ALL, LoadText(31602));
    } else {
        menu->setObjectName(QStringLiteral("menu232"));
        add(ID_WATCH_PRELOAD, LoadText(6796));
        add(ID_WATCH_REMOVE_ALL, LoadText(31602));
        add(ID_WATCH_MODIFY, LoadText(3038));
        menu->addSeparator();
        add(ID_WATCH_DELETE, LoadText(3011));
    }
    return menu;
}

void CViewWatchTree::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    // A copy, since a command can reset m_contextId on its way, as DeleteWatchNode does.
    const int node = m_contextId;
    switch (id) {
    case ID_WATCH_NEW:
    case ID_WATCH_ROOT_NEW:
        RunWatchDialog(0);
        return;
    case ID_WATCH_EDIT:
    case ID_WATCH_EDIT_MENU:
        OnEditWatches();
        return;
    case ID_WATCH_MODIFY:
        // Without this test the root's id would reach RunWatchDialog and open the dialog for a new
        // watch.
        if (node > 0)
            RunWatchDialog(node);
        return;
    case ID_WATCH_DELETE:
        DeleteWatch(node);
        return;
    case ID_WATCH_REMOVE_ALL:
        RemoveAllWatchNews(node);
        return;
    case ID_WATCH_ROOT_REMOVE_ALL:
        RemoveAllNews();
        return;
    case ID_WATCH_PRELOAD:
        PreloadWatch(node);
        return;
    case ID_WATCH_SYNC:
        SyncToDevice(node);
        return;
    default:
        return;
    }
}

void CViewWatchTree::OnEditWatches()
{
    if (!m_root)
        return;
    CDialogWatch02 dialog(this);
    dialog.SetPane(this);
    dialog.DoModal();
}

// An id above 0 modifies that watch; anything else leaves the dialog in its default mode, a new
// watch. An id the model doesn't have is rejected without opening anything.
int CViewWatchTree::RunWatchDialog(int watchId)
{
    if (!m_root)
        return QDialog::Rejected;
    CDialogWatch04 dialog(this);
    dialog.SetPane(this);
    if (watchId > 0) {
        if (!watchOf(watchId))
            return QDialog::Rejected;
        dialog.SetMode(CDialogWatch04::MODE_MODIFY);
        dialog.SetWatchId(watchId);
    }
    return dialog.DoModal();
}

// Removes without asking; DeleteWatch puts the question in front. The store comes first, and the
// list, the ids and the item follow only once it has let the watch go.
bool CViewWatchTree::DeleteWatchNode(int watchId)
{
    // Held across the removal: the item's node stays valid until the item is gone.
    WatchPtr w = watchOf(watchId);
    if (!w || !m_root)
        return false;
    QTreeWidgetItem* item = ItemOfWatch(watchId);
    watch::WatchRemoveRecord record;
    record.root = m_root;
    record.watchId = watchId;
    if (CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, &record) != 1 || !record.result)
        return false; // the store kept the watch: so does the tree
    // The list must not keep the watch as its node.
    if (m_list && m_list->GetCurrentNode() == w.get())
        m_list->SetCurrentNode(nullptr);
    if (m_contextId == watchId)
        m_contextId = kNoNode;
    if (m_shownId == watchId)
        m_shownId = kNoNode;
    if (item) {
        m_tree->setUpdatesEnabled(false);
        // Deleting the current item makes Qt choose another one. The guard keeps that change from
        // loading the neighbour's news.
        m_loading = true;
        delete item;
        m_loading = false;
        m_tree->setUpdatesEnabled(true);
    }
    return true;
}

void CViewWatchTree::DeleteWatch(int watchId)
{
    WatchPtr w = watchOf(watchId);
    if (!w)
        return;
    if (!confirm(6003, fillFirst(LoadText(6101), w->Title())))
        return;
    // Both answers must be taken before the removal, because DeleteWatchNode clears m_shownId and
    // the list's node.
    const bool wasShown = m_shownId == watchId || listShowsNode(watchId);
    const bool rootShown = m_shownId == kRootNode;
    // Lets go of this hold, so the watch can be freed when DeleteWatchNode returns.
    w.reset();
    if (!DeleteWatchNode(watchId))
        return;
    // A deleted watch that was on show gives way to the root. If the root was on show, it is shown
    // afresh. With any other watch on show the list stays as it is.
    if (wasShown) {
        selectItem(RootItem());
        ShowItemNews(RootItem());
    } else if (rootShown) {
        ShowItemNews(RootItem());
    }
}

void CViewWatchTree::RemoveAllWatchNews(int watchId)
{
    WatchPtr w = watchOf(watchId);
    if (!w)
        return;
    if (!confirm(6004, fillFirst(LoadText(6102), w->Title())))
        return;
    // 1. A failed removal keeps the items and their counts (the operation zeroes them only once
    // the rows are gone), and nothing else changes.
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS, w.get());
    // Success is read from the counts, not from the operation's answer. A watch that was already
    // at 0 and 0 passes as well.
    const bool ok = w->totalCount.load() == 0 && w->readCount.load() == 0;
    // 2.
    RelabelWatch(watchId);
    if (!ok)
        return;
    // 3.
    if (listShowsNode(watchId)) {
        // listShowsNode answers false without a list, so m_list is set here.
        m_list->RemoveAllRows();
        m_list->Redraw();
        m_list->BlankBrowser();
    } else if (m_shownId == kRootNode) {
        ShowItemNews(RootItem());
    }
    // 4.
    CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, w.get());
}

void CViewWatchTree::RemoveAllNews()
{
    if (!m_root)
        return;
    if (!confirm(6004, fillFirst(LoadText(6121), m_root->title)))
        return;
    // Each watch is removed on its own, and a failure doesn't stop the loop. A watch whose rows
    // stayed keeps its counts, and its new label shows them.
    for (const WatchPtr& w : m_root->Snapshot()) {
        CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS, w.get());
        relabel(w.get());
    }
    ShowItemNews(RootItem());
    CDbThread::DoDbActionAsync(DbOperation::WM_DB_SYNC_WATCH_CHANNELS, platform::WParam(0));
}

void CViewWatchTree::PreloadWatch(int watchId)
{
    WatchPtr w = watchOf(watchId);
    if (!w || !news::ConfirmPreloadWatch(w->Title()))
        return;
    news::RSSNewsList items;
    watch::WatchLoadNewsRecord record;
    record.watch = w.get();
    record.items = &items;
    record.limit = 0;
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS, &record);
    // Without a list the tasks get an empty receiver.
    const platform::ReceiverHandle receiver = m_list ? m_list->PreloadReceiver() : platform::ReceiverHandle();
    for (const news::RSSNews& item : items) {
        // Items already marked as preloaded get no second task.
        if (item.isPreload)
            continue;
        // The task is given the item's id, not the item, because the loaded list ends with this
        // function while posted tasks may run later.
        auto task = std::make_shared<news::WatchPreloadDownTask>(item.id, receiver);
        task->SetPriority(core::TASK_PRIORITY_LOW);
        task->Post();
    }
}

// ---- device sync ----

void CViewWatchTree::SyncToDevice(int nodeId)
{
    // 1. The selected item's node (the toolbar sets it).
    if (!m_root || (nodeId != kRootNode && !watchOf(nodeId)))
        return;
    // Null for the root, which takes the general title instead.
    const WatchPtr w = watchOf(nodeId);
    const QString title = w ? w->Title() : LoadText(1201);
    // 2.
    const int answer = coreui::AskSyncType(coreui::SyncTypeText(title), {{6783, 6784}, {6785, 6786}, {6787, 6788}});
    // 3.
    devsync::SyncDataPack pack;
    switch (answer) {
    case coreui::SYNC_TYPE_FIRST:
        // The first answer passes the start of the current day.
        pack.SetParam(devsync::SYNC_PARAM_WATCH_START, int(core::GetDayStart(std::time(nullptr))));
        break;
    case coreui::SYNC_TYPE_SECOND:
        // A refused or failed preload ends the whole sync; nothing has been sent yet.
        if (!PreloadForSync(nodeId))
            return;
        // The same 10 is the limit PreloadForSync collects with. The two have to change together,
        // or the preloaded items no longer match those asked for.
        pack.SetParam(devsync::SYNC_PARAM_WATCH_COUNT, 10);
        break;
    case coreui::SYNC_TYPE_THIRD:
        pack.ApplySyncSettings(devsync::SYNC_CONTENT_WATCH);
        break;
    // Any other answer, such as closing the box, leaves without a sync.
    default:
        return;
    }
    // 4. The preload's box may have let a watch go meanwhile: look it up again.
    if (nodeId == kRootNode) {
        pack.AddWatchChannels(m_root);
    } else if (WatchPtr again = watchOf(nodeId)) {
        pack.AddWatchChannel(again.get());
    }
    // 5.
    coreui::RunDeviceSync(pack);
}

bool CViewWatchTree::PreloadForSync(int nodeId)
{
    if (!m_root || (nodeId != kRootNode && !watchOf(nodeId)))
        return false;
    // Without a network the alert comes before anything is read.
    if (!core::IsNetworkUp())
        return coreui::PreloadItemsForSync({}, {});
    news::RSSNewsList items;
    // For the root the limit applies per watch: with 3 watches up to 30 items are asked for, not
    // 10 altogether.
    CollectLatestNews(nodeId, items, 10);
    return coreui::PreloadItemsForSync(items, m_list ? m_list->PreloadReceiver() : platform::ReceiverHandle());
}

// The root case calls this method once for each watch with the same list and the full limit. A
// watch's own id takes the lower branch, so the recursion is one level deep.
void CViewWatchTree::CollectLatestNews(int nodeId, news::RSSNewsList& items, int limit)
{
    if (!m_root)
        return;
    if (nodeId == kRootNode) {
        for (WatchChannels* w = m_root->GetFirstChannel(); w; w = m_root->GetNextChannel(w))
            CollectLatestNews(w->id, items, limit);
        return;
    }
    WatchPtr w = watchOf(nodeId);
    if (!w)
        return;
    watch::WatchLoadNewsRecord record;
    record.watch = w.get();
    record.items = &items;
    record.limit = limit;
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS, &record);
}

// ---- the list's watch side ----

void CViewWatchTree::FillListLinks(newsviews::CViewRssReport::Links& links)
{
    // The list keeps these functions and may call them after the view is gone. A QPointer turns
    // null then, which is why those that use the view test it first.
    QPointer<CViewWatchTree> self(this);
    // For a node that isn't the root, the watch last shown here is reloaded; the node passed in
    // isn't looked at further.
    links.reloadWatchNode = [self](news::RSSCommon* node) {
        if (!self)
            return;
        if (node && node->nodeKind == news::RSS_NODE_WATCH_ROOT)
            self->ShowRoot();
        else if (self->m_shownId > 0)
            self->ShowWatch(self->m_shownId);
    };
    links.loadWatchItem = [](int itemId, news::RSSNews& out) {
        news::WatchNewsItemRecord record;
        record.newsId = itemId;
        const bool ok = CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, &record) == 1 && record.result;
        // out is overwritten on failure too, so callers must go by the returned value.
        out = std::move(record.item);
        return ok;
    };
    // The root filters across the model, any other node within the watch last shown. The record
    // gets either a root or a watch, never both.
    links.filterWatchNode = [self](news::RSSCommon* node, const QString& text, news::RSSNewsList& out) {
        if (!self || !self->m_root)
            return false;
        watch::WatchFilterRecord record;
        record.text = text;
        record.items = &out;
        WatchPtr w;
        if (node && node->nodeKind == news::RSS_NODE_WATCH_ROOT) {
            record.root = self->m_root;
            return CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_FOLDER_FILTER_NEWS, &record) == 1 && record.result;
        }
        w = self->watchOf(self->m_shownId);
        if (!w)
            return false;
        record.watch = w.get();
        return CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_FILTER_NEWS, &record) == 1 && record.result;
    };
    links.removeWatchItems = [](const QList<int>& ids) {
        watch::WatchRemoveNewsRecord record;
        record.ids = ids;
        return CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_NEWS_ITEMS, &record) == 1 && record.result;
    };
    // The arguments are amounts to subtract, not new counts: 12 read of 40, with 2 read among 5
    // removed, becomes 10 of 35. The label and the stored counts follow from the changed watch.
    links.watchCountsChanged = [self](int watchId, int readRemoved, int totalRemoved) {
        if (!self)
            return;
        WatchPtr w = self->watchOf(watchId);
        if (!w)
            return;
        w->readCount -= readRemoved;
        w->totalCount -= totalRemoved;
        self->relabel(w.get());
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, w.get());
    };
    // Adds 1 on every call without checking the item, so it should be called once, when an item
    // turns from unread to read.
    links.watchItemRead = [self](int watchId) {
        if (!self)
            return;
        WatchPtr w = self->watchOf(watchId);
        if (!w)
            return;
        w->readCount += 1;
        self->relabel(w.get());
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, w.get());
    };
}

} // namespace watchviews
