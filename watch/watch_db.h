// The store functions of the keyword watches over Watch.db and WatchFile.db in the RSS folder.
// Each call opens the files it needs and closes them again (those given a connection use it
// and leave it open); failures set the shared flags and status words and answer the failure
// result; their reasons are internal.
#pragma once

#include "core/sqlite_connection.h"

#include "news/rss_news.h"
#include "watch/watch_keyword_matcher.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace news {
class FeedItem;
class RSSChannels;
}

namespace watch {

class RSSWatch;
class WatchChannels;

namespace WatchDB {

using core::SQLiteConnection;

// ---- the tree ----

// Makes the root WatchRoot() and loads every watch with its keywords into it. 1 / 0.
int LoadTree(RSSWatch* root);
int LoadRootChannels(SQLiteConnection& db, RSSWatch* root);
int LoadChannels(SQLiteConnection& db, RSSWatch* root);

// ---- watches ----

// A new watch of the keywords, stored and filled from the stored news; it joins the root's
// map. Null when it could not be stored.
WatchChannels* AddWatch(RSSWatch* root, const QStringList& keywords);
int InsertWatch(WatchChannels* watch, int parentId);
// The default watches of the first run: one watch row and its keyword rows in one
// transaction, no model object. 1 stored, 0 failed, negative when Watch.db is missing or does
// not open.
int AddWatchWithKeywords(const QStringList& keywords);
int UpdateWatch(WatchChannels* watch);
int UpdateWatchRow(WatchChannels* watch, SQLiteConnection& db);
// Removes the watch with its items, pages and keywords; the object leaves the root's map and
// is deleted only when the rows are gone.
bool DeleteWatch(RSSWatch* root, int watchId);
int DeleteWatchRows(SQLiteConnection& db, int watchId);

// ---- keywords ----

// The number of keywords the watch now holds, or -1 (nothing stored, the list unchanged).
int AddKeywords(WatchChannels* watch, const QStringList& keywords);
// True once the rows and the list are gone; false leaves both as they were.
bool DeleteKeywords(WatchChannels* watch);

// ---- counts ----

int GetCounts(WatchChannels* watch, int& readCount, int& totalCount);
int GetNewsCount(WatchChannels* watch);
int GetReadCount(WatchChannels* watch);
// On an open connection; the outputs are left alone when a count cannot be read (then 0).
int CountChannelNews(WatchChannels* watch, SQLiteConnection& db, int& readCount, int& totalCount);

// ---- items and pages ----

// The folder where stored pages are extracted for display, and a page's name there.
QString TempPageFolder();
QString TempPagePath(int newsId, const QString& fileType);

// The items of a watch, newest first (equal times by ascending id); limit 0 lists all. 1 / 0.
int LoadNews(WatchChannels* watch, news::RSSNewsList& list, int limit);
// The items of one watch, or of every watch of the root, that hold the text. 1 / 0.
int FilterNews(WatchChannels* watch, const QString& text, news::RSSNewsList& list);
int FilterAllNews(RSSWatch* root, const QString& text, news::RSSNewsList& list);
// One item by id; no row leaves the record alone and still answers 1.
int LoadNewsDetail(int newsId, news::RSSNews& record);
// Stores a copy of the item in the watch unless the watch holds its link already (then 1 with
// `inserted` 0). On insertion the item carries the new id, the watch and store kind 2, and the
// watch's counts are read again.
int InsertNews(int& inserted, news::RSSNews* item, int watchId, news::RSSChannels* channel);
int DeleteNews(int newsId, SQLiteConnection& db);
// One stored page, on an open WatchFile.db connection.
int DeleteFile(int newsId, SQLiteConnection& pages);
// The items, then their pages, each in a transaction of its own. 1 / 0 (0 for an empty list).
int DeleteNewsItems(const QList<int>& ids);
// Every item of the watch: the count it held, or -1.
int RemoveChannelNews(WatchChannels* watch);
int SetNewsRead(int newsId);
int SetNewsPreload(int newsId, int flag);
// Gives every stored item copied from the channel the channel's current title.
bool RenameSourceChannel(news::RSSChannels* channel);
int StoreFile(qint64 length, int newsId, const char* bytes, const QString& fileType);
// Writes the item's stored page into the temporary page folder (once; later calls reuse the
// file) and hands back its path. 1 / 0, with WatchFileDbStatus -99 (no page), -98 (not
// written) or -100 (SQL).
int LoadFileToTemp(int newsId, QString& path);
// The stored page itself, for the page scheme of the item view. False when there is none.
bool ReadStoredPage(int newsId, QByteArray& content, QString& fileType);

// ---- filling a watch from the stored news, and the text filter ----

// A page to copy from RSSFile.db once the copy that it belongs to has committed.
struct PendingPage {
    int newsId = 0;  // in RSS.db
    int watchId = 0; // the copy's WatchNews id
};

// Copies the stored news that match the watch's keywords into it, inside the caller's
// transaction on its Watch.db connection; the pages of new preloaded copies are handed back
// for StorePendingPages after the caller committed. 1 / 0.
int CopyMatchingRssNews(SQLiteConnection& db, WatchChannels* watch, std::vector<PendingPage>& pages);
// Copies the pages in one WatchFile.db transaction. A copy whose page could not be written is
// no longer marked preloaded. 1 / 0.
int StorePendingPages(const std::vector<PendingPage>& pages);
int InsertNewsIfNew(news::RSSNews* item, WatchChannels* watch, SQLiteConnection& db);
// WM_DB_WATCH_COPY_RSS_NEWS: fills an existing watch after its keywords changed. 1 / 0.
int ImportRssNews(WatchChannels* watch);
int FilterChannelNews(SQLiteConnection& db, WatchChannels* watch, const QString& text, news::RSSNewsList& list);
int FilterChildChannels(SQLiteConnection& db, const std::vector<std::shared_ptr<WatchChannels>>& watches,
                        const QString& text, news::RSSNewsList& list);

// ---- matching new items ----

// Which items each watch of a snapshot takes, decided before the store is asked (matches as
// MatchItemsToWatches gives them, for the items in their order). The store takes them only for
// the watches still in the root with the keywords matched; it matches the others itself.
struct PrematchedWatches {
    std::vector<std::shared_ptr<WatchChannels>> watches;
    std::vector<QStringList> keywords;           // one list per watch, as matched
    std::vector<std::vector<ItemMatch>> matches; // one list per watch
};

// The refresh's matching, done where the feeds are read and not on the database thread: the
// automaton over the watches' keywords is built again only when they changed.
class RefreshPrematcher {
public:
    RefreshPrematcher();
    ~RefreshPrematcher();
    // The items of the parsed chain against the watches as they are now; null without watches.
    std::shared_ptr<PrematchedWatches> Match(const news::FeedItem* first);

private:
    std::vector<QStringList> m_keywords;
    std::unique_ptr<WatchesKeywordMatcher> m_matcher;
};

// The refresh's new items into every watch of the root they match: one result record per
// stored copy, whose watch `grown` holds. 1 / 0. With `prematched` (decided for these items)
// the matches of the watches it saw are taken from it; a watch deleted since gets nothing, and
// one added or given other keywords since is matched here. Run where the watches are added and
// deleted (the database thread). With `listRows` each copy's record holds only what the news
// list's row takes of it.
int AddMatchingNewsList(const news::RSSNewsList& items, news::RSSNewsList& result, WatchChannels* shownWatch,
                        std::vector<std::shared_ptr<WatchChannels>>* grown = nullptr,
                        const PrematchedWatches* prematched = nullptr, bool listRows = false);
int AddMatchingNews(news::RSSNews* item, WatchChannels* shownWatch, int* storedFlag);
int AddMatchingNewsWithFiles(news::RSSNews* item, WatchChannels* shownWatch, qint64 length, const char* bytes,
                             const QString& fileType, int* storedFlag);

// ---- items stored ahead of their copies ----

// A refresh stores a channel's items and their watch copies in two commits. Before its first
// store it marks how far RSS.db's items have gone (PendingMatchMarkPath), and the mark goes once
// every refresh of ours has ended with everything it stored matched. A refresh that begins while
// none of ours runs first matches again the items after a mark left behind (a kill, a stop, a
// failed match); copies already stored are known by their links. Begin answers the copies that
// catch-up stored, or -1 when it failed (the mark stays). On the database thread.
int BeginRefreshStores();
void EndRefreshStores(bool everythingMatched);
// The watch counts read from the store are read again at their next use (a shared commit
// that failed took copies with it that the counts had taken in).
void ForgetCountedWatches();
QString PendingMatchMarkPath();
// Every stored item with an id above lastId into the watches it matches: the copies stored, or -1.
int MatchStoredNewsAfter(qint64 lastId);

// ---- clean-up and counts ----

int CleanChannelNewsByAge(WatchChannels* watch, int days);
int CleanChannelNewsByCount(WatchChannels* watch, int keep);
int CleanNewsByAge(int days);
int CleanNewsByCount(int keep);
int RemoveChannelNewsRows(SQLiteConnection& db, WatchChannels* watch);
int UpdateAllCounts();
int CountWatches();
int CountAllNews();
int CountPreloadedNews();
int InsertKeyword(SQLiteConnection& db, int watchId, const QString& keyword);

} // namespace WatchDB

} // namespace watch
