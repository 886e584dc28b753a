// The records of the keyword-watch store's item operations that the watch preload runs: 1057
// (get an item), 1040 (store its page) and 1068 (set its preload flag). The watch store's
// handlers read and fill them.
#pragma once

#include "news/rss_news.h"

#include <QString>

namespace news {

// 1057 WM_DB_WATCH_GET_NEWS_ITEM
struct WatchNewsItemRecord {
    int newsId = 0;
    RSSNews item; // out
    bool result = false;
};

// 1040 WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE
struct WatchAddNewsFileRecord {
    int newsId = 0;
    const char* bytes = nullptr;
    qint64 length = 0;
    QString fileType;
    int result = 0; // out: 1 stored
};

// 1068 WM_DB_WATCH_SET_NEWS_PRELOAD
struct WatchNewsPreloadRecord {
    int newsId = 0;
    int flag = 1;
    bool result = false;
};

} // namespace news
