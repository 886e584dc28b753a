/*
 * Runs posted jobs one at a time on a detached thread that shares a State with the StoreWorker
 * object. Post adds to the queue, run() takes from it, and Drain and WaitBelow compare two
 * counters under the same mutex. Across all workers, g_busy counts unfinished jobs and open
 * transactions, which is what AllIdle reads.
 */
#include "core/store_worker.h"

#include "core/sqlite_connection.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace core {

namespace {

// Jobs queued or running in every worker, plus the transactions they hold open.
std::atomic<int> g_busy{0};

thread_local bool t_onWorker = false;
thread_local bool t_holdingOpen = false;

} // namespace

struct StoreWorker::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool finished = false;
    // posted minus ran is the number of jobs queued or running: 5 posted and 3 run leaves 2.
    std::uint64_t posted = 0; // jobs posted so far
    std::uint64_t ran = 0;    // jobs run so far

    void run()
    {
        t_onWorker = true;
        pthread_setname_np(pthread_self(), "store-worker");
        KeptConnections kept;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return finished || !jobs.empty(); });
                // Finishing does not discard work: the loop ends only when the queue is empty as
                // well.
                if (jobs.empty())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                job();
            } catch (...) {
                qWarning() << "store worker: a job failed";
            }
            // Frees what the job captured before it counts as done, so a caller back from Drain
            // finds it released.
            job = nullptr;
            g_busy.fetch_sub(1);
            {
                std::lock_guard lock(mutex);
                ++ran;
            }
            // Waiters in Drain and WaitBelow share this condition variable with the thread, so all
            // are woken.
            cv.notify_all();
        }
        // A transaction still open would hold the file's lock with nobody to end it.
        if (t_holdingOpen)
            SetHoldingOpen(false);
        t_onWorker = false;
    }
};

std::shared_ptr<StoreWorker> StoreWorker::Start()
{
    auto state = std::make_shared<State>();
    // The thread owns the state: it may outlive the worker object by its last jobs.
    std::thread([state] { state->run(); }).detach();
    return std::shared_ptr<StoreWorker>(new StoreWorker(std::move(state)));
}

StoreWorker::StoreWorker(std::shared_ptr<State> state) : m_state(std::move(state)) {}

StoreWorker::~StoreWorker()
{
    // Does not wait for the thread; jobs already queued still run.
    Finish();
}

bool StoreWorker::Post(std::function<void()> job)
{
    if (!job)
        return false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished)
            return false;
        // Raised before the job becomes visible to the thread, so the matching decrement cannot
        // come first.
        g_busy.fetch_add(1);
        m_state->jobs.push_back(std::move(job));
        ++m_state->posted;
    }
    m_state->cv.notify_all();
    return true;
}

bool StoreWorker::Drain(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock lock(m_state->mutex);
    // Fixed on entry, so jobs posted during the wait do not prolong it.
    const std::uint64_t target = m_state->posted;
    return m_state->cv.wait_for(lock, timeout, [this, target] { return m_state->ran >= target; });
}

bool StoreWorker::WaitBelow(int jobs, std::chrono::steady_clock::duration timeout)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->cv.wait_for(lock, timeout, [this, jobs] {
        // A limit of 0 or less counts as 1, which waits until nothing is left.
        return m_state->posted - m_state->ran < std::uint64_t(std::max(jobs, 1));
    });
}

void StoreWorker::Finish()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->finished = true;
    }
    m_state->cv.notify_all();
}

void StoreWorker::SetHoldingOpen(bool open)
{
    // Repeating the same state changes nothing, so each thread adds at most one to g_busy here.
    if (!t_onWorker || open == t_holdingOpen)
        return;
    t_holdingOpen = open;
    if (open)
        g_busy.fetch_add(1);
    else
        g_busy.fetch_sub(1);
}

bool StoreWorker::AllIdle()
{
    return g_busy.load() == 0;
}

bool StoreWorker::OnWorker()
{
    return t_onWorker;
}

} // namespace core
