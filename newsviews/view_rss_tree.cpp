/*
 * Runs the channel tree pane: it builds the toolbar and tree, loads the chosen node's items into
 * the attached list, and carries out the commands on channels and folders. A click, a selection
 * change or incoming focus ends in ShowSelectedNode, which reads rows through CDbThread and hands
 * them to m_list. Refresh runs report what changed, and one timer lets gather draw the changes
 * together. Moves and deletions go to the store first, and tree items change only after it
 * accepted them. m_currentNode ties these paths together: a load compares it again after waiting
 * for the store, and a deletion that hits it clears it.
 */
#include "newsviews/view_rss_tree.h"
#include "newsviews/member_service_link.h"
#include "core/shared_utils.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/settings.h"
#include "news/news_operations.h"
#include "news/preload_batch.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/opml_file_dialogs.h"
#include "sync/online/online_manager.h"
#include "newsviews/dialog_rss_rename.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"
#include "sync/views/sync_start.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "platform/http.h"

#include <QTreeWidgetItemIterator>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

// How soon a rename of a channel held by a refresh or a purge is tried again.
constexpr int kRenameRetryMs = 100;

// Fills the first "%s" of a string-table text.
QString fillFirst(QString text, const QString& value)
{
    // Only the first "%s" is filled, and the inserted value is not scanned again, so a channel
    // title that itself holds "%s" is shown as it stands. A text without the mark comes back
    // unchanged.
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

// Any answer but the OK button counts as no, so callers go on only after an explicit yes. The box
// waits for the user, and a refresh can begin meanwhile; callers that depend on a channel being
// idle test it again afterwards.
bool confirm(int titleId, const QString& text)
{
    return core::dialogHost().showBox(2, LoadText(titleId), text,
                                      {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                       {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}}) == core::IDC_BASICDIALOG_OK;
}

// Null and nodes of another kind both give null, so callers can pass m_menuNode or the result of
// RssNodeOf straight in and test just the result. The static_cast relies on nodeKind matching the
// real type.
news::RSSFolders* asFolder(news::RSSCommon* node)
{
    return node && node->nodeKind == news::RSS_NODE_FOLDER ? static_cast<news::RSSFolders*>(node) : nullptr;
}

news::RSSChannels* asChannel(news::RSSCommon* node)
{
    return node && node->nodeKind == news::RSS_NODE_CHANNEL ? static_cast<news::RSSChannels*>(node) : nullptr;
}

// Whether `node` is `top` or lies below it.
bool isWithin(const news::RSSCommon* node, const news::RSSCommon* top)
{
    // No node lies within nothing, and nothing lies within a node; callers may therefore pass
    // m_currentNode while it is null.
    if (!node || !top)
        return false;
    if (node == top)
        return true;
    // A channel has nothing below it, so with a channel as `top` the equality test above was the
    // only way to succeed.
    const auto* folder = top->nodeKind == news::RSS_NODE_FOLDER ? static_cast<const news::RSSFolders*>(top) : nullptr;
    if (!folder)
        return false;
    if (node->nodeKind == news::RSS_NODE_CHANNEL) {
        const auto* channel = static_cast<const news::RSSChannels*>(node);
        // Walks up from the channel instead of searching down from `top`, so the cost is the depth
        // of the tree, not its size. For a channel in Tech inside News, `f` is Tech, then News,
        // and matches if `top` is either.
        for (const news::RSSFolders* f = channel->parent; f; f = f->parent) {
            if (f == folder)
                return true;
        }
        return false;
    }
    if (node->nodeKind == news::RSS_NODE_FOLDER)
        return static_cast<const news::RSSFolders*>(node)->IsDescendantOf(folder);
    return false;
}

// The previous unread and total counts that a label shows: "(%d/%d)" after its last "(".
bool countsOfLabel(const QString& label, int& unread, int& total)
{
    // The last "(" is taken because a title may hold brackets of its own: "News (UK) (3/10)" gives
    // 3 unread and 10 total. On a false return both outputs keep the values the caller gave them.
    const qsizetype open = label.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return false;
    static const QRegularExpression counts(QStringLiteral("^\\((-?\\d+)/(-?\\d+)\\)"));
    const QRegularExpressionMatch m = counts.match(label.mid(open));
    if (!m.hasMatch())
        return false;
    unread = m.captured(1).toInt();
    total = m.captured(2).toInt();
    return true;
}

} // namespace

// The receiver turns posted messages into OnMessage calls. The spin timer repeats while channels
// are being refreshed; the gather timer fires once for each batch of changes and is started again
// by scheduleGather. The main window found by name here serves until SetMainWindow replaces it.
CViewRssTree::CViewRssTree(QWidget* parent) : CCommandBarsView(parent)
{
    setObjectName(QStringLiteral("CViewRssTree"));
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_spinTimer = new QTimer(this);
    m_spinTimer->setInterval(kSpinIntervalMs);
    connect(m_spinTimer, &QTimer::timeout, this, &CViewRssTree::onSpinTick);
    m_gatherTimer = new QTimer(this);
    m_gatherTimer->setSingleShot(true);
    m_gatherTimer->setInterval(kGatherIntervalMs);
    connect(m_gatherTimer, &QTimer::timeout, this, &CViewRssTree::gather);
    m_mainWindow = platform::findReceiver(QStringLiteral("Zemtu2"));
}

CViewRssTree::~CViewRssTree() = default;

platform::ReceiverHandle CViewRssTree::handle() const
{
    return m_receiver->handle();
}

void CViewRssTree::SetMainWindow(platform::ReceiverHandle mainWindow, std::atomic<int>* refreshAllFlag,
                                 std::function<void()> fullRefreshStarted)
{
    // These values are only stored; MakeRefreshSetup copies them into each new run, so a run that
    // has already started keeps what it was given. The flag is a borrowed pointer and is not freed
    // here.
    m_mainWindow = std::move(mainWindow);
    m_refreshAllFlag = refreshAllFlag;
    m_fullRefreshStarted = std::move(fullRefreshStarted);
}

// ---- creation ----

void CViewRssTree::CreateCommandBars()
{
    // The toolbar: Refresh, New Channel, Edit My Subscribed Channels, Export, Sync.
    m_toolbar = GetCommandBars()->Add(LoadText(1101), Qt::TopToolBarArea, kChannelSubscriptionToolbar,
                                      shell::BAR_TREE_PANE);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The buttons start without captions, which LoadToolbarCaptions fills at the end of this
    // method. Export and Sync need m_root, so they stay disabled until SetNewsRoot asks
    // IsCommandEnabled again.
    for (int id : {ID_RSS_REFRESH, ID_RSS_NEW_CHANNEL, ID_RSS_EDIT_CHANNEL_LIST, ID_RSS_EXPORT, ID_RSS_SYNC}) {
        QAction* action = m_toolbar->AddButton(id, QString());
        action->setEnabled(IsCommandEnabled(id));
    }
    // A toolbar button has no node of its own, so the target is set first: the selected tree item
    // when there is one, otherwise the node the list shows. Context menus set m_menuNode
    // themselves before they open.
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) {
        m_menuNode = m_currentNode;
        if (QTreeWidgetItem* item = m_tree ? m_tree->currentItem() : nullptr)
            m_menuNode = coreui::RssNodeOf(item);
        OnCommand(id);
    });

    m_tree = new shell::CBlackTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("NewsTreeCtrl"));
    m_tree->setProperty("controlId", kNewsTreeControlId);
    m_tree->Create();
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_tree, NewsTreeImages());
    // Both signals are needed. Clicking the item that is already current sends no
    // currentItemChanged, yet it must still bring a filtered list back to the node's full rows.
    // When a click does change the item, the change loads the node and the click then finds it
    // already current.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { onItemClicked(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItemChanged(current); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { onContextMenu(pos); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { onExpansion(item, true); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { onExpansion(item, false); });
    m_tree->installEventFilter(this);
    SetInnerControl(m_tree);
    LoadToolbarCaptions();
}

void CViewRssTree::LoadToolbarCaptions()
{
    // Can be called again when the texts change. The root's title comes from the string table
    // rather than from the user, so node and item are set here, and this part also works while
    // there is no toolbar.
    if (m_root)
        m_root->SetTitle(LoadText(1202));
    if (QTreeWidgetItem* rootItem = ItemOf(m_root))
        rootItem->setText(0, LoadText(1202));
    if (!m_toolbar)
        return;
    m_toolbar->setWindowTitle(LoadText(1050));
    const std::pair<int, int> captions[] = {{ID_RSS_NEW_CHANNEL, 5006}, {ID_RSS_EDIT_CHANNEL_LIST, 5008},
                                            {ID_RSS_REFRESH, 5007},     {ID_RSS_SYNC, 6798},
                                            {ID_RSS_EXPORT, 6801}};
    for (const auto& [id, text] : captions) {
        if (QAction* action = m_toolbar->FindControl(id)) {
            action->setText(LoadText(text));
            action->setToolTip(LoadText(text));
        }
    }
}

void CViewRssTree::SetNewsRoot(news::RSSFolders* root)
{
    // The old tree's gathered changes go with it; its runs let their channels go now, while
    // the channels still exist.
    m_gatherTimer->stop();
    m_gatheredCounts.clear();
    m_gatheredSet.clear();
    m_gatheredIcons.clear();
    m_reloadGathered = false;
    // The member is emptied before the callbacks run, so one that calls AfterGatheredDrawn adds to
    // a fresh vector and not to the one being walked.
    for (auto& then : std::exchange(m_afterDrawn, {}))
        then();
    m_root = root;
    // These pointers and the keys of m_spinning belong to the old tree and must be gone before
    // anything looks at them again.
    m_currentNode = nullptr;
    m_menuNode = nullptr;
    m_spinning.clear();
    // The bar's commands that need the tree follow it.
    if (m_toolbar) {
        for (int id : {ID_RSS_EXPORT, ID_RSS_SYNC})
            if (QAction* action = m_toolbar->FindControl(id))
                action->setEnabled(IsCommandEnabled(id));
    }
    if (!m_tree)
        return;
    // Clearing and filling the tree sends selection and expansion signals. With m_loading set,
    // onCurrentItemChanged does not load a node for them and onExpansion does not write folder
    // rows back to the store.
    m_loading = true;
    m_tree->clear();
    if (root)
        coreui::InsertRssFolderItem(m_tree, root, nullptr);
    // Channels whose last read failed, before this start too, show the sign and its reason.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (const auto* channel = asChannel(coreui::RssNodeOf(*it)); channel && channel->lastFetchResult.load() < 0)
            setItemImage(*it, coreui::RssChannelImage(*channel));
    m_loading = false;
}

QTreeWidgetItem* CViewRssTree::ItemOf(const news::RSSCommon* node) const
{
    // Null means no node, no tree yet, or a node without an item. Callers pass the result on or
    // test it, so a node that is not displayed is no error.
    return node && m_tree ? coreui::TreeItemOf(m_tree, node) : nullptr;
}

// In both messages wParam carries a pointer: the channel for a count update, a QString for a feed
// address. The pointed-to object must still exist when the message is handled. A null address
// opens the wizard with an empty one.
platform::MsgResult CViewRssTree::OnMessage(const platform::Message& message)
{
    switch (message.id) {
    case WM_UPDATE_NODE_COUNTS:
        UpdateNodeCounts(reinterpret_cast<news::RSSChannels*>(message.wParam));
        return 0;
    case WM_SUBSCRIBE_FEED_URL:
        // The sender waits: its text is copied before the wizard runs.
        SubscribeUrl(message.wParam ? *reinterpret_cast<const QString*>(message.wParam) : QString());
        return 0;
    default:
        return 0;
    }
}

// ---- loading a node ----

void CViewRssTree::selectItem(QTreeWidgetItem* item)
{
    if (!m_tree || !item)
        return;
    // Selects without loading: m_loading makes onCurrentItemChanged ignore the signal. The earlier
    // value is put back instead of false, because a caller may already be inside a section that
    // has it set.
    const bool loading = m_loading;
    m_loading = true;
    m_tree->setCurrentItem(item);
    m_loading = loading;
}

void CViewRssTree::ShowSelectedNode()
{
    if (m_tree)
        ShowSelectedNode(m_tree->currentItem());
}

void CViewRssTree::ShowSelectedNode(QTreeWidgetItem* item)
{
    // 1.
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (!node)
        return;
    // Loads can nest, since the wait for the store may run a click on another node. The guard
    // restores the earlier value on every return, so the flag stays true until the outermost load
    // ends; gather postpones a reload while it is set.
    const bool showing = m_showingNode;
    m_showingNode = true;
    const auto shown = qScopeGuard([this, showing] { m_showingNode = showing; });
    // Set before the store is asked, because the tests after each wait compare against it to find
    // out whether another node was chosen or this one was removed.
    m_currentNode = node;
    if (m_list)
        m_list->SetCurrentNode(node);
    // 2.
    if (node == m_root) {
        ShowNodeStartPage(item);
        return;
    }
    if (!m_list) {
        selectItem(item);
        return;
    }
    // 3.
    m_list->SetEmptyText(LoadText(1310));
    // The rows of the previous node go before the wait, so whatever a refresh adds during it, and
    // the AddRows that follows, stand among rows of the new node only.
    m_list->RemoveAllRows();
    // 4. The wait for the store runs queued calls: the refresh may add rows meanwhile (the list
    // keeps one row an item), and another node may be chosen, whose rows then stay alone.
    if (news::RSSFolders* folder = asFolder(node)) {
        news::RssFolderNewsRecord record;
        record.folder = folder;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS, &record);
        // Say folder A is loading and the user clicks channel B. The nested call sets
        // m_currentNode to B and fills the list; when A's wait returns, the two differ and A's
        // rows are dropped. Without this test they would be mixed into B's list.
        if (m_currentNode != node)
            return;
        m_list->AddRows(record.list);
    } else if (news::RSSChannels* channel = asChannel(node)) {
        news::RssChannelNewsRecord record;
        record.channel = channel;
        record.limit = 0;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &record);
        if (m_currentNode != node)
            return;
        m_list->AddRows(record.list);
    }
    // 5. The node may have gone while the list loaded.
    if (m_currentNode != node)
        return;
    m_list->Redraw();
    // The item is looked up again instead of using `item`, because the wait may have let the tree
    // replace it, as a move to another folder does.
    selectItem(ItemOf(node));
    // Leaving filter mode here is what makes later clicks on the same node do nothing;
    // onItemClicked reloads the current node only while the list is filtered.
    m_list->SetListMode(NEWS_LIST_MODE_NEWS);
    m_list->ShowNodeItems(node);
}

void CViewRssTree::ShowNodeStartPage(QTreeWidgetItem* item)
{
    // Only the root has a start page. It reads nothing from the store: the list is emptied, gets
    // its own empty text, and the page is shown in the browser.
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (!node || node != m_root)
        return;
    selectItem(item);
    if (!m_list)
        return;
    m_list->RemoveAllRows();
    m_list->SetEmptyText(LoadText(1317));
    m_list->Redraw();
    m_list->ShowStartPage(node);
    m_list->SetListMode(NEWS_LIST_MODE_NEWS);
    m_list->ShowNodeItems(node);
}

void CViewRssTree::onItemClicked(QTreeWidgetItem* item)
{
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (!node)
        return;
    // A click on the node already shown is ignored, except in filter mode, where loading the node
    // again is the way back to its unfiltered rows.
    if (node != m_currentNode || (m_list && m_list->GetListMode() == NEWS_LIST_MODE_FILTER))
        ShowSelectedNode(item);
}

void CViewRssTree::onCurrentItemChanged(QTreeWidgetItem* current)
{
    // While items are being filled, selected by code or deleted, Qt moves the current item by
    // itself. Loading a node on such a signal could show a neighbour of the deleted item, or a
    // node that is itself on its way out.
    if (m_loading || m_deleting || !current)
        return;
    if (coreui::RssNodeOf(current) != m_currentNode)
        ShowSelectedNode(current);
}

bool CViewRssTree::eventFilter(QObject* watched, QEvent* event)
{
    // The selection can differ from the node the list shows, for example after InsertChannelItem
    // selected a new channel without loading it. Focus coming to the tree then loads the selected
    // node. The event still goes on to the base class.
    if (watched == m_tree && event->type() == QEvent::FocusIn && !m_loading && !m_deleting) {
        if (QTreeWidgetItem* item = m_tree->currentItem(); item && coreui::RssNodeOf(item) != m_currentNode)
            ShowSelectedNode(item);
    }
    return CCommandBarsView::eventFilter(watched, event);
}

void CViewRssTree::onExpansion(QTreeWidgetItem* item, bool expanded)
{
    if (m_loading)
        return;
    news::RSSFolders* folder = asFolder(coreui::RssNodeOf(item));
    if (!folder)
        return;
    folder->expand = expanded;
    // The folder with id 1 keeps its open or closed state in memory only; the others have it
    // written to the store at once.
    if (folder->id != 1)
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, folder);
}

void CViewRssTree::onContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item) {
        // Empty space: the selected node comes back when the list shows another.
        if (QTreeWidgetItem* selected = m_tree->currentItem(); selected && coreui::RssNodeOf(selected) != m_currentNode)
            ShowSelectedNode(selected);
        return;
    }
    // Unlike selectItem, this lets the change signal through, so a right click on another node
    // loads it into the list before the menu opens.
    m_tree->setCurrentItem(item);
    m_menuNode = coreui::RssNodeOf(item);
    // The menu is a child of the pane, but the unique_ptr deletes it as soon as exec returns, so
    // menus do not pile up until the pane goes. The chosen entry runs OnCommand against the
    // m_menuNode set just above.
    std::unique_ptr<QMenu> menu(CreateContextMenu(m_menuNode));
    if (menu)
        menu->exec(m_tree->viewport()->mapToGlobal(pos));
}

// ---- counts ----

void CViewRssTree::UpdateNodeCounts(news::RSSChannels* channel)
{
    QTreeWidgetItem* item = ItemOf(channel);
    if (!item)
        return;
    int unread = 0;
    int total = 0;
    // The label still shows the counts last added to the ancestors, so it serves as the previous
    // state. "(3/10)" is read as 3 unread of 10 and passed on as 7 read and 10 total. A label
    // without counts falls back to the channel's own numbers, which makes the difference zero.
    if (!countsOfLabel(item->text(0), unread, total)) {
        unread = channel->totalCount - channel->readCount;
        total = channel->totalCount;
    }
    coreui::AddCountsToAncestors(m_tree, channel, total - unread, total);
}

void CViewRssTree::RefreshCountsChanged(news::RSSChannels* channel)
{
    if (!channel)
        return;
    // The set answers quickly whether the channel is already waiting, and the list keeps the order
    // of arrival. Both must change together. A channel that stores news five times within one
    // interval is relabelled once.
    if (!m_gatheredSet.contains(channel)) {
        m_gatheredSet.insert(channel);
        m_gatheredCounts.append(channel);
    }
    scheduleGather();
}

void CViewRssTree::UpdateWatchCounts()
{
    m_watchCountsGathered = true;
    scheduleGather();
}

void CViewRssTree::AfterGatheredDrawn(std::function<void()> then)
{
    // The callback runs at the end of the next draw, or from SetNewsRoot when the tree is replaced
    // first. Runs rely on this to keep their channels held while gathered pointers to them are
    // still to be drawn.
    m_afterDrawn.push_back(std::move(then));
    scheduleGather();
}

void CViewRssTree::scheduleGather()
{
    // A running timer is not started over. Otherwise a steady stream of changes would keep pushing
    // the draw back; this way the first change of a batch sets the moment when it is drawn.
    if (!m_gatherTimer->isActive())
        m_gatherTimer->start();
}

void CViewRssTree::DrawGathered()
{
    gather();
}

void CViewRssTree::gather()
{
    // DrawGathered calls this directly, so the timer may still be pending; without the stop it
    // would fire again for changes already drawn.
    m_gatherTimer->stop();
    // A node's load runs queued calls while it waits for the store: a reload then comes after it.
    if (m_showingNode && m_reloadGathered) {
        // Nothing has been taken out yet, so counts, icons and callbacks all wait together for one
        // more interval.
        m_gatherTimer->start();
        return;
    }
    // Waiting callbacks count as work even when there is nothing to draw, since runs depend on
    // them to let their channels go. m_gatheredDraws thus counts only the calls that had something
    // to do.
    if (m_gatheredCounts.isEmpty() && m_gatheredIcons.isEmpty() && !m_reloadGathered && !m_watchCountsGathered &&
        m_afterDrawn.empty() && !(m_list && m_list->HasGatheredRows()))
        return;
    ++m_gatheredDraws;
    // Whether a channel spins is decided now and not when it was gathered. One that started and
    // ended within the same interval is drawn once with its resting image; one still running gets
    // its present animation step.
    for (news::RSSChannels* channel : std::exchange(m_gatheredIcons, {})) {
        const auto spinning = m_spinning.constFind(channel);
        setItemImage(ItemOf(channel), spinning != m_spinning.cend() ? spinImage(*channel, spinning.value())
                                                                    : coreui::RssChannelImage(*channel));
    }
    // The labels take each channel's counts as committed, and its folders the change since
    // their last label: one relabel a channel however many stores it had.
    const QList<news::RSSChannels*> channels = std::exchange(m_gatheredCounts, {});
    // Cleared along with the list. A channel left in the set alone would be taken for gathered by
    // RefreshCountsChanged and never be relabelled again.
    m_gatheredSet.clear();
    for (news::RSSChannels* channel : channels)
        UpdateNodeCounts(channel);
    if (std::exchange(m_watchCountsGathered, false) && m_watchCounts)
        m_watchCounts();
    // One load of the list takes every row a run stored, so the gathered rows are not needed.
    if (std::exchange(m_reloadGathered, false)) {
        if (m_list)
            m_list->RemoveAllRows();
        QTreeWidgetItem* selected = m_tree ? m_tree->currentItem() : nullptr;
        if (!selected && m_tree) {
            // With nothing selected, the item under the mouse pointer is taken. Over empty space
            // that is null, which selectItem ignores and for which ShowSelectedNode loads nothing.
            selected = m_tree->itemAt(m_tree->viewport()->mapFromGlobal(QCursor::pos()));
            selectItem(selected);
        }
        ShowSelectedNode(selected);
    } else if (m_list) {
        m_list->DrawGatheredRows();
    }
    // These come last, because they release the channels that the icon, count and reload steps
    // above still read. As in SetNewsRoot, the member is emptied first, so callbacks may add new
    // ones.
    for (auto& then : std::exchange(m_afterDrawn, {}))
        then();
}

void CViewRssTree::ReloadIfShowing(news::RSSChannels* channel)
{
    if (!channel || !m_currentNode)
        return;
    // The channel itself is tested first, then its parents from the bottom up. With the list on
    // News and the channel in News/Tech, the loop passes Tech and matches at News.
    bool showing = m_currentNode == channel;
    if (news::RSSFolders* folder = asFolder(m_currentNode)) {
        // The folder is or contains the channel's parent folder.
        for (const news::RSSFolders* f = channel->parent; f && !showing; f = f->parent)
            showing = f == folder;
    }
    if (!showing)
        return;
    // One load for every channel a refresh capped meanwhile.
    m_reloadGathered = true;
    scheduleGather();
}

// ---- refresh ----

bool CViewRssTree::canStartRefresh() const
{
    // Workers that add channels and running refresh threads share one limit, and the test is
    // strict so that the new run still fits. With MAXTHREAD at 5, two workers and two threads
    // allow a start, two and three refuse it.
    return core::AddChannelWorkers().Count() + core::RefreshThreadCount() < int(core::settings().rss.MAXTHREAD);
}

CRssAutoUpdataThread::Setup CViewRssTree::MakeRefreshSetup(int mode)
{
    CRssAutoUpdataThread::Setup setup;
    setup.mode = mode;
    setup.root = m_root;
    setup.mainWindow = m_mainWindow;
    setup.refreshAllFlag = m_refreshAllFlag;
    setup.fullRefreshStarted = m_fullRefreshStarted;
    setup.views = this;
    setup.viewsGuard = this;
    setup.notice = m_notice;
    setup.watchOverflow = m_watchOverflow;
    // The hook runs after the common fields are filled, so it can replace any of them. Callers add
    // the folder or channel afterwards, and those values win over the hook's.
    if (m_setupHook)
        m_setupHook(setup);
    return setup;
}

void CViewRssTree::startRun(CRssAutoUpdataThread::Setup setup)
{
    CRssAutoUpdataThread::Start(std::move(setup));
}

bool CViewRssTree::StartFolderRefresh(news::RSSFolders* folder)
{
    if (!folder)
        return false;
    // The limit is reported to the user, while a null folder returns false silently: OnCommand
    // passes the result of asFolder without testing it.
    if (!canStartRefresh()) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6551), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return false;
    }
    CRssAutoUpdataThread::Setup setup = MakeRefreshSetup(REFRESH_MODE_FOLDER);
    setup.folder = folder;
    startRun(std::move(setup));
    return true;
}

bool CViewRssTree::StartChannelRefresh(news::RSSChannels* channel)
{
    if (!channel)
        return false;
    if (!canStartRefresh()) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6551), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return false;
    }
    CRssAutoUpdataThread::Setup setup = MakeRefreshSetup(REFRESH_MODE_CHANNEL);
    // The run gets the id and the address instead of the node pointer, so the setup does not
    // depend on the node staying alive.
    setup.channelId = channel->id;
    setup.channelUrl = channel->xmlUrl;
    startRun(std::move(setup));
    return true;
}

std::shared_ptr<CRssAutoUpdataThread> CViewRssTree::StartRefreshAll(news::RSSFolders* root)
{
    // Does not ask canStartRefresh and shows no box. A null root means the pane's own tree, and
    // the caller gets the run back to follow it.
    CRssAutoUpdataThread::Setup setup = MakeRefreshSetup(REFRESH_MODE_ALL);
    if (root)
        setup.root = root;
    setup.folder = setup.root;
    return CRssAutoUpdataThread::Start(std::move(setup));
}

QList<RefreshChannelRef> CViewRssTree::ChannelsInTreeOrder(news::RSSFolders* folder)
{
    QList<RefreshChannelRef> channels;
    // Follows the items as displayed, not the node lists, and goes depth first: a folder holding
    // c1 and c2 followed by channel c3 gives c1, c2, c3. It is a std::function because the lambda
    // has to call itself by name. A folder without an item yields an empty list.
    const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* child = item->child(i);
            news::RSSCommon* node = coreui::RssNodeOf(child);
            if (news::RSSChannels* channel = asChannel(node))
                channels.append({channel->id, channel->xmlUrl});
            else if (asFolder(node))
                walk(child);
        }
    };
    if (QTreeWidgetItem* item = ItemOf(folder))
        walk(item);
    return channels;
}

// Result 0 is the only one that gives an empty text, and setItemImage takes emptiness as the sign
// that the last read succeeded. Any other value, known or not, ends in a reason wrapped in text
// 31000.
QString FetchFailureText(int result, int detail)
{
    QString reason;
    switch (result) {
    case 0:
        return QString();
    case -2:
        // An unresolved name and a refused connection have texts of their own. Another network
        // error is shown with its number, and a detail of 0 gets the general text, so that "error
        // 0" is never displayed.
        if (detail == platform::http::ERROR_INTERNET_NAME_NOT_RESOLVED)
            reason = LoadText(31001);
        else if (detail == platform::http::ERROR_INTERNET_CANNOT_CONNECT)
            reason = LoadText(31002);
        else
            reason = detail ? LoadText(31007).arg(detail) : LoadText(31006);
        break;
    case -3:
        // A missing detail is shown as 404, so the text always names a status.
        reason = LoadText(31003).arg(detail ? detail : 404);
        break;
    case -4:
        reason = LoadText(31005);
        break;
    case -5:
        reason = LoadText(31008);
        break;
    // The order of the tests matters. A detail of 503 lies between 100 and 599 and is shown as an
    // HTTP status; a larger one such as 12002 is shown as an error number; 0 or less means the
    // status was fine but the body could not be used.
    default:
        // A status other than 200 came back, or the body read was no feed.
        if (detail >= 100 && detail < 600)
            reason = LoadText(31003).arg(detail);
        else if (detail > 0)
            reason = LoadText(31007).arg(detail);
        else
            reason = LoadText(31004);
        break;
    }
    return LoadText(31000).arg(reason);
}

namespace {

// The channel's image with a red sign in its lower right corner.
QIcon withFailureSign(const QIcon& base)
{
    QPixmap pixmap = base.pixmap(16, 16);
    // An icon without an image still gets the sign, drawn on a transparent square.
    if (pixmap.isNull()) {
        pixmap = QPixmap(16, 16);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc fills the lower right quarter, from 8 to 16 on both axes. The white line and the
    // point below it, both at x 12, form an exclamation mark in its middle.
    const QRectF disc(8, 8, 8, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 30, 30));
    painter.drawEllipse(disc);
    painter.setPen(QPen(Qt::white, 1.4));
    painter.drawLine(QPointF(12, 9.6), QPointF(12, 12.6));
    painter.drawPoint(QPointF(12, 14.2));
    return QIcon(pixmap);
}

} // namespace

void CViewRssTree::setItemImage(QTreeWidgetItem* item, int image)
{
    // Callers pass the result of ItemOf unchecked, so a node without an item is skipped here, as
    // is an image number outside the list.
    if (!item || image < 0 || image >= NewsTreeImages().size())
        return;
    // A channel whose last refresh failed keeps the sign and the reason until one succeeds.
    const auto* channel = asChannel(coreui::RssNodeOf(item));
    // Folders get an empty text, which also clears the tooltip. The failure state is read on each
    // call, so a spinning channel whose last read failed keeps the sign on every frame until a
    // read succeeds.
    const QString failure = channel ? FetchFailureText(channel->lastFetchResult.load(), channel->lastFetchDetail.load())
                                    : QString();
    item->setIcon(0, failure.isEmpty() ? NewsTreeImages().at(image) : withFailureSign(NewsTreeImages().at(image)));
    item->setToolTip(0, failure);
    // The number is kept with the item because it cannot be read back from an icon, least of all
    // one with the sign painted over it. ItemImage returns it.
    item->setData(0, coreui::TreeImageRole, image);
}

int CViewRssTree::ItemImage(const news::RSSCommon* node) const
{
    QTreeWidgetItem* item = ItemOf(node);
    return item ? item->data(0, coreui::TreeImageRole).toInt() : -1;
}

bool CViewRssTree::IsSpinnerRunning() const
{
    return m_spinTimer->isActive();
}

void CViewRssTree::ChannelRefreshStarted(news::RSSChannels* channel)
{
    if (!channel)
        return;
    // A channel that starts again goes back to step 0. The insertion comes before the icon is
    // gathered, because gather looks in m_spinning to choose between a spinning and a resting
    // image.
    m_spinning.insert(channel, 0);
    // The first spinning icon shows at once; while others spin, a new one joins the next draw
    // of what the refreshes gathered (each channel is held by its run until then).
    if (m_spinTimer->isActive()) {
        m_gatheredIcons.insert(channel);
        scheduleGather();
    } else {
        setItemImage(ItemOf(channel), spinImage(*channel, 0));
    }
    // One timer animates every channel being refreshed.
    if (!m_spinTimer->isActive() && !m_closing.load())
        m_spinTimer->start();
}

void CViewRssTree::ChannelRefreshEnded(news::RSSChannels* channel)
{
    // Removed before the icon is gathered, so that gather finds the channel at rest and draws its
    // normal image. The shared timer stops with the last spinning channel.
    m_spinning.remove(channel);
    if (m_spinning.isEmpty())
        m_spinTimer->stop();
    // Drawn with the channel's gathered counts, before its run lets it go.
    if (channel) {
        m_gatheredIcons.insert(channel);
        scheduleGather();
    }
}

int CViewRssTree::spinImage(const news::RSSChannels& channel, int step)
{
    const int first = coreui::RssChannelImage(channel) == NEWS_IMAGE_SPECIAL_CHANNEL ? NEWS_IMAGE_SPECIAL_SPIN_FIRST
                                                                                     : NEWS_IMAGE_SPIN_FIRST;
    // Each animation is four consecutive images, so steps 0 to 3 give first to first + 3. Special
    // channels have a series of their own, chosen by their resting image.
    return first + step % 4;
}

void CViewRssTree::onSpinTick()
{
    if (m_closing.load()) {
        m_spinTimer->stop();
        return;
    }
    for (auto it = m_spinning.begin(); it != m_spinning.end(); ++it) {
        // The step wraps from 3 to 0. setItemImage does not touch m_spinning, so the iterator
        // stays valid through the loop.
        it.value() = (it.value() + 1) % 4;
        setItemImage(ItemOf(it.key()), spinImage(*it.key(), it.value()));
    }
}

// ---- commands ----

bool CViewRssTree::IsCommandEnabled(int id) const
{
    // An id that is not listed here is disabled, and OnCommand refuses it. A new command therefore
    // needs a case in both methods.
    switch (id) {
    case ID_RSS_REFRESH:
    case ID_ROOT_REFRESH:
    case ID_FOLDER_REFRESH:
    case ID_CHANNEL_REFRESH:
    case ID_ROOT_REMOVE_ALL_NEWS:
    case ID_FOLDER_REMOVE_ALL_NEWS:
    case ID_CHANNEL_REMOVE_ALL_NEWS:
    case ID_FOLDER_DELETE:
    case ID_CHANNEL_DELETE:
    case ID_CHANNEL_PRELOAD:
    case ID_FOLDER_PRELOAD:
    case ID_RSS_NEW_CHANNEL:
    case ID_MENU_NEW_CHANNEL:
    case ID_MENU_NEW_FOLDER:
    case ID_FOLDER_RENAME:
    case ID_CHANNEL_RENAME:
    case ID_CHANNEL_PROPERTIES:
    case ID_RSS_EDIT_CHANNEL_LIST:
    case ID_MENU_EDIT_CHANNEL_LIST:
    case ID_ROOT_EDIT_CHANNEL_LIST:
    case ID_ROOT_EDIT_CHANNEL_LIST2:
        return true;
    // Share: a browser pane and the online client's member-service host.
    case ID_CHANNEL_SHARE:
        return m_list && HasMemberServiceHost();
    case ID_RSS_EXPORT:
    case ID_RSS_SYNC:
        return m_root != nullptr;
    default:
        return false;
    }
}

// The menu is chosen by the kind of node. The caller has to delete it, though the pane is its
// parent; a null node gives no menu. Each entry captures its id by value, as it runs long after
// `add` has returned.
QMenu* CViewRssTree::CreateContextMenu(news::RSSCommon* node)
{
    if (!node)
        return nullptr;
    auto* menu = new QMenu(this);
    const auto add = [&](int id, const QString& text) {
        QAction* action = menu->addAction(shell::CommandBars::TextWithStandardKey(id, text));
        action->setData(id);
        action->setEnabled(IsCommandEnabled(id));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    // The root is an RSSFolders too, so this test has to precede the folder test; otherwise the
    // root would be offered Rename and Delete.
    if (node == m_root) {
        // 228
        menu->setObjectName(QStringLiteral("menu228"));
        add(ID_MENU_NEW_CHANNEL, LoadText(5006));
        add(ID_MENU_NEW_FOLDER, LoadText(4219));
        add(ID_ROOT_REFRESH, LoadText(5007));
        menu->addSeparator();
        add(ID_ROOT_REMOVE_ALL_NEWS, LoadText(31600));
    } else if (asFolder(node)) {
        // 229
        menu->setObjectName(QStringLiteral("menu229"));
        add(ID_MENU_NEW_CHANNEL, LoadText(5006));
        add(ID_MENU_NEW_FOLDER, LoadText(4219));
        add(ID_FOLDER_REFRESH, LoadText(5007));
        add(ID_FOLDER_PRELOAD, LoadText(6796));
        add(ID_FOLDER_REMOVE_ALL_NEWS, LoadText(31600));
        add(ID_FOLDER_RENAME, LoadText(3017));
        menu->addSeparator();
        add(ID_FOLDER_DELETE, LoadText(3011));
    } else if (asChannel(node)) {
        // 230, with Share at position 5
        menu->setObjectName(QStringLiteral("menu230"));
        add(ID_MENU_NEW_CHANNEL, LoadText(5006));
        add(ID_CHANNEL_REFRESH, LoadText(5007));
        add(ID_CHANNEL_PRELOAD, LoadText(6796));
        add(ID_CHANNEL_REMOVE_ALL_NEWS, LoadText(31600));
        add(ID_CHANNEL_RENAME, LoadText(3017));
        add(ID_CHANNEL_SHARE, LoadText(9991));
        menu->addSeparator();
        add(ID_CHANNEL_PROPERTIES, LoadText(31601));
        menu->addSeparator();
        add(ID_CHANNEL_DELETE, LoadText(3011));
    }
    return menu;
}

void CViewRssTree::OnCommand(int id)
{
    // Buttons and menu entries carry the enabled state from when they were set up. The question is
    // asked again here because the state may have changed since.
    if (!IsCommandEnabled(id))
        return;
    news::RSSCommon* node = m_menuNode;
    switch (id) {
    case ID_RSS_REFRESH:
        if (news::RSSFolders* folder = asFolder(node))
            StartFolderRefresh(folder);
        else if (news::RSSChannels* channel = asChannel(node))
            StartChannelRefresh(channel);
        return;
    case ID_ROOT_REFRESH:
        StartFolderRefresh(m_root);
        return;
    case ID_FOLDER_REFRESH:
        StartFolderRefresh(asFolder(node));
        return;
    case ID_CHANNEL_REFRESH:
        StartChannelRefresh(asChannel(node));
        return;
    case ID_ROOT_REMOVE_ALL_NEWS:
        RemoveAllNews(m_root);
        return;
    case ID_FOLDER_REMOVE_ALL_NEWS:
    case ID_CHANNEL_REMOVE_ALL_NEWS:
        RemoveAllNews(node);
        return;
    case ID_FOLDER_DELETE:
        DeleteFolder(asFolder(node));
        return;
    case ID_CHANNEL_DELETE:
        DeleteChannel(asChannel(node));
        return;
    case ID_CHANNEL_PRELOAD:
        PreloadChannel(asChannel(node));
        return;
    case ID_FOLDER_PRELOAD:
        PreloadFolder(asFolder(node));
        return;
    case ID_RSS_NEW_CHANNEL:
        SubscribeUrl(QString());
        return;
    case ID_MENU_NEW_CHANNEL:
        CDialogRss01::RunWizard(QString(), TargetFolderOf(m_currentNode), this);
        return;
    case ID_MENU_NEW_FOLDER:
        NewFolder(node);
        return;
    case ID_FOLDER_RENAME:
    case ID_CHANNEL_RENAME:
        RenameNode(node);
        return;
    case ID_CHANNEL_PROPERTIES:
        ChannelProperties(asChannel(node));
        return;
    case ID_CHANNEL_SHARE:
        if (news::RSSChannels* channel = asChannel(node); channel && m_list) {
            QString query;
            core::BuildRecommendQuery(query, QStringLiteral("RSS"), channel->xmlUrl, channel->title, channel->description);
            m_list->ShowSharePage(query);
        }
        return;
    case ID_RSS_SYNC:
        SyncToDevice(node);
        return;
    case ID_RSS_EXPORT: {
        // The upload is the file the OPML export writes, of the tree or of the chosen node.
        news::RSSFolders* root = m_root;
        online::OnlineManager::ExportOpml(0, [this, root, node](const QString& path, bool wholeTree) {
            CExportOpmlDlg writer(this, root, node, false, wholeTree);
            return writer.WriteOpml(path);
        });
        return;
    }
    case ID_RSS_EDIT_CHANNEL_LIST:
    case ID_MENU_EDIT_CHANNEL_LIST:
    case ID_ROOT_EDIT_CHANNEL_LIST:
    case ID_ROOT_EDIT_CHANNEL_LIST2:
        EditChannelList();
        return;
    default:
        return;
    }
}

// ---- subscribing and editing ----

news::RSSFolders* CViewRssTree::TargetFolderOf(news::RSSCommon* node)
{
    // New entries go into the folder itself, or beside a channel into its parent. Without a usable
    // node the result is null, and the dialogs are opened with no folder given.
    if (news::RSSFolders* folder = asFolder(node))
        return folder;
    if (news::RSSChannels* channel = asChannel(node))
        return channel->parent;
    return nullptr;
}

void CViewRssTree::SubscribeUrl(const QString& url)
{
    CDialogRss01::RunWizard(url.isEmpty() ? QString() : url, TargetFolderOf(m_currentNode), this);
}

void CViewRssTree::NewFolder(news::RSSCommon* node)
{
    news::RSSFolders* parent = TargetFolderOf(node);
    CDialogRss06 dialog(this, parent, this);
    // A result of 0 means the dialog was confirmed. The new folder is selected but not loaded, so
    // the list keeps showing the node it had.
    if (dialog.DoModal() == 0 && dialog.CreatedFolder())
        selectItem(ItemOf(dialog.CreatedFolder()));
}

void CViewRssTree::RenameNode(news::RSSCommon* node)
{
    // The root's title comes from the string table and is set again by LoadToolbarCaptions, so a
    // rename would not last.
    if (!node || node == m_root)
        return;
    coreui::CDialogRssRename dialog(node->title, this);
    if (dialog.DoModal() != coreui::CDialogRssRename::kConfirmed)
        return;
    if (news::RSSChannels* channel = asChannel(node))
        RenameChannelNode(channel, dialog.Title());
    else if (news::RSSFolders* folder = asFolder(node))
        RenameFolderNode(folder, dialog.Title());
}

void CViewRssTree::ChannelProperties(news::RSSChannels* channel)
{
    if (!channel)
        return;
    CDialogRss03 dialog(this, channel, this);
    dialog.exec();
}

void CViewRssTree::EditChannelList()
{
    CDialogRss04 dialog(this, window());
    dialog.exec();
}

QTreeWidgetItem* CViewRssTree::InsertChannelItem(news::RSSChannels* channel, const QString& label)
{
    // Without an item for the parent folder there is no place to insert, and the result is null.
    // This also covers a null channel.
    QTreeWidgetItem* parentItem = channel ? ItemOf(channel->parent) : nullptr;
    if (!parentItem)
        return nullptr;
    coreui::TreeNodeItem* item = coreui::AddRssTreeItem(m_tree, parentItem, channel, label, coreui::RssChannelImage(*channel));
    coreui::RememberTreeItem(m_tree, item);
    coreui::SortTreeChildren(m_tree, parentItem);
    coreui::ExpandTreeParents(item, m_tree);
    // Only the selection moves; the list keeps its node until the new channel is clicked or the
    // tree gets the focus. InsertFolderItem leaves even the selection to its caller.
    selectItem(item);
    return item;
}

QTreeWidgetItem* CViewRssTree::InsertFolderItem(news::RSSFolders* folder, const QString& label)
{
    QTreeWidgetItem* parentItem = folder ? ItemOf(folder->parent) : nullptr;
    if (!parentItem)
        return nullptr;
    coreui::TreeNodeItem* item = coreui::AddRssTreeItem(m_tree, parentItem, folder, label, coreui::TREE_IMAGE_NEWS_FOLDER);
    coreui::RememberTreeItem(m_tree, item);
    coreui::SortTreeChildren(m_tree, parentItem);
    coreui::ExpandTreeParents(item, m_tree);
    return item;
}

void CViewRssTree::RelabelChain(news::RSSFolders* folder)
{
    // Goes from the folder up to, but not including, the root. The labels are built from the
    // folders' own counts, so the store must have recounted them before this is called.
    for (news::RSSFolders* f = folder; f && !f->isRoot; f = f->parent) {
        if (QTreeWidgetItem* item = ItemOf(f))
            item->setText(0, coreui::RssFolderLabel(*f));
    }
}

bool CViewRssTree::MoveChannelNode(news::RSSChannels* channel, news::RSSFolders* target)
{
    news::RSSFolders* old = channel ? channel->parent : nullptr;
    if (!old || !target || old == target)
        return false;
    // The store moves the row and the node and recounts, or refuses (a refresh holds it).
    news::RssMoveNodeRecord record{old, target, channel->id, -1};
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, &record);
    // The result starts at -1, so an operation that did not run counts as refused. The parent is
    // compared too: tree items are touched only when the node has really moved.
    if (record.result <= 0 || channel->parent != target)
        return false;
    const bool spinning = m_spinning.contains(channel);
    // Deleting the current item makes Qt choose another one. m_deleting keeps that change from
    // loading a node into the list.
    m_deleting = 1;
    delete ItemOf(channel);
    m_deleting = 0;
    QTreeWidgetItem* parentItem = ItemOf(target);
    if (parentItem) {
        coreui::TreeNodeItem* item =
            coreui::AddRssTreeItem(m_tree, parentItem, channel, coreui::RssChannelLabel(*channel), coreui::RssChannelImage(*channel));
        coreui::RememberTreeItem(m_tree, item);
        // The new item knows nothing of a running refresh or a failed read. This call gives it the
        // present animation step and, where needed, the failure sign.
        setItemImage(item, spinning ? spinImage(*channel, m_spinning.value(channel)) : coreui::RssChannelImage(*channel));
        coreui::SortTreeChildren(m_tree, parentItem);
        coreui::ExpandTreeParents(item, m_tree);
        selectItem(item);
    }
    RelabelChain(old);
    RelabelChain(target);
    postAncestors(old);
    postAncestors(target);
    return true;
}

bool CViewRssTree::MoveFolderNode(news::RSSFolders* folder, news::RSSFolders* target)
{
    news::RSSFolders* old = folder ? folder->parent : nullptr;
    // A folder must not go into itself or below itself: moving News into News/Tech would cut both
    // off from the root. Moving it to the parent it already has is refused as well, since nothing
    // would change.
    if (!old || !target || folder == m_root || old == target || target == folder || target->IsDescendantOf(folder))
        return false;
    news::RssMoveNodeRecord record{old, target, folder->id, -1};
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_MOVE_FOLDER_TO, &record);
    if (record.result <= 0 || folder->parent != target)
        return false;
    m_deleting = 1;
    // Deleting the item takes all items below it along. InsertRssFolderUnder then builds the
    // subtree again from the nodes, which the store has already moved.
    delete ItemOf(folder);
    m_deleting = 0;
    if (QTreeWidgetItem* item = coreui::InsertRssFolderUnder(m_tree, target, folder)) {
        coreui::SortTreeChildren(m_tree, ItemOf(target));
        if (QTreeWidgetItem* targetItem = ItemOf(target))
            targetItem->setExpanded(true);
        coreui::RelabelRssFolderTree(folder, m_tree);
        // Channels being refreshed keep spinning at their new place.
        for (auto it = m_spinning.begin(); it != m_spinning.end(); ++it)
            setItemImage(ItemOf(it.key()), spinImage(*it.key(), it.value()));
        Q_UNUSED(item);
    }
    RelabelChain(old);
    RelabelChain(target);
    postAncestors(old);
    postAncestors(target);
    return true;
}

void CViewRssTree::RenameChannelNode(news::RSSChannels* channel, const QString& title)
{
    if (!channel || title.isEmpty())
        return;
    // A refresh or a purge reads the title on its own threads while it holds the channel: the
    // rename holds it for the change as well, and while another holds it, tries again later.
    if (!channel->updating.TryClaimChange()) {
        // The retry keeps the id and not the pointer, because the channel may be deleted within
        // those 100 ms. It is looked up again in whatever tree is current then, and the rename is
        // dropped if it is gone. The timer is tied to the pane and does not fire after it is
        // destroyed.
        const int id = channel->id;
        QTimer::singleShot(kRenameRetryMs, this, [this, id, title] {
            if (news::RSSChannels* again = m_root ? m_root->FindChannel(id) : nullptr)
                RenameChannelNode(again, title);
        });
        return;
    }
    channel->SetTitle(title);
    // Items in memory carry the channel's title as their source, so they are renamed while the
    // claim is still held.
    for (const auto& entry : channel->newsMap())
        entry.second->SetSource(title);
    // The claim covers only the title and the items. It ends before the tree, the list and the
    // store are updated, so a waiting refresh is not held up by them.
    channel->updating.ReleaseChange();
    if (QTreeWidgetItem* item = ItemOf(channel)) {
        item->setText(0, coreui::RssChannelLabel(*channel));
        coreui::SortTreeChildren(m_tree, item->parent());
    }
    // The list needs the new source only when it shows the channel itself or a folder above it.
    if (m_list && (m_currentNode == channel || isWithin(channel, m_currentNode))) {
        m_list->RenameChannelSource(channel->id, title);
        m_list->Redraw();
    }
    CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, channel);
}

void CViewRssTree::RenameFolderNode(news::RSSFolders* folder, const QString& title)
{
    if (!folder || folder == m_root || title.isEmpty())
        return;
    folder->SetTitle(title);
    if (QTreeWidgetItem* item = ItemOf(folder)) {
        item->setText(0, coreui::RssFolderLabel(*folder));
        coreui::SortTreeChildren(m_tree, item->parent());
    }
    CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, folder);
}

// Row write-backs carry the nodes themselves; they run before the next removal can free them
// (a posted one can be overtaken by a removal that waits).
void CViewRssTree::postAncestors(news::RSSFolders* folder)
{
    // The given folder is written first, then each parent below the root. Each write is waited
    // for, so no request with a folder pointer is left behind when this returns.
    for (news::RSSFolders* f = folder; f && !f->isRoot; f = f->parent)
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, f);
}

bool CViewRssTree::DeleteChannelNode(news::RSSChannels* channel)
{
    news::RSSFolders* parent = channel ? channel->parent : nullptr;
    if (!parent)
        return false;
    // Whatever is needed from the node is read before the store removes it. Afterwards `channel`
    // serves only as a key to compare with and is not followed again.
    const QString feedUrl = channel->xmlUrl;
    const int id = channel->id;
    QTreeWidgetItem* item = ItemOf(channel);
    // The store decides: a channel that a refresh holds stays, and nothing changes here.
    news::RssRemoveNodeRecord record{parent, id, false};
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_REMOVE_CHANNEL_ITEM, &record);
    if (!record.result)
        return false;
    QString tag = feedUrl;
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG, &tag);
    // These collections hold the bare pointer. If it stayed, the next spin tick or gather would
    // follow it to a channel that no longer exists.
    m_spinning.remove(channel);
    m_gatheredIcons.remove(channel);
    if (m_gatheredSet.remove(channel))
        m_gatheredCounts.removeAll(channel);
    if (m_menuNode == channel)
        m_menuNode = nullptr;
    const bool wasCurrent = m_currentNode == channel;
    // The list is told at once that it has no node, so it does not keep a pointer to the removed
    // channel. Which node to show next is left to the caller.
    if (wasCurrent) {
        m_currentNode = nullptr;
        if (m_list)
            m_list->SetCurrentNode(nullptr);
    }
    m_deleting = 1;
    delete item;
    m_deleting = 0;
    // The store recounted the tree; the labels of the former ancestors follow.
    for (news::RSSFolders* f = parent; f && !f->isRoot; f = f->parent)
        coreui::RelabelRssFolderTree(f, m_tree);
    return true;
}

void CViewRssTree::DeleteChannel(news::RSSChannels* channel)
{
    // 1, 2.
    if (!channel || channel->updating.load())
        return;
    if (!confirm(6003, fillFirst(LoadText(6107), channel->title)))
        return;
    // 3. The refresh may have begun while the question was open.
    if (channel->updating.load())
        return;
    // All of this is worked out before the deletion: isWithin follows the channel's parent chain,
    // which cannot be asked once the channel is gone.
    news::RSSFolders* parent = channel->parent;
    news::RSSCommon* current = m_currentNode;
    const bool wasCurrent = current == channel;
    news::RSSFolders* currentFolder = asFolder(current);
    const bool folderContained = currentFolder && isWithin(channel, currentFolder);
    if (!DeleteChannelNode(channel))
        return;
    // 4.
    if (wasCurrent) {
        // The list showed the deleted channel, so its parent folder takes over. selectItem
        // suppresses the signal, which is why the load is called for explicitly.
        if (QTreeWidgetItem* parentItem = ItemOf(parent)) {
            selectItem(parentItem);
            ShowSelectedNode(parentItem);
        }
    } else if (folderContained) {
        // The shown folder contained the channel, so it is loaded again to get rid of that
        // channel's rows.
        ShowSelectedNode(ItemOf(currentFolder));
    } else if (QTreeWidgetItem* currentItem = ItemOf(current)) {
        selectItem(currentItem);
    }
    // 5.
    postAncestors(parent);
}

void CViewRssTree::DeleteFolder(news::RSSFolders* folder)
{
    // 1.
    if (!folder || folder == m_root || folder->IsAnyChannelUpdating())
        return;
    // 2.
    QString text = fillFirst(LoadText(6103), folder->title);
    // The question gets a second line for what would be lost: text 6104 when there are subfolders,
    // otherwise 6105 when there are channels. A folder with both shows only 6104, an empty one no
    // second line.
    if (folder->GetFirstFolder())
        text = QStringLiteral("%1\n%2").arg(text, LoadText(6104));
    else if (folder->GetFirstChannel())
        text = QStringLiteral("%1\n%2").arg(text, LoadText(6105));
    if (!confirm(6003, text))
        return;
    // 3.
    if (folder->IsAnyChannelUpdating())
        return;
    news::RSSFolders* parent = folder->parent;
    news::RSSCommon* current = m_currentNode;
    // Decided before the removal, while the parent chain of the current node can still be
    // followed.
    const bool currentWithin = isWithin(current, folder);
    QTreeWidgetItem* item = ItemOf(folder);
    news::RssRemoveNodeRecord record{parent, folder->id, false};
    // Set before the store is asked and not just around the delete, because the wait runs queued
    // calls. A selection change handled then would load a node that may be about to go. Both ways
    // out reset it.
    m_deleting = 1;
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, &record);
    if (!record.result) {
        m_deleting = 0;
        return; // a refresh holds a channel below it, or the store failed: nothing changed
    }
    if (currentWithin) {
        m_currentNode = nullptr;
        if (m_list)
            m_list->SetCurrentNode(nullptr);
    }
    if (m_menuNode && isWithin(m_menuNode, folder))
        m_menuNode = nullptr;
    delete item;
    m_deleting = 0;
    for (news::RSSFolders* f = parent; f && !f->isRoot; f = f->parent)
        coreui::RelabelRssFolderTree(f, m_tree);
    // 4.
    if (currentWithin) {
        if (QTreeWidgetItem* parentItem = ItemOf(parent)) {
            selectItem(parentItem);
            ShowSelectedNode(parentItem);
        }
    } else if (QTreeWidgetItem* currentItem = ItemOf(current)) {
        selectItem(currentItem);
    }
    postAncestors(parent);
}

bool CViewRssTree::listShowsWithin(const news::RSSCommon* node) const
{
    // True for the node itself and for anything below it; in that case every listed row belongs to
    // the node.
    return isWithin(m_currentNode, node);
}

bool CViewRssTree::listShowsAbove(const news::RSSCommon* node) const
{
    // True only when the shown node is strictly above. The root is left out because it shows its
    // start page and has no rows to reload.
    return m_currentNode && m_currentNode != node && m_currentNode != m_root && isWithin(node, m_currentNode);
}

void CViewRssTree::RemoveAllNews(news::RSSCommon* node)
{
    if (news::RSSFolders* folder = asFolder(node)) {
        // 1, 2.
        if (!confirm(6004, fillFirst(LoadText(6106), folder->title)))
            return;
        // Saved before the store resets them, because AddCountsToAncestors needs the former state:
        // a folder that had 7 read of 10 items takes exactly that share off the folders above it.
        const int previousRead = folder->readCount;
        const int previousTotal = folder->totalCount;
        news::RssFolderRemoveAllRecord record;
        record.folder = folder;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS, &record);
        if (record.result <= 0)
            return; // nothing changed, no counts to correct
        coreui::AddCountsToAncestors(m_tree, folder, previousRead, previousTotal);
        coreui::RelabelRssFolderTree(folder, m_tree);
    } else if (news::RSSChannels* channel = asChannel(node)) {
        if (channel->updating.load())
            return;
        if (!confirm(6004, fillFirst(LoadText(6108), channel->title)))
            return;
        if (channel->updating.load())
            return;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS, channel);
        // No counts need saving for a channel. Its label still shows the old ones, and
        // UpdateNodeCounts reads them from there.
        UpdateNodeCounts(channel);
    } else {
        return;
    }
    // 3.
    if (m_list) {
        // If all the listed rows belonged to the cleared node, the list and the browser are
        // emptied without asking the store. If a folder above it is shown, rows of other channels
        // must stay, so that folder is loaded again.
        if (listShowsWithin(node)) {
            m_list->RemoveAllRows();
            m_list->Redraw();
            m_list->BlankBrowser();
        } else if (listShowsAbove(node)) {
            ShowSelectedNode(ItemOf(m_currentNode));
        }
    }
    // 4.
    if (news::RSSChannels* channel = asChannel(node)) {
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, channel);
        postAncestors(channel->parent);
    } else if (news::RSSFolders* folder = asFolder(node)) {
        postAncestors(folder);
    }
}

void CViewRssTree::PreloadChannel(news::RSSChannels* channel)
{
    if (!channel || !news::ConfirmPreloadChannel(channel->title))
        return;
    news::RssChannelNewsRecord record;
    record.channel = channel;
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &record);
    const platform::ReceiverHandle receiver = m_list ? m_list->PreloadReceiver() : platform::ReceiverHandle();
    for (const news::RSSNews& item : record.list) {
        // Items that are already stored are skipped; each of the others gets a task of its own,
        // which reports to the list. Without a list the receiver is empty.
        if (!item.isPreload)
            std::make_shared<news::RSSPreloadDownTask>(item, receiver)->Post();
    }
}

void CViewRssTree::PreloadFolder(news::RSSFolders* folder)
{
    if (!folder || !news::ConfirmPreloadFolder(folder->title))
        return;
    const platform::ReceiverHandle receiver = m_list ? m_list->PreloadReceiver() : platform::ReceiverHandle();
    auto task = std::make_shared<news::AddPreloadFolderTask>(folder, receiver);
    task->ExecuteAndWait(-1);
    task->Release();
}

// ---- device sync ----

void CViewRssTree::SyncToDevice(news::RSSCommon* node)
{
    news::RSSFolders* folder = asFolder(node);
    news::RSSChannels* channel = asChannel(node);
    if (!folder && !channel)
        return;
    // 1.
    const int answer = coreui::AskSyncType(coreui::SyncTypeText(node->title), {{6783, 6784}, {6785, 6786}, {6787, 6788}});
    // 2.
    devsync::SyncDataPack pack;
    // The first answer sends the news since the start of today, the second preloads items and
    // sends up to ten, the third uses the stored sync settings. Any other answer, such as closing
    // the question, ends here without a sync.
    switch (answer) {
    case coreui::SYNC_TYPE_FIRST:
        pack.SetParam(devsync::SYNC_PARAM_NEWS_START, int(core::GetDayStart(std::time(nullptr))));
        break;
    case coreui::SYNC_TYPE_SECOND:
        if (!PreloadForSync(node))
            return;
        // Matches the limit of 10 in PreloadForSync. If only one of them changed, items would be
        // preloaded without being sent, or sent without having been preloaded.
        pack.SetParam(devsync::SYNC_PARAM_NEWS_COUNT, 10);
        break;
    case coreui::SYNC_TYPE_THIRD:
        pack.ApplySyncSettings(devsync::SYNC_CONTENT_NEWS);
        break;
    default:
        return;
    }
    // 3.
    if (folder)
        pack.AddRssFolder(folder);
    else
        pack.AddRssChannel(channel);
    coreui::RunDeviceSync(pack);
}

bool CViewRssTree::PreloadForSync(news::RSSCommon* node)
{
    // Without a network the alert comes before anything is read.
    if (!core::IsNetworkUp())
        return coreui::PreloadItemsForSync({}, {});
    QList<news::RSSChannels*> channels;
    if (news::RSSFolders* folder = asFolder(node))
        channels = news::AddPreloadFolderTask::ChannelsInWalkOrder(folder);
    else if (news::RSSChannels* channel = asChannel(node))
        channels = {channel};
    news::RSSNewsList items;
    for (news::RSSChannels* channel : std::as_const(channels)) {
        news::RssChannelNewsRecord record;
        record.channel = channel;
        // The limit applies to each channel separately, so a folder with three channels collects
        // up to 30 items.
        record.limit = 10;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &record);
        items += record.list;
    }
    return coreui::PreloadItemsForSync(items, m_list ? m_list->PreloadReceiver() : platform::ReceiverHandle());
}

} // namespace newsviews
