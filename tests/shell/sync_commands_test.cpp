// The main window's sync commands: both are entries of its table once installed; the sync asks
// first (Cancel ends it with nothing synced) and the settings command opens the dialog.
#include "core/config_data_manager.h"
#include "core/language_manager.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "shell/frames/frame_podcast.h"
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

// File > Sync to Zemtu Mobile in a window whose Podcast tab was never opened: the podcasts and
// the playlists (a new store holds the default one) come from their stores all the same.
TEST_F(MainFrameTest, TheMainSyncTakesPodcastsAndPlaylistsFromTheirStoresWithoutThePodcastTab)
{
    core::GetConfigDataManager()->LoadAll();
    podcast::InstallPodcastStore();
    {
        auto podcasts = std::make_shared<podcast::CPodTreeManager>();
        ASSERT_TRUE(podcasts->GetStore()->Connect());
        ASSERT_TRUE(podcasts->CreateRoot());
        auto channel = std::static_pointer_cast<podcast::CPodChannel>(
            podcasts->NewChannelNode(QStringLiteral("Stored Show"), QStringLiteral("http://127.0.0.1:9/feed.xml")));
        podcasts->Adopt(channel);
        ASSERT_TRUE(podcasts->AppendChannel(podcasts->GetRoot(), channel));
        podcasts->Close();
    }
    auto w = makeWindow();
    ASSERT_EQ(w->GetFrame(MODE_PODCAST), nullptr);
    devsync::SyncDataPack pack;
    coreui::FillMainSyncPack(pack, FrameSyncSources(*w));
    ASSERT_EQ(pack.PodcastChannels().size(), 1u);
    EXPECT_EQ(pack.PodcastChannels().front()->GetTitle(), QStringLiteral("Stored Show"));
    EXPECT_FALSE(pack.Playlists().empty());
}
