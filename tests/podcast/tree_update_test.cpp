// Channel updates from the (scripted) feed and the background update jobs.
#include "tests/podcast/tree_fixture.h"

namespace podtest {
namespace {

// Folder 2 with channels 1..3, folder 3 empty, folder 4 empty; channel 4 under the root.
class UpdateTree : public TreeTest {
protected:
    // The order matters: the base fixture first, then the connection, then the rows, and last the
    // load that builds the nodes from them. Channels 5 and 6 lie under the root like channel 4.
    void SetUp() override
    {
        TreeTest::SetUp();
        ASSERT_TRUE(store->Connect());
        sql(QStringLiteral("INSERT INTO TFolder VALUES (2, 1, 'feeds', 0, 0, 0);"
                           "INSERT INTO TFolder VALUES (3, 1, 'empty', 0, 0, 0);"
                           "INSERT INTO TFolder VALUES (4, 1, 'empty too', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (1, 2, 'one', 'http://127.0.0.1/1', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (2, 2, 'two', 'http://127.0.0.1/2', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (3, 2, 'three', 'http://127.0.0.1/3', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (4, 1, 'four', 'http://127.0.0.1/4', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (5, 1, 'five', 'http://127.0.0.1/5', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (6, 1, 'six', 'http://127.0.0.1/6', 0, 0, 0);"));
        ASSERT_TRUE(manager->SortAllTreeNode());
        manager->UpdateReport(manager->GetRoot(), std::make_shared<CMsgUpdateUI>());
    }
    // Counts the rows in the database itself, so a test can hold them against the items in memory
    // and the count kept on the node.
    int rows(int channelId) { return scalar(QStringLiteral("SELECT COUNT(*) FROM TItem WHERE channel_id=%1").arg(channelId)); }
    // Checks that every folder and channel lock was given back and that each tray start had its
    // stop. It does not wait, so callers first let the jobs and the last locks finish.
    void expectQuiet()
    {
        for (const NodePtr& f : manager->GetFolders())
            EXPECT_EQ(f->GetLockCount(), 0) << f->GetTitle().toStdString();
        for (const ChannelPtr& c : manager->GetChannels())
            EXPECT_EQ(c->GetLockCount(), 0) << c->GetTitle().toStdString();
        EXPECT_EQ(host->trayStarts.load(), host->trayStops.load());
    }
};

TEST_F(UpdateTree, UpdateStoresNewItemsAndNotifies)
{
    test(4)->SetStep({3});
    manager->UpdateReport(channel(4), std::make_shared<CMsgUpdateUI>());
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(4), 3);
    EXPECT_EQ(channel(4)->ItemCountInMemory(), 3u);
    EXPECT_EQ(channel(4)->GetItemCount(), 3);
    EXPECT_EQ(host->label(4), "four (3/3)");
    ASSERT_EQ(host->calls("newItems").size(), 1u);
    EXPECT_EQ(host->calls("newItems")[0].value, 3);
    ASSERT_EQ(host->calls("newItemCount").size(), 1u);
    EXPECT_EQ(host->calls("newItemCount")[0].value, 3);
    // The busy animation ran and ends with the channel's own image.
    EXPECT_TRUE(tasktest::waitFor([&] {
        // The size is checked before back() is used. Two images are the least possible: one from
        // the animation and the channel's own at the end.
        const auto images = host->calls("image");
        return images.size() >= 2 && images.back().value == IMAGE_CHANNEL;
    }));
    expectQuiet();
    EXPECT_GT(channel(4)->newestItemTime.load(), 0);
    // The next update offers nothing again.
    test(4)->SetStep({0});
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(4), 3);
}

// A recount from elsewhere (a selection loading the items, an item marked read) while an
// update's batch stores its rows, before memory holds them, keeps the counts the batch set.
TEST_F(UpdateTree, ARecountWhileNewRowsAreStoredKeepsTheirCount)
{
    // With the items loaded, memory holds a finished but empty list. A recount that trusted it
    // would find 0 while three rows are being stored.
    ASSERT_TRUE(channel(4)->EnsureItemsLoaded(manager, core::TASK_PRIORITY_HIGH));
    test(4)->SetStep({3});
    std::thread other;
    std::atomic<bool> recounted{false};
    // The hook runs on the worker that saves the channel. It acts once, at the save that carries
    // the new count of 3; after that the joinable thread turns further calls away.
    store->whileChannelSaved = [&](ChannelNode& c) {
        if (c.GetId() != 4 || c.GetItemCount() != 3 || other.joinable())
            return;
        other = std::thread([&] {
            manager->RecountUpward(channel(4), false);
            recounted = true;
        });
        // Counted from memory, the recount would set 0 and then wait for this worker to save it.
        tasktest::waitFor([&] { return recounted.load() || channel(4)->GetItemCount() != 3; }, 2s);
    };
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    // Proves that the hook fired. Otherwise the counts below would be right without any race
    // having taken place.
    ASSERT_TRUE(other.joinable());
    other.join();
    // The hook refers to locals of this test, so it is taken out before they go.
    store->whileChannelSaved = nullptr;
    EXPECT_EQ(rows(4), 3);
    EXPECT_EQ(channel(4)->GetItemCount(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT item_count FROM TChannel WHERE channel_id=4")), 3);
    expectQuiet();
}

TEST_F(UpdateTree, TrimKeepsTheMaximumAndNotifiesAfterIt)
{
    // One row per limit. With a maximum of 200, 195 stored and 10 fresh make 205, so 5 go and 200
    // stay. A maximum of 0 sets no limit and keeps 205, and 150 + 10 = 160 stays below it.
    struct Case {
        int max;
        int stored;
        int fresh;
        int rowsAfter;
        int removedNotice; // -1: none
    };
    const std::vector<Case> cases = {{200, 195, 10, 200, 5}, {0, 195, 10, 205, -1}, {200, 150, 10, 160, -1}};
    int id = 100;
    for (const Case& c : cases) {
        // Ids start at 101, clear of channels 1 to 6, and each case gets a new channel, so no rows
        // carry over from one to the next.
        ++id;
        core::settings().podcast.MAXAMT = c.max;
        sql(QStringLiteral("INSERT INTO TChannel VALUES (%1, 1, 'c%1', 'http://127.0.0.1/', 0, 0, 0);").arg(id));
        seedItems(id, c.stored);
        auto ch = std::make_shared<TestChannel>();
        ch->SetId(id);
        ch->SetTitle(QStringLiteral("c%1").arg(id));
        ch->SetStep({c.fresh});
        // The row was written by hand above, so the node joins the tree under the same id without
        // being saved again.
        manager->AppendNodeNoSave(manager->GetRoot(), ch);
        manager->UpdateReport(ch, std::make_shared<CMsgUpdateUI>());
        // Drops the calls of the earlier case and of the report change, so that the sequence below
        // holds just this update's notices.
        host->clear();
        manager->UpdateBackground(ch, false);
        ASSERT_TRUE(waitJobsDone());
        EXPECT_EQ(rows(id), c.rowsAfter) << c.max << "/" << c.stored;
        EXPECT_EQ(ch->ItemCountInMemory(), static_cast<std::size_t>(c.rowsAfter));
        EXPECT_EQ(ch->GetItemCount(), c.rowsAfter);
        const auto seq = host->sequence({"newItems", "itemsRemoved"});
        if (c.removedNotice < 0) {
            EXPECT_EQ(seq, std::vector<std::string>{"newItems"});
        } else {
            EXPECT_EQ(seq, (std::vector<std::string>{"itemsRemoved", "newItems"})) << "the report hears of the new items after the trim";
            EXPECT_EQ(host->calls("itemsRemoved")[0].value, c.removedNotice);
            // The oldest went: the first seeded rows.
            EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(update_time) FROM TItem WHERE channel_id=%1").arg(id)), 1000 + c.removedNotice);
        }
    }
    expectQuiet();
}

TEST_F(UpdateTree, FailedParseLeavesItemsAndCountsAndReportsASingleChannel)
{
    seedItems(4, 2);
    ASSERT_TRUE(channel(4)->EnsureItemsLoaded(manager, 1));
    // The feed hands over two items and then fails with -3. Had they been kept, there would be 4
    // rows and not the 2 seeded ones.
    test(4)->SetStep({2, -3});
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(4), 2);
    EXPECT_EQ(channel(4)->GetItemCount(), 2);
    const auto failed = host->calls("refreshFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value, -3);
    // An automatic update with the network up keeps quiet about it.
    manager->UpdateBackground(channel(4), true);
    ASSERT_TRUE(waitJobsDone());
    // The calls add up over the test, so a size still at 1 means that the automatic update added
    // no notice of its own.
    EXPECT_EQ(host->calls("refreshFailed").size(), 1u);
    expectQuiet();
}

TEST_F(UpdateTree, FailedInsertKeepsNoNewItem)
{
    store->readOnly = true;
    // The flag takes effect with the new connection, so the feed still delivers its four items and
    // the insert is what fails.
    ASSERT_TRUE(manager->ReconnectStore());
    manager->UpdateReport(channel(4), std::make_shared<CMsgUpdateUI>());
    host->clear();
    test(4)->SetStep({4});
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(channel(4)->ItemCountInMemory(), 0u);
    EXPECT_TRUE(channel(4)->GetNewItems().empty());
    EXPECT_EQ(channel(4)->GetItemCount(), 0);
    // The newest time must not move on for items that were not stored, as nothing in the database
    // stands for them.
    EXPECT_EQ(channel(4)->newestItemTime.load(), 0);
    EXPECT_TRUE(host->calls("newItems").empty());
    EXPECT_TRUE(host->calls("newItemCount").empty());
    // Writable again: the same items are offered and stored.
    store->readOnly = false;
    ASSERT_TRUE(manager->ReconnectStore());
    // Sets the scripted feed back so that it offers the items of the failed round again. All four
    // can be stored if that round left no trace.
    test(4)->nextTime = 1000000;
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(4), 4);
    expectQuiet();
}

TEST_F(UpdateTree, UpdatingAnUpdatingChannelEndsAtOnce)
{
    test(4)->SetStep({1, 0, 600ms});
    manager->UpdateBackground(channel(4), false);
    // The 600 ms fetch has begun at this point, so the second request surely meets a running
    // update and not a finished one.
    ASSERT_TRUE(tasktest::waitFor([&] { return test(4)->fetches.load() == 1; }));
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(test(4)->fetches.load(), 1);
    EXPECT_EQ(rows(4), 1) << "the running update was not disturbed";
    expectQuiet();
}

TEST_F(UpdateTree, OneJobPerFolderFreedAfterItsLastChannel)
{
    // The channels take 100, 200 and 300 ms, so they end one by one within the same job.
    for (int id : {1, 2, 3})
        test(id)->SetStep({1, 0, std::chrono::milliseconds(100 * id)});
    manager->UpdateBackground(folderNode(2), true);
    EXPECT_EQ(manager->UpdateJobCount(), 1u);
    ASSERT_TRUE(tasktest::waitFor([&] { return rows(1) == 1 && rows(2) == 1; }));
    // Channel 3 is still fetching when the first two have their rows. A job freed too early would
    // end this wait before the third row is there.
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(3), 1);
    expectQuiet();
}

TEST_F(UpdateTree, EmptyJobsEndSoLaterUpdatesRun)
{
    for (int i = 0; i < 6; ++i)
        manager->UpdateBackground(i % 2 ? folderNode(3) : folderNode(4), true);
    EXPECT_EQ(manager->UpdateJobCount(), 0u);
    test(4)->SetStep({1});
    manager->UpdateBackground(channel(4), false);
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(rows(4), 1);
}

TEST_F(UpdateTree, SixJobsAtMostAndCancelEndsThemWithinASecond)
{
    // The last value holds the fetch until it is cancelled, so none of the six jobs can end by
    // itself and free a place.
    for (int id = 1; id <= 6; ++id)
        test(id)->SetStep({1, 0, 0ms, true});
    for (int id = 1; id <= 6; ++id)
        manager->UpdateBackground(channel(id), true);
    EXPECT_EQ(manager->UpdateJobCount(), 6u);
    // A seventh waits, once however often it is asked for; the cancel ends it with the others.
    manager->UpdateBackground(folderNode(2), true);
    manager->UpdateBackground(folderNode(2), true);
    EXPECT_EQ(manager->UpdateJobCount(), 6u);
    EXPECT_EQ(manager->WaitingUpdateCount(), 1u);
    // Makes sure that the cancel meets fetches already under way and not just queued ones.
    ASSERT_TRUE(tasktest::waitFor([&] { return test(1)->fetches.load() >= 1 && test(4)->fetches.load() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    manager->CancelUpdates();
    // The wait allows 5 s although the limit is one second, so a slow cancel shows up as a failed
    // time check below and not as a bare timeout.
    ASSERT_TRUE(tasktest::waitFor(
        [&] {
            for (const ChannelPtr& c : manager->GetChannels())
                if (c->GetLockCount() != 0)
                    return false;
            return manager->UpdateJobCount() == 0;
        },
        5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(manager->WaitingUpdateCount(), 0u);
    // Each step had an item to offer, so an empty table shows that no cancelled fetch stored
    // anything.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem")), 0);
    expectQuiet();
}

TEST_F(UpdateTree, NetworkDownCancelsTheRestOfTheJobWithOneNotice)
{
    // With the network down an automatic update does report its failure, unlike the failed parse
    // with the network up.
    networkUp = false;
    test(1)->SetStep({1, -2});
    // Channels 2 and 3 would hold their fetch until cancelled, so the job can end in time just
    // because the failure of channel 1 cancels them.
    test(2)->SetStep({1, 0, 0ms, true});
    test(3)->SetStep({1, 0, 0ms, true});
    manager->UpdateBackground(folderNode(2), true);
    ASSERT_TRUE(waitJobsDone(5s));
    ASSERT_TRUE(tasktest::waitFor([&] { return host->trayStarts.load() == host->trayStops.load(); }));
    const auto failed = host->calls("refreshFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value, -2);
    EXPECT_EQ(rows(2) + rows(3), 0);
    ASSERT_TRUE(tasktest::waitFor([&] { return channel(2)->GetLockCount() == 0 && channel(3)->GetLockCount() == 0; }));
    expectQuiet();
}

// A job may still be posting its copies when a failure or the user cancels it: a copy added
// after the cancel is cancelled too, where it would have waited out its whole fetch.
TEST_F(UpdateTree, ACopyAddedToACancelledJobIsCancelled)
{
    UpdateJob job;
    auto before = podcast::MakeMsg<CMsgModify>(manager, 3);
    job.Add(before);
    job.Cancel();
    EXPECT_TRUE(before->IsCancelled());
    auto after = podcast::MakeMsg<CMsgModify>(manager, 3);
    job.Add(after);
    EXPECT_TRUE(after->IsCancelled());
    bool empty = false;
    // Remove tells whether the copy was there and sets the flag once the job holds none. The
    // operands run from left to right, so the flag is read after both removals.
    EXPECT_TRUE(job.Remove(before.get(), empty) && job.Remove(after.get(), empty) && empty);
}

TEST_F(UpdateTree, AddChannelCommandSavesAndUpdatesIt)
{
    auto ch = manager->NewChannelNode(QStringLiteral("added"), QStringLiteral("http://127.0.0.1/a"));
    static_cast<TestChannel*>(ch.get())->SetStep({2});
    manager->AddNewChannelCmd(folderNode(3), ch);
    // The command is waited for first, as it starts the update: asked too early, the jobs could
    // look done before there is one.
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    ASSERT_TRUE(waitJobsDone());
    ASSERT_GT(ch->GetId(), 0);
    EXPECT_EQ(ch->GetParent(), folderNode(3));
    EXPECT_EQ(rows(ch->GetId()), 2);
    // The two items are counted on the folder as well, so the channel's new count was passed up to
    // its parent.
    EXPECT_EQ(folderNode(3)->GetItemCount(), 2);
}

// Six jobs run: a channel added now gets its first update when one of them ends, not at the
// next automatic update.
TEST_F(UpdateTree, AChannelAddedWhileSixJobsRunIsUpdatedWhenOneEnds)
{
    for (int id = 1; id <= 6; ++id) {
        test(id)->SetStep({1, 0, 0ms, true});
        manager->UpdateBackground(channel(id), true);
    }
    ASSERT_EQ(manager->UpdateJobCount(), 6u);
    auto ch = manager->NewChannelNode(QStringLiteral("added"), QStringLiteral("http://127.0.0.1/a"));
    static_cast<TestChannel*>(ch.get())->SetStep({2});
    manager->AddNewChannelCmd(folderNode(3), ch);
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    // The channel is saved and has its id although its update is still waiting; the limit holds
    // back the fetch and not the adding.
    ASSERT_GT(ch->GetId(), 0);
    EXPECT_EQ(manager->WaitingUpdateCount(), 1u);
    EXPECT_EQ(static_cast<TestChannel*>(ch.get())->fetches.load(), 0);

    channel(6)->CancelPendingTasks(manager.get()); // one job ends
    // Waits for the rows and not for the jobs, since the other held jobs go on until the cancel
    // below.
    ASSERT_TRUE(tasktest::waitFor([&] { return rows(ch->GetId()) == 2; }));
    EXPECT_EQ(manager->WaitingUpdateCount(), 0u);
    manager->CancelUpdates();
    ASSERT_TRUE(waitJobsDone());
    EXPECT_EQ(folderNode(3)->GetItemCount(), 2);
    ASSERT_TRUE(tasktest::waitFor([&] { return channel(6)->GetLockCount() == 0; }));
    expectQuiet();
}

// An automatic update asked for while a delete or a clear keeps the tree busy runs once that
// has ended.
TEST_F(UpdateTree, AnUpdateAskedForDuringADeleteOrClearRunsAfterIt)
{
    for (const int kind : {CMD_DELETE_NODE, CMD_CLEAR_NODE}) {
        SCOPED_TRACE(kind);
        // The first pass leaves a row behind, so the second starts from 1 and expects 2.
        const int before = rows(4);
        test(4)->SetStep({1});
        std::size_t waiting = 0;
        // Called while the command is taking items away, so the request meets a busy tree. It has
        // to be put aside and counted as waiting, neither run at once nor lost.
        store->whileItemsGo = [&] {
            manager->UpdateChannelsCmd(channel(4), true);
            waiting = manager->WaitingUpdateCommandCount();
        };
        if (kind == CMD_DELETE_NODE)
            EXPECT_TRUE(manager->DeleteNodeCmd(channel(5)));
        else
            EXPECT_TRUE(manager->ClearNodeCmd(channel(6)));
        // The hook refers to a local of this pass and is removed before that local goes.
        store->whileItemsGo = nullptr;
        EXPECT_EQ(waiting, 1u);
        ASSERT_TRUE(tasktest::waitFor([&] { return rows(4) == before + 1; }));
        ASSERT_TRUE(waitJobsDone());
        EXPECT_EQ(manager->WaitingUpdateCommandCount(), 0u);
    }
    EXPECT_FALSE(channel(5));
    expectQuiet();
}

TEST_F(UpdateTree, RemoveOfAnUpdatingFolderIsRefusedAndCloseEndsTheUpdate)
{
    test(1)->SetStep({1, 0, 0ms, true});
    manager->UpdateBackground(channel(1), true);
    ASSERT_TRUE(tasktest::waitFor([&] { return test(1)->fetches.load() == 1; }));
    // Channel 1 lies in folder 2, so its running update is enough to refuse the removal of the
    // whole folder; clearing the channel itself is refused too.
    EXPECT_FALSE(manager->RemoveNode(folderNode(2)));
    EXPECT_FALSE(manager->ClearNode(channel(1)));
    // Keeps the node alive past Close, so its lock count can be read whatever becomes of the tree.
    ChannelPtr keep = channel(1);
    manager->Close();
    ASSERT_TRUE(tasktest::waitFor([&] { return keep->GetLockCount() == 0; }, 2s));
    EXPECT_EQ(manager->UpdateJobCount(), 0u);
    ASSERT_TRUE(tasktest::waitFor([&] { return host->trayStarts.load() == host->trayStops.load(); }));
}

} // namespace
} // namespace podtest
