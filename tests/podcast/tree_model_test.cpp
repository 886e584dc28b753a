// The tree model through the calls a view makes: load, labels, sorting, locks, walks, the busy
// state, structural changes and their failures.
#include "tests/podcast/tree_fixture.h"

namespace podtest {
namespace {

// Folders 2 "b folder" and 3 "A folder" under the root, 4 under 2; channels: 1 "news" and
// 2 "News" under the root, 3 "inner" under folder 4, 4 "orphan" whose folder is missing.
class LoadedTree : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Connecting creates the tables, so it has to come before the plain SQL that fills them.
        ASSERT_TRUE(store->Connect());
        // The rows are written behind the manager's back, before it loads. Channel 1 is stored
        // with 3 read of 5, which agrees with its seeded items. Channel 3 is stored with 0 of 0
        // although it gets 4 items, so its counts are stale until they are taken from the items.
        sql(QStringLiteral("INSERT INTO TFolder VALUES (2, 1, 'b folder', 0, 0, 0);"
                           "INSERT INTO TFolder VALUES (3, 1, 'A folder', 0, 0, 1);"
                           "INSERT INTO TFolder VALUES (4, 2, 'sub', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (1, 1, 'news', 'http://127.0.0.1/1', 3, 5, 0);"
                           "INSERT INTO TChannel VALUES (2, 1, 'News', 'http://127.0.0.1/2', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (3, 4, 'inner', 'http://127.0.0.1/3', 0, 0, 0);"
                           "INSERT INTO TChannel VALUES (4, 99, 'orphan', 'http://127.0.0.1/4', 0, 0, 0);"));
        seedItems(1, 5, 1000, 3);
        seedItems(3, 4, 1000, 1);
        ASSERT_TRUE(manager->SortAllTreeNode());
        // Selects the root, so that each test starts from a known selection.
        manager->UpdateReport(manager->GetRoot(), std::make_shared<CMsgUpdateUI>());
    }
};

// A message that records whom it visits and cancels itself at one node.
class Probe : public CMsgTask {
public:
    // The copy starts empty, without cancelAt or the visited titles. The tests therefore read the
    // very probe they dispatched.
    std::shared_ptr<CMsgTask> Clone() const override { return std::make_shared<Probe>(); }
    std::vector<QString> visited;
    QString cancelAt;

protected:
    bool Handle(CTreeNode& node) override
    {
        // Recorded before the cancel, so the node at which the walk ends is itself in the list.
        visited.push_back(node.GetTitle());
        if (node.GetTitle() == cancelAt)
            Cancel();
        return true;
    }
};

TEST_F(LoadedTree, LoadSortsFoldersFirstAndKeepsOrphansOutOfTheTree)
{
    const auto children = manager->GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 4u);
    // Folder 3 comes before folder 2, so the order follows the titles and not the ids.
    EXPECT_EQ(children[0]->GetTitle(), "A folder");
    EXPECT_EQ(children[1]->GetTitle(), "b folder");
    EXPECT_TRUE(children[2]->IsChannel());
    EXPECT_TRUE(children[3]->IsChannel());
    // "news" and "News" compare equal: both follow the folders, in either order.
    EXPECT_EQ(children[2]->GetTitle().toLower(), "news");
    EXPECT_EQ(children[3]->GetTitle().toLower(), "news");
    // A channel whose folder is missing can still be found by its id and counts among the four
    // channels; it only has no parent.
    ASSERT_TRUE(channel(4));
    EXPECT_FALSE(channel(4)->GetParent());
    EXPECT_EQ(manager->GetChannels().size(), 4u);
    // The three seeded folders and the root.
    EXPECT_EQ(manager->GetFolders().size(), 4u);
    EXPECT_EQ(manager->FindChannel(77), nullptr);
    // The tree control got every item, parents before children, and the labels.
    const auto inserts = host->calls("insert");
    ASSERT_EQ(inserts.size(), 7u); // root, 3 folders, 3 channels in the tree
    EXPECT_EQ(inserts.front().nodeId, 1);
}

TEST_F(LoadedTree, FillTreeCtrlFillsADialogsTreeAndLeavesTheOwnOne)
{
    auto dialog = std::make_shared<RecordingHost>();
    // Drops the calls made by SetUp, so that any call found later must come from filling the
    // dialog's tree.
    host->clear();
    ASSERT_TRUE(manager->FillTreeCtrl(dialog, 1));
    EXPECT_EQ(dialog->calls("insert").size(), 4u) << "the root and three folders";
    EXPECT_TRUE(dialog->calls("changed").empty());
    for (const auto& e : dialog->calls("expand"))
        EXPECT_EQ(e.value, 1) << "every folder expanded";
    EXPECT_TRUE(host->calls().empty());
    // The dialog's host serves for this one fill only; afterwards the manager has to report to its
    // own host again.
    EXPECT_EQ(manager->GetHost(), host);
}

TEST_F(LoadedTree, LabelsShowUnreadAndItemCounts)
{
    // The label shows unread and total: 5 items with 3 read give 2/5.
    EXPECT_EQ(NodeLabel(*channel(1)), "news (2/5)");
    EXPECT_EQ(host->label(channel(1)->GetId()), "news (2/5)");
    // Loading the items of folder 2's subtree recounts it upward.
    manager->UpdateReport(folderNode(2), std::make_shared<CMsgUpdateUI>());
    // Channel 3 holds 4 items, 1 of them read. Its 3 unread of 4 pass through folder 4 up to
    // folder 2, as neither has other channels.
    EXPECT_EQ(NodeLabel(*folderNode(4)), "sub (3/4)");
    EXPECT_EQ(NodeLabel(*folderNode(2)), "b folder (3/4)");
    EXPECT_EQ(scalar(QStringLiteral("SELECT item_count FROM TFolder WHERE folder_id=2")), 4);
}

TEST_F(LoadedTree, WalksHonourKindLimitOrderAndCancel)
{
    struct Case {
        const char* name;
        unsigned kindLimit;
        bool preOrder;
        QString cancelAt;
        std::vector<QString> expected;
    };
    // Limit 1 stops at folders and limit 2 includes channels. The chain is folder 2, folder 4,
    // channel 3, so pre-order lists it from the top and post-order from the bottom. In the last
    // case the cancel at "inner" comes before either folder has had its turn.
    const std::vector<Case> cases = {
        {"folders only", 1, true, {}, {"b folder", "sub"}},
        {"pre-order, all", 2, true, {}, {"b folder", "sub", "inner"}},
        {"post-order, all", 2, false, {}, {"inner", "sub", "b folder"}},
        {"cancel at the first child ends the walk; the parent is not served", 2, false, "inner", {"inner"}},
    };
    for (const Case& c : cases) {
        Probe probe;
        probe.direction = DIR_DOWN;
        probe.kindLimit = c.kindLimit;
        probe.preOrder = c.preOrder;
        probe.cancelAt = c.cancelAt;
        CTreeNode::Dispatch(folderNode(2), probe);
        EXPECT_EQ(probe.visited, c.expected) << c.name;
    }
    // An upward walk starts with the node itself and ends with the root.
    Probe up;
    up.direction = DIR_UP;
    CTreeNode::Dispatch(channel(3), up);
    EXPECT_EQ(up.visited, (std::vector<QString>{"inner", "sub", "b folder", "Podcasts"}));
}

TEST_F(LoadedTree, LocksCountAndContainment)
{
    NodePtr c = channel(1);
    // Locks are counted: two locks need two unlocks, and after the first unlock the node is still
    // locked.
    c->SetLocked(true);
    c->SetLocked(true);
    c->SetLocked(false);
    EXPECT_TRUE(c->IsLocked());
    c->SetLocked(false);
    EXPECT_FALSE(c->IsLocked());
    EXPECT_TRUE(channel(3)->IsWithin(manager->GetRoot().get()));
    EXPECT_TRUE(channel(3)->IsWithin(folderNode(2).get()));
    EXPECT_FALSE(channel(3)->IsWithin(folderNode(3).get())) << "channel 3 and folder 3 are not one node";
    EXPECT_FALSE(channel(3)->IsWithin(nullptr));
    // A locked channel still gets its messages; only structural operations refuse it.
    c->SetLocked(true);
    auto read = MakeMsg<CMsgUpdateUI>(manager, 10);
    read->force = true;
    CTreeNode::DeliverTask(c, *read);
    EXPECT_EQ(read->status.load(), MSG_DONE);
    // The store is writable and folder 3 is a valid target, so only the lock can be the reason for
    // these three refusals.
    EXPECT_FALSE(manager->MoveNode(c, folderNode(3)));
    EXPECT_FALSE(manager->RemoveNode(c));
    EXPECT_FALSE(manager->ClearNode(c));
    c->SetLocked(false);
}

TEST_F(LoadedTree, RecountOfRootOrUnchangedFolderDoesNothing)
{
    // SetUp has already caused "changed" calls, which would hide what the recounts do.
    host->clear();
    manager->RecountUpward(manager->GetRoot(), false);
    // Folder 3 is empty and stored with 0 of 0, so a recount finds the same numbers and has
    // nothing to announce.
    manager->RecountUpward(folderNode(3), false);
    EXPECT_TRUE(host->calls("changed").empty());
}

TEST_F(LoadedTree, BusyStateTakeOvers)
{
    struct Case {
        int running;
        int asked;
        bool granted;
    };
    // A running value of 0 means that nothing runs. A selection may replace a selection, and an
    // update may take over from adding a folder; the other pairs are refused while the first
    // command runs.
    const std::vector<Case> cases = {
        {0, CMD_DELETE_NODE, true},        {CMD_DELETE_NODE, CMD_SELECT, false}, {CMD_SELECT, CMD_DELETE_NODE, false},
        {CMD_SELECT, CMD_SELECT, true},    {CMD_CLEAR_NODE, CMD_EXPAND, false},  {CMD_ADD_FOLDER, CMD_UPDATE_CHANNELS, true},
        {CMD_ADD_FOLDER, CMD_CHANGE_PROPERTY, false},
    };
    for (const Case& c : cases) {
        // Ends whatever the previous case left running, so that each case starts idle.
        manager->EndCommand(manager->RunningCommand());
        if (c.running) {
            ASSERT_TRUE(manager->TryBeginCommand(c.running));
        }
        EXPECT_EQ(manager->TryBeginCommand(c.asked), c.granted) << c.running << " then " << c.asked;
        // Holds for a refusal too: the command that was running goes on and keeps its place.
        EXPECT_TRUE(manager->IsBusy());
        EXPECT_EQ(manager->RunningCommand(), c.granted ? c.asked : c.running);
    }
    manager->EndCommand(manager->RunningCommand());
    EXPECT_FALSE(manager->IsBusy());
}

TEST_F(LoadedTree, RenameRefreshesTheReportOnlyUnderTheSelection)
{
    // Selects folder 2. Channel 3 lies below it through folder 4, while channel 2 hangs directly
    // under the root and is outside the selection.
    manager->UpdateReport(folderNode(2), std::make_shared<CMsgUpdateUI>());
    host->clear();
    ASSERT_TRUE(manager->RenameNode(channel(3), QStringLiteral("zz inner")));
    EXPECT_FALSE(host->calls("reportShow").empty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TChannel WHERE title='zz inner'")), 1);
    host->clear();
    ASSERT_TRUE(manager->RenameNode(channel(2), QStringLiteral("Elsewhere")));
    EXPECT_TRUE(host->calls("reportShow").empty());
}

TEST_F(LoadedTree, MoveNeverIntoItsOwnSubtree)
{
    // Folder 4 is a child of folder 2, so this move would cut both off from the root in a loop.
    EXPECT_FALSE(manager->MoveNode(folderNode(2), folderNode(4)));
    EXPECT_FALSE(manager->MoveNode(folderNode(2), folderNode(2)));
    EXPECT_EQ(folderNode(4)->GetParent(), folderNode(2));
    ASSERT_TRUE(manager->MoveNode(channel(3), folderNode(3)));
    EXPECT_EQ(channel(3)->GetParent(), folderNode(3));
    EXPECT_EQ(scalar(QStringLiteral("SELECT parent_id FROM TChannel WHERE channel_id=3")), 3);
    // The old parent was recounted: its items left with the channel.
    EXPECT_EQ(folderNode(4)->GetItemCount(), 0);
}

TEST_F(LoadedTree, RemovingTheSelectedChannelSelectsItsParent)
{
    manager->UpdateReport(channel(3), std::make_shared<CMsgUpdateUI>());
    // This pointer keeps the node alive after the tree has let go of it, so that its removed mark
    // and the late message can be checked.
    NodePtr removed = channel(3);
    ASSERT_TRUE(manager->RemoveNode(removed));
    EXPECT_EQ(manager->GetSelectedNode(), folderNode(4));
    EXPECT_TRUE(removed->IsRemoved());
    EXPECT_EQ(manager->FindChannel(3), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TChannel WHERE channel_id=3")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem WHERE channel_id=3")), 0);
    // A message for the removed node does nothing.
    auto late = MakeMsg<CMsgAccessDB>(manager, 2);
    CTreeNode::DeliverTask(removed, *late);
    // The delivery comes back with a status of its own instead of writing a row for a channel that
    // is gone.
    EXPECT_EQ(late->status.load(), MSG_NO_TARGET);

    // A folder above the selection: the selection goes to the folder's parent.
    manager->UpdateReport(channel(1), std::make_shared<CMsgUpdateUI>());
    // The selection is now folder 4, which goes together with folder 2. Its direct parent
    // disappears too, so the selection has to climb to the root.
    manager->UpdateReport(folderNode(4), std::make_shared<CMsgUpdateUI>());
    ASSERT_TRUE(manager->RemoveNode(folderNode(2)));
    EXPECT_EQ(manager->GetSelectedNode(), manager->GetRoot());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder WHERE folder_id IN (2, 4)")), 0);
    // The root and folder 3 are left.
    EXPECT_EQ(manager->GetFolders().size(), 2u);
}

TEST_F(LoadedTree, ClearKeepsNodesAndDropsItems)
{
    // Clearing a folder reaches channel 3 through folder 4. Channel 1 is outside that folder and
    // keeps its 5 rows.
    ASSERT_TRUE(manager->ClearNode(folderNode(2)));
    EXPECT_EQ(folderNode(4)->GetItemCount(), 0);
    EXPECT_EQ(channel(3)->GetItemCount(), 0);
    EXPECT_EQ(channel(3)->ItemCountInMemory(), 0u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem WHERE channel_id=3")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem WHERE channel_id=1")), 5);
    EXPECT_TRUE(channel(3));
    EXPECT_TRUE(folderNode(4));
}

TEST_F(LoadedTree, ItemRemovalOnlyForItemsTheChannelHolds)
{
    ASSERT_TRUE(channel(1)->EnsureItemsLoaded(manager, 1));
    auto stranger = std::make_shared<CItemNode>();
    // The stranger names the channel as its own but is not in the channel's list. The pointer
    // alone must not be enough, or a removal would be reported for an item that was never there.
    stranger->channel = channel(1);
    EXPECT_FALSE(manager->RemoveItem(stranger));
    EXPECT_EQ(channel(1)->ItemCountInMemory(), 5u);
    ASSERT_TRUE(manager->RemoveItem(channel(1)->GetItems().front()));
    // Memory, table and the channel's count all have to drop from 5 to 4.
    EXPECT_EQ(channel(1)->ItemCountInMemory(), 4u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem WHERE channel_id=1")), 4);
    EXPECT_EQ(channel(1)->GetItemCount(), 4);
}

TEST_F(LoadedTree, WaitedDeliveryReturnsTheCopysResultAndEndsWhenTheAgentStops)
{
    ASSERT_TRUE(channel(1)->EnsureItemsLoaded(manager, 1));
    auto purge = MakeMsg<CMsgBatchDB>(manager, 5);
    // Two items are to be kept, so 3 of the 5 go, and that number has to arrive in the message the
    // caller holds.
    purge->amount = 2;
    CTreeNode::DeliverTask(channel(1), *purge);
    EXPECT_EQ(purge->status.load(), MSG_DONE);
    EXPECT_EQ(purge->result.load(), 3);

    // A delivery queued behind a busy database worker ends as cancelled when the agent stops.
    tasktest::Gate gate;
    // Keeps the database worker busy until the gate opens. The task waits on its own copy of the
    // gate, so copies have to share their state.
    tasktest::makeTask([gate](tasktest::FnTask&) { gate.wait(); return 3; }, core::TASK_KIND_DATABASE)->Post();
    std::atomic<int> status{-1};
    ChannelPtr c = channel(1);
    // The delivery blocks until it has an answer, so it needs a thread of its own while the test
    // stops the agent.
    std::thread waiter([&] {
        auto save = MakeMsg<CMsgAccessDB>(manager, 2);
        CTreeNode::DeliverTask(c, *save);
        status = save->status.load();
    });
    // Gives the waiter time to queue its message behind the blocked task. The second pause lets
    // the shutdown arrive while the worker is still held, so the save cannot run first.
    std::this_thread::sleep_for(200ms);
    std::thread stopper([] { core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN); });
    std::this_thread::sleep_for(300ms);
    gate.open();
    stopper.join();
    waiter.join();
    // The starting value of -1 would show that the waiter never got an answer.
    EXPECT_EQ(status.load(), MSG_CANCELLED);
    EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
}

TEST_F(LoadedTree, WaitedDeliveryOnItsOwnWorkerKindRunsInPlace)
{
    ChannelPtr c = channel(2);
    c->SetTitle(QStringLiteral("from the database worker"));
    std::atomic<bool> saved{false};
    auto task = tasktest::makeTask([&](tasktest::FnTask&) {
        saved = manager->SaveTreeNode(c); // would wait for itself if it were posted
        return 3;
    }, core::TASK_KIND_DATABASE);
    // With a limit on the wait, a save that waited for its own worker would show up as an
    // unfinished task instead of hanging the test.
    EXPECT_EQ(task->ExecuteAndWait(10), core::TASK_STATE_FINISHED);
    EXPECT_TRUE(saved.load());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TChannel WHERE title='from the database worker'")), 1);
}

// ---- failures leave tree and store as they were ----

TEST_F(LoadedTree, FailedWritesChangeNothing)
{
    manager->UpdateReport(channel(1), std::make_shared<CMsgUpdateUI>());
    // The flag only counts for a new connection, so the reconnect has to follow it. The row counts
    // below are read through the fixture's own connection, which is not affected.
    store->readOnly = true;
    ASSERT_TRUE(manager->ReconnectStore());
    const int folders = scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder"));
    const int items = scalar(QStringLiteral("SELECT COUNT(*) FROM TItem"));

    EXPECT_FALSE(manager->AddFolder(manager->GetRoot(), QStringLiteral("new")));
    EXPECT_EQ(manager->GetRoot()->GetChildren().size(), 4u);
    EXPECT_FALSE(manager->AppendChildNode(folderNode(3), manager->NewChannelNode("c", "http://127.0.0.1/")));
    EXPECT_TRUE(folderNode(3)->GetChildren().empty());
    EXPECT_FALSE(manager->RenameNode(channel(2), QStringLiteral("renamed")));
    // The old title has to be back in memory, or the tree would show a name that the database does
    // not have.
    EXPECT_EQ(channel(2)->GetTitle(), "News");
    EXPECT_FALSE(manager->MoveNode(channel(3), folderNode(3)));
    // A move changes both the link to the parent and the stored parent id, so both have to be
    // back.
    EXPECT_EQ(channel(3)->GetParent(), folderNode(4));
    EXPECT_EQ(channel(3)->GetParentId(), 4);
    EXPECT_FALSE(manager->RemoveNode(folderNode(2)));
    // No node of the subtree may be left marked as removed, because a removed node no longer gets
    // its messages.
    EXPECT_FALSE(folderNode(2)->IsRemoved());
    EXPECT_FALSE(channel(3)->IsRemoved());
    EXPECT_EQ(folderNode(2)->GetParent(), manager->GetRoot());
    EXPECT_FALSE(manager->ClearNode(channel(1)));
    EXPECT_EQ(channel(1)->GetItemCount(), 5);
    EXPECT_EQ(channel(1)->GetReadCount(), 3);

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder")), folders);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem")), items);
    EXPECT_EQ(scalar(QStringLiteral("SELECT parent_id FROM TChannel WHERE channel_id=3")), 4);
}

TEST_F(LoadedTree, ClosedConnectionFailsAndReconnectKeepsTheTree)
{
    store->Close();
    EXPECT_FALSE(manager->RenameNode(channel(2), QStringLiteral("x")));
    EXPECT_EQ(channel(2)->GetTitle(), "News");
    ASSERT_TRUE(manager->ReconnectStore());
    // Only the connection is new; the nodes in memory stay, and the same rename now succeeds.
    EXPECT_EQ(manager->GetChannels().size(), 4u);
    EXPECT_TRUE(manager->RenameNode(channel(2), QStringLiteral("x")));
}

// ---- commands ----

TEST_F(LoadedTree, SelectCommandLoadsTheReportAndEndsItsBusyState)
{
    manager->SelectNodeCmd(folderNode(2));
    // The command returns before its work is done, so the test waits for the busy state to end.
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    EXPECT_EQ(manager->GetSelectedNode(), folderNode(2));
    const auto added = host->calls("itemsAdded");
    ASSERT_FALSE(added.empty());
    // Folder 2 holds only channel 3, whose 4 items make up the report.
    EXPECT_EQ(added.back().value, 4);
    EXPECT_NE(added.back().thread, std::this_thread::get_id()) << "the report loads on a worker";

    // A selection of nothing ends too, so that a delete is admitted afterwards.
    manager->SelectNodeCmd(nullptr);
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    // Checked without a wait: the delete is complete when the command returns. It would be refused
    // if the empty selection had left the tree busy.
    manager->DeleteNodeCmd(folderNode(4));
    EXPECT_EQ(folderNode(4), nullptr);
}

TEST_F(LoadedTree, CommandsRunAndEndTheirBusyState)
{
    manager->AddNewFolderCmd(folderNode(3), QStringLiteral("made"));
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    EXPECT_EQ(folderNode(3)->GetChildren().size(), 1u);
    // One command changes both the title and the parent.
    manager->ChangeNodePropertyCmd(channel(2), QStringLiteral("Moved"), folderNode(3));
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    EXPECT_EQ(channel(2)->GetParent(), folderNode(3));
    EXPECT_EQ(channel(2)->GetTitle(), "Moved");
    manager->ExpandNodeCmd(folderNode(3), false);
    ASSERT_TRUE(tasktest::waitFor([&] { return !manager->IsBusy(); }));
    // Polled separately, as the row may be written only after the command's busy state has ended.
    ASSERT_TRUE(tasktest::waitFor([&] { return scalar(QStringLiteral("SELECT expanded FROM TFolder WHERE folder_id=3")) == 0; }));
    manager->DeleteNodeCmd(folderNode(2));
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_EQ(folderNode(2), nullptr);
    EXPECT_EQ(boxes.boxesRun.load(), 1);
}

TEST_F(LoadedTree, PurgeShowsItsResultBox)
{
    struct Case {
        int days;
        int amount;
        int removed;
    };
    // Channel 1 holds 5 items, channel 3 holds 4, all from 1970.
    const std::vector<Case> cases = {{0, 0, 0}, {0, 3, 3}, {1, 0, 6}};
    for (const Case& c : cases) {
        const std::size_t before = boxes.boxes().size();
        manager->CleanItemsCmd(manager->GetRoot(), c.days, c.amount);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().style, 4);
        EXPECT_EQ(shown.back().title, "Purge RSS News");
        EXPECT_EQ(shown.back().text, QStringLiteral("Total %1 news were removed.").arg(c.removed));
        ASSERT_EQ(shown.back().buttons.size(), 1u);
        EXPECT_EQ(shown.back().buttons[0].text, "OK");
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TItem")), 0);
    EXPECT_EQ(channel(1)->GetItemCount(), 0);
    EXPECT_EQ(channel(1)->GetReadCount(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT item_count FROM TChannel WHERE channel_id=3")), 0);
    EXPECT_FALSE(manager->IsBusy());
}

TEST_F(LoadedTree, FailedPurgeStillResumesAgentAndBackground)
{
    manager->UpdateReport(folderNode(2), std::make_shared<CMsgUpdateUI>());
    // The counts have to be loaded first; with the stored 0 the check after the purge would prove
    // nothing.
    ASSERT_EQ(channel(3)->GetItemCount(), 4);
    store->readOnly = true;
    ASSERT_TRUE(manager->ReconnectStore());
    // Keeping 1 of 4 items would remove 3, so a result of 0 comes from the failed write and not
    // from a lack of work.
    EXPECT_EQ(manager->PurgeNodeItems(folderNode(2), 0, 1), 0);
    EXPECT_EQ(manager->pauses.load(), 1);
    // The resume has to happen on the failure path too, or background work would stay paused.
    EXPECT_EQ(manager->resumes.load(), 1);
    EXPECT_EQ(channel(3)->GetItemCount(), 4) << "the rolled-back purge left the counts";
    auto task = tasktest::makeTask();
    EXPECT_EQ(task->ExecuteAndWait(5), core::TASK_STATE_FINISHED) << "the agent runs normal tasks again";
}

} // namespace
} // namespace podtest
