// Filling a watch from the news already stored, and the watch text filter.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "watch/rss_watch.h"
#include "watch/watch_db_support.h"
#include "watch/watch_keyword_rule.h"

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
using news::store::OpenOrFail;
using news::store::Run;
using news::store::Transaction;

namespace {

// Fills a watch with matching news from the RSS database and filters stored watch items by a text.
// ImportRssNews leads the copying: CopyMatchingRssNews writes the rows within a transaction and
// notes which copies need a page, and after the commit StorePendingPages moves the pages between
// the two page databases. Copying and filtering share one scheme, in which a broad LIKE query
// fetches candidates and WatchRuleMatches has the last word. Functions answer 1 or 0, and 1 may
// also mean that there was nothing to do.
constexpr DbFile kWord = DbFile::Watch;

// Records the open failure before it throws, so the caller's catch only has to turn the Failure
// into its return value.
void requireFile(const QString& path, const char* missingText)
{
    if (!core::FileExists(path)) {
        news::store::NoteOpenFailure(path);
        Fail(QString::fromLatin1(missingText));
    }
}

// Percent signs and underscores in the text keep their LIKE meaning: "a_b" becomes "%a_b%", which
// also finds "axb". Such extra rows are sorted out by WatchRuleMatches, so a query using this
// pattern needs that second test.
QString likePattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// Counts read on the connection after the caller committed.
void recount(SQLiteConnection& db, WatchChannels* watch)
{
    int read = 0;
    int total = 0;
    if (CountChannelNews(watch, db, read, total)) {
        watch->readCount = read;
        watch->totalCount = total;
    }
}

// Declared ahead because CopyMatchingRssNews calls it before its definition further down.
int insertIfNew(RSSNews* item, WatchChannels* watch, SQLiteConnection& db, int sourceId, const QString& sourceTitle);

} // namespace

// The caller owns the transaction on the watch connection. After a 0 some copies may already be
// written and noted in the page list, so the caller must roll back and drop that list, as
// ImportRssNews does.
int CopyMatchingRssNews(SQLiteConnection& db, WatchChannels* watch, std::vector<PendingPage>& pages)
{
    try {
        if (!watch)
            Fail(QStringLiteral("watch channel is null"));
        // The two page databases are not used in this function, but the page step after the commit
        // needs them. Testing for them here stops the import before a row is copied.
        requireFile(core::RssDbPath(), "the rss.db is not exist!");
        requireFile(core::RssFileDbPath(), "the rssfile.db is not exist!");
        requireFile(core::WatchFileDbPath(), "the watchfile.db is not exist!");
        SQLiteConnection rss;
        OpenOrFail(rss, core::RssDbPath(), "the rss.db is not exist!", "connect rss.db failed!");

        QStringList keywords;
        for (const QString& k : watch->Keywords()) {
            if (!k.isEmpty())
                keywords.append(k);
        }
        if (keywords.isEmpty())
            return 1; // an empty keyword matches nothing

        // LIKE only narrows the rows (ASCII case, no word bounds); the watch rule decides.
        QStringList terms;
        // Each keyword adds two terms and two values in the same order, one for the title and one
        // for the description. Two keywords thus give four placeholders joined by OR and four
        // values.
        std::vector<SQLiteVariant> params;
        for (const QString& k : keywords) {
            terms << QStringLiteral("news_title LIKE ?") << QStringLiteral("news_desc LIKE ?");
            params.emplace_back(likePattern(k));
            params.emplace_back(likePattern(k));
        }
        SQLiteResultSet rows;
        const int rc = core::ExecuteSql(rss, QStringLiteral("SELECT * FROM RSSNews WHERE ") + terms.join(QStringLiteral(" OR ")),
                                        rows, params);
        if (news::store::NoteFatal(rc))
            Fail(QStringLiteral("DB Error!"));
        news::store::Check(rc, kWord);
        const Columns col(rows);
        for (int i = 0; i < rows.rowCount(); ++i) {
            const int newsId = col.integer(i, "news_id");
            const bool preloaded = col.integer(i, "news_isPreload") != 0;
            // The rule judges the full record and not the row from the query. A row deleted in
            // between is no error: the load succeeds and leaves the id at 0.
            RSSNews record;
            if (!news::RSSDB::LoadNewsDetail(newsId, record))
                Fail(QStringLiteral("get rss news failed!"));
            if (record.id == 0)
                continue; // the row went meanwhile
            bool selected = false;
            // One matching keyword is enough, and the loop stops there, so news that fits several
            // keywords is still copied once.
            for (const QString& k : keywords) {
                if (WatchRuleMatches(k, record)) {
                    selected = true;
                    break;
                }
            }
            if (!selected)
                continue;
            // The source channel: the loaded news tree's node, else the row's own channel id.
            const int sourceId = record.channel ? record.channel->id : col.integer(i, "news_channelid");
            const QString sourceTitle = record.channel ? record.channel->title : record.source.toString();
            // insertIfNew answers 1 both for a new copy and for a link the watch already holds,
            // but sets the id only for a new copy. Clearing it makes the test below reliable: news
            // 57 copied as item 12 gives the pair 57 and 12, while a held link leaves 0 and gives
            // no pair.
            record.id = 0;
            if (!insertIfNew(&record, watch, db, sourceId, sourceTitle))
                Fail(QStringLiteral("insert item to watch failed"));
            if (preloaded && record.id > 0)
                pages.push_back({newsId, record.id});
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// Must run after the copies have committed, because the repair at the end updates them through a
// connection of its own. Answers 0 when the pages could not be stored; the copies themselves
// remain.
int StorePendingPages(const std::vector<PendingPage>& pending)
{
    if (pending.empty())
        return 1;
    // Collected before the first step that can fail, so the repair knows every copy. The list
    // cannot be empty there, which keeps the IN clause filled.
    QList<int> unstored;
    for (const PendingPage& p : pending)
        unstored.append(p.watchId);
    try {
        SQLiteConnection news;
        OpenOrFail(news, core::RssFileDbPath(), "the rssfile.db is not exist!", "connect rssfile.db failed!");
        SQLiteConnection pages;
        OpenOrFail(pages, core::WatchFileDbPath(), "the watchfile.db is not exist!", "connect watchfile.db failed!");
        // All pages go in one transaction. A failure therefore stores none of this call's pages,
        // and the repair may clear the flag of every copy in the list.
        Transaction tx(pages, DbFile::WatchFile);
        for (const PendingPage& p : pending) {
            SQLiteResultSet page;
            Run(news, QStringLiteral("SELECT * FROM NewsFile WHERE news_id=%1").arg(p.newsId), page, {}, DbFile::RssFile);
            if (page.rowCount() == 0)
                continue; // preloaded, but its page is gone: the copy goes without
            const Columns c(page);
            SQLiteResultSet existing;
            Run(pages, QStringLiteral("SELECT * FROM WatchFile WHERE news_id=%1").arg(p.watchId), existing, {}, kWord);
            // A page already stored under this id is kept, and no second row is added for it.
            if (existing.rowCount() > 0)
                continue;
            SQLiteResultSet rs;
            Run(pages,
                QStringLiteral("INSERT INTO WatchFile(news_id, file_length, file_content, file_type) VALUES (%1, %2, ?, ?)")
                    .arg(QString::number(p.watchId), QString::number(c.int64(0, "file_length"))),
                rs, {SQLiteVariant::fromBlob(c.value(0, "file_content").toBlob()), SQLiteVariant(c.text(0, "file_type"))},
                kWord);
        }
        tx.Commit();
        return 1;
    } catch (const Failure&) {
    }
    // The copies stay; without their pages they must not claim to be preloaded.
    QStringList ids;
    for (int id : unstored)
        ids << QString::number(id);
    SQLiteConnection db;
    if (news::store::OpenQuiet(db, core::WatchDbPath())) {
        SQLiteResultSet rs;
        news::store::NoteResult(
            Exec(db, QStringLiteral("UPDATE WatchNews SET news_isPreload=0 WHERE news_id IN (%1)").arg(ids.join(QLatin1Char(','))),
                 rs),
            kWord);
    }
    return 0;
}

// Without a channel the source id is 0 and the title comes from the item itself. A null item
// passes through these two lines unharmed and is refused by insertIfNew.
int InsertNewsIfNew(RSSNews* item, WatchChannels* watch, SQLiteConnection& db)
{
    const int sourceId = item && item->channel ? item->channel->id : 0;
    const QString sourceTitle = item && item->channel ? item->channel->title : item ? item->source.toString() : QString();
    return insertIfNew(item, watch, db, sourceId, sourceTitle);
}

namespace {

// Changes the item only after its row was inserted: it then carries the new id and belongs to the
// watch. If the link is already held, the item stays as it was and the answer is still 1.
int insertIfNew(RSSNews* item, WatchChannels* watch, SQLiteConnection& db, int sourceId, const QString& sourceTitle)
{
    try {
        if (!item)
            Fail(QStringLiteral("news item is null!"));
        if (!watch)
            Fail(QStringLiteral("watch channel is null"));
        // The link alone decides what counts as the same news within a watch; a changed title or
        // text does not bring a second copy. Another watch may hold the same link.
        if (LinkStoredIn(db, watch->id, item->link))
            return 1;
        const int id = InsertWatchNewsRow(db, *item, watch->id, sourceId, sourceTitle);
        // The counts are read again once the caller has committed.
        item->id = id;
        item->watch = watch;
        item->storeKind = news::RSS_STORE_WATCH;
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

} // namespace

// Answers 0 also when the copies were committed but their pages failed, so a 0 does not mean that
// the watch is unchanged.
int ImportRssNews(WatchChannels* watch)
{
    try {
        if (!watch)
            Fail(QStringLiteral("watch channel is null"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        std::vector<PendingPage> pages;
        {
            // The block ends the transaction before the pages are stored and the counts read. A
            // throw leaves it without a commit, which takes back the copies made so far.
            Transaction tx(db, kWord);
            if (!CopyMatchingRssNews(db, watch, pages))
                Fail(QStringLiteral("Failed to copy RSS news"));
            tx.Commit();
        }
        // Pages only for copies that committed: a rolled-back copy's id comes again.
        const int paged = StorePendingPages(pages);
        // Runs whatever became of the pages, since the copied rows are in the watch either way.
        recount(db, watch);
        return paged;
    } catch (const Failure&) {
        return 0;
    }
}

// Adds to the list without clearing it, so that several watches can be gathered into one.
int FilterChannelNews(SQLiteConnection& db, WatchChannels* watch, const QString& filter, RSSNewsList& list)
{
    try {
        if (!watch)
            return 0;
        SQLiteResultSet rs;
        // The same pattern is bound twice, for the title and for the description; the parentheses
        // keep the OR from reaching items of other watches.
        Run(db,
            QStringLiteral("SELECT * FROM WatchNews WHERE news_channelid=%1 AND (news_title LIKE ? OR news_desc LIKE ?)")
                .arg(watch->id),
            rs, {SQLiteVariant(likePattern(filter)), SQLiteVariant(likePattern(filter))}, kWord);
        const Columns c(rs);
        for (int i = 0; i < rs.rowCount(); ++i) {
            RSSNews item;
            // The rule sees the fields that ReadWatchRow fills, which leave out author, subject
            // and comments.
            ReadWatchRow(c, i, item);
            item.watch = watch;
            if (WatchRuleMatches(filter, item))
                list.append(std::move(item));
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// Stops at the first watch that fails; matches from the watches before it are still in the list.
// With no watches it answers 1.
int FilterChildChannels(SQLiteConnection& db, const std::vector<std::shared_ptr<WatchChannels>>& watches,
                        const QString& filter, RSSNewsList& list)
{
    for (const auto& watch : watches) {
        if (!FilterChannelNews(db, watch.get(), filter, list))
            return 0; // "filter child channels failed!"
    }
    return 1;
}

} // namespace watch::WatchDB
