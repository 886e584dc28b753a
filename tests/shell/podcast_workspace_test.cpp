// The Podcast workspace in the running program, offscreen in this process: the player's
// Maximize shows the player alone and its Restore brings the layout back; News > Purge Data on
// the Podcast tab removes the old episodes of every channel, with its result.
#include "core/dialog_host.h"
#include "core/settings.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcastviews/podcast_player_panel.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/docking_pane_manager.h"
#include "shell/frames/frame_podcast.h"
#include "shell/frames/podcast_layout_manager.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "newsviews/dialog_purge_properties.h"
#include "tests/shell/main_frame_fixtures.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"
#include "ui/command_bars.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using namespace shell;

namespace {

// Runs one whole program instance inside the test process: SetUp starts it on a temporary profile
// and switches to the Podcast mode, the test drives its widgets, and TearDown closes the window
// and lets the event loop end. The purge helper fills a channel with five dated items and clicks
// through the modal purge dialog. The layout half compares the sets of open panes around two
// clicks on the same button. The purge leaves the window in News mode, so the test returns to
// Podcast before it looks at the panes.
class PodcastWorkspace : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        auto& p = core::settings().podcast;
        // Both are saved before InitInstance, so the program starts with these values whether it
        // takes them from memory or from the profile on disk.
        p.UPTALL = 0;
        p.AUTOUPT = 0;
        ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
        // Boxes shown after this point land in host.boxes, where the purge check reads its result.
        core::setDialogHost(&host);
        window = app.GetMainWnd();
        ASSERT_TRUE(window);
        window->OnModePodcast();
        frame = qobject_cast<CFramePodcast*>(window->GetFrame(MODE_PODCAST));
        ASSERT_TRUE(frame && frame->IsCreated());
    }
    void TearDown() override
    {
        // A SetUp that failed before it got the main window leaves this null; there is then no
        // loop to end and no instance to exit.
        if (window) {
            CMainFrame* w = window;
            EXPECT_EQ(testsupport::runApplicationLoop([w] { w->close(); }), 0);
            // The close may have deleted the window, so it is asked for again through app instead
            // of using the old pointer.
            EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
            app.ExitInstance(0);
        }
        // The host is a member of this fixture and is destroyed with it, so the global pointer has
        // to let go of it first.
        core::setDialogHost(nullptr);
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // Collects the ids of the panes that are not closed. A set ignores the order of panes(), so
    // two layouts can be compared with ==.
    std::set<int> openPanes() const
    {
        std::set<int> open;
        for (DockingPane* p : frame->GetDockingPaneManager()->panes())
            if (!p->isClosed())
                open.insert(p->id());
        return open;
    }
    void purgeOnThePodcastTab();

    VovadoRer app;
    mainframetest::ScriptedHost host;
    CMainFrame* window = nullptr;
    CFramePodcast* frame = nullptr;
};

} // namespace

TEST_F(PodcastWorkspace, PurgeOnThePodcastTabThenMaximizeShowsThePlayerAloneAndRestoreBringsItBack)
{
    // A fatal assertion inside a helper only returns from that helper; the macro makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(purgeOnThePodcastTab());
    window->OnModePodcast();
    podcastviews::CPodcastPlayerPanel* panel = frame->GetPlayerPanel();
    ASSERT_TRUE(panel && panel->ToolBar());
    QAction* toggle = panel->ToolBar()->FindControl(podcastviews::CPodcastPlayerPanel::ID_TOGGLE_LAYOUT);
    ASSERT_TRUE(toggle);
    const std::set<int> before = openPanes();
    // The purge has already run by now, so a skip here gives up only the layout half.
    if (!before.count(PodcastLayoutManager::PANE_PLAYER))
        GTEST_SKIP() << "no player pane (no media back end)";
    // With the player as the only open pane, Maximize would change nothing and the comparisons
    // below would prove nothing.
    ASSERT_GT(before.size(), 1u);
    EXPECT_EQ(toggle->toolTip(), LoadText(5004));

    toggle->trigger();
    EXPECT_EQ(openPanes(), std::set<int>{PodcastLayoutManager::PANE_PLAYER});
    EXPECT_TRUE(frame->IsCompactLayout());
    EXPECT_EQ(toggle->toolTip(), LoadText(5003));

    // The same action goes both ways: the second trigger must bring back exactly the ids noted in
    // before, not just more than one pane.
    toggle->trigger();
    EXPECT_EQ(openPanes(), before);
    EXPECT_FALSE(frame->IsCompactLayout());
    EXPECT_EQ(toggle->toolTip(), LoadText(5004));
}

// (One program a process: the purge comes in the same run.)
void PodcastWorkspace::purgeOnThePodcastTab()
{
    const podcast::PodManagerPtr manager = frame->GetTreeManager();
    ASSERT_TRUE(manager);
    auto channel = std::static_pointer_cast<podcast::CPodChannel>(
        manager->NewChannelNode(QStringLiteral("Old Cast"), QStringLiteral("http://127.0.0.1:9/feed.xml")));
    manager->Adopt(channel);
    ASSERT_TRUE(manager->AppendChannel(manager->GetRoot(), channel));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto batch = podcast::MakeMsg<podcast::CMsgBatchDB>(manager, 3);
    for (int n = 0; n < 5; ++n) {
        auto e = std::make_shared<podcast::CPodItem>();
        e->title = QStringLiteral("%1 days old").arg(n * 3);
        e->link = QStringLiteral("http://127.0.0.1:9/%1").arg(n);
        e->enclosureLink = QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(n);
        // Ages are 0, 3, 6, 9 and 12 days plus one hour. The limit of 7 days is 604800 seconds:
        // the third item is 522000 seconds old and stays, the fourth is 781200 and goes. The hour
        // also keeps the newest item in the past.
        e->createTime = now - qint64(n) * 3 * 86400 - 3600;
        e->lastUpdateTime = e->createTime;
        batch->items.push_back(e);
    }
    podcast::CTreeNode::DeliverTask(channel, *batch);
    ASSERT_TRUE(batch->Succeeded());
    // Other items may be counted too, hence at least 5 here and a difference after the purge.
    const int before = manager->GetItemCounts();
    ASSERT_GE(before, 5);

    // News > Purge Data: the Podcast tab, everything, older than 7 days, OK, then Exit.
    window->OnModeNews();
    bool driven = false;
    // OnCommand blocks while the modal dialog is open, so the clicks are queued first and run
    // inside the dialog's own event loop. A failed ASSERT leaves only this lambda, and driven then
    // stays false.
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<newsviews::CDialogPurgeProperties*>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        tabs->setCurrentIndex(2);
        auto* page = qobject_cast<newsviews::CPurgePage*>(tabs->currentWidget());
        ASSERT_TRUE(page);
        page->everythingRadio->click();
        page->byDays->click();
        // Picked by the stored value 7 and not by row, so the order of the list does not matter.
        page->daysList->setCurrentIndex(page->daysList->findData(7));
        // The buttons are found by their loaded text, so this holds in whichever language is set.
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == LoadText(3001))
                b->click();
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == LoadText(2506))
                b->click();
        driven = true;
    });
    // Emptied so that back() below can only be a box that the purge put up.
    host.boxes.clear();
    window->OnCommand(ID_PURGE_DATA);
    ASSERT_TRUE(driven);
    // 9 and 12 days old went; 0, 3 and 6 stay.
    EXPECT_EQ(manager->GetItemCounts(), before - 2);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().title, LoadText(4069));
    EXPECT_TRUE(host.boxes.back().content.contains(QLatin1String("2"))) << host.boxes.back().content.toStdString();
}
