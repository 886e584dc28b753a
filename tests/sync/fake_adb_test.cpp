// The loopback adb server against the real adb client: devices, shell commands as a POSIX
// shell splits them, pushes and pulls of whole files, and the shell refusing anything else.
#include "platform/process.h"
#include "tests/support/fake_adb_server.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QThread>

#include <thread>

using testsupport::FakeAdbServer;

namespace {

class FakeAdb : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (platform::runProcess(QStringLiteral("adb"), {QStringLiteral("version")}).status != platform::ProcessResult::Status::Finished)
            GTEST_SKIP() << "adb is not installed";
        server = std::make_unique<FakeAdbServer>(home().path(QStringLiteral("device")));
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server->port()));
    }
    void TearDown() override
    {
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        server.reset();
        TempHomeTest::TearDown();
    }
    platform::ProcessResult adb(const QStringList& args)
    {
        platform::ProcessOptions o;
        o.timeout = std::chrono::seconds(20);
        return platform::runProcess(QStringLiteral("adb"), args, o);
    }
    std::unique_ptr<FakeAdbServer> server;
};

} // namespace

TEST_F(FakeAdb, TheRealClientListsPushesPullsAndRunsShellCommands)
{
    auto devices = adb({QStringLiteral("devices")});
    ASSERT_TRUE(devices.succeeded()) << devices.standardError.toStdString();
    EXPECT_TRUE(devices.standardOutput.contains("zemtu-fake-0001\tdevice")) << devices.standardOutput.toStdString();

    const QString local = home().path(QStringLiteral("local.bin"));
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'z'));
    f.close();
    auto push = adb({QStringLiteral("push"), local, QStringLiteral("/sdcard/Zemtu/x/local.bin")});
    ASSERT_TRUE(push.succeeded()) << push.standardError.toStdString() << push.standardOutput.toStdString();
    QFile onDevice(server->localPath(QStringLiteral("/sdcard/Zemtu/x/local.bin")));
    ASSERT_TRUE(onDevice.open(QIODevice::ReadOnly));
    EXPECT_EQ(onDevice.readAll(), QByteArray(200000, 'z'));

    const QString back = home().path(QStringLiteral("back.bin"));
    auto pull = adb({QStringLiteral("pull"), QStringLiteral("/sdcard/Zemtu/x/local.bin"), back});
    ASSERT_TRUE(pull.succeeded()) << pull.standardError.toStdString();
    QFile b(back);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.size(), 200000);
    EXPECT_FALSE(adb({QStringLiteral("pull"), QStringLiteral("/sdcard/none"), back + QStringLiteral("2")}).succeeded());

    auto ls = adb({QStringLiteral("shell"), QStringLiteral("ls -l '/sdcard/Zemtu/x/local.bin'")});
    EXPECT_TRUE(ls.standardOutput.contains(" 200000 ")) << ls.standardOutput.toStdString();
    auto df = adb({QStringLiteral("shell"), QStringLiteral("df '/sdcard/Zemtu'")});
    EXPECT_TRUE(df.standardOutput.contains("8000000K total")) << df.standardOutput.toStdString();

    adb({QStringLiteral("shell"), QStringLiteral("rm '/sdcard/Zemtu/x/local.bin'; touch /sdcard/pwned")});
    adb({QStringLiteral("shell"), QStringLiteral("rm \"$(reboot)\"")});
    EXPECT_EQ(server->refused().size(), 2);
    EXPECT_TRUE(QFile::exists(server->localPath(QStringLiteral("/sdcard/Zemtu/x/local.bin"))));
    adb({QStringLiteral("shell"), QStringLiteral("rm '/sdcard/Zemtu/x/local.bin'")});
    EXPECT_FALSE(QFile::exists(server->localPath(QStringLiteral("/sdcard/Zemtu/x/local.bin"))));
}

// The fake's sockets are close-on-exec: a child of the test (an adb client, here ls) holds
// neither the listening socket nor a connection, so nothing keeps it alive once the test goes.
TEST_F(FakeAdb, ChildrenInheritNoneOfTheFakesSockets)
{
    // The inodes of the fake's sockets: the listening one and, while a client waits on it, an
    // accepted connection (a server that never answers keeps it open).
    server->slow = true;
    platform::ProcessOptions waiting;
    waiting.timeout = std::chrono::seconds(3);
    std::thread client([&] { platform::runProcess(QStringLiteral("adb"), {QStringLiteral("devices")}, waiting); });
    const QString port = QStringLiteral("%1").arg(server->port(), 4, 16, QLatin1Char('0')).toUpper();
    QStringList inodes;
    for (int i = 0; i < 100 && inodes.size() < 2; ++i) {
        inodes.clear();
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        ASSERT_TRUE(tcp.open(QIODevice::ReadOnly));
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QStringList f = QString::fromLatin1(line).simplified().split(u' ');
            // The fake's side of a socket has its port as the local one.
            if (f.size() > 9 && f[1].endsWith(QLatin1Char(':') + port) && f[9] != QLatin1String("0"))
                inodes << f[9];
        }
        QThread::msleep(20);
    }
    EXPECT_EQ(inodes.size(), 2) << inodes.join(u' ').toStdString();
    const auto fds = platform::runProcess(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("/proc/self/fd")});
    ASSERT_TRUE(fds.succeeded());
    for (const QString& inode : inodes)
        EXPECT_FALSE(fds.standardOutput.contains("socket:[" + inode.toLatin1() + "]")) << fds.standardOutput.toStdString();
    server->slow = false;
    client.join();
}
