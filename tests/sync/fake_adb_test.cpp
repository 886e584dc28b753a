// The loopback adb server against the real adb client: devices, shell commands as a POSIX
// shell splits them, pushes and pulls of whole files, and the shell refusing anything else.
#include "platform/process.h"
#include "tests/support/fake_adb_server.h"
#include "tests/support/temp_home.h"

#include <QFile>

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
