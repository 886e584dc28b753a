// The watch pane over real stores: labels, showing a watch, deleting and emptying watches
// (also on files that refuse writes), the count relabel of the refresh, and preloading.
#include "news/preload_info_center.h"
#include "platform/sysinfo.h"
#include "tests/sync/adb_device.h"
#include "ui/command_bars.h"
#include "tests/sync/sync_command_host.h"
#include "tests/watch/views/watch_views_fixture.h"
#include "watch/views/dialog_watch04.h"

#include <QElapsedTimer>
#include <QMenu>

using namespace watchviewstest;
using watchviews::CViewWatchTree;

namespace {

class WatchPane : public WatchViewsTest {
protected:
    // Three watches: solar (3 items, one read), wind (1 item), tide (no items).
    void SetUp() override
    {
        WatchViewsTest::SetUp();
        solar = insertWatch("solar;", {"solar"}, 1, 3);
        for (int i = 1; i <= 3; ++i) {
            const int id = insertItem(solar, QStringLiteral("http://127.0.0.1:9/s%1").arg(i), i == 1 ? 1 : 0, 1);
            exec(QStringLiteral("UPDATE WatchNews SET news_lastUpdateTime=%1, news_createTime=%1 WHERE news_id=%2")
                     .arg(1000 + i * 100)
                     .arg(id));
            solarItems << id;
        }
        wind = insertWatch("wind;", {"wind"}, 0, 1);
        windItem = insertItem(wind, "http://127.0.0.1:9/w1");
        tide = insertWatch("tide;", {"tide"}, 0, 0);
        makePane();
    }
    watch::WatchChannels* node(int id) const { return root->Find(id).get(); }

    int solar = 0, wind = 0, tide = 0, windItem = 0;
    QList<int> solarItems;
};

} // namespace

TEST_F(WatchPane, ShowsTheRootAndLabelledWatchesAndListsAWatchNewestFirst)
{
    EXPECT_EQ(labels(), (QStringList{"My Monitored Channels", "solar (2/3)", "tide (0/0)", "wind (1/1)"}));
    EXPECT_TRUE(node(solar)->showCounts.load());

    pane->ShowItemNews(pane->ItemOfWatch(solar));
    EXPECT_EQ(list.rows, (QList<int>{solarItems[2], solarItems[1], solarItems[0]}));
    EXPECT_EQ(list.emptyText, "There is no News Item.");
    EXPECT_EQ(list.mode, newsviews::NEWS_LIST_MODE_WATCH);
    EXPECT_EQ(list.current, node(solar));
    EXPECT_EQ(pane->GetShownId(), solar);

    // The root shows its summary: no rows and the hint.
    pane->ShowItemNews(pane->RootItem());
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_EQ(list.emptyText, "Please select watch item in \"Channel Watch\" panel.");
    EXPECT_EQ(list.current, root.get());
    EXPECT_EQ(list.startPages, 1);

    std::unique_ptr<QMenu> rootMenu(pane->CreateContextMenu(watchviews::kRootNode));
    std::unique_ptr<QMenu> watchMenu(pane->CreateContextMenu(solar));
    EXPECT_EQ(rootMenu->objectName(), "menu231");
    EXPECT_EQ(rootMenu->actions().size(), 2);
    EXPECT_EQ(watchMenu->objectName(), "menu232");
    EXPECT_EQ(watchMenu->actions().size(), 5); // with the separator
}

TEST_F(WatchPane, DeletingTheShownOrAnotherWatchLeavesNothingDangling)
{
    // A third watch shown: deleting another leaves the list alone.
    pane->ShowItemNews(pane->ItemOfWatch(solar));
    pane->SetContextId(wind);
    pane->OnCommand(watchviews::ID_WATCH_DELETE);
    EXPECT_EQ(boxes().back().title, "Delete Confirmation");
    EXPECT_EQ(boxes().back().content, "Do you want to delete Watch item [wind] ?");
    EXPECT_EQ(label(wind), "<none>");
    EXPECT_EQ(list.rows.size(), 3);
    EXPECT_EQ(list.current, node(solar));
    EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1;").arg(wind)), "0");
    EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM WatchChannel WHERE channel_id=%1;").arg(wind)), "0");

    // The shown watch: the root is selected and shows its summary.
    pane->SetContextId(solar);
    pane->OnCommand(watchviews::ID_WATCH_DELETE);
    EXPECT_EQ(pane->ItemOfWatch(solar), nullptr);
    EXPECT_EQ(pane->GetTreeCtrl()->currentItem(), pane->RootItem());
    EXPECT_EQ(list.current, root.get());
    EXPECT_EQ(list.emptyText, "Please select watch item in \"Channel Watch\" panel.");
    EXPECT_EQ(pane->GetContextId(), watchviews::kNoNode);
    EXPECT_EQ(root->Count(), 1u);
    EXPECT_EQ(tool("SELECT channel_title FROM WatchChannel;"), "tide;");

    // Cancel deletes nothing.
    dialogs.answers = {core::IDC_BASICDIALOG_CANCEL};
    pane->SetContextId(tide);
    pane->OnCommand(watchviews::ID_WATCH_DELETE);
    EXPECT_EQ(label(tide), "tide (0/0)");
}

TEST_F(WatchPane, AFailedStoreKeepsTheWatchItsItemsAndItsCounts)
{
    pane->ShowItemNews(pane->ItemOfWatch(solar));
    makeFilesReadOnly();
    pane->DeleteWatch(solar);
    EXPECT_EQ(label(solar), "solar (2/3)");
    EXPECT_TRUE(root->Find(solar));
    EXPECT_EQ(list.current, node(solar));

    pane->RemoveAllWatchNews(solar);
    EXPECT_EQ(label(solar), "solar (2/3)");
    EXPECT_EQ(list.rows.size(), 3);
    EXPECT_EQ(list.blanks, 0);
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1;").arg(solar)), "3");
}

TEST_F(WatchPane, RemoveAllEmptiesTheShownWatchAndEveryWatchFromTheRoot)
{
    // Not shown: the list stays.
    pane->ShowItemNews(pane->ItemOfWatch(solar));
    pane->RemoveAllWatchNews(wind);
    EXPECT_EQ(boxes().back().content, "Do you want to remove all news in Watch item [wind] ?");
    EXPECT_EQ(label(wind), "wind (0/0)");
    EXPECT_EQ(list.rows.size(), 3);

    // Shown: the list empties and the item view goes blank.
    pane->RemoveAllWatchNews(solar);
    EXPECT_EQ(label(solar), "solar (0/0)");
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_EQ(list.blanks, 1);
    EXPECT_EQ(tool(QStringLiteral("SELECT channel_rcnt, channel_tcnt FROM WatchChannel WHERE channel_id=%1;").arg(solar)), "0|0");
    EXPECT_EQ(tool("SELECT COUNT(*) FROM WatchNews;"), "0");

    // The root's Remove All asks with the root's title.
    insertItem(tide, "http://127.0.0.1:9/t1");
    node(tide)->totalCount = 1;
    pane->RemoveAllNews();
    EXPECT_EQ(boxes().back().content, "Do you want to remove all news in [My Monitored Channels] ?");
    EXPECT_EQ(label(tide), "tide (0/0)");
    EXPECT_EQ(list.current, root.get());
    EXPECT_TRUE(platform::waitUntil([&] { return tool("SELECT SUM(channel_tcnt) FROM WatchChannel;") == "0"; },
                                    std::chrono::seconds(5)));
}

TEST_F(WatchPane, TheRefreshsCountMessageRelabelsWatchesThatShowCounts)
{
    node(solar)->totalCount = 7;
    node(wind)->totalCount = 4;
    node(wind)->showCounts = false;
    pane->handle().send(watchviews::WM_UPDATE_WATCH_COUNTS, 0, 0);
    EXPECT_EQ(label(solar), "solar (6/7)");
    EXPECT_EQ(label(wind), "wind (1/1)");

    // A refill with show-counts 1 (as the watch dialog's OK does) brings it back.
    pane->RefillTree(1);
    node(wind)->totalCount = 5;
    pane->handle().send(watchviews::WM_UPDATE_WATCH_COUNTS, 0, 0);
    EXPECT_EQ(label(wind), "wind (5/5)");

    // An empty root changes nothing and breaks nothing.
    watch::RSSWatch empty;
    empty.SetTitle("My Monitored Channels");
    pane->SetModel(&empty, &list);
    pane->UpdateWatchCounts();
    EXPECT_EQ(labels(), QStringList{"My Monitored Channels"});
    pane->SetModel(root.get(), &list);
}

TEST_F(WatchPane, PreloadQueuesOnlyItemsNotYetPreloaded)
{
    const auto total = [] { return news::PreloadInfoCenter::GetInstance().counts().total; };
    const int before = total();
    pane->PreloadWatch(solar); // every item is preloaded
    EXPECT_EQ(total(), before);
    EXPECT_EQ(boxes().back().content, "Do you want to preload all news from watch item [solar]?");
    // (Queueing and storing pages: the program test against nginx.)
}

// The toolbar's Sync on the root and on one watch against a device behind the real adb client:
// each sync type's documents as they arrived; "Preload News" with the network down shows the
// alert at once and syncs nothing, and with a peer that refuses every page it ends and syncs
// the ten newest of each watch.
TEST_F(WatchPane, SyncSendsTheWatchesAsEachSyncTypeSays)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    exec(QStringLiteral("UPDATE WatchNews SET news_lastUpdateTime=%1 WHERE news_id=%2").arg(QDateTime::currentSecsSinceEpoch()).arg(windItem));
    synctest::SyncCommandHost host;
    core::setDialogHost(&host);
    std::atomic<bool> networkUp{true};
    platform::setNetworkAliveTest([&](std::uint32_t*) { return networkUp.load(); });
    struct Restore {
        ~Restore() { platform::setNetworkAliveTest({}); }
    } restore;
    synctest::SyncShaping shaping;
    core::settings().sync.GWCHSyncCount = 2;
    core::settings().sync.GWCHIsSyncDay = 0;

    int run = 0;
    const auto sync = [&](int nodeId, int type) {
        auto device = std::make_unique<synctest::AdbDevice>(home().path(QStringLiteral("device%1").arg(++run)));
        host.syncType = type;
        host.clear();
        pane->GetTreeCtrl()->setCurrentItem(nodeId == watchviews::kRootNode ? pane->RootItem() : pane->ItemOfWatch(nodeId));
        QAction* action = pane->GetCommandBars()->FindControl(watchviews::ID_WATCH_SYNC);
        EXPECT_TRUE(action && action->isEnabled());
        if (action)
            action->trigger();
        return device;
    };
    const struct {
        int node;
        int type;
        QStringList documents;
    } cases[] = {
        {watchviews::kRootNode, 3005, {"watch:wind:1"}},                // only today's items
        {watchviews::kRootNode, 3007, {"watch:solar:2", "watch:wind:1"}}, // two a watch, by the settings
        {solar, 3007, {"watch:solar:2"}},
        {solar, 2, {}},
    };
    for (const auto& c : cases) {
        auto device = sync(c.node, c.type);
        EXPECT_EQ(synctest::ArrivedDocuments(device->server), c.documents) << c.node << " " << c.type;
        ASSERT_FALSE(host.seen().isEmpty());
        EXPECT_EQ(host.seen().at(0), QStringLiteral("6|%1|%2").arg(LoadText(6798), LoadText(6779).replace(QLatin1String("%s"),
                                                                  c.node == solar ? QStringLiteral("solar") : LoadText(1201))));
        EXPECT_EQ(device->words().isEmpty(), c.documents.isEmpty());
    }

    // Preload News, the network down: the alert at once, and nothing synced.
    networkUp = false;
    QElapsedTimer clock;
    clock.start();
    {
        auto device = sync(watchviews::kRootNode, 3006);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(host.seen().value(1), QStringLiteral("1|%1|%2").arg(LoadText(6001), LoadText(9987)));
        EXPECT_TRUE(device->words().isEmpty());
    }
    // The network up but every page refused: the preload ends, and the sync takes ten a watch.
    networkUp = true;
    clock.restart();
    auto device = sync(watchviews::kRootNode, 3006);
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(synctest::ArrivedDocuments(device->server), (QStringList{"watch:solar:3", "watch:wind:1"}));
    core::setDialogHost(&dialogs);
}
