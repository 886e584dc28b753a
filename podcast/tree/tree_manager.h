// The manager of one tree (podcast or playlist): its store, root, folder and channel lists, the
// structural operations, the report's view of the selected node, the user's commands under one
// busy state, the purges and the background updates of channels. Derived managers make the
// nodes of their tree and fill the hooks.
//
// Threads: one structure lock (shared with every node of the tree) guards children, parents,
// the lists and the current and selected node; loops run over snapshots, and no lock is held
// across a fetch, a database wait or a call into the host. Memory changes only after the store
// has committed the change.
#pragma once

#include "core/task_item.h"
#include "podcast/tree/channel_node.h"
#include "podcast/tree/msg_task.h"
#include "podcast/tree/tree_db.h"
#include "podcast/tree/tree_host.h"
#include "podcast/tree/tree_node.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace podcast {

enum TreeCommandKind : int {
    CMD_SELECT = 1,
    CMD_DELETE_NODE = 2,
    CMD_LONG_HOOK = 3,
    CMD_CLEAR_NODE = 4,
    CMD_DELETE_ITEM = 5,
    CMD_DELETE_ITEM_LIST = 6,
    CMD_ADD_CHANNEL = 7,
    CMD_ADD_FOLDER = 8,
    CMD_CHANGE_PROPERTY = 9,
    CMD_EXPAND = 10,
    CMD_UPDATE_CHANNELS = 11,
    CMD_CLEAN_ITEMS = 12,
};

constexpr std::size_t kMaxUpdateJobs = 6;

// One background update: the posted copies of its update message, one per channel.
class UpdateJob {
public:
    bool jobFlag = false;
    int index = 0;
    NodePtr node;

    // A copy added to a cancelled job is cancelled at once: the job may still be posting its
    // copies when a failure or the user cancels it.
    void Add(const std::shared_ptr<CMsgTask>& msg);
    // Cancels every copy held now and every one added later.
    void Cancel();
    // False when the job does not hold it.
    bool Remove(const CMsgTask* msg, bool& nowEmpty);
    bool Holds(const CMsgTask* msg) const;
    bool IsEmpty() const;
    std::atomic<bool> allPosted{false};

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<CMsgTask>> m_messages;
    bool m_cancelled = false;
};

class CTreeManager : public std::enable_shared_from_this<CTreeManager> {
public:
    CTreeManager();
    virtual ~CTreeManager();
    CTreeManager(const CTreeManager&) = delete;
    CTreeManager& operator=(const CTreeManager&) = delete;

    std::shared_ptr<CTreeManager> self() { return shared_from_this(); }

    // ---- set-up ----
    void SetStore(std::shared_ptr<CTreeDB> store);
    std::shared_ptr<CTreeDB> GetStore() const;
    void SetHost(std::shared_ptr<TreeHost> host);
    std::shared_ptr<TreeHost> GetHost() const;
    virtual NodePtr CreateRoot() = 0;
    virtual NodePtr NewFolderNode(const QString& title) = 0;
    virtual ChannelPtr NewChannelNode(const QString& title, const QString& link) = 0;
    // Hands the tree's structure lock to a node made elsewhere (the store's factories).
    void Adopt(const NodePtr& node) const { node->AdoptStructureLock(m_structure); }
    std::recursive_mutex& structure() const { return *m_structure; }

    // ---- nodes an operation works on ----
    NodePtr GetRoot() const;
    NodePtr GetCurrentNode() const;
    void SetCurrentNode(const NodePtr& node);
    NodePtr GetSelectedNode() const;
    void SetSelectedNode(const NodePtr& node);
    std::vector<NodePtr> GetFolders() const;
    void GetChannels(std::vector<ChannelPtr>& out) const;
    std::vector<ChannelPtr> GetChannels() const;
    ChannelPtr FindChannel(int id) const;

    // ---- structural operations ----
    virtual bool SortAllTreeNode();
    bool BuildTreeUI(unsigned kindLimit, bool noNotify, bool forceExpand);
    // Fills another tree control (a dialog's) with the tree; the manager's own stays as it was.
    bool FillTreeCtrl(const std::shared_ptr<TreeHost>& treeControl, unsigned kindLimit);
    virtual void SelectNode(const NodePtr& node);
    bool AddFolder(const NodePtr& parent, const QString& title);
    bool AddFolderNoSave(const NodePtr& parent, const QString& title);
    virtual bool AppendChildNode(const NodePtr& folder, const NodePtr& node);
    bool AppendNodeNoSave(const NodePtr& folder, const NodePtr& node);
    virtual bool RenameNode(const NodePtr& node, const QString& title);
    bool MoveNode(const NodePtr& node, const NodePtr& newParent);
    // deleteFiles: a FileChoice, carried by the messages to the nodes that drop the files.
    virtual bool RemoveNode(const NodePtr& node, int deleteFiles = FILES_AS_OPTION);
    bool ClearNode(const NodePtr& node, int deleteFiles = FILES_AS_OPTION);
    bool UpdateReport(const NodePtr& node, const std::shared_ptr<CMsgUpdateUI>& msg);
    void RefreshAfterChange(const NodePtr& node);
    void UpdateTreeItem(const NodePtr& node);
    void RecountUpward(const NodePtr& node, bool force);
    void SetLockedUpward(const NodePtr& node, bool on);
    // Under the structure lock: refuses a removed or locked channel, else locks it and every
    // ancestor by one count and answers the chain (unlocked again by UnlockChain).
    bool TryLockForUpdate(const ChannelPtr& channel, std::vector<NodePtr>& chain);
    static void UnlockChain(std::vector<NodePtr>& chain);
    void MarkItemRead(const ItemPtr& item);
    virtual bool RemoveItem(const ItemPtr& item, int deleteFiles = FILES_AS_OPTION);
    void RemoveItems(std::vector<ItemPtr> items, int deleteFiles = FILES_AS_OPTION);
    bool SaveTreeNode(const NodePtr& node);
    void SaveTreeNodeAsync(const NodePtr& node);
    bool SaveTreeItem(const ItemPtr& item);
    void SaveTreeItemAsync(const ItemPtr& item);
    void UnloadAllItems();
    // Closes the store and takes the whole tree down (every node marked removed).
    void Close();
    // Closes the kept connection and opens it again (around a compaction); the tree stays.
    bool ReconnectStore();

    // ---- commands (tree_commands.cpp) ----
    bool TryBeginCommand(int kind);
    void EndCommand(int kind);
    bool IsBusy() const;
    int RunningCommand() const;
    void SelectNodeCmd(const NodePtr& node);
    // The removing commands answer false when another command keeps the tree busy (nothing
    // was done); deleteFiles is the user's FileChoice for this command alone.
    bool DeleteNodeCmd(const NodePtr& node, int deleteFiles = FILES_AS_OPTION);
    bool ClearNodeCmd(const NodePtr& node, int deleteFiles = FILES_AS_OPTION);
    bool DeleteItemCmd(const ItemPtr& item, int deleteFiles = FILES_AS_OPTION);
    bool DeleteItemListCmd(std::vector<ItemPtr> items, int deleteFiles = FILES_AS_OPTION);
    void AddNewChannelCmd(const NodePtr& folder, const ChannelPtr& channel);
    void AddNewFolderCmd(const NodePtr& parent, const QString& title);
    void ChangeNodePropertyCmd(const NodePtr& node, const QString& title, const NodePtr& newParent);
    void ExpandNodeCmd(const NodePtr& folder, bool expanded);
    void UpdateChannelsCmd(const NodePtr& node, bool testNetwork);
    void CleanItemsCmd(const NodePtr& node, int days, int amount);
    virtual void ShowPurgeResult(int count);
    virtual int PurgeNodeItems(const NodePtr& node, int days, int amount);
    virtual int CleanNodeItems(const NodePtr& node, int days, int amount);
    // With six jobs running the request waits (one a node) and runs when a job ends.
    virtual void UpdateBackground(const NodePtr& node, bool jobFlag);
    void UpdateFinished(const std::shared_ptr<CMsgTask>& updateMsg);
    // Cancels every background update (close, shutdown), the waiting ones too; the jobs go as
    // their updates end.
    void CancelUpdates();
    std::size_t UpdateJobCount() const;
    // Requests that wait: for a job's end, and for the end of a delete or clear.
    std::size_t WaitingUpdateCount() const;
    std::size_t WaitingUpdateCommandCount() const;
    std::shared_ptr<UpdateJob> FindJob(const CMsgTask* msg) const;
    // Interface for the online client's channel publishing; sends nothing until it exists.
    virtual bool PublishPodcastChannel(const QString& title, const QString& feedUrl);

    // ---- hooks ----
    virtual void LongCommandHook(int /*value*/) {}
    virtual void PauseBackground(bool /*wholeTree*/, bool /*trim*/) {}
    virtual void ResumeBackground(bool /*wholeTree*/, bool /*trim*/) {}
    virtual bool DeleteDownloadedFiles(const std::vector<int>& /*fileIds*/, const std::vector<int>& /*itemIds*/)
    {
        return true;
    }
    virtual bool LoadPlaylistReferences(std::vector<int>& ids)
    {
        ids.clear();
        return true;
    }
    virtual void NotifyNodeChanged(const NodePtr& node, bool send);
    virtual void NotifyTreePane(const NodePtr& node, int image);
    virtual void NotifyReportChannel(int mode);
    virtual void NotifyItemsAdded(const ChannelPtr& channel);
    virtual void NotifyNewItems(const ChannelPtr& channel);
    virtual void NotifyItemsRemoved(const ChannelPtr& channel);
    virtual void NotifyReportRefresh();
    virtual void NotifyNewItemCount(const ChannelPtr& channel, int count);
    virtual void DownloadItem(const ItemPtr& /*item*/) {}
    virtual void UpdateItemMediaInfo(const ItemPtr& /*item*/) {}
    // What the episodes ask of their manager; a tree without downloads or a player answers
    // that nothing may be trimmed and nothing was read.
    virtual bool ReadMediaInfo(const ItemPtr& /*item*/) { return false; }
    virtual bool IsNodeIdle(const NodePtr& /*node*/) { return false; }
    virtual bool IsNodePlaying(const NodePtr& /*node*/) { return false; }
    virtual void PostPopupMessage(const QString& /*caption*/, const QString& /*text*/) {}
    virtual void NotifyPlaylistSourceChanged(const std::vector<int>& /*itemIds*/) {}

    // What a test or view needs to see of the host calls.
    bool HasTreeControl() const;

protected:
    void SetRoot(const NodePtr& root);
    void AddToLists(const NodePtr& node);
    void RemoveFromLists(const CTreeNode* node);

private:
    // Synchronous or waited delivery of one access message; answers whether it worked.
    bool Access(const NodePtr& node, int code, const ItemPtr& item = nullptr, bool waitForIt = true);
    bool Batch(const NodePtr& node, int code);

    StructureLock m_structure = std::make_shared<std::recursive_mutex>();
    mutable std::mutex m_setupLock;
    std::shared_ptr<CTreeDB> m_store;
    std::shared_ptr<TreeHost> m_host;

    // Under the structure lock.
    NodePtr m_root;
    NodePtr m_current;
    NodePtr m_previous;
    NodePtr m_selected;
    std::vector<NodePtr> m_folders;
    std::vector<ChannelPtr> m_channels;

    struct WaitingUpdate {
        NodePtr node;
        bool jobFlag = false;
    };
    // Adds a request, or merges it into the one for the same node: a request with the flag
    // clear (the user's, whose failure is told) keeps it clear.
    static void AddWaiting(std::vector<WaitingUpdate>& list, const NodePtr& node, bool jobFlag);
    // Starts waiting background updates while fewer than six jobs run.
    void StartWaitingUpdates();
    // Under m_jobsLock: a new job in the list, index = the jobs before it.
    std::shared_ptr<UpdateJob> NewJobLocked(const NodePtr& node, bool jobFlag);
    // Posts a job's copy of the update to every channel below its node.
    void PostJob(const std::shared_ptr<UpdateJob>& job);
    // Runs the update commands that a delete or clear kept out, once it has ended.
    void RunWaitingUpdateCommands();
    friend class CTreeLongCommand;

    mutable std::mutex m_busyLock;
    bool m_busy = false;
    int m_runningKind = 0;
    std::vector<WaitingUpdate> m_waitingCommands; // under m_busyLock

    mutable std::mutex m_jobsLock;
    std::vector<std::shared_ptr<UpdateJob>> m_jobs;
    std::vector<WaitingUpdate> m_waitingUpdates; // under m_jobsLock
};

// A short command, posted; runs on worker kind 3 (the select on kind 4).
class CTreeCommand : public core::CTaskItem {
public:
    CTreeCommand();
    int DoTask() override;
    void Cancel() override;

    std::shared_ptr<CTreeManager> manager;
    std::shared_ptr<CMsgUpdateUI> subMessage; // under m_cmdLock
    int kind = 0;
    NodePtr node;
    ChannelPtr channel;
    QString text;
    NodePtr newParent;
    bool expanded = false;
    ItemPtr item;
    bool flag = true;
    int deleteFiles = FILES_AS_OPTION;

private:
    std::mutex m_cmdLock;
};

// A long command: runs with the modal progress box while the caller waits.
class CTreeLongCommand : public core::CTaskProgressItem {
public:
    CTreeLongCommand();
    int DoTask() override;

    std::shared_ptr<CTreeManager> manager;
    int kind = 0;
    NodePtr node;
    std::vector<ItemPtr> items;
    int value = 0;
    int days = 0;
    int amount = 0;
    int deleteFiles = FILES_AS_OPTION;
    std::atomic<int> result{0};
};

} // namespace podcast
