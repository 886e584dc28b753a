/*
 * Turns the tree's open folders, current node and focused news item into two settings strings, and
 * applies them to a tree that has been filled again. Saving writes the open folders as
 * comma-joined ids and the selection as three numbers joined by colons. Restoring sets the
 * folders' expansion in one walk, then selects and shows the node before it asks the list for the
 * item. A node is found again by kind and id, not by title or place.
 */
#include "newsviews/rss_tree_state.h"

#include "core/settings.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "ui/base_report_control.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

#include <QSet>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace newsviews {

namespace {

// The cast is unchecked, so nodeKind must name the node's real class. Null and nodes of any other
// kind answer 0.
int nodeId(const news::RSSCommon* node)
{
    if (!node)
        return 0;
    if (node->nodeKind == news::RSS_NODE_FOLDER)
        return static_cast<const news::RSSFolders*>(node)->id;
    if (node->nodeKind == news::RSS_NODE_CHANNEL)
        return static_cast<const news::RSSChannels*>(node)->id;
    return 0;
}

} // namespace

void SaveNewsTreeState(const CViewRssTree* tree, const CViewRssReport* list)
{
    QTreeWidget* ctrl = tree ? tree->GetTreeCtrl() : nullptr;
    // Leaves before any setting is written, so what an earlier save kept stays.
    if (!ctrl || !tree->GetNewsRoot())
        return;
    QStringList open;
    for (QTreeWidgetItemIterator it(ctrl); *it; ++it) {
        const news::RSSCommon* node = coreui::RssNodeOf(*it);
        if (node && node->nodeKind == news::RSS_NODE_FOLDER && node != tree->GetNewsRoot() && (*it)->isExpanded())
            open << QString::number(nodeId(node));
    }
    const news::RSSCommon* selected = coreui::RssNodeOf(ctrl->currentItem());
    // Stays 0 when no row is focused; restoring then leaves the list's selection alone.
    int itemId = 0;
    if (list && list->GetModel() && list->GetReportCtrl()) {
        if (const CRssRecord* row = list->GetModel()->RecordOf(list->GetReportCtrl()->currentIndex()))
            itemId = row->itemId;
    }
    core::GeneralSettings& s = core::settings().general;
    s.RSSTreeExpanded = open.join(QLatin1Char(','));
    s.RSSTreeSelected = selected ? QStringLiteral("%1:%2:%3").arg(QString::number(selected->nodeKind),
                                                                   QString::number(nodeId(selected)), QString::number(itemId))
                                 : QString(QLatin1String(""));
}

bool RestoreNewsTreeState(CViewRssTree* tree, CViewRssReport* list)
{
    QTreeWidget* ctrl = tree ? tree->GetTreeCtrl() : nullptr;
    const QStringList selected = core::settings().general.RSSTreeSelected.get().split(QLatin1Char(':'));
    // Tested before any folder is touched, so a false answer means the tree is unchanged.
    if (!ctrl || !tree->GetNewsRoot() || selected.size() != 3)
        return false;
    QSet<int> open;
    for (const QString& id : core::settings().general.RSSTreeExpanded.get().split(QLatin1Char(','), Qt::SkipEmptyParts))
        open.insert(id.toInt());
    const int kind = selected.at(0).toInt();
    const int id = selected.at(1).toInt();
    const int itemId = selected.at(2).toInt();
    QTreeWidgetItem* selectedItem = nullptr;
    for (QTreeWidgetItemIterator it(ctrl); *it; ++it) {
        const news::RSSCommon* node = coreui::RssNodeOf(*it);
        if (!node)
            continue;
        // Folders missing from the list are closed: with "12,40" stored, folder 12 opens and
        // folder 13 closes. The root keeps its state, as saving leaves it out too.
        if (node->nodeKind == news::RSS_NODE_FOLDER && node != tree->GetNewsRoot())
            (*it)->setExpanded(open.contains(nodeId(node)));
        if (node->nodeKind == kind && nodeId(node) == id)
            selectedItem = *it;
    }
    if (!selectedItem)
        return true;
    tree->SelectNodeItem(coreui::RssNodeOf(selectedItem));
    ctrl->scrollToItem(selectedItem);
    tree->ShowSelectedNode(selectedItem);
    if (list && itemId > 0)
        list->SelectItem(itemId);
    return true;
}

} // namespace newsviews
