// Cleaning and counting the watches' items.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "news/store_support.h"
#include "watch/rss_watch.h"
#include "watch/watch_db_support.h"

#include <QDateTime>

namespace watch::WatchDB {

using core::DbFile;
using core::SQLiteResultSet;
using core::SQLiteVariant;
using news::store::Columns;
using news::store::Exec;
using news::store::Fail;
using news::store::Failure;
using news::store::NoteResult;
using news::store::OpenOrFail;
using news::store::OpenQuiet;
using news::store::Run;
using news::store::Transaction;

namespace {

// Removes old or surplus items of the watches from Watch.db and brings their item counts up to
// date. A clean-up reads the ids to go, deletes the rows in transactions, and then removes the
// stored pages, which lie in a separate database and are found by those ids. Errors travel inside
// as Failure exceptions; the clean-ups and row counters turn them into -1, UpdateAllCounts and
// InsertKeyword into 0. The two clean-ups of a single watch also refresh its counts in memory.
// Those over every watch do not, so UpdateAllCounts has to follow where the counts matter.
constexpr DbFile kWord = DbFile::Watch;
constexpr int kMaxDays = 25000;
// Deletions per transaction of the clean-up of every watch by count.
constexpr int kStatementsPerCommit = 101;

QString cutOffText(int days)
{
    // The product is taken in 64 bits: at the limit of 25000 days it is 2160000000 seconds, more
    // than a 32-bit int holds. For 7 days the cut-off lies 604800 seconds back.
    const qint64 cutOff = QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400;
    return QString::number(cutOff);
}

// Watch.db must exist and open; WatchFile.db only holds pages, which a missing file skips.
bool openWatchDb(SQLiteConnection& db)
{
    return OpenQuiet(db, core::WatchDbPath());
}

// Both counts change together or not at all: when the counting fails, the watch keeps the numbers
// it had.
void recount(SQLiteConnection& db, WatchChannels* watch)
{
    int read = 0;
    int total = 0;
    if (CountChannelNews(watch, db, read, total)) {
        watch->readCount = read;
        watch->totalCount = total;
    }
}

// Runs the deletions, committing every `perCommit` statements (0: one transaction, and one
// failure undoes all). Answers the ids removed, or throws when the batch must fail.
QList<int> deleteItems(SQLiteConnection& db, const QList<int>& ids, int perCommit)
{
    QList<int> removed;
    if (ids.isEmpty())
        return removed;
    if (perCommit == 0) {
        Transaction tx(db, kWord);
        for (int id : ids) {
            SQLiteResultSet rs;
            Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_id=%1").arg(id), rs, {}, kWord);
        }
        tx.Commit();
        return ids;
    }
    // Ids wait here until their transaction commits, so a failed commit does not report them as
    // removed and their pages are kept.
    QList<int> batch;
    auto tx = std::make_unique<Transaction>(db, kWord);
    int statements = 0;
    for (int id : ids) {
        SQLiteResultSet rs;
        // A failed single deletion does not stop the run; only what went counts.
        if (NoteResult(Exec(db, QStringLiteral("DELETE FROM WatchNews WHERE news_id=%1").arg(id), rs), kWord))
            batch.append(id);
        // Failed statements count as well, so the batch may hold fewer ids than were tried. With
        // 250 ids and 101 per commit, commits come after 101 and 202 statements, and the last 48
        // are left to the commit after the loop.
        if (++statements % perCommit == 0) {
            if (tx->TryCommit())
                removed += batch;
            batch.clear();
            tx = std::make_unique<Transaction>(db, kWord);
        }
    }
    // When the number of ids is an exact multiple, such as 202, the batch is empty here and
    // nothing is added.
    if (tx->TryCommit())
        removed += batch;
    return removed;
}

// Picks the items above the limit, oldest update first and, at equal times, the higher id first.
// That is the exact reverse of the order in LoadNews, so what goes is the tail of the list it
// returns. With 120 items and a limit of 100, the LIMIT is 20.
QList<int> surplusOf(SQLiteConnection& db, int watchId, int keep)
{
    const qint64 count =
        news::store::CountOf(db, QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(watchId), {}, kWord);
    if (count <= keep)
        return {};
    return SelectIds(db, QStringLiteral("SELECT * FROM WatchNews WHERE news_channelid=%1 ORDER BY news_lastUpdateTime ASC, "
                                        "news_id DESC LIMIT %2")
                             .arg(QString::number(watchId), QString::number(count - keep)));
}

} // namespace

// Answers the number of items removed, 0 when none is old enough, and -1 for bad arguments or a
// failed database step.
int CleanChannelNewsByAge(WatchChannels* watch, int days)
{
    if (!watch || days < 0 || days > kMaxDays)
        return -1;
    SQLiteConnection db;
    if (!openWatchDb(db))
        return -1;
    try {
        // Worked out once, so that the SELECT and the DELETE below use the same limit; a second
        // reading of the clock could delete rows whose ids were not collected.
        const QString cutOff = cutOffText(days);
        const QList<int> ids = SelectIds(
            db, QStringLiteral("SELECT * FROM WatchNews WHERE news_createTime < %1 AND news_channelid=%2").arg(cutOff,
                QString::number(watch->id)));
        if (ids.isEmpty())
            return 0;
        // The items first: a failure then keeps every item with its page.
        {
            Transaction tx(db, kWord);
            SQLiteResultSet rs;
            Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_createTime < %1 AND news_channelid=%2").arg(cutOff,
                QString::number(watch->id)),
                rs, {}, kWord);
            tx.Commit();
        }
        // The result is not looked at: the items are already committed as gone, and a page left
        // behind does not change the answer.
        DeletePagesOf(ids);
        recount(db, watch);
        return static_cast<int>(ids.size());
    } catch (const Failure&) {
        return -1;
    }
}

// A limit of 0 means that nothing is cleaned, and it is tested before the watch, so a null watch
// with 0 answers 0 and not -1.
int CleanChannelNewsByCount(WatchChannels* watch, int keep)
{
    if (keep == 0)
        return 0;
    if (!watch || keep < 0)
        return -1;
    SQLiteConnection db;
    if (!openWatchDb(db))
        return -1;
    try {
        const QList<int> ids = surplusOf(db, watch->id, keep);
        if (ids.isEmpty())
            return 0;
        // One transaction for the whole surplus: a failed deletion throws, and the watch keeps
        // every item and page.
        const QList<int> removed = deleteItems(db, ids, 0);
        DeletePagesOf(removed);
        recount(db, watch);
        return static_cast<int>(removed.size());
    } catch (const Failure&) {
        return -1;
    }
}

// Works as CleanChannelNewsByAge does, without the condition on the watch. The counts held by the
// watches in memory stay as they were.
int CleanNewsByAge(int days)
{
    if (days < 0 || days > kMaxDays)
        return -1;
    SQLiteConnection db;
    if (!openWatchDb(db))
        return -1;
    try {
        const QString cutOff = cutOffText(days);
        const QList<int> ids = SelectIds(db, QStringLiteral("SELECT * FROM WatchNews WHERE news_createTime < %1").arg(cutOff));
        if (ids.isEmpty())
            return 0;
        {
            Transaction tx(db, kWord);
            SQLiteResultSet rs;
            Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_createTime < %1").arg(cutOff), rs, {}, kWord);
            tx.Commit();
        }
        DeletePagesOf(ids);
        return static_cast<int>(ids.size());
    } catch (const Failure&) {
        return -1;
    }
}

int CleanNewsByCount(int keep)
{
    if (keep == 0)
        return 0;
    if (keep < 0)
        return -1;
    SQLiteConnection db;
    if (!openWatchDb(db))
        return -1;
    try {
        SQLiteResultSet watches;
        Run(db, QStringLiteral("SELECT * FROM WatchChannel;"), watches, {}, kWord);
        const Columns c(watches);
        // The surplus of every watch is gathered before the first deletion, so a failed SELECT
        // ends the call with nothing removed. The limit applies to each watch by itself: 120 and
        // 90 items with a limit of 100 give 20 ids.
        QList<int> ids;
        for (int i = 0; i < watches.rowCount(); ++i)
            ids += surplusOf(db, c.integer(i, "channel_id"), keep);
        const QList<int> removed = deleteItems(db, ids, kStatementsPerCommit);
        DeletePagesOf(removed);
        if (!ids.isEmpty() && removed.isEmpty())
            return -1; // nothing of the surplus could go: a failure, not "0 removed"
        return static_cast<int>(removed.size());
    } catch (const Failure&) {
        return -1;
    }
}

// Works on the caller's open connection and leaves the watch's counts in memory untouched. It
// answers the number of items the watch had, or -1.
int RemoveChannelNewsRows(SQLiteConnection& db, WatchChannels* watch)
{
    if (!watch)
        return -1;
    try {
        // Count and ids must be read before the DELETE, as the rows can no longer tell them
        // afterwards.
        const qint64 count =
            news::store::CountOf(db, QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(watch->id), {}, kWord);
        // Pages are looked for only under items flagged as preloaded, which spares a deletion in
        // WatchFile.db for each of the others.
        const QList<int> preloaded =
            SelectIds(db, QStringLiteral("SELECT * FROM WatchNews WHERE news_channelid=%1 AND news_isPreload=1").arg(watch->id));
        {
            Transaction tx(db, kWord);
            SQLiteResultSet rs;
            Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_channelid=%1").arg(watch->id), rs, {}, kWord);
            tx.Commit();
        }
        // The items are gone; pages that could not go with them are harmless.
        DeletePagesOf(preloaded);
        return static_cast<int>(count);
    } catch (const Failure&) {
        return -1;
    }
}

int UpdateAllCounts()
{
    try {
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        RSSWatch* root = WatchRoot();
        // The snapshot holds shared pointers and outlives the inner try, so the raw pointers kept
        // for the restoring stay valid even if a watch leaves the tree meanwhile. Without a root
        // the list is empty and the call succeeds.
        const std::vector<WatchPtr> watches = root ? root->Snapshot() : std::vector<WatchPtr>{};
        struct Old {
            WatchChannels* watch;
            int read;
            int total;
        };
        std::vector<Old> old;
        Transaction tx(db, kWord);
        try {
            for (const WatchPtr& watch : watches) {
                // Saved before the recount, so the watch at which a failure occurs is restored
                // together with those before it.
                old.push_back({watch.get(), watch->readCount.load(), watch->totalCount.load()});
                recount(db, watch.get());
                if (!UpdateWatchRow(watch.get(), db))
                    Fail(QStringLiteral("Update failed!"));
            }
            tx.Commit();
        } catch (const Failure&) {
            // The rows stay as they were, and so do the counts that the views show.
            for (const Old& o : old) {
                o.watch->readCount = o.read;
                o.watch->totalCount = o.total;
            }
            throw;
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

namespace {

// Answers -1 when the database cannot be opened or the query fails, so that callers can tell this
// from an empty table.
int countRows(const QString& sql)
{
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    SQLiteResultSet rs;
    if (!NoteResult(Exec(db, sql, rs), kWord))
        return -1; // a count that failed is no count of 0
    SQLiteVariant v;
    return rs.rowCount() > 0 && rs.GetFirstValue(v) ? v.toInt() : 0;
}

} // namespace

int CountWatches()
{
    return countRows(QStringLiteral("SELECT COUNT(*) FROM WatchChannel"));
}

int CountAllNews()
{
    return countRows(QStringLiteral("SELECT COUNT(*) FROM WatchNews"));
}

// Counts the flags in Watch.db and does not look whether WatchFile.db holds the pages.
int CountPreloadedNews()
{
    return countRows(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_isPreload=1"));
}

// Answers 1 when the keyword was stored and 0 for an empty keyword, an id below 1 or a failed
// insert.
int InsertKeyword(SQLiteConnection& db, int watchId, const QString& keyword)
{
    try {
        if (keyword.isEmpty())
            Fail(QStringLiteral("keyword is empty!"));
        if (watchId < 1)
            Fail(QStringLiteral("Invalid channel id"));
        SQLiteResultSet rs;
        // The keyword is bound and not pasted into the SQL, so quotes in it do no harm; the id is
        // a plain number.
        const int rc = Exec(db, QStringLiteral("INSERT INTO WatchKeys(channel_id, keyword) VALUES (%1, ?)").arg(watchId), rs,
                            {SQLiteVariant(keyword)});
        if (!NoteResult(rc, kWord))
            Fail(QStringLiteral("insert keyword timeout!"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

} // namespace watch::WatchDB
