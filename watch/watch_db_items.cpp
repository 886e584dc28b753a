// The watch store's item functions that the watch and news stores call on an open path.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "news/rss_channels.h"
#include "news/store_support.h"

namespace watch::WatchDB {

using core::DbFile;
using core::SQLiteResultSet;
using core::SQLiteVariant;
using news::store::Fail;
using news::store::Failure;
using news::store::Run;

bool RenameSourceChannel(news::RSSChannels* channel)
{
    try {
        if (!channel)
            Fail(QStringLiteral("RSSChannels pointer is null"));
        SQLiteConnection db;
        news::store::OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist", "connect wathc.db failed");
        SQLiteResultSet rs;
        Run(db, QStringLiteral("UPDATE WatchNews SET source_channel_title=? WHERE source_channel_id=%1").arg(channel->id), rs,
            {SQLiteVariant(channel->title.isNull() ? QStringLiteral("") : channel->title)}, DbFile::Watch);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

int DeleteFile(int newsId, SQLiteConnection& pages)
{
    try {
        if (newsId < 1)
            Fail(QStringLiteral("invalid news id"));
        SQLiteResultSet rs;
        Run(pages, QStringLiteral("DELETE FROM WatchFile WHERE news_id=%1").arg(newsId), rs, {}, DbFile::WatchFile);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

} // namespace watch::WatchDB
