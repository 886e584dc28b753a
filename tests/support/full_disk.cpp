/*
 * Puts its own write, pwrite, pwrite64 and writev in front of the C library's and makes them fail
 * with ENOSPC for files under one chosen folder. The wrappers have fixed C signatures and no
 * object to ask, so a FullDisk keeps its state in file-wide globals that they consult on each
 * call. A second FullDisk alive at the same time would overwrite the folder and the count of the
 * first.
 */
#include "tests/support/full_disk.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Checked before anything else, so that while it is false a write costs one atomic load and no
// lock.
std::atomic<bool> g_full{false};
std::atomic<int> g_refused{0};
std::mutex g_folderLock;
// A plain array, so comparing paths inside a write allocates nothing. The lock guards it together
// with its length; length 0 means no folder.
char g_folder[PATH_MAX] = {0};
std::size_t g_folderLength = 0;

// True when the descriptor names a regular file under the full folder.
bool refused(int fd)
{
    if (!g_full.load(std::memory_order_acquire) || fd < 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // The kernel's link gives the file's present path, so a renamed file is judged by where it is
    // now. Sockets and pipes give names such as "socket:[123]", which match no absolute folder.
    // readlink adds no terminator, hence the byte kept free for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    std::lock_guard lock(g_folderLock);
    if (g_folderLength == 0 || std::strncmp(target, g_folder, g_folderLength) != 0)
        return false;
    // The match must end at a path boundary: with folder /tmp/a, /tmp/a/x is refused but /tmp/ab/x
    // is not.
    if (target[g_folderLength] != '/' && target[g_folderLength] != 0)
        return false;
    g_refused.fetch_add(1);
    errno = ENOSPC;
    return true;
}

} // namespace

// The wrappers: calls from the program and from the shared libraries it loads (Qt, SQLite)
// reach these first; everything else goes on to the kernel as before.
extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t count)
{
    // An empty write needs no room, so it goes through and is not counted.
    if (count > 0 && refused(fd))
        return -1;
    // Calling the kernel directly matters: ::write would lead back into this function without end.
    // syscall reports errors the same way, with -1 and errno.
    return ssize_t(::syscall(SYS_write, fd, buf, count));
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    if (count > 0 && refused(fd))
        return -1;
    return ssize_t(::syscall(SYS_pwrite64, fd, buf, count, offset));
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    if (count > 0 && refused(fd))
        return -1;
    return ssize_t(::syscall(SYS_pwrite64, fd, buf, count, offset));
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* iov, int iovcnt)
{
    if (iovcnt > 0 && refused(fd))
        return -1;
    return ssize_t(::syscall(SYS_writev, fd, iov, iovcnt));
}

} // extern "C"

namespace testsupport {

FullDisk::FullDisk(const QString& folder)
{
    // The link targets compared in refused() have symbolic links resolved, so the folder must be
    // canonical too. canonicalFilePath is empty for a folder that does not exist yet; the cleaned
    // absolute path serves then.
    const QByteArray path = QFile::encodeName(QFileInfo(folder).canonicalFilePath().isEmpty()
                                                  ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
                                                  : QFileInfo(folder).canonicalFilePath());
    {
        std::lock_guard lock(g_folderLock);
        const std::size_t n = std::min<std::size_t>(std::size_t(path.size()), sizeof g_folder - 1);
        std::memcpy(g_folder, path.constData(), n);
        g_folder[n] = 0;
        g_folderLength = n;
    }
    g_refused = 0;
    // Raised last, with release order, so a thread that sees it also sees the folder and the
    // zeroed count.
    g_full.store(true, std::memory_order_release);
}

FullDisk::~FullDisk()
{
    // A writer already past the flag check still finds length 0 after the clearing below and goes
    // on to the kernel.
    g_full.store(false, std::memory_order_release);
    std::lock_guard lock(g_folderLock);
    g_folderLength = 0;
    g_folder[0] = 0;
}

void FullDisk::setFull(bool full)
{
    // The folder and the count stay, so refusals add up over several full spells.
    g_full.store(full, std::memory_order_release);
}

int FullDisk::refusedWrites() const
{
    return g_refused.load();
}

} // namespace testsupport
