#include "platform/instance.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr qint64 kUnreadableLockAge = 10; // seconds
}

QString instanceFolder()
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    // The runtime folder may be a fallback under the shared temporary folder: only a folder
    // of our own that nobody else can enter keeps another user from holding our lock.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return {};
    return folder;
}

InstanceLock::InstanceLock(const QString& name)
{
    const QString folder = instanceFolder();
    if (!folder.isEmpty() && !name.isEmpty() && !name.contains('/') && name != "." && name != "..")
        m_path = folder + '/' + name + ".lock";
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryAcquire()
{
    if (isHeld())
        return true;
    if (m_path.isEmpty())
        return false;
    auto lock = std::make_unique<QLockFile>(m_path);
    // The lock lives as long as the instance does: never stale by age, only when the
    // process that wrote it is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // A lock file without a readable owner (its writer died between creating and filling
        // it) would block every start for good: once it is clearly not being written, drop it.
        if (lock->error() != QLockFile::LockFailedError || lock->getLockInfo(nullptr, nullptr, nullptr))
            return false;
        const QDateTime written = QFileInfo(m_path).lastModified();
        if (!written.isValid() || written.secsTo(QDateTime::currentDateTime()) < kUnreadableLockAge)
            return false;
        if (!lock->removeStaleLockFile() || !lock->tryLock(0))
            return false;
    }
    m_lock = std::move(lock);
    return true;
}

void InstanceLock::release()
{
    m_lock.reset();
}

bool InstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

bool acquireProcessInstanceLock(const QString& name)
{
    static std::mutex mutex;
    // Held until exit; the destructors at exit remove the lock files.
    static std::map<QString, std::unique_ptr<InstanceLock>> held;
    std::lock_guard guard(mutex);
    if (held.count(name))
        return false;
    auto lock = std::make_unique<InstanceLock>(name);
    if (!lock->tryAcquire())
        return false;
    held.emplace(name, std::move(lock));
    return true;
}

} // namespace platform
