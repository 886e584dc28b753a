// Single-instance marks of the program, per user: a lock file in the user's runtime folder
// stands in for a named mutex. Another user's instance never blocks a start, and a lock
// left behind by a process that died is taken over.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace platform {

// The folder that holds the instance locks: the runtime folder, when it belongs to this
// user and nobody else may enter it (0700). Empty when it is not safe to use.
QString instanceFolder();

// One named lock. Held from a successful tryAcquire() until release() or destruction.
class InstanceLock {
public:
    // `name` is a plain file name (no separators); the lock file is "<folder>/<name>.lock".
    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock now. False when another process of this user
    // (or another InstanceLock of this process) holds it, or the lock cannot be made.
    bool tryAcquire();
    void release();
    bool isHeld() const;
    QString filePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Takes the named lock and keeps it until the process ends. False when the lock is held
// elsewhere, was already taken by an earlier call in this process, or cannot be made.
bool acquireProcessInstanceLock(const QString& name);

} // namespace platform
