/*
 * Stores and loads two small per-channel tables in RSSFile.db: the validators of the last stored
 * feed and the outcome of a failed read. Loading opens the file, checks that the table exists and
 * fills a hash keyed by channel id. Saving goes through one shared writer that creates the table
 * and writes the rows in a single transaction, and a row with nothing worth keeping deletes the
 * stored one. Removing a channel works on the caller's connection instead, and ValidatorsFor looks
 * only in an already loaded hash, without touching the database.
 */
#include "news/feed_validators.h"

#include "core/db_files.h"
#include "news/store_support.h"

namespace news {

namespace RSSDB {

using namespace news::store;

namespace {

const QString kTable = QStringLiteral("FeedValidators");
const QString kFailures = QStringLiteral("FeedFailures");

// Replaces a null string by a non-null literal before it is bound, so that no text column is given
// a null QString.
QString textOf(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The return value tells whether the query ran and `exists` holds the answer, so a caller must
// check both. A schema "feeds" makes the query read feeds.sqlite_master.
bool tableExists(SQLiteConnection& db, const QString& schema, bool& exists, const QString& table = kTable)
{
    const QString master = schema.isEmpty() ? QStringLiteral("sqlite_master") : schema + QStringLiteral(".sqlite_master");
    exists = false;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT 1 FROM %1 WHERE type='table' AND name=?").arg(master), {SQLiteVariant(table)},
        [&exists] { exists = false; }, [&exists](const core::SQLiteRow&) { exists = true; });
    return core::IsSqlSuccess(rc);
}

// RSSFile.db opened for reading a table of ours: 1 ready, 0 no file or no table, -1 failed.
int openTable(SQLiteConnection& db, const QString& table)
{
    const QString path = core::RssFileDbPath();
    // A missing file is a normal state, told apart from a failed open so that the loaders can
    // report success with no rows.
    if (!core::FileExists(path))
        return 0;
    if (!db.Open(path))
        return -1;
    bool exists = false;
    if (!tableExists(db, QString(), exists, table))
        return -1;
    return exists ? 1 : 0;
}

} // namespace

bool LoadFeedValidators(QHash<int, StoredFeedValidators>& out)
{
    out.clear();
    SQLiteConnection db;
    // Maps the three answers of openTable: 1 goes on to the query, 0 returns true with an empty
    // hash, -1 returns false.
    if (const int ready = openTable(db, kTable); ready <= 0)
        return ready == 0;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT channel_id, feed_url, etag, last_modified FROM %1").arg(kTable), {},
        [&out] { out.clear(); },
        [&out](const core::SQLiteRow& row) {
            StoredFeedValidators v;
            v.channelId = int(row.integer(0));
            v.feedUrl = row.text(1);
            v.validators.etag = row.text(2);
            v.validators.lastModified = row.text(3);
            out.insert(v.channelId, v);
        });
    // Rows may already have been inserted when the query fails; they are dropped so that a caller
    // never works with a partial set.
    if (!core::IsSqlSuccess(rc)) {
        out.clear();
        return false;
    }
    return true;
}

// Writes a table of ours in one commit with its creation: `write` gets the connection and a
// result set for each of the rows.
template <class Row, class Write>
bool writeRows(const QString& createSql, const QList<Row>& rows, Write write)
{
    // Nothing to write counts as success, even without a file. With rows to write, a missing file
    // is a failure: the database is not created here.
    if (rows.isEmpty())
        return true;
    const QString path = core::RssFileDbPath();
    if (!core::FileExists(path))
        return false;
    try {
        SQLiteConnection db;
        OpenOrFail(db, path, "The RSSFile.db file is not exist!", "Connect to rssfile.db failed!");
        SQLiteResultSet rs;
        // The table's creation and all the rows share this transaction. A Failure thrown by one of
        // the steps leaves the block before Commit is reached and turns into false.
        Transaction transaction(db, DbFile::RssFile);
        Run(db, createSql, rs, {}, DbFile::RssFile);
        // Rows without a positive channel id are skipped silently; the call still answers true.
        for (const Row& row : rows)
            if (row.channelId > 0)
                write(db, rs, row);
        transaction.Commit();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool SaveFeedValidators(const QList<StoredFeedValidators>& rows)
{
    return writeRows(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1(channel_id integer PRIMARY KEY, feed_url text, etag text, last_modified text)")
            .arg(kTable),
        rows, [](SQLiteConnection& db, SQLiteResultSet& rs, const StoredFeedValidators& row) {
            // Empty validators mean there is nothing to send next time, so the old row must go, or
            // its stale values would be loaded again.
            if (row.validators.isEmpty()) {
                Run(db, QStringLiteral("DELETE FROM %1 WHERE channel_id=?").arg(kTable), rs, {SQLiteVariant(row.channelId)},
                    DbFile::RssFile);
                return;
            }
            Run(db,
                QStringLiteral("INSERT OR REPLACE INTO %1(channel_id, feed_url, etag, last_modified) VALUES (?, ?, ?, ?)")
                    .arg(kTable),
                rs,
                {SQLiteVariant(row.channelId), SQLiteVariant(textOf(row.feedUrl)), SQLiteVariant(textOf(row.validators.etag)),
                 SQLiteVariant(textOf(row.validators.lastModified))},
                DbFile::RssFile);
        });
}

// Stops at the first error. The validators' row may then already be deleted while the failure's
// row is still there, so on false the caller's transaction should not be committed.
bool DeleteChannelFeedValidators(SQLiteConnection& db, const QString& schema, int channelId)
{
    for (const QString& name : {kTable, kFailures}) {
        bool exists = false;
        if (!tableExists(db, schema, exists, name))
            return false;
        // Each table is created only by its first save, so either may be absent; that is skipped,
        // not reported as an error.
        if (!exists)
            continue;
        const QString table = schema.isEmpty() ? name : schema + QLatin1Char('.') + name;
        SQLiteResultSet rs;
        if (!NoteResult(Exec(db, QStringLiteral("DELETE FROM %1 WHERE channel_id=?").arg(table), rs, {SQLiteVariant(channelId)}),
                        DbFile::RssFile))
            return false;
    }
    return true;
}

bool LoadFeedFailures(QHash<int, StoredFeedFailure>& out)
{
    out.clear();
    SQLiteConnection db;
    if (const int ready = openTable(db, kFailures); ready <= 0)
        return ready == 0;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT channel_id, fetch_result, fetch_detail FROM %1").arg(kFailures), {}, [&out] { out.clear(); },
        [&out](const core::SQLiteRow& row) {
            StoredFeedFailure f;
            f.channelId = int(row.integer(0));
            f.result = int(row.integer(1));
            f.detail = int(row.integer(2));
            // Only codes below 0 are failures. A stored row with 0 or more is ignored, which
            // matches the saving side, where such a result deletes the row.
            if (f.result < 0)
                out.insert(f.channelId, f);
        });
    if (!core::IsSqlSuccess(rc)) {
        out.clear();
        return false;
    }
    return true;
}

bool SaveFeedFailures(const QList<StoredFeedFailure>& rows)
{
    return writeRows(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1(channel_id integer PRIMARY KEY, fetch_result integer, fetch_detail integer)")
            .arg(kFailures),
        rows, [](SQLiteConnection& db, SQLiteResultSet& rs, const StoredFeedFailure& row) {
            // A successful read clears the channel's earlier failure; deleting where no row exists
            // does no harm.
            if (row.result >= 0)
                Run(db, QStringLiteral("DELETE FROM %1 WHERE channel_id=?").arg(kFailures), rs, {SQLiteVariant(row.channelId)},
                    DbFile::RssFile);
            else
                Run(db, QStringLiteral("INSERT OR REPLACE INTO %1(channel_id, fetch_result, fetch_detail) VALUES (?, ?, ?)").arg(kFailures),
                    rs, {SQLiteVariant(row.channelId), SQLiteVariant(row.result), SQLiteVariant(row.detail)}, DbFile::RssFile);
        });
}

} // namespace RSSDB

FeedValidators ValidatorsFor(const QHash<int, StoredFeedValidators>& rows, int channelId, const QString& feedUrl)
{
    // The address is compared exactly, so even a differing trailing slash yields empty validators.
    const auto it = rows.constFind(channelId);
    if (it == rows.constEnd() || it->feedUrl != feedUrl)
        return {};
    return it->validators;
}

} // namespace news
