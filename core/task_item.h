// Background tasks: the base of every piece of work that the task agent runs on a worker thread,
// and the progress variant whose owner shows a modal progress box while the work runs.
// Tasks are shared objects (std::make_shared): the agent, the worker and the owner each hold a
// reference, so a task lives as long as anyone still needs it.
#pragma once

#include "core/dialog_host.h"
#include "platform/messages.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace core {

// Task states. 4 is ours: the work ended by an exception.
enum TaskState : int {
    TASK_STATE_NEW = 0,
    TASK_STATE_QUEUED = 1,
    TASK_STATE_RUNNING = 2,
    TASK_STATE_FINISHED = 3,
    TASK_STATE_FAILED = 4,
    TASK_STATE_CANCELLED = 5,
};

// Priorities: anything other than these counts as normal.
enum TaskPriority : int {
    TASK_PRIORITY_LOW = 0,
    TASK_PRIORITY_NORMAL = 1,
    TASK_PRIORITY_HIGH = 2,
    TASK_PRIORITY_FIRST = 3, // high, ahead of every other waiting task
};

class CTaskItem : public std::enable_shared_from_this<CTaskItem> {
public:
    CTaskItem();
    virtual ~CTaskItem();
    CTaskItem(const CTaskItem&) = delete;
    CTaskItem& operator=(const CTaskItem&) = delete;

    // On the worker thread: unless cancelled, state 2, DoTask, its answer becomes the state;
    // the done event is signalled in every case.
    virtual void Run();
    // The work; answers the final state. The base answers 5 when cancelled, else 3.
    virtual int DoTask();
    // State 5: a task not yet started is skipped; running work may poll IsCancelled.
    virtual void Cancel();
    // Hands the task to the agent and waits at most `seconds` (-1: no limit) for it to end.
    // Answers the state at that moment. The owner calls Release when done with the task.
    virtual int ExecuteAndWait(int seconds);
    // Hands the task to the agent, which owns it from then on.
    virtual void Post();

    void SetState(int state);
    // Sets the state unless the task is cancelled already, in one step: the agent's queuing and
    // the start of the work never overwrite a cancel made a moment before. False when cancelled.
    bool SetStateUnlessCancelled(int state);
    int GetState() const;
    bool IsCancelled() const { return GetState() == TASK_STATE_CANCELLED; }
    void Release();
    bool IsReleased() const;
    void SetName(const QString& name);
    QString GetName() const;

    void SetKind(int kind) { m_kind = kind; }
    int GetKind() const { return m_kind; }
    void SetPriority(int priority) { m_priority = priority; }
    int GetPriority() const { return m_priority; }
    bool IsAgentOwned() const { return m_agentOwned; }

    // The end of the work (the done event, auto-reset: one waiter).
    virtual void SignalDone();
    // Waits for the done event: at most `timeout` (negative: no limit). A wait without limit also
    // ends when the agent that took the task has ended while no worker holds the task.
    bool WaitDone(std::chrono::milliseconds timeout);

    // Bookkeeping of the agent and its workers.
    void MarkHandedTo(std::shared_ptr<const std::atomic<bool>> agentAlive);
    void SetOnWorker(bool onWorker);

protected:
    // Shared by ExecuteAndWait overrides: hands the task over; false when the agent refused.
    bool HandToAgent();

private:
    mutable std::mutex m_lock;
    int m_state = TASK_STATE_NEW;
    bool m_released = false;
    bool m_onWorker = false;
    std::shared_ptr<const std::atomic<bool>> m_agentAlive;
    QString m_name = QStringLiteral("DefaultTaskName");
    int m_kind = 0;
    int m_priority = TASK_PRIORITY_NORMAL;
    bool m_agentOwned = true;
    platform::Event m_done{false, false};
};

class CTaskProgressItem : public CTaskItem {
public:
    CTaskProgressItem();

    // State 2, the work, its answer as the state (no test for cancellation); with the
    // minimum-display flag set the box stays up until a second has passed since the work began;
    // then the close handshake with the box.
    void Run() override;
    // Hands the task over, runs the progress box modally on the calling thread, then waits for
    // the work as CTaskItem::ExecuteAndWait does. No box is shown when the agent refused the task.
    int ExecuteAndWait(int seconds) override;
    // Also tells the box that the work is over.
    void SignalDone() override;

    ProgressBox& GetProgressBox() { return m_box; }
    int GetDialogResult() const { return m_dialogResult.load(); }
    void SetMinimumDisplay(bool on) { m_minimumDisplay = on; }

    // How long the box stays up at least, counted from the start of the work.
    static constexpr std::chrono::milliseconds kMinimumDisplay{1000};

private:
    ProgressBox m_box;
    std::atomic<int> m_dialogResult{0};
    std::atomic<bool> m_minimumDisplay{true};
};

} // namespace core
