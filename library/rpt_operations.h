// The records that the senders of the library store's database operations pass (by address, as
// wParam of CDbThread::DoDbAction), and the registration of their handlers.
#pragma once

#include "news/rss_news.h"

#include <QList>
#include <QString>

namespace library {

class BMFolders;

// 1028 WM_DB_UPDATE_RPT_FOLDER: wParam is the BMFolders itself (only read).
// 1161 WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, 1162 WM_DB_RPT_GET_TOTAL_DOC_COUNTS: the address of an
// int that receives the count (left unwritten when the store fails).

// 1118 WM_DB_RPT_ADD_FOLDER_ITEM
struct RptAddFolderRecord {
    BMFolders* parent = nullptr;
    QString title;
    int result = -1; // out: the new folder id, or -1
};

// 1107 WM_DB_RPT_MOVE_FOLDER_TO
struct RptMoveFolderRecord {
    BMFolders* currentParent = nullptr;
    BMFolders* newParent = nullptr;
    int folderId = 0;
    int result = -1; // out: the folder id, or -1
};

// 1088 WM_DB_RPT_REMOVE_FOLDER_ITEM
struct RptRemoveFolderRecord {
    BMFolders* parent = nullptr;
    int folderId = 0;
    bool result = false; // out
};

// 1179 WM_DB_RPT_FOLDER_FILTER_DOC
struct RptFolderFilterRecord {
    BMFolders* folder = nullptr;
    QString text;
    news::RSSNewsList list; // out
    bool result = false;
};

// 1048 WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS
struct RptLoadNewsItemsRecord {
    BMFolders* folder = nullptr;
    news::RSSNewsList list; // out: the folder's documents appended
    bool result = false;
};

// 1059 WM_DB_RPT_GET_NEWS_ITEM
struct RptGetNewsItemRecord {
    int docId = 0;
    news::RSSNews* item = nullptr; // filled when the row exists
    bool result = false;
};

// 1041 WM_DB_RPT_ADD_NEWS_ITEM
struct RptAddNewsItemRecord {
    BMFolders* folder = nullptr;
    news::RSSNews* item = nullptr; // out: its id and owning folder
    bool result = false;
};

// 1108 WM_DB_RPT_MOVE_NEWS_ITEM
struct RptMoveNewsItemRecord {
    BMFolders* source = nullptr;
    BMFolders* destination = nullptr;
    news::RSSNews* item = nullptr;
    bool result = false;
};

// 1096 WM_DB_RPT_REMOVE_NEWS_ITEMS
struct RptRemoveNewsItemsRecord {
    QList<int> docIds;
    bool result = false;
};

// 1092 WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS: the documents go with their files.
struct RptRemoveAllNewsItemsRecord {
    BMFolders* folder = nullptr;
    bool recursive = false;
    bool result = false;
};

// 1126 WM_DB_RPT_COPY_RPT_NEWS: `item` is a document read with 1059 and given its new title.
struct RptCopyNewsRecord {
    news::RSSNews* item = nullptr; // out: the copy's id, file name and document path
    BMFolders* destination = nullptr;
    bool result = false;
};

// Registers the handlers of the operations above in the database thread's table; the program
// calls it once at start-up.
void RegisterLibraryOperations();

} // namespace library
