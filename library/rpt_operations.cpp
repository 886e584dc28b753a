/*
 * Connects the database operation codes of the library to the functions of the folder, document
 * and filter stores. A request arrives with a record that holds its arguments; the handler calls
 * the store function, writes the outcome into the record's result field and derives the
 * DbStoreAnswer from it. The folder update and the two counts differ, as they have no such result
 * field. The handlers hold no state of their own.
 */
#include "library/rpt_operations.h"

#include "core/db_operations.h"
#include "library/rpt_document_filter.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"

namespace library {

using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;
using core::RegisterDbRecordOperation;

namespace {

// The count functions throw when RPT.db is missing: the database thread shows that as an
// exception and the int stays unwritten.
void registerCount(DbOperation op, int (*count)())
{
    // The function pointer is captured by value, because the handler runs long after registerCount
    // has returned.
    core::RegisterDbOperation(op, [count](const DbOperationArgs& args) {
        const int n = count();
        // The count is taken before the target is touched, so an exception leaves the caller's int
        // as it was. A null record drops the number, but the operation still succeeds.
        if (int* out = args.record<int>())
            *out = n;
        // Reaching this line means that the count did not throw, so there is no failure left to
        // report.
        return DbStoreAnswer::success();
    });
}

} // namespace

// Has to run before any of these operations is requested, since this is where they get their
// handlers.
void RegisterLibraryOperations()
{
    // The record is the folder itself, not a struct around it, so the outcome is reported through
    // the answer alone. A null folder is turned into false by UpdateRptFolder.
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RPT_FOLDER, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(UpdateRptFolder(args.record<BMFolders>()));
    });
    RegisterDbRecordOperation<RptAddFolderRecord>(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, [](RptAddFolderRecord& r) {
        r.result = RptAddFolderItem(r.parent, r.title);
        // The result is the new folder's id or -1, so the sign decides between success and
        // failure.
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RptMoveFolderRecord>(DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, [](RptMoveFolderRecord& r) {
        r.result = RptMoveFolderTo(r.currentParent, r.folderId, r.newParent);
        // RptMoveFolderTo gives back the moved folder's id, or -1 for a refused move as well as
        // for a database error; the answer does not tell the two apart.
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RptRemoveFolderRecord>(DbOperation::WM_DB_RPT_REMOVE_FOLDER_ITEM, [](RptRemoveFolderRecord& r) {
        r.result = RptRemoveFolderItem(r.parent, r.folderId);
        // The result is a plain bool here, so it is passed on without a comparison.
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptFolderFilterRecord>(DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, [](RptFolderFilterRecord& r) {
        r.result = RptFolderFilterDoc(r.folder, r.text, r.list);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptLoadNewsItemsRecord>(DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, [](RptLoadNewsItemsRecord& r) {
        r.result = RptFolderLoadNewsItems(r.folder, r.list);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptGetNewsItemRecord>(DbOperation::WM_DB_RPT_GET_NEWS_ITEM, [](RptGetNewsItemRecord& r) {
        r.result = RptGetNewsItem(r.docId, r.item);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptAddNewsItemRecord>(DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, [](RptAddNewsItemRecord& r) {
        r.result = RptAddNewsItem(r.folder, r.item);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptMoveNewsItemRecord>(DbOperation::WM_DB_RPT_MOVE_NEWS_ITEM, [](RptMoveNewsItemRecord& r) {
        r.result = RptMoveNewsItem(r.source, r.destination, r.item);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptRemoveNewsItemsRecord>(DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, [](RptRemoveNewsItemsRecord& r) {
        r.result = RptRemoveNewsItems(r.docIds);
        return DbStoreAnswer::of(r.result);
    });
    // The counts go to 0 with the commit of the deletion, never after a failed one.
    RegisterDbRecordOperation<RptRemoveAllNewsItemsRecord>(DbOperation::WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS,
                                                           [](RptRemoveAllNewsItemsRecord& r) {
                                                               r.result = RptFolderRemoveAllNewsItems(r.folder, true, r.recursive);
                                                               return DbStoreAnswer::of(r.result);
                                                           });
    RegisterDbRecordOperation<RptCopyNewsRecord>(DbOperation::WM_DB_RPT_COPY_RPT_NEWS, [](RptCopyNewsRecord& r) {
        r.result = RptCopyRptNews(r.item, r.destination);
        return DbStoreAnswer::of(r.result);
    });
    registerCount(DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, RptGetTotalFolderCounts);
    registerCount(DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS, RptGetTotalDocCounts);
}

} // namespace library
