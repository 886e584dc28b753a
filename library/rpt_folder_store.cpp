/*
 * Keeps the in-memory tree of BMFolders and the RPTFolder rows of RPT.db in step. Loading reads
 * the rows parent by parent into a separate tree and hands its children to the root at the end.
 * Adding, moving and removing a folder write the database first and touch the tree after that
 * succeeded, so a failed write leaves the tree as it was. The registered root is shared state:
 * RptLoadRootFolder sets it, ForgetRptRootFolder clears it and the lookups start from it. Store
 * failures travel as Failure exceptions, which the folder operations turn into false or -1, while
 * the row counts and RptWriteFolderRow let them pass to the caller.
 */
#include "library/rpt_folder_store.h"

#include "library/rpt_document_store.h"
#include "library/rpt_store_support.h"

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <vector>

namespace library {

using store::Columns;
using store::Failure;
using store::SQLiteConnection;
using store::SQLiteResultSet;

namespace {

// Borrowed, not owned: whoever holds the root frees it. The atomic covers this pointer alone, not
// the tree behind it.
std::atomic<BMFolders*> g_root{nullptr};

// Folders deeper than this stay in the file but are not loaded: the tree is freed and walked
// recursively, and a damaged file must not be able to exhaust the stack.
constexpr int kMaxFolderDepth = 1000;

void fillFolder(const Columns& c, int row, BMFolders& folder)
{
    folder.SetTitle(c.text(row, "folder_title"));
    folder.readCount = c.integer(row, "folder_rcnt");
    folder.docCount = c.integer(row, "folder_tcnt");
    folder.expand = c.integer(row, "folder_expand") != 0;
}

// Loads every folder below `parent` (breadth of each level in row order). A folder id met a
// second time, or the root's id, is skipped so that a damaged parent chain cannot loop.
void RptLoadChildFolders(SQLiteConnection& db, int parentId, BMFolders* parent)
{
    if (!parent)
        store::Fail(QStringLiteral("The myBM pointer is null!"));
    struct Pending {
        int id;
        BMFolders* folder;
        int depth;
    };
    // An explicit stack replaces recursion, and each entry carries its own depth because the loop
    // has no call depth to go by.
    std::vector<Pending> pending{{parentId, parent, 0}};
    std::set<int> seen{1, parentId};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        SQLiteResultSet rs;
        store::RunFatalOnly(db, QStringLiteral("SELECT * FROM RPTFolder WHERE folder_parentid=%1").arg(p.id), rs);
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            const int id = c.integer(row, "folder_id");
            // For example, a root row that names itself as its parent is returned by the query for
            // parent 1 and dropped here, as 1 is in the set from the start.
            if (!seen.insert(id).second)
                continue;
            auto child = std::make_unique<BMFolders>(false, id);
            fillFolder(c, row, *child);
            // Taken before the move, since child is empty afterwards. The object itself stays at
            // the same address, so the pointer can wait on the stack; a refused child is never
            // pushed.
            BMFolders* raw = child.get();
            if (!p.folder->InsertChild(std::move(child)))
                continue;
            // The start folder has depth 0, so folders down to level 1000 are inserted, but those
            // at level 1000 are not pushed and their children are not read.
            if (p.depth + 1 < kMaxFolderDepth)
                pending.push_back({id, raw, p.depth + 1});
        }
    }
}

// Deletes the folder rows of the sub-tree and their documents' rows; the documents' files are
// collected for removal once the deletion has committed.
void RptDeleteFolderTree(SQLiteConnection& db, int folderId, std::vector<RptDocumentFiles>& files)
{
    // Needs a transaction held by the caller: a failure halfway throws with part of the rows
    // already deleted, and only a rollback brings them back.
    std::vector<int> pending{folderId};
    std::set<int> seen;
    while (!pending.empty()) {
        const int id = pending.back();
        pending.pop_back();
        // Ends the walk when damaged parent ids form a loop, such as 5 below 7 and 7 below 5.
        if (!seen.insert(id).second)
            continue;
        SQLiteResultSet rs;
        store::Run(db, QStringLiteral("DELETE FROM RPTFolder WHERE folder_id=%1").arg(id), rs);

        SQLiteResultSet docs;
        // Read before the document rows are deleted, because these rows are the source of the file
        // names.
        store::Run(db, QStringLiteral("SELECT * FROM RPTDocument WHERE doc_folderid=%1").arg(id), docs);
        const Columns d(docs);
        for (int row = 0; row < docs.rowCount(); ++row)
            files.push_back(RptDocumentFilesOf(d.text(row, "doc_Filepath"), d.text(row, "doc_Filename"),
                                               d.text(row, "doc_Filetype")));
        store::Run(db, QStringLiteral("DELETE FROM RPTDocument WHERE doc_folderid=%1").arg(id), rs);

        SQLiteResultSet children;
        // Still finds the children although the folder's own row is gone, as the parent id is
        // stored in their rows.
        store::Run(db, QStringLiteral("SELECT folder_id FROM RPTFolder WHERE folder_parentid=%1").arg(id), children);
        const Columns f(children);
        // Pushed backwards so that they are popped in row order: for children 4 and 5, 5 is pushed
        // first and 4 is handled next.
        for (int row = children.rowCount() - 1; row >= 0; --row)
            pending.push_back(f.integer(row, "folder_id"));
    }
}

// Failure is not caught here, so a store that cannot be opened is not mistaken for one with no
// rows.
int countOf(const char* sql)
{
    SQLiteConnection db;
    store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db failed!");
    SQLiteResultSet rs;
    store::Exec(db, QString::fromLatin1(sql), rs);
    return static_cast<int>(store::FirstValue(rs));
}

} // namespace

void ForgetRptRootFolder(const BMFolders* root)
{
    BMFolders* expected = const_cast<BMFolders*>(root);
    // Clears the registration only if it still names this root. If A was registered and then B,
    // freeing A compares A with B and leaves B in place.
    g_root.compare_exchange_strong(expected, nullptr);
}

BMFolders* RptRootFolder()
{
    return g_root.load();
}

bool RptLoadRootFolder(BMFolders* root)
{
    if (!root)
        return false;
    // Registered before the load, so a lookup made meanwhile already gets this root, without the
    // folders still being read.
    g_root.store(root);
    // The sub-tree is loaded aside and handed over whole, so that a failed load leaves the root
    // as it was (the library frame may keep an empty root of its own).
    BMFolders staging(false, 1);
    try {
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db failed!");
        SQLiteResultSet rs;
        store::Exec(db, QStringLiteral("SELECT * FROM RPTFolder WHERE folder_id=1"), rs);
        RptLoadChildFolders(db, 1, &staging);
        // The root's own values are applied after the sub-tree was read, so a failure there leaves
        // them untouched. Without a root row they keep their present values and the children are
        // still handed over.
        if (rs.rowCount() > 0) {
            const Columns c(rs);
            root->readCount = c.integer(0, "folder_rcnt");
            root->docCount = c.integer(0, "folder_tcnt");
            root->expand = c.integer(0, "folder_expand") != 0;
        }
    } catch (const Failure&) {
        return false;
    }
    // Each pass takes the first child out of staging, so the loop ends when staging is empty.
    while (BMFolders* child = staging.GetFirstChild())
        root->InsertChild(staging.TakeChild(child->folderId));
    return true;
}

std::unique_ptr<BMFolders> LoadRptFolderTree()
{
    auto root = std::make_unique<BMFolders>(true, 1);
    if (!RptLoadRootFolder(root.get()))
        return nullptr; // freeing the root clears the registration
    // Ownership goes to the caller, while the registration keeps pointing at the same object.
    return root;
}

int RptAddFolderItem(BMFolders* parent, const QString& title)
{
    if (!parent)
        return -1;
    auto folder = std::make_unique<BMFolders>(false);
    folder->SetTitle(title);
    try {
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect to rpt.db file failed!");
        SQLiteResultSet rs;
        // The title is bound to the placeholder and not put in by arg, so quotes or a text like
        // "%1" in it cannot change the statement.
        store::Run(db,
                   QStringLiteral("INSERT INTO RPTFolder( \t\t\t\t\t\tfolder_title, folder_rcnt, folder_tcnt, "
                                  "folder_expand, folder_parentid, folder_type) VALUES \t\t\t\t\t\t(?, %1, %2, %3, %4, 1)")
                       .arg(QString::number(folder->readCount), QString::number(folder->docCount),
                            QString::number(folder->expand ? 1 : 0), QString::number(parent->folderId)),
                   rs, {folder->title});
        // Must be read on the connection that did the insert and before another insert on it,
        // because SQLite keeps this value per connection.
        folder->folderId = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
    } catch (const Failure&) {
        return -1;
    }
    // Copied first, as folder is empty once it has been moved into the parent.
    const int id = folder->folderId;
    if (!parent->InsertChild(std::move(folder)))
        return -1;
    return id;
}

// Works on the caller's connection, so it can be part of a larger transaction. The counts are
// parameters, which lets a caller store new values before changing the folder object.
void RptWriteFolderRow(SQLiteConnection& db, const BMFolders* folder, int readCount, int docCount)
{
    SQLiteResultSet rs;
    if (folder->folderId == 1) {
        store::Run(db,
                   QStringLiteral("UPDATE RPTFolder SET folder_rcnt=%1, folder_tcnt=%2, folder_expand=%3 "
                                  "\t\t\t\t\t\t\tWHERE folder_id=%4")
                       .arg(QString::number(readCount), QString::number(docCount),
                            QString::number(folder->expand ? 1 : 0), QString::number(1)),
                   rs);
        return;
    }
    // A folder outside any tree has no parent id to write.
    if (!folder->parent)
        store::Fail(QStringLiteral("the rpt folder has no parent"));
    store::Run(db,
               QStringLiteral("UPDATE RPTFolder SET folder_title=?, folder_rcnt=%1, folder_tcnt=%2, "
                              "folder_expand=%3, folder_parentid=%4 \t\t\t\t\t\t\tWHERE folder_id=%5")
                   .arg(QString::number(readCount), QString::number(docCount),
                        QString::number(folder->expand ? 1 : 0), QString::number(folder->parent->folderId),
                        QString::number(folder->folderId)),
               rs, {folder->title});
}

bool UpdateRptFolder(const BMFolders* folder)
{
    try {
        if (!folder)
            store::Fail(QStringLiteral("the rpt folder pointer is null"));
        // Tested before the store is opened; id 1 is exempt because the root has no parent to
        // write.
        if (folder->folderId != 1 && !folder->parent)
            store::Fail(QStringLiteral("the rpt folder has no parent"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connect rpt.db failed!");
        RptWriteFolderRow(db, folder, folder->readCount, folder->docCount);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

int RptMoveFolderTo(BMFolders* currentParent, int folderId, BMFolders* newParent)
{
    if (!currentParent || !newParent || newParent == currentParent)
        return -1;
    BMFolders* folder = currentParent->FindChild(folderId);
    // Refuses targets that would break the tree: moving A into its own descendant B would make a
    // ring cut off from the root. A target that already holds this id is refused too.
    if (!folder || newParent == folder || newParent->IsDescendantOf(folder) || newParent->FindChild(folderId))
        return -1;
    {
        SQLiteConnection db;
        if (!store::OpenQuiet(db, store::RptDbFile()))
            return -1;
        SQLiteResultSet rs;
        const int code = store::Exec(
            db, QStringLiteral("UPDATE RPTFolder SET folder_parentid=%1 WHERE folder_id=%2").arg(QString::number(newParent->folderId),
                QString::number(folderId)),
            rs);
        // The tree follows the file only when the row really moved.
        if (!store::NoteResult(code))
            return -1;
    }
    std::unique_ptr<BMFolders> moved = currentParent->TakeChild(folderId);
    if (!moved)
        return -1;
    // Whatever it was before, the folder now hangs below a parent.
    moved->isRoot = false;
    newParent->InsertChild(std::move(moved));
    return folderId;
}

bool RptRemoveFolderItem(BMFolders* parent, int folderId)
{
    // Id 1 is the root, which must not be deleted; lower ids, such as the -1 of a failed add, are
    // refused as well.
    if (folderId <= 1 || !parent)
        return false;
    SQLiteConnection db;
    if (!store::OpenQuiet(db, store::RptDbFile()))
        return false;
    std::vector<RptDocumentFiles> files;
    try {
        store::Transaction transaction(db);
        RptDeleteFolderTree(db, folderId, files);
        transaction.Commit();
    } catch (const Failure&) {
        return false; // rolled back: the file and the tree keep the folder
    }
    db.Close();
    parent->RemoveChild(folderId);
    // Files go last, after the commit. If the run stops here, they are left without rows, which
    // SyncRptDocumentFiles looks for at start; the reverse order could leave rows whose files are
    // gone.
    for (const RptDocumentFiles& f : files)
        RemoveRptDocumentFiles(f);
    return true;
}

int RptGetTotalFolderCounts()
{
    return countOf("SELECT COUNT(*) FROM RPTFolder");
}

int RptGetTotalDocCounts()
{
    return countOf("SELECT COUNT(*) FROM RPTDocument");
}

bool RptRecountFolders()
{
    SQLiteConnection db;
    if (!store::OpenQuiet(db, store::RptDbFile()))
        return false;
    SQLiteResultSet folders;
    const int code = store::Exec(db, QStringLiteral("SELECT * FROM RPTFolder;"), folders);
    if (store::NoteFatal(code) || !core::IsSqlSuccess(code))
        return false;

    // The statements are collected first and then run in one transaction, so a failing update
    // stores none of the new counts. The loaded tree is not changed.
    QStringList updates;
    bool complete = true;
    const Columns c(folders);
    for (int row = 0; row < folders.rowCount(); ++row) {
        const int id = c.integer(row, "folder_id");
        SQLiteResultSet total;
        SQLiteResultSet read;
        // A count that could not be read keeps the stored one rather than writing 0.
        if (!core::IsSqlSuccess(store::Exec(db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_folderid=%1").arg(id), total)) ||
            !core::IsSqlSuccess(store::Exec(
                db, QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_folderid=%1 AND doc_isRead=1").arg(id), read))) {
            complete = false;
            continue;
        }
        // Counts the documents directly in the folder, not those of sub-folders: with 5 documents
        // of which 2 are read, folder_rcnt becomes 2 and folder_tcnt 5.
        updates << QStringLiteral("UPDATE RPTFolder SET folder_rcnt=%1, folder_tcnt=%2 WHERE folder_id=%3")
                       .arg(QString::number(store::FirstValue(read)), QString::number(store::FirstValue(total)),
                            QString::number(id));
    }
    try {
        store::Transaction transaction(db);
        for (const QString& sql : updates) {
            SQLiteResultSet rs;
            store::Run(db, sql, rs);
        }
        transaction.Commit();
    } catch (const Failure&) {
        return false;
    }
    // False when a folder was skipped above, even though the counts of the others have been
    // written.
    return complete;
}

// Looks at the direct children before going deeper and never tests the given folder itself, which
// is why FindRptFolder answers id 1 separately.
BMFolders* FindRptFolderUnder(int folderId, BMFolders* folder)
{
    if (!folder)
        return nullptr;
    if (BMFolders* hit = folder->FindChild(folderId))
        return hit;
    for (const auto& [id, child] : folder->folderMap()) {
        if (BMFolders* hit = FindRptFolderUnder(folderId, child.get()))
            return hit;
    }
    return nullptr;
}

BMFolders* FindRptFolder(int folderId)
{
    BMFolders* root = g_root.load();
    if (folderId == 1)
        return root;
    // Without a registered root this passes null, which is answered with null.
    return FindRptFolderUnder(folderId, root);
}

} // namespace library
