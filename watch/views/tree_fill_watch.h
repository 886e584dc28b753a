// The watch tree and the watch picker (see tree_fill.h). The watch store's nodes are read
// through WatchTreeAccess: the primary template expects a root derived from news::RSSCommon
// (kind 3) with watchMap() (id -> owning pointer) and watches derived from news::RSSCommon
// (kind 4) with JoinKeywords(), readCount, totalCount and the byte flag createFlag. A store
// whose names differ specialises WatchTreeAccess for its root type.
#pragma once

#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

#include <QTreeWidget>

#include <cstdint>

namespace coreui {

template <class Root>
struct WatchTreeAccess {
    template <class Fn>
    static void forEachWatch(Root& root, Fn&& fn)
    {
        for (auto& entry : root.watchMap())
            fn(&*entry.second);
    }
    template <class Watch>
    static QString keywordText(Watch& watch) { return watch.JoinKeywords(); }
    template <class Watch>
    static int readCount(const Watch& watch) { return int(watch.readCount); }
    template <class Watch>
    static int totalCount(const Watch& watch) { return int(watch.totalCount); }
    template <class Watch>
    static void setFlag(Watch& watch, std::uint8_t flag) { watch.createFlag = flag; }
};

// "%s (%d/%d)": the keyword text, unread and total.
template <class Root, class Watch>
QString WatchLabel(Watch& watch)
{
    using A = WatchTreeAccess<Root>;
    return CountsLabel(A::keywordText(watch), A::readCount(watch), A::totalCount(watch));
}

// Inserts the root (title alone) and every watch, stores the flag in each watch, sorts and
// expands the root. Answers the item of the first watch inserted, null when there is none.
template <class Root>
QTreeWidgetItem* FillWatchTree(QTreeWidget* tree, Root* root, std::uint8_t flag)
{
    TreeNodeItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_WATCH_ROOT);
    RememberTreeItem(tree, rootItem);
    QTreeWidgetItem* first = nullptr;
    WatchTreeAccess<Root>::forEachWatch(*root, [&](auto* watch) {
        TreeNodeItem* item = AddRssTreeItem(tree, rootItem, watch, WatchLabel<Root>(*watch), TREE_IMAGE_WATCH);
        WatchTreeAccess<Root>::setFlag(*watch, flag);
        RememberTreeItem(tree, item);
        if (!first)
            first = item;
    });
    SortTreeChildren(tree, rootItem);
    rootItem->setExpanded(true);
    return first;
}

template <class Root, class Watch>
void RelabelWatchItem(Watch* watch, QTreeWidget* tree)
{
    if (QTreeWidgetItem* item = TreeItemOf(tree, static_cast<news::RSSCommon*>(watch)))
        item->setText(0, WatchLabel<Root>(*watch));
}

template <class Root, class Watch>
void InsertWatchPickerItems(QTreeWidget* tree, Root* root, QTreeWidgetItem* rootItem, const Watch* select,
                            QTreeWidgetItem** selected)
{
    WatchTreeAccess<Root>::forEachWatch(*root, [&](auto* watch) {
        QTreeWidgetItem* item = AddRssTreeItem(tree, rootItem, watch, WatchTreeAccess<Root>::keywordText(*watch),
                                               TREE_IMAGE_WATCH);
        if (select && static_cast<const news::RSSCommon*>(watch) == static_cast<const news::RSSCommon*>(select) && selected)
            *selected = item;
    });
    SortTreeChildren(tree, rootItem);
}

// The root (title alone, image 2) and the watches labelled with their keyword text.
template <class Root, class Watch>
QTreeWidgetItem* FillWatchPicker(Root* root, QTreeWidget* tree, const Watch* select)
{
    QTreeWidgetItem* rootItem = AddRssTreeItem(tree, nullptr, root, root->title, TREE_IMAGE_WATCH_ROOT);
    QTreeWidgetItem* selected = nullptr;
    InsertWatchPickerItems(tree, root, rootItem, select, &selected);
    FinishPicker(tree, rootItem, select != nullptr, selected);
    return rootItem;
}

} // namespace coreui
