// The nodes of the podcast and playlist trees: folders and channels (CTreeNode), and the item
// records that channels hold (CItemNode). Nodes never act on their own; message tasks deliver
// work to them (msg_task.h).
//
// Threads: the UI thread, the database worker and several update workers reach one tree. Nodes
// are shared objects; parents are weak references. One structure lock, owned by the tree's
// manager and handed to every node it makes, guards children and parents; the node's own lock
// guards its title, lock count and pending tasks. Counts and ids are atomics. A node taken out of
// the tree is marked removed before its tasks are cancelled, and every delivery tests the mark.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace podcast {

class CTreeNode;
class ChannelNode;
class CItemNode;
class CTreeManager;
class CMsgTask;
class CMsgAppendChild;
class CMsgModify;
class CMsgDelete;
class CMsgUpdateUI;
class CMsgAccessDB;
class CMsgBatchDB;

using NodePtr = std::shared_ptr<CTreeNode>;
using ChannelPtr = std::shared_ptr<ChannelNode>;
using ItemPtr = std::shared_ptr<CItemNode>;
using StructureLock = std::shared_ptr<std::recursive_mutex>;

enum NodeKind : int { NODE_FOLDER = 1, NODE_CHANNEL = 2 };

// Images of the tree control.
enum TreeImage : int { IMAGE_FOLDER = 0, IMAGE_CHANNEL = 1, IMAGE_BUSY_FIRST = 5 };

// One item record of a channel; no tree node.
class CItemNode {
public:
    CItemNode();
    virtual ~CItemNode();
    CItemNode(const CItemNode&) = delete;
    CItemNode& operator=(const CItemNode&) = delete;

    // The texts, comment count, comments link, both times and the favourite value.
    virtual void CopyValues(CItemNode& to) const;

    ChannelPtr GetChannel() const { return channel.lock(); }

    std::weak_ptr<ChannelNode> channel;
    std::atomic<int> itemId{-1};
    std::atomic<int> channelId{-1};
    QString title;
    QString link;
    QString subject;
    QString description;
    QString guid;
    QString author;
    int commentCount = 0;
    QString commentsLink;
    qint64 lastUpdateTime = 0; // seconds since 1970
    qint64 createTime = 0;
    // Set by a feed's reader when the item carries no date it can read: the time above is then
    // the moment it was read, which tells nothing of whether the item is new.
    bool undated = false;
    int favourite = 0;
    std::atomic<bool> read{false};
    std::atomic<bool> preload{false};
};

class CTreeNode : public std::enable_shared_from_this<CTreeNode> {
public:
    explicit CTreeNode(int kind);
    virtual ~CTreeNode();
    CTreeNode(const CTreeNode&) = delete;
    CTreeNode& operator=(const CTreeNode&) = delete;

    // ---- handlers and kind operations ----
    virtual bool IsChannel() const = 0;
    // Adds the node's read count and item count.
    virtual void GetCounts(int& read, int& items) const = 0;
    // Sets the counts to GetCounts' and answers whether they changed.
    virtual bool Recount();
    virtual void CancelPendingTasks(CTreeManager* manager) = 0;
    virtual bool OnAppendChild(CMsgAppendChild& msg);
    virtual bool OnModify(CMsgModify& msg);
    virtual bool OnDelete(CMsgDelete& msg);
    virtual bool OnUpdateUI(CMsgUpdateUI& msg);
    virtual bool OnAccessDB(CMsgAccessDB& msg) = 0;
    virtual bool OnBatchDB(CMsgBatchDB& msg);
    virtual void CopyValues(CTreeNode& to) const;

    // ---- fields ----
    int GetId() const { return m_id.load(); }
    void SetId(int id) { m_id.store(id); }
    int GetKind() const { return m_kind; }
    int GetParentId() const { return m_parentId.load(); }
    void SetParentId(int id) { m_parentId.store(id); }
    int GetReadCount() const { return m_readCount.load(); }
    int GetItemCount() const { return m_itemCount.load(); }
    void SetCounts(int read, int items)
    {
        m_readCount.store(read);
        m_itemCount.store(items);
    }
    QString GetTitle() const;
    void SetTitle(const QString& title);
    bool IsRoot() const { return m_kind == NODE_FOLDER && GetId() == 1; }
    bool HasTreeItem() const { return m_hasTreeItem.load(); }
    void SetHasTreeItem(bool on) { m_hasTreeItem.store(on); }

    // ---- locking by count (an update holds its channel and the ancestors) ----
    bool IsLocked() const;
    void SetLocked(bool on);
    int GetLockCount() const;

    // ---- removal mark ----
    bool IsRemoved() const { return m_removed.load(); }
    void SetRemoved(bool on) { m_removed.store(on); }
    // The node and its whole subtree.
    void MarkSubtreeRemoved(bool on);

    // ---- pending asynchronous messages (not owned) ----
    void AddPendingTask(const std::shared_ptr<CMsgTask>& task);
    void RemovePendingTask(const CMsgTask* task);
    std::vector<std::shared_ptr<CMsgTask>> TakePendingTasks();
    std::size_t PendingTaskCount() const;

    // ---- structure (under the structure lock) ----
    const StructureLock& structureLock() const { return m_structure; }
    void AdoptStructureLock(const StructureLock& lock) { m_structure = lock; }
    NodePtr GetParent() const;
    std::vector<NodePtr> GetChildren() const; // a snapshot
    NodePtr GetFirstChild() const;
    NodePtr GetNextChild(const CTreeNode* child) const;
    void RemoveChild(const CTreeNode* child);
    // Parent, parent id, appended; sorted when asked.
    void AttachChild(const NodePtr& child, bool sort);
    // Out of the parent's children; the node keeps its own parent reference.
    void DetachFromParent();
    void SortChildren();
    // Whether `other` is this node, one of its ancestors, or the root.
    bool IsWithin(const CTreeNode* other) const;
    // Every node of the subtree, children before their parents.
    void CollectSubtree(std::vector<NodePtr>& out);
    void DeleteChildrenRecursive();

    // ---- delivery of messages (msg_task.cpp) ----
    static void Dispatch(const NodePtr& node, CMsgTask& msg);
    static void DeliverTask(const NodePtr& node, CMsgTask& msg);

protected:
    mutable std::mutex m_lock;

private:
    std::atomic<int> m_id{0};
    const int m_kind;
    std::atomic<int> m_parentId{0};
    std::atomic<int> m_readCount{0};
    std::atomic<int> m_itemCount{0};
    QString m_title = QStringLiteral("Default Node");
    std::weak_ptr<CTreeNode> m_parent;
    std::atomic<bool> m_hasTreeItem{false};
    std::vector<NodePtr> m_children;
    std::vector<std::weak_ptr<CMsgTask>> m_pending;
    bool m_locked = false;
    int m_lockCount = 0;
    std::atomic<bool> m_removed{false};
    StructureLock m_structure = std::make_shared<std::recursive_mutex>();
};

// Folders before channels, then titles without regard to case.
bool NodeSortsBefore(const CTreeNode& a, const CTreeNode& b);

// The tree label "%s (%d/%d)": title, unread count, item count.
QString NodeLabel(const CTreeNode& node);

class CFolderNode : public CTreeNode {
public:
    CFolderNode();

    bool IsChannel() const override { return false; }
    void GetCounts(int& read, int& items) const override;
    void CancelPendingTasks(CTreeManager* manager) override;
    bool OnAppendChild(CMsgAppendChild& msg) override;
    bool OnModify(CMsgModify& msg) override;
    bool OnDelete(CMsgDelete& msg) override;
    bool OnUpdateUI(CMsgUpdateUI& msg) override;
    bool OnAccessDB(CMsgAccessDB& msg) override;
    bool OnBatchDB(CMsgBatchDB& msg) override;
    void CopyValues(CTreeNode& to) const override;

    bool IsExpanded() const { return m_expanded.load(); }
    void SetExpanded(bool on) { m_expanded.store(on); }

private:
    std::atomic<bool> m_expanded{false};
};

} // namespace podcast
