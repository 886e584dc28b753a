// The user's commands under the busy state, the purges, and the background updates of channels
// in update jobs.
#include "podcast/tree/tree_manager.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/task_agent.h"
#include "platform/sysinfo.h"

#include <algorithm>

namespace podcast {

// ---- UpdateJob ----

void UpdateJob::Add(const std::shared_ptr<CMsgTask>& msg)
{
    // The flag is read in the same lock that adds the message. A message added before Cancel is in
    // the list that Cancel copies, and one added later sees the flag here, so neither slips
    // through.
    bool cancelled = false;
    {
        std::lock_guard lock(m_lock);
        m_messages.push_back(msg);
        cancelled = m_cancelled;
    }
    if (cancelled)
        msg->Cancel();
}

void UpdateJob::Cancel()
{
    // The messages are cancelled from a copy, outside the lock, because a message that ends on
    // being cancelled may come back through UpdateFinished into Remove, which takes this lock. The
    // flag stays set, so the job cannot be used again.
    std::vector<std::shared_ptr<CMsgTask>> messages;
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        messages = m_messages;
    }
    for (const auto& m : messages)
        m->Cancel();
}

// True only for the call that took the message out; a second call for the same message answers
// false. nowEmpty is written only on true, so the caller must set it beforehand.
bool UpdateJob::Remove(const CMsgTask* msg, bool& nowEmpty)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_messages.begin(), m_messages.end(), [msg](const auto& m) { return m.get() == msg; });
    if (it == m_messages.end())
        return false;
    m_messages.erase(it);
    nowEmpty = m_messages.empty();
    return true;
}

bool UpdateJob::Holds(const CMsgTask* msg) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_messages.begin(), m_messages.end(), [msg](const auto& m) { return m.get() == msg; });
}

bool UpdateJob::IsEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_messages.empty();
}

// ---- busy state ----

bool CTreeManager::TryBeginCommand(int kind)
{
    std::lock_guard lock(m_busyLock);
    if (!m_busy) {
        m_busy = true;
        m_runningKind = kind;
        return true;
    }
    // A select, expand or update may take over the busy state from any command but a node delete
    // or clear. If an add channel runs and a select comes, the running kind becomes select: the
    // add's EndCommand then changes nothing, and the select's frees the tree.
    const bool takesOver = kind == CMD_SELECT || kind == CMD_EXPAND || kind == CMD_UPDATE_CHANNELS;
    if (takesOver && m_runningKind != CMD_DELETE_NODE && m_runningKind != CMD_CLEAR_NODE) {
        m_runningKind = kind;
        return true;
    }
    return false;
}

void CTreeManager::EndCommand(int kind)
{
    std::lock_guard lock(m_busyLock);
    // A command that was taken over no longer matches and must not free the tree under its
    // successor. The test compares kinds only, so it cannot tell two commands of the same kind
    // apart.
    if (kind == m_runningKind) {
        m_busy = false;
        m_runningKind = 0;
    }
}

bool CTreeManager::IsBusy() const
{
    std::lock_guard lock(m_busyLock);
    return m_busy;
}

int CTreeManager::RunningCommand() const
{
    std::lock_guard lock(m_busyLock);
    return m_runningKind;
}

// ---- starters ----

namespace {

// kind is the CMD_ value that DoTask switches on and EndCommand compares. It is separate from the
// task kind given to SetKind, which the constructor sets.
std::shared_ptr<CTreeCommand> shortCommand(const std::shared_ptr<CTreeManager>& m, int kind, const char* name)
{
    auto cmd = std::make_shared<CTreeCommand>();
    cmd->manager = m;
    cmd->kind = kind;
    cmd->SetName(QString::fromLatin1(name));
    return cmd;
}

std::shared_ptr<CTreeLongCommand> longCommand(const std::shared_ptr<CTreeManager>& m, int kind, const char* name)
{
    auto cmd = std::make_shared<CTreeLongCommand>();
    cmd->manager = m;
    cmd->kind = kind;
    cmd->SetName(QString::fromLatin1(name));
    return cmd;
}

// Normally DoTask ends the busy state itself. The command's fields can still be read after this
// returns, as CleanItemsCmd does with the result, because the caller holds its own reference.
void runLong(const std::shared_ptr<CTreeLongCommand>& cmd)
{
    if (cmd->ExecuteAndWait(-1) < core::TASK_STATE_FINISHED)
        cmd->manager->EndCommand(cmd->kind); // never ran: the agent stops
    cmd->Release();
}

} // namespace

void CTreeManager::SelectNodeCmd(const NodePtr& node)
{
    if (!TryBeginCommand(CMD_SELECT))
        return;
    auto cmd = shortCommand(self(), CMD_SELECT, "CViewPodcastTree->SelectNode");
    cmd->node = node;
    // Replaces the task kind from the constructor, for selects only.
    cmd->SetKind(core::TASK_KIND_NEWEST_WINS);
    cmd->Post();
}

bool CTreeManager::DeleteNodeCmd(const NodePtr& node, int deleteFiles)
{
    if (!TryBeginCommand(CMD_DELETE_NODE))
        return false;
    auto cmd = longCommand(self(), CMD_DELETE_NODE, "CViewPodcastTree->DeleteNode");
    cmd->node = node;
    cmd->deleteFiles = deleteFiles;
    runLong(cmd);
    // True says that the command was accepted, not that the node was removed; false says that
    // another command kept it out.
    return true;
}

bool CTreeManager::ClearNodeCmd(const NodePtr& node, int deleteFiles)
{
    if (!TryBeginCommand(CMD_CLEAR_NODE))
        return false;
    auto cmd = longCommand(self(), CMD_CLEAR_NODE, "CViewPodcastTree->ClearNode");
    cmd->node = node;
    cmd->deleteFiles = deleteFiles;
    runLong(cmd);
    return true;
}

bool CTreeManager::DeleteItemCmd(const ItemPtr& item, int deleteFiles)
{
    if (!TryBeginCommand(CMD_DELETE_ITEM))
        return false;
    auto cmd = shortCommand(self(), CMD_DELETE_ITEM, "CTreeManager->DeleteItem");
    cmd->item = item;
    cmd->deleteFiles = deleteFiles;
    // Unlike the node and list deletes this one is posted, so true comes back without waiting for
    // the removal.
    cmd->Post();
    return true;
}

bool CTreeManager::DeleteItemListCmd(std::vector<ItemPtr> items, int deleteFiles)
{
    if (!TryBeginCommand(CMD_DELETE_ITEM_LIST))
        return false;
    auto cmd = longCommand(self(), CMD_DELETE_ITEM_LIST, "CTreeManager->Delete item list");
    cmd->items = std::move(items);
    cmd->deleteFiles = deleteFiles;
    runLong(cmd);
    return true;
}

void CTreeManager::AddNewChannelCmd(const NodePtr& folder, const ChannelPtr& channel)
{
    if (!TryBeginCommand(CMD_ADD_CHANNEL))
        return;
    auto cmd = shortCommand(self(), CMD_ADD_CHANNEL, "CViewPodcastTree->AddNewChannel");
    cmd->node = folder;
    cmd->channel = channel;
    cmd->Post();
}

void CTreeManager::AddNewFolderCmd(const NodePtr& parent, const QString& title)
{
    if (!TryBeginCommand(CMD_ADD_FOLDER))
        return;
    auto cmd = shortCommand(self(), CMD_ADD_FOLDER, "CViewPodcastTree->AddNewFolder");
    cmd->node = parent;
    cmd->text = title;
    cmd->Post();
}

void CTreeManager::ChangeNodePropertyCmd(const NodePtr& node, const QString& title, const NodePtr& newParent)
{
    if (!TryBeginCommand(CMD_CHANGE_PROPERTY))
        return;
    auto cmd = shortCommand(self(), CMD_CHANGE_PROPERTY, "CViewPodcastTree->change node property");
    cmd->node = node;
    cmd->text = title;
    cmd->newParent = newParent;
    cmd->Post();
}

void CTreeManager::ExpandNodeCmd(const NodePtr& folder, bool expanded)
{
    if (!TryBeginCommand(CMD_EXPAND))
        return;
    auto cmd = shortCommand(self(), CMD_EXPAND, "CViewPodcastTree->Expand node");
    cmd->node = folder;
    cmd->expanded = expanded;
    cmd->Post();
}

void CTreeManager::UpdateChannelsCmd(const NodePtr& node, bool testNetwork)
{
    // Only requests that test the network are dropped when it is down. The user's refresh goes on,
    // and its failed fetch is reported later.
    if (testNetwork && !platform::isNetworkAlive())
        return;
    if (GetFolders().empty() || GetChannels().empty())
        return;
    if (!TryBeginCommand(CMD_UPDATE_CHANNELS)) {
        // Only a delete or a clear keeps an update out; it runs when that has ended.
        std::lock_guard lock(m_busyLock);
        // testNetwork is kept as the entry's jobFlag and becomes testNetwork again when
        // RunWaitingUpdateCommands repeats the call.
        AddWaiting(m_waitingCommands, node, testNetwork);
        return;
    }
    auto cmd = shortCommand(self(), CMD_UPDATE_CHANNELS, "CViewPodcastTree->Update channels");
    cmd->node = node;
    // The automatic updates check the network and run as a job; the user's own refresh of a
    // node does not, so its failure is told.
    cmd->flag = testNetwork;
    cmd->Post();
}

void CTreeManager::CleanItemsCmd(const NodePtr& node, int days, int amount)
{
    if (!TryBeginCommand(CMD_CLEAN_ITEMS))
        return;
    auto cmd = longCommand(self(), CMD_CLEAN_ITEMS, "CViewPodcastTree->CleanItems");
    cmd->node = node;
    cmd->days = days;
    cmd->amount = amount;
    runLong(cmd);
    // Zero removed items still shows the box; a negative result shows nothing.
    if (cmd->result.load() >= 0)
        ShowPurgeResult(cmd->result.load());
}

void CTreeManager::ShowPurgeResult(int count)
{
    core::dialogHost().showBox(4, LoadText(4069), LoadText(4070).replace(QLatin1String("%u"), QString::number(count)),
                               {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

bool CTreeManager::PublishPodcastChannel(const QString&, const QString&)
{
    return false; // no online client yet
}

// ---- purges ----

int CTreeManager::PurgeNodeItems(const NodePtr& node, int days, int amount)
{
    // One limit of at least 1 is enough: 30 days with amount 0 goes on, while 0 and 0 would purge
    // nothing and returns at once.
    if (!node || (days < 1 && amount < 1))
        return 0;
    const bool whole = node->IsRoot();
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_PAUSE);
    PauseBackground(whole, false);
    // Whatever happens below, the agent and the background go on afterwards.
    struct Resume {
        CTreeManager* m;
        bool whole;
        ~Resume()
        {
            core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_RESUME);
            m->ResumeBackground(whole, false);
        }
    };
    int removed = 0;
    {
        // Its scope covers the unloading, the purge and the counts, so the agent and the
        // background resume only after the counts have been sent, and before RefreshAfterChange.
        Resume resume{this, whole};
        // Loaded items are let go before their rows are purged, so that the tree does not go on
        // holding items whose rows are gone. For the root everything is unloaded, otherwise just
        // the subtree.
        if (whole) {
            NotifyReportChannel(0);
            UnloadAllItems();
        } else {
            NotifyReportChannel(2);
            auto unload = MakeMsg<CMsgModify>(self(), 10);
            unload->direction = DIR_DOWN;
            CTreeNode::Dispatch(node, *unload);
        }
        auto purge = MakeMsg<CMsgBatchDB>(self(), 5);
        purge->days = days;
        purge->amount = amount;
        purge->SetPriority(core::TASK_PRIORITY_FIRST);
        CTreeNode::DeliverTask(node, *purge);
        // A failed purge counts as 0 removed. The counts are sent all the same.
        removed = purge->Succeeded() ? purge->result.load() : 0;
        auto counts = MakeMsg<CMsgUpdateUI>(self(), 2);
        counts->SetName(QStringLiteral("CTreeManager::Update node's count"));
        counts->direction = DIR_DOWN;
        counts->preOrder = false;
        CTreeNode::Dispatch(node, *counts);
    }
    if (!whole)
        RefreshAfterChange(node);
    return removed;
}

// The bare purge, with the same message code as PurgeNodeItems but without pausing, unloading, new
// counts or refresh; a caller that needs those must see to them.
int CTreeManager::CleanNodeItems(const NodePtr& node, int days, int amount)
{
    if (!node || (days < 1 && amount < 1))
        return 0;
    auto purge = MakeMsg<CMsgBatchDB>(self(), 5);
    purge->days = days;
    purge->amount = amount;
    CTreeNode::DeliverTask(node, *purge);
    return purge->Succeeded() ? purge->result.load() : 0;
}

// ---- background updates ----

void CTreeManager::AddWaiting(std::vector<WaitingUpdate>& list, const NodePtr& node, bool jobFlag)
{
    for (WaitingUpdate& w : list) {
        if (w.node == node) {
            w.jobFlag = w.jobFlag && jobFlag;
            return;
        }
    }
    list.push_back({node, jobFlag});
}

void CTreeManager::StartWaitingUpdates()
{
    for (;;) {
        std::shared_ptr<UpdateJob> job;
        {
            // Taken from the list and made a job in one step, so that a waiting update is always
            // in one list or the other.
            std::lock_guard lock(m_jobsLock);
            if (m_waitingUpdates.empty() || m_jobs.size() >= kMaxUpdateJobs)
                return;
            const WaitingUpdate next = m_waitingUpdates.front();
            m_waitingUpdates.erase(m_waitingUpdates.begin());
            // A removed node is dropped without using up a job place, and the loop tries the next
            // entry.
            if (next.node->IsRemoved())
                continue;
            job = NewJobLocked(next.node, next.jobFlag);
        }
        // Posted outside the lock, since PostJob takes m_jobsLock itself. It may also call back
        // into this method when the job ends at once; each round takes an entry off the list
        // first, so this comes to an end.
        PostJob(job);
    }
}

void CTreeManager::RunWaitingUpdateCommands()
{
    // Must run after EndCommand, or the delete would still be the running kind and each entry
    // would be queued again. The list is swapped out because UpdateChannelsCmd takes m_busyLock
    // itself. Several entries can follow each other without waiting, as one update may take over
    // from another.
    std::vector<WaitingUpdate> waiting;
    {
        std::lock_guard lock(m_busyLock);
        waiting.swap(m_waitingCommands);
    }
    // A node the delete took is not updated (UpdateBackground skips removed nodes).
    for (const WaitingUpdate& w : waiting)
        UpdateChannelsCmd(w.node, w.jobFlag);
}

std::size_t CTreeManager::WaitingUpdateCount() const
{
    std::lock_guard lock(m_jobsLock);
    return m_waitingUpdates.size();
}

std::size_t CTreeManager::WaitingUpdateCommandCount() const
{
    std::lock_guard lock(m_busyLock);
    return m_waitingCommands.size();
}

// The caller must hold m_jobsLock. The index is the size of the list at this moment: with two jobs
// in it the new one gets 2. It is not adjusted when other jobs leave.
std::shared_ptr<UpdateJob> CTreeManager::NewJobLocked(const NodePtr& node, bool jobFlag)
{
    auto job = std::make_shared<UpdateJob>();
    job->index = static_cast<int>(m_jobs.size());
    job->node = node;
    job->jobFlag = jobFlag;
    m_jobs.push_back(job);
    return job;
}

void CTreeManager::UpdateBackground(const NodePtr& node, bool jobFlag)
{
    if (!node || node->IsRemoved())
        return;
    std::shared_ptr<UpdateJob> job;
    {
        std::lock_guard lock(m_jobsLock);
        if (m_jobs.size() >= kMaxUpdateJobs) {
            // Dropped, a new channel would wait for its first episodes until the next
            // automatic update: it waits for a job to end instead.
            AddWaiting(m_waitingUpdates, node, jobFlag);
            return;
        }
        job = NewJobLocked(node, jobFlag);
    }
    PostJob(job);
}

void CTreeManager::PostJob(const std::shared_ptr<UpdateJob>& job)
{
    auto msg = MakeMsg<CMsgModify>(self(), 3);
    msg->job = job;
    msg->async = true;
    msg->wait = false;
    // The copies are not released on their own; UpdateFinished does it once the job has let the
    // message go.
    msg->release = false;
    msg->direction = DIR_DOWN;
    msg->SetName(QStringLiteral("CTreeManager::UpdateBackground"));
    msg->SetPriority(core::TASK_PRIORITY_LOW);
    // Gives each index its own task kind: index 0 posts as 12, index 1 as 14 and index 2 as 15.
    msg->SetKind(job->index == 0 ? 12 : 13 + job->index);
    CTreeNode::Dispatch(job->node, *msg);
    // A job with no channel, or whose updates all ended while it was being posted, ends here.
    {
        std::lock_guard lock(m_jobsLock);
        // While messages are still being posted, the job can be empty for a moment because the
        // early ones have ended. Until this flag is set, UpdateFinished leaves such a job in the
        // list. Setting and testing it under m_jobsLock makes sure that either this method or the
        // last UpdateFinished takes the job out.
        job->allPosted = true;
        if (!job->IsEmpty())
            return;
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    }
    StartWaitingUpdates();
}

std::shared_ptr<UpdateJob> CTreeManager::FindJob(const CMsgTask* msg) const
{
    // Lock order: m_jobsLock first, then the job's own lock inside Holds, Remove or IsEmpty. Code
    // that holds a job's lock must not ask for m_jobsLock.
    std::lock_guard lock(m_jobsLock);
    for (const auto& j : m_jobs) {
        if (j->Holds(msg))
            return j;
    }
    return nullptr;
}

void CTreeManager::UpdateFinished(const std::shared_ptr<CMsgTask>& updateMsg)
{
    if (!updateMsg)
        return;
    // 1. The job that holds the message lets it go.
    std::shared_ptr<UpdateJob> job;
    bool ended = false;
    {
        std::lock_guard lock(m_jobsLock);
        for (const auto& j : m_jobs) {
            if (j->Remove(updateMsg.get(), ended)) {
                job = j;
                break;
            }
        }
    }
    // No job holds it, or an earlier call already took it out. The release and the failure report
    // below therefore happen once for a message.
    if (!job)
        return;
    updateMsg->Release();

    // 2. A failed fetch: with the network down the rest of the job is cancelled.
    const int result = updateMsg->result.load();
    if (result < 0) {
        const bool networkUp = platform::isNetworkAlive();
        // The rest is cancelled, also the copies still to be posted; each ends its own part,
        // so the job goes with the last.
        if (!networkUp)
            job->Cancel();
        // With the network up, only a refresh of a single channel without the job flag tells of
        // its failure; one bad feed in a folder or in an automatic update stays silent. With the
        // network down the host is told in any case.
        const bool single = !job->jobFlag && job->node && job->node->IsChannel();
        if (single || !networkUp)
            if (auto host = GetHost())
                host->RefreshFailed(result);
    }

    // 3. An ended job that has all its messages out goes, and a waiting update takes its place.
    {
        std::lock_guard lock(m_jobsLock);
        if (!job->allPosted.load() || !job->IsEmpty())
            return;
        // PostJob may have taken the job out already; then this erases nothing, and the call below
        // only looks for free places.
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    }
    StartWaitingUpdates();
}

void CTreeManager::CancelUpdates()
{
    {
        std::lock_guard lock(m_busyLock);
        // Both waiting lists are emptied before any job is cancelled. Otherwise a job that ends
        // would make room, and StartWaitingUpdates would start the next update in the middle of
        // the cancelling.
        m_waitingCommands.clear();
    }
    std::vector<std::shared_ptr<UpdateJob>> jobs;
    {
        std::lock_guard lock(m_jobsLock);
        m_waitingUpdates.clear();
        jobs = m_jobs;
    }
    for (const auto& j : jobs) {
        // Cancelling reaches the running fetch; each copy then ends its part of the job, so an
        // empty job list means that every update has really ended.
        j->Cancel();
    }
    std::lock_guard lock(m_jobsLock);
    // Only finished jobs go here. One with messages still running or being posted stays until its
    // last UpdateFinished, or PostJob, removes it.
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->allPosted.load() && j->IsEmpty(); }),
                 m_jobs.end());
}

std::size_t CTreeManager::UpdateJobCount() const
{
    std::lock_guard lock(m_jobsLock);
    return m_jobs.size();
}

// ---- command tasks ----

CTreeCommand::CTreeCommand()
{
    SetKind(3);
    SetPriority(core::TASK_PRIORITY_HIGH);
}

int CTreeCommand::DoTask()
{
    // The local reference keeps the manager alive until the command is done.
    const auto m = manager;
    if (!m)
        return core::TASK_STATE_FINISHED;
    switch (kind) {
    case CMD_SELECT: {
        auto sub = std::make_shared<CMsgUpdateUI>();
        {
            std::lock_guard lock(m_cmdLock);
            if (IsCancelled())
                return core::TASK_STATE_FINISHED;
            // Kept while the report loads, so that Cancel can reach the load itself and not just
            // this command.
            subMessage = sub;
        }
        const bool done = m->UpdateReport(node, sub);
        {
            std::lock_guard lock(m_cmdLock);
            subMessage.reset();
        }
        // Without a node there is nothing to load, but the command still ends: a busy tree
        // refuses every delete and clear.
        if ((done || !node) && !sub->IsCancelled())
            m->EndCommand(CMD_SELECT);
        break;
    }
    case CMD_DELETE_ITEM:
        m->RemoveItem(item, deleteFiles);
        m->EndCommand(kind);
        break;
    case CMD_ADD_CHANNEL:
        if (node && channel)
            m->AppendChildNode(node, channel);
        // Follows the append, so the channel is in its folder when the fetch is posted. The false
        // flag on a single channel means that a failed first fetch is reported to the user.
        if (channel)
            m->UpdateBackground(channel, false);
        m->EndCommand(kind);
        break;
    case CMD_ADD_FOLDER:
        m->AddFolder(node, text);
        m->EndCommand(kind);
        break;
    case CMD_CHANGE_PROPERTY:
        if (node) {
            // Move and rename are separate, and each is done only on a real change; a null
            // newParent leaves the node where it is.
            if (newParent && newParent != node->GetParent())
                m->MoveNode(node, newParent);
            if (text != node->GetTitle())
                m->RenameNode(node, text);
        }
        m->EndCommand(kind);
        break;
    case CMD_EXPAND:
        // The root and nodes that are not folders are left as they are, but the command still
        // ends.
        if (auto* folder = dynamic_cast<CFolderNode*>(node.get()); folder && !node->IsRoot()) {
            folder->SetExpanded(expanded);
            m->SaveTreeNodeAsync(node);
        }
        m->EndCommand(kind);
        break;
    case CMD_UPDATE_CHANNELS:
        // Returns once the job is posted or put on the waiting list, so the busy state does not
        // last as long as the fetches and other commands can start meanwhile.
        m->UpdateBackground(node, flag);
        m->EndCommand(kind);
        break;
    default:
        break;
    }
    return core::TASK_STATE_FINISHED;
}

void CTreeCommand::Cancel()
{
    {
        std::lock_guard lock(m_cmdLock);
        // A finished sub message is left alone; the command itself is cancelled in either case.
        if (subMessage && subMessage->GetState() < core::TASK_STATE_FINISHED)
            subMessage->Cancel();
    }
    CTaskItem::Cancel();
}

CTreeLongCommand::CTreeLongCommand()
{
    SetKind(3);
    SetPriority(core::TASK_PRIORITY_HIGH);
}

int CTreeLongCommand::DoTask()
{
    const auto m = manager;
    if (!m)
        return core::TASK_STATE_FINISHED;
    switch (kind) {
    case CMD_DELETE_NODE:
        m->RemoveNode(node, deleteFiles);
        break;
    case CMD_LONG_HOOK:
        if (value != 0)
            m->LongCommandHook(value);
        break;
    case CMD_CLEAR_NODE:
        m->ClearNode(node, deleteFiles);
        break;
    case CMD_DELETE_ITEM_LIST:
        // The list is moved out, so the command has no items left after this and serves for one
        // run.
        m->RemoveItems(std::move(items), deleteFiles);
        break;
    case CMD_CLEAN_ITEMS:
        // The only kind that leaves a result, for CleanItemsCmd to show.
        result = m->PurgeNodeItems(node, days, amount);
        break;
    default:
        return core::TASK_STATE_FINISHED;
    }
    // The busy state is freed first, so that the updates that waited for this command can start.
    // An unknown kind has returned above and does neither.
    m->EndCommand(kind);
    m->RunWaitingUpdateCommands();
    return core::TASK_STATE_FINISHED;
}

} // namespace podcast
