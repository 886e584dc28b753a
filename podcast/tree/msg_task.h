// Message tasks: every operation on a tree node travels as one of these. A message is delivered
// to a node and, by its direction, to the subtree or the ancestors; it runs on the caller's
// thread, or as a copy on a task agent worker of its kind, which the caller may wait for.
// Messages hold their target and the manager by shared reference, so a copy that runs late
// never meets a freed node.
#pragma once

#include "core/task_item.h"
#include "podcast/tree/tree_node.h"

#include <atomic>
#include <memory>
#include <vector>

namespace podcast {

class UpdateJob;

// Delivery status.
enum MsgStatus : int { MSG_DONE = 3, MSG_NO_TARGET = 4, MSG_CANCELLED = 5 };
enum MsgDirection : int { DIR_SELF = 0, DIR_DOWN = 1, DIR_UP = 2 };
enum FileChoice : int { FILES_AS_OPTION = -1, FILES_KEEP = 0, FILES_REMOVE = 1 };

class CMsgTask : public core::CTaskItem {
public:
    CMsgTask();

    int DoTask() override;
    virtual std::shared_ptr<CMsgTask> Clone() const = 0;
    // The task fields and direction to manager, result and status (not the kind limit).
    void CopyFrom(const CMsgTask& other);
    // After a waited copy: what the copy leaves for the sender.
    virtual void TakeResults(const CMsgTask& copy);

    std::atomic<int> status{0};
    std::atomic<int> result{0};
    int direction = DIR_SELF;
    unsigned kindLimit = 2;
    bool wait = true;
    bool preOrder = true;
    bool async = false;
    bool release = true;
    NodePtr target;
    std::shared_ptr<CTreeManager> manager;
    // Our own: set when a handler answered false on the way (a store failure and the like).
    std::atomic<bool> failed{false};
    // Our own: the removal's messages still reach the nodes it has marked.
    bool forRemoval = false;
    // The user's keep-or-remove choice for the downloaded files of what this removes: 1 remove,
    // 0 keep, FILES_AS_OPTION the process-wide purge option. It travels with its command, so a
    // second command does not change what the first one does.
    int deleteFiles = FILES_AS_OPTION;

    bool Succeeded() const { return status.load() == MSG_DONE && !failed.load(); }

protected:
    // Calls the target's handler for this class.
    virtual bool Handle(CTreeNode& node) = 0;
    int RunHandler();
};

class CMsgAppendChild : public CMsgTask {
public:
    CMsgAppendChild() = default;
    std::shared_ptr<CMsgTask> Clone() const override;

    int code = 0;
    bool sort = true;
    bool singleUpdate = false;
    // The node to attach (else the manager's current node); for code 3 the parsed items.
    NodePtr child;
    std::vector<ItemPtr> items;
    // Set by a feed step for the update that runs it, so that a cancel reaches the fetch.
    std::shared_ptr<CMsgTask> update;

protected:
    bool Handle(CTreeNode& node) override { return node.OnAppendChild(*this); }
};

class CMsgModify : public CMsgTask {
public:
    CMsgModify() = default;
    std::shared_ptr<CMsgTask> Clone() const override;
    // An update copy registers with its job before it is posted.
    void Post() override;
    // An update copy that is dropped unrun still ends its part of the job.
    void SignalDone() override;

    ItemPtr item;
    std::shared_ptr<UpdateJob> job;
    int code = 0;

protected:
    bool Handle(CTreeNode& node) override { return node.OnModify(*this); }
};

class CMsgDelete : public CMsgTask {
public:
    CMsgDelete();
    std::shared_ptr<CMsgTask> Clone() const override;

    bool selectedDeleted = false;
    std::vector<NodePtr> collected;

protected:
    bool Handle(CTreeNode& node) override { return node.OnDelete(*this); }
};

class CMsgUpdateUI : public CMsgTask {
public:
    CMsgUpdateUI();
    std::shared_ptr<CMsgTask> Clone() const override;

    ChannelPtr channel;
    ItemPtr item;
    std::shared_ptr<CMsgTask> carried;
    int code = 0;
    bool noNotify = false;
    bool forceExpand = false;
    bool lockOn = false;
    std::atomic<int> runningTotal{0};
    bool force = false;

protected:
    bool Handle(CTreeNode& node) override { return node.OnUpdateUI(*this); }
};

class CMsgAccessDB : public CMsgTask {
public:
    CMsgAccessDB();
    std::shared_ptr<CMsgTask> Clone() const override;
    void TakeResults(const CMsgTask& copy) override;

    int code = 0;
    ItemPtr item;
    int days = 0;
    int amount = 0;
    std::vector<int> references;
    std::vector<int> downloadFileIds;
    std::vector<int> removedIds;

protected:
    bool Handle(CTreeNode& node) override;
};

class CMsgBatchDB : public CMsgTask {
public:
    CMsgBatchDB();
    std::shared_ptr<CMsgTask> Clone() const override;
    void TakeResults(const CMsgTask& copy) override;
    // One transaction around the handler; on failure the rollback, and the counts of the
    // subtree as they were.
    int DoTask() override;

    int code = 0;
    int days = 0;
    int amount = 0;
    std::vector<ItemPtr> items;
    // Code 3: the channel's counts, with the new items, are written in the same transaction.
    bool withCounts = false;
    // Filled only when the transaction committed.
    bool wantOutput = false;
    std::vector<int> output;

protected:
    bool Handle(CTreeNode& node) override { return node.OnBatchDB(*this); }
};

// Builds a message of class T with the manager set.
template <class T>
std::shared_ptr<T> MakeMsg(const std::shared_ptr<CTreeManager>& manager, int code)
{
    auto m = std::make_shared<T>();
    m->manager = manager;
    m->code = code;
    return m;
}

} // namespace podcast
