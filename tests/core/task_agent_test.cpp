/*
 * Drives the task agent from outside: tasks are posted or waited for, messages steer the agent,
 * and the outcome is read from task states, thread counts and a scripted dialog host. Gates hold
 * tasks inside their work, which keeps workers busy and the queue predictable; flags set by the
 * work tell when it has started. The TaskAgent tests shut the agent down afterwards, so the next
 * one gets a fresh agent, while the TaskItem tests call the objects directly. In the work
 * functions a return of 3 ends a task as finished and 5 as cancelled.
 */
#include "tests/core/task_test_support.h"

#include <QDir>

#include <thread>

using namespace tasktest;
using namespace std::chrono_literals;
using core::CTaskItem;
using core::PostTaskAgentMessage;
using core::QueryValue;
using core::TaskAgentMessage;

namespace {

using Clock = std::chrono::steady_clock;

// A task that holds its worker until the gate opens; it records when it starts.
std::shared_ptr<FnTask> blocker(Gate gate, std::atomic<bool>* started = nullptr, int kind = 0)
{
    // The work keeps its own copy of the gate, so it can still wait after the caller's copy is
    // gone. The 20 second limit frees the worker even if a failed test leaves the gate shut.
    return makeTask(
        [gate, started](FnTask&) {
            if (started)
                *started = true;
            gate.wait(20s);
            return 3;
        },
        kind);
}

std::shared_ptr<FnTask> recorder(Journal& journal, int value, int kind = 0, int priority = 1)
{
    return makeTask(
        [&journal, value](FnTask&) {
            journal.add(value);
            return 3;
        },
        kind, priority);
}

int threadCount()
{
    // On Linux this folder has one entry per thread of the whole process, test framework included,
    // so only the difference between two counts tells something about the agent.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int countKind(int kind)
{
    QueryValue q;
    q.kind = kind;
    // The agent writes the count through a pointer to this local, so the message has to be handled
    // before the call returns.
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_COUNT, reinterpret_cast<platform::WParam>(&q)), 0);
    return q.count;
}

// Both general workers busy: a holds the first until gateA opens, b the second until gateB.
struct BusyGeneralWorkers {
    Gate gateA, gateB;
    std::atomic<bool> startedA{false}, startedB{false};
    BusyGeneralWorkers()
    {
        blocker(gateA, &startedA)->Post();
        // Waiting for both starts makes sure that no general worker is idle: a kind 0 task posted
        // afterwards stays queued until a gate opens.
        EXPECT_TRUE(waitFor([this] { return startedA.load(); }));
        blocker(gateB, &startedB)->Post();
        EXPECT_TRUE(waitFor([this] { return startedB.load(); }));
    }
    ~BusyGeneralWorkers()
    {
        // Runs when the test body ends, before the fixture's shutdown, which would otherwise have
        // to deal with workers still held at their gates.
        gateA.open();
        gateB.open();
    }
};

} // namespace

class TaskAgent : public AgentTest {};

TEST_F(TaskAgent, WaitedTaskRunsOnWorkerAndFinishes)
{
    std::thread::id ranOn;
    auto t = makeTask([&ranOn](FnTask&) {
        ranOn = std::this_thread::get_id();
        return 3;
    });
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(t->GetName(), QStringLiteral("DefaultTaskName"));
    t->Release();
}

TEST_F(TaskAgent, HigherPrioritiesRunFirstAndUnknownCountsAsNormal)
{
    BusyGeneralWorkers busy;
    Journal order;
    // 7 is not a priority: it counts as normal and so runs after 2 and before 0.
    recorder(order, 0, 0, 0)->Post();
    recorder(order, 7, 0, 7)->Post();
    recorder(order, 1, 0, 1)->Post();
    recorder(order, 2, 0, 2)->Post();
    recorder(order, 3, 0, 3)->Post();
    busy.gateA.open(); // one worker drains the queue, so the order is exact
    ASSERT_TRUE(waitFor([&] { return order.size() == 5; }));
    // 7 comes before 1 because both count as normal and 7 was posted first: equal priorities run
    // in the order of posting.
    EXPECT_EQ(order.items(), (std::vector<int>{3, 2, 7, 1, 0}));
}

TEST_F(TaskAgent, CancelledWhileQueuedEndsCancelledWithoutWork)
{
    BusyGeneralWorkers busy;
    auto t = makeTask();
    std::thread helper([&] {
        // ExecuteAndWait blocks the test thread, so a helper does the cancelling. It waits for the
        // queued state first and opens the gate last, so the worker that becomes free meets a task
        // already cancelled.
        while (t->GetState() != core::TASK_STATE_QUEUED)
            std::this_thread::sleep_for(5ms);
        t->Cancel();
        busy.gateA.open();
    });
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_CANCELLED);
    helper.join();
    EXPECT_FALSE(t->ran.load());
    t->Release();
}

// A cancel made while the task is on its way to the agent (a job cancelled while it still
// posts its parts) is not overwritten by the queuing: the work never runs.
TEST_F(TaskAgent, CancelledBeforeTheAgentTookItEndsCancelledWithoutWork)
{
    auto t = makeTask();
    t->Cancel();
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_CANCELLED);
    EXPECT_FALSE(t->ran.load());
    t->Release();
}

TEST_F(TaskAgent, TimedWaitAnswersStateWhenTimeIsUp)
{
    auto t = makeTask([](FnTask& self) {
        for (int i = 0; i < 500 && !self.IsCancelled(); ++i)
            std::this_thread::sleep_for(10ms);
        return 3;
    });
    const auto start = Clock::now();
    // Left alone the work lasts 500 times 10 ms, about 5 s. An answer under 4 s with the state
    // still running therefore comes from the 2 second limit, not from the end of the work.
    EXPECT_EQ(t->ExecuteAndWait(2), core::TASK_STATE_RUNNING);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 4s);
    // The time limit ends the wait, not the task; this cancel stops its loop at the next check of
    // the flag.
    t->Cancel();
    t->Release();
}

TEST_F(TaskAgent, ThrowingWorkEndsFailedAndWakesWaiterWorkerStaysUsable)
{
    auto bad = makeTask([](FnTask&) -> int { throw std::runtime_error("broken"); });
    EXPECT_EQ(bad->ExecuteAndWait(-1), core::TASK_STATE_FAILED);
    bad->Release();
    // An int is not a std::exception, so the worker must catch everything to pass this.
    auto bad2 = makeTask([](FnTask&) -> int { throw 42; });
    EXPECT_EQ(bad2->ExecuteAndWait(-1), core::TASK_STATE_FAILED);
    bad2->Release();
    // Both general workers still run tasks.
    for (int i = 0; i < 3; ++i) {
        auto good = makeTask();
        EXPECT_EQ(good->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
        good->Release();
    }
}

TEST_F(TaskAgent, PostedTaskIsFreedAfterItRunsWaitedOneOnlyAfterRelease)
{
    std::weak_ptr<FnTask> posted;
    {
        auto t = makeTask();
        // The weak pointer watches the task without owning it. The block ends the test's own
        // reference, so what remains belongs to the agent, which must let go after the run.
        posted = t;
        t->Post();
    }
    EXPECT_TRUE(waitFor([&] { return posted.expired(); }, 5s));

    auto waited = makeTask();
    std::weak_ptr<FnTask> w = waited;
    EXPECT_EQ(waited->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    waitFor([] { return false; }, 2500ms); // two purges pass
    EXPECT_GT(w.use_count(), 1) << "the agent let go of a task its owner still holds";
    // The agent holds its reference to a waited task until this call; dropping the test's own
    // pointer alone would not free it.
    waited->Release();
    waited.reset();
    EXPECT_TRUE(waitFor([&] { return w.expired(); }, 5s));
}

// For kind 4 a newer post cancels the running task and drops the waiting one: running sees its
// cancel flag, first ends cancelled without doing its work, and second runs.
TEST_F(TaskAgent, NewestKindFourTaskWins)
{
    Gate gate;
    std::atomic<bool> started{false}, sawCancel{false};
    auto running = makeTask(
        [&, gate](FnTask& self) {
            started = true;
            gate.wait(20s);
            sawCancel = self.IsCancelled();
            return self.IsCancelled() ? 5 : 3;
        },
        4);
    running->Post();
    // The task must have left the queue before first is posted, otherwise it could be dropped
    // there and not reach the check of its flag.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    auto first = makeTask({}, 4);
    auto second = makeTask({}, 4);
    first->Post();
    second->Post();
    gate.open();
    ASSERT_TRUE(waitFor([&] { return second->GetState() == core::TASK_STATE_FINISHED; }));
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(second->ran.load());
    EXPECT_FALSE(first->ran.load());
    EXPECT_EQ(first->GetState(), core::TASK_STATE_CANCELLED);
    EXPECT_TRUE(first->WaitDone(0ms)) << "a dropped task must not leave a waiter hanging";
}

TEST_F(TaskAgent, OnDemandKindKeepsItsLimitAndStopsIdleWorkers)
{
    // Let the fixed workers come up first, so the thread count is settled.
    auto warm = makeTask();
    warm->ExecuteAndWait(-1);
    warm->Release();
    const int baseline = threadCount();

    Gate gate;
    std::atomic<int> running{0}, maxRunning{0};
    std::vector<std::shared_ptr<FnTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(makeTask(
            [&, gate](FnTask&) {
                const int now = ++running;
                int seen = maxRunning.load();
                // Raises the highest count without a lock. A failed exchange reloads seen, so the
                // loop retries, or stops once another thread has stored an equal or higher number:
                // with now 2 and seen 1 it stores 2.
                while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
                }
                gate.wait(20s);
                --running;
                return 3;
            },
            core::TASK_KIND_PRELOAD));
    }
    for (auto& t : tasks)
        t->Post();
    ASSERT_TRUE(waitFor([&] { return running.load() == 2; }));
    // Reaching two does not prove the limit; this pause gives a third worker time to appear.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(running.load(), 2);
    // Three tasks meet a limit of 2 for this kind: two run and one waits, so the count is 3 while
    // just two threads were added.
    EXPECT_EQ(countKind(core::TASK_KIND_PRELOAD), 3);
    EXPECT_EQ(threadCount(), baseline + 2);
    gate.open();
    ASSERT_TRUE(waitFor([&] {
        for (auto& t : tasks)
            if (t->GetState() != core::TASK_STATE_FINISHED)
                return false;
        return true;
    }));
    EXPECT_EQ(maxRunning.load(), 2);
    EXPECT_TRUE(waitFor([&] { return threadCount() == baseline; }, 6s)) << "on-demand workers left running";
    EXPECT_EQ(countKind(core::TASK_KIND_PRELOAD), 0);
}

TEST_F(TaskAgent, CountCoversRunningAndWaitingTasksOfKind)
{
    Gate gate;
    std::vector<std::shared_ptr<FnTask>> tasks;
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i) {
        auto t = makeTask(
            [&, gate](FnTask& self) {
                ++started;
                gate.wait(20s);
                return self.IsCancelled() ? 5 : 3;
            },
            core::TASK_KIND_BATCH_PRELOAD);
        t->Post();
        tasks.push_back(t);
    }
    ASSERT_TRUE(waitFor([&] { return started.load() == 2; }));
    EXPECT_EQ(countKind(core::TASK_KIND_BATCH_PRELOAD), 3);
    EXPECT_EQ(countKind(core::TASK_KIND_PRELOAD), 0);

    // Cancelling the kind with its running tasks: the waiting one never runs.
    QueryValue q;
    q.kind = core::TASK_KIND_BATCH_PRELOAD;
    // This flags the two running tasks as well. They look at the flag after the gate, so the gate
    // may open only once the message has been handled; then they return 5.
    q.includeRunning = 1;
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_CANCEL_KIND, reinterpret_cast<platform::WParam>(&q)), 0);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return countKind(core::TASK_KIND_BATCH_PRELOAD) == 0; }));
    int ranCount = 0;
    for (auto& t : tasks) {
        ranCount += t->ran ? 1 : 0;
        EXPECT_EQ(t->GetState(), core::TASK_STATE_CANCELLED);
    }
    EXPECT_EQ(ranCount, 2);
}

TEST_F(TaskAgent, PauseLetsOnlyHighPriorityRunUntilResume)
{
    auto warm = makeTask();
    warm->ExecuteAndWait(-1);
    warm->Release();
    ASSERT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_PAUSE), 0);
    auto high = makeTask({}, 0, 2);
    auto normal = makeTask({}, 0, 1);
    const auto start = Clock::now();
    high->Post();
    normal->Post();
    ASSERT_TRUE(waitFor([&] { return high->ran.load(); }, 3s));
    EXPECT_LT(Clock::now() - start, 2500ms);
    waitFor([] { return false; }, 1500ms);
    EXPECT_FALSE(normal->ran.load());
    // A pause keeps a normal task in the queue without dropping it, so the resume can run it
    // without a new post.
    EXPECT_EQ(normal->GetState(), core::TASK_STATE_QUEUED);
    ASSERT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_RESUME), 0);
    EXPECT_TRUE(waitFor([&] { return normal->ran.load(); }, 3s));
}

TEST_F(TaskAgent, PingAndReservedMessage)
{
    // Starting from 7 shows that the agent really wrote its 0 through the pointer.
    std::uint8_t byte = 7;
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_PING, reinterpret_cast<platform::WParam>(&byte)), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_RESERVED), -1); // never acknowledged
}

TEST_F(TaskAgent, CancelAllDropsWaitingTasksAndTellsTheirWaiters)
{
    BusyGeneralWorkers busy;
    auto queued = makeTask();
    std::atomic<int> answer{-1};
    std::thread owner([&] { answer = queued->ExecuteAndWait(-1); });
    ASSERT_TRUE(waitFor([&] { return queued->GetState() == core::TASK_STATE_QUEUED; }));
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_CANCEL_ALL), 0);
    // Both gates are still shut, so no general worker can have taken the task: the join returns
    // because the cancel itself woke the waiter.
    owner.join();
    EXPECT_EQ(answer.load(), core::TASK_STATE_CANCELLED);
    EXPECT_FALSE(queued->ran.load());
    queued->Release();
}

TEST_F(TaskAgent, ShutdownIsBoundedWithStuckTaskAndAFreshAgentFollows)
{
    Gate stuckGate;
    std::atomic<bool> stuckStarted{false};
    // Ignores cancellation: its worker cannot stop in time.
    auto stuck = blocker(stuckGate, &stuckStarted);
    std::atomic<int> stuckAnswer{-1};
    std::thread stuckOwner([&] { stuckAnswer = stuck->ExecuteAndWait(-1); });
    // The stuck task must occupy one general worker before the next is posted; with both workers
    // busy the third task is sure to wait in the queue.
    ASSERT_TRUE(waitFor([&] { return stuckStarted.load(); }));

    // The other general worker runs a task that stops when cancelled.
    std::atomic<bool> otherStarted{false};
    makeTask([&](FnTask& self) {
        otherStarted = true;
        while (!self.IsCancelled())
            std::this_thread::sleep_for(5ms);
        return 5;
    })->Post();
    ASSERT_TRUE(waitFor([&] { return otherStarted.load(); }));
    auto queued = makeTask();
    std::atomic<int> queuedAnswer{-1};
    std::thread queuedOwner([&] { queuedAnswer = queued->ExecuteAndWait(-1); });
    ASSERT_TRUE(waitFor([&] { return queued->GetState() == core::TASK_STATE_QUEUED; }));

    const auto start = Clock::now();
    // Stopping both general workers: the stuck one takes its two bounded waits.
    EXPECT_EQ(PostTaskAgentMessage(TaskAgentMessage::WM_TASK_SHUTDOWN), 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, 9s);
    // The lower bound shows that the shutdown gave the stuck worker time to stop, the upper one
    // that it then went on without it.
    EXPECT_GE(elapsed, 3500ms);
    EXPECT_TRUE(core::WaitTaskAgentEnded(3s));
    queuedOwner.join();
    EXPECT_EQ(queuedAnswer.load(), core::TASK_STATE_CANCELLED);

    // The stuck task's owner still waits: its worker will signal it.
    waitFor([] { return false; }, 200ms);
    // Still -1: the shutdown is over, but it does not answer for work that is still running. This
    // owner wakes when the work returns and gets the state that its result leads to.
    EXPECT_EQ(stuckAnswer.load(), -1);
    stuckGate.open();
    stuckOwner.join();
    EXPECT_EQ(stuckAnswer.load(), core::TASK_STATE_FINISHED); // its work ignored the cancel
    stuck->Release();
    queued->Release();

    // A new task after the shutdown starts a fresh agent.
    auto next = makeTask();
    EXPECT_EQ(next->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    next->Release();
}

TEST_F(TaskAgent, TaskNotMadeSharedIsRefusedWithoutWaiting)
{
    // The agent keeps a task alive through a shared pointer, which an object on the stack does not
    // have. The call therefore returns at once with the state still new, although -1 asks for an
    // unlimited wait.
    FnTask onStack;
    const auto start = Clock::now();
    EXPECT_EQ(onStack.ExecuteAndWait(-1), core::TASK_STATE_NEW);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(onStack.ran.load());
}

// ---- progress items ----

namespace {

class ProgressTask : public core::CTaskProgressItem {
public:
    explicit ProgressTask(std::function<int()> work) : m_work(std::move(work)) {}
    int DoTask() override { return m_work(); }

private:
    std::function<int()> m_work;
};

} // namespace

TEST_F(TaskAgent, ProgressBoxStaysUpAboutASecondAndClosesByHandshake)
{
    ScriptedDialogHost host;
    core::setDialogHost(&host);
    auto t = std::make_shared<ProgressTask>([] {
        std::this_thread::sleep_for(10ms);
        return 3;
    });
    const auto start = Clock::now();
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 950ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(host.boxesRun.load(), 1);
    // The window is asked once whether it may close, sets the flag to 1 and is then closed once.
    // That close ends runProgressBox, whose result becomes the dialog result.
    EXPECT_EQ(host.askCloseCount.load(), 1);
    EXPECT_EQ(host.closeCount.load(), 1);
    EXPECT_EQ(t->GetDialogResult(), core::IDC_BASICDIALOG_OK);
    t->Release();
}

TEST_F(TaskAgent, LongWorkKeepsTheBoxNoLongerThanTheWork)
{
    // The minimum second counts from the start of the work, so long work is not held a second more.
    ScriptedDialogHost host;
    core::setDialogHost(&host);
    auto t = std::make_shared<ProgressTask>([] {
        std::this_thread::sleep_for(1500ms);
        return 3;
    });
    const auto start = Clock::now();
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 1500ms);
    // A further second after the work would give 1500 + 1000 = 2500 ms and break this bound.
    EXPECT_LT(elapsed, 2400ms);
    EXPECT_EQ(host.closeCount.load(), 1);
    t->Release();
}

TEST_F(TaskAgent, ProgressBoxEndsWhenWorkThrowsOrBoxMissedTheHandshake)
{
    ScriptedDialogHost host;
    core::setDialogHost(&host);
    auto bad = std::make_shared<ProgressTask>([]() -> int { throw std::runtime_error("no"); });
    EXPECT_EQ(bad->ExecuteAndWait(-1), core::TASK_STATE_FAILED);
    bad->Release();

    // A box that attaches only after the work is over still ends by itself.
    core::ProgressBox box;
    // Here the work ends before a window exists, so attachWindow itself has to pass the end on;
    // otherwise waitClosed would give up after 30 s and return false.
    box.markWorkFinished();
    auto window = std::make_shared<ScriptedProgressWindow>(host);
    box.attachWindow(window);
    EXPECT_TRUE(window->waitClosed());
}

TEST_F(TaskAgent, HeadlessHostRunsProgressTaskToItsEnd)
{
    auto t = std::make_shared<ProgressTask>([] { return 3; });
    t->SetMinimumDisplay(false);
    EXPECT_EQ(t->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    t->Release();
}

TEST(TaskItem, BaseWorkAnswersFinishedOrCancelledAndRunSkipsCancelled)
{
    auto t = makeTask();
    t->Run();
    EXPECT_EQ(t->GetState(), core::TASK_STATE_FINISHED);
    EXPECT_TRUE(t->WaitDone(0ms));
    auto c = makeTask();
    c->Cancel();
    // Run is called on the test thread without an agent. For a cancelled task it skips the work
    // but still signals the done event, which a waiter depends on.
    c->Run();
    EXPECT_FALSE(c->ran.load());
    EXPECT_EQ(c->GetState(), core::TASK_STATE_CANCELLED);
    EXPECT_TRUE(c->WaitDone(0ms));
    EXPECT_FALSE(c->WaitDone(0ms)) << "the done event resets for its one waiter";
}

TEST(TaskItem, OnDemandLimits)
{
    struct Case {
        int kind;
        int limit;
    };
    // A limit of 0 means no on-demand workers, here for kinds 0, 4 and 9; the listed kinds from 10
    // on get between 1 and 5.
    for (const Case& c : {Case{0, 0}, Case{4, 0}, Case{9, 0}, Case{10, 1}, Case{11, 2}, Case{12, 2},
                          Case{13, 5}, Case{14, 1}, Case{19, 2}, Case{20, 1}, Case{22, 2}, Case{30, 1}})
        EXPECT_EQ(core::OnDemandWorkerLimit(c.kind), c.limit) << "kind " << c.kind;
}

TEST(TaskItem, HeadlessDialogHostAnswersTheDefaultButton)
{
    core::setDialogHost(nullptr);
    core::DialogHost& host = core::dialogHost();
    EXPECT_EQ(host.showBox(0, "t", "c"), core::IDC_BASICDIALOG_OK);
    EXPECT_EQ(host.showBox(2, "t", "c"), core::IDC_BASICDIALOG_OK);
    EXPECT_EQ(host.showBox(7, "t", "c"), core::IDC_BASICDIALOG_CANCEL);
    EXPECT_EQ(host.showBox(2, "t", "c", {{0, ""}, {3007, "End"}}), 3007); // a button without caption is skipped
    host.systemMessageBox("Exception", "CDbThread::OnDbUpdateRssFolder"); // logs, does not block
    ScriptedDialogHost scripted;
    core::setDialogHost(&scripted);
    EXPECT_EQ(&core::dialogHost(), &scripted);
    // This test has no fixture to reset the host, so the pointer must be cleared before scripted
    // goes out of scope.
    core::setDialogHost(nullptr);
    EXPECT_NE(&core::dialogHost(), &scripted);
}
