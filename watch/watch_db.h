// The store functions of the keyword watches over Watch.db and WatchFile.db in the RSS folder.
// Each call opens the files it needs and closes them again (those given a connection use it
// and leave it open); failures set the shared flags and status words and answer the failure
// result; their reasons are internal.
#pragma once

#include "core/sqlite_connection.h"

#include <QString>
#include <QStringList>

namespace news {
class RSSChannels;
}

namespace watch {

class RSSWatch;
class WatchChannels;

namespace WatchDB {

using core::SQLiteConnection;

// ---- the tree ----

// Makes the root WatchRoot() and loads every watch with its keywords into it. 1 / 0.
int LoadTree(RSSWatch* root);
int LoadRootChannels(SQLiteConnection& db, RSSWatch* root);
int LoadChannels(SQLiteConnection& db, RSSWatch* root);

// ---- watches ----

// A new watch of the keywords, stored and filled from the stored news; it joins the root's
// map. Null when it could not be stored.
WatchChannels* AddWatch(RSSWatch* root, const QStringList& keywords);
int InsertWatch(WatchChannels* watch, int parentId);
// The default watches of the first run: one watch row and its keyword rows in one
// transaction, no model object. 1 stored, 0 failed, negative when Watch.db is missing or does
// not open.
int AddWatchWithKeywords(const QStringList& keywords);
int UpdateWatch(WatchChannels* watch);
int UpdateWatchRow(WatchChannels* watch, SQLiteConnection& db);
// Removes the watch with its items, pages and keywords; the object leaves the root's map and
// is deleted only when the rows are gone.
bool DeleteWatch(RSSWatch* root, int watchId);
int DeleteWatchRows(SQLiteConnection& db, int watchId);

// ---- keywords ----

// The number of keywords the watch now holds, or -1 (nothing stored, the list unchanged).
int AddKeywords(WatchChannels* watch, const QStringList& keywords);
void DeleteKeywords(WatchChannels* watch);

// ---- counts ----

int GetCounts(WatchChannels* watch, int& readCount, int& totalCount);
int GetNewsCount(WatchChannels* watch);
int GetReadCount(WatchChannels* watch);
// On an open connection; the outputs are left alone when a count cannot be read (then 0).
int CountChannelNews(WatchChannels* watch, SQLiteConnection& db, int& readCount, int& totalCount);

// ---- items and pages used here ----

// Gives every stored item copied from the channel the channel's current title.
bool RenameSourceChannel(news::RSSChannels* channel);
// One stored page, on an open WatchFile.db connection (or one that has it attached).
int DeleteFile(int newsId, SQLiteConnection& pages);
// Copies the stored news that match the watch's keywords into it, inside the caller's
// transaction on its Watch.db connection. 1 / 0.
int CopyMatchingRssNews(SQLiteConnection& db, WatchChannels* watch);

} // namespace WatchDB

} // namespace watch
