// The store functions of the news store over RSS.db and RSSFile.db in the RSS folder. They are
// stateless: each opens the files it needs for one call (those given a connection use it and
// leave it open), follows the failure conventions of the store (news/store_support.h, internal
// to news/), and answers false, or -1 where it answers a count or an id.
#pragma once

#include "core/sqlite_connection.h"
#include "news/rss_news.h"

#include <QList>
#include <QString>

#include <functional>

namespace core {
class SQLiteRow;
}

namespace news {

class RSSChannels;
class RSSFolders;

// Where a large load makes its records' texts: the titles apart from the links, since the
// list's rows keep the titles on after the list itself goes, and a chunk of links then goes
// with it.
struct NewsTextPools {
    explicit NewsTextPools(qsizetype items) : titles(items), links(items) {}
    ItemTextPool titles;
    ItemTextPool links;
};

namespace store {
class TreeChanges;
class Columns;
} // namespace store

namespace RSSDB {

using core::SQLiteConnection;

// ---- the tree: folder and channel rows ----

// Makes the folder the program-wide root of the news tree and loads every folder and channel
// under id 1 into it.
bool LoadTree(RSSFolders* root);
bool LoadFolders(SQLiteConnection& db, int parentId, RSSFolders* parent);
bool LoadChannels(SQLiteConnection& db, int parentId, RSSFolders* parent);
// Rows for a folder and its whole subtree, inside the caller's transaction; the objects take
// the new ids. False for a missing folder or when any row was refused or failed.
bool InsertFolderTree(SQLiteConnection& db, int parentId, RSSFolders* folder);
bool SaveFolderTree(RSSFolders* folder, SQLiteConnection& db, int parentId);
// One channel row; a feed URL already stored gets " (exist)" appended to the title.
bool InsertChannel(RSSChannels* channel, SQLiteConnection& db, int parentId);
bool SaveChannel(RSSChannels* channel, SQLiteConnection& db, int parentId);
// The same on a connection of their own, without recursion.
bool AddFolder(RSSFolders* folder, int parentId);
bool AddChannel(RSSChannels* channel, int parentId);
bool UpdateFolder(RSSFolders* folder);
bool UpdateFolderRow(RSSFolders* folder, SQLiteConnection& db);
// Also renames the channel in the keyword watches' items.
bool UpdateChannel(RSSChannels* channel);
bool UpdateChannelRow(RSSChannels* channel, SQLiteConnection& db);
// Recursive deletes on an open connection, inside the caller's transaction. With RSSFile.db
// attached (AttachPages...) a channel's pages go in the same transaction.
bool DeleteFolderRows(SQLiteConnection& db, int folderId);
bool DeleteChannelRows(SQLiteConnection& db, int channelId);

// Renaming a channel renames it in the keyword watches too; the watch store installs the
// call (WatchDB::RenameSourceChannel). Without one there is nothing to rename.
using RenameSourceChannelHook = std::function<bool(RSSChannels* channel)>;
void SetRenameSourceChannelHook(RenameSourceChannelHook hook);

// ---- a channel's news ----

// Appends the channel's items, newest first (limit 0: all); the second form on an open
// connection. The records leave their descriptions in the file (RSSNews::Description reads
// them); a failed load appends nothing. With pools, the titles and links are made in them.
bool LoadNews(RSSChannels* channel, RSSNewsList& list, int limit);
bool LoadNews(SQLiteConnection& db, RSSChannels* channel, RSSNewsList& list, int limit, NewsTextPools* pools = nullptr);
// The whole-channel query of those loads (its one parameter: the channel id), and the record
// that one of its rows makes; `source` is the channel's title, shared by its records.
const QString& ChannelListSql();
void ReadListRow(const core::SQLiteRow& row, RSSNews& item, RSSChannels* channel, const ItemText& source,
                 NewsTextPools* pools);
// Deletes every item of the channel with its pages; the number of items it had, or -1.
int RemoveChannelNewsItems(RSSChannels* channel);
bool FilterNews(RSSChannels* channel, const QString& text, RSSNewsList& list);
int GetNewsCount(RSSChannels* channel);
int GetReadCount(RSSChannels* channel);
bool CountChannelNews(RSSChannels* channel, int& readCount, int& totalCount);

// ---- single items and their pages ----

bool AddNews(RSSNews* item, int channelId);
bool StoreFile(int newsId, const char* bytes, qint64 length, const QString& fileType);
// The stored page as a file in "News/temp" of the RSS folder; false with RssFileDbStatus -99
// (no page) or -98 (the file could not be written).
bool LoadFileToTemp(int newsId, QString& path);
// The stored description of an item, on the database thread (directly when there is none or
// when called there); empty, and false, when the row or the file is missing.
bool LoadNewsDescription(int newsId, QString& text);
// True also when no row has the id (the record is then left as it was).
bool LoadNewsDetail(int newsId, RSSNews& record);
bool SetNewsRead(int newsId);
bool SetNewsPreload(int newsId, int flag);
bool DetectDuplicateNews(const RSSNews& item);
// Items and their pages in one transaction; true only when it committed.
bool DeleteNewsItems(const QList<int>& ids);
bool DeleteNewsItem(int newsId);
// On a connection the caller opened.
bool DeleteNews(int newsId, SQLiteConnection& db);
bool DeleteFile(int newsId, SQLiteConnection& pages);
// Adds the channel's stored and read items to the two counts.
bool ReadChannelCounts(RSSChannels* channel, SQLiteConnection& db, int& readCount, int& totalCount);

// The fields every item list reads from a row of RSSNews (id, title, link, times,
// description, read and preload flags), as an item of the news store.
void ReadNewsRow(const store::Columns& columns, int row, RSSNews& item);

// "News/temp" of the RSS folder, and a page's file there ("0000000123.htm").
QString TempPageFolder();
QString TempPagePath(int newsId, const QString& fileType);

// ---- the text filter ----

bool FilterChannelNews(SQLiteConnection& db, RSSChannels* channel, const QString& text, RSSNewsList& list);
bool FilterChildNodes(SQLiteConnection& db, RSSFolders* folder, const QString& text, RSSNewsList& list);
// The word test of the filter: an occurrence of the text (case ignored) with a separator, a
// CJK character or the end of the field on both sides.
bool ContainsWord(const QString& text, const QString& field);

// ---- removing and purging ----

// Inside the caller's transaction (`pages` may be the RSS.db connection with RSSFile.db
// attached). The in-memory counts are changed through `after`, once the caller committed.
int RemoveChannelsNews(RSSChannels* channel, SQLiteConnection& db, SQLiteConnection& pages, store::TreeChanges& after);
// The number of items of the subtree, or -1 when a channel failed.
int RemoveFolderNews(SQLiteConnection& db, RSSFolders* folder, int total, SQLiteConnection& pages,
                     store::TreeChanges& after);
int CleanNewsByAge(int days);
int CleanNewsByCount(int keep);

// ---- store counts and folder rows ----

int CountChannels();
int CountAllNews();
int CountPreloadedNews();
// Writes every folder row of the subtree from memory, in one transaction.
void SyncFolders(RSSFolders* folder);
void SyncFolderRows(SQLiteConnection& db, RSSFolders* folder);

} // namespace RSSDB

} // namespace news
