/*
 * Shows the library folders as a tree and turns clicks, selection changes and menu commands into
 * work on those folders. Choosing an item loads its folder's documents through the database thread
 * and passes the rows to the list view. Separate pointers remember the folder a menu was opened
 * for, the folder last listed and the folder whose rows must go when it is emptied. While code
 * fills the tree, deletes items or moves the selection itself, m_suppressSelection keeps the
 * tree's handlers from reacting. CreateCommandBars has to run before Fill, which does nothing
 * without the tree.
 */
#include "library/views/view_rpt_tree.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_report.h"
#include "newsviews/news_tree_images.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"
#include "newsviews/dialog_rss_rename.h"
#include "sync/views/sync_start.h"
#include "library/views/tree_fill_library.h"

#include <QMenu>

namespace libraryviews {

using library::BMFolders;

namespace {

constexpr int kLibraryTreeControlId = 59648;

// With wait the update goes through DoDbAction, which other methods here rely on to be finished
// when it returns. The expand handler passes false, so opening a node does not hold up the UI
// thread.
void updateFolderRow(BMFolders* folder, bool wait)
{
    if (wait)
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_UPDATE_RPT_FOLDER, folder);
    else
        core::CDbThread::DoDbActionAsync(core::DbOperation::WM_DB_UPDATE_RPT_FOLDER, folder);
}

// The folder title is filled into the first line. The second line has text when there are
// subfolders to lose as well, otherwise it stays empty.
QString deleteQuestion(const BMFolders* folder)
{
    return QStringLiteral("%1\n%2").arg(FillText(LoadText(6114), folder->title),
                                        folder->folderMap().empty() ? QString() : LoadText(6115));
}

} // namespace

CViewRptTree::CViewRptTree(CLibraryViews& views, QWidget* parent) : CCommandBarsView(parent), m_views(views)
{
    setObjectName(QStringLiteral("CViewRptTree"));
}

CViewRptTree::~CViewRptTree()
{
    // The tree is a child widget, deleted by the base class after this body has run. Without the
    // disconnect a signal sent during that teardown would run a lambda on a half-destroyed pane.
    if (m_tree)
        m_tree->disconnect(this);
}

void CViewRptTree::CreateCommandBars()
{
    m_bar = GetCommandBars()->Add(LoadText(1070), Qt::TopToolBarArea, kScrapbookToolbar);
    m_bar->setIconSize(QSize(16, 16));
    // The buttons start without captions; UpdateRootLabel fills in their texts and tooltips.
    for (int id : {ID_RPT_NEW_FOLDER_BAR, ID_RPT_EDIT_FOLDERS, ID_RPT_SYNC})
        m_bar->AddButton(id, QString());
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) {
        // The bar button has no right-clicked item, so the selected folder becomes the command
        // folder. Otherwise OnNewFolder would use the folder left over from an earlier context
        // menu as the parent.
        if (id == ID_RPT_NEW_FOLDER_BAR)
            m_commandFolder = SelectedFolder();
        OnCommand(id);
    });

    m_tree = new shell::CBlackTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("LibraryTreeCtrl"));
    m_tree->setProperty("controlId", kLibraryTreeControlId);
    m_tree->Create();
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(m_tree, newsviews::NewsTreeImages());
    // Both signals are needed: currentItemChanged covers keyboard and code selection, but it is
    // not sent when the current item is clicked again, which is how a user returns from a filter
    // result to the folder.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { onItemClicked(item); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItemChanged(current); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { onExpandedChanged(item, true); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { onExpandedChanged(item, false); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { onContextMenu(pos); });
    SetInnerControl(m_tree);
}

void CViewRptTree::Fill(BMFolders* root)
{
    if (!m_tree || !root)
        return;
    // Filling expands items; that is not a user's change to store.
    m_suppressSelection = true;
    // The blocker lasts to the end of the method, so the label change in UpdateRootLabel is silent
    // too.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    coreui::FillLibraryTree(m_tree, root);
    m_suppressSelection = false;
    UpdateRootLabel();
}

int CViewRptTree::UpdateRootLabel()
{
    // The count comes from the views' root folder, and the item is looked up anew, so this may be
    // called before the tree is filled; the label is then skipped.
    if (m_tree && m_views.root)
        if (QTreeWidgetItem* rootItem = ItemOf(m_views.root))
            rootItem->setText(0, coreui::DocumentCountLabel(LoadText(1203), m_views.root->docCount));
    if (m_bar) {
        m_bar->setWindowTitle(LoadText(1070));
        // Pairs of command id and text id. The texts are loaded on every call, so calling again
        // refreshes them in the current language.
        const std::pair<int, int> tips[] = {{ID_RPT_NEW_FOLDER_BAR, 5032}, {ID_RPT_EDIT_FOLDERS, 5033}, {ID_RPT_SYNC, 6798}};
        for (const auto& [id, text] : tips)
            if (QAction* a = m_bar->FindControl(id)) {
                a->setToolTip(LoadText(text));
                a->setText(LoadText(text));
            }
    }
    return 1;
}

QTreeWidgetItem* CViewRptTree::ItemOf(const BMFolders* folder) const
{
    return m_tree && folder ? coreui::TreeItemOf(m_tree, folder) : nullptr;
}

BMFolders* CViewRptTree::SelectedFolder() const
{
    // Without a current item, or with one that carries no folder, the root is returned. The result
    // is null when the views have no root either.
    BMFolders* folder = m_tree ? coreui::LibraryFolderOf<BMFolders>(m_tree->currentItem()) : nullptr;
    return folder ? folder : m_views.root;
}

// Loads the folder's documents and replaces the rows of the list. With setListed false the list
// keeps its own listed folder, which a plain reload needs.
void CViewRptTree::listFolder(BMFolders* folder, bool setListed)
{
    CViewRptReport* list = m_views.list;
    if (!folder || !list)
        return;
    // 1-4.
    if (setListed)
        list->SetListedFolder(folder);
    library::RptLoadNewsItemsRecord record;
    record.folder = folder;
    // The record lives on the stack and its list is read on the next line, so this has to be the
    // waiting call.
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, &record);
    list->ShowFolderRows(record.list);
}

void CViewRptTree::ShowFolderDocuments(QTreeWidgetItem* item)
{
    BMFolders* folder = coreui::LibraryFolderOf<BMFolders>(item);
    if (!folder)
        return;
    // 1.
    m_listedFolder = folder;
    // Kept apart from m_listedFolder: ReloadFolderAndSelect sets this pointer alone, and
    // ClearRemovalFolder can drop it without forgetting which folder is listed.
    m_removalFolder = folder;
    listFolder(folder, true);
    // 5.
    if (m_views.PaneState() == PANE_STATE_EDITOR && m_views.editor)
        m_views.editor->ExitEditMode();
    // 6-7.
    if (CViewRptReport* list = m_views.list) {
        list->ClearSelection();
        // Passes the folder of the tree's current item, which need not be the item this method was
        // called with.
        list->OnShowNodeItems(SelectedFolder());
    }
}

// Refreshes the rows without leaving the editor or changing m_listedFolder. A focusedDocId of 0 or
// less leaves the focus alone.
void CViewRptTree::ReloadFolderAndSelect(QTreeWidgetItem* item, int focusedDocId)
{
    BMFolders* folder = coreui::LibraryFolderOf<BMFolders>(item);
    if (!folder)
        return;
    listFolder(folder, false);
    if (CViewRptReport* list = m_views.list) {
        if (focusedDocId > 0)
            list->FocusDocument(focusedDocId);
        list->OnShowNodeItems(SelectedFolder());
    }
    m_removalFolder = folder;
}

// Removes a folder with its whole subtree, children before parents: for A holding B holding C the
// order is C, B, A. Set m_suppressSelection around the call, because deleting the current item
// makes Qt choose another one and would list that folder in the middle of the deletion.
void CViewRptTree::DeleteFolderItems(BMFolders* folder)
{
    if (!folder)
        return;
    // Deepest first; the ids are read before a child's deletion frees it.
    QList<int> children;
    for (const auto& entry : folder->folderMap())
        children.append(entry.first);
    // Each child is looked up again by its id, as the recursion takes it out of the map. A loop
    // over the map itself would go on with an invalid iterator.
    for (int id : children)
        if (BMFolders* child = folder->FindChild(id))
            DeleteFolderItems(child);
    // The item is found through the folder, so it goes while the folder still exists. Deleting a
    // QTreeWidgetItem also takes it out of the tree.
    if (QTreeWidgetItem* item = ItemOf(folder))
        delete item;
    // Parent and id are copied into the record, because after the database call the folder may no
    // longer be touched; the code below uses record.folderId instead.
    library::RptRemoveFolderRecord record;
    record.parent = folder->parent;
    record.folderId = folder->folderId;
    // Every pointer this pane and the list hold to the folder is dropped before the folder is
    // freed.
    if (m_listedFolder == folder)
        m_listedFolder = nullptr;
    if (m_removalFolder == folder)
        m_removalFolder = nullptr;
    if (m_commandFolder == folder)
        m_commandFolder = nullptr;
    if (CViewRptReport* list = m_views.list)
        list->ReleaseFolder(folder);
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_REMOVE_FOLDER_ITEM, &record);
    // The folder's documents are gone with it, also from a filter result listed above it.
    if (record.result)
        if (CViewRptReport* list = m_views.list)
            list->RemoveFolderRows(record.folderId);
}

// Loads the folder's documents and looks for a file name inside the edited page's address. Empty
// names are skipped, since every string contains the empty one and the folder would match at once.
bool CViewRptTree::folderInEditor(BMFolders* folder, bool withSubFolders, const QString& address) const
{
    library::RptLoadNewsItemsRecord record;
    record.folder = folder;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, &record);
    for (const news::RSSNews& item : record.list)
        if (!item.FileName().isEmpty() && address.contains(item.FileName()))
            return true;
    // Goes depth first with one database load per folder and stops at the first match.
    if (withSubFolders)
        for (const auto& entry : folder->folderMap())
            if (folderInEditor(entry.second.get(), true, address))
                return true;
    return false;
}

// Guards removing and deleting: true means the command must be refused. Outside Edit mode, or
// without an edited address, it answers false before any database load.
bool CViewRptTree::IsFolderDocumentInEditor(BMFolders* folder, bool withSubFolders) const
{
    if (!folder || m_views.ViewMode() != VIEW_MODE_EDIT)
        return false;
    const QString address = m_views.EditedPageAddress();
    if (address.isEmpty())
        return false;
    return folderInEditor(folder, withSubFolders, address);
}

void CViewRptTree::OnFolderRelabel(BMFolders* folder)
{
    if (!folder)
        return;
    // The root's label is built from its own text and the views' count, so it takes another path
    // than the ordinary folders.
    if (folder->isRoot)
        UpdateRootLabel();
    else
        coreui::RelabelLibraryFolderItem(folder, static_cast<QTreeWidget*>(m_tree));
}

void CViewRptTree::OnFolderRelabelAll(BMFolders* folder)
{
    if (!folder)
        return;
    OnFolderRelabel(folder);
    for (const auto& entry : folder->folderMap())
        OnFolderRelabelAll(entry.second.get());
}

void CViewRptTree::onCurrentItemChanged(QTreeWidgetItem* current)
{
    // Qt passes null when no item is current any more, for example after the last one is removed.
    if (m_suppressSelection || !current)
        return;
    ShowFolderDocuments(current);
}

// A click that moves the selection has already been handled by onCurrentItemChanged, so the list's
// folder equals this one and nothing is loaded twice. A reload is left for the case where the list
// shows another folder or a filter result.
void CViewRptTree::onItemClicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    BMFolders* folder = coreui::LibraryFolderOf<BMFolders>(item);
    CViewRptReport* list = m_views.list;
    if (!folder || !list)
        return;
    if (folder != list->ListedFolder())
        ShowFolderDocuments(item);
    else if (list->ListMode() == LIST_MODE_FILTER)
        ShowFolderDocuments(item);
}

void CViewRptTree::onExpandedChanged(QTreeWidgetItem* item, bool expanded)
{
    if (m_suppressSelection)
        return;
    BMFolders* folder = coreui::LibraryFolderOf<BMFolders>(item);
    // An unchanged state is not written, so a signal that brings no news costs no database update.
    if (!folder || folder->expand == expanded)
        return;
    folder->expand = expanded;
    updateFolderRow(folder, false);
}

QMenu* CViewRptTree::BuildContextMenu(QTreeWidgetItem* item)
{
    BMFolders* folder = coreui::LibraryFolderOf<BMFolders>(item);
    if (!folder)
        return nullptr;
    // The entries act on this folder, not on the tree's selection, which a right-click need not
    // have moved.
    m_commandFolder = folder;
    auto* menu = new QMenu(this);
    menu->setObjectName(folder->isRoot ? QStringLiteral("menu321") : QStringLiteral("menu322"));
    auto add = [&](int id, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_RPT_NEW_FOLDER, LoadText(5068));
    // The root has no entries for renaming or deleting. Both handlers test isRoot again, because
    // OnCommand can also be called without the menu.
    if (folder->isRoot) {
        add(ID_RPT_ROOT_REMOVE_ALL, LoadText(31602));
    } else {
        add(ID_RPT_REMOVE_ALL, LoadText(31602));
        add(ID_RPT_RENAME_FOLDER, LoadText(3017));
        menu->addSeparator();
        add(ID_RPT_DELETE_FOLDER, LoadText(3011));
    }
    return menu;
}

void CViewRptTree::onContextMenu(const QPoint& pos)
{
    // Over the empty part of the tree there is no item and no menu.
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item)
        return;
    QMenu* menu = BuildContextMenu(item);
    if (!menu)
        return;
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(pos));
}

// Returns false for an id that is not handled here. Ids from the bar and the menus that mean the
// same thing share a handler.
bool CViewRptTree::OnCommand(int id)
{
    switch (id) {
    case ID_RPT_NEW_FOLDER:
    case ID_RPT_NEW_FOLDER_BAR: OnNewFolder(); return true;
    case ID_RPT_EDIT_FOLDERS:
    case ID_RPT_EDIT_FOLDERS2:
    case ID_RPT_EDIT_FOLDERS3: OnEditFolders(); return true;
    case ID_RPT_ROOT_REMOVE_ALL:
    case ID_RPT_REMOVE_ALL: OnRemoveAll(); return true;
    case ID_RPT_DELETE_FOLDER: OnDeleteFolder(); return true;
    case ID_RPT_RENAME_FOLDER: OnRenameFolder(); return true;
    case ID_RPT_SYNC: OnSyncFolder(); return true;
    default: return false;
    }
}

void CViewRptTree::OnSyncFolder()
{
    BMFolders* selected = SelectedFolder();
    if (!selected)
        return;
    // The first choice sends the selected folder, the second the whole library; with any other
    // answer nothing is sent.
    const int answer = coreui::AskSyncType(LoadText(6782), {{6793, 6794}, {6768, 6792}});
    devsync::SyncDataPack pack;
    if (answer == coreui::SYNC_TYPE_FIRST) {
        pack.AddLibraryFolder(selected, false);
    } else if (answer == coreui::SYNC_TYPE_SECOND) {
        // The whole library is taken from the tree's top item, with the views' root as the
        // fallback when the tree is empty.
        QTreeWidgetItem* rootItem = m_tree && m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
        BMFolders* root = rootItem ? coreui::LibraryFolderOf<BMFolders>(rootItem) : nullptr;
        pack.AddLibraryFolder(root ? root : m_views.root, true);
    } else {
        return;
    }
    coreui::RunDeviceSync(pack);
}

void CViewRptTree::OnNewFolder()
{
    BMFolders* parent = m_commandFolder ? m_commandFolder : SelectedFolder();
    CDialogBM01 dialog(parent, this);
    if (dialog.DoModal() != 0 || !dialog.NewFolder())
        return;
    // Signals are not suppressed here, so making the new item current also lists the new folder.
    if (QTreeWidgetItem* item = ItemOf(dialog.NewFolder()))
        m_tree->setCurrentItem(item);
}

void CViewRptTree::OnEditFolders()
{
    CDialogBM02 dialog(this);
    dialog.DoModal();
}

// Takes the documents out of the command folder, and on request out of its subfolders, but leaves
// the folders themselves in place.
void CViewRptTree::OnRemoveAll()
{
    BMFolders* folder = m_commandFolder;
    if (!folder)
        return;
    bool withSubFolders = false;
    // 1-2.
    if (!folder->folderMap().empty()) {
        // The button ids come back as the answer: 3005 empties this folder alone, 3006 includes
        // the subfolders, anything else cancels. The 3005 given to LoadText is a text id and has
        // nothing to do with the button id.
        const int answer = core::dialogHost().showBox(
            6, LoadText(6004), LoadText(4266),
            {core::DialogButton{3005, QStringLiteral("%1\n%2").arg(LoadText(4279), LoadText(6111))},
             core::DialogButton{3006, QStringLiteral("%1\n%2").arg(LoadText(4278), LoadText(6112))},
             core::DialogButton{2, LoadText(3005)}});
        if (answer != 3005 && answer != 3006)
            return;
        withSubFolders = answer == 3006;
    } else if (core::dialogHost().showBox(2, LoadText(6004), FillText(LoadText(6113), folder->title)) !=
               core::IDC_BASICDIALOG_OK) {
        return;
    }
    // 3.
    if (IsFolderDocumentInEditor(folder, withSubFolders)) {
        // One document open in the editor stops the whole command before anything is removed.
        core::dialogHost().showBox(1, LoadText(6016), LoadText(4277));
        return;
    }
    // 4.
    library::RptRemoveAllNewsItemsRecord record;
    record.folder = folder;
    record.recursive = withSubFolders;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS, &record);
    // On failure the labels and rows are left as they were.
    if (!record.result) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6563));
        return;
    }
    // The labels carry document counts, so every folder that was emptied needs a new one.
    if (withSubFolders)
        OnFolderRelabelAll(folder);
    else
        OnFolderRelabel(folder);
    // 5.
    BMFolders* listed = m_removalFolder;
    // The rows are cleared when they belong to an emptied folder. With A/B listed, emptying A
    // alone keeps B's rows, while emptying A with its subfolders clears them.
    if (listed && (listed == folder || (withSubFolders && listed->IsDescendantOf(folder)))) {
        if (CViewRptReport* list = m_views.list)
            list->RemoveAllRows();
        if (m_views.PaneState() == PANE_STATE_BROWSER) {
            m_views.BlankBrowser();
        } else if (m_views.editor) {
            m_views.editor->ClearDocument();
            m_views.editor->ExitEditMode();
        }
    }
}

// Deletes the command folder with its subfolders after a check and a question, then puts the
// selection back on a folder that still exists.
void CViewRptTree::OnDeleteFolder()
{
    BMFolders* folder = m_commandFolder;
    if (!folder || folder->isRoot)
        return;
    // 1.
    if (IsFolderDocumentInEditor(folder, true)) {
        core::dialogHost().showBox(1, LoadText(6016), LoadText(4277));
        return;
    }
    // 2.
    if (core::dialogHost().showBox(2, LoadText(6003), deleteQuestion(folder),
                                   {core::DialogButton{1, LoadText(3001)}, core::DialogButton{2, LoadText(3005)}}) != 1)
        return;
    // 3.
    BMFolders* listed = m_listedFolder;
    // Both the ancestor test and the parent pointer need the folder, so they are taken before
    // DeleteFolderItems frees it.
    const bool listedBelow = listed && (listed == folder || listed->IsDescendantOf(folder));
    BMFolders* parent = folder->parent;
    m_suppressSelection = true;
    DeleteFolderItems(folder);
    m_suppressSelection = false;
    m_commandFolder = nullptr;
    // If the listed folder was deleted, its surviving parent is selected and listed: deleting A
    // while A/B is listed shows A's parent. The selection is muted and the listing called
    // directly, so it is loaded once.
    if (listedBelow) {
        if (QTreeWidgetItem* item = ItemOf(parent)) {
            m_suppressSelection = true;
            m_tree->setCurrentItem(item);
            m_suppressSelection = false;
            ShowFolderDocuments(item);
        }
    } else if (QTreeWidgetItem* item = ItemOf(listed)) {
        // The deletion can have moved the current item. The listed folder is selected again
        // without a reload, as its rows are still in the list.
        m_suppressSelection = true;
        m_tree->setCurrentItem(item);
        m_suppressSelection = false;
    }
}

void CViewRptTree::OnRenameFolder()
{
    BMFolders* folder = m_commandFolder;
    if (!folder || folder->isRoot)
        return;
    coreui::CDialogRssRename dialog(folder->title, this);
    RunDialog(dialog);
    if (!dialog.Confirmed())
        return;
    // The store first: a refused title leaves tree and memory as they were.
    const QString oldTitle = folder->title;
    folder->SetTitle(dialog.Title());
    // StoreFolderRow takes the folder itself, so the new title is set first and put back when the
    // store refuses it.
    if (!StoreFolderRow(folder)) {
        folder->SetTitle(oldTitle);
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6549));
        return;
    }
    OnFolderRelabel(folder);
    // The new title can change the folder's place among its siblings. An item without a parent has
    // none to be sorted with.
    if (QTreeWidgetItem* item = ItemOf(folder))
        if (item->parent())
            coreui::SortTreeChildren(m_tree, item->parent());
}

} // namespace libraryviews
