#include "library/rpt_operations.h"

#include "core/db_operations.h"
#include "library/rpt_document_filter.h"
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
    core::RegisterDbOperation(op, [count](const DbOperationArgs& args) {
        const int n = count();
        if (int* out = args.record<int>())
            *out = n;
        return DbStoreAnswer::success();
    });
}

} // namespace

void RegisterLibraryOperations()
{
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RPT_FOLDER, [](const DbOperationArgs& args) {
        return DbStoreAnswer::of(UpdateRptFolder(args.record<BMFolders>()));
    });
    RegisterDbRecordOperation<RptAddFolderRecord>(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, [](RptAddFolderRecord& r) {
        r.result = RptAddFolderItem(r.parent, r.title);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RptMoveFolderRecord>(DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, [](RptMoveFolderRecord& r) {
        r.result = RptMoveFolderTo(r.currentParent, r.folderId, r.newParent);
        return DbStoreAnswer::of(r.result >= 0);
    });
    RegisterDbRecordOperation<RptRemoveFolderRecord>(DbOperation::WM_DB_RPT_REMOVE_FOLDER_ITEM, [](RptRemoveFolderRecord& r) {
        r.result = RptRemoveFolderItem(r.parent, r.folderId);
        return DbStoreAnswer::of(r.result);
    });
    RegisterDbRecordOperation<RptFolderFilterRecord>(DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, [](RptFolderFilterRecord& r) {
        r.result = RptFolderFilterDoc(r.folder, r.text, r.list);
        return DbStoreAnswer::of(r.result);
    });
    registerCount(DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, RptGetTotalFolderCounts);
    registerCount(DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS, RptGetTotalDocCounts);
}

} // namespace library
