// Fills tree views (QTreeWidget) from the in-memory trees of the news, watch and library stores,
// keeps the labels with their counts in step and sorts children in the program's order. Each
// item carries its node (NodeOf); the main-tree functions also record the item of each node
// they insert (TreeItemOf), so views can go both ways. Pickers record nothing.
// The watch and library forms are templates in tree_fill_watch.h and tree_fill_library.h.
#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeWidgetItem>

class QTreeWidget;

namespace news {
class RSSCommon;
class RSSFolders;
class RSSChannels;
} // namespace news

namespace coreui {

// Image numbers of the tree's image list.
enum TreeImage : int {
    TREE_IMAGE_NEWS_FOLDER = 0,
    TREE_IMAGE_CHANNEL = 1,
    TREE_IMAGE_WATCH_ROOT = 2,
    TREE_IMAGE_WATCH = 3,
    TREE_IMAGE_LIBRARY_FOLDER = 4,
    TREE_IMAGE_SPECIAL_CHANNEL = 9, // a channel of another channel kind than 0
};

// Node kinds of the items: the news tree's own (1 folder, 2 channel, 3 watch root, 4 watch)
// and ours for library folders.
enum TreeNodeKind : int {
    TREE_NODE_NONE = 0,
    TREE_NODE_LIBRARY_FOLDER = 100,
};

// Item data roles.
enum TreeItemRole : int {
    TreeNodeRole = Qt::UserRole,          // the node, as a quintptr
    TreeNodeKindRole = Qt::UserRole + 1,  // its kind
    TreeImageRole = Qt::UserRole + 2,     // the image number
};

// The images the views give their tree; the helpers set each new item's icon from it.
void SetTreeImageList(QTreeWidget* tree, const QList<QIcon>& images);

// ---- items and nodes ----

// An item made by these helpers: knows its node and sorts in the program's order.
class TreeNodeItem : public QTreeWidgetItem {
public:
    TreeNodeItem(const void* node, int kind);
    ~TreeNodeItem() override;
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    friend void RememberTreeItem(QTreeWidget*, TreeNodeItem*);
    const void* m_node;
    QPointer<QObject> m_index; // the tree's index that records this item, if any
};

// The node an item shows, null when none; its kind.
const void* NodeOf(const QTreeWidgetItem* item);
int NodeKindOf(const QTreeWidgetItem* item);
// The news or watch node of an item, null for any other item.
news::RSSCommon* RssNodeOf(const QTreeWidgetItem* item);
// The item that shows the node in a main tree, null when it has none.
QTreeWidgetItem* TreeItemOf(const QTreeWidget* tree, const void* node);
// Records the item as the node's item in its tree (done by the main-tree functions).
void RememberTreeItem(QTreeWidget* tree, TreeNodeItem* item);

// A new item, last under the parent (top level when the parent is null), with its label and
// image.
TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const void* node, int kind,
                          const QString& label, int image);
// The item of a news or watch node (its base must be passed so that NodeOf gives it back).
TreeNodeItem* AddRssTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSCommon* node,
                             const QString& label, int image);

// ---- labels ----

// "%s (%d/%d)": the title, unread (total minus read) and total.
QString CountsLabel(const QString& title, int readCount, int totalCount);
// "%s (%d)": the title and a document count.
QString DocumentCountLabel(const QString& title, int documentCount);
QString RssFolderLabel(const news::RSSFolders& folder); // counts; the root: title alone
QString RssChannelLabel(const news::RSSChannels& channel);
int RssChannelImage(const news::RSSChannels& channel);

// The text itself when it has at most `maximum` characters, else its first `maximum`
// characters followed by "...".
QString TruncateWithEllipsis(const QString& text, int maximum);

// ---- sorting ----

// Negative when node 1 comes first: channels of another kind than 0 first (by channel kind
// descending, then title), then by node kind, then by title without regard to case.
int CompareTreeItems(const news::RSSCommon* node1, const news::RSSCommon* node2);
// Sorts the children of the item (the top level when null): news and watch items with
// CompareTreeItems, others by label without regard to case.
void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* parent);

// ---- main news tree ----

// Inserts the folder (counts label, also for the root) with its sub-tree, expands it when its
// flag is set, sorts the parent's children, selects it and scrolls to the top. Redrawing is
// off meanwhile.
QTreeWidgetItem* InsertRssFolderItem(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* parent);
// The same insertion under the parent, then sorts the parent's children and selects the item;
// no expanding, no redraw switching.
QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent);
// Inserts every child folder (with its sub-tree) and every channel of the folder under its
// item, sorts them and expands the item when the folder's flag is set.
void InsertRssChildItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem);
// After a move: inserts the folder and its sub-tree under the parent folder's item, expanding
// folders whose flag is set; no sorting. Null when the parent has no item.
QTreeWidgetItem* InsertRssFolderUnder(QTreeWidget* tree, news::RSSFolders* parentFolder, news::RSSFolders* folder);

// ---- news pickers (titles alone; answer the root's item) ----

QTreeWidgetItem* FillRssFolderPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSFolders* select);
void InsertRssFolderPickerItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem,
                                const news::RSSFolders* select, QTreeWidgetItem** selected);
QTreeWidgetItem* FillRssChannelPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSCommon* select);
void InsertRssChannelPickerItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem,
                                 const news::RSSCommon* select, QTreeWidgetItem** selected);
// The picker's common end: root expanded; the given node's item selected, or with no node the
// root selected and the view at the top.
void FinishPicker(QTreeWidget* tree, QTreeWidgetItem* rootItem, bool nodeGiven, QTreeWidgetItem* selected);

// ---- counts and labels ----

// Callers change the node's counts first, then pass the counts as they were before.
void AddCountsToAncestors(QTreeWidget* tree, news::RSSFolders* folder, int previousRead, int previousTotal);
void AddCountsToAncestors(QTreeWidget* tree, news::RSSChannels* channel, int previousRead, int previousTotal);
// After the node was removed or moved away: takes its counts off its former ancestors.
void SubtractCountsFromAncestors(news::RSSChannels* channel, QTreeWidget* tree);
void SubtractCountsFromAncestors(news::RSSFolders* folder, QTreeWidget* tree);
void RelabelRssFolderTree(news::RSSFolders* folder, QTreeWidget* tree);
void RelabelRssChannelItem(news::RSSChannels* channel, QTreeWidget* tree);

// Expands every ancestor of the item and sets the expanded flag of the news folders among them.
void ExpandTreeParents(QTreeWidgetItem* item, QTreeWidget* tree);

} // namespace coreui
