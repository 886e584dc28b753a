// Stopping running workers cooperatively: the add-channel workers (their list is here) and the
// refresh threads (listed in RefreshThreads() of core/shared_utils.h; a refresh thread that can
// be stopped is also a StoppableWorker). A worker's owner adds it when it starts, the worker
// removes itself when it ends and polls its stop flag (or waits on its stop event) between
// steps. Nothing here ever ends a thread from outside.
#pragma once

#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

// What the lists hold of a worker: a stop flag and a manual-reset stop event.
class StoppableWorker {
public:
    StoppableWorker() = default;
    virtual ~StoppableWorker();
    StoppableWorker(const StoppableWorker&) = delete;
    StoppableWorker& operator=(const StoppableWorker&) = delete;

    // Sets the flag and signals the event; any thread.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // Waits on the stop event; true when a stop was asked for within the time.
    bool WaitForStop(std::chrono::milliseconds timeout);

protected:
    // Runs once the flag is set, on the stopping thread: ends what the flag cannot reach.
    virtual void OnStopRequested() {}

private:
    std::atomic<bool> m_stop{false};
    platform::Event m_stopEvent{true, false};
};

class RunningWorkerList {
public:
    void Add(std::shared_ptr<StoppableWorker> worker);
    // The worker's own end; a worker not in the list is ignored.
    void Remove(const StoppableWorker* worker);
    bool Contains(const StoppableWorker* worker) const;
    int Count() const { return m_count.load(); }
    // Stops every worker in the list.
    void StopAll();
    // Stops the one worker when it is in the list; false when it is not.
    bool Stop(const StoppableWorker* worker);

    // Waits while the list is not empty, at most `rounds` times `interval`; true when it
    // emptied. On the UI thread the wait keeps handling messages.
    bool WaitEmpty(int rounds, std::chrono::milliseconds interval) const;
    // Waits until that worker has left the list, with the same bound.
    bool WaitRemoved(const StoppableWorker* worker, int rounds, std::chrono::milliseconds interval) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<StoppableWorker>> m_workers;
    std::atomic<int> m_count{0};
};

// The add-channel workers.
RunningWorkerList& AddChannelWorkers();

// The refresh threads of RefreshThreads(): how many are listed, stopping them (those that are
// StoppableWorkers), and the bounded waits for them to leave the list.
int RefreshThreadCount();
void StopRefreshThreads();
// Stops that one listed refresh thread; false when it is not listed.
bool StopRefreshThread(const StoppableWorker* worker);
bool WaitRefreshThreadsEnded(int rounds, std::chrono::milliseconds interval);
bool WaitRefreshThreadRemoved(const StoppableWorker* worker, int rounds, std::chrono::milliseconds interval);

// The bounds of the shutdown's waits: 50 and 150 rounds of 100 ms.
inline constexpr int kAddChannelStopRounds = 50;
inline constexpr int kRefreshStopRounds = 150;
inline constexpr std::chrono::milliseconds kStopRoundInterval{100};

} // namespace core
