#include "pagekeep/resource_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    return fd.close();
}

bool makeFolderInside(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!liesInside(folder, path))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace pagekeep
