/*
 * Forwards the editor's requests to the library panes and frame callbacks that exist at the
 * moment, and gives the library dialogs shared helpers for running, choosing a path and storing a
 * folder row. Forwarding methods test their pane or callback first, so a call made while the frame
 * is only partly set up does nothing or answers a default. The current group and the installed
 * runner and picker are shared state without locks, to be used from one thread.
 */
#include "library/views/library_views.h"

#include "core/db_thread.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "ui/black_tree_ctrl.h"

#include <QFileDialog>

namespace libraryviews {

namespace {
CLibraryViews* g_current = nullptr;
DialogRunner& dialogRunner()
{
    static DialogRunner runner;
    return runner;
}
SavePathPicker& savePathPicker()
{
    static SavePathPicker picker;
    return picker;
}
} // namespace

void SetDialogRunner(DialogRunner runner) { dialogRunner() = std::move(runner); }

int RunDialog(QDialog& dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog.exec();
}

void SetSavePathPicker(SavePathPicker picker) { savePathPicker() = std::move(picker); }

QString PickSavePath(QWidget* parent, const QString& initialName)
{
    if (savePathPicker())
        return savePathPicker()(parent, initialName);
    // The replacement question comes from the export step, after the extension is known.
    return QFileDialog::getSaveFileName(parent, QString(), initialName, QStringLiteral("All Files (*.*)"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString FillText(const QString& text, const QString& value)
{
    // Only the first mark is replaced, and the value is not scanned again: "Move %s?" with "a%sb"
    // gives "Move a%sb?". A text without the mark comes back unchanged.
    QString out = text;
    const int at = out.indexOf(QLatin1String("%s"));
    if (at >= 0)
        out.replace(at, 2, value);
    return out;
}

bool StoreFolderRow(const library::BMFolders* folder)
{
    if (!folder)
        return false;
    // The job writes ok by reference, so RunJob has to finish it before returning. ok starts
    // false, and a job that could not run is reported like a refusal by the store.
    bool ok = false;
    if (!core::CDbThread::RunJob([&] { ok = library::UpdateRptFolder(folder); }))
        return false;
    return ok;
}

// The newest group becomes the current one, replacing an earlier registration.
CLibraryViews::CLibraryViews() { g_current = this; }

CLibraryViews::~CLibraryViews()
{
    // A group made later may have registered itself meanwhile; its registration must survive the
    // end of this one.
    if (g_current == this)
        g_current = nullptr;
}

CLibraryViews* CLibraryViews::Current() { return g_current; }

// editor is a plain pointer, unlike tree and list, which become null when their widget is
// destroyed. The owner must reset it before the editor goes away.
QString CLibraryViews::EditedPageAddress() const { return editor ? editor->EditedPageAddress() : QString(); }

// Without a list the answer is browser state, matching the Full Page default of ViewMode().
int CLibraryViews::PaneState() const { return list ? list->PaneState() : PANE_STATE_BROWSER; }
void CLibraryViews::SetPaneState(int state)
{
    if (list)
        list->SetPaneState(state);
}
int CLibraryViews::ViewMode() const { return list ? list->ViewMode() : VIEW_MODE_FULL_PAGE; }
void CLibraryViews::SetViewMode(int mode)
{
    if (list)
        list->SetViewMode(mode);
}

void CLibraryViews::BlankBrowser()
{
    if (list)
        list->OnBlankBrowser();
}

void CLibraryViews::ShowSelectedItem()
{
    if (list)
        list->OnShowSelectedItem();
}

int CLibraryViews::FocusedDocumentId() const { return list ? list->FocusedDocumentId() : 0; }
int CLibraryViews::RowCount() const { return list ? list->RowCount() : 0; }
void CLibraryViews::DeselectAllRows()
{
    if (list)
        list->ClearSelection();
}

// The fallback root can itself be null, so callers still have to check the result.
library::BMFolders* CLibraryViews::SelectedTreeFolder() const { return tree ? tree->SelectedFolder() : root; }

QTreeWidget* CLibraryViews::LibraryTree() const { return tree ? tree->Tree() : nullptr; }

void CLibraryViews::DocumentAddedByEditor(library::BMFolders* folder)
{
    if (!tree || !folder)
        return;
    tree->ClearRemovalFolder();
    tree->OnFolderRelabel(folder);
    // Rows are reloaded only if the changed folder is the one listed: a document added to B while
    // A is shown just relabels B. The focused id is read before the reload starts, so the same
    // document can be selected afterwards.
    if (list && list->ListedFolder() == folder)
        tree->ReloadFolderAndSelect(tree->ItemOf(tree->SelectedFolder()), list->FocusedDocumentId());
}

void CLibraryViews::PaneCommand(int command)
{
    if (paneCommand)
        paneCommand(command);
}

// A missing callback counts as a closed panel.
bool CLibraryViews::FavoritesPanelOpen() const { return favoritesOpen && favoritesOpen(); }

void CLibraryViews::RebuildMainMenu()
{
    if (rebuildMenu)
        rebuildMenu();
}

void CLibraryViews::ToggleFullWindow()
{
    if (toggleFullWindow)
        toggleFullWindow();
}

} // namespace libraryviews
