// The records that the senders of the watch store's database operations pass (by address, as
// wParam of CDbThread::DoDbAction), and the registration of the operations' handlers.
#pragma once

#include "news/rss_news.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace watch {

class RSSWatch;
class WatchChannels;
namespace WatchDB {
struct PrematchedWatches;
}

// 1027 WM_DB_UPDATE_WATCH_CHANNEL and 1166 WM_DB_WATCH_REMOVE_WK_ITEM: wParam is the
// WatchChannels itself.

// 1117 WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST
struct WatchAddRecord {
    RSSWatch* root = nullptr;
    QStringList keywords;
    WatchChannels* watch = nullptr; // out: the new watch, owned by the root; null on failure
};

// 1087 WM_DB_WATCH_REMOVE_CHANNEL_ITEM
struct WatchRemoveRecord {
    RSSWatch* root = nullptr;
    int watchId = 0;
    bool result = false; // out
};

// 1165 WM_DB_WATCH_ADD_WK_ITEM
struct WatchKeywordsRecord {
    WatchChannels* watch = nullptr;
    QStringList keywords;
    int result = -1; // out: the number of keywords the watch holds, or -1
};

// 1149 WM_DB_WATCH_CLEAN_NEWS_BY_AGE (value: days), 1150 WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT
// (value: items to keep)
struct WatchCleanRecord {
    WatchChannels* watch = nullptr;
    int value = 0;
    int result = -1; // out: the number of items removed, or -1
};

// 1039 WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS: the refresh hands a channel's new items, just
// stored in the news store, to the watches. Each item needs its `channel` (id and title of the
// news channel it came from) and its link; items without either are not stored.
struct WatchAddNewsItemsRecord {
    const news::RSSNewsList* items = nullptr; // in, read only
    // out: one record per stored copy, grouped by watch: storeKind 2, id the WatchNews id,
    // `watch` the watch that holds it (the shown watch's node when it is that watch).
    news::RSSNewsList result;
    WatchChannels* shownWatch = nullptr; // in: the watch the caller shows, or null
    const WatchDB::PrematchedWatches* prematched = nullptr; // in: the matches of `items`, or null
    // in: each result record holds only what the news list's row takes (title, source, times,
    // flags, id, nodes): a refresh shows its copies and asks nothing else of them.
    bool listRows = false;
    // out: every watch that received a copy, once each, in the order of `result`. Holding them
    // keeps the nodes alive even if the user deletes the watch meanwhile; use their ids for
    // anything that looks the watch up again (FindWatch).
    std::vector<std::shared_ptr<WatchChannels>> grown;
    int answer = 0; // out: 1 ran to the end, 0 stopped on a failure (result keeps what it has)
};

// 1038 WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEM: one item, optionally with its downloaded page.
struct WatchAddNewsItemRecord {
    news::RSSNews* item = nullptr;       // in/out: carries the id and watch of the last copy stored
    WatchChannels* shownWatch = nullptr; // in, or null
    qint64 pageLength = 0;               // in: 0 means no page
    const char* pageBytes = nullptr;     // in
    QString fileType;                    // in: the page's file type ("htm")
    int* storedFlag = nullptr;           // out: set to 1 when stored in at least one watch; never cleared
    int answer = 0;                      // out: 1 / 0
};

// 1091 WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS: wParam is the WatchChannels; 1125
// WM_DB_WATCH_COPY_RSS_NEWS likewise.

// 1047 WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS
struct WatchLoadNewsRecord {
    WatchChannels* watch = nullptr;
    news::RSSNewsList* items = nullptr; // out: appended, newest first
    int limit = 0;                      // 0: every item
    int result = 0;                     // out: 1 / 0
};

// 1176 WM_DB_WATCH_CHANNEL_FILTER_NEWS (watch) and 1178 WM_DB_WATCH_FOLDER_FILTER_NEWS (root)
struct WatchFilterRecord {
    WatchChannels* watch = nullptr; // 1176
    RSSWatch* root = nullptr;       // 1178
    QString text;
    news::RSSNewsList* items = nullptr; // out: appended
    int result = 0;                     // out: 1 / 0
};

// 1095 WM_DB_WATCH_REMOVE_NEWS_ITEMS
struct WatchRemoveNewsRecord {
    QList<int> ids;
    int result = 0; // out: 1 / 0
};

// 1058 WM_DB_WATCH_GET_NEWS_FILE; on failure the database thread writes WatchFileDbStatus
// (-99 no page, -98 the file could not be written, -100 SQL) to the int at `extra`.
struct WatchNewsFileRecord {
    int newsId = 0;
    QString path;   // out: the extracted file
    int result = 0; // out: 1 / 0
};

// 1151 WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AGE (days) and 1152 WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT
// (items to keep per watch)
struct WatchCleanAllRecord {
    int value = 0;
    int result = -1; // out
};

// 1158, 1159, 1160: the count of watches, of items, of preloaded items
struct WatchCountRecord {
    int result = -1; // out; -1 when it could not be counted
};

// 1066 WM_DB_WATCH_SET_NEWS_READ: wParam is the item id (posted). 1029 WM_DB_SYNC_WATCH_CHANNELS:
// no data. 1057, 1040 and 1068 use the records of news/preload_watch_records.h.

// Registers the handlers of the operations above in the database thread's table and lets the
// news store rename source channels in the watches; the program calls it once at start-up.
void RegisterWatchOperations();

} // namespace watch
