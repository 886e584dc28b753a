/*
 * Implements the dialogs that add, move, rename and delete library folders and the one that moves
 * a document to another folder. They share one kind of picker tree, filled from the current
 * library's root, whose items lead back to the live folder objects. Adding, moving and renaming go
 * to the store first; the library tree is touched only after the store agreed, and a refusal shows
 * a message instead. The library tree may be absent, so it is looked up anew for each operation
 * and checked before use. Folder pointers taken from a picker hold only until that folder is
 * deleted.
 */
#include "library/views/dialog_bm_folders.h"

#include "core/db_files.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "library/bm_folders.h"
#include "library/rpt_operations.h"
#include "library/views/library_views.h"
#include "library/views/tree_fill_library.h"
#include "library/views/view_rpt_tree.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/news_tree_images.h"
#include "ui/black_tree_ctrl.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace libraryviews {

using library::BMFolders;

namespace {

// Null while there is no current library view or it has no tree; callers then skip the tree update
// and keep the stored change.
CViewRptTree* libraryTree()
{
    CLibraryViews* views = CLibraryViews::Current();
    return views ? views->tree.data() : nullptr;
}

BMFolders* libraryRoot()
{
    CLibraryViews* views = CLibraryViews::Current();
    return views ? views->root : nullptr;
}

QTreeWidget* makePickerTree(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("FolderTree"));
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(tree, newsviews::NewsTreeImages());
    return tree;
}

// The store's refusal of a folder change.
void showStoreRefusal()
{
    core::dialogHost().showBox(0, LoadText(6001), FillText(LoadText(6560), core::RptDbPath()));
}

} // namespace

BMFolders* PickerFolderOf(const QTreeWidgetItem* item) { return coreui::LibraryFolderOf<BMFolders>(item); }

// Without a root the function returns before the clear, so the picker keeps the items it had.
// Otherwise every item is rebuilt, and item pointers held from before the call are dead.
void FillFolderPicker(QTreeWidget* tree, const BMFolders* select)
{
    BMFolders* root = libraryRoot();
    if (!tree || !root)
        return;
    tree->clear();
    coreui::FillLibraryFolderPicker(root, tree, select);
}

// ---- New Folder ----

CDialogBM01::CDialogBM01(BMFolders* proposedParent, QWidget* parent) : QDialog(parent), m_proposedParent(proposedParent)
{
    setObjectName(QStringLiteral("CDialogBM01"));
    setWindowTitle(LoadText(4228));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(LoadText(4229), this), 0, 0);
    m_title = new QLineEdit(this);
    layout->addWidget(m_title, 0, 1);
    layout->addWidget(new QLabel(LoadText(4230), this), 1, 0, Qt::AlignTop);
    m_tree = makePickerTree(this);
    layout->addWidget(m_tree, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadText(3009), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FillFolderPicker(m_tree, m_proposedParent);
    m_title->setFocus();
    resize(420, 300);
}

CDialogBM01::~CDialogBM01() = default;

// The result comes from m_result because done(0) in OnOK ends with the same code as
// QDialog::Rejected, so the dialog code alone could not tell OK from Cancel.
int CDialogBM01::DoModal()
{
    RunDialog(*this);
    return m_result;
}

// Returns false while the dialog stays open: on a blank title, with no folder to add to, or after
// a refusal by the store. The title is trimmed before it is cut to 80, so blanks around it neither
// count towards the limit nor pass as a name.
bool CDialogBM01::OnOK()
{
    // 1-2.
    const QString title = coreui::TruncateWithEllipsis(m_title->text().trimmed(), 80);
    if (title.isEmpty())
        return false;
    // 3-4.
    BMFolders* parentFolder = PickerFolderOf(m_tree->currentItem());
    // With nothing selected, the new folder goes directly under the root.
    if (!parentFolder)
        parentFolder = libraryRoot();
    if (!parentFolder)
        return false;
    library::RptAddFolderRecord record;
    record.parent = parentFolder;
    record.title = title;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &record);
    // 5. A folder the store refused gets no tree item.
    BMFolders* folder = record.result > 0 ? parentFolder->FindChild(record.result) : nullptr;
    // Success takes two things: a positive id from the store and a child with that id under the
    // parent in memory. The dialog stays open otherwise, so the title can be tried again.
    if (!folder) {
        showStoreRefusal();
        return false;
    }
    // 6.
    if (CViewRptTree* view = libraryTree()) {
        // Only the library's own tree gets the item here; the picker of this dialog is about to
        // close, and CDialogBM02 refills its own.
        QTreeWidget* tree = view->Tree();
        if (QTreeWidgetItem* item = coreui::InsertLibraryFolderUnder(tree, parentFolder, folder))
            coreui::ExpandTreeParents(item, tree);
    }
    // 7.
    m_newFolder = folder;
    m_result = 0;
    done(0);
    return true;
}

// ---- Move picker ----

CDialogBMMove::CDialogBMMove(BMFolders* folder, QWidget* parent) : QDialog(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("CDialogBMMove"));
    setWindowTitle(LoadText(4045));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LoadText(4046), this));
    m_tree = makePickerTree(this);
    layout->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before the fill, and followed by a direct call after it, so the OK button is also
    // right when the fill leaves no item current and no signal comes.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onSelectionChanged(); });
    FillFolderPicker(m_tree, nullptr);
    onSelectionChanged();
    resize(360, 320);
}

CDialogBMMove::~CDialogBMMove() = default;

int CDialogBMMove::DoModal()
{
    RunDialog(*this);
    return m_result;
}

// Decides whether the selected folder may receive m_folder by walking from it up to the root. Take
// Root > A > B > C and move B: C is refused because the walk meets B, B is refused at once, A is
// refused because it already is B's parent, and Root is allowed. Allowing B or C would make the
// folder its own ancestor.
void CDialogBMMove::onSelectionChanged()
{
    BMFolders* selected = PickerFolderOf(m_tree->currentItem());
    bool enable = selected != nullptr;
    for (BMFolders* f = selected; f; f = f->parent) {
        if (f->isRoot) {
            // The parent is compared only here, once the walk has reached the root without meeting
            // m_folder.
            enable = enable && selected != m_folder->parent;
            break;
        }
        if (f == m_folder) {
            enable = false;
            break;
        }
    }
    m_ok->setEnabled(enable);
}

void CDialogBMMove::OnOK()
{
    // The button state carries the rules of onSelectionChanged, so a direct call of OnOK is held
    // to them too.
    if (!m_ok->isEnabled())
        return;
    m_destination = PickerFolderOf(m_tree->currentItem());
    m_result = 0;
    done(0);
}

// ---- Edit My Clipped Documents ----

CDialogBM02::CDialogBM02(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogBM02"));
    setWindowTitle(LoadText(4044));
    auto* layout = new QHBoxLayout(this);
    m_tree = makePickerTree(this);
    layout->addWidget(m_tree, 1);
    auto* column = new QVBoxLayout;
    // The object name is the control's id in decimal, which lets a button be found by its id.
    auto button = [&](int id, int text) {
        auto* b = new QPushButton(LoadText(text), this);
        b->setObjectName(QString::number(id));
        column->addWidget(b);
        return b;
    };
    m_add = button(ID_ADD, 3009);
    m_move = button(ID_MOVE, 3010);
    m_delete = button(ID_DELETE, 3011);
    m_rename = button(ID_RENAME, 3017);
    column->addStretch(1);
    m_exit = button(ID_EXIT, 3006);
    layout->addLayout(column);
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_move, &QPushButton::clicked, this, [this] { OnMove(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onSelectionChanged(); });
    // Starts on the folder selected in the library tree, if there is such a tree.
    CViewRptTree* view = libraryTree();
    refill(view ? view->SelectedFolder() : nullptr);
    resize(440, 320);
}

CDialogBM02::~CDialogBM02() = default;

// 1 means the Exit button, 2 any other way of closing. Neither undoes anything: each change was
// stored when its button was used.
int CDialogBM02::DoModal() { return RunDialog(*this) == QDialog::Accepted ? 1 : 2; }

QPushButton* CDialogBM02::Button(int id) const
{
    switch (id) {
    case ID_ADD: return m_add;
    case ID_MOVE: return m_move;
    case ID_DELETE: return m_delete;
    case ID_RENAME: return m_rename;
    case ID_EXIT: return m_exit;
    default: return nullptr;
    }
}

BMFolders* CDialogBM02::selectedFolder() const { return PickerFolderOf(m_tree->currentItem()); }

// Rebuilds the whole picker with repainting held back. The last call sets the buttons even if the
// fill did not change the current item.
void CDialogBM02::refill(const BMFolders* select)
{
    m_tree->setUpdatesEnabled(false);
    FillFolderPicker(m_tree, select);
    m_tree->setUpdatesEnabled(true);
    onSelectionChanged();
}

void CDialogBM02::onSelectionChanged()
{
    BMFolders* folder = selectedFolder();
    // The root can take new folders but can't itself be moved, deleted or renamed; Add is
    // therefore left out of this switching.
    const bool enable = folder && !folder->isRoot;
    m_move->setEnabled(enable);
    m_delete->setEnabled(enable);
    m_rename->setEnabled(enable);
}

void CDialogBM02::OnAdd()
{
    CDialogBM01 dialog(selectedFolder(), this);
    if (dialog.DoModal() == 0)
        refill(dialog.NewFolder());
}

// A destination passed in skips the picker and with it the picker's rules, so the outcome then
// rests on the store's answer and the parent check after it. The Move button passes none.
void CDialogBM02::OnMove(BMFolders* destination)
{
    BMFolders* folder = selectedFolder();
    if (!folder || folder->isRoot)
        return;
    if (!destination) {
        CDialogBMMove picker(folder, this);
        if (picker.DoModal() != 0 || !picker.Destination())
            return;
        destination = picker.Destination();
    }
    // The store first; the library tree changes only when it moved the folder.
    library::RptMoveFolderRecord record;
    record.currentParent = folder->parent;
    record.newParent = destination;
    record.folderId = folder->folderId;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, &record);
    // The move counts only if the folder object also hangs under the destination now; the tree is
    // built from these objects and must not run ahead of them. After a refusal the picker is
    // refilled with the folder still selected.
    if (record.result < 0 || folder->parent != destination) {
        showStoreRefusal();
        refill(folder);
        return;
    }
    if (CViewRptTree* view = libraryTree()) {
        QTreeWidget* tree = view->Tree();
        tree->setUpdatesEnabled(false);
        // Deleting the item also deletes its child items and takes it out of the tree; if the
        // folder has no item, deleting null does nothing. The folder object is not touched and
        // gets a new item under the destination.
        delete view->ItemOf(folder);
        if (QTreeWidgetItem* item = coreui::InsertLibraryFolderUnder(tree, destination, folder))
            if (item->parent())
                item->parent()->setExpanded(true);
        tree->setUpdatesEnabled(true);
    }
    refill(folder);
}

void CDialogBM02::OnDelete()
{
    BMFolders* folder = selectedFolder();
    if (!folder || folder->isRoot)
        return;
    CViewRptTree* view = libraryTree();
    // A folder with a document open in the editor is not deleted; the user gets a message and
    // nothing changes.
    if (view && view->IsFolderDocumentInEditor(folder, true)) {
        core::dialogHost().showBox(1, LoadText(6016), LoadText(4277));
        return;
    }
    // Both texts go through a single arg call, so a "%2" inside a folder title is not taken for
    // the second placeholder. The second line is filled only when the folder has subfolders.
    const QString text = QStringLiteral("%1\n%2").arg(FillText(LoadText(6114), folder->title),
                                                      folder->folderMap().empty() ? QString() : LoadText(6115));
    if (core::dialogHost().showBox(2, LoadText(6003), text,
                                   {core::DialogButton{1, LoadText(3001)}, core::DialogButton{2, LoadText(3005)}}) != 1)
        return;
    // The parent and the listed folder's position are read now, because the folder can't be asked
    // once it is deleted.
    BMFolders* parentFolder = folder->parent;
    BMFolders* listed = view ? view->ListedFolder() : nullptr;
    const bool listedBelow = listed && (listed == folder || listed->IsDescendantOf(folder));
    QTreeWidgetItem* dialogItem = m_tree->currentItem();
    if (view) {
        // The library tree is moved to the root first, so its current item is not inside the
        // branch being removed.
        view->Tree()->setCurrentItem(view->ItemOf(libraryRoot()));
        view->DeleteFolderItems(folder);
    }
    // The folder is gone now.
    delete dialogItem;
    if (view) {
        // If the listed folder was the deleted one or below it, the tree goes to the deleted
        // folder's parent; otherwise it returns to the folder listed before. Deleting B in A > B >
        // C with C listed selects A, while a listed folder outside B is selected again. With
        // neither, the root is used.
        BMFolders* select = listedBelow ? parentFolder : listed;
        if (QTreeWidgetItem* item = view->ItemOf(select ? select : libraryRoot()))
            view->Tree()->setCurrentItem(item);
    }
    onSelectionChanged();
}

void CDialogBM02::OnRename()
{
    BMFolders* folder = selectedFolder();
    if (!folder || folder->isRoot)
        return;
    coreui::CDialogRssRename dialog(folder->title, this);
    RunDialog(dialog);
    if (!dialog.Confirmed())
        return;
    const QString oldTitle = folder->title;
    // The title is changed on the folder object first because StoreFolderRow is given only that
    // object; when it fails, the old title goes back and neither tree has changed.
    folder->SetTitle(dialog.Title());
    if (!StoreFolderRow(folder)) {
        folder->SetTitle(oldTitle);
        showStoreRefusal();
        return;
    }
    if (QTreeWidgetItem* item = m_tree->currentItem()) {
        item->setText(0, folder->title);
        // A new title can change the folder's place among its siblings, so they are sorted again,
        // here and in the library tree. An item without a parent has no sibling list to sort.
        if (item->parent())
            coreui::SortTreeChildren(m_tree, item->parent());
    }
    if (CViewRptTree* view = libraryTree()) {
        view->OnFolderRelabel(folder);
        if (QTreeWidgetItem* item = view->ItemOf(folder))
            if (item->parent())
                coreui::SortTreeChildren(view->Tree(), item->parent());
    }
}

// ---- Move to My Clipped Documents ----

CDialogBM05::CDialogBM05(news::RSSNews* document, QWidget* parent)
    : QDialog(parent), m_document(document), m_currentFolder(document ? document->libraryFolder : nullptr)
{
    setObjectName(QStringLiteral("CDialogBM05"));
    setWindowTitle(LoadText(4235));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(LoadText(4236), this), 0, 0);
    m_title = new QLineEdit(this);
    m_title->setText(document ? document->title.toString() : QString());
    layout->addWidget(m_title, 0, 1);
    layout->addWidget(new QLabel(LoadText(4237), this), 1, 0, Qt::AlignTop);
    m_tree = makePickerTree(this);
    layout->addWidget(m_tree, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    CViewRptTree* view = libraryTree();
    FillFolderPicker(m_tree, view ? view->SelectedFolder() : nullptr);
    // Connected after the fill, unlike in CDialogBMMove, so the folder preselected by the fill
    // does not enable OK. OK starts disabled and follows the selection from the first change on;
    // the document's own folder keeps it off.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] {
        BMFolders* selected = PickerFolderOf(m_tree->currentItem());
        m_ok->setEnabled(selected && selected != m_currentFolder);
    });
    m_ok->setEnabled(false);
    resize(440, 300);
}

CDialogBM05::~CDialogBM05() = default;

int CDialogBM05::DoModal() { return RunDialog(*this); }

bool CDialogBM05::OnOK()
{
    BMFolders* target = PickerFolderOf(m_tree->currentItem());
    // The button's conditions are checked again for direct calls, along with the document, which
    // the constructor accepts as null.
    if (!m_document || !target || target == m_currentFolder || !m_ok->isEnabled())
        return false;
    const QString oldTitle = m_document->title;
    // The new title travels with the document in the move record, so it is set before the action
    // and put back if the store refuses.
    m_document->title = coreui::TruncateWithEllipsis(m_title->text(), 80);
    library::RptMoveNewsItemRecord record;
    record.source = m_currentFolder;
    record.destination = target;
    record.item = m_document;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_MOVE_NEWS_ITEM, &record);
    // The list and the tree change only after the store moved the document.
    if (!record.result) {
        m_document->title = oldTitle;
        showStoreRefusal();
        return false;
    }
    if (CViewRptTree* view = libraryTree()) {
        // Both folders are relabelled, since one lost a document and the other gained it.
        view->OnFolderRelabelAll(m_currentFolder);
        view->OnFolderRelabelAll(target);
    }
    accept();
    return true;
}

} // namespace libraryviews
