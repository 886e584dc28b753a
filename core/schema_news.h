// The schema of the news store's files, RSS.db (folders, channels, items, stored credentials,
// schema version) and RSSFile.db (preloaded item pages), and their creation and repair.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

// The schema version of the news, watch, library and search-history files together.
constexpr int kCurrentDbVersion = 8;

// Creation statements; tables and indexes are created only where they are missing.
// `declaredKindTypo`: a new RSS.db declares channel_kind "ingeter", a repaired table "integer".
QString FolderTableSql(const QString& table); // RSSFolder, WatchFolder and RPTFolder share it
QString FolderRootRowSql(const QString& table);
QString RssChannelTableSql(bool declaredKindTypo);
QString RssNewsTableSql();
QString RssAuthInfoTableSql();
QString DbVersionTableSql();
QString NewsFileTableSql();
QStringList RssFolderIndexSql();
QStringList RssChannelIndexSql();
QStringList RssNewsIndexSql();   // channelid, createTime, htmlURL, guid
QStringList RssAuthInfoIndexSql();
// Everything of a new RSS.db, in creation order (without its rows).
QStringList RssDbCreateStatements();

// Creates RSS.db and RSSFile.db where they are missing and repairs them where CheckRssDb
// fails; true once the check passes. A damaged file or table is set aside (renamed with a time
// stamp), and rows that a repair must remove are kept in a "<table>_removed_<time>" table. After
// ten failed attempts the 6555/6556 box and the end of the program (false only when the end
// action returns).
bool CreateRssDb();

} // namespace core
