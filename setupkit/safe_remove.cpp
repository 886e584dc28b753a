/*
 * Deletes files and folder trees, and checks what a tree holds before a caller deletes it.
 * Path-based calls split off the last name and open its parent, while the others start from a
 * folder that is already open. From there each step names a single entry relative to an open
 * descriptor, so the recursion doesn't resolve a full path again. Links below the starting folder
 * are removed or rejected as entries, not followed.
 */
#include "setupkit/safe_remove.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setupkit {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

// Opens a sub-folder of an open folder; fails on a link.
DirPtr openSubFolder(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and closedir closes it, so only the failure branch
    // closes it by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return nullptr;
    }
    return DirPtr(dir);
}

bool removeEntry(int parentFd, const char* name)
{
    struct stat st {};
    // An entry that is already gone counts as removed; other stat errors fail.
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A link is not a directory under AT_SYMLINK_NOFOLLOW, so the link itself is unlinked and its
    // target stays.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0;
    {
        DirPtr dir = openSubFolder(parentFd, name);
        if (!dir)
            return false;
        while (const dirent* e = ::readdir(dir.get())) {
            const QByteArray child(e->d_name);
            if (child == "." || child == "..")
                continue;
            // The first failure ends the whole removal, and entries deleted before it stay
            // deleted.
            if (!removeEntry(::dirfd(dir.get()), e->d_name))
                return false;
        }
    }
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// Answers true when both callbacks accept the whole tree; an empty folder passes. Callbacks get
// paths relative to the scanned root, such as "NewsImg" for a folder and then "NewsImg/a.png" for
// a file in it.
bool scan(int parentFd, const char* name, const QString& relative,
          const std::function<bool(const QString&)>& acceptFolder,
          const std::function<bool(const QString&)>& acceptFile)
{
    DirPtr dir = openSubFolder(parentFd, name);
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray child(e->d_name);
        if (child == "." || child == "..")
            continue;
        const QString childRelative =
            (relative.isEmpty() ? QString() : relative + '/') + QFile::decodeName(child);
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            // A refused folder is not entered. Links, sockets and other special entries fail below
            // without asking acceptFile.
            if (!acceptFolder(childRelative)
                || !scan(::dirfd(dir.get()), e->d_name, childRelative, acceptFolder, acceptFile))
                return false;
        } else if (!S_ISREG(st.st_mode) || !acceptFile(childRelative)) {
            return false;
        }
    }
    return true;
}

// The parent folder and the last name of a path.
bool splitPath(const QString& path, QString& parent, QByteArray& name)
{
    // "/home/u/Temp" gives "/home/u" and "Temp". "/" and a path with a trailing slash have an
    // empty file name and are refused.
    const QFileInfo info(path);
    parent = info.absolutePath();
    name = QFile::encodeName(info.fileName());
    return isPlainName(name) && parent != path;
}

} // namespace

FolderHandle::FolderHandle(const QString& path)
{
    if (!path.isEmpty())
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool removeFileIn(const FolderHandle& folder, const QString& name)
{
    const QByteArray n = QFile::encodeName(name);
    if (!folder.isOpen() || !isPlainName(n))
        return false;
    struct stat st {};
    if (::fstatat(folder.fd(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(folder.fd(), n.constData(), 0) == 0;
}

bool removeTreeIn(const FolderHandle& folder, const QString& name)
{
    const QByteArray n = QFile::encodeName(name);
    if (!folder.isOpen() || !isPlainName(n))
        return false;
    return removeEntry(folder.fd(), n.constData());
}

bool removeEmptyFolder(const QString& path)
{
    // rmdir fails on a folder that still has entries, which keeps files the caller did not remove.
    return ::rmdir(QFile::encodeName(path).constData()) == 0;
}

bool removeTree(const QString& path)
{
    QString parent;
    QByteArray name;
    if (!splitPath(path, parent, name))
        return false;
    FolderHandle folder(parent);
    return folder.isOpen() && removeEntry(folder.fd(), name.constData());
}

bool onlyAcceptedEntries(const QString& path, const std::function<bool(const QString&)>& acceptFolder,
                         const std::function<bool(const QString&)>& acceptFile)
{
    QString parent;
    QByteArray name;
    if (!splitPath(path, parent, name))
        return false;
    FolderHandle folder(parent);
    return folder.isOpen() && scan(folder.fd(), name.constData(), QString(), acceptFolder, acceptFile);
}

} // namespace setupkit
