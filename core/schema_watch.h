// The schema of the keyword-watch store's files, Watch.db (folders, watches, keywords,
// collected items) and WatchFile.db (preloaded pages), and their creation and repair.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

QString WatchChannelTableSql();
QString WatchKeysTableSql();
QString WatchNewsTableSql();
QString WatchFileTableSql();
QStringList WatchFolderIndexSql();
QStringList WatchChannelIndexSql();
QStringList WatchKeysIndexSql();
QStringList WatchNewsIndexSql(); // channelid, createTime, sourceid, htmlURL
// Everything of a new Watch.db, in creation order (without its root row).
QStringList WatchDbCreateStatements();

// Creates Watch.db and WatchFile.db where they are missing and repairs them where CheckWatchDb
// fails, as CreateRssDb does for the news store; a lost keyword table is rebuilt from the watch
// titles.
bool CreateWatchDb();

} // namespace core
