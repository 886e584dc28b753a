// The podcast tree's Sync against a device behind the real adb client: "Today's News" on a
// folder copies its channels' episodes of today, "By Setting" on a channel as many as the Sync
// settings say; Cancel copies nothing.
#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcast/tree/msg_task.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"
#include "tests/sync/adb_device.h"
#include "tests/sync/sync_command_host.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"

#include <QDateTime>
#include <QTreeWidget>

using podcastviews::CViewPodcastTree;

namespace {

// Each test gets its own tree, report and dialog host. The sync() helper runs one command against
// a new device and hands that device back, so the test can compare what arrived on it with what
// the host was asked.
class PodcastTreeSync : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::GetConfigDataManager()->LoadAll();
        podcast::InstallPodcastStore();
        core::GetTaskAgent();
        core::setDialogHost(&host);
        tree = std::make_unique<CViewPodcastTree>();
        report = std::make_unique<podcastviews::CViewPodcastReport>();
        shell::CreatePaneView(tree.get(), nullptr);
        shell::CreatePaneView(report.get(), nullptr);
        tree->SetReport(report.get());
        // A failed assertion here leaves SetUp, and GoogleTest then skips the test body but still
        // runs TearDown, which copes with a null manager.
        ASSERT_TRUE(tree->LoadTree(false));
        manager = tree->GetTreeManager();
    }
    void TearDown() override
    {
        report.reset();
        tree.reset();
        manager.reset();
        // host is a member of the fixture and dies with it, so the global pointer is cleared while
        // the object still exists.
        core::setDialogHost(nullptr);
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // The toolbar's Sync of the selected node; with a node right-clicked before, the command as
    // the keyboard and the menus reach it, which must still take the selection.
    std::unique_ptr<synctest::AdbDevice> sync(const podcast::NodePtr& node, int type, const podcast::NodePtr& rightClicked = nullptr)
    {
        // ++run gives every device its own directory, device1 to device4 over the four cases, so
        // nothing copied in one case can count for the next.
        auto device = std::make_unique<synctest::AdbDevice>(home().path(QStringLiteral("device%1").arg(++run)));
        host.syncType = type;
        host.clear();
        manager->SelectNodeCmd(node);
        // The selection is waited for, up to 5 seconds, because the command acts on the selected
        // node. EXPECT is used since ASSERT needs a function returning void and this one returns
        // the device.
        EXPECT_TRUE(testsupport::waitFor([&] { return manager->GetSelectedNode() == node; }, 5000));
        QAction* action = tree->ToolBar()->FindControl(CViewPodcastTree::ID_POD_SYNC);
        EXPECT_TRUE(action && action->isEnabled());
        if (rightClicked) {
            tree->SetClickedNode(rightClicked);
            tree->OnCommand(CViewPodcastTree::ID_POD_SYNC);
        } else if (action) {
            action->trigger();
        }
        return device;
    }

    synctest::SyncCommandHost host;
    std::unique_ptr<CViewPodcastTree> tree;
    std::unique_ptr<podcastviews::CViewPodcastReport> report;
    podcast::PodManagerPtr manager;
    int run = 0;
};

} // namespace

TEST_F(PodcastTreeSync, EachSyncTypeCopiesItsEpisodes)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    ASSERT_TRUE(manager->AddFolder(manager->GetRoot(), QStringLiteral("Talks")));
    podcast::NodePtr folder;
    for (const auto& c : manager->GetRoot()->GetChildren())
        if (c->GetTitle() == QLatin1String("Talks"))
            folder = c;
    ASSERT_TRUE(folder);
    auto channel = std::static_pointer_cast<podcast::CPodChannel>(
        manager->NewChannelNode(QStringLiteral("Morning Show"), QStringLiteral("http://127.0.0.1:9/feed.xml")));
    manager->Adopt(channel);
    ASSERT_TRUE(manager->AppendChannel(folder, channel));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 dayStart = core::GetDayStart(now);
    auto batch = podcast::MakeMsg<podcast::CMsgBatchDB>(manager, 3);
    for (int i = 0; i < 3; ++i) {
        auto e = std::make_shared<podcast::CPodItem>();
        e->title = QStringLiteral("ep%1").arg(i);
        e->link = QStringLiteral("http://127.0.0.1:9/ep%1").arg(i);
        // ep0 lies three days before today began; ep1 and ep2 are one and two seconds old. The max
        // keeps those two in today just after midnight: with now = dayStart + 1, ep2 would fall at
        // dayStart - 1 and is lifted to dayStart.
        e->lastUpdateTime = i == 0 ? dayStart - 3 * 86400 : std::max(dayStart, now - i);
        e->createTime = e->lastUpdateTime;
        batch->items.push_back(e);
    }
    podcast::CTreeNode::DeliverTask(channel, *batch);
    ASSERT_TRUE(batch->Succeeded());
    ASSERT_TRUE(channel->EnsureItemsLoaded(manager, core::TASK_PRIORITY_HIGH));
    manager->RecountUpward(channel, true);
    synctest::SyncShaping shaping;
    // One episode by the settings against two from today, so the expected counts differ and a
    // mix-up of the two sync types shows.
    core::settings().sync.GPODSyncCount = 1;
    core::settings().sync.GPODIsSyncDay = 0;

    const struct {
        podcast::NodePtr node;
        int type;
        QStringList documents;
        podcast::NodePtr rightClicked;
    } cases[] = {
        {folder, 3005, {"podcast:Morning Show:2"}, nullptr}, // today's two
        {channel, 3006, {"podcast:Morning Show:1"}, nullptr}, // the settings: one
        {channel, 2, {}, nullptr},
        {channel, 3006, {"podcast:Morning Show:1"}, folder}, // the selection, not the folder clicked before
    };
    for (const auto& c : cases) {
        auto device = sync(c.node, c.type, c.rightClicked);
        EXPECT_EQ(synctest::ArrivedDocuments(device->server), c.documents) << c.type;
        ASSERT_FALSE(host.seen().isEmpty());
        // The message must carry the title of the selected node. In the last case this tells the
        // channel from the folder clicked before, since it has to name Morning Show and not Talks.
        EXPECT_EQ(host.seen().at(0), QStringLiteral("6|%1|%2").arg(LoadText(6798), LoadText(6779).replace(QLatin1String("%s"), c.node->GetTitle())));
        EXPECT_EQ(host.buttonTexts.value(0).split(u';').size(), 3); // two sync types and Cancel
        // For Cancel, words() must be empty as well as the documents; for the copying cases
        // neither may be.
        EXPECT_EQ(device->words().isEmpty(), c.documents.isEmpty());
    }
}
