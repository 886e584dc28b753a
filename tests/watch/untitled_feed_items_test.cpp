// Untitled items of a feed fetched from a loopback server are stored with titles that the main
// text extraction made from their descriptions.
#include "core/shared_utils.h"
#include "news/feed_channel.h"
#include "news/feed_entities.h"
#include "news/feed_reader_fetch.h"
#include "news/rss_db_add_items.h"
#include "platform/sysinfo.h"
#include "tests/news/news_fixture.h"
#include "tests/support/loopback_http.h"
#include "watch/main_text_extract.h"

#include <gtest/gtest.h>

namespace {

// Sets up the process-wide hooks that a feed fetch and its storing go through, and takes them out
// again after the test so that later tests in the same process don't inherit them.
class UntitledFeedItems : public newstest::NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        core::InitUserAgent();
        // The fetch then doesn't depend on whether the machine running the test has a network; the
        // loopback server needs none.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        watch::InstallMainTextExtractor();
    }
    void TearDown() override
    {
        news::SetMainTextExtractor(nullptr);
        platform::setNetworkAliveTest(nullptr);
        NewsStoreTest::TearDown();
    }
};

TEST_F(UntitledFeedItems, StoredWithExtractedTitles)
{
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse feed;
    feed.contentType = "application/rss+xml";
    // The four items cover a single short paragraph, a short block before a long paragraph, two
    // tiny blocks, and an item that already has a title.
    feed.body = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0"><channel><title>Loop</title><link>http://loop/</link>
<item><link>http://loop/1</link><description><![CDATA[<p>Hello world</p>]]></description></item>
<item><link>http://loop/2</link><description><![CDATA[<div>Menu</div><p>Fish &amp; chips are back on the menu at the harbour cafe this summer, the owners said.</p><p>Second paragraph.</p>]]></description></item>
<item><link>http://loop/3</link><description><![CDATA[<div>a</div><div>b</div>]]></description></item>
<item><title>Titled</title><link>http://loop/4</link><description>x</description></item>
</channel></rss>)";
    server.on("GET", "/feed", feed);

    news::FeedChannel channel;
    ASSERT_EQ(news::ParseFeedFromUrl(QString::fromStdString(server.url("/feed")), channel, false), 0);
    const int c = insertChannel("Loop", 1);
    // Created after the channel row was inserted, so that the lookup of c below can find it.
    auto root = news::RSSFolders::Create();
    ASSERT_TRUE(root);
    news::RSSNewsList stored;
    ASSERT_TRUE(news::RSSDB::AddNewsList(stored, channel.FirstItem(), root->LookupChannel(c)));
    // Ordering by link lines the titles up with items 1 to 4. Item 3 shows as an empty slot
    // between two bars, so its title is stored as an empty string: group_concat skips NULL, which
    // would leave one bar fewer. In item 2 the block "Menu" is passed over and the long paragraph
    // is cut after a whole word.
    EXPECT_EQ(q(QStringLiteral("SELECT group_concat(news_title, '|') FROM (SELECT news_title FROM RSSNews ORDER BY news_htmlURL)")),
              QStringLiteral("Hello world|Fish & chips are back on the menu at the harbour...||Titled"));
}

} // namespace
