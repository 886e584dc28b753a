/*
 * Builds a tree of folders and channels and answers the messages that change it, show it or store
 * it. Links between nodes are guarded by the shared recursive structure lock, while titles, lock
 * counts and pending tasks use the node's own mutex; where both are held, the structure lock comes
 * first. The folder's append, modify, delete, UI and batch handlers run the base handler first and
 * then add their own tree control or store work. Counts flow upward: a folder sums the stored
 * counts of its direct children, so children must be recounted before their parents. Batch work
 * sends access messages down the subtree through Dispatch and reads the outcome from the message's
 * fields.
 */
#include "podcast/tree/tree_node.h"

#include "podcast/tree/channel_node.h"
#include "podcast/tree/msg_task.h"
#include "podcast/tree/tree_manager.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <thread>

namespace podcast {

// ---- CItemNode ----

CItemNode::CItemNode()
{
    // One clock reading serves both fields, so a new item's two times are equal; two readings
    // could fall on either side of a second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    lastUpdateTime = now;
    createTime = now;
}

CItemNode::~CItemNode() = default;

// The target keeps its own channel, ids, read and preload marks and undated flag, so copying
// content does not move it or change its state.
void CItemNode::CopyValues(CItemNode& to) const
{
    to.title = title;
    to.link = link;
    to.subject = subject;
    to.description = description;
    to.guid = guid;
    to.author = author;
    to.commentCount = commentCount;
    to.commentsLink = commentsLink;
    to.lastUpdateTime = lastUpdateTime;
    to.createTime = createTime;
    to.favourite = favourite;
}

// ---- CTreeNode ----

CTreeNode::CTreeNode(int kind) : m_kind(kind) {}

CTreeNode::~CTreeNode() = default;

// Returns a copy made under the lock, because a reference would let the caller read the string
// while SetTitle changes it on another thread.
QString CTreeNode::GetTitle() const
{
    std::lock_guard lock(m_lock);
    return m_title;
}

void CTreeNode::SetTitle(const QString& title)
{
    std::lock_guard lock(m_lock);
    m_title = title;
}

bool CTreeNode::IsLocked() const
{
    std::lock_guard lock(m_lock);
    return m_locked;
}

// Locks nest by count, since several updates can hold one ancestor. Two calls with true and one
// with false leave a count of 1 and the node locked; the second false brings it to 0 and unlocks
// it. Each true therefore needs its matching false.
void CTreeNode::SetLocked(bool on)
{
    std::lock_guard lock(m_lock);
    m_lockCount += on ? 1 : -1;
    m_locked = m_lockCount > 0;
}

int CTreeNode::GetLockCount() const
{
    std::lock_guard lock(m_lock);
    return m_lockCount;
}

// Gathers the nodes before marking them, so the vector's references keep them alive during the
// loop even if another thread empties the tree.
void CTreeNode::MarkSubtreeRemoved(bool on)
{
    std::vector<NodePtr> nodes;
    CollectSubtree(nodes);
    for (const NodePtr& n : nodes)
        n->SetRemoved(on);
}

// The weak reference lets a finished task die while still listed; TakePendingTasks and
// PendingTaskCount pass over expired entries.
void CTreeNode::AddPendingTask(const std::shared_ptr<CMsgTask>& task)
{
    std::lock_guard lock(m_lock);
    m_pending.push_back(task);
}

void CTreeNode::RemovePendingTask(const CMsgTask* task)
{
    std::lock_guard lock(m_lock);
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [task](const std::weak_ptr<CMsgTask>& w) {
        const auto p = w.lock();
        return !p || p.get() == task;
    });
    if (it != m_pending.end())
        m_pending.erase(it);
}

// Empties the list in one step, newest task first. The caller then works on the tasks without
// m_lock, which is not recursive: a task that called back into this node's pending list under it
// would deadlock.
std::vector<std::shared_ptr<CMsgTask>> CTreeNode::TakePendingTasks()
{
    std::vector<std::shared_ptr<CMsgTask>> out;
    std::lock_guard lock(m_lock);
    while (!m_pending.empty()) {
        if (auto p = m_pending.back().lock())
            out.push_back(std::move(p));
        m_pending.pop_back();
    }
    return out;
}

std::size_t CTreeNode::PendingTaskCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<std::size_t>(
        std::count_if(m_pending.begin(), m_pending.end(), [](const auto& w) { return !w.expired(); }));
}

NodePtr CTreeNode::GetParent() const
{
    std::lock_guard lock(*m_structure);
    return m_parent.lock();
}

std::vector<NodePtr> CTreeNode::GetChildren() const
{
    std::lock_guard lock(*m_structure);
    return m_children;
}

NodePtr CTreeNode::GetFirstChild() const
{
    std::lock_guard lock(*m_structure);
    return m_children.empty() ? nullptr : m_children.front();
}

// Gives null both for the last child and for a node no longer in the list, so a walk with
// GetFirstChild and this method ends early if its current node is taken out.
NodePtr CTreeNode::GetNextChild(const CTreeNode* child) const
{
    std::lock_guard lock(*m_structure);
    const auto it = std::find_if(m_children.begin(), m_children.end(), [child](const NodePtr& c) { return c.get() == child; });
    if (it == m_children.end() || it + 1 == m_children.end())
        return nullptr;
    return *(it + 1);
}

void CTreeNode::RemoveChild(const CTreeNode* child)
{
    std::lock_guard lock(*m_structure);
    const auto it = std::find_if(m_children.begin(), m_children.end(), [child](const NodePtr& c) { return c.get() == child; });
    if (it != m_children.end())
        m_children.erase(it);
}

// The node must already be owned by a shared_ptr, or weak_from_this gives an empty parent. If this
// node's id is still 0 the child stores 0 too, and the folder's insert in OnAccessDB reads the
// parent's id again.
void CTreeNode::AttachChild(const NodePtr& child, bool sort)
{
    std::lock_guard lock(*m_structure);
    child->m_parent = weak_from_this();
    child->SetParentId(GetId());
    m_children.push_back(child);
    // SortChildren takes the structure lock a second time, which works only because the mutex is
    // recursive.
    if (sort)
        SortChildren();
}

// The parent's list may hold the last reference to this node, so the caller must keep its own
// across the call.
void CTreeNode::DetachFromParent()
{
    std::lock_guard lock(*m_structure);
    if (NodePtr parent = m_parent.lock())
        parent->RemoveChild(this);
}

bool NodeSortsBefore(const CTreeNode& a, const CTreeNode& b)
{
    if (a.GetKind() != b.GetKind())
        return a.GetKind() < b.GetKind();
    // Titles that differ only in case, such as "News" and "news", are equal in both directions, as
    // std::sort demands; their order among themselves is not fixed.
    return QString::compare(a.GetTitle(), b.GetTitle(), Qt::CaseInsensitive) < 0;
}

// With 7 of 10 items read, the title News gives "News (3/10)". The multi-argument arg() replaces
// the three markers in one pass, so a "%1" inside a title stays plain text.
QString NodeLabel(const CTreeNode& node)
{
    const int items = node.GetItemCount();
    return QStringLiteral("%1 (%2/%3)").arg(node.GetTitle(), QString::number(items - node.GetReadCount()),
                                            QString::number(items));
}

void CTreeNode::SortChildren()
{
    // Reading the titles takes node locks inside this one, so code that holds a node's m_lock must
    // not ask for the structure lock.
    std::lock_guard lock(*m_structure);
    std::sort(m_children.begin(), m_children.end(),
              [](const NodePtr& a, const NodePtr& b) { return NodeSortsBefore(*a, *b); });
}

// The root matches even for a detached node, and null never matches. The id test lets another
// object for the same record match this node, while ancestors are compared by address only. Id 0
// is left out because it is the default that new nodes share.
bool CTreeNode::IsWithin(const CTreeNode* other) const
{
    if (!other)
        return false;
    // Folder and channel ids come from two tables: an id names a node only with its kind.
    if (other->IsRoot() || other == this ||
        (other->GetId() != 0 && other->GetId() == GetId() && other->GetKind() == GetKind()))
        return true;
    std::lock_guard lock(*m_structure);
    for (NodePtr p = m_parent.lock(); p && !p->IsRoot(); p = p->m_parent.lock()) {
        if (p.get() == other)
            return true;
    }
    return false;
}

// A folder F holding folder A (with channel B) and channel C yields B, A, C, F. Each level walks a
// snapshot, so this method does not hold the structure lock while it descends.
void CTreeNode::CollectSubtree(std::vector<NodePtr>& out)
{
    for (const NodePtr& c : GetChildren())
        c->CollectSubtree(out);
    out.push_back(shared_from_this());
}

void CTreeNode::DeleteChildrenRecursive()
{
    std::vector<NodePtr> children;
    {
        // The swap empties the list under the lock and leaves recursion and destruction for after
        // its release. A child that someone else still references survives, but outside the tree.
        std::lock_guard lock(*m_structure);
        children.swap(m_children);
    }
    while (!children.empty()) {
        NodePtr c = std::move(children.back());
        children.pop_back();
        c->DeleteChildrenRecursive();
    }
}

void CTreeNode::CopyValues(CTreeNode& to) const
{
    // The two node locks are taken one after the other, never together, so copies in opposite
    // directions cannot deadlock.
    to.SetTitle(GetTitle());
}

// ---- base handlers ----

bool CTreeNode::OnAppendChild(CMsgAppendChild& msg)
{
    // Codes 1 and 2 attach alike here; any other code succeeds without touching the tree.
    if (msg.code != 1 && msg.code != 2)
        return true;
    // Without an explicit child the manager's current node is used. This node itself is refused,
    // since holding itself as a child would be a shared_ptr cycle.
    NodePtr child = msg.child ? msg.child : (msg.manager ? msg.manager->GetCurrentNode() : nullptr);
    if (!child || child.get() == this)
        return false;
    AttachChild(child, msg.sort);
    return true;
}

bool CTreeNode::OnModify(CMsgModify& msg)
{
    switch (msg.code) {
    case 1:
        SortChildren();
        break;
    case 2:
        DetachFromParent();
        break;
    case 8:
        // The counts are cleared before the manager is tested, so they are 0 even when the answer
        // is false.
        SetCounts(0, 0);
        if (!msg.manager)
            return false;
        msg.manager->NotifyNodeChanged(shared_from_this(), false);
        break;
    case 9:
        CancelPendingTasks(msg.manager.get());
        break;
    default:
        break;
    }
    return true;
}

// Unlinks nothing: the reference put into the message keeps the node alive for later steps, and
// the flag tells them that the selection is among the deleted nodes.
bool CTreeNode::OnDelete(CMsgDelete& msg)
{
    NodePtr me = shared_from_this();
    msg.collected.push_back(me);
    if (msg.manager && msg.manager->GetSelectedNode() == me)
        msg.selectedDeleted = true;
    return true;
}

bool CTreeNode::Recount()
{
    // GetCounts adds to the values it is given, so both must start at 0.
    int read = 0;
    int items = 0;
    GetCounts(read, items);
    if (read == GetReadCount() && items == GetItemCount())
        return false;
    SetCounts(read, items);
    return true;
}

bool CTreeNode::OnUpdateUI(CMsgUpdateUI& msg)
{
    CTreeManager* m = msg.manager.get();
    if (!m)
        return false;
    NodePtr me = shared_from_this();
    switch (msg.code) {
    case 5:
        m->NotifyReportChannel(1);
        break;
    case 7:
        m->NotifyReportRefresh();
        break;
    case 8:
    case 9:
        if (m->GetSelectedNode() == me && !IsRoot() && msg.channel) {
            if (msg.code == 8)
                m->NotifyNewItems(msg.channel);
            else
                m->NotifyItemsRemoved(msg.channel);
        }
        break;
    case 10: {
        if (IsRoot())
            break;
        // Recount stands first so that the counts are refreshed even when force is set; with the
        // operands swapped, a forced update would show and save old counts.
        if (Recount() || msg.force) {
            m->NotifyNodeChanged(me, false);
            m->SaveTreeNode(me);
        }
        break;
    }
    case 12:
        SetLocked(msg.lockOn);
        break;
    // Holds the calling thread until the node is unlocked or removed or the message is cancelled,
    // so the unlock must come from another thread. With k running 0, 1, 2, 3, 0 the images go 5,
    // 6, 7, 8, 5.
    case 13: {
        m->NotifyTreePane(me, IMAGE_BUSY_FIRST);
        int k = 0;
        while (!msg.IsCancelled() && IsLocked() && !IsRemoved()) {
            m->NotifyTreePane(me, IMAGE_BUSY_FIRST + k);
            k = (k + 1) % 4;
            // 400 ms between frames, but an unlock ends the animation at once.
            for (int i = 0; i < 8 && IsLocked() && !msg.IsCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m->NotifyTreePane(me, IsChannel() ? IMAGE_CHANNEL : IMAGE_FOLDER);
        break;
    }
    default:
        break;
    }
    return true;
}

bool CTreeNode::OnBatchDB(CMsgBatchDB& msg)
{
    if (!msg.manager || !msg.manager->GetStore())
        return false;
    if (msg.code != 5)
        return true;
    // The purge of a subtree: one access message visits every node below.
    auto access = std::make_shared<CMsgAccessDB>();
    access->manager = msg.manager;
    access->code = 9;
    access->days = msg.days;
    access->amount = msg.amount;
    msg.manager->LoadPlaylistReferences(access->references);
    access->async = false;
    access->preOrder = false;
    access->direction = DIR_DOWN;
    Dispatch(shared_from_this(), *access);
    // A failed or cancelled walk ends here, before any ids are handed out or downloaded files
    // deleted.
    if (access->status.load() == MSG_CANCELLED || access->failed.load())
        return false;
    if (msg.wantOutput)
        msg.output.insert(msg.output.end(), access->removedIds.begin(), access->removedIds.end());
    if (!access->downloadFileIds.empty() &&
        !msg.manager->DeleteDownloadedFiles(access->downloadFileIds, access->removedIds))
        return false;
    // Taken before the second walk, which reuses the same message object.
    msg.result.store(access->result.load());
    // Every node of the subtree saves its row with the new counts.
    access->code = 2;
    access->status = 0;
    Dispatch(shared_from_this(), *access);
    return !access->failed.load();
}

// ---- CFolderNode ----

CFolderNode::CFolderNode() : CTreeNode(NODE_FOLDER) {}

// With children at 2 of 5 and 3 of 10 read, this adds 5 and 15. Grandchildren count only through
// what their parents have stored.
void CFolderNode::GetCounts(int& read, int& items) const
{
    for (const NodePtr& c : GetChildren()) {
        read += c->GetReadCount();
        items += c->GetItemCount();
    }
}

void CFolderNode::CancelPendingTasks(CTreeManager*)
{
    for (const auto& t : TakePendingTasks()) {
        t->Cancel();
        t->Release();
    }
}

void CFolderNode::CopyValues(CTreeNode& to) const
{
    CTreeNode::CopyValues(to);
}

bool CFolderNode::OnAppendChild(CMsgAppendChild& msg)
{
    if (!CTreeNode::OnAppendChild(msg))
        return false;
    CTreeManager* m = msg.manager.get();
    if (msg.code != 2 || !m || !m->HasTreeControl())
        return true;
    NodePtr child = msg.child ? msg.child : m->GetCurrentNode();
    if (!child)
        return true;
    // Finds the sibling just ahead of the child in the list as it now stands: for A, B, C with B
    // new it is A, and for a new first child it stays null.
    NodePtr after;
    for (const NodePtr& c : GetChildren()) {
        if (c == child)
            break;
        after = c;
    }
    if (auto host = m->GetHost())
        host->TreeInsertItem(child, shared_from_this(), after, false, child->GetTitle(), child->IsChannel() ? 1 : 0);
    child->SetHasTreeItem(true);
    m->NotifyNodeChanged(child, false);
    return true;
}

bool CFolderNode::OnModify(CMsgModify& msg)
{
    CTreeNode::OnModify(msg);
    if (msg.code == 1) {
        if (!HasTreeItem())
            return false;
        if (msg.manager && msg.manager->HasTreeControl())
            if (auto host = msg.manager->GetHost())
                host->TreeSortChildren(shared_from_this());
    }
    return true;
}

bool CFolderNode::OnDelete(CMsgDelete& msg)
{
    CTreeNode::OnDelete(msg);
    // The flag keeps a second delivery from deleting the same tree item again.
    if (msg.manager && HasTreeItem()) {
        if (auto host = msg.manager->GetHost())
            host->TreeDeleteItem(shared_from_this());
        SetHasTreeItem(false);
    }
    return true;
}

bool CFolderNode::OnUpdateUI(CMsgUpdateUI& msg)
{
    CTreeNode::OnUpdateUI(msg);
    CTreeManager* m = msg.manager.get();
    if (!m || msg.code < 1 || msg.code > 4 || !m->HasTreeControl())
        return true;
    const auto host = m->GetHost();
    if (!host)
        return true;
    NodePtr me = shared_from_this();
    try {
        switch (msg.code) {
        case 1:
            host->TreeInsertItem(me, GetParent(), nullptr, true, GetTitle(), IMAGE_FOLDER);
            // Set only after the insertion, so a host that throws leaves the flag off and OnDelete
            // asks for no removal.
            SetHasTreeItem(true);
            break;
        case 2:
            if (!msg.noNotify)
                m->NotifyNodeChanged(me, true);
            // Applies the stored expansion to the control again; forceExpand opens the folder
            // without changing what is stored.
            host->TreeSetExpanded(me, msg.forceExpand || IsExpanded());
            if (m->GetCurrentNode() == me)
                host->TreeSelectItem(me);
            break;
        case 3:
            SetExpanded(true);
            host->TreeSetExpanded(me, true);
            break;
        case 4:
            SetExpanded(false);
            host->TreeSetExpanded(me, false);
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return true;
}

bool CFolderNode::OnAccessDB(CMsgAccessDB& msg)
{
    const auto store = msg.manager ? msg.manager->GetStore() : nullptr;
    if (!store)
        return false;
    switch (msg.code) {
    case 1:
        // A folder attached before its parent had an id still carries 0, so the id is read again
        // just before the row is written.
        if (GetParentId() == 0)
            if (NodePtr p = GetParent())
                SetParentId(p->GetId());
        return store->InsertFolder(*this);
    case 2:
        return store->UpdateFolder(*this);
    case 3:
        return store->DeleteFolder(*this);
    case 9: {
        int read = 0;
        int items = 0;
        GetCounts(read, items);
        SetCounts(read, items);
        return true;
    }
    default:
        return true;
    }
}

bool CFolderNode::OnBatchDB(CMsgBatchDB& msg)
{
    if (!CTreeNode::OnBatchDB(msg))
        return false;
    // Makes a fresh message for each pass, so no status carries over, and runs it synchronously so
    // that the flags can be read right after Dispatch. Going parents first for code 1 means a
    // child with parent id 0 asks a parent that was already visited.
    auto walk = [&](int code) {
        auto access = std::make_shared<CMsgAccessDB>();
        access->manager = msg.manager;
        access->code = code;
        access->async = false;
        access->direction = DIR_DOWN;
        access->forRemoval = msg.forRemoval;
        // Children first, so that a folder's recount sees its channels' new counts.
        access->preOrder = code != 2;
        Dispatch(shared_from_this(), *access);
        return !access->failed.load() && access->status.load() != MSG_CANCELLED;
    };
    switch (msg.code) {
    case 1:
        return walk(1);
    case 2:
        return walk(3);
    case 4: {
        // Counts first (saved with the rows below); the batch restores them on a rollback.
        std::vector<NodePtr> nodes;
        CollectSubtree(nodes);
        for (const NodePtr& n : nodes)
            n->SetCounts(0, 0);
        // The rows are saved only if the first pass succeeded.
        return walk(8) && walk(2);
    }
    default:
        return true;
    }
}

} // namespace podcast
