#include "platform/instance.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr qint64 kUnreadableLockAge = 10; // seconds
// A connection that has not sent its whole request by then is closed.
constexpr int kRequestReadMs = 10000;

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

QByteArray framed(const QByteArray& body)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

// The frame's length, once its 4-byte prefix is there.
std::optional<qsizetype> frameLength(const QByteArray& buffer)
{
    if (buffer.size() < 4)
        return std::nullopt;
    return qsizetype(qFromBigEndian<quint32>(buffer.constData()));
}
} // namespace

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
    if (!folder.isEmpty() && isPlainName(name))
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
    makeFilePrivate(m_path); // QLockFile creates it under the process's umask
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

bool isOwnUserId(uid_t uid)
{
    return uid == ::getuid();
}

std::optional<uid_t> peerUserId(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

QString instanceSocketPath(const QString& name)
{
    const QString folder = instanceFolder();
    if (folder.isEmpty() || !isPlainName(name))
        return {};
    const QString path = folder + '/' + name + ".sock";
    // A socket address holds at most sun_path bytes with its terminator.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return {};
    return path;
}

// ---- InstanceServer ----

namespace {
// Lets answers given on other threads reach the server thread while it still serves.
struct AnswerChannel {
    std::mutex mutex;
    QObject* worker = nullptr; // null once the server stops
};
} // namespace

struct InstanceServer::Impl {
    QThread thread;
    std::unique_ptr<QObject> worker; // lives on `thread`
    QLocalServer* server = nullptr;  // child of worker
    std::shared_ptr<AnswerChannel> channel;
    RequestHandler handler;
    qsizetype maxFrame = kDefaultMaxInstanceFrame;
    QString path;
    // Touched on the server thread only.
    quint64 nextId = 0;
    QHash<quint64, QPointer<QLocalSocket>> connections;

    bool setUp(); // on the server thread
    void accept(QLocalSocket* socket);
    void writeAnswer(quint64 id, const QByteArray& answer);
    Answer answerFor(quint64 id);
};

bool InstanceServer::Impl::setUp()
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
        // Only a socket is ours to replace; the lock we hold says its process has ended.
        if (!S_ISSOCK(st.st_mode) || !QLocalServer::removeServer(path))
            return false;
    }
    server = new QLocalServer(worker.get());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return false;
    QObject::connect(server, &QLocalServer::newConnection, worker.get(), [this] {
        while (QLocalSocket* s = server->nextPendingConnection())
            accept(s);
    });
    return true;
}

void InstanceServer::Impl::accept(QLocalSocket* socket)
{
    const std::optional<uid_t> uid = peerUserId(socket->socketDescriptor());
    if (!uid || !isOwnUserId(*uid)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const quint64 id = ++nextId;
    connections.insert(id, socket);
    auto* readTimer = new QTimer(socket);
    readTimer->setSingleShot(true);
    QObject::connect(readTimer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    readTimer->start(kRequestReadMs);
    QObject::connect(socket, &QLocalSocket::disconnected, worker.get(), [this, id, socket] {
        connections.remove(id);
        socket->deleteLater();
    });
    auto buffer = std::make_shared<QByteArray>();
    auto complete = std::make_shared<bool>(false);
    QObject::connect(socket, &QLocalSocket::readyRead, worker.get(), [this, id, socket, readTimer, buffer, complete] {
        const QByteArray bytes = socket->readAll();
        if (*complete) {
            // One request a connection; anything after it is not ours to read.
            if (!bytes.isEmpty())
                socket->abort();
            return;
        }
        buffer->append(bytes);
        const std::optional<qsizetype> len = frameLength(*buffer);
        if (!len)
            return;
        if (*len == 0 || *len > maxFrame || buffer->size() > 4 + *len) {
            socket->abort();
            return;
        }
        if (buffer->size() < 4 + *len)
            return;
        *complete = true;
        readTimer->stop();
        const QByteArray request = buffer->mid(4);
        buffer->clear();
        handler(request, answerFor(id));
    });
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, &QLocalSocket::readyRead, Qt::QueuedConnection);
}

InstanceServer::Answer InstanceServer::Impl::answerFor(quint64 id)
{
    auto given = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<AnswerChannel> ch = channel;
    Impl* self = this;
    return [ch, given, id, self](const QByteArray& answer) {
        if (given->exchange(true))
            return;
        std::lock_guard lock(ch->mutex);
        // While the worker is set, the server (and so `self`) lives; a queued call dies
        // with the worker.
        if (ch->worker)
            QMetaObject::invokeMethod(ch->worker, [self, id, answer] { self->writeAnswer(id, answer); },
                                      Qt::QueuedConnection);
    };
}

void InstanceServer::Impl::writeAnswer(quint64 id, const QByteArray& answer)
{
    QLocalSocket* s = connections.value(id);
    if (!s)
        return;
    if (answer.isEmpty() || answer.size() > maxFrame) {
        s->abort();
        return;
    }
    s->write(framed(answer));
    s->disconnectFromServer(); // after the answer is written
}

InstanceServer::InstanceServer() : m_impl(std::make_unique<Impl>()) {}

InstanceServer::~InstanceServer()
{
    close();
}

bool InstanceServer::listen(const QString& name, RequestHandler handler, qsizetype maxFrame)
{
    if (isListening() || !handler)
        return false;
    close();
    Impl& d = *m_impl;
    d.path = instanceSocketPath(name);
    if (d.path.isEmpty())
        return false;
    d.handler = std::move(handler);
    d.maxFrame = maxFrame;
    d.channel = std::make_shared<AnswerChannel>();
    d.worker = std::make_unique<QObject>();
    d.worker->moveToThread(&d.thread);
    d.channel->worker = d.worker.get();
    d.thread.setObjectName(QStringLiteral("InstanceServer"));
    d.thread.start();
    bool ok = false;
    QMetaObject::invokeMethod(d.worker.get(), [&d, &ok] { ok = d.setUp(); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        close();
        return false;
    }
    return true;
}

void InstanceServer::close()
{
    Impl& d = *m_impl;
    if (!d.worker)
        return;
    {
        std::lock_guard lock(d.channel->mutex);
        d.channel->worker = nullptr;
    }
    if (d.thread.isRunning()) {
        QMetaObject::invokeMethod(
            d.worker.get(),
            [&d] {
                // Aborting removes a connection from the table: walk a copy.
                const auto open = std::exchange(d.connections, {});
                for (const QPointer<QLocalSocket>& s : open)
                    if (s)
                        s->abort();
                if (d.server)
                    d.server->close(); // removes the socket file
                delete d.server;
                d.server = nullptr;
            },
            Qt::BlockingQueuedConnection);
        d.thread.quit();
        d.thread.wait();
    }
    d.worker.reset();
    d.server = nullptr;
    d.handler = nullptr;
}

bool InstanceServer::isListening() const
{
    return m_impl->worker && m_impl->server;
}

QString InstanceServer::socketPath() const
{
    return isListening() ? m_impl->path : QString();
}

// ---- instanceRequest ----

InstanceReply instanceRequest(const QString& name, const QByteArray& request, std::chrono::milliseconds timeout,
                              qsizetype maxFrame)
{
    using Clock = std::chrono::steady_clock;
    InstanceReply reply;
    if (request.isEmpty() || request.size() > maxFrame) {
        reply.status = InstanceRequestStatus::Failed;
        return reply;
    }
    const QString path = instanceSocketPath(name);
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        reply.status = InstanceRequestStatus::NoServer;
        return reply;
    }
    if (!isOwnUserId(st.st_uid)) {
        reply.status = InstanceRequestStatus::ForeignOwner;
        return reply;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    const auto remaining = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
    };
    const auto failedWait = [&](const QLocalSocket& s) {
        return remaining() == 0 || s.error() == QLocalSocket::SocketTimeoutError ? InstanceRequestStatus::Timeout
                                                                                  : InstanceRequestStatus::Failed;
    };

    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(remaining())) {
        const auto e = socket.error();
        reply.status = e == QLocalSocket::ConnectionRefusedError || e == QLocalSocket::ServerNotFoundError
                           ? InstanceRequestStatus::NoServer
                           : failedWait(socket);
        return reply;
    }
    // The file's owner said who made the socket; the peer says who serves it now.
    const std::optional<uid_t> peer = peerUserId(socket.socketDescriptor());
    if (!peer || !isOwnUserId(*peer)) {
        socket.abort();
        reply.status = InstanceRequestStatus::ForeignOwner;
        return reply;
    }
    socket.write(framed(request));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining())) {
            reply.status = failedWait(socket);
            return reply;
        }
    }
    QByteArray buffer;
    for (;;) {
        buffer += socket.readAll();
        const std::optional<qsizetype> len = frameLength(buffer);
        if (len && (*len == 0 || *len > maxFrame || buffer.size() > 4 + *len)) {
            reply.status = InstanceRequestStatus::Failed;
            return reply;
        }
        if (len && buffer.size() == 4 + *len) {
            reply.status = InstanceRequestStatus::Answered;
            reply.answer = buffer.mid(4);
            return reply;
        }
        if (socket.state() != QLocalSocket::ConnectedState) {
            reply.status = InstanceRequestStatus::Failed; // closed unanswered: refused
            return reply;
        }
        if (!socket.waitForReadyRead(remaining()) && socket.bytesAvailable() == 0
            && socket.state() == QLocalSocket::ConnectedState) {
            reply.status = failedWait(socket);
            return reply;
        }
    }
}

} // namespace platform
