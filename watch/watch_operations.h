// The records that the senders of the watch store's database operations pass (by address, as
// wParam of CDbThread::DoDbAction), and the registration of the operations' handlers.
#pragma once

#include <QStringList>

namespace watch {

class RSSWatch;
class WatchChannels;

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

// Registers the handlers of the operations above in the database thread's table and lets the
// news store rename source channels in the watches; the program calls it once at start-up.
void RegisterWatchOperations();

} // namespace watch
