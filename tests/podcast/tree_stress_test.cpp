// Updates of many channels racing the structural operations and purges; run it under the
// sanitizers too (make tree-sanitize).
#include "tests/podcast/tree_fixture.h"

#include <random>

namespace podtest {
namespace {

using TreeStress = TreeTest;

// Three threads work on one tree for three seconds. Single results are mostly ignored, since a
// refusal is a fair answer to a race; what counts is that locks and tray animations balance at the
// end.
TEST_F(TreeStress, UpdatesRaceRemoveMoveClearSelectAndPurge)
{
    ASSERT_TRUE(store->Connect());
    QString seed = QStringLiteral("BEGIN;");
    // Folders 2 to 4 lie under the root; 5 goes under 3 and 6 under 4, which gives the tree a
    // second level.
    for (int f = 2; f <= 6; ++f)
        seed += QStringLiteral("INSERT INTO TFolder VALUES (%1, %2, 'folder %1', 0, 0, 0);").arg(f).arg(f <= 4 ? 1 : f - 2);
    // The remainder spreads the channels over folders 2 to 6, six in each: channel 7 goes to 2 + 2
    // = 4.
    for (int c = 1; c <= 30; ++c)
        seed += QStringLiteral("INSERT INTO TChannel VALUES (%1, %2, 'channel %1', 'http://127.0.0.1/%1', 0, 0, 0);").arg(c).arg(2 + c % 5);
    sql(seed + QStringLiteral("COMMIT;"));
    for (int c = 1; c <= 30; ++c)
        seedItems(c, 5);
    ASSERT_TRUE(manager->SortAllTreeNode());
    manager->UpdateReport(manager->GetRoot(), std::make_shared<CMsgUpdateUI>());
    // Five seeded items and three fresh ones just reach 8, so a further batch of three goes over
    // the maximum and brings trimming into the race.
    core::settings().podcast.MAXAMT = 8;
    // Channels 7, 14, 21 and 28 fail with -1. The delays are 0, 20, 40 or 60 ms by id, so updates
    // end out of order.
    for (const ChannelPtr& c : manager->GetChannels())
        static_cast<TestChannel*>(c.get())->SetStep({3, c->GetId() % 7 == 0 ? -1 : 0, std::chrono::milliseconds(c->GetId() % 4 * 20)});

    std::atomic<bool> stop{false};
    // The list is fetched anew for each pick. Another thread may remove the node right after, but
    // the shared pointer keeps the object alive for the call.
    auto randomNode = [&](std::mt19937& rng, bool folders) -> NodePtr {
        if (folders) {
            const auto list = manager->GetFolders();
            return list.empty() ? nullptr : list[rng() % list.size()];
        }
        const auto list = manager->GetChannels();
        return list.empty() ? nullptr : list[rng() % list.size()];
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // Each thread has its own generator, as the engine must not be shared without a lock. The
        // fixed seeds repeat the choices, though not the timing.
        std::mt19937 rng(1);
        while (!stop) {
            manager->UpdateBackground(rng() % 3 ? randomNode(rng, false) : randomNode(rng, true), rng() % 2 == 0);
            std::this_thread::sleep_for(5ms);
        }
    });
    // The structural operations and purges one after another, as the busy state has them.
    threads.emplace_back([&] {
        std::mt19937 rng(2);
        int removals = 0;
        for (int i = 0; !stop; ++i) {
            switch (i % 5) {
            case 0:
                // At most 12 of the 30 channels go, so the other threads still have at least 18 to
                // work on. Refused removals do not count.
                if (removals < 12 && manager->RemoveNode(randomNode(rng, false)))
                    ++removals;
                break;
            case 1:
                manager->MoveNode(randomNode(rng, false), randomNode(rng, true));
                break;
            case 2:
                manager->ClearNode(randomNode(rng, false));
                break;
            case 3:
                // This case comes up at every fifth step, and one in eight of those purges: i = 3,
                // 43, 83 and so on.
                if (i % 40 == 3)
                    manager->PurgeNodeItems(randomNode(rng, true), 0, 4);
                break;
            default:
                manager->RenameNode(randomNode(rng, true), QStringLiteral("renamed %1").arg(i));
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    threads.emplace_back([&] {
        std::mt19937 rng(4);
        while (!stop) {
            manager->SelectNodeCmd(rng() % 2 ? randomNode(rng, true) : randomNode(rng, false));
            std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(3s);
    stop = true;
    for (auto& t : threads)
        t.join();
    // The cancel comes after the joins, because a running update thread could start new jobs
    // behind it.
    manager->CancelUpdates();
    ASSERT_TRUE(waitJobsDone(10s));
    ASSERT_TRUE(tasktest::waitFor(
        [&] {
            for (const NodePtr& f : manager->GetFolders())
                if (f->GetLockCount() != 0)
                    return false;
            for (const ChannelPtr& c : manager->GetChannels())
                if (c->GetLockCount() != 0)
                    return false;
            return host->trayStarts.load() == host->trayStops.load();
        },
        10s));
    // Without this the balance above would also hold for 0 starts and 0 stops, with no update
    // having run.
    EXPECT_GT(host->trayStarts.load(), 0);
    EXPECT_LT(manager->GetChannels().size(), 30u) << "some removals got through";
}

} // namespace
} // namespace podtest
