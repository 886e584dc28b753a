// Result rows: cell texts by kind and the two comparisons the result list sorts by.
#include "search/search_result_row.h"

#include "core/settings.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

using namespace search;

namespace {

// Builds a row from pairs of engine index and position, with a made-up title and description for
// each engine so that a test can tell whose text was used. The index goes straight into the
// per-engine arrays, so it must lie within them. The time and the feed address keep their
// defaults; a test that needs them sets them afterwards.
SearchResultRow row(const char* url, std::initializer_list<std::pair<int, int>> enginePositions)
{
    SearchResultRow r;
    r.url = QString::fromUtf8(url);
    for (const auto& [e, pos] : enginePositions) {
        // One bit for each engine: the pairs (1, 1) and (0, 3) set bits 1 and 0, which makes the
        // mask 3.
        r.engines |= 1u << e;
        r.position[std::size_t(e)] = pos;
        r.title[std::size_t(e)] = QStringLiteral("Title %1").arg(e);
        r.description[std::size_t(e)] = QStringLiteral("Desc %1").arg(e);
        // Overwritten on each pass, so the last pair listed names the engine shown: engine 0 for
        // the pairs (1, 1) and (0, 3).
        r.shownEngine = e;
    }
    return r;
}

} // namespace

class ResultRowTest : public TempHomeTest {};

// Each case lists its pairs out of display order, so a text built in list order would fail.
// Display order is not index order either: news puts Yahoo, index 2, before bing, index 1, and
// feeds run from index 2 down to 0. The same index also names different engines by kind: 2 is
// Yahoo for web and Blogpulse for blogs.
TEST_F(ResultRowTest, SourceTextsInEachKindsLetterOrder)
{
    struct Case {
        SearchKind kind;
        std::initializer_list<std::pair<int, int>> engines;
        // Changes the spelling of blog engine 1: IceRocket in a merged text, Icerocket otherwise.
        bool merged;
        const char* text;
    };
    const Case cases[] = {
        {SearchKind::Web, {{1, 1}, {0, 3}}, false, "Google(3) bing(1)"},
        {SearchKind::Web, {{1, 100}, {0, 12}}, true, "Google(12) bing(100)"},
        {SearchKind::Web, {{5, 2}, {4, 7}, {3, 1}, {2, 9}}, false, "Yahoo(9) Baidu(1) Yandex(7) Sogou(2)"},
        {SearchKind::News, {{3, 4}, {1, 2}, {2, 1}, {0, 8}}, false, "Google(8) Yahoo(1) bing(2) Sogou(4)"},
        {SearchKind::Blog, {{2, 5}, {1, 1}}, false, "Icerocket(1) Blogpulse(5)"},
        {SearchKind::Blog, {{1, 1}, {0, 2}}, true, "Google(2) IceRocket(1)"},
        {SearchKind::Feed, {{0, 1}, {1, 2}, {2, 3}}, false, "Yahoo(3) Bloglines(2) Rssmicro(1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildSourceText(row("http://a.example/", c.engines), c.kind, c.merged), QString::fromLatin1(c.text));
    }
}

// The time is appended to the title for news and blog rows, not for web rows, and an empty time
// adds no dash. The type comes from the address's extension in upper case, with the query cut off,
// so sheet.xlsx?x=1 gives XLSX. A feed address offers the button with https in any letter case,
// but not with a quote in it, with the feed scheme or when empty.
TEST_F(ResultRowTest, CellTextsByKind)
{
    struct Case {
        SearchKind kind;
        const char* url;
        const char* time;
        const char* feedUrl;
        const char* title;
        bool subscribe;
        int icon;
        const char* type;
        bool site;
    };
    const Case cases[] = {
        {SearchKind::Web, "http://a.example/page", "", "", "Title 0", false, kPageIcon, "", true},
        {SearchKind::Web, "http://a.example/paper.PDF", "", "", "Title 0", false, 2 + 2, "PDF", true},
        {SearchKind::Web, "http://a.example/sheet.xlsx?x=1", "", "", "Title 0", false, 6 + 2, "XLSX", true},
        {SearchKind::Web, "http://a.example/page.html", "", "", "Title 0", false, 0 + 2, "HTML", true},
        {SearchKind::News, "http://a.example/n", "", "", "Title 0", false, kPageIcon, "", false},
        {SearchKind::News, "http://a.example/n", "2 hours ago", "", "Title 0 - 2 hours ago", false, kPageIcon, "", false},
        {SearchKind::Blog, "http://a.example/b", "Dec 16", "", "Title 0 - Dec 16", false, kPageIcon, "", false},
        {SearchKind::Web, "http://a.example/w", "Dec 16", "", "Title 0", false, kPageIcon, "", true},
        {SearchKind::Feed, "http://a.example/f", "", "HTTPS://feeds.example/rss", "Title 0", true, kPageIcon, "", false},
        {SearchKind::Feed, "http://a.example/f", "", "http://feeds.example/\"x", "Title 0", false, kPageIcon, "", false},
        {SearchKind::Feed, "http://a.example/f", "", "feed://feeds.example/rss", "Title 0", false, kPageIcon, "", false},
        {SearchKind::Feed, "http://a.example/f", "", "", "Title 0", false, kPageIcon, "", false},
    };
    for (const Case& c : cases) {
        // Several cases share an address, so the title is added to tell them apart in a failure.
        SCOPED_TRACE(c.url + std::string(" ") + c.title);
        SearchResultRow r = row(c.url, {{0, 1}});
        r.time = QString::fromUtf8(c.time);
        r.feedUrl = QString::fromUtf8(c.feedUrl);
        const CRecordSearch rec(r, c.kind);
        EXPECT_EQ(rec.TitleText(), QString::fromUtf8(c.title));
        EXPECT_EQ(rec.HasSubscribeButton(), c.subscribe);
        EXPECT_EQ(rec.TitleIcon(), c.icon);
        EXPECT_EQ(rec.TypeText(), QString::fromLatin1(c.type));
        EXPECT_EQ(rec.SiteText(), c.site ? QStringLiteral("More from same site") : QString());
        EXPECT_EQ(rec.PreviewText(), QStringLiteral("Desc 0\n") + QString::fromUtf8(c.url));
    }
    // No description: the preview is the address alone.
    SearchResultRow bare = row("http://a.example/", {{2, 1}});
    // Engine 2 is the row's only engine and therefore the one shown. Without its description the
    // line break has to go as well.
    bare.description[2].clear();
    EXPECT_EQ(CRecordSearch(bare, SearchKind::Web).PreviewText(), QStringLiteral("http://a.example/"));
}

TEST_F(ResultRowTest, MarkTogglesAndSortsMarkedFirst)
{
    CRecordSearch a(row("http://a.example/", {{0, 1}}), SearchKind::Web);
    const CRecordSearch b(row("http://b.example/", {{0, 2}}), SearchKind::Web);
    EXPECT_EQ(a.MarkIcon(), -1);
    a.ToggleMark();
    EXPECT_EQ(a.MarkIcon(), kMarkIcon);
    EXPECT_EQ(a.CompareMark(b), -1); // ascending: the marked row first
    EXPECT_EQ(b.CompareMark(a), 1);
    // The second toggle must bring the flag back to 0, not just hide the icon.
    a.ToggleMark();
    EXPECT_EQ(a.MarkIcon(), -1);
    EXPECT_EQ(a.Row().flag, 0);
}

// The cases fix the order of the checks. More engines win first; then the setting's letters are
// tried in turn, and the first engine that either row has decides: by the lower position if both
// have it, otherwise for the row that has it. 1 means that P ranks better, the opposite sign to
// CompareMark, where the better row gives -1.
TEST_F(ResultRowTest, SourceComparisonWithTheOrderSettings)
{
    struct Case {
        SearchKind kind;
        // Passed in directly, so these cases do not depend on the stored setting.
        const char* order;
        std::initializer_list<std::pair<int, int>> p, q;
        int answer;
    };
    const Case cases[] = {
        {SearchKind::Web, "GMY", {{0, 9}, {1, 9}}, {{0, 1}}, 1},            // more engines
        {SearchKind::Web, "GMY", {{0, 1}}, {{0, 5}}, 1},                    // Google 1 before Google 5
        {SearchKind::Web, "GMY", {{0, 5}}, {{0, 1}}, -1},
        {SearchKind::Web, "GMY", {{0, 5}}, {{1, 1}}, 1},                    // only P has the first engine
        {SearchKind::Web, "GMY", {{1, 1}}, {{0, 5}}, -1},
        {SearchKind::Web, "MYG", {{0, 1}}, {{1, 5}}, -1},                   // bing first in the setting
        {SearchKind::Web, "myg", {{0, 1}}, {{1, 5}}, -1},                   // letters in either case
        {SearchKind::Web, "GMY", {{3, 1}}, {{5, 1}}, 0},                    // neither in the first three
        {SearchKind::Web, "XGM", {{1, 1}}, {{0, 1}}, -1},                   // a letter without engine passed over
        {SearchKind::Web, "GMY", {{0, 3}}, {{0, 3}}, 0},
        {SearchKind::News, "GMY", {{3, 1}, {0, 2}}, {{0, 1}, {1, 1}}, -1},  // a tie: Google's positions
        {SearchKind::News, "GMY", {{0, 1}, {4, 1}}, {{0, 2}, {1, 1}}, -1},  // index 4 is no news engine
        {SearchKind::Blog, "GIB", {{2, 1}}, {{1, 9}}, -1},
        {SearchKind::Feed, "YRB", {{2, 4}}, {{0, 1}}, 1},                   // Y is feed index 2
        {SearchKind::Feed, "RBY", {{2, 4}}, {{0, 1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(CompareBySource(row("http://p/", c.p), row("http://q/", c.q), c.kind, QString::fromLatin1(c.order)), c.answer);
    }
}

TEST_F(ResultRowTest, OrderSettingDefaults)
{
    EXPECT_EQ(EngineOrderSetting(SearchKind::Web), QStringLiteral("GMY"));
    EXPECT_EQ(EngineOrderSetting(SearchKind::News), QStringLiteral("GMY"));
    EXPECT_EQ(EngineOrderSetting(SearchKind::Blog), QStringLiteral("GIB"));
    EXPECT_EQ(EngineOrderSetting(SearchKind::Feed), QStringLiteral("YRB"));
    // The two records are built once and compared under both settings, so the order has to be read
    // when comparing, not when a record is made. With YMG the letter Y decides for the Yahoo row
    // at once; with GMY the letter G decides for the other. Positions 1 and 7 play no part, as the
    // rows share no engine.
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("YMG");
    const CRecordSearch google(row("http://g/", {{0, 1}}), SearchKind::Web);
    const CRecordSearch yahoo(row("http://y/", {{2, 7}}), SearchKind::Web);
    EXPECT_EQ(yahoo.CompareSource(google), 1);
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("GMY");
    EXPECT_EQ(yahoo.CompareSource(google), -1);
}
