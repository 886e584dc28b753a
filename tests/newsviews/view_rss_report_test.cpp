// The news list over a real news store and database thread.
#include "core/language_manager.h"
#include "newsviews/browser_controller.h"
#include "newsviews/member_service_link.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "tests/newsviews/list_fixture.h"
#include "tests/support/fake_program.h"
#include "ui/base_report_control.h"
#include "ui/command_bar_combo_boxes.h"
#include "watch/rss_watch.h"

#include <QFile>
#include <QSet>
#include <QMenu>
#include <QTest>
#include <map>

using namespace listtest;
using newsviews::CViewRssReport;
using newsviews::RssReportModel;

namespace {

// Drives the news list over a store with channel A, three items inside a folder, and channel B
// with one item. SetUp inserts the rows, loads the tree from them, gives the view its tree link
// and controllers, and shows A. showChannel carries items from the store into rows; the tests then
// run commands or messages and compare the rows, the counts in the channel objects, the stored
// rows and what the recording tree and controllers were told. Some writes are posted to the
// database thread, so checks of the store poll until the write has arrived.
struct RecordingController : newsviews::CBrowserController {
    explicit RecordingController(int mode, QList<int>* shown) : CBrowserController(mode), m_shown(shown) {}
    // Notes the id instead of showing a page. All three controllers write to one list, so the
    // order of displays can be checked whichever mode is current.
    int ShowItem(const news::RSSNews& item) override
    {
        m_shown->append(item.id);
        return 0;
    }
    // Not owned: it points at the fixture's `shown`, which is declared before the controllers and
    // so outlives them.
    QList<int>* m_shown;
};

class NewsList : public ListStoreTest {
protected:
    void SetUp() override
    {
        ListStoreTest::SetUp();
        folder = insertFolder(QStringLiteral("f"), 1);
        a = insertChannel(QStringLiteral("A"), folder);
        b = insertChannel(QStringLiteral("B"), 1);
        // The items are dated back from one moment inside today, so the order is fixed: a3 at t -
        // 100 is the newest of A and a1 at t - 300 the oldest.
        const qint64 t = nowInsideToday();
        a1 = insertNews(a, QStringLiteral("a1"), t - 300);
        a2 = insertNews(a, QStringLiteral("a2"), t - 200);
        // Built as an Item because the short form of insertNews takes no read flag; a3 is the one
        // read item.
        Item read;
        read.title = QStringLiteral("a3");
        read.link = QStringLiteral("https://example.org/a3");
        read.update = t - 100;
        read.read = 1;
        a3 = insertNews(a, read);
        b1 = insertNews(b, QStringLiteral("b1"), t - 50);
        // The raw inserts are followed by setting the stored counters to match them: one read item
        // of three.
        exec(QStringLiteral("UPDATE RSSChannel SET channel_rcnt=1, channel_tcnt=3 WHERE channel_id=%1").arg(a));
        loadTree();
        chA = root->FindChannel(a);
        chB = root->FindChannel(b);
        ASSERT_TRUE(chA && chB);
        // The same counts in memory. Deleting and marking read work from these: removing a2 and a3
        // leaves 3 - 2 = 1 item and 1 - 1 = 0 read.
        chA->readCount = 1;
        chA->totalCount = 3;

        view = std::make_unique<CViewRssReport>();
        view->CreateCommandBars();
        view->SetTreeLink(&tree);
        // Mode 1 goes in first because front() becomes the current controller and the view starts
        // in mode 1.
        for (int mode : {1, 3, 2})
            controllers.controllers.push_back(std::make_unique<RecordingController>(mode, &shown));
        controllers.current = controllers.controllers.front().get();
        view->SetControllers(&controllers);
        view->resize(600, 300);
        // Comes last, when the view has its tree link and controllers.
        showChannel(chA);
    }
    void TearDown() override
    {
        // The view holds pointers to the tree and the controllers and shows nodes of the loaded
        // tree, so it goes before the base class clears up.
        view.reset();
        ListStoreTest::TearDown();
    }
    // What the channel tree does when a channel is chosen.
    void showChannel(news::RSSCommon* node)
    {
        view->SetCurrentNode(node);
        view->SetEmptyText(LoadText(1310));
        view->RemoveAllRows();
        // The node kind decides the cast. Whatever is not a channel is taken for a folder, so a
        // watch node must not come through here.
        if (node->nodeKind == news::RSS_NODE_CHANNEL) {
            view->AddRows(loadChannel(static_cast<news::RSSChannels*>(node)));
        } else {
            news::RssFolderNewsRecord record;
            record.folder = static_cast<news::RSSFolders*>(node);
            // The list is read straight after the call, so the database thread must have filled
            // the record by the time it returns.
            core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_FOLDER_LOAD_NEWS_ITEMS, &record);
            view->AddRows(record.list);
        }
        view->Redraw();
        view->SetListMode(newsviews::NEWS_LIST_MODE_NEWS);
        view->ShowNodeItems(node);
    }
    // Ids in the model's order from the top, so a comparison checks the sorting as well as the
    // content.
    QList<int> listedIds() const
    {
        QList<int> ids;
        for (int i = 0; i < view->GetModel()->RecordCount(); ++i)
            ids.append(view->GetModel()->RecordAt(i)->itemId);
        return ids;
    }
    // Builds an item in memory only; nothing is stored. It is what a refresh would hand to the
    // view.
    news::RSSNews itemOf(news::RSSChannels* channel, int id, const QString& title)
    {
        news::RSSNews n;
        n.id = id;
        n.channel = channel;
        n.storeKind = news::RSS_STORE_NEWS;
        n.title = title;
        n.source = channel->title;
        n.updateTime = nowInsideToday(); // newer than the stored items at any hour of the day
        return n;
    }

    int folder = 0, a = 0, b = 0, a1 = 0, a2 = 0, a3 = 0, b1 = 0;
    news::RSSChannels* chA = nullptr;
    news::RSSChannels* chB = nullptr;
    RecordingTree tree;
    QList<int> shown;
    newsviews::BrowserControllerSet controllers;
    // Declared last, so that it is destroyed before the members it points to even without the
    // reset in TearDown.
    std::unique_ptr<CViewRssReport> view;
};

} // namespace

TEST_F(NewsList, RowsShowTheirItemsNewestFirstUnreadInBold)
{
    EXPECT_EQ(listedIds(), (QList<int>{a3, a2, a1}));
    RssReportModel* m = view->GetModel();
    const QModelIndex first = m->IndexOf(0, RssReportModel::COL_TITLE);
    EXPECT_EQ(first.data().toString(), QStringLiteral("a3"));
    EXPECT_EQ(m->IndexOf(0, RssReportModel::COL_SOURCE).data().toString(), QStringLiteral("A"));
    EXPECT_FALSE(first.data(Qt::FontRole).value<QFont>().bold()); // a3 is read
    EXPECT_TRUE(m->IndexOf(1, RssReportModel::COL_TITLE).data(Qt::FontRole).value<QFont>().bold());
    // The date column holds a caption, not a time: 1321 is also the caption id the grouping test
    // expects for the first group. The column is hidden but still has its data.
    EXPECT_EQ(m->IndexOf(0, RssReportModel::COL_DATE).data().toString(), LoadText(1321));
    EXPECT_TRUE(view->GetReportCtrl()->isColumnHidden(RssReportModel::COL_DATE));
}

TEST_F(NewsList, NewItemsJoinOnlyTheShownNodeOnceAndNeverAFilterResult)
{
    // The folder above A shows A's items, not B's; a listed id is not added again.
    showChannel(root->LookupFolder(folder));
    EXPECT_EQ(listedIds().size(), 3);
    // Of the three, a2 is already listed and 9002 belongs to B, which lies outside the folder.
    // Only 9001 joins, and being the newest it goes on top.
    view->NewsItemsAdded({itemOf(chA, a2, QStringLiteral("a2")), itemOf(chA, 9001, QStringLiteral("new")),
                          itemOf(chB, 9002, QStringLiteral("other"))});
    EXPECT_EQ(listedIds(), (QList<int>{9001, a3, a2, a1}));
    // The root shows nothing of the refresh.
    showChannel(root.get());
    view->NewsItemsAdded({itemOf(chB, 9003, QStringLiteral("x"))});
    EXPECT_TRUE(listedIds().isEmpty() || !listedIds().contains(9003));
    // While a filter result shows, nothing joins.
    showChannel(chA);
    // Only the mode changes here; the rows are still A's. So it is the mode that keeps 9004 out,
    // although it belongs to the shown channel.
    view->SetListMode(newsviews::NEWS_LIST_MODE_FILTER);
    view->NewsItemsAdded({itemOf(chA, 9004, QStringLiteral("y"))});
    EXPECT_FALSE(listedIds().contains(9004));
}

TEST_F(NewsList, DeleteRemovesFromTheStoreThenRowsAndCounts)
{
    ASSERT_TRUE(view->SelectItem(a3));
    // The second argument adds the row to the selection; without it the row replaces what was
    // selected.
    ASSERT_TRUE(view->SelectItem(a2, true));
    view->OnCommand(CViewRssReport::ID_NEWS_DELETE);
    EXPECT_EQ(listedIds(), QList<int>{a1});
    // The row write-backs are posted; the raw read waits until they are through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(a)) == 1; }, 3000));
    EXPECT_EQ(chA->totalCount.load(), 1);
    EXPECT_EQ(chA->readCount.load(), 0); // a3 was the read one
    // Two rows of one channel went, yet the channel is relabelled once.
    EXPECT_EQ(tree.relabelled, QList<news::RSSChannels*>{chA});
    // The focus moves to the row at the first removed place.
    ASSERT_NE(view->GetModel()->RecordOf(view->GetReportCtrl()->currentIndex()), nullptr);
    EXPECT_EQ(view->GetModel()->RecordOf(view->GetReportCtrl()->currentIndex())->itemId, a1);
}

TEST_F(NewsList, FailedDeleteKeepsRowsCountsAndStore)
{
    // Puts a failing operation in the place of the real one, so the view gets a refusal while the
    // store itself still works and can be counted afterwards.
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEMS,
                              [](const core::DbOperationArgs&) { return core::DbStoreAnswer::failure(); });
    int blanks = 0;
    CViewRssReport::Links links;
    links.blankBrowser = [&] { ++blanks; };
    view->SetLinks(links);
    ASSERT_TRUE(view->SelectItem(a1));
    view->DeleteSelectedRows();
    // Rows, counts, the tree and the browser change only after the store has agreed. A view that
    // removed rows first would show a list that no longer matches the store.
    EXPECT_EQ(listedIds(), (QList<int>{a3, a2, a1}));
    EXPECT_EQ(chA->totalCount.load(), 3);
    EXPECT_EQ(chA->readCount.load(), 1);
    EXPECT_TRUE(tree.relabelled.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(a)), 3);
    EXPECT_EQ(blanks, 0);
}

TEST_F(NewsList, DeletingTheOnlyRowBlanksTheBrowser)
{
    int blanks = 0;
    CViewRssReport::Links links;
    links.blankBrowser = [&] { ++blanks; };
    view->SetLinks(links);
    // B has only b1, so deleting it leaves no row for the focus to move to and the browser has
    // nothing to show.
    showChannel(chB);
    ASSERT_TRUE(view->SelectItem(b1));
    view->DeleteSelectedRows();
    EXPECT_TRUE(listedIds().isEmpty());
    EXPECT_EQ(blanks, 1);
}

TEST_F(NewsList, ViewModesCycleAndPickTheirController)
{
    EXPECT_EQ(view->GetViewMode(), 1);
    // The two view commands move on when their mode is already current, here 1 to 3 and then 3 to
    // 2. The menu command further down sets its mode directly. The change state is a number of its
    // own: mode 3 gives 3, mode 2 gives 1 and mode 1 gives 5.
    view->OnCommand(CViewRssReport::ID_VIEW_FULL_PAGE); // already full page: summary
    EXPECT_EQ(view->GetViewMode(), 3);
    EXPECT_EQ(view->GetModeChangeState(), 3);
    EXPECT_EQ(controllers.current->mode, 3);
    view->OnCommand(CViewRssReport::ID_VIEW_SUMMARY); // already summary: text only
    EXPECT_EQ(view->GetViewMode(), 2);
    EXPECT_EQ(view->GetModeChangeState(), 1);
    EXPECT_EQ(controllers.current->mode, 2);
    view->OnCommand(CViewRssReport::ID_MENU_FULL_PAGE);
    EXPECT_EQ(view->GetViewMode(), 1);
    EXPECT_EQ(view->GetModeChangeState(), 5);
}

TEST_F(NewsList, OnlyTheLastOfQuickSelectionsIsShown)
{
    ASSERT_TRUE(view->SelectItem(a1));
    // Relies on 100 ms being shorter than the time the view waits before it shows a selection, so
    // a1 is still pending when a2 takes its place.
    QTest::qWait(100);
    ASSERT_TRUE(view->SelectItem(a2));
    EXPECT_EQ(view->PendingItemId(), a2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 3000));
    // Leaves time for a late display of a1; without this wait the list could look right too early.
    QTest::qWait(400);
    EXPECT_EQ(shown, QList<int>{a2});
}

TEST_F(NewsList, FilterShowsMatchesAndAnEmptyFilterReloadsTheNode)
{
    // The blanks around the word must not count: it matches a2 and is remembered as plain `a2`,
    // first in the box's list.
    view->GetFilterBox()->setEditText(QStringLiteral("  a2 "));
    view->OnCommand(CViewRssReport::ID_FILTER_START);
    EXPECT_EQ(listedIds(), QList<int>{a2});
    EXPECT_EQ(view->GetListMode(), newsviews::NEWS_LIST_MODE_FILTER);
    // An empty filter result has a text of its own, 1314, in place of the 1310 that showChannel
    // set.
    EXPECT_EQ(view->GetEmptyText(), LoadText(1314));
    EXPECT_EQ(view->GetFilterBox()->findText(QStringLiteral("a2")), 0);
    view->GetFilterBox()->setEditText(QStringLiteral("nothing like it"));
    view->RunFilter();
    EXPECT_TRUE(listedIds().isEmpty());
    // Nothing but blanks means no filter, and the view asks the tree to load the node again. The
    // recording tree only counts the request, so no rows are checked here.
    view->GetFilterBox()->setEditText(QStringLiteral("   "));
    view->RunFilter();
    EXPECT_EQ(tree.reloads, 1);
}

TEST_F(NewsList, OpenLinksHandsOnlyWebAddressesToTheDesktop)
{
    // Takes the place of the desktop's opener, so each address handed out becomes a recorded run
    // and no browser starts.
    testsupport::FakeProgram opener(QStringLiteral("xdg-open"));
    Item bad;
    bad.title = QStringLiteral("script");
    bad.link = QStringLiteral("javascript:alert(1)");
    bad.update = now();
    const int scripted = insertNews(b, bad);
    showChannel(chB);
    ASSERT_TRUE(view->SelectItem(scripted));
    // Both rows are selected, one with a script address and one with a web address, so a single
    // command has to sort them.
    ASSERT_TRUE(view->SelectItem(b1, true));
    view->OnCommand(CViewRssReport::ID_NEWS_OPEN_LINKS);
    ASSERT_TRUE(opener.waitForRuns(1));
    // The first run alone proves little: this wait gives a second one, for the script address,
    // time to appear before the runs are counted.
    QTest::qWait(200);
    ASSERT_EQ(opener.runs().size(), 1);
    EXPECT_EQ(opener.runs().at(0), QStringList{QStringLiteral("http://example.com/b1")});
}

TEST_F(NewsList, MenuOffersLaterDialogsDisabled)
{
    ASSERT_TRUE(view->SelectItem(a1));
    std::unique_ptr<QMenu> menu = view->BuildContextMenu();
    ASSERT_TRUE(menu);
    QList<int> ids;
    QList<bool> enabled;
    // Separators carry no command. Both lists are filled in step, so the same position in each
    // speaks of the same entry: 284, 285 and 9991 are disabled.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) {
            ids.append(action->data().toInt());
            enabled.append(action->isEnabled());
        }
    EXPECT_EQ(ids, (QList<int>{284, 33153, 285, 286, 9991, 283}));
    EXPECT_EQ(enabled, (QList<bool>{false, true, false, true, false, true}));
    // A disabled command does nothing when run anyway.
    EXPECT_TRUE(view->OnCommand(CViewRssReport::ID_NEWS_SAVE));
    // The fixture sets no links. The tests for save and forward, which set theirs, find the
    // command enabled, so a command without a receiver is switched off.
    EXPECT_FALSE(view->IsCommandEnabled(CViewRssReport::ID_NEWS_FORWARD));
}

TEST_F(NewsList, SaveHandsTheFocusedItemAndChannelToTheFrameAsAFullPage)
{
    QStringList calls;
    // The view mode is noted while the call runs, which is the only moment when the switch to full
    // page can be seen.
    view->GetLinks().saveToLibrary = [&](const news::RSSNews& item, const QString& source) {
        calls << item.link + '|' + item.title + '|' + source + '|' + QString::number(view->GetViewMode());
    };
    view->SetViewMode(2);
    ASSERT_TRUE(view->SelectItem(a2));
    EXPECT_TRUE(view->IsCommandEnabled(CViewRssReport::ID_NEWS_SAVE));
    EXPECT_TRUE(view->OnCommand(CViewRssReport::ID_NEWS_SAVE));
    // Link, title, channel title and mode of a2. The mode reads 1 although the view was set to 2
    // before the command.
    EXPECT_EQ(calls, QStringList{QStringLiteral("http://example.com/a2|a2|A|1")});
    EXPECT_EQ(view->GetViewMode(), 2); // restored once the dialog is done
}

TEST_F(NewsList, MarkingReadStoresItAndRelabels)
{
    ASSERT_TRUE(view->SelectItem(a1));
    view->OnMessage(platform::Message{CViewRssReport::WM_MARK_SELECTED_READ, 0, 0, {}});
    // The count in memory goes from 1 to 2 at once, while the stored flag is written later and has
    // to be waited for.
    EXPECT_EQ(chA->readCount.load(), 2);
    EXPECT_EQ(tree.relabelled, QList<news::RSSChannels*>{chA});
    ASSERT_TRUE(QTest::qWaitFor([&] { return q(QStringLiteral("SELECT news_isRead FROM RSSNews WHERE news_id=%1").arg(a1)) == "1"; }, 3000));
    // Once read, nothing more.
    view->MarkSelectedRead();
    // a1 is still selected but already read, so the count stays at 2; counting it again would give
    // 3.
    EXPECT_EQ(chA->readCount.load(), 2);
}

TEST_F(NewsList, RenameChangesTheSourceOfThatChannelsRowsOnly)
{
    // The root lists the rows of both channels, so a rename that touches the wrong rows shows.
    showChannel(root.get());
    // Collects the distinct source texts for each channel id. A set of one text therefore means
    // that all rows of that channel carry it.
    const auto sources = [&] {
        std::map<int, QSet<QString>> byChannel;
        for (int i = 0; i < view->GetModel()->RecordCount(); ++i)
            byChannel[view->GetModel()->RecordAt(i)->nodeId].insert(view->GetModel()->RecordAt(i)->source);
        return byChannel;
    };
    auto before = sources();
    ASSERT_EQ(before.size(), 2u) << "rows of A and of B";
    // The texts of B are taken before the rename and compared with themselves afterwards, so no
    // text is assumed for them.
    const QSet<QString> sourceOfB = before[b];
    view->RenameChannelSource(a, QStringLiteral("Ay"));
    auto after = sources();
    EXPECT_EQ(after[a], QSet<QString>{QStringLiteral("Ay")});
    EXPECT_EQ(after[b], sourceOfB);
    view->RenameChannelSource(b, QStringLiteral("Bee"));
    after = sources();
    EXPECT_EQ(after[a], QSet<QString>{QStringLiteral("Ay")});
    EXPECT_EQ(after[b], QSet<QString>{QStringLiteral("Bee")});
}

TEST_F(NewsList, GroupingAndMultipleLinesFollowTheirSettings)
{
    // The command switches the setting over. It runs again at the end, as does the one for
    // multiple lines, which puts both back for later tests.
    view->OnCommand(CViewRssReport::ID_GROUP_BY);
    EXPECT_EQ(int(core::settings().rss.VIEWINGROUP), 1);
    EXPECT_TRUE(view->GetModel()->IsGrouped());
    EXPECT_EQ(view->GetModel()->GroupCaptionId(0), 1321);
    // Each date group shows its rows, also after rows came in; the rows themselves carry no
    // expanded mark (a persistent index each).
    news::RSSNews old = itemOf(chA, 9020, QStringLiteral("old"));
    // 40 days back, 40 x 86400 = 3456000 seconds, so the item cannot fall under today and a second
    // group must appear.
    old.updateTime = now() - 40 * 86400;
    view->NewsItemsAdded({old});
    RssReportModel* model = view->GetModel();
    QTreeView* report = view->GetReportCtrl();
    ASSERT_GE(model->GroupCount(), 2);
    for (int g = 0; g < model->GroupCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        EXPECT_TRUE(report->isExpanded(group)) << g;
        // The row drawn directly below the group must be its first child. That holds only if the
        // group is really open on screen, so it checks more than the expanded flag.
        EXPECT_EQ(report->indexBelow(group), model->index(0, 0, group)) << g;
        EXPECT_FALSE(report->isExpanded(model->index(0, 0, group))) << g;
    }
    view->OnCommand(CViewRssReport::ID_MULTI_LINES);
    EXPECT_EQ(int(core::settings().general.RSSMRows), 1);
    // With multiple lines the title column goes away and the title is drawn from the preview text
    // of column 0 instead.
    EXPECT_TRUE(view->GetReportCtrl()->isColumnHidden(RssReportModel::COL_TITLE));
    EXPECT_EQ(view->GetModel()->IndexOf(0, 0).data(shell::BaseReportControl::PreviewTextRole).toString(), QStringLiteral("a3"));
    view->OnCommand(CViewRssReport::ID_GROUP_BY);
    view->OnCommand(CViewRssReport::ID_MULTI_LINES);
    EXPECT_FALSE(view->GetModel()->IsGrouped());
    EXPECT_FALSE(view->GetReportCtrl()->isColumnHidden(RssReportModel::COL_TITLE));
}

TEST_F(NewsList, PreloadedItemsGetTheirIcon)
{
    // The message carries the item's id, not its row, so the view has to look up the position.
    view->OnMessage(platform::Message{CViewRssReport::WM_ITEM_PRELOADED, platform::WParam(a2), 0, {}});
    const int p = view->GetModel()->PositionOf(a2);
    EXPECT_TRUE(view->GetModel()->RecordAt(p)->preloaded);
    EXPECT_FALSE(view->GetModel()->IndexOf(p, 0).data(Qt::DecorationRole).isNull());
}

TEST_F(NewsList, DeleteKeyOnWatchRowsGoesThroughTheWatchStoreFirst)
{
    watch::WatchChannels w;
    w.id = 7;
    news::RSSNewsList copies;
    for (int id : {501, 502}) {
        news::RSSNews n;
        n.id = id;
        n.storeKind = news::RSS_STORE_WATCH;
        n.watch = &w;
        n.title = QStringLiteral("w%1").arg(id);
        // The larger id gives the older time, so 501 is listed before 502; only 502 is read.
        n.updateTime = now() - id;
        n.isRead = id == 502;
        copies.append(n);
    }
    // Captured by reference, so the same handler refuses the first deletion and accepts the
    // second.
    bool storeAnswer = false;
    QList<QList<int>> asked;
    QList<std::tuple<int, int, int>> changed;
    CViewRssReport::Links links;
    links.removeWatchItems = [&](const QList<int>& ids) {
        asked.append(ids);
        return storeAnswer;
    };
    links.watchCountsChanged = [&](int watchId, int read, int total) { changed.append({watchId, read, total}); };
    view->SetLinks(links);
    view->SetCurrentNode(&w);
    view->RemoveAllRows();
    view->AddRows(copies);
    view->SetListMode(newsviews::NEWS_LIST_MODE_WATCH);
    // A watch's new copies join it; news items do not.
    view->WatchItemsAdded({copies.front()});
    view->NewsItemsAdded({itemOf(chA, 9020, QStringLiteral("news"))});
    EXPECT_EQ(listedIds(), (QList<int>{501, 502}));

    ASSERT_TRUE(view->SelectItem(501));
    ASSERT_TRUE(view->SelectItem(502, true));
    // Sent to the list control itself, so the way from the key to the deletion is tested and not
    // only the command.
    QTest::keyClick(view->GetReportCtrl(), Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(listedIds().size(), 2); // refused: nothing goes
    EXPECT_TRUE(changed.isEmpty());

    storeAnswer = true;
    // The refusal left both rows selected, so the same key asks for them again.
    QTest::keyClick(view->GetReportCtrl(), Qt::Key_Delete);
    EXPECT_TRUE(listedIds().isEmpty());
    ASSERT_EQ(changed.size(), 1);
    // Watch id 7, then how many of the removed copies were read and how many were removed: 502 was
    // read, and both went.
    EXPECT_EQ(changed.front(), std::make_tuple(7, 1, 2));
    // Watch copies belong to no channel of the tree, so none may be relabelled.
    EXPECT_TRUE(tree.relabelled.isEmpty());
}

// The entry of a command in the context menu of the selected rows.
QAction* menuEntry(QMenu& menu, int id)
{
    // The entry belongs to the menu, so the pointer is good only as long as the menu lives. A null
    // result means that the menu does not offer the command.
    for (QAction* a : menu.actions())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

TEST_F(NewsList, ShareWaitsForTheMemberServiceHostAndSendsTheItemAsALink)
{
    QStringList shared;
    CViewRssReport::Links links;
    links.showSharePage = [&](const QString& query) { shared << query; };
    view->SetLinks(links);
    ASSERT_TRUE(view->SelectItem(a1));
    std::unique_ptr<QMenu> menu = view->BuildContextMenu();
    ASSERT_TRUE(menu && menuEntry(*menu, CViewRssReport::ID_SHARE));
    EXPECT_FALSE(menuEntry(*menu, CViewRssReport::ID_SHARE)->isEnabled());
    // A disabled QAction ignores trigger(), so nothing may reach the share page.
    menuEntry(*menu, CViewRssReport::ID_SHARE)->trigger();
    EXPECT_TRUE(shared.isEmpty());
    newsviews::SetMemberServiceHost([] { return QStringLiteral("members.example"); });
    // Built anew because an entry's enabled state is settled while the menu is built; the first
    // menu would still show Share as disabled.
    menu = view->BuildContextMenu();
    ASSERT_TRUE(menuEntry(*menu, CViewRssReport::ID_SHARE)->isEnabled());
    menuEntry(*menu, CViewRssReport::ID_SHARE)->trigger();
    // Two rows selected: Share is for one item only.
    ASSERT_TRUE(view->SelectItem(a2, true));
    menu = view->BuildContextMenu();
    EXPECT_FALSE(menuEntry(*menu, CViewRssReport::ID_SHARE)->isEnabled());
    // The host is global, so it is taken back for the tests that follow.
    newsviews::SetMemberServiceHost({});
    ASSERT_EQ(shared.size(), 1);
    // The item goes out as a query with the type Link first, followed by its address and its
    // title, here a1.
    EXPECT_TRUE(shared.at(0).startsWith(QLatin1String("mediaType=Link&url="))) << shared.at(0).toStdString();
    EXPECT_TRUE(shared.at(0).contains(QLatin1String("&title=a1&"))) << shared.at(0).toStdString();
}

TEST_F(NewsList, ForwardSendsAPreloadedItemsStoredPageElseItsAddress)
{
    // a2 is preloaded with its page stored; a1 is not; a preloaded item whose page went and a
    // document link go as addresses, the document as its own type.
    exec(QStringLiteral("UPDATE RSSNews SET news_isPreload=1 WHERE news_id=%1").arg(a2));
    // With the flag set above and this page, a2 is the one item that has something stored to send.
    insertPage(a2, "<html>stored a2</html>");
    Item gone;
    gone.title = QStringLiteral("gone");
    gone.link = QStringLiteral("https://example.org/report.PDF");
    // Marked as preloaded, but no page is inserted for it, so the flag alone must not lead to a
    // local file.
    gone.preload = 1;
    gone.update = now() - 10;
    const int a4 = insertNews(a, gone);
    // The flag of a2 and the new item are so far only in the store; showing A again brings them
    // into the rows.
    showChannel(chA);
    QStringList sent;
    // The file is read during the call, so the test does not depend on how long it is kept. Its
    // content is recorded instead of its path, which the test cannot know.
    view->GetLinks().forwardByEmail = [&](const QString& target, const QString& title, const QString& extension,
                                          bool local) {
        QString what = target;
        if (local) {
            QFile f(target);
            what = f.open(QIODevice::ReadOnly) ? QStringLiteral("file:") + QString::fromUtf8(f.readAll()) : QStringLiteral("unreadable");
        }
        sent << QStringList{what, title, extension, local ? QStringLiteral("local") : QStringLiteral("web")}.join('|');
    };
    for (int id : {a1, a2, a4}) {
        // Selects without adding, so each round forwards exactly one item.
        ASSERT_TRUE(view->SelectItem(id));
        std::unique_ptr<QMenu> menu = view->BuildContextMenu();
        QAction* forward = menu ? menuEntry(*menu, CViewRssReport::ID_NEWS_FORWARD) : nullptr;
        ASSERT_TRUE(forward && forward->isEnabled());
        forward->trigger();
    }
    // a1 goes as its address, a2 as the stored page from a readable file, and the last as its
    // address again with the type `pdf`, taken from `report.PDF` in lower case.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("http://example.com/a1|a1|html|web"),
                                 QStringLiteral("file:<html>stored a2</html>|a2|html|local"),
                                 QStringLiteral("https://example.org/report.PDF|gone|pdf|web")}));
}
