// The channel tree: loading nodes into the list, the labels' counts, deleting nodes, the
// refresh limit, the expansion flags and the folder preload.
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "newsviews/news_tree_images.h"
#include "tests/core/task_test_support.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/event_wait.h"
#include "tests/sync/adb_device.h"
#include "ui/command_bars.h"
#include "tests/sync/sync_command_host.h"
#include "ui/basic_dialog.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

using namespace viewstest;

namespace {

// Creates the folder on demand. The result of mkpath is not looked at, so a folder that can't be
// made shows up only later, when saving the picture returns false.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// A listed thread that is not a real run: it fills the refresh list up to the limit.
class Placeholder : public core::ListedThread {
public:
    // Each placeholder returns the same id. That is enough here because the limit goes by the
    // number of entries in the list, not by distinct ids.
    std::uint64_t threadId() const override { return 424242; }
};

using NewsTree = NewsViewsTest;

} // namespace

TEST_F(NewsTree, TheRootShowsTheStartPageAndAChannelItsItems)
{
    // The rows go into the database before makeView, because the tree is built from what is stored
    // at that moment.
    const int c = insertChannel(QStringLiteral("c"), 1);
    const int e = insertChannel(QStringLiteral("e"), 1);
    insertNews(c, item(QStringLiteral("one"), QStringLiteral("http://x/1")));
    insertNews(c, item(QStringLiteral("two"), QStringLiteral("http://x/2")));
    makeView();

    // The root has no items of its own to list: the start page is logged, the rows stay empty and
    // the empty text is set, yet the root still counts as the listed node.
    view->ShowSelectedNode(view->ItemOf(root.get()));
    EXPECT_EQ(list.emptyText, LoadText(1317));
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_TRUE(list.log.contains(QStringLiteral("start")));
    EXPECT_EQ(list.listed, root.get());

    view->ShowSelectedNode(view->ItemOf(channel(c)));
    EXPECT_EQ(list.rows.size(), 2);
    EXPECT_EQ(list.listed, channel(c));
    EXPECT_EQ(view->GetCurrentNode(), channel(c));
    EXPECT_EQ(list.mode, newsviews::NEWS_LIST_MODE_NEWS);

    view->ShowSelectedNode(view->ItemOf(channel(e)));
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_EQ(list.emptyText, QStringLiteral("There is no News Item."));

    // A click on the node already shown loads it again only for a filter result.
    list.log.clear();
    // The log was emptied just before, so a "show" entry could only come from this click. Emitting
    // the signal directly needs no mouse event and no visible item.
    emit view->GetTreeCtrl()->itemClicked(view->ItemOf(channel(e)), 0);
    EXPECT_FALSE(list.log.contains(QStringLiteral("show")));
    // Setting the mode by hand puts the list in the state a filter leaves behind. The same click
    // on the same node must then reload it and set the mode back to news.
    list.mode = newsviews::NEWS_LIST_MODE_FILTER;
    emit view->GetTreeCtrl()->itemClicked(view->ItemOf(channel(e)), 0);
    EXPECT_TRUE(list.log.contains(QStringLiteral("show")));
    EXPECT_EQ(list.mode, newsviews::NEWS_LIST_MODE_NEWS);
}

TEST_F(NewsTree, NodeCountsMoveEveryAncestorButTheRoot)
{
    const int outer = insertFolder(QStringLiteral("outer"), 1);
    const int inner = insertFolder(QStringLiteral("inner"), outer);
    const int c = insertChannel(QStringLiteral("c"), inner);
    for (int i = 0; i < 10; ++i)
        insertNews(c, item(QStringLiteral("n%1").arg(i), QStringLiteral("http://x/%1").arg(i), i < 7 ? 1 : 0));
    // The counts are written straight into the columns the label is built from. The label reads
    // unread/total, and unread is total minus read: 10 - 7 = 3, hence "c (3/10)" below.
    exec(QStringLiteral("UPDATE RSSChannel SET channel_rcnt=7, channel_tcnt=10"));
    makeView();
    ASSERT_EQ(label(channel(c)), QStringLiteral("c (3/10)"));
    // Kept before the message is sent, so the later check holds whatever text the root carries.
    const QString rootLabel = label(root.get());

    // Two items arrive: the store changed the channel's counts, the label still shows 3/10.
    channel(c)->totalCount = 12;
    // The message carries only the node's address, no difference in counts. With 12 items and
    // still 7 read, the channel has 12 - 7 = 5 unread, so its label goes from 3/10 to 5/12. The
    // same change of +2 and +2 has to reach inner and outer, while the root's label is left alone.
    view->OnMessage({newsviews::WM_UPDATE_NODE_COUNTS, reinterpret_cast<platform::WParam>(channel(c)), 0, {}});
    EXPECT_EQ(label(channel(c)), QStringLiteral("c (5/12)"));
    EXPECT_EQ(label(folder(inner)), QStringLiteral("inner (5/12)"));
    EXPECT_EQ(label(folder(outer)), QStringLiteral("outer (5/12)"));
    EXPECT_EQ(label(root.get()), rootLabel);
}

TEST_F(NewsTree, OverTheThreadLimitTheErrorBoxShowsAndNothingStarts)
{
    const int c = insertChannel(QStringLiteral("c"), 1);
    makeView();
    {
        // The inner scope gives the lock back before the view is asked to refresh, since that path
        // has to look at the same list.
        core::RunningThreadList& threads = core::RefreshThreads();
        std::lock_guard lock(threads.lock);
        // Exactly MAXTHREAD entries: a list that has reached the limit already refuses, it need
        // not be over it.
        for (int i = 0; i < int(core::settings().rss.MAXTHREAD); ++i)
            threads.threads.push_back(std::make_shared<Placeholder>());
    }
    EXPECT_FALSE(view->StartChannelRefresh(channel(c)));
    EXPECT_FALSE(view->StartFolderRefresh(root.get()));
    // One box for each refused call, the channel's and the folder's.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].style, 0);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.boxes[0].content, LoadText(6551));
    // The count is still the limit, so neither refused call left an entry of its own behind.
    EXPECT_EQ(core::RefreshThreadCount(), int(core::settings().rss.MAXTHREAD));
    EXPECT_TRUE(server.requests().empty());
    {
        // The list comes from a free function and not from the view, so placeholders left in it
        // would go on counting toward the limit after this test.
        core::RunningThreadList& threads = core::RefreshThreads();
        std::lock_guard lock(threads.lock);
        threads.threads.clear();
    }

    // What the user sees (for a person to look at).
    coreui::CBasicDialog box;
    box.SetStyle(0);
    box.SetTitle(LoadText(6001));
    box.SetContent(LoadText(6551));
    box.AddCustomButton(core::IDC_BASICDIALOG_OK, LoadText(3001));
    bool saved = false;
    // The timer has to be set before DoModal, which does not return until the box is closed. After
    // 300 ms the callback takes the picture from inside the modal loop and then accepts the box;
    // without the accept the test would wait here for good. With the box as context object, the
    // callback can't run once the box is gone.
    QTimer::singleShot(300, &box, [&] {
        saved = box.grab().save(renderPath(QStringLiteral("tree_refresh_limit_box")));
        box.accept();
    });
    box.DoModal();
    EXPECT_TRUE(saved);
}

TEST_F(NewsTree, DeletingTheCurrentChannelSelectsItsParentFolder)
{
    const int f = insertFolder(QStringLiteral("f"), 1);
    const int a = insertChannel(QStringLiteral("a"), f);
    const int b = insertChannel(QStringLiteral("b"), f);
    // One news row under the channel, so the test can see that the items go together with their
    // channel.
    insertNews(a, Item());
    makeView();
    view->ShowSelectedNode(view->ItemOf(channel(a)));

    // This call asks first, and the fixture's dialog host answers the one box so that the deletion
    // goes ahead. The refresh test below uses DeleteChannelNode instead.
    view->DeleteChannel(channel(a));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].content, QStringLiteral("Do you want to delete channel [a] ?"));
    EXPECT_EQ(root->FindChannel(a), nullptr);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_id=%1").arg(a)), 0);
    // No WHERE is needed: the only news row belonged to the deleted channel.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 0);
    // The selection moves up to the parent, not sideways to the sibling b. The view's current node
    // and the tree's current item are checked separately, as they must agree.
    EXPECT_EQ(view->GetCurrentNode(), folder(f));
    EXPECT_EQ(view->GetTreeCtrl()->currentItem(), view->ItemOf(folder(f)));
    EXPECT_NE(view->ItemOf(channel(b)), nullptr);
}

TEST_F(NewsTree, DeletingAFolderThatHoldsTheCurrentChannelLoadsItsParent)
{
    const int top = insertFolder(QStringLiteral("top"), 1);
    const int sub = insertFolder(QStringLiteral("sub"), top);
    const int a = insertChannel(QStringLiteral("a"), sub);
    makeView();
    view->ShowSelectedNode(view->ItemOf(channel(a)));

    // The current node is not the deleted folder but a channel inside it. The view has to notice
    // that its node goes away with the folder and fall back to the folder's parent, top.
    view->DeleteFolder(folder(sub));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].content,
              QStringLiteral("Do you want to delete folder [sub] ?\nWarning! This will remove all underlying channels."));
    EXPECT_EQ(folder(sub), nullptr);
    EXPECT_EQ(root->FindChannel(a), nullptr);
    EXPECT_EQ(view->GetCurrentNode(), folder(top));
    EXPECT_EQ(list.listed, folder(top));
}

TEST_F(NewsTree, ARefreshHoldingAChannelWinsOverItsRemovalAndMove)
{
    const int f = insertFolder(QStringLiteral("f"), 1);
    const int g = insertFolder(QStringLiteral("g"), 1);
    const int a = insertChannel(QStringLiteral("a"), f);
    makeView();
    RSSChannels* held = channel(a);
    // Takes the claim directly, as a running refresh would, so the test needs no thread and no
    // timing.
    ASSERT_TRUE(held->updating.TryClaimRefresh());

    EXPECT_FALSE(view->DeleteChannelNode(held));
    // The record names the old parent, the new parent and the node's id, and ends with the result.
    // It starts at 0, so the -1 checked below must have been written by the action.
    news::RssMoveNodeRecord moveChannel{folder(f), folder(g), a, 0};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, &moveChannel);
    EXPECT_EQ(moveChannel.result, -1);
    // Nothing has claimed the folder f itself. A claimed channel below it is enough to refuse the
    // move, and the same goes for the folder's removal further down.
    news::RssMoveNodeRecord moveFolder{root.get(), folder(g), f, 0};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_MOVE_FOLDER_TO, &moveFolder);
    EXPECT_EQ(moveFolder.result, -1);
    news::RssRemoveNodeRecord removeFolder{root.get(), f, false};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, &removeFolder);
    EXPECT_FALSE(removeFolder.result);
    // A refused action must leave both sides as they were: the tree in memory still has the same
    // node under f, and the stored row still names f as its parent.
    EXPECT_EQ(root->FindChannel(a), held);
    EXPECT_EQ(held->parent, folder(f));
    EXPECT_EQ(count(QStringLiteral("SELECT channel_parentid FROM RSSChannel WHERE channel_id=%1").arg(a)), f);
    // A removal that lost leaves the refresh's hold as it was.
    EXPECT_EQ(held->updating.state(), news::ChannelClaim::Refreshing);

    // Once the refresh lets go, the removal goes through.
    held->updating.ReleaseRefresh();
    // From here on only the id is used to look for the channel; the pointer must not be followed
    // after its node has been removed.
    EXPECT_TRUE(view->DeleteChannelNode(held));
    EXPECT_EQ(root->FindChannel(a), nullptr);
}

TEST_F(NewsTree, ExpansionIsStoredButForTheRoot)
{
    const int f = insertFolder(QStringLiteral("f"), 1);
    insertChannel(QStringLiteral("a"), f);
    makeView();
    // Read before the tree is touched, so the check needs no assumption about the value stored at
    // first.
    const QString rootExpand = q(QStringLiteral("SELECT folder_expand FROM RSSFolder WHERE folder_id=1"));
    view->GetTreeCtrl()->expandItem(view->ItemOf(folder(f)));
    view->GetTreeCtrl()->collapseItem(view->ItemOf(root.get()));
    // The flag reaches the database some time after the tree's signal, so the row is polled for up
    // to five seconds instead of being read once.
    ASSERT_TRUE(platform::waitUntil([&] { return q(QStringLiteral("SELECT folder_expand FROM RSSFolder WHERE folder_id=%1").arg(f)) == "1"; },
                                    std::chrono::seconds(5)));
    EXPECT_EQ(q(QStringLiteral("SELECT folder_expand FROM RSSFolder WHERE folder_id=1")), rootExpand);
    // The root's flag in memory is off after the collapse, although its stored row keeps the old
    // value.
    EXPECT_FALSE(root->expand);
}

TEST_F(NewsTree, LaterCommandsAreDisabledAndTheMenusHaveTheirEntries)
{
    const int f = insertFolder(QStringLiteral("f"), 1);
    const int a = insertChannel(QStringLiteral("a"), f);
    makeView();
    // Disabled does not mean hidden: the channel's menu below still lists a "Share" entry.
    EXPECT_FALSE(view->IsCommandEnabled(newsviews::ID_CHANNEL_SHARE));
    // The upload to the member service comes with its client.
    for (int id : {newsviews::ID_RSS_SYNC, newsviews::ID_RSS_EXPORT, newsviews::ID_RSS_NEW_CHANNEL, newsviews::ID_MENU_NEW_FOLDER, newsviews::ID_CHANNEL_RENAME,
                   newsviews::ID_CHANNEL_PROPERTIES, newsviews::ID_FOLDER_RENAME, newsviews::ID_RSS_EDIT_CHANNEL_LIST})
        EXPECT_TRUE(view->IsCommandEnabled(id)) << id;
    // The caller owns the menu that CreateContextMenu returns, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(view->CreateContextMenu(channel(a)));
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // The separators were skipped above, so this pins the wording and the order of the entries but
    // not their grouping.
    EXPECT_EQ(texts, (QStringList{"New Channel", "Refresh", "Preload", "Remove All News", "Rename", "Share",
                                  "Properties", "Delete"}));
    std::unique_ptr<QMenu> rootMenu(view->CreateContextMenu(root.get()));
    // The object name tells which menu was built: the root and an ordinary folder get different
    // ones, although both are folders.
    EXPECT_EQ(rootMenu->objectName(), QStringLiteral("menu228"));
    std::unique_ptr<QMenu> folderMenu(view->CreateContextMenu(folder(f)));
    EXPECT_EQ(folderMenu->objectName(), QStringLiteral("menu229"));
}

namespace {

// Answers every box with its default and keeps what the boxes said.
struct RecordingHost : tasktest::ScriptedDialogHost {
    // The text is kept before the answer is chosen, so cancelled boxes are recorded as well.
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        asked << title + QLatin1Char('|') + content;
        return answer ? answer : ScriptedDialogHost::showBox(style, title, content, buttons);
    }
    QStringList asked;
    // Zero stands for "let the base class answer"; any other value is returned as the pressed
    // button for each box until it is changed.
    int answer = 0;
};

} // namespace

TEST_F(NewsTree, FolderPreloadFromTheMenuPreloadsTheItemsBelowTheFolderNotYetPreloaded)
{
    testsupport::ScriptedResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><head><title>P</title></head><body>page</body></html>";
    server.on("GET", "/p", page);
    const int f = insertFolder(QStringLiteral("f"), 1);
    const int sub = insertFolder(QStringLiteral("sub"), f);
    const int a = insertChannel(QStringLiteral("a"), f);
    const int b = insertChannel(QStringLiteral("b"), sub);
    const int outside = insertChannel(QStringLiteral("o"), 1);
    // All items share the path /p, which the server answers, and differ only in the query. The
    // query is part of the recorded request target, so each fetch can be traced to its item.
    const QString link = feedUrl("/p");
    const int a1 = insertNews(a, item(QStringLiteral("a1"), link + QStringLiteral("?a1")));
    Item done = item(QStringLiteral("a2"), link + QStringLiteral("?a2"));
    // Already marked as preloaded, so this item must not be fetched again: /p?a2 is missing from
    // the list expected at the end.
    done.preload = 1;
    insertNews(a, done);
    const int b1 = insertNews(b, item(QStringLiteral("b1"), link + QStringLiteral("?b1")));
    const int o1 = insertNews(outside, item(QStringLiteral("o1"), link + QStringLiteral("?o1")));
    core::InitUserAgent();
    makeView();
    RecordingHost host;
    core::setDialogHost(&host);
    // Does what a click in the menu does. The menu node is set first, then the entry is found by
    // its command id and triggered while the menu is still alive. False means the menu has no such
    // entry, which the callers assert on.
    const auto preloadEntry = [&] {
        view->SetMenuNode(folder(f));
        std::unique_ptr<QMenu> menu(view->CreateContextMenu(folder(f)));
        for (QAction* action : menu->actions())
            if (action->data().toInt() == newsviews::ID_FOLDER_PRELOAD) {
                EXPECT_TRUE(action->isEnabled());
                action->trigger();
                return true;
            }
        return false;
    };
    const auto preloaded = [&](int id) { return q(QStringLiteral("SELECT news_isPreload FROM RSSNews WHERE news_id=%1").arg(id)) == "1"; };

    // Cancelled at the question: nothing is fetched.
    host.answer = core::IDC_BASICDIALOG_CANCEL;
    ASSERT_TRUE(preloadEntry());
    ASSERT_EQ(host.asked.size(), 1);
    EXPECT_EQ(host.asked.at(0), LoadText(4298) + QLatin1Char('|') + LoadText(4302).replace(QLatin1String("%s"), QStringLiteral("f")));
    // A preload would start in the background, so a wrongly started one gets time to send its
    // request before the check.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().empty());

    host.answer = 0;
    ASSERT_TRUE(preloadEntry());
    // b1 lies in the sub-folder, so waiting for it as well shows that the preload goes down the
    // tree and not just through the folder's own channels.
    EXPECT_TRUE(testsupport::waitFor([&] { return preloaded(a1) && preloaded(b1); }, 20000));
    QTest::qWait(300);
    EXPECT_FALSE(preloaded(o1));
    QStringList fetched;
    for (const auto& r : server.requests())
        fetched << QString::fromStdString(r.target);
    fetched.removeDuplicates(); // a preload asks for its page twice (a check, then the page)
    // The order in which the pages are fetched is not part of the test, so the targets are sorted
    // before they are compared.
    fetched.sort();
    EXPECT_EQ(fetched, (QStringList{QStringLiteral("/p?a1"), QStringLiteral("/p?b1")}));
    // The agent is stopped and waited for before the dialog host is taken away, so no task still
    // running can call a host that is about to go out of scope.
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(30)));
    core::setDialogHost(nullptr);
}

// The toolbar's Sync on a folder and on a channel against a device behind the real adb client:
// each sync type's documents as they arrived (sub-folders' channels first), the preload of the
// latest ten items before "Preload News", and with the network down the alert and no sync.
TEST_F(NewsTree, SyncSendsTheNodeAsEachSyncTypeSays)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    testsupport::ScriptedResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><head><title>P</title></head><body>page</body></html>";
    server.on("GET", "/p", page);
    const int f = insertFolder(QStringLiteral("f"), 1);
    const int sub = insertFolder(QStringLiteral("sub"), f);
    const int a = insertChannel(QStringLiteral("a"), f);
    const int b = insertChannel(QStringLiteral("b"), sub);
    // Times within today, even just after midnight.
    const qint64 dayStart = core::GetDayStart(now());
    // The later of the two times wins. Five seconds after midnight, now() - 8 would fall on
    // yesterday, so the item gets the start of today instead.
    const auto today = [&](int back) { return std::max(dayStart, now() - back); };
    const qint64 old = dayStart - 3 * 86400;
    const QString link = feedUrl("/p");
    for (int i = 0; i < 3; ++i) {
        Item it = item(QStringLiteral("a%1").arg(i), link + QStringLiteral("?a%1").arg(i));
        // Only a0 is old, which leaves a1 and a2 for a sync of today's items. A higher index never
        // means a newer item, so b10 and b11 are the last in line for a "latest ten".
        it.update = i == 0 ? old : today(i);
        insertNews(a, it);
    }
    for (int i = 0; i < 12; ++i) {
        Item it = item(QStringLiteral("b%1").arg(i), link + QStringLiteral("?b%1").arg(i));
        it.update = today(i);
        insertNews(b, it);
    }
    exec(QStringLiteral("UPDATE RSSChannel SET channel_tcnt=(SELECT COUNT(*) FROM RSSNews WHERE news_channelid=channel_id)"));
    core::InitUserAgent();
    makeView();
    synctest::SyncCommandHost host;
    core::setDialogHost(&host);
    synctest::SyncShaping shaping;
    core::settings().sync.GRSSSyncCount = 5;
    core::settings().sync.GRSSIsSyncDay = 0;

    // Runs one sync from the toolbar. The host is told which type to answer with, the node is made
    // the current one, and the action is triggered. The device has to exist before the trigger,
    // and it is returned so that the caller can still read what arrived.
    const auto sync = [&](news::RSSCommon* node, int type) {
        auto device = std::make_unique<synctest::AdbDevice>(home().path(QStringLiteral("device%1").arg(type) + node->title));
        host.syncType = type;
        host.clear();
        view->GetTreeCtrl()->setCurrentItem(view->ItemOf(node));
        QAction* action = view->GetCommandBars()->FindControl(newsviews::ID_RSS_SYNC);
        EXPECT_TRUE(action && action->isEnabled());
        if (action)
            action->trigger();
        return device;
    };
    // The host records a box as style, title and content, joined by bars.
    const QString question = QStringLiteral("6|%1|%2").arg(LoadText(6798), LoadText(6779).replace(QLatin1String("%s"), QStringLiteral("f")));
    const struct {
        // The button the host presses: a sync type, or 2 for Cancel. The documents are listed in
        // order of arrival, each with its channel and number of items. Type 3005 gives b all 12
        // and a only 2, as a0 is old; type 3007 caps b at 5 and leaves a's 3 as they are.
        int type;
        QStringList documents;
    } cases[] = {
        {3005, {"rss:b:12", "rss:a:2"}}, // today's items only
        {3007, {"rss:b:5", "rss:a:3"}},  // the Sync settings: five a channel
        {2, {}},                          // cancelled
    };
    for (const auto& c : cases) {
        auto device = sync(folder(f), c.type);
        EXPECT_EQ(synctest::ArrivedDocuments(device->server), c.documents) << c.type;
        ASSERT_FALSE(host.seen().isEmpty());
        EXPECT_EQ(host.seen().at(0), question);
        if (!c.documents.isEmpty()) {
            ASSERT_FALSE(device->words().isEmpty());
            // A finished sync closes with SyncEnd, while a cancelled one must not have said a word
            // to the device.
            EXPECT_EQ(device->words().last(), QStringLiteral("SyncEnd"));
        } else {
            EXPECT_TRUE(device->words().isEmpty());
        }
    }
    EXPECT_EQ(host.buttonTexts.value(0).split(u';').size(), 4); // three sync types and Cancel

    // A channel alone, by the settings.
    EXPECT_EQ(synctest::ArrivedDocuments(sync(channel(a), 3007)->server), QStringList{"rss:a:3"});

    // Preload News with the network down: the alert, nothing fetched, nothing synced, at once.
    networkUp = false;
    QElapsedTimer clock;
    clock.start();
    {
        // The device ends with this scope. The next sync uses the same type and node, and so the
        // same device folder.
        auto device = sync(folder(f), 3006);
        // The refusal has to come at once and not after waiting for page loads to time out.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(device->words().isEmpty());
        EXPECT_EQ(host.seen().value(1), QStringLiteral("1|%1|%2").arg(LoadText(6001), LoadText(9987)));
    }
    // The server has recorded since the test began, so this also shows that none of the earlier
    // syncs fetched a page.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1")), "0");

    // With the network: the latest ten of each channel preloaded first, then ten a channel.
    networkUp = true;
    auto device = sync(folder(f), 3006);
    EXPECT_EQ(synctest::ArrivedDocuments(device->server), (QStringList{"rss:b:10", "rss:a:3"}));
    // Ten of b's twelve items and all three of a's make 13.
    EXPECT_TRUE(testsupport::waitFor([&] { return q(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1")) == "13"; }, 10000));
    // b10 and b11 are the two oldest of the twelve, so they fall outside the latest ten.
    EXPECT_EQ(q(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1 AND news_title IN ('b10', 'b11')")), "0");
}
