/*
 * Ties the library editor's save question to the main window's hook; frame and editor are looked
 * up at each call.
 */
#include "shell/library_editor_hooks.h"

#include "library/views/view_web_edit.h"
#include "shell/frames/frame_rpt.h"
#include "shell/main_frame.h"

#include <QPointer>

namespace shell {

void InstallLibraryEditorHooks(CMainFrame& window)
{
    libraryviews::InstallLibraryEditor();
    QPointer<CMainFrame> main(&window);
    window.hooks().confirmLibraryEditorSave = [main] {
        auto* frame = main ? qobject_cast<CFrameRPT*>(main->GetFrame(MODE_LIBRARY)) : nullptr;
        libraryviews::LibraryEditorLink* editor = frame ? frame->GetEditor() : nullptr;
        // Without a window, frame or editor nothing can be unsaved, so the answer is yes.
        return !editor || editor->ConfirmSaveChanges();
    };
}

} // namespace shell
