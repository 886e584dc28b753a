/*
 * Carries out edits on a tree of folders and channels and keeps the store's rows, the nodes in
 * memory, the flat lists and the host's display in step. An operation sends messages with a
 * numeric code, through DeliverTask to one node or through Dispatch along a direction, and the
 * nodes do the work. A saving edit runs in the order row, child link, host control, lists or
 * counts. m_setupLock guards only the store and host pointers; callers copy a pointer out and use
 * it after the lock is released. SortAllTreeNode needs a connected store and a root set
 * beforehand.
 */
#include "podcast/tree/tree_manager.h"
#include "podcast/tree/channel_node.h"
#include "core/task_agent.h"

#include <algorithm>

namespace podcast {

namespace {

// The host's redraw switch around a structural change, on in every case at the end.
class Redraw {
public:
    // Whether the host has a tree control is asked once, here: the switch back on is then sent
    // exactly when the switch off was, even if the control comes or goes in between.
    explicit Redraw(const std::shared_ptr<TreeHost>& host) : m_host(host && host->HasTreeControl() ? host : nullptr)
    {
        if (m_host)
            m_host->TreeSetRedraw(false);
    }
    ~Redraw()
    {
        if (m_host)
            m_host->TreeSetRedraw(true);
    }

private:
    // Shared ownership keeps this host alive until its redraw is on again, even when SetHost
    // replaces it during the change.
    std::shared_ptr<TreeHost> m_host;
};

} // namespace

CTreeManager::CTreeManager() = default;

CTreeManager::~CTreeManager()
{
    // Nodes and messages hold the manager by shared reference: by now none is left running.
    std::shared_ptr<CTreeDB> store;
    {
        std::lock_guard lock(m_setupLock);
        // Moved out under the lock and closed after it, so that closing never runs with
        // m_setupLock held. After an earlier Close() the pointer is null and the store is not
        // closed a second time.
        store = std::move(m_store);
    }
    if (store)
        store->Close();
    if (m_root)
        m_root->DeleteChildrenRecursive();
}

// ---- set-up ----

void CTreeManager::SetStore(std::shared_ptr<CTreeDB> store)
{
    std::lock_guard lock(m_setupLock);
    m_store = std::move(store);
}

std::shared_ptr<CTreeDB> CTreeManager::GetStore() const
{
    std::lock_guard lock(m_setupLock);
    return m_store;
}

void CTreeManager::SetHost(std::shared_ptr<TreeHost> host)
{
    std::lock_guard lock(m_setupLock);
    m_host = std::move(host);
}

std::shared_ptr<TreeHost> CTreeManager::GetHost() const
{
    std::lock_guard lock(m_setupLock);
    // The answer is a copy, so the host is called with no lock held. m_setupLock is not recursive:
    // a host that called back into GetHost while it was held would block for good.
    return m_host;
}

bool CTreeManager::HasTreeControl() const
{
    const auto host = GetHost();
    return host && host->HasTreeControl();
}

void CTreeManager::SetRoot(const NodePtr& root)
{
    std::lock_guard lock(structure());
    // The lock is handed over before the root is published. The root is not put in the folder list
    // here; SortAllTreeNode lists it with the loaded folders.
    Adopt(root);
    m_root = root;
}

NodePtr CTreeManager::GetRoot() const
{
    // The structure lock is recursive, so these getters also work on a thread that already holds
    // it for a longer step.
    std::lock_guard lock(structure());
    return m_root;
}

NodePtr CTreeManager::GetCurrentNode() const
{
    std::lock_guard lock(structure());
    return m_current;
}

void CTreeManager::SetCurrentNode(const NodePtr& node)
{
    std::lock_guard lock(structure());
    // The previous node is simply the last value, without a check for a repeat: setting the same
    // node twice makes both fields equal.
    m_previous = m_current;
    m_current = node;
}

NodePtr CTreeManager::GetSelectedNode() const
{
    std::lock_guard lock(structure());
    return m_selected;
}

void CTreeManager::SetSelectedNode(const NodePtr& node)
{
    std::lock_guard lock(structure());
    m_selected = node;
}

std::vector<NodePtr> CTreeManager::GetFolders() const
{
    std::lock_guard lock(structure());
    return m_folders;
}

void CTreeManager::GetChannels(std::vector<ChannelPtr>& out) const
{
    std::lock_guard lock(structure());
    out = m_channels;
}

std::vector<ChannelPtr> CTreeManager::GetChannels() const
{
    std::lock_guard lock(structure());
    return m_channels;
}

ChannelPtr CTreeManager::FindChannel(int id) const
{
    std::lock_guard lock(structure());
    // A linear search over channels only; an id that belongs to a folder, or to nothing, answers
    // null.
    for (const ChannelPtr& c : m_channels) {
        if (c->GetId() == id)
            return c;
    }
    return nullptr;
}

void CTreeManager::AddToLists(const NodePtr& node)
{
    // Nothing checks for a duplicate. A caller adds a node once, since RemoveFromLists takes out
    // one entry per call.
    std::lock_guard lock(structure());
    if (node->IsChannel())
        m_channels.push_back(std::static_pointer_cast<ChannelNode>(node));
    else
        m_folders.push_back(node);
}

void CTreeManager::RemoveFromLists(const CTreeNode* node)
{
    std::lock_guard lock(structure());
    // Compared by address, so the caller needs no shared pointer. A node stands in one of the two
    // lists, so a hit among the folders ends the search; a node in neither is ignored.
    auto f = std::find_if(m_folders.begin(), m_folders.end(), [node](const NodePtr& n) { return n.get() == node; });
    if (f != m_folders.end()) {
        m_folders.erase(f);
        return;
    }
    auto c = std::find_if(m_channels.begin(), m_channels.end(), [node](const ChannelPtr& n) { return n.get() == node; });
    if (c != m_channels.end())
        m_channels.erase(c);
}

// ---- store messages ----

bool CTreeManager::Access(const NodePtr& node, int code, const ItemPtr& item, bool waitForIt)
{
    if (!node)
        return false;
    auto msg = MakeMsg<CMsgAccessDB>(self(), code);
    msg->item = item;
    msg->wait = waitForIt;
    CTreeNode::DeliverTask(node, *msg);
    // Without waiting the answer is true as soon as the message is handed over and says nothing
    // about the write. Only a waited call reports whether the store took it.
    return !waitForIt || msg->Succeeded();
}

bool CTreeManager::Batch(const NodePtr& node, int code)
{
    // Unlike Access this does not test the node for null; RemoveNode and ClearNode have done so
    // before they call it.
    auto msg = MakeMsg<CMsgBatchDB>(self(), code);
    msg->forRemoval = true;
    CTreeNode::DeliverTask(node, *msg);
    return msg->Succeeded();
}

bool CTreeManager::SaveTreeNode(const NodePtr& node)
{
    return Access(node, 2);
}

void CTreeManager::SaveTreeNodeAsync(const NodePtr& node)
{
    Access(node, 2, nullptr, false);
}

bool CTreeManager::SaveTreeItem(const ItemPtr& item)
{
    // An item whose channel is gone gives a null node, which Access answers with false.
    return item && Access(item->GetChannel(), 5, item);
}

void CTreeManager::SaveTreeItemAsync(const ItemPtr& item)
{
    if (item)
        Access(item->GetChannel(), 5, item, false);
}

// ---- load and tree control ----

bool CTreeManager::SortAllTreeNode()
{
    const auto store = GetStore();
    if (!store || store->GetTableState() != TABLE_STATE_OK)
        return false;
    {
        // Cleared only once the store is known to be usable, so a call without a store leaves the
        // lists alone. They must be empty here because every loaded node is added again below.
        std::lock_guard lock(structure());
        m_folders.clear();
        m_channels.clear();
    }
    NodePtr root = GetRoot();
    if (!root)
        return false;
    std::map<int, NodePtr> folders;
    std::vector<NodePtr> channels;
    if (!store->LoadFolders(folders) || !store->LoadChannels(channels))
        return false;
    // The row of id 1 is the root's; without one the root stands alone.
    if (auto it = folders.find(1); it != folders.end()) {
        // The loaded row's values are copied into the existing root, because m_root and other
        // holders already point at that object.
        root->SetId(1);
        root->SetTitle(it->second->GetTitle());
        root->SetCounts(it->second->GetReadCount(), it->second->GetItemCount());
        if (auto* f = dynamic_cast<CFolderNode*>(root.get()))
            f->SetExpanded(static_cast<CFolderNode*>(it->second.get())->IsExpanded());
    }
    // The live root takes the place of the loaded row under id 1. A folder or channel with parent
    // id 1 therefore finds the real root in the map and is attached to it.
    folders[1] = root;
    for (auto& [id, folder] : folders) {
        Adopt(folder);
        if (folder != root) {
            // A folder that names itself as parent is not attached, which would make it its own
            // child. A parent id that is not in the map leaves the folder without a parent, though
            // it is still listed.
            if (auto parent = folders.find(folder->GetParentId()); parent != folders.end() && parent->second != folder)
                parent->second->AttachChild(folder, false);
        }
        AddToLists(folder);
    }
    for (const NodePtr& channel : channels) {
        Adopt(channel);
        if (auto parent = folders.find(channel->GetParentId()); parent != folders.end())
            parent->second->AttachChild(channel, false);
        AddToLists(channel);
    }
    // One sort from the root down after everything is attached, and before BuildTreeUI, so that
    // the control is filled in the final order.
    auto sort = MakeMsg<CMsgModify>(self(), 1);
    sort->direction = DIR_DOWN;
    sort->SetName(QStringLiteral("CTreeManager::SortAllTreeNode"));
    CTreeNode::Dispatch(root, *sort);
    SetCurrentNode(root);
    if (HasTreeControl())
        BuildTreeUI(2, false, false);
    return true;
}

bool CTreeManager::BuildTreeUI(unsigned kindLimit, bool noNotify, bool forceExpand)
{
    const auto host = GetHost();
    NodePtr root = GetRoot();
    if (!root)
        return true;
    {
        Redraw redraw(host);
        auto msg = MakeMsg<CMsgUpdateUI>(self(), 1);
        msg->SetName(QStringLiteral("CTreeManager::BuildTreeUI"));
        msg->direction = DIR_DOWN;
        msg->kindLimit = kindLimit;
        msg->noNotify = noNotify;
        msg->forceExpand = forceExpand;
        CTreeNode::Dispatch(root, *msg);
        // The same message walks the tree again with code 2, now children before parents, once
        // every node has been through code 1. The status is set back to 0 so that the first walk's
        // outcome does not carry into the second.
        msg->code = 2;
        msg->preOrder = false;
        msg->status = 0;
        CTreeNode::Dispatch(root, *msg);
        if (host)
            if (NodePtr current = GetCurrentNode())
                host->TreeEnsureVisible(current);
    }
    return true;
}

bool CTreeManager::FillTreeCtrl(const std::shared_ptr<TreeHost>& treeControl, unsigned kindLimit)
{
    if (!treeControl)
        return false;
    NodePtr root = GetRoot();
    std::vector<NodePtr> nodes;
    if (root)
        root->CollectSubtree(nodes);
    // Building in the other control changes the nodes' tree item flags, which describe the
    // manager's own control. They are saved by position in nodes and put back at the end.
    std::vector<bool> hadItems;
    for (const NodePtr& n : nodes)
        hadItems.push_back(n->HasTreeItem());
    std::shared_ptr<TreeHost> own;
    {
        std::lock_guard lock(m_setupLock);
        // BuildTreeUI and the nodes reach the control through GetHost, so the other control stands
        // in as the host while it is filled. The lock covers only the swap, because the build
        // itself calls GetHost.
        own = std::exchange(m_host, treeControl);
    }
    treeControl->TreeDeleteAllItems();
    BuildTreeUI(kindLimit, true, true);
    {
        std::lock_guard lock(m_setupLock);
        m_host = own;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->SetHasTreeItem(hadItems[i]);
    return true;
}

void CTreeManager::SelectNode(const NodePtr& node)
{
    if (!node || !HasTreeControl())
        return;
    NodePtr parent = node->GetParent();
    // Both walks start at the parent and go up: the ancestors get code 4 before the host selects
    // the node and code 3 after it. The node itself gets neither.
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 4);
    msg->direction = DIR_UP;
    msg->preOrder = false;
    CTreeNode::Dispatch(parent, *msg);
    if (auto host = GetHost())
        host->TreeSelectItem(node);
    msg->code = 3;
    msg->status = 0;
    CTreeNode::Dispatch(parent, *msg);
}

void CTreeManager::UpdateTreeItem(const NodePtr& node)
{
    // Code 2 alone, the second walk of BuildTreeUI, for this node and what lies below it.
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 2);
    msg->SetName(QStringLiteral("CTreeManager::UpdateTreeItem"));
    msg->direction = DIR_DOWN;
    msg->preOrder = false;
    CTreeNode::Dispatch(node, *msg);
}

// ---- structural operations ----

bool CTreeManager::AddFolder(const NodePtr& parent, const QString& title)
{
    if (!parent || parent->IsChannel() || parent->IsRemoved())
        return false;
    SetCurrentNode(parent);
    NodePtr folder = NewFolderNode(title);
    Adopt(folder);
    // Set before Access, so that the new row is written with its parent's id.
    folder->SetParentId(parent->GetId());
    // The row first: a folder the store refused never enters the tree.
    if (!Access(folder, 1))
        return false;
    {
        Redraw redraw(GetHost());
        // The parent was current until here, so it now becomes the previous node. If the store
        // refuses the row, the parent stays current.
        SetCurrentNode(folder);
        auto append = MakeMsg<CMsgAppendChild>(self(), 2);
        append->child = folder;
        CTreeNode::DeliverTask(parent, *append);
        SelectNode(folder);
    }
    AddToLists(folder);
    return true;
}

bool CTreeManager::AddFolderNoSave(const NodePtr& parent, const QString& title)
{
    if (!parent || parent->IsChannel())
        return false;
    SetCurrentNode(parent);
    NodePtr folder = NewFolderNode(title);
    Adopt(folder);
    // No row is written on this path. The folder starts collapsed and is selected only when it
    // hangs directly below the root.
    if (auto* f = dynamic_cast<CFolderNode*>(folder.get()))
        f->SetExpanded(false);
    SetCurrentNode(folder);
    auto append = MakeMsg<CMsgAppendChild>(self(), 2);
    append->child = folder;
    CTreeNode::DeliverTask(parent, *append);
    if (parent->IsRoot())
        SelectNode(folder);
    AddToLists(folder);
    return true;
}

bool CTreeManager::AppendChildNode(const NodePtr& folder, const NodePtr& node)
{
    if (!folder || !node || folder->IsChannel() || folder->IsRemoved())
        return false;
    SetCurrentNode(folder);
    Adopt(node);
    // The same order as in AddFolder, for a node the caller has made: parent id, row, child link,
    // selection, list.
    node->SetParentId(folder->GetId());
    if (!Access(node, 1))
        return false;
    {
        Redraw redraw(GetHost());
        SetCurrentNode(node);
        auto append = MakeMsg<CMsgAppendChild>(self(), 2);
        append->child = node;
        CTreeNode::DeliverTask(folder, *append);
        SelectNode(node);
    }
    AddToLists(node);
    return true;
}

bool CTreeManager::AppendNodeNoSave(const NodePtr& folder, const NodePtr& node)
{
    if (!folder || !node || folder->IsChannel())
        return false;
    // Links the node in memory only: no row, no selection and no redraw switch, which suits a
    // caller that adds nodes in numbers or saves them by other means.
    Adopt(node);
    SetCurrentNode(node);
    auto append = MakeMsg<CMsgAppendChild>(self(), 2);
    append->child = node;
    CTreeNode::DeliverTask(folder, *append);
    AddToLists(node);
    return true;
}

bool CTreeManager::RenameNode(const NodePtr& node, const QString& title)
{
    if (!node || node->IsRemoved())
        return false;
    SetCurrentNode(node);
    const QString old = node->GetTitle();
    // The save takes the title from the node, so the new one is set first and the old one put back
    // when the store refuses.
    node->SetTitle(title);
    if (!Access(node, 2)) {
        node->SetTitle(old);
        return false;
    }
    NotifyNodeChanged(node, false);
    if (NodePtr parent = node->GetParent()) {
        // A new title can change the node's place among its siblings. DeliverTask sorts the
        // parent's own children and no deeper level.
        auto sort = MakeMsg<CMsgModify>(self(), 1);
        CTreeNode::DeliverTask(parent, *sort);
    }
    NodePtr selected = GetSelectedNode();
    if (selected && node->IsWithin(selected.get()))
        RefreshAfterChange(selected);
    return true;
}

bool CTreeManager::MoveNode(const NodePtr& node, const NodePtr& newParent)
{
    if (!node || !newParent || newParent->IsChannel())
        return false;
    std::vector<NodePtr> held;
    {
        // Held by one count while it moves: no update starts on it meanwhile.
        std::lock_guard lock(structure());
        // Check and lock happen under one hold of the structure lock, so TryLockForUpdate cannot
        // slip in between. It locks ancestors too, so a folder with an updating channel below it
        // is refused here.
        if (node->IsLocked() || node->IsRemoved() || newParent->IsRemoved())
            return false;
        node->SetLocked(true);
        held.push_back(node);
    }
    // Unlocks on every way out, early returns included. It is declared after held and so destroyed
    // before it.
    struct Unlock {
        std::vector<NodePtr>& nodes;
        ~Unlock() { CTreeManager::UnlockChain(nodes); }
    } unlock{held};
    NodePtr oldParent = node->GetParent();
    if (!oldParent)
        return false;
    // Never into its own subtree.
    if (newParent == node || newParent->IsWithin(node.get()))
        return false;
    // The row first; the tree follows only a stored move.
    const int oldParentId = node->GetParentId();
    node->SetParentId(newParent->GetId());
    if (!SaveTreeNode(node)) {
        node->SetParentId(oldParentId);
        return false;
    }
    // Detached before it is appended, so that the node is never a child of two folders.
    auto detach = MakeMsg<CMsgModify>(self(), 2);
    CTreeNode::DeliverTask(node, *detach);
    SetCurrentNode(node);
    auto append = MakeMsg<CMsgAppendChild>(self(), 2);
    append->child = node;
    CTreeNode::DeliverTask(newParent, *append);
    if (HasTreeControl()) {
        // The whole control is emptied and rebuilt, because every item below the moved node
        // changes place with it.
        if (auto host = GetHost())
            host->TreeDeleteAllItems();
        BuildTreeUI(2, false, false);
    }
    // Two walks, since two lines of ancestors change. If a channel with 10 items moves from A to
    // B, the first takes them off A and the folders above it, the second adds them to B and those
    // above it.
    RecountUpward(oldParent, false);
    RecountUpward(node, false);
    return true;
}

// Episodes not in memory still sit in playlists and downloads: a delete or a clear loads them
// first, so that they are let go like the others (their rows go with the batch).
static void loadSubtreeItems(const std::shared_ptr<CTreeManager>& manager, const NodePtr& node)
{
    // The nodes are gathered first and loaded from that list, so the tree may change while a
    // channel waits for the store.
    std::vector<NodePtr> nodes;
    node->CollectSubtree(nodes);
    for (const NodePtr& n : nodes)
        if (auto channel = std::dynamic_pointer_cast<ChannelNode>(n))
            channel->EnsureItemsLoaded(manager, core::TASK_PRIORITY_HIGH);
}

bool CTreeManager::RemoveNode(const NodePtr& node, int deleteFiles)
{
    if (!node)
        return false;
    // Only a cheap test to avoid a useless load; the one that counts is repeated under the lock
    // below. The load waits for the store and so has to come before that lock is taken.
    if (!node->IsLocked() && !node->IsRemoved())
        loadSubtreeItems(self(), node);
    NodePtr selected;
    {
        // The check and the mark together: an update that starts now finds the node removed.
        std::lock_guard lock(structure());
        // A node without a parent, such as the root, cannot be removed. A selected node is
        // required because the steps below compare against it without a null test.
        if (node->IsLocked() || !node->GetParent() || !m_selected || node->IsRemoved())
            return false;
        selected = m_selected;
        node->MarkSubtreeRemoved(true);
    }
    // The rows first, in one transaction; a refused delete leaves tree and store as they were.
    if (!Batch(node, 2)) {
        node->MarkSubtreeRemoved(false);
        return false;
    }
    const auto host = GetHost();
    Redraw redraw(host);
    SetCurrentNode(node);
    auto cancel = MakeMsg<CMsgModify>(self(), 9);
    cancel->direction = DIR_DOWN;
    cancel->forRemoval = true;
    CTreeNode::Dispatch(node, *cancel);

    // Both answers and the parent are taken before the detach: afterwards the node has no
    // ancestors, and IsWithin could no longer see the selected node above it.
    const bool selectedInside = selected->IsWithin(node.get());
    const bool selectedContains = node->IsWithin(selected.get());
    NodePtr parent = node->GetParent();
    auto detach = MakeMsg<CMsgModify>(self(), 2);
    detach->forRemoval = true;
    CTreeNode::DeliverTask(node, *detach);

    if (selectedInside) {
        NotifyReportChannel(2);
        RefreshAfterChange(parent);
        // The delete command is ended before the host is told to select the parent, not when this
        // method returns.
        EndCommand(CMD_DELETE_NODE);
        SetSelectedNode(parent);
        if (host && host->HasTreeControl())
            host->TreeSelectItem(parent);
    } else if (selectedContains) {
        NotifyReportChannel(2);
        // The selection lies above the removed node and stays; its report is built again without
        // the episodes that went.
        RefreshAfterChange(selected);
    }
    RecountUpward(parent, false);

    // This walk needs the children still linked, so it comes before DeleteChildrenRecursive. It
    // gathers the nodes in the message, and the loop then takes each out of the flat lists.
    auto collect = std::make_shared<CMsgDelete>();
    collect->manager = self();
    collect->forRemoval = true;
    collect->deleteFiles = deleteFiles;
    CTreeNode::Dispatch(node, *collect);
    while (!collect->collected.empty()) {
        // The local pointer keeps the node alive while RemoveFromLists compares its address.
        NodePtr n = std::move(collect->collected.back());
        collect->collected.pop_back();
        RemoveFromLists(n.get());
    }
    node->DeleteChildrenRecursive();
    SetCurrentNode(parent);
    return true;
}

bool CTreeManager::ClearNode(const NodePtr& node, int deleteFiles)
{
    if (!node)
        return false;
    if (!node->IsLocked() && !node->IsRemoved())
        loadSubtreeItems(self(), node);
    // The subtree stays locked while it is cleared, so that no update adds items meanwhile.
    std::vector<NodePtr> held;
    {
        std::lock_guard lock(structure());
        if (node->IsLocked() || node->IsRemoved())
            return false;
        // The node's own lock is tested, then one count is added to every node collected. The test
        // also catches an update further down, since an update locks all its channel's ancestors.
        node->CollectSubtree(held);
        for (const NodePtr& n : held)
            n->SetLocked(true);
    }
    struct Unlock {
        std::vector<NodePtr>& nodes;
        ~Unlock() { CTreeManager::UnlockChain(nodes); }
    } unlock{held};
    // The rows first (counts 0, items deleted, rows saved); the batch puts the counts back when
    // it does not commit.
    if (!Batch(node, 4))
        return false;
    const auto host = GetHost();
    Redraw redraw(host);
    SetCurrentNode(node);
    NodePtr selected = GetSelectedNode();
    const bool selectedInside = selected && selected->IsWithin(node.get());
    const bool selectedContains = selected && node->IsWithin(selected.get());
    if (selectedInside)
        NotifyReportChannel(2);
    if (selectedContains)
        NotifyReportChannel(2);
    auto clear = MakeMsg<CMsgModify>(self(), 8);
    clear->direction = DIR_DOWN;
    clear->deleteFiles = deleteFiles;
    CTreeNode::Dispatch(node, *clear);
    // The recount starts at the parent, because the node's own counts were already set by the
    // batch. The root has no parent and needs no recount.
    if (NodePtr parent = node->GetParent())
        RecountUpward(parent, false);
    if (selectedContains)
        RefreshAfterChange(selected);
    return true;
}

bool CTreeManager::UpdateReport(const NodePtr& node, const std::shared_ptr<CMsgUpdateUI>& msg)
{
    if (!node || !msg)
        return false;
    if (node->IsRoot()) {
        // The root shows no episodes of its own: the report gets mode 0 and none of the three
        // stages runs.
        NotifyReportChannel(0);
        SetSelectedNode(node);
        return true;
    }
    // Selected before the stages run, so a cancelled report still leaves this node selected.
    SetSelectedNode(node);
    msg->manager = self();
    msg->SetName(QStringLiteral("CTreeManager::UpdateReport"));
    // One message runs three stages: 5 on the node, 6 over the subtree, 7 on the node again.
    // Whoever holds the message can cancel it, and the test after each stage keeps the next from
    // starting.
    msg->code = 5;
    msg->direction = DIR_SELF;
    CTreeNode::DeliverTask(node, *msg);
    if (msg->IsCancelled())
        return false;
    msg->code = 6;
    msg->direction = DIR_DOWN;
    CTreeNode::Dispatch(node, *msg);
    if (msg->IsCancelled())
        return false;
    msg->code = 7;
    msg->direction = DIR_SELF;
    CTreeNode::DeliverTask(node, *msg);
    return !msg->IsCancelled();
}

void CTreeManager::RefreshAfterChange(const NodePtr& node)
{
    // The message is new and known to no caller, so nobody outside can cancel it, and the outcome
    // is dropped.
    UpdateReport(node, std::make_shared<CMsgUpdateUI>());
}

void CTreeManager::RecountUpward(const NodePtr& node, bool force)
{
    if (!node)
        return;
    // The walk begins with the node itself and goes on through its ancestors.
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 10);
    msg->direction = DIR_UP;
    msg->force = force;
    CTreeNode::Dispatch(node, *msg);
}

void CTreeManager::SetLockedUpward(const NodePtr& node, bool on)
{
    if (!node)
        return;
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 12);
    msg->direction = DIR_UP;
    msg->lockOn = on;
    CTreeNode::Dispatch(node, *msg);
}

bool CTreeManager::TryLockForUpdate(const ChannelPtr& channel, std::vector<NodePtr>& chain)
{
    std::lock_guard lock(structure());
    if (!channel || channel->IsRemoved() || channel->IsLocked())
        return false;
    // The chain runs from the channel to the root. Only the channel's own lock refuses an update,
    // so two channels in one folder may update together: the folder then has a count of 2, drops
    // to 1 when the first ends, and stays locked until the second does.
    for (NodePtr n = channel; n; n = n->GetParent()) {
        n->SetLocked(true);
        chain.push_back(n);
    }
    return true;
}

void CTreeManager::UnlockChain(std::vector<NodePtr>& chain)
{
    // Works from the stored chain and not from GetParent, so exactly the locked nodes are released
    // even if the tree has changed since. The clear keeps a second call from taking off another
    // count.
    for (const NodePtr& n : chain)
        n->SetLocked(false);
    chain.clear();
}

void CTreeManager::MarkItemRead(const ItemPtr& item)
{
    ChannelPtr channel = item ? item->GetChannel() : nullptr;
    if (!channel)
        return;
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 11);
    msg->item = item;
    msg->async = true;
    msg->wait = true;
    CTreeNode::DeliverTask(channel, *msg);
}

bool CTreeManager::RemoveItem(const ItemPtr& item, int deleteFiles)
{
    ChannelPtr channel = item ? item->GetChannel() : nullptr;
    if (!channel)
        return false;
    auto msg = MakeMsg<CMsgModify>(self(), 7);
    msg->item = item;
    msg->deleteFiles = deleteFiles;
    CTreeNode::Dispatch(channel, *msg);
    return msg->Succeeded();
}

void CTreeManager::RemoveItems(std::vector<ItemPtr> items, int deleteFiles)
{
    // The list is the method's own copy, so removals cannot disturb the loop through the caller's
    // list. A failed item does not stop the rest.
    for (const ItemPtr& i : items)
        RemoveItem(i, deleteFiles);
}

void CTreeManager::UnloadAllItems()
{
    // Works on a copy of the list, so the structure lock is free while the channels unload.
    const auto channels = GetChannels();
    for (auto it = channels.rbegin(); it != channels.rend(); ++it)
        (*it)->UnloadItems();
}

void CTreeManager::Close()
{
    // The updates are cancelled before the store is closed under them. The store pointer is
    // cleared next, so later callers of GetStore get null.
    CancelUpdates();
    if (auto store = GetStore())
        store->Close();
    SetStore(nullptr);
    NodePtr root;
    {
        std::lock_guard lock(structure());
        // m_root itself is kept: after Close the root is still there, but marked removed and
        // without children.
        root = m_root;
        m_folders.clear();
        m_channels.clear();
        m_current.reset();
        m_previous.reset();
        m_selected.reset();
    }
    if (root) {
        std::vector<NodePtr> nodes;
        root->CollectSubtree(nodes);
        // All nodes are marked before any pending task is cancelled. In a single loop, a task on a
        // node not yet reached could still find it in use.
        for (const NodePtr& n : nodes)
            n->SetRemoved(true);
        for (const NodePtr& n : nodes)
            n->CancelPendingTasks(this);
        root->DeleteChildrenRecursive();
    }
    std::lock_guard lock(m_jobsLock);
    m_jobs.clear();
}

bool CTreeManager::ReconnectStore()
{
    const auto store = GetStore();
    if (!store)
        return false;
    // The same store object is closed and connected again, so copies of the pointer held elsewhere
    // stay valid. The answer is that of Connect.
    store->Close();
    return store->Connect();
}

// ---- hooks: the host ----

void CTreeManager::NotifyNodeChanged(const NodePtr& node, bool send)
{
    // The root is left out, so the host never gets a label for it.
    if (!node || node->IsRoot())
        return;
    if (auto host = GetHost())
        host->NodeChanged(node, NodeLabel(*node), send);
}

void CTreeManager::NotifyTreePane(const NodePtr& node, int image)
{
    if (auto host = GetHost())
        host->NodeImage(node, image);
}

void CTreeManager::NotifyReportChannel(int mode)
{
    if (auto host = GetHost())
        host->ReportShowChannel(mode);
}

void CTreeManager::NotifyItemsAdded(const ChannelPtr& channel)
{
    // The channel must not be null, since it is used as soon as a host is set; without a host
    // nothing happens.
    if (auto host = GetHost())
        host->ReportItemsAdded(channel, channel->GetItems());
}

void CTreeManager::NotifyNewItems(const ChannelPtr& channel)
{
    if (auto host = GetHost()) {
        // The new items are handed over before the refresh, so that the redrawn report already has
        // them.
        host->ReportNewItems(channel, channel->GetNewItems());
        host->ReportRefresh();
    }
}

void CTreeManager::NotifyItemsRemoved(const ChannelPtr& channel)
{
    if (auto host = GetHost())
        host->ReportItemsRemoved(channel, channel->GetRemovedIds());
}

void CTreeManager::NotifyReportRefresh()
{
    if (auto host = GetHost())
        host->ReportRefresh();
}

void CTreeManager::NotifyNewItemCount(const ChannelPtr& channel, int count)
{
    if (auto host = GetHost())
        host->NewItemCount(channel, count);
}

} // namespace podcast
