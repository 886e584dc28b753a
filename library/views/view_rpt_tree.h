// The "Scrapbook" pane of the Library frame: the library folders under "My Clipped Documents",
// each labelled with its title and document count. Choosing a folder lists its documents; the
// bar and the context menus create, edit, empty, rename and delete folders. The frame owns the
// pane and the folders. UI thread only.
#pragma once

#include "ui/command_bars_view.h"

class QMenu;
class QTreeWidgetItem;

namespace library {
class BMFolders;
}
namespace shell {
class CBlackTreeCtrl;
class CommandBar;
} // namespace shell

namespace libraryviews {

class CLibraryViews;

enum LibraryTreeCommand : int {
    ID_RPT_NEW_FOLDER_BAR = 32918,
    ID_RPT_EDIT_FOLDERS = 32919,
    ID_RPT_EDIT_FOLDERS2 = 32980,
    ID_RPT_EDIT_FOLDERS3 = 33001,
    ID_RPT_SYNC = 33160,
    ID_RPT_NEW_FOLDER = 32979,
    ID_RPT_ROOT_REMOVE_ALL = 32981,
    ID_RPT_DELETE_FOLDER = 32982,
    ID_RPT_REMOVE_ALL = 32983,
    ID_RPT_RENAME_FOLDER = 32984,
};

inline constexpr int kScrapbookToolbar = 297;

class CViewRptTree : public shell::CCommandBarsView {
    Q_OBJECT

public:
    explicit CViewRptTree(CLibraryViews& views, QWidget* parent = nullptr);
    ~CViewRptTree() override;

    void CreateCommandBars() override;
    // Fills the tree from the root (FillLibraryTree) and lists nothing yet.
    void Fill(library::BMFolders* root);
    // The root's label "My Clipped Documents (n)", the bar title and tooltips.
    int UpdateRootLabel();

    shell::CBlackTreeCtrl* Tree() const { return m_tree; }
    library::BMFolders* SelectedFolder() const;
    library::BMFolders* ListedFolder() const { return m_listedFolder; }
    library::BMFolders* RemovalFolder() const { return m_removalFolder; }
    void ClearRemovalFolder() { m_removalFolder = nullptr; }
    QTreeWidgetItem* ItemOf(const library::BMFolders* folder) const;

    void ShowFolderDocuments(QTreeWidgetItem* item);
    // Lists the item's folder again and focuses the document of that id again (0: none).
    void ReloadFolderAndSelect(QTreeWidgetItem* item, int focusedDocId);
    void DeleteFolderItems(library::BMFolders* folder);
    bool IsFolderDocumentInEditor(library::BMFolders* folder, bool withSubFolders) const;

    // WM_RPT_FOLDER_RELABEL and WM_RPT_FOLDER_RELABEL_ALL.
    void OnFolderRelabel(library::BMFolders* folder);
    void OnFolderRelabelAll(library::BMFolders* folder);

    // The commands; the folder commands act on the command folder (right-click).
    bool OnCommand(int id);
    void SetCommandFolder(library::BMFolders* folder) { m_commandFolder = folder; }
    void OnNewFolder();
    void OnEditFolders();
    void OnRemoveAll();
    void OnDeleteFolder();
    void OnRenameFolder();
    // 33160: the selected folder, or the whole library, to the mobile device.
    void OnSyncFolder();
    // The context menu of an item (321 root, 322 others), for tests and the right-click.
    QMenu* BuildContextMenu(QTreeWidgetItem* item);

private:
    void onItemClicked(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void onExpandedChanged(QTreeWidgetItem* item, bool expanded);
    void onContextMenu(const QPoint& pos);
    void listFolder(library::BMFolders* folder, bool setListed);
    bool folderInEditor(library::BMFolders* folder, bool withSubFolders, const QString& address) const;

    CLibraryViews& m_views;
    bool m_suppressSelection = false;
    shell::CBlackTreeCtrl* m_tree = nullptr;
    shell::CommandBar* m_bar = nullptr;
    library::BMFolders* m_commandFolder = nullptr;
    library::BMFolders* m_listedFolder = nullptr;
    library::BMFolders* m_removalFolder = nullptr;
};

} // namespace libraryviews
