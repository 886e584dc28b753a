// The folder-size worker: adds up the sizes of every file below one of the data folders on a
// thread of its own and reports the running total and the end of the walk to its owner window.
// The first-run wizard's storage pages and the stores' information dialogs use it.
#pragma once

#include "platform/messages.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace shell {

// Reports of the worker, all sent with wParam 0 and lParam 0; the value is in the owner's record.
enum class DiskInfoMessage : std::uint32_t {
    WM_DISKINFO_WALK_END = 0x0400 + 4104,      // 5128
    WM_DISKINFO_PROGRESS = 0x0400 + 4105,      // 5129
    WM_DISKINFO_WALK_END2 = 0x0400 + 4112,     // 5136
    WM_DISKINFO_PROGRESS2 = 0x0400 + 4113,     // 5137
    WM_DISKINFO_PAGE_PROGRESS = 0x0400 + 4121, // 5145
    WM_DISKINFO_PAGE_END = 0x0400 + 19,        // 1043
};

// What the owner shares with its worker. For the information dialogs (modes 0 to 3 and 6) the
// state word: 0 the walk may go on, 3 the walk ended, anything else asks it to stop. The wizard
// pages (modes 4 and 5) stop their worker with CDiskInfoThread::RequestStop instead.
struct DiskSizeRecord {
    std::atomic<int> state{0};
    std::atomic<std::uint64_t> total{0};
};

class CDiskInfoThread : public std::enable_shared_from_this<CDiskInfoThread> {
public:
    enum Mode : int {
        MODE_RSS = 0,            // GRSSPATH, news information dialog
        MODE_PODCAST = 1,        // GPODPATH, podcast folders dialog (first record)
        MODE_PODCAST_FILES = 2,  // GPODFILEPATH, podcast folders dialog (second record)
        MODE_SCRAPBOOK = 3,      // GBMPATH, library information dialog
        MODE_WIZARD_DATA = 4,    // GGLOBALPATH, wizard data page
        MODE_WIZARD_EPISODE = 5, // GPODFILEPATH, wizard episode page
        MODE_SEARCH_HISTORY = 6, // GSHISTORYPATH, search-history information dialog
    };

    static std::shared_ptr<CDiskInfoThread> Create(int mode);
    ~CDiskInfoThread();
    CDiskInfoThread(const CDiskInfoThread&) = delete;
    CDiskInfoThread& operator=(const CDiskInfoThread&) = delete;

    // The owner: the window its reports go to and its size record. The record must stay valid
    // until the worker ended or the owner detached.
    void SetOwner(platform::ReceiverHandle window, DiskSizeRecord* record);
    // Starts the thread; false when it could not be started (the owner then has no worker).
    bool Start();

    // Modes 4 and 5: asks the walk to stop after the entry in progress.
    void RequestStop() { m_stopRequested.store(true); }
    bool IsStopRequested() const { return m_stopRequested.load(); }
    // Waits for the end of the thread; on the UI thread sent reports are handled meanwhile.
    bool WaitEnded(std::chrono::milliseconds timeout);
    bool HasEnded() const { return m_ended.load(); }
    // The owner gives up its worker: it is written to and reported to no more.
    void Detach();

    int GetMode() const { return m_mode; }
    // The settings folder the mode sums, empty for an unknown mode.
    static QString FolderOfMode(int mode);

    // The whole job (the thread's body): the walk and the report at the end.
    void InitInstance();
    // The recursive walk of `folder`; answers `total` plus the bytes below it.
    std::uint64_t SumFolder(const QString& folder, std::uint64_t total);

private:
    explicit CDiskInfoThread(int mode);

    bool StopWanted() const;
    // Writes the total into the owner's record (when still attached) and sends the report
    // without holding the lock. `final` marks the end of the walk.
    void Report(std::uint64_t total, bool final);
    std::uint32_t ProgressMessage() const;
    std::uint32_t EndMessage() const;
    std::uint64_t SumLevel(const QByteArray& folder, std::uint64_t total, bool& stopped, int depth);

    const int m_mode;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_ended{false};
    platform::Event m_endedEvent{true, false};

    mutable std::mutex m_ownerLock; // guards the two owner fields
    platform::ReceiverHandle m_window;
    DiskSizeRecord* m_record = nullptr;
};

} // namespace shell
