// The result tab's model driving the real engine threads against loopback engines: merged
// rows, the limit that stops an engine, a refused engine's box, a stopped search.
#include "search/search_report_model.h"

#include "core/dialog_host.h"
#include "core/settings.h"
#include "core/text_file.h"
#include "platform/cookie_jar.h"
#include "search/meta_search_config.h"
#include "search/search_request.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace search;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Runs whole searches with the real engine threads against local HTTP servers and checks the rows,
// boxes and listener calls that result. A test first calls configure(), which points the engines
// at the servers and loads the engine configuration, then scripts the pages with serve() or
// serveAll(), and starts the model last. The threads deliver their results while waitEnd() waits.
// Settings, cookies, the request and the related lists are process-wide, so the fixture sets them
// for each test and restores or clears them afterwards.
std::string page(const char* name)
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/search/pages/") + QLatin1String(name));
    // The ASSERT macros return without a value and cannot stand in a function that returns a
    // string. A page that does not open is reported here and comes back empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

// Answers each box with OK at once, so a search that reports a failure does not wait for a user.
// The titles are kept in the order shown.
class Dialogs : public core::DialogHost {
public:
    int showBox(int, const QString& title, const QString&, const std::vector<core::DialogButton>&) override
    {
        titles << title;
        return core::IDC_BASICDIALOG_OK;
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }
    QStringList titles;
};

// Counts the calls, so a test can tell one notice from two. Of the related suggestions the last
// delivery is kept.
class Listener : public SearchReportListener {
public:
    void rowsRepopulated() override { ++repopulated; }
    void searchButtonsRestored() override { ++restored; }
    void clustersReady(const SearchClusterList&) override { ++clustered; }
    void relatedSuggestionsReady(const RelatedSuggestions& s) override { related = s; }
    int repopulated = 0, restored = 0, clustered = 0;
    RelatedSuggestions related;
};

} // namespace

class ReportEnginesTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::setDialogHost(&dialogs);
        // Country and data path are saved before they are overwritten, for TearDown() to put back.
        m_country = core::settings().general.SearchEngineCountry;
        m_root = core::settings().root.GGLOBALPATH.get();
        core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data"));
        platform::CookieJar::setDataRoot(home().path(QStringLiteral("data")));
        // Empties the one shared jar, so cookies left by an earlier test are not carried into this
        // one.
        platform::CookieJar::global().clear();
        // One server for each engine lets a test count the requests of each engine separately.
        google = std::make_unique<LoopbackHttpServer>("127.0.0.2");
        yahoo = std::make_unique<LoopbackHttpServer>("127.0.0.3");
        bing = std::make_unique<LoopbackHttpServer>("127.0.0.4");
        SearchRequest& r = GetSearchRequest();
        r.Clear();
        r.m_strQuery = QStringLiteral("zemtu");
        r.m_bGoogleWeb = r.m_bBingWeb = r.m_bYahooWeb = 1;
        // Index 8 sets no limit per engine; the test of the tenth result changes it to 0.
        r.m_nResultsIndex = 8;
        GetClusterList().clear();
        GetWebPanelRelated().clear();
    }
    void TearDown() override
    {
        // The threads use the servers and the configuration, so they have to be gone before those
        // are released. The model is a local of the test and has already been destroyed by now.
        // EXPECT lets the clean-up below go on even after a timeout.
        EXPECT_TRUE(platform::waitUntil([] { return CSearchThread::RunningCount() == 0; }, 30s));
        google.reset();
        yahoo.reset();
        bing.reset();
        config.reset();
        // The dialog host is a member of this fixture, so the global pointer to it must not
        // outlive the test.
        core::setDialogHost(nullptr);
        core::settings().general.SearchEngineCountry = m_country;
        core::settings().general.SearchEngineHosts = QString();
        core::settings().root.GGLOBALPATH = m_root;
        platform::CookieJar::global().clear();
        platform::CookieJar::setDataRoot(QString());
        GetSearchRequest().Clear();
        TempHomeTest::TearDown();
    }

    // Needs the three servers, because it writes their base addresses into the host setting. An
    // address passed in replaces that of bing alone, which is how a test makes one engine fail.
    // Hosts and country are set before the configuration is parsed and the engines are set up.
    void configure(const QString& bingHost = QString())
    {
        const QString hosts = QStringLiteral("google=%1;yahoo=%2;bing=%3;")
                                  .arg(QString::fromStdString(google->baseUrl()), QString::fromStdString(yahoo->baseUrl()),
                                       bingHost.isEmpty() ? QString::fromStdString(bing->baseUrl()) : bingHost);
        core::settings().general.SearchEngineHosts = hosts;
        core::settings().general.SearchEngineCountry = 2926;
        config = std::make_unique<MetaSearchConfig>();
        QString text;
        core::CTextFileRead file(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/ms.xml"));
        ASSERT_TRUE(file.ReadAll(text, QStringLiteral("\r\n")));
        ASSERT_EQ(config->ParseConfig(text), 1);
        ASSERT_TRUE(config->SetUpEngines());
    }
    // The engine's page for every request; with `distinct`, every page's addresses are new (and
    // differ from other engines' with another `mark`).
    static void serve(LoopbackHttpServer& server, std::vector<std::string> paths, const std::string& body, bool distinct,
                      std::chrono::milliseconds delay = 0ms, const std::string& mark = {})
    {
        // The handlers copy their captures, but the copies share this counter. Two paths of one
        // engine therefore never give out the same number, and being atomic it may be raised from
        // server threads.
        auto counter = std::make_shared<std::atomic<int>>(0);
        for (const std::string& p : paths) {
            server.on("GET", p, [=](const RecordedRequest&) {
                if (delay > 0ms)
                    std::this_thread::sleep_for(delay);
                ScriptedResponse r;
                r.contentType = "text/html";
                r.body = body;
                if (distinct) {
                    const std::string tag = "example" + mark + std::to_string(++*counter);
                    // Only the seven letters of "example" are replaced; the dot stays, and the
                    // search goes on behind it.
                    for (size_t at = 0; (at = r.body.find("example.", at)) != std::string::npos; at += tag.size() + 1)
                        r.body.replace(at, 7, tag);
                }
                return r;
            });
        }
    }
    // Without "apart" the first distinct page of each engine would use the same name, example1,
    // and rows of different engines could merge. The marks g, y and m keep them separate. They
    // have no effect when "distinct" is false.
    void serveAll(bool distinct, bool apart = false)
    {
        serve(*google, {"/search"}, page("google_web.html"), distinct, 0ms, apart ? "g" : "");
        serve(*yahoo, {"/search", "/search/web", "/s"}, page("yahoo_web.html"), distinct, 0ms, apart ? "y" : "");
        serve(*bing, {"/search"}, page("bing_web.html"), distinct, 0ms, apart ? "m" : "");
    }
    // False means that the search was still running after 30 seconds.
    bool waitEnd(SearchReportModel& m) { return platform::waitUntil([&] { return !m.IsSearching(); }, 30s); }

    Dialogs dialogs;
    Listener listener;
    std::unique_ptr<LoopbackHttpServer> google, yahoo, bing;
    std::unique_ptr<MetaSearchConfig> config;

private:
    int m_country = 0;
    QString m_root;
};

TEST_F(ReportEnginesTest, ThreeEnginesMergeIntoOneRowPerPage)
{
    configure();
    serveAll(false);
    SearchReportModel m(true, &listener);
    m.SetConfig(config.get());
    m.StartSearch();
    EXPECT_EQ(m.RunningCount(), 3);
    ASSERT_TRUE(waitEnd(m));
    EXPECT_TRUE(dialogs.titles.isEmpty());
    // Each engine repeats its one page: three, three and two addresses, the home page in all.
    int home = -1;
    // The row is looked up by address. All three engines list the home page first, so whichever
    // thread delivers first makes it row 0.
    for (int i = 0; i < m.RowCount(); ++i)
        if (m.Record(i).Row().url == QLatin1String("http://www.example.com/zemtu/"))
            home = i;
    ASSERT_GE(home, 0);
    EXPECT_EQ(home, 0);
    // Each engine is one bit: Google 1, bing 2 and Yahoo 4, together 7.
    EXPECT_EQ(m.Record(home).Row().engines, 7u);
    EXPECT_EQ(m.Record(home).SourceText(), QStringLiteral("Google(1) bing(1) Yahoo(1)"));
    EXPECT_EQ(m.DefaultOrder().front(), home);
    // Of the eight addresses three are the home page, which makes one row and so takes two away:
    // at most six rows. It can be fewer when engines share other pages too.
    EXPECT_LE(m.RowCount(), 3 + 3 + 2 - 2);
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 0), 0); // unlimited: nothing counted
    EXPECT_FALSE(m.AwaitingRefresh());
    EXPECT_GT(listener.repopulated, 1);
    EXPECT_EQ(listener.restored, 1);
    EXPECT_EQ(listener.clustered, 0); // fewer than 20 rows
    EXPECT_EQ(m.Caption(), QStringLiteral("zemtu (%1)").arg(m.RowCount()));
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextSearching); // rows are shown, the text is not
    EXPECT_EQ(m.EmptyTextId(), kEmptyTextIdle);
    // Related searches of the web engines went to the related pane, once each, with every tag
    // (in the order the threads happened to deliver them).
    ASSERT_EQ(listener.related.texts.count(QStringLiteral("zemtu linux")), 1);
    // Texts and tags are parallel lists, so the index of the text finds its tags.
    const QString tags = listener.related.tags.at(listener.related.texts.indexOf(QStringLiteral("zemtu linux")));
    EXPECT_TRUE(tags == QLatin1String("(bing)(Yahoo)") || tags == QLatin1String("(Yahoo)(bing)")) << tags.toStdString();
    EXPECT_EQ(GetSearchRequest().m_bSearching, 0);
}

TEST_F(ReportEnginesTest, TenthResultStopsTheEngineAndManyRowsCluster)
{
    configure();
    // New addresses for each page and each engine, so nothing merges and each result makes a row.
    serveAll(true, true);
    GetSearchRequest().m_nResultsIndex = 0; // 10 a engine
    SearchReportModel m(true, &listener);
    m.SetConfig(config.get());
    m.StartSearch();
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 0), 10);
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 1), 10);
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 2), 6); // Yahoo has only six
    EXPECT_EQ(google->requests().size(), 4u);            // 3 + 3 + 3 + 1: the tenth ends it
    EXPECT_EQ(bing->requests().size(), 4u);
    // Ten from Google, ten from bing and six from Yahoo; enough rows for the finished search to be
    // clustered once.
    EXPECT_EQ(m.RowCount(), 26);
    EXPECT_EQ(listener.clustered, 1);
}

TEST_F(ReportEnginesTest, RefusedEngineShowsItsBoxAndTheOthersGoOn)
{
    // None of the test's servers listens on this port, so bing's connection fails while the other
    // two are answered.
    configure(QStringLiteral("http://127.0.0.1:9"));
    serveAll(false);
    SearchReportModel m(true, &listener);
    m.SetConfig(config.get());
    m.StartSearch();
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(dialogs.titles, QStringList({"Search - bing"}));
    ASSERT_GT(m.RowCount(), 0);
    // Bits 1 and 4 are set; bing's bit 2 is missing.
    EXPECT_EQ(m.Record(0).Row().engines, 5u); // Google and Yahoo
}

TEST_F(ReportEnginesTest, StoppedSearchEndsWithoutClustering)
{
    configure();
    // The delay leaves pages outstanding when the stop comes. Without it the engines might finish
    // first and there would be nothing to stop.
    serve(*google, {"/search"}, page("google_web.html"), true, 200ms);
    serve(*yahoo, {"/search", "/search/web", "/s"}, page("yahoo_web.html"), true, 200ms);
    serve(*bing, {"/search"}, page("bing_web.html"), true, 200ms);
    SearchReportModel m(true, &listener);
    m.SetConfig(config.get());
    m.StartSearch();
    // Waits for a first row, so the stop hits a search that is already delivering.
    ASSERT_TRUE(platform::waitUntil([&] { return m.RowCount() > 0; }, 20s));
    m.StopSearch();
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(listener.clustered, 0);
    // The buttons come back once after a stop, just as after a normal end.
    EXPECT_EQ(listener.restored, 1);
    EXPECT_LT(google->requests().size(), 4u);
    EXPECT_EQ(GetSearchRequest().m_bSearching, 0);
}
