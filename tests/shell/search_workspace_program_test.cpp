// The Search workspace in the main window with the program's own frames, the engines at
// loopback servers and the network test forced alive: a typed query, its merged rows, the side
// panes, a title click into the browser pane, saving and reopening the search.
#include "core/db_files.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/cookie_jar.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "search/meta_search_config.h"
#include "search/search_request.h"
#include "search/search_thread.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_history.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_side_panes.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"
#include "tests/core/db_files_fixture.h"
#include "tests/support/loopback_http.h"
#include "ui/combo_input.h"
#include "ui/splash_wnd.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QCheckBox>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace shell;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

std::string page(const char* name, const std::string& site)
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/search/pages/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    std::string body = f.readAll().toStdString();
    // The result addresses point at the loopback page server.
    for (size_t at = 0; (at = body.find("www.example.com", at)) != std::string::npos; at += site.size())
        body.replace(at, 15, site);
    return body;
}

class SearchProgramTest : public dbtest::DbFilesTest {};

} // namespace

TEST_F(SearchProgramTest, TypedQueryFillsTheWorkspaceAndASavedSearchComesBack)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    InstallZemtuSchemeHandler();
    // The forced answer holds for the whole process and not just for this window, so the end of
    // the test takes it back.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    LoopbackHttpServer google("127.0.0.2"), yahoo("127.0.0.3"), bing("127.0.0.4"), pages("127.0.0.5");
    const std::string site = pages.baseUrl().substr(7); // "127.0.0.5:port"
    for (auto& [server, file, paths] : std::vector<std::tuple<LoopbackHttpServer*, const char*, std::vector<std::string>>>{
             {&google, "google_web.html", {"/search"}},
             {&yahoo, "yahoo_web.html", {"/search", "/search/web", "/s"}},
             {&bing, "bing_web.html", {"/search"}}}) {
        // Read once for each engine and then copied into the handler of each path, since this
        // variable ends with the loop pass while the handlers are called later.
        const std::string body = page(file, site);
        for (const std::string& p : paths)
            server->on("GET", p, [body](const RecordedRequest&) {
                ScriptedResponse r;
                r.contentType = "text/html";
                r.body = body;
                return r;
            });
    }
    pages.on("GET", "/zemtu/", [](const RecordedRequest&) {
        ScriptedResponse r;
        r.contentType = "text/html";
        r.body = "<html><head><title>Zemtu home</title></head><body>home</body></html>";
        return r;
    });
    // One "name=address;" entry for each engine, the last one closed by a semicolon too. It is set
    // before the configuration is fetched again and before any search starts.
    core::settings().general.SearchEngineHosts = QStringLiteral("google=%1;yahoo=%2;bing=%3;")
                                                      .arg(QString::fromStdString(google.baseUrl()),
                                                           QString::fromStdString(yahoo.baseUrl()),
                                                           QString::fromStdString(bing.baseUrl()));
    core::settings().general.SearchEngineCountry = 2926;
    // Drops a configuration left from earlier in the process, so the next call cannot simply hand
    // it on.
    search::DeleteMetaSearchConfig();
    search::GetMetaSearchConfig(0, false);
    // The request is one shared object, the same one polled below for the end of the search, so an
    // earlier test's state must not remain in it.
    search::GetSearchRequest().Clear();

    {
        // The window lives in a block of its own so that it is destroyed before the clean-up at
        // the end removes the configuration and clears the request.
        CMainFrame w;
        w.SetExitAction([this](int code) { exitCodes.push_back(code); });
        ASSERT_TRUE(w.Create());
        w.resize(1200, 800);
        w.show();
        w.OnModeSearch();
        CFrameSEARCH* frame = w.GetSearchFrame();
        ASSERT_TRUE(frame && frame->GetWorkspace());
        searchviews::SearchWorkspace& ws = *frame->GetWorkspace();
        searchviews::CViewSearchReport* main = ws.MainReport();

        // A query typed in the web panel and Enter.
        ws.WebPanel()->SetQueryText(QStringLiteral("zemtu"));
        coreui::CSplashWnd::HideSplashScreen(); // the start's splash would take the first key
        QTest::keyClick(ws.WebPanel()->QueryField()->GetEditPart(), Qt::Key_Return);
        // Read with no wait in between: the key press itself must have started the search.
        EXPECT_TRUE(main->Model().IsSearching());
        ASSERT_TRUE(platform::waitUntil([&] { return search::GetSearchRequest().m_bSearching == 0; }, 30s));
        // This count is the reference for the rest of the test: the tab text, the saved entry and
        // the reopened search must all agree with it. With 12 rows the tab reads "zemtu (12)" and
        // the history entry "zemtu(12)", without the space.
        const int rows = main->Model().RowCount();
        ASSERT_GT(rows, 2);
        EXPECT_EQ(ws.Reports()->Tabs()->tabText(0), QStringLiteral("zemtu (%1)").arg(rows));
        EXPECT_EQ(main->Model().Record(main->RecordAt(0)).Row().engines, 7u); // sorted by Source
        EXPECT_GT(ws.Related()->Tree()->topLevelItemCount(), 0);

        // A title click: the page in the browser pane 300 ms later.
        const int first = main->RecordAt(0);
        const QString url = main->Model().Record(first).Row().url;
        // Makes sure the address was rewritten to the loopback server before the click, which
        // would otherwise load a page from the real network.
        ASSERT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.5:")));
        main->OnHyperlinkClick(first, searchviews::COL_TITLE);
        newsviews::CWebView* view = frame->GetBrowserPane()->GetWebView();
        ASSERT_TRUE(platform::waitUntil([&] { return view->LocationUrl() == url; }, 20s)) << view->LocationUrl().toStdString();

        // Saved with its count and time; the main tab's close button; a click and OK bring it back.
        ws.Reports()->OnSaveToHistory();
        searchviews::CViewSearchHistory* history = ws.History();
        ASSERT_EQ(history->Root()->childCount(), 1);
        QTreeWidgetItem* item = history->Root()->child(0);
        EXPECT_EQ(item->text(0), QStringLiteral("zemtu(%1)").arg(rows));
        // The main tab is brought to the front first, as the close button is meant here for that
        // tab.
        ws.Reports()->Tabs()->setCurrentIndex(0);
        ws.Reports()->OnCloseButtonClick();
        // Closing the main tab empties its report but keeps the object, which is used again below.
        // With no rows left, those counted after the reopening can only come from the saved
        // search.
        ASSERT_EQ(main->Model().RowCount(), 0);
        // Qt gives no usable rectangle for an item under a collapsed parent, so the tree is
        // expanded before the item's position is asked for.
        history->Tree()->expandAll();
        const QRect r = history->Tree()->visualItemRect(item);
        // The answer has to be ready before the click, because the question comes up while the
        // click is being handled.
        dialogs.answers = {core::IDC_BASICDIALOG_OK};
        history->OnItemClick(QPoint(42, r.center().y()));
        EXPECT_EQ(main->Model().RowCount(), rows);
        EXPECT_EQ(ws.Reports()->Tabs()->tabText(0), QStringLiteral("zemtu (%1)").arg(rows));
        EXPECT_EQ(ws.WebPanel()->QueryText(), QStringLiteral("zemtu"));
    }
    // Search threads can outlast the window. They must have ended before the configuration is
    // deleted and the shared request is cleared.
    EXPECT_TRUE(platform::waitUntil([] { return search::CSearchThread::RunningCount() == 0; }, 30s));
    search::DeleteMetaSearchConfig();
    platform::setNetworkAliveTest({});
    search::GetSearchRequest().Clear();
}
