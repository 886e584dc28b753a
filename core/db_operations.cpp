/*
 * Keeps two things for the numbered database operations: a fixed, sorted catalogue that says which
 * status word and failure rule belong to each number, and a changeable table of the functions that
 * carry the operations out. The catalogue is constant after construction, so its lookups take no
 * lock. The table starts empty and is filled through the Register functions; one shared mutex
 * guards both of its hashes. Lookups hand out copies of the stored functions, and nothing here
 * calls them: running a handler, then its follow-up, and applying the failure rule is left to the
 * caller. Catalogue and table are independent, so a number can be catalogued while no handler is
 * registered for it.
 */
#include "core/db_operations.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace core {

namespace {

// Rows must stay in ascending order of their number, because FindDbOperation searches them by
// bisection; a row out of place could make itself or its neighbours impossible to find. Nothing
// ties this list to the enum at compile time, so a new enumerator without a row simply yields
// nullptr from the lookup. Most rows use Tested; the exceptions are 1030 and 1166 (Untested), 1056
// and 1058 (PageRead, each on the word of a file database), 1075 (Nothing, with no status word),
// 1135 (OpmlImport) and 1136 (ImportCount). Handler names are not unique: 1186 and 1191 share one,
// so they cannot serve as a key.
const std::vector<DbOperationInfo> kCatalogue = {
    {DbOperation::WM_DB_UPDATE_RSS_FOLDER, "WM_DB_UPDATE_RSS_FOLDER", "CDbThread::OnDbUpdateRssFolder", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_UPDATE_RSS_CHANNEL, "WM_DB_UPDATE_RSS_CHANNEL", "CDbThread::OnDbUpdateRssChannel", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, "WM_DB_UPDATE_WATCH_CHANNEL", "CDbThread::OnDbUpdateWatchChannel", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_UPDATE_RPT_FOLDER, "WM_DB_UPDATE_RPT_FOLDER", "CDbThread::OnDbUpdateRptFolder", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_SYNC_WATCH_CHANNELS, "WM_DB_SYNC_WATCH_CHANNELS", "CDbThread::OnDbSyncWatchChannels", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_SYNC_RSS_FOLDERS, "WM_DB_SYNC_RSS_FOLDERS", "CDbThread::OnDbSyncRssFolders", DbStatusOf::Rss, DbFailureRule::Untested},
    {DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM, "WM_DB_RSS_CHANNEL_ADD_NEWS_ITEM", "CDbThread::OnDbRssChannelAddNewsItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, "WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS", "CDbThread::OnDbRssChannelAddNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_FILE, "WM_DB_RSS_CHANNEL_ADD_NEWS_FILE", "CDbThread::OnDbRssChannelAddNewsFile", DbStatusOf::RssFile, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEM, "WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEM", "CDbThread::OnDbWatchChannelAddNewsItem", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS, "WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS", "CDbThread::OnDbWatchChannelAddNewsItems", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE, "WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE", "CDbThread::OnDbWatchChannelAddNewsFile", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, "WM_DB_RPT_ADD_NEWS_ITEM", "CDbThread::OnDbRptAddNewsItem", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS, "WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS", "CDbThread::OnDbRssFolderLoadNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, "WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS", "CDbThread::OnDbRssChannelLoadNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS, "WM_DB_WATCH_CHANNEL_LOAD_NEWS_ITEMS", "CDbThread::OnDbWatchChannelLoadNewsItems", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, "WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS", "CDbThread::OnDbRptFolderLoadNewsItems", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_GET_NEWS_ITEM, "WM_DB_RSS_GET_NEWS_ITEM", "CDbThread::OnDbRssGetNewsItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_GET_NEWS_FILE, "WM_DB_RSS_GET_NEWS_FILE", "CDbThread::OnDbRssGetNewsFile", DbStatusOf::RssFile, DbFailureRule::PageRead},
    {DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, "WM_DB_WATCH_GET_NEWS_ITEM", "CDbThread::OnDbWatchGetNewsItem", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_GET_NEWS_FILE, "WM_DB_WATCH_GET_NEWS_FILE", "CDbThread::OnDbWatchGetNewsFile", DbStatusOf::WatchFile, DbFailureRule::PageRead},
    {DbOperation::WM_DB_RPT_GET_NEWS_ITEM, "WM_DB_RPT_GET_NEWS_ITEM", "CDbThread::OnDbRptGetNewsItem", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_SET_NEWS_READ, "WM_DB_RSS_SET_NEWS_READ", "CDbThread::OnDbRssSetNewsRead", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_SET_NEWS_READ, "WM_DB_WATCH_SET_NEWS_READ", "CDbThread::OnDbWatchSetNewsRead", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_SET_NEWS_PRELOAD, "WM_DB_RSS_SET_NEWS_PRELOAD", "CDbThread::OnDbRssSetNewsPreload", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_SET_NEWS_PRELOAD, "WM_DB_WATCH_SET_NEWS_PRELOAD", "CDbThread::OnDbWatchSetNewsPreload", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM, "WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM", "CDbThread::OnDbRssDetectDuplicateNewsItem", DbStatusOf::None, DbFailureRule::Nothing},
    {DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, "WM_DB_RSS_REMOVE_FOLDER_ITEM", "CDbThread::OnDbRssRemoveFolderItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_REMOVE_CHANNEL_ITEM, "WM_DB_RSS_REMOVE_CHANNEL_ITEM", "CDbThread::OnDbRssRemoveChannelItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, "WM_DB_WATCH_REMOVE_CHANNEL_ITEM", "CDbThread::OnDbWatchRemoveChannelItem", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_REMOVE_FOLDER_ITEM, "WM_DB_RPT_REMOVE_FOLDER_ITEM", "CDbThread::OnDbRptRemoveFolderItem", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS, "WM_DB_RSS_FOLDER_REMOVE_ALL_NEWS_ITEMS", "CDbThread::OnDbRssFolderRemoveAllNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS, "WM_DB_RSS_CHANNEL_REMOVE_ALL_NEWS_ITEMS", "CDbThread::OnDbRssChannelRemoveAllNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS, "WM_DB_WATCH_CHANNEL_REMOVE_ALL_NEWS_ITEMS", "CDbThread::OnDbWatchChannelRemoveAllNewsItems", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS, "WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS", "CDbThread::OnDbRptFolderRemoveAllNewsItems", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEMS, "WM_DB_RSS_REMOVE_NEWS_ITEMS", "CDbThread::OnDbRssRemoveNewsItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEM, "WM_DB_RSS_REMOVE_NEWS_ITEM", "CDbThread::OnDbRssRemoveNewsItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_REMOVE_NEWS_ITEMS, "WM_DB_WATCH_REMOVE_NEWS_ITEMS", "CDbThread::OnDbWatchRemoveNewsItems", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, "WM_DB_RPT_REMOVE_NEWS_ITEMS", "CDbThread::OnDbRptRemoveNewsItems", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_MOVE_FOLDER_TO, "WM_DB_RSS_MOVE_FOLDER_TO", "CDbThread::OnDbRssMoveFolderTo", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, "WM_DB_RSS_MOVE_CHANNEL_TO", "CDbThread::OnDbRssMoveChannelTo", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, "WM_DB_RPT_MOVE_FOLDER_TO", "CDbThread::OnDbRptMoveFolderTo", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_MOVE_NEWS_ITEM, "WM_DB_RPT_MOVE_NEWS_ITEM", "CDbThread::OnDbRptMoveNewsItem", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_ADD_FOLDER_ITEM, "WM_DB_RSS_ADD_FOLDER_ITEM", "CDbThread::OnDbRssAddFolderItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_ADD_CHANNEL_ITEM, "WM_DB_RSS_ADD_CHANNEL_ITEM", "CDbThread::OnDbRssAddChannelItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, "WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST", "CDbThread::OnDbWatchAddChannelItemByCList", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, "WM_DB_RPT_ADD_FOLDER_ITEM", "CDbThread::OnDbRptAddFolderItem", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_COPY_RSS_NEWS, "WM_DB_WATCH_COPY_RSS_NEWS", "CDbThread::OnDbWatchCopyRssNews", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_COPY_RPT_NEWS, "WM_DB_RPT_COPY_RPT_NEWS", "CDbThread::OnDbRptCopyRptNews", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_IMPORT_OPML, "WM_DB_RSS_IMPORT_OPML", "CDbThread::OnDbRssImportOpml", DbStatusOf::Rss, DbFailureRule::OpmlImport},
    {DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, "WM_DB_RSS_IMPORT_OPML_FILE", "CDbThread::OnDbLoadRssFolders", DbStatusOf::Rss, DbFailureRule::ImportCount},
    {DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AGE, "WM_DB_RSS_CLEAN_NEWS_BY_AGE", "CDbThread::OnDbRssCleanNewsByAge", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT, "WM_DB_RSS_CLEAN_NEWS_BY_AMOUNT", "CDbThread::OnDbRssCleanNewsByAmount", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE, "WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE", "CDbThread::OnDbRssCleanAllNewsByAge", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AMOUNT, "WM_DB_RSS_CLEAN_ALL_NEWS_BY_AMOUNT", "CDbThread::OnDbRssCleanAllNewsByAmount", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AGE, "WM_DB_WATCH_CLEAN_NEWS_BY_AGE", "CDbThread::OnDbWatchCleanNewsByAge", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, "WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT", "CDbThread::OnDbWatchCleanNewsByAmount", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AGE, "WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AGE", "CDbThread::OnDbWatchCleanAllNewsByAge", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT, "WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT", "CDbThread::OnDbWatchCleanNewsByAmount", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_GET_TOTAL_CHANNEL_COUNTS, "WM_DB_RSS_GET_TOTAL_CHANNEL_COUNTS", "CDbThread::OnDbRssGetTotalChannelCounts", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, "WM_DB_RSS_GET_TOTAL_NEWS_COUNTS", "CDbThread::OnDbRssGetTotalNewsCounts", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS, "WM_DB_RSS_GET_PRELOAD_NEWS_COUNTS", "CDbThread::OnDbRssGetPreloadNewsCounts", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS, "WM_DB_WATCH_GET_TOTAL_CHANNEL_COUNTS", "CDbThread::OnDbWatchGetTotalChannelCounts", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_GET_TOTAL_NEWS_COUNTS, "WM_DB_WATCH_GET_TOTAL_NEWS_COUNTS", "CDbThread::OnDbWatchGetTotalNewsCounts", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_GET_PRELOAD_NEWS_COUNTS, "WM_DB_WATCH_GET_PRELOAD_NEWS_COUNTS", "CDbThread::OnDbWatchGetPreloadNewsCounts", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, "WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS", "CDbThread::OnDbRptGetTotalFolderCounts", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS, "WM_DB_RPT_GET_TOTAL_DOC_COUNTS", "CDbThread::OnDbRptGetTotalDocCounts", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_ADD_WK_ITEM, "WM_DB_WATCH_ADD_WK_ITEM", "CDbThread::OnDbWatchAddWkItem", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, "WM_DB_WATCH_REMOVE_WK_ITEM", "CDbThread::OnDbWatchRemoveWkItem", DbStatusOf::Watch, DbFailureRule::Untested},
    {DbOperation::WM_DB_RSS_CHANNEL_FILTER_NEWS, "WM_DB_RSS_CHANNEL_FILTER_NEWS", "CDbThread::OnDbRssChannelFilterNews", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_CHANNEL_FILTER_NEWS, "WM_DB_WATCH_CHANNEL_FILTER_NEWS", "CDbThread::OnDbWatchChannelFilterNews", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_FOLDER_FILTER_NEWS, "WM_DB_RSS_FOLDER_FILTER_NEWS", "CDbThread::OnDbRssFolderFilterNews", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_WATCH_FOLDER_FILTER_NEWS, "WM_DB_WATCH_FOLDER_FILTER_NEWS", "CDbThread::OnDbWatchFolderFilterNews", DbStatusOf::Watch, DbFailureRule::Tested},
    {DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, "WM_DB_RPT_FOLDER_FILTER_DOC", "CDbThread::OnDbRptFolderFilterDoc", DbStatusOf::Rpt, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, "WM_DB_RSS_AUTH_ADD_ITEM", "CDbThread::OnDbRssAuthAddItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_DEL_ITEM, "WM_DB_RSS_AUTH_DEL_ITEM", "CDbThread::OnDbRssAuthDelItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, "WM_DB_RSS_AUTH_UPDATE_ITEM", "CDbThread::OnDbRssAuthUpdateItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, "WM_DB_RSS_AUTH_GET_ITEM_BY_ID", "CDbThread::OnDbRssAuthGetItemByID", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL, "WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL", "CDbThread::OnDbRssAuthGetItemByID", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_GET_ITEMS, "WM_DB_RSS_AUTH_GET_ITEMS", "CDbThread::OnDbRssAuthGetItems", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG, "WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG", "CDbThread::OnDbRssAuthDelItem", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, "WM_DB_RSS_AUTH_GET_ITEM_BY_URL", "CDbThread::OnDbRssAuthGetItemByURL", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY, "WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY", "CDbThread::OnDbRssAuthGetItemForProxy", DbStatusOf::Rss, DbFailureRule::Tested},
    {DbOperation::WM_DB_RSS_MIME_BACKUP_IMPORT, "WM_DB_RSS_MIME_BACKUP_IMPORT", "CDbThread::OnDbRssMimeBackupImport", DbStatusOf::Rss, DbFailureRule::Tested},
};

// The mutable state shared by the Register, Unregister and Find functions. Both hashes are keyed
// by the operation number, and each holds at most one function per number.
struct HandlerTable {
    // Guards both hashes. Writers take it exclusively because an insert can rehash and a remove
    // changes the buckets under a reader; readers share it. It is not recursive, so code that runs
    // while it is held must not come back into these functions.
    std::shared_mutex mutex;
    QHash<std::uint32_t, DbStoreHandler> handlers;
    // Kept apart from the handlers so that one number can own both: 1147 can have a store handler
    // and a follow-up, and removing either leaves the other in place.
    QHash<std::uint32_t, DbFollowUpHandler> followUps;
};

// Gives access to the single table, built on the first call. A function-local static is
// initialised once even when several threads arrive together, and it is ready even if a static
// initialiser in another source file registers a handler before this file's own globals exist.
HandlerTable& table()
{
    // Repeated calls within one function, first for the mutex and then for a hash, therefore reach
    // the same object.
    static HandlerTable t;
    return t;
}

// Turns an operation into the integer used both as hash key and as sort key. The enum's underlying
// type is already std::uint32_t, so the cast loses nothing.
std::uint32_t key(DbOperation op)
{
    return static_cast<std::uint32_t>(op);
}

} // namespace

// Returns a reference to the constant list itself, not a copy, so pointers and iterators into it
// stay valid while the program runs. The list is an ordinary global, unlike table(), so it should
// not be read from static initialisers of other source files.
const std::vector<DbOperationInfo>& DbOperationCatalogue()
{
    return kCatalogue;
}

// Accepts a raw number, so a value that matches no operation is a normal input and gives nullptr.
// The caller does not own the returned row and must not delete it.
const DbOperationInfo* FindDbOperation(std::uint32_t number)
{
    // Finds the first row whose number is not below the one asked for. The comparator takes the
    // row first and the number second, the argument order that lower_bound uses.
    auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), number,
                               [](const DbOperationInfo& i, std::uint32_t n) { return key(i.op) < n; });
    // The numbers have gaps, so landing on a row does not prove a match: 1031 stops at the row of
    // 1035 and is rejected here, while 1200 runs past the last row, 1195. The end test has to come
    // first, since the end iterator must not be dereferenced.
    if (it == kCatalogue.end() || key(it->op) != number)
        return nullptr;
    return &*it;
}

// Translates the catalogue's status choice into the file whose status word is meant. The result is
// empty when the operation has no such word, so callers must test it before use; 1056 leads to
// DbFile::RssFile, 1075 to nullopt.
std::optional<DbFile> DbFileOf(DbStatusOf status)
{
    // There is no default label, which lets compilers that check enum switches warn when a new
    // DbStatusOf value is not handled here.
    switch (status) {
    case DbStatusOf::Rss:
        return DbFile::Rss;
    case DbStatusOf::RssFile:
        return DbFile::RssFile;
    case DbStatusOf::Watch:
        return DbFile::Watch;
    case DbStatusOf::WatchFile:
        return DbFile::WatchFile;
    case DbStatusOf::Rpt:
        return DbFile::Rpt;
    // Leaves the switch for the shared return below, which also catches a value outside the enum.
    case DbStatusOf::None:
        break;
    }
    return std::nullopt;
}

// The handler is passed by value, so any copying of the caller's function happens before the lock
// is taken.
void RegisterDbOperation(DbOperation op, DbStoreHandler handler)
{
    std::unique_lock lock(table().mutex);
    // When the number already has a handler, the old one is destroyed here under the exclusive
    // lock. Destructors of objects it captured must therefore not call back into this table, or
    // the thread would deadlock.
    table().handlers.insert(key(op), std::move(handler));
}

// Works like RegisterDbOperation but on the second hash; it does not require a store handler to
// exist for the same number.
void RegisterDbFollowUp(DbOperation op, DbFollowUpHandler handler)
{
    std::unique_lock lock(table().mutex);
    table().followUps.insert(key(op), std::move(handler));
}

// Removing a number that was never registered does nothing. This does not wait for a handler in
// progress: a thread that has already fetched its copy can still run it after this returns, so
// whatever the handler refers to must outlive such calls.
void UnregisterDbOperation(DbOperation op)
{
    std::unique_lock lock(table().mutex);
    table().handlers.remove(key(op));
}

// Leaves the store handler of the same number registered. As there, a copy already fetched can
// still run afterwards.
void UnregisterDbFollowUp(DbOperation op)
{
    std::unique_lock lock(table().mutex);
    table().followUps.remove(key(op));
}

// Returns a copy made under the lock, which is released on return. The caller thus runs the
// handler unlocked: a slow one does not hold up registration, and a handler may itself register or
// unregister, even its own number.
DbStoreHandler FindDbStoreHandler(DbOperation op)
{
    std::shared_lock lock(table().mutex);
    // value() gives an empty function for an unknown number, and calling that throws
    // std::bad_function_call, so the caller must test it first. It also never inserts, unlike
    // operator[] on a non-const hash, which is why the shared lock is enough.
    return table().handlers.value(key(op));
}

// An empty result is the ordinary case of an operation without a follow-up, and has to be tested
// before the call just as with a store handler.
DbFollowUpHandler FindDbFollowUp(DbOperation op)
{
    std::shared_lock lock(table().mutex);
    return table().followUps.value(key(op));
}

} // namespace core
