/*
 * Runs the podcast downloads from one message thread, which works on the table of files, the queue
 * of waiting ids and the map of running workers. Callers pack pointers to their own variables into
 * a Request and send it; the thread fills them in, so the table needs no lock of its own. Workers
 * report slices, completion and failure as messages to the same thread, which updates the record,
 * the store and the frame. A timer tick measures rates, shares out the bandwidth and starts queued
 * files. Suspending holds back other threads' requests at a gate until the resume.
 */
#include "podcast/download/dmanager_thread.h"

#include "core/safe_file_names.h"
#include "core/settings.h"
#include "core/sqlite_connection.h"
#include "podcast/podcasts/pod_paths.h"

#include <QFileInfo>

#include <future>

namespace podcast {

namespace {

using Clock = std::chrono::steady_clock;
// onTimer adapts rates on every fourth tick, so at this length measuring happens twice a second
// and rebalancing about every two seconds.
constexpr auto kTick = std::chrono::milliseconds(500);
// The wait applies to one worker at a time: stopping several in a row can hold up the manager
// thread for this long for each of them.
constexpr auto kWorkerStopBound = std::chrono::milliseconds(2000);

// Guards only the pointer below, not the manager's own state. Callers get a copy of the shared
// pointer, so a manager may live on in their hands after StopDownloadManager has cleared it.
std::mutex g_managerLock;
std::shared_ptr<CDManagerThread> g_manager;

// A queued file counts as active although it has no worker: it must be turned to stopped at a
// restart and in stopAll just like a running one.
bool isActive(int state) { return state == DL_DOWNLOADING || state == DL_QUEUED; }

} // namespace

// One shape for the whole message table: each SendAction overload fills its own field, and the
// handler tests a pointer before using it. The pointers lead to the caller's variables and the
// Request itself is on the caller's stack, so this holds only while sending blocks until the
// message has been handled.
struct CDManagerThread::Request {
    DownloadFile* file = nullptr;
    std::vector<int>* ids = nullptr;
    std::vector<DownloadFile>* files = nullptr;
    int* count = nullptr;
    DownloadLimits limits;
    std::shared_ptr<DownloadFrameLink> frame;
    std::shared_ptr<DownloadStatusSink> tray;
};

// Not a message of the client table: the manager's own report of what a worker sent.
enum : std::uint32_t { WM_DM_INTERNAL_NONE = 0x1305 };

CDManagerThread::CDManagerThread() = default;

// Quit does its work once, so destruction after an explicit stop does nothing more.
CDManagerThread::~CDManagerThread()
{
    Quit();
}

// Blocks until the new thread has loaded the table and answers whether that worked. The promise is
// shared with the thread's function, so it lives as long as either side needs it.
bool CDManagerThread::Start()
{
    auto loaded = std::make_shared<std::promise<bool>>();
    auto answer = loaded->get_future();
    m_thread.startLoop([this, loaded](platform::MessageThread& thread) {
        if (!LoadDownloadFiles(m_files)) {
            loaded->set_value(false);
            return;
        }
        // Downloads do not restart by themselves after a restart.
        for (auto& [id, r] : m_files) {
            // Neither a worker nor a queue entry outlives the process, so a stored state of
            // downloading or queued would describe something that no longer exists.
            if (isActive(r.proc.state)) {
                r.proc.state = DL_STOPPED;
                save(r);
            }
        }
        // Answered only now, so a caller that sees true from Start has a complete table behind it.
        loaded->set_value(true);
        loop(thread);
    });
    if (!answer.get()) {
        m_thread.join(std::chrono::seconds(5));
        return false;
    }
    return true;
}

// The first call does the work and later ones return at once. The gate is opened before the thread
// is asked to end, since senders waiting in send() would otherwise stay blocked with nobody left
// to resume them.
void CDManagerThread::Quit()
{
    if (m_quitting.exchange(true))
        return;
    {
        // Taking the lock after m_quitting is set closes a gap: a sender that has just tested the
        // condition but is not yet waiting would miss the notification.
        std::lock_guard lock(m_gateLock);
        m_suspended = false;
    }
    m_gate.notify_all();
    m_thread.quit();
    m_thread.join(std::chrono::seconds(30));
}

void CDManagerThread::loop(platform::MessageThread& thread)
{
    // Dmanager.db is written after every block on disk: one connection for the thread's life.
    core::KeptConnections kept;
    // The tick is a fixed point in time, not a pause after each message: a message handled 200 ms
    // into a tick leaves a wait of 300 ms, so steady traffic does not push the timer back.
    auto next = Clock::now() + kTick;
    for (;;) {
        platform::Message msg;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // A tick that is already overdue gives a negative wait, which is raised to 0.
        const auto r = thread.getMessage(msg, std::max(wait, std::chrono::milliseconds(0)));
        if (r == platform::MessageThread::WaitResult::Quit)
            break;
        if (r == platform::MessageThread::WaitResult::Timeout) {
            onTimer();
            next += kTick;
            // Ticks missed during a long handler are dropped, not caught up. With next at 500 ms
            // and the time at 2100 ms, next becomes 1000, is still past, and is set to 2600.
            if (next < Clock::now())
                next = Clock::now() + kTick;
            continue;
        }
        platform::MsgResult result = 0;
        // An exception becomes the result 0, so the message is still dispatched and one failed
        // request does not end the thread.
        try {
            result = handle(msg);
        } catch (const std::exception&) {
            result = 0;
        }
        thread.dispatch(msg, result);
    }
    // The queue is closed before the downloads are wound down, and the table is saved last so that
    // it holds the stopped states.
    thread.closeQueue();
    stopAll();
    SaveDownloadFiles(m_files);
}

// Answers -1 when the manager is quitting or not running, otherwise the handler's result. While
// suspended, other threads wait here. Suspend and resume pass, or the gate could not be opened
// again; so do calls from the manager thread itself, which would otherwise block the loop that has
// to handle the resume.
int CDManagerThread::send(DmMessage message, Request& request)
{
    if (m_quitting.load() || !m_thread.isRunning())
        return -1;
    if (message != WM_DM_SUSPEND && message != WM_DM_RESUME && std::this_thread::get_id() != m_thread.threadId()) {
        // The lock ends with this block, before the message is sent, because handlers on the
        // manager thread take the same lock.
        std::unique_lock lock(m_gateLock);
        m_gate.wait(lock, [this] { return !m_suspended || m_quitting.load(); });
        if (m_quitting.load())
            return -1;
    }
    return int(m_thread.handle().send(message, platform::WParam(&request)));
}

int CDManagerThread::SendAction(DmMessage message, DownloadFile& file)
{
    Request r;
    r.file = &file;
    return send(message, r);
}

// The handler appends to the list and does not clear it, so the caller passes an empty one to get
// just the answer.
int CDManagerThread::SendAction(DmMessage message, std::vector<int>& ids)
{
    Request r;
    r.ids = &ids;
    return send(message, r);
}

// Even a message without arguments carries a Request, because handle() drops one whose pointer is
// null.
int CDManagerThread::SendAction(DmMessage message)
{
    Request r;
    return send(message, r);
}

int CDManagerThread::SendAction(DmMessage message, std::vector<DownloadFile>& files)
{
    Request r;
    r.files = &files;
    return send(message, r);
}

int CDManagerThread::SendAction(DmMessage message, int& count)
{
    Request r;
    r.count = &count;
    return send(message, r);
}

int CDManagerThread::SendAction(DmMessage message, const DownloadLimits& limits)
{
    Request r;
    r.limits = limits;
    return send(message, r);
}

int CDManagerThread::SendAction(DmMessage message, std::shared_ptr<DownloadFrameLink> link)
{
    Request r;
    r.frame = std::move(link);
    return send(message, r);
}

int CDManagerThread::SendAction(DmMessage message, std::shared_ptr<DownloadStatusSink> link)
{
    Request r;
    r.tray = std::move(link);
    return send(message, r);
}

// Drops the result of the store. onFileDone calls SaveDownloadFile directly because it tells the
// frame only after a successful save.
void CDManagerThread::save(const DownloadRecord& r)
{
    SaveDownloadFile(r);
}

// wParam holds a process id in a worker's report and a Request pointer in the other messages, so
// the reports must be sorted out before the cast below.
platform::MsgResult CDManagerThread::handle(const platform::Message& m)
{
    // Worker reports first: they carry their own payload.
    if (m.id == WM_DM_SLICE_DONE || m.id == WM_DM_FILE_DONE || m.id == WM_DM_FILE_FAILED) {
        const int procId = int(m.wParam);
        auto it = m_running.find(procId);
        const auto* report = m.data<WorkerReport>();
        // lParam is the address of the reporting worker. The id alone is not enough: a file
        // stopped and started again can have a new worker under the same id, and a late report of
        // the old one must not change its progress.
        if (it == m_running.end() || !report || reinterpret_cast<std::intptr_t>(it->second.get()) != m.lParam)
            return 0; // a worker that was stopped meanwhile
        if (m.id == WM_DM_SLICE_DONE)
            onSliceDone(procId, *report);
        else if (m.id == WM_DM_FILE_DONE)
            onFileDone(procId, *report);
        else
            onFileFailed(procId, *report);
        return 0;
    }
    auto* req = reinterpret_cast<Request*>(m.wParam);
    if (!req)
        return 0;
    switch (m.id) {
    // Goes straight to startFile, past the queue and the connection limit.
    case WM_DM_START_FILE:
        if (req->file)
            startFile(req->file->file_id);
        return 0;
    case WM_DM_ADD_FILE: {
        if (!req->file)
            return 0;
        DownloadRecord r;
        r.file = *req->file;
        r.proc.state = req->file->state;
        // The insert comes before the record enters the table, which is keyed by file_id; a failed
        // insert leaves table, queue and the caller's file unchanged.
        if (!InsertDownloadFile(r))
            return 0;
        r.proc.state = DL_QUEUED;
        r.PrepareProc();
        m_files[r.file.file_id] = r;
        m_queue.push_back(r.file.file_id);
        *req->file = r.file;
        startQueued(); // a free connection does not wait for the next tick
        // The caller is told queued even when startQueued has just given the file a worker.
        req->file->state = DL_QUEUED;
        return 0;
    }
    case WM_DM_REMOVE_FILE:
        if (req->file)
            removeFile(req->file->file_id);
        return 0;
    case WM_DM_STOP_FILE:
        if (req->file) {
            std::erase(m_queue, req->file->file_id);
            if (auto it = m_files.find(req->file->file_id); it != m_files.end())
                stopFile(it->second);
        }
        return 0;
    case WM_DM_RESUME_FILE:
        if (req->file)
            if (auto it = m_files.find(req->file->file_id); it != m_files.end())
                resumeFile(it->second);
        startQueued();
        return 0;
    case WM_DM_STOP_ALL:
        stopAll();
        return 0;
    case WM_DM_START_ALL:
        // Files without an owner are left alone. resumeFile only queues, so the files line up in
        // table order and the one startQueued below fills the free connections.
        for (auto& [id, r] : m_files) {
            if ((r.proc.state == DL_STOPPED || r.proc.state == 2 || r.proc.state == DL_FAILED) && r.file.HasOwner()) {
                if (m_frame)
                    m_frame->ResetDownloadInfo(r.file.ownerChannelId, r.file.ownerItemId, false);
                resumeFile(r);
            }
        }
        startQueued();
        return 0;
    case WM_DM_REMOVE_STOPPED: {
        // Copies are collected first, because removeFile erases from m_files and would invalidate
        // the iterator, and the owners are still needed afterwards for the frame.
        std::vector<DownloadRecord> gone;
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
            if (it->second.proc.state == DL_STOPPED || it->second.proc.state == 2 || it->second.proc.state == DL_FAILED)
                gone.push_back(it->second);
        for (const auto& r : gone)
            removeFile(r.file.file_id);
        for (const auto& r : gone) {
            if (!r.file.HasOwner() || !m_frame)
                continue;
            m_frame->ResetDownloadInfo(r.file.ownerChannelId, r.file.ownerItemId, true);
            m_frame->SaveTreeItem(r.file.ownerChannelId, r.file.ownerItemId);
        }
        return 0;
    }
    case WM_DM_MAKE_UNIQUE_NAME:
        if (req->file && !IsDownloadFileStored(*req->file))
            MakeUniqueName(*req->file);
        return 0;
    case WM_DM_GET_FILE:
        if (req->file && req->file->file_id > 0) {
            if (auto it = m_files.find(req->file->file_id); it != m_files.end()) {
                // An owner named by the caller replaces the one in the table, here in memory only.
                // An unknown id leaves the caller's file as it was.
                if (req->file->HasOwner()) {
                    it->second.file.ownerChannelId = req->file->ownerChannelId;
                    it->second.file.ownerItemId = req->file->ownerItemId;
                }
                it->second.PrepareProc();
                *req->file = it->second.file;
                req->file->averageRate = runningRate(it->second);
            }
        }
        return 0;
    case WM_DM_GET_ALL_FILES:
    case WM_DM_GET_ACTIVE_FILES:
        // Active means not finished here, so stopped and failed files are listed too; that is
        // wider than isActive().
        if (req->files)
            for (auto& [id, r] : m_files)
                if (m.id == WM_DM_GET_ALL_FILES || r.proc.state != DL_FINISHED) {
                    r.PrepareProc();
                    req->files->push_back(r.file);
                    req->files->back().averageRate = runningRate(r);
                }
        return 0;
    case WM_DM_GET_ACTIVE_IDS:
        if (req->ids)
            for (const auto& [id, r] : m_files)
                if (r.proc.state != DL_FINISHED)
                    req->ids->push_back(id);
        return 0;
    case WM_DM_COUNT_RUNNING:
        // Queued files are counted along with the downloading ones.
        if (req->count) {
            *req->count = 0;
            for (const auto& [id, r] : m_files)
                if (isActive(r.proc.state))
                    ++*req->count;
        }
        return 0;
    case WM_DM_SET_LIMITS: {
        const float previous = m_totalRate;
        m_connections = std::max(1, req->limits.connections);
        m_totalRate = std::max(0.0f, req->limits.totalRate);
        const int n = int(m_running.size());
        // Shares are cut at once only when the cap shrinks or when 0, which means no cap, is
        // involved. From 100 to 50 with two workers, each gets ShareOf(50, 2) now; from 50 to 100
        // they keep their shares until the next Rebalance.
        if (n > 0 && (m_totalRate == 0 || previous == 0 || m_totalRate < previous))
            for (auto& [pid, w] : m_running)
                w->allotment = ShareOf(m_totalRate, n);
        m_tick = 0;
        return 0;
    }
    case WM_DM_SET_FRAME_LINK:
        m_frame = req->frame;
        return 0;
    case WM_DM_SET_MAIN_LINK:
        m_tray = req->tray;
        return 0;
    // From here send() holds other threads back, onTimer does nothing and onSliceDone keeps
    // progress in memory. Suspends are not counted: a second one changes nothing, and a single
    // resume ends them all.
    case WM_DM_SUSPEND: {
        std::lock_guard lock(m_gateLock);
        if (!m_suspended) {
            m_suspended = true;
            for (auto& [pid, w] : m_running)
                w->Pause(true);
        }
        return 0;
    }
    case WM_DM_RESUME: {
        {
            // The lock is released before the notification, so woken senders do not run straight
            // into it.
            std::lock_guard lock(m_gateLock);
            if (!m_suspended)
                return 0;
            m_suspended = false;
        }
        m_gate.notify_all();
        for (auto& [pid, w] : m_running)
            w->Pause(false);
        // What the workers reported while the store was closed to us.
        for (const auto& [pid, w] : m_running)
            if (auto f = m_procToFile.find(pid); f != m_procToFile.end())
                if (auto it = m_files.find(f->second); it != m_files.end())
                    save(it->second);
        return 0;
    }
    default:
        return 0;
    }
}

// The rate comes from the live worker, not from the record; a file that is not downloading or has
// no worker shows 0.
float CDManagerThread::runningRate(const DownloadRecord& r) const
{
    if (r.proc.state != DL_DOWNLOADING)
        return 0.0f;
    const auto it = m_running.find(r.proc.proc_id);
    return it == m_running.end() ? 0.0f : it->second->averageRate;
}

void CDManagerThread::onTimer()
{
    {
        std::lock_guard lock(m_gateLock);
        if (m_suspended)
            return;
    }
    const auto now = Clock::now();
    const bool adapt = ++m_tick >= 4;
    if (adapt)
        m_tick = 0;
    // rates[i] and workers[i] describe the same worker. Rebalance works on the copies and only the
    // allotment is written back, so it must keep their order. The raw pointers stay valid through
    // startQueued, which adds workers but removes none.
    std::vector<WorkerRate> rates;
    std::vector<CDownloadThread*> workers;
    for (auto& [pid, w] : m_running) {
        w->MeasureRate(now);
        if (adapt)
            w->AdaptRate(now);
        rates.push_back({w->allotment.load(), w->trend, w->ceiling, w->averageRate, w->bytesRead.load()});
        workers.push_back(w.get());
    }
    if (adapt && m_totalRate > 0) {
        Rebalance(rates, m_totalRate);
        for (std::size_t i = 0; i < workers.size(); ++i)
            workers[i]->allotment = rates[i].allotment;
    }
    startQueued();
    if (m_tray) {
        int count = 0;
        float rate = 0;
        for (const auto& [id, r] : m_files) {
            if (isActive(r.proc.state))
                ++count;
        }
        for (auto* w : workers)
            rate += w->measuredRate;
        m_tray->SetDownloadStatus(count, rate);
    }
}

void CDManagerThread::startQueued()
{
    // Goes negative when the limit was lowered below the number running: 4 workers under a limit
    // of 2 give -2, so nothing new starts and the running ones are left to finish.
    int openSlots = m_connections - int(m_running.size());
    while (openSlots > 0 && !m_queue.empty()) {
        const int id = m_queue.front();
        m_queue.pop_front();
        auto it = m_files.find(id);
        // An id whose file was removed or is no longer queued is skipped without using up a
        // connection.
        if (it == m_files.end() || it->second.proc.state != DL_QUEUED)
            continue;
        startFile(id);
        --openSlots;
    }
    m_runningCount = int(m_running.size());
}

void CDManagerThread::startFile(int fileId)
{
    auto it = m_files.find(fileId);
    if (it == m_files.end())
        return;
    DownloadRecord& r = it->second;
    // A second start of a running file would put two workers on the same path.
    if (m_running.count(r.proc.proc_id))
        return;
    resumeWhereTheFileEnds(r);
    // The new worker is not in m_running yet, hence the 1: with three running it gets a quarter's
    // share, ShareOf(total, 4).
    r.proc.allotment = ShareOf(m_totalRate, int(m_running.size()) + 1);
    r.proc.state = DL_DOWNLOADING;
    r.proc.complete = false;
    r.proc.resultCode = 0;
    r.proc.failureDetail = 0;
    r.file.failureCode = -1;
    r.file.failureDetail = 0;
    r.PrepareProc();
    save(r);
    if (r.proc.localPath.isEmpty()) {
        // A stored name that leads outside its channel folder is never written.
        r.proc.state = DL_FAILED;
        r.file.file_retry = 0;
        save(r);
        return;
    }
    auto worker = std::make_shared<CDownloadThread>(m_thread.handle(), r.proc, ProductUserAgent());
    m_running[r.proc.proc_id] = worker;
    // This entry outlives the worker: stopWorker leaves it in place and removeFile takes it out.
    m_procToFile[r.proc.proc_id] = fileId;
    m_runningCount = int(m_running.size());
    worker->Start();
}

void CDManagerThread::resumeWhereTheFileEnds(DownloadRecord& r)
{
    // The store may count bytes the file does not hold (a file cut or removed to make room
    // after a full disk): those are asked for again, so the file never gets a hole.
    r.PrepareProc();
    if (r.proc.proc_resume == 0 || r.proc.localPath.isEmpty())
        return;
    const QFileInfo file(r.proc.localPath);
    const quint64 onDisk = file.exists() ? quint64(std::max<qint64>(0, file.size())) : 0;
    // Only a file shorter than the record is corrected. With 5000 bytes in the record and 3000 on
    // disk, every position goes back to 3000; a missing file gives 0; a longer file changes
    // nothing.
    if (onDisk >= r.proc.proc_resume)
        return;
    r.proc.proc_resume = r.proc.proc_length = onDisk;
    r.proc.receivedLength = r.proc.nextPosition = onDisk;
    r.file.file_downlength = onDisk;
}

void CDManagerThread::stopWorker(int procId)
{
    auto it = m_running.find(procId);
    if (it == m_running.end())
        return;
    // The local copy keeps the worker alive after it leaves the map. It is erased first so that
    // reports it sends while stopping no longer match in handle(). The wait is bounded and its
    // outcome is not looked at.
    auto worker = it->second;
    m_running.erase(it);
    m_runningCount = int(m_running.size());
    worker->Stop();
    worker->WaitEnded(kWorkerStopBound);
}

// Also works for a file without a worker: stopWorker then returns at once and only the record
// changes. The worker is stopped before the counters are set back.
void CDManagerThread::stopFile(DownloadRecord& r)
{
    std::erase(m_queue, r.file.file_id);
    stopWorker(r.proc.proc_id);
    // Only what was written counts.
    r.proc.receivedLength = r.proc.proc_length;
    // With 5000 bytes received and 4096 written, the record goes back to 4096 and the rest is
    // fetched again on resume.
    r.proc.nextPosition = r.proc.proc_resume;
    r.file.file_downlength = r.proc.proc_length;
    r.proc.state = DL_STOPPED;
    save(r);
}

// Puts the file in the queue but starts nothing. The caller follows with startQueued, or the next
// tick picks the file up.
void CDManagerThread::resumeFile(DownloadRecord& r)
{
    if (r.file.HasOwner() && m_frame)
        m_frame->ResetDownloadInfo(r.file.ownerChannelId, r.file.ownerItemId, false);
    // A file that still has its worker is neither queued nor given another state.
    if (m_running.count(r.proc.proc_id))
        return;
    if (r.proc.receivedLength > r.proc.proc_length) {
        r.proc.receivedLength = r.proc.proc_length;
        r.proc.nextPosition = r.proc.proc_resume;
    }
    r.proc.state = DL_QUEUED;
    save(r);
    // The file may be waiting already; a second entry for the same id is avoided here.
    if (std::find(m_queue.begin(), m_queue.end(), r.file.file_id) == m_queue.end())
        m_queue.push_back(r.file.file_id);
}

void CDManagerThread::removeFile(int fileId)
{
    auto it = m_files.find(fileId);
    std::erase(m_queue, fileId);
    if (it == m_files.end())
        return;
    // The worker is stopped before the record it belongs to is deleted. The iterator stays valid,
    // since stopWorker changes m_running and not m_files.
    stopWorker(it->second.proc.proc_id);
    m_procToFile.erase(it->second.proc.proc_id);
    DeleteDownloadFile(it->second);
    m_files.erase(it);
}

// Deletes the partial file and sets the record back to byte 0. It does not save, which is left to
// the caller, and the worker must have been stopped before.
void CDManagerThread::resetProgress(DownloadRecord& r)
{
    if (!r.proc.localPath.isEmpty() && QFileInfo::exists(r.proc.localPath))
        RemoveEpisodeFile(r.proc.localPath, false);
    r.file.file_downlength = 0;
    r.proc.averageRate = r.proc.measuredRate = 0;
    r.proc.proc_begin = r.proc.proc_end = 0;
    r.proc.receivedLength = r.proc.nextPosition = r.proc.contentLength = 0;
    r.proc.proc_length = r.proc.proc_resume = 0;
    r.proc.allotment = 0;
    r.proc.trend = 2;
}

// Takes over the progress from a report; onFileDone and onFileFailed call it first so that they
// decide on the latest numbers. State and allotment stay the manager's own.
void CDManagerThread::onSliceDone(int procId, const WorkerReport& report)
{
    auto f = m_procToFile.find(procId);
    if (f == m_procToFile.end())
        return;
    auto it = m_files.find(f->second);
    if (it == m_files.end())
        return;
    DownloadRecord& r = it->second;
    const int state = r.proc.state;
    const quint32 allot = r.proc.allotment;
    r.proc.receivedLength = report.proc.receivedLength;
    r.proc.nextPosition = report.proc.nextPosition;
    r.proc.contentLength = report.proc.contentLength;
    r.proc.proc_length = report.proc.proc_length;
    r.proc.proc_resume = report.proc.proc_resume;
    r.proc.complete = report.proc.complete;
    r.proc.state = state;
    r.proc.allotment = allot;
    // A length of 0 means the worker does not know it, so the length already in the record is
    // kept.
    if (r.proc.contentLength > 0)
        r.file.file_length = r.proc.contentLength;
    r.file.file_downlength = r.proc.receivedLength;
    if (report.save) {
        std::lock_guard lock(m_gateLock);
        if (m_suspended)
            return; // saved on resume
    }
    if (report.save) {
        // The store never runs ahead of the disk: what it holds was written.
        DownloadRecord written = r;
        // The table shows what was received and the store what was written: with 5000 received and
        // 4096 on disk, the row in memory says 5000 and the saved copy 4096.
        written.file.file_downlength = r.proc.proc_length;
        save(written);
    }
}

void CDManagerThread::onFileDone(int procId, const WorkerReport& report)
{
    onSliceDone(procId, report);
    auto f = m_procToFile.find(procId);
    // The worker has reported its end, so it is dropped without Stop or a wait. The freed
    // connection is filled by the next tick.
    m_running.erase(procId);
    m_runningCount = int(m_running.size());
    if (f == m_procToFile.end())
        return;
    auto it = m_files.find(f->second);
    if (it == m_files.end())
        return;
    DownloadRecord& r = it->second;
    // An answer without a single byte is no episode: it fails, shows so, and can be tried again.
    if (r.proc.receivedLength == 0 && r.file.file_downlength == 0) {
        r.proc.state = DL_FAILED;
        r.file.failureCode = DR_SHORT;
        r.file.failureDetail = 0;
        SaveDownloadFile(r);
        return;
    }
    r.proc.state = DL_FINISHED;
    r.file.file_downlength = r.proc.proc_length;
    // The frame hears of the episode only after the store has accepted the finished state.
    if (SaveDownloadFile(r) && m_frame && r.file.HasOwner())
        m_frame->UpdateItemMediaInfo(r.file.ownerChannelId, r.file.ownerItemId);
}

void CDManagerThread::onFileFailed(int procId, const WorkerReport& report)
{
    onSliceDone(procId, report);
    auto f = m_procToFile.find(procId);
    if (f == m_procToFile.end())
        return;
    auto it = m_files.find(f->second);
    if (it == m_files.end())
        return;
    DownloadRecord& r = it->second;
    // Taken from the report because onSliceDone does not copy the result code into the record.
    // Both failure fields are set before stopFile, whose save then includes them.
    const int result = report.proc.resultCode;
    // The row says why (kept until the next start).
    r.file.failureCode = result;
    r.file.failureDetail = report.proc.failureDetail;
    stopFile(r);
    // Resuming was not possible, so the retry begins at byte 0. This comes after stopFile, when
    // the worker has been told to end and waited for.
    if (result == DR_NO_RESUME)
        resetProgress(r);
    // Some failures do not get better by trying again.
    if (result == DR_UNAUTHORIZED || result == DR_TOO_BIG || result == DR_WRITE_FAILED || result == DR_UNSUPPORTED)
        r.file.file_retry = 1;
    // A file gets one automatic retry: the first failure sets file_retry to 1 and queues it, the
    // second marks it failed. Going back to 0 gives a later start by hand its own retry.
    if (r.file.file_retry == 1) {
        r.proc.state = DL_FAILED;
        r.file.file_retry = 0;
        save(r);
    } else {
        r.file.file_retry = 1;
        resumeFile(r);
    }
}

void CDManagerThread::stopAll()
{
    // Cleared first so that no waiting file can take a connection freed below; stopFile then marks
    // the queued files as stopped too.
    m_queue.clear();
    for (auto& [id, r] : m_files)
        if (isActive(r.proc.state))
            stopFile(r);
    // Workers still in the map belong to no active record. They are told to stop but not waited
    // for.
    for (auto& [pid, w] : m_running)
        w->Stop();
    m_running.clear();
    m_runningCount = 0;
}

bool StartDownloadManager(std::shared_ptr<DownloadFrameLink> frame, std::shared_ptr<DownloadStatusSink> tray)
{
    InstallDownloadStore();
    if (!PrepareDownloadDB())
        return false;
    auto manager = std::make_shared<CDManagerThread>();
    if (!manager->Start())
        return false;
    {
        // Published only after Start has succeeded, so GetDManagerThread does not hand out a
        // manager whose table failed to load.
        std::lock_guard lock(g_managerLock);
        g_manager = manager;
    }
    SetDownloadManager(manager);
    manager->SendAction(WM_DM_SET_FRAME_LINK, std::move(frame));
    DownloadLimits limits;
    limits.connections = core::settings().podcast.MAXQUEUE;
    limits.totalRate = float(int(core::settings().podcast.MAXBW));
    manager->SendAction(WM_DM_SET_LIMITS, limits);
    if (tray)
        manager->SendAction(WM_DM_SET_MAIN_LINK, std::move(tray));
    return true;
}

void StopDownloadManager()
{
    std::shared_ptr<CDManagerThread> manager;
    {
        std::lock_guard lock(g_managerLock);
        // The pointer is moved out under the lock but Quit runs outside it: Quit can take many
        // seconds, and GetDManagerThread needs the same lock. A second call finds null and does
        // nothing.
        manager = std::move(g_manager);
    }
    SetDownloadManager(nullptr);
    if (manager)
        manager->Quit();
}

std::shared_ptr<CDManagerThread> GetDManagerThread()
{
    std::lock_guard lock(g_managerLock);
    return g_manager;
}

// Marks the title with the owner's item id: for item 42, "show" becomes "show_42" and "show.mp3"
// becomes "show_42.mp3". Without an owner there is no id to use and the title stays.
void MakeUniqueName(DownloadFile& file)
{
    if (!file.HasOwner())
        return;
    const QString mark = QStringLiteral("_%1").arg(file.ownerItemId);
    if (!file.file_title.contains(QLatin1Char('.')))
        file.file_title += mark;
    else
        file.file_title.replace(QLatin1Char('.'), mark + QLatin1Char('.'));
}

// Fills in link, folder and a free file name. The name is made unique in up to three steps: by the
// manager, by the owner's mark if a file of that name exists, and last by a counter.
void SetupDownloadFile(DownloadFile& file, const QString& link, const QString& folder, const QString& name)
{
    file.file_link = link;
    file.file_path = folder;
    file.file_title = core::MakeSafeBaseName(name, QStringLiteral("episode"));
    if (auto manager = GetDManagerThread())
        manager->SendAction(WM_DM_MAKE_UNIQUE_NAME, file);
    // Made safe again because the mark has changed the title since the first time.
    file.file_title = core::MakeSafeBaseName(file.file_title, QStringLiteral("episode"));
    auto taken = [&] {
        const QString path = EpisodeFilePath(folder, file.file_title);
        // An empty path counts as not taken, which also ends the counter loop below.
        return !path.isEmpty() && QFileInfo::exists(path);
    };
    if (taken()) {
        MakeUniqueName(file);
        file.file_title = core::MakeSafeBaseName(file.file_title, QStringLiteral("episode"));
    }
    // Still taken (the same episode again, or no owner): a counter before the extension.
    const QString base = file.file_title;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // Each try starts from base, so counters do not pile up: "show_42.mp3" gives "show_42_2.mp3",
    // then "show_42_3.mp3". A name whose only dot comes first has no extension and gets the
    // counter at its end.
    for (int n = 2; taken() && n < 10000; ++n) {
        file.file_title = dot > 0 ? base.left(dot) + QStringLiteral("_%1").arg(n) + base.mid(dot)
                                  : base + QStringLiteral("_%1").arg(n);
        file.file_title = core::MakeSafeBaseName(file.file_title, QStringLiteral("episode"));
    }
}

} // namespace podcast
