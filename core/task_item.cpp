/*
 * Carries a task through its life on three kinds of thread. An owner hands it over with
 * ExecuteAndWait or Post, a worker calls Run, and SignalDone wakes the waiting owner. State, name
 * and the hand-over flags share one mutex, while the done event stands apart from it, so a wait
 * never blocks a state change. The progress variant puts a modal box between the hand-over and the
 * wait.
 */
#include "core/task_item.h"

#include "core/task_agent.h"

#include <QDebug>

#include <thread>

namespace core {

namespace {
// A wait without limit looks this often whether the thread that is to signal it is still there.
constexpr std::chrono::milliseconds kWaitSlice(50);
} // namespace

CTaskItem::CTaskItem() = default;
CTaskItem::~CTaskItem() = default;

void CTaskItem::Run()
{
    if (SetStateUnlessCancelled(TASK_STATE_RUNNING))
        SetState(DoTask());
    SignalDone();
}

int CTaskItem::DoTask()
{
    // Run stores this answer without testing for a cancel, so one made during the work survives
    // only if the answer repeats it.
    return IsCancelled() ? TASK_STATE_CANCELLED : TASK_STATE_FINISHED;
}

void CTaskItem::Cancel()
{
    SetState(TASK_STATE_CANCELLED);
}

bool CTaskItem::HandToAgent()
{
    std::shared_ptr<CTaskItem> self;
    try {
        // Throws when no shared_ptr owns the object, as for a task on the stack.
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        qWarning().noquote() << "task" << GetName() << "was not made as a shared object; not run";
        return false;
    }
    return PostTaskAgentMessage(TaskAgentMessage::WM_TASK_ADD, std::move(self)) == 0;
}

int CTaskItem::ExecuteAndWait(int seconds)
{
    // A refused task may never be signalled, so waiting for it without limit could hang.
    if (!HandToAgent())
        return GetState();
    // Running out of time does not stop the work: the answer may then be 2, with the task still
    // running.
    WaitDone(seconds < 0 ? std::chrono::milliseconds(-1) : std::chrono::seconds(seconds));
    return GetState();
}

void CTaskItem::Post()
{
    HandToAgent();
    Release();
}

void CTaskItem::SetState(int state)
{
    std::lock_guard lock(m_lock);
    m_state = state;
}

bool CTaskItem::SetStateUnlessCancelled(int state)
{
    std::lock_guard lock(m_lock);
    if (m_state == TASK_STATE_CANCELLED)
        return false;
    m_state = state;
    return true;
}

int CTaskItem::GetState() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

// Only sets a flag; the memory goes with the last shared reference.
void CTaskItem::Release()
{
    std::lock_guard lock(m_lock);
    m_released = true;
}

bool CTaskItem::IsReleased() const
{
    std::lock_guard lock(m_lock);
    return m_released;
}

void CTaskItem::SetName(const QString& name)
{
    std::lock_guard lock(m_lock);
    m_name = name;
}

QString CTaskItem::GetName() const
{
    std::lock_guard lock(m_lock);
    return m_name;
}

void CTaskItem::SignalDone()
{
    m_done.set();
}

void CTaskItem::MarkHandedTo(std::shared_ptr<const std::atomic<bool>> agentAlive)
{
    std::lock_guard lock(m_lock);
    m_agentAlive = std::move(agentAlive);
}

void CTaskItem::SetOnWorker(bool onWorker)
{
    std::lock_guard lock(m_lock);
    m_onWorker = onWorker;
}

bool CTaskItem::WaitDone(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeout.count() < 0;
    const auto deadline = Clock::now() + (unlimited ? std::chrono::milliseconds(0) : timeout);
    for (;;) {
        auto slice = kWaitSlice;
        if (!unlimited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return m_done.wait(std::chrono::milliseconds(0));
            // A timeout of 120 ms waits in slices of about 50, 50 and 20 ms.
            slice = std::min(slice, left);
        }
        if (m_done.wait(slice))
            return true;
        if (unlimited) {
            // Nobody will signal a task that no worker holds once its agent has ended.
            std::lock_guard lock(m_lock);
            // The last look, without waiting, catches a signal that came after the slice ended. A
            // task still on a worker is waited for, since that worker can yet signal it.
            if (m_agentAlive && !m_agentAlive->load() && !m_onWorker)
                return m_done.wait(std::chrono::milliseconds(0));
        }
    }
}

// ---- CTaskProgressItem ----

CTaskProgressItem::CTaskProgressItem()
{
    m_box.SetStyle(5);
}

void CTaskProgressItem::Run()
{
    SetState(TASK_STATE_RUNNING);
    const auto started = std::chrono::steady_clock::now();
    SetState(DoTask());
    // The box is seen for a second at least; long work has shown it long enough already.
    if (m_minimumDisplay.load()) {
        const auto shown = std::chrono::steady_clock::now() - started;
        // Work of 300 ms sleeps about 700 ms more, which also holds up the worker and the done
        // signal.
        if (shown < kMinimumDisplay)
            std::this_thread::sleep_for(kMinimumDisplay - shown);
    }
    if (std::shared_ptr<ProgressWindow> window = m_box.window()) {
        // Starts at 0, so the window stays open unless askClose agrees.
        std::uint8_t mayClose = 0;
        window->askClose(0, &mayClose);
        if (mayClose)
            window->close();
    }
    SignalDone();
}

void CTaskProgressItem::SignalDone()
{
    // Also when the work threw or the task was dropped unrun: the box must not stay up for ever.
    m_box.markWorkFinished();
    CTaskItem::SignalDone();
}

int CTaskProgressItem::ExecuteAndWait(int seconds)
{
    if (!HandToAgent())
        return GetState();
    // Blocks until the box ends, so the limit in seconds counts only from then. A done signal sent
    // meanwhile stays set for WaitDone.
    m_dialogResult = dialogHost().runProgressBox(m_box);
    WaitDone(seconds < 0 ? std::chrono::milliseconds(-1) : std::chrono::seconds(seconds));
    return GetState();
}

} // namespace core
