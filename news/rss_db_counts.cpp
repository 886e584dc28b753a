// Counts over the whole store, and the folder rows written again from the tree.
#include "news/rss_db.h"
#include "news/store_support.h"

#include "core/db_files.h"
#include "news/rss_folders.h"

namespace news::RSSDB {

using namespace news::store;

namespace {

int countAll(const QString& sql)
{
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return -1;
    try {
        return static_cast<int>(CountOf(db, sql));
    } catch (const Failure&) {
        return -1; // a count that could not be read is no count
    }
}

} // namespace

int CountChannels()
{
    return countAll(QStringLiteral("SELECT COUNT(*) FROM RSSChannel"));
}

int CountAllNews()
{
    return countAll(QStringLiteral("SELECT COUNT(*) FROM RSSNews"));
}

int CountPreloadedNews()
{
    return countAll(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1"));
}

void SyncFolders(RSSFolders* folder)
{
    if (!folder)
        return;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return;
    try {
        Transaction t(db);
        SyncFolderRows(db, folder);
        t.TryCommit();
    } catch (const Failure&) {
    }
}

void SyncFolderRows(SQLiteConnection& db, RSSFolders* folder)
{
    if (!folder)
        return;
    for (const auto& [key, child] : folder->folderMap())
        SyncFolderRows(db, child.get());
    if (folder->id != 1)
        UpdateFolderRow(folder, db); // a failed row sets the flags; the others are still written
}

} // namespace news::RSSDB
