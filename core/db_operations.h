// The numbered operations of the database thread (the news, watch, library and credential
// stores), the catalogue of how each one reports its store's failure, and the table of handlers
// that each store fills for its own numbers when the program starts.
#pragma once

#include "core/db_status.h"
#include "platform/messages.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace core {

// Thread messages of the database thread: WM_USER plus an offset.
enum class DbOperation : std::uint32_t {
    WM_DB_UPDATE_RSS_FOLDER = 1025,
    WM_DB_UPDATE_RSS_CHANNEL = 1026,
    WM_DB_UPDATE_WATCH_CHANNEL = 1027,
    WM_DB_UPDATE_RPT_FOLDER = 1028,
    WM_DB_SYNC_WATCH_CHANNELS = 1029,
    WM_DB_SYNC_RSS_FOLDERS = 1030,
    WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM = 1035,
    WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS = 1036,
    WM_DB_RSS_CHANNEL_ADD_NEWS_FILE = 1037,
    WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEM = 1038,
    WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS = 1039,
    WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE = 1040,
    WM_DB_RPT_ADD_NEWS_ITEM = 1041,
    WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS = 1045,
    WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS = 1046,
    WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS = 1047,
    WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS = 1048,
    WM_DB_RSS_GET_NEWS_ITEM = 1055,
    WM_DB_RSS_GET_NEWS_FILE = 1056,
    WM_DB_WATCH_GET_NEWS_ITEM = 1057,
    WM_DB_WATCH_GET_NEWS_FILE = 1058,
    WM_DB_RPT_GET_NEWS_ITEM = 1059,
    WM_DB_RSS_SET_NEWS_READ = 1065,
    WM_DB_WATCH_SET_NEWS_READ = 1066,
    WM_DB_RSS_SET_NEWS_PRELOAD = 1067,
    WM_DB_WATCH_SET_NEWS_PRELOAD = 1068,
    WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM = 1075,
    WM_DB_RSS_REMOVE_FOLDER_ITEM = 1085,
    WM_DB_RSS_REMOVE_CHANNEL_ITEM = 1086,
    WM_DB_WATCH_REMOVE_CHANNEL_ITEM = 1087,
    WM_DB_RPT_REMOVE_FOLDER_ITEM = 1088,
    WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS = 1089,
    WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS = 1090,
    WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS = 1091,
    WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS = 1092,
    WM_DB_RSS_REMOVE_NEWS_ITEMS = 1093,
    WM_DB_RSS_REMOVE_NEWS_ITEM = 1094,
    WM_DB_WATCH_REMOVE_NEWS_ITEMS = 1095,
    WM_DB_RPT_REMOVE_NEWS_ITEMS = 1096,
    WM_DB_RSS_MOVE_FOLDER_TO = 1105,
    WM_DB_RSS_MOVE_CHANNEL_TO = 1106,
    WM_DB_RPT_MOVE_FOLDER_TO = 1107,
    WM_DB_RPT_MOVE_NEWS_ITEM = 1108,
    WM_DB_RSS_ADD_FOLDER_ITEM = 1115,
    WM_DB_RSS_ADD_CHANNEL_ITEM = 1116,
    WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST = 1117,
    WM_DB_RPT_ADD_FOLDER_ITEM = 1118,
    WM_DB_WATCH_COPY_RSS_NEWS = 1125,
    WM_DB_RPT_COPY_RPT_NEWS = 1126,
    WM_DB_RSS_IMPORT_OPML = 1135,
    WM_DB_RSS_IMPORT_OPML_FILE = 1136,
    WM_DB_RSS_CLEAN_NEWS_BY_AGE = 1145,
    WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT = 1146,
    WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE = 1147,
    WM_DB_RSS_CLEAN_ALL_NEWS_BY_AMOUNT = 1148,
    WM_DB_WATCH_CLEAN_NEWS_BY_AGE = 1149,
    WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT = 1150,
    WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AGE = 1151,
    WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT = 1152,
    WM_DB_RSS_GET_TOTAL_CHANNEL_COUNTS = 1155,
    WM_DB_RSS_GET_TOTAL_NEWS_COUNTS = 1156,
    WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS = 1157,
    WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS = 1158,
    WM_DB_WATCH_GET_TOTAL_NEWS_COUNTS = 1159,
    WM_DB_WATCH_GET_PRELOAD_NEWS_COUNTS = 1160,
    WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS = 1161,
    WM_DB_RPT_GET_TOTAL_DOC_COUNTS = 1162,
    WM_DB_WATCH_ADD_WK_ITEM = 1165,
    WM_DB_WATCH_REMOVE_WK_ITEM = 1166,
    WM_DB_RSS_CHANNEL_FILTER_NEWS = 1175,
    WM_DB_WATCH_CHANNEL_FILTER_NEWS = 1176,
    WM_DB_RSS_FOLDER_FILTER_NEWS = 1177,
    WM_DB_WATCH_FOLDER_FILTER_NEWS = 1178,
    WM_DB_RPT_FOLDER_FILTER_DOC = 1179,
    WM_DB_RSS_AUTH_ADD_ITEM = 1185,
    WM_DB_RSS_AUTH_DEL_ITEM = 1186,
    WM_DB_RSS_AUTH_UPDATE_ITEM = 1187,
    WM_DB_RSS_AUTH_GET_ITEM_BY_ID = 1188,
    WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL = 1189,
    WM_DB_RSS_AUTH_GET_ITEMS = 1190,
    WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG = 1191,
    WM_DB_RSS_AUTH_GET_ITEM_BY_URL = 1192,
    WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY = 1193,
    WM_DB_RSS_MIME_BACKUP_IMPORT = 1195,
};

// The status word compared with -100 after a failed store call.
enum class DbStatusOf { None, Rss, RssFile, Watch, WatchFile, Rpt };

// How an operation turns its store's answer into the caller's result and notices.
enum class DbFailureRule {
    Tested,      // failure and the status word at -100: WM_DATA_ACCESS_TIMEOUT; result 1
    Untested,    // the answer is not looked at: WM_DATA_ACCESS_TIMEOUT whenever the word is -100
    Nothing,     // neither tested nor reported
    PageRead,    // failure: result 0, the status word written to the int at `extra`
    OpmlImport,  // failure at -100: notice and result 1; other failure: result 0; no exception box
    ImportCount, // the result is the count the store answered
};

struct DbOperationInfo {
    DbOperation op;
    const char* name;        // "WM_DB_UPDATE_RSS_FOLDER"
    const char* handlerName; // the text of the exception box, "CDbThread::OnDbUpdateRssFolder"
    DbStatusOf status;
    DbFailureRule rule;
};

// Every operation, by number.
const std::vector<DbOperationInfo>& DbOperationCatalogue();
const DbOperationInfo* FindDbOperation(std::uint32_t number);
std::optional<DbFile> DbFileOf(DbStatusOf status);

// What a store handler is given: the operation, its record (wParam: a pointer to the sender's
// record, or an integer for the operations that pass one) and the extra argument of
// CDbThread::DoDbAction.
struct DbOperationArgs {
    DbOperation op{};
    platform::WParam wParam = 0;
    std::intptr_t extra = 0;

    template <class T>
    T* record() const { return reinterpret_cast<T*>(wParam); }
};

// A store's answer: whether the store function failed (false, null or negative, as the
// operation counts it), and for the OPML file import the count it answered.
struct DbStoreAnswer {
    bool failed = false;
    int count = 0;

    static DbStoreAnswer success() { return {false, 1}; }
    static DbStoreAnswer failure() { return {true, 0}; }
    static DbStoreAnswer of(bool ok) { return ok ? success() : failure(); }
    static DbStoreAnswer ofCount(int n) { return {n <= 0, n}; }
};

// A store's handler: calls the store function with the record's fields and writes the record's
// out fields. It may throw; the database thread then shows its exception notice.
using DbStoreHandler = std::function<DbStoreAnswer(const DbOperationArgs&)>;
// Runs after the handler whatever its answer (the podcast clean-up of 1147 and 1148).
using DbFollowUpHandler = std::function<void(const DbOperationArgs&)>;

// The table. Any thread; a handler registered again replaces the earlier one.
void RegisterDbOperation(DbOperation op, DbStoreHandler handler);
void RegisterDbFollowUp(DbOperation op, DbFollowUpHandler handler);
// Registers fn(Record&) for an operation whose wParam is a record; a missing one fails plainly.
template <class Record, class Fn>
void RegisterDbRecordOperation(DbOperation op, Fn fn)
{
    RegisterDbOperation(op, [fn](const DbOperationArgs& args) {
        Record* record = args.record<Record>();
        return record ? fn(*record) : DbStoreAnswer::failure();
    });
}
void UnregisterDbOperation(DbOperation op);
void UnregisterDbFollowUp(DbOperation op);
DbStoreHandler FindDbStoreHandler(DbOperation op);
DbFollowUpHandler FindDbFollowUp(DbOperation op);

} // namespace core
