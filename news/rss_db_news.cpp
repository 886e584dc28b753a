// A channel's news and the operations on single items and their stored pages.
#include "news/rss_db.h"
#include "news/store_support.h"

#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/file_helpers.h"
#include "news/rss_folders.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QSaveFile>

#include <sqlite3.h>

namespace news::RSSDB {

using namespace news::store;

namespace {

// Reads, adds, flags and deletes stored items, and writes their saved pages out to temporary
// files. Item rows and page contents live in two SQLite files, so the deletions that start here
// attach the page file to the item connection and commit both together. A store function without a
// connection parameter opens its own for the call; one that is given a connection works inside
// whatever the caller has open. Failure exceptions are turned into false or -1 before they reach
// the caller. Ids and counts held in memory change only after the commit, so the tree never runs
// ahead of the store.
const char* const kRssMissing = "The RSS.db file is not exist!";
const char* const kRssOpenFailed = "Connect to rss.db failed!";

// Throws Failure when the file is missing or cannot be opened, so it belongs inside a try block;
// OpenQuiet is the counterpart that reports by its return value.
void openRss(SQLiteConnection& db)
{
    OpenOrFail(db, core::RssDbPath(), kRssMissing, kRssOpenFailed);
}

// The channel-wide page and item statements; `pages` is the same connection when RSSFile.db
// is attached to it.
void deleteNewsOfChannel(SQLiteConnection& db, SQLiteConnection& pages, int channelId)
{
    SQLiteResultSet rs;
    if (&pages == &db) {
        // The pages have to go before the items: the subquery finds them through the RSSNews rows,
        // and once those are deleted nothing would link a page to this channel.
        Run(db,
            QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (SELECT news_id FROM RSSNews WHERE news_channelid=%1)")
                .arg(channelId),
            rs, {}, DbFile::RssFile);
    } else {
        // With separate connections one statement cannot see both tables, so the ids are fetched
        // first and the pages removed one by one. The first page that fails ends the work by
        // exception, before any item row is deleted.
        Run(db, QStringLiteral("SELECT news_id FROM RSSNews WHERE news_channelid=%1").arg(channelId), rs);
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            if (!DeleteFile(c.integer(row, "news_id"), pages))
                Fail(QStringLiteral("delete page failed"));
        }
    }
    Run(db, QStringLiteral("DELETE FROM RSSNews WHERE news_channelid=%1").arg(channelId), rs);
}

// Adds to the two counters instead of setting them, so a caller can sum several channels; start
// from 0 for the counts of one. If the second query throws, totalCount has already grown, which is
// why callers pass in local copies.
void readCountsOrFail(RSSChannels* channel, SQLiteConnection& db, int& readCount, int& totalCount)
{
    // Bound, so that the kept connection's statements serve every channel.
    totalCount += static_cast<int>(CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=?"),
                                           {SQLiteVariant(channel->id)}));
    readCount += static_cast<int>(CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=? AND news_isRead=1"),
                                          {SQLiteVariant(channel->id)}));
}

// The statement carries %1 where the channel id goes. The result -1 stands for no channel, no
// connection or a failed query, and so stays distinct from a channel with 0 items.
int countOfChannel(RSSChannels* channel, const QString& sql)
{
    if (!channel)
        return -1;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return -1;
    try {
        return static_cast<int>(CountOf(db, sql.arg(channel->id)));
    } catch (const Failure&) {
        return -1;
    }
}

// True means that the statement ran, not that a row changed: an UPDATE whose id matches nothing
// still succeeds in SQLite.
bool setNewsFlag(int newsId, const QString& sql)
{
    if (newsId < 1)
        return false;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return false;
    SQLiteResultSet rs;
    return NoteResult(Exec(db, sql, rs), DbFile::Rss);
}

bool deleteNewsItems(const QList<int>& ids, bool single)
{
    if (!BothFilesExist())
        return false;
    // A single deletion insists on a usable id, while a list tolerates bad ones. The list {5, 0,
    // 7} deletes 5 and 7 and returns true; the single id 0 returns false.
    if (single && (ids.isEmpty() || ids.front() < 1))
        return false;
    if (ids.isEmpty())
        return true;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()) || !AttachPagesQuiet(db))
        return false;
    try {
        Transaction t(db);
        for (int id : ids) {
            if (id < 1)
                continue; // no such row
            // Item and page go together. One failed statement throws past the commit, so none of
            // the ids in the list is deleted for good.
            if (!DeleteNews(id, db) || !DeleteFile(id, db))
                Fail(QStringLiteral("delete failed"));
        }
        t.Commit();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace

// Opens the store and hands over to the overload that takes a connection; a limit of 0 or less
// loads the whole channel.
bool LoadNews(RSSChannels* channel, RSSNewsList& list, int limit)
{
    if (!channel)
        return false; // "invalid channel id!"
    SQLiteConnection db;
    try {
        openRss(db);
    } catch (const Failure&) {
        return false;
    }
    return LoadNews(db, channel, list, limit);
}

// Looks columns up by name, so it fits a SELECT * whatever the column order. It leaves channel and
// source to the caller, and the guid, author, subject and comment fields to LoadNewsDetail.
void ReadNewsRow(const Columns& c, int row, RSSNews& item)
{
    item.storeKind = RSS_STORE_NEWS;
    item.id = c.integer(row, "news_id");
    item.title = c.text(row, "news_title");
    item.link = c.text(row, "news_htmlURL");
    item.updateTime = c.int64(row, "news_lastUpdateTime");
    item.createTime = c.int64(row, "news_createTime");
    item.description = c.text(row, "news_desc");
    item.isRead = c.integer(row, "news_isRead") != 0;
    item.isPreload = c.integer(row, "news_isPreload") != 0;
}

// Only the columns a list shows, read straight into the records; the descriptions stay in the
// file until asked for (RSSNews::Description).
const QString& ChannelListSql()
{
    // ReadListRow reads these columns by position, 0 for news_id up to 6 for news_isPreload, so a
    // change of order here needs the same change there. Items with equal times are ordered by id,
    // which keeps the list stable between loads.
    static const QString kAll =
        QStringLiteral("SELECT news_id, news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_isRead, "
                       "news_isPreload FROM RSSNews WHERE news_channelid=? ORDER BY news_lastUpdateTime DESC, news_id ASC");
    return kAll;
}

void ReadListRow(const core::SQLiteRow& row, RSSNews& item, RSSChannels* channel, const ItemText& source,
                 NewsTextPools* pools)
{
    item.storeKind = RSS_STORE_NEWS;
    item.id = static_cast<int>(row.integer(0));
    // Straight from the row's UTF-8, without a QString in between.
    const QByteArrayView title = row.utf8(1);
    const QByteArrayView link = row.utf8(2);
    // With pools the texts are placed in storage shared by many records; without them each text is
    // created on its own.
    if (pools) {
        item.title = ItemText::fromUtf8(title.data(), title.size(), pools->titles);
        item.link = ItemText::fromUtf8(link.data(), link.size(), pools->links);
    } else {
        item.title = ItemText::fromUtf8(title.data(), title.size());
        item.link = ItemText::fromUtf8(link.data(), link.size());
    }
    item.updateTime = row.integer(3);
    item.createTime = row.integer(4);
    // The query did not fetch news_desc, so the record is marked as having its description still
    // to load; otherwise it would pass for an item with an empty one.
    item.DeferDescription();
    item.isRead = row.integer(5) != 0;
    item.isPreload = row.integer(6) != 0;
    item.channel = channel;
    item.source = source;
}

bool LoadNews(SQLiteConnection& db, RSSChannels* channel, RSSNewsList& list, int limit, NewsTextPools* pools)
{
    if (!channel)
        return false;
    // The limit is the second placeholder, so its value has to follow the channel id in the
    // parameters, and it is added only when this longer statement is used.
    static const QString kLimited = ChannelListSql() + QStringLiteral(" LIMIT ?");
    std::vector<SQLiteVariant> params{SQLiteVariant(channel->id)};
    if (limit > 0)
        params.emplace_back(limit);
    // The list may already hold records of other channels. Everything before this position is the
    // caller's, and both the reset callback and the failure path cut back to it, not to 0.
    const qsizetype start = list.size();
    const ItemText source(channel->title); // one block that all the channel's records share
    const int rc = core::ExecuteSqlRows(
        db, limit > 0 ? kLimited : ChannelListSql(), params, [&list, start] { list.resize(start); },
        [&list, channel, &source, pools](const core::SQLiteRow& row) {
            ReadListRow(row, list.emplaceBack(RSSNews::FromRow{}), channel, source, pools);
        });
    if (NoteResult(rc, DbFile::Rss))
        return true;
    list.resize(start); // a failed query hands out no part of its rows
    return false;
}

// Fetches the text that ReadListRow deferred. A row that does not exist gives true with an empty
// text, just like an item without a description; false means a bad id, a job that did not run or a
// failed query.
bool LoadNewsDescription(int newsId, QString& text)
{
    text = QString();
    if (newsId < 1)
        return false;
    bool ok = false;
    // The job runs on the database thread and writes to text and ok by reference, so both have to
    // stay alive until it is done; ok is read only after RunJob has returned.
    const bool ran = core::CDbThread::RunJob([newsId, &text, &ok] {
        SQLiteConnection db;
        if (!OpenQuiet(db, core::RssDbPath()))
            return;
        SQLiteResultSet rs;
        ok = NoteResult(Exec(db, QStringLiteral("SELECT news_desc FROM RSSNews WHERE news_id=?"), rs, {SQLiteVariant(newsId)}),
                        DbFile::Rss);
        SQLiteVariant v;
        if (ok && rs.rowCount() > 0 && rs.GetFirstValue(v))
            text = v.toText();
    });
    return ran && ok;
}

// Empties one channel in a transaction of its own and returns how many items it held, or -1 on
// failure.
int RemoveChannelNewsItems(RSSChannels* channel)
{
    if (!channel)
        return -1;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()) || !AttachPagesQuiet(db))
        return -1;
    TreeChanges after;
    int result = -1;
    try {
        Transaction t(db);
        // The connection is passed twice because the page file is attached to it, which selects
        // the single-statement deletion of the pages.
        result = RemoveChannelsNews(channel, db, db, after);
        if (result >= 0 && !t.TryCommit())
            result = -1;
    } catch (const Failure&) {
        result = -1;
    }
    // The counts in the tree are reset only once the commit has succeeded; after a failure they
    // still match the rows that remain.
    if (result >= 0)
        after.apply();
    return result;
}

// Works inside the caller's transaction and never commits. After -1 some statements may already
// have run, so the caller has to drop the transaction and must not apply the collected changes.
int RemoveChannelsNews(RSSChannels* channel, SQLiteConnection& db, SQLiteConnection& pages, TreeChanges& after)
{
    if (!channel)
        return -1;
    try {
        // Counted before the deletion, since afterwards the answer would be 0.
        const int count = static_cast<int>(
            CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(channel->id)));
        deleteNewsOfChannel(db, pages, channel->id);
        SQLiteResultSet rs;
        Run(db, QStringLiteral("UPDATE RSSChannel SET channel_rcnt=0, channel_tcnt=0 WHERE channel_id=%1").arg(channel->id),
            rs);
        // Deferred, not done here, because the caller may still fail to commit. The closure keeps
        // the bare pointer, so the channel node has to live until the changes are applied or
        // discarded.
        after.add([channel] {
            channel->readCount = 0;
            channel->totalCount = 0;
        });
        return count;
    } catch (const Failure&) {
        return -1;
    }
}

bool FilterNews(RSSChannels* channel, const QString& text, RSSNewsList& list)
{
    if (text.isEmpty())
        return false; // "The filter string is null"
    SQLiteConnection db;
    try {
        openRss(db);
    } catch (const Failure&) {
        return false;
    }
    return FilterChannelNews(db, channel, text, list); // "filter news failed"
}

int GetNewsCount(RSSChannels* channel)
{
    return countOfChannel(channel, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1"));
}

int GetReadCount(RSSChannels* channel)
{
    return countOfChannel(channel, QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1 AND news_isRead=1"));
}

// Both outputs are written only when both queries succeeded. Unlike ReadChannelCounts, it replaces
// the caller's values, because it starts from zero.
bool CountChannelNews(RSSChannels* channel, int& readCount, int& totalCount)
{
    if (!channel)
        return false;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return false;
    int read = 0;
    int total = 0;
    if (!ReadChannelCounts(channel, db, read, total))
        return false;
    readCount = read;
    totalCount = total;
    return true;
}

// Adds this channel's counts to what the caller passes in: with 3 read of 10 going in and a
// channel of 2 read of 5, 5 of 15 come out. The work is done on copies, so a failure leaves the
// running sums as they were.
bool ReadChannelCounts(RSSChannels* channel, SQLiteConnection& db, int& readCount, int& totalCount)
{
    if (!channel)
        return false;
    try {
        int read = readCount;
        int total = totalCount;
        readCountsOrFail(channel, db, read, total);
        readCount = read;
        totalCount = total;
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Stores one item and, on success, gives it its id and channel. A duplicate is reported as false,
// the same as a failure, and leaves item and channel unchanged.
bool AddNews(RSSNews* item, int channelId)
{
    if (!core::FileExists(core::RssDbPath())) {
        NoteOpenFailure(core::RssDbPath());
        return false;
    }
    if (channelId < 1 || !item || item->link.isEmpty())
        return false;
    SQLiteConnection db;
    try {
        openRss(db);
        // The channel is found before anything is written, so a failure leaves no row behind.
        RSSFolders* root = NewsTreeRoot();
        // The node in the tree is preferred to the item's own pointer, so that the new counts land
        // on the channel the program shows; the pointer serves only when the tree has no such id.
        RSSChannels* channel = root ? root->FindChannel(channelId) : nullptr;
        if (!channel)
            channel = item->channel;
        if (!channel)
            Fail(QStringLiteral("channel memory is null"));

        Transaction t(db);
        // The guid identifies an item where there is one, the link otherwise, and only within this
        // channel. The same article may therefore be stored once in each of two channels.
        const bool byGuid = !item->Guid().isEmpty();
        const QString duplicate = byGuid
            ? QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_guid=? AND news_channelid=%1")
            : QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_htmlURL=? AND news_channelid=%1");
        if (CountOf(db, duplicate.arg(channelId), {SQLiteVariant(byGuid ? item->Guid() : item->link.toString())}) != 0)
            Fail(QStringLiteral("Duplicate news item!"));
        SQLiteResultSet rs;
        // Numbers are put into the statement text, while strings from the feed are bound to the ?
        // marks, so quotes in a title cannot break the SQL. The bound values have to follow the
        // order of the ? marks, not that of all the columns.
        Run(db,
            QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                           "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                           "news_comments_link, news_comments_cnt) VALUES ( ?, ?, %1, %2, ?, %3, %4, %5, ?, ?, ?, ?, %6)")
                .arg(TimeText(item->updateTime), TimeText(item->createTime), QString::number(channelId),
                     QString::number(item->isRead ? 1 : 0), QString::number(item->isPreload ? 1 : 0),
                     QString::number(item->CommentsCount())),
            rs,
            {SQLiteVariant(item->title), SQLiteVariant(item->link), SQLiteVariant(item->description),
             SQLiteVariant(item->Guid()), SQLiteVariant(item->Author()), SQLiteVariant(item->Subject()),
             SQLiteVariant(item->CommentsLink())});
        // SQLite keeps this value per connection and the next insert replaces it, so it is taken
        // right after the INSERT.
        const int newId = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        int read = 0;
        int total = 0;
        // Read inside the transaction, so the new row is already included: a channel of 7 items
        // gives 8 here. A failed count also stops the insert from being committed.
        readCountsOrFail(channel, db, read, total);
        t.Commit();

        item->id = newId;
        item->channel = channel;
        channel->readCount = read;
        channel->totalCount = total;
        // The connection is released before UpdateChannel, which is not handed one. Its result
        // does not change the return value, as the item is already committed.
        db.Close();
        UpdateChannel(channel);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Saves a page under the id of its item; empty pages and pages without a type are refused. The
// bytes are copied into a blob and bound, so content with zero bytes is stored at its full length.
bool StoreFile(int newsId, const char* bytes, qint64 length, const QString& fileType)
{
    if (length <= 0 || !bytes || newsId < 1 || fileType.isEmpty())
        return false;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssFileDbPath()))
        return false;
    SQLiteResultSet rs;
    const int rc = Exec(db,
                        QStringLiteral("INSERT INTO NewsFile(news_id, file_length, file_content, file_type) VALUES ( %1, %2, ?, ?)")
                            .arg(QString::number(newsId), QString::number(length)),
                        rs, {SQLiteVariant::fromBlob(QByteArray(bytes, static_cast<qsizetype>(length))), SQLiteVariant(fileType)});
    return NoteResult(rc, DbFile::RssFile);
}

QString TempPageFolder()
{
    return RssFolder() + QStringLiteral("/News/temp");
}

// The id is padded to ten digits, so item 42 with type htm becomes 0000000042.htm in the temp
// folder.
QString TempPagePath(int newsId, const QString& fileType)
{
    return TempPageFolder() + QStringLiteral("/%1.%2").arg(QString::number(newsId).rightJustified(10, QLatin1Char('0')),
                                                           fileType);
}

// Writes the saved page of an item to the temp folder and returns its location; path is set only
// on success.
bool LoadFileToTemp(int newsId, QString& path)
{
    core::CreateDirectoryPath(TempPageFolder());
    if (newsId < 1)
        return false; // "a invalid newsid!"
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssFileDbPath()))
        return false;
    SQLiteResultSet rs;
    if (!NoteResult(Exec(db, QStringLiteral("SELECT * FROM NewsFile WHERE news_id=%1").arg(newsId), rs), DbFile::RssFile))
        return false;
    if (rs.rowCount() == 0) {
        // Records that there is simply no saved page, so that a caller who gets false can tell
        // this from a read that failed.
        core::DbStatusWord(DbFile::RssFile).store(core::DBSTATUS_NOT_FOUND);
        return false; // "The preload file is not exist"
    }
    const Columns c(rs);
    // The type came from a page address: only letters and digits go into the name.
    QString type = SafeFileType(c.text(0, "file_type"));
    if (type.isEmpty())
        type = QStringLiteral("htm");
    const QByteArray content = c.value(0, "file_content").toBlob();
    db.Close();

    const QString file = TempPagePath(newsId, type);
    // A file already there under this id and type is reused as it is, without comparing it with
    // the stored content.
    if (!QFile::exists(file)) {
        // Written whole or not at all: a broken write never leaves a short page behind.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            core::DbStatusWord(DbFile::RssFile).store(core::DBSTATUS_READ_FAILED);
            return false;
        }
        platform::makeFilePrivate(file);
    }
    path = file;
    return true;
}

// Fills the whole record, including the fields that lists leave out. For an id without a row it
// returns true and leaves the record untouched, so true alone does not prove that the item exists.
bool LoadNewsDetail(int newsId, RSSNews& record)
{
    if (newsId < 1)
        return false; // "invalid news id!"
    SQLiteConnection db;
    try {
        openRss(db);
        SQLiteResultSet rs;
        Run(db, QStringLiteral("SELECT * FROM RSSNews WHERE news_id=%1").arg(newsId), rs);
        if (rs.rowCount() == 0)
            return true;
        const Columns c(rs);
        ReadNewsRow(c, 0, record);
        RSSFolders* root = NewsTreeRoot();
        // When the tree does not know the channel, the one already set on the record stays, and
        // the source title is then taken from that.
        if (RSSChannels* channel = root ? root->FindChannel(c.integer(0, "news_channelid")) : nullptr)
            record.channel = channel;
        if (record.channel)
            record.source = record.channel->title;
        record.extras().guid = c.text(0, "news_guid");
        record.extras().author = c.text(0, "news_author");
        record.extras().subject = c.text(0, "news_subject");
        record.extras().commentsLink = c.text(0, "news_comments_link");
        record.SetCommentsCount(c.integer(0, "news_comments_cnt"));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool SetNewsRead(int newsId)
{
    return setNewsFlag(newsId, QStringLiteral("UPDATE RSSNews SET news_isRead=%1 WHERE news_id=%2").arg(QString::number(1),
        QString::number(newsId)));
}

bool SetNewsPreload(int newsId, int flag)
{
    return setNewsFlag(newsId, QStringLiteral("UPDATE RSSNews SET news_isPreload=%1 WHERE news_id=%2").arg(QString::number(flag),
        QString::number(newsId)));
}

// Uses the same rule as AddNews, guid first and link otherwise, within the item's channel. An item
// without a channel is looked up under id 0. False is also the answer when the store cannot be
// opened, so it is no proof that the item is new.
bool DetectDuplicateNews(const RSSNews& item)
{
    SQLiteConnection db;
    if (!OpenQuiet(db, core::RssDbPath()))
        return false;
    const int channelId = item.channel ? item.channel->id : 0;
    const bool byGuid = !item.Guid().isEmpty();
    const QString sql = byGuid
        ? QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_guid=? LIMIT 1")
        : QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_htmlURL=? LIMIT 1");
    SQLiteResultSet rs;
    Exec(db, sql.arg(channelId), rs, {SQLiteVariant(byGuid ? item.Guid() : item.link.toString())});
    return rs.rowCount() > 0;
}

bool DeleteNewsItems(const QList<int>& ids)
{
    return deleteNewsItems(ids, false);
}

bool DeleteNewsItem(int newsId)
{
    return deleteNewsItems({newsId}, true);
}

// Removes only the item row. The saved page is left to DeleteFile, and callers who need both gone
// together run the two in one transaction.
bool DeleteNews(int newsId, SQLiteConnection& db)
{
    if (newsId < 1)
        return false; // "invalid news id"
    SQLiteResultSet rs;
    return NoteResult(Exec(db, QStringLiteral("DELETE FROM RSSNews WHERE news_id=%1").arg(newsId), rs), DbFile::Rss);
}

// Takes whichever connection can see NewsFile: one opened on the page file, or an item connection
// with that file attached. An item that never had a page still gives true, since deleting no rows
// is a success.
bool DeleteFile(int newsId, SQLiteConnection& pages)
{
    if (newsId < 1)
        return false; // "invalid news id"
    SQLiteResultSet rs;
    return NoteResult(Exec(pages, QStringLiteral("DELETE FROM NewsFile WHERE news_id=%1").arg(newsId), rs), DbFile::RssFile);
}

} // namespace news::RSSDB
