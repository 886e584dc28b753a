// The library store's folder operations on RPT.db: loading the folder tree, creating, renaming,
// re-parenting and deleting folders, writing their counts, counting rows, and recomputing every
// folder's counts at start. Every call opens RPT.db for itself; failures set the process-wide
// flags of core/db_status.h and are answered with -1, false or null.
#pragma once

#include "library/bm_folders.h"

#include <QString>

#include <memory>

namespace library {

// The whole tree from RPT.db; null on failure (no tree is registered then). The root keeps its
// default title; the caller gives it its display title.
std::unique_ptr<BMFolders> LoadRptFolderTree();
// Removes every plain file of the library's Documents folder that no RPTDocument row names,
// with its resource folder, and every folder of a save that never stored its row. A missing or
// unopenable RPT.db scans nothing; a store just repaired or made new (RecoverRptDocumentFiles)
// or one without any document row deletes nothing. Called at start after a successful
// LoadRptFolderTree.
void SyncRptDocumentFiles();
// Recomputes folder_rcnt and folder_tcnt of every folder row from the documents. True when
// every count was written.
bool RptRecountFolders();

// The new folder's id, or -1 (the tree unchanged).
int RptAddFolderItem(BMFolders* parent, const QString& title);
// Writes title, counts, expanded flag and parent of the folder (only counts and flag for the
// root).
bool UpdateRptFolder(const BMFolders* folder);
// The folder id, or -1 when the move is refused or fails.
int RptMoveFolderTo(BMFolders* currentParent, int folderId, BMFolders* newParent);
// Deletes the folder with its sub-folders and their documents (rows and files).
bool RptRemoveFolderItem(BMFolders* parent, int folderId);
// Row counts of RPTFolder (root row included) and RPTDocument. Throw when RPT.db is missing or
// does not open (the database thread reports that as an exception).
int RptGetTotalFolderCounts();
int RptGetTotalDocCounts();

// The registered tree: the root that LoadRptFolderTree gave or RptLoadRootFolder registered.
// Cleared when that root is freed.
BMFolders* RptRootFolder();
// Registers the root, then loads its counts and its whole sub-tree into it. False on failure:
// the root stays registered and unchanged (freeing it clears the registration).
bool RptLoadRootFolder(BMFolders* root);
// The folder of that id in the registered tree, null when none.
BMFolders* FindRptFolder(int folderId);
BMFolders* FindRptFolderUnder(int folderId, BMFolders* folder);

} // namespace library
