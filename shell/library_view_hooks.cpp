/*
 * Fills the main window's hooks with the library's display mode and three commands. The mode,
 * import and folder callbacks look the Library frame up when they run, so they can be installed
 * before it exists and do nothing harmful without it.
 */
#include "shell/library_view_hooks.h"

#include "library/views/bm_info_dlg.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "shell/frames/frame_rpt.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"

#include <QPointer>

namespace shell {

namespace {

// The cast gives null for a frame of another class as well as for an absent one, so one test
// covers both.
CFrameRPT* libraryFrame(const CMainFrame* window)
{
    return window ? qobject_cast<CFrameRPT*>(window->GetFrame(MODE_LIBRARY)) : nullptr;
}

} // namespace

void InstallLibraryViewHooks(CMainFrame& window)
{
    CMainFrame::Hooks& hooks = window.hooks();
    QPointer<CMainFrame> main(&window);
    hooks.libraryDisplayMode = [main] {
        CFrameRPT* frame = libraryFrame(main);
        // 0 is also what RefreshCommandBars assumes when this hook is not installed.
        return frame ? frame->GetDocumentMode() : 0;
    };
    hooks.commands[ID_DATA_LIBRARY] = [main] {
        auto dialog = std::make_unique<libraryviews::CBMInfoDlg>(main);
        dialog->DoModal();
    };
    hooks.commands[ID_IMPORT_FILE_TO_LIBRARY] = [main] {
        if (CFrameRPT* frame = libraryFrame(main))
            if (libraryviews::CViewRptReport* list = frame->GetDocumentListView())
                list->OnImportFileToLibrary();
    };
    hooks.commands[ID_EDIT_CLIPPED_DOCUMENTS] = [main] {
        if (CFrameRPT* frame = libraryFrame(main))
            if (libraryviews::CViewRptTree* tree = frame->GetLibraryTreeView())
                tree->OnEditFolders();
    };
}

} // namespace shell
