// The one dispatcher of background tasks: a thread of its own with three priority queues, a
// 1000 ms tick and a pool of worker threads by task kind. Other threads reach it only through
// PostTaskAgentMessage, which returns once the agent has handled the message.
#pragma once

#include "core/task_item.h"
#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

enum class TaskAgentMessage : std::uint32_t {
    WM_TASK_ADD = 1124,         // the task
    WM_TASK_RESERVED = 1125,    // ignored, never acknowledged
    WM_TASK_CANCEL_KIND = 1126, // QueryValue*: include-running flag, kind
    WM_TASK_SHUTDOWN = 1127,
    WM_TASK_CANCEL_ALL = 1128,
    WM_TASK_PAUSE = 1129,
    WM_TASK_RESUME = 1130,
    WM_TASK_WORKER_IDLE = 1131, // from a worker: its id
    WM_TASK_DONE = 1132,        // from a worker: its id
    WM_TASK_PING = 1133,        // std::uint8_t*: set to 0
    WM_TASK_COUNT = 1134,       // QueryValue*: count (out), kind
};

enum class TaskWorkerMessage : std::uint32_t {
    WM_TASK_RUN = 1134, // the task travels as the message's payload
};

struct QueryValue {
    virtual ~QueryValue() = default;
    int count = 0;
    int includeRunning = 0;
    int kind = 0;
};

// Kinds the program uses (the worker that may run a task).
enum TaskKind : int {
    TASK_KIND_GENERAL = 0,
    TASK_KIND_DATABASE = 1,
    TASK_KIND_NEWEST_WINS = 4,
    TASK_KIND_FIRST_ON_DEMAND = 10,
    TASK_KIND_PRELOAD = 19,
    TASK_KIND_COMPACTION = 20,
    TASK_KIND_BATCH_PRELOAD = 22,
};

// How many workers a kind may have at once; 0 for kinds whose workers are fixed or absent.
int OnDemandWorkerLimit(int kind);

class CTaskAgent;

// One worker thread of the agent; runs one task per WM_TASK_RUN.
class CTaskWorker {
public:
    CTaskWorker(int id, int kind, bool fixed, platform::ReceiverHandle agent);
    ~CTaskWorker();
    CTaskWorker(const CTaskWorker&) = delete;
    CTaskWorker& operator=(const CTaskWorker&) = delete;

    bool Start();
    // Queues the task on the worker's thread; false when the thread is gone.
    bool PostRun(std::shared_ptr<CTaskItem> task);
    void Quit();
    bool Join(std::chrono::milliseconds timeout);
    bool HasEnded() const;

    int id() const { return m_id; }
    int kind() const { return m_kind; }
    bool fixed() const { return m_fixed; }
    void SetStopping(bool on) { m_stopping = on; }
    bool IsStopping() const { return m_stopping.load(); }
    std::shared_ptr<CTaskItem> CurrentTask() const;
    void SetCurrentTask(std::shared_ptr<CTaskItem> task);
    std::shared_ptr<CTaskItem> TakeCurrentTask();

private:
    void ThreadMain(platform::MessageThread& thread);
    void OnRunTask(const std::shared_ptr<CTaskItem>& task);

    const int m_id;
    const int m_kind;
    const bool m_fixed;
    platform::ReceiverHandle m_agent;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::shared_ptr<CTaskItem> m_current;
    platform::MessageThread m_thread;
};

class CTaskAgent {
public:
    using TaskPtr = std::shared_ptr<CTaskItem>;
    using TaskQueue = std::deque<TaskPtr>;

    CTaskAgent();
    ~CTaskAgent();
    CTaskAgent(const CTaskAgent&) = delete;
    CTaskAgent& operator=(const CTaskAgent&) = delete;

    bool Start();
    platform::ReceiverHandle handle() const { return m_thread.handle(); }
    bool IsRunning() const { return m_thread.isRunning(); }
    bool IsStopping() const { return m_stopping.load(); }
    bool Join(std::chrono::milliseconds timeout) { return m_thread.join(timeout); }

    static constexpr std::chrono::milliseconds kTick{1000};
    static constexpr std::chrono::milliseconds kWorkerStopWait{2000}; // waited twice

private:
    void ThreadMain(platform::MessageThread& thread);
    platform::MsgResult Handle(const platform::Message& message);

    bool OnAddTask(const TaskPtr& task);
    bool OnCancelKind(QueryValue* query);
    void OnShutdown();
    void OnCancelAll();
    void OnWorkerIdle(int workerId);
    void OnTaskDone(int workerId);
    bool OnCountTasks(QueryValue* query);
    void OnTimer();

    bool DispatchToIdleWorker(const TaskPtr& task);
    void CreateWorkerForKind(int kind);
    CTaskWorker* StartWorker(int kind, bool fixed);
    bool RunOnWorker(CTaskWorker* worker, const TaskPtr& task);
    void DrainQueue(TaskQueue& queue);
    void DrainQueues();
    void EnqueueTask(const TaskPtr& task);
    bool AssignQueuedTask(CTaskWorker* worker);
    bool TakeTaskForWorker(CTaskWorker* worker, TaskQueue& queue);
    void RecycleWorker(CTaskWorker* worker);
    bool StopWorker(CTaskWorker* worker);
    void RemoveWorker(CTaskWorker* worker, bool ended);
    void PurgeFinishedTasks(bool shutdown);
    void DeleteQueuedTasks(TaskQueue& queue);
    CTaskWorker* FindWorker(int id) const;
    bool HasIdleWorker() const { return !m_idle.empty(); }

    platform::MessageThread m_thread;
    // Cleared when the agent's loop has ended; tasks keep it to know that nobody will run them.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> m_stopping{false};

    // Agent thread only.
    std::vector<std::unique_ptr<CTaskWorker>> m_workers;
    std::deque<CTaskWorker*> m_idle;
    TaskQueue m_low, m_normal, m_high, m_deferred;
    CTaskWorker* m_kind4 = nullptr;
    bool m_timerOn = false;
    bool m_paused = false;
    bool m_exitLoop = false;
    int m_nextWorkerId = 1;
};

// The agent, started on first use (or again after an earlier one has ended).
std::shared_ptr<CTaskAgent> GetTaskAgent();
// Hands a message to the agent and waits until it has handled it: 0 when acknowledged, -1 when
// the message could not be posted or the agent did not take it (it stops or has ended).
// wParam may point at the caller's QueryValue or byte, since the call waits.
int PostTaskAgentMessage(TaskAgentMessage message, platform::WParam wParam = 0);
int PostTaskAgentMessage(TaskAgentMessage message, std::shared_ptr<CTaskItem> task);
// The kind of the worker whose thread calls, -1 on any other thread.
int CurrentWorkerKind();
// After WM_TASK_SHUTDOWN: waits for the agent thread to end; true when it has (or there is none).
bool WaitTaskAgentEnded(std::chrono::milliseconds timeout);

} // namespace core
