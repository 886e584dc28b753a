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

// The downloads of the last run go on in the real program (the window starts the download
// manager, AUTODL queues the failed one again) and the close stops the manager cleanly.
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_thread.h"
#include "tests/support/loopback_http.h"

#include <atomic>
#include <thread>

TEST_F(ProgramRun, ADownloadLeftFromTheLastRunFinishesAndTheCloseEndsTheManager)
{
    if (!platform::isNetworkAlive())
        GTEST_SKIP() << "no network interface up: the download workers would wait for one";
    auto& root = core::settings().root;
    root.GPODFILEPATH = home().path(QStringLiteral("episodes"));
    core::settings().podcast.AUTODL = 1;
    ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
    QDir().mkpath(root.GPODPATH);
    QDir().mkpath(root.GPODFILEPATH + QStringLiteral("/chan"));

    std::string body(700000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 131) & 0xff);
    std::atomic<bool> served{false};
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/ep.mp3", [&](const testsupport::RecordedRequest&) {
        testsupport::ScriptedResponse r;
        r.status = served.load() ? 200 : 401; // 401 without an account: failed at once
        if (r.status == 200)
            r.body = body;
        return r;
    });

    podcast::SetAccountLookup([](const QString&) { return podcast::TransferAccounts(); });
    ASSERT_TRUE(podcast::StartDownloadManager());
    podcast::DownloadFile f;
    f.ownerChannelId = 7;
    f.ownerItemId = 3;
    podcast::SetupDownloadFile(f, QString::fromStdString(server.url("/ep.mp3")), QStringLiteral("chan"),
                               QStringLiteral("ep.mp3"));
    ASSERT_EQ(podcast::GetDManagerThread()->SendAction(podcast::WM_DM_ADD_FILE, f), 0);
    const QString dmanager = root.GPODPATH + QStringLiteral("/Dmanager.db");
    const auto stored = [&] {
        const auto r = platform::runProcess(QStringLiteral("sqlite3"),
                                            {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), dmanager,
                                             QStringLiteral("SELECT proc_status FROM FileProc WHERE proc_fileid=%1").arg(f.file_id)});
        return QString::fromUtf8(r.standardOutput).trimmed();
    };
    for (int i = 0; i < 200 && stored() != QStringLiteral("5"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    podcast::StopDownloadManager();
    podcast::SetAccountLookup({});
    ASSERT_EQ(stored(), QStringLiteral("5"));
    served = true;

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";
    for (int i = 0; i < 600 && stored() != QStringLiteral("3"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stored(), QStringLiteral("3")) << "the program finished the download";

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile file(root.GPODFILEPATH + QStringLiteral("/chan/") + f.file_title);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(body));
    EXPECT_EQ(stored(), QStringLiteral("3"));
}
