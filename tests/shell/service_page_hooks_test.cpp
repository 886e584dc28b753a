// The main window's side of the service pages: a switch to the Podcast, Search or Library mode
// asks for that frame's event page, the News mode does not (its tree does).
#include "shell/main_frame.h"
#include "shell/service_page_hooks.h"
#include "tests/shell/main_frame_fixtures.h"

using mainframetest::MainFrameTest;

TEST_F(MainFrameTest, ModeSwitchesAskForTheEventPageOutsideTheNewsFrame)
{
    auto w = makeWindow({1, 2, 3, 4});
    std::vector<int> asked;
    w->hooks().showEventPage = [&](int mode) { asked.push_back(mode); };
    w->OnModeSearch();
    w->OnModeLibrary();
    w->OnModePodcast();
    w->OnModeNews();
    EXPECT_EQ(asked, (std::vector<int>{3, 4, 2}));
    // The program's hooks find no browser pane in frames that have none, and do nothing.
    shell::InstallServicePageHooks(*w);
    EXPECT_EQ(shell::BrowserPaneOfMode(*w, 3), nullptr);
    w->OnModeSearch();
    w->OnCommand(33302);
    w->OnCommand(33039);
}
