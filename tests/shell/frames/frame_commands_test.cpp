// The commands the mode frames share, on the News frame's panes: pane and toolbar toggles with
// their check marks, the "Web Browser" rule, full window and back, F11, and the layout reset.
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "shell/frames/frame_commands.h"
#include "shell/frames/frame_rss.h"
#include "tests/shell/frames/frame_fixtures.h"

using namespace shell;
using namespace frametest;

namespace {

// Commands are sent to a News frame by number, and the result is read as the list of open pane
// ids, where 145 is the browser and 32853 the favourites. The state helper asks for a command's
// marks without running it, while run carries the command out and lets events settle, so that the
// list read next is final. Several tests first close panes 1101, 1102 and 106 to reach the case
// where the browser stands alone. Full window and the pane mode are checked in the settings as
// well as on the frame.
class FrameCommandsTest : public FrameStoreTest {
protected:
    void SetUp() override
    {
        FrameStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
    }
    static CommandState state(const ModeFrame& f, int id)
    {
        CommandState s;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // An unknown command thus reports its number and still returns the default state.
        EXPECT_TRUE(f.UpdateFrameCommand(id, s)) << id;
        return s;
    }
    static void run(ModeFrame& f, int id)
    {
        EXPECT_TRUE(f.OnFrameCommand(id)) << id;
        shelltest::settle();
    }
};

} // namespace

TEST_F(FrameCommandsTest, PaneTogglesFollowThePanesAndKeepTheLastOneOpen)
{
    auto f = makeFrame<CFrameRSS>();
    struct Toggle {
        int command;
        int pane;
    };
    for (const Toggle& t : {Toggle{32786, 1101}, Toggle{32787, 1102}, Toggle{32789, 106}}) {
        SCOPED_TRACE(t.command);
        EXPECT_TRUE(state(*f, t.command).checkable);
        EXPECT_TRUE(state(*f, t.command).checked);
        // Two runs per row bring the pane back, so the next row starts with the same open panes.
        run(*f, t.command);
        EXPECT_TRUE(pane(*f, t.pane)->isClosed());
        EXPECT_FALSE(state(*f, t.command).checked);
        run(*f, t.command);
        EXPECT_FALSE(pane(*f, t.pane)->isClosed());
        EXPECT_TRUE(state(*f, t.command).checked);
    }
    // One run per command this time, which closes the three panes and leaves the browser as the
    // last one.
    for (int command : {32786, 32787, 32789})
        run(*f, command);
    ASSERT_EQ(open(*f), QList<int>{145});
    // The browser alone: "Web Browser" is ignored, it fills the frame.
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), QList<int>{145});
    // Commands of other frames are not the News frame's.
    CommandState s;
    EXPECT_FALSE(f->UpdateFrameCommand(ID_VIEW_SCRAPBOOK, s));
    EXPECT_FALSE(f->OnFrameCommand(ID_VIEW_SMART_SEARCH));
}

TEST_F(FrameCommandsTest, AddressCommandsAreDisabledAndHarmless)
{
    auto f = makeFrame<CFrameRSS>();
    for (int id : {33086, 33087}) {
        const CommandState s = state(*f, id);
        EXPECT_FALSE(s.enabled) << id;
        EXPECT_FALSE(s.checked) << id;
        // The helper expects a true result, so a disabled command still counts as handled and is
        // not passed on as unknown.
        run(*f, id); // handled, and harmless
    }
    EXPECT_EQ(open(*f), (QList<int>{106, 145, 1101, 1102}));
}

TEST_F(FrameCommandsTest, ToolbarToggleFlipsTheBarOfAnExistingView)
{
    auto f = makeFrame<CFrameRSS>();
    auto* view = new shelltest::CViewPlain(QStringLiteral("tree"), 140);
    CreatePaneView(view, f.get());
    view->show();
    shelltest::settle();
    // The bar is asked for by 140, the number the view was made with; 142 below is a number it has
    // no bar for.
    CommandState s = ViewToolBarState(view, 140);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.checked);
    ToggleViewToolBar(view, 140);
    EXPECT_FALSE(ViewToolBarState(view, 140).checked);
    ToggleViewToolBar(view, 140);
    EXPECT_TRUE(ViewToolBarState(view, 140).checked);
    // A toolbar the view does not have.
    EXPECT_FALSE(ViewToolBarState(view, 142).enabled);
    // Nothing is asserted after this call: it must simply return when there is no such bar.
    ToggleViewToolBar(view, 142);
}

TEST_F(FrameCommandsTest, WebBrowserClosesWithTheFavouritesAndReturnsWithTheirFlag)
{
    auto f = makeFrame<CFrameRSS>();
    // Opens the pane through the layout manager and leaves the favourites flag alone, which is why
    // the browser later comes back without them.
    f->GetLayoutManager()->OnPaneCommand(RssLayoutManager::ACTION_SHOW_FAVORITES, 0);
    EXPECT_TRUE(state(*f, ID_VIEW_WEB_BROWSER).checked);
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), (QList<int>{106, 1101, 1102}));
    EXPECT_FALSE(state(*f, ID_VIEW_WEB_BROWSER).checked);

    // Back without the favourites, then with them.
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), (QList<int>{106, 145, 1101, 1102}));
    run(*f, ID_VIEW_WEB_BROWSER);
    // Set while the browser is closed. The flag opens nothing by itself; the next command reads it
    // and brings 32853 back along with 145.
    f->SetFavoritesFlag(true);
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), (QList<int>{106, 145, 1101, 1102, 32853}));

    // Only the browser and the favourites open: they stay.
    for (int command : {32786, 32787, 32789})
        run(*f, command);
    ASSERT_EQ(open(*f), (QList<int>{145, 32853}));
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), (QList<int>{145, 32853}));
}

TEST_F(FrameCommandsTest, FullWindowKeepsTheBrowserAndFavouritesAndComesBack)
{
    auto f = makeFrame<CFrameRSS>();
    f->GetLayoutManager()->OnPaneCommand(RssLayoutManager::ACTION_SHOW_FAVORITES, 0);
    // One pane is closed beforehand so that the layout differs from the default. Coming back to
    // the same list then proves that the earlier panes were restored and not a standard set.
    f->GetDockingPaneManager()->closePane(pane(*f, 1102));
    shelltest::settle();
    const QList<int> before = open(*f);

    run(*f, ID_TOGGLE_FULL_WINDOW);
    EXPECT_EQ(open(*f), (QList<int>{145, 32853}));
    EXPECT_TRUE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.RSSWebViewMax), 1);
    // The favourites panel sits beside the browser again.
    EXPECT_LT(pane(*f, 32853)->geometry().right(), pane(*f, 145)->geometry().left());

    run(*f, ID_ACCEL_FULL_WINDOW); // F11 is the same command
    EXPECT_EQ(open(*f), before);
    EXPECT_FALSE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.RSSWebViewMax), 0);

    // Without the favourites they stay closed in full window.
    f->GetLayoutManager()->OnPaneCommand(RssLayoutManager::ACTION_CLOSE_FAVORITES, 0);
    run(*f, ID_ACCEL_FULL_WINDOW);
    EXPECT_EQ(open(*f), QList<int>{145});
    run(*f, ID_ACCEL_FULL_WINDOW);
    // Pane 1102 is still missing: it was closed at the start, and two trips through full window
    // have not reopened it.
    EXPECT_EQ(open(*f), (QList<int>{106, 145, 1101}));
}

TEST_F(FrameCommandsTest, FullWindowWhenTheBrowserAlreadyFillsTheFrameChangesNoPane)
{
    auto f = makeFrame<CFrameRSS>();
    for (int command : {32786, 32787, 32789})
        run(*f, command);
    f->ToggleFullWindow();
    EXPECT_EQ(open(*f), QList<int>{145});
    // The pane list cannot tell the two states apart here, as it is just 145 before and after, so
    // the rule is asked directly too.
    EXPECT_TRUE(BrowserFillsFrame(*f, CFrameRSS::Panes()));
}

TEST_F(FrameCommandsTest, LayoutResetLeavesFullWindowAndRecordsTheRowsSetting)
{
    auto f = makeFrame<CFrameRSS>();
    run(*f, ID_TOGGLE_FULL_WINDOW);
    ASSERT_EQ(open(*f), QList<int>{145});
    // Set here so that the reset has something to clear; the expectation below wants it false
    // again.
    f->SetFavoritesFlag(true);

    f->ResetLayout(LayoutManager::PANE_MODE_SIDE_BY_SIDE);
    shelltest::settle();
    EXPECT_EQ(mainWindow->count(WM_RECALC_COMMAND_BARS), 1);
    EXPECT_FALSE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.RSSWebViewMax), 0);
    // Side by side is mode 1 and standard is mode 0, and RSSMRows holds the same number.
    EXPECT_EQ(f->GetLayoutManager()->GetCurrentPaneMode(), 1);
    EXPECT_EQ(int(core::settings().general.RSSMRows), 1);
    EXPECT_FALSE(f->GetFavoritesFlag());
    EXPECT_EQ(open(*f), (QList<int>{106, 145, 1101, 1102}));
    // Equal top edges are the sign that the list and the browser stand next to each other.
    EXPECT_EQ(pane(*f, 106)->geometry().top(), pane(*f, 145)->geometry().top());
    EXPECT_EQ(pane(*f, 1101)->title(), QStringLiteral("Channel Subscription"));

    f->ResetLayout(LayoutManager::PANE_MODE_STANDARD);
    EXPECT_EQ(int(core::settings().general.RSSMRows), 0);
    EXPECT_EQ(f->GetLayoutManager()->GetCurrentPaneMode(), 0);
}

TEST_F(FrameCommandsTest, FullWindowSettingFromTheLastRunIsTheBrowsersFlag)
{
    // Must come after SetUp, which zeroes it, and before the frame is made, since the frame takes
    // its starting state from it.
    core::settings().general.RSSWebViewMax = 1;
    auto f = makeFrame<CFrameRSS>();
    EXPECT_TRUE(f->IsBrowserFullWindow());
    // A reset leaves it first.
    f->ResetLayout(LayoutManager::PANE_MODE_STANDARD);
    EXPECT_FALSE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.RSSWebViewMax), 0);
}
