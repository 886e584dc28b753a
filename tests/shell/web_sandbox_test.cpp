// The web engine's sandbox as the program starts: off for root with one line saying so, left as
// it is for other users and where it is off already; and the program itself, started as root
// with the sandbox switches cleared, starts and ends on SIGTERM instead of aborting.
#include "platform/web/web_sandbox.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The line written, from a memory stream.
struct Captured {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    ~Captured() { std::free(text); }
    std::string close()
    {
        std::fclose(file);
        file = nullptr;
        return text ? std::string(text, size) : std::string();
    }
};

struct SavedEnvironment {
    QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    bool hadDisable = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    bool hadFlags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    ~SavedEnvironment()
    {
        hadDisable ? qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable) : qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        hadFlags ? qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags) : qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
};

} // namespace

TEST(WebSandbox, OffForRootWithOneLineAndLeftAloneOtherwise)
{
    SavedEnvironment saved;
    const struct {
        uid_t uid;
        const char* disable; // nullptr: unset
        const char* flags;
        bool turnsOff;
    } cases[] = {
        {0, nullptr, nullptr, true},
        {0, nullptr, "--disable-gpu", true},
        {0, "1", nullptr, false},
        {0, nullptr, "--disable-gpu --no-sandbox", false},
        {1000, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        c.disable ? qputenv("QTWEBENGINE_DISABLE_SANDBOX", c.disable) : qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        c.flags ? qputenv("QTWEBENGINE_CHROMIUM_FLAGS", c.flags) : qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        Captured err;
        EXPECT_EQ(platform::web::disableSandboxForRoot(c.uid, err.file), c.turnsOff) << c.uid;
        const std::string line = err.close();
        if (c.turnsOff) {
            EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
            EXPECT_NE(line.find("sandbox"), std::string::npos) << line;
        } else {
            EXPECT_TRUE(line.empty()) << line;
            EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray(c.disable ? c.disable : ""));
        }
    }
}

TEST(WebSandbox, TheProgramStartsAsRootWithoutTheSwitches)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    testsupport::TempHome home;
    // The profile is written through this process's settings: they are the next test's again.
    const auto restore = qScopeGuard([kept = core::settings()] { core::settings() = kept; });
    // No wizard and no guide first: the start-up goes as far as the workspaces and their pages.
    ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zemtu"), {QStringLiteral("/t"), QStringLiteral("search")});
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray err;
    // The web engine is up once a start-up page loads: the line comes first, then the program
    // keeps running until it is told to end.
    EXPECT_TRUE(testsupport::waitFor([&] {
        err += program.readAllStandardError();
        return err.contains("sandbox") || program.state() == QProcess::NotRunning;
    }, 60000));
    EXPECT_FALSE(program.waitForFinished(8000)) << err.toStdString(); // a refused engine ends it by then
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(60000));
    core::ReleaseConfigDataManager();
    err += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(err.count("sandbox is off"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("pure virtual")) << err.toStdString();
}
