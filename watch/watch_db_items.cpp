// The watch store's items and their stored pages.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "core/file_helpers.h"
#include "core/sqlite_execute.h"
#include "news/rss_channels.h"
#include "news/store_paths.h"
#include "news/store_support.h"
#include "platform/paths.h"
#include "watch/rss_watch.h"
#include "watch/watch_db_support.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <optional>

namespace watch::WatchDB {

using core::DbFile;
using core::SQLiteResultSet;
using core::SQLiteVariant;
using news::RSSNews;
using news::RSSNewsList;
using news::store::Columns;
using news::store::Exec;
using news::store::Fail;
using news::store::Failure;
using news::store::NoteResult;
using news::store::OpenOrFail;
using news::store::OpenQuiet;
using news::store::Run;
using news::store::TimeText;
using news::store::Transaction;

namespace {

constexpr DbFile kWord = DbFile::Watch;
constexpr DbFile kPagesWord = DbFile::WatchFile;

QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

// ---- shared with the other item files ----

void ReadWatchRow(const Columns& c, int row, RSSNews& item)
{
    item.storeKind = news::RSS_STORE_WATCH;
    item.id = c.integer(row, "news_id");
    item.title = c.text(row, "news_title");
    item.link = c.text(row, "news_htmlURL");
    item.updateTime = c.int64(row, "news_lastUpdateTime");
    item.createTime = c.int64(row, "news_createTime");
    item.description = c.text(row, "news_desc");
    item.isRead = c.integer(row, "news_isRead") != 0;
    item.isPreload = c.integer(row, "news_isPreload") != 0;
    item.source = c.text(row, "source_channel_title");
}

namespace {

constexpr int kRowValues = 14;
// The most copies one statement inserts; the rest of a batch goes in halves of that.
constexpr int kRowsAtOnce = 32;

// The insert of `rows` copies, every value bound; the texts of 1 to kRowsAtOnce rows are made
// once. The shared transaction's form is "OR FAIL": it keeps no statement journal, which in a
// savepoint would copy every page a statement touches (the rows' and their four indexes')
// before the write.
const QString& watchInsertSql(int rows = 1, bool shared = false)
{
    static const std::array<std::vector<QString>, 2> texts = [] {
        const QString head = QStringLiteral(
            " INTO WatchNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
            "news_channelid, news_isRead, news_isPreload, source_channel_id, source_channel_title, news_author, "
            "news_subject, news_comments_cnt, news_comments_link) VALUES ");
        const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        std::array<std::vector<QString>, 2> all{std::vector<QString>(kRowsAtOnce + 1),
                                                std::vector<QString>(kRowsAtOnce + 1)};
        for (int n = 1; n <= kRowsAtOnce; ++n) {
            all[0][std::size_t(n)] = core::RowsInsertSql(QStringLiteral("INSERT") + head, row, n);
            all[1][std::size_t(n)] = core::RowsInsertSql(QStringLiteral("INSERT OR FAIL") + head, row, n);
        }
        return all;
    }();
    return texts[shared ? 1 : 0][std::size_t(std::clamp(rows, 1, kRowsAtOnce))];
}

// A copy's texts in UTF-8, held until its statement has run.
struct CopyTexts {
    CopyTexts(const RSSNews& item, const QString& sourceTitle) : CopyTexts(item, news::Utf8Bytes(sourceTitle)) {}
    // The source's title made once for the copies of its channel.
    CopyTexts(const RSSNews& item, const news::Utf8Bytes& sourceTitle)
        : title(item.title),
          link(item.link),
          description(item.description),
          sourceTitle(sourceTitle),
          author(item.Author()),
          subject(item.Subject()),
          commentsLink(item.CommentsLink())
    {
    }
    news::Utf8Bytes title, link, description, sourceTitle, author, subject, commentsLink;
};

// A copy's values in the insert's order: the texts never null (as the store layer binds them),
// the numbers as integers, which the integer columns store as they store the numbers' texts.
void appendRowValues(std::vector<core::SqlValue>& values, const CopyTexts& t, const RSSNews& item, int watchId,
                     int sourceId)
{
    using V = core::SqlValue;
    values.push_back(V::utf8(t.title.view()));
    values.push_back(V::utf8(t.link.view()));
    values.push_back(V::integer(item.updateTime < 0 ? 0 : item.updateTime));
    values.push_back(V::integer(item.createTime < 0 ? 0 : item.createTime));
    values.push_back(V::utf8(t.description.view()));
    values.push_back(V::integer(watchId));
    values.push_back(V::integer(item.isRead ? 1 : 0));
    values.push_back(V::integer(item.isPreload ? 1 : 0));
    values.push_back(V::integer(sourceId));
    values.push_back(V::utf8(t.sourceTitle.view()));
    values.push_back(V::utf8(t.author.view()));
    values.push_back(V::utf8(t.subject.view()));
    values.push_back(V::integer(item.CommentsCount()));
    values.push_back(V::utf8(t.commentsLink.view()));
}

// In a shared transaction, which holds the file's write lock from its start, copies are bound
// straight from the records' bytes, with no round trip through variants. The first new row's id
// (the rows' ids follow it), or 0 when nothing of them was written: the caller inserts the
// ordinary way, which retries, logs and reports as always. A failure that ended the transaction
// fails, and so does a statement of several rows that stopped part-way with it open: the rows
// before the failed one stay, and only the caller's savepoint can take them back.
qint64 insertSharedWatchRows(SQLiteConnection& db, int rows, const std::vector<core::SqlValue>& values)
{
    return news::store::FirstRowIdOrFail(
        core::InsertRowsInTransaction(db, watchInsertSql(rows, true), rows, rows * kRowValues, values.data()), kWord,
        QStringLiteral("insert watch news failed"));
}

} // namespace

struct CopyTextCache::Impl {
    const RSSNews* first = nullptr; // the list's items, by their place in it
    std::size_t count = 0;
    std::vector<std::optional<CopyTexts>> texts;
    std::deque<CopyTexts> others; // of items from elsewhere
    // The copies of a call mostly come from one channel: its title is converted once.
    const news::RSSChannels* titled = nullptr;
    news::Utf8Bytes sourceTitle{QByteArray()};

    const CopyTexts& of(const RSSNews& item)
    {
        if (item.channel != titled) {
            titled = item.channel;
            sourceTitle = news::Utf8Bytes(item.channel->title);
        }
        const std::less<const RSSNews*> before;
        if (first && !before(&item, first) && before(&item, first + count)) {
            std::optional<CopyTexts>& made = texts[std::size_t(&item - first)];
            if (!made)
                made.emplace(item, sourceTitle);
            return *made;
        }
        return others.emplace_back(item, sourceTitle);
    }
};

CopyTextCache::CopyTextCache(const news::RSSNewsList& items) : impl(std::make_unique<Impl>())
{
    impl->first = items.constData();
    impl->count = std::size_t(items.size());
    impl->texts.resize(impl->count);
}
CopyTextCache::~CopyTextCache() = default;

std::vector<int> InsertSharedWatchNewsRows(SQLiteConnection& db, const std::vector<const RSSNews*>& items, int watchId,
                                           CopyTextCache* cache)
{
    std::vector<int> ids(items.size(), 0);
    if (!db.isShared())
        return ids;
    std::vector<core::SqlValue> values;
    values.reserve(std::size_t(kRowsAtOnce * kRowValues));
    // Without the caller's cache the texts live as long as this call.
    CopyTextCache own{news::RSSNewsList()};
    CopyTextCache::Impl& texts = cache ? *cache->impl : *own.impl;
    for (std::size_t done = 0; done < items.size();) {
        int rows = kRowsAtOnce;
        while (std::size_t(rows) > items.size() - done)
            rows /= 2;
        values.clear();
        for (int i = 0; i < rows; ++i) {
            const RSSNews& item = *items[done + std::size_t(i)];
            appendRowValues(values, texts.of(item), item, watchId, item.channel->id);
        }
        if (const qint64 first = insertSharedWatchRows(db, rows, values)) {
            for (int i = 0; i < rows; ++i)
                ids[done + std::size_t(i)] = int(first + i);
        }
        done += std::size_t(rows);
    }
    return ids;
}

int InsertWatchNewsRow(SQLiteConnection& db, const RSSNews& item, int watchId, int sourceId, const QString& sourceTitle)
{
    if (db.isShared()) {
        std::vector<core::SqlValue> values;
        values.reserve(kRowValues);
        const CopyTexts texts(item, sourceTitle);
        appendRowValues(values, texts, item, watchId, sourceId);
        if (const qint64 id = insertSharedWatchRows(db, 1, values))
            return int(id);
    }
    SQLiteResultSet rs;
    // Every value bound: one prepared statement serves every copy of a refresh.
    Run(db, watchInsertSql(),
        rs,
        {SQLiteVariant(text(item.title)), SQLiteVariant(text(item.link)), SQLiteVariant(TimeText(item.updateTime)),
         SQLiteVariant(TimeText(item.createTime)), SQLiteVariant(text(item.description)), SQLiteVariant(watchId),
         SQLiteVariant(item.isRead ? 1 : 0), SQLiteVariant(item.isPreload ? 1 : 0), SQLiteVariant(sourceId),
         SQLiteVariant(text(sourceTitle)), SQLiteVariant(text(item.Author())), SQLiteVariant(text(item.Subject())),
         SQLiteVariant(item.CommentsCount()), SQLiteVariant(text(item.CommentsLink()))},
        kWord);
    return static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
}

bool SeesStoredNews(SQLiteConnection& db)
{
    // Only in the shared transaction: elsewhere an "RSSNews" seen from Watch.db is not ours.
    return db.isShared() && db.handle() &&
           sqlite3_table_column_metadata(db.handle(), "main", "RSSNews", "news_id", nullptr, nullptr, nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
}

namespace {

// A JSON array of the ids, for json_each.
QString idListOf(const std::vector<qint64>& newsIds)
{
    QString list = QStringLiteral("[");
    for (qint64 id : newsIds) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QString::number(id);
    }
    return list + QLatin1Char(']');
}

} // namespace

QSet<QPair<qint64, int>> HeldStoredLinks(SQLiteConnection& db, const std::vector<qint64>& newsIds)
{
    QSet<QPair<qint64, int>> held;
    if (newsIds.empty())
        return held;
    // Each item's link looked up once in the link index, for every watch at once.
    news::store::Check(core::ExecuteSqlRows(
                           db,
                           QStringLiteral("SELECT n.news_id, w.news_channelid FROM main.RSSNews n JOIN WatchNews w ON "
                                          "w.news_htmlURL=n.news_htmlURL WHERE n.news_id IN (SELECT value FROM json_each(?1))"),
                           {SQLiteVariant(idListOf(newsIds))}, [&held] { held.clear(); },
                           [&held](const core::SQLiteRow& row) { held.insert({row.integer(0), int(row.integer(1))}); }),
                       kWord);
    return held;
}

std::vector<int> CopyStoredNewsRows(SQLiteConnection& db, const std::vector<const RSSNews*>& items, int watchId,
                                    const QString& sourceTitle, const QSet<QPair<qint64, int>>* heldLinks)
{
    std::vector<int> ids(items.size(), 0);
    const auto listOf = idListOf;
    std::vector<qint64> wanted;
    wanted.reserve(items.size());
    QSet<QString> links; // one statement would copy a link twice: only its first item goes in
    for (const RSSNews* item : items) {
        if (item->id < 1 || item->storeKind != news::RSS_STORE_NEWS || item->link.isEmpty() || links.contains(item->link))
            continue;
        links.insert(item->link);
        wanted.push_back(item->id);
    }
    if (wanted.empty())
        return ids;
    // The links the watch holds already get no second copy. Asked apart from the copy: a copy
    // that read its own table would have SQLite buffer every row it copies in a table of its
    // own before writing it. Looked up by link alone (the "+" keeps the planner off the watch's
    // index, which would read every item the watch holds, and takes the column's affinity with
    // it: the id, bound as text, is cast).
    std::vector<qint64> held;
    if (heldLinks) {
        for (qint64 id : wanted) {
            if (heldLinks->contains({id, watchId}))
                held.push_back(id);
        }
    } else {
        news::store::Check(core::ExecuteSqlRows(
                           db,
                           QStringLiteral("SELECT news_id FROM main.RSSNews n WHERE news_id IN (SELECT value FROM json_each(?2)) "
                                          "AND EXISTS (SELECT 1 FROM WatchNews w WHERE w.news_htmlURL=n.news_htmlURL AND "
                                          "+w.news_channelid=CAST(?1 AS INTEGER))"),
                           {SQLiteVariant(watchId), SQLiteVariant(listOf(wanted))}, [&held] { held.clear(); },
                           [&held](const core::SQLiteRow& row) { held.push_back(row.integer(0)); }),
                       kWord);
    }
    if (!held.empty()) {
        std::sort(held.begin(), held.end());
        std::erase_if(wanted, [&held](qint64 id) { return std::binary_search(held.begin(), held.end(), id); });
        if (wanted.empty())
            return ids;
    }
    std::sort(wanted.begin(), wanted.end());
    SQLiteResultSet rs;
    // The same columns and values as InsertWatchNewsRow writes from the records: the records were
    // made from these rows. In the order of the items' ids, so that the copies' ids follow it.
    Run(db,
        QStringLiteral("INSERT INTO WatchNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                       "news_channelid, news_isRead, news_isPreload, source_channel_id, source_channel_title, news_author, "
                       "news_subject, news_comments_cnt, news_comments_link) "
                       "SELECT news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, ?1, news_isRead, "
                       "news_isPreload, news_channelid, ?2, news_author, news_subject, news_comments_cnt, news_comments_link "
                       "FROM main.RSSNews WHERE news_id IN (SELECT value FROM json_each(?3)) ORDER BY news_id"),
        rs, {SQLiteVariant(watchId), SQLiteVariant(text(sourceTitle)), SQLiteVariant(listOf(wanted))}, kWord);
    const qint64 made = sqlite3_changes64(db.handle());
    if (made <= 0)
        return ids;
    QHash<qint64, int> copyOf; // item id -> copy id
    if (made == qint64(wanted.size())) {
        // Every item had its row: one statement gives its rows consecutive ids (nothing else
        // writes the file within the transaction), in the order they were read.
        const qint64 last = sqlite3_last_insert_rowid(db.handle());
        for (std::size_t i = 0; i < wanted.size(); ++i)
            copyOf.insert(wanted[i], int(last - made + 1 + qint64(i)));
    } else {
        // Some row was gone: the copies are told by their links.
        QHash<QString, int> byLink;
        const qint64 first = sqlite3_last_insert_rowid(db.handle()) - made + 1;
        news::store::Check(core::ExecuteSqlRows(
                               db, QStringLiteral("SELECT news_id, news_htmlURL FROM WatchNews WHERE news_id >= ?"),
                               {SQLiteVariant(first)}, [&byLink] { byLink.clear(); },
                               [&byLink](const core::SQLiteRow& row) { byLink.insert(row.text(1), int(row.integer(0))); }),
                           kWord);
        for (const RSSNews* item : items) {
            if (const auto it = byLink.constFind(item->link); it != byLink.constEnd() && !copyOf.contains(item->id))
                copyOf.insert(item->id, it.value());
        }
    }
    // A link twice in the list: its first item has the copy.
    QSet<QString> given;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto it = copyOf.constFind(items[i]->id);
        if (it == copyOf.constEnd() || given.contains(items[i]->link))
            continue;
        given.insert(items[i]->link);
        ids[i] = it.value();
    }
    return ids;
}

QSet<QPair<QByteArray, int>> HeldLinks(SQLiteConnection& db, const QList<QByteArray>& links)
{
    QSet<QPair<QByteArray, int>> held;
    if (links.isEmpty())
        return held;
    // Each link looked up once in the link index, for every watch at once: one prepared
    // statement stepped per link, bound from its bytes.
    static const QString sql = QStringLiteral("SELECT news_channelid FROM WatchNews WHERE news_htmlURL=?");
    sqlite3* handle = db.handle();
    sqlite3_stmt* stmt = db.TakeOrPrepareStatement(sql);
    if (!stmt) {
        news::store::Check(sqlite3_errcode(handle), kWord);
        Fail(QStringLiteral("select watch news failed"));
    }
    int rc = SQLITE_OK;
    for (const QByteArray& link : links) {
        rc = sqlite3_bind_text(stmt, 1, link.isNull() ? "" : link.constData(), int(link.size()), SQLITE_STATIC);
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            held.insert({link, sqlite3_column_int(stmt, 0)});
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE)
            break;
        sqlite3_reset(stmt);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        core::ReportSqlFailure(db, rc, sql, false);
        sqlite3_finalize(stmt);
        news::store::Check(rc & 0xff, kWord);
        Fail(QStringLiteral("select watch news failed"));
    }
    db.KeepStatement(sql, stmt);
    return held;
}

bool LinkStoredIn(SQLiteConnection& db, int watchId, const QString& link)
{
    // Looked up by link alone, whose index finds the copies of it in every watch; with the watch
    // in the query the planner takes the watch's index and reads every item the watch holds.
    bool found = false;
    const int rc = core::ExecuteSqlRows(
        db, QStringLiteral("SELECT news_channelid FROM WatchNews WHERE news_htmlURL=?"), {SQLiteVariant(text(link))},
        [&found] { found = false; },
        [&found, watchId](const core::SQLiteRow& row) { found = found || row.integer(0) == watchId; });
    news::store::Check(rc, kWord);
    return found;
}

QList<int> SelectIds(SQLiteConnection& db, const QString& sql)
{
    SQLiteResultSet rs;
    Run(db, sql, rs, {}, kWord);
    const Columns c(rs);
    QList<int> ids;
    ids.reserve(rs.rowCount());
    for (int i = 0; i < rs.rowCount(); ++i)
        ids.append(c.integer(i, "news_id"));
    return ids;
}

bool DeletePagesOf(const QList<int>& ids)
{
    if (ids.isEmpty())
        return true;
    const QString path = core::WatchFileDbPath();
    if (!core::FileExists(path))
        return true; // nothing stored to remove
    SQLiteConnection pages;
    if (!OpenQuiet(pages, path))
        return false;
    try {
        Transaction tx(pages, kPagesWord);
        for (int id : ids) {
            if (!DeleteFile(id, pages))
                Fail(QStringLiteral("delete watch file failed!"));
        }
        tx.Commit();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// ---- listing, filtering, reading ----

QString TempPageFolder()
{
    return news::RssFolder() + QStringLiteral("/Watch/temp");
}

QString TempPagePath(int newsId, const QString& fileType)
{
    return TempPageFolder() + QStringLiteral("/%1.%2").arg(QString::number(newsId).rightJustified(10, QLatin1Char('0')),
                                                           fileType);
}

int LoadNews(WatchChannels* watch, RSSNewsList& list, int limit)
{
    try {
        if (!watch)
            Fail(QStringLiteral("invalid channel id!"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        QString sql = QStringLiteral("SELECT * FROM WatchNews WHERE news_channelid=%1").arg(watch->id) +
                      QStringLiteral(" ORDER BY news_lastUpdateTime DESC, news_id ASC");
        if (limit > 0)
            sql += QStringLiteral(" LIMIT %1").arg(limit);
        SQLiteResultSet rs;
        const int rc = Exec(db, sql, rs);
        if (news::store::NoteFatal(rc))
            Fail(QStringLiteral("DB Error!"));
        if (!core::IsSqlSuccess(rc))
            return 1; // read as no rows
        const Columns c(rs);
        for (int i = 0; i < rs.rowCount(); ++i) {
            RSSNews item;
            ReadWatchRow(c, i, item);
            item.watch = watch;
            list.append(std::move(item));
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int FilterNews(WatchChannels* watch, const QString& filter, RSSNewsList& list)
{
    try {
        if (filter.isEmpty())
            Fail(QStringLiteral("The filter string is null"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        if (!FilterChannelNews(db, watch, filter, list))
            Fail(QStringLiteral("filter news failed"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int FilterAllNews(RSSWatch* root, const QString& filter, RSSNewsList& list)
{
    try {
        if (filter.isEmpty())
            Fail(QStringLiteral("The filter string is null"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The watch.db file is not exist!", "connect watch.db failed!");
        const std::vector<WatchPtr> watches = root ? root->Snapshot() : std::vector<WatchPtr>{};
        if (!FilterChildChannels(db, watches, filter, list))
            Fail(QStringLiteral("filter news failed"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int LoadNewsDetail(int newsId, RSSNews& record)
{
    try {
        if (newsId < 1)
            Fail(QStringLiteral("invalid news id!"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed");
        SQLiteResultSet rs;
        const int rc = Exec(db, QStringLiteral("SELECT * FROM WatchNews WHERE news_id=%1").arg(newsId), rs);
        if (news::store::NoteFatal(rc))
            Fail(QStringLiteral("DB Error!"));
        if (!core::IsSqlSuccess(rc) || rs.rowCount() == 0)
            return 1;
        const Columns c(rs);
        ReadWatchRow(c, 0, record);
        record.watch = FindWatchChannel(c.integer(0, "news_channelid"));
        record.extras().author = c.text(0, "news_author");
        record.extras().subject = c.text(0, "news_subject");
        record.extras().commentsLink = c.text(0, "news_comments_link");
        record.SetCommentsCount(c.integer(0, "news_comments_cnt"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// ---- inserting and deleting ----

int InsertNews(int& inserted, RSSNews* item, int watchId, news::RSSChannels* channel)
{
    inserted = 0;
    try {
        if (!core::FileExists(core::WatchDbPath())) {
            news::store::NoteOpenFailure(core::WatchDbPath());
            Fail(QStringLiteral("The Watch.db file is not exist!"));
        }
        if (watchId < 1)
            Fail(QStringLiteral("Invalid Channel id"));
        if (!item)
            Fail(QStringLiteral("news item is null!"));
        if (item->link.isEmpty())
            Fail(QStringLiteral("news HTML URL is null"));
        if (!channel)
            Fail(QStringLiteral("RSS Channel is null"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        if (LinkStoredIn(db, watchId, item->link))
            return 1;
        const int id = InsertWatchNewsRow(db, *item, watchId, channel->id, channel->title);
        item->id = id;
        item->storeKind = news::RSS_STORE_WATCH;
        if (WatchPtr owner = FindWatch(watchId)) {
            item->watch = owner.get();
            int read = 0;
            int total = 0;
            if (CountChannelNews(owner.get(), db, read, total)) {
                owner->readCount = read;
                owner->totalCount = total;
            }
        }
        inserted = 1;
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int DeleteNews(int newsId, SQLiteConnection& db)
{
    try {
        if (newsId < 1)
            Fail(QStringLiteral("invalid news id"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_id=%1").arg(newsId), rs, {}, kWord);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int DeleteFile(int newsId, SQLiteConnection& pages)
{
    try {
        if (newsId < 1)
            Fail(QStringLiteral("invalid news id"));
        SQLiteResultSet rs;
        Run(pages, QStringLiteral("DELETE FROM WatchFile WHERE news_id=%1").arg(newsId), rs, {}, kPagesWord);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int DeleteNewsItems(const QList<int>& ids)
{
    if (!core::FileExists(core::WatchDbPath())) {
        news::store::NoteOpenFailure(core::WatchDbPath());
        return 0;
    }
    if (ids.isEmpty())
        return 0;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return 0;
    // The items go first and alone: a failure keeps every item with its page. Pages of items
    // that are gone are harmless (ids are never given again) and go in a second transaction.
    try {
        Transaction tx(db, kWord);
        for (int id : ids) {
            if (!DeleteNews(id, db))
                Fail(QStringLiteral("delete watch news failed"));
        }
        tx.Commit();
    } catch (const Failure&) {
        return 0;
    }
    db.Close();
    return DeletePagesOf(ids) ? 1 : 0;
}

int RemoveChannelNews(WatchChannels* watch)
{
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    return RemoveChannelNewsRows(db, watch);
}

// ---- flags and names ----

int SetNewsRead(int newsId)
{
    if (newsId <= 0)
        return 0;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return 0;
    SQLiteResultSet rs;
    return NoteResult(Exec(db, QStringLiteral("UPDATE WatchNews SET news_isRead=%1 WHERE news_id=%2").arg(QString::number(1),
        QString::number(newsId)), rs),
                      kWord)
               ? 1
               : 0;
}

int SetNewsPreload(int newsId, int flag)
{
    if (newsId < 1)
        return 0;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return 0;
    SQLiteResultSet rs;
    return NoteResult(Exec(db, QStringLiteral("UPDATE WatchNews SET news_isPreload=%1 WHERE news_id=%2")
                                   .arg(QString::number(flag ? 1 : 0), QString::number(newsId)),
                           rs),
                      kWord)
               ? 1
               : 0;
}

bool RenameSourceChannel(news::RSSChannels* channel)
{
    try {
        if (!channel)
            Fail(QStringLiteral("RSSChannels pointer is null"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist", "connect wathc.db failed");
        // Every write-back of a channel row comes here, nearly always with the title the copies
        // already carry: rewriting them would cost a commit to the disk each time for nothing.
        bool differs = false;
        news::store::Check(core::ExecuteSqlRows(
                               db,
                               QStringLiteral("SELECT 1 FROM WatchNews WHERE source_channel_id=%1 AND source_channel_title<>? "
                                              "LIMIT 1")
                                   .arg(channel->id),
                               {SQLiteVariant(text(channel->title))}, [&differs] { differs = false; },
                               [&differs](const core::SQLiteRow&) { differs = true; }),
                           kWord);
        if (!differs)
            return true;
        SQLiteResultSet rs;
        Run(db, QStringLiteral("UPDATE WatchNews SET source_channel_title=? WHERE source_channel_id=%1").arg(channel->id), rs,
            {SQLiteVariant(text(channel->title))}, kWord);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// ---- pages ----

int StoreFile(qint64 length, int newsId, const char* bytes, const QString& fileType)
{
    try {
        if (length <= 0)
            Fail(QStringLiteral("file length less than 0!"));
        if (!bytes)
            Fail(QStringLiteral("file content is null!"));
        if (newsId < 1)
            Fail(QStringLiteral("a invalid newsid!"));
        if (fileType.isEmpty())
            Fail(QStringLiteral("file type is null"));
        SQLiteConnection pages;
        OpenOrFail(pages, core::WatchFileDbPath(), "The watchfile.db file is not exist!", "connect watchfile.db failed!");
        SQLiteResultSet rs;
        Run(pages,
            QStringLiteral("INSERT INTO WatchFile(news_id, file_length, file_content, file_type) VALUES (%1, %2, ?, ?)")
                .arg(QString::number(newsId), QString::number(length)),
            rs, {SQLiteVariant::fromBlob(QByteArray(bytes, static_cast<qsizetype>(length))), SQLiteVariant(fileType)},
            kPagesWord);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

bool ReadStoredPage(int newsId, QByteArray& content, QString& fileType)
{
    if (newsId < 1)
        return false;
    SQLiteConnection pages;
    if (!OpenQuiet(pages, core::WatchFileDbPath()))
        return false;
    SQLiteResultSet rs;
    if (!NoteResult(Exec(pages, QStringLiteral("SELECT * FROM WatchFile WHERE news_id=%1").arg(newsId), rs), kPagesWord) ||
        rs.rowCount() == 0)
        return false;
    const Columns c(rs);
    // The type came from a page address: only letters and digits go into a name.
    fileType = news::SafeFileType(c.text(0, "file_type"));
    if (fileType.isEmpty())
        fileType = QStringLiteral("htm");
    content = c.value(0, "file_content").toBlob();
    return true;
}

int LoadFileToTemp(int newsId, QString& path)
{
    platform::makePrivatePath(TempPageFolder());
    try {
        if (newsId < 1)
            Fail(QStringLiteral("a invalid newsid!"));
        SQLiteConnection pages;
        OpenOrFail(pages, core::WatchFileDbPath(), "The WatchFile.db file is not exist!", "connect watchfile.db failed!");
        SQLiteResultSet rs;
        const int rc = Exec(pages, QStringLiteral("SELECT * FROM WatchFile WHERE news_id=%1").arg(newsId), rs);
        news::store::Check(rc, kPagesWord);
        if (rs.rowCount() == 0) {
            core::DbStatusWord(kPagesWord).store(core::DBSTATUS_NOT_FOUND);
            Fail(QStringLiteral("The preload file is not exist"));
        }
        const Columns c(rs);
        QString type = news::SafeFileType(c.text(0, "file_type"));
        if (type.isEmpty())
            type = QStringLiteral("htm");
        const QByteArray content = c.value(0, "file_content").toBlob();
        pages.Close();

        const QString file = TempPagePath(newsId, type);
        if (!QFile::exists(file)) {
            // Written whole or not at all: a broken write never leaves a short page behind.
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
                core::DbStatusWord(kPagesWord).store(core::DBSTATUS_READ_FAILED);
                Fail(QStringLiteral("write temp file failed"));
            }
            platform::makeFilePrivate(file);
        }
        path = file;
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

} // namespace watch::WatchDB
