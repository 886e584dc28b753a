// The favourites panels of the News, Search and Library frames: Favorites Center opens and
// closes panes 32853, 32854 and 32855 with their tree and stores the frame's setting; a shortcut
// to a loopback nginx page opens in the News frame's browser; Add lists the page in all three.
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "newsviews/dialog_add_favorite.h"
#include "newsviews/favorites_folder.h"
#include "newsviews/view_history.h"
#include "news/rss_folders.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/sysinfo.h"
#include "search/search_history_db.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/frame_search.h"
#include "tests/shell/frames/frame_fixtures.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"
#include "ui/command_bars.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

using namespace shell;
using namespace frametest;

namespace {

using testsupport::waitFor;

// Tests run real frames over stores created in SetUp, with the network check replaced so that it
// reports a connection. Shortcut files and the page server have to be ready before makeFrame,
// because the panels and browsers are then read without any refresh. A command or a tree selection
// changes the frame, events are left to settle or a condition is awaited, and the outcome is read
// back from pane state, the panel's tree, the browser's address and the settings.
class FavoritesFramesTest : public FrameStoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because it zeroes the three favourites settings; the first test
        // expects them to turn to 1 and back.
        FrameStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        // No consent for usage data: the channel tree test depends on this to be given the
        // OFFLINE_NO_CONSENT page.
        core::settings().general.SendUsageData = 0;
        // The hook is set outside the fixture object, so it would outlast the test; TearDown puts
        // an empty one back.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    }
    void TearDown() override
    {
        platform::setNetworkAliveTest({});
        FrameStoreTest::TearDown();
    }
    static newsviews::CViewHistory* panelIn(BaseFrame& f, int paneId)
    {
        DockingPane* p = pane(f, paneId);
        // Null both for a missing pane and for content of another type, so callers assert the
        // result before using it.
        return p ? qobject_cast<newsviews::CViewHistory*>(p->content()) : nullptr;
    }
};

template <class F>
newsviews::CViewWebBrowser* browserOf(F& frame)
{
    return frame.GetBrowserPane();
}

} // namespace

TEST_F(FavoritesFramesTest, FavoritesCenterOpensAndClosesThePanelOfEachFrame)
{
    // The subfolder becomes the tree's single top-level item, and the shortcut is found by its
    // path without the extension: News/Site.url gives "News/Site". The address is just listed
    // here; the test does not select it.
    ASSERT_TRUE(testsupport::writeFile(newsviews::FavoritesFolderPath() + QStringLiteral("/News/Site.url"),
                                       "[InternetShortcut]\r\nURL=http://127.0.0.1:9/\r\n"));
    auto rss = makeFrame<CFrameRSS>();
    auto search = makeFrame<CFrameSEARCH>();
    auto rpt = makeFrame<CFrameRPT>();
    struct Row {
        const char* name;
        BaseFrame* frame;
        newsviews::CViewWebBrowser* browser;
        int pane;
        // A reference, so the checks after a command read the live setting and not a copy taken
        // when the row was built.
        core::SettingInt& setting;
    } rows[] = {
        {"news", rss.get(), browserOf(*rss), 32853, core::settings().general.RSSFavorite},
        {"search", search.get(), browserOf(*search), 32854, core::settings().general.SearchHistoryFavorite},
        {"library", rpt.get(), browserOf(*rpt), 32855, core::settings().general.RPTFavorite},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.browser);
        EXPECT_TRUE(pane(*r.frame, r.pane)->isClosed());
        QAction* button = r.browser->GetToolBar()->FindControl(newsviews::CViewWebBrowser::ID_FAVORITES_CENTER);
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->isEnabled());
        r.browser->GetCommandBars()->Execute(newsviews::CViewWebBrowser::ID_FAVORITES_CENTER);
        shelltest::settle();
        EXPECT_FALSE(pane(*r.frame, r.pane)->isClosed());
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(int(r.setting), 1);
        newsviews::CViewHistory* panel = panelIn(*r.frame, r.pane);
        ASSERT_TRUE(panel);
        // Three frames are alive together, so this shows that the panel is tied to the browser of
        // its own frame.
        EXPECT_EQ(panel->GetBrowserPane(), r.browser);
        ASSERT_EQ(panel->GetTreeCtrl()->topLevelItemCount(), 1);
        EXPECT_EQ(panel->GetTreeCtrl()->topLevelItem(0)->text(0), QStringLiteral("News"));
        EXPECT_TRUE(panel->FindItem(QStringLiteral("News/Site")));
        // The folder must exist before the picture is saved. The render is for looking at, one
        // file per row such as favorites_frame_news.png, and the test does not depend on it.
        QDir().mkpath(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders"));
        r.frame->grab().save(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders/favorites_frame_%1.png").arg(QLatin1String(r.name)));
        // The panel's own Close goes through the same button.
        panel->GetCommandBars()->Execute(newsviews::CViewHistory::ID_CLOSE_PANEL);
        shelltest::settle();
        EXPECT_TRUE(pane(*r.frame, r.pane)->isClosed());
        EXPECT_FALSE(button->isChecked());
        // The setting follows the pane in both directions, so a closed panel is stored as 0 just
        // as an open one was as 1.
        EXPECT_EQ(int(r.setting), 0);
    }
}

TEST_F(FavoritesFramesTest, AShortcutOpensInTheNewsFrameAndAddListsThePageInAllThreePanels)
{
    // Checked before any file or frame is made, so a machine without the server skips the test and
    // does not fail it.
    if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
        GTEST_SKIP() << "nginx is not installed";
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    // Picked up front because the same number goes into the server's configuration, its start call
    // and the page address.
    const int port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(site.write(QStringLiteral("site/a.html"), "<html><head><title>First Page</title></head><body>first</body></html>"));
    // The access log read further down is in this folder, so it has to be there and writable
    // before the server starts.
    ASSERT_TRUE(site.makeWritableFolder(QStringLiteral("nginx")));
    ASSERT_TRUE(nginx.start(site, QStringLiteral("  types { text/html html; }\n  server { listen 127.0.0.1:%1; root %2; }\n")
                                      .arg(port)
                                      .arg(site.path(QStringLiteral("site"))),
                            port));
    const QString page = QStringLiteral("http://127.0.0.1:%1/a.html").arg(port);
    // Placed directly in the favourites root, so the tree knows it as plain "Loopback" with no
    // folder in front.
    ASSERT_TRUE(testsupport::writeFile(newsviews::FavoritesFolderPath() + QStringLiteral("/Loopback.url"),
                                       "[InternetShortcut]\r\nURL=" + page.toUtf8() + "\r\n"));
    auto rss = makeFrame<CFrameRSS>();
    auto search = makeFrame<CFrameSEARCH>();
    auto rpt = makeFrame<CFrameRPT>();
    newsviews::CViewWebBrowser* browser = browserOf(*rss);
    browser->OnFavoritesCenter();
    shelltest::settle();
    newsviews::CViewHistory* panel = panelIn(*rss, 32853);
    ASSERT_TRUE(panel);
    // Selecting the item is the whole action: no click or command follows, and the browser is
    // expected to navigate.
    panel->GetTreeCtrl()->setCurrentItem(panel->FindItem(QStringLiteral("Loopback")));
    auto* view = browser->GetWebView();
    // Not loading is no proof by itself, since it can also hold before the navigation begins. The
    // address and title must match too, which shows that this page has arrived.
    ASSERT_TRUE(waitFor([&] { return !view->Browser()->webPage()->isLoading() && view->Browser()->url().toString() == page
                                  && view->Browser()->title() == QLatin1String("First Page"); }));
    // The server's own record shows that the page was really requested and not merely shown as an
    // address.
    QFile log(site.path(QStringLiteral("nginx/access.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("GET /a.html"));

    // Add to Favorites from the News frame: the dialog's name is the title; all three list it.
    // The command is enabled when the page's navigation is done, which can come after its title.
    ASSERT_TRUE(waitFor([&] {
        // Looked up again on every poll, and a missing button counts as not ready yet.
        QAction* add = panel->GetCommandBars()->FindControl(newsviews::CViewHistory::ID_ADD_TO_FAVORITES);
        return add && add->isEnabled();
    }));
    // Armed before the command so that it can fire while the dialog is up. It finds the visible
    // dialog among the top-level widgets, types a name and accepts it.
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<newsviews::CDialogAddFavorite*>(w); d && d->isVisible()) {
                // Differs from the page title "First Page", so finding "Saved Page" later shows
                // that the typed name was used.
                d->NameEdit()->setText(QStringLiteral("Saved Page"));
                d->accept();
            }
    });
    panel->GetCommandBars()->Execute(newsviews::CViewHistory::ID_ADD_TO_FAVORITES);
    shelltest::settle();
    const std::pair<BaseFrame*, int> panes[] = {{rss.get(), 32853}, {search.get(), 32854}, {rpt.get(), 32855}};
    for (const auto& [frame, id] : panes) {
        SCOPED_TRACE(id);
        newsviews::CViewHistory* p = panelIn(*frame, id);
        // The Search and Library panels were not opened in this test, so they must exist and take
        // in the new page while their panes are closed.
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->FindItem(QStringLiteral("Saved Page")));
        EXPECT_EQ(p->Shortcuts().value(QStringLiteral("Saved Page")), page);
    }
}

TEST_F(FavoritesFramesTest, TheChannelTreesRootShowsTheEventPageOfTheNewsFrame)
{
    // Without consent the event page is our offline page.
    shell::InstallZemtuSchemeHandler();
    // Made after the scheme handler is installed, because the frame goes to a zemtu address by
    // itself as soon as it starts.
    auto rss = makeFrame<CFrameRSS>();
    auto* web = browserOf(*rss)->GetWebView()->Browser();
    const QString offline = QStringLiteral("zemtu://temp/offline_RR_%1.htm").arg(newsviews::CViewWebBrowser::OFFLINE_NO_CONSENT);
    ASSERT_TRUE(waitFor([&] { return web->url().toString() == offline; })) << web->url().toString().toStdString();
    // Leaving for a blank page matters: without it the last wait would already be satisfied by the
    // page shown at start.
    web->navigate(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(waitFor([&] { return web->url().toString() == QLatin1String("about:blank"); }));
    rss->GetNewsTreeView()->ShowSelectedNode(rss->GetNewsTreeView()->ItemOf(rss->GetNewsTreeView()->GetNewsRoot()));
    ASSERT_TRUE(waitFor([&] { return web->url().toString() == offline; }));
}
