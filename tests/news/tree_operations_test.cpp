/*
 * Runs the folder and channel operations of RSSFolders against a real store and checks the rows
 * and the in-memory tree side by side. SetUp writes a small tree into the database and then loads
 * it, so an id in the fixture names both a row and a node. An operation is expected to change the
 * tree once its write has held, and to leave rows, pages and tree as they were when it fails. The
 * failures are provoked with read-only files, a held lock, a missing file or a trigger that aborts
 * a delete.
 */
#include "tests/news/news_fixture.h"

using namespace newstest;

namespace {

class TreeOperations : public NewsStoreTest {
protected:
    // root -> a -> b; channel c in a with two items, one with a page.
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        a = insertFolder("A", 1);
        b = insertFolder("B", a);
        other = insertFolder("Other", 1);
        c = insertChannel("c", a);
        n1 = insertNews(c, "n1", 1, 1, 1);
        n2 = insertNews(c, "n2");
        insertPage(n1);
        // The stored total is set to match the two items before Create loads the tree from the
        // rows.
        ASSERT_EQ(exec(QStringLiteral("UPDATE RSSChannel SET channel_tcnt=2 WHERE channel_id=%1").arg(c)), SQLITE_OK);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        // Works out the folder totals the tests compare against; root stands at 2 afterwards.
        root->RecountNews();
    }
    // Asks root first and then a, which is enough for the tree above. The second lookup goes
    // through a, so a must still be under root when an id is not found at root.
    RSSFolders* folder(int id) const { return root->LookupFolder(id) ? root->LookupFolder(id) : root->LookupFolder(a)->LookupFolder(id); }

    int a = 0, b = 0, other = 0, c = 0, n1 = 0, n2 = 0;
    std::unique_ptr<RSSFolders> root;
};

} // namespace

TEST_F(TreeOperations, AddNewFolderAndChannelWriteTheRowThenTheTree)
{
    const int id = root->AddNewFolder("Fresh");
    ASSERT_GT(id, 0);
    EXPECT_EQ(root->LookupFolder(id)->title, "Fresh");
    EXPECT_EQ(root->LookupFolder(id)->parent, root.get());
    // The root folder is row 1, hence parent id 1 for a folder added at root.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSFolder WHERE folder_id=%1 AND folder_parentid=1").arg(id)), 1);

    RSSFolders* fa = folder(a);
    // A feed address that is already subscribed is not refused; the store adds the channel and
    // marks its title.
    const int ch = fa->AddNewChannel("Feed", "http://example.com/c.xml", "http://site/");
    ASSERT_GT(ch, 0);
    EXPECT_EQ(fa->LookupChannel(ch)->title, "Feed (exist)"); // c's feed URL
    EXPECT_EQ(fa->AddNewChannel("No feed", QString(), QString()), -1);
    EXPECT_EQ(fa->AddNewChannel(QString(), "http://x/", QString()), -1);
    // c and the marked one: the two refused calls left no row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 2);
}

TEST_F(TreeOperations, AddOnAReadOnlyFileLeavesTheTreeAlone)
{
    makeFilesReadOnly();
    EXPECT_EQ(root->AddNewFolder("Nope"), -1);
    EXPECT_EQ(root->AddNewChannel("Nope", "http://x/", QString()), -1);
    // A and Other. The channel count on the next line is 1 although c sits under A, so it covers
    // the subtree.
    EXPECT_EQ(root->folderMap().size(), 2u);
    EXPECT_EQ(root->GetChannelCount(), 1);
}

TEST_F(TreeOperations, MovesIntoTheOwnSubtreeOrTheSameParentAreRefused)
{
    // Hanging a below its own child or below itself would cut the branch off from root in a loop.
    // The calls after it cover the present parent, no target and an unknown id.
    EXPECT_EQ(root->moveFolderTo(a, folder(b)), -1);
    EXPECT_EQ(root->moveFolderTo(a, folder(a)), -1);
    EXPECT_EQ(root->moveFolderTo(a, root.get()), -1);
    EXPECT_EQ(root->moveFolderTo(a, nullptr), -1);
    EXPECT_EQ(root->moveFolderTo(999, folder(other)), -1);
    EXPECT_EQ(folder(a)->parent, root.get());
    EXPECT_EQ(q(QStringLiteral("SELECT folder_parentid FROM RSSFolder WHERE folder_id=%1").arg(a)), "1");
}

TEST_F(TreeOperations, MoveFolderAndChannelChangeRowAndTreeAndRecount)
{
    // Held across the move: the same node must turn up under Other, since a move relinks nodes and
    // does not build new ones.
    RSSFolders* fb = folder(b);
    EXPECT_EQ(folder(a)->moveFolderTo(b, folder(other)), b);
    EXPECT_EQ(fb->parent, root->LookupFolder(other));
    EXPECT_EQ(q(QStringLiteral("SELECT folder_parentid FROM RSSFolder WHERE folder_id=%1").arg(b)), QString::number(other));

    RSSChannels* ch = folder(a)->LookupChannel(c);
    EXPECT_EQ(folder(a)->moveChannelTo(c, fb), c);
    EXPECT_EQ(ch->parent, fb);
    EXPECT_EQ(fb->LookupChannel(c), ch);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_parentid FROM RSSChannel WHERE channel_id=%1").arg(c)), QString::number(b));
    // c now sits in b, and b in Other, so its 2 items are counted two levels up while A falls to
    // 0.
    EXPECT_EQ(root->LookupFolder(other)->totalCount, 2);
    EXPECT_EQ(root->LookupFolder(a)->totalCount, 0);
}

TEST_F(TreeOperations, AFailedMoveLeavesTheTreeAsItWas)
{
    makeFilesReadOnly();
    EXPECT_EQ(folder(a)->moveFolderTo(b, folder(other)), -1);
    EXPECT_EQ(folder(b)->parent, root->LookupFolder(a));
    EXPECT_EQ(folder(a)->moveChannelTo(c, folder(other)), -1);
    EXPECT_TRUE(folder(a)->LookupChannel(c));
    // A write refused by a read-only file also raises the process-wide fatal flag.
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
}

TEST_F(TreeOperations, AMoveAgainstALockedFileFailsWithTheStatusWord)
{
    HeldLock lock(rssDb());
    // Without the lock the move would simply succeed, so the test stops here if it was not
    // obtained.
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(folder(a)->moveChannelTo(c, folder(other)), -1);
    EXPECT_TRUE(folder(a)->LookupChannel(c));
    EXPECT_EQ(rssStatus(), core::DBSTATUS_STATEMENT_FAILED);
}

TEST_F(TreeOperations, RemoveFolderDeletesRowsItemsAndPagesThenTheSubtree)
{
    // The root folder itself cannot be removed.
    EXPECT_FALSE(root->RemoveFolder(1));
    // Takes b, c, both items and the page along with a.
    ASSERT_TRUE(root->RemoveFolder(a));
    EXPECT_EQ(root->LookupFolder(a), nullptr);
    EXPECT_EQ(root->totalCount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSFolder"), 2); // root and Other
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
}

TEST_F(TreeOperations, AFailedRemovalKeepsRowsPagesAndTree)
{
    makeFilesReadOnly();
    EXPECT_FALSE(root->RemoveFolder(a));
    EXPECT_FALSE(folder(a)->RemoveChannel(c));
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_TRUE(folder(a));
    EXPECT_TRUE(folder(a)->LookupChannel(c));
    EXPECT_EQ(root->totalCount, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 2);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "1");
}

TEST_F(TreeOperations, ARemovalThatFailsHalfWayRollsBackThePagesToo)
{
    // The item rows refuse to go, after the channel row and the pages already went.
    ASSERT_EQ(exec("CREATE TRIGGER stop BEFORE DELETE ON RSSNews BEGIN SELECT RAISE(ABORT, 'no'); END;"), SQLITE_OK);
    // ABORT undoes just the failing statement. The channel row and the page come back because the
    // whole transaction is rolled back, across both database files.
    EXPECT_FALSE(folder(a)->RemoveChannel(c));
    EXPECT_TRUE(folder(a)->LookupChannel(c));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 1);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "1");
}

TEST_F(TreeOperations, RemoveChannelRecountsEveryFolderAbove)
{
    // Called on a, yet root's total must follow too.
    ASSERT_TRUE(folder(a)->RemoveChannel(c));
    EXPECT_EQ(folder(a)->LookupChannel(c), nullptr);
    EXPECT_EQ(root->totalCount, 0);
    EXPECT_EQ(folder(a)->totalCount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    EXPECT_FALSE(folder(a)->RemoveChannel(c)); // no longer there
}

TEST_F(TreeOperations, RemoveWithoutRssDbFailsAndKeepsTheTree)
{
    ASSERT_TRUE(QFile::remove(rssDb()));
    EXPECT_FALSE(root->RemoveFolder(a));
    EXPECT_TRUE(folder(a));
    // Here the open fails, which raises a different flag from a refused write.
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(TreeOperations, FolderWideLoadGroupsByChannelNewestFirst)
{
    // b is a child of a, so a load on a has to reach one level down for m1.
    const int c2 = folder(b)->AddNewChannel("c2", "http://c2/", QString());
    insertNews(c2, "m1", 50);
    RSSNewsList list;
    // One item is in the list beforehand; it is missing from the titles below, so LoadNews
    // replaces the contents and does not append.
    list.append(RSSNews());
    ASSERT_TRUE(folder(a)->LoadNews(list));
    QStringList titles;
    for (const RSSNews& n : list)
        titles << n.title;
    // The child folder's channels first, then the folder's own.
    EXPECT_EQ(titles, (QStringList{"m1", "n2", "n1"}));

    RSSNewsList none;
    // A folder without channels is a success with an empty list, not a failure.
    EXPECT_TRUE(root->LookupFolder(other)->LoadNews(none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(TreeOperations, RemoveAllNewsEmptiesTheSubtreeInMemoryAndRows)
{
    folder(a)->expand = true;
    // Returns the number of items removed. The channel stays, with its total at 0.
    EXPECT_EQ(folder(a)->RemoveAllNews(), 2);
    EXPECT_EQ(folder(a)->LookupChannel(c)->totalCount, 0);
    EXPECT_EQ(folder(a)->totalCount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    // The stored total is reset as well, or the next load would bring the old number back.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(c)), "0");
}

TEST_F(TreeOperations, RemoveAllNewsWithoutRssFileDbRemovesNothing)
{
    ASSERT_TRUE(QFile::remove(pagesDb()));
    // With the pages file gone the items are kept too, so no page can be left without its item.
    EXPECT_EQ(folder(a)->RemoveAllNews(), -1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 2);
    EXPECT_EQ(folder(a)->LookupChannel(c)->totalCount, 2);
    // The error names the pages file, so the user is not pointed at RSS.db.
    EXPECT_EQ(core::LastDbErrorFile(), pagesDb());
}

TEST_F(TreeOperations, RemoveAllNewsDoesNotSwallowAFailedChannel)
{
    const int c2 = folder(b)->AddNewChannel("c2", "http://c2/", QString());
    insertNews(c2, "m1");
    // The trigger guards c2's items alone, so the deletes for c can go through and a partial
    // result is possible.
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER stop BEFORE DELETE ON RSSNews WHEN old.news_channelid=%1 "
                                  "BEGIN SELECT RAISE(ABORT, 'no'); END;").arg(c2)),
              SQLITE_OK);
    // The answer is -1 and not a count of what c would have given up.
    EXPECT_EQ(folder(a)->RemoveAllNews(), -1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 3); // rolled back, the other channel too
    EXPECT_EQ(folder(a)->LookupChannel(c)->totalCount, 2);
}
