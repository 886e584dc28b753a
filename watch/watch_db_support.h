// Row helpers that the watch store's item, copy, matching and clean-up files share.
#pragma once

#include "core/sqlite_connection.h"
#include "news/rss_news.h"
#include "news/store_support.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace watch::WatchDB {

// The fields of a WatchNews row that lists and filters show; store kind 2.
void ReadWatchRow(const news::store::Columns& c, int row, news::RSSNews& item);
// One WatchNews row with every text bound; throws on failure. The new id.
int InsertWatchNewsRow(core::SQLiteConnection& db, const news::RSSNews& item, int watchId, int sourceId,
                       const QString& sourceTitle);
// The copies of news items that the same connection sees in RSS.db (the refresh's shared
// transaction, where RSS.db is the main file) into one watch, in one statement: the rows are
// copied by SQLite itself, with no text passing through records. For each item the id of its
// copy, or 0 where none was made (the watch holds the link, or no stored row of that id is
// there: the caller then looks the link up and writes the record); throws on failure. The
// items come from one channel, named by `sourceTitle`.
// With `held` (from HeldStoredLinks for these items) the watch's links are not asked again.
std::vector<int> CopyStoredNewsRows(core::SQLiteConnection& db, const std::vector<const news::RSSNews*>& items, int watchId,
                                    const QString& sourceTitle, const QSet<QPair<qint64, int>>* held = nullptr);
// For the stored news items of these ids (seen as CopyStoredNewsRows sees them), every watch that
// holds a copy of the same link: (news id, watch id) pairs, in one statement for all watches.
QSet<QPair<qint64, int>> HeldStoredLinks(core::SQLiteConnection& db, const std::vector<qint64>& newsIds);
// Whether CopyStoredNewsRows can find the news items on this connection.
bool SeesStoredNews(core::SQLiteConnection& db);
// The watch already holds an item of that link.
bool LinkStoredIn(core::SQLiteConnection& db, int watchId, const QString& link);
// In a shared transaction: the copies of the items (each with its channel) in `watchId`, a
// few dozen rows to a statement; each one's id, 0 for the rows of a statement that wrote
// nothing (the caller writes those one by one). Throws news::store::PartialBatch for a
// statement stopped part-way, and Failure when the transaction ended. Nothing outside a shared
// transaction.
// With `texts`, an item's texts are converted once for all the watches of a call that copy it.
class CopyTextCache {
public:
    // For the items of this list.
    explicit CopyTextCache(const news::RSSNewsList& items);
    ~CopyTextCache();
    CopyTextCache(const CopyTextCache&) = delete;
    CopyTextCache& operator=(const CopyTextCache&) = delete;
    struct Impl;
    std::unique_ptr<Impl> impl;
};
std::vector<int> InsertSharedWatchNewsRows(core::SQLiteConnection& db, const std::vector<const news::RSSNews*>& items,
                                           int watchId, CopyTextCache* texts = nullptr);
// The (link, watch) pairs of the copies of these links (UTF-8, as stored) that the watches hold.
// For a shared transaction, which holds the file's lock (nothing is busy): a failed step fails.
QSet<QPair<QByteArray, int>> HeldLinks(core::SQLiteConnection& db, const QList<QByteArray>& links);
// The news_id column of a query on Watch.db; throws on failure.
QList<int> SelectIds(core::SQLiteConnection& db, const QString& sql);
// The pages of these items, in one WatchFile.db transaction. A missing WatchFile.db has none.
bool DeletePagesOf(const QList<int>& ids);

} // namespace watch::WatchDB
