// The program itself, offscreen in this process, with feeds from a loopback nginx: a new watch
// of two keywords fills itself from the stored news, a refresh copies new matching items into
// it and relabels it, the watch lists its items in the shared news list, and Modify, Preload,
// Remove All and Delete change Watch.db (read back with the sqlite3 tool) and leave RSS.db alone.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "platform/sysinfo.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "tests/core/db_files_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "tests/watch/views/watch_views_fixture.h"
#include "ui/black_tree_ctrl.h"
#include "watch/views/dialog_watch02.h"
#include "watch/views/dialog_watch04.h"
#include "watch/views/view_watch_tree.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

namespace {

// Items "<title>" with links to pages of the site, newest last.
QByteArray feed(const QList<QString>& titles, int port)
{
    // Titles go into the XML unescaped, so they must not contain markup characters such as & or <.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Energy</title>"
                     "<link>http://example.com/</link>";
    // The day is written after a fixed "0", which gives well-formed dates for up to nine titles.
    int day = 1;
    for (const QString& t : titles) {
        // "Solar grows" becomes "Solar-grows", which must match the page names written in SetUp.
        // The slug is also the guid, so an item keeps its identity when the feed is written again
        // with more titles.
        const QByteArray slug = t.toUtf8().replace(' ', '-');
        xml += "<item><title>" + t.toUtf8() + "</title><link>http://127.0.0.1:" + QByteArray::number(port) + "/" + slug +
               ".html</link><guid>" + slug + "</guid><pubDate>Mon, 0" + QByteArray::number(day++) +
               " Jun 2026 10:00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

using testsupport::waitFor;

// Gives each test a temporary home with fresh databases, one subscribed channel and a running
// nginx that serves its feed and pages. The test is skipped when nginx is not installed or won't
// start.
class ProgramWatch : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        // Chosen before anything is written, because the feed's links, the server block and the
        // channel row all contain the port.
        port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(site.write("site/energy.xml", feed({"Solar grows", "Wind farm", "Tide tables"}, port)));
        // Includes the pages of the two items that join the feed only later in the test, so that
        // preloading finds a page for each item.
        for (const char* page : {"Solar-grows", "Wind-farm", "Tide-tables", "Solar-record", "Wind-storm"})
            ASSERT_TRUE(site.write(QStringLiteral("site/%1.html").arg(page), QByteArray("<html><body>") + page + "</body></html>"));
        const QString blocks = QStringLiteral("  types { application/rss+xml xml; text/html html; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();

        auto* manager = core::GetConfigDataManager();
        // Loading comes before the assignments below, which it could otherwise overwrite. SaveAll
        // then puts them on disk, where the program started by the test can read the same values.
        manager->LoadAll();
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().rss.UPTALL = 1;
        core::settings().rss.AUTOUPT = 0;
        core::settings().rss.PRELOAD = 0;
        ASSERT_TRUE(manager->SaveAll());
        // The databases must exist before the raw INSERT below, which needs the RSSChannel table.
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
        rssDb = core::RssDbPath();
        watchDb = core::WatchDbPath();
        // The channel is put in as a plain row before the program starts, so the program meets it
        // as an existing subscription with no news yet.
        ASSERT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                        "channel_xmlURL, channel_htmlURL, channel_pubDate, channel_lastUpdateTime, "
                                                        "channel_lastPNewsTime, channel_parentid, channel_setUtime, channel_desc, "
                                                        "channel_kind) VALUES ('Energy', 0, 0, 'http://127.0.0.1:%1/energy.xml', "
                                                        "'', 0, 0, 0, 1, 0, '', 0)")
                                             .arg(port)),
                  0);
    }
    void TearDown() override
    {
        // The runner is static and outlives the test object. The last one installed by the test
        // refers to a local variable of the test body, so it must not stay in place.
        watchviews::CViewWatchTree::SetDialogRunner({});
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // Reads through the separate sqlite3 tool, so the checks see what has reached the database
    // file and not what the program holds in memory.
    QString watchTool(const QString& sql) const { return watchviewstest::sqlite3Tool(watchDb, sql); }
    QString rssTool(const QString& sql) const { return watchviewstest::sqlite3Tool(rssDb, sql); }

    // Declared before nginx and therefore destroyed after it, so the server object goes before the
    // folder it serves.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    QString rssDb;
    QString watchDb;
};

} // namespace

TEST_F(ProgramWatch, WatchesFromNewToDeleteInTheRealProgram)
{
    // Reports a LAN connection whatever the machine has. The flags pointer may be null, hence the
    // test before writing through it.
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
    watchviews::CViewWatchTree* pane = frame->GetWatchTreeView();
    ASSERT_TRUE(pane);
    // The confirmations are answered OK here; the program's own boxes come back for the close.
    core::DialogHost* programBoxes = &core::dialogHost();
    dbtest::ScriptedDialogs boxes;
    core::setDialogHost(&boxes);
    EXPECT_EQ(pane->parentWidget() != nullptr, true) << "the pane sits in its docking pane";
    ASSERT_TRUE(pane->RootItem());
    EXPECT_EQ(pane->RootItem()->text(0), "My Monitored Channels");
    // No refresh is asked for here: the program fetches the feed on its own after starting. The
    // rows can be in place while a worker is still busy, so the thread count must reach zero as
    // well.
    ASSERT_TRUE(waitFor([&] { return rssTool("SELECT COUNT(*) FROM RSSNews;") == "3" && core::RefreshThreadCount() == 0; }, 30000));

    // New Watch Item with two keywords.
    const auto drive04 = [](const QStringList& keywords, bool clear) {
        // Installs a function that works the dialog in place of a user. It captures by value
        // because it runs later, from OnCommand, when the arguments of drive04 are gone.
        watchviews::CViewWatchTree::SetDialogRunner([keywords, clear](QDialog& dialog) {
            auto* d = qobject_cast<watchviews::CDialogWatch04*>(&dialog);
            EXPECT_TRUE(d);
            if (!d)
                return int(QDialog::Rejected);
            // Modify opens the dialog with the watch's present keywords in the list; without
            // clearing, the new ones would be added to them.
            if (clear)
                d->KeywordList()->clear();
            // Goes through the edit field and the add step, as typing would, so the dialog's own
            // handling of a keyword is tested too.
            for (const QString& k : keywords) {
                d->KeywordEdit()->setText(k);
                d->OnAddKeyword();
            }
            d->OnOK();
            return d->result();
        });
    };
    // The runner must be in place before the command, since OnCommand opens the dialog and returns
    // only after it is done.
    drive04({"solar", "wind"}, false);
    pane->OnCommand(watchviews::ID_WATCH_NEW);
    EXPECT_EQ(watchTool("SELECT channel_title FROM WatchChannel;"), "solar;wind");
    // "Tide tables" matches neither keyword and stays out. The two items come from news already
    // stored, with no new fetch.
    EXPECT_EQ(watchTool("SELECT news_title FROM WatchNews ORDER BY news_title;"), "Solar grows\nWind farm");
    // toInt() gives 0 for empty or unreadable output, which the assertion below catches.
    const int id = watchTool("SELECT channel_id FROM WatchChannel;").toInt();
    ASSERT_GT(id, 0);
    // Looks the item up afresh each time, so no pointer is kept across a change to the tree, and a
    // missing item gives a readable text instead of a crash.
    const auto label = [&] {
        QTreeWidgetItem* item = pane->ItemOfWatch(id);
        return item ? item->text(0) : QStringLiteral("<none>");
    };
    EXPECT_EQ(label(), "solar;wind (2/2)");

    // A refresh copies the new matching items in and relabels the watch.
    ASSERT_TRUE(site.write("site/energy.xml", feed({"Solar grows", "Wind farm", "Tide tables", "Solar record", "Wind storm"}, port)));
    window->OnCommand(shell::ID_TRAY_REFRESH);
    ASSERT_TRUE(waitFor([&] { return rssTool("SELECT COUNT(*) FROM RSSNews;") == "5" && core::RefreshThreadCount() == 0; }, 30000));
    // The label gets a wait of its own, because it may change only after the refresh thread has
    // ended and the event loop has run. The count goes from 2 to 4 with "Solar record" and "Wind
    // storm".
    EXPECT_TRUE(waitFor([&] { return label() == "solar;wind (4/4)"; }, 10000)) << label().toStdString();
    EXPECT_EQ(watchTool(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1;").arg(id)), "4");

    // Selecting the watch lists its items, newest first, in the shared news list.
    newsviews::CViewRssReport* list = frame->GetNewsListView();
    ASSERT_TRUE(list);
    pane->GetTreeCtrl()->setCurrentItem(pane->ItemOfWatch(id));
    // Fatal, because the records at 0 and 3 are dereferenced below. There is no wait: the change
    // of selection has to fill the list before it returns.
    ASSERT_EQ(list->GetModel()->RecordCount(), 4);
    // The feed dates its items one day apart in list order, so the fifth title is the newest and
    // the first is the oldest.
    EXPECT_EQ(list->GetModel()->RecordAt(0)->title, "Wind storm");
    EXPECT_EQ(list->GetModel()->RecordAt(3)->title, "Solar grows");
    EXPECT_EQ(list->GetListMode(), newsviews::NEWS_LIST_MODE_WATCH);

    // Preload fetches the pages of the items into WatchFile.db.
    pane->SetContextId(id);
    pane->OnCommand(watchviews::ID_WATCH_PRELOAD);
    // One stored page for each of the watch's four items; the fetch runs in the background, so the
    // count is polled.
    EXPECT_TRUE(waitFor([&] { return watchviewstest::sqlite3Tool(core::WatchFileDbPath(), "SELECT COUNT(*) FROM WatchFile;") == "4"; }, 30000))
        << watchviewstest::sqlite3Tool(core::WatchFileDbPath(), "SELECT COUNT(*) FROM WatchFile;").toStdString();

    // Modify: other keywords, filled again.
    drive04({"tide"}, true);
    pane->OnCommand(watchviews::ID_WATCH_MODIFY);
    EXPECT_EQ(watchTool("SELECT keyword FROM WatchKeys;"), "tide");
    EXPECT_EQ(watchTool("SELECT channel_title FROM WatchChannel;"), "tide");
    // Modify adds matches but keeps the items already collected: the 4 from the old keywords plus
    // "Tide tables" make 5.
    EXPECT_EQ(label(), "tide (5/5)");

    // Remove All empties it; RSS.db keeps its news.
    pane->SetContextId(id);
    pane->OnCommand(watchviews::ID_WATCH_REMOVE_ALL);
    EXPECT_EQ(label(), "tide (0/0)");
    // The watch is still the selected one, so its rows must leave the visible list as well as the
    // database.
    EXPECT_EQ(list->GetModel()->RecordCount(), 0);
    EXPECT_EQ(watchTool("SELECT COUNT(*) FROM WatchNews;"), "0");
    EXPECT_EQ(watchTool("SELECT channel_tcnt FROM WatchChannel;"), "0");
    EXPECT_EQ(rssTool("SELECT COUNT(*) FROM RSSNews;"), "5");

    // The main menu's "My Monitored Channels" opens the management dialog through the pane.
    bool managed = false;
    // Only records which dialog was opened and rejects it, so nothing is changed. It captures the
    // local flag by reference and is valid only while the test body runs.
    watchviews::CViewWatchTree::SetDialogRunner([&](QDialog& dialog) {
        managed = qobject_cast<watchviews::CDialogWatch02*>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    });
    window->OnCommand(shell::ID_EDIT_MONITORED_CHANNELS);
    EXPECT_TRUE(managed);

    // Delete the shown watch: the root summary, no watch left in Watch.db.
    pane->SetContextId(id);
    pane->OnCommand(watchviews::ID_WATCH_DELETE);
    EXPECT_EQ(pane->ItemOfWatch(id), nullptr);
    // The deleted watch was the current item, so the selection has to move to the root and the
    // list shows its prompt in place of the old rows.
    EXPECT_EQ(pane->GetTreeCtrl()->currentItem(), pane->RootItem());
    EXPECT_EQ(list->GetEmptyText(), "Please select watch item in \"Channel Watch\" panel.");
    EXPECT_EQ(watchTool("SELECT COUNT(*) FROM WatchChannel;"), "0");
    // The keyword rows must go with their watch, or they would be left without an owner.
    EXPECT_EQ(watchTool("SELECT COUNT(*) FROM WatchKeys;"), "0");
    EXPECT_EQ(watchTool("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(rssTool("SELECT COUNT(*) FROM RSSNews;"), "5");

    // back() is the latest box, so this also shows that no further box came up after the delete
    // question.
    EXPECT_EQ(boxes.boxes.back().content, "Do you want to delete Watch item [tide] ?");
    core::setDialogHost(programBoxes);
    // Closing is queued so that it happens inside the event loop that waitFor runs. With the
    // window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window] { window->close(); });
    // GetMainWnd() may return null once the window has closed, so it is tested before isVisible();
    // a hidden window counts as closed too.
    EXPECT_TRUE(waitFor([&] { return !(app.GetMainWnd() && app.GetMainWnd()->isVisible()); }, 60000));
    EXPECT_EQ(app.ExitInstance(0), 0);
}
