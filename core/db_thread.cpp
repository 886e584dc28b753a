#include "core/db_thread.h"

#include "core/db_damage.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/sqlite_connection.h"
#include "core/store_worker.h"
#include "core/task_agent.h"

#include <QDebug>

#include <algorithm>
#include <memory>

#include <pthread.h>

namespace core {

using platform::Message;
using platform::MessageThread;

namespace {

constexpr std::chrono::milliseconds kWaitSlice(50);
const QString kMainWindowName = QStringLiteral("Zemtu2");
// A job of the core services; outside the operations' numbers.
constexpr std::uint32_t kDbJobMessage = 0x7f00;
// A job that joins the open commit window.
constexpr std::uint32_t kDbWindowJobMessage = 0x7f01;

struct DbThreadState {
    MessageThread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    bool busy = false;
    bool quitRequested = false;
    // A commit window is open: a hold waits for its commit, as for an operation in hand.
    bool windowOpen = false;

    ~DbThreadState()
    {
        // Also a held thread must end (the program may exit without Quit).
        {
            std::lock_guard lock(mutex);
            quitRequested = true;
        }
        cv.notify_all();
        thread.quit();
        thread.join(std::chrono::milliseconds(-1));
    }
};

std::mutex g_mutex;
std::shared_ptr<DbThreadState> g_running; // cleared by the thread at its exit
std::shared_ptr<DbThreadState> g_last;    // the last one started, for WaitEnded

thread_local bool t_onDbThread = false;

// What a reader beside the thread (the background check) watches to give way: a stamp that moves
// whenever the thread takes or ends a message or a commit window, whether it is at work (a
// message or an open window), and when it last was.
std::atomic<std::uint64_t> g_activityStamp{0};
std::atomic<bool> g_atWork{false};
std::atomic<std::int64_t> g_lastWorkEnd{0}; // steady clock, nanoseconds

void noteWork(bool atWork)
{
    g_activityStamp.fetch_add(1);
    g_atWork = atWork;
    if (!atWork)
        g_lastWorkEnd = std::chrono::steady_clock::now().time_since_epoch().count();
}
thread_local DbThreadState* t_state = nullptr;

// The database thread's open commit window.
struct PendingCommit {
    std::function<void()> commit;
    std::chrono::steady_clock::time_point deadline;
};
thread_local PendingCommit t_pending;

void runPendingCommit()
{
    if (!t_pending.commit)
        return;
    std::function<void()> commit = std::move(t_pending.commit);
    t_pending.commit = nullptr;
    try {
        commit();
    } catch (...) {
        qWarning() << "database thread: a commit window failed";
    }
    if (t_state) {
        {
            std::lock_guard lock(t_state->mutex);
            t_state->windowOpen = false;
        }
        t_state->cv.notify_all();
    }
    noteWork(false);
}

std::shared_ptr<DbThreadState> runningThread()
{
    std::lock_guard lock(g_mutex);
    return g_running;
}

void postTimeoutNotice()
{
    if (platform::ReceiverHandle mainWindow = platform::findReceiver(kMainWindowName))
        mainWindow.post(static_cast<std::uint32_t>(DbErrorMessage::WM_DATA_ACCESS_TIMEOUT), 0, 0);
}

// Steps 2 to 4 of every handler: the store's answer becomes the caller's result and, where the
// store failed while its status word says the statement failed, the main window's notice.
void runOperation(const Message& m)
{
    auto event = std::static_pointer_cast<CDbEvent>(m.payload);
    if (event && !event->Claim())
        return; // the caller has given up before it started
    auto complete = [&event](int result) {
        if (event)
            event->Complete(result);
    };

    const DbOperationInfo* info = FindDbOperation(m.id);
    if (!info) {
        qWarning() << "database thread: unknown operation" << m.id;
        complete(0);
        return;
    }
    const DbOperationArgs args{info->op, m.wParam, event ? event->extra() : 0};
    const DbStoreHandler handler = FindDbStoreHandler(info->op);
    const DbFollowUpHandler followUp = FindDbFollowUp(info->op);
    const std::optional<DbFile> file = DbFileOf(info->status);
    auto statementFailed = [&file] {
        return file && DbStatusWord(*file).load() == DBSTATUS_STATEMENT_FAILED;
    };

    try {
        DbStoreAnswer answer;
        if (handler)
            answer = handler(args);
        if (followUp)
            followUp(args);
        if (!handler) {
            qWarning().noquote() << "database thread: no store handles" << info->name << "(" << m.id
                                 << "); the operation failed";
            complete(0);
            return;
        }
        switch (info->rule) {
        case DbFailureRule::Tested:
            if (answer.failed && statementFailed())
                postTimeoutNotice();
            complete(1);
            break;
        case DbFailureRule::Untested:
            if (statementFailed())
                postTimeoutNotice();
            complete(1);
            break;
        case DbFailureRule::Nothing:
            complete(1);
            break;
        case DbFailureRule::PageRead:
            if (!answer.failed) {
                complete(1);
                break;
            }
            if (args.extra != 0 && file)
                *reinterpret_cast<int*>(args.extra) = DbStatusWord(*file).load();
            complete(0);
            if (statementFailed())
                postTimeoutNotice();
            break;
        case DbFailureRule::OpmlImport:
            if (!answer.failed) {
                complete(1);
            } else if (statementFailed()) {
                postTimeoutNotice();
                complete(1);
            } else {
                complete(0);
            }
            break;
        case DbFailureRule::ImportCount:
            if (answer.failed && statementFailed())
                postTimeoutNotice();
            complete(answer.count);
            break;
        }
    } catch (...) {
        if (info->rule != DbFailureRule::OpmlImport)
            dialogHost().systemMessageBox(LoadText(31616), QString::fromLatin1(info->handlerName));
        complete(0);
    }
}

// The window's own jobs, and the credential look-ups that every feed's fetch makes (they read
// rows no refresh writes): a commit for each of them would undo the grouping. Anything that
// writes, or that reads items (they must not be shown before their commit), closes it first.
bool joinsWindow(std::uint32_t id)
{
    switch (id) {
    case kDbWindowJobMessage:
    case std::uint32_t(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID):
    case std::uint32_t(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL):
    case std::uint32_t(DbOperation::WM_DB_RSS_AUTH_GET_ITEMS):
    case std::uint32_t(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL):
    case std::uint32_t(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY):
        return true;
    default:
        return false;
    }
}

bool IsHeldOrQuitting(DbThreadState& state)
{
    std::lock_guard lock(state.mutex);
    return state.held || state.quitRequested;
}

void runJob(const Message& m)
{
    auto job = std::static_pointer_cast<std::function<void()>>(m.payload);
    try {
        if (job && *job)
            (*job)();
    } catch (...) {
        qWarning() << "database thread: a background job failed";
    }
}

void threadMain(DbThreadState& state, MessageThread& thread)
{
    // The store files stay open between operations, with their prepared statements; they close
    // when the thread ends.
    KeptConnections kept;
    // Named for profiles and the thread lists of the process.
    pthread_setname_np(pthread_self(), "db-thread");
    t_onDbThread = true;
    t_state = &state;
    Message m;
    for (;;) {
        std::chrono::milliseconds wait(-1);
        if (t_pending.commit) {
            const auto left = t_pending.deadline - std::chrono::steady_clock::now();
            wait = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        const MessageThread::WaitResult got = thread.getMessage(m, wait);
        if (got == MessageThread::WaitResult::Timeout) {
            runPendingCommit();
            continue;
        }
        if (got != MessageThread::WaitResult::Message)
            break;
        // Anything else than the window's own jobs comes after its commit, and so does a hold.
        if (t_pending.commit && (!joinsWindow(m.id) || IsHeldOrQuitting(state)))
            runPendingCommit();
        {
            std::unique_lock lock(state.mutex);
            state.cv.wait(lock, [&state] { return !state.held || state.quitRequested; });
            if (state.held)
                break; // asked to end while held: the queue is dropped unhandled
            state.busy = true;
        }
        noteWork(true);
        if (m.id == kDbJobMessage || m.id == kDbWindowJobMessage)
            runJob(m);
        else
            runOperation(m);
        thread.dispatch(m, 0);
        m = Message();
        {
            std::lock_guard lock(state.mutex);
            state.busy = false;
        }
        noteWork(t_pending.commit != nullptr);
        state.cv.notify_all();
    }
    // What a window holds commits before the thread ends.
    runPendingCommit();
    t_state = nullptr;
    std::lock_guard lock(g_mutex);
    if (g_running.get() == &state)
        g_running.reset();
}

} // namespace

// ---- CDbEvent ----

int CDbEvent::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

bool CDbEvent::Claim()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != Phase::Pending)
        return false;
    m_phase = Phase::Running;
    return true;
}

void CDbEvent::Complete(int result)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Done || m_phase == Phase::Abandoned)
            return;
        m_result = result;
        m_phase = Phase::Done;
    }
    m_cv.notify_all();
}

bool CDbEvent::Abandon()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != Phase::Pending)
        return false;
    m_phase = Phase::Abandoned;
    return true;
}

int CDbEvent::Wait(const std::function<bool()>& giveUp)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_cv.wait_for(lock, kWaitSlice, [this] { return m_phase == Phase::Done; }))
            return m_result;
        lock.unlock();
        const bool stop = giveUp && giveUp();
        lock.lock();
        if (stop && m_phase == Phase::Pending) {
            m_phase = Phase::Abandoned;
            return 0;
        }
        if (m_phase == Phase::Abandoned)
            return 0;
    }
}

// ---- CDbThreadTask ----

CDbThreadTask::CDbThreadTask(DbOperation message, platform::WParam wParam, std::intptr_t extra)
    : m_message(message), m_wParam(wParam), m_extra(extra)
{
    SetKind(TASK_KIND_DATABASE);
    SetPriority(TASK_PRIORITY_NORMAL);
}

int CDbThreadTask::DoTask()
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state) {
        m_result = 0;
        return TASK_STATE_FINISHED;
    }
    auto event = std::make_shared<CDbEvent>(m_extra);
    Message m;
    m.id = static_cast<std::uint32_t>(m_message);
    m.wParam = m_wParam;
    m.lParam = reinterpret_cast<platform::LParam>(event.get());
    m.payload = event;
    if (!state->thread.handle().post(std::move(m))) {
        dialogHost().systemMessageBox(LoadText(31617),
                                      QStringLiteral("CDbThread::DoDbAction"));
        m_result = 0;
        return TASK_STATE_FINISHED;
    }
    // The wait ends at the handler's signal, or when the thread has ended; at the agent's
    // shutdown (the task is cancelled) an operation not yet begun is given up.
    const platform::ReceiverHandle dbThread = state->thread.handle();
    const int result = event->Wait([this, &dbThread] { return !dbThread.isAlive() || IsCancelled(); });
    if (DbFatalErrorFlag().load() != 0 || DbOpenFailedFlag().load() != 0 || HasPendingDbNotice())
        NotifyDbError();
    m_result = result;
    return TASK_STATE_FINISHED;
}

// ---- CDbThread ----

bool CDbThread::Start()
{
    std::shared_ptr<DbThreadState> old; // an ended thread, joined outside the lock
    std::lock_guard lock(g_mutex);
    if (g_running)
        return false;
    auto state = std::make_shared<DbThreadState>();
    DbThreadState* raw = state.get();
    g_running = state;
    old = std::exchange(g_last, state);
    if (!state->thread.startLoop([raw](MessageThread& t) { threadMain(*raw, t); })) {
        g_running.reset();
        return false;
    }
    return true;
}

void CDbThread::Quit()
{
    std::shared_ptr<DbThreadState> state;
    {
        std::lock_guard lock(g_mutex);
        state = g_last;
    }
    if (!state)
        return;
    {
        std::lock_guard lock(state->mutex);
        state->quitRequested = true;
    }
    state->cv.notify_all();
    state->thread.quit();
}

bool CDbThread::WaitEnded(std::chrono::milliseconds timeout)
{
    std::shared_ptr<DbThreadState> state;
    {
        std::lock_guard lock(g_mutex);
        state = g_last;
    }
    return !state || state->thread.join(timeout);
}

bool CDbThread::IsRunning()
{
    return runningThread() != nullptr;
}

int CDbThread::DoDbAction(DbOperation message, platform::WParam wParam, std::intptr_t extra)
{
    if (t_onDbThread || StoreWorker::OnWorker()) {
        // A job of the database thread itself (a refresh's channel step), or of a store worker
        // beside it: the operation runs here, in its turn, with the same answer and notices as
        // when it comes through the queue.
        auto event = std::make_shared<CDbEvent>(extra);
        Message m;
        m.id = static_cast<std::uint32_t>(message);
        m.wParam = wParam;
        m.lParam = reinterpret_cast<platform::LParam>(event.get());
        m.payload = event;
        runOperation(m);
        if (DbFatalErrorFlag().load() != 0 || DbOpenFailedFlag().load() != 0 || HasPendingDbNotice())
            NotifyDbError();
        return event->result();
    }
    const bool ui = platform::isUiThread();
    if (ui)
        dialogHost().setWaitCursor(true);
    auto task = std::make_shared<CDbThreadTask>(message, wParam, extra);
    task->SetName(QStringLiteral("CDbThread->DoDbAction"));
    if (CurrentWorkerKind() == TASK_KIND_DATABASE) {
        // Called from a task on the database worker itself: queueing behind ourselves would
        // never end, so the operation is run here, in the same order.
        task->Run();
    } else {
        task->ExecuteAndWait(-1);
    }
    const int result = task->GetResult();
    task->Release();
    if (ui)
        dialogHost().setWaitCursor(false);
    return result;
}

int CDbThread::DoDbActionAsync(DbOperation message, platform::WParam wParam)
{
    auto task = std::make_shared<CDbThreadTask>(message, wParam, 0);
    task->SetName(QStringLiteral("CDbThread->DoDbActionAsync"));
    task->Post();
    return 1;
}

void CDbThread::HoldOperations()
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state)
        return;
    // What runs while the thread is held (a compaction, a repair) may replace the files.
    KeptConnections::Invalidate();
    {
        std::lock_guard lock(state->mutex);
        state->held = true;
    }
    // Returns once the operation in hand (if any) has finished and an open commit window has
    // committed: what runs while held may replace the files it holds.
    // The store workers' transactions end with the window that began them.
    auto idle = [&state] {
        std::lock_guard lock(state->mutex);
        return (!state->busy && !state->windowOpen && StoreWorker::AllIdle()) || !state->thread.isRunning();
    };
    if (platform::isUiThread()) {
        platform::waitUntil(idle, std::chrono::milliseconds(-1));
    } else {
        std::unique_lock lock(state->mutex);
        while ((state->busy || state->windowOpen || !StoreWorker::AllIdle()) && state->thread.isRunning())
            state->cv.wait_for(lock, kWaitSlice);
    }
}

void CDbThread::ResumeOperations()
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state)
        return;
    {
        std::lock_guard lock(state->mutex);
        state->held = false;
    }
    state->cv.notify_all();
}

bool CDbThread::IsHeld()
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->held;
}

bool CDbThread::RunJob(const std::function<void()>& job)
{
    if (!job)
        return false;
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state || t_onDbThread) {
        job();
        return true;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The caller's job is only referenced: the wait below ends only once it ran or never will.
    const bool posted = PostJob([&job, done] {
        try {
            job();
        } catch (...) {
            qWarning() << "database thread: a job failed";
        }
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->cv.notify_all();
    });
    if (!posted)
        return false;
    auto finished = [&done, &state] {
        std::lock_guard lock(done->mutex);
        return done->done || !state->thread.isRunning();
    };
    if (platform::isUiThread()) {
        platform::waitUntil(finished, std::chrono::milliseconds(-1));
    } else {
        std::unique_lock lock(done->mutex);
        while (!done->done) {
            lock.unlock();
            if (!state->thread.isRunning())
                break;
            lock.lock();
            done->cv.wait_for(lock, kWaitSlice, [&done] { return done->done; });
        }
    }
    std::lock_guard lock(done->mutex);
    return done->done;
}

bool CDbThread::PostWindowJob(std::function<void()> job)
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state || !job)
        return false;
    Message m;
    m.id = kDbWindowJobMessage;
    m.payload = std::make_shared<std::function<void()>>(std::move(job));
    return state->thread.handle().post(std::move(m));
}

void CDbThread::SetPendingCommit(std::function<void()> commit, std::chrono::steady_clock::time_point deadline)
{
    if (!t_onDbThread || !commit)
        return;
    t_pending.commit = std::move(commit);
    t_pending.deadline = deadline;
    noteWork(true);
    if (t_state) {
        std::lock_guard lock(t_state->mutex);
        t_state->windowOpen = true;
    }
}

std::uint64_t CDbThread::ActivityStamp()
{
    return g_activityStamp.load();
}

std::chrono::milliseconds CDbThread::IdleFor()
{
    if (g_atWork.load())
        return std::chrono::milliseconds(0);
    const std::int64_t end = g_lastWorkEnd.load();
    const auto since = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(end);
    return std::chrono::duration_cast<std::chrono::milliseconds>(since);
}

void CDbThread::RunPendingCommit()
{
    if (t_onDbThread)
        runPendingCommit();
}

bool CDbThread::PostJob(std::function<void()> job)
{
    std::shared_ptr<DbThreadState> state = runningThread();
    if (!state || !job)
        return false;
    Message m;
    m.id = kDbJobMessage;
    m.payload = std::make_shared<std::function<void()>>(std::move(job));
    return state->thread.handle().post(std::move(m));
}

} // namespace core
