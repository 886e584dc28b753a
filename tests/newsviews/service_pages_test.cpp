// The browser pane's service pages against a loopback HTTPS server (nginx with a test CA in
// front of a recording server; WebEngine trusts the CA through the temporary home's NSS
// database): with consent the forms arrive in order, escaped, as POST bodies; without it nothing
// that identifies the installation leaves; the network test, https and once-per-run rules.
#include "core/settings.h"
#include "core/shared_utils.h"
#include "ui/command_bars.h"
#include "news/rss_folders.h"
#include "newsviews/member_service_link.h"
#include "newsviews/view_history.h"
#include "tests/newsviews/item_view_fixture.h"
#include "tests/support/fake_program.h"
#include "tests/support/loopback_http.h"
#include "tests/support/test_ca.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QProcess>
#include <QUrlQuery>

using namespace newsviews;
using testsupport::RecordedRequest;

namespace {

// Names in the order in which they stand in the body, so that a comparison with a list checks
// order as well as presence. A field with an empty value is still listed; empty parts between two
// ampersands are not.
QStringList fieldNames(const std::string& body)
{
    QStringList out;
    for (const QString& part : QString::fromStdString(body).split(QLatin1Char('&'), Qt::SkipEmptyParts))
        out << part.section(QLatin1Char('='), 0, 0);
    return out;
}

// The value is everything after the first equals sign, with percent escapes decoded but a plus
// sign left as it is. A field that is missing gives <absent>, which keeps it apart from one sent
// empty, such as rsstitle= on the tips page.
QString field(const std::string& body, const QString& name)
{
    for (const QString& part : QString::fromStdString(body).split(QLatin1Char('&'))) {
        if (part.section(QLatin1Char('='), 0, 0) == name)
            return QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 1).toLatin1());
    }
    return QStringLiteral("<absent>");
}

// False when the program cannot be started, crashes, exits with another code than 0 or takes
// longer than 20 seconds.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Requests travel from the browser pane over TLS to nginx, which passes them on in plain HTTP to
// the recording server, where the tests read them. The settings are shared by the whole process,
// so each test changes them after keeping a copy and TearDown puts the copy back.
class ServicePagesTest : public itemviewtest::ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        // A skip in the base class returns from its own SetUp alone, so it has to be looked for
        // here before anything is built on top of it.
        if (IsSkipped())
            return;
        if (testsupport::findProgram(QStringLiteral("certutil")).isEmpty())
            GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
        ASSERT_TRUE(tlsFolder.isValid());
        // The browser engine reads the trusted authorities once a process, at its first check:
        // every test of the process serves a certificate of the same authority.
        static testsupport::SharedFolder caFolder;
        static testsupport::TestCa suiteCa(caFolder.path());
        // The certificate names the IP address that base() uses, as the engine compares the two.
        // Being static, the authority and its certificate are made once, and the folder is
        // declared first because the files lie in it.
        static const bool issued = suiteCa.ok() && suiteCa.issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")});
        ca = &suiteCa;
        if (!ca->ok())
            GTEST_SKIP() << "no test CA: " << ca->error().toStdString();
        ASSERT_TRUE(issued);
        // The engine reads the user's NSS database when it first checks a certificate.
        const QString db = QStringLiteral("sql:") + home().home() + QStringLiteral("/.pki/nssdb");
        // certutil creates the database files but needs the folder to exist. The first call makes
        // an empty database, the second adds the authority; C in the first trust field makes it an
        // issuer trusted for TLS servers, and the two empty fields give no trust for mail or code
        // signing.
        ASSERT_TRUE(QDir().mkpath(home().home() + QStringLiteral("/.pki/nssdb")));
        ASSERT_TRUE(run(QStringLiteral("certutil"), {QStringLiteral("-d"), db, QStringLiteral("-N"), QStringLiteral("--empty-password")}));
        ASSERT_TRUE(run(QStringLiteral("certutil"), {QStringLiteral("-d"), db, QStringLiteral("-A"), QStringLiteral("-t"),
                                                     QStringLiteral("C,,"), QStringLiteral("-n"), QStringLiteral("zemtu test"),
                                                     QStringLiteral("-i"), ca->caPem()}));
        tlsPort = testsupport::freeLoopbackPort();
        const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;\n"
                                              "    location / { proxy_pass http://127.0.0.1:%4; } }\n")
                                   .arg(tlsPort)
                                   .arg(ca->certPem(QStringLiteral("server")), ca->keyPem(QStringLiteral("server")))
                                   .arg(echo.port());
        if (!tlsNginx.start(tlsFolder, blocks, tlsPort))
            GTEST_SKIP() << "nginx cannot run here: " << tlsNginx.error().toStdString();
        const testsupport::ScriptedResponse page{200, "text/html", {}, "<html><body>service page</body></html>"};
        // Every service path answers both methods with the same text. Whether a page was posted or
        // fetched is thus judged from the recorded request, and the text on screen merely tells
        // that a service page has arrived.
        for (const char* path : {"/newtopics/showevent.jsp", "/newtopics/tipsevent.jsp", "/svchome.jsp", "/share/share.jsp", "/"}) {
            echo.on("POST", path, page);
            echo.on("GET", path, page);
        }
        // The copy is taken before the overrides below, and base() is usable by now because the
        // port has been chosen.
        saved = core::settings();
        core::settings().root.GSRVDOMAIN = base();
        core::settings().root.GUSECOUNT = 7;
        core::settings().general.SendUsageData = 1;
    }
    void TearDown() override
    {
        // The host function set by a test may capture the fixture, so it is removed before the
        // fixture goes away.
        SetMemberServiceHost({});
        // A skipped test has not filled the copy, and writing it back would replace the settings
        // with default ones.
        if (!IsSkipped())
            core::settings() = saved;
        tlsNginx.stop();
        ItemViewTest::TearDown();
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort); }
    // What the pages asked for; the engine's own favicon fetches aside.
    std::vector<RecordedRequest> requests() const
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : echo.requests())
            if (r.path != "/favicon.ico")
                out.push_back(r);
        return out;
    }
    // Waits for at least n requests and so cannot show that there was no further one. Where that
    // matters the tests let some time pass and then compare the exact size.
    bool waitRequests(size_t n) { return itemviewtest::waitFor([&] { return requests().size() >= n; }); }
    bool waitShown(const QString& text)
    {
        return itemviewtest::waitFor([&] { return !page()->isLoading() && bodyText().contains(text); });
    }

    testsupport::SharedFolder tlsFolder;
    testsupport::TestCa* ca = nullptr;
    testsupport::NginxServer tlsNginx;
    testsupport::LoopbackHttpServer echo;
    int tlsPort = 0;
    core::Settings saved;
};

} // namespace

TEST_F(ServicePagesTest, WithConsentTheFormsArriveInOrderEscapedAndWithoutAQuery)
{
    news::RSSFolders node;
    // Holds the characters that break a form when left unescaped: ampersand, equals sign, space,
    // plus and percent, along with letters outside ASCII. As field() does not turn a plus into a
    // space, the title comes back intact only if spaces were sent as percent escapes.
    const QString title = QStringLiteral("Tom & Jerry = best news \u00e9\u4e2d+%");
    node.SetTitle(title);
    browser->ShowEventPage(&node);
    ASSERT_TRUE(waitRequests(1));
    ASSERT_TRUE(waitShown(QStringLiteral("service page")));
    RecordedRequest r = requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/newtopics/showevent.jsp");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(fieldNames(r.body), (QStringList{"internalcode", "language_os", "language_gui", "guitab", "rsstitle", "bundlecode", "usecount"}));
    EXPECT_EQ(field(r.body, QStringLiteral("rsstitle")), title);
    EXPECT_NE(r.body.find("%26"), std::string::npos);
    EXPECT_EQ(r.body.find(' '), std::string::npos);
    EXPECT_EQ(field(r.body, QStringLiteral("guitab")), QStringLiteral("RR"));
    EXPECT_EQ(field(r.body, QStringLiteral("usecount")), QStringLiteral("7"));
    EXPECT_EQ(field(r.body, QStringLiteral("language_os")), core::GetOSLanguageParam());
    // The news frame posts on every folder selection, but not while the service's page shows.
    browser->ShowEventPage(&node);
    // An absent request cannot be waited for, so the test gives a second post half a second to
    // turn up before it counts.
    itemviewtest::settleFor(500);
    EXPECT_EQ(requests().size(), 1u);
    // Tips always post; rsstitle is empty there.
    browser->ShowTipsPage();
    ASSERT_TRUE(waitRequests(2));
    r = requests().at(1);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/newtopics/tipsevent.jsp");
    EXPECT_EQ(field(r.body, QStringLiteral("rsstitle")), QString());
    // Service Home, the toolbar's 32834.
    browser->GetCommandBars()->Execute(CViewWebBrowser::ID_SERVICE_HOME);
    ASSERT_TRUE(waitRequests(3));
    r = requests().at(2);
    EXPECT_EQ(r.target, "/svchome.jsp");
    EXPECT_EQ(fieldNames(r.body), (QStringList{"internalcode", "bundlecode", "language_os", "language_gui", "guitab"}));
    // Share waits for the online client's host, then goes over https with the caller's query.
    browser->ShowSharePage(QStringLiteral("mediaType=Link&title=a%26b"));
    itemviewtest::settleFor(300);
    EXPECT_EQ(requests().size(), 3u);
    // The host is supplied by a function that is set while the test runs, and the same share call
    // that sent nothing before now goes through. BuildServiceUrl shows the address that results
    // from it.
    SetMemberServiceHost([this] { return QStringLiteral("127.0.0.1:%1").arg(tlsPort); });
    EXPECT_EQ(BuildServiceUrl(QStringLiteral("/share/share.jsp"), true), base() + QStringLiteral("/share/share.jsp"));
    browser->ShowSharePage(QStringLiteral("mediaType=Link&title=a%26b"));
    ASSERT_TRUE(waitRequests(4));
    r = requests().at(3);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/share/share.jsp");
    // The caller's query is already escaped and becomes the body unchanged; escaping it again
    // would turn a%26b into a%2526b.
    EXPECT_EQ(r.body, "mediaType=Link&title=a%26b");
}

TEST_F(ServicePagesTest, WithoutConsentTheEventPageIsOursAndTipsAreAPlainGet)
{
    core::settings().general.SendUsageData = 0;
    news::RSSFolders node;
    node.SetTitle(QStringLiteral("My folder"));
    browser->ShowEventPage(&node);
    ASSERT_TRUE(waitShown(QStringLiteral("Welcome to Zemtu")));
    EXPECT_EQ(page()->url().toString(), CViewWebBrowser::WriteOfflinePage(FRAME_NEWS, CViewWebBrowser::OFFLINE_NO_CONSENT));
    EXPECT_TRUE(requests().empty());
    // The offline page runs nothing and loads nothing from elsewhere.
    EXPECT_EQ(evalInPage(QStringLiteral("document.scripts.length + document.images.length + document.links.length")).toInt(), 0);
    render(QStringLiteral("service_offline_page"));
    browser->ShowTipsPage();
    ASSERT_TRUE(waitRequests(1));
    EXPECT_EQ(requests().at(0).method, "GET");
    // The recorded target includes any query, so equality with the bare path shows that no form
    // field was moved into the address.
    EXPECT_EQ(requests().at(0).target, "/newtopics/tipsevent.jsp");
    EXPECT_TRUE(requests().at(0).body.empty());
    browser->OnServiceHome();
    ASSERT_TRUE(waitRequests(2));
    EXPECT_EQ(requests().at(1).method, "GET");
    EXPECT_EQ(requests().at(1).target, "/svchome.jsp");
}

TEST_F(ServicePagesTest, NetworkHttpsAndOncePerRunDecideWhatIsShown)
{
    int asked = 0;
    QList<bool> answers;
    // Stands in for the network test. Scripted answers are used up in order and an empty list
    // means the network is up, while asked counts how often the program inquired.
    platform::setNetworkAliveTest([&](std::uint32_t*) {
        ++asked;
        return answers.isEmpty() ? true : answers.takeFirst();
    });
    const QString offline = CViewWebBrowser::WriteOfflinePage(FRAME_NEWS, CViewWebBrowser::OFFLINE_NO_NETWORK);
    const QString noService = CViewWebBrowser::WriteOfflinePage(FRAME_NEWS, CViewWebBrowser::OFFLINE_NO_SERVICE);
    const auto shows = [this](const QString& url) {
        return itemviewtest::waitFor([&] { return !page()->isLoading() && page()->url().toString() == url; });
    };
    // The cases run in order and build on each other: posts is the running total of the test, and
    // the http domain set by the fifth case is still in force in the sixth.
    struct Case {
        const char* name;
        QList<bool> network;
        std::function<void()> act;
        QString shown; // empty: a service page
        size_t posts;  // requests the server saw by then
    };
    // Two failed checks in a row count as down, so {false, false} gives the offline page with 0
    // posts, while {false, true} lets the event page through and brings the total to 1. It stays
    // at 1 for all later cases, because none of them may post.
    std::vector<Case> cases = {
        {"down twice: offline page", {false, false}, [&] { browser->ShowEventPage(); }, offline, 0},
        {"down once only counts as up", {false, true}, [&] { browser->ShowEventPage(); }, QString(), 1},
        {"post with the network down: error page", {false, false},
         [&] { browser->PostServicePage(base() + QStringLiteral("/svchome.jsp"), "a=1", false); }, shell::ErrorPageUrl(), 1},
        {"service home down: offline page", {false, false}, [&] { browser->OnServiceHome(); }, offline, 1},
        {"not https: nothing posted", {},
         [&] {
             core::settings().root.GSRVDOMAIN = QString::fromStdString(echo.baseUrl());
             browser->ShowEventPage();
         },
         noService, 1},
        {"post to http refused", {},
         [&] { browser->PostServicePage(QString::fromStdString(echo.url("/svchome.jsp")), "a=1", false); }, noService, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers = c.network;
        asked = 0;
        c.act();
        if (c.shown.isEmpty())
            EXPECT_TRUE(waitShown(QStringLiteral("service page")));
        else
            EXPECT_TRUE(shows(c.shown));
        // Both scripted answers must have been used: a first failure leads to one second try. The
        // cases without a script leave the number of checks open.
        if (!c.network.isEmpty()) {
            EXPECT_EQ(asked, 2);
        }
        EXPECT_EQ(requests().size(), c.posts);
    }
    core::settings().root.GSRVDOMAIN = base();

    // The search and library frames show the event page once per run.
    for (int kind : {FRAME_SEARCH, FRAME_LIBRARY}) {
        SCOPED_TRACE(kind);
        echo.clearRequests();
        // The flag belongs to the test and the pane keeps a pointer to it, so the pane is deleted
        // at the end of the loop body, before the flag goes out of scope.
        bool shownThisRun = false;
        auto* pane = new CViewWebBrowser(kind, frame.get());
        shell::CreatePaneView(pane, frame.get());
        pane->SetEventPageOnceFlag(&shownThisRun);
        pane->ShowEventPage();
        // A pane never drawn gets its control when asked for: the page it held back goes then.
        EXPECT_FALSE(pane->GetWebView()->HasBrowser());
        pane->GetWebView()->Browser();
        ASSERT_TRUE(waitRequests(1));
        EXPECT_EQ(field(requests().at(0).body, QStringLiteral("guitab")), kind == FRAME_SEARCH ? QStringLiteral("MS") : QStringLiteral("DC"));
        // Leaves the service's page first. Otherwise the rule against posting while that page
        // shows could hold back the second call, and the once-per-run flag would not be what is
        // tested.
        pane->GetWebView()->Browser()->navigate(QUrl(QStringLiteral("about:blank")));
        itemviewtest::settleFor(300);
        pane->ShowEventPage();
        itemviewtest::settleFor(500);
        EXPECT_EQ(requests().size(), 1u);
        EXPECT_TRUE(shownThisRun);
        delete pane;
    }
}

TEST_F(ServicePagesTest, TheDesktopBrowserGetsTheBareAddressNeverTheForm)
{
    // Takes the place of xdg-open and records its arguments, so no real browser is started. The
    // single argument expected is the address, which shows that the form data given to
    // PostServicePage was not handed on.
    testsupport::FakeProgram opener(QStringLiteral("xdg-open"));
    browser->PostServicePage(base() + QStringLiteral("/svchome.jsp"), "internalcode=abc&guitab=RR", true);
    ASSERT_TRUE(opener.waitForRuns(1));
    EXPECT_EQ(opener.runs().at(0), QStringList{base() + QStringLiteral("/svchome.jsp")});
    itemviewtest::settleFor(300);
    EXPECT_TRUE(requests().empty());
}
