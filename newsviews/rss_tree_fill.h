// The news tree's forms of the tree fill (see ui/tree_fill.h): items of news and watch nodes
// in the news order, the main news tree, the news pickers, counts and labels.
#pragma once

#include "ui/tree_fill.h"

#include <memory>
#include <vector>

namespace news {
class RSSCommon;
class RSSFolders;
class RSSChannels;
} // namespace news

namespace coreui {

// The news or watch node of an item, null for any other item.
news::RSSCommon* RssNodeOf(const QTreeWidgetItem* item);
// The item of a news or watch node (its base must be passed so that NodeOf gives it back).
TreeNodeItem* AddRssTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSCommon* node,
                             const QString& label, int image);

// ---- labels ----

QString RssFolderLabel(const news::RSSFolders& folder); // counts; the root: title alone
QString RssChannelLabel(const news::RSSChannels& channel);
int RssChannelImage(const news::RSSChannels& channel);

// ---- sorting ----

// Negative when node 1 comes first: channels of another kind than 0 first (by channel kind
// descending, then title), then by node kind, then by title without regard to case.
int CompareTreeItems(const news::RSSCommon* node1, const news::RSSCommon* node2);

// ---- main news tree ----

// Inserts the folder (counts label, also for the root) with its sub-tree, expands it when its
// flag is set, sorts the parent's children, selects it and scrolls to the top. Redrawing is
// off meanwhile.
QTreeWidgetItem* InsertRssFolderItem(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* parent);
// The same insertion under the parent, then sorts the parent's children and selects the item;
// no expanding, no redraw switching.
QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent);
// What the items of a folder's sub-tree show, copied while nothing writes the folder (on any
// thread), so that the items can be made on the UI thread while the folder is being stored.
struct RssSubtreeCopy;
std::shared_ptr<const RssSubtreeCopy> CopyRssSubtree(const news::RSSFolders& folder);
// The child items of a copied folder, made apart from the tree on the UI thread. They are used
// by the insertion below only while the folder still shows what was copied; otherwise, and
// when never used, they are deleted.
class RssPrebuiltItems {
public:
    RssPrebuiltItems(QTreeWidget* tree, std::shared_ptr<const RssSubtreeCopy> copy);
    ~RssPrebuiltItems();
    RssPrebuiltItems(const RssPrebuiltItems&) = delete;
    RssPrebuiltItems& operator=(const RssPrebuiltItems&) = delete;

    // Hands the items over when they show the folder's sub-tree as it is now (the tree,
    // titles, counts and kinds), empty otherwise.
    bool Take(QTreeWidget* tree, news::RSSFolders* folder, QList<QTreeWidgetItem*>& items,
              QList<QTreeWidgetItem*>& expand, std::vector<TreeNodeItem*>& made);

private:
    QTreeWidget* m_tree;
    std::shared_ptr<const RssSubtreeCopy> m_copy;
    QList<QTreeWidgetItem*> m_items;
    QList<QTreeWidgetItem*> m_expand;
    std::vector<TreeNodeItem*> m_made;
};
// InsertRssFolderItemAndSelect with child items made beforehand, when they still fit.
QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent,
                                              RssPrebuiltItems* prebuilt);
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

// ---- counts and labels ----

// Callers change the node's counts first, then pass the counts as they were before.
void AddCountsToAncestors(QTreeWidget* tree, news::RSSFolders* folder, int previousRead, int previousTotal);
void AddCountsToAncestors(QTreeWidget* tree, news::RSSChannels* channel, int previousRead, int previousTotal);
// After the node was removed or moved away: takes its counts off its former ancestors.
void SubtractCountsFromAncestors(news::RSSChannels* channel, QTreeWidget* tree);
void SubtractCountsFromAncestors(news::RSSFolders* folder, QTreeWidget* tree);
void RelabelRssFolderTree(news::RSSFolders* folder, QTreeWidget* tree);
void RelabelRssChannelItem(news::RSSChannels* channel, QTreeWidget* tree);

} // namespace coreui
