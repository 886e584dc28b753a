// The browser pane of the News frame over a fresh news store with the database thread, our URL
// scheme installed, and item pages served by a loopback nginx that logs every request.
#pragma once

#include "news/news_operations.h"
#include "newsviews/browser_controller.h"
#include "newsviews/text_generator.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/sysinfo.h"
#include "tests/newsviews/list_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace itemviewtest {

using testsupport::waitFor;

// Lets the page run whatever it would run for a while.
inline void settleFor(int ms)
{
    // There is no condition to wait for, so the time given is the length of the watch: tests call
    // this before they assert that something did not happen.
    testsupport::runEventsFor(ms);
}

// A derived test writes its pages below site/, calls startServer, inserts items that link to
// url(), and then opens them with show. The fixture plays the part of the news list: its viewMode
// and filterWords fields answer the links that the pane and the controllers would otherwise have
// to a list.
class ItemViewTest : public listtest::ListStoreTest {
protected:
    // GTEST_SKIP and the ASSERT macros leave just this function, so a derived SetUp has to test
    // IsSkipped() and HasFatalFailure() before it goes on. TearDown runs even after an early
    // return here and may find no frame.
    void SetUp() override
    {
        ListStoreTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        // Pins the answer to "network is up", so the result does not depend on the machine's
        // connection. A test may replace it; TearDown puts an empty function back.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        shell::InstallZemtuSchemeHandler();
        // Chosen before nginx runs because url() writes the port into item links and page texts
        // that are made before startServer.
        port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(site.write(QStringLiteral("site/index.html"), "<html><body>home</body></html>"));
        ASSERT_TRUE(site.makeWritableFolder(QStringLiteral("nginx")));
        channelId = insertChannel(QStringLiteral("c"), 1);

        frame = std::make_unique<QWidget>();
        browser = new newsviews::CViewWebBrowser(newsviews::FRAME_NEWS, frame.get());
        shell::CreatePaneView(browser, frame.get());
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        newsviews::CViewWebBrowser::Links links;
        // The links read and write the fixture's fields at the time of the call, so a test can
        // change filterWords later and can read in viewMode what the controllers last set.
        links.viewMode = [this] { return viewMode; };
        links.setViewMode = [this](int m) { viewMode = m; };
        links.filterKeywords = [this] { return filterWords; };
        browser->SetLinks(links);
        controllers.frameKind = 0;
        newsviews::ControllerListLinks listLinks;
        listLinks.setViewMode = [this](int m) { viewMode = m; };
        newsviews::CreateBrowserControllers(controllers, listLinks, browser);
        // The pane gets the address of the member, so the set can be destroyed and filled again in
        // place, as the view-mode tests do, without telling the pane.
        browser->SetControllers(&controllers);
        frame->resize(900, 700);
        frame->show();
        QObject::connect(page(), &platform::web::WebPage::consoleMessage, page(),
                         [this](int, const QString& message, int, const QString&) { console << message; });
        // The pane's first page (about:blank) has loaded before an item is shown.
        ASSERT_TRUE(waitFor([this] { return !page()->isLoading() && page()->url().toString() == QLatin1String("about:blank"); }, 20000));
        QObject::connect(page(), &platform::web::WebPage::navigationRefused, page(),
                         [this](const QUrl& url) { refused << url.toString(); });
    }
    // Takes things down against the order of SetUp: the text generator gets up to 10 seconds to
    // finish, then the controllers go, then the frame with the pane in it, and the store last.
    void TearDown() override
    {
        newsviews::CTextGenerator::WaitForIdle(10000);
        newsviews::DestroyBrowserControllers(controllers);
        frame.reset();
        platform::setNetworkAliveTest({});
        ListStoreTest::TearDown();
    }

    // The server's root is the site folder, so a file written as site/a.html is served at
    // url("a.html"). On false, nginx.error() holds the reason.
    bool startServer()
    {
        const QString blocks = QStringLiteral("  types { text/html html htm; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        return nginx.start(site, blocks, port);
    }
    // The path is appended as it stands, so it may carry a query, as in "harbour.html?gone".
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    QString accessLog() const
    {
        QFile f(site.path(QStringLiteral("nginx/access.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The record is filled by the database thread's action and read straight after the call; the
    // store kind is set here by hand before the item is moved out.
    news::RSSNews readItem(int id)
    {
        news::RssNewsItemRecord r;
        r.newsId = id;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r);
        r.item.storeKind = news::RSS_STORE_NEWS;
        return std::move(r.item);
    }
    // Doubles single quotes for text that goes into an SQL literal: it's becomes it''s and is
    // stored as it's again.
    static QString sql(QString text) { return text.replace(QLatin1Char('\''), QLatin1String("''")); }

    // Shows the item in a mode and waits for the page to complete.
    bool show(int id, int mode)
    {
        // The mode comes first because it decides which controller is current, and that one shows
        // the item. Clearing the window text and paneNavigation drops what the previous page left
        // in the pane.
        newsviews::SelectBrowserMode(mode, controllers);
        view()->SetWindowText(QString());
        view()->paneNavigation = false;
        completed = false;
        auto c = QObject::connect(view(), &newsviews::CWebView::navigationDone, view(), [this] { completed = true; });
        const news::RSSNews item = readItem(id);
        controllers.current->ShowItem(item);
        // A completed about: page does not count, so the wait goes on until a real address is
        // shown.
        const bool ok = waitFor([this] { return completed && !view()->LocationUrl().startsWith(QLatin1String("about:")); });
        QObject::disconnect(c);
        return ok;
    }
    // A picture of the frame for a person to look at, in <build>/renders/.
    void render(const QString& name)
    {
        settleFor(300);
        const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        frame->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    static void renderWidget(QWidget* w, const QString& name)
    {
        const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The script's answer arrives through a callback, so events are run until it comes. With no
    // answer in 5 seconds the result is an invalid QVariant, which reads as an empty string or 0.
    QVariant evalInPage(const QString& script)
    {
        QVariant result;
        bool done = false;
        view()->Browser()->runInAppWorld(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        waitFor([&] { return done; }, 5000);
        return result;
    }
    QString bodyText() { return evalInPage(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }

    newsviews::CWebView* view() const { return browser->GetWebView(); }
    platform::web::WebPage* page() const { return view()->Browser()->webPage(); }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    int channelId = 0;
    int viewMode = 1;
    QString filterWords;
    bool completed = false;
    QStringList console;
    QStringList refused;
    std::unique_ptr<QWidget> frame;
    newsviews::CViewWebBrowser* browser = nullptr;
    newsviews::BrowserControllerSet controllers;
};

} // namespace itemviewtest
