// The result tab's model: merging, the per-engine limit, captions and empty texts, the end of a
// search with its clustering. Results are fed in under the ids of engine threads that the model
// started without a configuration (such a thread ends at once; its end arrives with the next
// turn of the event loop), so the tables need no server.
#include "search/search_report_model.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "search/result_clustering.h"
#include "search/search_item.h"
#include "search/search_request.h"
#include "tests/support/temp_home.h"
#include "watch/stop_words.h"

#include <QStringList>

#include <chrono>

using namespace search;
using namespace std::chrono_literals;

namespace {

// Feeds made-up results straight into SearchReportModel and checks its rows, counters, captions,
// boxes and clusters. StartSearch() comes first, because feed() hands in each result under the
// thread id of an engine slot, and the model ignores ids it does not know. The threads' ends are
// delivered by the event loop, so the search counts as running until waitEnd() is called, however
// fast the threads were. A recording dialog host and listener keep what the model reports.
// Request, country, cluster list and related lists are process-wide, so they are set before the
// start and cleaned between tests.
struct Box {
    int style;
    QString title, content;
};

// Answers OK at once and keeps style, title and content, so a test can check the number of boxes
// as well as their words.
class RecordingDialogs : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>&) override
    {
        boxes.push_back({style, title, content});
        return core::IDC_BASICDIALOG_OK;
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }
    std::vector<Box> boxes;
};

// Mostly records. engineCheckBoxEnabled() is the one method that acts on the model: for an id in
// disabledBoxes it answers false, and that engine is not started.
class RecordingListener : public SearchReportListener {
public:
    void rowsRepopulated() override { ++repopulated; }
    void captionChanged(const QString& c) override { captions << c; }
    void emptyTextChanged(int id) override { emptyTexts.push_back(id); }
    void tabIconChanged(int image) override { icons.push_back(image); }
    void closeOtherTabs() override { ++tabsClosed; }
    void searchButtonsBusy(SearchKind, bool) override { ++busy; }
    void searchButtonsRestored() override { ++restored; }
    // Stores one number for each call, so an empty vector means that no call came, which differs
    // from a call with an empty list.
    void clustersReady(const SearchClusterList& list) override { clusterCalls.push_back(int(list.clusters.size())); }
    void relatedSuggestionsReady(const RelatedSuggestions& s) override { related = s; }
    bool engineCheckBoxEnabled(int id) override { return !disabledBoxes.contains(id); }

    int repopulated = 0, tabsClosed = 0, busy = 0, restored = 0;
    QStringList captions;
    std::vector<int> emptyTexts, icons, clusterCalls;
    RelatedSuggestions related;
    QList<int> disabledBoxes;
};

} // namespace

class ReportModelTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::setDialogHost(&dialogs);
        m_country = core::settings().general.SearchEngineCountry;
        // With this country a web search uses Google, bing and Yahoo, the three engines whose
        // flags are set below.
        core::settings().general.SearchEngineCountry = 2926;
        SearchRequest& r = GetSearchRequest();
        r.Clear();
        r.m_strQuery = QStringLiteral("zemtu");
        r.m_bGoogleWeb = r.m_bBingWeb = r.m_bYahooWeb = 1;
        // Index 8 means no limit per engine; tests that look at the counters set index 0, because
        // an unlimited search counts nothing.
        r.m_nResultsIndex = 8;
        // These lists outlive a model, so what an earlier test left would mix with the results of
        // this one.
        GetClusterList().clear();
        GetWebPanelRelated().clear();
        GetAdvancedPanelRelated().clear();
    }
    void TearDown() override
    {
        // The global pointer refers to a member of this fixture and has to be taken back before
        // the member goes.
        core::setDialogHost(nullptr);
        core::settings().general.SearchEngineCountry = m_country;
        GetSearchRequest().Clear();
        TempHomeTest::TearDown();
    }

    // Plays the part of an engine thread. The slot picks the thread id, while "engine" is the
    // number stored in the record: Google 0, bing 1, Yahoo 2. The answer is the model's: 0 lets
    // the engine go on, 1 tells it that its limit is reached. A slot that was not started has id
    // 0, and its result is ignored.
    static int feed(SearchReportModel& m, SearchEngineSlot slot, int engine, const QString& url, int position,
                    const QString& title = QStringLiteral("t"), const QString& desc = QStringLiteral("d"))
    {
        // The record lives only for this call, so rows checked later have to hold texts of their
        // own.
        CSearchItem item;
        item.m_strUrl = url;
        item.m_nEngine = engine;
        item.m_nPosition = position;
        item.m_strTitle = title;
        item.m_strDesc = desc;
        return m.OnSearchResult(item, m.ThreadId(slot));
    }
    static bool waitEnd(SearchReportModel& m)
    {
        return platform::waitUntil([&] { return !m.IsSearching(); }, 10s);
    }

    RecordingDialogs dialogs;
    RecordingListener listener;

private:
    int m_country = 0;
};

TEST_F(ReportModelTest, MergeTableOfUrlPairs)
{
    struct Case {
        const char* first;
        const char* second;
        bool merge;
    };
    const Case cases[] = {
        {"http://www.example.com/a/b.html", "http://WWW.EXAMPLE.COM/A/B.HTML", true},
        {"http://www.example.com/a/./b.html", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a/x/../b.html", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a//b.html", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a/b.html#part", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a/b.html", "https://www.example.com/a/b.html", false},
        {"http://www.example.com/a/b.html", "http://example.com/a/b.html", false},
        {"http://www.example.com/a/b.html?x=1", "http://www.example.com/a/b.html?x=2", false},
        // Addresses with and without anything for the path decoding to fold meet on one key.
        {"HTTP://www.Example.com/a/b.html", "http://www.example.com/a/b.html#", true},
        {"http://www.example.com/.a/B", "http://WWW.example.com/.a/b", true},
        {"http://WWW.Example.COM/A/Old/..//B.html#Top", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a/b/../../c.html", "http://www.example.com/c.html", true},
        {"http://www.example.com/../c.html", "http://www.example.com/c.html", true},
        {"http://www.example.com/a/./././b.html", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a///b.html", "http://www.example.com/a/b.html", true},
        {"http://www.example.com/a#b/c", "http://www.example.com/a", false},
        {"http://www.example.com/a", "http://www.example.com/a/", false},
        {"http://пример.рф/Страница", "http://ПРИМЕР.РФ/страница", true},
        {"http://пример.рф/страница", "http://пример.рф/страницы", false},
        {"http://例子.中国/页面", "http://例子.中国/页面", true},
        {"http://例子.中国/页面", "http://例子.中国/网页", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        // A new model for each pair, so the row count below comes from these two addresses alone.
        SearchReportModel m(true, &listener);
        m.StartSearch();
        EXPECT_EQ(feed(m, SearchEngineSlot::Google, 0, QString::fromUtf8(c.first), 3, QStringLiteral("G title")), 0);
        EXPECT_EQ(feed(m, SearchEngineSlot::Bing, 1, QString::fromUtf8(c.second), 1, QStringLiteral("M title")), 0);
        ASSERT_EQ(m.RowCount(), c.merge ? 1 : 2);
        if (c.merge) {
            const CRecordSearch& r = m.Record(0);
            EXPECT_EQ(r.SourceText(), QStringLiteral("Google(3) bing(1)"));
            // The shown engine is bing, which has the better position, 1 against 3. Title and
            // address still come from Google, which delivered first.
            EXPECT_EQ(r.Row().shownEngine, 1);
            EXPECT_EQ(r.Row().engines, 3u);
            EXPECT_EQ(r.TitleText(), QStringLiteral("G title"));
            EXPECT_EQ(r.Row().url, QString::fromUtf8(c.first)); // as the first engine gave it
        }
        EXPECT_EQ(m.ResultCount(), m.RowCount());
        ASSERT_TRUE(waitEnd(m));
    }
}

// Each result's key is made in the room the last one left: the keys of rows already made stay.
TEST_F(ReportModelTest, EarlierRowsKeepTheirKeysAsResultsFollow)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    // The first and third addresses need folding and the second does not. The bing forms below
    // differ by letter case, a doubled slash and a missing fragment, so plain and folded keys
    // follow one another.
    const char* const firsts[] = {"http://a.example/x/./p.html", "http://b.example/p.html", "http://c.example/q#r"};
    for (const char* url : firsts)
        feed(m, SearchEngineSlot::Google, 0, QString::fromLatin1(url), 1, QStringLiteral("G"));
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://A.example/x/p.html"), 2, QStringLiteral("M"));
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://b.example//p.html"), 2, QStringLiteral("M"));
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://c.example/q"), 2, QStringLiteral("M"));
    ASSERT_EQ(m.RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // 3 is Google's bit 1 plus bing's bit 2: each bing result found its own Google row.
        EXPECT_EQ(m.Record(i).Row().engines, 3u) << i;
        EXPECT_EQ(m.Record(i).Row().url, QString::fromLatin1(firsts[i]));
    }
    ASSERT_TRUE(waitEnd(m));
}

TEST_F(ReportModelTest, SameEngineTwiceChangesNothing)
{
    // With a limit set the engine's results are counted, so the check below can show that the
    // repeat was not.
    GetSearchRequest().m_nResultsIndex = 0; // 10 a engine
    SearchReportModel m(true, &listener);
    m.StartSearch();
    feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/"), 1, QStringLiteral("first"));
    // Differs from the first address by the case of the host only, so it meets the same key.
    // Position, title and counter stay as the first result set them.
    feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://A.example/"), 2, QStringLiteral("second"));
    EXPECT_EQ(m.RowCount(), 1);
    EXPECT_EQ(m.Record(0).Row().position[0], 1);
    EXPECT_EQ(m.Record(0).Row().title[0], QStringLiteral("first"));
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 0), 1);
    ASSERT_TRUE(waitEnd(m));
}

// Only http and https make rows; anything else is answered 0 and counted nowhere.
TEST_F(ReportModelTest, OtherSchemesMakeNoRows)
{
    GetSearchRequest().m_nResultsIndex = 0;
    SearchReportModel m(true, &listener);
    m.StartSearch();
    // The empty text and the address without a scheme are refused as well. The answer 0 means that
    // a refused address does not stop the engine.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "", "ftp://a.example/",
                            "www.example.com/"}) {
        EXPECT_EQ(feed(m, SearchEngineSlot::Google, 0, QString::fromLatin1(url), 1), 0) << url;
    }
    EXPECT_EQ(m.RowCount(), 0);
    EXPECT_EQ(m.EngineCounter(SearchKind::Web, 0), 0);
    // The scheme is compared without regard to case, so "HTTPS" makes a row.
    EXPECT_EQ(feed(m, SearchEngineSlot::Google, 0, QStringLiteral("HTTPS://a.example/"), 1), 0);
    EXPECT_EQ(m.RowCount(), 1);
    ASSERT_TRUE(waitEnd(m));
}

TEST_F(ReportModelTest, LimitRule)
{
    struct Case {
        int index;
        int limit;
    };
    // Index 0 gives 10, 1 gives 20 and 7 gives 500. Index 8 and values outside the list, such as 9
    // and -1, give 0, which stands for no limit.
    for (const Case c : {Case{0, 10}, Case{1, 20}, Case{7, 500}, Case{8, 0}, Case{9, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.index);
        GetSearchRequest().m_nResultsIndex = c.index;
        SearchReportModel m(true, &listener);
        m.StartSearch();
        EXPECT_EQ(m.PerEngineLimit(), c.limit);
        EXPECT_EQ(SearchReportModel::ResultsPerEngineFromIndex(c.index), c.limit);
        // bing: 5 rows of its own, then 4 merged into Google's rows, a repeat, and the tenth.
        for (int i = 0; i < 5; ++i)
            feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://g.example/%1").arg(i), i + 1);
        // The answers are joined with OR, so a single early stop among the ten calls below would
        // show.
        int answer = 0;
        for (int i = 0; i < 5; ++i)
            answer |= feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://m.example/%1").arg(i), i + 1);
        // A result merged into another engine's row counts towards the limit too: 5 own rows and 4
        // merged make 9. The repeat of m.example/0 afterwards adds nothing.
        for (int i = 0; i < 4; ++i)
            answer |= feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://g.example/%1").arg(i), i + 6);
        answer |= feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://m.example/0"), 11);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(m.EngineCounter(SearchKind::Web, 1), c.limit ? 9 : 0);
        // This is the tenth counted result: it reaches a limit of 10 and answers 1. With 20 or 500
        // the engine is still below its limit, and without a limit the answer stays 0.
        EXPECT_EQ(feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://g.example/4"), 12), c.limit == 10 ? 1 : 0);
        // Five rows of Google and five of bing; the merged results made none.
        EXPECT_EQ(m.RowCount(), 10);
        ASSERT_TRUE(waitEnd(m));
    }
}

TEST_F(ReportModelTest, UnknownThreadsAreIgnored)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    CSearchItem item;
    item.m_strUrl = QStringLiteral("http://a.example/");
    // Id 0 is also what an idle slot reports, so it must not be taken for one of those slots.
    EXPECT_EQ(m.OnSearchResult(item, 0), 0);
    EXPECT_EQ(m.OnSearchResult(item, 0x7fffffff), 0);
    EXPECT_EQ(m.RowCount(), 0);
    // The Baidu slot was not started: nothing runs there.
    EXPECT_EQ(m.ThreadId(SearchEngineSlot::Baidu), 0u);
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextNoMatch);
}

TEST_F(ReportModelTest, EnginesStartedByFlagsAndCheckBoxes)
{
    struct Case {
        int country;
        const char* kind;
        std::vector<SearchEngineSlot> started;
    };
    using S = SearchEngineSlot;
    // The same flags are set for each row of this table, so country and kind alone choose the
    // engines. For country 2907 a web search takes bing, Baidu and Sogou, but an advanced one
    // takes Google, bing and Yahoo.
    const Case cases[] = {
        {2926, "web", {S::Google, S::Bing, S::Yahoo}},
        {2907, "web", {S::Bing, S::Baidu, S::Sogou}},
        {2968, "web", {S::Google, S::Yahoo, S::Yandex}},
        {2907, "advanced", {S::Google, S::Bing, S::Yahoo}},
        {2926, "news", {S::Google, S::Bing, S::Yahoo}},
        {2907, "news", {S::Bing, S::Yahoo, S::Sogou}},
        {2926, "blog", {S::Google, S::IceRocket, S::Blogpulse}},
        {2926, "feed", {S::Yahoo, S::RssMicro, S::Bloglines}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.country) + c.kind);
        core::settings().general.SearchEngineCountry = c.country;
        SearchRequest& r = GetSearchRequest();
        r.Clear();
        r.m_strQuery = QStringLiteral("q");
        r.m_strAllWords = QStringLiteral("q");
        // At most one kind flag is set; for "web" all four stay 0.
        r.m_bAdvanced = QLatin1String(c.kind) == QLatin1String("advanced");
        r.m_bNews = QLatin1String(c.kind) == QLatin1String("news");
        r.m_bBlog = QLatin1String(c.kind) == QLatin1String("blog");
        r.m_bFeed = QLatin1String(c.kind) == QLatin1String("feed");
        // Every engine flag set: the check boxes decide.
        r.m_bGoogleWeb = r.m_bBingWeb = r.m_bYahooWeb = r.m_bBaiduWeb = r.m_bYandexWeb = r.m_bSogouWeb = 1;
        r.m_bIcerocketBlog = r.m_bBlogpulseBlog = r.m_bRssmicroFeed = r.m_bBloglinesFeed = 1;
        SearchReportModel m(true, &listener);
        m.StartSearch();
        // Goes over every slot, so an engine started by mistake fails the test as surely as a
        // missing one. The ids can be read without a race, since the ends of the threads wait for
        // the event loop.
        for (int s = 0; s < kEngineSlots; ++s) {
            const bool expected = std::find(c.started.begin(), c.started.end(), S(s)) != c.started.end();
            EXPECT_EQ(m.ThreadId(S(s)) != 0, expected) << s;
        }
        EXPECT_EQ(m.RunningCount(), 3);
        ASSERT_TRUE(waitEnd(m));
    }
    // A disabled box starts nothing; a flag that is not set neither.
    core::settings().general.SearchEngineCountry = 2926;
    SearchRequest& r = GetSearchRequest();
    r.Clear();
    r.m_strQuery = QStringLiteral("q");
    r.m_bGoogleWeb = r.m_bBingWeb = 1;
    // Box 169 belongs to bing here: its flag is set, yet it does not start. Yahoo's flag is not
    // set, so Google is the one engine left.
    listener.disabledBoxes = {169};
    SearchReportModel m(true, &listener);
    m.StartSearch();
    EXPECT_EQ(m.RunningCount(), 1);
    EXPECT_NE(m.ThreadId(S::Google), 0u);
    ASSERT_TRUE(waitEnd(m));
}

// Two ids are followed: the empty text now on show and the one the model keeps for a language
// reload. They differ while a search runs.
TEST_F(ReportModelTest, CaptionsAndEmptyTexts)
{
    SearchReportModel m(true, &listener);
    EXPECT_EQ(m.Caption(), QStringLiteral("Search Result (0)"));
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextIdle);
    m.StartSearch();
    EXPECT_EQ(m.Caption(), QStringLiteral("zemtu (0)"));
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextSearching);
    EXPECT_EQ(m.EmptyTextId(), kEmptyTextIdle); // what a language reload would show
    EXPECT_EQ(listener.tabsClosed, 1);
    EXPECT_EQ(listener.busy, 1);
    EXPECT_EQ(GetSearchRequest().m_bSearching, 1);
    feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/"), 1);
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.EmptyTextId(), kEmptyTextIdle);
    EXPECT_EQ(m.TabIcon(), kMainTabIcon);
    EXPECT_EQ(listener.restored, 1);
    EXPECT_EQ(GetSearchRequest().m_bSearching, 0);
    // The caption carries the row count, and updating it here brings in the row that was fed.
    m.UpdateTabCaption();
    EXPECT_EQ(m.Caption(), QStringLiteral("zemtu (1)"));

    // Advanced: the first non-empty positive text, or "Error".
    SearchRequest& r = GetSearchRequest();
    r.m_bAdvanced = 1;
    // The plain query still holds "zemtu", but an advanced search takes its name from its own text
    // fields.
    r.m_strExactPhrase = QStringLiteral("exact words");
    m.StartSearch();
    EXPECT_EQ(m.Query(), QStringLiteral("exact words"));
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextNoMatch);
    // Now none of the advanced texts is filled, so the query becomes "Error" and the search still
    // runs to its end.
    r.m_strExactPhrase.clear();
    m.StartSearch();
    EXPECT_EQ(m.Query(), QStringLiteral("Error"));
    // A language reload while searching shows the kept id; the tab icon animates 1, 2, 1.
    m.UpdateColumnTexts();
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextIdle);
    m.OnTimer(101);
    m.OnTimer(101);
    m.OnTimer(101);
    // Earlier searches in this test may have recorded icons too, so the last three are compared.
    // With fewer than three the whole list is taken, because end() - 3 would lie before the
    // beginning.
    EXPECT_EQ(listener.icons.size() >= 3 ? std::vector<int>(listener.icons.end() - 3, listener.icons.end()) : listener.icons,
              (std::vector<int>{1, 2, 1}));
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.TabIcon(), kMainTabIcon);
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextNoMatch);
    m.ResetNoItemsText(); // a stopped search's panels ask for the idle text
    EXPECT_EQ(m.ShownEmptyTextId(), kEmptyTextIdle);

    // A query that looks like a placeholder stays as typed.
    r.m_bAdvanced = 0;
    r.m_strQuery = QStringLiteral("%1x");
    // If the caption were filled by chained arg() calls, the "%1" of the query would be replaced
    // next: "%1 (%2)" would turn into "%1x (%2)" and then into "0x (%2)".
    m.StartSearch();
    EXPECT_EQ(m.Caption(), QStringLiteral("%1x (0)"));
    ASSERT_TRUE(waitEnd(m));

    // Other tabs: site in brackets, then each filter word.
    SearchReportModel tab(false, nullptr);
    EXPECT_EQ(tab.TabIcon(), kOtherTabIcon);
    tab.SetSite(QStringLiteral("example.org"));
    tab.AddFilterWord(QStringLiteral("price"));
    tab.AddFilterWord(QStringLiteral("cheap"));
    tab.UpdateTabCaption();
    EXPECT_EQ(tab.Caption(), QStringLiteral("[example.org]+price+cheap (0)"));
    tab.AddFilterWord(QStringLiteral("%2"));
    tab.UpdateTabCaption();
    EXPECT_EQ(tab.Caption(), QStringLiteral("[example.org]+price+cheap+%2 (0)"));
}

// OnSearchFailed() only notes the failure; the box is shown when the search ends. Codes -6 and -7
// lead to a box, while -5 and 12029 do not.
TEST_F(ReportModelTest, FailureBoxesNameTheEngine)
{
    // Blog and feed searches here start one engine: its failure is the whole search's.
    struct Case {
        const char* kind;
        int code, index;
        const char* title; // nullptr: no box
        bool onlyEngine;
    };
    // The index is read by kind of search: 1 is bing on the web, ICEROCKET for blogs and BLOGLINE
    // for feeds. In a news search 3 and 5 both name Sogou, and an index without a feed engine,
    // such as 7, gives an empty name.
    const Case cases[] = {
        {"web", -6, 1, "Search - bing", false},        {"web", -7, 4, "Search - Yandex", false},
        {"news", -6, 5, "Search - Sogou", false},      {"news", -6, 3, "Search - Sogou", false},
        {"blog", -6, 1, "Search - ICEROCKET", true},   {"feed", -6, 1, "Search - BLOGLINE", true},
        {"feed", -6, 0, "Search - RSSMICRO", true},    {"feed", -6, 7, "Search - ", true},
        {"web", -5, 0, nullptr, false},                {"web", 12029, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + std::to_string(c.index));
        dialogs.boxes.clear();
        // The request is not cleared between cases. Google, bing and Yahoo stay set from SetUp()
        // and no blog or feed flag is, so a blog search starts Google alone and a feed search
        // Yahoo alone.
        SearchRequest& r = GetSearchRequest();
        r.m_bNews = QLatin1String(c.kind) == QLatin1String("news");
        r.m_bBlog = QLatin1String(c.kind) == QLatin1String("blog");
        r.m_bFeed = QLatin1String(c.kind) == QLatin1String("feed");
        SearchReportModel m(true, &listener);
        m.StartSearch();
        if (c.title) {
            EXPECT_EQ(QStringLiteral("Search - ") + SearchReportModel::EngineFailureName(m.Kind(), c.index),
                      QString::fromLatin1(c.title));
        }
        m.OnSearchFailed(c.code, c.index);
        EXPECT_TRUE(dialogs.boxes.empty()) << "told when the search ends, not while it runs";
        ASSERT_TRUE(waitEnd(m));
        ASSERT_EQ(dialogs.boxes.size(), c.title ? 1u : 0u);
        if (!c.title)
            continue;
        // When the one engine fails, the box has the plain title and the same text as the empty
        // list, 32713. When others were running, the box names the engine and the list shows text
        // 1315.
        if (c.onlyEngine) {
            EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Search"));
            EXPECT_EQ(dialogs.boxes[0].content, LoadText(32713));
            EXPECT_EQ(m.ShownEmptyTextId(), 32713);
        } else {
            EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(c.title));
            EXPECT_EQ(dialogs.boxes[0].content,
                      QStringLiteral("Unable to connect to Search Engine, please check with your network status."));
            EXPECT_EQ(m.ShownEmptyTextId(), 1315);
        }
    }
}

TEST_F(ReportModelTest, RelatedSearchesCarryEveryTag)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    CSearchItem item;
    item.m_strTitle = QStringLiteral("zemtu download");
    m.OnSearchRelated(item, m.ThreadId(SearchEngineSlot::Google));
    // The same text from a second engine adds no entry; its tag is appended to the first, which
    // gives "(Google)(bing)".
    m.OnSearchRelated(item, m.ThreadId(SearchEngineSlot::Bing));
    item.m_strTitle = QStringLiteral("zemtu review");
    m.OnSearchRelated(item, m.ThreadId(SearchEngineSlot::Yahoo));
    m.OnSearchRelated(item, 12345); // unknown
    EXPECT_EQ(GetWebPanelRelated().texts, QStringList({"zemtu download", "zemtu review"}));
    EXPECT_EQ(GetWebPanelRelated().tags, QStringList({"(Google)(bing)", "(Yahoo)"}));
    ASSERT_TRUE(waitEnd(m));
    // The end hands them to the related pane and empties the arrays.
    EXPECT_EQ(listener.related.tags, QStringList({"(Google)(bing)", "(Yahoo)"}));
    EXPECT_TRUE(GetWebPanelRelated().texts.isEmpty());
}

// Rows that engines agree on come first, then the order's first engine by its position.
TEST_F(ReportModelTest, DefaultSortPutsRowsOfMoreEnginesFirst)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    feed(m, SearchEngineSlot::Yahoo, 2, QStringLiteral("http://y.example/"), 1);  // row 0: Yahoo 1
    feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://g5.example/"), 5); // row 1: Google 5
    feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://g1.example/"), 1); // row 2: Google 1
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://both.example/"), 2); // row 3: bing 2 + Yahoo 9
    feed(m, SearchEngineSlot::Yahoo, 2, QStringLiteral("http://both.example/"), 9);
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://m.example/"), 1);    // row 4: bing 1
    // Row 3 leads with two engines. Google's rows follow by position, 1 before 5, then bing's row
    // 4. Row 0 comes last although it arrived first, because Yahoo stands last in the engine
    // order.
    EXPECT_EQ(m.DefaultOrder(), (std::vector<int>{3, 2, 1, 4, 0}));
    ASSERT_TRUE(waitEnd(m));
}

TEST_F(ReportModelTest, StoppedSearchNeverClusters)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    // Thirty rows with shared words would be enough for clusters after a normal end, so the empty
    // list below is due to the stop.
    for (int i = 0; i < 30; ++i)
        feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/%1").arg(i), i + 1,
             QStringLiteral("open source news reader %1").arg(i % 3), QStringLiteral("an open source news reader"));
    m.StopSearch();
    EXPECT_TRUE(m.IsStopped());
    ASSERT_TRUE(waitEnd(m));
    EXPECT_TRUE(listener.clusterCalls.empty());
    EXPECT_TRUE(GetClusterList().clusters.empty());
    EXPECT_EQ(listener.restored, 1);
    EXPECT_EQ(m.TabIcon(), kMainTabIcon);
}

// Messages of an earlier search's threads do not reach the new one.
TEST_F(ReportModelTest, EndsOfAnEarlierSearchAreDropped)
{
    SearchReportModel m(true, &listener);
    m.StartSearch();
    // Kept now, because the second start gives the slot a new thread id.
    const quint32 oldGoogle = m.ThreadId(SearchEngineSlot::Google);
    m.StartSearch(); // the first search's three ends are still queued
    // The count covers the new search alone: three, not six. If the old ends were counted down
    // from it, the new search would seem finished too early.
    EXPECT_EQ(m.RunningCount(), 3);
    CSearchItem item;
    item.m_strUrl = QStringLiteral("http://a.example/");
    EXPECT_EQ(m.OnSearchResult(item, oldGoogle), 0);
    EXPECT_EQ(m.RowCount(), 0);
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(m.RunningCount(), 0);
    // Only the second search reports its end; the replaced one does not restore the buttons.
    EXPECT_EQ(listener.restored, 1);
}

TEST_F(ReportModelTest, ClusterTabTakesOnlyRowsOfTheMainTab)
{
    SearchReportModel main(true, &listener);
    main.StartSearch();
    for (int i = 0; i < 4; ++i)
        feed(main, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/%1").arg(i), i + 1,
             QStringLiteral("row %1").arg(i));
    ASSERT_TRUE(waitEnd(main));
    watch::PAT_CLUSTER cluster;
    cluster.text = QStringLiteral("Row");
    // The main tab has rows 0 to 3. Id -1 lies below them, 4 is the first one past the end and
    // 1500 is far outside, so rows 1 and 3 remain.
    cluster.ids = {-1, 1, 3, 4, 1500};
    RecordingListener tabListener;
    SearchReportModel tab(false, &tabListener);
    tab.ShowClusterRows(cluster, main, cluster.text);
    ASSERT_EQ(tab.RowCount(), 2);
    EXPECT_EQ(tab.Record(0).Row().title[0], QStringLiteral("row 1"));
    EXPECT_EQ(tab.Record(1).Row().title[0], QStringLiteral("row 3"));
    // The cluster's text becomes the filter word. No site is set, so the caption has no brackets.
    EXPECT_EQ(tab.Caption(), QStringLiteral("+Row (2)"));
    EXPECT_EQ(tab.FilterWords(), QStringList({"Row"}));
}

namespace {

// Writes each cluster on one line as name, row ids and the names of its direct sub-clusters, for
// example "Name[1 3 ]: Sub". Two lists can then be compared in one check that prints the
// difference. A space follows each id, which is why the test can look for " 30 ".
QString clusterText(const std::vector<watch::PAT_CLUSTER>& clusters)
{
    QString s;
    for (const watch::PAT_CLUSTER& c : clusters) {
        s += c.text + QLatin1Char('[');
        for (const int id : c.ids)
            s += QString::number(id) + QLatin1Char(' ');
        s += QStringLiteral("]:");
        for (const watch::PAT_CLUSTER& sub : c.next)
            s += QLatin1Char(' ') + sub.text;
        s += QLatin1Char('\n');
    }
    return s;
}

// Clusters the model's present rows from the beginning, with its query and the same stop words,
// and so serves as the measure for the kept list. The pointers lead into the model's own rows and
// are used only within this call.
QString freshClusters(const SearchReportModel& m, const watch::StopWordSets& stopWords)
{
    std::vector<const SearchResultRow*> rows;
    for (int i = 0; i < m.RowCount(); ++i)
        rows.push_back(&m.Record(i).Row());
    return clusterText(ClusterSearchResults(rows, m.Query(), stopWords));
}

} // namespace

// The rows are clustered once per result set: what the model keeps always equals a fresh
// clustering of the rows as they stand, after new rows, a merged row and a new query too.
TEST_F(ReportModelTest, KeptClustersFollowTheRows)
{
    // The model is given a pointer to these sets, so they are declared before it and are destroyed
    // after it.
    const watch::StopWordSets stopWords;
    SearchReportModel m(true, &listener);
    m.SetStopWords(&stopWords);
    m.StartSearch();
    // Odd rows share "harbour festival" and even rows "city council", fifteen of each. The made-up
    // first word differs from row to row and gives them nothing more in common.
    auto title = [](int i) {
        return QStringLiteral("kelomi%1 %2 report").arg(i).arg(i % 2 ? QStringLiteral("harbour festival") : QStringLiteral("city council"));
    };
    for (int i = 0; i < 30; ++i)
        feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/%1").arg(i), i + 1, title(i),
             QStringLiteral("vonexa%1 dulero%2").arg(i).arg(i * 7));
    const QString first = clusterText(m.Clusters());
    EXPECT_EQ(first, freshClusters(m, stopWords));
    EXPECT_TRUE(first.contains(QLatin1String("Harbour Festival"))) << first.toStdString();
    // The rows so far have the ids 0 to 29, so 30 must not occur yet.
    EXPECT_FALSE(first.contains(QLatin1String(" 30 "))) << first.toStdString();

    // New rows of a cluster, then another engine's texts merged into a row.
    for (int i = 30; i < 40; ++i)
        feed(m, SearchEngineSlot::Google, 0, QStringLiteral("http://a.example/%1").arg(i), i + 1,
             QStringLiteral("zumeri%1 city council report").arg(i), QStringLiteral("tolamu%1 kavero%2").arg(i).arg(i * 3));
    ASSERT_EQ(m.RowCount(), 40);
    const QString more = clusterText(m.Clusters());
    EXPECT_EQ(more, freshClusters(m, stopWords));
    // Row 30 shares "city council report" with earlier rows. Its id can appear only if the list
    // was made again after the ten new rows.
    EXPECT_TRUE(more.contains(QLatin1String(" 30 "))) << more.toStdString();
    // This is the address of row 3, so the texts of a row change while the count stays at 40. A
    // list renewed only when the number of rows changes would be out of date here.
    feed(m, SearchEngineSlot::Bing, 1, QStringLiteral("http://a.example/3"), 1, QStringLiteral("harbour festival report"),
         QStringLiteral("harbour festival"));
    EXPECT_EQ(clusterText(m.Clusters()), freshClusters(m, stopWords));
    // Now the rows stay as they are and the query alone changes. It goes into the clustering too,
    // so the kept list has to be renewed.
    m.SetQuery(QStringLiteral("City Council Report"));
    EXPECT_EQ(clusterText(m.Clusters()), freshClusters(m, stopWords));

    // The search's end publishes the same list.
    ASSERT_TRUE(waitEnd(m));
    EXPECT_EQ(clusterText(GetClusterList().clusters), freshClusters(m, stopWords));
    // Without rows there is nothing to cluster, and the list kept from before must not show
    // through.
    m.ClearRows();
    EXPECT_TRUE(m.Clusters().empty());
}
