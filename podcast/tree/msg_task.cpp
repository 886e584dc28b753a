/*
 * Carries messages to tree nodes, either on the caller's thread or as a cloned task on a worker.
 * Dispatch walks the tree and gives each node to DeliverTask, which runs the message in place,
 * waits for a copy, or posts a copy and goes on. RunHandler then leads to the node's own handler,
 * and a batch wraps that step in one transaction. A worker sees only the copy, so a field added to
 * a message must also go into its Clone, and into TakeResults if the sender reads it afterwards.
 */
#include "podcast/tree/msg_task.h"

#include "core/db_status.h"
#include "core/task_agent.h"
#include "podcast/tree/tree_manager.h"

#include <QDebug>

#include <exception>

namespace podcast {

// ---- delivery ----

void CTreeNode::Dispatch(const NodePtr& node, CMsgTask& msg)
{
    // Only a cancel stops the walk: a removed node or a failed handler lets it go on to the next
    // one. With preOrder a node is handled before its children or ancestors, otherwise after them.
    if (!node || msg.status.load() == MSG_CANCELLED || msg.IsCancelled())
        return;
    if (msg.preOrder)
        DeliverTask(node, msg);
    if (msg.direction == DIR_DOWN) {
        // A snapshot: the walk never holds the structure lock across a handler.
        for (const NodePtr& child : node->GetChildren()) {
            if (msg.status.load() == MSG_CANCELLED || msg.IsCancelled())
                return;
            if (static_cast<unsigned>(child->GetKind()) <= msg.kindLimit)
                Dispatch(child, msg);
        }
    } else if (msg.direction == DIR_UP) {
        if (msg.status.load() != MSG_CANCELLED && !msg.IsCancelled())
            if (NodePtr parent = node->GetParent())
                Dispatch(parent, msg);
    }
    if (!msg.preOrder && msg.status.load() != MSG_CANCELLED && !msg.IsCancelled())
        DeliverTask(node, msg);
}

void CTreeNode::DeliverTask(const NodePtr& node, CMsgTask& msg)
{
    if (!node)
        return;
    if (node->IsRemoved() && !msg.forRemoval) {
        msg.status = MSG_NO_TARGET;
        return;
    }
    // A waited copy of the caller's own worker kind would wait for itself: it runs here.
    const bool here = !msg.async || (msg.wait && core::CurrentWorkerKind() == msg.GetKind());
    if (here) {
        // The former target is put back because a handler may send the same message on to another
        // node and still need its own target afterwards.
        NodePtr before = msg.target;
        msg.target = node;
        msg.status = msg.DoTask();
        msg.target = before;
        return;
    }
    std::shared_ptr<CMsgTask> copy = msg.Clone();
    copy->target = node;
    if (msg.wait) {
        copy->ExecuteAndWait(-1);
        // A copy that never ran (the agent stopped) ends the delivery as cancelled.
        const int state = copy->GetState();
        msg.status = state == core::TASK_STATE_FINISHED ? MSG_DONE : state == core::TASK_STATE_FAILED ? MSG_NO_TARGET
                                                                                                    : MSG_CANCELLED;
        // Brings the handler's output back into the sender's message; without it the sender would
        // read its own unchanged values.
        msg.TakeResults(*copy);
        if (msg.release)
            copy->Release();
        return;
    }
    // Entered before it is posted: a fast worker could otherwise finish and take the copy off the
    // list before it was put on, and the finished task would stay there.
    node->AddPendingTask(copy);
    copy->Post();
}

// ---- CMsgTask ----

CMsgTask::CMsgTask() = default;

int CMsgTask::RunHandler()
{
    // The local pointer keeps the node alive until the handler and the clean-up are through.
    NodePtr node = target;
    if (!node)
        return MSG_NO_TARGET;
    if (node->IsRemoved() && !forRemoval) {
        if (async)
            node->RemovePendingTask(this);
        return MSG_CANCELLED;
    }
    if (!Handle(*node)) {
        // A failure is kept apart from the status: the message still ends as MSG_DONE, so a sender
        // has to look at the failed flag as well.
        failed = true;
        if (GetKind() == core::TASK_KIND_DATABASE)
            core::DeliverKeptDbReports(); // a refused write is told now, not at the next news store call
    }
    if (async)
        node->RemovePendingTask(this);
    return IsCancelled() ? MSG_CANCELLED : MSG_DONE;
}

int CMsgTask::DoTask()
{
    return RunHandler();
}

void CMsgTask::CopyFrom(const CMsgTask& other)
{
    SetName(other.GetName());
    // A cancelled message gives a cancelled copy; each other state becomes new, so that a message
    // already running can still send out a fresh task.
    SetState(other.GetState() == core::TASK_STATE_CANCELLED ? core::TASK_STATE_CANCELLED : core::TASK_STATE_NEW);
    SetKind(other.GetKind());
    SetPriority(other.GetPriority());
    direction = other.direction;
    wait = other.wait;
    preOrder = other.preOrder;
    async = other.async;
    release = other.release;
    target = other.target;
    manager = other.manager;
    // The copy starts from the sender's number, so handlers that add to it keep a sum over a walk:
    // 5 so far and 3 from this node come back as 8.
    result = other.result.load();
    status = other.status.load();
    forRemoval = other.forRemoval;
    deleteFiles = other.deleteFiles;
}

void CMsgTask::TakeResults(const CMsgTask& copy)
{
    result = copy.result.load();
    // Set but never cleared here, so one failed node marks the whole walk as failed.
    if (copy.failed.load())
        failed = true;
}

// ---- classes ----

std::shared_ptr<CMsgTask> CMsgAppendChild::Clone() const
{
    auto m = std::make_shared<CMsgAppendChild>();
    m->CopyFrom(*this);
    // CopyFrom does not carry kindLimit, so the copy gets its value here.
    m->kindLimit = 2;
    m->code = code;
    m->sort = sort;
    m->singleUpdate = singleUpdate;
    m->child = child;
    m->items = items;
    m->update = update;
    return m;
}

std::shared_ptr<CMsgTask> CMsgModify::Clone() const
{
    auto m = std::make_shared<CMsgModify>();
    m->CopyFrom(*this);
    m->item = item;
    // The copy has to know the job, because joining it and reporting the end both happen on the
    // copy.
    m->job = job;
    m->code = code;
    return m;
}

void CMsgModify::Post()
{
    // The job learns of the copy before the agent gets it; afterwards the update could end before
    // the job knew of it.
    if (job && code == 3 && target && target->IsChannel())
        job->Add(std::static_pointer_cast<CMsgTask>(shared_from_this()));
    if (!HandToAgent()) {
        // The agent stops: the copy ends here, and its job learns of it.
        Cancel();
        SignalDone();
    }
    Release();
}

void CMsgModify::SignalDone()
{
    // Also when the agent dropped the copy unrun: the job must not wait for it in vain.
    if (job && code == 3 && manager)
        manager->UpdateFinished(std::static_pointer_cast<CMsgTask>(shared_from_this()));
    CMsgTask::SignalDone();
}

CMsgDelete::CMsgDelete()
{
    // Children are handled before their parent, so a folder's own delete handler runs when those
    // below it are through.
    preOrder = false;
    direction = DIR_DOWN;
}

std::shared_ptr<CMsgTask> CMsgDelete::Clone() const
{
    auto m = std::make_shared<CMsgDelete>();
    m->CopyFrom(*this);
    m->selectedDeleted = selectedDeleted;
    m->collected = collected;
    return m;
}

CMsgUpdateUI::CMsgUpdateUI()
{
    SetKind(2);
}

std::shared_ptr<CMsgTask> CMsgUpdateUI::Clone() const
{
    auto m = std::make_shared<CMsgUpdateUI>();
    m->CopyFrom(*this);
    m->channel = channel;
    m->item = item;
    m->carried = carried;
    m->code = code;
    m->noNotify = noNotify;
    m->forceExpand = forceExpand;
    m->lockOn = lockOn;
    m->runningTotal = runningTotal.load();
    m->force = force;
    return m;
}

CMsgAccessDB::CMsgAccessDB()
{
    async = true;
    SetKind(core::TASK_KIND_DATABASE);
}

std::shared_ptr<CMsgTask> CMsgAccessDB::Clone() const
{
    auto m = std::make_shared<CMsgAccessDB>();
    m->CopyFrom(*this);
    m->code = code;
    m->item = item;
    m->days = days;
    m->amount = amount;
    m->references = references;
    m->downloadFileIds = downloadFileIds;
    m->removedIds = removedIds;
    return m;
}

void CMsgAccessDB::TakeResults(const CMsgTask& copy)
{
    CMsgTask::TakeResults(copy);
    // The cast holds because DeliverTask passes only a copy made by this message's own Clone.
    const auto& c = static_cast<const CMsgAccessDB&>(copy);
    downloadFileIds = c.downloadFileIds;
    removedIds = c.removedIds;
}

bool CMsgAccessDB::Handle(CTreeNode& node)
{
    // Store failures end here; the sender sees them as the failed flag.
    try {
        // A false result and a caught exception look the same to RunHandler, which sets the flag
        // in both cases.
        return node.OnAccessDB(*this);
    } catch (const std::exception& e) {
        qWarning().noquote() << "tree store:" << e.what();
    } catch (...) {
    }
    return false;
}

CMsgBatchDB::CMsgBatchDB()
{
    async = true;
    SetKind(core::TASK_KIND_DATABASE);
}

std::shared_ptr<CMsgTask> CMsgBatchDB::Clone() const
{
    auto m = std::make_shared<CMsgBatchDB>();
    m->CopyFrom(*this);
    m->code = code;
    m->days = days;
    m->amount = amount;
    m->items = items;
    m->withCounts = withCounts;
    m->wantOutput = wantOutput;
    m->output = output;
    return m;
}

void CMsgBatchDB::TakeResults(const CMsgTask& copy)
{
    CMsgTask::TakeResults(copy);
    output = static_cast<const CMsgBatchDB&>(copy).output;
}

int CMsgBatchDB::DoTask()
{
    // Both a false result and an exception from the handler lead to the rollback, so a handler may
    // give up halfway through its rows.
    NodePtr node = target;
    const auto store = manager ? manager->GetStore() : nullptr;
    if (!node || !store)
        return MSG_NO_TARGET;
    if (node->IsRemoved() && !forRemoval) {
        if (async)
            node->RemovePendingTask(this);
        return MSG_CANCELLED;
    }
    // The counts of the subtree, put back when the transaction does not commit.
    std::vector<NodePtr> nodes;
    node->CollectSubtree(nodes);
    std::vector<std::pair<int, int>> counts;
    counts.reserve(nodes.size());
    // The handlers change counts in memory before the commit is certain. Both lists keep the same
    // order, so entry i of the counts belongs to node i.
    for (const NodePtr& n : nodes)
        counts.emplace_back(n->GetReadCount(), n->GetItemCount());

    // Held from BEGIN to COMMIT or rollback, so that statements of other threads do not slip into
    // this transaction.
    auto connection = store->LockConnection();
    bool ok = false;
    try {
        if (!store->ExecuteOk(QStringLiteral("BEGIN;")))
            throw std::runtime_error("Batch Access DB Fail.");
        if (!Handle(*node))
            throw std::runtime_error("Batch Access DB Fail.");
        if (!store->ExecuteOk(QStringLiteral("COMMIT;")))
            throw std::runtime_error("Batch Access DB Fail.");
        ok = true;
    } catch (const std::exception& e) {
        store->Rollback();
        qWarning().noquote() << "tree store batch" << code << "rolled back:" << e.what();
    }
    connection.unlock();
    if (!ok) {
        failed = true;
        core::DeliverKeptDbReports();
        // After a rollback no row has gone, so ids and totals gathered on the way must not reach
        // the sender; Trim would otherwise drop items that are still stored.
        output.clear();
        result = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->SetCounts(counts[i].first, counts[i].second);
    }
    if (async)
        node->RemovePendingTask(this);
    return IsCancelled() ? MSG_CANCELLED : MSG_DONE;
}

} // namespace podcast
