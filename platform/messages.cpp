#include "platform/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting sender re-checks that its receiver is still there, and how often the
// UI thread's nested loop re-checks a predicate that nobody signals.
constexpr std::chrono::milliseconds kWaitSlice(50);
constexpr int kUiPollMs = 10;

std::atomic<int> g_uiWaiters{0};

// Makes a UI thread that waits in the nested loop look at its predicate again.
void wakeUi()
{
    if (g_uiWaiters.load() <= 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
        d->wakeUp();
}

std::optional<Clock::time_point> deadlineFor(std::chrono::milliseconds timeout)
{
    if (timeout.count() < 0)
        return std::nullopt;
    return Clock::now() + timeout;
}

// The nested loop of the UI thread: layer messages (posted events) and timers run, user input
// does not. Answers the predicate's last value.
bool uiWait(const std::function<bool()>& done, std::optional<Clock::time_point> deadline)
{
    if (done())
        return true;
    ++g_uiWaiters;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kUiPollMs);
    poll.start(); // a tick ends a blocked processEvents, so plain predicates are seen too
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (deadline && Clock::now() >= *deadline)
            break;
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    --g_uiWaiters;
    return result;
}

} // namespace

bool isUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool isUiWaiting()
{
    return g_uiWaiters.load() > 0;
}

void wakeWaitingUi()
{
    wakeUi();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = deadlineFor(timeout);
    if (isUiThread())
        return uiWait(done, deadline);
    for (;;) {
        if (done())
            return true;
        if (deadline && Clock::now() >= *deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace detail {

// The answer slot of a send. Completed once: by the handler, or with 0 when the message is
// dropped unhandled.
struct Reply {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    MsgResult result = 0;
    std::atomic<bool> abandoned{false}; // the sender gave up (sendTimeout)

    void complete(MsgResult r)
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            result = r;
        }
        cv.notify_all();
        wakeUi();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
};

struct ThreadQueue;

// One queued message. Whichever way it leaves the program (handled, dropped with its queue,
// removed with its receiver), a waiting sender gets an answer and the payload is freed.
struct Pending {
    std::shared_ptr<ReceiverState> target; // empty for the quit marker
    Message message;
    std::shared_ptr<Reply> reply;
    bool quit = false;

    ~Pending()
    {
        if (reply)
            reply->complete(0);
    }
};

// A thread's message queue (MessageThread).
struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Pending>> items;
    bool closed = false;
    bool started = false;
    bool finished = false;
    bool quitSeen = false; // only touched by the queue's thread
    std::thread::id threadId;

    // Items are destroyed outside the lock: their destructors answer senders.
    bool push(std::shared_ptr<Pending> item, const std::shared_ptr<ReceiverState>& target,
              bool allowBeforeStart);
};

thread_local std::shared_ptr<ThreadQueue> t_queue;

// The context object is deleted on its own thread; from elsewhere it is handed to that
// thread's loop.
struct ContextDeleter {
    void operator()(QObject* o) const
    {
        if (o->thread() == QThread::currentThread())
            delete o;
        else
            o->deleteLater();
    }
};
using ContextPtr = std::unique_ptr<QObject, ContextDeleter>;

struct ReceiverState {
    std::atomic<bool> alive{true};
    std::mutex mutex; // guards handler, context and name
    MessageHandler handler;
    std::thread::id owner;
    // Receivers on a Qt thread: a context object living on that thread.
    ContextPtr context;
    // Receivers on a MessageThread: its queue.
    std::shared_ptr<ThreadQueue> queue;
    QString name;

    bool onOwnerThread() const
    {
        if (queue)
            return t_queue == queue;
        return std::this_thread::get_id() == owner;
    }

    // Runs the handler on the owner thread. A copy runs, so a handler may destroy its receiver.
    MsgResult invoke(const Message& m)
    {
        MessageHandler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        return h ? h(m) : 0;
    }

    // Queues a message; false when the receiver is gone or its queue closed.
    bool enqueue(const std::shared_ptr<Pending>& item);
};

bool ThreadQueue::push(std::shared_ptr<Pending> item, const std::shared_ptr<ReceiverState>& target,
                       bool allowBeforeStart)
{
    {
        std::lock_guard lock(mutex);
        if (closed || finished || !target->alive.load() || (!started && !allowBeforeStart))
            return false;
        items.push_back(std::move(item));
    }
    cv.notify_all();
    return true;
}

bool ReceiverState::enqueue(const std::shared_ptr<Pending>& item)
{
    if (!alive.load())
        return false;
    if (queue) {
        // A send to a thread that never started would wait for nobody; a post may wait for it.
        return queue->push(item, item->target, !item->reply);
    }
    std::lock_guard lock(mutex);
    if (!alive.load() || !context)
        return false;
    std::shared_ptr<Pending> p = item;
    return QMetaObject::invokeMethod(
        context.get(),
        [p]() {
            ReceiverState* s = p->target.get();
            if (!s->alive.load() || (p->reply && p->reply->abandoned.load()))
                return;
            const MsgResult r = s->invoke(p->message);
            if (p->reply)
                p->reply->complete(r);
        },
        Qt::QueuedConnection);
}

// Waits for a send's answer; the UI thread runs the nested loop meanwhile.
std::optional<MsgResult> awaitReply(const std::shared_ptr<ReceiverState>& target,
                                    const std::shared_ptr<Reply>& reply,
                                    std::optional<Clock::time_point> deadline)
{
    if (isUiThread()) {
        uiWait([&] { return reply->isDone() || !target->alive.load(); }, deadline);
    } else {
        std::unique_lock lock(reply->mutex);
        while (!reply->done && target->alive.load()) {
            auto until = Clock::now() + kWaitSlice;
            if (deadline) {
                if (Clock::now() >= *deadline)
                    break;
                until = std::min(until, *deadline);
            }
            reply->cv.wait_until(lock, until);
        }
    }
    std::lock_guard lock(reply->mutex);
    if (reply->done)
        return reply->result;
    reply->abandoned = true;
    if (!target->alive.load())
        return MsgResult(0);
    return std::nullopt;
}

// Name registry: the stand-in for window classes found by name and broadcasts.
struct Registry {
    std::mutex mutex;
    QHash<QString, std::weak_ptr<ReceiverState>> byName;
};

Registry& registry()
{
    static Registry r;
    return r;
}

struct HandleAccess {
    static ReceiverHandle make(std::shared_ptr<ReceiverState> s) { return ReceiverHandle(std::move(s)); }
};

} // namespace detail

using detail::Pending;
using detail::ReceiverState;
using detail::Reply;

// ---- ReceiverHandle ----

bool ReceiverHandle::isAlive() const
{
    return m_state && m_state->alive.load();
}

bool ReceiverHandle::post(std::uint32_t id, WParam w, LParam l, std::shared_ptr<void> payload) const
{
    Message m;
    m.id = id;
    m.wParam = w;
    m.lParam = l;
    m.payload = std::move(payload);
    return post(std::move(m));
}

bool ReceiverHandle::post(Message message) const
{
    if (!m_state)
        return false;
    auto item = std::make_shared<Pending>();
    item->target = m_state;
    item->message = std::move(message);
    return m_state->enqueue(item);
}

MsgResult ReceiverHandle::send(std::uint32_t id, WParam w, LParam l, std::shared_ptr<void> payload) const
{
    if (!isAlive())
        return 0;
    Message m;
    m.id = id;
    m.wParam = w;
    m.lParam = l;
    m.payload = std::move(payload);
    if (m_state->onOwnerThread())
        return m_state->invoke(m);
    auto reply = std::make_shared<Reply>();
    auto item = std::make_shared<Pending>();
    item->target = m_state;
    item->message = std::move(m);
    item->reply = reply;
    if (!m_state->enqueue(item))
        return 0;
    item.reset(); // the queue owns it now
    return detail::awaitReply(m_state, reply, std::nullopt).value_or(0);
}

std::optional<MsgResult> ReceiverHandle::sendTimeout(std::chrono::milliseconds timeout, std::uint32_t id,
                                                     WParam w, LParam l) const
{
    if (!isAlive())
        return std::nullopt;
    Message m;
    m.id = id;
    m.wParam = w;
    m.lParam = l;
    if (m_state->onOwnerThread())
        return m_state->invoke(m);
    auto reply = std::make_shared<Reply>();
    auto item = std::make_shared<Pending>();
    item->target = m_state;
    item->message = std::move(m);
    item->reply = reply;
    if (!m_state->enqueue(item))
        return std::nullopt;
    item.reset();
    const auto r = detail::awaitReply(m_state, reply, deadlineFor(timeout));
    if (!m_state->alive.load() && !reply->isDone())
        return std::nullopt;
    return r;
}

// ---- Receiver ----

Receiver::Receiver(MessageHandler handler) : m_state(std::make_shared<ReceiverState>())
{
    m_state->handler = std::move(handler);
    m_state->owner = std::this_thread::get_id();
    if (detail::t_queue) {
        m_state->queue = detail::t_queue;
    } else {
        m_state->context = detail::ContextPtr(new QObject); // lives on the creating thread
    }
}

Receiver::~Receiver()
{
    detail::ContextPtr context;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->alive = false;
        context = std::move(m_state->context);
    }
    std::deque<std::shared_ptr<Pending>> dropped;
    if (m_state->queue) {
        std::lock_guard lock(m_state->queue->mutex);
        auto& items = m_state->queue->items;
        for (auto it = items.begin(); it != items.end();) {
            if ((*it)->target == m_state) {
                dropped.push_back(std::move(*it));
                it = items.erase(it);
            } else {
                ++it;
            }
        }
    }
    dropped.clear(); // answers waiting sends with 0, frees payloads
    context.reset(); // drops its queued calls: their senders get 0, their payloads are freed
    {
        auto& reg = detail::registry();
        std::lock_guard lock(reg.mutex);
        QString name;
        {
            std::lock_guard l2(m_state->mutex);
            name = m_state->name;
        }
        if (!name.isEmpty()) {
            auto it = reg.byName.find(name.toLower());
            if (it != reg.byName.end() && it->lock() == m_state)
                reg.byName.erase(it);
        }
    }
    std::lock_guard lock(m_state->mutex);
    m_state->handler = nullptr;
}

ReceiverHandle Receiver::handle() const
{
    return ReceiverHandle(m_state);
}

void Receiver::registerName(const QString& name)
{
    auto& reg = detail::registry();
    std::lock_guard lock(reg.mutex);
    QString old;
    {
        std::lock_guard l2(m_state->mutex);
        old = m_state->name;
        m_state->name = name;
    }
    if (!old.isEmpty()) {
        auto it = reg.byName.find(old.toLower());
        if (it != reg.byName.end() && it->lock() == m_state)
            reg.byName.erase(it);
    }
    if (!name.isEmpty())
        reg.byName.insert(name.toLower(), m_state);
}

ReceiverHandle findReceiver(const QString& name)
{
    auto& reg = detail::registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.byName.find(name.toLower());
    if (it == reg.byName.end())
        return {};
    auto state = it->lock();
    if (!state || !state->alive.load())
        return {};
    return detail::HandleAccess::make(state);
}

int broadcast(std::uint32_t id, WParam w, LParam l)
{
    std::vector<ReceiverHandle> targets;
    {
        auto& reg = detail::registry();
        std::lock_guard lock(reg.mutex);
        for (const auto& weak : std::as_const(reg.byName)) {
            if (auto s = weak.lock())
                targets.push_back(detail::HandleAccess::make(s));
        }
    }
    int count = 0;
    for (const auto& t : targets)
        count += t.post(id, w, l) ? 1 : 0;
    return count;
}

// ---- MessageThread ----

struct MessageThread::Impl {
    std::shared_ptr<detail::ThreadQueue> queue = std::make_shared<detail::ThreadQueue>();
    std::shared_ptr<ReceiverState> own = std::make_shared<ReceiverState>();
    std::thread thread;
    std::shared_ptr<Pending> current; // the last message getMessage handed out
    std::mutex joinMutex;

    Impl() { own->queue = queue; }

    bool launch(std::function<void(MessageThread&)> body, MessageThread& self)
    {
        {
            std::lock_guard lock(queue->mutex);
            if (queue->started)
                return false;
            queue->started = true;
        }
        thread = std::thread([this, body = std::move(body), &self]() {
            detail::t_queue = queue;
            {
                std::lock_guard lock(queue->mutex);
                queue->threadId = std::this_thread::get_id();
            }
            own->owner = std::this_thread::get_id();
            body(self);
            finish();
            detail::t_queue.reset();
        });
        return true;
    }

    // The loop ended: later posts fail, queued sends answer 0, payloads are freed.
    void finish()
    {
        current.reset();
        own->alive = false;
        std::deque<std::shared_ptr<Pending>> dropped;
        {
            std::lock_guard lock(queue->mutex);
            queue->closed = true;
            queue->finished = true;
            dropped.swap(queue->items);
        }
        queue->cv.notify_all();
        dropped.clear();
        wakeUi();
    }
};

MessageThread::MessageThread() : m_impl(std::make_unique<Impl>()) {}

MessageThread::~MessageThread()
{
    quit();
    join(std::chrono::milliseconds(-1));
}

bool MessageThread::start(MessageHandler handler)
{
    return m_impl->launch(
        [handler = std::move(handler)](MessageThread& self) {
            Message m;
            while (self.getMessage(m) != WaitResult::Quit)
                self.dispatch(m, handler ? handler(m) : 0);
        },
        *this);
}

bool MessageThread::startLoop(std::function<void(MessageThread&)> loop)
{
    return m_impl->launch(std::move(loop), *this);
}

MessageThread::WaitResult MessageThread::getMessage(Message& out, std::chrono::milliseconds timeout)
{
    auto& q = *m_impl->queue;
    m_impl->current.reset(); // a send handed out earlier and never dispatched answers 0
    if (q.quitSeen)
        return WaitResult::Quit;
    const auto deadline = deadlineFor(timeout);
    for (;;) {
        std::shared_ptr<Pending> item;
        {
            std::unique_lock lock(q.mutex);
            // The deadline wins over waiting messages: a steady stream must not starve the
            // caller's timer (the messages stay queued for the next call).
            if (deadline && Clock::now() >= *deadline)
                return WaitResult::Timeout;
            while (q.items.empty()) {
                if (deadline) {
                    if (q.cv.wait_until(lock, *deadline) == std::cv_status::timeout && q.items.empty())
                        return WaitResult::Timeout;
                } else {
                    q.cv.wait(lock);
                }
            }
            item = std::move(q.items.front());
            q.items.pop_front();
        }
        if (item->quit) {
            q.quitSeen = true;
            return WaitResult::Quit;
        }
        if (item->reply && item->reply->abandoned.load())
            continue; // the sender gave up: its pointers may be gone
        if (item->target == m_impl->own) {
            out = item->message;
            if (item->reply)
                m_impl->current = std::move(item);
            return WaitResult::Message;
        }
        // A receiver created on this thread: its handler runs here, and the wait goes on.
        if (item->target && item->target->alive.load()) {
            const MsgResult r = item->target->invoke(item->message);
            if (item->reply)
                item->reply->complete(r);
        }
        item.reset();
    }
}

void MessageThread::dispatch(const Message& message, MsgResult result)
{
    auto& cur = m_impl->current;
    if (cur && cur->reply && cur->message.id == message.id && cur->message.wParam == message.wParam
        && cur->message.lParam == message.lParam) {
        cur->reply->complete(result);
        cur.reset();
    }
}

ReceiverHandle MessageThread::handle() const
{
    return ReceiverHandle(m_impl->own);
}

bool MessageThread::isRunning() const
{
    std::lock_guard lock(m_impl->queue->mutex);
    return m_impl->queue->started && !m_impl->queue->finished;
}

std::thread::id MessageThread::threadId() const
{
    std::lock_guard lock(m_impl->queue->mutex);
    return m_impl->queue->threadId;
}

void MessageThread::quit()
{
    auto marker = std::make_shared<Pending>();
    marker->quit = true;
    {
        std::lock_guard lock(m_impl->queue->mutex);
        if (m_impl->queue->finished)
            return;
        m_impl->queue->items.push_back(std::move(marker));
    }
    m_impl->queue->cv.notify_all();
}

bool MessageThread::join(std::chrono::milliseconds timeout)
{
    std::lock_guard joinLock(m_impl->joinMutex);
    if (!m_impl->thread.joinable())
        return true;
    if (m_impl->thread.get_id() == std::this_thread::get_id())
        return false;
    auto& q = *m_impl->queue;
    auto finished = [&q] {
        std::lock_guard lock(q.mutex);
        return q.finished;
    };
    if (isUiThread()) {
        // The thread may send to the UI while it ends.
        if (!uiWait(finished, deadlineFor(timeout)))
            return false;
    } else {
        std::unique_lock lock(q.mutex);
        if (timeout.count() < 0)
            q.cv.wait(lock, [&q] { return q.finished; });
        else if (!q.cv.wait_for(lock, timeout, [&q] { return q.finished; }))
            return false;
    }
    m_impl->thread.join();
    return true;
}

void MessageThread::closeQueue()
{
    std::lock_guard lock(m_impl->queue->mutex);
    m_impl->queue->closed = true;
}

// ---- Event ----

struct Event::Impl {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool manual;
    bool set;

    // Takes the signal (an automatic event resets as one waiter passes).
    bool tryTake()
    {
        std::lock_guard lock(mutex);
        if (!set)
            return false;
        if (!manual)
            set = false;
        return true;
    }
};

Event::Event(bool manualReset, bool initiallySet) : m_impl(std::make_unique<Impl>())
{
    m_impl->manual = manualReset;
    m_impl->set = initiallySet;
}

Event::~Event() = default;

void Event::set()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->set = true;
    }
    if (m_impl->manual)
        m_impl->cv.notify_all();
    else
        m_impl->cv.notify_one();
    wakeUi();
}

void Event::reset()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->set = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->set;
}

bool Event::wait(std::chrono::milliseconds timeout)
{
    if (isUiThread())
        return uiWait([this] { return m_impl->tryTake(); }, deadlineFor(timeout));
    std::unique_lock lock(m_impl->mutex);
    auto ready = [this] { return m_impl->set; };
    if (timeout.count() < 0)
        m_impl->cv.wait(lock, ready);
    else if (!m_impl->cv.wait_for(lock, timeout, ready))
        return false;
    if (!m_impl->manual)
        m_impl->set = false;
    return true;
}

} // namespace platform
