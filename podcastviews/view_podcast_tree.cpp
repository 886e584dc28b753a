/*
 * Shows the podcast node tree of a CPodTreeManager in a tree widget and turns clicks, menu picks
 * and toolbar commands into calls on that manager. User actions pass guards and dialogs before
 * reaching the manager's commands. The manager answers through PodTreeHost, which queues closures
 * that call the pane's host methods or the report. m_items links a node's address to its row, and
 * rows refer to nodes weakly. m_quiet mutes widget signals caused by the pane's own edits, while
 * m_fromManager marks a selection the manager asked for. CreateCommandBars has to run before
 * LoadTree, because rows are inserted only once the control exists.
 */
#include "podcastviews/view_podcast_tree.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "news/feed_reader_fetch.h"
#include "newsviews/dialog_rss_rename.h"
#include "podcastviews/podcast_dialogs.h"
#include "podcastviews/view_podcast_report.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>

#include <future>

namespace podcastviews {

using podcast::NodePtr;

namespace {

// Messages to the main window.
constexpr std::uint32_t kTrayAnimationStart = 1028;
constexpr std::uint32_t kTrayAnimationStop = 1029;
constexpr std::uint32_t kRefreshFailed = 1035;
// The value under this role is the bare node address, which does not keep the node alive. NodeOf
// goes through the row's weak reference instead.
constexpr int kNodeRole = Qt::UserRole + 0x501;

// A reference to the one slot shared by every pane, so SetDialogRunner can assign through it.
// Being a local static, it is built on first use.
CViewPodcastTree::DialogRunner& runnerSlot()
{
    static CViewPodcastTree::DialogRunner runner;
    return runner;
}

// With a runner set, the dialog is handed to it and its answer stands for the dialog's result;
// exec() is then not called.
int runDialog(QDialog& dialog)
{
    if (runnerSlot())
        return runnerSlot()(dialog);
    return dialog.exec();
}


// Tree items sort folders first, then by title without regard to case.
class PodTreeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Weak, so a row does not keep a deleted node alive; lock() gives null once the node is gone.
    std::weak_ptr<podcast::CTreeNode> node;
    // sortChildren compares rows through this operator. If either node is gone, or the other row
    // is of another class, Qt's own comparison of the items decides.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const PodTreeItem*>(&other);
        const NodePtr a = node.lock();
        const NodePtr b = o ? o->node.lock() : nullptr;
        if (a && b)
            return podcast::NodeSortsBefore(*a, *b);
        return QTreeWidgetItem::operator<(other);
    }
};

} // namespace

// ---- icons ----

QIcon CViewPodcastTree::TreeIcon(int image)
{
    // One icon per image number, drawn at the first request and then reused. The map has no lock,
    // so calls belong on the UI thread, where QPixmap is normally used too.
    static std::map<int, QIcon> icons;
    if (auto it = icons.find(image); it != icons.end())
        return it->second;
    QIcon icon;
    if (image == podcast::IMAGE_FOLDER) {
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    } else {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        if (image >= podcast::IMAGE_BUSY_FIRST) {
            // The busy frames: an arc that turns.
            p.setPen(QPen(QColor(40, 110, 200), 2));
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
            // Frame IMAGE_BUSY_FIRST + 2 starts at 2 * 45 = 90 degrees, passed as 1440, and covers
            // 270 degrees; eight frames make a full turn.
            p.drawArc(QRectF(2, 2, 12, 12), (image - podcast::IMAGE_BUSY_FIRST) * 45 * 16, 270 * 16);
        } else {
            // A channel: a microphone head on its stand.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(120, 60, 170));
            p.drawRoundedRect(QRectF(5, 1, 6, 9), 3, 3);
            p.setPen(QPen(QColor(120, 60, 170), 1.5));
            p.setBrush(Qt::NoBrush);
            // Starts at nine o'clock and runs 180 degrees counter-clockwise, which gives the lower
            // half of the ellipse: the cradle under the head.
            p.drawArc(QRectF(3, 4, 10, 8), 180 * 16, 180 * 16);
            p.drawLine(QPointF(8, 12), QPointF(8, 15));
        }
        icon = QIcon(pixmap);
    }
    icons[image] = icon;
    return icon;
}

// ---- creation ----

CViewPodcastTree::CViewPodcastTree(QWidget* parent)
    : CCommandBarsView(parent), m_manager(std::make_shared<podcast::CPodTreeManager>())
{
    setObjectName(QStringLiteral("CViewPodcastTree"));
    // The manager does not get this host until LoadTree, so building the pane alone makes no rows.
    m_host = std::make_shared<PodTreeHost>(this);
}

CViewPodcastTree::~CViewPodcastTree()
{
    // The manager's workers may still call the host: it finds no pane from now on.
    m_manager->SetHost(nullptr);
    // Updates are cancelled before the manager is closed, so Close meets jobs that have already
    // been told to stop.
    m_manager->CancelUpdates();
    m_manager->Close();
}

void CViewPodcastTree::CreateCommandBars()
{
    m_toolbar = GetCommandBars()->Add(LoadText(1101), Qt::TopToolBarArea, ID_TOOLBAR, shell::BAR_TREE_PANE);
    m_toolbar->setObjectName(QStringLiteral("PodcastTreeToolBar"));
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Captions stay empty here; the call to ReloadCaptions at the end of this method fills them in
    // from the language texts.
    for (int id : {ID_POD_NEW_CHANNEL, ID_POD_EDIT_CHANNELS, ID_POD_REFRESH, ID_POD_SYNC, ID_POD_EXPORT_ONLINE})
        m_toolbar->AddButton(id, QString());
    m_toolbar->AddLabel(ID_POD_LABEL, QString());
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) {
        // The toolbar acts on the selected node.
        m_clicked = m_manager->GetSelectedNode();
        OnCommand(id);
    });

    // The control exists from here on, which is why the methods that insert or clear rows test
    // m_tree first.
    m_tree = new shell::CBlackTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("PodcastTreeCtrl"));
    m_tree->setProperty("controlId", kTreeControlId);
    m_tree->Create();
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setRootIsDecorated(true);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { onCurrentItemChanged(current, previous); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnRightClick(pos); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { onExpansion(item, true); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { onExpansion(item, false); });
    SetInnerControl(m_tree);
    ReloadCaptions();
}

void CViewPodcastTree::SetFrameLinks(FrameLinks links)
{
    m_links = std::move(links);
    // Taken from m_links, because the parameter has been moved from and no longer holds the
    // callbacks.
    m_host->SetMainWindow(m_links.mainWindow);
    m_host->SetNewEpisodesNotice(m_links.newEpisodes);
}

// Ties both sides together: the host forwards episode changes to the report, and the report gets
// the manager, which it holds weakly. Null detaches the report from the host.
void CViewPodcastTree::SetReport(CViewPodcastReport* report)
{
    m_host->SetReport(report);
    if (report)
        report->SetTreeManager(m_manager);
}

void CViewPodcastTree::ReloadCaptions()
{
    // The root's title is a translated text, so it is set again on both the node and its row.
    // Without a root, or below without a toolbar, that part is skipped, so the method can be
    // called at any stage of the setup.
    if (NodePtr root = m_manager->GetRoot()) {
        root->SetTitle(LoadText(1422));
        if (QTreeWidgetItem* item = ItemOf(root))
            item->setText(0, LoadText(1422));
    }
    if (!m_toolbar)
        return;
    m_toolbar->setWindowTitle(LoadText(1050));
    const std::pair<int, int> captions[] = {{ID_POD_NEW_CHANNEL, 5006}, {ID_POD_EDIT_CHANNELS, 5008},
                                            {ID_POD_REFRESH, 5007},     {ID_POD_SYNC, 6798},
                                            {ID_POD_EXPORT_ONLINE, 6801}};
    for (const auto& [id, text] : captions) {
        if (QAction* action = m_toolbar->FindControl(id)) {
            action->setText(LoadText(text));
            action->setEnabled(IsCommandEnabled(id));
            // A command whose part is not built says why.
            switch (id) {
            // Of the five buttons, this is the one whose state varies: without an export client it
            // is disabled and its tooltip is text 32013 instead of the caption.
            case ID_POD_EXPORT_ONLINE:
                action->setToolTip(LoadText(IsCommandEnabled(id) ? text : 32013));
                break;
            default: action->setToolTip(LoadText(text)); break;
            }
        }
    }
}

// ---- loading ----

bool CViewPodcastTree::LoadTree(bool firstRun)
{
    // No host is set on this temporary manager, so the import makes no rows. It is closed before
    // the pane's manager connects to the store, and if its own Connect fails the import is skipped
    // while loading goes on.
    if (firstRun) {
        // A manager of its own imports the default list into the store; the pane's then loads it.
        auto first = std::make_shared<podcast::CPodTreeManager>();
        if (first->GetStore()->Connect()) {
            first->CreateRoot();
            first->LoadDefaultChannels();
        }
        first->Close();
    }
    // The host must be in place before CreateRoot, since rows reach the control only through it.
    m_manager->SetHost(m_host);
    if (!m_manager->GetStore()->Connect())
        return false;
    if (!m_manager->CreateRoot())
        return false;
    m_manager->SortAllTreeNode();
    // Runs the host calls that are still waiting. ItemOf(root) below finds a row only after the
    // queued insertion has run.
    m_host->queue().drain();
    ReloadCaptions();
    if (NodePtr root = m_manager->GetRoot()) {
        if (QTreeWidgetItem* item = ItemOf(root)) {
            // Opening and selecting the root here must not come back to the manager as user
            // commands. A row that is already current, such as one the manager selected while
            // loading, is left alone.
            m_quiet = true;
            item->setExpanded(true);
            if (!m_tree->currentItem())
                m_tree->setCurrentItem(item);
            m_quiet = false;
        }
    }
    return true;
}

// ---- items ----

QTreeWidgetItem* CViewPodcastTree::ItemOf(const NodePtr& node) const
{
    if (!node)
        return nullptr;
    // The key is an address, which a new node may reuse after an old one is freed. Comparing the
    // entry's weak reference with the node catches that: a dead entry locks to null and does not
    // match.
    auto it = m_items.find(node.get());
    if (it == m_items.end() || it->second.node.lock() != node)
        return nullptr;
    return it->second.item;
}

// Null for a null row, a row of another class, a freed node or a node marked as removed, so
// callers have one test to make.
NodePtr CViewPodcastTree::NodeOf(QTreeWidgetItem* item) const
{
    auto* pod = dynamic_cast<PodTreeItem*>(item);
    NodePtr node = pod ? pod->node.lock() : nullptr;
    return node && !node->IsRemoved() ? node : nullptr;
}

void CViewPodcastTree::hostInsertItem(const NodePtr& node, const NodePtr& parent, const NodePtr& after, bool atEnd,
                                      const QString& text, int image)
{
    // Host calls may run later than they were made, so the node can have been removed by now. The
    // last test keeps a node from getting two rows.
    if (!m_tree || !node || node->IsRemoved() || ItemOf(node))
        return;
    // A parent without a row gives null here, and the new row then goes to the top level.
    QTreeWidgetItem* parentItem = ItemOf(parent);
    auto* item = new PodTreeItem();
    item->node = node;
    item->setData(0, kNodeRole, quintptr(node.get()));
    item->setText(0, node->IsRoot() ? LoadText(1422) : text);
    item->setIcon(0, TreeIcon(image));
    if (node->IsRoot())
        node->SetTitle(LoadText(1422));
    m_quiet = true;
    if (parentItem) {
        // With rows A and C and `after` = A, the index is 0 + 1, giving A, new, C. If `after` is
        // given but has no row under this parent, the new row is appended; without `after` and
        // atEnd it becomes the first child.
        QTreeWidgetItem* afterItem = ItemOf(after);
        if (afterItem && afterItem->parent() == parentItem)
            parentItem->insertChild(parentItem->indexOfChild(afterItem) + 1, item);
        else if (atEnd || after)
            parentItem->addChild(item);
        else
            parentItem->insertChild(0, item);
    } else {
        m_tree->addTopLevelItem(item);
    }
    m_quiet = false;
    // Assigning, rather than inserting, also overwrites a stale entry left by a freed node at the
    // same address.
    m_items[node.get()] = Entry{node, item};
}

void CViewPodcastTree::hostDeleteItem(const NodePtr& node)
{
    QTreeWidgetItem* item = ItemOf(node);
    if (!item)
        return;
    // The entries of the item's whole subtree go with it.
    std::vector<QTreeWidgetItem*> stack{item};
    // Walks the subtree with a stack and drops the map entry of each row. This has to come before
    // the delete below, which frees the child rows too and would leave m_items pointing at freed
    // rows. Entries are matched by row and not by node, so it works for nodes that are already
    // gone. The loop stops right after erase, because the iterator is then invalid.
    while (!stack.empty()) {
        QTreeWidgetItem* i = stack.back();
        stack.pop_back();
        for (int c = 0; c < i->childCount(); ++c)
            stack.push_back(i->child(c));
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->second.item == i) {
                m_items.erase(it);
                break;
            }
        }
    }
    // Deleting the current row makes Qt move to another one. That move must not count as a choice
    // by the user; the manager asks for the next selection itself through hostSelectItem.
    m_quiet = true;
    delete item;
    m_quiet = false;
}

void CViewPodcastTree::hostDeleteAll()
{
    // Cleared before the rows are freed, and also when there is no control yet.
    m_items.clear();
    if (!m_tree)
        return;
    m_quiet = true;
    m_tree->clear();
    m_quiet = false;
}

void CViewPodcastTree::hostSetExpanded(const NodePtr& node, bool on)
{
    if (QTreeWidgetItem* item = ItemOf(node)) {
        m_quiet = true;
        // A request to fold the root is turned into an expand, in line with onExpansion, which
        // undoes a fold by the user.
        item->setExpanded(on || node->IsRoot());
        m_quiet = false;
    }
}

void CViewPodcastTree::hostSelectItem(const NodePtr& node)
{
    // As a selection by the user, but never refused: the manager's own choice (a new channel,
    // the parent of a deleted node) gets the report filled like a click would.
    if (QTreeWidgetItem* item = ItemOf(node)) {
        // setCurrentItem emits its signal before it returns, so the flag covers just that one
        // handler call. m_quiet would not do here, because the handler has to run and pass the
        // node on. If the row is already current, there is no signal and nothing happens.
        m_fromManager = true;
        m_tree->setCurrentItem(item);
        m_fromManager = false;
    }
}

void CViewPodcastTree::hostSortChildren(const NodePtr& node)
{
    if (QTreeWidgetItem* item = ItemOf(node)) {
        m_quiet = true;
        QTreeWidgetItem* current = m_tree->currentItem();
        // Orders the direct children by PodTreeItem::operator<; deeper levels keep their order.
        // The current row is then set again, all with signals muted so that sorting does not
        // reselect anything in the manager.
        item->sortChildren(0, Qt::AscendingOrder);
        if (current)
            m_tree->setCurrentItem(current);
        m_quiet = false;
    }
}

void CViewPodcastTree::hostEnsureVisible(const NodePtr& node)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        m_tree->scrollToItem(item);
}

void CViewPodcastTree::hostNodeChanged(const NodePtr& node)
{
    // The root is left out because its caption is the translated text set by ReloadCaptions, not a
    // label made from the node.
    if (!node || node->IsRemoved() || node->IsRoot())
        return;
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setText(0, podcast::NodeLabel(*node));
}

void CViewPodcastTree::hostNodeImage(const NodePtr& node, int image)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setIcon(0, TreeIcon(image));
}

// ---- notifications of the control ----

bool CViewPodcastTree::busyRemoving() const
{
    // True just for a running delete or clear. Other commands leave selecting and folding free.
    const int kind = m_manager->RunningCommand();
    return m_manager->IsBusy() && (kind == podcast::CMD_DELETE_NODE || kind == podcast::CMD_CLEAR_NODE);
}

// Reached for clicks, keyboard moves and hostSelectItem alike. Muted changes stop at the first
// test; a change during a removal is taken back; the rest goes to the manager and, for a channel,
// to the browser pane.
void CViewPodcastTree::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_quiet || !current)
        return;
    // No other node while a node is being deleted or cleared.
    if (!m_fromManager && busyRemoving() && previous) {
        // Put off to the next event loop round, since changing the current row inside its own
        // change signal would re-enter this handler. hostSelectItem sets m_fromManager, so the way
        // back is not refused in turn. If the previous node is gone, `back` is null and nothing is
        // selected.
        QTimer::singleShot(0, this, [this, back = NodeOf(previous)] { hostSelectItem(back); });
        return;
    }
    const NodePtr node = NodeOf(current);
    if (!node)
        return;
    // When the manager made the choice, it may hold this node already, and then no second command
    // is sent. The browser pane below is updated either way.
    if (node != m_manager->GetSelectedNode())
        m_manager->SelectNodeCmd(node);
    if (node->IsChannel() && m_links.showNodeInBrowser)
        m_links.showNodeInBrowser(node);
}

void CViewPodcastTree::onExpansion(QTreeWidgetItem* item, bool expanded)
{
    if (m_quiet)
        return;
    const NodePtr node = NodeOf(item);
    if (!node)
        return;
    // The root stays open, and nothing folds while a node goes.
    if ((!expanded && node->IsRoot()) || busyRemoving()) {
        // The control has already changed the row when this signal arrives, so the refusal sets
        // the opposite state. Without the mute, that would call this handler again and bounce back
        // and forth.
        m_quiet = true;
        item->setExpanded(!expanded);
        m_quiet = false;
        return;
    }
    // While another command runs, the row still opens or folds, but the manager is not told.
    if (!m_manager->IsBusy())
        m_manager->ExpandNodeCmd(node, expanded);
}

void CViewPodcastTree::OnRightClick(const QPoint& pos)
{
    if (m_manager->IsBusy() || !m_tree)
        return;
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item)
        return;
    // Only a hit on the item's button, icon or label counts, not the empty row beside it.
    const QRect rect = m_tree->visualItemRect(item);
    // Example: a row rectangle starting at 40, a 16 pixel icon, 8 pixels of spacing and a 60 pixel
    // text end at 124, so a click at 130 is ignored. Only the right edge is tested; the expand
    // button lies left of the rectangle and passes.
    const int labelEnd = rect.left() + m_tree->iconSize().width() + 8 + m_tree->fontMetrics().horizontalAdvance(item->text(0));
    if (pos.x() > labelEnd)
        return;
    const NodePtr node = NodeOf(item);
    if (!node)
        return;
    m_clicked = node;
    // The pane is the menu's parent, but the menu is freed here as soon as exec returns, so menus
    // do not pile up over the life of the pane.
    std::unique_ptr<QMenu> menu(CreateContextMenu(node));
    if (menu)
        menu->exec(m_tree->viewport()->mapToGlobal(pos));
}

// Builds one of three menus, for the root, a folder or a channel; the caller owns it. The actions
// pass on just their id, and OnCommand then works on m_clicked, not on the node given here. So
// m_clicked must be set to the same node before an action is triggered, as OnRightClick does.
QMenu* CViewPodcastTree::CreateContextMenu(const NodePtr& node)
{
    if (!node)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    const auto add = [&](int id, int text) {
        QAction* action = menu->addAction(LoadText(text));
        action->setData(id);
        action->setEnabled(IsCommandEnabled(id));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    // The root is tested first and gets neither Rename nor Delete, which RenameNode and DeleteNode
    // refuse for it as well.
    if (node->IsRoot()) {
        menu->setObjectName(QStringLiteral("menu542"));
        add(ID_MENU_NEW_CHANNEL, 5006);
        add(ID_MENU_NEW_FOLDER, 4219);
        add(ID_MENU_REFRESH, 5007);
        menu->addSeparator();
        add(ID_MENU_REMOVE_ALL, 32010);
    } else if (!node->IsChannel()) {
        menu->setObjectName(QStringLiteral("menu504"));
        add(ID_MENU_NEW_CHANNEL, 5006);
        add(ID_MENU_NEW_FOLDER, 4219);
        add(ID_MENU_REFRESH, 5007);
        add(ID_MENU_REMOVE_ALL, 32011);
        add(ID_MENU_RENAME, 3017);
        menu->addSeparator();
        add(ID_MENU_DELETE, 3011);
    } else {
        menu->setObjectName(QStringLiteral("menu540"));
        add(ID_MENU_NEW_CHANNEL, 5006);
        add(ID_MENU_REFRESH, 5007);
        add(ID_MENU_REMOVE_ALL, 32011);
        add(ID_MENU_RENAME, 3017);
        add(ID_MENU_SHARE, 9991);
        menu->addSeparator();
        add(ID_MENU_PROPERTIES, 32012);
        menu->addSeparator();
        add(ID_MENU_DELETE, 3011);
    }
    return menu;
}

// ---- commands ----

bool CViewPodcastTree::IsCommandEnabled(int id) const
{
    // Says whether a command is available at all, not whether it can run right now: a busy manager
    // or an unsuitable node is checked by the command's own method. A new command must be listed
    // here as well as in OnCommand, because ids that fall to the default are disabled and
    // OnCommand drops them.
    switch (id) {
    case ID_POD_NEW_CHANNEL:
    case ID_MENU_NEW_CHANNEL:
    case ID_MAIN_NEW_CHANNEL:
    case ID_POD_REFRESH:
    case ID_MENU_REFRESH:
    case ID_MENU_REMOVE_ALL:
    case ID_MENU_RENAME:
    case ID_MENU_DELETE:
    case ID_POD_SYNC:
    case ID_MENU_NEW_FOLDER:
    case ID_MENU_PROPERTIES:
    case ID_POD_EDIT_CHANNELS:
        return true;
    case ID_POD_EXPORT_ONLINE:
        return bool(OnlineOpmlExportClient());
    case ID_MENU_SHARE: // only the channels' menu has it
        return bool(m_links.showSharePage);
    default:
        return false;
    }
}

void CViewPodcastTree::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    // Null if the node was freed after the menu opened. The methods that receive it below all test
    // for that.
    const NodePtr node = m_clicked.lock();
    switch (id) {
    case ID_POD_NEW_CHANNEL:
    case ID_MAIN_NEW_CHANNEL:
        AddChannel(m_manager->GetSelectedNode(), QString());
        return;
    case ID_MENU_NEW_CHANNEL:
        AddChannel(node, QString());
        return;
    // Toolbar and keyboard commands act on the selection; only the context menu's act on the
    // node it was opened on.
    case ID_POD_REFRESH:
        UpdateNode(m_manager->GetSelectedNode());
        return;
    case ID_MENU_REFRESH:
        UpdateNode(node);
        return;
    case ID_POD_SYNC:
        SyncToDevice(m_manager->GetSelectedNode());
        return;
    case ID_MENU_REMOVE_ALL:
        ClearNode(node);
        return;
    case ID_MENU_DELETE:
        DeleteNode(node);
        return;
    case ID_MENU_RENAME:
        RenameNode(node);
        return;
    case ID_MENU_NEW_FOLDER:
        NewFolder(node);
        return;
    case ID_MENU_PROPERTIES:
        EditProperties(node);
        return;
    case ID_MENU_SHARE:
        ShareChannel(node);
        return;
    case ID_POD_EDIT_CHANNELS:
        EditNode(m_manager->GetSelectedNode());
        return;
    case ID_POD_EXPORT_ONLINE:
        // The client is given a callback that writes the OPML file to a path and scope of the
        // client's choosing. The callback holds a bare pointer to this pane, so it may be used
        // only while the pane lives.
        if (const OnlineOpmlExport exportOnline = OnlineOpmlExportClient())
            exportOnline([this](const QString& path, bool wholeTree) { return ExportOpml(path, wholeTree); });
        return;
    default:
        return;
    }
}

void CViewPodcastTree::ShareChannel(const NodePtr& node)
{
    // The cast yields null for a folder and for a null node, so both end here without a share
    // page.
    const auto* channel = dynamic_cast<const podcast::ChannelNode*>(node.get());
    if (!channel || !m_links.showSharePage)
        return;
    QString query;
    core::BuildRecommendQuery(query, QStringLiteral("Podcast"), channel->GetFeedUrl(), channel->GetTitle(), channel->description);
    m_links.showSharePage(query);
}

void CViewPodcastTree::NewFolder(const NodePtr& node)
{
    if (!node || node->IsChannel() || m_manager->IsBusy())
        return;
    // The dialog receives the manager but not the node, so the clicked folder is passed on as the
    // manager's selection. The new folder goes under the dialog's ParentFolder, which need not be
    // the clicked one.
    m_manager->SetSelectedNode(node);
    CDialogPodcastAddFolder dialog(m_manager, this);
    if (RunPodDialog(dialog) != QDialog::Accepted || !dialog.ParentFolder())
        return;
    m_manager->AddNewFolderCmd(dialog.ParentFolder(), dialog.FolderTitle());
}

void CViewPodcastTree::EditProperties(const NodePtr& node)
{
    const auto channel = std::dynamic_pointer_cast<podcast::ChannelNode>(node);
    // A channel without a parent is refused, since the parent folder is what gets selected for the
    // dialog.
    if (!channel || !channel->GetParent() || m_manager->IsBusy())
        return;
    m_manager->SetSelectedNode(channel->GetParent());
    CDialogPodProperty dialog(m_manager, channel, this);
    RunPodDialog(dialog);
}

void CViewPodcastTree::EditNode(const NodePtr& node)
{
    if (m_manager->IsBusy())
        return;
    // Without a selection the dialog starts at the root. Deleting from inside it goes through
    // DeleteNode, so the same guards and questions apply as from the menu.
    CDialogPodNodeEdit dialog(m_manager, node ? node : m_manager->GetRoot(),
                              [this](const NodePtr& n) { return DeleteNode(n); }, this);
    RunPodDialog(dialog);
}

bool CViewPodcastTree::ExportOpml(const QString& path, bool wholeTree)
{
    const NodePtr root = m_manager->GetRoot();
    NodePtr node = wholeTree ? root : m_manager->GetSelectedNode();
    if (!node)
        node = root;
    if (!node)
        return false;
    // ExportOPML is given no node; it works from the manager's current node. That is switched for
    // the call and put back afterwards, whether or not the file was written.
    const NodePtr before = m_manager->GetCurrentNode();
    m_manager->SetCurrentNode(node);
    const bool written = m_manager->ExportOPML(path);
    m_manager->SetCurrentNode(before);
    return written;
}

// Answers -100, without touching the manager, for a null folder or a channel. Otherwise the folder
// becomes the current node and stays so, the source is read as a web address or a local file, and
// the manager's own result is handed back.
int CViewPodcastTree::ImportOpml(const QString& source, const NodePtr& folder)
{
    if (!folder || folder->IsChannel())
        return -100;
    m_manager->SetCurrentNode(folder);
    if (news::IsHttpAddress(source))
        return m_manager->ImportOPMLURL(source);
    return m_manager->ImportOPMLFile(source, false);
}

// An empty runner brings back the normal exec().
void CViewPodcastTree::SetDialogRunner(DialogRunner runner)
{
    runnerSlot() = std::move(runner);
}

void CViewPodcastTree::AddChannel(NodePtr node, const QString& feedUrl)
{
    // 1.
    if (m_manager->IsBusy() || !node)
        return;
    // From a channel, the new one is meant to go beside it, so its parent folder is used. The node
    // is taken by value because it is changed here.
    if (node->IsChannel())
        node = node->GetParent();
    if (!node)
        return;
    // 2. (The add dialog reads the selected folder.)
    m_manager->SetSelectedNode(node);
    // 3. The dialog probes the feed and hands over a new channel.
    podcast::PodChannelPtr channel;
    bool share = false;
    {
        // The braces end this dialog before the next one opens, so the channel and the share flag
        // are copied out of it first.
        CDialogPodcastAddChannel dialog(m_manager, feedUrl, this);
        if (RunPodDialog(dialog) != QDialog::Accepted)
            return;
        channel = dialog.Channel();
        share = dialog.ShareFlag();
    }
    if (!channel)
        return;
    // 4.
    CDialogPodcastSaveChannel save(m_manager, channel, this);
    if (RunPodDialog(save) != QDialog::Accepted || !save.ChosenFolder()) {
        return; // the probe's channel goes with its last reference
    }
    // The folder comes from the save dialog and may differ from the one selected at the start.
    m_manager->AddNewChannelCmd(save.ChosenFolder(), channel);
    // Only a checked box sends, and only with a client installed.
    if (share)
        if (const auto client = OnlinePodcastSharingClient())
            client->PushPodcast(channel->GetTitle(), channel->GetFeedUrl());
}

void CViewPodcastTree::UpdateNode(const NodePtr& node)
{
    // Only a running delete or clear blocks an update; during other commands it may still start,
    // up to the job limit tested next.
    if (!node || busyRemoving())
        return;
    if (m_manager->UpdateJobCount() >= podcast::kMaxUpdateJobs) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6551), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    m_manager->UpdateChannelsCmd(node, false);
}

// Answers the id of the pressed button: 3005, 3006 or 2 with the file choice, 1 or 2 without it.
// Mind that 3005 is used twice: as the id of the first file button and as the text number of the
// cancelling button, whose id is 2.
int CViewPodcastTree::ask(int titleId, const QString& main, const QString& second, bool withFiles)
{
    std::vector<core::DialogButton> buttons;
    if (withFiles)
        buttons = {{3005, LoadText(4318)}, {3006, LoadText(4197)}, {2, LoadText(3005)}};
    else
        buttons = {{1, LoadText(3001)}, {2, LoadText(3005)}};
    const QString text = second.isEmpty() ? main : QStringLiteral("%1\n\n%2").arg(main, second);
    return core::dialogHost().showBox(6, LoadText(titleId), text, buttons);
}

namespace {
// The option as the user's answer left it, fixed for the command it goes with.
int filesChoice()
{
    // After a plain confirmation (answer 1) the option still has the value of an earlier answer,
    // and that value goes with the command.
    return podcast::PurgeDeletesFiles().load() ? podcast::FILES_REMOVE : podcast::FILES_KEEP;
}

// For a command the manager turned down after the question: the node was idle when checked, but
// things can change while the box is open.
void refusedBusy()
{
    core::dialogHost().showBox(0, LoadText(4199), LoadText(32703), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}
} // namespace

// True means that the manager accepted the command. A null, locked or root node is refused
// silently, a node in use with a message. EditNode passes this method to its dialog as the way to
// delete.
bool CViewPodcastTree::DeleteNode(const NodePtr& node)
{
    // 1.
    if (!node || node->IsLocked() || node->IsRoot())
        return false;
    // 2.
    if (!m_manager->IsNodeIdle(node)) {
        core::dialogHost().showBox(0, LoadText(4199), LoadText(4256), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return false;
    }
    // 3.
    const bool folder = !node->IsChannel();
    const QString main = LoadText(folder ? 6103 : 6107).replace(QStringLiteral("%s"), node->GetTitle());
    QString second;
    // The first child alone decides the wording: 6105 for a channel, 6104 for a folder, each
    // followed by 4317. An empty folder gets no second paragraph, and a channel gets 4317 alone.
    const NodePtr first = node->GetFirstChild();
    if (folder && first)
        second = QStringLiteral("%1\n%2").arg(LoadText(first->IsChannel() ? 6105 : 6104), LoadText(4317));
    else if (!folder)
        second = LoadText(4317);
    // 4-5.
    const int answer = ask(6003, main, second, !folder || first);
    if (answer == 3005)
        podcast::PurgeDeletesFiles() = true;
    else if (answer == 3006)
        podcast::PurgeDeletesFiles() = false;
    else if (answer != 1)
        return false;
    if (!m_manager->DeleteNodeCmd(node, filesChoice())) {
        refusedBusy();
        return false;
    }
    return true;
}

void CViewPodcastTree::ClearNode(const NodePtr& node)
{
    // Unlike DeleteNode this lets the root through, because the root's menu offers to remove
    // everything below it.
    if (!node || node->IsLocked())
        return;
    if (!m_manager->IsNodeIdle(node)) {
        core::dialogHost().showBox(0, LoadText(4199), LoadText(4256), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    const bool folder = !node->IsChannel();
    const QString main = LoadText(folder ? 6106 : 6108).replace(QStringLiteral("%s"), node->GetTitle());
    const bool withChildren = !folder || node->GetFirstChild();
    const int answer = ask(6004, main, withChildren ? LoadText(4314) : QString(), withChildren);
    if (answer == 3005)
        podcast::PurgeDeletesFiles() = true;
    else if (answer == 3006)
        podcast::PurgeDeletesFiles() = false;
    else if (answer != 1)
        return;
    if (!m_manager->ClearNodeCmd(node, filesChoice()))
        refusedBusy();
}

void CViewPodcastTree::RenameNode(const NodePtr& node)
{
    if (!node || node->IsRoot() || m_manager->IsBusy())
        return;
    coreui::CDialogRssRename dialog(node->GetTitle(), this);
    // The dialog's return value is not used; Confirmed() decides, so a runner that stands in for
    // exec() has to leave the dialog confirmed for the rename to happen.
    runDialog(dialog);
    if (!dialog.Confirmed())
        return;
    m_manager->ChangeNodePropertyCmd(node, dialog.Title(), nullptr);
}

// ---- the host ----

PodTreeHost::PodTreeHost(CViewPodcastTree* tree) : m_tree(tree), m_queue(tree) {}

void PodTreeHost::SetReport(CViewPodcastReport* report)
{
    m_report = report;
}

void PodTreeHost::TreeSetRedraw(bool on)
{
    // The pattern of the methods below: the closure takes copies of its arguments, because it may
    // run after the caller has returned, and it tests for the pane when it runs rather than when
    // it is queued.
    m_queue.run([this, on] {
        if (m_tree && m_tree->Tree())
            m_tree->Tree()->setUpdatesEnabled(on);
    });
}

void PodTreeHost::TreeInsertItem(const NodePtr& node, const NodePtr& parent, const NodePtr& after, bool atEnd,
                                 const QString& text, int image)
{
    // The captured pointers keep the nodes alive until the insertion runs; hostInsertItem then
    // checks whether the node was removed in between.
    m_queue.run([this, node, parent, after, atEnd, text, image] {
        if (m_tree)
            m_tree->hostInsertItem(node, parent, after, atEnd, text, image);
    });
}

void PodTreeHost::TreeDeleteItem(const NodePtr& node)
{
    // Holding the node matters here: ItemOf accepts a map entry only if its weak reference still
    // locks to this node, so a node freed too early would leave its row behind.
    m_queue.run([this, node] {
        if (m_tree)
            m_tree->hostDeleteItem(node);
    });
}

void PodTreeHost::TreeDeleteAllItems()
{
    m_queue.run([this] {
        if (m_tree)
            m_tree->hostDeleteAll();
    });
}

void PodTreeHost::TreeSetExpanded(const NodePtr& node, bool expanded)
{
    m_queue.run([this, node, expanded] {
        if (m_tree)
            m_tree->hostSetExpanded(node, expanded);
    });
}

void PodTreeHost::TreeSelectItem(const NodePtr& node)
{
    m_queue.run([this, node] {
        if (m_tree)
            m_tree->hostSelectItem(node);
    });
}

void PodTreeHost::TreeSortChildren(const NodePtr& node)
{
    m_queue.run([this, node] {
        if (m_tree)
            m_tree->hostSortChildren(node);
    });
}

void PodTreeHost::TreeEnsureVisible(const NodePtr& node)
{
    m_queue.run([this, node] {
        if (m_tree)
            m_tree->hostEnsureVisible(node);
    });
}

void PodTreeHost::NodeChanged(const NodePtr& node, const QString&, bool)
{
    // The title and flag passed in are ignored. The label is made from the node when the closure
    // runs, so several waiting changes all show the latest state.
    m_queue.run([this, node] {
        if (m_tree)
            m_tree->hostNodeChanged(node);
    });
}

void PodTreeHost::NodeImage(const NodePtr& node, int image)
{
    m_queue.run([this, node, image] {
        if (m_tree)
            m_tree->hostNodeImage(node, image);
    });
}

void PodTreeHost::ReportShowChannel(int mode)
{
    m_queue.run([this, mode] {
        if (m_report)
            m_report->OnShowChannel(mode);
    });
}

namespace {
std::vector<podcast::PodItemPtr> episodes(const std::vector<podcast::ItemPtr>& items)
{
    std::vector<podcast::PodItemPtr> out;
    out.reserve(items.size());
    // Keeps the podcast episodes and leaves out entries that are null or of another item type, so
    // the result can be shorter than the input.
    for (const auto& i : items)
        if (auto p = std::dynamic_pointer_cast<podcast::CPodItem>(i))
            out.push_back(std::move(p));
    return out;
}
} // namespace

void PodTreeHost::ReportItemsAdded(const podcast::ChannelPtr& channel, const std::vector<podcast::ItemPtr>& items)
{
    // The episodes are converted at once and held by the closure, but the channel is checked when
    // it runs: if the channel was deleted meanwhile, its episodes are not added to the report.
    m_queue.run([this, channel, list = episodes(items)] {
        if (m_report && channel && !channel->IsRemoved())
            m_report->OnItemsAdded(list);
    });
}

void PodTreeHost::ReportNewItems(const podcast::ChannelPtr& channel, const std::vector<podcast::ItemPtr>& items)
{
    ReportItemsAdded(channel, items);
}

void PodTreeHost::ReportItemsRemoved(const podcast::ChannelPtr& channel, const std::vector<int>& itemIds)
{
    // Only the id is kept, not the channel, and there is no check for removal: rows of a channel
    // that is itself going must still leave the report. A null channel is passed as -1.
    const int channelId = channel ? channel->GetId() : -1;
    m_queue.run([this, channelId, itemIds] {
        if (m_report)
            m_report->OnItemsRemoved(channelId, itemIds);
    });
}

void PodTreeHost::ReportRefresh()
{
    m_queue.run([this] {
        if (m_report)
            m_report->OnRefresh();
    });
}

void PodTreeHost::TrayAnimationStart()
{
    // The tray and failure messages are posted straight to the main window and do not pass through
    // the queue used for the tree and the report.
    m_mainWindow.post(kTrayAnimationStart);
}

void PodTreeHost::TrayAnimationStop()
{
    m_mainWindow.post(kTrayAnimationStop);
}

void PodTreeHost::RefreshFailed(int result)
{
    // Widened through a signed type first, so a negative result keeps its sign when the receiver
    // converts it back.
    m_mainWindow.post(kRefreshFailed, platform::WParam(std::intptr_t(result)));
}

void PodTreeHost::NewItemCount(const podcast::ChannelPtr& channel, int count)
{
    if (!channel || count <= 0)
        return;
    // The title is copied now, so the closure does not need the channel later. A count of zero or
    // less has already ended the call, so no empty notice is shown.
    const QString title = channel->GetTitle();
    m_queue.run([this, title, count] {
        if (m_newEpisodes)
            m_newEpisodes(title, count);
    });
}

} // namespace podcastviews
