/*
 * Fetches one download on a detached worker thread and divides bandwidth between several. Start
 * launches run, which lets openTransfer connect and check the answer and then loops over
 * half-second slices: read into m_cache, write the cache to disk, post a copy of m_proc to the
 * manager. The worker alone changes m_proc, the cache and the file; other threads steer it through
 * atomics and two locks. MeasureRate and AdaptRate turn the byte counter into rates and a trend,
 * the figures by which Rebalance shifts allotments, and a new allotment counts from the next
 * slice.
 */
#include "podcast/download/download_thread.h"

#include "core/credential_info.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/settings.h"
#include "core/strip_url_query.h"
#include "platform/http.h"
#include "platform/sysinfo.h"
#include "podcast/download/download_transfer.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace podcast {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChunk = 4096;
constexpr int kUnlimitedChunk = 256 * 1024;
constexpr qsizetype kCacheLimit = 204801;
constexpr auto kSlice = std::chrono::milliseconds(500);
constexpr auto kSaveInterval = std::chrono::milliseconds(200);

std::mutex g_lookupLock;
AccountLookup g_lookup;
std::atomic<int> g_stallLimit{60};

// Asks for the proxy account first and the site account second; an answer other than 1 leaves that
// pair of fields empty.
TransferAccounts lookupThroughDbThread(const QString& url)
{
    TransferAccounts out;
    core::RSSAuthInfo proxy;
    proxy.type = core::AUTH_TYPE_PROXY;
    if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY, &proxy) == 1) {
        out.proxyUser = proxy.userName;
        out.proxyPassword = proxy.password;
    }
    core::RSSAuthInfo site;
    site.type = core::AUTH_TYPE_WEB;
    QString tag = url;
    core::StripUrlQuery(tag);
    site.tag = tag;
    if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, &site) == 1
        && site.type == core::AUTH_TYPE_WEB) {
        out.siteUser = site.userName;
        out.sitePassword = site.password;
    }
    return out;
}

// pwrite may take fewer bytes than asked, so the loop goes on where it stopped: if 4096 of 10000
// bytes were taken, 5904 remain at offset + 4096. A call interrupted by a signal is repeated;
// another failure, or a write of nothing, gives false with part of the data possibly on disk.
bool writeAll(int fd, const char* data, qsizetype size, quint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += quint64(n);
    }
    return true;
}

} // namespace

void SetAccountLookup(AccountLookup lookup)
{
    std::lock_guard lock(g_lookupLock);
    g_lookup = std::move(lookup);
}

TransferAccounts LookupAccounts(const QString& url)
{
    AccountLookup lookup;
    {
        std::lock_guard lock(g_lookupLock);
        // Copied under the lock but called outside it, so a slow lookup does not hold up
        // SetAccountLookup or other workers.
        lookup = g_lookup;
    }
    return lookup ? lookup(url) : lookupThroughDbThread(url);
}

int DownloadStallLimit() { return g_stallLimit.load(); }
void SetDownloadStallLimit(int seconds) { g_stallLimit = std::max(1, seconds); }

QString ProductUserAgent()
{
    return QStringLiteral("Zemtu/2.5 (https://www.zemtu.example; Linux)");
}

CDownloadThread::CDownloadThread(platform::ReceiverHandle manager, const DownloadProc& proc, const QString& userAgent)
    : m_manager(std::move(manager)), m_proc(proc), m_userAgent(userAgent), m_procId(proc.proc_id)
{
    allotment = proc.allotment;
    bytesRead = 0;
}

CDownloadThread::~CDownloadThread()
{
    // run leaves the file open after a stop or a failure. A started thread holds a reference to
    // the worker, so run is over by now.
    if (m_fd >= 0)
        ::close(m_fd);
}

// The worker must already be owned by a shared_ptr, or shared_from_this throws.
void CDownloadThread::Start()
{
    // The thread holds the worker: a manager that stops waiting for it leaves nothing dangling.
    std::thread([self = shared_from_this()] {
        self->run();
        self->m_ended = true;
        self->m_wake.notify_all();
    }).detach();
}

void CDownloadThread::Stop()
{
    // The mark is set before the lock is taken, so a worker that installs its transfer after this
    // block has found none still sees the mark and gives up.
    m_stop = true;
    {
        std::lock_guard lock(m_transferLock);
        if (m_transfer)
            m_transfer->Cancel();
    }
    // Notifying under the lock keeps a waiter from missing the call between testing its condition
    // and falling asleep.
    std::lock_guard lock(m_waitLock);
    m_wake.notify_all();
}

bool CDownloadThread::WaitEnded(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_waitLock);
    return m_wake.wait_for(lock, timeout, [this] { return m_ended.load(); });
}

// Takes effect between slices. A worker waiting out its half second goes back to sleep when woken
// here, since waitUntil looks at the stop mark only.
void CDownloadThread::Pause(bool paused)
{
    m_paused = paused;
    std::lock_guard lock(m_waitLock);
    m_wake.notify_all();
}

bool CDownloadThread::waitUntil(Clock::time_point until)
{
    std::unique_lock lock(m_waitLock);
    m_wake.wait_until(lock, until, [this] { return m_stop.load(); });
    return !m_stop.load();
}

void CDownloadThread::post(std::uint32_t message, bool save)
{
    auto report = std::make_shared<WorkerReport>();
    report->proc = m_proc;
    report->save = save;
    // lParam names the worker, so the reports of one that was stopped are told apart.
    m_manager.post(message, platform::WParam(m_procId), platform::LParam(reinterpret_cast<std::intptr_t>(this)), report);
}

// A stopped worker posts no failure, so a cancelled transfer does not reach the manager as a
// broken one.
void CDownloadThread::failed(int result, int detail)
{
    m_proc.resultCode = result;
    m_proc.failureDetail = detail;
    if (!m_stop.load())
        post(WM_DM_FILE_FAILED, true);
}

bool CDownloadThread::openTransfer()
{
    auto transfer = std::make_unique<DownloadTransfer>();
    transfer->SetURL(m_proc.url);
    transfer->SetUserAgent(m_userAgent);
    if (transfer->Service() != DownloadTransfer::SERVICE_HTTP && transfer->Service() != DownloadTransfer::SERVICE_FTP) {
        failed(DR_UNSUPPORTED);
        return false;
    }
    const bool resume = m_proc.nextPosition > 0;
    if (resume) {
        if (m_proc.proc_end > 0 && m_proc.proc_end == m_proc.nextPosition) {
            failed(DR_OTHER);
            return false;
        }
        // FTP resumes by offset, HTTP by a Range header. With nextPosition 1000 and proc_end 5000
        // it asks for bytes=1000-5000, with proc_end 0 for bytes=1000-.
        if (transfer->Service() == DownloadTransfer::SERVICE_FTP)
            transfer->SetResumeFrom(m_proc.nextPosition);
        else if (m_proc.proc_end > m_proc.nextPosition)
            transfer->AddHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(QString::number(m_proc.nextPosition),
                QString::number(m_proc.proc_end)));
        else
            transfer->AddHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(m_proc.nextPosition));
    }
    transfer->SetTimeout(10);
    transfer->SetStallLimit(DownloadStallLimit());
    const TransferAccounts accounts = LookupAccounts(m_proc.url);
    if (m_stop.load())
        return false;
    transfer->SetProxyAccount(accounts.proxyUser, accounts.proxyPassword);
    transfer->SetAccount(accounts.siteUser, accounts.sitePassword);
    {
        std::lock_guard lock(m_transferLock);
        m_transfer = std::move(transfer);
        if (m_stop.load())
            return false;
    }
    m_status = m_transfer->Open();
    if (m_stop.load())
        return false;
    bool ok;
    // A server that ignores the range answers 200 and sends the file from byte 0, which would then
    // be written into the middle of the file. A resume therefore needs 206 and a first byte equal
    // to nextPosition. FTP can pass the same test because Open fills in both values for it.
    if (resume)
        ok = m_status == 206 && m_transfer->RangeFirst() == qint64(m_proc.nextPosition);
    else
        ok = m_status >= 200 && m_status <= 299;
    // 404 and 401 are tested before the resume case, so a file that is gone is reported as not
    // found even on a resume.
    if (!ok) {
        if (m_status == 404)
            failed(DR_NOT_FOUND, m_status);
        else if (m_status == 401)
            failed(DR_UNAUTHORIZED, m_status);
        else if (resume && m_status != 0)
            failed(DR_NO_RESUME, m_status); // answered, but not from our position: start over
        else if (!platform::isNetworkAlive())
            failed(DR_NO_NETWORK);
        else
            failed(DR_OTHER, m_status != 0 ? int(m_status) : int(platform::http::ERROR_INTERNET_CANNOT_CONNECT));
        return false;
    }
    // contentLength is the size of the whole file. On a resume at 600 of 1000 bytes the
    // Content-Length is only 400, so the total of the range answer is used; without one, the
    // record keeps its earlier value.
    if (resume) {
        if (m_transfer->TotalSize() > 0)
            m_proc.contentLength = quint64(m_transfer->TotalSize());
    } else if (m_status == 206 && m_transfer->TotalSize() > 0) {
        m_proc.contentLength = quint64(m_transfer->TotalSize());
    } else if (m_transfer->ContentLength() >= 0) {
        m_proc.contentLength = quint64(m_transfer->ContentLength());
    }
    return true;
}

// Opens the file when the first bytes are to be written, so a transfer that brings none creates no
// file.
bool CDownloadThread::writeCache()
{
    if (m_cache.isEmpty())
        return true;
    if (m_proc.localPath.isEmpty())
        return false;
    if (m_fd < 0) {
        platform::makePrivatePath(QFileInfo(m_proc.localPath).absolutePath());
        // There is no O_TRUNC because a resumed file must keep its contents. O_NOFOLLOW refuses a
        // symbolic link as the last part of the path, and 0600 keeps a new file to its owner.
        m_fd = ::open(QFile::encodeName(m_proc.localPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_writeError = errno;
            return false;
        }
    }
    if (!writeAll(m_fd, m_cache.constData(), m_cache.size(), m_proc.proc_resume)) {
        m_writeError = errno ? errno : EIO;
        return false;
    }
    // Both counters move only once the whole block is written, so a block that failed halfway is
    // not counted at all.
    m_proc.proc_length += quint64(m_cache.size());
    m_proc.proc_resume += quint64(m_cache.size());
    m_cache.resize(0);
    return true;
}

void CDownloadThread::run()
{
    if (m_proc.nextPosition == 0) {
        // A fresh start writes from the first byte: nothing of an older file may survive past it.
        if (m_fd < 0 && !m_proc.localPath.isEmpty() && QFileInfo::exists(m_proc.localPath))
            [[maybe_unused]] const int rc = ::truncate(QFile::encodeName(m_proc.localPath).constData(), 0);
    }
    if (!openTransfer())
        return;
    post(WM_DM_SLICE_DONE, true);

    // The setting is in units of 1024 bytes, and 0 or less means no limit. A value of 10 lets
    // 10240 bytes pass and fails at 10241.
    const quint64 maxBytes = quint64(std::max(0, int(core::settings().podcast.DLMAXSIZE))) * 1024;
    auto sliceStart = Clock::now();
    auto lastSaved = sliceStart;
    quint64 savedResume = m_proc.proc_resume;
    m_cache.reserve(kCacheLimit + kUnlimitedChunk);
    while (!m_stop.load()) {
        if (m_paused.load()) {
            std::unique_lock lock(m_waitLock);
            m_wake.wait(lock, [this] { return m_stop.load() || !m_paused.load(); });
            lock.unlock();
            if (m_stop.load())
                return;
            // Time spent paused is not made up: with the old start, throttled slices would run
            // without waiting until they had caught up.
            sliceStart = Clock::now();
        }
        const quint32 allot = allotment.load();
        // Half a second's worth in bytes: 100 kB/s gives 100 * 512 = 51200, which is twelve full
        // chunks of 4096 and one of 2048. Without an allotment the clock ends the slice instead.
        const qint64 quota = allot > 0 ? qint64(allot) * 512 : -1;
        const auto sliceEnd = sliceStart + kSlice;
        qint64 slice = 0;
        bool ended = false, readFailed = false;
        int readError = 0;
        while (!m_stop.load()) {
            int want = quota < 0 ? kUnlimitedChunk : int(std::min<qint64>(kChunk, quota - slice));
            if (want <= 0)
                break;
            int count = 0, error = 0;
            // Straight into the cache, whose capacity holds a chunk past its limit.
            if (!m_transfer->Read(want, m_cache, count, error)) {
                readFailed = true;
                readError = error;
                break;
            }
            if (count == 0) {
                ended = true;
                break;
            }
            m_proc.receivedLength += quint64(count);
            m_proc.nextPosition += quint64(count);
            bytesRead += quint64(count);
            slice += count;
            if (quota < 0 && Clock::now() >= sliceEnd)
                break;
            if (m_cache.size() >= kCacheLimit) {
                if (!writeCache()) {
                    failed(DR_WRITE_FAILED, m_writeError);
                    return;
                }
                // The store follows the disk, a few times a second at most.
                const auto now = Clock::now();
                if (now - lastSaved >= kSaveInterval) {
                    lastSaved = now;
                    savedResume = m_proc.proc_resume;
                    post(WM_DM_SLICE_DONE, true);
                }
            }
            if (maxBytes > 0 && m_proc.receivedLength > maxBytes)
                break;
        }
        if (m_stop.load())
            return; // unwritten bytes are dropped; the record keeps the last written position
        // Written before the outcome is judged, so bytes that came ahead of a read error are on
        // disk and counted when the failure is reported.
        if (!writeCache()) {
            failed(DR_WRITE_FAILED, m_writeError);
            return;
        }
        if (maxBytes > 0 && m_proc.receivedLength > maxBytes) {
            failed(DR_TOO_BIG);
            return;
        }
        if (readFailed) {
            failed(DR_OTHER, readError ? readError : int(platform::http::ERROR_INTERNET_CONNECTION_ABORTED));
            return;
        }
        if (ended) {
            // Complete only when every byte the server announced is on disk.
            if (m_proc.contentLength > 0 && m_proc.proc_length != m_proc.contentLength) {
                // proc_length starts from the record's value, so a resumed download is measured
                // against the whole file, not this run's part.
                failed(DR_SHORT);
                return;
            }
            if (m_proc.contentLength == 0)
                m_proc.contentLength = m_proc.proc_length;
            if (m_fd >= 0) {
                ::close(m_fd);
                m_fd = -1;
            }
            m_proc.complete = true;
            post(WM_DM_SLICE_DONE, true);
            post(WM_DM_FILE_DONE, true);
            return;
        }
        // The network test once a slice, not once a read.
        if (!platform::isNetworkAlive() && !platform::isNetworkAlive()) {
            failed(DR_NO_NETWORK);
            return;
        }
        const bool written = m_proc.proc_resume != savedResume;
        if (written)
            savedResume = m_proc.proc_resume, lastSaved = Clock::now();
        post(WM_DM_SLICE_DONE, written);
        if (quota >= 0) {
            if (!waitUntil(sliceEnd))
                return;
            // The next slice starts when this one was due to end, not when it did end. After a
            // slice of 0.8 s the next is due in 0.2 s, which holds the average to the allotment.
            sliceStart = sliceEnd;
        } else {
            sliceStart = Clock::now();
        }
    }
}

// The first call only sets the baseline. Later, 51200 new bytes in 0.5 s make 50 / 0.5 = 100 kB/s.
void CDownloadThread::MeasureRate(Clock::time_point now)
{
    const quint64 bytes = bytesRead.load();
    if (m_measured) {
        const double seconds = std::chrono::duration<double>(now - m_lastMeasure).count();
        if (seconds > 0)
            measuredRate = float(double((bytes - m_bytesAtMeasure) / 1024) / seconds);
    }
    m_measured = true;
    m_lastMeasure = now;
    m_bytesAtMeasure = bytes;
}

void CDownloadThread::AdaptRate(Clock::time_point now)
{
    const quint64 bytes = bytesRead.load();
    if (!m_adapted) {
        m_adapted = true;
        m_lastAdapt = now;
        m_bytesAtAdapt = bytes;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - m_lastAdapt).count();
    if (seconds > 0)
        averageRate = float(double((bytes - m_bytesAtAdapt) / 1024) / seconds);
    m_lastAdapt = now;
    m_bytesAtAdapt = bytes;
    const quint32 a = allotment.load();
    if (a > 0) {
        const int before = trend;
        // With an allotment of 100, a rate under 80 is falling behind (-1), one over 90 is using
        // its share (1), and 80 to 90 is steady (0). For small allotments the bands overlap and
        // the first test wins: at 30, a rate of 22 gives -1 although it is over 20.
        if (averageRate < float(a) - 2.0f * float(a / 10))
            trend = -1;
        else if (averageRate > float(a) - 10.0f)
            trend = 1;
        else
            trend = 0;
        // A worker that used its share and then fell behind has shown what it can reach; the
        // highest such rate becomes the ceiling that Rebalance trims to.
        if (before == 1 && trend == -1 && averageRate > highestFall)
            highestFall = ceiling = averageRate;
    }
}

quint32 ShareOf(float total, int workers)
{
    if (total <= 0 || workers <= 0)
        return 0;
    // A share rounded down to 0 would mean unthrottled, hence the minimum. 100 over 3 workers
    // gives 33; 3 over 2 gives 2 each, a little above the total.
    return std::max<quint32>(2, quint32(total / float(workers)));
}

void Rebalance(std::vector<WorkerRate>& workers, float total)
{
    if (workers.empty() || total <= 0)
        return; // no limit: nothing is throttled
    const qint64 T = qint64(total);
    qint64 S = 0;
    for (const auto& w : workers)
        S += w.allotment;
    if (T < S) {
        for (auto& w : workers)
            w.allotment = std::max<quint32>(2, quint32(T / qint64(workers.size())));
        return;
    }
    int wanting = 0;
    for (auto& w : workers) {
        if (w.trend == -1) {
            // A worker that falls behind gives back what lies above its ceiling: 100 with a
            // ceiling of 60 drops to 60. While the ceiling is 0, h is the whole allotment and the
            // test below takes nothing.
            const qint64 h = float(w.allotment) > w.ceiling ? qint64(float(w.allotment) - w.ceiling) : 0;
            if (qint64(w.allotment) - h > 2) {
                w.allotment -= quint32(h);
                S -= h;
            }
        } else if (w.trend == 1) {
            ++wanting;
        }
    }
    if (wanting == 0)
        return;
    // The step for each worker that wants more. With T 200, S 140 and two such workers, the spare
    // 60 is at least a tenth of T and e is 60 / 8 = 7; with S 190 the spare is 10 and e is 10 / 2
    // = 5.
    const qint64 spare = T - S;
    qint64 e;
    if (spare < 4)
        e = 4;
    else if (T / 10 <= spare)
        e = spare / (4 * wanting);
    else
        e = spare / wanting;
    // S runs one step ahead, so T >= S asks whether the next grant still fits. With less than 4
    // spare, e is 4, S passes T at once and nobody is raised.
    S += e;
    for (auto& w : workers) {
        if (w.trend != 1)
            continue;
        if (w.averageRate > float(w.allotment - w.allotment / 10) && T >= S) {
            w.allotment += quint32(e);
            S += e;
        }
    }
}

} // namespace podcast
