/*
 * Checks how the news store counts rows, how legacy XML news files are read into channels, and
 * which files on disk are deleted because the folder tree does not name them. Tests that use a
 * tree first insert rows through the fixture and then call RSSFolders::Create, because they look
 * up folders and channels by the ids the inserts returned. They then set fields on the tree
 * objects in memory, such as newsFileName or totalCount, and call the code under test. Results are
 * read back from the tree, by SQL, or from the files under rssFolder().
 */
#include "news/news_startup.h"
#include "tests/news/news_fixture.h"

#include <QDir>

using namespace newstest;
namespace RSSDB = news::RSSDB;

namespace {

class StoreCounts : public NewsStoreTest {};

class Startup : public NewsStoreTest {
protected:
    QString file(const QString& relative) const { return rssFolder() + "/" + relative; }
    bool exists(const QString& relative) const { return QFileInfo::exists(file(relative)); }
    // ASSERT_TRUE returns from this helper alone: a failed write fails the test, but the test body
    // runs on.
    void touch(const QString& relative) const { ASSERT_TRUE(testsupport::writeFile(file(relative), "x")); }
};

// The element names item, ITEM and Item all load and other adds nothing, so a channel ends up with
// three items. Of the read values YES, true and 1, only YES marks an item as read.
const char* const kNewsFile = R"(<?xml version="1.0" encoding="utf-8"?>
<rss>
  <channel>
    <version>2</version>
    <item>
      <title>First</title>
      <link>http://a/1</link>
      <pubDate>Tue, 15 Jan 2008 10:20:30 GMT</pubDate>
      <read>YES</read>
      <fPath>\News</fPath>
      <fTitle>x.y</fTitle>
      <fType>html</fType>
    </item>
    <ITEM>
      <Title>Second</Title>
      <read>true</read>
      <fPath>\News</fPath>
      <fTitle>nofile</fTitle>
    </ITEM>
    <Item><title></title><read>1</read></Item>
    <other/>
  </channel>
</rss>
)";

} // namespace

TEST_F(StoreCounts, EmptyStoreAndFilledStore)
{
    EXPECT_EQ(RSSDB::CountChannels(), 0);
    EXPECT_EQ(RSSDB::CountAllNews(), 0);
    EXPECT_EQ(RSSDB::CountPreloadedNews(), 0);
    const int c = insertChannel("c", 1);
    insertNews(c, "a", 1, 1, 1);
    insertNews(c, "b");
    EXPECT_EQ(RSSDB::CountChannels(), 1);
    EXPECT_EQ(RSSDB::CountAllNews(), 2);
    EXPECT_EQ(RSSDB::CountPreloadedNews(), 1);
}

// Zero stands for an empty table and -1 for a failed count. Dropping RSSNews breaks just the news
// count; the channel count fails once the database file is gone, and that failure is also recorded
// in the global flag and file name.
TEST_F(StoreCounts, FailedCountsAnswerMinusOne)
{
    ASSERT_EQ(exec("DROP TABLE RSSNews"), SQLITE_OK);
    EXPECT_EQ(RSSDB::CountAllNews(), -1);
    EXPECT_EQ(RSSDB::CountChannels(), 0);
    ASSERT_TRUE(QFile::remove(rssDb()));
    EXPECT_EQ(RSSDB::CountChannels(), -1);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rssDb());
}

TEST_F(StoreCounts, SyncFoldersWritesEveryFolderRowButTheRootsInnermostFirst)
{
    const int a = insertFolder("A", 1);
    const int b = insertFolder("B", a);
    const int cc = insertFolder("C", b);
    const int ch = insertChannel("ch", cc);
    insertNews(ch, "n");
    auto root = RSSFolders::Create();
    // The count is set on the channel in memory only; RecountNews carries it up to the folders
    // above.
    root->LookupFolder(a)->LookupFolder(b)->LookupFolder(cc)->LookupChannel(ch)->totalCount = 1;
    root->RecountNews();
    // The trigger logs each RSSFolder row as it is updated, so rowid order in the log is write
    // order. It is created after the setup, which leaves only the updates made by SyncFolders in
    // the log.
    ASSERT_EQ(exec("CREATE TABLE written(id integer); CREATE TRIGGER w AFTER UPDATE ON RSSFolder "
                   "BEGIN INSERT INTO written VALUES (new.folder_id); END;"),
              SQLITE_OK);
    RSSDB::SyncFolders(root.get());
    EXPECT_EQ(q("SELECT id FROM written ORDER BY rowid"), QStringLiteral("%1\n%2\n%3").arg(cc).arg(b).arg(a));
    EXPECT_EQ(q(QStringLiteral("SELECT folder_tcnt FROM RSSFolder WHERE folder_id=%1").arg(a)), "1");
    EXPECT_EQ(q("SELECT folder_tcnt FROM RSSFolder WHERE folder_id=1"), "0");
}

TEST_F(Startup, LegacyNewsFileFillsTheChannelAndTheCountsComeFromTheStore)
{
    const int c = insertChannel("c", 1);
    insertNews(c, "stored");
    auto root = RSSFolders::Create();
    RSSChannels* channel = root->LookupChannel(c);
    EXPECT_FALSE(channel->LoadNewsXmlFile()); // no news-file name
    // Folder and name resolve to News/Channels/c1.xml under rssFolder(): backslashes become
    // separators and the extension is added.
    channel->newsFileFolder = "\\News\\Channels";
    channel->newsFileName = "c1";
    ASSERT_TRUE(testsupport::writeFile(file("News/Channels/c1.xml"), kNewsFile));
    ASSERT_TRUE(channel->LoadNewsXmlFile());
    ASSERT_EQ(channel->newsMap().size(), 3u);
    // Items get ids in document order, starting at 1.
    const RSSNews* first = channel->LookupNews(1);
    EXPECT_EQ(first->title, "First");
    EXPECT_TRUE(first->isRead);
    EXPECT_EQ(first->updateTime, 1200392430);
    // The type is appended to the whole title, so x.y and html give x.y.html.
    EXPECT_EQ(first->FilePath(), rssFolder() + "/News/x.y.html");
    const RSSNews* second = channel->LookupNews(2);
    EXPECT_EQ(second->title, "Second");
    EXPECT_FALSE(second->isRead);
    EXPECT_TRUE(second->FilePath().isEmpty()); // no fType
    EXPECT_FALSE(channel->LookupNews(3)->isRead);
    // The file brings three items but the store holds one row for this channel, so the total is 1.
    EXPECT_EQ(channel->totalCount, 1);
}

TEST_F(Startup, ABrokenNewsFileLeavesTheChannelAsItWas)
{
    const int c = insertChannel("c", 1);
    auto root = RSSFolders::Create();
    RSSChannels* channel = root->LookupChannel(c);
    channel->newsFileFolder = "\\News\\Channels";
    channel->newsFileName = "bad";
    // A marker value: a load that fails must leave it alone.
    channel->totalCount = 5;
    ASSERT_TRUE(testsupport::writeFile(file("News/Channels/bad.xml"), "<rss><channel><item></rss>"));
    EXPECT_FALSE(channel->LoadNewsXmlFile());
    EXPECT_TRUE(channel->newsMap().empty());
    EXPECT_EQ(channel->totalCount, 5);
}

TEST_F(Startup, CleanOrphanNewsFilesKeepsWhatTheTreeNames)
{
    const int c = insertChannel("c", 1);
    auto root = RSSFolders::Create();
    RSSChannels* channel = root->LookupChannel(c);
    channel->newsFileFolder = "\\News\\Channels";
    channel->newsFileName = "x";
    RSSNews* item = channel->LookupNews(channel->CreateNews());
    item->extras().fileName = "x.y";

    // Names count per folder. The channel file x keeps x.xml.bak in News/Channels, and the item
    // name x.y keeps x.y.html in News, but x.html goes, since no item is called x.
    touch("News/Channels/x.xml.bak");
    touch("News/Channels/gone.xml");
    touch("News/Channels/folder/inside.txt");
    touch("News/x.y.html");
    touch("News/x.html");
    touch("News/noext");
    touch("Watch/temp/page.htm");
    const QString outside = home().path("outside/keep.txt");
    ASSERT_TRUE(testsupport::writeFile(outside, "x"));
    // Following this link while deleting would destroy files outside the news folder, so only the
    // link itself may go.
    ASSERT_TRUE(QFile::link(home().path("outside"), file("News/linked")));

    news::CleanOrphanNewsFiles(root.get());
    EXPECT_TRUE(exists("News/Channels/x.xml.bak"));
    EXPECT_FALSE(exists("News/Channels/gone.xml"));
    EXPECT_FALSE(exists("News/Channels/folder"));
    EXPECT_TRUE(exists("News/x.y.html"));
    EXPECT_FALSE(exists("News/x.html"));
    EXPECT_FALSE(exists("News/noext"));
    EXPECT_TRUE(exists("News/Channels")); // never by the item step
    EXPECT_FALSE(exists("Watch/temp"));
    EXPECT_FALSE(QFileInfo(file("News/linked")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside)); // a link is removed, not followed
}

TEST_F(Startup, LoadChannelXmlFilesReadsEveryChannelOfTheSubtree)
{
    const int f = insertFolder("F", 1);
    const int c = insertChannel("c", f);
    auto root = RSSFolders::Create();
    RSSChannels* channel = root->LookupFolder(f)->LookupChannel(c);
    channel->newsFileFolder = "\\News\\Channels";
    channel->newsFileName = "c1";
    channel->CreateNews(); // replaced by the file's items
    ASSERT_TRUE(testsupport::writeFile(file("News/Channels/c1.xml"), kNewsFile));
    // Called on the root while the channel sits in subfolder F, so the load has to descend.
    root->LoadChannelXmlFiles();
    EXPECT_EQ(channel->newsMap().size(), 3u);
    EXPECT_EQ(channel->LookupNews(1)->title, "First");
}
