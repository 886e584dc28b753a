#include "news/rss_db_add_items.h"

#include "core/db_files.h"
#include "core/db_operations.h"
#include "core/sqlite_execute.h"
#include "news/feed_channel.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "platform/memory.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

#include <sqlite3.h>


namespace news {

namespace RSSDB {

using namespace news::store;

namespace {

// Batches from this size on are worth the memory hint.
constexpr qsizetype kLargeBatch = 10'000;

QString textOf(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The duplicate lookup: an item with a guid is looked up by guid, any other by link. It goes
// through the SQLite layer, so a busy file is retried and a failed lookup fails the batch
// instead of counting as "not stored" (which would store the item twice).
bool isStored(SQLiteConnection& db, int channelId, const FeedItem& item)
{
    const bool byGuid = !item.guid.isEmpty();
    // Constant texts, so the connection's prepared statements serve every lookup. Looked up by
    // guid or link alone, whose index finds the few rows that carry it; with the channel in the
    // query the planner takes the channel's index and reads every item of the channel.
    const QString sql = byGuid ? QStringLiteral("SELECT news_channelid FROM RSSNews WHERE news_guid=?")
                               : QStringLiteral("SELECT news_channelid FROM RSSNews WHERE news_htmlURL=?");
    // Read in place: a lookup per item needs no result set.
    bool found = false;
    const int rc = core::ExecuteSqlRows(
        db, sql, {SQLiteVariant(byGuid ? item.guid : item.link)}, [&found] { found = false; },
        [&found, channelId](const core::SQLiteRow& row) { found = found || row.integer(0) == channelId; });
    Check(rc, DbFile::Rss);
    return found;
}

// Whether the channel holds any item (its own index answers it at once). A channel that holds
// none, as at its first refresh, needs no lookup per item: only the batch's own items can
// already be there.
bool holdsItems(SQLiteConnection& db, int channelId)
{
    bool any = false;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT 1 FROM RSSNews WHERE news_channelid=? LIMIT 1"), {SQLiteVariant(channelId)},
        [&any] { any = false; }, [&any](const core::SQLiteRow&) { any = true; });
    Check(rc, DbFile::Rss);
    return any;
}

// A text of the item in UTF-8: the bytes the fetcher's thread made where it made them (the same
// as the conversion's for any valid text), else converted here.
const ItemText* madeText(const FeedItem& item, const ItemText FeedItem::*made)
{
    const char* bytes = nullptr;
    qsizetype size = 0;
    return item.recordTextsMade && (item.*made).utf8(bytes, size) ? &(item.*made) : nullptr;
}
QByteArray utf8Key(const FeedItem& item, const ItemText FeedItem::*made, const QString& text, bool copy)
{
    if (const ItemText* t = madeText(item, made)) {
        const char* bytes = nullptr;
        qsizetype size = 0;
        t->utf8(bytes, size);
        return copy ? QByteArray(bytes, size) : QByteArray::fromRawData(bytes, size);
    }
    return text.toUtf8();
}

// A key of the batch: its UTF-8 bytes and their hash, made on the fetcher's thread where it
// made the item's texts (the database thread then hashes nothing).
struct BatchKey {
    QByteArray bytes;
    std::size_t hash = 0;
    friend bool operator==(const BatchKey& a, const BatchKey& b) { return a.hash == b.hash && a.bytes == b.bytes; }
};
std::size_t qHash(const BatchKey& key, std::size_t seed) noexcept
{
    return key.hash ^ seed;
}
BatchKey batchKey(const FeedItem& item, const ItemText FeedItem::*made, const QString& text, std::size_t FeedItem::*hash)
{
    BatchKey key{utf8Key(item, made, text, false)};
    key.hash = item.recordHashesMade && madeText(item, made) ? item.*hash : qHash(QByteArrayView(key.bytes));
    return key;
}

// The batch's stored items, for the duplicate test of a channel that held none before it: the
// same test as isStored (by guid for an item with one, else by link), on the UTF-8 forms the
// file compares.
struct BatchKeys {
    QSet<BatchKey> guids;
    QSet<BatchKey> links;
    static BatchKey guidOf(const FeedItem& item)
    {
        return batchKey(item, &FeedItem::recordGuid, item.guid, &FeedItem::recordGuidHash);
    }
    static BatchKey linkOf(const FeedItem& item)
    {
        return batchKey(item, &FeedItem::recordLink, item.link, &FeedItem::recordLinkHash);
    }
    bool contains(const FeedItem& item) const
    {
        return item.guid.isEmpty() ? links.contains(linkOf(item)) : guids.contains(guidOf(item));
    }
    // The keys of made texts point into the items, which outlive the batch.
    void add(const FeedItem& item)
    {
        if (!item.guid.isEmpty())
            guids.insert(guidOf(item));
        links.insert(linkOf(item));
    }
};

// The item's record; the part made on the fetcher's thread is taken from the item.
RSSNews recordOf(FeedItem& item, RSSChannels* channel, const ItemText& source, std::int64_t now)
{
    const bool made = item.recordMade && item.recordTextsMade;
    RSSNews news = made ? std::move(item.record) : RSSNews();
    if (made) {
        item.record = RSSNews(RSSNews::FromRow{});
        item.recordMade = false;
    } else {
        if (item.recordTextsMade) {
            news.title = item.recordTitle;
            news.description = item.recordDescription;
            news.link = item.recordLink;
        } else {
            news.title = item.title;
            news.description = item.description;
            news.link = item.link;
        }
        news.extras().guid = item.guid;
        news.extras().author = item.author;
        news.extras().subject = item.subject;
        news.extras().commentsLink = item.commentsLink;
        news.SetCommentsCount(item.commentsCount);
    }
    news.storeKind = RSS_STORE_NEWS;
    news.channel = channel;
    news.source = source;
    news.updateTime = item.date;
    news.createTime = now;
    news.isRead = false;
    news.isPreload = false;
    return news;
}

const QString& insertSql()
{
    static const QString sql = QStringLiteral(
        "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
        "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, news_comments_link, "
        "news_comments_cnt) VALUES ( ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?)");
    return sql;
}

// The most rows one statement inserts; the rest of a group goes in halves of that.
constexpr int kRowsAtOnce = 32;
constexpr int kRowValues = 11;

// The form for 1 to kRowsAtOnce rows: "OR FAIL" keeps no statement journal, which in a
// transaction or savepoint would copy every page a statement touches (the rows' and their four
// indexes') before the write. Every value bound meets its column's constraint, so a
// statement fails only by an error that ends the whole transaction (an I/O error, a full disk);
// one that did not is taken care of by groupInsert.
const QString& groupInsertSql(int rows)
{
    static const std::vector<QString> texts = GroupInsertForms(insertSql(), kRowsAtOnce);
    return texts[std::size_t(std::clamp(rows, 1, kRowsAtOnce))];
}

// A record's texts in UTF-8, held until its statement has run; those of the feed's item where
// its thread made them.
Utf8Bytes rowText(const FeedItem* source, const ItemText FeedItem::*made, const QString& text)
{
    return source && madeText(*source, made) ? Utf8Bytes(source->*made) : Utf8Bytes(text);
}
struct RowTexts {
    RowTexts(const RSSNews& news, const FeedItem* source)
        : title(news.title),
          link(news.link),
          description(news.description),
          guid(rowText(source, &FeedItem::recordGuid, news.Guid())),
          author(rowText(source, &FeedItem::recordAuthor, news.Author())),
          subject(rowText(source, &FeedItem::recordSubject, news.Subject())),
          commentsLink(rowText(source, &FeedItem::recordCommentsLink, news.CommentsLink()))
    {
    }
    Utf8Bytes title, link, description, guid, author, subject, commentsLink;
};

void appendRowValues(std::vector<core::SqlValue>& values, const RowTexts& t, const RSSNews& news, int channelId)
{
    using V = core::SqlValue;
    values.push_back(V::utf8(t.title.view()));
    values.push_back(V::utf8(t.link.view()));
    values.push_back(V::integer(news.updateTime < 0 ? 0 : news.updateTime));
    values.push_back(V::integer(news.createTime < 0 ? 0 : news.createTime));
    values.push_back(V::utf8(t.description.view()));
    values.push_back(V::integer(channelId));
    values.push_back(V::utf8(t.guid.view()));
    values.push_back(V::utf8(t.author.view()));
    values.push_back(V::utf8(t.subject.view()));
    values.push_back(V::utf8(t.commentsLink.view()));
    values.push_back(V::integer(news.CommentsCount()));
}

// In a transaction that holds its write lock from its start (the refresh's shared one, or a
// call's own BEGIN IMMEDIATE), rows go in a few dozen to a statement, bound straight from the
// records' UTF-8 and their numbers as integers (which the integer columns store as they store
// the numbers' texts), with no round trip through QString and variants. The rows' first id, or 0 when nothing of them was written:
// the caller runs their inserts the ordinary way, which retries, logs and reports as always. A
// failure that ended the transaction fails the batch, and so does a statement of several rows
// that stopped part-way with it open (the rows before the failed one stay, and only the batch's
// savepoint or transaction takes them back).
qint64 groupInsert(SQLiteConnection& db, const RSSNews* const* rows, const FeedItem* const* sources, int count,
                   int channelId)
{
    std::vector<RowTexts> texts;
    texts.reserve(std::size_t(count));
    std::vector<core::SqlValue> values;
    values.reserve(std::size_t(count) * kRowValues);
    for (int i = 0; i < count; ++i)
        appendRowValues(values, texts.emplace_back(*rows[i], sources[i]), *rows[i], channelId);
    return FirstRowIdOrFail(
        core::InsertRowsInTransaction(db, groupInsertSql(count), count, int(values.size()), values.data()), DbFile::Rss,
        QStringLiteral("DB Error!"));
}

void insertOrFail(SQLiteConnection& db, RSSNews& news, int channelId)
{
    SQLiteResultSet rs;
    // Every value is bound, so one prepared statement serves every row.
    Run(db, insertSql(), rs,
        {SQLiteVariant(textOf(news.title)), SQLiteVariant(textOf(news.link)), SQLiteVariant(TimeText(news.updateTime)),
         SQLiteVariant(TimeText(news.createTime)), SQLiteVariant(textOf(news.description)), SQLiteVariant(channelId),
         SQLiteVariant(textOf(news.Guid())), SQLiteVariant(textOf(news.Author())), SQLiteVariant(textOf(news.Subject())),
         SQLiteVariant(textOf(news.CommentsLink())), SQLiteVariant(news.CommentsCount())});
    news.id = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
}

// The channel's counts, times and the feed's date as one refresh leaves them; written only where
// they differ from the row, so a refresh that found nothing new writes nothing at all.
void writeRefreshedRowOrFail(SQLiteConnection& db, const RSSChannels& channel, int read, int total,
                             std::int64_t lastUpdate, std::int64_t lastNews)
{
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("UPDATE RSSChannel SET channel_rcnt=?1, channel_tcnt=?2, channel_pubDate=?3, "
                       "channel_lastUpdateTime=?4, channel_lastPNewsTime=?5 WHERE channel_id=?6 AND "
                       "(channel_rcnt IS NOT ?1 OR channel_tcnt IS NOT ?2 OR channel_pubDate IS NOT ?3 OR "
                       "channel_lastUpdateTime IS NOT ?4 OR channel_lastPNewsTime IS NOT ?5)"),
        rs,
        {SQLiteVariant(read), SQLiteVariant(total), SQLiteVariant(TimeText(channel.pubDate)),
         SQLiteVariant(TimeText(lastUpdate)), SQLiteVariant(TimeText(lastNews)), SQLiteVariant(channel.id)});
}

// The items of the chain that the channel does not hold, stored in one transaction; with
// `withRow` the channel's row follows in the same commit. Memory (the channel's counts and times,
// `out`) changes only once committed.
bool addNews(RSSNewsList& out, FeedItem* first, RSSChannels* channel, bool withRow, std::vector<int>* chainIndexes)
{
    if (!first && !withRow)
        return true;
    if (!channel)
        return false;

    try {
        SQLiteConnection db;
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        const int channelId = channel->id;

        // First pass, in a read transaction (one lock for every lookup, not one each): a feed with
        // nothing new ends here. Nothing new: the counts are read again (another program may
        // have changed them) and the row written only where it differs.
        FeedItem* start = first;
        int startIndex = 0;
        int knownRead = 0;
        int knownTotal = 0;
        bool emptyChannel = false;
        {
            Transaction lookups(db);
            emptyChannel = !holdsItems(db, channelId);
            for (; start; start = start->Next(), ++startIndex) {
                if (!start->link.isEmpty() && (emptyChannel || !isStored(db, channelId, *start)))
                    break;
            }
            if (!start && withRow && !ReadChannelCounts(channel, db, knownRead, knownTotal))
                Fail(QStringLiteral("count channel news failed!"));
            lookups.Commit();
        }
        if (!start) {
            if (!withRow)
                return true;
            writeRefreshedRowOrFail(db, *channel, knownRead, knownTotal, channel->lastUpdateTime, channel->lastNewsTime);
            channel->readCount = knownRead;
            channel->totalCount = knownTotal;
            return true;
        }

        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        RSSNewsList stored;
        // At most the rest of the chain is stored: one block, huge pages for a large one.
        qsizetype rest = 0;
        for (FeedItem* item = start; item; item = item->Next())
            ++rest;
        stored.reserve(rest);
        if (rest >= kLargeBatch)
            platform::adviseHugePages(stored.constData(), std::size_t(stored.capacity()) * sizeof(RSSNews));
        std::int64_t latest = channel->lastNewsTime;
        int read = 0;
        int total = 0;
        bool counted = false;
        std::int64_t lastUpdate = channel->lastUpdateTime;
        std::vector<int> indexes;
        if (chainIndexes)
            indexes.reserve(std::size_t(rest));
        // The feed's item of each record of `stored`, for the texts made on its thread.
        std::vector<const FeedItem*> sources;
        sources.reserve(std::size_t(rest));
        {
            // The write lock from the start, as the shared transaction holds it: the rows go in
            // statements of several (groupInsert).
            Transaction transaction(db, Transaction::Writing{});
            // Read again in the write transaction: another writer may have stored some since.
            if (emptyChannel)
                emptyChannel = !holdsItems(db, channelId);
            // The rows wait for their statement of several; the batch's keys stand for them in
            // the duplicate test.
            BatchKeys batch;
            qsizetype unwritten = 0; // the first record of `stored` not yet inserted
            const auto writeGroup = [&](qsizetype upTo) {
                while (unwritten < upTo) {
                    int rows = kRowsAtOnce;
                    while (rows > upTo - unwritten)
                        rows /= 2;
                    std::vector<const RSSNews*> group;
                    group.reserve(std::size_t(rows));
                    for (int i = 0; i < rows; ++i)
                        group.push_back(&stored[unwritten + i]);
                    const qint64 first =
                        groupInsert(db, group.data(), sources.data() + unwritten, rows, channelId);
                    for (int i = 0; i < rows; ++i) {
                        if (first)
                            stored[unwritten + i].id = static_cast<int>(first + i);
                        else
                            insertOrFail(db, stored[unwritten + i], channelId);
                    }
                    unwritten += rows;
                }
            };
            // The channel's title in the records' form, made once: the records share it.
            const ItemText source(channel->title);
            int index = startIndex;
            for (FeedItem* item = start; item; item = item->Next(), ++index) {
                // Looked up again, so an item that occurs twice in the feed is stored once.
                if (item->link.isEmpty() || batch.contains(*item) || (!emptyChannel && isStored(db, channelId, *item)))
                    continue;
                RSSNews news = recordOf(*item, channel, source, now);
                batch.add(*item);
                latest = std::max(latest, item->date);
                stored.append(std::move(news));
                sources.push_back(item);
                if (chainIndexes)
                    indexes.push_back(index);
                if (stored.size() - unwritten == kRowsAtOnce)
                    writeGroup(stored.size());
            }
            writeGroup(stored.size());
            // The counts as this commit leaves them; without them the row cannot be written. A
            // channel that held nothing under this write lock holds just the rows written here,
            // none of them read: no count to ask the file for.
            if (emptyChannel) {
                total = int(stored.size());
                counted = true;
            } else {
                counted = ReadChannelCounts(channel, db, read, total);
            }
            if (counted && total > channel->totalCount.load())
                lastUpdate = now;
            if (withRow) {
                if (!counted)
                    Fail(QStringLiteral("count channel news failed!"));
                writeRefreshedRowOrFail(db, *channel, read, total, lastUpdate, latest);
            }
            transaction.Commit();
        }
        // Memory follows only a committed batch, so a rolled-back one is offered again later.
        if (counted) {
            channel->lastUpdateTime = lastUpdate;
            channel->readCount = read;
            channel->totalCount = total;
        }
        channel->lastNewsTime = latest;
        if (chainIndexes)
            chainIndexes->insert(chainIndexes->end(), indexes.begin(), indexes.end());
        if (out.isEmpty())
            out = std::move(stored);
        else
            out.append(std::move(stored));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace

bool AddNewsList(RSSNewsList& out, FeedItem* first, RSSChannels* channel)
{
    return addNews(out, first, channel, false, nullptr);
}

bool AddNewsListAndChannelRow(RSSNewsList& out, FeedItem* first, RSSChannels* channel, std::vector<int>* chainIndexes)
{
    return addNews(out, first, channel, true, chainIndexes);
}

} // namespace RSSDB

void RegisterAddNewsItemsOperation()
{
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, [](const core::DbOperationArgs& args) {
        auto* record = args.record<RssAddNewsItemsRecord>();
        if (!record)
            return core::DbStoreAnswer::failure();
        // The channel's counts and times follow its items in their commit.
        record->result = RSSDB::AddNewsListAndChannelRow(record->list, record->firstItem, record->channel,
                                                         &record->chainIndexes);
        return record->result ? core::DbStoreAnswer::success() : core::DbStoreAnswer::failure();
    });
}

} // namespace news
