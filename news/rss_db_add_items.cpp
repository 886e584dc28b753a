#include "news/rss_db_add_items.h"

#include "core/db_files.h"
#include "core/db_operations.h"
#include "news/feed_channel.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/store_support.h"

#include <QDateTime>

#include <sqlite3.h>

#include <memory>

namespace news {

namespace RSSDB {

using namespace news::store;

namespace {

QString textOf(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The duplicate lookups of one call: the two statements are prepared once and shared by both
// passes. An item with a guid is looked up by guid, any other by link; a lookup that fails
// counts as not found, and the insert that follows reports the problem.
class DuplicateLookup {
public:
    DuplicateLookup(SQLiteConnection& db, int channelId)
    {
        prepare(db, m_byGuid, QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_guid=? LIMIT 1").arg(channelId));
        prepare(db, m_byLink, QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_htmlURL=? LIMIT 1").arg(channelId));
    }

    bool isStored(const FeedItem& item)
    {
        sqlite3_stmt* st = item.guid.isEmpty() ? m_byLink.get() : m_byGuid.get();
        const QString& key = item.guid.isEmpty() ? item.link : item.guid;
        if (!st)
            return false;
        sqlite3_reset(st);
        if (sqlite3_bind_text16(st, 1, key.utf16(), int(key.size() * 2), SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
        const bool found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_reset(st);
        return found;
    }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

    static void prepare(SQLiteConnection& db, Statement& out, const QString& sql)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (db.handle() && sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &st, nullptr) == SQLITE_OK)
            out.reset(st);
        else
            sqlite3_finalize(st);
    }

    Statement m_byGuid;
    Statement m_byLink;
};

RSSNews recordOf(const FeedItem& item, RSSChannels* channel, std::int64_t now)
{
    RSSNews news;
    news.storeKind = RSS_STORE_NEWS;
    news.channel = channel;
    news.title = item.title;
    news.description = item.description;
    news.link = item.link;
    news.guid = item.guid;
    news.author = item.author;
    news.subject = item.subject;
    news.commentsLink = item.commentsLink;
    news.commentsCount = item.commentsCount;
    news.source = channel->title;
    news.updateTime = item.date;
    news.createTime = now;
    news.isRead = false;
    news.isPreload = false;
    return news;
}

void insertOrFail(SQLiteConnection& db, RSSNews& news, int channelId)
{
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                       "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, news_comments_link, "
                       "news_comments_cnt) VALUES ( ?, ?, %1, %2, ?, %3, %4, %5, ?, ?, ?, ?, %6)")
            .arg(TimeText(news.updateTime), TimeText(news.createTime))
            .arg(channelId)
            .arg(0)
            .arg(0)
            .arg(news.commentsCount),
        rs,
        {SQLiteVariant(textOf(news.title)), SQLiteVariant(textOf(news.link)), SQLiteVariant(textOf(news.description)),
         SQLiteVariant(textOf(news.guid)), SQLiteVariant(textOf(news.author)), SQLiteVariant(textOf(news.subject)),
         SQLiteVariant(textOf(news.commentsLink))});
    news.id = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
}

} // namespace

bool AddNewsList(RSSNewsList& out, FeedItem* first, RSSChannels* channel)
{
    if (!first)
        return true;
    if (!channel)
        return false;

    SQLiteConnection db;
    OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
    const int channelId = channel->id;
    DuplicateLookup lookup(db, channelId);

    // First pass, without a write transaction: a feed with nothing new ends here.
    FeedItem* start = first;
    for (; start; start = start->Next()) {
        if (!start->link.isEmpty() && !lookup.isStored(*start))
            break;
    }
    if (!start)
        return true;

    try {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        RSSNewsList stored;
        std::int64_t latest = channel->lastNewsTime;
        {
            Transaction transaction(db);
            for (FeedItem* item = start; item; item = item->Next()) {
                // Looked up again, so an item that occurs twice in the feed is stored once.
                if (item->link.isEmpty() || lookup.isStored(*item))
                    continue;
                RSSNews news = recordOf(*item, channel, now);
                insertOrFail(db, news, channelId);
                latest = std::max(latest, item->date);
                stored.append(std::move(news));
            }
            transaction.Commit();
        }
        // Memory follows only a committed batch, so a rolled-back one is offered again later.
        int read = 0;
        int total = 0;
        if (ReadChannelCounts(channel, db, read, total)) {
            if (total > channel->totalCount.load())
                channel->lastUpdateTime = now;
            channel->readCount = read;
            channel->totalCount = total;
        }
        channel->lastNewsTime = latest;
        out.append(stored);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace RSSDB

void RegisterAddNewsItemsOperation()
{
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, [](const core::DbOperationArgs& args) {
        auto* record = args.record<RssAddNewsItemsRecord>();
        if (!record)
            return core::DbStoreAnswer::failure();
        record->result = RSSDB::AddNewsList(record->list, record->firstItem, record->channel);
        if (!record->result)
            return core::DbStoreAnswer::failure();
        int read = 0;
        int total = 0;
        if (RSSDB::CountChannelNews(record->channel, read, total)) {
            record->channel->readCount = read;
            record->channel->totalCount = total;
        }
        RSSDB::UpdateChannel(record->channel);
        return core::DbStoreAnswer::success();
    });
}

} // namespace news
