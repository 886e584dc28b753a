// Result records read from the scripts' XML: numbering across pages, the feed filter, decoding,
// related searches, and chains that free themselves without deep recursion.
#include "search/search_item.h"
#include "search/search_request.h"

#include <gtest/gtest.h>

using namespace search;

namespace {

// Feeds small XML texts to the two parsers and checks the linked records that come back, then
// checks what a cleared request keeps. items() wraps each body in an item element of one results
// document, and a test passes that text on with a position counter. The counter belongs to the
// caller and goes in by reference, so numbering runs on simply because the same variable is passed
// again. Where no search kind is given, the parser reads the process-wide request, so a test that
// sets a flag there has to put it back.
QString items(std::initializer_list<const char*> bodies)
{
    QString xml = QStringLiteral("<results>");
    for (const char* b : bodies)
        xml += QStringLiteral("<item>%1</item>").arg(QString::fromUtf8(b));
    return xml + QStringLiteral("</results>");
}

} // namespace

TEST(SearchItem, EmptyOrBrokenTextYieldsNothing)
{
    // Starting at 5 shows both a counter that was moved and one that was set back to 0.
    int position = 5;
    EXPECT_EQ(ParseSearchResults(0, QString(), position, SearchKindFlags::Web()), nullptr);
    // The text breaks off inside an item, so the whole page yields nothing, not a partial chain.
    EXPECT_EQ(ParseSearchResults(0, QStringLiteral("<results><item>"), position, SearchKindFlags::Web()), nullptr);
    EXPECT_EQ(ParseRelatedSearches(0, QStringLiteral("not xml"), position), nullptr);
    EXPECT_EQ(position, 5);
}

TEST(SearchItem, PositionsGoOnAcrossPages)
{
    int position = 0;
    const QString page = items({"<url>http://a/</url>", "<url>http://b/</url>"});
    auto first = ParseSearchResults(2, page, position, SearchKindFlags::Web());
    // The same page again: repeated addresses are kept as records of their own and take positions
    // 3 and 4.
    auto second = ParseSearchResults(2, page, position, SearchKindFlags::Web());
    ASSERT_EQ(ChainLength(first.get()), 2);
    ASSERT_EQ(ChainLength(second.get()), 2);
    EXPECT_EQ(first->m_nPosition, 1);
    EXPECT_EQ(first->m_pNext->m_nPosition, 2);
    EXPECT_EQ(second->m_nPosition, 3);
    EXPECT_EQ(second->m_pNext->m_nPosition, 4);
    EXPECT_EQ(second->m_nEngine, 2);
    EXPECT_EQ(position, 4);
}

TEST(SearchItem, FieldsByKindOfSearch)
{
    // Text is escaped twice: reading the XML turns "&amp;amp;" into "&amp;", and a second decoding
    // makes "&" of it. In the address both "%20" and "+" become spaces.
    const QString page = items({"<url>http://x/a%20b+c</url><title>A &amp;amp; B &#233;</title><desc>d&amp;lt;</desc>"
                                "<time>2h</time><feed_url>http://x/feed.rdf</feed_url><title>second</title>",
                                "<url>http://y/</url><feed_url>http://y/atom.xml</feed_url>",
                                "<url>http://z/</url>"});
    // One page read under four kinds: web leaves time and feed address empty, news and blog fill
    // the time, and feed drops the .rdf item and the item without a feed address.
    struct Case {
        const char* name;
        SearchKindFlags kind;
        int count;
        const char* firstUrl;
        const char* firstTime;
        const char* firstFeed;
    } cases[] = {
        {"web", SearchKindFlags::Web(), 3, "http://x/a b c", "", ""},
        {"news", SearchKindFlags::News(), 3, "http://x/a b c", "2h", ""},
        {"blog", SearchKindFlags::Blog(), 3, "http://x/a b c", "2h", ""},
        {"feed", SearchKindFlags::Feed(), 1, "http://y/", "", "http://y/atom.xml"},
    };
    for (const Case& c : cases) {
        int position = 0;
        auto chain = ParseSearchResults(1, page, position, c.kind);
        ASSERT_EQ(ChainLength(chain.get()), c.count) << c.name;
        EXPECT_EQ(chain->m_strUrl.toStdString(), c.firstUrl) << c.name;
        EXPECT_EQ(chain->m_strTime.toStdString(), c.firstTime) << c.name;
        EXPECT_EQ(chain->m_strFeedUrl.toStdString(), c.firstFeed) << c.name;
        EXPECT_EQ(chain->m_nPosition, 1) << c.name; // a dropped feed item takes no position
        EXPECT_EQ(position, c.count) << c.name;
    }
    int position = 0;
    auto web = ParseSearchResults(1, page, position, SearchKindFlags::Web());
    EXPECT_EQ(web->m_strTitle, QStringLiteral("A & B é")); // the first "title" counts
    EXPECT_EQ(web->m_strDesc, QStringLiteral("d<"));
}

TEST(SearchItem, ProcessWideKindIsReadWhenNoneIsGiven)
{
    SearchRequest& r = GetSearchRequest();
    r.m_bFeed = 1;
    int position = 0;
    auto chain = ParseSearchResults(0, items({"<url>a</url>", "<url>b</url><feed_url>f</feed_url>"}), position);
    // Put back before the ASSERT below, which would leave the test on failure and keep later tests
    // in feed mode.
    r.m_bFeed = 0;
    ASSERT_EQ(ChainLength(chain.get()), 1);
    EXPECT_EQ(chain->m_strUrl, QStringLiteral("b"));
}

TEST(SearchItem, RelatedSearchesAreLowerCased)
{
    int counter = 0;
    // An empty title and a missing one still make a record each and take positions 2 and 3.
    auto chain = ParseRelatedSearches(3, items({"<title>Zemtu DOWNLOAD &amp;amp; More</title>", "<title/>", "<x/>"}), counter);
    ASSERT_EQ(ChainLength(chain.get()), 3);
    EXPECT_EQ(chain->m_strTitle, QStringLiteral("zemtu download & more"));
    EXPECT_EQ(chain->m_nEngine, 3);
    EXPECT_TRUE(chain->m_pNext->m_strTitle.isEmpty());
    EXPECT_EQ(chain->m_pNext->m_pNext->m_nPosition, 3);
    EXPECT_TRUE(chain->m_strUrl.isEmpty());
}

namespace {
int g_alive = 0;
// Links are held as pointers to the base type, so the count falls only because the base destructor
// is virtual.
struct CountedItem : CSearchItem {
    CountedItem() { ++g_alive; }
    ~CountedItem() override { --g_alive; }
};
} // namespace

TEST(SearchItem, DeletingTheHeadFreesTheChain)
{
    {
        auto head = std::make_unique<CountedItem>();
        head->m_pNext = std::make_unique<CountedItem>();
        head->m_pNext->m_pNext = std::make_unique<CountedItem>();
        EXPECT_EQ(g_alive, 3);
    }
    EXPECT_EQ(g_alive, 0);

    // A long chain goes without one stack frame a record.
    auto head = std::make_unique<CSearchItem>();
    // The tail pointer owns nothing; each record is owned by the link before it.
    CSearchItem* tail = head.get();
    for (int i = 0; i < 100000; ++i) {
        tail->m_pNext = std::make_unique<CSearchItem>();
        tail = tail->m_pNext.get();
    }
    EXPECT_EQ(ChainLength(head.get()), 100001);
    head.reset();
}

TEST(SearchRequest, ClearKeepsTheSearchState)
{
    SearchRequest r;
    // The default is 1, so the 0 found after Clear() was kept and not set anew.
    EXPECT_EQ(r.m_bRelatedPaneOpen, 1);
    r.m_strQuery = QStringLiteral("q");
    r.m_bNews = r.m_bGoogleNews = r.m_bSearching = r.m_bStopping = 1;
    r.m_bRelatedPaneOpen = 0;
    r.m_nNewsSort = 1;
    r.m_nMarket = 2907;
    r.m_nLanguage = 2807;
    r.m_languages = std::make_unique<QList<int>>(QList<int>{2807});
    r.Clear();
    EXPECT_TRUE(r.m_strQuery.isEmpty());
    EXPECT_EQ(r.m_bNews + r.m_bGoogleNews + r.m_nLanguage, 0);
    EXPECT_EQ(r.m_languages, nullptr);
    EXPECT_EQ(r.m_bRelatedPaneOpen, 0);
    EXPECT_EQ(r.m_bSearching + r.m_bStopping + r.m_nNewsSort, 3);
    EXPECT_EQ(r.m_nMarket, 2907);
    EXPECT_EQ(&GetSearchRequest(), &GetSearchRequest());
}
