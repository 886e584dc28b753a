// The main window's sync commands: both are entries of its table once installed; the sync asks
// first (Cancel ends it with nothing synced) and the settings command opens the dialog.
#include "core/language_manager.h"
#include "shell/menu_resources.h"
#include "shell/sync_commands.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/ui/dialog_driver.h"
#include "sync/views/sync_setup_dlg.h"

using namespace shell;
using namespace mainframetest;

TEST_F(MainFrameTest, TheSyncCommandsAreEntriesOfTheWindowAndTheSyncAsksFirst)
{
    auto w = makeWindow();
    for (int id : {ID_SYNC_TO_MOBILE, ID_MOBILE_SYNC_SETTINGS}) {
        CommandState state;
        w->UpdateCommand(id, state);
        EXPECT_FALSE(state.enabled) << id; // not before they are installed
    }
    InstallSyncCommands(*w);
    for (int id : {ID_SYNC_TO_MOBILE, ID_MOBILE_SYNC_SETTINGS}) {
        CommandState state;
        w->UpdateCommand(id, state);
        EXPECT_TRUE(state.enabled) << id;
    }
    host.answers = {core::IDC_BASICDIALOG_CANCEL};
    EXPECT_TRUE(w->OnCommand(ID_SYNC_TO_MOBILE));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(6775));
    ASSERT_EQ(host.boxes[0].buttons.size(), 3u);
    EXPECT_EQ(host.boxes[0].buttons[1].text, LoadText(6771));

    int tabs = 0;
    coreuitest::whenModal<coreui::CDialogSyncSetup>([&](coreui::CDialogSyncSetup* d) {
        tabs = d->Tabs()->count();
        d->reject();
    });
    EXPECT_TRUE(w->OnCommand(ID_MOBILE_SYNC_SETTINGS));
    EXPECT_EQ(tabs, 6);
}
