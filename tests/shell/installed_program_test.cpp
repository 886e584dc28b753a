// The program installed into a fresh prefix, as `cmake --install build --prefix P` lays it out:
// the programs, libraries, program data and the desktop's files where they belong, and the
// installed program starts from P alone (its libraries from P/lib, its data from
// P/share/zemtu), publishes its main window and ends on SIGTERM the ordinary way.
#include "core/config_data_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "shell/instance_checker.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

struct Finished {
    int exitCode = -1;
    QString output;
};

Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, QStringLiteral("%1 did not finish: %2").arg(program, p.errorString())};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll())};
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

class InstalledProgram : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (!QFile::exists(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/zemtu")))
            GTEST_SKIP() << "program not built";
        // A profile whose first run is done, so that the start goes straight to the main window.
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

TEST_F(InstalledProgram, LaysOutThePrefixAndStartsFromItAlone)
{
    // A prefix with a blank in its name: the menu entry must quote it.
    const QString prefix = home().path(QStringLiteral("installed prefix"));
    const Finished install = run(QStringLiteral(ZEMTU_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(ZEMTU_TEST_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    for (const char* file : {"bin/zemtu", "bin/zemtuconfig", "lib/libaddrlib.so", "lib/libsetupkit.so", "lib/liblocaletab.so",
                             "lib/libpagekeep.so", "lib/libdbpacker.so", "share/zemtu/translations/lang_1033.txt",
                             "share/zemtu/config/HtmlPage01.htm", "share/zemtu/images/splash.png",
                             "share/applications/zemtu-app.desktop", "share/icons/hicolor/48x48/apps/zemtu.png",
                             "share/icons/hicolor/scalable/apps/zemtu.svg", "share/mime/packages/zemtu-app.xml"})
        EXPECT_TRUE(QFileInfo::exists(prefix + '/' + QLatin1String(file))) << file;
    // The desktop's own files are not program data.
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/share/zemtu/desktop")));

    // The programs find the libraries beside them, never in the build tree.
    for (const char* file : {"bin/zemtu", "bin/zemtuconfig", "lib/libsetupkit.so"}) {
        const Finished dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), prefix + '/' + QLatin1String(file)});
        EXPECT_TRUE(dynamic.output.contains(QStringLiteral("[$ORIGIN/../lib]"))) << file << dynamic.output.toStdString();
        EXPECT_FALSE(dynamic.output.contains(QStringLiteral(ZEMTU_TEST_BINARY_DIR))) << file;
    }

    // The menu entry is valid, starts the installed program and shows its icon.
    const QString entry = prefix + QStringLiteral("/share/applications/zemtu-app.desktop");
    const Finished validate = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
    EXPECT_EQ(validate.output.trimmed(), QString()) << validate.output.toStdString();
    const QString entryText = QString::fromUtf8(testsupport::readFile(entry));
    EXPECT_TRUE(entryText.contains(QStringLiteral("Exec=\"") + prefix + QStringLiteral("/bin/zemtu\"\n"))) << entryText.toStdString();
    EXPECT_TRUE(entryText.contains(QStringLiteral("Icon=zemtu\n")));

    // The prefix's MIME database knows a ".zemtu" document.
    testsupport::writeFile(home().path(QStringLiteral("list.zemtu")), "<?xml version=\"1.0\"?><zemtu/>");
    auto mimeEnv = QProcessEnvironment::systemEnvironment();
    mimeEnv.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share"));
    const Finished type = run(QStringLiteral("mimetype"), {QStringLiteral("--brief"), home().path(QStringLiteral("list.zemtu"))}, mimeEnv);
    EXPECT_EQ(type.output.trimmed(), QStringLiteral("application/x-zemtu")) << type.output.toStdString();

    // The installed program starts from its prefix, with no way back to the build tree.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home().home());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(prefix + QStringLiteral("/bin/zemtu"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitForPublishedInstance(std::chrono::seconds(90))) << "no main window published";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    EXPECT_FALSE(mapped.contains(QStringLiteral(ZEMTU_TEST_BINARY_DIR)));
    EXPECT_TRUE(mapped.contains(prefix + QStringLiteral("/lib/libaddrlib.so")));
    EXPECT_TRUE(mapped.contains(prefix + QStringLiteral("/bin/zemtu")));

    QThread::msleep(1000); // the program's loop runs: SIGTERM closes the window the ordinary way
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
