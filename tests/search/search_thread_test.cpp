// The engine threads against one loopback server per engine, each on its own loopback address
// (cookies ignore ports), reporting to a fake view that records every message.
#include "search/meta_search_config.h"
#include "search/search_messages.h"
#include "search/search_thread.h"

#include "core/settings.h"
#include "core/text_file.h"
#include "platform/codepage.h"
#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "platform/messages.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <map>

using namespace search;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Resolves a path against the source tree named at build time, so the tests find their pages and
// the configuration whatever the working directory is.
QString sourcePath(const QString& relative)
{
    return QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/") + relative;
}

// The pages are stored as UTF-8 and re-encoded here for engines that answer in another code page,
// such as 936 or 949. EXPECT_TRUE is used because ASSERT_TRUE cannot leave a function that returns
// a value; a missing page therefore fails the test but still returns an empty body.
std::string pageBytes(const QString& name, int codePage = platform::codepage::kUtf8)
{
    QFile f(sourcePath(QStringLiteral("tests/search/pages/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray utf8 = f.readAll();
    if (codePage == platform::codepage::kUtf8)
        return utf8.toStdString();
    return platform::codepage::fromUtf16(QString::fromUtf8(utf8), codePage).toStdString();
}

// A copy of one message. The url, title, time, engine and position are filled only for the two
// messages that carry an item; for the others they keep these defaults, with -1 for no engine.
struct Record {
    std::uint32_t id = 0;
    platform::WParam w = 0;
    platform::LParam l = 0;
    QString url, title, time;
    int engine = -1;
    int position = 0;
};

// The view: records every message on the test's thread and answers results by `answer`.
class FakeView {
public:
    FakeView()
        : m_receiver([this](const platform::Message& m) -> platform::MsgResult {
              Record r;
              r.id = m.id;
              r.w = m.wParam;
              r.l = m.lParam;
              // Only for these two messages is wParam read as a pointer to a CSearchItem; in the
              // end message, for instance, it is an engine index. The texts are copied right here,
              // so that no record depends on the item's lifetime.
              if (m.id == WM_SEARCH_RESULT || m.id == WM_SEARCH_RELATED) {
                  const auto* item = reinterpret_cast<const CSearchItem*>(m.wParam);
                  r.url = item->m_strUrl;
                  r.title = item->m_strTitle;
                  r.time = item->m_strTime;
                  r.engine = item->m_nEngine;
                  r.position = item->m_nPosition;
              }
              // Combined with the earlier value, so a single timer report off the view's thread
              // leaves the flag false for good.
              if (m.id == WM_SEARCH_REPORT_TIMER)
                  m_timerOnViewThread = m_timerOnViewThread && platform::isUiThread();
              // Recorded before the answer is worked out, so the count given to the answer
              // function includes the current result: it gets 3 for the third one.
              records.push_back(r);
              if (m.id == WM_SEARCH_RESULT && answer)
                  return answer(count(WM_SEARCH_RESULT));
              // 0 lets the search go on; the test Ends answers 1 to stop it.
              return 0;
          })
    {
    }
    platform::ReceiverHandle handle() const { return m_receiver.handle(); }

    int count(std::uint32_t id, int engineIndex = -1) const
    {
        int n = 0;
        for (const Record& r : records)
            n += r.id == id && (engineIndex < 0 || int(id == WM_SEARCH_THREAD_DONE ? r.w : r.l) == engineIndex ||
                                (id == WM_SEARCH_RESULT && r.engine == engineIndex));
        return n;
    }
    std::vector<Record> of(std::uint32_t id) const
    {
        std::vector<Record> out;
        for (const Record& r : records)
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    // Counts the end messages since the view was made, not since the last call. A test that starts
    // searches one after another on the same view therefore waits for the running total, as
    // CookiesStayWithTheirHost does with 1, 3 and 4.
    bool waitDone(int threads, std::chrono::milliseconds timeout = 30s)
    {
        return platform::waitUntil([&] { return count(WM_SEARCH_THREAD_DONE) >= threads; }, timeout);
    }

    std::vector<Record> records;
    std::function<int(int)> answer; // by the number of results so far
    // Starts true, so it proves something only together with a check that at least one timer
    // report arrived.
    bool m_timerOnViewThread = true;

private:
    // Declared last, so it is created after the members its handler writes to and destroyed before
    // them. The handler holds the view's own address, which is why a view must stay where it was
    // built.
    platform::Receiver m_receiver;
};

// Engine id -> the address prefix of its endpoints and the paths it may ask for.
struct EngineSite {
    // The id that StartSearchThread takes, not the index that messages carry: bing is id 3 here
    // but reports index 1.
    int id;
    const char* prefix;
    // Several paths where the market or the kind changes the endpoint: Yahoo uses /s for Chinese
    // news and /search/web for Korea.
    std::vector<std::string> paths;
};

const EngineSite kSites[] = {
    {1, "google", {"/search"}},
    {2, "yahoo", {"/search", "/search/news", "/s", "/search/web"}},
    {3, "bing", {"/search", "/news/search", "/portalSearch/news_search.asp"}},
    {4, "baidu", {"/s"}},
    {5, "sogou", {"/web", "/news"}},
    {6, "blogpulse", {"/search"}},
    {7, "icerocket", {"/search"}},
    {8, "rssmicro", {"/temp/feedsearch.aspx"}},
    {9, "bloglines", {"/search"}},
    {10, "yandex", {"/yandsearch"}},
};

// Gives each engine its own server and runs real search threads against them. A test calls
// configure() first, which builds the configuration and notes the market, then serve() to script
// the replies, then newRun() and start(), and finally waits on its FakeView. The servers live as
// long as the test, so tests that loop over cases clear the recorded requests themselves.
class EngineThreadTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The settings and the cookie jar are global to the process, so the old country and data
        // path are kept here for TearDown to put back.
        m_country = core::settings().general.SearchEngineCountry;
        m_root = core::settings().root.GGLOBALPATH.get();
        core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data"));
        platform::CookieJar::setDataRoot(home().path(QStringLiteral("data")));
        // Cookies left by an earlier test would turn up in the Cookie headers that the tests
        // compare.
        platform::CookieJar::global().clear();
        int host = 2;
        for (const EngineSite& s : kSites)
            m_servers[s.id] = std::make_unique<LoopbackHttpServer>("127.0.0." + std::to_string(host++));
    }
    void TearDown() override
    {
        // The threads have to be gone first: they work with a plain pointer to m_cfg and talk to
        // the servers, both of which are destroyed next. A view's end message or its destruction
        // is not enough, so the running threads themselves are counted.
        ASSERT_TRUE(platform::waitUntil([] { return CSearchThread::RunningCount() == 0; }, 30s));
        m_servers.clear();
        m_cfg.reset();
        core::settings().general.SearchEngineCountry = m_country;
        core::settings().general.SearchEngineHosts = QString();
        core::settings().root.GGLOBALPATH = m_root;
        platform::CookieJar::global().clear();
        platform::CookieJar::setDataRoot(QString());
        TempHomeTest::TearDown();
    }

    // at() throws for an id that is not in kSites, where the index operator would add an empty
    // entry and hand out a null server.
    LoopbackHttpServer& server(int engineId) { return *m_servers.at(engineId); }

    // The shipped configuration with every engine pointed at its server (or `overrides`).
    void configure(int country, const QString& overrides = QString())
    {
        // Builds one list of prefix=address entries, each closed by a semicolon. The overrides
        // come last, so an engine can be named twice; BrokenEnginesNeitherDelayNorStopOthers
        // relies on its second yandex entry taking effect.
        QString hosts;
        for (const EngineSite& s : kSites)
            hosts += QString::fromLatin1(s.prefix) + QLatin1Char('=') + QString::fromStdString(server(s.id).baseUrl()) + QLatin1Char(';');
        core::settings().general.SearchEngineHosts = hosts + overrides;
        core::settings().general.SearchEngineCountry = country;
        // Destroys the previous configuration, to which start() has handed out a plain pointer.
        // Loops over several cases therefore wait for the end of their search before they
        // configure again.
        m_cfg = std::make_unique<MetaSearchConfig>();
        QString text;
        core::CTextFileRead file(sourcePath(QStringLiteral("resources/config/ms.xml")));
        // A failed ASSERT here leaves only configure(), not the test that called it, so the
        // failures that follow in that test may just be its consequences.
        ASSERT_TRUE(file.ReadAll(text, QStringLiteral("\r\n")));
        ASSERT_EQ(m_cfg->ParseConfig(text), 1);
        ASSERT_TRUE(m_cfg->SetUpEngines());
        // newRun() copies this into the run, so configure() has to come before newRun().
        m_market = country;
    }

    // Registers the handler for each path of the engine, so the test does not need to know which
    // endpoint the market and kind will select. A path missing from kSites is not served by it.
    void serve(int engineId, LoopbackHttpServer::Handler handler)
    {
        for (const EngineSite& s : kSites)
            if (s.id == engineId)
                for (const std::string& path : s.paths)
                    server(engineId).on("GET", path, handler);
    }
    // The same body answers every page request. Tests that need replies to differ by page pass a
    // handler instead.
    void serve(int engineId, const std::string& body)
    {
        ScriptedResponse r;
        r.contentType = "text/html";
        r.body = body;
        serve(engineId, [r](const RecordedRequest&) { return r; });
    }

    // Each search gets a run of its own, held by a shared pointer, so a test can keep it to call
    // Stop() or change its limits while the search uses it as well. Limits such as the time-out
    // must be set before start().
    SearchRunPtr newRun(FakeView& view)
    {
        auto run = std::make_shared<SearchRun>();
        run->m_hView = view.handle();
        run->m_nMarket = m_market;
        run->m_strUserAgent = QStringLiteral("ZemtuTest");
        return run;
    }
    quint32 start(int engineId, const SearchRunPtr& run, const SearchThreadParams& params)
    {
        return StartSearchThread(run, m_cfg.get(), engineId, params);
    }

    // Web has no flag of its own: it is what remains when news, blog, feed and advanced are all
    // false. A misspelt kind therefore silently gives a web search.
    static SearchThreadParams kind(const QString& k, const QString& query = QStringLiteral("zemtu"))
    {
        SearchThreadParams p;
        p.m_strQuery = query;
        p.m_bNews = k == QLatin1String("news");
        p.m_bBlog = k == QLatin1String("blog");
        p.m_bFeed = k == QLatin1String("feed");
        p.m_bAdvanced = k == QLatin1String("advanced");
        return p;
    }

    std::map<int, std::unique_ptr<LoopbackHttpServer>> m_servers;
    std::unique_ptr<MetaSearchConfig> m_cfg;
    int m_market = 2926;

private:
    int m_country = 0;
    QString m_root;
};

// Looks for the name only straight after the question mark or an ampersand, so "q" does not match
// the end of a longer name. For /search?ie=UTF%2d8&q=zemtu&start=0 the first step compares at
// "ie", the next at "q=" and returns zemtu. The value is returned still escaped, and a missing
// name gives a marker that differs from an empty value.
std::string queryValue(const std::string& target, const std::string& name)
{
    const std::string key = name + "=";
    size_t pos = target.find('?');
    while (pos != std::string::npos) {
        ++pos;
        if (target.compare(pos, key.size(), key) == 0) {
            const size_t end = target.find('&', pos);
            return target.substr(pos + key.size(), end == std::string::npos ? std::string::npos : end - pos - key.size());
        }
        pos = target.find('&', pos);
    }
    return "<none>";
}

// Sorted because the order of cookies within the header is not what the tests check. Empty parts
// are skipped, so a request without cookies gives an empty list and not one with an empty entry.
QStringList sortedCookies(const std::string& header)
{
    QStringList list = QString::fromStdString(header).split(QStringLiteral("; "), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

} // namespace

// Every engine and kind over its result page, served for every page it asks for.
TEST_F(EngineThreadTest, KindsDeliverPagesInOrder)
{
    struct Case {
        const char* page;
        // The code page is the one the reply is encoded in, the country selects the market, and
        // engineId is the id from kSites.
        int codePage, country, engineId;
        const char* kind;
        // perPage is the number of results on the stored page and pages the number of requests
        // expected, so google_web.html must give 3 x 4 = 12 results. The last two are the indices
        // in the messages and can differ: for sogou news the results carry 3, while the end
        // message carries 5.
        int perPage, pages, relatedCount, resultIndex, doneIndex;
        const char* firstUrl;
    };
    const Case cases[] = {
        {"google_web.html", 65001, 2926, 1, "web", 3, 4, 2, 0, 0, "http://www.example.com/zemtu/"},
        {"google_news.html", 65001, 2926, 1, "news", 2, 2, 0, 0, 0, "http://news.example.com/2026/12/zemtu-released"},
        {"google_blog.html", 65001, 2926, 1, "blog", 3, 3, 0, 0, 0, "http://someone.example.com/2026/12/trying-zemtu.html"},
        {"google_web.html", 65001, 2926, 1, "advanced", 3, 4, 2, 0, 0, "http://www.example.com/zemtu/"},
        {"bing_web.html", 65001, 2926, 3, "web", 3, 5, 3, 1, 1, "http://www.example.com/zemtu/"},
        {"bing_news.html", 65001, 2926, 3, "news", 2, 3, 0, 1, 1, "http://news.example.com/zemtu-3"},
        {"yahoo_web.html", 65001, 2926, 2, "web", 2, 3, 2, 2, 2, "http://www.example.com/zemtu/"},
        {"yahoo_news.html", 65001, 2926, 2, "news", 3, 2, 0, 2, 2, "http://news.example.com/zemtu-3-launch"},
        {"yahoo_feed.html", 65001, 2926, 2, "feed", 2, 3, 0, 2, 2, "http://www.example.com/zemtu/news/"},
        {"baidu_web.html", 936, 2907, 4, "web", 2, 3, 2, 3, 3, "http://www.example.cn/zemtu/"},
        {"sogou_web.html", 936, 2907, 5, "web", 3, 4, 2, 5, 5, "http://www.example.cn/zemtu/"},
        {"sogou_news.html", 936, 2907, 5, "news", 2, 2, 0, 3, 5, "http://news.example.cn/2026-12-16/zemtu.shtml"},
        {"yandex_web.html", 65001, 2968, 10, "web", 2, 7, 0, 4, 4, "http://www.example.ru/zemtu/"},
        {"icerocket_blog.html", 65001, 2926, 7, "blog", 2, 3, 0, 1, 1, "http://one.example.com/2026/12/zemtu"},
        {"blogpulse_blog.html", 65001, 2926, 6, "blog", 3, 1, 0, 2, 2, "http://alpha.example.com/zemtu.html"}, // total 5
        {"rssmicro_feed.html", 65001, 2926, 8, "feed", 2, 7, 0, 0, 0, "http://www.example.com/zemtu/"},
        {"bloglines_feed.html", 65001, 2926, 9, "feed", 2, 3, 0, 1, 1, "http://feeds.example.com/zemtu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.kind);
        configure(c.country);
        serve(c.engineId, pageBytes(QString::fromLatin1(c.page), c.codePage));
        FakeView view;
        start(c.engineId, newRun(view), kind(QString::fromLatin1(c.kind)));
        ASSERT_TRUE(view.waitDone(1));
        EXPECT_EQ(int(server(c.engineId).requests().size()), c.pages);
        const auto results = view.of(WM_SEARCH_RESULT);
        ASSERT_EQ(int(results.size()), c.perPage * c.pages);
        // Positions run on across pages instead of starting again: with 3 results a page, the
        // first result of page 2 has position 4.
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].position, int(i) + 1);
            EXPECT_EQ(results[i].engine, c.resultIndex);
        }
        EXPECT_EQ(results.front().url.toStdString(), c.firstUrl);
        // Related searches come from page 1 only, before its results.
        EXPECT_EQ(view.count(WM_SEARCH_RELATED), c.relatedCount);
        if (c.relatedCount > 0) {
            EXPECT_EQ(view.records.front().id, WM_SEARCH_RELATED);
        }
        EXPECT_EQ(view.count(WM_SEARCH_FAILED), 0);
        const auto done = view.of(WM_SEARCH_THREAD_DONE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(int(done[0].w), c.doneIndex);
        // The end has to be the last message, since a view takes the engine as finished once it
        // arrives.
        EXPECT_EQ(view.records.back().id, WM_SEARCH_THREAD_DONE);
        EXPECT_GE(view.count(WM_SEARCH_REPORT_TIMER), 1);
        EXPECT_TRUE(view.m_timerOnViewThread);
        // The server outlives the case, and Google alone is used by four of them; without this the
        // next request count would include these.
        server(c.engineId).clearRequests();
    }
}

TEST_F(EngineThreadTest, SiteTabSendsNoRelatedSearches)
{
    configure(2926);
    serve(1, pageBytes(QStringLiteral("google_web.html")));
    FakeView view;
    SearchRunPtr run = newRun(view);
    // This flag is what holds the related searches back: the same page brings 2 of them in
    // KindsDeliverPagesInOrder. The results are not affected, so all 12 still arrive.
    run->m_bSiteTab = true;
    SearchThreadParams p = kind(QStringLiteral("web"));
    p.m_strSite = QStringLiteral("example.org");
    start(1, run, p);
    ASSERT_TRUE(view.waitDone(1));
    EXPECT_EQ(view.count(WM_SEARCH_RELATED), 0);
    EXPECT_EQ(view.count(WM_SEARCH_RESULT), 12);
    EXPECT_EQ(queryValue(server(1).requests().front().target, "q"), "zemtu"); // Google sends no site
}

// The Korean news portal in EUC-KR: its pager adds a page while 10 x current < total.
TEST_F(EngineThreadTest, KoreanNewsPortalPagesByItsPager)
{
    configure(2920);
    const std::string page = pageBytes(QStringLiteral("bing_news_kr.html"), 949);
    // The stored page says that it is page 1. Each reply puts the requested pageNum in its place,
    // because the pager's own numbers decide whether another page is asked for, and a page that
    // stayed at 1 would go on promising more.
    serve(3, [page](const RecordedRequest& req) {
        ScriptedResponse r;
        r.contentType = "text/html";
        r.body = page;
        const std::string from = "pageNav(\"gotoPage\", 1,";
        r.body.replace(r.body.find(from), from.size(), "pageNav(\"gotoPage\", " + queryValue(req.target, "pageNum") + ",");
        return r;
    });
    FakeView view;
    start(3, newRun(view), kind(QStringLiteral("news")));
    ASSERT_TRUE(view.waitDone(1));
    EXPECT_EQ(server(3).requests().size(), 14u); // 13 x 10 < 135, 14 x 10 is not
    EXPECT_EQ(server(3).requests().front().path, "/portalSearch/news_search.asp");
    const auto results = view.of(WM_SEARCH_RESULT);
    // 14 pages with 3 results each. The title below shows that the bytes were decoded from code
    // page 949.
    ASSERT_EQ(results.size(), 14u * 3);
    EXPECT_EQ(results.front().title, QStringLiteral("젬투 3 출시"));
}

// The numbers after the name are the current page, the page size and the total. More pages follow
// while current x size is below the total: 2 x 10 = 20 is below 135, but 14 x 10 = 140 is not. In
// the third case the first call alone would say no, as 10 is not below 5. A negative total or a
// call without its full closing adds no page.
TEST(KoreanPager, AddsAPageWhileTheTotalGoesOn)
{
    struct Case {
        const char* text;
        bool more;
    };
    const Case cases[] = {
        {"x pageNav(\"gotoPage\", 2, 10, 135)); y", true},
        {"pageNav(\"gotoPage\", 14, 10, 135));", false},
        {"pageNav(\"gotoPage\", 1, 10, 5)); pageNav(\"gotoPage\", 2, 10, 135));", true}, // the last call counts
        {"pageNav(\"gotoPage\", 1, 10, -1));", false},
        {"pageNav(\"gotoPage\", 1, 10, 135)", false}, // no closing
        {"no pager", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KoreanPagerAllowsMore(QString::fromLatin1(c.text)), c.more) << c.text;
}

// Exact request targets and Cookie headers, with empty values as "name=", %20 for blanks,
// lower-case hex, every byte but letters and digits escaped ("-" kept only by bing news) and
// the paging parameter last.
TEST_F(EngineThreadTest, RequestTargetsAndCookies)
{
    // These engine objects only supply codes for the expected targets, so the code tables are not
    // repeated here.
    const CMSGoogleEng google;
    const CMSYahooEng yahoo;
    const CMSMsnEng bing;
    struct Case {
        const char* name;
        // page is the number, from 1, of the request to compare.
        int country, engineId, page;
        // Changes the parameters after the query has been preset to zemtu, so a case states only
        // what is special about it and may replace the query too.
        std::function<void(SearchThreadParams&)> set;
        std::string target;
        QStringList cookies;
        bool siteTab = false;
    };
    // The codes taken from the engine objects are pasted in without escaping, so they may hold
    // only letters and digits. Yahoo's language codes contain an underscore and are therefore
    // written out already escaped.
    const std::string enG = google.GetLanguageCode(2807).toStdString();
    const std::string pdfG = google.GetFileTypeCode(2851).toStdString();
    const std::string enY = "lang%5fen";
    const std::string frY = "lang%5ffr";
    const std::string crG = google.GetCountryCode(2900).toStdString();
    const std::string vcY = yahoo.GetCountryCode(2900).toStdString();
    const std::string vfY = yahoo.GetFileTypeCode(2850).toStdString();
    const std::string pdfY = yahoo.GetFileTypeCode(2851).toStdString();
    const std::string koY = "lang%5fko";
    const std::string sogouPdf = CMSSogouEng().GetFileTypeCode(2851).toStdString();
    auto web = [](SearchThreadParams&) {};
    // Some results of the rules are easy to miss. bing news page 3 starts at (3 - 1) x 10 + 1 = 21
    // even though its cookie asks for 30 results. For Yandex a language without a code leaves its
    // place empty, so three languages give en, nothing and de between two separators. Yahoo drops
    // its languages altogether when the first one is 2800. Sogou leaves out file type 2855 but
    // sends the pdf type twice, as a parameter and within the query.
    const std::vector<Case> cases = {
        {"google web pdf", 2926, 1, 1, [](SearchThreadParams& p) { p.m_strQuery = "zemtu news"; p.m_nFileType = 2851; },
         "/search?ie=UTF%2d8&num=20&q=zemtu%20news%20filetype%3a" + pdfG + "&hl=&cr=" + crG + "&start=0", {}},
        {"google news us english", 2926, 1, 1, [](SearchThreadParams& p) { p.m_bNews = 1; p.m_nLanguage = 2807; },
         "/search?ie=UTF%2d8&hl=en&num=20&q=zemtu&tbm=nws&hl=" + enG + "&start=0", {"PREF=100"}},
        {"google advanced", 2926, 1, 1,
         [](SearchThreadParams& p) { p.m_bAdvanced = 1; p.m_strAllWords = "a b"; p.m_strSite = "x.org"; },
         "/search?ie=UTF%2d8&num=20&as_q=a%20b&as_epq=&as_oq=&as_eq=&lr=&cr=" + crG + "&as_filetype=&as_sitesearch=x%2eorg&start=0", {}},
        {"bing web site tab", 2926, 3, 1, [](SearchThreadParams& p) { p.m_strSite = "example.org"; },
         "/search?ei=UTF%2d8&q=zemtu%20site%3aexample%2eorg&first=1", {"mkt1=norm=en-US"}, true},
        {"bing advanced all words", 2931, 3, 1, [](SearchThreadParams& p) { p.m_bAdvanced = 1; p.m_strAllWords = "zemtu"; },
         "/search?ei=UTF%2d8&q=zemtu&first=1", {}},
        {"bing news keeps hyphens", 2906, 3, 1, [](SearchThreadParams& p) { p.m_bNews = 1; p.m_strQuery = "a-b"; },
         "/news/search?ei=UTF-8&mkt=" + bing.GetSearchUrl(2906, SearchKindFlags::News(), SearchEndpoints()).toStdString() +
             "&q=a-b&first=1",
         {"SRCHHPGUSR=NRSLT=10", "mkt1=norm=en-CA"}},
        {"bing news page 3", 2926, 3, 3, [](SearchThreadParams& p) { p.m_bNews = 1; p.m_nResultsIndex = 1; },
         "/news/search?ei=UTF-8&mkt=en-US&q=zemtu&first=21", {"SRCHHPGUSR=NRSLT=30", "mkt1=norm=en-US"}},
        {"bing korea news", 2920, 3, 1, [](SearchThreadParams& p) { p.m_bNews = 1; },
         "/portalSearch/news_search.asp?ei=UTF%2d8&cate=news&kwd=zemtu&pageNum=1", {}},
        {"bing korea web", 2920, 3, 1, web, "/search?ei=UTF%2d8&w=dir&m=bing&q=zemtu&page=0", {}},
        {"yahoo web two languages", 2926, 2, 1, [](SearchThreadParams& p) { p.m_languages = {2807, 2810}; },
         "/search?ei=UTF%2d8&n=10&p=zemtu&fl=1&vl=" + enY + "&vl=" + frY + "&vc=" + vcY + "&vf=" + vfY + "&glue=0&b=1", {}},
        {"yahoo web any language first", 2926, 2, 1, [](SearchThreadParams& p) { p.m_languages = {2800, 2807}; },
         "/search?ei=UTF%2d8&n=10&p=zemtu&fl=0&vc=" + vcY + "&vf=" + vfY + "&glue=0&b=1", {}},
        {"yahoo china news by time", 2907, 2, 1, [](SearchThreadParams& p) { p.m_bNews = 1; p.m_nNewsSort = 1; },
         "/s?ei=UTF%2d8&n=10&x=0%2d2%2d2%2d0&p=zemtu&page=1", {}},
        {"bing switzerland web", 2923, 3, 1, web, "/search?ei=UTF%2d8&q=zemtu&first=1", {"mkt1=norm=fr-CH"}},
        {"yahoo korea web", 2920, 2, 1, [](SearchThreadParams& p) { p.m_nResultsIndex = 2; p.m_nFileType = 2851; },
         "/search/web?ei=UTF%2d8&n=10&p=zemtu&vc=" + vcY + "&vf=" + pdfY + "&vf_choice=" + pdfY + "&glue=0&b=1", {}},
        {"yahoo japan news", 2915, 2, 1, [](SearchThreadParams& p) { p.m_bNews = 1; p.m_nResultsIndex = 2; p.m_nNewsSort = 1; },
         "/search?ei=UTF%2d8&n=10&st=t&p=zemtu&b=1", {}},
        {"yahoo korea feed", 2920, 2, 1, [](SearchThreadParams& p) { p.m_bFeed = 1; p.m_nLanguage = 2818; },
         "/search/web?ei=UTF%2d8&n=10&va_vt=any&vo_vt=any&ve_vt=any&vp_vt=any&vd=all&vst=0&vf=rss&vf_choice=rss&vm=p&p=zemtu&fl=1&vl=" +
             koY + "&b=1", {}},
        {"yahoo feed", 2926, 2, 1, [](SearchThreadParams& p) { p.m_bFeed = 1; },
         "/search?ei=UTF%2d8&n=10&va_vt=any&vo_vt=any&ve_vt=any&vp_vt=any&vd=all&vst=0&vf=rss&vm=p&p=zemtu&b=1", {}},
        {"baidu doc any language", 2907, 4, 1, [](SearchThreadParams& p) { p.m_nFileType = 2852; p.m_nLanguage = 2800; },
         "/s?rn=10&ie=UTF%2d8&wd=filetype%3adoc%20zemtu&fl=1&vl=&pn=0", {}},
        {"sogou web text file", 2907, 5, 1, [](SearchThreadParams& p) { p.m_nFileType = 2855; },
         "/web?dr=1&_asf=127%2e0%2e0%2e6&num=10&query=zemtu&page=1", {}},
        {"sogou web pdf", 2907, 5, 1, [](SearchThreadParams& p) { p.m_nFileType = 2851; },
         "/web?dr=1&_asf=127%2e0%2e0%2e6&num=10&filetype=" + sogouPdf + "&query=zemtu%20filetype%3a" + sogouPdf + "&page=1", {}},
        {"sogou news", 2907, 5, 1, [](SearchThreadParams& p) { p.m_bNews = 1; },
         "/news?dr=1&query=zemtu&_asf=127%2e0%2e0%2e6&sort=0&time=0&mode=1&page=1", {}},
        {"yandex plain", 2968, 10, 1, web, "/yandsearch?text=zemtu&numdoc=10&mime=&lang=&p=0", {}},
        {"yandex languages", 2968, 10, 1, [](SearchThreadParams& p) { p.m_languages = {2807, 2817, 2811}; p.m_nFileType = 2853; },
         "/yandsearch?text=zemtu&numdoc=10&mime=xls&lang=en%7c%7cde&p=0", {}},
        {"icerocket site tab", 2926, 7, 1, [](SearchThreadParams& p) { p.m_bBlog = 1; p.m_strSite = "example.org"; },
         "/search?q=zemtu%20site%3aexample%2eorg&tab=blog&lng=&p=1", {}, true},
        {"blogpulse", 2926, 6, 1, [](SearchThreadParams& p) { p.m_bBlog = 1; p.m_nResultsIndex = 1; },
         "/search?max_results=25&query=zemtu&offset=0", {}},
        {"bloglines chinese", 2926, 9, 1, [](SearchThreadParams& p) { p.m_bFeed = 1; p.m_nLanguage = 2802; },
         "/search?s=f&news=m&pop=n&t=f&ql=zh&q=zemtu&f=0&n=10", {}},
        {"bloglines greek page 2", 2926, 9, 2, [](SearchThreadParams& p) { p.m_bFeed = 1; p.m_nLanguage = 2812; },
         "/search?s=f&news=m&pop=n&t=f&ql=zh&q=zemtu%3flang%3aany&f=10&n=10", {}},
        {"rssmicro estonian", 2926, 8, 1, [](SearchThreadParams& p) { p.m_bFeed = 1; p.m_nLanguage = 2808; },
         "/temp/feedsearch.aspx?sit=2&or=r&st=zemtu&ref=http%3a%2f%2f127%2e0%2e0%2e9%3a<port>&sp=1", {"RSSMicro_lang=0"}},
    };
    // A later page is requested only if the earlier ones brought results, so cases beyond page 1
    // need a real page here. Page 1 cases get an empty document, which ends the search after one
    // request. A case for a later page of another engine needs an entry, otherwise at() throws.
    const std::map<int, std::string> pages = {{3, "bing_news.html"}, {9, "bloglines_feed.html"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The jar lasts through the loop, so a cookie set by one case would otherwise be sent in
        // the next case for the same host.
        platform::CookieJar::global().clear();
        configure(c.country);
        server(c.engineId).clearRequests();
        serve(c.engineId, c.page == 1 ? std::string("<html></html>") : pageBytes(QString::fromStdString(pages.at(c.engineId))));
        FakeView view;
        SearchRunPtr run = newRun(view);
        run->m_bSiteTab = c.siteTab;
        SearchThreadParams p;
        p.m_strQuery = QStringLiteral("zemtu");
        c.set(p);
        start(c.engineId, run, p);
        ASSERT_TRUE(view.waitDone(1));
        const auto requests = server(c.engineId).requests();
        // At least, not exactly: a search served with a real page may go on beyond the page
        // compared. The check must stop the test, as the request is indexed below.
        ASSERT_GE(int(requests.size()), c.page);
        std::string target = c.target;
        // The port is known only once the server is listening, so the expected text holds a
        // placeholder of 6 characters that is replaced here.
        const size_t port = target.find("<port>");
        if (port != std::string::npos)
            target.replace(port, 6, std::to_string(server(c.engineId).port()));
        EXPECT_EQ(requests[c.page - 1].target, target);
        EXPECT_EQ(sortedCookies(requests[c.page - 1].header("cookie")), c.cookies);
        EXPECT_EQ(requests[c.page - 1].header("user-agent"), "ZemtuTest");
    }
}

// A cookie goes only to the host it was set for, whatever the port.
TEST_F(EngineThreadTest, CookiesStayWithTheirHost)
{
    configure(2926);
    serve(1, std::string("<html></html>"));
    serve(3, std::string("<html></html>"));
    serve(8, std::string("<html></html>"));
    FakeView view;
    SearchThreadParams news = kind(QStringLiteral("news"));
    start(1, newRun(view), news);
    ASSERT_TRUE(view.waitDone(1));
    start(3, newRun(view), kind(QStringLiteral("web")));
    start(8, newRun(view), kind(QStringLiteral("feed")));
    ASSERT_TRUE(view.waitDone(3));
    start(1, newRun(view), kind(QStringLiteral("web"))); // a later search keeps the cookie
    ASSERT_TRUE(view.waitDone(4));
    // The last Google request is a web search, which sets no cookie itself, so PREF=100 can only
    // have come from the jar, left there by the news search.
    EXPECT_EQ(sortedCookies(server(1).requests().back().header("cookie")), QStringList{"PREF=100"});
    EXPECT_EQ(sortedCookies(server(3).requests().back().header("cookie")), QStringList{"mkt1=norm=en-US"});
    EXPECT_EQ(sortedCookies(server(8).requests().back().header("cookie")), QStringList{"RSSMicro_lang=0"});
}

// Yahoo's first news page: a page size of 30 that brings 3 results is asked again with 10.
TEST_F(EngineThreadTest, YahooReducesItsFirstNewsPage)
{
    configure(2926);
    serve(2, pageBytes(QStringLiteral("yahoo_news.html")));
    FakeView view;
    SearchThreadParams p = kind(QStringLiteral("news"));
    // Index 2 asks for 30 results a page, which is the n=30 in the first target below.
    p.m_nResultsIndex = 2;
    start(2, newRun(view), p);
    ASSERT_TRUE(view.waitDone(1));
    const auto requests = server(2).requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/search/news?ei=UTF%2d8&n=30&p=zemtu&b=1");
    // The repeated request still starts at b=1, with the new size moved behind the query. The next
    // page then starts at b=11, so paging goes on in steps of the reduced size.
    EXPECT_EQ(requests[1].target, "/search/news?ei=UTF%2d8&p=zemtu&n=10&b=1");
    EXPECT_EQ(requests[2].target, "/search/news?ei=UTF%2d8&p=zemtu&n=10&b=11");
    const auto results = view.of(WM_SEARCH_RESULT);
    // Three replies with 3 results each, but only 6 results: those of the reply to n=30 must not
    // reach the view, or they would appear twice. The positions count from the repeated request.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].position, 1);
    EXPECT_EQ(results[5].position, 6);
}

TEST_F(EngineThreadTest, BlogpulseTotalGivesTheLastPage)
{
    std::string page = pageBytes(QStringLiteral("blogpulse_blog.html"));
    // Raises the total from 5, which ends the search after one page, to 95. 11 is the length of
    // the text replaced.
    page.replace(page.find("Page 1 of 5"), 11, "Page 1 of 95");
    // 95 results in tens make nine full pages and a part of one, so ten requests. The other
    // results setting must not change that number.
    for (int resultsIndex : {0, 4}) {
        SCOPED_TRACE(resultsIndex);
        configure(2926);
        server(6).clearRequests();
        serve(6, page);
        FakeView view;
        SearchThreadParams p = kind(QStringLiteral("blog"));
        p.m_nResultsIndex = resultsIndex;
        start(6, newRun(view), p);
        ASSERT_TRUE(view.waitDone(1));
        EXPECT_EQ(server(6).requests().size(), 10u);
    }
}

TEST_F(EngineThreadTest, YahooFeedAddsTheSchemeOnlyWhenMissing)
{
    configure(2926);
    serve(2, pageBytes(QStringLiteral("yahoo_feed.html")));
    FakeView view;
    start(2, newRun(view), kind(QStringLiteral("feed")));
    ASSERT_TRUE(view.waitDone(1));
    // Both addresses must arrive with exactly one scheme. Two results are required first, because
    // the second is read by index.
    const auto results = view.of(WM_SEARCH_RESULT);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[0].url, QStringLiteral("http://www.example.com/zemtu/news/"));
    EXPECT_EQ(results[1].url, QStringLiteral("http://blog.example.net/tag/zemtu"));
}

// How a search ends: by the view's answer, a status, a cut connection, the pages themselves.
TEST_F(EngineThreadTest, Ends)
{
    const std::string page = pageBytes(QStringLiteral("google_web.html"));
    // Turns a function of page number and prepared reply into a server handler. The page comes
    // from the start parameter in steps of 20, so start=40 is page 3. The page and the function
    // are captured by value, because the server keeps the handler after this call.
    auto byPage = [page](std::function<ScriptedResponse(int, ScriptedResponse)> f) {
        return [page, f](const RecordedRequest& req) {
            ScriptedResponse r;
            r.contentType = "text/html";
            r.body = page;
            return f(std::stoi(queryValue(req.target, "start")) / 20 + 1, r);
        };
    };
    struct Case {
        const char* name;
        LoopbackHttpServer::Handler handler;
        int answerOneAt; // 0: never
        size_t requests;
        int results, failed;
    };
    // Each result count is 3 for every page delivered before the end: a reset on page 3 leaves 6
    // results. A 404 is an answer and ends the search without a failure message, whereas the reset
    // gives one.
    const std::vector<Case> cases = {
        {"answer 1 on the third result", byPage([](int, ScriptedResponse r) { return r; }), 3, 1, 3, 0},
        {"404 on page 1", byPage([](int, ScriptedResponse r) { r.status = 404; return r; }), 0, 1, 0, 0},
        {"reset on page 3", byPage([](int n, ScriptedResponse r) { r.dropConnection = n == 3; return r; }), 0, 3, 6, 1},
        {"last page 5 then 3", byPage([](int n, ScriptedResponse r) {
             // The stored page links up to page 4. Page 1 is made to announce 5 and the later
             // pages only 3; the five requests show that a smaller number seen later does not
             // shorten the search.
             const std::string to = n == 1 ? ">5</a>" : ">3</a>";
             r.body.replace(r.body.find(">4</a>"), 6, to);
             return r;
         }), 0, 5, 15, 0},
        {"a page that yields nothing", byPage([](int n, ScriptedResponse r) {
             // An empty page 2 ends the search, although page 1 had announced more pages.
             if (n == 2)
                 r.body = "<html><body>nothing here</body></html>";
             return r;
         }), 0, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(2926);
        server(1).clearRequests();
        serve(1, c.handler);
        FakeView view;
        // Set before start(), so that the first result already meets it. The answer is 1 only for
        // the n-th result, and no further result may follow it.
        if (c.answerOneAt)
            view.answer = [n = c.answerOneAt](int count) { return count == n ? 1 : 0; };
        start(1, newRun(view), kind(QStringLiteral("web")));
        ASSERT_TRUE(view.waitDone(1));
        EXPECT_EQ(server(1).requests().size(), c.requests);
        EXPECT_EQ(view.count(WM_SEARCH_RESULT), c.results);
        EXPECT_EQ(view.count(WM_SEARCH_FAILED), c.failed);
        for (const Record& r : view.of(WM_SEARCH_FAILED)) {
            EXPECT_EQ(int(std::intptr_t(r.w)), kSearchFailedCode);
            EXPECT_EQ(r.l, 0);
        }
        EXPECT_EQ(view.count(WM_SEARCH_THREAD_DONE), 1);
        EXPECT_EQ(view.records.back().id, WM_SEARCH_THREAD_DONE);
    }
}

// A status such as 404 or 401 means that a server did answer, so it does not count as a connection
// failure. Neither does a cancelled operation, which fits StopCancelsTheRequestInFlight, where a
// stopped search must end without the message.
TEST(SearchThreadCodes, FailuresThatGiveTheMessage)
{
    namespace h = platform::http;
    for (int code : {-6, -7, int(h::ERROR_INTERNET_CANNOT_CONNECT), int(h::ERROR_INTERNET_CONNECTION_RESET),
                     int(h::ERROR_INTERNET_NAME_NOT_RESOLVED), int(h::ERROR_INTERNET_TIMEOUT),
                     int(h::ERROR_INTERNET_CONNECTION_ABORTED)})
        EXPECT_TRUE(IsConnectionFailure(code)) << code;
    for (int code : {200, 404, 401, -5, -1, int(h::ERROR_INTERNET_OPERATION_CANCELLED), int(h::ERROR_INTERNET_UNRECOGNIZED_SCHEME)})
        EXPECT_FALSE(IsConnectionFailure(code)) << code;
}

// A refused connection gives the message; an engine that never answers gives it at its
// time-out; answers of garbage end their engine; none of them holds up a third engine.
TEST_F(EngineThreadTest, BrokenEnginesNeitherDelayNorStopOthers)
{
    // Yandex points at a port where nothing listens.
    LoopbackHttpServer closed("127.0.0.20");
    // The server is started to obtain a free port and then stopped, so the connection is refused
    // at once instead of timing out. Its address lies outside the range that SetUp gives to the
    // engines.
    const std::string closedBase = closed.baseUrl();
    closed.stop();
    configure(2926, QStringLiteral("yandex=") + QString::fromStdString(closedBase));
    ScriptedResponse silent;
    // Well beyond the 2 second time-out set on the runs below, so the time-out ends this search
    // and not a late reply.
    silent.delayMs = 8000;
    serve(7, [silent](const RecordedRequest&) { return silent; }); // IceRocket never answers in time
    serve(6, [](const RecordedRequest&) {                           // Blogpulse: binary bytes
        ScriptedResponse r;
        r.contentType = "application/octet-stream";
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would already end.
        r.body = std::string("\0\xff\xfe\x01<item>\x80\x81", 11);
        return r;
    });
    serve(9, [](const RecordedRequest&) { // Bloglines: a body over the cap
        ScriptedResponse r;
        // Three times the limit of 100000 bytes that the runs below set.
        r.body = std::string(300000, 'x');
        return r;
    });
    serve(8, [](const RecordedRequest&) { // RssMicro: invalid UTF-8
        ScriptedResponse r;
        // Invalid in two ways: a lead byte followed by an ordinary character, then two
        // continuation bytes without a lead byte.
        r.body = "<html>\xc3\x28\xa0\xa1 <item></html>";
        return r;
    });
    serve(4, [](const RecordedRequest&) { // Baidu: a redirect to a local file
        ScriptedResponse r;
        r.status = 302;
        r.headers = {{"Location", "file:///etc/passwd"}};
        return r;
    });
    serve(1, pageBytes(QStringLiteral("google_web.html")));

    // One view per engine: the indices of different kinds overlap.
    std::map<int, std::unique_ptr<FakeView>> views;
    const std::pair<int, const char*> engines[] = {{10, "web"}, {7, "blog"}, {6, "blog"}, {9, "feed"},
                                                   {8, "feed"}, {4, "web"}, {1, "web"}};
    // Taken before the first thread starts, so the limit checked below covers all the engines
    // together.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [id, k] : engines) {
        views[id] = std::make_unique<FakeView>();
        SearchRunPtr run = newRun(*views[id]);
        // Short limits, so that the silent engine ends soon. They belong to each run, so the
        // fixture's other searches keep their usual values.
        run->m_nTimeoutSeconds = 2;
        run->m_nDeadlineSeconds = 3;
        run->m_nMaxBodyBytes = 100000;
        start(id, run, kind(QString::fromLatin1(k)));
    }
    auto done = [&](int id) { return views[id]->count(WM_SEARCH_THREAD_DONE) == 1; };
    // Google's twelve results and every end but IceRocket's arrive while IceRocket still waits.
    ASSERT_TRUE(platform::waitUntil([&] {
        return views[1]->count(WM_SEARCH_RESULT) == 12 && done(1) && done(10) && done(6) && done(9) && done(8) && done(4);
    }, 20s));
    // 2 seconds is also the time-out of the silent engine. If the engines ran one after another,
    // those behind it could not be done by then. The next check confirms that it was in fact still
    // waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(done(7));
    ASSERT_TRUE(platform::waitUntil([&] { return done(7); }, 20s));
    EXPECT_EQ(views[10]->count(WM_SEARCH_FAILED), 1); // refused
    EXPECT_EQ(views[7]->count(WM_SEARCH_FAILED), 1);  // silent: at its time-out
    EXPECT_EQ(views[6]->count(WM_SEARCH_FAILED), 0);  // binary bytes: nothing extracted
    EXPECT_EQ(views[8]->count(WM_SEARCH_FAILED), 0);  // invalid UTF-8: nothing extracted
    EXPECT_EQ(views[4]->count(WM_SEARCH_FAILED), 0);  // the redirect to a file is not followed
    EXPECT_EQ(views[9]->count(WM_SEARCH_RESULT), 0);  // over the cap: nothing kept
    EXPECT_EQ(views[9]->count(WM_SEARCH_FAILED), 0);  // and the engine ends silently
    // Broken or not, each engine sends its end exactly once, and only Google, id 1, brings
    // results.
    for (const auto& [id, view] : views) {
        EXPECT_EQ(view->count(WM_SEARCH_THREAD_DONE), 1) << id;
        if (id != 1) {
            EXPECT_EQ(view->count(WM_SEARCH_RESULT), 0) << id;
        }
    }
    // The redirect is neither followed nor tried again, so the server sees the first request and
    // no other.
    EXPECT_EQ(server(4).requests().size(), 1u);
}

// Stop cancels the request in flight: the engine ends at once, with its end and no failure.
TEST_F(EngineThreadTest, StopCancelsTheRequestInFlight)
{
    configure(2926);
    ScriptedResponse held;
    held.delayMs = 10000;
    held.body = pageBytes(QStringLiteral("google_web.html"));
    serve(1, [held](const RecordedRequest&) { return held; });
    FakeView view;
    SearchRunPtr run = newRun(view);
    start(1, run, kind(QStringLiteral("web")));
    // Stop() has to meet a request already under way. Called earlier, it might end the search
    // before anything was sent, and the test would not show that a request can be cancelled.
    ASSERT_TRUE(platform::waitUntil([&] { return !server(1).requests().empty(); }, 10s));
    const auto stopped = std::chrono::steady_clock::now();
    run->Stop();
    ASSERT_TRUE(view.waitDone(1, 5s));
    // The reply is held back for 10 seconds, so an end within 2 can only come from the cancelled
    // request.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    EXPECT_EQ(view.count(WM_SEARCH_FAILED), 0);
    EXPECT_EQ(view.count(WM_SEARCH_RESULT), 0);
    // The end is the only message: not even a timer report is sent for a stopped request.
    EXPECT_EQ(view.records.size(), 1u);
}

// A view closed mid-search: its threads stop at their next step and reach no other view.
TEST_F(EngineThreadTest, ClosedViewLeavesThreadsThatStop)
{
    configure(2926);
    ScriptedResponse held;
    held.delayMs = 1500;
    held.body = pageBytes(QStringLiteral("google_web.html"));
    serve(1, [held](const RecordedRequest&) { return held; });
    // Made before the view that is closed and kept until the end, to show that messages meant for
    // the closed view do not turn up in another one.
    FakeView other;
    {
        FakeView view;
        start(1, newRun(view), kind(QStringLiteral("web")));
        // The view is destroyed right after the request arrives, while the reply is held back for
        // 1.5 seconds. The thread thus gets its page when there is no longer a view to report to.
        ASSERT_TRUE(platform::waitUntil([&] { return !server(1).requests().empty(); }, 10s));
    }
    // No view is left to receive the end message, so the count of running threads shows that the
    // search is over.
    ASSERT_TRUE(platform::waitUntil([] { return CSearchThread::RunningCount() == 0; }, 10s));
    // The stored page promises further pages, so a single request shows that the thread stopped
    // after the first reply.
    EXPECT_EQ(server(1).requests().size(), 1u);
    EXPECT_TRUE(other.records.empty());
}

// A site that asks for a login is never answered from the stored accounts, nor by a prompt.
TEST_F(EngineThreadTest, SiteLoginIsNotAnswered)
{
    configure(2926);
    ScriptedResponse denied;
    denied.status = 401;
    denied.headers = {{"WWW-Authenticate", "Basic realm=\"engine\""}};
    serve(1, [denied](const RecordedRequest&) { return denied; });
    FakeView view;
    start(1, newRun(view), kind(QStringLiteral("web")));
    ASSERT_TRUE(view.waitDone(1));
    const auto requests = server(1).requests();
    // A second request would mean that the search had tried again with a login. The empty header
    // below shows that the first one carried none either.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "");
    // Only the end arrives: a 401 is an answer from the site, so there is no failure message.
    EXPECT_EQ(view.records.size(), 1u);
}

TEST_F(EngineThreadTest, NoEngineSetupEndsAtOnce)
{
    configure(2926);
    FakeView view;
    // Without a configuration a thread is still started and still sends its end, so a view that
    // counts ends is not left waiting. The end carries 1, the index of bing, for engine id 3.
    EXPECT_NE(StartSearchThread(newRun(view), nullptr, 3, kind(QStringLiteral("web"))), 0u);
    ASSERT_TRUE(view.waitDone(1));
    EXPECT_EQ(view.records.size(), 1u);
    EXPECT_EQ(int(view.records[0].w), 1);
    EXPECT_TRUE(server(3).requests().empty());
}

// Google news times with character references reach the view decoded.
TEST_F(EngineThreadTest, GoogleNewsTimesAreDecoded)
{
    configure(2926);
    std::string page = pageBytes(QStringLiteral("google_news.html"));
    // Puts a numeric and a named character reference into the first result's time, so both forms
    // have to be decoded. 11 is the length of the text replaced.
    page.replace(page.find("2 hours ago"), 11, "5 d&#233;c &eacute;t&#233;");
    serve(1, page);
    FakeView view;
    start(1, newRun(view), kind(QStringLiteral("news")));
    ASSERT_TRUE(view.waitDone(1));
    const auto results = view.of(WM_SEARCH_RESULT);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().time, QStringLiteral("5 d\u00e9c \u00e9t\u00e9"));
}
