// The records that the senders of the library store's database operations pass (by address, as
// wParam of CDbThread::DoDbAction), and the registration of their handlers.
#pragma once

#include "news/rss_news.h"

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

// Registers the handlers of the operations above in the database thread's table; the program
// calls it once at start-up.
void RegisterLibraryOperations();

} // namespace library
