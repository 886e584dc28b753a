/*
 * Checks how the keyword watches move between the watch database and the tree in memory: loading,
 * adding, updating, deleting, replacing keywords and counting. A typical test writes rows directly
 * or through WatchDB, loads a root with RSSWatch::Create, makes a change and then reads both the
 * file and the model. Failures are forced with triggers, dropped tables, read-only files or a
 * removed database, and the two sides must still agree afterwards. Error flags keep their value
 * until reset, so the order of the failing calls within a test matters.
 */
#include "tests/watch/watch_fixture.h"

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
namespace WatchDB = watch::WatchDB;

using WatchTree = WatchStoreTest;

TEST_F(WatchTree, AnEmptyStoreLoadsAnEmptyTree)
{
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->watches.empty());
    EXPECT_EQ(root->rootFolderId, 1);
    // Create also registers the root it returns, so lookups by id work without passing it along.
    EXPECT_EQ(watch::WatchRoot(), root.get());
}

TEST_F(WatchTree, WatchesLoadWithTheirKeywordsCountsAndStoredText)
{
    // No items are stored, so the counts 1 and 4 can only come from the watch row. The date is too
    // large for 32 bits and shows that it is carried whole.
    const int a = insertWatch("red;green;", {"red", "green"}, 1, 4, 1234567890123LL);
    const int b = insertWatch("solo", {"solo"});
    // This row sits under parent 2 while the root's folder is 1, so the tree must hold two watches
    // and not three.
    insertRow(watchDb(), QStringLiteral("INSERT INTO WatchChannel(channel_title, channel_rcnt, channel_tcnt, channel_crtDate, channel_parentid) "
                             "VALUES ('elsewhere', 0, 0, 0, 2)"));

    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->watches.size(), 2u);
    WatchChannels* w = watch::FindWatchChannel(a);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, a);
    EXPECT_EQ(w->parent, root.get());
    EXPECT_EQ(w->keywordText, "red;green;");
    EXPECT_EQ(w->keywords, (QStringList{"red", "green"}));
    EXPECT_EQ(w->readCount.load(), 1);
    EXPECT_EQ(w->totalCount.load(), 4);
    EXPECT_EQ(w->creationDate, 1234567890123LL);
    EXPECT_TRUE(w->title.isNull()); // until the tree joins the keywords
    // The stored text may end with a separator; the joined text puts one only between keywords.
    EXPECT_EQ(w->JoinKeywords(), "red;green");
    EXPECT_EQ(watch::FindWatchChannel(b)->keywords, QStringList{"solo"});
}

TEST_F(WatchTree, AStoreThatDoesNotLoadGivesNoRoot)
{
    insertWatch("a;", {"a"});
    // The watch row can still be read but its keywords cannot, so the load fails partway and must
    // not return a half-filled tree.
    ASSERT_EQ(exec("DROP TABLE WatchKeys;"), SQLITE_OK);
    EXPECT_FALSE(RSSWatch::Create());
    EXPECT_EQ(watch::WatchRoot(), nullptr); // the failed root is gone, and so is its registration
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);

    ASSERT_TRUE(QFile::remove(watchDb()));
    // Clears the flag left by the first failure, so that the next one is judged by itself.
    resetFlags();
    EXPECT_FALSE(RSSWatch::Create());
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), watchDb());
}

TEST_F(WatchTree, AddingAWatchStoresTheKeywordTextAndOneRowPerKeyword)
{
    RSSWatch root;
    root.rootFolderId = 1;
    // The empty keyword keeps its place in the title, which ends every keyword with a separator,
    // but gets no row in WatchKeys: three keywords, two rows.
    WatchChannels* w = WatchDB::AddWatch(&root, {"a", "", "b"});
    ASSERT_TRUE(w);
    EXPECT_GT(w->id, 0);
    EXPECT_EQ(root.watches.at(w->id).get(), w);
    EXPECT_EQ(w->parent, &root);
    EXPECT_EQ(w->keywords, (QStringList{"a", "", "b"}));
    EXPECT_EQ(w->title, "a;;b;");
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title, channel_parentid FROM WatchChannel WHERE channel_id=%1").arg(w->id)), "a;;b;|1");
    EXPECT_EQ(q(QStringLiteral("SELECT keyword FROM WatchKeys WHERE channel_id=%1 ORDER BY key_id").arg(w->id)), "a\nb");

    // Loaded again, the joined title has no closing separator.
    auto loaded = RSSWatch::Create();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->watches.at(w->id)->JoinKeywords(), "a;b"); // the empty keyword has no row
}

TEST_F(WatchTree, AWatchThatCannotBeStoredLeavesNothing)
{
    RSSWatch root;
    root.rootFolderId = 1;

    // No keyword text: refused before anything is opened.
    ASSERT_TRUE(QFile::rename(watchDb(), watchDb() + ".away"));
    // With the file moved away, the flag tells the two refusals apart. An empty list is rejected
    // while the flag is still 0; a real keyword gets as far as opening the file and sets it to 1.
    EXPECT_EQ(WatchDB::AddWatch(&root, {}), nullptr);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 0);
    EXPECT_EQ(WatchDB::AddWatch(&root, {"a"}), nullptr);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    ASSERT_TRUE(QFile::rename(watchDb() + ".away", watchDb()));

    // A keyword row refused after the watch row was written: the watch row goes too.
    refuseKeyword("bad");
    // The first keyword is acceptable and the second is not. Neither the watch, nor the first
    // keyword, nor an entry in the model may remain.
    EXPECT_EQ(WatchDB::AddWatch(&root, {"good", "bad"}), nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchKeys"), 0);
    EXPECT_TRUE(root.watches.empty());

    makeFilesReadOnly();
    EXPECT_EQ(WatchDB::AddWatch(&root, {"good"}), nullptr);
    EXPECT_TRUE(root.watches.empty());
}

TEST_F(WatchTree, AWatchAddedToARootThatNeverLoadedIsFoundAtTheNextStart)
{
    // A default root has folder id 0, but the loader reads folder 1. The watch turning up after a
    // reload shows that it was stored where the loader looks, and that the later update left it
    // there.
    RSSWatch fallback; // root folder id 0
    WatchChannels* w = WatchDB::AddWatch(&fallback, {"x"});
    ASSERT_TRUE(w);
    w->readCount = 0;
    ASSERT_EQ(WatchDB::UpdateWatch(w), 1);
    auto loaded = RSSWatch::Create();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->watches.count(w->id), 1u);
}

TEST_F(WatchTree, DefaultWatchesAreWrittenInOneTransaction)
{
    // The title keeps the keywords exactly as given, spaces included, while the keyword rows are
    // trimmed and blank ones dropped: three keywords in the title, two rows.
    EXPECT_EQ(WatchDB::AddWatchWithKeywords({" news ", "   ", "sport"}), 1);
    EXPECT_EQ(q("SELECT channel_title, channel_rcnt, channel_tcnt, channel_parentid FROM WatchChannel"), " news ;   ;sport;|0|0|1");
    EXPECT_EQ(q("SELECT keyword FROM WatchKeys ORDER BY key_id"), "news\nsport");
    // The creation date is in seconds; the margin of five allows for a slow run.
    EXPECT_NEAR(double(count("SELECT channel_crtDate FROM WatchChannel")), double(QDateTime::currentSecsSinceEpoch()), 5.0);

    // A watch without keywords is written as one with an empty title.
    EXPECT_EQ(WatchDB::AddWatchWithKeywords({}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel WHERE channel_title=''"), 1);

    // The first keyword would be accepted, so its absence afterwards shows that the whole
    // transaction was undone. The count of 2 is the two watches stored above.
    refuseKeyword("bad");
    EXPECT_EQ(WatchDB::AddWatchWithKeywords({"fine", "bad"}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchKeys WHERE keyword='fine'"), 0);

    ASSERT_TRUE(QFile::remove(watchDb()));
    // A store that cannot be opened answers below zero, apart from the 0 of a refused row.
    EXPECT_LT(WatchDB::AddWatchWithKeywords({"a"}), 0);
}

TEST_F(WatchTree, UpdatingWritesTheWatchRow)
{
    const int id = insertWatch("a;", {"a"});
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    WatchChannels* w = root->watches.at(id).get();
    w->keywords = {"a", "b"};
    // The keywords were changed directly on the model, so they are joined again before the row is
    // written; the row then holds a;b without a closing separator.
    w->JoinKeywords();
    w->readCount = 2;
    w->totalCount = 5;
    // Larger than 2147483647, so a date narrowed to 32 bits on its way to the file would not
    // compare equal.
    w->creationDate = 4102444800LL; // after 2038
    ASSERT_EQ(WatchDB::UpdateWatch(w), 1);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title, channel_rcnt, channel_tcnt, channel_crtDate, channel_parentid FROM "
                               "WatchChannel WHERE channel_id=%1")
                    .arg(id)),
              "a;b|2|5|4102444800|1");

    // Keywords are the user's text, never SQL.
    w->keywords = {"o'neil", "x\"); DROP TABLE WatchNews; --"};
    w->JoinKeywords();
    ASSERT_EQ(WatchDB::UpdateWatch(w), 1);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM WatchChannel WHERE channel_id=%1").arg(id)),
              "o'neil;x\"); DROP TABLE WatchNews; --");
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);

    // A null watch and a watch without keyword text are both refused with 0. The file is removed
    // before the second call, so an attempt to open it would have set the flag.
    EXPECT_EQ(WatchDB::UpdateWatch(nullptr), 0);
    w->keywordText.clear();
    ASSERT_TRUE(QFile::remove(watchDb()));
    EXPECT_EQ(WatchDB::UpdateWatch(w), 0);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 0); // refused before opening
}

TEST_F(WatchTree, DeletingAWatchRemovesItsItemsPagesAndKeywords)
{
    const int gone = insertWatch("a;", {"a"});
    const int kept = insertWatch("b;", {"b"});
    // Both watches hold an item with the same address and a page of their own. A deletion that
    // went by address instead of by watch would take the other watch's copy too.
    const int preloaded = insertItem(gone, "http://x/1", 0, 1);
    insertItem(gone, "http://x/2");
    const int other = insertItem(kept, "http://x/1", 0, 1);
    insertPage(preloaded);
    insertPage(other);
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);

    // Id 0 names no watch: the call answers false and the tree keeps both.
    EXPECT_FALSE(WatchDB::DeleteWatch(root.get(), 0));
    EXPECT_EQ(root->watches.size(), 2u);

    EXPECT_TRUE(WatchDB::DeleteWatch(root.get(), gone));
    EXPECT_EQ(root->watches.count(gone), 0u);
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM WatchChannel WHERE channel_id=%1").arg(gone)), "0");
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(gone)), "0");
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM WatchKeys WHERE channel_id=%1").arg(gone)), "0");
    // The one page left belongs to the other watch's item.
    EXPECT_EQ(qp("SELECT news_id FROM WatchFile"), QString::number(other));
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 1);

    // Without WatchFile.db the rows still go.
    ASSERT_TRUE(QFile::remove(pagesDb()));
    EXPECT_TRUE(WatchDB::DeleteWatch(root.get(), kept));
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);
}

TEST_F(WatchTree, AWatchThatCouldNotBeDeletedStaysInTheFileAndTheModel)
{
    const int id = insertWatch("a;", {"a"});
    insertItem(id, "http://x/1");
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    // The last step fails: everything before it is rolled back.
    ASSERT_EQ(exec("CREATE TRIGGER keep BEFORE DELETE ON WatchKeys BEGIN SELECT RAISE(ABORT, 'kept'); END;"), SQLITE_OK);
    // By the time the keyword rows are refused, the deletions of the watch and its item have to be
    // undone, so both are counted again. The model entry goes only after the file has agreed.
    EXPECT_FALSE(WatchDB::DeleteWatch(root.get(), id));
    EXPECT_EQ(root->watches.count(id), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 1);
    EXPECT_EQ(watchStatus(), core::DBSTATUS_STATEMENT_FAILED);

    // A database that is not there counts as a failed deletion too, so the watch stays in the
    // tree.
    ASSERT_TRUE(QFile::remove(watchDb()));
    EXPECT_FALSE(WatchDB::DeleteWatch(root.get(), id));
    EXPECT_EQ(root->watches.count(id), 1u);
}

TEST_F(WatchTree, KeywordsAreReplacedByDeletingThenAdding)
{
    const int id = insertWatch("a;", {"a"});
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    WatchChannels* w = root->watches.at(id).get();

    // Empties the rows, the list and the title together; the watch itself stays.
    WatchDB::DeleteKeywords(w);
    EXPECT_TRUE(w->keywords.isEmpty());
    EXPECT_EQ(w->title, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchKeys"), 0);

    // All three keywords are counted and stored, so the query gives an empty line between x and y.
    // AddWatch, in contrast, writes no row for an empty keyword.
    EXPECT_EQ(WatchDB::AddKeywords(w, {"x", "", "y"}), 3); // empty keywords are stored here
    EXPECT_EQ(w->title, "x;;y");
    EXPECT_EQ(w->keywordText, "x;;y");
    EXPECT_EQ(q(QStringLiteral("SELECT keyword FROM WatchKeys WHERE channel_id=%1 ORDER BY key_id").arg(id)), "x\n\ny");
}

TEST_F(WatchTree, KeywordChangesThatFailLeaveFileAndListAsTheyWere)
{
    const int id = insertWatch("a;", {"a"});
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    WatchChannels* w = root->watches.at(id).get();

    refuseKeyword("bad");
    // The first keyword would be accepted alone. One remaining row, the original, shows that it
    // was rolled back with the second.
    EXPECT_EQ(WatchDB::AddKeywords(w, {"ok", "bad"}), -1);
    EXPECT_EQ(w->keywords, QStringList{"a"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchKeys"), 1);
    EXPECT_EQ(watchStatus(), core::DBSTATUS_STATEMENT_FAILED);

    makeFilesReadOnly();
    // The call's result is not looked at here, so the unchanged list and row are what show the
    // failure.
    WatchDB::DeleteKeywords(w);
    EXPECT_EQ(w->keywords, QStringList{"a"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchKeys"), 1);

    news::store::SetOpenPathMapper(nullptr);
    ASSERT_TRUE(QFile::remove(watchDb()));
    EXPECT_EQ(WatchDB::AddKeywords(w, {"z"}), -1);
    EXPECT_EQ(w->keywords, QStringList{"a"});
}

TEST_F(WatchTree, CountsReadTheStoredItems)
{
    const int id = insertWatch("a;", {"a"});
    // The third argument is the read mark, so two of the three items are read.
    insertItem(id, "http://x/1", 1);
    insertItem(id, "http://x/2", 0);
    insertItem(id, "http://x/3", 1);
    auto root = RSSWatch::Create();
    ASSERT_TRUE(root);
    WatchChannels* w = root->watches.at(id).get();

    int read = -1;
    int total = -1;
    EXPECT_EQ(WatchDB::GetCounts(w, read, total), 1);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(WatchDB::GetNewsCount(w), 3);
    EXPECT_EQ(WatchDB::GetReadCount(w), 2);

    // A count that cannot be read is not an empty watch.
    ASSERT_EQ(exec("DROP TABLE WatchNews;"), SQLITE_OK);
    // The value 9 matches no real count here, so finding it afterwards shows that a failed call
    // leaves the caller's variables alone.
    read = total = 9;
    EXPECT_EQ(WatchDB::GetCounts(w, read, total), 0);
    EXPECT_EQ(total, 9);
    EXPECT_EQ(WatchDB::GetNewsCount(w), -1);
    // This variant counts over a connection that the caller has opened, and fails in the same way.
    // The connection is closed before the file is removed.
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(watchDb()));
    EXPECT_EQ(WatchDB::CountChannelNews(w, db, read, total), 0);
    EXPECT_EQ(read, 9);
    db.Close();

    ASSERT_TRUE(QFile::remove(watchDb()));
    // With the file gone the results match those for the dropped table: 0 from GetCounts, -1 from
    // the calls that return a count.
    EXPECT_EQ(WatchDB::GetCounts(w, read, total), 0);
    EXPECT_EQ(WatchDB::GetNewsCount(w), -1);
    EXPECT_EQ(WatchDB::GetReadCount(w), -1);
}
