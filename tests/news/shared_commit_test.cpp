// The refresh's shared transaction over RSS.db and RSSFile.db: the store's own opens and
// transactions join it (a store step rolled back takes only its own rows), nothing is seen by
// another connection before the shared commit, and once an error has ended it no further work
// is taken (it would commit on its own, apart from what it belongs with).
#include "core/db_files.h"
#include "core/sqlite_connection.h"
#include "news/store_support.h"
#include "tests/news/news_fixture.h"

#include <sqlite3.h>

using namespace newstest;
using news::store::Transaction;

namespace {

using SharedCommit = NewsStoreTest;

// One store step as the store runs it: its own open and transaction.
bool storeStep(int channel, const QString& title, bool commit)
{
    core::SQLiteConnection db;
    if (!news::store::OpenQuiet(db, core::RssDbPath()))
        return false;
    try {
        Transaction tx(db);
        core::SQLiteResultSet rs;
        news::store::Run(db,
                         QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_createTime, news_channelid, "
                                        "news_isRead, news_isPreload) VALUES (?, ?, 0, ?, 0, 0)"),
                         rs, {core::SQLiteVariant(title), core::SQLiteVariant(QStringLiteral("http://e/") + title),
                              core::SQLiteVariant(channel)});
        if (commit)
            tx.Commit();
        return true;
    } catch (const news::store::Failure&) {
        return false;
    }
}

} // namespace

TEST_F(SharedCommit, StepsJoinTheSharedCommitAndOnlyItsCommitShowsThem)
{
    const int c = insertChannel(QStringLiteral("c"), 1);
    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedStores(shared));
    ASSERT_TRUE(storeStep(c, QStringLiteral("kept1"), true));
    ASSERT_TRUE(storeStep(c, QStringLiteral("dropped"), false)); // rolled back: only its own row goes
    ASSERT_TRUE(storeStep(c, QStringLiteral("kept2"), true));
    {
        // The pages file is attached already: a purge's attach joins rather than fails.
        core::SQLiteConnection db;
        ASSERT_TRUE(news::store::OpenQuiet(db, core::RssDbPath()));
        EXPECT_TRUE(db.isShared());
        EXPECT_TRUE(news::store::AttachPagesQuiet(db));
    }
    // Another connection sees the store as it was until the shared commit.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 0);
    ASSERT_TRUE(shared.Commit());
    EXPECT_EQ(q(QStringLiteral("SELECT group_concat(news_title, ',') FROM (SELECT news_title FROM RSSNews ORDER BY news_id)")),
              QStringLiteral("kept1,kept2"));
    // Closed: the next opens are the store's own again.
    core::SQLiteConnection db;
    ASSERT_TRUE(news::store::OpenQuiet(db, core::RssDbPath()));
    EXPECT_FALSE(db.isShared());
    EXPECT_FALSE(news::store::HasPagesAttached(db));
}

TEST_F(SharedCommit, ATransactionAnErrorEndedTakesNoMoreWorkAndDoesNotCommit)
{
    const int c = insertChannel(QStringLiteral("c"), 1);
    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedStores(shared));
    ASSERT_TRUE(storeStep(c, QStringLiteral("lost"), true));
    {
        // What a full disk or an I/O error does to an open transaction: all of it rolled back.
        core::SQLiteConnection db;
        ASSERT_TRUE(news::store::OpenQuiet(db, core::RssDbPath()));
        ASSERT_EQ(sqlite3_exec(db.handle(), "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_TRUE(shared.Lost());
    EXPECT_FALSE(storeStep(c, QStringLiteral("after"), true));
    EXPECT_FALSE(shared.Commit());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 0);
}

// RSS.db is write-locked from the start, the pages file only once the window writes it: a
// window that leaves the pages alone commits RSS.db alone, and one that writes both commits both.
TEST_F(SharedCommit, ThePagesFileIsLockedOnlyOnceWrittenAndCommitsWithTheRows)
{
    const int c = insertChannel(QStringLiteral("c"), 1);
    // Whether another connection could begin writing the file now.
    const auto writable = [](const QString& path) {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        const bool free = sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(other);
        return free;
    };
    for (const bool withPage : {false, true}) {
        SCOPED_TRACE(withPage ? "rows and a page" : "rows alone");
        core::SharedTransaction shared;
        ASSERT_TRUE(news::store::BeginSharedStores(shared));
        EXPECT_FALSE(writable(core::RssDbPath()));
        EXPECT_TRUE(writable(core::RssFileDbPath()));
        ASSERT_TRUE(storeStep(c, withPage ? QStringLiteral("paged") : QStringLiteral("plain"), true));
        if (withPage) {
            core::SQLiteConnection db;
            ASSERT_TRUE(news::store::OpenQuiet(db, core::RssDbPath()));
            ASSERT_TRUE(news::store::AttachPagesQuiet(db));
            core::SQLiteResultSet rs;
            ASSERT_TRUE(core::IsSqlSuccess(news::store::Exec(
                db, QStringLiteral("INSERT INTO NewsFile(news_id, file_length, file_content, file_type) VALUES (1, 1, x'41', 'text')"),
                rs)));
            EXPECT_FALSE(writable(core::RssFileDbPath()));
        }
        ASSERT_TRUE(shared.Commit());
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 2);
    EXPECT_EQ(dbtest::rawQuery(core::RssFileDbPath(), QStringLiteral("SELECT COUNT(*) FROM NewsFile")), QStringLiteral("1"));
    EXPECT_EQ(q(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}
