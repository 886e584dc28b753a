// The program itself started in this process, its engine configuration served newer over
// loopback TLS (nginx with a test CA in front of a scripted server): when the newer
// configuration arrives, the search panels of the main window show it.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "platform/http.h"
#include "search/config_download.h"
#include "search/meta_search_config.h"
#include "search/views/search_workspace.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_panels.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_ca.h"

#include <QCheckBox>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The shipped configuration as a newer version in which Google offers neither the basic nor
// the advanced search.
QByteArray newerWithoutGoogle()
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/ms.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    // The match spans a line break and its indentation, so it depends on the exact layout of
    // ms.xml. A replace that finds nothing changes nothing and reports nothing, which is why the
    // text is first checked to be there.
    const QByteArray google = "<mseng name=\"google_option\">\n    <option normal=\"1\" advance=\"1\" engurl=\"\"/>";
    EXPECT_TRUE(text.contains(google));
    text.replace(google, "<mseng name=\"google_option\">\n    <option normal=\"0\" advance=\"0\" engurl=\"\"/>");
    text.replace("<metasearch version=\"1\">", "<metasearch version=\"2\">");
    return text;
}

// A request passes through two servers: the program speaks TLS to nginx on tlsPort, and nginx
// hands it on as plain HTTP to the scripted server. Members are destroyed in reverse order, so the
// folder and the CA outlive the nginx that uses their files.
class SearchConfigProgram : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // A fatal assertion inside a called function returns only from that function; this wrapper
        // makes it end SetUp too.
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        ASSERT_TRUE(folder.isValid());
        ca = std::make_unique<testsupport::TestCa>(folder.path());
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, so it has to cope with an nginx that was never started.
        if (!ca->ok())
            GTEST_SKIP() << "no test CA: " << ca->error().toStdString();
        ASSERT_TRUE(ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}));
        tlsPort = testsupport::freeLoopbackPort();
        const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                              "    location / { proxy_pass http://127.0.0.1:%4; } }\n")
                                   .arg(QString::number(tlsPort), ca->certPem(QStringLiteral("server")),
                                        ca->keyPem(QStringLiteral("server")), QString::number(server.port()));
        if (!nginx.start(folder, blocks, tlsPort))
            GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
        platform::http::setCaBundleForTesting(ca->caPem());
    }
    void TearDown() override
    {
        platform::http::setCaBundleForTesting(QString());
        nginx.stop();
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    testsupport::LoopbackHttpServer server;
    testsupport::SharedFolder folder;
    std::unique_ptr<testsupport::TestCa> ca;
    testsupport::NginxServer nginx;
    int tlsPort = 0;
};

} // namespace

TEST_F(SearchConfigProgram, ANewerEngineConfigurationReloadsTheSearchPanels)
{
    const QByteArray newer = newerWithoutGoogle();
    // The handler runs when the request arrives, so it holds its own copy of the configuration.
    server.on("POST", "/config/MetaSearch.xml", [newer](const testsupport::RecordedRequest&) {
        testsupport::ScriptedResponse r;
        r.contentType = "text/xml";
        r.body = newer.toStdString();
        return r;
    });

    shell::VovadoRer app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
    shell::CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    window->OnModeSearch();
    shell::CFrameSEARCH* frame = window->GetSearchFrame();
    ASSERT_TRUE(frame && frame->GetWorkspace());
    searchviews::SearchWorkspace& ws = *frame->GetWorkspace();
    // Both pointers are read again after the download, so the reload has to update the existing
    // boxes; panels that built new ones would leave these dangling.
    QCheckBox* advancedGoogle = ws.AdvancedPanel()->EngineBox(168);
    QCheckBox* blogGoogle = ws.BlogPanel()->EngineBox(35253);
    ASSERT_TRUE(advancedGoogle && blogGoogle);
    // Without this starting state the checks at the end could pass with no reload at all.
    EXPECT_TRUE(advancedGoogle->isEnabled() && advancedGoogle->isChecked());
    EXPECT_TRUE(blogGoogle->isEnabled());

    // A search asks for the configuration; the answer comes while the program runs on.
    core::settings().root.GSRVDOMAIN = QStringLiteral("https://127.0.0.1:%1").arg(tlsPort);
    // The server address must be set before this call. The download goes on after it returns.
    search::GetMetaSearchConfig(1, true);
    ASSERT_TRUE(testsupport::waitFor([] { return !search::ConfigDownloadRunning(); }, 20000));
    // The wait above also ends when a download fails or none was started; only version 2 shows
    // that the served file was taken.
    ASSERT_EQ(search::ExistingMetaSearchConfig()->m_nLocalVersion, 2);
    EXPECT_FALSE(advancedGoogle->isEnabled());
    EXPECT_FALSE(advancedGoogle->isChecked());
    EXPECT_FALSE(blogGoogle->isEnabled());

    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    // After the loop the window may be gone or merely hidden; either is accepted.
    EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.ExitInstance(0), 0);
}
