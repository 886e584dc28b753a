// Numbered messages between windows and threads: the program's stand-in for window and
// thread messages. A receiver lives on one thread and handles (id, wParam, lParam) there.
//  - post: queues onto the receiver's thread; false when the receiver is gone or its queue
//    closed. A post owns its payload (the shared pointer travels with the message).
//  - send: runs the handler on the receiver's thread and waits for its result (a direct call
//    when the caller is on that thread). A send may point at the waiting caller's data.
//    A send to a receiver that is gone, or that goes while the send waits, answers 0.
// Receivers may register under a name ("Zemtu2" for the main window): findReceiver and
// broadcast stand in for FindWindow and HWND_BROADCAST.
// While the UI thread waits (a send to another thread, or Event::wait), it runs a nested loop
// that handles messages of this layer but no user input, so workers that send to the UI
// cannot deadlock and a click cannot start a second wait inside the first.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MsgResult = std::intptr_t;

struct Message {
    std::uint32_t id = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::shared_ptr<void> payload; // owned data of the message, may be empty

    template <class T>
    T* data() const { return static_cast<T*>(payload.get()); }
};

using MessageHandler = std::function<MsgResult(const Message&)>;

namespace detail {
struct ReceiverState;
struct HandleAccess;
}

// Names a receiver. Copyable, safe to keep after the receiver is gone (then it is dead).
class ReceiverHandle {
public:
    ReceiverHandle() = default;
    bool isAlive() const;
    explicit operator bool() const { return isAlive(); }

    bool post(std::uint32_t id, WParam w = 0, LParam l = 0, std::shared_ptr<void> payload = {}) const;
    bool post(Message message) const;
    MsgResult send(std::uint32_t id, WParam w = 0, LParam l = 0, std::shared_ptr<void> payload = {}) const;
    // Like send, but gives up after the time-out (std::nullopt when it timed out or is dead).
    std::optional<MsgResult> sendTimeout(std::chrono::milliseconds timeout, std::uint32_t id,
                                         WParam w = 0, LParam l = 0) const;

    bool operator==(const ReceiverHandle& other) const { return m_state == other.m_state; }

private:
    friend class Receiver;
    friend class MessageThread;
    friend struct detail::HandleAccess;
    explicit ReceiverHandle(std::shared_ptr<detail::ReceiverState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::ReceiverState> m_state;
};

// A receiver bound to the thread that creates it: the UI thread (or any thread running a Qt
// event loop), or a MessageThread when created inside its run function. Destroying it closes
// its queue: queued posts are dropped (their payloads freed), waiting sends answer 0.
class Receiver {
public:
    explicit Receiver(MessageHandler handler);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    ReceiverHandle handle() const;
    // Registers the receiver under a name (replacing an earlier one of that name); the name is
    // dropped when the receiver goes.
    void registerName(const QString& name);

private:
    std::shared_ptr<detail::ReceiverState> m_state;
};

ReceiverHandle findReceiver(const QString& name);
// Posts to every named receiver; answers how many took the post.
int broadcast(std::uint32_t id, WParam w = 0, LParam l = 0);

// A thread with its own message queue (the stand-in for a thread's message loop with
// PostThreadMessage and a timed MsgWaitForMultipleObjects).
class MessageThread {
public:
    enum class WaitResult { Message, Timeout, Quit };

    MessageThread();
    ~MessageThread(); // quits and joins
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Runs the handler for every message until quit (the usual loop).
    bool start(MessageHandler handler);
    // Runs a loop of the caller's own, which calls getMessage (with or without a time-out).
    bool startLoop(std::function<void(MessageThread&)> loop);

    // Inside the thread: waits for the next message. A negative time-out waits without limit;
    // once the time-out has passed the answer is Timeout, even when messages are waiting.
    WaitResult getMessage(Message& out, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Inside the thread: handles one message that getMessage gave back (answers a waiting send).
    void dispatch(const Message& message, MsgResult result);

    ReceiverHandle handle() const; // post and send to the thread's queue
    bool isRunning() const;
    std::thread::id threadId() const;

    void quit();                                   // asks the loop to end (a quit message)
    bool join(std::chrono::milliseconds timeout);  // false when the thread did not end in time
    void closeQueue();                             // later posts answer false

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An event object (manual or automatic reset). wait on the UI thread runs the nested loop
// described above; elsewhere it blocks. A negative time-out waits without limit.
class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    ~Event();
    void set();
    void reset();
    bool isSet() const;
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// True on the thread that runs the QApplication.
bool isUiThread();
// True while the UI thread waits in the nested loop (a send, Event::wait, waitUntil).
bool isUiWaiting();
// Makes a UI thread waiting in waitUntil look at its predicate now rather than at its next poll;
// for state a predicate reads that changes without a message (a list a thread leaves).
void wakeWaitingUi();
// Waits until the predicate holds or the time-out passes, running the nested loop on the UI
// thread; answers the predicate's last value.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace platform
