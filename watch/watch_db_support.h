// Row helpers that the watch store's item, copy, matching and clean-up files share.
#pragma once

#include "core/sqlite_connection.h"
#include "news/rss_news.h"
#include "news/store_support.h"

#include <QList>
#include <QString>

namespace watch::WatchDB {

// The fields of a WatchNews row that lists and filters show; store kind 2.
void ReadWatchRow(const news::store::Columns& c, int row, news::RSSNews& item);
// One WatchNews row with every text bound; throws on failure. The new id.
int InsertWatchNewsRow(core::SQLiteConnection& db, const news::RSSNews& item, int watchId, int sourceId,
                       const QString& sourceTitle);
// The copy of a news item that the same connection sees in RSS.db (the refresh's shared
// transaction, where RSS.db is the main file): the row is copied by SQLite itself, with no text
// passing through records. 0 when the watch holds that link already or no stored row of that
// id and link is there (the caller then looks the link up and writes the record); throws on
// failure.
int CopyStoredNewsRow(core::SQLiteConnection& db, const news::RSSNews& item, int watchId, const QString& sourceTitle);
// Whether CopyStoredNewsRow can find the news items on this connection.
bool SeesStoredNews(core::SQLiteConnection& db);
// The watch already holds an item of that link.
bool LinkStoredIn(core::SQLiteConnection& db, int watchId, const QString& link);
// The news_id column of a query on Watch.db; throws on failure.
QList<int> SelectIds(core::SQLiteConnection& db, const QString& sql);
// The pages of these items, in one WatchFile.db transaction. A missing WatchFile.db has none.
bool DeletePagesOf(const QList<int>& ids);

} // namespace watch::WatchDB
