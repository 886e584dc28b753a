#include "ui/tree_fill.h"

#include "news/rss_channels.h"
#include "news/rss_common.h"
#include "news/rss_folders.h"

#include <QHash>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

namespace coreui {

namespace {

class TreeItemIndex;

// The index of each tree, by the tree: every item added asks for it, so a search of the tree's
// children by name would cost more than the item. Widgets live on the UI thread only.
QHash<const QTreeWidget*, TreeItemIndex*>& indexes()
{
    static QHash<const QTreeWidget*, TreeItemIndex*> map;
    return map;
}

// Per tree: the item of each node the main-tree functions inserted, and the image list.
class TreeItemIndex : public QObject {
public:
    explicit TreeItemIndex(QTreeWidget* tree) : QObject(tree), m_tree(tree)
    {
        setObjectName(QStringLiteral("coreui_tree_index"));
        indexes().insert(tree, this);
    }
    ~TreeItemIndex() override { indexes().remove(m_tree); }

    QHash<const void*, TreeNodeItem*> items;
    QList<QIcon> images;

private:
    const QTreeWidget* m_tree;
};

TreeItemIndex* findIndex(const QTreeWidget* tree)
{
    return tree ? indexes().value(tree, nullptr) : nullptr;
}

TreeItemIndex* indexOf(QTreeWidget* tree)
{
    TreeItemIndex* index = findIndex(tree);
    return index ? index : new TreeItemIndex(tree);
}

bool isRssKind(int kind)
{
    return kind >= news::RSS_NODE_FOLDER && kind <= news::RSS_NODE_WATCH;
}

int compareTitles(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

int specialKind(const news::RSSCommon* node)
{
    if (node->nodeKind != news::RSS_NODE_CHANNEL)
        return 0;
    return static_cast<const news::RSSChannels*>(node)->channelKind;
}

QTreeWidgetItem* parentOrRoot(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    return parent ? parent : tree->invisibleRootItem();
}

// Redrawing off for a block of insertions.
class NoRedraw {
public:
    explicit NoRedraw(QTreeWidget* tree) : m_tree(tree), m_was(tree->updatesEnabled()) { tree->setUpdatesEnabled(false); }
    ~NoRedraw() { m_tree->setUpdatesEnabled(m_was); }

private:
    QTreeWidget* m_tree;
    bool m_was;
};

void relabel(QTreeWidget* tree, const void* node, const QString& label)
{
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

TreeNodeItem* newTreeItem(QTreeWidget* tree, const void* node, int kind, const QString& label, int image);

// A folder's and a channel's item, in no tree yet.
TreeNodeItem* newFolderItem(QTreeWidget* tree, news::RSSFolders* folder)
{
    // Inserted with counts, the root too; relabelling later gives the root its title alone.
    return newTreeItem(tree, static_cast<news::RSSCommon*>(folder), folder->nodeKind,
                       CountsLabel(folder->title, folder->readCount, folder->totalCount), TREE_IMAGE_NEWS_FOLDER);
}

TreeNodeItem* newChannelItem(QTreeWidget* tree, news::RSSChannels* channel)
{
    return newTreeItem(tree, static_cast<news::RSSCommon*>(channel), channel->nodeKind, RssChannelLabel(*channel),
                       RssChannelImage(*channel));
}

TreeNodeItem* addFolder(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSFolders* folder, bool remember)
{
    TreeNodeItem* item = newFolderItem(tree, folder);
    parentOrRoot(tree, parent)->addChild(item);
    if (remember)
        RememberTreeItem(tree, item);
    return item;
}

TreeNodeItem* addChannel(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSChannels* channel)
{
    TreeNodeItem* item = newChannelItem(tree, channel);
    parentOrRoot(tree, parent)->addChild(item);
    RememberTreeItem(tree, item);
    return item;
}

// The sub-tree of a moved folder: no sorting.
void insertUnsorted(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSFolders* folder, QTreeWidgetItem** made)
{
    TreeNodeItem* item = addFolder(tree, parent, folder, true);
    if (made)
        *made = item;
    for (const auto& entry : folder->folderMap())
        insertUnsorted(tree, item, entry.second.get(), nullptr);
    for (const auto& entry : folder->channelMap())
        addChannel(tree, item, entry.second.get());
    if (folder->expand)
        item->setExpanded(true);
}

template <class Node>
void addCounts(QTreeWidget* tree, Node* node, int previousRead, int previousTotal, const QString& label)
{
    relabel(tree, static_cast<news::RSSCommon*>(node), label);
    const int readDelta = node->readCount - previousRead;
    const int totalDelta = node->totalCount - previousTotal;
    for (news::RSSFolders* up = node->parent; up; up = up->parent) {
        up->totalCount += totalDelta;
        up->readCount += readDelta;
        if (!up->isRoot)
            relabel(tree, static_cast<news::RSSCommon*>(up), CountsLabel(up->title, up->readCount, up->totalCount));
    }
}

// The title part of a counts label: up to the blank before its last "(".
QString titleOfLabel(const QString& label)
{
    const qsizetype open = label.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return label;
    return label.left(open > 0 && label.at(open - 1) == QLatin1Char(' ') ? open - 1 : open);
}

} // namespace

void SetTreeImageList(QTreeWidget* tree, const QList<QIcon>& images)
{
    indexOf(tree)->images = images;
}

// ---- items and nodes ----

TreeNodeItem::TreeNodeItem(const void* node, int kind)
    : m_node(node)
{
    setData(0, TreeNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    setData(0, TreeNodeKindRole, kind);
}

TreeNodeItem::~TreeNodeItem()
{
    if (auto* index = static_cast<TreeItemIndex*>(m_index.data())) {
        auto it = index->items.find(m_node);
        if (it != index->items.end() && it.value() == this)
            index->items.erase(it);
    }
}

bool TreeNodeItem::operator<(const QTreeWidgetItem& other) const
{
    const int kindA = NodeKindOf(this);
    const int kindB = NodeKindOf(&other);
    if (isRssKind(kindA) && isRssKind(kindB))
        return CompareTreeItems(RssNodeOf(this), RssNodeOf(&other)) < 0;
    return compareTitles(text(0), other.text(0)) < 0;
}

const void* NodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<const void*>(item->data(0, TreeNodeRole).value<quintptr>()) : nullptr;
}

int NodeKindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, TreeNodeKindRole).toInt() : TREE_NODE_NONE;
}

news::RSSCommon* RssNodeOf(const QTreeWidgetItem* item)
{
    if (!isRssKind(NodeKindOf(item)))
        return nullptr;
    return static_cast<news::RSSCommon*>(const_cast<void*>(NodeOf(item)));
}

QTreeWidgetItem* TreeItemOf(const QTreeWidget* tree, const void* node)
{
    const TreeItemIndex* index = findIndex(tree);
    return index && node ? index->items.value(node, nullptr) : nullptr;
}

void RememberTreeItem(QTreeWidget* tree, TreeNodeItem* item)
{
    TreeItemIndex* index = indexOf(tree);
    index->items.insert(item->m_node, item);
    item->m_index = index;
}

namespace {

// An item with its label and image, in no tree yet.
TreeNodeItem* newTreeItem(QTreeWidget* tree, const void* node, int kind, const QString& label, int image)
{
    auto* item = new TreeNodeItem(node, kind);
    item->setText(0, label);
    item->setData(0, TreeImageRole, image);
    if (const TreeItemIndex* index = findIndex(tree); index && image >= 0 && image < index->images.size())
        item->setIcon(0, index->images.at(image));
    return item;
}

} // namespace

TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const void* node, int kind,
                          const QString& label, int image)
{
    TreeNodeItem* item = newTreeItem(tree, node, kind, label, image);
    parentOrRoot(tree, parent)->addChild(item);
    return item;
}

TreeNodeItem* AddRssTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, news::RSSCommon* node,
                             const QString& label, int image)
{
    return AddTreeItem(tree, parent, node, node->nodeKind, label, image);
}

// ---- labels ----

QString CountsLabel(const QString& title, int readCount, int totalCount)
{
    return QStringLiteral("%1 (%2/%3)").arg(title, QString::number(totalCount - readCount),
                                            QString::number(totalCount));
}

QString DocumentCountLabel(const QString& title, int documentCount)
{
    return QStringLiteral("%1 (%2)").arg(title, QString::number(documentCount));
}

QString RssFolderLabel(const news::RSSFolders& folder)
{
    return folder.isRoot ? folder.title : CountsLabel(folder.title, folder.readCount, folder.totalCount);
}

QString RssChannelLabel(const news::RSSChannels& channel)
{
    return CountsLabel(channel.title, channel.readCount, channel.totalCount);
}

int RssChannelImage(const news::RSSChannels& channel)
{
    return channel.channelKind == 0 ? TREE_IMAGE_CHANNEL : TREE_IMAGE_SPECIAL_CHANNEL;
}

QString TruncateWithEllipsis(const QString& text, int maximum)
{
    if (maximum < 0 || text.size() <= maximum)
        return text;
    return text.left(maximum) + QStringLiteral("...");
}

// ---- sorting ----

int CompareTreeItems(const news::RSSCommon* node1, const news::RSSCommon* node2)
{
    const int special1 = specialKind(node1);
    const int special2 = specialKind(node2);
    if (special1 != 0 || special2 != 0) {
        if (special1 == 0)
            return 1;
        if (special2 == 0)
            return -1;
        if (special1 != special2)
            return special1 > special2 ? -1 : 1;
        return compareTitles(node1->title, node2->title);
    }
    if (node1->nodeKind != node2->nodeKind)
        return node1->nodeKind < node2->nodeKind ? -1 : 1;
    return compareTitles(node1->title, node2->title);
}

void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    // The item's own sort keeps expanded and selected items as they were.
    parentOrRoot(tree, parent)->sortChildren(0, Qt::AscendingOrder);
}

// ---- main news tree ----

QTreeWidgetItem* InsertRssFolderItem(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = nullptr;
    {
        NoRedraw off(tree);
        item = addFolder(tree, parent, folder, true);
        InsertRssChildItems(tree, folder, item);
        if (folder->expand)
            item->setExpanded(true);
        if (parent)
            SortTreeChildren(tree, parent);
        tree->setCurrentItem(item);
        tree->verticalScrollBar()->setValue(0);
    }
    return item;
}

QTreeWidgetItem* InsertRssFolderItemAndSelect(news::RSSFolders* folder, QTreeWidget* tree, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = addFolder(tree, parent, folder, true);
    InsertRssChildItems(tree, folder, item);
    SortTreeChildren(tree, parent);
    tree->setCurrentItem(item);
    return item;
}

namespace {

// The items of a folder's sub-tree, built apart from the tree (an item added to a tree costs a
// change of its model each) and each level sorted as SortTreeChildren sorts: a stable sort by
// the items' own order. The folders to expand once they are in the tree go to `expand`.
QList<QTreeWidgetItem*> childItemsApart(QTreeWidget* tree, news::RSSFolders* folder, QList<QTreeWidgetItem*>& expand)
{
    // Sorted by their nodes: for items of folders and channels alone, the items' order is
    // CompareTreeItems of their nodes, without reading each item's data for every comparison.
    std::vector<std::pair<const news::RSSCommon*, QTreeWidgetItem*>> sorted;
    sorted.reserve(folder->folderMap().size() + folder->channelMap().size());
    for (const auto& entry : folder->folderMap()) {
        news::RSSFolders* child = entry.second.get();
        TreeNodeItem* childItem = newFolderItem(tree, child);
        RememberTreeItem(tree, childItem);
        childItem->addChildren(childItemsApart(tree, child, expand));
        if (child->expand)
            expand.append(childItem);
        sorted.emplace_back(child, childItem);
    }
    for (const auto& entry : folder->channelMap()) {
        TreeNodeItem* item = newChannelItem(tree, entry.second.get());
        RememberTreeItem(tree, item);
        sorted.emplace_back(entry.second.get(), item);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return CompareTreeItems(a.first, b.first) < 0; });
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(sorted.size()));
    for (const auto& entry : sorted)
        items.append(entry.second);
    return items;
}

} // namespace

void InsertRssChildItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem)
{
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
    if (!parentItem)
        return nullptr;
    QTreeWidgetItem* item = nullptr;
    insertUnsorted(tree, parentItem, folder, &item);
    return item;
}

// ---- news pickers ----

void FinishPicker(QTreeWidget* tree, QTreeWidgetItem* rootItem, bool nodeGiven, QTreeWidgetItem* selected)
{
    rootItem->setExpanded(true);
    if (!nodeGiven) {
        tree->setCurrentItem(rootItem);
        tree->verticalScrollBar()->setValue(0);
    } else if (selected) {
        tree->setCurrentItem(selected);
        tree->scrollToItem(selected);
    } else {
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
}

QTreeWidgetItem* FillRssFolderPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSFolders* select)
{
    QTreeWidgetItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_NEWS_FOLDER);
    QTreeWidgetItem* selected = select == root ? rootItem : nullptr;
    InsertRssFolderPickerItems(tree, root, rootItem, select, &selected);
    FinishPicker(tree, rootItem, select != nullptr, selected);
    return rootItem;
}

void InsertRssFolderPickerItems(QTreeWidget* tree, news::RSSFolders* folder, QTreeWidgetItem* folderItem,
                                const news::RSSFolders* select, QTreeWidgetItem** selected)
{
    for (const auto& entry : folder->folderMap()) {
        news::RSSFolders* child = entry.second.get();
        QTreeWidgetItem* item = AddRssTreeItem(tree, folderItem, child, child->title, TREE_IMAGE_NEWS_FOLDER);
        if (child == select && selected)
            *selected = item;
        InsertRssFolderPickerItems(tree, child, item, select, selected);
    }
    SortTreeChildren(tree, folderItem);
    folderItem->setExpanded(true);
}

QTreeWidgetItem* FillRssChannelPicker(news::RSSFolders* root, QTreeWidget* tree, news::RSSCommon* select)
{
    QTreeWidgetItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_NEWS_FOLDER);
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
    addCounts(tree, folder, previousRead, previousTotal, RssFolderLabel(*folder));
}

void AddCountsToAncestors(QTreeWidget* tree, news::RSSChannels* channel, int previousRead, int previousTotal)
{
    addCounts(tree, channel, previousRead, previousTotal, RssChannelLabel(*channel));
}

void SubtractCountsFromAncestors(news::RSSChannels* channel, QTreeWidget* tree)
{
    for (news::RSSFolders* up = channel->parent; up; up = up->parent) {
        up->totalCount -= channel->totalCount;
        up->readCount -= channel->readCount;
        if (up->isRoot)
            continue;
        if (QTreeWidgetItem* item = TreeItemOf(tree, static_cast<news::RSSCommon*>(up)))
            item->setText(0, CountsLabel(titleOfLabel(item->text(0)), up->readCount, up->totalCount));
    }
}

void SubtractCountsFromAncestors(news::RSSFolders* folder, QTreeWidget* tree)
{
    for (news::RSSFolders* up = folder->parent; up; up = up->parent) {
        up->totalCount -= folder->totalCount;
        up->readCount -= folder->readCount;
        if (!up->isRoot)
            relabelFolder(tree, up);
    }
}

void RelabelRssFolderTree(news::RSSFolders* folder, QTreeWidget* tree)
{
    relabelFolder(tree, folder);
    for (const auto& entry : folder->channelMap())
        relabelChannel(tree, entry.second.get());
    for (const auto& entry : folder->folderMap())
        RelabelRssFolderTree(entry.second.get(), tree);
}

void RelabelRssChannelItem(news::RSSChannels* channel, QTreeWidget* tree)
{
    relabelChannel(tree, channel);
}

void ExpandTreeParents(QTreeWidgetItem* item, QTreeWidget*)
{
    for (QTreeWidgetItem* up = item ? item->parent() : nullptr; up; up = up->parent()) {
        up->setExpanded(true);
        if (NodeKindOf(up) == news::RSS_NODE_FOLDER)
            static_cast<news::RSSFolders*>(RssNodeOf(up))->expand = true;
    }
}

} // namespace coreui
