// The search history pane: the searches saved into "My Search Results" as a tree (title with
// its result count, the store time under it); saving the current search, loading a saved one
// back into the panels, tabs and keyword pane, and deleting one.
#pragma once

#include "search/result_clustering.h"
#include "search/search_history_tree.h"
#include "search/search_request.h"
#include "search/search_tab_snapshot.h"

#include <QPointer>

#include "search/views/view_search_side_panes.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace searchviews {

class SearchWorkspace;

class CViewSearchHistory : public CViewPane {
    Q_OBJECT

public:
    enum CommandId : int { ID_LOAD_HISTORY = 32906, ID_DELETE_HISTORY = 32907 };

    explicit CViewSearchHistory(SearchWorkspace* workspace, QWidget* parent = nullptr);

    QTreeWidget* Tree() const;
    QTreeWidgetItem* Root() const { return m_root; }
    const search::SearchHistoryList& HistoryList() const { return m_list; }

    int FillTree();
    void SaveCurrentSearch(search::SearchRequest& request, const search::SearchTabSet& tabs,
                           const search::SearchClusterList& clusters);
    // A right click at a tree position: the menu (null where none opens); remembers the item.
    std::unique_ptr<QMenu> PrepareMenu(const QPoint& pos);
    void OnHistoryCommand(int id);
    // A left click at a tree position.
    void OnItemClick(const QPoint& pos);
    QTreeWidgetItem* RememberedItem() const { return m_remembered; }

    // The key of a saved-search item: the title and store time it was added with (kept as the
    // item's data, never read back from its label, which any title may look like).
    static search::CSearchHistoryTree KeyOf(const QTreeWidgetItem* item);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    QWidget* CreateClientControl() override;

private:
    QTreeWidgetItem* addSavedItem(const QString& title, int resultCount, const QString& time);
    bool isSavedItem(const QTreeWidgetItem* item) const;
    // Loads the item's search; false when it is not found or the store fails.
    bool loadItem(const QTreeWidgetItem* item, bool fromMenu);
    bool overLabel(const QPoint& pos, QTreeWidgetItem** item) const;

    QPointer<SearchWorkspace> m_workspace;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_remembered = nullptr;
    search::SearchHistoryList m_list;
};

} // namespace searchviews
