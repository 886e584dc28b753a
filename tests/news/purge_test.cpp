/*
 * Checks the two ways of purging news, by the number of items to keep and by their age in days,
 * for one channel and for the whole store. The fixture loads the tree before the tests insert
 * rows, so a channel node starts with a count of 0 and shows whether a purge brings it up to date.
 * A purge returns the number of removed items, 0 when there is nothing to do and -1 on failure.
 * The tests then compare the rows, the stored pages in their separate database and the counts of
 * the nodes.
 */
#include "tests/news/news_fixture.h"

#include <climits>

using namespace newstest;
namespace RSSDB = news::RSSDB;

namespace {

class Purge : public NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        c = insertChannel("c", 1);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        // Points into the tree that root owns, so it is valid only as long as root is.
        channel = root->LookupChannel(c);
    }
    // Ten items with update times 1..10, ids ascending.
    std::vector<int> tenItems()
    {
        std::vector<int> ids;
        for (int i = 1; i <= 10; ++i)
            ids.push_back(insertNews(c, QStringLiteral("n%1").arg(i), i, now() - 10, 1));
        return ids;
    }
    // Gives the titles in the order of their ids, joined by commas, so one comparison shows which
    // items are left.
    QString remaining() const { return q("SELECT news_title FROM RSSNews ORDER BY news_id").split('\n').join(','); }

    int c = 0;
    std::unique_ptr<RSSFolders> root;
    RSSChannels* channel = nullptr;
};

} // namespace

TEST_F(Purge, ByCountKeepsTheNewest)
{
    tenItems();
    // Keeping as many as there are removes nothing, and a negative number is no limit at all.
    EXPECT_EQ(channel->cleanNewsbyAmount(10), 0);
    EXPECT_EQ(channel->cleanNewsbyAmount(-1), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 10);
    EXPECT_EQ(channel->cleanNewsbyAmount(7), 3);
    EXPECT_EQ(remaining(), "n4,n5,n6,n7,n8,n9,n10");
    // The node still had 0 before the purge, so 7 comes from counting the rows anew and not from
    // subtracting 3.
    EXPECT_EQ(channel->totalCount, 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 7);
}

TEST_F(Purge, ByCountAmongEqualTimesTheLaterStoredGoesFirst)
{
    insertNews(c, "first", 5);
    insertNews(c, "second", 5);
    insertNews(c, "newest", 9);
    // With two to keep out of times 5, 5 and 9, one of the equal pair must go, and it is the one
    // with the higher id.
    EXPECT_EQ(channel->cleanNewsbyAmount(2), 1);
    EXPECT_EQ(remaining(), "first,newest");
}

TEST_F(Purge, ByCountZeroEmptiesOneChannelButNotTheWholeStore)
{
    const std::vector<int> ids = tenItems();
    insertPage(ids.front());
    // For the whole store a count of 0 does nothing, while the same value empties a single
    // channel, pages included.
    EXPECT_EQ(RSSDB::CleanNewsByCount(0), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 10);
    EXPECT_EQ(channel->cleanNewsbyAmount(0), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    EXPECT_EQ(channel->totalCount, 0);
}

TEST_F(Purge, ByAgeMeasuresTheCreationTime)
{
    const int old = insertNews(c, "old", 1, now() - 3 * 86400, 1);
    insertPage(old);
    const int unpaged = insertNews(c, "old2", 1, now() - 3 * 86400);
    Q_UNUSED(unpaged);
    insertNews(c, "recent", 1, now() - 3600);
    Item readNew;
    readNew.title = "readNew";
    readNew.link = "http://r/";
    // Lies 100 seconds ahead, so the item outlasts even the purge with an age of 0 at the end.
    readNew.create = now() + 100;
    readNew.read = 1;
    insertNews(c, readNew);
    channel->totalCount = 4;
    EXPECT_EQ(channel->cleanNewsbyAge(25001), 0);
    // The cut-off is two days back: the two items created three days ago go, with or without a
    // page, and the one from an hour ago stays.
    EXPECT_EQ(channel->cleanNewsbyAge(2), 2);
    EXPECT_EQ(remaining(), "recent,readNew");
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    EXPECT_EQ(channel->totalCount, 2);
    EXPECT_EQ(channel->readCount, 1);
    // The row keeps the counts it had: the purge does not write it.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(c)), "0");
    EXPECT_EQ(channel->cleanNewsbyAge(0), 1); // created before this second
    EXPECT_EQ(remaining(), "readNew");
}

TEST_F(Purge, ByAgeWith25001DaysOpensNothing)
{
    ASSERT_TRUE(QFile::remove(pagesDb()));
    EXPECT_EQ(channel->cleanNewsbyAge(25001), -1); // the files are tested first
    core::DbOpenFailedFlag().store(0);
    // Makes the removed pages database again, so that the same call now gets past the file test
    // and returns 0.
    ASSERT_TRUE(core::CreateRssDb());
    EXPECT_EQ(channel->cleanNewsbyAge(25001), 0);
    EXPECT_EQ(RSSDB::CleanNewsByAge(25001), 0);
}

// A negative age once put the cut-off in the future and purged every item.
TEST_F(Purge, ANegativeAgePurgesNothing)
{
    tenItems();
    Item future;
    future.title = "future";
    future.link = "http://f/";
    future.create = now() + 5 * 86400;
    insertNews(c, future);
    // INT_MIN is included because negating it or turning it into seconds overflows an int.
    for (int days : {-1, -3, -25001, INT_MIN}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(channel->cleanNewsbyAge(days), 0);
        EXPECT_EQ(RSSDB::CleanNewsByAge(days), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 11);
}

TEST_F(Purge, AFailedPurgeKeepsRowsPagesAndCounts)
{
    const std::vector<int> ids = tenItems();
    insertPage(ids.front());
    // Set by hand to match the ten rows, so that a failed purge that changes the node's count
    // would be noticed.
    channel->totalCount = 10;
    makeFilesReadOnly();
    EXPECT_EQ(channel->cleanNewsbyAmount(3), -1);
    EXPECT_EQ(channel->cleanNewsbyAge(0), -1);
    EXPECT_EQ(RSSDB::CleanNewsByAge(0), -1);
    EXPECT_EQ(RSSDB::CleanNewsByCount(1), -1);
    // Takes the path mapping off again, so the counts below are read from the real files.
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 10);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "1");
    EXPECT_EQ(channel->totalCount, 10);
}

TEST_F(Purge, ThePageOfAPurgedItemGoesOnlyWithItsRow)
{
    const std::vector<int> ids = tenItems();
    for (int id : ids)
        insertPage(id);
    // The trigger lets every deletion of an item fail. RAISE(ABORT) undoes only the failing
    // statement, so pages deleted earlier in the same transaction come back only if the purge
    // rolls it back.
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER stop BEFORE DELETE ON RSSNews BEGIN SELECT RAISE(ABORT, 'no'); END;")),
              SQLITE_OK);
    EXPECT_EQ(channel->cleanNewsbyAmount(5), -1);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "10");
    EXPECT_EQ(RSSDB::CleanNewsByCount(5), -1);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "10");
}

TEST_F(Purge, AllChannelsByCountAndByAge)
{
    const int c2 = insertChannel("c2", 1);
    for (int i = 0; i < 3; ++i)
        insertNews(c2, QStringLiteral("m%1").arg(i), i, now() - 5 * 86400);
    const std::vector<int> ids = tenItems();
    insertPage(ids.front());
    // The limit holds for each channel: c loses 6 of its 10 items, while c2 has only 3 and keeps
    // them all.
    EXPECT_EQ(RSSDB::CleanNewsByCount(4), 6);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c)), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c2)), 3);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    EXPECT_EQ(channel->totalCount, 0); // no node of the tree is touched

    // Only the items of c2 are older than two days; the four left in c were created seconds ago.
    EXPECT_EQ(RSSDB::CleanNewsByAge(2), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 4);
}

TEST_F(Purge, AllChannelsByCountAcrossManyBatches)
{
    // 120 channels with 3 items each: the purge spans several transactions.
    QString script = QStringLiteral("BEGIN;");
    for (int ch = 0; ch < 120; ++ch) {
        // Starts at 1000 to stay clear of the id the fixture's channel already has.
        const int id = 1000 + ch;
        script += QStringLiteral("INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                                 "channel_parentid, channel_kind) VALUES (%1, 'b', 0, 0, 'u%1', 1, 0);")
                      .arg(id);
        for (int i = 0; i < 3; ++i)
            script += QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
                                     "news_channelid, news_isRead, news_isPreload) VALUES ('x', 'l%1', %1, 1, %2, 0, 0);")
                          .arg(i)
                          .arg(id);
    }
    ASSERT_EQ(exec(script + QStringLiteral("COMMIT;")), SQLITE_OK);
    // Each of the 120 channels loses 2 of its 3 items, which makes 240, and the one left has the
    // latest update time, 2.
    EXPECT_EQ(RSSDB::CleanNewsByCount(1), 240);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews WHERE news_channelid<>" + QString::number(c)), 120);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews WHERE news_lastUpdateTime<>2 AND news_channelid<>" + QString::number(c)), 0);
}

TEST_F(Purge, RemoveFolderNewsCountsTheSubtree)
{
    tenItems();
    const int f = root->AddNewFolder("F");
    RSSFolders* folder = root->LookupFolder(f);
    const int inner = folder->AddNewChannel("inner", "http://inner/", QString());
    insertNews(inner, "i1");
    folder->totalCount = 1;
    // Ten items lie in the channel under the root and one in the channel inside F, so the whole
    // subtree is emptied and counted. The count of F is cleared in its node and in its row.
    EXPECT_EQ(root->RemoveAllNews(), 11);
    EXPECT_EQ(folder->totalCount, 0);
    EXPECT_EQ(q(QStringLiteral("SELECT folder_tcnt FROM RSSFolder WHERE folder_id=%1").arg(f)), "0");
}
