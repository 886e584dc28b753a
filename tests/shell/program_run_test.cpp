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

// The real program starts the download manager with its store and the close ends it cleanly;
// what the store held is still there.
#include "platform/process.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_thread.h"

TEST_F(ProgramRun, TheDownloadManagerRunsFromTheStartToTheClose)
{
    auto& root = core::settings().root;
    root.GPODFILEPATH = home().path(QStringLiteral("episodes"));
    ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
    QDir().mkpath(root.GPODFILEPATH + QStringLiteral("/chan"));
    const QString dmanager = root.GPODPATH + QStringLiteral("/Dmanager.db");
    const auto sqlite = [&](const QString& query) {
        const auto r = platform::runProcess(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), dmanager, query});
        return QString::fromUtf8(r.standardOutput).trimmed();
    };

    // A stopped download of an earlier run (never reached: port 1 refuses at once).
    ASSERT_TRUE(podcast::StartDownloadManager());
    podcast::DownloadFile f;
    f.ownerChannelId = 7;
    f.ownerItemId = 3;
    podcast::SetupDownloadFile(f, QStringLiteral("http://127.0.0.1:1/ep.mp3"), QStringLiteral("chan"), QStringLiteral("ep.mp3"));
    ASSERT_EQ(podcast::GetDManagerThread()->SendAction(podcast::WM_DM_ADD_FILE, f), 0);
    podcast::GetDManagerThread()->SendAction(podcast::WM_DM_STOP_FILE, f);
    podcast::StopDownloadManager();
    const QString before = sqlite(QStringLiteral("SELECT file_link || '|' || proc_status FROM FileBody JOIN FileProc ON proc_fileid=file_id"));
    ASSERT_TRUE(before.endsWith(QStringLiteral("|0"))) << before.toStdString();
    // The manager loads and writes back; a store from before holds the rows for it.
    QFile::rename(dmanager, dmanager + QStringLiteral(".kept"));

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";
    const auto tables = [&] { return sqlite(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('FileBody','FileProc')")); };
    for (int i = 0; i < 300 && tables() != QStringLiteral("2"); ++i)
        QThread::msleep(100);
    EXPECT_EQ(tables(), QStringLiteral("2")) << "the start made the download store";
    QThread::msleep(1000); // the program's loop runs: SIGTERM closes the window the ordinary way
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // Again with the earlier store: its stopped download is kept as it was through a start and a close.
    QFile::remove(dmanager);
    ASSERT_TRUE(QFile::rename(dmanager + QStringLiteral(".kept"), dmanager));
    QProcess again;
    again.setProcessEnvironment(programEnvironment());
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(programPath(), {});
    ASSERT_TRUE(again.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";
    QThread::msleep(3000);
    ::kill(pid_t(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT file_link || '|' || proc_status FROM FileBody JOIN FileProc ON proc_fileid=file_id")), before);
}

// SIGTERM while a question is open: the question is rejected (answered with its cancel), the
// program ends within a few seconds with a clean status and leaves the data as it was. One
// question comes at start-up (a damaged news store), one in the running program (a backup
// handed over by a second start, which waits for the answer meanwhile).
#include "core/db_files.h"

namespace {

void expectCleanEndOnSigterm(QProcess& program)
{
    ASSERT_EQ(program.state(), QProcess::Running) << "the question holds the program";
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace

TEST_F(ProgramRun, SigtermDuringTheStartUpsQuestionEndsCleanly)
{
    const QString rss = core::RssDbPath();
    ASSERT_TRUE(QFile::remove(rss));
    ASSERT_TRUE(testsupport::writeFile(rss, "no database"));

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The question waits for an answer: no window is published meanwhile.
    EXPECT_FALSE(waitForPublishedInstance(std::chrono::seconds(8)));
    expectCleanEndOnSigterm(program);
    EXPECT_EQ(testsupport::readFile(rss), QByteArray("no database")) << "unanswered: nothing repaired or set aside";
}

TEST_F(ProgramRun, SigtermDuringAHandedOverBackupsQuestionEndsCleanly)
{
    const QString document = home().path(QStringLiteral("backup.zemtu"));
    ASSERT_TRUE(testsupport::writeFile(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zemtuml xsdVersion=\"1.0\">"
                                                 "<backup><title>Work</title><folders><folder name=\"Tech\"><feed type=\"rss\">"
                                                 "<title>LWN</title><link>https://lwn.net/headlines/rss</link></feed></folder>"
                                                 "</folders></backup></zemtuml>\n"));
    QProcess first;
    first.setProcessEnvironment(programEnvironment());
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(programPath(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";
    QThread::msleep(1000);

    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(programPath(), {QStringLiteral("/e"), document});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_FALSE(second.waitForFinished(5000)) << "the hand-off waits for the question's answer";
    expectCleanEndOnSigterm(first);
    EXPECT_TRUE(second.waitForFinished(15000)) << "the second start ends with the first";

    // The ordered shutdown ran (the settings were saved); the backup was not imported.
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface"));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->value(QStringLiteral("MAINWNDX")).has_value());
    const auto folders = platform::runProcess(QStringLiteral("sqlite3"), {core::RssDbPath(), QStringLiteral("SELECT count(*) FROM RSSFolder WHERE folder_title='Tech';")});
    EXPECT_EQ(QString::fromUtf8(folders.standardOutput).trimmed(), QStringLiteral("0"));
}
