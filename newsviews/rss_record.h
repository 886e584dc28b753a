// One row of the news list: an item of a channel or of a keyword watch, holding only what the
// row shows (title, time, source, read and preload state) and what a command needs to reach the
// item again (its node and id). Rows sort newest first and group by the item's day relative to
// today.
#pragma once

#include "news/item_text.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace news {
class RSSNews;
}

namespace newsviews {

// Orders two rows by their item times (whole 64-bit seconds): negative when a is older.
class CRssRecordItemLastUpdate {
public:
    explicit CRssRecordItemLastUpdate(std::int64_t time = 0) : m_time(time) {}
    std::int64_t Time() const { return m_time; }
    int Compare(const CRssRecordItemLastUpdate& other) const
    {
        return m_time < other.m_time ? -1 : (m_time > other.m_time ? 1 : 0);
    }

private:
    std::int64_t m_time;
};

// The string id of the date group caption (1321 to 1333) of an item day seen on `today`.
int DateGroupCaptionId(const QDate& itemDay, const QDate& today);
// The same for an item time, in local time, seen now (or at `now`).
int DateGroupCaptionId(std::int64_t itemTime);
int DateGroupCaptionId(std::int64_t itemTime, std::int64_t now);
// "%Y/%m/%d %H:%M" in local time.
QString FormatItemTime(std::int64_t itemTime);

class CRssRecord {
public:
    // From a news item (store kind 1, node its channel) or a watch item (kind 2, node its watch).
    explicit CRssRecord(const news::RSSNews& item);
    CRssRecord(int nodeKind, int nodeId, int itemId, news::ItemText title, const QString& source, std::int64_t time,
               bool read, bool preloaded, int storeKind);

    // The node by kind (2 channel, 4 watch) and id: rows outlive the records they came from.
    int nodeKind = 0;
    int nodeId = 0;
    int itemId = 0;
    int storeKind = 0;
    bool read = false;
    bool preloaded = false;
    CRssRecordItemLastUpdate time;
    // Also the preview line. The item's own text, shared: UTF-8 in one block, where a QString
    // of its own would take twice the bytes for each of the list's rows.
    news::ItemText title;
    QString source;
    int groupCaptionId = 0; // of the day the row was made
};

} // namespace newsviews
