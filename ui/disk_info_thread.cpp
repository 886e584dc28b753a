/*
 * Adds up the regular files below one settings folder on a detached thread and hands the running
 * total to an owner window through a shared record. InitInstance resolves the folder of the mode,
 * SumLevel recurses through it, and after a counted entry it asks StopWanted before it calls
 * Report. The window and the record pointer are shared between threads and are touched only under
 * m_ownerLock. SetOwner has to come before Start, because InitInstance does no walk and sends no
 * report when it finds no record.
 */
#include "ui/disk_info_thread.h"

#include "core/settings.h"
#include "platform/paths.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace shell {

namespace {

// closedir also closes the descriptor that fdopendir took over, so SumLevel must not close fd once
// this handle exists.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Closes its descriptor on every way out of a loop pass, including continue. A negative value from
// a failed open is allowed and is not closed; copying is barred so that no descriptor is closed
// twice.
class FdHandle {
public:
    explicit FdHandle(int fd) : m_fd(fd) {}
    ~FdHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdHandle(const FdHandle&) = delete;
    FdHandle& operator=(const FdHandle&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Following "." would count the same folder again and ".." would leave it. Hidden names such as
// ".a" or "..a" fail the test and are counted.
bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QByteArray childPath(const QByteArray& folder, const char* name)
{
    QByteArray path = folder;
    // Keeps the root from getting a double slash: "/" and "a" give "/a", "/x" and "a" give "/x/a".
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

} // namespace

std::shared_ptr<CDiskInfoThread> CDiskInfoThread::Create(int mode)
{
    // The constructor is private, so std::make_shared cannot call it. The object must be owned by
    // a shared_ptr because Start uses shared_from_this.
    return std::shared_ptr<CDiskInfoThread>(new CDiskInfoThread(mode));
}

CDiskInfoThread::CDiskInfoThread(int mode) : m_mode(mode) {}

CDiskInfoThread::~CDiskInfoThread() = default;

void CDiskInfoThread::SetOwner(platform::ReceiverHandle window, DiskSizeRecord* record)
{
    std::lock_guard lock(m_ownerLock);
    m_window = std::move(window);
    m_record = record;
}

bool CDiskInfoThread::Start()
{
    try {
        // The thread keeps the worker alive until its job is done, whatever the owner does.
        std::thread([self = shared_from_this()] { self->InitInstance(); }).detach();
        return true;
    } catch (const std::system_error&) {
        // Without a thread nobody else would signal the end, and WaitEnded would run to its
        // timeout.
        m_ended.store(true);
        m_endedEvent.set();
        return false;
    }
}

bool CDiskInfoThread::WaitEnded(std::chrono::milliseconds timeout)
{
    return m_endedEvent.wait(timeout);
}

void CDiskInfoThread::Detach()
{
    // Record accesses happen under this lock, so once Detach returns the worker no longer touches
    // the record and the owner may destroy it.
    std::lock_guard lock(m_ownerLock);
    m_window = platform::ReceiverHandle();
    m_record = nullptr;
}

QString CDiskInfoThread::FolderOfMode(int mode)
{
    const core::RootSettings& r = core::settings().root;
    switch (mode) {
    case MODE_RSS: return r.GRSSPATH;
    case MODE_PODCAST: return r.GPODPATH;
    case MODE_PODCAST_FILES:
    case MODE_WIZARD_EPISODE: return r.GPODFILEPATH;
    case MODE_SCRAPBOOK: return r.GBMPATH;
    case MODE_WIZARD_DATA: return r.GGLOBALPATH;
    case MODE_SEARCH_HISTORY: return r.GSHISTORYPATH;
    default: return QString();
    }
}

std::uint32_t CDiskInfoThread::ProgressMessage() const
{
    // The podcast folders dialog has two workers, modes 1 and 2; separate messages let it tell
    // which record changed.
    switch (m_mode) {
    case MODE_PODCAST_FILES: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_PROGRESS2);
    case MODE_WIZARD_DATA:
    case MODE_WIZARD_EPISODE: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_PROGRESS);
    default: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_PROGRESS);
    }
}

std::uint32_t CDiskInfoThread::EndMessage() const
{
    switch (m_mode) {
    case MODE_PODCAST_FILES: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_WALK_END2);
    case MODE_WIZARD_DATA:
    case MODE_WIZARD_EPISODE: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_PAGE_END);
    default: return std::uint32_t(DiskInfoMessage::WM_DISKINFO_WALK_END);
    }
}

bool CDiskInfoThread::StopWanted() const
{
    // The wizard modes look only at the stop flag, so for them neither the state word nor Detach
    // ends the walk.
    if (m_mode == MODE_WIZARD_DATA || m_mode == MODE_WIZARD_EPISODE)
        return m_stopRequested.load();
    std::lock_guard lock(m_ownerLock);
    // A detached owner wants nothing more from the walk.
    return !m_record || m_record->state.load() != 0 || m_stopRequested.load();
}

void CDiskInfoThread::Report(std::uint64_t total, bool final)
{
    platform::ReceiverHandle window;
    {
        std::lock_guard lock(m_ownerLock);
        if (!m_record)
            return;
        // The total is stored before state 3, so an owner that reads 3 also finds the final total.
        m_record->total.store(total);
        if (final && m_mode != MODE_WIZARD_DATA && m_mode != MODE_WIZARD_EPISODE)
            m_record->state.store(3);
        // Copied so that the send happens after the lock is released: a handler that calls Detach
        // would otherwise wait for the mutex this thread holds.
        window = m_window;
    }
    if (window.isAlive())
        window.send(final ? EndMessage() : ProgressMessage(), 0, 0);
}

void CDiskInfoThread::InitInstance()
{
    bool run = false;
    {
        std::lock_guard lock(m_ownerLock);
        const bool page = m_mode == MODE_WIZARD_DATA || m_mode == MODE_WIZARD_EPISODE;
        // For the dialogs a record already at 3 counts as finished, so neither a walk nor an end
        // report follows. The wizard modes ignore the state here too.
        run = m_record && m_mode >= MODE_RSS && m_mode <= MODE_SEARCH_HISTORY && (page || m_record->state.load() != 3);
    }
    if (run) {
        const QString folder = platform::fromStoredPath(FolderOfMode(m_mode));
        // An empty folder setting still leads to an end report, with total 0.
        const std::uint64_t total = folder.isEmpty() ? 0 : SumFolder(folder, 0);
        Report(total, true);
    }
    // Set before the event, so whoever wakes from WaitEnded already sees HasEnded answer true.
    m_ended.store(true);
    m_endedEvent.set();
}

std::uint64_t CDiskInfoThread::SumFolder(const QString& folder, std::uint64_t total)
{
    bool stopped = false;
    return SumLevel(QFile::encodeName(folder), total, stopped, 0);
}

std::uint64_t CDiskInfoThread::SumLevel(const QByteArray& folder, std::uint64_t total, bool& stopped, int depth)
{
    // Links are never followed, so the walk cannot loop; the depth cap bounds the recursion.
    constexpr int kMaxDepth = 1024;
    if (depth > kMaxDepth)
        return total;
    // A folder that cannot be opened, or that is itself a link, adds nothing and does not end the
    // walk of its siblings.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return total;
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return total;
    }
    while (dirent* entry = ::readdir(dir.get())) {
        if (isDotEntry(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The total goes in and comes back increased: with 100 so far and files of 40 and 60
            // below, 200 returns. The shared stopped flag makes each outer level return at once
            // too.
            total = SumLevel(childPath(folder, entry->d_name), total, stopped, depth + 1);
            if (stopped)
                return total;
        } else if (S_ISREG(st.st_mode)) {
            // Opened as the size is asked of the open file; one that does not open counts nothing.
            FdHandle file(::openat(fd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            struct stat fst {};
            if (file.get() < 0 || ::fstat(file.get(), &fst) != 0)
                continue;
            // Adds the file's length, not the disk blocks it uses; a file with two hard links in
            // the tree counts twice.
            total += std::uint64_t(fst.st_size);
        } else {
            continue; // links, sockets, pipes and devices hold no data of the folder
        }
        // Asked before reporting, so a stopped walk sends no further progress, only the end report
        // from InitInstance with the partial sum.
        if (StopWanted()) {
            stopped = true;
            return total;
        }
        Report(total, false);
    }
    return total;
}

} // namespace shell
