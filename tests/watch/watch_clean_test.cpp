// Cleaning the watches by age and by count, removing a watch's items, the counts, and the sums
// that the purge dialog shows.
#include "core/db_thread.h"
#include "tests/core/task_test_support.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_operations.h"

#include <QDateTime>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
namespace WatchDB = watch::WatchDB;

namespace {

// Gives each test a root on the fixture itself and bulk rows written straight into the two files.
// The rows bypass the model, so a watch's counts stay as they were until an operation updates
// them.
class WatchClean : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        // Calls such as UpdateAllCounts take no root, yet the tests read their results from the
        // watches under this one, so it has to be registered.
        watch::SetWatchRoot(&root);
    }
    // n items, last-update times in steps that repeat every `period`, created `ageDays` ago;
    // every `preloadEvery`th is preloaded with a page. One transaction per file.
    void fill(int watchId, int n, int period, int ageDays = 0, int preloadEvery = 0)
    {
        // The extra ten seconds put the items clearly past the age limit: with ageDays 31 they are
        // 31 * 86400 + 10 = 2678410 seconds old. Widening before the multiplication keeps large
        // ages from overflowing int.
        const qint64 created = QDateTime::currentSecsSinceEpoch() - qint64(ageDays) * 86400 - 10;
        // sqlite_sequence remembers the highest id given out, even after deletions. A second fill
        // therefore continues behind the first, and an id once deleted is not used again; in a
        // fresh store the first id is 1.
        const int first = count("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name='WatchNews'") + 1;
        QString items = QStringLiteral("BEGIN;");
        QString pagesSql = QStringLiteral("BEGIN;");
        for (int i = 0; i < n; ++i) {
            // Zero means no pages at all and also keeps the modulo from dividing by zero. With n 6
            // and preloadEvery 2, the items at i 0, 2 and 4 are preloaded.
            const bool preload = preloadEvery && i % preloadEvery == 0;
            // Items at odd i are marked read. The address is built from the watch and i, so two
            // fills of one watch repeat addresses while their ids differ.
            items += QStringLiteral("INSERT INTO WatchNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
                                    "news_desc, news_channelid, news_isRead, news_isPreload, source_channel_id, "
                                    "source_channel_title) VALUES (%1, 't', 'http://x/%2/%3', %4, %5, '', %2, %6, %7, 1, 's');")
                         .arg(first + i)
                         .arg(watchId)
                         .arg(i)
                         .arg(1000 + i % period)
                         .arg(created)
                         .arg(i % 2)
                         .arg(preload ? 1 : 0);
            // The page row carries the same id as its item, which is what lets the tests compare
            // WatchFile with news_isPreload.
            if (preload)
                pagesSql += QStringLiteral("INSERT INTO WatchFile(news_id, file_length, file_content, file_type) VALUES "
                                           "(%1, 4, X'61626364', 'htm');")
                                .arg(first + i);
        }
        // The items and pages live in separate files, hence two scripts. A failed assertion ends
        // fill but not the calling test.
        ASSERT_EQ(exec(items + QStringLiteral("COMMIT;")), SQLITE_OK);
        ASSERT_EQ(dbtest::rawExec(pagesDb(), pagesSql + QStringLiteral("COMMIT;")), SQLITE_OK);
    }
    int items(int watchId) const { return count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(watchId)); }
    int pages() const { return qp("SELECT COUNT(*) FROM WatchFile").toInt(); }

    RSSWatch root;
};

} // namespace

TEST_F(WatchClean, ByCountKeepsTheNewestAndDropsTheLastStoredOfEqualTimesFirst)
{
    const int id = insertWatch("a;", {"a"});
    WatchChannels* w = addToRoot(root, id, {"a"});
    // Update times run from 1000 to 1099. The third pass stops at i 249, so 1000 to 1049 have
    // three items each and the others two. The sixteen oldest times make 48 items, and two of the
    // three at 1016 bring that to 50.
    fill(id, 250, 100, 0, 10);
    // The 50 to go: update times 1000 (ids 1, 101, 201) and 1001..1016 (three each) and the
    // higher ids of 1016's three.
    const QString expected = q("SELECT news_id FROM WatchNews ORDER BY news_lastUpdateTime ASC, news_id DESC LIMIT 50");
    const int pagesBefore = pages();
    // Read before the clean-up, while the pages still exist. The query result has one id per line,
    // so the line breaks become commas for the IN list.
    const int pagesOfDropped =
        qp(QStringLiteral("SELECT COUNT(*) FROM WatchFile WHERE news_id IN (%1)").arg(QString(expected).replace('\n', ','))).toInt();

    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 200), 50);
    EXPECT_EQ(items(id), 200);
    EXPECT_EQ(w->totalCount.load(), 200);
    EXPECT_EQ(w->readCount.load(), count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_isRead=1")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_id IN (%1)").arg(QString(expected).replace('\n', ','))), 0);
    EXPECT_EQ(pages(), pagesBefore - pagesOfDropped);

    // A watch already at its limit has no surplus. A limit of 0 also removes nothing, instead of
    // emptying the watch, and a null watch is a failure, told apart by -1.
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 200), 0); // nothing more to do
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 0), 0);
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(nullptr, 5), -1);
}

TEST_F(WatchClean, ByAgeRemovesOldItemsReadOrNotAndRefusesHugeAges)
{
    const int id = insertWatch("a;", {"a"});
    WatchChannels* w = addToRoot(root, id, {"a"});
    // Six items are 31 days old, three of them with pages, and four are 29 days old without pages.
    // A limit of 30 days falls between the two groups.
    fill(id, 6, 6, 31, 2);
    fill(id, 4, 4, 29);
    // The refusal answers -1 and leaves all ten items in place.
    EXPECT_EQ(WatchDB::CleanChannelNewsByAge(w, 25001), -1);
    EXPECT_EQ(items(id), 10);
    EXPECT_EQ(WatchDB::CleanChannelNewsByAge(w, 30), 6);
    EXPECT_EQ(items(id), 4);
    // All three pages belonged to the six removed items, so none may be left.
    EXPECT_EQ(pages(), 0);
    EXPECT_EQ(w->totalCount.load(), 4);
    // The call without a watch works on the whole store: at 28 days the four items of 29 days are
    // now too old as well.
    EXPECT_EQ(WatchDB::CleanNewsByAge(28), 4);
    EXPECT_EQ(WatchDB::CleanNewsByAge(25001), -1);
}

TEST_F(WatchClean, AllWatchesByCountCommitsInRunsAndAddsTheSurplus)
{
    const int a = insertWatch("a;", {"a"});
    const int b = insertWatch("b;", {"b"});
    // Each item has its own update time, so the first 105 go. Of the 26 pages, those at i 105,
    // 110, 115, 120 and 125 stay, and the last check matches them with the items still marked
    // preloaded.
    fill(a, 130, 130, 0, 5);
    fill(b, 70, 70);
    EXPECT_EQ(WatchDB::CleanNewsByCount(0), 0);
    EXPECT_EQ(WatchDB::CleanNewsByCount(25), 150); // 105 + 45, in more than one transaction
    EXPECT_EQ(items(a), 25);
    EXPECT_EQ(items(b), 25);
    EXPECT_EQ(pages(), count("SELECT COUNT(*) FROM WatchNews WHERE news_isPreload=1"));
}

TEST_F(WatchClean, ItemsGoBeforePagesAndARefusedDeletionKeepsBoth)
{
    const int id = insertWatch("a;", {"a"});
    WatchChannels* w = addToRoot(root, id, {"a"});
    // Every item is old enough to go and has a page, so a page removed ahead of its item would
    // show at once.
    fill(id, 10, 10, 40, 1);
    ASSERT_EQ(exec("CREATE TRIGGER keep BEFORE DELETE ON WatchNews BEGIN SELECT RAISE(ABORT, 'kept'); END;"), SQLITE_OK);
    // fill wrote only the file, so the model's count is set by hand; it must still be 10 after the
    // three refused calls.
    w->totalCount = 10;
    EXPECT_EQ(WatchDB::CleanChannelNewsByAge(w, 30), -1);
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 3), -1);
    EXPECT_EQ(WatchDB::RemoveChannelNews(w), -1);
    EXPECT_EQ(watchStatus(), -100);
    EXPECT_EQ(items(id), 10);
    EXPECT_EQ(pages(), 10); // every item still has its page
    EXPECT_EQ(w->totalCount.load(), 10);
    ASSERT_EQ(exec("DROP TRIGGER keep;"), SQLITE_OK);

    // Without WatchFile.db the items still go; there are no pages to take.
    ASSERT_TRUE(QFile::remove(pagesDb()));
    // Ten items with a limit of 8 leave a surplus of 2, the next call removes the other 8, and an
    // empty watch then answers 0, not -1.
    EXPECT_EQ(WatchDB::CleanChannelNewsByCount(w, 8), 2);
    EXPECT_EQ(WatchDB::RemoveChannelNews(w), 8);
    EXPECT_EQ(WatchDB::RemoveChannelNews(w), 0);
}

TEST_F(WatchClean, CountsAnswerMinusOneWhenTheyCannotCount)
{
    const int id = insertWatch("a;", {"a"});
    // Items at i 0, 2 and 4 are preloaded, which gives the 3 expected below.
    fill(id, 5, 5, 0, 2);
    EXPECT_EQ(WatchDB::CountWatches(), 1);
    EXPECT_EQ(WatchDB::CountAllNews(), 5);
    EXPECT_EQ(WatchDB::CountPreloadedNews(), 3);
    ASSERT_EQ(exec("DROP TABLE WatchNews;"), SQLITE_OK);
    // An unreadable table must not look like an empty store, so the answer is -1 and not 0.
    EXPECT_EQ(WatchDB::CountAllNews(), -1);
    ASSERT_TRUE(QFile::remove(watchDb()));
    EXPECT_EQ(WatchDB::CountWatches(), -1);
    EXPECT_EQ(WatchDB::CleanNewsByCount(5), -1);
    // This call reports failure as 0 and success as 1, unlike the counting calls beside it.
    EXPECT_EQ(WatchDB::UpdateAllCounts(), 0);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(WatchClean, RecountingWritesEveryWatchOrNone)
{
    // Both rows start with stale counts of 9, so a rewrite can be told from a row left alone.
    const int a = insertWatch("a;", {"a"}, 9, 9);
    const int b = insertWatch("b;", {"b"}, 9, 9);
    WatchChannels* wa = addToRoot(root, a, {"a"});
    WatchChannels* wb = addToRoot(root, b, {"b"});
    fill(a, 4, 4);
    // Only the second watch's row is refused. The first could be written by itself, so its 9
    // staying in the file shows that the rows stand or fall together.
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON WatchChannel WHEN NEW.channel_id=%1 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;").arg(b)),
              SQLITE_OK);
    wa->totalCount = 9;
    EXPECT_EQ(WatchDB::UpdateAllCounts(), 0);
    EXPECT_EQ(wa->totalCount.load(), 9); // the model as the file has it
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(a)), "9");
    ASSERT_EQ(exec("DROP TRIGGER refuse;"), SQLITE_OK);
    EXPECT_EQ(WatchDB::UpdateAllCounts(), 1);
    // Of the four items, i 1 and 3 are read: 2/4. The other watch has no items and drops from 9 to
    // 0.
    EXPECT_EQ(q("SELECT channel_rcnt || '/' || channel_tcnt FROM WatchChannel ORDER BY channel_id"), "2/4\n0/0");
    EXPECT_EQ(wb->totalCount.load(), 0);
    // With no root registered there is no model to update, and the recount still succeeds.
    watch::SetWatchRoot(nullptr);
    EXPECT_EQ(WatchDB::UpdateAllCounts(), 1);
}

TEST_F(WatchClean, InsertKeywordTestsTheKeywordFirst)
{
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(watchDb()));
    // An empty keyword and a watch id of 0 are both turned away with 0. The single row found at
    // the end shows that neither call stored anything, and that the quote in the third keyword
    // arrived intact.
    EXPECT_EQ(WatchDB::InsertKeyword(db, 0, QString()), 0);
    EXPECT_EQ(WatchDB::InsertKeyword(db, 0, "x"), 0);
    EXPECT_EQ(WatchDB::InsertKeyword(db, 3, "it's"), 1);
    EXPECT_EQ(q("SELECT channel_id || keyword FROM WatchKeys"), "3it's");
}

// The sums through the real database thread: only removed items count, and -1 only when every
// request failed (a sum of -1s would show as a huge count).
class WatchCleanSums : public WatchClean {
protected:
    void SetUp() override
    {
        WatchClean::SetUp();
        core::setDialogHost(&host);
        watch::RegisterWatchOperations();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    void TearDown() override
    {
        // The thread must be finished before the base fixture takes the store down.
        storetest::StopDbThread();
        WatchClean::TearDown();
    }
    // The count rewrite that each clean-up posts has run.
    static void settle()
    {
        // The request is synchronous and waits its turn on the database thread, so work queued
        // ahead of it is done on return. That also lets the record live on the stack.
        watch::WatchCountRecord r;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS, &r);
    }
    tasktest::ScriptedDialogHost host;
    tasktest::FakeMainWindow mainWindow;
};

TEST_F(WatchCleanSums, FailedRequestsAddNothing)
{
    const int a = insertWatch("a;", {"a"});
    const int b = insertWatch("b;", {"b"});
    WatchChannels* wa = addToRoot(root, a, {"a"});
    addToRoot(root, b, {"b"});
    fill(a, 10, 10, 40);
    fill(b, 10, 10, 0);
    // The first argument is the number of items to keep, the second the age in days; zero switches
    // that limit off.
    EXPECT_EQ(root.CleanNews(0, 0), 0);
    EXPECT_EQ(root.CleanNews(4, 30), 10 + 6); // a: 10 by age; b: 6 by count
    EXPECT_EQ(wa->CleanNews(0, 0), 0);

    // Lets the recount finish before the test writes to the file itself, so the two do not compete
    // for it.
    settle();
    fill(a, 3, 3);
    ASSERT_EQ(exec("CREATE TRIGGER keep BEFORE DELETE ON WatchNews BEGIN SELECT RAISE(ABORT, 'kept'); END;"), SQLITE_OK);
    // The first watch holds 3 items and the second 4, so both have a surplus at a limit of 1 and
    // both deletions are refused.
    EXPECT_EQ(root.CleanNews(1, 0), -1); // both failed
    settle();
    ASSERT_EQ(exec("DROP TRIGGER keep;"), SQLITE_OK);
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON WatchNews WHEN OLD.news_channelid=%1 "
                                  "BEGIN SELECT RAISE(ABORT, 'kept'); END;").arg(b)),
              SQLITE_OK);
    // The first watch gives 3 - 1 = 2. Adding the second one's -1 would make it 1.
    EXPECT_EQ(root.CleanNews(1, 0), 2); // a removed 2, b failed
}
