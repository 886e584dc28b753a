// A thread of its own for one store file's share of a long run of database work, beside the
// database thread: a refresh writes its watch copies here while the database thread stores the
// next channels' items, so the two files' inserts and syncs go on at once. Its jobs run in the
// order posted; the thread keeps its connections; an operation it asks for (DoDbAction) runs in
// place, with the answer and notices it has on the database thread. A hold of the database
// thread (a compaction, a repair) waits until every worker is idle.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace core {

class StoreWorker {
public:
    // Starts the thread; it ends once Finish was called and its queue is empty.
    static std::shared_ptr<StoreWorker> Start();
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Queues a job; false once the worker was finished.
    bool Post(std::function<void()> job);
    // Waits until every job posted before it has run; false when the time ran out first.
    bool Drain(std::chrono::steady_clock::duration timeout);
    // Waits until fewer than `jobs` jobs are queued or running; false when the time ran out
    // first.
    bool WaitBelow(int jobs, std::chrono::steady_clock::duration timeout);
    // No more jobs: the thread ends once its queue is done.
    void Finish();

    // On the worker's thread: it holds a transaction open between its jobs, and a hold of the
    // database thread waits for it too. `open` false again when it ended.
    static void SetHoldingOpen(bool open);
    // No worker has a job queued or running, or a transaction open.
    static bool AllIdle();
    // The calling thread is a worker's.
    static bool OnWorker();

private:
    struct State;
    explicit StoreWorker(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace core
