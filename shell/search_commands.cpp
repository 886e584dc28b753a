/*
 * Registers the command that counts the saved searches and shows the number in a modal dialog.
 */
#include "shell/search_commands.h"

#include "search/search_history_db.h"
#include "search/views/search_history_info_dlg.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_history.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"

namespace shell {

void InstallSearchCommands(CMainFrame& window)
{
    CMainFrame* owner = &window;
    window.hooks().commands[ID_DATA_SEARCH] = [owner] {
        // The history pane's list of saved searches; without the pane, the store's.
        int count = 0;
        // The frame, its workspace or the history pane may each be missing; any gap leads to
        // loading the list from the store. The count is taken anew each time the command runs.
        CFrameSEARCH* frame = owner->GetSearchFrame();
        if (frame && frame->GetWorkspace() && frame->GetWorkspace()->History()) {
            count = int(frame->GetWorkspace()->History()->HistoryList().size());
        } else {
            search::SearchHistoryList list;
            search::SearchHistoryDB::LoadHistoryList(list);
            count = int(list.size());
        }
        searchviews::CSearchHistoryInfoDlg dialog(count, owner);
        dialog.DoModal();
    };
}

} // namespace shell
