// One folder of the scrapbook library's tree in memory. A folder owns its children; the tree is
// built once from RPT.db (rpt_folder_store.h) and kept until the main window goes.
#pragma once

#include <QString>

#include <map>
#include <memory>

class QTreeWidgetItem;

namespace library {

class BMFolders {
public:
    using ChildMap = std::map<int, std::unique_ptr<BMFolders>>;

    // An empty folder titled with the default title of a root or of another folder.
    explicit BMFolders(bool rootFlag = false, int id = 0);
    virtual ~BMFolders();
    BMFolders(const BMFolders&) = delete;
    BMFolders& operator=(const BMFolders&) = delete;

    // Deletes every child with its sub-tree and empties the map.
    void DeleteChildren();
    // A null text leaves the title as it is.
    void SetTitle(const QString& text);
    // The first folder with the root flag up the parent chain; null for a detached folder.
    BMFolders* GetRoot();
    // The first child in the map's order (ascending id), null without children.
    BMFolders* GetFirstChild() const;
    // True for any folder when `ancestor` is the root, else when `ancestor` is on the parent
    // chain. A folder other than the root is not its own descendant.
    bool IsDescendantOf(const BMFolders* ancestor) const;

    // The children map, keyed by folder id.
    BMFolders* FindChild(int id) const;
    // Takes ownership; sets the child's parent. False (and the child is freed) when the id is
    // already used.
    bool InsertChild(std::unique_ptr<BMFolders> child);
    // Takes the child out of the map without freeing it; its parent is cleared.
    std::unique_ptr<BMFolders> TakeChild(int id);
    // Removes and frees the child with its sub-tree; false when there is none of that id.
    bool RemoveChild(int id);
    const ChildMap& folderMap() const { return m_children; }
    ChildMap& folderMap() { return m_children; }

    bool isRoot = false;
    QString title;
    BMFolders* parent = nullptr; // not owned
    int readCount = 0;           // read documents of this folder (sub-folders not included)
    int docCount = 0;            // documents of this folder (sub-folders not included)
    bool expand = false;         // shown expanded in the library tree
    int folderId = 0;            // RPTFolder.folder_id; the root is 1
    QTreeWidgetItem* treeItem = nullptr; // set by the library tree view

private:
    ChildMap m_children;
};

} // namespace library
