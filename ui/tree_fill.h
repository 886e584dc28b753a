// Fills tree views (QTreeWidget) with the nodes of the program's trees, keeps labels with
// their counts and sorts children in the program's order. Each item carries its node (NodeOf);
// the main-tree functions also record the item of each node they insert (TreeItemOf), so views
// can go both ways. Pickers record nothing. Nothing here knows a store's node types: a domain
// makes its own items (a TreeNodeItem subclass) for its order among themselves. The news forms
// are in newsviews/rss_tree_fill.h, the watch forms in watch/views/tree_fill_watch.h, the
// library forms (templates) in library/views/tree_fill_library.h.
#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeWidgetItem>

#include <optional>

class QTreeWidget;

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
    // The node and kind roles are answered from the item itself: stored as the other roles,
    // each costs a copy of the item's role list, for every item of a large tree.
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

    // The order against another item of the same domain (negative when this one comes
    // first); none for any other item, which then sorts by label without regard to case.
    virtual std::optional<int> CompareInDomain(const TreeNodeItem& other) const;
    // Called on each ancestor that ExpandTreeParents opens, so the domain can keep its flag.
    virtual void MarkExpanded() {}

private:
    friend void RememberTreeItem(QTreeWidget*, TreeNodeItem*);
    const void* m_node;
    int m_kind;
    QPointer<QObject> m_index; // the tree's index that records this item, if any
};

// The node an item shows, null when none; its kind.
const void* NodeOf(const QTreeWidgetItem* item);
int NodeKindOf(const QTreeWidgetItem* item);
// The item that shows the node in a main tree, null when it has none.
QTreeWidgetItem* TreeItemOf(const QTreeWidget* tree, const void* node);
// Records the item as the node's item in its tree (done by the main-tree functions).
void RememberTreeItem(QTreeWidget* tree, TreeNodeItem* item);

// A new item, last under the parent (top level when the parent is null), with its label and
// image.
TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, const void* node, int kind,
                          const QString& label, int image);
// The same with an item the domain made (the tree owns it afterwards).
TreeNodeItem* AddTreeItem(QTreeWidget* tree, QTreeWidgetItem* parent, TreeNodeItem* item, const QString& label,
                          int image);
// The item's label and image (the tree's image of that number), the item in no tree yet: a
// sub-tree built apart and added at once costs the tree's model one change instead of one an item.
TreeNodeItem* LabelTreeItem(const QTreeWidget* tree, TreeNodeItem* item, const QString& label, int image);

// ---- labels ----

// "%s (%d/%d)": the title, unread (total minus read) and total.
QString CountsLabel(const QString& title, int readCount, int totalCount);
// "%s (%d)": the title and a document count.
QString DocumentCountLabel(const QString& title, int documentCount);

// The text itself when it has at most `maximum` characters, else its first `maximum`
// characters followed by "...".
QString TruncateWithEllipsis(const QString& text, int maximum);

// ---- sorting ----

// Sorts the children of the item (the top level when null) in the items' own order.
void SortTreeChildren(QTreeWidget* tree, QTreeWidgetItem* parent);

// ---- pickers ----

// The picker's common end: root expanded; the given node's item selected, or with no node the
// root selected and the view at the top.
void FinishPicker(QTreeWidget* tree, QTreeWidgetItem* rootItem, bool nodeGiven, QTreeWidgetItem* selected);

// Expands every ancestor of the item and lets each keep its expanded flag (MarkExpanded).
void ExpandTreeParents(QTreeWidgetItem* item, QTreeWidget* tree);

} // namespace coreui
