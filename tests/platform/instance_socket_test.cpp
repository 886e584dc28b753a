// The instance socket: one request and one answer between processes of the same user.
#include "platform/instance.h"

#include "platform/messages.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

#include <atomic>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::InstanceRequestStatus;

namespace {

// A socket file with nobody listening, as a process that was killed leaves it.
bool makeDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The extra byte copies the terminating null of the path.
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()) + 1);
    // bind() creates the file, but without listen() nobody can connect to it. Closing the
    // descriptor does not remove the file, so the dead socket stays behind.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Runs the client off the UI thread, as another process would, while the UI thread keeps
// serving its events.
platform::InstanceReply requestFromOtherThread(const QString& name, const QByteArray& request,
                                               std::chrono::milliseconds timeout, qsizetype maxFrame = 1024)
{
    // Captures by copy, so the client thread does not depend on the caller's variables.
    auto future = std::async(std::launch::async, [=] { return platform::instanceRequest(name, request, timeout, maxFrame); });
    // Blocking in get() straight away would stop this thread from serving a server that lives on
    // it, and the request could then only time out. The extra 5 s leave the client time to report
    // its own timeout first.
    platform::waitUntil([&] { return future.wait_for(0ms) == std::future_status::ready; }, timeout + 5s);
    return future.get();
}

class InstanceSocketTest : public TempHomeTest {};

TEST_F(InstanceSocketTest, RequestIsAnsweredAndTheSocketIsPrivateAndRemovedAfterwards)
{
    platform::InstanceServer server;
    std::atomic<int> requests{0};
    ASSERT_TRUE(server.listen(QStringLiteral("echo"), [&](const QByteArray& request, platform::InstanceServer::Answer answer) {
        // Counts the handler's calls, so that the tests can tell a request that was refused before
        // reaching it from one it received.
        ++requests;
        // An answer may come later and from another thread.
        std::thread([request, answer] {
            // By now the handler has returned, which is why the thread holds its own copies of the
            // request and the answer function.
            std::this_thread::sleep_for(50ms);
            answer(request.toUpper());
        }).detach();
    }));
    const QString path = server.socketPath();
    EXPECT_EQ(path, home().runtimeDir() + "/echo.sock");
    EXPECT_EQ(platform::instanceSocketPath(QStringLiteral("echo")), path);
    struct stat st {};
    // lstat does not follow links, so the checks below concern the entry at the path itself.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask 0077 covers all permission bits of group and others; none may be set.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // The second text is 1000 bytes, just under the helper's default frame limit of 1024, so a
    // larger message is also seen to arrive whole.
    for (const QByteArray& text : {QByteArray("hello"), QByteArray(1000, 'x')}) {
        const platform::InstanceReply reply = requestFromOtherThread(QStringLiteral("echo"), text, 5s);
        EXPECT_EQ(reply.status, InstanceRequestStatus::Answered);
        EXPECT_EQ(reply.answer, text.toUpper());
    }
    EXPECT_EQ(requests.load(), 2);

    server.close();
    EXPECT_FALSE(QFileInfo::exists(path));
    // After close() the file is gone, and the client reports this as no server, not as a timeout.
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("echo"), "hello", 2s).status, InstanceRequestStatus::NoServer);
}

TEST_F(InstanceSocketTest, RefusedSilentAndOversizedRequestsFail)
{
    // This server is given a limit of 16 bytes per frame, against which the oversized cases below
    // are measured.
    platform::InstanceServer server;
    std::atomic<int> requests{0};
    ASSERT_TRUE(server.listen(
        QStringLiteral("picky"),
        [&](const QByteArray& request, platform::InstanceServer::Answer answer) {
            ++requests;
            // An empty answer is the way to refuse: the client sees Failed, not Answered with no
            // content.
            if (request == "refuse")
                answer(QByteArray());
            else if (request == "twice") {
                answer("one");
                answer("two"); // only the first counts
            }
            // anything else: never answered
        },
        16));
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("picky"), "refuse", 5s).status, InstanceRequestStatus::Failed);
    const platform::InstanceReply twice = requestFromOtherThread(QStringLiteral("picky"), "twice", 5s);
    EXPECT_EQ(twice.status, InstanceRequestStatus::Answered);
    EXPECT_EQ(twice.answer, "one");
    // The handler takes the request and stays silent, so the client gives up after its own 300 ms.
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("picky"), "wait", 300ms).status, InstanceRequestStatus::Timeout);
    // Too big for the client to send at all.
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("picky"), QByteArray(17, 'x'), 5s, 16).status,
              InstanceRequestStatus::Failed);
    // Refuse, twice and wait make three. The 17-byte request exceeded the client's limit of 16 and
    // never reached the handler.
    EXPECT_EQ(requests.load(), 3);

    // Frames the server refuses unread: a length over its limit, a zero length, bytes after the frame.
    for (const QByteArray& raw : {QByteArray::fromHex("00010000") + "x", QByteArray::fromHex("00000000"),
                                  QByteArray::fromHex("00000001") + "ab"}) {
        // Writes raw bytes, because the regular client would not send such frames. The first four
        // bytes give the length, high byte first: 00010000 is 65536, far above 16, and 00000001
        // promises one byte where two follow.
        auto closedUnanswered = std::async(std::launch::async, [&] {
            QLocalSocket s;
            s.connectToServer(server.socketPath());
            if (!s.waitForConnected(2000))
                return false;
            s.write(raw);
            s.waitForBytesWritten(2000);
            // Runs until the server hangs up, or until 3 s pass with nothing to read.
            while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(3000)) {
            }
            // Passes only if the server closed the connection and sent nothing; a connection still
            // open after the wait counts as a failure.
            return s.state() != QLocalSocket::ConnectedState && s.readAll().isEmpty();
        });
        platform::waitUntil([&] { return closedUnanswered.wait_for(0ms) == std::future_status::ready; }, 10s);
        EXPECT_TRUE(closedUnanswered.get()) << raw.toHex().toStdString();
    }
    // Still three: none of the malformed frames was handed to the handler.
    EXPECT_EQ(requests.load(), 3);
}

TEST_F(InstanceSocketTest, SocketLeftByAnEndedProcessIsReplacedButNoOtherFile)
{
    const QString path = platform::instanceSocketPath(QStringLiteral("stale"));
    ASSERT_TRUE(makeDeadSocket(path));
    // The file exists but connecting is refused, which must read as no server. Calling the client
    // directly is fine here, since no server needs this thread's events.
    EXPECT_EQ(platform::instanceRequest(QStringLiteral("stale"), "hi", 2s).status, InstanceRequestStatus::NoServer);

    platform::InstanceServer server;
    // listen() has to replace the dead file, because bind() fails on a path that already exists.
    ASSERT_TRUE(server.listen(QStringLiteral("stale"), [](const QByteArray&, platform::InstanceServer::Answer a) { a("ok"); }));
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("stale"), "hi", 5s).answer, "ok");

    // A file that is not a socket is not ours to remove.
    const QString plain = platform::instanceSocketPath(QStringLiteral("plain"));
    ASSERT_TRUE(testsupport::writeFile(plain, "keep"));
    platform::InstanceServer other;
    // Here listen() must fail instead of clearing the path, and the content check below shows that
    // the file was left untouched.
    EXPECT_FALSE(other.listen(QStringLiteral("plain"), [](const QByteArray&, platform::InstanceServer::Answer) {}));
    EXPECT_EQ(testsupport::readFile(plain), "keep");
    EXPECT_EQ(platform::instanceRequest(QStringLiteral("plain"), "hi", 2s).status, InstanceRequestStatus::NoServer);
}

TEST_F(InstanceSocketTest, OnlyTheSameUserIsAccepted)
{
    EXPECT_TRUE(platform::isOwnUserId(::getuid()));
    EXPECT_FALSE(platform::isOwnUserId(::getuid() + 1));
    // With an invalid descriptor there is no peer to ask about, so the result is empty and cannot
    // be confused with a real user id.
    EXPECT_FALSE(platform::peerUserId(-1).has_value());
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Both ends of the pair were made by this process, so the peer is the current user.
    EXPECT_EQ(platform::peerUserId(fds[0]), std::optional<uid_t>(::getuid()));
    ::close(fds[0]);
    ::close(fds[1]);

    // Names that would leave the directory, or give no usable file name, yield an empty path. 200
    // characters are more than a Unix socket address can hold.
    for (const QString& bad : {QStringLiteral("a/b"), QStringLiteral(".."), QString(), QString(200, 'n')})
        EXPECT_TRUE(platform::instanceSocketPath(bad).isEmpty()) << bad.toStdString();

    if (::getuid() != 0)
        GTEST_SKIP() << "handing a socket to another user needs root";
    // A live server whose socket another user owns is not talked to.
    platform::InstanceServer server;
    std::atomic<int> requests{0};
    ASSERT_TRUE(server.listen(QStringLiteral("foreign"), [&](const QByteArray&, platform::InstanceServer::Answer a) {
        ++requests;
        a("ok");
    }));
    // The owner changes while the server is already listening, so it is alive and reachable, and
    // only the ownership can make the client turn away.
    ASSERT_EQ(::chown(QFile::encodeName(server.socketPath()).constData(), 65534, 65534), 0);
    EXPECT_EQ(requestFromOtherThread(QStringLiteral("foreign"), "hi", 2s).status, InstanceRequestStatus::ForeignOwner);
    // The handler never ran: the client gave up before its request was delivered.
    EXPECT_EQ(requests.load(), 0);
}

} // namespace
