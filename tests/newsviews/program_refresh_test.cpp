// The program itself, offscreen in this process, reads feeds from a loopback nginx: the refresh
// at start-up and the tray's Refresh store the items (read back with the sqlite3 tool) and the
// channel tree's labels take the new counts.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_thread.h"
#include "news/news_operations.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/web_status_bar.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "platform/messages.h"
#include "tests/core/db_files_fixture.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include "ui/base_report_control.h"
#include "ui/splash_wnd.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Gives the same prefix for both text arguments. The tests rely on numbered titles: prefix "b"
// with a count of 2 gives the items b1 and b2.
std::string rss(const std::string& prefix, int count)
{
    return viewstest::rssFeed(prefix, prefix, count);
}

using testsupport::waitFor;

// Gives each test a fresh profile whose channels point at feeds served by a private nginx. SetUp
// writes the feeds, starts the server, saves the settings and fills the databases before the
// program exists, so a test can still add folders and channels before it calls start(). Tests then
// watch three things from outside the program: the item store, nginx's log and the widgets.
class ProgramRefresh : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        // The port goes into both nginx's configuration and the channel addresses, so it must be
        // known before either is written.
        port = testsupport::freeLoopbackPort();
        // The feeds hold 3, 2 and 1 items, so the first full refresh stores 6, the number the
        // tests wait for.
        ASSERT_TRUE(site.write(QStringLiteral("site/a.xml"), QByteArray::fromStdString(rss("a", 3))));
        ASSERT_TRUE(site.write(QStringLiteral("site/b.xml"), QByteArray::fromStdString(rss("b", 2))));
        ASSERT_TRUE(site.write(QStringLiteral("site/c.xml"), QByteArray::fromStdString(rss("c", 1))));
        // Each answer logged with the validators its request sent ("-" for none).
        const QString blocks = QStringLiteral("  types { application/rss+xml xml; }\n"
                                              "  log_format feeds '$status $body_bytes_sent \"$http_if_none_match\" "
                                              "\"$http_if_modified_since\" $uri';\n"
                                              "  server { listen 127.0.0.1:%1; root %2; access_log %3 feeds;\n"
                                              "    location /slow/ { limit_rate 2k; } }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")), feedsLog());
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();

        // A profile whose first run is done, refreshing at start-up, with two channels in a
        // folder and one at the top.
        auto* manager = core::GetConfigDataManager();
        manager->LoadAll();
        // The settings are changed after LoadAll, which would otherwise overwrite them, and saved
        // so that a later load finds the same values.
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().rss.UPTALL = 1;
        core::settings().rss.UPTNOTIFY = 1;
        ASSERT_TRUE(manager->SaveAll());
        // The databases must exist before the raw inserts below can run.
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
        rssDb = core::RssDbPath();
        ASSERT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, "
                                                        "folder_expand, folder_parentid, folder_type) VALUES ('Tech', 0, 0, 1, 1, 1)")),
                  0);
        // The id is given by the database, and channels a and b need it as their parent. Parent 1
        // is the top of the tree, where Tech itself and c are placed.
        const QString folderId = dbtest::rawQuery(rssDb, QStringLiteral("SELECT folder_id FROM RSSFolder WHERE folder_title='Tech'"));
        // The counts start at 0, so any count a test later sees came from a refresh. Title "a"
        // makes the address /a.xml, which nginx serves from site/a.xml.
        for (const auto& [title, parent] : {std::pair{"a", folderId}, {"b", folderId}, {"c", QStringLiteral("1")}}) {
            ASSERT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                            "channel_xmlURL, channel_htmlURL, channel_pubDate, "
                                                            "channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                                                            "channel_setUtime, channel_desc, channel_kind) VALUES "
                                                            "('%1', 0, 0, 'http://127.0.0.1:%2/%1.xml', '', 0, 0, 0, %3, 0, '', 0)")
                                                 .arg(QString::fromLatin1(title))
                                                 .arg(port)
                                                 .arg(parent)),
                      0);
        }
    }
    void TearDown() override
    {
        // The network override is process-wide, so it is cleared here to keep it from reaching the
        // next test. The settings and their manager are released before the base class takes its
        // part down.
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    // The sqlite3 tool opens the file by itself, so it sees only what the program has committed,
    // not what it merely holds in memory.
    QString tool(const QString& sql) const { return dbtest::sqliteTool(rssDb, sql); }
    QString feedsLog() const { return site.path(QStringLiteral("feeds.log")); }
    // The lines nginx logged for the feeds.
    QStringList feedsLogLines() const
    {
        QFile f(feedsLog());
        // A log that can't be opened yet reads as no requests, which lets callers poll. Empty
        // parts are skipped so that the final newline adds no line, and the list's size equals the
        // number of requests logged.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A channel under `parent` reading site/<file>.
    void addChannel(const QString& title, const QString& parent, const QString& file)
    {
        // Title and file are separate, so several channels can read one feed. A failed ASSERT here
        // ends only this helper; the calling test goes on with the failure recorded.
        ASSERT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                        "channel_xmlURL, channel_htmlURL, channel_pubDate, "
                                                        "channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                                                        "channel_setUtime, channel_desc, channel_kind) VALUES "
                                                        "('%1', 0, 0, 'http://127.0.0.1:%2/%3.xml', '', 0, 0, 0, %4, 0, '', 0)")
                                             .arg(title, QString::number(port), file, parent)),
                  0);
    }
    QString addFolder(const QString& title)
    {
        // EXPECT is used because ASSERT can't return from a function with a result. The folder
        // starts closed (folder_expand 0), unlike Tech.
        EXPECT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, "
                                                        "folder_expand, folder_parentid, folder_type) VALUES ('%1', 0, 0, 0, 1, 1)")
                                             .arg(title)),
                  0);
        // Looks the id up by title, so each title must be used for one folder only.
        return dbtest::rawQuery(rssDb, QStringLiteral("SELECT folder_id FROM RSSFolder WHERE folder_title='%1'").arg(title));
    }
    // The program as a user starts it: the network up, the main window's parts at hand.
    struct Program {
        // Owns the program; the pointers below are borrowed from its window and must not be used
        // once that window is gone.
        shell::VovadoRer app;
        shell::CMainFrame* window = nullptr;
        shell::CFrameRSS* frame = nullptr;
        newsviews::CViewRssTree* tree = nullptr;
    };
    // Fills `p` step by step and returns false at the first part that is absent, so after a
    // failure its later pointers stay null. The test must check the result before it uses them.
    bool start(Program& p)
    {
        // The machine may have no interface but loopback, so the network is reported as up. The
        // override lasts until TearDown.
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        // An earlier start's window goes with its deferred deletion: until then a new start
        // would hand its command line over to it.
        waitFor([] {
            // Deferred deletions are delivered explicitly, because ordinary event processing can
            // leave them waiting for the outer event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !platform::findReceiver(QStringLiteral("Zemtu2"));
        }, 10000);
        if (!p.app.InitInstance({QStringLiteral("zemtu")}) || !(p.window = p.app.GetMainWnd()))
            return false;
        p.frame = qobject_cast<shell::CFrameRSS*>(p.window->GetFrame(shell::MODE_NEWS));
        p.tree = p.frame ? p.frame->GetNewsTreeView() : nullptr;
        // A press or key while the splash shows only closes it: a click of the test is made once
        // the splash has gone, as a user's is, however fast the start-up refresh ended.
        return p.tree != nullptr && waitFor([] { return !coreui::CSplashWnd::Instance(); }, 10000);
    }
    void close(Program& p)
    {
        // The pointer is copied for the lambda, which closes the window from inside the running
        // loop. Afterwards the app is asked for its window again, since the old pointer may be
        // dangling. ExitInstance comes last, once the loop has ended.
        shell::CMainFrame* window = p.window;
        EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
        EXPECT_FALSE(p.app.GetMainWnd() && p.app.GetMainWnd()->isVisible());
        EXPECT_EQ(p.app.ExitInstance(0), 0);
    }
    static QTreeWidgetItem* itemTitled(newsviews::CViewRssTree* tree, const QString& title)
    {
        // Walks the tree depth first and compares the node's own title, not the label, which also
        // carries counts such as "a (3/3)". Returns the first match, or null.
        for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it; ++it) {
            if (const news::RSSCommon* node = coreui::RssNodeOf(*it); node && node->title == title)
                return *it;
        }
        return nullptr;
    }
    static void clickItem(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        // An item scrolled out of sight has its rectangle outside the viewport, and a click there
        // would miss it.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    static QAction* trayAction(shell::CMainFrame* window, const QString& text)
    {
        // Finds the entry by its visible text, so `text` must be in the current UI language.
        // Returns null when there is no menu or no such entry. The caller can trigger the action
        // without the menu being shown.
        QMenu* menu = window->TrayIcon().ContextMenu();
        if (!menu)
            return nullptr;
        emit menu->aboutToShow(); // rebuilt in the UI language as it opens
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Declared before nginx so that it is destroyed after it: the server object goes first, while
    // the folder it serves from and logs to is still there.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    QString rssDb;
};

} // namespace

TEST_F(ProgramRefresh, ReadsFeedsAtStartAndFromTheTray)
{
    // The machine may have no interface but loopback: the network counts as up.
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    shell::VovadoRer app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
    shell::CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    auto* frame = qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS));
    ASSERT_TRUE(frame);
    newsviews::CViewRssTree* tree = frame->GetNewsTreeView();
    ASSERT_TRUE(tree);
    news::RSSFolders* root = window->NewsTreeRoot();
    ASSERT_TRUE(root);
    // The tree must show the window's own folder structure, not a copy, or counts changed in one
    // would not reach the other.
    EXPECT_EQ(tree->GetNewsRoot(), root);

    // The refresh at start-up.
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "6" &&
                                     core::RefreshThreadCount() == 0; },
                        30000))
        << tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")).toStdString();
    const auto labelOf = [&](const QString& title) -> QString {
        for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it; ++it) {
            if ((*it)->text(0).startsWith(title + QStringLiteral(" (")))
                return (*it)->text(0);
        }
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(labelOf(QStringLiteral("a")), QStringLiteral("a (3/3)"));
    EXPECT_EQ(labelOf(QStringLiteral("b")), QStringLiteral("b (2/2)"));
    // A folder sums its channels: 3 from a and 2 from b make 5, while c lies outside it.
    EXPECT_EQ(labelOf(QStringLiteral("Tech")), QStringLiteral("Tech (5/5)"));
    EXPECT_EQ(labelOf(QStringLiteral("c")), QStringLiteral("c (1/1)"));
    // The channels' rows carry the counts the labels show.
    EXPECT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT channel_title, channel_tcnt FROM RSSChannel ORDER BY channel_title;")) ==
                                     "a|3\nb|2\nc|1"; },
                        10000))
        << tool(QStringLiteral("SELECT channel_title, channel_tcnt FROM RSSChannel ORDER BY channel_title;")).toStdString();
    // The join shows that items were stored under their own channel, which the total of 6 alone
    // would not prove.
    EXPECT_EQ(tool(QStringLiteral("SELECT news_title FROM RSSNews n JOIN RSSChannel c ON n.news_channelid=c.channel_id "
                                  "WHERE c.channel_title='b' ORDER BY news_title;")),
              QStringLiteral("b1\nb2"));
    // The timer has to be armed only when AUTOUPT is not 0; with 0 the check passes either way.
    EXPECT_TRUE(window->IsRefreshTimerArmed() || core::settings().rss.AUTOUPT == 0);

    // Two new items on the server, then the tray's Refresh.
    ASSERT_TRUE(site.write(QStringLiteral("site/a.xml"), QByteArray::fromStdString(viewstest::rssFeed("a", "a", 5, 1, 2025))));
    // Feed a now has 5 items, 3 of them already stored. The total must go from 6 to 8; 11 would
    // mean that the known ones were stored twice.
    window->OnCommand(shell::ID_TRAY_REFRESH);
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "8" &&
                                     core::RefreshThreadCount() == 0; },
                        30000));
    EXPECT_EQ(labelOf(QStringLiteral("a")), QStringLiteral("a (5/5)"));
    // 5 from a and 2 from the unchanged b.
    EXPECT_EQ(labelOf(QStringLiteral("Tech")), QStringLiteral("Tech (7/7)"));
    EXPECT_EQ(tool(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.ExitInstance(0), 0);
}

TEST_F(ProgramRefresh, ARefreshShowsItsProgressAndOneNoticeForAllChannelsThatGrew)
{
    // Twenty-one channels, none read yet, most of them from a slow server; the refresh is the
    // tray's.
    core::settings().rss.UPTALL = 0;
    // Saved before start() so that no refresh runs at start-up; it would store the items first and
    // leave the tray's run nothing new to report.
    ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
    // The slow feeds carry a comment long enough that each takes about a second to arrive.
    const std::string padding = "\n<!-- " + std::string(2000, 'x') + " -->\n";
    // The padding follows the end of the feed, where XML still allows a comment, so it slows the
    // transfer without adding items.
    ASSERT_TRUE(site.write(QStringLiteral("site/slow/a.xml"), QByteArray::fromStdString(rss("a", 3) + padding)));
    ASSERT_TRUE(site.write(QStringLiteral("site/slow/b.xml"), QByteArray::fromStdString(rss("b", 2) + padding)));
    // With the fixture's three channels this makes 21. The nine odd ones read 3 items and the nine
    // even ones 2, so 27 + 18 + the fixture's 6 gives the 51 waited for below. Two-digit names,
    // d01 to d18, fit the pattern that checks the progress text.
    for (int i = 1; i <= 18; ++i)
        addChannel(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("1"),
                   i % 2 ? QStringLiteral("slow/a") : QStringLiteral("slow/b"));
    Program p;
    ASSERT_TRUE(start(p));
    newsviews::CWebStatusBar* bar = p.frame->GetWebStatusBar();
    ASSERT_TRUE(bar && bar->RefreshButton());
    newsviews::CRssRefreshButton* button = bar->RefreshButton();
    // Empty before the run, so any text collected below belongs to the refresh.
    EXPECT_TRUE(bar->StatusText().isEmpty());

    QAction* refresh = trayAction(p.window, LoadText(5007));
    ASSERT_TRUE(refresh);
    refresh->trigger();
    // A set, because polling meets the same text many times. Which reports are caught depends on
    // timing, so the test checks the form of those seen and not their number.
    QSet<QString> seen;
    ASSERT_TRUE(waitFor([&] {
        if (!bar->StatusText().isEmpty())
            seen.insert(bar->StatusText());
        // The store is read only once the refresh is over, so the status bar is looked at often.
        return core::RefreshThreadCount() == 0 && tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "51";
    }, 60000)) << tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")).toStdString();
    // Each report counts the channels done of all 21 and names the one taken now.
    ASSERT_FALSE(seen.isEmpty()) << "the status bar showed no progress";
    for (const QString& text : seen) {
        // The pattern is anchored at both ends and fixes the total at 21, so a report that counted
        // only part of the channels would fail.
        const QRegularExpression form(QStringLiteral("^Refreshing channels: (\\d+) of 21 done \\((a|b|c|d\\d\\d)\\)$"));
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return bar->StatusText().isEmpty(); }, 5000)) << bar->StatusText().toStdString();

    // One notice for the run: the first channels in the tree's order, then how many more.
    ASSERT_TRUE(waitFor([&] { return button->QueuedCount() > 0; }, 5000));
    // Leaves time for a wrongly sent second notice to arrive; checked at once, a count of 1 would
    // prove little.
    QTest::qWait(200);
    EXPECT_EQ(button->QueuedCount(), 1);
    ASSERT_TRUE(button->FirstNotice());
    EXPECT_EQ(button->FirstNotice()->GetCaption(), QStringLiteral("News Updated in 21 Channels"));
    // Three channels are named, and 21 - 3 leaves 18 more.
    EXPECT_EQ(button->FirstNotice()->GetMessageText(), QStringLiteral("a (3), b (2), c (1) and 18 more"));
    EXPECT_TRUE(button->IsShowing());

    // A run where one channel grew keeps that channel's own notice.
    ASSERT_TRUE(site.write(QStringLiteral("site/c.xml"), QByteArray::fromStdString(viewstest::rssFeed("c", "c", 2, 1, 2025))));
    // Empties the queue first, or the wait below would be met at once by the notice of the first
    // run.
    button->OnMessage(platform::Message{newsviews::WM_NOTICE_CLEAR, 0, 0, {}});
    refresh->trigger();
    // One new item in c is enough to move the total off 51. The thread count must also be 0, so
    // the wait can't end in the middle of the run.
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) != "51" &&
                                     core::RefreshThreadCount() == 0; }, 60000));
    ASSERT_TRUE(waitFor([&] { return button->QueuedCount() > 0; }, 5000));
    ASSERT_TRUE(button->FirstNotice());
    // The caption is the channel's title, not the "News Updated in" form used for several
    // channels.
    EXPECT_EQ(button->FirstNotice()->GetCaption(), QStringLiteral("c"));
    EXPECT_EQ(button->QueuedCount(), 1);
    close(p);
}

TEST_F(ProgramRefresh, ARestartKeepsTheOpenFoldersAndTheSelectedChannelAndItem)
{
    const QString one = addFolder(QStringLiteral("One"));
    const QString two = addFolder(QStringLiteral("Two"));
    // d shares b's feed and e shares a's, so the refresh stores 6 + 2 + 3 = 11 items. Items of the
    // same feed are kept once for each channel.
    addChannel(QStringLiteral("d"), one, QStringLiteral("b"));
    addChannel(QStringLiteral("e"), two, QStringLiteral("a"));
    // Kept outside the block because it must outlive the first program, to be compared with the
    // second window's selection.
    int selectedItem = 0;
    {
        // The inner block ends this program's objects before the second window is made.
        Program p;
        ASSERT_TRUE(start(p));
        ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "11" &&
                                         core::RefreshThreadCount() == 0; }, 30000));
        QTreeWidget* tree = p.tree->GetTreeCtrl();
        // Tech closed, One and Two opened with the keyboard, d chosen with the mouse.
        for (const auto& [title, open] : {std::pair{"Tech", false}, {"One", true}, {"Two", true}}) {
            // Each folder begins in the opposite state, Tech open and the others closed, so each
            // key press has to change something that can be saved. The click comes first because
            // the key acts on the current item.
            QTreeWidgetItem* folder = itemTitled(p.tree, QString::fromLatin1(title));
            ASSERT_TRUE(folder) << title;
            clickItem(tree, folder);
            QTest::keyClick(tree, open ? Qt::Key_Right : Qt::Key_Left);
            ASSERT_EQ(folder->isExpanded(), open) << title;
        }
        // d is clicked only after its folder One is open; inside a closed folder it would have no
        // visible rectangle to click.
        QTreeWidgetItem* d = itemTitled(p.tree, QStringLiteral("d"));
        ASSERT_TRUE(d);
        clickItem(tree, d);
        ASSERT_EQ(tree->currentItem(), d);
        // The second row of d's list.
        newsviews::CViewRssReport* list = p.frame->GetNewsListView();
        // The list may fill some time after the click on the channel. Records count from 0, so
        // record 1 is the second and last of d's two items.
        ASSERT_TRUE(waitFor([&] { return list->GetModel()->RecordAt(1) != nullptr; }, 5000));
        QTreeView* rows = list->GetReportCtrl();
        const QModelIndex second = list->GetModel()->IndexOf(1);
        ASSERT_TRUE(second.isValid());
        rows->scrollTo(second);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(second).center());
        // Read back through the view's current index, so the id noted is that of the row the click
        // really selected.
        const newsviews::CRssRecord* record = list->GetModel()->RecordOf(rows->currentIndex());
        ASSERT_TRUE(record);
        selectedItem = record->itemId;
        // Closing in the normal way, inside this block, gives the program its chance to store the
        // open folders and the selection.
        close(p);
    }
    // A new main window over the same profile (the program starts once a process: its
    // instance marks stay until the process ends).
    ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
    // Changed in memory only, after the load brought back the fixture's 1, so that the new window
    // does not start a refresh.
    core::settings().rss.UPTALL = 0;
    // Without the application object the test prepares what the window needs by itself: the news
    // operations are registered first, then the database thread is started.
    news::RegisterNewsOperations();
    ASSERT_TRUE(core::CDbThread::Start());
    // Declared before the window, so it runs after the window is destroyed, and the database
    // thread is still there while the window goes down. It also runs when an ASSERT leaves the
    // test early.
    const auto stopDb = qScopeGuard([] {
        core::CDbThread::Quit();
        core::CDbThread::WaitEnded(std::chrono::seconds(10));
    });
    shell::CMainFrame window;
    // An empty action, so an exit the window asks for does nothing to the test process.
    window.SetExitAction([](int) {});
    ASSERT_TRUE(window.Create());
    auto* frame = qobject_cast<shell::CFrameRSS*>(window.GetFrame(shell::MODE_NEWS));
    ASSERT_TRUE(frame && frame->GetNewsTreeView());
    newsviews::CViewRssTree* tree = frame->GetNewsTreeView();
    // The same table as in the first part. Nothing is waited for here: the state must be back by
    // the time Create() and GetFrame() have returned.
    for (const auto& [title, open] : {std::pair{"Tech", false}, {"One", true}, {"Two", true}}) {
        QTreeWidgetItem* folder = itemTitled(tree, QString::fromLatin1(title));
        ASSERT_TRUE(folder) << title;
        EXPECT_EQ(folder->isExpanded(), open) << title;
    }
    QTreeWidgetItem* current = tree->GetTreeCtrl()->currentItem();
    ASSERT_TRUE(current);
    // Compared by title because the tree items and nodes are new objects; no pointer from the
    // first window can be used.
    EXPECT_EQ(coreui::RssNodeOf(current)->title, QStringLiteral("d"));
    newsviews::CViewRssReport* list = frame->GetNewsListView();
    const newsviews::CRssRecord* record = list->GetModel()->RecordOf(list->GetReportCtrl()->currentIndex());
    ASSERT_TRUE(record);
    // The id and not the row is compared, so the check holds even if the list were sorted in
    // another way.
    EXPECT_EQ(record->itemId, selectedItem);
}

TEST_F(ProgramRefresh, AnUnchangedFeedIsNotSentAgain)
{
    Program p;
    ASSERT_TRUE(start(p));
    // The refresh at start-up reads every feed whole and keeps nginx's validators.
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "6" &&
                                     core::RefreshThreadCount() == 0; },
                        30000));
    // The validators are kept in a different database file from the items, so `tool` can't read
    // them.
    const QString pages = core::RssFileDbPath();
    // One row for each of the three feeds. They are waited for separately, as the condition above
    // looks only at the items.
    ASSERT_TRUE(waitFor([&] { return dbtest::sqliteTool(pages, QStringLiteral("SELECT COUNT(*) FROM FeedValidators;")) == "3"; },
                        10000));
    // Checks the shape of the stored values: the ETag keeps its double quotes and has a hyphen
    // inside, and the date ends in GMT.
    EXPECT_EQ(dbtest::sqliteTool(pages, QStringLiteral("SELECT COUNT(*) FROM FeedValidators WHERE etag LIKE '\"%-%\"' "
                                                       "AND last_modified LIKE '%GMT';")),
              QStringLiteral("3"));
    QStringList log = feedsLogLines();
    // Exactly one request a feed; the index ranges used further down depend on these first three
    // lines.
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith(QStringLiteral("200 ")) && line.contains(QStringLiteral("\"-\" \"-\""))) << line.toStdString();

    // `lines` is the total expected in the log since the start, not the number this run adds: 3
    // after start-up, then 6, then 9.
    const auto trayRefresh = [&](int lines) {
        p.window->OnCommand(shell::ID_TRAY_REFRESH);
        return waitFor([&] { return feedsLogLines().size() == lines && core::RefreshThreadCount() == 0; }, 30000);
    };
    // Nothing changed: both validators go out, every answer is a 304 without a body, and the
    // items and their read state stay.
    ASSERT_EQ(tool(QStringLiteral("UPDATE RSSNews SET news_isRead=1 WHERE news_title='a1';")), QString());
    ASSERT_TRUE(trayRefresh(6));
    log = feedsLogLines();
    // nginx writes the quotes of the ETag as \x22.
    const QRegularExpression notModified(
        QStringLiteral("^304 0 \"\\\\x22[0-9a-f]+-[0-9a-f]+\\\\x22\" \"[A-Z][a-z]{2}, .* GMT\" /[abc]\\.xml$"));
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(notModified.match(log[i]).hasMatch()) << log[i].toStdString();
    EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")), QStringLiteral("6"));
    // a1 was marked read before the refresh; had its item been stored anew, the mark would be
    // lost.
    EXPECT_EQ(tool(QStringLiteral("SELECT news_title FROM RSSNews WHERE news_isRead=1;")), QStringLiteral("a1"));

    // A changed file is read whole again, and only that one.
    ASSERT_TRUE(site.write(QStringLiteral("site/b.xml"), QByteArray::fromStdString(viewstest::rssFeed("b", "b", 4))));
    ASSERT_TRUE(trayRefresh(9));
    // b has grown from 2 items to 4, so 3 + 4 + 1 gives 8.
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "8"; }, 10000));
    log = feedsLogLines();
    QStringList statuses;
    // Joins the first and last fields of a line, status and path, which gives "200/b.xml". The
    // spaces inside the logged date do no harm, as the fields between are not used.
    for (int i = 6; i < 9; ++i)
        statuses << log[i].section(QLatin1Char(' '), 0, 0) + log[i].section(QLatin1Char(' '), -1);
    // The order in which the feeds are answered is not part of the test, so the lines are sorted
    // before they are compared.
    statuses.sort();
    EXPECT_EQ(statuses, (QStringList{"200/b.xml", "304/a.xml", "304/c.xml"})) << log.join('\n').toStdString();
    close(p);
}
