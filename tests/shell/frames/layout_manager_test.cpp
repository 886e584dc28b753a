// The four layout managers: the pane mode bits, the panes each makes and its pane actions.
#include "core/settings.h"
#include "ui/command_bars.h"
#include "tests/shell/frames/shell_fixtures.h"
#include "tests/support/temp_home.h"

using namespace shell;
using namespace shelltest;

namespace {

// Each test here builds a real frame, drives its layout manager through OnPaneCommand and then
// reads the result back from the docking panes. The pane mode lives in the shared settings, so a
// test that wants another mode than 0 has to store it before it calls frame().
class LayoutManagerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first; the mode is then forced to 0 so that no value left by an
        // earlier test picks the preset.
        TempHomeTest::SetUp();
        core::settings().general.PaneMode = 0;
    }

    template <class F>
    std::unique_ptr<F> frame()
    {
        // The size is fixed before the frame is shown and the events are settled before it is
        // returned, because the tests compare pane geometry and need a finished layout. A failed
        // Create is recorded but does not stop the test.
        auto f = std::make_unique<F>();
        EXPECT_TRUE(f->Create());
        f->resize(1000, 700);
        f->show();
        settle();
        return f;
    }
    // The result is used without a null check by the tests, so the id has to be one that the frame
    // under test has created.
    static DockingPane* pane(BaseFrame& f, int id) { return f.GetDockingPaneManager()->findPane(id); }
};

} // namespace

TEST_F(LayoutManagerTest, PaneModeBitsAreReadAndWrittenPerFrame)
{
    // Each frame owns one hex digit of the value. News reads the lowest, 0, and search the third
    // from the right, 2; the two remaining digits are both 1, for podcast and library.
    core::settings().general.PaneMode = 0x1210;
    // The managers are built on a null docking manager, which is enough for reading and writing
    // the mode bits.
    DockingPaneManager* none = nullptr;
    {
        RssLayoutManager news(none);
        PodcastLayoutManager podcast(none);
        LibraryLayoutManager library(none);
        EXPECT_EQ(news.GetCurrentPaneMode(), 0);
        EXPECT_EQ(podcast.GetCurrentPaneMode(), 1);
        EXPECT_EQ(library.GetCurrentPaneMode(), 1);
        {
            SearchLayoutManager search(none);
            EXPECT_EQ(search.GetCurrentPaneMode(), 2);
            // Writing 0 clears the search digit and must leave its neighbours alone, so 0x1210
            // becomes 0x1010.
            search.SetCurrentPaneMode(0);
        }
        EXPECT_EQ(int(core::settings().general.PaneMode), 0x1010);
    }
    // Checked again after the other three managers are destroyed: their destructors must not write
    // an older mode back over the change.
    EXPECT_EQ(int(core::settings().general.PaneMode), 0x1010);
    EXPECT_EQ(LayoutManager::GetPaneModeName(1), QStringLiteral("SideBySide"));
    // A mode number without a preset gives an empty name instead of failing.
    EXPECT_EQ(LayoutManager::GetPaneModeName(3), QString());
}

TEST_F(LayoutManagerTest, FrameLoadsThePresetOfItsStoredPaneMode)
{
    // Stored before the frame exists, since the preset is chosen while the frame is being created.
    core::settings().general.PaneMode = 0x0001; // News: SideBySide
    auto f = frame<CFrameRSS>();
    EXPECT_EQ(f->GetLayoutManager()->GetCurrentPaneMode(), 1);
    // Equal top edges mean that the two panes stand next to each other; stacked panes would start
    // at different heights.
    EXPECT_EQ(pane(*f, 106)->geometry().top(), pane(*f, 145)->geometry().top());
}

TEST_F(LayoutManagerTest, FavouritesActionsOfTheNewsFrame)
{
    auto f = frame<CFrameRSS>();
    LayoutManager* lm = f->GetLayoutManager();
    // For this action the second argument is the wanted state, 1 to open and 0 to close. The show
    // and close actions further down have the direction in their id, so show opens the pane
    // although it is passed 0.
    lm->OnPaneCommand(RssLayoutManager::ACTION_FAVORITES_STATE, 1);
    settle();
    DockingPane* fav = pane(*f, 32853);
    ASSERT_FALSE(fav->isClosed());
    const QRect browser = pane(*f, 145)->geometry();
    EXPECT_LT(fav->geometry().right(), browser.left());       // left of the browser
    EXPECT_GT(fav->geometry().bottom(), browser.top());         // in its row
    lm->OnPaneCommand(RssLayoutManager::ACTION_FAVORITES_STATE, 0);
    EXPECT_TRUE(fav->isClosed());
    lm->OnPaneCommand(RssLayoutManager::ACTION_SHOW_FAVORITES, 0);
    EXPECT_FALSE(fav->isClosed());
    lm->OnPaneCommand(RssLayoutManager::ACTION_CLOSE_FAVORITES, 0);
    EXPECT_TRUE(fav->isClosed());
}

TEST_F(LayoutManagerTest, RememberAndReapplyAroundALayoutLoad)
{
    auto f = frame<CFrameRSS>();
    DockingPaneManager* m = f->GetDockingPaneManager();
    LayoutManager* lm = f->GetLayoutManager();
    // One pane is auto-hidden and one closed before the record is taken, so the record differs
    // from the preset loaded next.
    m->hidePane(pane(*f, 1102));
    m->closePane(pane(*f, 106));
    lm->OnPaneCommand(LayoutManager::ACTION_REMEMBER_PANES, 0);
    // Despite its name, this call loads the preset into the frame, and the true result says that
    // it was applied. It stands between remember and reapply just as a change of layout would.
    ASSERT_TRUE(f->GetLayoutFilePath(LayoutManager::PANE_MODE_STANDARD)); // 106 and 1102 docked, fav closed
    m->closePane(pane(*f, 1101));
    m->hidePane(pane(*f, 145)); // was open: stays as it is now
    // Reapplying compares the record with the present state and also uses the record up, which is
    // why the same command behaves differently when it is sent again below.
    lm->OnPaneCommand(LayoutManager::ACTION_REAPPLY_PANES, 0);
    EXPECT_FALSE(pane(*f, 1101)->isClosed()); // open before, closed now: shown again
    EXPECT_FALSE(pane(*f, 1102)->isClosed()); // open before and now: left as the layout has it
    EXPECT_TRUE(pane(*f, 145)->isAutoHidden());

    // Without a record every closed pane counts as open: all come back.
    lm->OnPaneCommand(LayoutManager::ACTION_REAPPLY_PANES, 0);
    // The favourites are in the list although they were closed when the record was taken, which
    // shows that the first reapply dropped it.
    EXPECT_EQ(openPanes(*f), (QList<int>{106, 145, 1101, 1102, 32853}));
}

TEST_F(LayoutManagerTest, ReapplyHidesAgainWhatWasHiddenAndClosesWhatWasClosed)
{
    auto f = frame<CFrameRSS>();
    DockingPaneManager* m = f->GetDockingPaneManager();
    LayoutManager* lm = f->GetLayoutManager();
    m->hidePane(pane(*f, 1102));
    lm->OnPaneCommand(LayoutManager::ACTION_REMEMBER_PANES, 0);
    // Closed after the record was taken as hidden, so reapply has to pass through two steps,
    // showing the pane and hiding it again.
    m->closePane(pane(*f, 1102));
    m->hidePane(pane(*f, 32853)); // closed; hiding a closed pane does nothing
    EXPECT_TRUE(pane(*f, 32853)->isClosed());
    DockingLayout l = m->layout(); // now a layout that auto-hides the favourites
    // The pane's closed entry is removed before a hidden one is added, so that the layout does not
    // list the same pane in two states.
    l.closed.removeIf([](const ClosedPane& c) { return c.id == 32853; });
    l.hidden.append({32853, DockDirection::Left, QSize(170, 300), {}});
    ASSERT_TRUE(m->applyLayout(l));
    lm->OnPaneCommand(LayoutManager::ACTION_REAPPLY_PANES, 0);
    EXPECT_TRUE(pane(*f, 1102)->isAutoHidden()); // shown, then hidden again
    EXPECT_TRUE(pane(*f, 32853)->isClosed());    // was closed, came back hidden: closed again
}

TEST_F(LayoutManagerTest, LibraryPanesAndEditBrowseActions)
{
    auto f = frame<CFrameRPT>();
    EXPECT_EQ(openPanes(*f), (QList<int>{108, 147, 1103}));
    EXPECT_TRUE(pane(*f, 148)->isClosed());
    LayoutManager* lm = f->GetLayoutManager();
    // The favourites are opened first so that the check after Edit proves that Edit closes them,
    // and does not merely find them closed from the start.
    lm->OnPaneCommand(LibraryLayoutManager::ACTION_SHOW_FAVORITES, 0);
    lm->OnPaneCommand(LibraryLayoutManager::ACTION_EDIT, 0);
    EXPECT_FALSE(pane(*f, 148)->isClosed());
    EXPECT_TRUE(pane(*f, 147)->isClosed());
    EXPECT_TRUE(pane(*f, 32855)->isClosed());
    // In the Standard mode the editor sits below the document list.
    settle();
    EXPECT_GT(pane(*f, 148)->geometry().top(), pane(*f, 108)->geometry().bottom());
    lm->OnPaneCommand(LibraryLayoutManager::ACTION_BROWSE, 0);
    EXPECT_FALSE(pane(*f, 147)->isClosed());
    EXPECT_TRUE(pane(*f, 148)->isClosed());
}

TEST_F(LayoutManagerTest, PaneIconsComeFromTheIconStripsAndTheImageManager)
{
    // The image store is shared by the whole process, so the icon is put in before the frames ask
    // for it and cleared at the end of the test.
    CommandBarImages::instance().setIcon(147, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    auto f = frame<CFrameRPT>();
    f->GetLayoutManager()->OnPaneCommand(LibraryLayoutManager::ACTION_PANE_ICONS, 147);
    for (int id : {108, 1103, 147, 148})
        EXPECT_FALSE(pane(*f, id)->icon().isNull()) << id;
    auto s = frame<CFrameSEARCH>();
    // The argument is the id of the stored image, not of a pane to change: the same 147 is passed
    // for the search frame, and the icons of all the panes listed below are checked.
    s->GetLayoutManager()->OnPaneCommand(SearchLayoutManager::ACTION_PANE_ICONS, 147);
    for (int id : {110, 1105, 1106, 1107, 1108, 5, 146, 2, 3, 4})
        EXPECT_FALSE(pane(*s, id)->icon().isNull()) << id;
    CommandBarImages::instance().clear();
}

TEST_F(LayoutManagerTest, SearchInputPanelsAreTabsOfTheBasicPanel)
{
    auto f = frame<CFrameSEARCH>();
    for (int id : {1106, 2, 3, 4})
        EXPECT_TRUE(pane(*f, id)->isClosed()) << id;
    EXPECT_TRUE(pane(*f, 1105)->isSelected());
    DockingPaneManager* m = f->GetDockingPaneManager();
    // The cast is needed because the remembered input pane belongs to the search manager and not
    // to the base class; it holds because this frame creates that manager.
    auto* lm = static_cast<SearchLayoutManager*>(f->GetLayoutManager());

    // Nothing remembered: 108 changes no pane.
    const QList<int> before = openPanes(*f);
    lm->OnPaneCommand(SearchLayoutManager::ACTION_RESTORE_INPUT_PANE, 0);
    EXPECT_EQ(openPanes(*f), before);

    // The blog panel in front is remembered across a layout reset and brought back.
    m->showPane(pane(*f, 3));
    settle();
    EXPECT_TRUE(f->tabifiedDockWidgets(pane(*f, 1105)).contains(pane(*f, 3)));
    lm->OnPaneCommand(SearchLayoutManager::ACTION_REMEMBER_INPUT_PANE, 0);
    EXPECT_EQ(lm->GetRememberedInputPane(), 3);
    ASSERT_TRUE(f->GetLayoutFilePath(LayoutManager::PANE_MODE_STANDARD));
    lm->OnPaneCommand(SearchLayoutManager::ACTION_RESTORE_INPUT_PANE, 0);
    EXPECT_FALSE(pane(*f, 3)->isClosed());
    EXPECT_TRUE(pane(*f, 1105)->isClosed());
    EXPECT_TRUE(pane(*f, 5)->isClosed());
    // Restoring uses up the remembered pane, and 0 stands for none.
    EXPECT_EQ(lm->GetRememberedInputPane(), 0);
}

TEST_F(LayoutManagerTest, PodcastPlayerModes)
{
    auto f = frame<CFramePodcast>();
    auto* lm = static_cast<PodcastLayoutManager*>(f->GetLayoutManager());
    DockingPane* player = pane(*f, 511);
    DockingPane* browser = pane(*f, 1);
    EXPECT_EQ(lm->GetPlayerMode(), 1);

    lm->OnPaneCommand(PodcastLayoutManager::ACTION_PLAYER_MODE, 2); // a tab beside the browser
    EXPECT_EQ(lm->GetPlayerMode(), 2);
    EXPECT_TRUE(f->tabifiedDockWidgets(browser).contains(player));
    EXPECT_TRUE(player->isSelected());
    EXPECT_EQ(player->minimumHeight(), 170);
    EXPECT_EQ(player->maximumHeight(), 864);

    // The limits are set before the mode is applied, because applying it is what puts them on the
    // pane. In the strip mode the width of 1000 is taken over while the height is held at 64, not
    // 700.
    lm->SetPlayerSizeLimits(1000, 700);
    lm->OnPaneCommand(PodcastLayoutManager::ACTION_PLAYER_MODE, 1); // a strip below the browser
    settle();
    EXPECT_FALSE(f->tabifiedDockWidgets(browser).contains(player));
    EXPECT_GT(player->geometry().top(), browser->geometry().bottom());
    EXPECT_EQ(player->maximumSize(), QSize(1000, 64));

    // Disabled: the next application of a mode closes the player; closed, it stays closed.
    lm->OnPaneCommand(PodcastLayoutManager::ACTION_PLAYER_MODE, PodcastLayoutManager::PLAYER_DISABLED);
    EXPECT_FALSE(player->isClosed());
    lm->OnPaneCommand(PodcastLayoutManager::ACTION_PLAYER_MODE, PodcastLayoutManager::PLAYER_REAPPLY);
    EXPECT_TRUE(player->isClosed());
    for (int mode : {1, 2})
        lm->OnPaneCommand(PodcastLayoutManager::ACTION_APPLY_PLAYER_MODE, mode);
    EXPECT_TRUE(player->isClosed());
    // The loop ended by applying 2, yet the kept mode is still the 1 set before the player was
    // disabled, so neither the disable nor the reapply value replaced it.
    EXPECT_EQ(lm->GetPlayerMode(), 1); // 111 applies without keeping
}

TEST_F(LayoutManagerTest, PodcastPlayerGoesToTheBottomWhenTheBrowserIsClosed)
{
    auto f = frame<CFramePodcast>();
    auto* lm = static_cast<PodcastLayoutManager*>(f->GetLayoutManager());
    // With the browser closed there is no pane to make a tab beside, so mode 2 has to fall back to
    // another place.
    f->GetDockingPaneManager()->closePane(pane(*f, 1));
    lm->OnPaneCommand(PodcastLayoutManager::ACTION_APPLY_PLAYER_MODE, 2);
    settle();
    DockingPane* player = pane(*f, 511);
    EXPECT_FALSE(player->isClosed());
    // QRect::bottom() is top plus height minus one, so in a frame 700 high a pane that reaches the
    // edge ends at 699; the check accepts 698 and leaves one pixel of play.
    EXPECT_GE(player->geometry().bottom(), f->height() - 2);
    EXPECT_GE(player->width(), f->width() - 2); // the whole width of the frame
}
