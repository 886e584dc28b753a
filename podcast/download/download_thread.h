// One running download: a worker thread that opens the transfer (resuming where the file ends
// on disk), reads it in half-second slices within its bandwidth allotment, writes in blocks,
// and reports each slice to the manager. The manager's monitor moves bandwidth between workers.
#pragma once

#include "platform/messages.h"
#include "podcast/download/download_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace podcast {

class DownloadTransfer;

// Worker to manager (posted; the payload is a WorkerReport).
enum DtMessage : std::uint32_t {
    WM_DM_SLICE_DONE = 0x1300,
    WM_DM_FILE_DONE = 0x1301,
    WM_DM_FILE_FAILED = 0x1302,
};

// Why a worker failed.
enum DownloadResult : int {
    DR_OTHER = 0,
    DR_NOT_FOUND = 1,   // 404
    DR_NO_RESUME = 2,   // the server would not resume at our position
    DR_NO_NETWORK = 3,
    DR_UNAUTHORIZED = 4, // 401
    DR_TOO_BIG = 5,     // past DLMAXSIZE
    DR_WRITE_FAILED = 6,
    DR_SHORT = 7,       // the body ended before the size the server gave
    DR_UNSUPPORTED = 8, // a link that is not http, https or ftp
};

struct WorkerReport {
    DownloadProc proc;
    bool save = false; // the file on disk moved: the store follows
};

// Stored accounts for a transfer: the site account (type 18, tag StripUrlQuery(link)) and the
// proxy account. The default asks the database thread; tests record and answer.
struct TransferAccounts {
    QString siteUser, sitePassword, proxyUser, proxyPassword;
};
using AccountLookup = std::function<TransferAccounts(const QString& url)>;
void SetAccountLookup(AccountLookup lookup);
TransferAccounts LookupAccounts(const QString& url);

// How long a transfer may go without a byte before it fails (seconds).
int DownloadStallLimit();
void SetDownloadStallLimit(int seconds);

// The product user agent given to every worker.
QString ProductUserAgent();

class CDownloadThread : public std::enable_shared_from_this<CDownloadThread> {
public:
    CDownloadThread(platform::ReceiverHandle manager, const DownloadProc& proc, const QString& userAgent);
    ~CDownloadThread();

    void Start();
    // Stop mark, transfer cancelled at once; the thread ends by itself.
    void Stop();
    bool WaitEnded(std::chrono::milliseconds timeout);
    bool Ended() const { return m_ended.load(); }
    // A suspended manager holds its workers between slices.
    void Pause(bool paused);
    int ProcId() const { return m_procId; }

    // Manager thread only.
    void MeasureRate(std::chrono::steady_clock::time_point now);
    void AdaptRate(std::chrono::steady_clock::time_point now);
    std::atomic<quint32> allotment{0};
    std::atomic<quint64> bytesRead{0};
    float measuredRate = 0, averageRate = 0, ceiling = 0, highestFall = 0;
    int trend = 2;

private:
    void run();
    bool openTransfer();
    // False with m_writeError set when the file cannot take the bytes.
    bool writeCache();
    void post(std::uint32_t message, bool save);
    void failed(int result, int detail = 0);
    bool waitUntil(std::chrono::steady_clock::time_point until);

    platform::ReceiverHandle m_manager;
    DownloadProc m_proc;
    QString m_userAgent;
    int m_procId = 0;
    std::unique_ptr<DownloadTransfer> m_transfer;
    std::mutex m_transferLock;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    QByteArray m_cache;
    int m_fd = -1;
    int m_writeError = 0;
    quint16 m_status = 0;
    std::chrono::steady_clock::time_point m_lastMeasure, m_lastAdapt;
    quint64 m_bytesAtMeasure = 0, m_bytesAtAdapt = 0;
    bool m_measured = false, m_adapted = false;
};

// The rates of the running workers, as the rebalance sees them.
struct WorkerRate {
    quint32 allotment = 0;
    int trend = 2;
    float ceiling = 0;
    float averageRate = 0;
    quint64 received = 0;
};
// Moves bandwidth between the workers so that they stay within `total` kB/s (0: no limit, when
// nothing is throttled and the allotments are left as they are).
void Rebalance(std::vector<WorkerRate>& workers, float total);
// Every running worker's share of a total limit; 0 (unthrottled) for no limit.
quint32 ShareOf(float total, int workers);

} // namespace podcast
