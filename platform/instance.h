// Single-instance marks of the program, per user: a lock file in the user's runtime folder
// stands in for a named mutex. Another user's instance never blocks a start, and a lock
// left behind by a process that died is taken over.
// A running instance is reached through a local socket next to its lock: one request frame
// in, one answer frame out, and only from a process of the same user.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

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

// Only processes of this user may talk to this user's instance.
bool isOwnUserId(uid_t uid);
// The user id of the process at the other end of a connected local socket (SO_PEERCRED).
std::optional<uid_t> peerUserId(qintptr socketDescriptor);
// "<instanceFolder>/<name>.sock"; empty when there is no safe folder or the name is not a
// plain file name.
QString instanceSocketPath(const QString& name);

// Frames are a 4-byte big-endian length and that many bytes; longer ones are refused.
inline constexpr qsizetype kDefaultMaxInstanceFrame = 64 * 1024;

// The listening side. Connections are served on a thread of the server's own, so a busy UI
// thread never keeps a request from being read; a connection from another user is dropped
// unread, and one that does not send its request in time is closed.
class InstanceServer {
public:
    // Answers one request, from any thread, at most once; an empty answer closes the
    // connection unanswered (a refused request).
    using Answer = std::function<void(const QByteArray& answer)>;
    // Runs on the server's thread for every complete request frame.
    using RequestHandler = std::function<void(const QByteArray& request, Answer answer)>;

    InstanceServer();
    ~InstanceServer(); // stops serving and removes the socket file
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Listens at instanceSocketPath(name). The caller holds the name's InstanceLock, so a
    // socket file already there was left by a process that ended: it is replaced. Any other
    // kind of file there is left alone and listening fails.
    bool listen(const QString& name, RequestHandler handler, qsizetype maxFrame = kDefaultMaxInstanceFrame);
    void close();
    bool isListening() const;
    QString socketPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

enum class InstanceRequestStatus {
    Answered,     // the answer frame arrived
    NoServer,     // no socket, or nobody listens on it (a process that ended)
    ForeignOwner, // the socket or the process behind it belongs to another user
    Timeout,
    Failed,       // the connection broke, or the answer was refused or malformed
};

struct InstanceReply {
    InstanceRequestStatus status = InstanceRequestStatus::Failed;
    QByteArray answer;
};

// Sends one request to the named server and waits for its answer, at most `timeout` in all.
// Blocks the calling thread (no event loop needed).
InstanceReply instanceRequest(const QString& name, const QByteArray& request,
                              std::chrono::milliseconds timeout,
                              qsizetype maxFrame = kDefaultMaxInstanceFrame);

} // namespace platform
