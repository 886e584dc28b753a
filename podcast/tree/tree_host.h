// Everything the tree model reaches outside itself: the tree control, the tree pane and item
// report, the main window's tray and refresh-failure notices, the new-item notice. The views
// implement it; every call may come from any thread, and carries shared references, never bare
// pointers, so a notice that arrives after its node left the tree still finds it.
#pragma once

#include "podcast/tree/tree_node.h"

#include <QString>

#include <vector>

namespace podcast {

class TreeHost {
public:
    virtual ~TreeHost() = default;

    // ---- the tree control ----
    virtual bool HasTreeControl() const { return false; }
    virtual void TreeSetRedraw(bool /*on*/) {}
    // A new item for the node under the parent's item (none: top level), after `after` (none:
    // first, or last when `atEnd`).
    virtual void TreeInsertItem(const NodePtr& /*node*/, const NodePtr& /*parent*/, const NodePtr& /*after*/,
                                bool /*atEnd*/, const QString& /*text*/, int /*image*/)
    {
    }
    virtual void TreeDeleteItem(const NodePtr& /*node*/) {}
    virtual void TreeDeleteAllItems() {}
    virtual void TreeSetExpanded(const NodePtr& /*node*/, bool /*expanded*/) {}
    virtual void TreeSelectItem(const NodePtr& /*node*/) {}
    virtual void TreeSortChildren(const NodePtr& /*node*/) {}
    virtual void TreeEnsureVisible(const NodePtr& /*node*/) {}

    // ---- tree pane: WM_TREE_NODE_CHANGED (label "%s (%d/%d)"), WM_TREE_NODE_IMAGE ----
    virtual void NodeChanged(const NodePtr& /*node*/, const QString& /*label*/, bool /*send*/) {}
    virtual void NodeImage(const NodePtr& /*node*/, int /*image*/) {}

    // ---- item report: WM_REPORT_SHOW_CHANNEL .. WM_REPORT_ITEMS_REMOVED ----
    virtual void ReportShowChannel(int /*mode*/) {}
    virtual void ReportItemsAdded(const ChannelPtr& /*channel*/, const std::vector<ItemPtr>& /*items*/) {}
    virtual void ReportNewItems(const ChannelPtr& /*channel*/, const std::vector<ItemPtr>& /*items*/) {}
    virtual void ReportItemsRemoved(const ChannelPtr& /*channel*/, const std::vector<int>& /*itemIds*/) {}
    virtual void ReportRefresh() {}

    // ---- main window and notice button ----
    virtual bool HasMainWindow() const { return false; }
    virtual void TrayAnimationStart() {}
    virtual void TrayAnimationStop() {}
    virtual void RefreshFailed(int /*result*/) {}
    virtual void NewItemCount(const ChannelPtr& /*channel*/, int /*count*/) {}
};

} // namespace podcast
