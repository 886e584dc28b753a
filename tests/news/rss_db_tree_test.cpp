/*
 * Checks how the tree of folders and channels is read from its rows, written back to them and
 * deleted together with all that hangs on it. RSSFolders::Create builds the tree and makes it the
 * current root; the RSSDB functions save, update and delete single rows or whole subtrees, some on
 * a connection the caller has opened. Folder 1 is the root and exists as a parent from the start.
 * Most tests change a node and then read the row, or the other way round, and the failure tests
 * look at the shared error flags as well.
 */
#include "tests/news/news_fixture.h"

using namespace newstest;
namespace RSSDB = news::RSSDB;

namespace {

class TreeRows : public NewsStoreTest {};

} // namespace

TEST_F(TreeRows, LoadTreeFilesFoldersAndChannelsUnderTheirParents)
{
    const int a = insertFolder("A", 1, 1, 3);
    const int b = insertFolder("B", a);
    const int inRoot = insertChannel("top", 1);
    const int inB = insertChannel("deep", b);
    // The empty text in channel_kind is a value that rows can hold; loading has to read it as 0
    // and not fail on it.
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSChannel SET channel_kind='', channel_setUtime=45, channel_htmlURL='http://site/' "
                                  "WHERE channel_id=%1").arg(inB)),
              SQLITE_OK);

    auto root = RSSFolders::Create();
    ASSERT_TRUE(root);
    // A successful Create also registers the tree, so other code finds the same object through
    // NewsTreeRoot.
    EXPECT_EQ(news::NewsTreeRoot(), root.get());
    RSSFolders* fa = root->LookupFolder(a);
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->title, "A");
    EXPECT_EQ(fa->totalCount, 3);
    RSSFolders* fb = fa->LookupFolder(b);
    ASSERT_TRUE(fb);
    RSSChannels* deep = fb->LookupChannel(inB);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->channelKind, 0); // empty kind
    EXPECT_EQ(deep->updateInterval, 45);
    EXPECT_EQ(deep->htmlUrl, "http://site/");
    EXPECT_EQ(deep->storeKind, news::RSS_STORE_NEWS);
    // The parent pointer must name the very folder object in the tree and not a copy of it.
    EXPECT_EQ(deep->parent, fb);
    EXPECT_TRUE(root->LookupChannel(inRoot));
}

TEST_F(TreeRows, ChannelKindIsReadFromTheColumnDeclaredWithATypo)
{
    const int id = insertChannel("c", 1);
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSChannel SET channel_kind=3 WHERE channel_id=%1").arg(id)), SQLITE_OK);
    auto root = RSSFolders::Create();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->LookupChannel(id)->channelKind, 3);
}

TEST_F(TreeRows, LoadTreeSurvivesFolderRowsThatFormACycle)
{
    const int a = insertFolder("A", 1);
    const int b = insertFolder("B", a);
    // Damaged rows: A claims to live in B as well.
    ASSERT_EQ(exec(QStringLiteral("INSERT INTO RSSFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                  "folder_parentid, folder_type) VALUES (%1, 'B again', 0, 0, 0, %2, 1)")
                       .arg(b + 10)
                       .arg(b)),
              SQLITE_OK);
    // The row now names itself as its parent, so no path from the root reaches it, and a loader
    // that kept following parents would never end. The sound folders A and B must load all the
    // same.
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSFolder SET folder_parentid=%1 WHERE folder_id=%2").arg(b + 10).arg(b + 10)),
              SQLITE_OK);
    auto root = RSSFolders::Create();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->LookupFolder(a)->LookupFolder(b));
}

TEST_F(TreeRows, LoadTreeWithoutRssDbSetsTheOpenFailure)
{
    ASSERT_TRUE(QFile::remove(rssDb()));
    EXPECT_FALSE(RSSFolders::Create());
    // A missing file sets the open failure flag and records its path, and no half-built tree is
    // left as the current root.
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rssDb());
    EXPECT_EQ(news::NewsTreeRoot(), nullptr);
}

TEST_F(TreeRows, LoadTreeOfADamagedTableFailsWithTheFatalFlag)
{
    ASSERT_EQ(exec("DROP TABLE RSSChannel"), SQLITE_OK);
    insertFolder("A", 1);
    // The file opens but a table is gone, so the error is reported through the fatal flag and not
    // as a failure to open.
    EXPECT_FALSE(RSSFolders::Create());
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
}

TEST_F(TreeRows, AddChannelWithAStoredFeedUrlAddsASecondRowMarkedExist)
{
    RSSChannels first(0);
    first.title = "News";
    first.xmlUrl = "http://f/rss";
    ASSERT_TRUE(RSSDB::AddChannel(&first, 1));
    RSSChannels second(0);
    second.title = "News";
    second.xmlUrl = "http://f/rss";
    ASSERT_TRUE(RSSDB::AddChannel(&second, 1));
    // The match goes by the feed address. The mark is added to the title of the object as well as
    // to the row, and the second channel gets an id of its own.
    EXPECT_EQ(second.title, "News (exist)");
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(q("SELECT channel_title FROM RSSChannel ORDER BY channel_id"), "News\nNews (exist)");
}

TEST_F(TreeRows, SaveChannelRefusesEmptyTitleOrFeedUrl)
{
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    RSSChannels noTitle(0);
    noTitle.xmlUrl = "http://f/";
    EXPECT_FALSE(RSSDB::SaveChannel(&noTitle, db, 1));
    // A refused channel keeps the id 0, so it still counts as not stored.
    EXPECT_EQ(noTitle.id, 0);
    RSSChannels noUrl(0);
    noUrl.title = "x";
    EXPECT_FALSE(RSSDB::SaveChannel(&noUrl, db, 1));
    EXPECT_FALSE(RSSDB::SaveChannel(nullptr, db, 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 0);
}

TEST_F(TreeRows, SaveFolderTreeWritesTheSubtreeAndRefilesItUnderTheNewIds)
{
    RSSFolders top(false);
    top.title = "Top";
    auto child = std::make_unique<RSSFolders>(false);
    child->title = "Child";
    top.AddFolder(std::move(child));
    // The channel has no row yet, so it is filed under a temporary key, which is good only until
    // the tree is saved.
    const int key = top.CreateChannel();
    RSSChannels* channel = top.LookupChannel(key);
    channel->title = "Feed";
    channel->xmlUrl = "http://f/";

    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    ASSERT_TRUE(RSSDB::SaveFolderTree(&top, db, 1));
    EXPECT_GT(top.id, 1);
    RSSFolders* saved = top.GetFirstFolder();
    // Saving gives the nodes their row ids, so the parent must file them again under these. The
    // lookups have to return the same objects as before, since callers may hold pointers to them.
    EXPECT_EQ(top.LookupFolder(saved->id), saved);
    EXPECT_EQ(q(QStringLiteral("SELECT folder_parentid FROM RSSFolder WHERE folder_id=%1").arg(saved->id)), QString::number(top.id));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_parentid FROM RSSChannel WHERE channel_id=%1").arg(channel->id)),
              QString::number(top.id));
    EXPECT_EQ(top.LookupChannel(channel->id), channel);

    RSSFolders untitled(false);
    untitled.title = "";
    EXPECT_FALSE(RSSDB::SaveFolderTree(&untitled, db, 1));
    EXPECT_FALSE(RSSDB::SaveFolderTree(nullptr, db, 1));
}

TEST_F(TreeRows, UpdateFolderRefusesTheRootAndWritesOthers)
{
    auto root = RSSFolders::Create();
    ASSERT_TRUE(root);
    // The root is not a folder to be renamed, so the update refuses it just as it refuses null.
    EXPECT_FALSE(RSSDB::UpdateFolder(root.get()));
    EXPECT_FALSE(RSSDB::UpdateFolder(nullptr));
    const int id = root->AddNewFolder("Mine");
    RSSFolders* folder = root->LookupFolder(id);
    folder->title = "Renamed";
    folder->expand = true;
    folder->totalCount = 9;
    ASSERT_TRUE(RSSDB::UpdateFolder(folder));
    EXPECT_EQ(q(QStringLiteral("SELECT folder_title, folder_tcnt, folder_expand, folder_parentid FROM RSSFolder WHERE folder_id=%1")
                    .arg(id)),
              "Renamed|9|1|1");
}

TEST_F(TreeRows, UpdateChannelWritesTheRowAndRenamesTheWatchItems)
{
    auto root = RSSFolders::Create();
    const int id = root->AddNewChannel("Old", "http://f/", QString());
    RSSChannels* channel = root->LookupChannel(id);
    std::vector<QString> renamed;
    RSSDB::SetRenameSourceChannelHook([&](RSSChannels* c) {
        renamed.push_back(c->title);
        return true;
    });
    channel->title = "New";
    // Does not fit into 32 bits, so a value cut short on its way into the row would show.
    channel->lastNewsTime = 5'000'000'000LL;
    ASSERT_TRUE(RSSDB::UpdateChannel(channel));
    // The hook is called once and already sees the new title.
    EXPECT_EQ(renamed, std::vector<QString>{"New"});
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title, channel_lastPNewsTime FROM RSSChannel WHERE channel_id=%1").arg(id)),
              "New|5000000000");

    // When the hook fails the update reports failure, yet the row has been written before and
    // keeps the new title. A caller must not take false to mean that nothing changed.
    RSSDB::SetRenameSourceChannelHook([](RSSChannels*) { return false; });
    channel->title = "Newer";
    EXPECT_FALSE(RSSDB::UpdateChannel(channel));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel WHERE channel_id=%1").arg(id)), "Newer");

    channel->title = "";
    EXPECT_FALSE(RSSDB::UpdateChannel(channel));
}

TEST_F(TreeRows, UpdateOnAReadOnlyFileFailsFatally)
{
    auto root = RSSFolders::Create();
    const int id = root->AddNewFolder("F");
    makeFilesReadOnly();
    EXPECT_FALSE(RSSDB::UpdateFolder(root->LookupFolder(id)));
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
    // The code of SQLite itself is kept, so the cause can still be told after the call has
    // returned.
    EXPECT_EQ(core::LastDbErrorCode().load(), SQLITE_READONLY);
}

TEST_F(TreeRows, DeleteFolderRowsTakesChildrenChannelsItemsPagesAndAccounts)
{
    const int a = insertFolder("A", 1);
    const int b = insertFolder("B", a);
    const int keepFolder = insertFolder("Keep", 1);
    const int ca = insertChannel("ca", a);
    const int cb = insertChannel("cb", b);
    const int keep = insertChannel("keep", keepFolder);
    const int n1 = insertNews(ca, "n1", 1, 1, 1);
    const int n2 = insertNews(cb, "n2", 1, 1, 0);
    const int n3 = insertNews(keep, "n3", 1, 1, 1);
    insertPage(n1);
    insertPage(n2); // a page whose flag was never set goes as well
    insertPage(n3);
    // The account is tied to its channel by auth_tag, which holds the id of cb, a channel two
    // levels below the root.
    ASSERT_EQ(exec(QStringLiteral("INSERT INTO RSSAuthInfo(auth_type, auth_tag) VALUES (17, '%1')").arg(cb)), SQLITE_OK);

    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    // The pages live in a second file, so it has to be attached to this connection before the rows
    // are deleted, or the pages could not go with them.
    ASSERT_TRUE(news::store::AttachPagesQuiet(db));
    ASSERT_TRUE(RSSDB::DeleteFolderRows(db, a));
    db.Close();
    // Only the root, the folder Keep and what lies in it are left, which shows that the deletion
    // went down through B and not sideways.
    EXPECT_EQ(q("SELECT folder_id FROM RSSFolder ORDER BY folder_id"), QStringLiteral("1\n%1").arg(keepFolder));
    EXPECT_EQ(q("SELECT channel_id FROM RSSChannel"), QString::number(keep));
    EXPECT_EQ(q("SELECT news_id FROM RSSNews"), QString::number(n3));
    EXPECT_EQ(qp("SELECT news_id FROM NewsFile"), QString::number(n3));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSAuthInfo"), 0);
}

TEST_F(TreeRows, DeleteChannelRowsWithoutRssFileDbSkipsThePages)
{
    const int c = insertChannel("c", 1);
    insertNews(c, "n1");
    ASSERT_TRUE(QFile::remove(pagesDb()));
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    // Without the pages file there are no pages to remove, so deleting the channel and its items
    // still succeeds. An id of 0 names no channel and is refused.
    EXPECT_TRUE(RSSDB::DeleteChannelRows(db, c));
    EXPECT_FALSE(RSSDB::DeleteChannelRows(db, 0));
    db.Close();
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    // The deletion must not create an empty pages database as a side effect of trying to open it.
    EXPECT_FALSE(QFile::exists(pagesDb()));
}
