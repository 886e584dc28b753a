// Starts the real program offscreen with a prepared profile (first run done, sound stores),
// waits until it has published its main window, hands it a second start's command line, and
// ends it with SIGTERM, which closes the main window the ordinary way.
#include "core/config_data_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "shell/instance_checker.h"
#include "tests/support/temp_home.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

QString programPath()
{
    return QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/zemtu");
}

QProcessEnvironment programEnvironment()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool waitForPublishedInstance(std::chrono::seconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < std::chrono::milliseconds(limit).count()) {
        shell::CInstanceChecker checker;
        if (checker.PreviousInstanceRunning())
            return true;
        QThread::msleep(100);
    }
    return false;
}

class ProgramRun : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (!QFile::exists(programPath()))
            GTEST_SKIP() << "program not built";
        // A profile whose first run is done, with sound stores under the default data root.
        auto* manager = core::GetConfigDataManager();
        manager->LoadAll();
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().root.GQUICKGUIDE = 0;
        ASSERT_TRUE(manager->SaveAll());
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
    }
    void TearDown() override
    {
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
};

} // namespace

TEST_F(ProgramRun, StartsHandsOffAndClosesCleanly)
{
    QProcess first;
    first.setProcessEnvironment(programEnvironment());
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(programPath(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";

    // A second start hands its command line over and ends without a window of its own.
    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.start(programPath(), {QStringLiteral("/t"), QStringLiteral("search")});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // The exit saved the settings: the window's placement and the interface group.
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface"));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->value(QStringLiteral("MAINWNDX")).has_value());
}
