// The program itself, offscreen in this process, reads feeds from a loopback nginx: the refresh
// at start-up and the tray's Refresh store the items (read back with the sqlite3 tool) and the
// channel tree's labels take the new counts.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "tests/core/db_files_fixture.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

std::string rss(const std::string& prefix, int count)
{
    return viewstest::rssFeed(prefix, prefix, count);
}

using testsupport::waitFor;

class ProgramRefresh : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(site.write(QStringLiteral("site/a.xml"), QByteArray::fromStdString(rss("a", 3))));
        ASSERT_TRUE(site.write(QStringLiteral("site/b.xml"), QByteArray::fromStdString(rss("b", 2))));
        ASSERT_TRUE(site.write(QStringLiteral("site/c.xml"), QByteArray::fromStdString(rss("c", 1))));
        const QString blocks = QStringLiteral("  types { application/rss+xml xml; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();

        // A profile whose first run is done, refreshing at start-up, with two channels in a
        // folder and one at the top.
        auto* manager = core::GetConfigDataManager();
        manager->LoadAll();
        core::settings().root.GESEARCHFIRST = 0;
        core::settings().rss.UPTALL = 1;
        core::settings().rss.UPTNOTIFY = 1;
        ASSERT_TRUE(manager->SaveAll());
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
        rssDb = core::RssDbPath();
        ASSERT_EQ(dbtest::rawExec(rssDb, QStringLiteral("INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, "
                                                        "folder_expand, folder_parentid, folder_type) VALUES ('Tech', 0, 0, 1, 1, 1)")),
                  0);
        const QString folderId = dbtest::rawQuery(rssDb, QStringLiteral("SELECT folder_id FROM RSSFolder WHERE folder_title='Tech'"));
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
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    QString tool(const QString& sql) const { return dbtest::sqliteTool(rssDb, sql); }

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
    EXPECT_EQ(labelOf(QStringLiteral("Tech")), QStringLiteral("Tech (5/5)"));
    EXPECT_EQ(labelOf(QStringLiteral("c")), QStringLiteral("c (1/1)"));
    // The channels' rows carry the counts the labels show.
    EXPECT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT channel_title, channel_tcnt FROM RSSChannel ORDER BY channel_title;")) ==
                                     "a|3\nb|2\nc|1"; },
                        10000))
        << tool(QStringLiteral("SELECT channel_title, channel_tcnt FROM RSSChannel ORDER BY channel_title;")).toStdString();
    EXPECT_EQ(tool(QStringLiteral("SELECT news_title FROM RSSNews n JOIN RSSChannel c ON n.news_channelid=c.channel_id "
                                  "WHERE c.channel_title='b' ORDER BY news_title;")),
              QStringLiteral("b1\nb2"));
    EXPECT_TRUE(window->IsRefreshTimerArmed() || core::settings().rss.AUTOUPT == 0);

    // Two new items on the server, then the tray's Refresh.
    ASSERT_TRUE(site.write(QStringLiteral("site/a.xml"), QByteArray::fromStdString(viewstest::rssFeed("a", "a", 5, 1, 2025))));
    window->OnCommand(shell::ID_TRAY_REFRESH);
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "8" &&
                                     core::RefreshThreadCount() == 0; },
                        30000));
    EXPECT_EQ(labelOf(QStringLiteral("a")), QStringLiteral("a (5/5)"));
    EXPECT_EQ(labelOf(QStringLiteral("Tech")), QStringLiteral("Tech (7/7)"));
    EXPECT_EQ(tool(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_TRUE(waitFor([&] { return !(app.GetMainWnd() && app.GetMainWnd()->isVisible()); }, 60000));
    EXPECT_EQ(app.ExitInstance(0), 0);
}
