// The library tree and the library folder picker (see tree_fill.h). The library store's folders
// are read through LibraryFolderAccess: the primary template expects title, docCount, expand
// and folderMap() (id -> owning pointer). A store whose names differ specialises it for its
// folder type. Library children sort by label without regard to case.
#pragma once

#include "ui/tree_fill.h"

#include <QScrollBar>
#include <QTreeWidget>

namespace coreui {

template <class Folder>
struct LibraryFolderAccess {
    static QString title(const Folder& folder) { return folder.title; }
    static int documentCount(const Folder& folder) { return int(folder.docCount); }
    static bool expanded(const Folder& folder) { return folder.expand != 0; }
    template <class Fn>
    static void forEachChild(Folder& folder, Fn&& fn)
    {
        for (auto& entry : folder.folderMap())
            fn(&*entry.second);
    }
};

template <class Folder>
QString LibraryFolderLabel(const Folder& folder)
{
    using A = LibraryFolderAccess<Folder>;
    return DocumentCountLabel(A::title(folder), A::documentCount(folder));
}

// Case-insensitive comparison of the titles, for the library dialogs and views.
template <class Folder>
int CompareTreeTitles(const Folder* folder1, const Folder* folder2)
{
    using A = LibraryFolderAccess<Folder>;
    return QString::compare(A::title(*folder1), A::title(*folder2), Qt::CaseInsensitive);
}

template <class Folder>
TreeNodeItem* AddLibraryTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, Folder* folder, const QString& label)
{
    return AddTreeItem(tree, parent, folder, TREE_NODE_LIBRARY_FOLDER, label, TREE_IMAGE_LIBRARY_FOLDER);
}

template <class Folder>
Folder* LibraryFolderOf(const QTreeWidgetItem* item)
{
    if (NodeKindOf(item) != TREE_NODE_LIBRARY_FOLDER)
        return nullptr;
    return static_cast<Folder*>(const_cast<void*>(NodeOf(item)));
}

// Inserts every child folder with its sub-tree, storing each item, then sorts the item's
// children and expands it when the folder's flag is set.
template <class Folder>
void InsertLibraryChildItems(QTreeWidget* tree, Folder* folder, QTreeWidgetItem* folderItem)
{
    LibraryFolderAccess<Folder>::forEachChild(*folder, [&](Folder* child) {
        TreeNodeItem* item = AddLibraryTreeItem(tree, folderItem, child, LibraryFolderLabel(*child));
        RememberTreeItem(tree, item);
        InsertLibraryChildItems(tree, child, item);
    });
    SortTreeChildren(tree, folderItem);
    if (LibraryFolderAccess<Folder>::expanded(*folder))
        folderItem->setExpanded(true);
}

template <class Folder>
QTreeWidgetItem* FillLibraryTree(QTreeWidget* tree, Folder* root)
{
    TreeNodeItem* rootItem = AddLibraryTreeItem(tree, nullptr, root, LibraryFolderLabel(*root));
    RememberTreeItem(tree, rootItem);
    InsertLibraryChildItems(tree, root, rootItem);
    rootItem->setExpanded(true);
    tree->verticalScrollBar()->setValue(0);
    return rootItem;
}

// Null when the parent has no item.
template <class Folder>
QTreeWidgetItem* InsertLibraryFolderUnder(QTreeWidget* tree, Folder* parentFolder, Folder* folder)
{
    QTreeWidgetItem* parentItem = TreeItemOf(tree, parentFolder);
    if (!parentItem)
        return nullptr;
    TreeNodeItem* item = AddLibraryTreeItem(tree, parentItem, folder, LibraryFolderLabel(*folder));
    RememberTreeItem(tree, item);
    InsertLibraryChildItems(tree, folder, item);
    SortTreeChildren(tree, parentItem);
    if (LibraryFolderAccess<Folder>::expanded(*folder))
        item->setExpanded(true);
    return item;
}

template <class Folder>
void RelabelLibraryFolderItem(Folder* folder, QTreeWidget* tree)
{
    if (QTreeWidgetItem* item = TreeItemOf(tree, folder))
        item->setText(0, LibraryFolderLabel(*folder));
}

template <class Folder>
void InsertLibraryFolderPickerItems(QTreeWidget* tree, Folder* folder, QTreeWidgetItem* folderItem,
                                    const Folder* select, QTreeWidgetItem** selected)
{
    LibraryFolderAccess<Folder>::forEachChild(*folder, [&](Folder* child) {
        QTreeWidgetItem* item = AddLibraryTreeItem(tree, folderItem, child, LibraryFolderAccess<Folder>::title(*child));
        if (child == select && selected)
            *selected = item;
        InsertLibraryFolderPickerItems(tree, child, item, select, selected);
    });
    SortTreeChildren(tree, folderItem);
    folderItem->setExpanded(true);
}

template <class Folder>
QTreeWidgetItem* FillLibraryFolderPicker(Folder* root, QTreeWidget* tree, const Folder* select)
{
    QTreeWidgetItem* rootItem = AddLibraryTreeItem(tree, nullptr, root, LibraryFolderAccess<Folder>::title(*root));
    QTreeWidgetItem* selected = select == root ? rootItem : nullptr;
    InsertLibraryFolderPickerItems(tree, root, rootItem, select, &selected);
    FinishPicker(tree, rootItem, select != nullptr, selected);
    return rootItem;
}

} // namespace coreui
