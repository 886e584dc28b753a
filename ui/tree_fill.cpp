/*
 * Adds items to tree widgets and gives a tree, when needed, an index object that holds its icons
 * and the item shown for a node. The index is made on first use as a child of the tree and found
 * again through one shared map. SetTreeImageList has to come before items are labelled, since
 * icons are taken at that moment. AddTreeItem records nothing; RememberTreeItem links item and
 * index, and from then on the item moves or drops its own entry.
 */
#include "ui/tree_fill.h"

#include <QHash>
#include <QScrollBar>
#include <QTreeWidget>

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
    // Without the removal, a later tree at the same address would find a deleted index. When the
    // tree's own destruction leads here, m_tree serves only as the key.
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

int compareTitles(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

QTreeWidgetItem* parentOrRoot(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    return parent ? parent : tree->invisibleRootItem();
}

} // namespace

void SetTreeImageList(QTreeWidget* tree, const QList<QIcon>& images)
{
    indexOf(tree)->images = images;
}

// ---- items and nodes ----

TreeNodeItem::TreeNodeItem(const void* node, int kind)
    : m_node(node), m_kind(kind)
{
}

QVariant TreeNodeItem::data(int column, int role) const
{
    if (column == 0 && role == TreeNodeRole)
        return QVariant::fromValue(reinterpret_cast<quintptr>(m_node));
    if (column == 0 && role == TreeNodeKindRole)
        return m_kind;
    return QTreeWidgetItem::data(column, role);
}

// Node and kind stay in the item's own fields, where data() reads them. The base class is bypassed
// for them, so the change has to be announced here with emitDataChanged.
void TreeNodeItem::setData(int column, int role, const QVariant& value)
{
    if (column != 0 || (role != TreeNodeRole && role != TreeNodeKindRole)) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    if (role == TreeNodeKindRole) {
        m_kind = value.toInt();
    } else {
        const void* node = reinterpret_cast<const void*>(value.value<quintptr>());
        // The tree's index follows the item to its new node.
        if (auto* index = static_cast<TreeItemIndex*>(m_index.data())) {
            // Looked up under the old node, so this must come before m_node changes. The entry
            // moves only if it is this item's: another item recorded later for the same node keeps
            // it.
            auto it = index->items.find(m_node);
            if (it != index->items.end() && it.value() == this) {
                index->items.erase(it);
                index->items.insert(node, this);
            }
        }
        m_node = node;
    }
    emitDataChanged();
}

// m_index is a QPointer, null once the index is gone, so items and index may be destroyed in
// either order.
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
    // An order of 0 from the domain counts as not less and does not fall back to the labels; these
    // decide only when the domain gives no order.
    if (const auto* item = dynamic_cast<const TreeNodeItem*>(&other)) {
        if (const std::optional<int> order = CompareInDomain(*item))
            return *order < 0;
    }
    return compareTitles(text(0), other.text(0)) < 0;
}

std::optional<int> TreeNodeItem::CompareInDomain(const TreeNodeItem&) const
{
    return std::nullopt;
}

const void* NodeOf(const QTreeWidgetItem* item)
{
    // An item on which the role was never set reads as 0 here and so gives null.
    return item ? reinterpret_cast<const void*>(item->data(0, TreeNodeRole).value<quintptr>()) : nullptr;
}

int NodeKindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, TreeNodeKindRole).toInt() : TREE_NODE_NONE;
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

TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const void* node, int kind,
                          const QString& label, int image)
{
    return AddTreeItem(tree, parent, new TreeNodeItem(node, kind), label, image);
}

TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, TreeNodeItem* item, const QString& label,
                          int image)
{
    parentOrRoot(tree, parent)->addChild(LabelTreeItem(tree, item, label, image));
    return item;
}

TreeNodeItem* LabelTreeItem(const QTreeWidget* tree, TreeNodeItem* item, const QString& label, int image)
{
    item->setText(0, label);
    item->setData(0, TreeImageRole, image);
    // A number outside the image list sets no icon, but TreeImageRole still holds it.
    if (const TreeItemIndex* index = findIndex(tree); index && image >= 0 && image < index->images.size())
        item->setIcon(0, index->images.at(image));
    return item;
}

// ---- labels ----

QString CountsLabel(const QString& title, int readCount, int totalCount)
{
    // "%1 (%2/%3)", put together directly: every item of a tree asks for one.
    const QString unread = QString::number(totalCount - readCount);
    const QString total = QString::number(totalCount);
    QString label;
    // The 4 are the space, both brackets and the slash: "News" with 3 of 10 read gives "News
    // (7/10)".
    label.reserve(title.size() + unread.size() + total.size() + 4);
    label.append(title).append(u" (").append(unread).append(u'/').append(total).append(u')');
    return label;
}

QString DocumentCountLabel(const QString& title, int documentCount)
{
    // Both values go in with one arg call, so a %2 inside the title stays as it is.
    return QStringLiteral("%1 (%2)").arg(title, QString::number(documentCount));
}

// The dots come on top of the maximum: "abcdef" with 4 becomes "abcd...", 7 characters. A negative
// maximum means no limit.
QString TruncateWithEllipsis(const QString& text, int maximum)
{
    if (maximum < 0 || text.size() <= maximum)
        return text;
    return text.left(maximum) + QStringLiteral("...");
}

// ---- sorting ----

void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* parent)
{
    // The item's own sort keeps expanded and selected items as they were.
    parentOrRoot(tree, parent)->sortChildren(0, Qt::AscendingOrder);
}

// ---- pickers ----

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
        // A node was given but has no item here: nothing stays selected, instead of the root
        // standing in for it.
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
    }
}

void ExpandTreeParents(QTreeWidgetItem* item, QTreeWidget*)
{
    // Starts at the parent, so the item itself is not expanded; a null item does nothing.
    for (QTreeWidgetItem* up = item ? item->parent() : nullptr; up; up = up->parent()) {
        up->setExpanded(true);
        if (auto* node = dynamic_cast<TreeNodeItem*>(up))
            node->MarkExpanded();
    }
}

} // namespace coreui
