/*
 * Writes the files and folders of a saved page and notes on a file the type it was served with.
 * Each of these operations joins folder and name, asks liesInside about the result and gives up
 * when the answer is no. That test works on the text of the path alone; links are left to the
 * calls that touch the disk.
 */
#include "pagekeep/resource_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pagekeep {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        // Cleared first, so that the destructor does not close the same number again after it may
        // have gone to another file.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

bool liesInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty())
        return false;
    const QString root = QDir::cleanPath(folder);
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps siblings out: for "/a/p", "/a/p/x" passes while "/a/p2" and "/a/p"
    // itself do not. The root already ends in a slash and needs its own case.
    return clean.startsWith(root + QLatin1Char('/')) || (root == QLatin1String("/") && clean.size() > 1);
}

bool writeFileInside(const QString& folder, const QString& name, QByteArrayView bytes)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!liesInside(folder, path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    return fd.close();
}

void recordFileType(const QString& folder, const QString& name, const QString& contentType)
{
    const QByteArray type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower().toLatin1();
    const qsizetype slash = type.indexOf('/');
    if (slash <= 0 || slash == type.size() - 1 || type.size() > 100)
        return;
    for (const char c : type) {
        // strchr also finds the terminating zero, hence the test for it.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr("/!#$&^_.+-", c))))
            return;
    }
    const QString path = folder + QLatin1Char('/') + name;
    if (!liesInside(folder, path))
        return;
    // The file was just written by us; a link put in its place is not followed.
    ::lsetxattr(QFile::encodeName(path).constData(), "user.mime_type", type.constData(), std::size_t(type.size()), 0);
}

bool makeFolderInside(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!liesInside(folder, path))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace pagekeep
