/*
 * Turns a news or watch item into a self-contained list row and picks its date group caption. The
 * constructor from an item resolves the node's kind and id, then delegates to the one taking plain
 * values, which works out the caption from the current day. The caption is not recomputed, so a
 * row kept past midnight keeps its old group.
 */
#include "newsviews/rss_record.h"

#include "news/rss_channels.h"
#include "news/rss_common.h"
#include "news/rss_news.h"
#include "watch/rss_watch.h"

#include <QDateTime>

namespace newsviews {

namespace {

// Sunday 1 to Saturday 7.
int weekdaySundayFirst(const QDate& day)
{
    // Qt counts Monday 1 to Sunday 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 + 1 = 7.
    return day.dayOfWeek() % 7 + 1;
}

} // namespace

int DateGroupCaptionId(const QDate& itemDay, const QDate& today)
{
    if (itemDay > today)
        return 1322; // After Today
    if (itemDay == today)
        return 1321; // Today
    if (itemDay == today.addDays(-1))
        return 1323; // Yesterday
    // On a Wednesday (4) this goes back 3 days to Sunday.
    const QDate weekStart = today.addDays(-(weekdaySundayFirst(today) - 1));
    if (itemDay >= weekStart) {
        // Earlier this week; Friday and Saturday can only be today or yesterday here.
        const int weekday = weekdaySundayFirst(itemDay);
        // Sunday to Thursday map to 1324 to 1328.
        return weekday <= 5 ? 1323 + weekday : 1329;
    }
    // Counted from the start of this week, not from today.
    const qint64 d = itemDay.daysTo(weekStart);
    if (d < 7)
        return 1329; // Last Week
    if (d < 14)
        return 1330; // Two Weeks Ago
    if (d < 30)
        return 1331; // Three Weeks Ago
    // Compares calendar months: on 20 March 2024 this is 19 February, so 10 February gets 1332 and
    // 31 January 1333.
    const QDate monthAgo = today.addDays(-30);
    if (itemDay.year() == monthAgo.year() && itemDay.month() == monthAgo.month())
        return 1332; // Last Month
    return 1333;     // Older
}

int DateGroupCaptionId(std::int64_t itemTime, std::int64_t now)
{
    // Days change at local midnight: an item from 23:50 seen at 00:10 counts as yesterday.
    return DateGroupCaptionId(QDateTime::fromSecsSinceEpoch(itemTime).date(), QDateTime::fromSecsSinceEpoch(now).date());
}

int DateGroupCaptionId(std::int64_t itemTime)
{
    return DateGroupCaptionId(itemTime, QDateTime::currentSecsSinceEpoch());
}

QString FormatItemTime(std::int64_t itemTime)
{
    return QDateTime::fromSecsSinceEpoch(itemTime).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

namespace {

int nodeKindOf(const news::RSSNews& item)
{
    // The store kind decides alone: a watch item without its watch gets 0, even if it has a
    // channel.
    if (item.storeKind == news::RSS_STORE_WATCH)
        return item.watch ? int(news::RSS_NODE_WATCH) : 0;
    return item.channel ? int(news::RSS_NODE_CHANNEL) : 0;
}

int nodeIdOf(const news::RSSNews& item)
{
    if (item.storeKind == news::RSS_STORE_WATCH)
        return item.watch ? item.watch->id : 0;
    return item.channel ? item.channel->id : 0;
}

} // namespace

CRssRecord::CRssRecord(const news::RSSNews& item)
    : CRssRecord(nodeKindOf(item), nodeIdOf(item), item.id, item.title, item.source, item.updateTime, item.isRead,
                 item.isPreload, item.storeKind)
{
}

CRssRecord::CRssRecord(int kind, int id, int item, news::ItemText itemTitle, const QString& itemSource,
                       std::int64_t itemTime, bool isRead, bool isPreloaded, int store)
    : nodeKind(kind), nodeId(id), itemId(item), storeKind(store), read(isRead), preloaded(isPreloaded), time(itemTime),
      title(std::move(itemTitle)), source(itemSource), groupCaptionId(DateGroupCaptionId(itemTime))
{
}

} // namespace newsviews
