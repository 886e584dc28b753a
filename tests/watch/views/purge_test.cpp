// The purges of the sheet and the single dialogs over prepared stores: scope x days x count,
// the age rule before the count rule, the wrong-selection boxes, and a write refused half way.
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_clear_news.h"
#include "newsviews/dialog_purge_properties.h"
#include "newsviews/purge_runner.h"
#include "newsviews/task_clean_news.h"
#include "newsviews/view_rss_tree.h"
#include "tests/watch/views/watch_views_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace watchviewstest;
using newsviews::PurgeContext;

namespace {

// Seconds in a day, in 64 bits so that the products with an age are 64-bit as well.
const qint64 kDay = 86400;

class Purge : public WatchViewsTest {
protected:
    // News: folder Tech with channels a and b, channel c at the top; watches w1 and w2. Every
    // node holds five items of ages 1, 3, 10, 20 and 40 days.
    void SetUp() override
    {
        WatchViewsTest::SetUp();
        // Read once, so that all items are aged from the same moment.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        tech = insertRow(core::RssDbPath(), "INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                            "folder_parentid, folder_type) VALUES ('Tech', 0, 0, 1, 1, 1)");
        for (const QString title : {"a", "b", "c"}) {
            const int id = insertChannel(title);
            // The rows are inserted directly, so the stored count of 5 has to be set by hand to
            // agree with them. Parent 1 is the top level.
            exec(core::RssDbPath(), QStringLiteral("UPDATE RSSChannel SET channel_parentid=%1, channel_tcnt=5 WHERE channel_id=%2")
                                        .arg(title != "c" ? tech : 1)
                                        .arg(id));
            channels << id;
            for (int age : ages) {
                const int n = insertNews(id, QStringLiteral("%1%2").arg(title).arg(age), "", QStringLiteral("http://127.0.0.1:9/%1%2").arg(title).arg(age));
                // The extra 60 seconds put each item just past its age in whole days. An item of
                // age 3 is therefore over a limit of 3 days, and the result doesn't hang on how
                // long the test takes.
                exec(core::RssDbPath(), QStringLiteral("UPDATE RSSNews SET news_createTime=%1, news_lastUpdateTime=%1 WHERE news_id=%2")
                                            .arg(now - age * kDay - 60)
                                            .arg(n));
            }
        }
        for (const QString title : {"w1", "w2"}) {
            const int id = insertWatch(title + ";", {title}, 0, 5);
            watches << id;
            for (int age : ages) {
                const int n = insertItem(id, QStringLiteral("http://127.0.0.1:9/%1-%2").arg(title).arg(age));
                exec(QStringLiteral("UPDATE WatchNews SET news_createTime=%1, news_lastUpdateTime=%1 WHERE news_id=%2")
                         .arg(now - age * kDay - 60)
                         .arg(n));
            }
        }
        // Created only after all rows are in, since the folder tree is to reflect them.
        // RecountNews then brings its counts in line before the view shows them in labels.
        newsRoot = news::RSSFolders::Create();
        ASSERT_TRUE(newsRoot);
        newsRoot->isRoot = true;
        newsRoot->RecountNews();
        newsRoot->SetTitle("My Subscribed Channels");
        // Owned by the fixture through a plain pointer and deleted in TearDown.
        tree = new newsviews::CViewRssTree();
        shell::CreatePaneView(tree, nullptr);
        tree->SetNewsRoot(newsRoot.get());
        tree->SetListSink(&newsList);
        // Must run before the context is filled, because it provides the watch pane that the
        // context points to.
        makePane();
        context.newsTree = tree;
        context.newsRoot = newsRoot.get();
        context.watchPane = pane;
        context.watchRoot = root.get();
    }
    void TearDown() override
    {
        // The view goes first because it holds a plain pointer to newsRoot. The global tree root
        // is cleared before newsRoot is freed, so that it doesn't point to a dead object. Clearing
        // the member lets SetUp run again on the same fixture, as the table tests do.
        delete tree;
        tree = nullptr;
        WatchViewsTest::TearDown();
        news::SetNewsTreeRoot(nullptr);
        newsRoot.reset();
    }
    // Declaring this form hides the base class's one-argument exec; the using line below makes
    // both callable. An ASSERT here ends only this helper, not the test that called it.
    static void exec(const QString& path, const QString& sql) { ASSERT_EQ(dbtest::rawExec(path, sql), SQLITE_OK); }
    using WatchStoreTest::exec;

    // One line of titles in order of insertion, for example "a1 a3 a10", to compare directly with
    // the tables.
    QString newsLeft() const { return rssTool("SELECT news_title FROM RSSNews ORDER BY news_id;").replace('\n', ' '); }
    QString watchLeft() const { return tool("SELECT news_htmlURL FROM WatchNews ORDER BY news_id;").replace("http://127.0.0.1:9/", "").replace('\n', ' '); }
    // A null node clears the selection, which the refused cases need.
    void selectNews(const news::RSSCommon* node) { tree->GetTreeCtrl()->setCurrentItem(node ? tree->ItemOf(node) : nullptr); }
    QString treeLabel(const QString& title) const
    {
        // Searches the whole tree, as channels sit at different depths. The " (" after the title
        // makes it match the full name: "a" can't match a longer title that starts with the same
        // letter.
        for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it; ++it)
            if ((*it)->text(0).startsWith(title + " ("))
                return (*it)->text(0);
        return "<none>";
    }

    // Inserted in this order, youngest first, so a listing by news_id also runs from newest to
    // oldest within a channel.
    const QList<int> ages{1, 3, 10, 20, 40};
    int tech = 0;
    QList<int> channels;
    QList<int> watches;
    std::unique_ptr<news::RSSFolders> newsRoot;
    newsviews::CViewRssTree* tree = nullptr;
    RecordingList newsList;
    PurgeContext context;
};

} // namespace

TEST_F(Purge, ChannelNewsByScopeDaysAndCount)
{
    struct Case {
        const char* scope; // "all", "tech", "a", "none"
        int days;
        int count;
        int removed; // -2: refused
        QString left;
    };
    const QString all = "a1 a3 a10 a20 a40 b1 b3 b10 b20 b40 c1 c3 c10 c20 c40";
    // A 0 turns its rule off. With 14 days, ages 20 and 40 go in three channels: 6 removed. With
    // 14 days and a count of 2, the age rule takes those 6 and the count rule one more per
    // channel: 9. With 3 days and a count of 2, the age rule leaves only age 1, so the count rule
    // finds nothing to cut: 12. For "a" with 7 days and a count of 4, two items remain after the
    // age rule, under the count: 3.
    const QList<Case> cases{
        {"all", 14, 0, 6, "a1 a3 a10 b1 b3 b10 c1 c3 c10"},
        {"all", 0, 2, 9, "a1 a3 b1 b3 c1 c3"},
        {"all", 14, 2, 9, "a1 a3 b1 b3 c1 c3"},
        {"all", 3, 2, 12, "a1 b1 c1"},
        {"tech", 14, 0, 4, "a1 a3 a10 b1 b3 b10 c1 c3 c10 c20 c40"},
        {"a", 7, 4, 3, "a1 a3 b1 b3 b10 b20 b40 c1 c3 c10 c20 c40"},
        {"root", 30, 0, 3, "a1 a3 a10 a20 b1 b3 b10 b20 c1 c3 c10 c20"},
        {"none", 14, 0, -2, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + std::to_string(c.days) + " " + std::to_string(c.count));
        const QString before = newsLeft();
        // Stays null for "all" and "none". The two differ in the second argument of the purge:
        // only "none" asks for the selected node and is refused for lack of one.
        news::RSSCommon* node = nullptr;
        if (QString(c.scope) == "tech")
            node = newsRoot->folderMap().begin()->second.get();
        else if (QString(c.scope) == "a")
            node = newsRoot->FindChannel(channels[0]);
        else if (QString(c.scope) == "root")
            node = newsRoot.get();
        selectNews(node);
        // A value no purge reports, so an output that was never written shows up.
        int removed = -9;
        const int outcome = newsviews::PurgeChannelNews(context, QString(c.scope) != "all", c.days, c.count, &removed);
        if (c.removed == -2) {
            EXPECT_EQ(outcome, newsviews::PURGE_REFUSED);
            EXPECT_EQ(boxes().back().title, "RSS News Purge Error");
            EXPECT_EQ(boxes().back().content, "Please select one channel or folder in order to purge news.");
            // A refused purge must leave every row in place.
            EXPECT_EQ(newsLeft(), before);
        } else {
            EXPECT_EQ(outcome, newsviews::PURGE_DONE);
            EXPECT_EQ(removed, c.removed);
            EXPECT_EQ(boxes().back().title, "Purge RSS News");
            EXPECT_EQ(boxes().back().content, QStringLiteral("Total %1 news were removed.").arg(c.removed));
            EXPECT_EQ(newsLeft(), c.left);
        }
        // The labels and rows follow the recounted model.
        const int a = rssTool(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1;").arg(channels[0])).toInt();
        // Both numbers are equal because no item has been read. In the refused case they stay at
        // 5.
        EXPECT_EQ(treeLabel("a"), QStringLiteral("a (%1/%1)").arg(a));
        EXPECT_EQ(rssTool(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1;").arg(channels[0])).toInt(), a);
        // A fresh store for the next case.
        TearDown();
        // Together with the TearDown above this rebuilds the databases and views, since a purge
        // can't be undone. After the last case it also leaves a complete fixture for the TearDown
        // that the test framework calls.
        SetUp();
    }
}

TEST_F(Purge, WatchNewsByScopeDaysAndCount)
{
    struct Case {
        const char* scope; // "all", "w1", "root", "none"
        int days;
        int count;
        int removed;
        QString left;
    };
    // Limits apply to each watch separately. With 30 days and a count of 1, the age rule takes age
    // 40 from both watches, 2 items, and the count rule three more from each: 8 in all. Unlike the
    // channel purge, which takes the root as a scope, this one refuses it and wants a single
    // watch.
    const QList<Case> cases{
        {"all", 14, 0, 4, "w1-1 w1-3 w1-10 w2-1 w2-3 w2-10"},
        {"all", 0, 2, 6, "w1-1 w1-3 w2-1 w2-3"},
        {"all", 30, 1, 8, "w1-1 w2-1"},
        {"w1", 7, 0, 3, "w1-1 w1-3 w2-1 w2-3 w2-10 w2-20 w2-40"},
        {"w1", 0, 3, 2, "w1-1 w1-3 w1-10 w2-1 w2-3 w2-10 w2-20 w2-40"},
        {"root", 7, 0, -2, ""},
        {"none", 7, 0, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + std::to_string(c.days) + " " + std::to_string(c.count));
        const QString before = watchLeft();
        if (QString(c.scope) == "w1")
            pane->GetTreeCtrl()->setCurrentItem(pane->ItemOfWatch(watches[0]));
        else if (QString(c.scope) == "root")
            pane->GetTreeCtrl()->setCurrentItem(pane->RootItem());
        else
            pane->GetTreeCtrl()->setCurrentItem(nullptr);
        int removed = -9;
        const int outcome = newsviews::PurgeWatchNews(context, QString(c.scope) != "all", c.days, c.count, &removed);
        if (c.removed == -2) {
            EXPECT_EQ(outcome, newsviews::PURGE_REFUSED);
            EXPECT_EQ(boxes().back().title, "Watch News Purge Error");
            EXPECT_EQ(boxes().back().content, "Please select one Watch Item in order to remove the related news.");
            EXPECT_EQ(watchLeft(), before);
        } else {
            EXPECT_EQ(outcome, newsviews::PURGE_DONE);
            EXPECT_EQ(removed, c.removed);
            EXPECT_EQ(boxes().back().content, QStringLiteral("Total %1 Watch news were removed.").arg(c.removed));
            EXPECT_EQ(watchLeft(), c.left);
            const int w1 = tool(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1;").arg(watches[0])).toInt();
            EXPECT_EQ(label(watches[0]), QStringLiteral("w1 (%1/%1)").arg(w1));
            // The label is right as soon as the purge returns, but the count in Watch.db may be
            // written later, so it is polled for up to five seconds.
            EXPECT_TRUE(platform::waitUntil([&] {
                return tool(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1;").arg(watches[0])).toInt() == w1;
            }, std::chrono::seconds(5)));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Purge, AWriteRefusedHalfWaySaysHowManyReallyWent)
{
    // Channel b refuses every delete: a went before it, c is never reached.
    exec(core::RssDbPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON RSSNews WHEN OLD.news_channelid=%1 "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                .arg(channels[1]));
    // Everything: the store's purge runs in one transaction, so nothing went.
    int removed = -9;
    // Scope false means all channels. The deletes already made in channel a are rolled back with
    // the transaction, so the reported count has to be 0 and not 2.
    EXPECT_EQ(newsviews::PurgeChannelNews(context, false, 14, 0, &removed), newsviews::PURGE_FAILED);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(boxes().back().content, "Only 0 news were removed: the purge could not finish.");
    EXPECT_EQ(rssTool("SELECT COUNT(*) FROM RSSNews;"), "15");
    // The label must still show the full count, since the rolled-back deletes never took effect.
    EXPECT_EQ(treeLabel("a"), "a (5/5)");
    // The folder, channel by channel: a went before b refused.
    selectNews(newsRoot->folderMap().begin()->second.get());
    // Here each channel is purged on its own, so the deletes in a stand when b fails. Of a's
    // items, ages 20 and 40 are over 14 days: 2 removed, 3 left.
    EXPECT_EQ(newsviews::PurgeChannelNews(context, true, 14, 0, &removed), newsviews::PURGE_FAILED);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(boxes().back().title, "RSS News Purge Error");
    EXPECT_EQ(boxes().back().content, "Only 2 news were removed: the purge could not finish.");
    EXPECT_EQ(newsLeft(), "a1 a3 a10 b1 b3 b10 b20 b40 c1 c3 c10 c20 c40");
    EXPECT_EQ(rssTool(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1;").arg(channels[0])), "3");
    EXPECT_EQ(treeLabel("a"), "a (3/3)");
    EXPECT_EQ(treeLabel("b"), "b (5/5)");
    // The folder adds up its channels: 3 left in a and 5 in b. The counts have to be refreshed
    // even though the purge failed.
    EXPECT_EQ(treeLabel("Tech"), "Tech (8/8)");
    EXPECT_EQ(treeLabel("c"), "c (5/5)");

    // w2 refuses: w1's items went, and the box says so.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON WatchNews WHEN OLD.news_channelid=%1 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
             .arg(watches[1]));
    // Even with all watches in scope the purge goes watch by watch, in contrast to the channel
    // purge of everything above: w1's 2 deletes survive the refusal by w2.
    EXPECT_EQ(newsviews::PurgeWatchNews(context, false, 14, 0, &removed), newsviews::PURGE_FAILED);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(boxes().back().title, "Watch News Purge Error");
    EXPECT_EQ(boxes().back().content, "Only 2 Watch news were removed: the purge could not finish.");
    EXPECT_EQ(label(watches[0]), "w1 (3/3)");
    EXPECT_EQ(label(watches[1]), "w2 (5/5)");
}

TEST_F(Purge, ARefreshingChannelIsSkipped)
{
    news::RSSChannels* a = newsRoot->FindChannel(channels[0]);
    // Claims the channel as a running refresh would, without starting one.
    ASSERT_TRUE(a->updating.TryClaimRefresh());
    selectNews(a);
    int removed = -9;
    // With a limit of 3 days four of a's items would go. A claimed channel is passed over without
    // an error, so the outcome is still PURGE_DONE with 0 removed.
    EXPECT_EQ(newsviews::PurgeChannelNews(context, true, 3, 0, &removed), newsviews::PURGE_DONE);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(boxes().back().content, "Total 0 news were removed.");
    EXPECT_EQ(newsviews::PurgeChannelNews(context, false, 3, 0, &removed), newsviews::PURGE_DONE);
    // Four items each from b and c, those of ages 3, 10, 20 and 40; a keeps all five.
    EXPECT_EQ(removed, 8) << "b and c only";
    // The claim is given back by the test itself, since no refresh is running that would do it.
    a->updating.ReleaseRefresh();
}

TEST_F(Purge, TheSheetEnablesOkByThePagesConditions)
{
    newsviews::CDialogPurgeProperties sheet;
    sheet.SetContext(context);
    sheet.OnInitDialog();
    EXPECT_EQ(sheet.windowTitle(), "Purge Data");
    EXPECT_EQ(sheet.Tabs()->count(), 3);
    EXPECT_EQ(sheet.Tabs()->tabText(1), "Watch News");
    // No condition is ticked yet on the page in front, and a purge without a condition would have
    // nothing to go by.
    EXPECT_FALSE(sheet.OkButton()->isEnabled());
    EXPECT_EQ(sheet.ChannelPage()->daysList->currentText(), "14");
    EXPECT_EQ(sheet.WatchPage()->daysList->currentText(), "30");
    EXPECT_EQ(sheet.ChannelPage()->countList->currentText(), "200");
    // A value list stays disabled until its own condition is ticked.
    EXPECT_FALSE(sheet.ChannelPage()->daysList->isEnabled());
    sheet.ChannelPage()->byDays->setChecked(true);
    EXPECT_TRUE(sheet.OkButton()->isEnabled());
    EXPECT_TRUE(sheet.ChannelPage()->daysList->isEnabled());
    sheet.Tabs()->setCurrentIndex(1);
    // The button follows the page in front, so the condition ticked on the channel page doesn't
    // count here.
    EXPECT_FALSE(sheet.OkButton()->isEnabled()) << "the watch page has no condition";
    sheet.WatchPage()->byCount->setChecked(true);
    sheet.WatchPage()->countList->setCurrentIndex(0); // 50
    sheet.WatchPage()->everythingRadio->setChecked(true);
    // Each watch has five items, fewer than the chosen 50. The purge runs, removes nothing and
    // still reports success.
    EXPECT_EQ(sheet.OnOK(), newsviews::PURGE_DONE);
    EXPECT_EQ(boxes().back().content, "Total 0 Watch news were removed.");
    sheet.Tabs()->setCurrentIndex(2);
    EXPECT_FALSE(sheet.OkButton()->isEnabled());
    sheet.PodcastPage()->byDays->setChecked(true);
    // The context set above names no podcast frame, so the page has nothing to work on even with a
    // condition ticked.
    EXPECT_EQ(sheet.OnOK(), newsviews::PURGE_NOT_RUN) << "no podcast frame";
}

TEST_F(Purge, TheSingleDialogsPreselectFromTheSettingsAndCloseAfterOnePurge)
{
    EXPECT_EQ(newsviews::ChannelDaysPosition(0), 0);
    EXPECT_EQ(newsviews::ChannelDaysPosition(14), 4);
    // A number of days that is not in the list falls back to the first position.
    EXPECT_EQ(newsviews::ChannelDaysPosition(15), 0);
    // For counts, 0 shares the position of 1000, the last entry, while a number that is not in the
    // list, such as 7, falls back to the first.
    EXPECT_EQ(newsviews::ChannelCountPosition(0), 5);
    EXPECT_EQ(newsviews::ChannelCountPosition(1000), 5);
    EXPECT_EQ(newsviews::ChannelCountPosition(200), 2);
    EXPECT_EQ(newsviews::ChannelCountPosition(7), 0);
    EXPECT_EQ(newsviews::WatchDaysPosition(60), 3);
    EXPECT_EQ(newsviews::WatchDaysPosition(3), 0);
    EXPECT_EQ(newsviews::WatchCountPosition(1000), 5);
    EXPECT_EQ(newsviews::WatchCountPosition(0), 5);
    EXPECT_EQ(newsviews::WatchCountPosition(500), 4);

    // Set before OnInitDialog, which reads it to choose the preselected number of days.
    core::settings().rss.MAXAGE = 14;
    newsviews::CDialogRss11 rss;
    rss.SetContext(context);
    rss.OnInitDialog();
    EXPECT_EQ(rss.windowTitle(), "Purge RSS News");
    EXPECT_EQ(rss.DaysList()->currentText(), "14");
    EXPECT_FALSE(rss.OkButton()->isEnabled());
    // Each call flips the condition: on, off, then on again at the third call. The button follows
    // it, and the dialog is left with the age rule ticked for the purge below.
    rss.OnCondition(true);
    EXPECT_TRUE(rss.OkButton()->isEnabled());
    rss.OnCondition(true);
    EXPECT_FALSE(rss.OkButton()->isEnabled());
    rss.OnCondition(true);
    // Widens the scope to all channels, so no selection in the tree is needed.
    rss.OnScope(false);
    rss.OnOK();
    EXPECT_EQ(rss.result(), QDialog::Accepted);
    EXPECT_EQ(rss.LastOutcome(), newsviews::PURGE_DONE);
    // Ages 20 and 40 are over the preselected 14 days in each of the three channels: 2 times 3
    // makes 6.
    EXPECT_EQ(boxes().back().content, "Total 6 news were removed.");

    // The watch dialog with the root selected: the error box, and it still closes.
    newsviews::CDialogRss12 w;
    w.SetContext(context);
    w.OnInitDialog();
    EXPECT_EQ(w.windowTitle(), "Purge Watch News");
    // Ticks the other condition. The scope is left as the dialog starts with it, which uses the
    // selected item.
    w.OnCondition(false);
    pane->GetTreeCtrl()->setCurrentItem(pane->RootItem());
    w.OnOK();
    // Accepted says only that the dialog has closed; LastOutcome is what tells a refusal from a
    // finished purge.
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.LastOutcome(), newsviews::PURGE_REFUSED);
    EXPECT_EQ(boxes().back().content, "Please select one Watch Item in order to remove the related news.");
}
