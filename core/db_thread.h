// The database thread: every operation on the news, watch, library and credential stores runs
// here, one at a time. Callers go through DoDbAction (waits) or DoDbActionAsync (does not);
// both pass the task agent's single database worker, which posts the operation to this thread
// and waits for the handler's signal.
#pragma once

#include "core/db_operations.h"
#include "core/db_status.h"
#include "core/task_item.h"
#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace core {

// The caller's side of one operation: the handler's result and the done signal. The database
// thread claims the operation before its handler runs; a caller that gives up can only do so
// before that, so a record is never written after its owner stopped waiting.
class CDbEvent {
public:
    explicit CDbEvent(std::intptr_t extra = 0) : m_extra(extra) {}
    CDbEvent(const CDbEvent&) = delete;
    CDbEvent& operator=(const CDbEvent&) = delete;

    std::intptr_t extra() const { return m_extra; }
    int result() const;

    // Database thread: takes the operation; false when the caller has given up.
    bool Claim();
    // Database thread: the handler's answer; signals the caller (once).
    void Complete(int result);
    // Caller: gives up an operation not yet taken; false when it runs or has run.
    bool Abandon();
    // Caller: waits until completed. `giveUp` is asked now and then whether the operation can
    // still come; when it says no and the operation was not taken, the wait ends with 0.
    int Wait(const std::function<bool()>& giveUp);

private:
    enum class Phase { Pending, Running, Done, Abandoned };
    const std::intptr_t m_extra;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Phase m_phase = Phase::Pending;
    int m_result = 0;
};

// One operation carried through the task agent (kind 1, priority 1).
class CDbThreadTask : public CTaskItem {
public:
    CDbThreadTask(DbOperation message, platform::WParam wParam, std::intptr_t extra);
    int DoTask() override;
    int GetResult() const { return m_result.load(); }

private:
    const DbOperation m_message;
    const platform::WParam m_wParam;
    const std::intptr_t m_extra;
    std::atomic<int> m_result{0};
};

class CDbThread {
public:
    // The application's start-up starts the thread; false when one runs already or it fails.
    static bool Start();
    // Asks the thread to end (WM_QUIT); operations still queued are never handled, and their
    // callers get 0. A held thread ends without handling its queue.
    static void Quit();
    // Waits for the thread to end; true when it has (or none was started).
    static bool WaitEnded(std::chrono::milliseconds timeout);
    static bool IsRunning();

    // Runs one operation and waits for it. 1 when the handler ran to its end; 0 when it ended
    // by an exception, when there is no database thread or no store for the operation, or when
    // a page read (1056, 1058) failed; for 1136 the import's count. Called on the database
    // thread (from a job), the operation runs in place.
    static int DoDbAction(DbOperation message, platform::WParam wParam, std::intptr_t extra = 0);
    template <class Record>
    static int DoDbAction(DbOperation message, Record* record, std::intptr_t extra = 0)
    {
        return DoDbAction(message, reinterpret_cast<platform::WParam>(record), extra);
    }
    // Starts one operation and returns 1 at once. The record must outlive the operation.
    static int DoDbActionAsync(DbOperation message, platform::WParam wParam);
    template <class Record>
    static int DoDbActionAsync(DbOperation message, Record* record)
    {
        return DoDbActionAsync(message, reinterpret_cast<platform::WParam>(record));
    }

    // Runs a job of the core services on the database thread, between two operations (the
    // background quick checks). False when there is no database thread.
    static bool PostJob(std::function<void()> job);
    // A job that joins the thread's open commit window (see SetPendingCommit) instead of
    // closing it first. False when there is no database thread.
    static bool PostWindowJob(std::function<void()> job);
    // Database thread: a commit kept open over several jobs. `commit` runs before the next
    // message that is not a window job, when the thread has waited until `deadline`, before a
    // hold, and when the thread ends; then it is dropped. A later call replaces the deadline.
    static void SetPendingCommit(std::function<void()> commit, std::chrono::steady_clock::time_point deadline);
    // Database thread: runs the pending commit now (nothing when there is none).
    static void RunPendingCommit();
    // For work beside the thread that must give way to it (any thread): a stamp that changes
    // whenever the thread takes or ends a message or a commit window, and how long it has been
    // idle (0 while it works or holds a window open; since the process started when it never ran).
    static std::uint64_t ActivityStamp();
    static std::chrono::milliseconds IdleFor();
    // Runs a job on the database thread and waits for it: directly when called there or when no
    // database thread runs. False when the thread ended before the job could run.
    static bool RunJob(const std::function<void()>& job);

    // Holding: the operation in hand finishes (HoldOperations returns after it), later ones wait
    // in their queue, in order, until ResumeOperations.
    static void HoldOperations();
    static void ResumeOperations();
    static bool IsHeld();
};

} // namespace core
