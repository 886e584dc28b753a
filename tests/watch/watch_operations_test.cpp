/*
 * Runs watch operations as codes plus record structs through the database thread, then checks
 * three places: the record's output fields, the watches held by the root, and the rows in the
 * database. SetUp builds the chain that the tests rely on, and TearDown takes it apart, thread
 * first. Adding, editing and removing go through DoDbAction, while the rename and tree tests call
 * the stores and the view directly from the test thread.
 */
#include "core/db_thread.h"
#include "core/schema_news.h"
#include "watch/views/tree_fill_watch_store.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "tests/core/task_test_support.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_operations.h"

using namespace watchtest;
using core::CDbThread;
using core::DbOperation;
using watch::RSSWatch;
using watch::WatchChannels;

namespace {

// The store's operations through the real database thread and task agent.
class WatchOperations : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        core::setDialogHost(&host);
        // Registration comes before the thread starts, so no operation can reach the thread ahead
        // of it.
        watch::RegisterWatchOperations();
        ASSERT_TRUE(CDbThread::Start());
        root = RSSWatch::Create();
        ASSERT_TRUE(root);
    }
    void TearDown() override
    {
        // The thread stops before the root is freed, so no job can still be using a watch that the
        // root owns.
        storetest::StopDbThread();
        // The hook is static state that outlives the fixture; left set, it would carry over into
        // later tests.
        news::RSSDB::SetRenameSourceChannelHook(nullptr);
        root.reset();
        WatchStoreTest::TearDown();
    }

    tasktest::ScriptedDialogHost host;
    tasktest::FakeMainWindow mainWindow;
    std::unique_ptr<RSSWatch> root;
};

} // namespace

TEST_F(WatchOperations, AWatchIsAddedEditedAndRemovedThroughTheDatabaseThread)
{
    watch::WatchAddRecord add;
    add.root = root.get();
    add.keywords = {"alpha", "beta"};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &add), 1);
    ASSERT_TRUE(add.watch);
    WatchChannels* w = add.watch;
    // The record hands back a borrowed pointer to the very object the root owns under its id, not
    // a copy.
    EXPECT_EQ(root->watches.at(w->id).get(), w);

    // Replacing keywords takes three steps: drop the old ones, add the new, then update the watch
    // row. The checks below show alpha and beta gone and the title rebuilt as gamma.
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, w), 1);
    watch::WatchKeywordsRecord keys;
    keys.watch = w;
    keys.keywords = {"gamma"};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_WK_ITEM, &keys), 1);
    EXPECT_EQ(keys.result, 1);
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, w), 1);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM WatchChannel WHERE channel_id=%1").arg(w->id)), "gamma");
    EXPECT_EQ(q("SELECT keyword FROM WatchKeys"), "gamma");

    // The id is copied out first because removal takes the watch out of its owning root, after
    // which w must not be read.
    const int id = w->id;
    watch::WatchRemoveRecord remove;
    remove.root = root.get();
    remove.watchId = id;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, &remove), 1);
    EXPECT_TRUE(remove.result);
    EXPECT_TRUE(root->watches.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 0);
    EXPECT_TRUE(host.notices().empty());
}

TEST_F(WatchOperations, AFailedStatementIsReportedToTheMainWindow)
{
    watch::WatchAddRecord add;
    add.root = root.get();
    add.keywords = {"bad"};
    refuseKeyword("bad");
    // The action still returns 1 when the keyword is refused; the failure shows in the null watch
    // and in the message to the main window.
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &add), 1);
    EXPECT_EQ(add.watch, nullptr);
    const auto timeout = static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_TIMEOUT);
    EXPECT_TRUE(tasktest::waitFor([&] { return mainWindow.count(timeout) == 1; }));
}

TEST_F(WatchOperations, RenamingANewsChannelRenamesItInEveryWatch)
{
    ASSERT_TRUE(core::CreateRssDb());
    const int a = insertWatch("a;", {"a"});
    const int b = insertWatch("b;", {"b"});
    // Two rows in different watches come from source channel 7 and one from channel 8, so the
    // rename must go by channel id and leave Other alone.
    insertItem(a, "http://x/1", 0, 0, 7, "Old");
    insertItem(b, "http://x/2", 0, 0, 7, "Old");
    insertItem(b, "http://x/3", 0, 0, 8, "Other");

    news::RSSChannels channel;
    channel.id = 7;
    channel.title = QStringLiteral("New name");
    channel.xmlUrl = QStringLiteral("http://example.com/feed.xml");
    EXPECT_TRUE(news::RSSDB::UpdateChannel(&channel));
    EXPECT_EQ(q("SELECT source_channel_title FROM WatchNews ORDER BY news_id"), "New name\nNew name\nOther");

    EXPECT_FALSE(watch::WatchDB::RenameSourceChannel(nullptr));
    // With the database file gone, the rename returns false and the open failure is recorded in
    // the flag.
    ASSERT_TRUE(QFile::remove(watchDb()));
    EXPECT_FALSE(watch::WatchDB::RenameSourceChannel(&channel));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(WatchOperations, TheWatchTreeShowsTheStoredWatches)
{
    // SetUp made its root before these rows existed, so a new one has to be created after the
    // inserts to load them.
    root.reset();
    const int id = insertWatch("zebra;", {"zebra"}, 1, 3);
    insertWatch("apple;pie;", {"apple", "pie"}, 0, 2);
    root = RSSWatch::Create();
    ASSERT_TRUE(root);
    QTreeWidget tree;
    QTreeWidgetItem* first = coreui::FillWatchTree(&tree, root.get(), 0);
    ASSERT_TRUE(first);
    QTreeWidgetItem* rootItem = tree.topLevelItem(0);
    ASSERT_EQ(rootItem->childCount(), 2);
    // The label shows unread/total: zebra has 1 read of 3, giving 2/3, and apple;pie has 0 of 2,
    // giving 2/2. The order is not that of insertion, and the stored title's last semicolon is
    // dropped.
    EXPECT_EQ(rootItem->child(0)->text(0), "apple;pie (2/2)");
    EXPECT_EQ(rootItem->child(1)->text(0), "zebra (2/3)");
    EXPECT_FALSE(root->watches.at(id)->showCounts);
    EXPECT_EQ(root->watches.at(id)->title, "zebra");
}
