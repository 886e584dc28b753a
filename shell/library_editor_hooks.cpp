#include "shell/library_editor_hooks.h"

#include "library/views/view_web_edit.h"
#include "shell/main_frame.h"

namespace shell {

void InstallLibraryEditorHooks(CMainFrame& window)
{
    libraryviews::InstallLibraryEditor();
    window.hooks().confirmLibraryEditorSave = [] {
        if (libraryviews::CViewWebEdit* editor = libraryviews::CurrentLibraryEditor())
            editor->ConfirmSaveChanges();
    };
}

} // namespace shell
