#include "news/feed_validators.h"

#include "core/db_files.h"
#include "news/store_support.h"

namespace news {

namespace RSSDB {

using namespace news::store;

namespace {

const QString kTable = QStringLiteral("FeedValidators");

QString textOf(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

bool tableExists(SQLiteConnection& db, const QString& schema, bool& exists)
{
    const QString master = schema.isEmpty() ? QStringLiteral("sqlite_master") : schema + QStringLiteral(".sqlite_master");
    exists = false;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT 1 FROM %1 WHERE type='table' AND name=?").arg(master), {SQLiteVariant(kTable)},
        [&exists] { exists = false; }, [&exists](const core::SQLiteRow&) { exists = true; });
    return core::IsSqlSuccess(rc);
}

} // namespace

bool LoadFeedValidators(QHash<int, StoredFeedValidators>& out)
{
    out.clear();
    const QString path = core::RssFileDbPath();
    if (!core::FileExists(path))
        return true;
    SQLiteConnection db;
    if (!db.Open(path))
        return false;
    bool exists = false;
    if (!tableExists(db, QString(), exists))
        return false;
    if (!exists)
        return true;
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
    if (!core::IsSqlSuccess(rc)) {
        out.clear();
        return false;
    }
    return true;
}

bool SaveFeedValidators(const QList<StoredFeedValidators>& rows)
{
    if (rows.isEmpty())
        return true;
    const QString path = core::RssFileDbPath();
    if (!core::FileExists(path))
        return false;
    try {
        SQLiteConnection db;
        OpenOrFail(db, path, "The RSSFile.db file is not exist!", "Connect to rssfile.db failed!");
        SQLiteResultSet rs;
        // One commit for the table and its rows.
        Transaction transaction(db, DbFile::RssFile);
        Run(db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1(channel_id integer PRIMARY KEY, feed_url text, etag text, "
                           "last_modified text)")
                .arg(kTable),
            rs, {}, DbFile::RssFile);
        for (const StoredFeedValidators& row : rows) {
            if (row.channelId <= 0)
                continue;
            if (row.validators.isEmpty()) {
                Run(db, QStringLiteral("DELETE FROM %1 WHERE channel_id=?").arg(kTable), rs, {SQLiteVariant(row.channelId)},
                    DbFile::RssFile);
                continue;
            }
            Run(db,
                QStringLiteral("INSERT OR REPLACE INTO %1(channel_id, feed_url, etag, last_modified) VALUES (?, ?, ?, ?)")
                    .arg(kTable),
                rs,
                {SQLiteVariant(row.channelId), SQLiteVariant(textOf(row.feedUrl)), SQLiteVariant(textOf(row.validators.etag)),
                 SQLiteVariant(textOf(row.validators.lastModified))},
                DbFile::RssFile);
        }
        transaction.Commit();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool DeleteChannelFeedValidators(SQLiteConnection& db, const QString& schema, int channelId)
{
    bool exists = false;
    if (!tableExists(db, schema, exists))
        return false;
    if (!exists)
        return true;
    const QString table = schema.isEmpty() ? kTable : schema + QLatin1Char('.') + kTable;
    SQLiteResultSet rs;
    return NoteResult(Exec(db, QStringLiteral("DELETE FROM %1 WHERE channel_id=?").arg(table), rs, {SQLiteVariant(channelId)}),
                      DbFile::RssFile);
}

} // namespace RSSDB

FeedValidators ValidatorsFor(const QHash<int, StoredFeedValidators>& rows, int channelId, const QString& feedUrl)
{
    const auto it = rows.constFind(channelId);
    if (it == rows.constEnd() || it->feedUrl != feedUrl)
        return {};
    return it->validators;
}

} // namespace news
