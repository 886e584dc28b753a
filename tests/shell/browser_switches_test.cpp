// The Options sheet's two browser switches at the next start: drawing acceleration decides the
// engine's GPU switches, compatibility mode the user agent the profiles present and pages are
// sent.
#include "core/registry_helpers.h"
#include "platform/web/engine_switches.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QProcess>

using platform::web::engineFlags;
using platform::web::userAgentFor;

namespace {

const QString kEngineAgent = QStringLiteral(
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 "
    "Chrome/102.0.5005.177 Safari/537.36");

} // namespace

TEST(BrowserSwitches, DrawingAccelerationDecidesTheGpuSwitchesOnce)
{
    struct Case {
        bool acceleration;
        QByteArray flags;
        QStringList arguments;
        QByteArray expected;
    };
    const Case cases[] = {
        {true, "", {}, ""},
        {true, "--no-sandbox", {}, "--no-sandbox"},
        {false, "", {}, "--disable-gpu --disable-gpu-compositing"},
        {false, "--no-sandbox", {}, "--no-sandbox --disable-gpu --disable-gpu-compositing"},
        // Switches given already, in the flags or on the command line, are not given twice.
        {false, " --disable-gpu  --no-sandbox ", {}, "--disable-gpu  --no-sandbox --disable-gpu-compositing"},
        {false, "--disable-gpu-compositing", {QStringLiteral("--disable-gpu")}, "--disable-gpu-compositing"},
        {false, "", {QStringLiteral("/t"), QStringLiteral("--disable-gpu=1")}, "--disable-gpu-compositing"},
        // A longer switch of another name is not the GPU switch.
        {false, "--disable-gpu-driver-bug-workarounds", {}, "--disable-gpu-driver-bug-workarounds --disable-gpu --disable-gpu-compositing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engineFlags(c.acceleration, c.flags, c.arguments), c.expected) << c.flags.constData();
}

TEST(BrowserSwitches, CompatibilityModeDropsOnlyTheEngineToken)
{
    EXPECT_EQ(userAgentFor(false, kEngineAgent), kEngineAgent);
    EXPECT_EQ(userAgentFor(true, kEngineAgent),
              QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/102.0.5005.177 Safari/537.36"));
    const QString plain = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Chrome/102.0 Safari/537.36");
    EXPECT_EQ(userAgentFor(true, plain), plain);
}

// Each state of each switch as the Options sheet stores it, then a start up to a page on a
// loopback server: the engine's switches and processes, the user agent of both profiles, of
// the page's script and of the request the server saw.
class BrowserSwitchesAtStart : public TempHomeTest {};

TEST_F(BrowserSwitchesAtStart, EachStateOfEachSwitch)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/page", testsupport::ScriptedResponse{200, "text/html", {}, "<html><body>page</body></html>"});

    struct Case {
        bool compatibility;
        bool acceleration;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "compatibility " << c.compatibility << ", acceleration " << c.acceleration);
        core::SetBrowserEmulation(c.compatibility ? 1 : 0);
        core::SetGpuRendering(c.acceleration ? 1 : 0);
        server.clearRequests();

        QProcess peer;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The engine's own default, apart from the sandbox the tests run without.
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
        peer.setProcessEnvironment(env);
        peer.start(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/bin/browser_switches_peer"),
                   {QString::fromStdString(server.url("/page"))});
        ASSERT_TRUE(peer.waitForFinished(90000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();

        QMap<QString, QString> said;
        QStringList engine;
        for (const QString& line : QString::fromUtf8(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QString key = line.section('=', 0, 0);
            if (key == QStringLiteral("engine"))
                engine.append(line.section('=', 1));
            else
                said.insert(key, line.section('=', 1));
        }
        QString sent;
        for (const auto& request : server.requests()) {
            if (request.path == "/page")
                sent = QString::fromStdString(request.header("user-agent"));
        }
        ASSERT_FALSE(sent.isEmpty()) << "the page was not asked for";

        // The user agent: one text everywhere, the engine's token only without compatibility mode.
        EXPECT_TRUE(sent.contains(QStringLiteral("Chrome/"))) << sent.toStdString();
        EXPECT_EQ(sent.contains(QStringLiteral("QtWebEngine/")), !c.compatibility) << sent.toStdString();
        EXPECT_EQ(said.value(QStringLiteral("profile")), sent);
        EXPECT_EQ(said.value(QStringLiteral("editor")), sent);
        EXPECT_EQ(said.value(QStringLiteral("page")), sent);

        // The engine's switches: ours come first on its command line (the rest is the engine's
        // own, which without OpenGL, as offscreen, turns the GPU off by itself), each once.
        const QString flags = said.value(QStringLiteral("flags"));
        const QStringList command = said.value(QStringLiteral("command")).split(' ', Qt::SkipEmptyParts);
        ASSERT_GT(command.size(), 1);
        QStringList ours;
        for (qsizetype i = 1; i < command.size() && !command.at(i).startsWith(QStringLiteral("--browser-subprocess-path")); ++i)
            ours.append(command.at(i));
        const QStringList wanted = c.acceleration ? QStringList{QStringLiteral("--no-sandbox")}
                                                  : QStringList{QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                                                                QStringLiteral("--disable-gpu-compositing")};
        EXPECT_EQ(ours, wanted) << command.join(' ').toStdString();
        EXPECT_EQ(flags, wanted.join(' '));
        EXPECT_EQ(command.count(QStringLiteral("--disable-gpu-compositing")), c.acceleration ? 0 : 1);
        EXPECT_LE(command.count(QStringLiteral("--disable-gpu")), 1);
        ASSERT_FALSE(engine.isEmpty()) << "no engine process";
        std::fputs(("user agent: " + sent + "\nengine command line: " + command.join(' ') + "\nengine processes:\n  "
                    + engine.join(QStringLiteral("\n  ")) + '\n').toUtf8().constData(),
                   stdout);
    }
}
