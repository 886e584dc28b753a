/*
 * Checks message passing between threads: a Receiver runs its handler on the thread that created
 * it, and handles let other threads post to it or send and wait for the answer. The test's main
 * thread is the UI thread, so its messages run only while it pumps, waits on an Event or waits in
 * a send of its own. A MessageThread brings its own queue, served either by a handler given to
 * start() or by a loop given to startLoop(). Many tests end a receiver or queue early and check
 * that waiting senders are answered and payloads freed.
 */
#include "platform/messages.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::Message;
using platform::MessageThread;
using platform::MsgResult;
using platform::Receiver;

namespace {

// Runs the UI thread's loop until the predicate holds (bounded).
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    return platform::waitUntil(done, limit);
}

} // namespace

TEST(Messages, PostFromWorkerReachesUiReceiverWithPayload)
{
    ASSERT_TRUE(platform::isUiThread());
    std::atomic<int> got{0};
    std::thread::id handledOn;
    Receiver r([&](const Message& m) -> MsgResult {
        handledOn = std::this_thread::get_id();
        // All three parts of the message enter the sum: 100 + 20 + 3 = 123. It is not 0, which
        // marks "nothing handled yet" for the pump below.
        got = m.id + int(m.wParam) + *m.data<int>();
        return 0;
    });
    auto h = r.handle();
    std::thread worker([h] { EXPECT_TRUE(h.post(100, 20, 0, std::make_shared<int>(3))); });
    worker.join();
    // The worker has ended by now, but its message still sits in the queue; the handler runs only
    // when this thread pumps.
    EXPECT_TRUE(pumpUntil([&] { return got.load() != 0; }));
    EXPECT_EQ(got.load(), 123);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(Messages, SendAnswersHandlerResultOnSameAndOtherThread)
{
    std::thread::id handledOn;
    Receiver r([&](const Message& m) -> MsgResult {
        handledOn = std::this_thread::get_id();
        // The answer uses both parameters: 5 * 2 + 1 = 11 for the direct call, 10 * 2 + 3 = 23 for
        // the worker's.
        return MsgResult(m.wParam) * 2 + m.lParam;
    });
    // Same thread: a direct call.
    EXPECT_EQ(r.handle().send(1, 5, 1), 11);
    EXPECT_EQ(handledOn, std::this_thread::get_id());

    // From a worker: the UI thread runs the handler while the worker waits.
    std::atomic<MsgResult> result{-1};
    auto h = r.handle();
    std::thread worker([&] { result = h.send(1, 10, 3); });
    // Pump first, join second. Joining at once would block the UI thread while the worker waits
    // for that same thread to answer. The -1 means no answer has come yet.
    EXPECT_TRUE(pumpUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 23);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(Messages, MessageThreadServesPostsSendsAndQuit)
{
    MessageThread t;
    std::atomic<int> posts{0};
    ASSERT_TRUE(t.start([&](const Message& m) -> MsgResult {
        if (m.id == 1)
            ++posts;
        return m.id == 2 ? MsgResult(m.wParam + 1) : 0;
    }));
    EXPECT_FALSE(t.start([](const Message&) -> MsgResult { return 0; })); // only once
    EXPECT_TRUE(t.handle().post(1));
    EXPECT_TRUE(t.handle().post(1));
    // The handler answers 41 + 1 = 42 for id 2. As the thread takes messages in order, this answer
    // also shows that both posts are done.
    EXPECT_EQ(t.handle().send(2, 41), 42); // from the UI thread: nested loop
    EXPECT_EQ(posts.load(), 2);            // posted earlier, handled first
    t.quit();
    EXPECT_TRUE(t.join(5s));
    EXPECT_FALSE(t.isRunning());
    // The handle outlives the thread's service: it can still be used, but posts are refused and a
    // send answers 0 instead of blocking.
    EXPECT_FALSE(t.handle().isAlive());
    EXPECT_FALSE(t.handle().post(1));
    EXPECT_EQ(t.handle().send(2, 1), 0);
}

TEST(Messages, MessageThreadLoopSeesTimeoutThenMessageThenQuit)
{
    MessageThread t;
    // Not locked: the loop fills it on its own thread, and the test reads it only after join().
    std::vector<MessageThread::WaitResult> seen;
    std::atomic<bool> timedOut{false};
    ASSERT_TRUE(t.startLoop([&](MessageThread& self) {
        Message m;
        for (;;) {
            const auto r = self.getMessage(m, 20ms);
            seen.push_back(r);
            if (r == MessageThread::WaitResult::Timeout)
                timedOut = true;
            if (r == MessageThread::WaitResult::Message)
                self.dispatch(m, MsgResult(m.id * 10));
            if (r == MessageThread::WaitResult::Quit)
                break;
        }
        // Quit stays sticky.
        EXPECT_EQ(self.getMessage(m, 0ms), MessageThread::WaitResult::Quit);
    }));
    // Nothing is sent before the first timeout has been seen, which makes Timeout certain to be
    // the first entry.
    EXPECT_TRUE(pumpUntil([&] { return timedOut.load(); }));
    // With startLoop() the loop answers by itself: the second argument of dispatch() is what the
    // sender gets, here 7 * 10 = 70.
    EXPECT_EQ(t.handle().send(7), 70);
    t.quit();
    ASSERT_TRUE(t.join(5s));
    // At least three, not exactly: further timeouts may fall between the message and the quit.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), MessageThread::WaitResult::Timeout);
    EXPECT_EQ(seen.back(), MessageThread::WaitResult::Quit);
    EXPECT_NE(std::find(seen.begin(), seen.end(), MessageThread::WaitResult::Message), seen.end());
}

TEST(Messages, TimedWaitKeepsItsDeadlineUnderASteadyStream)
{
    // A loop with a 20 ms tick, as the task agent has, behind a queue that stays full for
    // seconds: its ticks must still come on time, not after the queue has drained.
    constexpr int kPosted = 3000;
    MessageThread t;
    // Holds the loop back until the whole queue is filled, so the first tick already has the full
    // backlog behind it.
    platform::Event go(true);
    std::atomic<int> dispatched{0};
    std::vector<int> dispatchedAtTick;
    std::atomic<bool> done{false};
    ASSERT_TRUE(t.startLoop([&](MessageThread& self) {
        go.wait();
        auto nextTick = std::chrono::steady_clock::now() + 20ms;
        Message m;
        while (dispatchedAtTick.size() < 3) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextTick - std::chrono::steady_clock::now());
            // A deadline that has passed gives a negative rest; it is raised to 0 so that the call
            // asks for no wait at all.
            const auto r = self.getMessage(m, std::max(0ms, left));
            if (r == MessageThread::WaitResult::Quit)
                break;
            // Timeout has to come back here although messages are still waiting. Each tick notes
            // how many were dispatched before it.
            if (r == MessageThread::WaitResult::Timeout) {
                dispatchedAtTick.push_back(dispatched.load());
                nextTick = std::chrono::steady_clock::now() + 20ms;
                continue;
            }
            // Slows each message to at least 1 ms, so 3000 of them last 3 s or more, while three
            // ticks are due after about 60 ms.
            std::this_thread::sleep_for(1ms);
            self.dispatch(m, 0);
            ++dispatched;
        }
        done = true;
    }));
    for (int i = 0; i < kPosted; ++i)
        ASSERT_TRUE(t.handle().post(1));
    go.set();
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    ASSERT_TRUE(t.join(5s));
    ASSERT_EQ(dispatchedAtTick.size(), 3u);
    // The limit is 3000 / 4 = 750. Ticks on time see at most some 20 messages each, about 60 in
    // all; ticks held up by the queue would see 3000.
    EXPECT_LT(dispatchedAtTick.back(), kPosted / 4) << "the ticks waited for the queue to drain";
}

TEST(Messages, ReceiverCreatedOnMessageThreadIsServedByItsQueue)
{
    MessageThread t;
    std::atomic<std::thread::id> handledOn{};
    platform::Event ready;
    platform::ReceiverHandle inner;
    std::unique_ptr<Receiver> r;
    ASSERT_TRUE(t.startLoop([&](MessageThread& self) {
        // Created inside the loop's thread, and thereby bound to that thread's queue; the loop
        // needs no code of its own for it beyond getMessage().
        r = std::make_unique<Receiver>([&](const Message& m) -> MsgResult {
            handledOn = std::this_thread::get_id();
            return m.lParam + 1;
        });
        inner = r->handle();
        // Set after inner is assigned, since the test thread reads inner as soon as its wait ends.
        ready.set();
        Message m;
        while (self.getMessage(m) != MessageThread::WaitResult::Quit) {
        }
        // Destroyed on the thread that created it, before the loop returns; the handle is dead
        // after the join.
        r.reset();
    }));
    ASSERT_TRUE(ready.wait(5s));
    EXPECT_EQ(inner.send(5, 0, 99), 100);
    EXPECT_EQ(handledOn.load(), t.threadId());
    t.quit();
    ASSERT_TRUE(t.join(5s));
    EXPECT_FALSE(inner.isAlive());
}

TEST(Messages, UiWaitingForWorkerServesWorkersSendMeanwhile)
{
    // The UI thread sends to a worker, whose handler sends back to the UI before answering.
    std::atomic<int> uiHandled{0};
    Receiver ui([&](const Message& m) -> MsgResult {
        ++uiHandled;
        return MsgResult(m.wParam) + 1;
    });
    auto uiHandle = ui.handle();
    MessageThread worker;
    ASSERT_TRUE(worker.start([uiHandle](const Message& m) -> MsgResult {
        return uiHandle.send(9, m.wParam) * 10; // would deadlock without the nested loop
    }));
    // The 4 goes to the worker, on to the UI handler, which answers 5, and comes back as 5 * 10 =
    // 50.
    EXPECT_EQ(worker.handle().send(1, 4), 50);
    EXPECT_EQ(uiHandled.load(), 1);

    // Event::wait on the UI thread also serves the worker's send.
    platform::Event done;
    std::atomic<MsgResult> answer{0};
    std::thread other([&] {
        // The answer is stored before the event is set. The UI thread's wait must run the handler
        // in between, or the send would never return and the wait would time out.
        answer = uiHandle.send(9, 6);
        done.set();
    });
    EXPECT_TRUE(done.wait(5s));
    other.join();
    EXPECT_EQ(answer.load(), 7);
}

TEST(Messages, SendToReceiverThatDiesWhileSenderWaitsAnswersZero)
{
    // A worker thread's receiver is destroyed while the UI thread's send is queued behind a
    // slow message.
    MessageThread t;
    platform::Event ready, release;
    std::unique_ptr<Receiver> r;
    platform::ReceiverHandle h;
    ASSERT_TRUE(t.startLoop([&](MessageThread& self) {
        r = std::make_unique<Receiver>([](const Message&) -> MsgResult { return 5; });
        h = r->handle();
        ready.set();
        Message m;
        // Takes the post off the queue without dispatching it; the loop is then busy until release
        // is set.
        self.getMessage(m);      // the "slow" post
        release.wait(5s);        // meanwhile the send queues up for r
        r.reset();               // r dies with the send pending
        while (self.getMessage(m) != MessageThread::WaitResult::Quit) {
        }
    }));
    ASSERT_TRUE(ready.wait(5s));
    ASSERT_TRUE(t.handle().post(1));
    std::atomic<MsgResult> result{-1};
    // The handler would answer 5, so a result of 0 shows that it never ran and that the sender was
    // woken by the receiver's end.
    std::thread sender([&] { result = h.send(3); });
    // Give the send time to queue, then let the loop destroy the receiver.
    std::this_thread::sleep_for(50ms);
    release.set();
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(h.isAlive());
    EXPECT_EQ(h.send(3), 0);
    // sendTimeout() can tell failure from an answer of 0: it gives no value, where send() gives a
    // plain 0.
    EXPECT_EQ(h.sendTimeout(100ms, 3), std::nullopt);
    t.quit();
    EXPECT_TRUE(t.join(5s));
}

TEST(Messages, SendToUiReceiverDestroyedBeforeItRunsAnswersZero)
{
    auto r = std::make_unique<Receiver>([](const Message&) -> MsgResult { return 8; });
    auto h = r->handle();
    std::atomic<MsgResult> result{-1};
    std::atomic<bool> started{false};
    std::thread sender([&] {
        started = true;
        result = h.send(1);
    });
    // Yielding does not pump messages, so the send cannot be handled while this thread waits for
    // the sender to start.
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(30ms); // the send is queued; the UI loop has not run it
    // The sender is blocked in send() and this thread is about to join it, so destroying the
    // receiver has to release it.
    r.reset();
    sender.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(Messages, PostToDeadReceiverOrClosedQueueFreesPayload)
{
    auto payload = std::make_shared<int>(1);
    // A weak pointer does not keep the payload alive. It expires once the message, the last owner
    // after the move, lets go.
    std::weak_ptr<int> watch = payload;
    platform::ReceiverHandle h;
    {
        Receiver r([](const Message&) -> MsgResult { return 0; });
        h = r.handle();
    }
    EXPECT_FALSE(h.post(1, 0, 0, std::move(payload)));
    EXPECT_TRUE(watch.expired());

    // Queued but never handled: freed when the receiver goes.
    auto queued = std::make_shared<int>(2);
    watch = queued;
    {
        Receiver r([](const Message&) -> MsgResult { return 0; });
        EXPECT_TRUE(r.handle().post(1, 0, 0, std::move(queued)));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());

    // A closed queue refuses posts.
    MessageThread t;
    ASSERT_TRUE(t.start([](const Message&) -> MsgResult { return 0; }));
    t.closeQueue();
    auto refused = std::make_shared<int>(3);
    watch = refused;
    EXPECT_FALSE(t.handle().post(1, 0, 0, std::move(refused)));
    EXPECT_TRUE(watch.expired());

    EXPECT_FALSE(platform::ReceiverHandle().post(1));
    EXPECT_EQ(platform::ReceiverHandle().send(1), 0);
}

TEST(Messages, PostsQueuedOnAMessageThreadAreFreedWhenItEnds)
{
    auto payload = std::make_shared<int>(1);
    std::weak_ptr<int> watch = payload;
    {
        MessageThread t;
        EXPECT_TRUE(t.handle().post(1, 0, 0, std::move(payload))); // queued before start
        // The body quits without fetching anything, so the message posted before the start is
        // still queued when the thread ends.
        ASSERT_TRUE(t.startLoop([](MessageThread& self) { self.quit(); }));
        EXPECT_TRUE(t.join(5s));
    }
    EXPECT_TRUE(watch.expired());
}

TEST(Messages, SendTimeoutGivesUpAndSkipsTheStaleMessage)
{
    MessageThread t;
    platform::Event release;
    std::atomic<int> runs{0};
    ASSERT_TRUE(t.start([&](const Message& m) -> MsgResult {
        // Id 1 keeps the thread busy, so the send of id 2 runs out of its 30 ms while still
        // queued.
        if (m.id == 1)
            release.wait(5s);
        else
            ++runs;
        return 1;
    }));
    ASSERT_TRUE(t.handle().post(1));
    EXPECT_EQ(t.handle().sendTimeout(30ms, 2), std::nullopt);
    release.set();
    // Id 3 was queued behind id 2. Its answer means the queue has got past id 2, so the count
    // below is final: 1 for id 3 alone.
    EXPECT_EQ(t.handle().sendTimeout(5s, 3), 1);
    EXPECT_EQ(runs.load(), 1); // the abandoned send did not run
}

TEST(Messages, NamedReceiversAndBroadcast)
{
    std::atomic<int> a{0}, b{0};
    platform::ReceiverHandle found;
    {
        // Each handler adds wParam to its total and answers the new total.
        Receiver ra([&](const Message& m) -> MsgResult { return a += int(m.wParam); });
        Receiver rb([&](const Message& m) -> MsgResult { return b += int(m.wParam); });
        ra.registerName("Zemtu2");
        rb.registerName("OtherWindow");
        found = platform::findReceiver("Zemtu2");
        EXPECT_TRUE(found == ra.handle());
        EXPECT_EQ(found.send(1, 2), 2);
        // The 2 is the number of receivers reached, not an answer from a handler; the handlers run
        // during the pump below. The totals become 2 + 5 = 7 for a and 5 for b.
        EXPECT_EQ(platform::broadcast(1, 5), 2);
        EXPECT_TRUE(pumpUntil([&] { return a == 7 && b == 5; }));
        // A receiver has one name at a time: taking this one also gives up "OtherWindow", as the
        // last check in the block shows.
        rb.registerName("Zemtu2"); // replaces the earlier owner of the name
        EXPECT_TRUE(platform::findReceiver("Zemtu2") == rb.handle());
        EXPECT_FALSE(platform::findReceiver("OtherWindow"));
    }
    EXPECT_FALSE(platform::findReceiver("Zemtu2"));
    EXPECT_FALSE(found.isAlive());
    EXPECT_EQ(platform::broadcast(1), 0);
}

TEST(Messages, EventsManualAndAutomatic)
{
    // The first argument chooses manual reset, the second the state at the start. A manual event
    // stays set after a successful wait until reset() is called.
    platform::Event manual(true, false);
    EXPECT_FALSE(manual.wait(10ms));
    manual.set();
    EXPECT_TRUE(manual.wait(0ms));
    EXPECT_TRUE(manual.isSet());
    manual.reset();
    EXPECT_FALSE(manual.isSet());

    platform::Event automatic(false, true);
    EXPECT_TRUE(automatic.wait(0ms));
    EXPECT_FALSE(automatic.wait(10ms)); // reset by the first waiter

    // A worker blocks until the UI sets the event.
    platform::Event go(false);
    std::atomic<bool> passed{false};
    std::thread w([&] {
        passed = go.wait(5s);
    });
    // May come before or after the worker begins to wait. The event stays set until a waiter takes
    // it, so both orders pass.
    go.set();
    w.join();
    EXPECT_TRUE(passed.load());
}
