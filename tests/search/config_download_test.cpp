// The configuration download over loopback TLS (nginx with a test CA in front of a scripted
// server): it never holds up the UI thread or a search, and its answers never downgrade or
// half-write the user copy.
#include "search/config_download.h"
#include "search/meta_search_config.h"
#include "search/search_messages.h"
#include "search/search_thread.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/text_file.h"
#include "platform/http.h"
#include "platform/messages.h"
#include "tests/support/loopback_http.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_ca.h"

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>

using namespace search;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QByteArray shippedText()
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/ms.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The replacement looks for the exact bytes of the version 1 tag. If the shipped file wrote that
// tag differently, nothing would be replaced and the text would come back the same for every
// version.
QByteArray withVersion(int version)
{
    QByteArray text = shippedText();
    text.replace("<metasearch version=\"1\">", "<metasearch version=\"" + QByteArray::number(version) + "\">");
    return text;
}

// "a=1&b=" -> names in order and values.
QList<QPair<QString, QString>> formFields(const std::string& body)
{
    QList<QPair<QString, QString>> out;
    // The second section call runs from the first '=' to the end, so a value may contain '='
    // itself: "x=1=2" gives x and "1=2", and "b=" gives b with an empty value. Percent escapes
    // stay as they are.
    for (const QString& part : QString::fromStdString(body).split(QLatin1Char('&')))
        out.append({part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1)});
    return out;
}

// A download goes by https to nginx on m_tlsPort, which passes it in plain http to m_server, where
// the scripted answers and the recorded requests live. SetUp leaves a version 1 user copy in
// place, and m_reloaded counts the calls of the installed callback, so a test can compare file,
// memory and callback after an answer.
class ConfigDownloadTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_saved = core::settings();
        core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data"));
        core::settings().general.SearchEngineCountry = 2926;
        DeleteMetaSearchConfig();
        ASSERT_TRUE(m_folder.isValid());
        m_ca = std::make_unique<testsupport::TestCa>(m_folder.path());
        if (!m_ca->ok())
            GTEST_SKIP() << "no test CA: " << m_ca->error().toStdString();
        ASSERT_TRUE(m_ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}));
        m_tlsPort = testsupport::freeLoopbackPort();
        // The 60 second read timeout outlasts the longest answer held back in these tests, 10
        // seconds, so nginx does not give up and send an error of its own.
        const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                              "    location / { proxy_pass http://127.0.0.1:%4; proxy_read_timeout 60s; } }\n")
                                   .arg(m_tlsPort)
                                   .arg(m_ca->certPem(QStringLiteral("server")), m_ca->keyPem(QStringLiteral("server")))
                                   .arg(m_server.port());
        if (!m_nginx.start(m_folder, blocks, m_tlsPort))
            GTEST_SKIP() << "nginx cannot run here: " << m_nginx.error().toStdString();
        platform::http::setCaBundleForTesting(m_ca->caPem());
        core::settings().root.GSRVDOMAIN = QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort);
        writeUserCopy(withVersion(1));
        InstallConfigDownload([this] { ++m_reloaded; });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so the download is cancelled and the downloader
        // removed before the fixture goes. Search threads are then waited for before the settings
        // are restored beneath them.
        CancelConfigDownload();
        SetConfigDownloader(nullptr);
        DeleteMetaSearchConfig();
        platform::waitUntil([] { return CSearchThread::RunningCount() == 0; }, 30s);
        platform::http::setCaBundleForTesting(QString());
        m_nginx.stop();
        core::settings() = m_saved;
        TempHomeTest::TearDown();
    }

    QString userPath() { return home().path(QStringLiteral("data/DownloadPacks/config/ms.xml")); }
    void writeUserCopy(const QByteArray& text) { ASSERT_TRUE(testsupport::writeFile(userPath(), text)); }
    std::vector<RecordedRequest> configRequests() const
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : m_server.requests())
            if (r.path == "/config/MetaSearch.xml")
                out.push_back(r);
        return out;
    }
    void answerWith(std::vector<ScriptedResponse> answers)
    {
        // List and counter are shared with the handler, which outlives this call. Requests take
        // the answers in turn and the last one repeats: with garbage and version 0, the first
        // request gets garbage and the second and later ones version 0. The list needs at least
        // one answer.
        auto list = std::make_shared<std::vector<ScriptedResponse>>(std::move(answers));
        auto next = std::make_shared<std::atomic<size_t>>(0);
        m_server.on("POST", "/config/MetaSearch.xml", [list, next](const RecordedRequest&) {
            const size_t i = next->fetch_add(1);
            return list->at(std::min(i, list->size() - 1));
        });
    }
    static ScriptedResponse xmlAnswer(const QByteArray& text)
    {
        ScriptedResponse r;
        r.contentType = "text/xml";
        r.body = text.toStdString();
        return r;
    }
    // One load that may download, and the wait for its answer.
    void loadAndSettle()
    {
        GetMetaSearchConfig(1, true);
        // Where the load starts no download, the condition holds at once, which lets the tests
        // call this again after a run has settled.
        ASSERT_TRUE(platform::waitUntil([] { return !ConfigDownloadRunning(); }, 20s));
    }

    LoopbackHttpServer m_server;
    testsupport::SharedFolder m_folder;
    std::unique_ptr<testsupport::TestCa> m_ca;
    testsupport::NginxServer m_nginx;
    int m_tlsPort = 0;
    int m_reloaded = 0;
    core::Settings m_saved;
};

} // namespace

// The load answers at once; a search runs with the copy at hand while the server holds its
// answer; the newer configuration is set up on the UI thread when it comes.
TEST_F(ConfigDownloadTest, SearchRunsWhileTheAnswerIsHeld)
{
    LoopbackHttpServer engine("127.0.0.2");
    auto engineAsked = std::make_shared<std::atomic<bool>>(false);
    engine.on("GET", "/search", [engineAsked](const RecordedRequest&) {
        engineAsked->store(true);
        ScriptedResponse r;
        r.body = "<html></html>";
        return r;
    });
    core::settings().general.SearchEngineHosts = QString::fromStdString("google=" + engine.baseUrl());
    const QByteArray newer = withVersion(2);
    // The answer is held until the engine has been asked, at most 1000 times 10 ms, or about 10
    // seconds, so a search that never comes cannot block the handler for good.
    m_server.on("POST", "/config/MetaSearch.xml", [engineAsked, newer](const RecordedRequest&) {
        for (int i = 0; i < 1000 && !engineAsked->load(); ++i)
            std::this_thread::sleep_for(10ms);
        return xmlAnswer(newer);
    });

    const auto started = std::chrono::steady_clock::now();
    MetaSearchConfig& cfg = GetMetaSearchConfig(1, true);
    // The search that releases the answer has not started yet, so a load that waited for the
    // download would take about 10 seconds and miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(cfg.m_nLocalVersion, 1);
    EXPECT_TRUE(ConfigDownloadRunning());

    int done = 0;
    platform::Receiver counter([&](const platform::Message& m) -> platform::MsgResult {
        done += m.id == WM_SEARCH_THREAD_DONE;
        return 0;
    });
    auto run = std::make_shared<SearchRun>();
    run->m_hView = counter.handle();
    run->m_nMarket = 2926;
    std::unique_ptr<CSearchThread> thread = CSearchThread::Make(1);
    thread->Init(run, cfg.m_pGoogle->Setup(), SearchThreadParams());
    CSearchThread::Start(std::move(thread));

    // The reload and the end of the search may come in either order, so both are waited for
    // together.
    ASSERT_TRUE(platform::waitUntil([&] { return m_reloaded == 1 && done == 1; }, 20s));
    // cfg was taken before the download, so this also shows that the new version is set up in the
    // same object.
    EXPECT_EQ(cfg.m_nLocalVersion, 2);
    EXPECT_TRUE(cfg.m_bUpdated);
    const QByteArray saved = testsupport::readFile(userPath());
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(saved.contains("<metasearch version=\"2\">"));

    const auto requests = configRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("user-agent"), "Zemtu");
    const auto fields = formFields(requests[0].body);
    QStringList names;
    for (const auto& f : fields)
        names << f.first;
    // Names are compared in order, because the checks below pick the values by index.
    EXPECT_EQ(names, (QStringList{"zemtuVersion", "internalcode", "bundlecode", "language_gui", "language_os", "ms_type",
                                  "ms_region", "ms_trycnt", "configVersion"}));
    for (int i : {1, 2, 3, 4}) // no consent: no installation codes, no languages
        EXPECT_EQ(fields[i].second, QString()) << i;
    EXPECT_EQ(fields[5].second, QStringLiteral("1"));
    EXPECT_EQ(fields[6].second, QStringLiteral("2926"));
    EXPECT_EQ(fields[7].second, QStringLiteral("0"));
    EXPECT_EQ(fields[8].second, QStringLiteral("1"));
}

TEST_F(ConfigDownloadTest, AnswersAndTheirEffects)
{
    ScriptedResponse notModified;
    notModified.status = 304;
    ScriptedResponse notFound;
    notFound.status = 404;
    const ScriptedResponse versionZero = xmlAnswer(withVersion(0));
    const ScriptedResponse sameVersion = xmlAnswer(withVersion(1));
    ScriptedResponse garbage = xmlAnswer("\x01\x02 not xml");
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> answers;
        size_t requests;     // after three loads
        QString lastTryCount; // of the last request
    };
    // Version 0 traced over three loads: the first asks with try count 0 and fails, the second
    // asks with 1 and fails, the third does not ask. That makes two requests, the last with "1".
    // An answer that settles the run leaves only the first request, with "0".
    const std::vector<Case> cases = {
        {"304 settles the run", {notModified}, 1, "0"},
        {"404 settles the run", {notFound}, 1, "0"},
        {"version 0 twice: two failed tries", {versionZero}, 2, "1"},
        {"no downgrade: the same version", {sameVersion}, 1, "0"},
        {"garbage then version 0", {garbage, versionZero}, 2, "1"},
    };
    const QByteArray original = testsupport::readFile(userPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh configuration; otherwise a run settled by the case before
        // would not ask again and the request count would be wrong.
        DeleteMetaSearchConfig();
        m_server.clearRequests();
        answerWith(c.answers);
        for (int i = 0; i < 3; ++i)
            loadAndSettle();
        const auto requests = configRequests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(formFields(requests.back().body).at(7).second, c.lastTryCount);
        EXPECT_EQ(testsupport::readFile(userPath()), original);
        EXPECT_EQ(ExistingMetaSearchConfig()->m_nLocalVersion, 1);
        EXPECT_TRUE(ExistingMetaSearchConfig()->m_bLoaded);
        EXPECT_EQ(m_reloaded, 0);
    }
}

TEST_F(ConfigDownloadTest, ConsentAddsTheLanguages)
{
    core::settings().general.SendUsageData = 1;
    const QString locale = core::GetOSLanguageParam();
    auto cfg = std::make_unique<MetaSearchConfig>();
    const ConfigDownloadForm form = MakeConfigDownloadForm(*cfg);
    EXPECT_EQ(form.url, QStringLiteral("https://127.0.0.1:%1/config/MetaSearch.xml").arg(m_tlsPort));
    EXPECT_EQ(form.fields.at(3).second, core::GetUILanguageParam());
    EXPECT_EQ(form.fields.at(4).second, locale);
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(locale.isEmpty());
}

// Only https to the server of our settings; a plain http address is never asked.
TEST_F(ConfigDownloadTest, PlainHttpServerIsNotAsked)
{
    // The address is that of m_server itself, so a request sent in plain http would be recorded,
    // and the version 2 on offer would show in the configuration.
    core::settings().root.GSRVDOMAIN = QString::fromStdString(m_server.baseUrl());
    answerWith({xmlAnswer(withVersion(2))});
    loadAndSettle();
    EXPECT_TRUE(configRequests().empty());
    EXPECT_EQ(ExistingMetaSearchConfig()->m_nLocalVersion, 1);
}

// Shutdown cancels a download that is under way before the configuration goes.
TEST_F(ConfigDownloadTest, ShutdownCancelsARunningDownload)
{
    ScriptedResponse held = xmlAnswer(withVersion(2));
    // Ten seconds of delay against a limit of two: a cancel that waited for the answer would fail
    // the time check.
    held.delayMs = 10000;
    answerWith({held});
    GetMetaSearchConfig(1, true);
    // The request must have reached the server first, or the cancel might have nothing under way
    // to stop.
    ASSERT_TRUE(platform::waitUntil([&] { return !configRequests().empty(); }, 10s));
    const auto started = std::chrono::steady_clock::now();
    CancelConfigDownload();
    DeleteMetaSearchConfig();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(ConfigDownloadRunning());
    platform::waitUntil([] { return false; }, 300ms); // a late answer would arrive here
    EXPECT_EQ(ExistingMetaSearchConfig(), nullptr);
    EXPECT_EQ(m_reloaded, 0);
}
