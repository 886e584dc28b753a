/*
 * Sends operation codes and record structs through CDbThread::DoDbAction to the running database
 * thread, then checks the records, the SQL rows and the in-memory tree. The fixture inserts one
 * channel row and builds the tree from it, so tests reach the same channel by its id or by its
 * node. A return of 1 does not mean the work succeeded, which is why a record's own result is
 * checked separately. The purge test calls the tree directly instead.
 */
#include "news/news_operations.h"
#include "tests/core/task_test_support.h"
#include "tests/news/news_fixture.h"

using namespace newstest;
using core::CDbThread;
using core::DbOperation;

namespace {

constexpr std::uint32_t kTimeout = static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_TIMEOUT);

// The store's operations through the real database thread and task agent.
class NewsOperations : public NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        core::setDialogHost(&host);
        news::RegisterNewsOperations();
        ASSERT_TRUE(CDbThread::Start());
        // The row goes in before Create builds the tree; otherwise LookupChannel(c) would find no
        // node.
        c = insertChannel("c", 1);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        channel = root->LookupChannel(c);
    }
    void TearDown() override
    {
        // The thread stops before the tree is freed, because operations are handed raw pointers to
        // root and channel.
        storetest::StopDbThread();
        root.reset();
        NewsStoreTest::TearDown();
    }

    tasktest::ScriptedDialogHost host;
    tasktest::FakeMainWindow mainWindow;
    int c = 0;
    std::unique_ptr<RSSFolders> root;
    RSSChannels* channel = nullptr;
};

} // namespace

TEST_F(NewsOperations, LoadAndCountThroughTheDatabaseThread)
{
    insertNews(c, "a", 1, 1, 1);
    insertNews(c, "b", 2);
    news::RssChannelNewsRecord load;
    load.channel = channel;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &load), 1);
    EXPECT_TRUE(load.result);
    ASSERT_EQ(load.list.size(), 2);
    EXPECT_EQ(load.list.front().title, "b");

    // No count can be -7, so the 1 read below must have been written by the operation.
    int preloaded = -7;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS, &preloaded), 1);
    EXPECT_EQ(preloaded, 1);

    news::RssFolderFilterRecord filter;
    filter.folder = root.get();
    filter.text = "b";
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_FOLDER_FILTER_NEWS, &filter), 1);
    EXPECT_TRUE(filter.result);
    EXPECT_EQ(filter.list.size(), 1);
}

TEST_F(NewsOperations, AMissingPageHandsTheStatusWordToTheCaller)
{
    news::RssNewsFileRecord page;
    page.newsId = 5;
    // The address of this local travels as an integer in the third argument. With no row for id 5
    // the call itself returns 0, and the reason arrives through that pointer.
    int status = 0;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_FILE, &page, reinterpret_cast<std::intptr_t>(&status)), 0);
    EXPECT_FALSE(page.result);
    EXPECT_EQ(status, core::DBSTATUS_NOT_FOUND);
}

TEST_F(NewsOperations, AStatementThatFailsOnALockedFileNotifiesTheMainWindow)
{
    const int n = insertNews(c, "a");
    {
        HeldLock lock(rssDb());
        ASSERT_TRUE(lock.ok());
        news::RssNewsPreloadRecord preload{n, 1, false};
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_SET_NEWS_PRELOAD, &preload), 1);
        EXPECT_FALSE(preload.result);
    }
    // The notification may arrive after DoDbAction has returned, so the test polls for it rather
    // than checking once.
    EXPECT_TRUE(tasktest::waitFor([&] { return mainWindow.count(kTimeout) == 1; }));
}

TEST_F(NewsOperations, RemovingAllItemsOfAChannelZeroesItsCountsOnlyWhenItWorked)
{
    insertNews(c, "a");
    // The tree was built before this row was inserted, so the node's count is set by hand.
    channel->totalCount = 1;
    makeFilesReadOnly();
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS, channel), 1);
    EXPECT_EQ(channel->totalCount, 1);
    // Dropping the mapper makes the store writable again, so the same call now succeeds and the
    // count falls from 1 to 0.
    news::store::SetOpenPathMapper(nullptr);
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS, channel), 1);
    EXPECT_EQ(channel->totalCount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
}

TEST_F(NewsOperations, TreeOperationsAnswerInTheirRecords)
{
    news::RssAddFolderRecord add{root.get(), "New", -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_ADD_FOLDER_ITEM, &add), 1);
    ASSERT_GT(add.result, 1);
    news::RssMoveNodeRecord move{root.get(), root->LookupFolder(add.result), c, -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, &move), 1);
    EXPECT_EQ(move.result, c);
    // The channel was moved into this folder, so removing the folder must take the channel's row
    // with it.
    news::RssRemoveNodeRecord remove{root.get(), add.result, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, &remove), 1);
    EXPECT_TRUE(remove.result);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 0);
    // A record that is not there fails plainly.
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_ADD_FOLDER_ITEM, static_cast<news::RssAddFolderRecord*>(nullptr)), 1);
}

TEST_F(NewsOperations, FolderPurgeByAgeThenCountSkipsChannelsBeingRefreshed)
{
    const int busyId = root->AddNewChannel("busy", "http://busy/", QString());
    RSSChannels* busy = root->LookupChannel(busyId);
    // n1 and n2 are ten days old and n3 to n6 one minute old. All six busy items are ten days old,
    // so a purge that did not skip that channel would remove them.
    for (int i = 1; i <= 6; ++i) {
        insertNews(c, QStringLiteral("n%1").arg(i), i, i <= 2 ? now() - 10 * 86400 : now() - 60);
        insertNews(busyId, QStringLiteral("b%1").arg(i), i, now() - 10 * 86400);
    }
    busy->updating = true;
    EXPECT_EQ(root->CleanNews(0, 0), 0);
    // Age removes n1 and n2, the count then trims to the newest three.
    EXPECT_EQ(root->CleanNews(3, 5), 3);
    // Age takes two items and leaves n3 to n6; the limit of three then drops n3, which makes the 3
    // returned above.
    EXPECT_EQ(q(QStringLiteral("SELECT news_title FROM RSSNews WHERE news_channelid=%1 ORDER BY news_id").arg(c)), "n4\nn5\nn6");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(busyId)), 6);
    EXPECT_EQ(channel->totalCount, 3);
    EXPECT_EQ(root->totalCount, 3);

    // A failed purge returns -1, which keeps it distinct from 0, nothing removed.
    makeFilesReadOnly();
    EXPECT_EQ(channel->RequestCleanByCount(1), -1);
    EXPECT_EQ(root->CleanNews(1, 0), -1);
}

TEST_F(NewsOperations, AddNewsItemRecountsAndWritesTheChannelRow)
{
    RSSNews item;
    item.link = "http://a/new";
    item.title = "new";
    news::RssAddNewsItemRecord add{c, &item, 0};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM, &add), 1);
    EXPECT_EQ(add.result, 1);
    // The record names the channel only by id, yet the node in the tree must be updated as well as
    // the row.
    EXPECT_EQ(channel->totalCount, 1);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(c)), "1");
}
