/*
 * Asks workers to stop and waits, within a bound, for them to leave their list. A stop request
 * only sets a flag, signals an event and runs the worker's hook; the worker then has to end by
 * itself, and the waits watch for its removal. Add-channel workers have their own list class here,
 * while refresh threads are reached through the shared list. In both cases the list is copied
 * under its lock and the workers are called after the lock is released.
 */
#include "core/running_workers.h"

#include "core/shared_utils.h"

#include <algorithm>

namespace core {

StoppableWorker::~StoppableWorker() = default;

void StoppableWorker::RequestStop()
{
    // The flag comes first, so a thread woken by the event already finds StopRequested() true.
    m_stop.store(true);
    m_stopEvent.set();
    OnStopRequested();
}

bool StoppableWorker::WaitForStop(std::chrono::milliseconds timeout)
{
    // The flag is read as well, which catches a stop whose event was not yet set when the time ran
    // out.
    return m_stopEvent.wait(timeout) || m_stop.load();
}

void RunningWorkerList::Add(std::shared_ptr<StoppableWorker> worker)
{
    if (!worker)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_workers.begin(), m_workers.end(), worker) != m_workers.end())
        return;
    m_workers.push_back(std::move(worker));
    // Updated under the lock together with the vector, so that Count() can read it without
    // locking.
    m_count.store(int(m_workers.size()));
}

void RunningWorkerList::Remove(const StoppableWorker* worker)
{
    // Declared before the guard and so destroyed after it: if this is the last reference, the
    // worker's destructor runs with the mutex free.
    std::shared_ptr<StoppableWorker> last; // released outside the lock
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_workers.begin(), m_workers.end(),
                           [worker](const auto& w) { return w.get() == worker; });
    if (it == m_workers.end())
        return;
    last = std::move(*it);
    m_workers.erase(it);
    m_count.store(int(m_workers.size()));
}

bool RunningWorkerList::Contains(const StoppableWorker* worker) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [worker](const auto& w) { return w.get() == worker; });
}

void RunningWorkerList::StopAll()
{
    std::vector<std::shared_ptr<StoppableWorker>> workers;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps each worker alive during its call and lets a worker remove itself
        // meanwhile without a deadlock or a broken iteration.
        workers = m_workers;
    }
    for (const auto& w : workers)
        w->RequestStop();
}

bool RunningWorkerList::Stop(const StoppableWorker* worker)
{
    std::shared_ptr<StoppableWorker> found;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_workers.begin(), m_workers.end(),
                               [worker](const auto& w) { return w.get() == worker; });
        if (it == m_workers.end())
            return false;
        found = *it;
    }
    found->RequestStop();
    return true;
}

bool RunningWorkerList::WaitEmpty(int rounds, std::chrono::milliseconds interval) const
{
    // Negative rounds count as zero. 50 rounds of 100 ms allow 5 seconds.
    return platform::waitUntil([this] { return Count() == 0; }, interval * std::max(rounds, 0));
}

bool RunningWorkerList::WaitRemoved(const StoppableWorker* worker, int rounds,
                                    std::chrono::milliseconds interval) const
{
    return platform::waitUntil([this, worker] { return !Contains(worker); }, interval * std::max(rounds, 0));
}

RunningWorkerList& AddChannelWorkers()
{
    static RunningWorkerList list;
    return list;
}

namespace {

// The listed refresh threads that can be stopped, taken under the list's lock.
std::vector<std::shared_ptr<ListedThread>> listedRefreshThreads()
{
    RunningThreadList& list = RefreshThreads();
    std::lock_guard lock(list.lock);
    return list.threads;
}

bool isListed(const StoppableWorker* worker)
{
    for (const auto& t : listedRefreshThreads()) {
        // The list holds ListedThread pointers, so each is cast before its address is compared.
        if (dynamic_cast<const StoppableWorker*>(t.get()) == worker)
            return true;
    }
    return false;
}

} // namespace

int RefreshThreadCount()
{
    RunningThreadList& list = RefreshThreads();
    std::lock_guard lock(list.lock);
    // Counts threads that cannot be stopped too, so WaitRefreshThreadsEnded also waits for those.
    return int(list.threads.size());
}

void StopRefreshThreads()
{
    for (const auto& t : listedRefreshThreads()) {
        if (auto* w = dynamic_cast<StoppableWorker*>(t.get()))
            w->RequestStop();
    }
}

bool StopRefreshThread(const StoppableWorker* worker)
{
    if (!worker)
        return false;
    for (const auto& t : listedRefreshThreads()) {
        if (auto* w = dynamic_cast<StoppableWorker*>(t.get()); w && w == worker) {
            w->RequestStop();
            return true;
        }
    }
    return false;
}

bool WaitRefreshThreadsEnded(int rounds, std::chrono::milliseconds interval)
{
    return platform::waitUntil([] { return RefreshThreadCount() == 0; }, interval * std::max(rounds, 0));
}

bool WaitRefreshThreadRemoved(const StoppableWorker* worker, int rounds, std::chrono::milliseconds interval)
{
    return platform::waitUntil([worker] { return !isListed(worker); }, interval * std::max(rounds, 0));
}

} // namespace core
