// The Search workspace's views over loopback engines: the panels' checks and market rules, a
// search that fills the main tab, filter, site and saved tabs, the close button, the title
// click, the history pane and the info dialog. PNG renders go to <build>/screenshots/.
#include "search/views/search_workspace.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/cookie_jar.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "search/meta_search_config.h"
#include "search/related_search_lists.h"
#include "search/search_history_db.h"
#include "search/search_request.h"
#include "search/search_thread.h"
#include "search/views/search_history_info_dlg.h"
#include "search/views/search_view_helpers.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_history.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_side_panes.h"
#include "tests/support/loopback_http.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"
#include "ui/base_report_control.h"
#include "ui/basic_dialog.h"
#include "ui/combo_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <set>
#include <thread>

using namespace searchviews;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Reads one canned result page from the source tree. The check is an EXPECT because an ASSERT
// can't be used in a function that returns a value. A page that can't be opened is reported by
// name, and the test goes on with an empty body.
std::string page(const char* name)
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/search/pages/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

// Stands in for the real dialogs so that no modal box can block a test. Each box is kept as "title
// | content" and answered at once with `answer`. The tests compare the whole list, so an extra box
// fails them as surely as a missing one.
class Dialogs : public core::DialogHost {
public:
    int showBox(int, const QString& title, const QString& content, const std::vector<core::DialogButton>&) override
    {
        boxes << title + QStringLiteral(" | ") + content;
        return answer;
    }
    // Not recorded: a system box leaves no trace in `boxes`.
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return core::IDC_BASICDIALOG_OK; }
    QStringList boxes;
    // OK by default. The saved search test needs this, because its entry is loaded only after a
    // box was answered.
    int answer = core::IDC_BASICDIALOG_OK;
};

// Makes the folder on each call. mkpath also succeeds when the folder is already there, so no test
// depends on another having run first.
QString shotsFolder()
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Shows the widget and runs the event loop for 30 ms, so that layout and painting are done before
// the grab. The default QSize is invalid (-1 by -1) and leaves the widget's size alone. The result
// of the save isn't checked here.
void render(QWidget* w, const QString& name, QSize size = {})
{
    if (size.isValid())
        w->resize(size);
    w->show();
    QTest::qWait(30);
    w->grab().save(shotsFolder() + QStringLiteral("/search_") + name + QStringLiteral(".png"));
}

} // namespace

// Builds a whole workspace for each test over three local servers. The settings, the search
// request, the cluster list and the related searches are shared by the whole process, so SetUp
// resets them and TearDown puts the settings back. What the workspace would ask of its main window
// goes through hooks that only write to the fixture's own fields.
class SearchWorkspaceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::setDialogHost(&dialogs);
        // The copy is taken before the first change below. TearDown writes it back whole, so a
        // test may change settings freely.
        saved = core::settings();
        auto& root = core::settings().root;
        root.GGLOBALPATH = home().path(QStringLiteral("data"));
        root.GSHISTORYPATH = home().path(QStringLiteral("data/Zemtu2/SearchHistory"));
        // The folder has to exist before the tables are created in it.
        QDir().mkpath(root.GSHISTORYPATH);
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        platform::CookieJar::setDataRoot(root.GGLOBALPATH);
        // The function holds `this`, so TearDown has to take it out again before the fixture goes.
        platform::setNetworkAliveTest([this](std::uint32_t*) { return networkUp.load(); });
        google = std::make_unique<LoopbackHttpServer>("127.0.0.2");
        yahoo = std::make_unique<LoopbackHttpServer>("127.0.0.3");
        bing = std::make_unique<LoopbackHttpServer>("127.0.0.4");
        // One address per engine, each on a loopback address of its own, written as "name=url;"
        // entries. With this in place the searches go to the test's servers.
        core::settings().general.SearchEngineHosts = QStringLiteral("google=%1;yahoo=%2;bing=%3;")
                                                          .arg(QString::fromStdString(google->baseUrl()),
                                                               QString::fromStdString(yahoo->baseUrl()),
                                                               QString::fromStdString(bing->baseUrl()));
        core::settings().general.SearchEngineCountry = 2926;
        core::settings().searchHistory.SDSPSEQ = QStringLiteral("GMY");
        // Dropped and built again only now, after the hosts, the country and the order are set.
        // The test with unreachable engines repeats these two calls whenever it changes the hosts.
        search::DeleteMetaSearchConfig();
        search::GetMetaSearchConfig(0, false);
        search::GetSearchRequest().Clear();
        // waitEnd() and the panels' buttons go by these flags. One left set by an earlier test
        // would make the next search look as if it were already running.
        search::GetSearchRequest().m_bSearching = search::GetSearchRequest().m_bStopping = 0;
        search::GetClusterList().clear();
        search::GetWebPanelRelated().clear();

        frame = std::make_unique<QWidget>();
        // The frame owns the workspace as its Qt parent. The plain pointer is valid only until
        // TearDown resets the frame.
        workspace = new SearchWorkspace(frame.get());
        auto& h = workspace->Hooks();
        open = {PANE_BASIC_SEARCH, PANE_RELATED, PANE_RESULTS, PANE_PROPOSALS, PANE_HISTORY};
        // These three hooks share the set `open`, so the workspace sees the effect of its own
        // calls: after showPane(id), isPaneOpen(id) answers true.
        h.isPaneOpen = [this](int id) { return open.count(id) > 0; };
        h.showPane = [this](int id) { open.insert(id); };
        h.closePane = [this](int id) { open.erase(id); };
        h.showItem = [this](const QString& url, const QString&, const QString&) { shown << url; };
        h.openExternal = [this](const QString& url) {
            opened << url;
            return true;
        };
        h.switchToNews = [this] { ++newsMode; };
        h.subscribeNewsUrl = [this](const QString& url) { subscribed << url; };
        // Comes last, when the settings, the engine list and the hooks are all in place.
        workspace->ReloadAll();
    }
    // Takes things down in the reverse of their dependence: the workspace, then the engine
    // threads, then the servers they talk to, and the settings after that. A thread still running
    // could otherwise meet a closed server or changed settings.
    void TearDown() override
    {
        frame.reset(); // the workspace and its tabs go with it, stopping their engines
        // An EXPECT, not an ASSERT: after a timeout the rest still has to be put back, or the next
        // test would start with this one's settings.
        EXPECT_TRUE(platform::waitUntil([] { return search::CSearchThread::RunningCount() == 0; }, 30s));
        google.reset();
        yahoo.reset();
        bing.reset();
        search::DeleteMetaSearchConfig();
        platform::setNetworkAliveTest({});
        core::setDialogHost(nullptr);
        core::settings() = saved;
        search::GetSearchRequest().Clear();
        search::GetSearchRequest().m_bSearching = search::GetSearchRequest().m_bStopping = 0;
        platform::CookieJar::global().clear();
        platform::CookieJar::setDataRoot(QString());
        TempHomeTest::TearDown();
    }

    // Registers the same answer under every path given. The handler captures the body and the
    // delay by value, because it is called long after this function has returned. A delay holds
    // back each answer, not only the first.
    static void serve(LoopbackHttpServer& server, std::vector<std::string> paths, const std::string& body,
                      std::chrono::milliseconds delay = 0ms)
    {
        for (const std::string& p : paths)
            server.on("GET", p, [=](const RecordedRequest&) {
                if (delay > 0ms)
                    std::this_thread::sleep_for(delay);
                ScriptedResponse r;
                r.contentType = "text/html";
                r.body = body;
                return r;
            });
    }
    // Gives each server its own engine's page. The second server answers under three paths, so the
    // page is found whichever of them is asked for.
    void serveAll(std::chrono::milliseconds delay = 0ms)
    {
        serve(*google, {"/search"}, page("google_web.html"), delay);
        serve(*yahoo, {"/search", "/search/web", "/s"}, page("yahoo_web.html"), delay);
        serve(*bing, {"/search"}, page("bing_web.html"), delay);
    }
    CSearchPanel* web() const { return workspace->WebPanel(); }
    CViewSearchReport* mainTab() const { return workspace->MainReport(); }
    CViewSearchReports* reports() const { return workspace->Reports(); }
    // Goes through a real Return key in the edit field, so the way from the key to the search is
    // tested too. It returns while the search is still running; call waitEnd() before looking at
    // the rows.
    void typeAndEnter(const QString& query)
    {
        web()->SetQueryText(query);
        QTest::keyClick(web()->QueryField()->GetEditPart(), Qt::Key_Return);
    }
    // Waits for both the main tab's model and the shared request flag, running up to `ms`
    // milliseconds. With no search started it returns true at once, so it says nothing about
    // whether one ever ran. A timeout gives false.
    bool waitEnd(int ms = 30000)
    {
        return platform::waitUntil(
            [this] { return !mainTab()->Model().IsSearching() && search::GetSearchRequest().m_bSearching == 0; },
            std::chrono::milliseconds(ms));
    }

    // Declared before the frame and so destroyed after it: the dialog host outlives the widgets
    // that may call it.
    Dialogs dialogs;
    core::Settings saved;
    std::atomic<bool> networkUp{true};
    std::unique_ptr<LoopbackHttpServer> google, yahoo, bing;
    std::unique_ptr<QWidget> frame;
    SearchWorkspace* workspace = nullptr;
    std::set<int> open;
    QStringList shown, opened, subscribed;
    int newsMode = 0;
};

// Three searches fail in turn, each for one more reason removed. The first lacks both network and
// query and must give only the network's box, which shows that the network is checked first. The
// second has a network but only blanks as its query; the third has a query but no engine.
TEST_F(SearchWorkspaceTest, RunSearchChecksNetworkThenQueryThenEngines)
{
    networkUp = false;
    typeAndEnter(QString()); // no network and no query: the network box
    networkUp = true;
    typeAndEnter(QStringLiteral("   "));
    for (int id : {168, 169, 170}) {
        web()->EngineBox(id)->setChecked(false);
    }
    typeAndEnter(QStringLiteral("zemtu"));
    // The whole list is compared, so each attempt must have given exactly one box, and in this
    // order.
    EXPECT_EQ(dialogs.boxes, QStringList({LoadText(6012) + " | " + LoadText(6548), LoadText(6012) + " | " + LoadText(6546),
                                          LoadText(6012) + " | " + LoadText(6547)}));
    EXPECT_EQ(mainTab()->Model().RowCount(), 0);
    // The refusal comes before any engine thread is started, not after one has failed.
    EXPECT_EQ(search::CSearchThread::RunningCount(), 0);

    // The advanced panel: a without-words text alone is no query.
    CViewAdvancedSearch* adv = workspace->AdvancedPanel();
    adv->WordField(175)->setEditText(QStringLiteral("spam"));
    dialogs.boxes.clear();
    adv->RunSearch();
    EXPECT_EQ(dialogs.boxes, QStringList({LoadText(6012) + " | " + LoadText(6546)}));
}

TEST_F(SearchWorkspaceTest, OneSearchWithNoEngineReachableSaysSoOnce)
{
    // Every engine on a refused port; the system still reports a network.
    const int refused = testsupport::freeLoopbackPort();
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(refused);
    struct Case {
        const char* name;
        QString hosts;
        QStringList boxes;
        int emptyText;
    };
    // In the first case one arg() call fills all three "%1" marks with the dead address. An
    // emptyText of 0 means that rows are expected; any other value is the text that the empty tab
    // must show.
    const QList<Case> cases = {
        {"no engine reached", QStringLiteral("google=%1;yahoo=%1;bing=%1;").arg(dead),
         {LoadText(6012) + " | " + LoadText(32713)}, 32713},
        {"one engine of three reached", QStringLiteral("google=%1;yahoo=%1;bing=%2;").arg(dead, QString::fromStdString(bing->baseUrl())),
         {LoadText(6012) + " - Google, Yahoo | " + LoadText(6548)}, 0},
    };
    // The pages are registered on all three servers, but the host list decides who is asked. In
    // the second case only the third server's address is in it.
    serveAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::settings().general.SearchEngineHosts = c.hosts;
        search::DeleteMetaSearchConfig();
        search::GetMetaSearchConfig(0, false);
        dialogs.boxes.clear();
        typeAndEnter(QStringLiteral("zemtu"));
        ASSERT_TRUE(waitEnd());
        // Failures are gathered into one box per search. With two engines down its title names
        // both, "Google, Yahoo", and the rows of the third still arrive.
        EXPECT_EQ(dialogs.boxes, c.boxes);
        if (c.emptyText) {
            EXPECT_EQ(mainTab()->Model().RowCount(), 0);
            EXPECT_EQ(mainTab()->EmptyText(), LoadText(c.emptyText));
        } else {
            EXPECT_GT(mainTab()->Model().RowCount(), 0);
        }
    }
}

TEST_F(SearchWorkspaceTest, MarketChangeShowsInAllFivePanels)
{
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("MYG"); // index 3
    // Found by its number and not by position, because the list is sorted by name.
    web()->MarketCombo()->setCurrentIndex(web()->MarketCombo()->findData(2907));
    // setCurrentIndex() alone doesn't emit activated(); Qt sends that only for a user's choice.
    // The test therefore emits it by hand, as a click in the list would.
    emit web()->MarketCombo()->activated(web()->MarketCombo()->currentIndex());
    EXPECT_EQ(int(core::settings().general.SearchEngineCountry), 2907);
    // "MYG" has become "MBG": M and G keep their places and B stands where Y was. The order the
    // user had chosen survives the change of engines.
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQ.get(), QStringLiteral("MBG"));
    for (CSearchPanel* p : {web(), static_cast<CSearchPanel*>(workspace->NewsPanel()),
                            static_cast<CSearchPanel*>(workspace->BlogPanel()), static_cast<CSearchPanel*>(workspace->FeedPanel())}) {
        EXPECT_EQ(p->MarketCombo()->currentData().toInt(), 2907) << p->objectName().toStdString();
        EXPECT_TRUE(p->EngineGroup()->title().endsWith(QStringLiteral("[") + LoadText(2907) + QStringLiteral("]")));
    }
    EXPECT_EQ(workspace->AdvancedPanel()->MarketCombo()->currentData().toInt(), 2907);
    EXPECT_EQ(web()->EngineBox(168)->text(), QStringLiteral("Sogou"));
    EXPECT_EQ(web()->EngineBox(170)->text(), QStringLiteral("Baidu"));
    EXPECT_EQ(workspace->NewsPanel()->EngineBox(35247)->text(), QStringLiteral("Sogou"));
    EXPECT_EQ(workspace->AdvancedPanel()->EngineBox(168)->text(), QStringLiteral("Google")); // no substitution

    // Russia from the news panel: Yandex in the web trio, the order left alone there.
    core::settings().searchHistory.SDSPSEQ = QStringLiteral("bogus");
    CSearchPanel* news = workspace->NewsPanel();
    news->MarketCombo()->setCurrentIndex(news->MarketCombo()->findData(2968));
    emit news->MarketCombo()->activated(news->MarketCombo()->currentIndex());
    EXPECT_EQ(web()->EngineBox(169)->text(), QStringLiteral("Yandex"));
    EXPECT_EQ(web()->MarketCombo()->currentData().toInt(), 2968);
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQ.get(), QStringLiteral("bogus"));
    // From the web panel an unknown order becomes the trio's first.
    emit web()->MarketCombo()->activated(web()->MarketCombo()->findData(2968));
    // The market was already 2968, so only the signal was sent. Choosing the same market again in
    // the web panel is enough to replace "bogus".
    EXPECT_EQ(core::settings().searchHistory.SDSPSEQ.get(), QStringLiteral("GRY"));

    // Market lists: sorted by code units, the same in all five.
    QComboBox* m = web()->MarketCombo();
    ASSERT_EQ(m->count(), 26);
    // Checks that no entry is less than the one before it, which lets equal neighbours pass.
    for (int i = 1; i < m->count(); ++i)
        EXPECT_FALSE(OrdinalLess(m->itemText(i), m->itemText(i - 1))) << i;
    EXPECT_EQ(web()->CountryCombo()->itemData(0).toInt(), 2900);
    EXPECT_EQ(web()->FileTypeCombo()->itemData(0).toInt(), 0);
    EXPECT_EQ(web()->ResultsCombo()->currentIndex(), 1); // "20" at first
    EXPECT_EQ(workspace->AdvancedPanel()->ResultsCombo()->currentIndex(), 0);

    render(web(), QStringLiteral("web_panel"), {260, 420});
    render(workspace->NewsPanel(), QStringLiteral("news_panel"), {260, 360});
    render(workspace->BlogPanel(), QStringLiteral("blog_panel"), {260, 360});
    render(workspace->FeedPanel(), QStringLiteral("feed_panel"), {260, 360});
    render(workspace->AdvancedPanel(), QStringLiteral("advanced_panel"), {260, 560});
}

TEST_F(SearchWorkspaceTest, BlogAndFeedBoxesAreForcedAndTheLanguageIsSent)
{
    CSearchPanel* blog = workspace->BlogPanel();
    EXPECT_TRUE(blog->EngineBox(35255)->isEnabled());
    EXPECT_TRUE(blog->EngineBox(35255)->isChecked());
    EXPECT_FALSE(blog->EngineBox(35254)->isEnabled());
    EXPECT_FALSE(blog->EngineBox(35254)->isChecked());
    CSearchPanel* feed = workspace->FeedPanel();
    EXPECT_TRUE(feed->EngineBox(35242)->isEnabled() && feed->EngineBox(35242)->isChecked());
    EXPECT_FALSE(feed->EngineBox(35243)->isEnabled() || feed->EngineBox(35243)->isChecked());

    // "Any Language" stored: no language selected, English sent.
    core::settings().general.SearchEngineLanguage = 2800;
    // Options are read from the settings here, so the language has to be stored first.
    blog->ReloadOptions();
    EXPECT_EQ(blog->LanguageCombo()->currentIndex(), -1);
    serve(*google, {"/search", "/blogsearch"}, page("google_blog.html"));
    blog->SetQueryText(QStringLiteral("zemtu"));
    blog->OnSearchButton();
    // The request carries 2807 although the setting still holds 2800: the replacement happens when
    // the search starts.
    EXPECT_EQ(search::GetSearchRequest().m_nLanguage, 2807);
    EXPECT_EQ(search::GetSearchRequest().m_bBlog, 1);
    // The request mirrors the boxes above: the one that is forced on is sent as 1, the one that is
    // forced off as 0.
    EXPECT_EQ(search::GetSearchRequest().m_bIcerocketBlog, 1);
    EXPECT_EQ(search::GetSearchRequest().m_bBlogpulseBlog, 0);
    // The web panel's button does not stop a blog search; the blog panel's does.
    ASSERT_EQ(search::GetSearchRequest().m_bSearching, 1);
    web()->OnSearchButton();
    EXPECT_EQ(search::GetSearchRequest().m_bStopping, 0);
    blog->OnSearchButton();
    EXPECT_EQ(search::GetSearchRequest().m_bStopping, 1);
    EXPECT_FALSE(blog->SearchButton()->isEnabled());
    // Called directly, because a disabled button sends no click of its own.
    blog->OnSearchButton(); // while stopping: nothing
    EXPECT_TRUE(waitEnd());
    EXPECT_TRUE(blog->SearchButton()->isEnabled());
}

TEST_F(SearchWorkspaceTest, WebSearchFillsTheMainTabAndTheFilterTabsFollowTheirRules)
{
    serveAll();
    typeAndEnter(QStringLiteral("zemtu"));
    // Already set when the key press returns, before any engine has answered.
    EXPECT_EQ(search::GetSearchRequest().m_bSearching, 1);
    EXPECT_EQ(web()->SearchButton()->toolTip(), LoadText(5034));
    ASSERT_TRUE(waitEnd());
    CViewSearchReport* main = mainTab();
    const int rows = main->Model().RowCount();
    ASSERT_GT(rows, 2);
    EXPECT_EQ(reports()->Tabs()->tabText(0), QStringLiteral("zemtu (%1)").arg(rows));
    EXPECT_EQ(web()->SearchButton()->toolTip(), LoadText(5013));
    // Shown sorted by Source: the page all three engines returned first.
    EXPECT_EQ(main->Model().Record(main->RecordAt(0)).Row().engines, 7u);
    // Related searches arrived in their pane.
    EXPECT_GT(workspace->Related()->Tree()->topLevelItemCount(), 0);
    render(reports(), QStringLiteral("results"), {760, 420});

    // The query itself selects the main tab; an empty selection alerts.
    reports()->FilterCurrentTab(QStringLiteral("ZEMTU"));
    // "ZEMTU" counts as the query "zemtu", so case is ignored and no filter tab is made.
    EXPECT_EQ(reports()->TabCount(), 1);
    // A word typed into the filter box (32883) and Enter.
    QTest::keyClicks(reports()->FilterCombo(), QStringLiteral("Guide"));
    QTest::keyClick(reports()->FilterCombo(), Qt::Key_Return);
    ASSERT_EQ(reports()->TabCount(), 2);
    EXPECT_EQ(reports()->FilterCombo()->findText(QStringLiteral("Guide")), 0); // remembered in its list
    CViewSearchReport* filtered = reports()->ReportAt(1);
    // Only the start is compared here; the number of rows is checked further down.
    EXPECT_TRUE(reports()->Tabs()->tabText(1).startsWith(QStringLiteral("+Guide (")));
    EXPECT_EQ(reports()->Tabs()->currentIndex(), 0); // not selected
    // The same word again from the same source selects that tab; no second one.
    reports()->Tabs()->setCurrentIndex(0);
    reports()->FilterCurrentTab(QStringLiteral("guide"));
    EXPECT_EQ(reports()->TabCount(), 2);
    // The word matches regardless of case, so "guide" leads to the tab made for "Guide". That tab
    // is now the current one, which the next steps rely on, as FilterCurrentTab() works from the
    // current tab.
    EXPECT_EQ(reports()->Tabs()->currentIndex(), 1);
    EXPECT_EQ(filtered->Model().RowCount(), 1);
    // From the filter tab: a word it already used does nothing; a nonsense word gives an
    // empty tab with the no-match text, filtering that one alerts.
    reports()->FilterCurrentTab(QStringLiteral("GUIDE"));
    EXPECT_EQ(reports()->TabCount(), 2);
    reports()->FilterCurrentTab(QStringLiteral("qqqq"));
    ASSERT_EQ(reports()->TabCount(), 3);
    CViewSearchReport* none = reports()->ReportAt(2);
    EXPECT_EQ(none->Model().RowCount(), 0);
    EXPECT_EQ(none->Model().ShownEmptyTextId(), search::kEmptyTextNoMatch);
    // The title strings together the words of the whole chain: the source tab's "Guide", then the
    // new word.
    EXPECT_EQ(reports()->Tabs()->tabText(2), QStringLiteral("+Guide+qqqq (0)"));
    reports()->Tabs()->setCurrentIndex(2);
    render(reports(), QStringLiteral("filter_empty_tab"), {760, 300});
    dialogs.boxes.clear();
    reports()->FilterCurrentTab(QStringLiteral("zzz"));
    EXPECT_EQ(dialogs.boxes, QStringList({LoadText(6012) + " | " + LoadText(1311)}));
    EXPECT_LE(filtered->Model().RowCount(), rows);

    // The close button: a secondary tab goes; on the main tab everything goes but the main tab.
    reports()->Tabs()->setCurrentIndex(2);
    reports()->OnCloseButtonClick();
    EXPECT_EQ(reports()->TabCount(), 2);
    reports()->Tabs()->setCurrentIndex(0);
    reports()->OnCloseButtonClick();
    EXPECT_EQ(reports()->TabCount(), 1);
    EXPECT_EQ(main->Model().RowCount(), 0);
    // The main tab itself stays, but falls back to its title without a query. Its rows, the
    // related searches and the stored query go with the other tabs.
    EXPECT_EQ(reports()->Tabs()->tabText(0), LoadText(1304) + QStringLiteral(" (0)"));
    EXPECT_EQ(workspace->Related()->Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(search::GetSearchRequest().m_strQuery.isEmpty());
}

TEST_F(SearchWorkspaceTest, RowCommandsSiteTabsAndTheTitleClick)
{
    serveAll();
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    CViewSearchReport* main = mainTab();
    ASSERT_GT(main->Model().RowCount(), 1);
    const int first = main->RecordAt(0);
    // A copy of the text, needed after the rows it came from have been reset.
    const QString url = main->Model().Record(first).Row().url;

    // A title click shows the page 300 ms later.
    main->OnHyperlinkClick(first, COL_TITLE);
    // Half of the 300 ms: the page must not have been shown yet.
    QTest::qWait(150);
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_TRUE(platform::waitUntil([this] { return !shown.isEmpty(); }, 2s));
    EXPECT_EQ(shown, QStringList({url}));
    // Rows replaced within the 300 ms: the click is dropped.
    shown.clear();
    main->OnHyperlinkClick(first, COL_TITLE);
    main->ResetTab(false);
    // Longer than the 300 ms, so a click that was still pending would have shown its page by now.
    QTest::qWait(450);
    EXPECT_TRUE(shown.isEmpty());

    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    // The row menu: "Share" disabled with several rows selected; open externally every one.
    main->List()->setCurrentIndex(main->List()->model()->index(0, COL_TITLE));
    // Select with Rows adds whole rows to the selection instead of replacing it, so two rows are
    // selected in the end.
    main->List()->selectionModel()->select(main->List()->model()->index(1, COL_TITLE),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    main->List()->selectionModel()->select(main->List()->model()->index(0, COL_TITLE),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The middle of the first row, in the coordinates of the list's viewport. The row is part of
    // the selection, and asking for its menu must leave both rows selected.
    QPoint over = main->List()->visualRect(main->List()->model()->index(0, COL_TITLE)).center();
    std::unique_ptr<QMenu> menu = main->PrepareRowMenu(over);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions().at(3)->data().toInt(), ID_SHARE);
    EXPECT_FALSE(menu->actions().at(3)->isEnabled());
    main->OnRowCommand(ID_OPEN_EXTERNAL);
    EXPECT_EQ(opened.size(), 2);
    // A point far below the last row: no row, so no menu.
    EXPECT_FALSE(main->PrepareRowMenu(QPoint(5, 5000)));
    // The row menu over the list, for a person to look at.
    render(reports(), QStringLiteral("results_for_menu"), {760, 360});
    main->List()->setCurrentIndex(main->List()->model()->index(1, COL_TITLE));
    over = main->List()->visualRect(main->List()->model()->index(1, COL_TITLE)).center();
    menu = main->PrepareRowMenu(over);
    ASSERT_TRUE(menu);
    // popup() returns at once. exec() would hold the test until someone closed the menu.
    menu->popup(main->List()->viewport()->mapToGlobal(over));
    QTest::qWait(50);
    QPixmap shot = reports()->grab();
    {
        // The menu is a window of its own and so missing from the grab; it is painted in at the
        // place where it popped up. The block ends the painter before the pixmap is saved.
        QPainter p(&shot);
        p.drawPixmap(main->List()->viewport()->mapTo(reports(), over), menu->grab());
    }
    EXPECT_TRUE(shot.save(shotsFolder() + QStringLiteral("/search_row_menu.png")));
    menu->hide();
    QFile::remove(shotsFolder() + QStringLiteral("/search_results_for_menu.png"));

    // The site link: one tab a host, the second click selects it.
    const QString host = QUrl(url).host();
    main->OnHyperlinkClick(first, COL_SITE);
    ASSERT_EQ(reports()->TabCount(), 2);
    EXPECT_EQ(reports()->ReportAt(1)->Model().Site(), host);
    // A site tab runs a search of its own. Its title is looked at only after that has ended.
    ASSERT_TRUE(platform::waitUntil([this] { return !reports()->ReportAt(1)->Model().IsSearching(); }, 30s));
    EXPECT_TRUE(reports()->Tabs()->tabText(1).startsWith(QStringLiteral("[") + host + QStringLiteral("] (")));
    reports()->Tabs()->setCurrentIndex(0);
    main->OnHyperlinkClick(first, COL_SITE);
    EXPECT_EQ(reports()->TabCount(), 2);
    EXPECT_EQ(reports()->Tabs()->currentIndex(), 1);
}

TEST_F(SearchWorkspaceTest, ClosingATabOrANewSearchWhileSlowEnginesAnswerLosesNothingElsewhere)
{
    // Every answer takes at least 400 ms, which leaves time to close a tab or stop a search in
    // between.
    serveAll(400ms);
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    const int rows = mainTab()->Model().RowCount();
    ASSERT_GT(rows, 0);
    mainTab()->OnHyperlinkClick(mainTab()->RecordAt(0), COL_SITE);
    ASSERT_EQ(reports()->TabCount(), 2);
    QTest::qWait(100);
    reports()->Tabs()->setCurrentIndex(1);
    reports()->OnCloseButtonClick(); // the site tab goes while its engines still answer
    EXPECT_EQ(reports()->TabCount(), 1);
    // Well beyond the 400 ms: the late answers for the closed tab come in now, and the event loop
    // runs while they do. They must neither crash nor add rows to the main tab.
    QTest::qWait(1500);
    EXPECT_EQ(mainTab()->Model().RowCount(), rows);
    // A new search, then another at once: the first one's late rows go nowhere.
    typeAndEnter(QStringLiteral("zemtu"));
    QTest::qWait(50);
    web()->OnSearchButton(); // stops it
    ASSERT_TRUE(waitEnd());
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    // Rows left over from the stopped search, or added twice, would change this number.
    EXPECT_EQ(mainTab()->Model().RowCount(), rows);
}

TEST_F(SearchWorkspaceTest, SavedSearchComesBackAndAFailedDeleteKeepsItsEntry)
{
    serveAll();
    // The brackets in the query look like those around the row count, so a label can't simply be
    // split at its first bracket.
    typeAndEnter(QStringLiteral("zemtu (beta)"));
    ASSERT_TRUE(waitEnd());
    const int rows = mainTab()->Model().RowCount();
    ASSERT_GT(rows, 0);
    reports()->FilterCurrentTab(QStringLiteral("linux"));
    ASSERT_EQ(reports()->TabCount(), 2);
    reports()->OnSaveToHistory();
    CViewSearchHistory* history = workspace->History();
    ASSERT_EQ(history->Root()->childCount(), 1);
    QTreeWidgetItem* item = history->Root()->child(0);
    // No blank before the count here, unlike in the tab's title, which is compared further down.
    EXPECT_EQ(item->text(0), QStringLiteral("zemtu (beta)(%1)").arg(rows));
    ASSERT_EQ(item->childCount(), 1);
    EXPECT_EQ(item->child(0)->text(0).size(), 19); // yyyy-MM-dd HH:mm:ss
    render(frame.get() ? static_cast<QWidget*>(history) : nullptr, QStringLiteral("history"), {260, 200});

    // After the main tab's close button a click on the entry and OK bring it all back.
    reports()->Tabs()->setCurrentIndex(0);
    reports()->OnCloseButtonClick();
    ASSERT_EQ(mainTab()->Model().RowCount(), 0);
    // The tree needs a size and open branches before visualItemRect() can give the place of an
    // entry.
    history->Tree()->resize(400, 300);
    history->Tree()->expandAll();
    const QRect r = history->Tree()->visualItemRect(item);
    // Just right of the bound at x = 40, at the height of the entry. The box that follows is
    // answered with OK by the test's dialog host, and that starts the loading.
    history->OnItemClick(QPoint(42, r.center().y()));
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(dialogs.boxes.last().startsWith(LoadText(6014)));
    EXPECT_EQ(reports()->TabCount(), 2);
    EXPECT_EQ(mainTab()->Model().RowCount(), rows);
    EXPECT_EQ(reports()->Tabs()->tabText(0), QStringLiteral("zemtu (beta) (%1)").arg(rows));
    EXPECT_EQ(web()->QueryText(), QStringLiteral("zemtu (beta)"));
    EXPECT_TRUE(open.count(PANE_BASIC_SEARCH));

    // Clicks left of x = 40 do nothing; while a search runs any click only says so.
    dialogs.boxes.clear();
    history->OnItemClick(QPoint(10, r.center().y()));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Someone else removed it meanwhile: the delete fails, the entry stays.
    search::SearchHistoryList other;
    // A second list read from the store. Deleting through it leaves the pane's own list and tree
    // unaware.
    ASSERT_TRUE(search::SearchHistoryDB::LoadHistoryList(other));
    ASSERT_TRUE(search::SearchHistoryDB::DeleteSearch(other, other.first()));
    // The command below names no entry, so the menu is first prepared over the one that is meant.
    std::unique_ptr<QMenu> menu = history->PrepareMenu(QPoint(42, r.center().y()));
    ASSERT_TRUE(menu);
    history->OnHistoryCommand(CViewSearchHistory::ID_DELETE_HISTORY);
    EXPECT_EQ(history->Root()->childCount(), 1);
}

// A title that looks like a placeholder: shown as typed, and found again by its key.
TEST_F(SearchWorkspaceTest, SavedSearchTitledLikeAPlaceholderLoadsAndDeletes)
{
    serveAll();
    // The "%1" is the trap. Filling "%1 (%2)" by .arg(title).arg(12) gives "6x%1 (%2)" first and
    // then "6x12 (%2)", because the second call replaces the lowest mark it finds, the one from
    // the title. The expected texts below are therefore joined with +.
    const QString title = QStringLiteral("6x%1");
    typeAndEnter(title);
    ASSERT_TRUE(waitEnd());
    const int rows = mainTab()->Model().RowCount();
    ASSERT_GT(rows, 0);
    EXPECT_EQ(reports()->Tabs()->tabText(0), QStringLiteral("6x%1 (") + QString::number(rows) + QLatin1Char(')'));
    reports()->OnSaveToHistory();
    CViewSearchHistory* history = workspace->History();
    ASSERT_EQ(history->Root()->childCount(), 1);
    const QString label = title + QLatin1Char('(') + QString::number(rows) + QLatin1Char(')');
    EXPECT_EQ(history->Root()->child(0)->text(0), label);

    reports()->Tabs()->setCurrentIndex(0);
    reports()->OnCloseButtonClick();
    ASSERT_EQ(mainTab()->Model().RowCount(), 0);
    history->Tree()->resize(400, 300);
    // Opens the branches and works out the position anew on each call, as the tree is rebuilt in
    // the middle of the test.
    const auto menuAt = [history](QTreeWidgetItem* item) {
        history->Tree()->expandAll();
        return history->PrepareMenu(QPoint(42, history->Tree()->visualItemRect(item).center().y()));
    };
    ASSERT_TRUE(menuAt(history->Root()->child(0)));
    history->OnHistoryCommand(CViewSearchHistory::ID_LOAD_HISTORY);
    EXPECT_EQ(mainTab()->Model().RowCount(), rows);
    EXPECT_EQ(web()->QueryText(), title);

    // The tree rebuilt from the store: the same label, and the entry deletes.
    history->FillTree();
    ASSERT_EQ(history->Root()->childCount(), 1);
    EXPECT_EQ(history->Root()->child(0)->text(0), label);
    ASSERT_TRUE(menuAt(history->Root()->child(0)));
    history->OnHistoryCommand(CViewSearchHistory::ID_DELETE_HISTORY);
    EXPECT_EQ(history->Root()->childCount(), 0);
    search::SearchHistoryList stored;
    // Read from the store, not from the tree: the entry has to be gone there as well.
    ASSERT_TRUE(search::SearchHistoryDB::LoadHistoryList(stored));
    EXPECT_TRUE(stored.isEmpty());
}

// A merged row's Source text is cut at first; the column widens by its left edge (its right
// edge is at the window's border) and keeps its width through a wider list and a new search.
TEST_F(SearchWorkspaceTest, TheSourceColumnWidensByItsLeftEdgeAndKeepsItsWidth)
{
    serveAll();
    // Wider than the results at first, which leaves room to widen them to 900 later on.
    frame->resize(1000, 460);
    reports()->setGeometry(0, 0, 760, 420);
    reports()->raise();
    frame->show();
    reports()->show();
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    QTest::qWait(30); // laid out
    CViewSearchReport* main = mainTab();
    QHeaderView* header = main->List()->header();
    const search::CRecordSearch& merged = main->Model().Record(main->RecordAt(0));
    ASSERT_EQ(merged.Row().engines, 7u);
    const int before = header->sectionSize(COL_SOURCE);
    // The width of the text plus 20. If it already fitted, the drag would prove nothing, hence the
    // check below.
    const int wanted = main->List()->fontMetrics().horizontalAdvance(merged.SourceText()) + 20;
    ASSERT_GT(wanted, before);

    // The left border of the Source column. Dragging it to the left by some distance should widen
    // the column by the same distance.
    const int edge = header->sectionViewportPosition(COL_SOURCE);
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // Four moves, as from a hand. The division comes last, so the fourth lands exactly on the
    // goal: for a distance of 50 the moves are 12, 25, 37 and 50.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(header->viewport(), QPoint(edge - (wanted - before) * step / 4, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - (wanted - before), y));
    EXPECT_EQ(header->sectionSize(COL_SOURCE), wanted);
    EXPECT_EQ(header->length(), main->List()->viewport()->width()); // the columns still fill the list

    reports()->resize(900, 420);
    QTest::qWait(30);
    // Makes sure the new width has really reached the list; otherwise the unchanged column below
    // would mean nothing.
    ASSERT_GT(main->List()->viewport()->width(), 800);
    EXPECT_EQ(header->sectionSize(COL_SOURCE), wanted);
    EXPECT_EQ(header->length(), main->List()->viewport()->width());
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(header->sectionSize(COL_SOURCE), wanted);
    render(reports(), QStringLiteral("results_source_widened"));
}

TEST_F(SearchWorkspaceTest, InfoDialogCountsAndExitDuringTheWalkClosesAfterTheWalker)
{
    const QString folder = core::settings().root.GSHISTORYPATH;
    QFile f(folder + QStringLiteral("/blob.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Fills the folder up to 1,572,864 bytes, which is 1.5 times 1,048,576 and must be shown as
    // "1.500". With a database of 40,960 bytes, for example, the file gets 1,531,904.
    f.write(QByteArray(1572864 - int(QFileInfo(folder + QStringLiteral("/SearchHistory.db")).size()), 'x'));
    f.close();
    {
        CSearchHistoryInfoDlg dialog(12345);
        // Runs as soon as the dialog's own event loop starts, when the walk over the folder may
        // still be going on. The timer is tied to the dialog and goes with it.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.OnExit(); });
        dialog.DoModal();
        EXPECT_EQ(dialog.CountText(), QStringLiteral("12,345"));
        EXPECT_EQ(dialog.PathText(), folder);
        // Only the ending is compared, because the walk may have been cut short at any figure.
        EXPECT_TRUE(dialog.UsedText().endsWith(QStringLiteral("  MB  ")));
        // Once DoModal() has returned the worker must be finished, since the dialog is destroyed
        // at the end of this block.
        EXPECT_TRUE(dialog.Worker()->HasEnded());
    }
    {
        CSearchHistoryInfoDlg dialog(0);
        dialog.OnInitDialog();
        // State 3 is reached when the walk is over; the used space is final only then.
        ASSERT_TRUE(platform::waitUntil([&dialog] { return dialog.WalkState() == 3; }, 5s));
        EXPECT_EQ(dialog.UsedText(), QStringLiteral("1.500  MB  "));
        EXPECT_EQ(dialog.CountText(), QStringLiteral("0"));
        render(&dialog, QStringLiteral("info_dialog"));
        dialog.OnExit(); // after the walk: at once
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}


TEST_F(SearchWorkspaceTest, KeywordsOfAClusteredSearchOpenTheirTabsAndTheWorkspaceRenders)
{
    // Every page with addresses of its own: enough rows to cluster.
    for (auto* s : {google.get(), yahoo.get(), bing.get()}) {
        const std::string body = s == google.get() ? page("google_web.html")
                               : s == yahoo.get()  ? page("yahoo_web.html")
                                                   : page("bing_web.html");
        const std::string mark = s == google.get() ? "g" : s == yahoo.get() ? "y" : "m";
        // One counter per server, shared by its three paths, so that every answer gets a new
        // number. The handlers hold it by shared pointer because they outlive this loop, and it is
        // atomic because requests may be answered side by side.
        auto counter = std::make_shared<std::atomic<int>>(0);
        for (const char* p : {"/search", "/search/web", "/s"})
            s->on("GET", p, [=](const RecordedRequest&) {
                ScriptedResponse r;
                r.contentType = "text/html";
                r.body = body;
                const std::string tag = "example" + mark + std::to_string(++*counter);
                // Swaps the 7 letters of "example" before each dot for the tag, then steps over
                // the tag and the dot. The first server's first answer turns "example.com" into
                // "exampleg1.com", so the engines no longer return the same addresses and those
                // rows aren't merged.
                for (size_t at = 0; (at = r.body.find("example.", at)) != std::string::npos; at += tag.size() + 1)
                    r.body.replace(at, 7, tag);
                return r;
            });
    }
    web()->ResultsCombo()->setCurrentIndex(0); // 10 an engine
    typeAndEnter(QStringLiteral("zemtu"));
    ASSERT_TRUE(waitEnd());
    ASSERT_GE(mainTab()->Model().RowCount(), 20);
    // The pane over a cluster list of its own making: a cluster with rows and a sub-keyword,
    // and one without a result list that is the query itself.
    search::SearchClusterList list;
    watch::PAT_CLUSTER guide;
    guide.text = QStringLiteral("Guide");
    guide.ids = {0, 1, 999}; // 999 names no row: skipped
    watch::PAT_CLUSTER sub;
    sub.text = QStringLiteral("feeds");
    sub.ids = {1};
    guide.next.push_back(sub);
    watch::PAT_CLUSTER query;
    query.text = QStringLiteral("ZEMTU");
    query.ids = {-1};
    list.clusters = {guide, query};
    workspace->Keywords()->ReloadFromClusters(search::GetClusterList());
    // Adds its entries behind those already in the pane: "Guide" is then the last but one and the
    // query the last. The positions below count from the end for that reason.
    workspace->Keywords()->FillFromClusters(list);
    QTreeWidget* keywords = workspace->Keywords()->Tree();
    const int before = keywords->topLevelItemCount();
    ASSERT_GE(before, 2);
    // The total counts both levels. The three entries made here, "Guide", its "feeds" and the
    // query, add 3 to it.
    EXPECT_EQ(search::GetClusterList().m_nKeywordTotal, [&] {
        int n = 0;
        for (int i = 0; i < keywords->topLevelItemCount(); ++i)
            n += 1 + keywords->topLevelItem(i)->childCount();
        return n;
    }());
    QTreeWidgetItem* guideItem = keywords->topLevelItem(before - 2);
    keywords->setCurrentItem(guideItem);
    ASSERT_EQ(reports()->TabCount(), 2);
    // Three numbers were given but 999 names no row, so two rows remain.
    EXPECT_EQ(reports()->ReportAt(1)->Model().RowCount(), 2);
    EXPECT_EQ(reports()->Tabs()->tabText(1), QStringLiteral("+Guide (2)"));
    keywords->setCurrentItem(guideItem->child(0));
    ASSERT_EQ(reports()->TabCount(), 3);
    EXPECT_EQ(reports()->Tabs()->tabText(2), QStringLiteral("+Guide+feeds (1)"));
    keywords->setCurrentItem(keywords->topLevelItem(before - 1)); // the query: the main tab
    EXPECT_EQ(reports()->TabCount(), 3);
    EXPECT_EQ(reports()->Tabs()->currentIndex(), 0);
    // The selection was on another entry in between. Setting the current item to itself would
    // report no change, and nothing would be tested.
    keywords->setCurrentItem(guideItem); // again: its tab is selected, no second one
    EXPECT_EQ(reports()->TabCount(), 3);
    EXPECT_EQ(reports()->Tabs()->currentIndex(), 1);
    reports()->Tabs()->setCurrentIndex(0);
    reports()->OnSaveToHistory();

    // The workspace as a person sees it: results, keywords, related searches, history.
    QWidget shot;
    auto* grid = new QGridLayout(&shot);
    // The panes are lent to a widget that lives only in this function. They must go back to the
    // frame before it ends, or they would be destroyed with it while the workspace still uses
    // them.
    QWidget* panes[] = {web(), reports(), workspace->Keywords(), workspace->Related(), workspace->History()};
    for (QWidget* w : panes)
        w->setParent(&shot);
    grid->addWidget(web(), 0, 0, 2, 1);
    grid->addWidget(reports(), 0, 1, 1, 3);
    grid->addWidget(workspace->History(), 1, 1);
    grid->addWidget(workspace->Keywords(), 1, 2);
    grid->addWidget(workspace->Related(), 1, 3);
    // setParent() hides a widget, so each pane has to be shown again.
    for (QWidget* w : panes)
        w->show();
    workspace->History()->Tree()->expandAll();
    keywords->expandAll();
    render(&shot, QStringLiteral("workspace"), {1100, 720});
    for (QWidget* w : panes)
        w->setParent(frame.get());

    // The engine failure box as the user sees it.
    coreui::CBasicDialog box;
    box.SetStyle(4);
    box.SetTitle(QStringLiteral("%1 - %2").arg(LoadText(6012), QStringLiteral("bing")));
    box.SetContent(LoadText(6548));
    // Set before DoModal(), which returns only when the box is closed. After 300 ms the box is
    // painted; the picture is taken and OK is pressed, or the box is closed if it has no such
    // button, so the test can't hang here.
    QTimer::singleShot(300, &box, [&box] {
        box.grab().save(shotsFolder() + QStringLiteral("/search_failure_box.png"));
        if (QAbstractButton* ok = box.button(core::IDC_BASICDIALOG_OK))
            ok->click();
        else
            box.close();
    });
    box.DoModal();
}
