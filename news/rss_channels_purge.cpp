// Purges of one channel's stored items by age and by count, and their requests through the
// database thread. Items and their pages go in one transaction.
#include "news/rss_channels.h"

#include "core/db_files.h"
#include "core/db_thread.h"
#include "news/news_operations.h"
#include "news/rss_db.h"
#include "news/store_support.h"

#include <QDateTime>

namespace news {

using namespace news::store;

namespace {

// RSS.db with RSSFile.db attached; both must exist.
bool openBoth(SQLiteConnection& db)
{
    return BothFilesExist() && OpenQuiet(db, core::RssDbPath()) && AttachPagesQuiet(db);
}

void recountInto(RSSChannels* channel, SQLiteConnection& db, int& read, int& total)
{
    total = static_cast<int>(
        CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(channel->id)));
    read = static_cast<int>(CountOf(
        db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1 AND news_isRead=1").arg(channel->id)));
}

// Deletes the items that `where` selects (a condition on RSSNews) with their pages, recounts
// the channel and commits; the counts in memory follow the commit. The number deleted, or -1.
int purge(RSSChannels* channel, SQLiteConnection& db, const QString& where, const QString& selection)
{
    int read = 0;
    int total = 0;
    int removed = 0;
    try {
        Transaction t(db);
        removed = static_cast<int>(CountOf(db, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(selection)));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (%1)").arg(selection), rs, {}, DbFile::RssFile);
        Run(db, QStringLiteral("DELETE FROM RSSNews WHERE %1").arg(where), rs);
        recountInto(channel, db, read, total);
        t.Commit();
    } catch (const Failure&) {
        return -1;
    }
    channel->readCount = read;
    channel->totalCount = total;
    return removed;
}

} // namespace

int RSSChannels::cleanNewsbyAge(int days)
{
    if (!BothFilesExist())
        return -1;
    // A negative age would put the cut-off in the future and purge everything.
    if (PurgesNothingByAge(days))
        return 0;
    SQLiteConnection db;
    if (!openBoth(db))
        return -1;
    const QString cutoff = TimeText(QDateTime::currentSecsSinceEpoch() - static_cast<qint64>(days) * 86400);
    const QString where = QStringLiteral("news_createTime < %1 AND news_channelid=%2").arg(cutoff, QString::number(id));
    return purge(this, db, where, QStringLiteral("SELECT news_id FROM RSSNews WHERE %1").arg(where));
}

int RSSChannels::cleanNewsbyAmount(int keep)
{
    SQLiteConnection db;
    if (!openBoth(db))
        return -1;
    if (keep < 0)
        return 0;
    int total = 0;
    try {
        total = static_cast<int>(CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(id)));
    } catch (const Failure&) {
        return -1;
    }
    if (keep == 0) {
        const QString where = QStringLiteral("news_channelid=%1").arg(id);
        return purge(this, db, where, QStringLiteral("SELECT news_id FROM RSSNews WHERE %1").arg(where));
    }
    if (keep >= total)
        return 0;
    // The oldest by update time go first; among equal times the one stored later.
    const QString selection = QStringLiteral("SELECT news_id FROM RSSNews WHERE news_channelid=%1 ORDER BY "
                                             "news_lastUpdateTime ASC, news_id DESC LIMIT %2")
                                  .arg(QString::number(id), QString::number(total - keep));
    return purge(this, db, QStringLiteral("news_id IN (%1)").arg(selection), selection);
}

int RSSChannels::RequestCleanByCount(int keep)
{
    RssCleanChannelRecord record{this, keep, -1};
    if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT, &record) < 1)
        return -1;
    return record.result;
}

int RSSChannels::RequestCleanByAge(int days)
{
    RssCleanChannelRecord record{this, days, -1};
    if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AGE, &record) < 1)
        return -1;
    return record.result;
}

} // namespace news
