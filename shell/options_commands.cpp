/*
 * Adds three settings dialogs to the window's command table; each is built when its command runs
 * and destroyed when it closes. The entries hold a plain pointer to the window.
 */
#include "shell/options_commands.h"

#include "shell/dialog_rss08.h"
#include "shell/dialog_setup_properties.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/theme_control_dlg.h"

namespace shell {

void InstallOptionsCommands(CMainFrame& window)
{
    CMainFrame* owner = &window;
    window.hooks().commands[ID_OPTIONS] = [owner] {
        CDialogSetupProperties sheet(owner);
        // Asked at each opening, so a frame made since the last one counts.
        sheet.SetPodcastAvailable(owner->GetFrame(2) != nullptr);
        sheet.DoModal();
    };
    window.hooks().commands[32782] = [owner] {
        CDialogRss08 dialog(owner);
        dialog.DoModal();
    };
    window.hooks().commands[33055] = [owner] {
        CThemeControlDlg dialog(owner);
        dialog.DoModal();
    };
}

} // namespace shell
