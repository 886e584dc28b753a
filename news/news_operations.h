// The records that the senders of the news store's database operations pass (by address, as
// wParam of CDbThread::DoDbAction), and the registration of the operations' handlers. A handler
// calls its store function with the record's fields and writes the out fields.
#pragma once

#include "news/rss_news.h"

#include <QList>
#include <QString>

namespace news {

class RSSChannels;
class RSSFolders;

// 1025 WM_DB_UPDATE_RSS_FOLDER: wParam is the RSSFolders itself; 1026 WM_DB_UPDATE_RSS_CHANNEL
// the RSSChannels; 1030 WM_DB_SYNC_RSS_FOLDERS the folder; 1065 WM_DB_RSS_SET_NEWS_READ the news
// id itself; 1090 WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS the channel. 1155 to 1157 (the
// store counts): the address of an int that receives the count.

// 1035 WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM
struct RssAddNewsItemRecord {
    int channelId = 0;
    RSSNews* item = nullptr;
    int result = 0; // out: 1 stored
};

// 1037 WM_DB_RSS_CHANNEL_ADD_NEWS_FILE
struct RssAddNewsFileRecord {
    RSSNews* item = nullptr; // its id names the page
    const char* bytes = nullptr;
    qint64 length = 0;
    QString fileType;
    int result = 0; // out
};

// 1045 WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS
struct RssFolderNewsRecord {
    RSSFolders* folder = nullptr;
    RSSNewsList list; // out
    bool result = false;
};

// 1046 WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS
struct RssChannelNewsRecord {
    RSSChannels* channel = nullptr;
    RSSNewsList list; // out
    int limit = 0;    // 0: all
    bool result = false;
};

// 1055 WM_DB_RSS_GET_NEWS_ITEM
struct RssNewsItemRecord {
    int newsId = 0;
    RSSNews item; // out
    bool result = false;
};

// 1056 WM_DB_RSS_GET_NEWS_FILE; the extra argument may be the address of an int that receives
// RssFileDbStatus on failure.
struct RssNewsFileRecord {
    int newsId = 0;
    QString path; // out
    bool result = false;
};

// 1067 WM_DB_RSS_SET_NEWS_PRELOAD
struct RssNewsPreloadRecord {
    int newsId = 0;
    int flag = 1;
    bool result = false;
};

// 1075 WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM
struct RssDuplicateRecord {
    RSSNews* item = nullptr;
    int answer = 0; // out: 1 an equal item is stored
};

// 1093 WM_DB_RSS_REMOVE_NEWS_ITEMS, 1094 WM_DB_RSS_REMOVE_NEWS_ITEM (one id)
struct RssRemoveNewsRecord {
    QList<int> newsIds;
    bool result = false; // out: true when every row and page went
};

// 1085 WM_DB_RSS_REMOVE_FOLDER_ITEM, 1086 WM_DB_RSS_REMOVE_CHANNEL_ITEM
struct RssRemoveNodeRecord {
    RSSFolders* parent = nullptr;
    int id = 0;
    bool result = false; // out
};

// 1089 WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS
struct RssFolderRemoveAllRecord {
    RSSFolders* folder = nullptr;
    int result = -1; // out: the number of items removed, or -1
};

// 1105 WM_DB_RSS_MOVE_FOLDER_TO, 1106 WM_DB_RSS_MOVE_CHANNEL_TO
struct RssMoveNodeRecord {
    RSSFolders* source = nullptr;
    RSSFolders* target = nullptr;
    int id = 0;
    int result = -1; // out: the id, or 0 / -1
};

// 1115 WM_DB_RSS_ADD_FOLDER_ITEM
struct RssAddFolderRecord {
    RSSFolders* parent = nullptr;
    QString title;
    int result = -1; // out: the new folder id, or -1
};

// 1116 WM_DB_RSS_ADD_CHANNEL_ITEM
struct RssAddChannelRecord {
    RSSFolders* folder = nullptr;
    QString title;
    QString xmlUrl;
    QString htmlUrl;
    int result = -1; // out: the new channel id, or -1
};

// 1145 WM_DB_RSS_CLEAN_NEWS_BY_AGE (value: days), 1146 WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT (value:
// items to keep)
struct RssCleanChannelRecord {
    RSSChannels* channel = nullptr;
    int value = 0;
    int result = -1; // out: the number purged, or -1
};

// 1147 WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE (days), 1148 WM_DB_RSS_CLEAN_ALL_NEWS_BY_AMOUNT (items
// to keep per channel). The value comes first, so the record's address is the value's.
struct RssCleanAllRecord {
    int value = 0;
    int result = -1; // out
};

// 1175 WM_DB_RSS_CHANNEL_FILTER_NEWS
struct RssChannelFilterRecord {
    RSSChannels* channel = nullptr;
    QString text;
    RSSNewsList list; // out
    bool result = false;
};

// 1177 WM_DB_RSS_FOLDER_FILTER_NEWS
struct RssFolderFilterRecord {
    RSSFolders* folder = nullptr;
    QString text;
    RSSNewsList list; // out
    bool result = false;
};

// Registers the handlers of the operations above in the database thread's table; the program
// calls it once at start-up.
void RegisterNewsOperations();

} // namespace news
