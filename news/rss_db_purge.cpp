// Removing and purging news across channels and folders. An item's page always goes in the
// same transaction as its row.
#include "news/rss_db.h"
#include "news/store_support.h"

#include "core/db_files.h"
#include "news/rss_folders.h"

#include <QDateTime>

namespace news::RSSDB {

using namespace news::store;

namespace {

// Statements per transaction of the store-wide purge by count: it keeps the write lock short.
constexpr int kStatementsPerTransaction = 101;

} // namespace

// Walks depth first: the folder's channels, its own row, then its child folders. The running sum
// goes down through total and comes back as the result, with -1 as the failure mark; a negative
// total is refused, so one failure ends every level above.
int RemoveFolderNews(SQLiteConnection& db, RSSFolders* folder, int total, SQLiteConnection& pages, TreeChanges& after)
{
    if (!folder || total < 0)
        return -1;
    for (const auto& [key, channel] : folder->channelMap()) {
        const int removed = RemoveChannelsNews(channel.get(), db, pages, after);
        if (removed < 0)
            return -1; // the caller rolls the whole walk back
        total += removed;
    }
    // Ids below 2 get no counts written to the file; for them only the queued change in memory
    // applies.
    if (folder->id >= 2) {
        try {
            SQLiteResultSet rs;
            Run(db, QStringLiteral("UPDATE RSSFolder SET folder_rcnt=0, folder_tcnt=0 WHERE folder_id=%1").arg(folder->id), rs);
        } catch (const Failure&) {
            return -1;
        }
    }
    // The counts in memory are queued, not changed during the walk. The lambda keeps a bare
    // pointer, so the folder must outlive the queue.
    after.add([folder] {
        folder->readCount = 0;
        folder->totalCount = 0;
    });
    for (const auto& [key, child] : folder->folderMap()) {
        // Assigned, not added: the child's result already includes the total passed in. With 5
        // passed in and 3 removed below, 8 comes back.
        total = RemoveFolderNews(db, child.get(), total, pages, after);
        if (total < 0)
            return -1;
    }
    return total;
}

int CleanNewsByAge(int days)
{
    if (!BothFilesExist())
        return -1;
    if (PurgesNothingByAge(days))
        return 0;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()) || !AttachPagesQuiet(db))
        return -1;
    // Widened to 64 bits before multiplying, because an int would overflow from 24856 days on.
    // Items created exactly at the cutoff stay, as the comparison is strict.
    const QString cutoff = TimeText(QDateTime::currentSecsSinceEpoch() - static_cast<qint64>(days) * 86400);
    try {
        Transaction t(db);
        const int removed =
            static_cast<int>(CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_createTime < %1").arg(cutoff)));
        SQLiteResultSet rs;
        // Pages go first: the subquery finds them through the RSSNews rows that the next statement
        // deletes.
        Run(db,
            QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (SELECT news_id FROM RSSNews WHERE news_createTime < %1)")
                .arg(cutoff),
            rs, {}, DbFile::RssFile);
        Run(db, QStringLiteral("DELETE FROM RSSNews WHERE news_createTime < %1").arg(cutoff), rs);
        t.Commit();
        return removed;
    } catch (const Failure&) {
        return -1;
    }
}

int CleanNewsByCount(int keep)
{
    if (!BothFilesExist())
        return -1;
    if (keep <= 0)
        return 0; // 0 (and a negative count) purges nothing here
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()) || !AttachPagesQuiet(db))
        return -1;
    try {
        SQLiteResultSet rs;
        Run(db, QStringLiteral("SELECT channel_id FROM RSSChannel;"), rs);
        // A copy, because rs is reused by the deletes inside the loop.
        const SQLiteResultSet channels = rs;
        const Columns c(channels);

        int removed = 0;
        int statements = 0;
        auto transaction = std::make_unique<Transaction>(db);
        for (int row = 0; row < channels.rowCount(); ++row) {
            const int channelId = c.integer(row, "channel_id");
            const int count = static_cast<int>(
                CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(channelId)));
            if (count <= keep)
                continue;
            // With 120 items and keep at 100, the 20 least recently updated go.
            const int excess = count - keep;
            // The selection runs twice, once for pages and once for rows; news_id settles equal
            // times so that both runs pick the same items.
            const QString selection = QStringLiteral("SELECT news_id FROM RSSNews WHERE news_channelid=%1 ORDER BY "
                                                     "news_lastUpdateTime ASC, news_id DESC LIMIT %2")
                                          .arg(QString::number(channelId), QString::number(excess));
            // A channel's pages and rows never fall into different transactions.
            if (statements + 2 > kStatementsPerTransaction) {
                // Fifty channels make 100 statements; the next would make 102, so the batch is
                // committed first. Batches committed here stay purged even if a later one fails
                // and -1 is returned.
                transaction->Commit();
                transaction = std::make_unique<Transaction>(db);
                statements = 0;
            }
            Run(db, QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (%1)").arg(selection), rs, {}, DbFile::RssFile);
            Run(db, QStringLiteral("DELETE FROM RSSNews WHERE news_id IN (%1)").arg(selection), rs);
            statements += 2;
            removed += excess;
        }
        transaction->Commit();
        return removed;
    } catch (const Failure&) {
        return -1;
    }
}

} // namespace news::RSSDB
