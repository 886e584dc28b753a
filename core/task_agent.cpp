#include "core/task_agent.h"

#include <QDebug>

#include <algorithm>
#include <exception>

#include <sys/resource.h>
#include <unistd.h>

namespace core {

using platform::Message;
using platform::MessageThread;
using platform::MsgResult;

namespace {

using Clock = std::chrono::steady_clock;

// Thread priorities as nice values: the agent below normal, workers lowest. Raising the nice
// value needs no rights; lowering it may be refused, which is harmless.
constexpr int kAgentNice = 5;
constexpr int kWorkerNice = 19;

void setThreadNice(int nice)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

// Workers that did not end within their stop wait. They are kept (never destroyed while their
// thread runs) and reaped once they have ended; at exit the ones still stuck are let go.
struct WorkerGraveyard {
    std::mutex mutex;
    std::vector<std::unique_ptr<CTaskWorker>> workers;

    void add(std::unique_ptr<CTaskWorker> w)
    {
        std::lock_guard lock(mutex);
        workers.push_back(std::move(w));
    }
    void reap()
    {
        std::vector<std::unique_ptr<CTaskWorker>> ended;
        {
            std::lock_guard lock(mutex);
            auto it = std::stable_partition(workers.begin(), workers.end(),
                                            [](const auto& w) { return !w->HasEnded(); });
            std::move(it, workers.end(), std::back_inserter(ended));
            workers.erase(it, workers.end());
        }
    }
    ~WorkerGraveyard()
    {
        reap();
        // A thread still stuck in its task at exit cannot be joined; leave it to the process end.
        for (auto& w : workers)
            (void)w.release();
    }
};

WorkerGraveyard& graveyard()
{
    static WorkerGraveyard g;
    return g;
}

std::mutex g_agentMutex;
thread_local int t_workerKind = -1;

std::shared_ptr<CTaskAgent>& agentSlot()
{
    graveyard(); // made first, so that it outlives an agent still running at exit
    static std::shared_ptr<CTaskAgent> agent;
    return agent;
}

} // namespace

int OnDemandWorkerLimit(int kind)
{
    if (kind < TASK_KIND_FIRST_ON_DEMAND)
        return 0;
    switch (kind) {
    case 11:
    case 12:
    case 19:
    case 22:
        return 2;
    case 13:
        return 5;
    default:
        return 1;
    }
}

// ---- CTaskWorker ----

CTaskWorker::CTaskWorker(int id, int kind, bool fixed, platform::ReceiverHandle agent)
    : m_id(id), m_kind(kind), m_fixed(fixed), m_agent(std::move(agent))
{
}

CTaskWorker::~CTaskWorker() = default; // the thread quits and is joined

bool CTaskWorker::Start()
{
    return m_thread.startLoop([this](MessageThread& t) { ThreadMain(t); });
}

void CTaskWorker::ThreadMain(MessageThread& thread)
{
    setThreadNice(kWorkerNice);
    t_workerKind = m_kind;
    m_agent.post(static_cast<std::uint32_t>(TaskAgentMessage::WM_TASK_WORKER_IDLE),
                 static_cast<platform::WParam>(m_id));
    Message m;
    while (thread.getMessage(m) == MessageThread::WaitResult::Message) {
        if (m.id == static_cast<std::uint32_t>(TaskWorkerMessage::WM_TASK_RUN) && m.payload) {
            auto task = std::static_pointer_cast<CTaskItem>(m.payload);
            OnRunTask(task);
        }
        thread.dispatch(m, 0);
        m = Message(); // drop our reference to the task
    }
}

void CTaskWorker::OnRunTask(const std::shared_ptr<CTaskItem>& task)
{
    SetCurrentTask(task);
    try {
        task->Run();
    } catch (const std::exception& e) {
        qWarning().noquote() << "task" << task->GetName() << "failed:" << e.what();
        task->SetState(TASK_STATE_FAILED);
        task->SignalDone();
    } catch (...) {
        qWarning().noquote() << "task" << task->GetName() << "failed";
        task->SetState(TASK_STATE_FAILED);
        task->SignalDone();
    }
    task->SetOnWorker(false);
    if (!m_stopping.load())
        m_agent.post(static_cast<std::uint32_t>(TaskAgentMessage::WM_TASK_DONE),
                     static_cast<platform::WParam>(m_id));
}

bool CTaskWorker::PostRun(std::shared_ptr<CTaskItem> task)
{
    return m_thread.handle().post(static_cast<std::uint32_t>(TaskWorkerMessage::WM_TASK_RUN), 0, 0,
                                  std::move(task));
}

void CTaskWorker::Quit()
{
    m_thread.quit();
}

bool CTaskWorker::Join(std::chrono::milliseconds timeout)
{
    return m_thread.join(timeout);
}

bool CTaskWorker::HasEnded() const
{
    return !m_thread.isRunning();
}

std::shared_ptr<CTaskItem> CTaskWorker::CurrentTask() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void CTaskWorker::SetCurrentTask(std::shared_ptr<CTaskItem> task)
{
    std::lock_guard lock(m_mutex);
    m_current = std::move(task);
}

std::shared_ptr<CTaskItem> CTaskWorker::TakeCurrentTask()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_current, nullptr);
}

// ---- CTaskAgent ----

CTaskAgent::CTaskAgent() = default;

CTaskAgent::~CTaskAgent()
{
    // A loop that ends without a shutdown message still stops its workers (bounded).
    m_thread.quit();
    m_thread.join(std::chrono::milliseconds(-1));
}

bool CTaskAgent::Start()
{
    return m_thread.startLoop([this](MessageThread& t) { ThreadMain(t); });
}

void CTaskAgent::ThreadMain(MessageThread& thread)
{
    setThreadNice(kAgentNice);
    // The fixed workers: two general ones, then one each of kinds 1 to 4.
    for (int kind : {0, 0, 1, 2, 3, 4}) {
        CTaskWorker* w = StartWorker(kind, true);
        if (kind == TASK_KIND_NEWEST_WINS)
            m_kind4 = w;
    }
    m_timerOn = true;
    auto nextTick = Clock::now() + kTick;

    Message m;
    while (!m_exitLoop) {
        auto timeout = std::chrono::milliseconds(-1);
        if (m_timerOn)
            timeout = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()));
        const auto r = thread.getMessage(m, timeout);
        if (r == MessageThread::WaitResult::Quit)
            break;
        if (r == MessageThread::WaitResult::Timeout) {
            nextTick = Clock::now() + kTick;
            OnTimer();
            continue;
        }
        thread.dispatch(m, Handle(m));
        m = Message();
    }
    if (!m_stopping.load())
        OnShutdown(); // ended without a shutdown message: still stop the workers
    m_alive->store(false);
}

MsgResult CTaskAgent::Handle(const Message& m)
{
    if (m_stopping.load())
        return 0;
    switch (static_cast<TaskAgentMessage>(m.id)) {
    case TaskAgentMessage::WM_TASK_ADD:
        if (!m.payload)
            return 0;
        return OnAddTask(std::static_pointer_cast<CTaskItem>(m.payload)) ? 1 : 0;
    case TaskAgentMessage::WM_TASK_RESERVED:
        return 0;
    case TaskAgentMessage::WM_TASK_CANCEL_KIND:
        return OnCancelKind(reinterpret_cast<QueryValue*>(m.wParam)) ? 1 : 0;
    case TaskAgentMessage::WM_TASK_SHUTDOWN:
        OnShutdown();
        m_exitLoop = true; // queued messages are dropped with the thread's queue
        return 1;
    case TaskAgentMessage::WM_TASK_CANCEL_ALL:
        OnCancelAll();
        return 1;
    case TaskAgentMessage::WM_TASK_PAUSE:
        m_paused = true;
        return 1;
    case TaskAgentMessage::WM_TASK_RESUME:
        m_paused = false;
        return 1;
    case TaskAgentMessage::WM_TASK_WORKER_IDLE:
        OnWorkerIdle(static_cast<int>(m.wParam));
        return 0;
    case TaskAgentMessage::WM_TASK_DONE:
        OnTaskDone(static_cast<int>(m.wParam));
        return 0;
    case TaskAgentMessage::WM_TASK_PING:
        if (auto* byte = reinterpret_cast<std::uint8_t*>(m.wParam))
            *byte = 0;
        return 1;
    case TaskAgentMessage::WM_TASK_COUNT:
        return OnCountTasks(reinterpret_cast<QueryValue*>(m.wParam)) ? 1 : 0;
    }
    return 0;
}

CTaskWorker* CTaskAgent::FindWorker(int id) const
{
    for (const auto& w : m_workers) {
        if (w->id() == id)
            return w.get();
    }
    return nullptr;
}

CTaskWorker* CTaskAgent::StartWorker(int kind, bool fixed)
{
    auto worker = std::make_unique<CTaskWorker>(m_nextWorkerId++, kind, fixed, m_thread.handle());
    if (!worker->Start()) {
        qWarning() << "task agent: cannot start a worker of kind" << kind;
        return nullptr;
    }
    m_workers.push_back(std::move(worker));
    return m_workers.back().get();
}

bool CTaskAgent::RunOnWorker(CTaskWorker* worker, const TaskPtr& task)
{
    worker->SetCurrentTask(task);
    task->SetOnWorker(true);
    if (worker->PostRun(task))
        return true;
    // The worker's thread is gone: forget it, and let the task wait for another.
    task->SetOnWorker(false);
    worker->TakeCurrentTask();
    RemoveWorker(worker, worker->HasEnded());
    return false;
}

bool CTaskAgent::OnAddTask(const TaskPtr& task)
{
    task->MarkHandedTo(m_alive);
    // A task cancelled on its way here stays cancelled: a worker then skips it.
    task->SetStateUnlessCancelled(TASK_STATE_QUEUED);
    if (!m_paused) {
        if (DispatchToIdleWorker(task))
            return true;
        if (task->GetKind() == TASK_KIND_NEWEST_WINS && m_kind4) {
            // The newest task of this kind wins: the one running gives way.
            if (TaskPtr running = m_kind4->CurrentTask()) {
                m_kind4->SetStopping(false);
                running->Cancel();
            }
        }
    }
    EnqueueTask(task);
    return true;
}

void CTaskAgent::EnqueueTask(const TaskPtr& task)
{
    switch (task->GetPriority()) {
    case TASK_PRIORITY_LOW:
        m_low.push_back(task);
        break;
    case TASK_PRIORITY_HIGH:
        m_high.push_back(task);
        break;
    case TASK_PRIORITY_FIRST:
        m_high.push_front(task);
        break;
    default:
        m_normal.push_back(task);
        break;
    }
}

bool CTaskAgent::DispatchToIdleWorker(const TaskPtr& task)
{
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        CTaskWorker* w = *it;
        if (w->kind() != task->GetKind())
            continue;
        m_idle.erase(it);
        if (RunOnWorker(w, task))
            return true;
        return DispatchToIdleWorker(task); // that worker was gone; try the next one
    }
    CreateWorkerForKind(task->GetKind());
    return false;
}

void CTaskAgent::CreateWorkerForKind(int kind)
{
    const int limit = OnDemandWorkerLimit(kind);
    if (limit == 0)
        return;
    const auto count = std::count_if(m_workers.begin(), m_workers.end(),
                                     [kind](const auto& w) { return w->kind() == kind; });
    if (count >= limit)
        return;
    StartWorker(kind, false); // it announces itself idle and then finds the waiting task
}

void CTaskAgent::DrainQueue(TaskQueue& queue)
{
    TaskQueue side;
    while (!queue.empty()) {
        TaskPtr task = std::move(queue.front());
        queue.pop_front();
        // With no idle worker at all, an on-demand kind may still get a worker of its own.
        if (HasIdleWorker() ? DispatchToIdleWorker(task) : (CreateWorkerForKind(task->GetKind()), false))
            continue;
        side.push_back(std::move(task));
    }
    queue = std::move(side);
}

void CTaskAgent::DrainQueues()
{
    DrainQueue(m_high);
    DrainQueue(m_normal);
    DrainQueue(m_low);
}

void CTaskAgent::OnTimer()
{
    if (m_stopping.load())
        return;
    graveyard().reap();
    if (m_paused) {
        DrainQueue(m_high);
        return;
    }
    DrainQueues();
    PurgeFinishedTasks(false);
}

void CTaskAgent::OnWorkerIdle(int workerId)
{
    CTaskWorker* w = FindWorker(workerId);
    if (!w)
        return;
    if (AssignQueuedTask(w))
        return;
    RecycleWorker(w); // a fixed worker waits; an on-demand one has nothing left to do
}

void CTaskAgent::OnTaskDone(int workerId)
{
    CTaskWorker* w = FindWorker(workerId);
    if (!w)
        return;
    if (TaskPtr done = w->TakeCurrentTask(); done && done->IsAgentOwned())
        m_deferred.push_back(std::move(done));
    if (m_paused || !AssignQueuedTask(w))
        RecycleWorker(w);
}

bool CTaskAgent::AssignQueuedTask(CTaskWorker* w)
{
    return TakeTaskForWorker(w, m_high) || TakeTaskForWorker(w, m_normal) || TakeTaskForWorker(w, m_low);
}

bool CTaskAgent::TakeTaskForWorker(CTaskWorker* w, TaskQueue& queue)
{
    if (w->kind() != TASK_KIND_NEWEST_WINS) {
        auto it = std::find_if(queue.begin(), queue.end(),
                               [w](const TaskPtr& t) { return t->GetKind() == w->kind(); });
        if (it == queue.end())
            return false;
        TaskPtr task = std::move(*it);
        queue.erase(it);
        if (RunOnWorker(w, task))
            return true;
        queue.push_front(std::move(task));
        return false;
    }
    // Kind 4: only the newest waiting task runs; the older ones are dropped unrun.
    std::vector<TaskPtr> taken;
    TaskQueue rest;
    for (TaskPtr& t : queue) {
        if (t->GetKind() == TASK_KIND_NEWEST_WINS)
            taken.push_back(std::move(t));
        else
            rest.push_back(std::move(t));
    }
    queue = std::move(rest);
    if (taken.empty())
        return false;
    TaskPtr newest = std::move(taken.back());
    taken.pop_back();
    for (TaskPtr& old : taken) {
        old->Release();
        old->Cancel();
        old->SignalDone(); // so that nobody waits for it in vain
        m_deferred.push_back(std::move(old));
    }
    if (RunOnWorker(w, newest))
        return true;
    queue.push_front(std::move(newest));
    return false;
}

void CTaskAgent::RecycleWorker(CTaskWorker* w)
{
    if (w->fixed()) {
        if (std::find(m_idle.begin(), m_idle.end(), w) == m_idle.end())
            m_idle.push_back(w);
        return;
    }
    RemoveWorker(w, StopWorker(w));
}

bool CTaskAgent::StopWorker(CTaskWorker* w)
{
    w->Quit();
    const bool ended = w->Join(kWorkerStopWait) || w->Join(kWorkerStopWait);
    if (ended) {
        if (TaskPtr t = w->TakeCurrentTask(); t && t->IsAgentOwned())
            m_deferred.push_back(std::move(t));
    } else {
        qWarning() << "task agent: a worker of kind" << w->kind() << "did not stop; left running";
    }
    return ended;
}

void CTaskAgent::RemoveWorker(CTaskWorker* w, bool ended)
{
    m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), w), m_idle.end());
    if (m_kind4 == w)
        m_kind4 = nullptr;
    auto it = std::find_if(m_workers.begin(), m_workers.end(), [w](const auto& p) { return p.get() == w; });
    if (it == m_workers.end())
        return;
    std::unique_ptr<CTaskWorker> owned = std::move(*it);
    m_workers.erase(it);
    if (!ended)
        graveyard().add(std::move(owned)); // never destroyed while its thread runs
}

bool CTaskAgent::OnCancelKind(QueryValue* q)
{
    if (!q)
        return false;
    for (TaskQueue* queue : {&m_low, &m_normal, &m_high}) {
        for (const TaskPtr& t : *queue) {
            if (t->GetKind() == q->kind)
                t->Cancel(); // stays queued; the worker skips it
        }
    }
    if (q->includeRunning) {
        for (const auto& w : m_workers) {
            if (w->kind() != q->kind)
                continue;
            if (TaskPtr t = w->CurrentTask()) {
                w->SetStopping(false);
                t->Cancel();
            }
        }
    }
    return true;
}

void CTaskAgent::OnCancelAll()
{
    for (TaskQueue* queue : {&m_high, &m_normal, &m_low}) {
        for (TaskPtr& t : *queue) {
            t->Cancel();
            t->SignalDone();
            m_deferred.push_back(std::move(t));
        }
        queue->clear();
    }
    for (const auto& w : m_workers) {
        if (TaskPtr t = w->CurrentTask()) {
            w->SetStopping(false);
            t->Cancel();
        }
    }
}

bool CTaskAgent::OnCountTasks(QueryValue* q)
{
    if (!q)
        return false;
    int count = 0;
    for (TaskQueue* queue : {&m_low, &m_normal, &m_high})
        count += static_cast<int>(std::count_if(queue->begin(), queue->end(),
                                                [q](const TaskPtr& t) { return t->GetKind() == q->kind; }));
    for (const auto& w : m_workers) {
        if (w->kind() == q->kind && w->CurrentTask())
            ++count;
    }
    q->count = count;
    return true;
}

void CTaskAgent::PurgeFinishedTasks(bool shutdown)
{
    if (!shutdown) {
        TaskQueue keep;
        for (TaskPtr& t : m_deferred) {
            if (!t->IsReleased())
                keep.push_back(std::move(t));
        }
        m_deferred = std::move(keep); // released tasks go with the agent's last reference
        return;
    }
    DeleteQueuedTasks(m_deferred);
    DeleteQueuedTasks(m_high);
    DeleteQueuedTasks(m_normal);
    DeleteQueuedTasks(m_low);
}

void CTaskAgent::DeleteQueuedTasks(TaskQueue& queue)
{
    const bool waiting = &queue != &m_deferred;
    for (const TaskPtr& t : queue) {
        // A task that never ran is cancelled and its waiter told; an unreleased one stays its
        // owner's (the owner's reference keeps it).
        if (waiting || !t->IsReleased()) {
            if (waiting || t->GetState() < TASK_STATE_FINISHED)
                t->Cancel();
            t->SignalDone();
        }
    }
    queue.clear();
}

void CTaskAgent::OnShutdown()
{
    m_stopping = true;
    m_timerOn = false;
    for (const auto& w : m_workers) {
        if (TaskPtr t = w->CurrentTask()) {
            w->SetStopping(true);
            t->Cancel();
        }
    }
    // Stop every worker in list order, each within its bounded wait.
    std::vector<CTaskWorker*> order;
    for (const auto& w : m_workers)
        order.push_back(w.get());
    std::vector<bool> ended;
    for (CTaskWorker* w : order)
        ended.push_back(StopWorker(w));
    PurgeFinishedTasks(true);
    for (std::size_t i = 0; i < order.size(); ++i)
        RemoveWorker(order[i], ended[i]);
    m_workers.clear();
    m_idle.clear();
    m_kind4 = nullptr;
}

// ---- process-wide access ----

std::shared_ptr<CTaskAgent> GetTaskAgent()
{
    std::shared_ptr<CTaskAgent> old;
    std::lock_guard lock(g_agentMutex);
    auto& slot = agentSlot();
    if (slot && slot->IsStopping())
        slot->Join(std::chrono::seconds(5)); // its shutdown has been acknowledged: it ends now
    if (slot && slot->IsRunning() && !slot->IsStopping())
        return slot;
    if (slot && slot->IsRunning())
        return slot; // did not end in time: its messages are refused
    old = std::move(slot); // ended: a fresh agent takes its place
    auto agent = std::make_shared<CTaskAgent>();
    if (!agent->Start()) {
        qWarning() << "task agent: cannot start its thread";
        return nullptr;
    }
    slot = agent;
    return agent;
}

namespace {

int postToAgent(TaskAgentMessage message, platform::WParam wParam, std::shared_ptr<void> payload)
{
    std::shared_ptr<CTaskAgent> agent = GetTaskAgent();
    if (!agent)
        return -1;
    // A send answers once the agent has handled the message, or 0 when the agent refused it,
    // is gone, or ends while we wait.
    const MsgResult acked = agent->handle().send(static_cast<std::uint32_t>(message), wParam, 0,
                                                 std::move(payload));
    return acked == 1 ? 0 : -1;
}

} // namespace

int PostTaskAgentMessage(TaskAgentMessage message, platform::WParam wParam)
{
    return postToAgent(message, wParam, {});
}

int PostTaskAgentMessage(TaskAgentMessage message, std::shared_ptr<CTaskItem> task)
{
    if (!task)
        return -1;
    return postToAgent(message, 0, std::move(task));
}

int CurrentWorkerKind()
{
    return t_workerKind;
}

bool WaitTaskAgentEnded(std::chrono::milliseconds timeout)
{
    std::shared_ptr<CTaskAgent> agent;
    {
        std::lock_guard lock(g_agentMutex);
        agent = agentSlot();
    }
    if (!agent)
        return true;
    return agent->Join(timeout);
}

} // namespace core
