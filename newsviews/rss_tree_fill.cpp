/*
 * Builds and maintains the tree items of news folders and channels: insertion, sorting, pickers
 * and labels with counts. InsertRssChildItems makes a sub-tree outside the tree, sorted level by
 * level, adds it in one step and expands it afterwards. The same items can be made beforehand:
 * CopyRssSubtree records what they depend on, RssPrebuiltItems builds them from that, and the
 * insertion takes them if the folder still matches, else builds anew. Count changes travel from a
 * node up its parent pointers, numbers first and then labels. Items are looked up by the address
 * of their node as an RSSCommon.
 */
#include "newsviews/rss_tree_fill.h"

#include "news/rss_channels.h"
#include "news/rss_common.h"
#include "news/rss_folders.h"

#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace coreui {

namespace {

// Relies on the news kinds being one range of values from folder to watch, both ends included.
bool isRssKind(int kind)
{
    return kind >= news::RSS_NODE_FOLDER && kind <= news::RSS_NODE_WATCH;
}

int compareTitles(const QString& a, const QString& b)
{
    // Titles that differ just in case compare equal; the stable sorts then keep them in the order
    // they were put in.
    return QString::compare(a, b, Qt::CaseInsensitive);
}

int specialKind(const news::RSSCommon* node)
{
    // The cast below is right for channel nodes only. Other nodes answer 0, which compareOrder
    // reads as not special.
    if (node->nodeKind != news::RSS_NODE_CHANNEL)
        return 0;
    return static_cast<const news::RSSChannels*>(node)->channelKind;
}

// An item of a news or watch node: the news order among its own kind, and a folder keeps
// its expanded flag.
class RssTreeNodeItem : public TreeNodeItem {
public:
    // The base gets the node as an RSSCommon pointer, the type RssNodeOf casts the stored address
    // back to. The node isn't owned and is read at each comparison, so it must exist as long as
    // the item may be sorted.
    explicit RssTreeNodeItem(news::RSSCommon* node) : TreeNodeItem(node, node->nodeKind), m_node(node) {}

    std::optional<int> CompareInDomain(const TreeNodeItem& other) const override
    {
        // No answer for an item of another class or kind, as the news order is defined between
        // news nodes alone. Otherwise a result below 0 puts this item first.
        const auto* item = dynamic_cast<const RssTreeNodeItem*>(&other);
        if (!item || !isRssKind(m_node->nodeKind) || !isRssKind(item->m_node->nodeKind))
            return std::nullopt;
        return CompareTreeItems(m_node, item->m_node);
    }

    void MarkExpanded() override
    {
        // The flag is set in the folder itself, where the insertions read it to open the folder
        // again.
        if (m_node->nodeKind == news::RSS_NODE_FOLDER)
            static_cast<news::RSSFolders*>(m_node)->expand = true;
    }

private:
    news::RSSCommon* m_node;
};

// Redrawing off for a block of insertions.
class NoRedraw {
public:
    // The earlier state is kept and restored instead of simply switching updates on, so a block
    // inside another one doesn't start the redrawing too early.
    explicit NoRedraw(QTreeWidget* tree) : m_tree(tree), m_was(tree->updatesEnabled()) { tree->setUpdatesEnabled(false); }
    ~NoRedraw() { m_tree->setUpdatesEnabled(m_was); }

private:
    QTreeWidget* m_tree;
    bool m_was;
};

void relabel(QTreeWidget* tree, const void* node, const QString& label)
{
    // A node without an item in this tree is passed over. The address must be that of the
    // RSSCommon part, hence the casts in the callers: once it is a void pointer, nothing adjusts a
    // derived address any more.
    if (QTreeWidgetItem* item = TreeItemOf(tree, node))
        item->setText(0, label);
}

void relabelFolder(QTreeWidget* tree, news::RSSFolders* folder)
{
    relabel(tree, static_cast<news::RSSCommon*>(folder), RssFolderLabel(*folder));
}

void relabelChannel(QTreeWidget* tree, news::RSSChannels* channel)
{
    relabel(tree, static_cast<news::RSSCommon*>(channel), RssChannelLabel(*channel));
}

TreeNodeItem* addFolder(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSFolders* folder, bool remember)
{
    // Inserted with counts, the root too; relabelling later gives the root its title alone.
    TreeNodeItem* item = AddRssTreeItem(tree, parent, folder, CountsLabel(folder->title, folder->readCount, folder->totalCount),
                                        TREE_IMAGE_NEWS_FOLDER);
    if (remember)
        RememberTreeItem(tree, item);
    return item;
}

TreeNodeItem* addChannel(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSChannels* channel)
{
    TreeNodeItem* item = AddRssTreeItem(tree, parent, channel, RssChannelLabel(*channel), RssChannelImage(*channel));
    RememberTreeItem(tree, item);
    return item;
}

// The sub-tree of a moved folder: no sorting.
void insertUnsorted(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSFolders* folder, QTreeWidgetItem** made)
{
    TreeNodeItem* item = addFolder(tree, parent, folder, true);
    // Set for the outermost folder alone; the recursion passes null.
    if (made)
        *made = item;
    for (const auto& entry : folder->folderMap())
        insertUnsorted(tree, item, entry.second.get(), nullptr);
    for (const auto& entry : folder->channelMap())
        addChannel(tree, item, entry.second.get());
    if (folder->expand)
        item->setExpanded(true);
}

// The node must already hold its new counts. Read going from 3 to 5 and total from 10 to 12 add 2
// and 2 to every folder above; falling counts give negative deltas and work the same way.
template <class Node>
void addCounts(QTreeWidget* tree, Node* node, int previousRead, int previousTotal, const QString& label)
{
    relabel(tree, static_cast<news::RSSCommon*>(node), label);
    const int readDelta = node->readCount - previousRead;
    const int totalDelta = node->totalCount - previousTotal;
    for (news::RSSFolders* up = node->parent; up; up = up->parent) {
        up->totalCount += totalDelta;
        up->readCount += readDelta;
        // The root's numbers have changed too, but its label shows no counts.
        if (!up->isRoot)
            relabel(tree, static_cast<news::RSSCommon*>(up), CountsLabel(up->title, up->readCount, up->totalCount));
    }
}

// The title part of a counts label: up to the blank before its last "(".
QString titleOfLabel(const QString& label)
{
    // The last bracket counts, so that one in the title survives: "Sport (UK) (2)" gives "Sport
    // (UK)". A label without a bracket is returned whole, and the test open > 0 keeps at() off
    // index -1.
    const qsizetype open = label.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return label;
    return label.left(open > 0 && label.at(open - 1) == QLatin1Char(' ') ? open - 1 : open);
}

} // namespace

news::RSSCommon* RssNodeOf(const QTreeWidgetItem* item)
{
    // An item of another kind gives null, since its stored pointer need not be an RSSCommon.
    if (!isRssKind(NodeKindOf(item)))
        return nullptr;
    return static_cast<news::RSSCommon*>(const_cast<void*>(NodeOf(item)));
}

TreeNodeItem* AddRssTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSCommon* node,
                             const QString& label, int image)
{
    // An RssTreeNodeItem, so that the item brings the news order with it when its level is sorted.
    return AddTreeItem(tree, parent, new RssTreeNodeItem(node), label, image);
}

// ---- labels ----

QString RssFolderLabel(const news::RSSFolders& folder)
{
    // The root shows its title alone, although the count functions below keep its numbers as well.
    return folder.isRoot ? folder.title : CountsLabel(folder.title, folder.readCount, folder.totalCount);
}

QString RssChannelLabel(const news::RSSChannels& channel)
{
    return CountsLabel(channel.title, channel.readCount, channel.totalCount);
}

namespace {

int channelImageOf(int channelKind)
{
    // Takes the bare kind and not the channel, so that items made from a copied sub-tree get the
    // same image.
    return channelKind == 0 ? TREE_IMAGE_CHANNEL : TREE_IMAGE_SPECIAL_CHANNEL;
}

// The items of entries sorted stably by `less`, in that order.
template <typename Entry, typename Less>
QList<QTreeWidgetItem*> itemsInOrder(std::vector<Entry>& sorted, Less less)
{
    // Sorts the entries and not the items, so the order can come from live nodes or from copied
    // values.
    std::stable_sort(sorted.begin(), sorted.end(), less);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(sorted.size()));
    for (const Entry& entry : sorted)
        items.append(entry.item);
    return items;
}

} // namespace

int RssChannelImage(const news::RSSChannels& channel)
{
    return channelImageOf(channel.channelKind);
}

// ---- sorting ----

namespace {

// The news order of two nodes by what it reads of them.
int compareOrder(int kind1, int special1, const QString& title1, int kind2, int special2, const QString& title2)
{
    // Channels of a kind other than 0 go before everything else, the higher kind first. After them
    // the node kind decides, with folders first as the lowest news kind, and then the title. So a
    // channel of kind 2, one of kind 1, a folder and an ordinary channel stand in just this order,
    // whatever their titles.
    if (special1 != 0 || special2 != 0) {
        if (special1 == 0)
            return 1;
        if (special2 == 0)
            return -1;
        if (special1 != special2)
            return special1 > special2 ? -1 : 1;
        return compareTitles(title1, title2);
    }
    if (kind1 != kind2)
        return kind1 < kind2 ? -1 : 1;
    return compareTitles(title1, title2);
}

} // namespace

int CompareTreeItems(const news::RSSCommon* node1, const news::RSSCommon* node2)
{
    // Reads the nodes as they are now. Items of a copied sub-tree go through compareOrder with the
    // copied values, so both ways share one order.
    return compareOrder(node1->nodeKind, specialKind(node1), node1->title, node2->nodeKind, specialKind(node2),
                        node2->title);
}

// ---- main news tree ----

QTreeWidgetItem* InsertRssFolderItem(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = nullptr;
    {
        // Redrawing is off until this block ends, so the view doesn't paint the tree before it is
        // sorted.
        NoRedraw off(tree);
        item = addFolder(tree, parent, folder, true);
        InsertRssChildItems(tree, folder, item);
        if (folder->expand)
            item->setExpanded(true);
        // A top-level folder comes without a parent item, and there is no level to sort then.
        if (parent)
            SortTreeChildren(tree, parent);
        tree->setCurrentItem(item);
        // Has to follow setCurrentItem, which may scroll to the new item; the other way round the
        // view might not stay at the top.
        tree->verticalScrollBar()->setValue(0);
    }
    return item;
}

QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent)
{
    // Unlike InsertRssFolderItem, this leaves redrawing on and doesn't reset the scroll position.
    QTreeWidgetItem* item = addFolder(tree, parent, folder, true);
    InsertRssChildItems(tree, folder, item);
    SortTreeChildren(tree, parent);
    tree->setCurrentItem(item);
    return item;
}

namespace {

// The items of a folder's sub-tree, built apart from the tree (an item added to a tree costs a
// change of its model each) and each level sorted as SortTreeChildren sorts: a stable sort by
// the items' own order, which for folders and channels is CompareTreeItems of their nodes. The
// folders to expand once they are in the tree go to `expand`.
QList<QTreeWidgetItem*> childItemsApart(QTreeWidget* tree, news::RSSFolders* folder, QList<QTreeWidgetItem*>& expand)
{
    // Keeps the node beside its item, so that sorting needs no way back from the item to the node.
    struct Entry {
        const news::RSSCommon* node;
        QTreeWidgetItem* item;
    };
    std::vector<Entry> sorted;
    sorted.reserve(folder->folderMap().size() + folder->channelMap().size());
    auto add = [&](news::RSSCommon* node, const QString& label, int image) {
        TreeNodeItem* item = LabelTreeItem(tree, new RssTreeNodeItem(node), label, image);
        RememberTreeItem(tree, item);
        sorted.push_back({node, item});
        return item;
    };
    for (const auto& entry : folder->folderMap()) {
        news::RSSFolders* child = entry.second.get();
        TreeNodeItem* childItem = add(child, CountsLabel(child->title, child->readCount, child->totalCount),
                                      TREE_IMAGE_NEWS_FOLDER);
        // The recursion fills the child while it is still outside the tree, so the whole sub-tree
        // enters the model with the one addChildren of the caller. Deeper folders land in `expand`
        // before the folder holding them.
        childItem->addChildren(childItemsApart(tree, child, expand));
        if (child->expand)
            expand.append(childItem);
    }
    for (const auto& entry : folder->channelMap())
        add(entry.second.get(), RssChannelLabel(*entry.second), RssChannelImage(*entry.second));
    return itemsInOrder(sorted, [](const Entry& a, const Entry& b) { return CompareTreeItems(a.node, b.node) < 0; });
}

} // namespace

// A snapshot of what the items of a sub-tree show and are ordered by: titles, counts, channel
// kinds and expanded flags, with folders and channels in map order. The node pointers are not
// owned; they serve to recognise the nodes and to build items for them.
struct RssSubtreeCopy {
    struct Channel {
        news::RSSChannels* node;
        QString title;
        int readCount, totalCount, channelKind;
    };
    news::RSSFolders* node = nullptr;
    QString title;
    int readCount = 0, totalCount = 0;
    bool expand = false;
    std::vector<RssSubtreeCopy> folders;
    std::vector<Channel> channels;
};

namespace {

void copySubtree(const news::RSSFolders& folder, RssSubtreeCopy& copy)
{
    // The items need a writable node, as MarkExpanded sets a flag in it; the copying itself
    // changes nothing.
    copy.node = const_cast<news::RSSFolders*>(&folder);
    copy.title = folder.title;
    copy.readCount = folder.readCount;
    copy.totalCount = folder.totalCount;
    copy.expand = folder.expand;
    // One element for each sub-folder in map order, which copyFits relies on when it walks the map
    // and the copy side by side.
    copy.folders.resize(folder.folderMap().size());
    std::size_t i = 0;
    for (const auto& entry : folder.folderMap())
        copySubtree(*entry.second, copy.folders[i++]);
    copy.channels.reserve(folder.channelMap().size());
    for (const auto& entry : folder.channelMap()) {
        const news::RSSChannels& c = *entry.second;
        // The two counts are loaded one after the other; copyFits loads them again before the
        // items are used.
        copy.channels.push_back({entry.second.get(), c.title, c.readCount.load(), c.totalCount.load(), c.channelKind});
    }
}

// What the copy shows is what the folder shows now.
bool copyFits(const RssSubtreeCopy& copy, const news::RSSFolders& folder)
{
    // The sizes must agree before the loops below, which step through the copy by index for each
    // map entry. Nodes are compared by address, so a folder replaced by another with equal values
    // doesn't fit.
    if (copy.node != &folder || copy.title != folder.title || copy.readCount != folder.readCount ||
        copy.totalCount != folder.totalCount || copy.expand != folder.expand ||
        copy.folders.size() != folder.folderMap().size() || copy.channels.size() != folder.channelMap().size())
        return false;
    std::size_t i = 0;
    for (const auto& entry : folder.folderMap()) {
        // One difference at any depth turns down the whole copy: a channel whose read count went
        // from 3 to 4 is enough, as its prepared label would be out of date.
        if (!copyFits(copy.folders[i++], *entry.second))
            return false;
    }
    i = 0;
    for (const auto& entry : folder.channelMap()) {
        const RssSubtreeCopy::Channel& c = copy.channels[i++];
        const news::RSSChannels& channel = *entry.second;
        if (c.node != &channel || c.title != channel.title || c.readCount != channel.readCount.load() ||
            c.totalCount != channel.totalCount.load() || c.channelKind != channel.channelKind)
            return false;
    }
    return true;
}

// childItemsApart from the copy: the same items in the same order, none recorded in the index.
QList<QTreeWidgetItem*> childItemsOfCopy(QTreeWidget* tree, const RssSubtreeCopy& folder, QList<QTreeWidgetItem*>& expand,
                                         std::vector<TreeNodeItem*>& made)
{
    // The sort keys that childItemsApart gets from the nodes, here taken from the copy. The title
    // pointers stay good because the copy is const and outlives this call.
    struct Entry {
        int kind, special;
        const QString* title;
        QTreeWidgetItem* item;
    };
    std::vector<Entry> sorted;
    sorted.reserve(folder.folders.size() + folder.channels.size());
    for (const RssSubtreeCopy& child : folder.folders) {
        // The label comes from the copy, but the item's constructor reads nodeKind from the node,
        // so the nodes must still exist while this runs.
        TreeNodeItem* item = LabelTreeItem(tree, new RssTreeNodeItem(child.node),
                                           CountsLabel(child.title, child.readCount, child.totalCount),
                                           TREE_IMAGE_NEWS_FOLDER);
        // Gathers the items of all levels, a folder before its contents, so that the insertion can
        // record them. Recording them here would leave entries for items that may be deleted
        // without being taken.
        made.push_back(item);
        item->addChildren(childItemsOfCopy(tree, child, expand, made));
        if (child.expand)
            expand.append(item);
        // Kind and special value are those CompareTreeItems would find on the live folder; without
        // them the order could differ from childItemsApart.
        sorted.push_back({news::RSS_NODE_FOLDER, 0, &child.title, item});
    }
    for (const RssSubtreeCopy::Channel& c : folder.channels) {
        TreeNodeItem* item =
            LabelTreeItem(tree, new RssTreeNodeItem(c.node), CountsLabel(c.title, c.readCount, c.totalCount),
                          channelImageOf(c.channelKind));
        made.push_back(item);
        sorted.push_back({news::RSS_NODE_CHANNEL, c.channelKind, &c.title, item});
    }
    return itemsInOrder(sorted, [](const Entry& a, const Entry& b) {
        return compareOrder(a.kind, a.special, *a.title, b.kind, b.special, *b.title) < 0;
    });
}

} // namespace

std::shared_ptr<const RssSubtreeCopy> CopyRssSubtree(const news::RSSFolders& folder)
{
    auto copy = std::make_shared<RssSubtreeCopy>();
    // The top folder is copied for the comparison in copyFits; items are built just for what lies
    // under it.
    copySubtree(folder, *copy);
    return copy;
}

RssPrebuiltItems::RssPrebuiltItems(QTreeWidget* tree, std::shared_ptr<const RssSubtreeCopy> copy)
    : m_tree(tree), m_copy(std::move(copy))
{
    // Without a copy nothing is built and Take answers false, so the insertion makes the items
    // itself.
    if (m_tree && m_copy)
        m_items = childItemsOfCopy(m_tree, *m_copy, m_expand, m_made);
}

RssPrebuiltItems::~RssPrebuiltItems()
{
    // Frees the items that were not taken. The top level is enough, since an item deletes its
    // children, and m_made and m_expand point to items of the same sub-tree. After Take the list
    // is empty and nothing is deleted.
    qDeleteAll(m_items);
}

bool RssPrebuiltItems::Take(QTreeWidget* tree, news::RSSFolders* folder, QList<QTreeWidgetItem*>& items,
                            QList<QTreeWidgetItem*>& expand, std::vector<TreeNodeItem*>& made)
{
    // Compared at the moment of use, as the folder may have changed since it was copied. On false
    // the output lists are untouched and the items stay owned here.
    if (tree != m_tree || !m_copy || !folder || !copyFits(*m_copy, *folder))
        return false;
    // Ownership passes to the caller. The exchange leaves the member empty, or the destructor
    // would delete items the tree now holds. One object therefore serves one insertion.
    items = std::exchange(m_items, {});
    expand = std::exchange(m_expand, {});
    made = std::exchange(m_made, {});
    return true;
}

QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent,
                                              RssPrebuiltItems* prebuilt)
{
    QList<QTreeWidgetItem*> items, expand;
    std::vector<TreeNodeItem*> made;
    // With no prepared items, or with ones that no longer fit, the ordinary way builds them from
    // the folder as it is now.
    if (!prebuilt || !prebuilt->Take(tree, folder, items, expand, made))
        return InsertRssFolderItemAndSelect(folder, tree, parent);
    // As InsertRssChildItems does for a new item, with the items made beforehand.
    QTreeWidgetItem* item = addFolder(tree, parent, folder, true);
    // From here on the items are in use, so now they are recorded for the look-up by node.
    for (TreeNodeItem* m : made)
        RememberTreeItem(tree, m);
    item->addChildren(items);
    for (QTreeWidgetItem* e : std::as_const(expand))
        e->setExpanded(true);
    // The folder itself is not in `expand`, which lists just folders below it.
    if (folder->expand)
        item->setExpanded(true);
    SortTreeChildren(tree, parent);
    tree->setCurrentItem(item);
    return item;
}

void InsertRssChildItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem)
{
    // Asked before the new items arrive, as afterwards the count would say nothing about earlier
    // ones. With 0 children before, the sorted list is final; with 2, the whole level is sorted
    // again.
    const bool hadChildren = folderItem->childCount() > 0;
    QList<QTreeWidgetItem*> expand;
    folderItem->addChildren(childItemsApart(tree, folder, expand));
    // The new items come sorted; only items there before must be sorted in among them.
    if (hadChildren)
        SortTreeChildren(tree, folderItem);
    // Expanding needs the tree: done once the items are in it.
    for (QTreeWidgetItem* item : std::as_const(expand))
        item->setExpanded(true);
    if (folder->expand)
        folderItem->setExpanded(true);
}

QTreeWidgetItem* InsertRssFolderUnder(QTreeWidget* tree, news::RSSFolders* parentFolder, news::RSSFolders* folder)
{
    QTreeWidgetItem* parentItem = TreeItemOf(tree, static_cast<news::RSSCommon*>(parentFolder));
    // If the parent folder has no item in this tree, nothing is inserted and the caller gets null.
    if (!parentItem)
        return nullptr;
    QTreeWidgetItem* item = nullptr;
    // The new folder is not sorted in among its siblings here, and its contents come in map order,
    // sub-folders before channels.
    insertUnsorted(tree, parentItem, folder, &item);
    return item;
}

// ---- news pickers ----

QTreeWidgetItem* FillRssFolderPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSFolders* select)
{
    // Picker labels are plain titles without counts, here and in the recursion.
    QTreeWidgetItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_NEWS_FOLDER);
    // The recursion compares the children of a folder, so the root has to be compared here.
    QTreeWidgetItem* selected = select == root ? rootItem : nullptr;
    InsertRssFolderPickerItems(tree, root, rootItem, select, &selected);
    // Whether a selection was asked for is passed apart from the item found: a folder that is not
    // under this root gives true with a null item.
    FinishPicker(tree, rootItem, select != nullptr, selected);
    return rootItem;
}

void InsertRssFolderPickerItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem,
                                const news::RSSFolders* select, QTreeWidgetItem** selected)
{
    // Walks the sub-folders alone, so channels don't appear in this picker.
    for (const auto& entry : folder->folderMap()) {
        news::RSSFolders* child = entry.second.get();
        QTreeWidgetItem* item = AddRssTreeItem(tree, folderItem, child, child->title, TREE_IMAGE_NEWS_FOLDER);
        // `selected` may be null when the caller needs no result. It is written on a match and
        // otherwise keeps its value, so a match found at any depth reaches the caller.
        if (child == select && selected)
            *selected = item;
        InsertRssFolderPickerItems(tree, child, item, select, selected);
    }
    SortTreeChildren(tree, folderItem);
    // Opened whatever the folder's own `expand` flag says, so the picker shows all levels.
    folderItem->setExpanded(true);
}

QTreeWidgetItem* FillRssChannelPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSCommon* select)
{
    QTreeWidgetItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_NEWS_FOLDER);
    // `select` may be a folder or a channel, so both sides are compared as RSSCommon pointers.
    QTreeWidgetItem* selected = select == static_cast<news::RSSCommon*>(root) ? rootItem : nullptr;
    InsertRssChannelPickerItems(tree, root, rootItem, select, &selected);
    FinishPicker(tree, rootItem, select != nullptr, selected);
    return rootItem;
}

void InsertRssChannelPickerItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem,
                                 const news::RSSCommon* select, QTreeWidgetItem** selected)
{
    for (const auto& entry : folder->folderMap()) {
        news::RSSFolders* child = entry.second.get();
        QTreeWidgetItem* item = AddRssTreeItem(tree, folderItem, child, child->title, TREE_IMAGE_NEWS_FOLDER);
        if (static_cast<const news::RSSCommon*>(child) == select && selected)
            *selected = item;
        InsertRssChannelPickerItems(tree, child, item, select, selected);
    }
    // Added after the folders, but the sort below settles the final order, in which special
    // channels stand before the folders.
    for (const auto& entry : folder->channelMap()) {
        news::RSSChannels* channel = entry.second.get();
        QTreeWidgetItem* item = AddRssTreeItem(tree, folderItem, channel, channel->title, RssChannelImage(*channel));
        if (static_cast<const news::RSSCommon*>(channel) == select && selected)
            *selected = item;
    }
    SortTreeChildren(tree, folderItem);
    folderItem->setExpanded(true);
}

// ---- counts and labels ----

void AddCountsToAncestors(QTreeWidget* tree, news::RSSFolders* folder, int previousRead, int previousTotal)
{
    // The folder must hold its new counts already, while the arguments are the old ones. Passing 0
    // and 0 adds its full counts to the folders above.
    addCounts(tree, folder, previousRead, previousTotal, RssFolderLabel(*folder));
}

void AddCountsToAncestors(QTreeWidget* tree, news::RSSChannels* channel, int previousRead, int previousTotal)
{
    addCounts(tree, channel, previousRead, previousTotal, RssChannelLabel(*channel));
}

void SubtractCountsFromAncestors(news::RSSChannels* channel, QTreeWidget* tree)
{
    // Follows the channel's parent pointer, which must still be set. The channel's own counts and
    // label stay as they are.
    for (news::RSSFolders* up = channel->parent; up; up = up->parent) {
        up->totalCount -= channel->totalCount;
        up->readCount -= channel->readCount;
        // The root's numbers are lowered like the others, but its label carries no counts.
        if (up->isRoot)
            continue;
        // The title is kept from the label on screen and not read from the folder; just the counts
        // are renewed.
        if (QTreeWidgetItem* item = TreeItemOf(tree, static_cast<news::RSSCommon*>(up)))
            item->setText(0, CountsLabel(titleOfLabel(item->text(0)), up->readCount, up->totalCount));
    }
}

void SubtractCountsFromAncestors(news::RSSFolders* folder, QTreeWidget* tree)
{
    // The same walk for a folder, whose own counts are taken off each folder above it. Here the
    // labels are made anew from the folders' titles.
    for (news::RSSFolders* up = folder->parent; up; up = up->parent) {
        up->totalCount -= folder->totalCount;
        up->readCount -= folder->readCount;
        if (!up->isRoot)
            relabelFolder(tree, up);
    }
}

void RelabelRssFolderTree(news::RSSFolders* folder, QTreeWidget* tree)
{
    // Renews texts alone: no counts change and nothing is sorted. A node without an item is
    // skipped, but the recursion still goes on below it.
    relabelFolder(tree, folder);
    for (const auto& entry : folder->channelMap())
        relabelChannel(tree, entry.second.get());
    for (const auto& entry : folder->folderMap())
        RelabelRssFolderTree(entry.second.get(), tree);
}

void RelabelRssChannelItem(news::RSSChannels* channel, QTreeWidget* tree)
{
    // The folders above keep their labels; a change of counts has to go through
    // AddCountsToAncestors.
    relabelChannel(tree, channel);
}

} // namespace coreui
