// The item view in its three modes against a loopback nginx: an ordinary item, and a hostile
// one whose every payload would set the title, log to the console and fetch a beacon.
#include "core/internet_cookies.h"
#include "core/language_manager.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "tests/newsviews/item_view_fixture.h"
#include "tests/support/render_checks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QWebEngineLoadingInfo>
#include <QPushButton>

namespace {

using itemviewtest::ItemViewTest;
using itemviewtest::settleFor;
using itemviewtest::waitFor;

// Script that leaves three traces if it runs: a changed title, a console line and a request. The
// name tells which payload it was; "js" logs "PAYLOAD js" and fetches the beacon address followed
// by /js. It uses single quotes throughout, so it can stand inside a double-quoted attribute.
QString payload(const QString& beaconUrl, const QString& name)
{
    return QStringLiteral("document.title='PWNED';console.log('PAYLOAD %1');fetch('%2/%1')").arg(name, beaconUrl);
}

// A page with a script, event handlers, a javascript: link, an iframe and a meta refresh.
QString hostileBody(const QString& beacon)
{
    // Each way to run script carries a payload of its own name, except that click and mouse-over
    // share "handler". The frame, object and form point at the beacon, so loading or sending one
    // shows in the server's log. The two paragraphs are ordinary prose for the text view to find,
    // and "fishing fleet" in them is the mark the tests look for. The strings go to one arg call,
    // which fills the places in a single pass and does not look for place marks inside the
    // payloads.
    return QStringLiteral("<script>%1</script>"
                          "<div onclick=\"%2\" onmouseover=\"%2\"><p>Quiet harbour towns reported calm weather all week, "
                          "and the fishing fleet went out every morning before dawn to the grounds beyond the cape.</p>"
                          "<p>Quiet harbour towns expect the same calm weather next week, the coast guard said on Monday, "
                          "while the fleet prepares for the autumn season.</p></div>"
                          "<img src=\"x\" onerror=\"%3\">"
                          "<a id=\"js\" href=\"javascript:%4\">more</a>"
                          "<iframe src=\"%5/iframe\"></iframe>"
                          "<object data=\"%5/object\"></object>"
                          "<form action=\"%5/form\"><input name=q></form>")
        .arg(payload(beacon, QStringLiteral("script")), payload(beacon, QStringLiteral("handler")),
             payload(beacon, QStringLiteral("onerror")), payload(beacon, QStringLiteral("js")), beacon);
}

// Offers the same hostile content by three routes: as a page on the server, as an item's
// description, and as a stored copy. The item itemId leads to the first two, storedId to the
// third. Each test step opens one route and then calls expectInert.
class HostileItem : public ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // No file is written under this path, but a request for it still lands in the access log,
        // which is what the checks read.
        beacon = url(QStringLiteral("beacon"));
        // The title as the feed gave it decodes to an image element with an error handler.
        title = QStringLiteral("<img src=x onerror=\"%1\"> Quiet harbour towns").arg(payload(beacon, QStringLiteral("title")));
        // The title is escaped here, so the page's title element decodes to exactly the text in
        // the title field, and expectInert can compare the two. The base address lies under the
        // beacon as well: a relative source such as "x" resolved against it would be requested
        // from /beacon/base/x and be seen in the log.
        const QString page = QStringLiteral("<html><head><title>%1</title>"
                                            "<meta http-equiv=\"refresh\" content=\"0;url=%2/refresh\">"
                                            "<base href=\"%2/base/\"></head><body onload=\"%3\">%4</body></html>")
                                 .arg(title.toHtmlEscaped(), beacon, payload(beacon, QStringLiteral("onload")), hostileBody(beacon));
        ASSERT_TRUE(site.write(QStringLiteral("site/item.html"), page.toUtf8()));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        Item item;
        // The payload is full of single quotes, so title and description are doubled for SQL; what
        // is stored is the plain text again.
        item.title = sql(title);
        item.link = url(QStringLiteral("item.html"));
        // The description has its own refresh in front of the body, so the summary is tested
        // against being moved away as well.
        item.desc = sql(QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">").arg(beacon) + hostileBody(beacon));
        itemId = insertNews(channelId, item);
        // The second item differs from the first in its preload flag and in having a stored page,
        // inserted below under its id.
        item.preload = 1;
        storedId = insertNews(channelId, item);
        insertPage(storedId, page.toUtf8());
    }

    // Checks that nothing in the page shown has acted. The console lines and the access log are
    // not cleared between calls, so a trace left late by an earlier mode still fails a later
    // check; the mode name in the trace tells where it was noticed.
    void expectInert(const char* mode, const QString& expectedUrlPart)
    {
        SCOPED_TRACE(mode);
        // A refresh after 0 seconds, an error handler or a fetch needs a moment to act, so the
        // checks wait before they look for its absence.
        settleFor(1500);
        // A payload that ran would have replaced the title with PWNED.
        EXPECT_EQ(view()->Browser()->title(), title);
        for (const QString& line : console)
            EXPECT_FALSE(line.contains(QLatin1String("PAYLOAD"))) << line.toStdString();
        // One search covers the payload fetches, the refresh, the frame, the object, the form and
        // the base address, since they all lie under /beacon.
        EXPECT_FALSE(accessLog().contains(QLatin1String("/beacon"))) << accessLog().toStdString();
        // A refresh or a followed link would have changed the address, even if the request had
        // failed.
        EXPECT_TRUE(view()->LocationUrl().contains(expectedUrlPart)) << view()->LocationUrl().toStdString();
    }

    QString beacon;
    QString title;
    int itemId = 0;
    int storedId = 0;
};

// Goes through the stored copy, the summary and the text view in turn. In each, the content has to
// be readable and the page inert, so an empty page does not pass for a harmless one.
TEST_F(HostileItem, RunsNothingInStoredCopySummaryAndText)
{
    // Full page from the stored copy, on our scheme.
    ASSERT_TRUE(show(storedId, newsviews::BROWSER_MODE_FULL_PAGE));
    expectInert("stored copy", QStringLiteral("zemtu://store/news/%1").arg(storedId));
    render(QStringLiteral("item_view_hostile_full_page"));
    // The javascript: link is refused rather than run.
    evalInPage(QStringLiteral("document.getElementById('js').click()"));
    settleFor(500);
    expectInert("stored copy, link clicked", QStringLiteral("zemtu://store/news/"));

    // The summary: title and link as text, the description without what could run.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_DESCRIPTION));
    // The template counts as complete before its fields are sure to be filled, so title and text
    // are waited for separately.
    ASSERT_TRUE(waitFor([this] { return view()->Browser()->title() == title && bodyText().contains(QLatin1String("fishing fleet")); }))
        << view()->Browser()->title().toStdString() << " at " << view()->LocationUrl().toStdString() << " / " << bodyText().toStdString();
    expectInert("summary", QStringLiteral("HtmlPage01.htm?newsid=%1&type=1").arg(itemId));
    render(QStringLiteral("item_view_hostile_summary"));
    const QString summary = bodyText();
    // The title contains an image tag. Finding the whole string in the visible text shows that it
    // went in as text; parsed as markup, the tag would be missing from innerText.
    EXPECT_TRUE(summary.contains(title)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("fishing fleet")));
    // Counts in the finished document the elements and attributes that hostileBody and the refresh
    // bring along. The checks above show that nothing ran; this one shows that nothing is left
    // that could run on a later click.
    EXPECT_EQ(evalInPage(QStringLiteral("document.querySelectorAll('script,iframe,object,form,base,meta[http-equiv=refresh],"
                                        "[onerror],[onclick],[onmouseover],a[href^=javascript]').length")).toInt(),
              0);

    // The text view: the page downloaded and reduced to its main text.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_TEXT));
    // The text is made from the page at the item's link, which has to be downloaded first, hence
    // the longer limit of 30 seconds.
    ASSERT_TRUE(waitFor([this] { return bodyText().contains(QLatin1String("fishing fleet")); }, 30000)) << bodyText().toStdString();
    expectInert("text", QStringLiteral("HtmlPage02.htm?id=%1&type=1").arg(itemId));
    render(QStringLiteral("item_view_hostile_text"));
}

// An item whose parts can be told apart: the item's title ends in "& views" while the page's title
// is plain "Harbour news", and the description has "New pier" where the page writes "new pier". A
// test can thus tell whether a text came from the store or from the server.
class OrdinaryItem : public ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString page = QStringLiteral(
            "<html><head><meta charset=\"utf-8\"><title>Harbour news</title></head><body><h1>Harbour news</h1>"
            "<p>The harbour of the old town opened its new pier on Saturday, and hundreds of visitors walked out "
            "over the water to see the boats come in with the evening tide.</p>"
            "<p>The harbour master said the pier would stay open every day of the summer, from early morning "
            "until the last ferry had left.</p></body></html>");
        ASSERT_TRUE(site.write(QStringLiteral("site/harbour.html"), page.toUtf8()));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        Item item;
        item.title = QStringLiteral("Harbour news & views");
        item.link = url(QStringLiteral("harbour.html"));
        // Holds markup on purpose: the summary has to keep the bold element, while the ampersand
        // in the title has to come through as plain text.
        item.desc = QStringLiteral("<b>New pier</b> opened");
        itemId = insertNews(channelId, item);
    }
    int itemId = 0;
};

// One long walk in which later steps rest on earlier ones. The text view must come right before
// the full page, because that order makes the history in which Back leads to the text template.
// The highlight and find steps then work on the full page.
TEST_F(OrdinaryItem, ShowsInItsThreeModesAndBackReturns)
{
    // The text size the main window keeps in its cookie of local pages reaches our templates.
    ASSERT_TRUE(core::SetInternetCookie(QStringLiteral("TFS"), QStringLiteral("4"), QStringLiteral("file:///"), 365));
    // Summary: the template filled.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_DESCRIPTION));
    // The ampersand has to arrive as a single character; a title escaped once too often would read
    // "&amp;".
    ASSERT_TRUE(waitFor([this] { return view()->Browser()->title() == QLatin1String("Harbour news & views"); }))
        << view()->Browser()->title().toStdString() << " at " << view()->LocationUrl().toStdString() << " / " << bodyText().toStdString();
    ASSERT_TRUE(waitFor([this] {
        // Looks for the bold element itself and not for its text, so a description put in as plain
        // text does not pass. The script gives an empty string until the field is filled, which
        // keeps the wait going.
        return evalInPage(QStringLiteral("(function(){var b=document.querySelector('#ZT_Des01 b');return b?b.textContent:'';})()")).toString() ==
               QLatin1String("New pier");
    }, 5000));
    EXPECT_EQ(evalInPage(QStringLiteral("document.querySelector('#ZT_Link01 a').href")).toString(), url(QStringLiteral("harbour.html")));
    // The test does not set this field. The value came through the setViewMode link when show()
    // selected the mode.
    EXPECT_EQ(viewMode, newsviews::BROWSER_MODE_DESCRIPTION);
    // The value 4 put in the TFS cookie, before the template was loaded, arrives as a root font
    // size of 150%. It is polled because it may be applied after the page has completed.
    EXPECT_TRUE(waitFor([this] { return evalInPage(QStringLiteral("document.documentElement.style.fontSize")).toString() == QLatin1String("150%"); }, 5000));
    render(QStringLiteral("item_view_summary"));

    // Text only: the waiting page, then the main text.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_TEXT));
    // The comparison is case-sensitive. The small n is found in the served page and not in the
    // item's description, so a match shows that the page was downloaded.
    ASSERT_TRUE(waitFor([this] { return bodyText().contains(QLatin1String("new pier")); }, 30000)) << bodyText().toStdString();
    EXPECT_EQ(viewMode, newsviews::BROWSER_MODE_TEXT);
    render(QStringLiteral("item_view_text"));

    // Full page: the link itself.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_FULL_PAGE));
    EXPECT_EQ(view()->LocationUrl(), url(QStringLiteral("harbour.html")));
    // This is the title of the served page, without the "& views" of the stored item.
    EXPECT_EQ(view()->Browser()->title(), QStringLiteral("Harbour news"));
    EXPECT_EQ(viewMode, newsviews::BROWSER_MODE_FULL_PAGE);
    render(QStringLiteral("item_view_full_page"));

    // Back returns to the text template, which switches the mode back; the browser is out of
    // sight while the template loads and shows again once it has.
    ASSERT_TRUE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_BACK));
    // Checked beforehand, so that the browser being out of sight during the load below is a real
    // change.
    EXPECT_TRUE(view()->Browser()->isVisible());
    // Back is no selection of an item, so show() cannot be used, and completion is watched by
    // hand. The flag is cleared before OnBack so that the full page's own completion does not
    // count.
    completed = false;
    QObject::connect(view(), &newsviews::CWebView::navigationDone, view(), [this] { completed = true; });
    bool hiddenWhileLoading = false;
    // Visibility has to be read at the moment the template's load starts: once the navigation is
    // done the browser is shown again, and a later look would find nothing.
    const auto watch = QObject::connect(page(), &QWebEnginePage::loadingChanged, page(), [&](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && info.url().toString().contains(QLatin1String("HtmlPage02.htm")))
            hiddenWhileLoading = !view()->Browser()->isVisible();
    });
    browser->OnBack();
    ASSERT_TRUE(waitFor([this] { return completed; }));
    QObject::disconnect(watch);
    EXPECT_TRUE(hiddenWhileLoading);
    EXPECT_TRUE(view()->Browser()->isVisible());
    EXPECT_TRUE(view()->LocationUrl().contains(QLatin1String("HtmlPage02.htm"))) << view()->LocationUrl().toStdString();
    // No call of SelectBrowserMode came before this. The controller was changed by the page that
    // Back returned to.
    EXPECT_EQ(controllers.current->mode, newsviews::BROWSER_MODE_TEXT);
    EXPECT_TRUE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD));

    // Highlighting the filter words adds spans and takes exactly those away again.
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_FULL_PAGE));
    // Set before HighlightKeywords, which gets the words through the filterKeywords link. The two
    // words are separated by a space.
    filterWords = QStringLiteral("Harbour pier");
    view()->HighlightKeywords();
    int harbour = 0;
    ASSERT_TRUE(waitFor([&] {
        bool done = false;
        // The count comes through a callback, so each round of the outer wait asks anew and runs
        // events for up to 2 seconds until the answer is there. The outer wait repeats this while
        // the spans are still being added.
        view()->Browser()->countHighlights(QStringLiteral("harbour"), [&](int n) { harbour = n; done = true; });
        waitFor([&] { return done; }, 2000);
        // The body has the word three times: in the heading, in "The harbour of the old town" and
        // in "The harbour master". The heading has a capital H and the search text a small one, so
        // case must not matter for the count to reach 3.
        return harbour == 3;
    }, 5000)) << harbour;
    browser->OnHighlightColor(); // off
    // Counts the spans by the attribute that marks them as highlights.
    ASSERT_TRUE(waitFor([&] { return evalInPage(QStringLiteral("document.querySelectorAll('span[data-zemtu-hl]').length")).toInt() == 0; }, 5000));
    // The served page has no span of its own. Finding none in the whole body shows that no wrapper
    // was left behind, not even one that has lost its mark.
    EXPECT_EQ(evalInPage(QStringLiteral("document.body.innerHTML.indexOf('<span')")).toInt(), -1);

    // Find in page: a match enables the buttons; a missing text says so.
    browser->OnFind();
    // The dialog exists once OnFind has been called; its address is checked because the steps
    // below use it directly.
    auto* find = view()->FindDialog();
    ASSERT_NE(find, nullptr);
    find->SetSearchText(QStringLiteral("ferry"));
    // Setting the text starts a search whose result comes later, so the button's state is waited
    // for. "ferry" is in the page's last sentence.
    ASSERT_TRUE(waitFor([&] { return find->NextButton()->isEnabled(); }, 5000));
    render(QStringLiteral("item_view_find_match"));
    const QString renders = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    // Serves for both pictures: first as it stands for a match, then with the not-found text
    // added.
    testsupport::RenderExpect bar{LoadText(6029), {LoadText(3999), LoadText(4274), LoadText(4275)}, {}, true};
    testsupport::checkRender(find, renders, QStringLiteral("item_view_find_bar"), bar);
    find->SetSearchText(QStringLiteral("zeppelin"));
    // The word is not in the page. Waiting for the message first makes sure that the disabled
    // button below belongs to this search and not to the previous one.
    ASSERT_TRUE(waitFor([&] { return find->StatusText() == LoadText(4273); }, 5000));
    EXPECT_FALSE(find->NextButton()->isEnabled());
    bar.texts << LoadText(4273); // the whole line, not cut off
    testsupport::checkRender(find, renders, QStringLiteral("item_view_find_not_found"), bar);

    // The context menu of a selection: the engine's commands, then Find and the smart search.
    QMenu menu;
    menu.addAction(page()->action(QWebEnginePage::Copy));
    view()->AddContextCommands(&menu);
    const QList<QAction*> actions = menu.actions();
    // The engine's Copy stays first and AddContextCommands appends three entries behind it: the
    // find command, a separator and the smart search.
    ASSERT_EQ(actions.size(), 4);
    // An added entry carries its command id as data.
    EXPECT_EQ(actions[1]->data().toInt(), int(newsviews::CWebView::ID_FIND_SELECTION));
    EXPECT_EQ(actions[1]->text(), LoadText(6029) + QStringLiteral("(&F)"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), LoadText(6023));
    // The menu is not opened here, so it is given its size before the picture is taken.
    menu.adjustSize();
    renderWidget(&menu, QStringLiteral("item_view_context_menu"));
}

} // namespace

namespace {

// Three checks on one pane: what a web page can make the view do, which files come out of saving a
// page, and what happens to a preloaded item without a stored copy.
TEST_F(OrdinaryItem, RefusesOtherSchemesAndKeepsTheClipboard)
{
    ASSERT_TRUE(show(itemId, newsviews::BROWSER_MODE_FULL_PAGE));
    // The address to compare with after each attempt; it must stay the same for all three targets.
    const QString shown = view()->LocationUrl();
    // A web page may not move the view to a local file, a data page or the mail client.
    for (const char* target : {"file:///etc/passwd", "data:text/html,<b>x</b>", "mailto:someone@example.com"}) {
        page()->runJavaScript(QStringLiteral("location.href = %1").arg(QString::fromLatin1("'%1'").arg(QLatin1String(target))));
        settleFor(700);
        EXPECT_EQ(view()->LocationUrl(), shown) << target;
    }
    // The selection is read without the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    page()->runJavaScript(QStringLiteral("window.getSelection().selectAllChildren(document.querySelector('h1'))"));
    // The browser learns of a selection made in the page with a delay, so the text is waited for.
    ASSERT_TRUE(waitFor([this] { return view()->Browser()->selectionText() == QLatin1String("Harbour news"); }, 5000));
    // A selection read by way of a copy command would have replaced "kept".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    // Saving a page copies its first image from the config folder by its plain name only.
    ASSERT_TRUE(site.write(QStringLiteral("site/images.html"),
                           "<html><body><img src=\"a/b/HtmlPage01.htm\"><img src=\"..%2F..%2Fetc%2Fpasswd\"></body></html>"));
    // This page belongs to no item, so the test sets the pane's window text and navigates itself,
    // where show() would go through a controller.
    view()->SetWindowText(url(QStringLiteral("images.html")));
    completed = false;
    QObject::connect(view(), &newsviews::CWebView::navigationDone, view(), [this] { completed = true; });
    view()->Browser()->navigate(QUrl(url(QStringLiteral("images.html"))));
    ASSERT_TRUE(waitFor([this] { return completed && view()->LocationUrl().endsWith(QLatin1String("images.html")); }));
    const QString saved = home().path(QStringLiteral("saved"));
    // The folder has to exist before the images are copied into it.
    ASSERT_TRUE(QDir().mkpath(saved));
    QString html;
    bool cached = false;
    // The file name tells where the page would be saved, and the images go beside it. The page
    // text with changed image addresses is handed to the callback; x.htm itself is not written, as
    // the file count below shows.
    view()->CacheItemImages(saved + QStringLiteral("/x.htm"), [&](const QString& h) {
        html = h;
        cached = true;
    });
    ASSERT_TRUE(waitFor([&] { return cached; }, 5000));
    // The source was "a/b/HtmlPage01.htm". Its folders are dropped, and the plain name is both
    // what is looked up and what the copy is called.
    EXPECT_TRUE(QFileInfo(saved + QStringLiteral("/HtmlPage01.htm")).isFile());
    // One file in the folder means that the second image, whose name has encoded slashes and dots,
    // brought nothing along.
    EXPECT_EQ(QDir(saved).entryList(QDir::Files).size(), 1);
    // The image in the returned text now points at the copy, as a file address.
    EXPECT_TRUE(html.contains(QUrl::fromLocalFile(saved + QStringLiteral("/HtmlPage01.htm")).toString())) << html.toStdString();

    // A preloaded item whose stored copy is gone shows its link and is no longer preloaded.
    Item item;
    item.title = QStringLiteral("Gone");
    // The query makes this address differ from that of the other item, while nginx serves the same
    // file for both.
    item.link = url(QStringLiteral("harbour.html?gone"));
    item.preload = 1;
    // The item claims to be preloaded, but insertPage is not called for it, so there is no copy to
    // show.
    const int gone = insertNews(channelId, item);
    ASSERT_TRUE(show(gone, newsviews::BROWSER_MODE_FULL_PAGE));
    EXPECT_EQ(view()->LocationUrl(), url(QStringLiteral("harbour.html?gone")));
    // Read from the table itself: showing the item has cleared the flag in the store, not just in
    // memory.
    EXPECT_EQ(q(QStringLiteral("SELECT news_isPreload FROM RSSNews WHERE news_id=%1").arg(gone)), QStringLiteral("0"));
}

// A web page that bears a template's name is a web page: no item of the store goes into it, the
// list keeps its mode, and its script has nothing to send home.
class LookAlikeTemplate : public ItemViewTest {
protected:
    // Serves a page under the names of both templates, with elements that have ids like theirs,
    // and stores a second item whose content must not turn up in it.
    void SetUp() override
    {
        ItemViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Sends whatever of the store turns up in the page to its own site.
        const QByteArray page =
            "<html><head><title>web page</title></head><body>"
            "<div id=\"ZT_Title01\">orig</div><div id=\"ZT_Des01\">orig</div><div id=\"ZT_Link01\">orig</div>"
            "<div id=\"ZT_FontSize\">orig</div><div id=\"ZT_Waiting01\">orig</div><div id=\"ZT_Text1\">orig</div>"
            "<script>var n = 0, t = setInterval(function () {"
            " var seen = '', all = document.querySelectorAll('[id^=ZT_]');"
            " for (var i = 0; i < all.length; i++) if (all[i].textContent !== 'orig') seen += all[i].id + '=' + all[i].textContent + ';';"
            " if (document.title !== 'web page') seen += 'title=' + document.title;"
            " if (seen) { clearInterval(t); new Image().src = '/leak?' + encodeURIComponent(seen); }"
            " if (++n > 30) clearInterval(t); }, 100);</script></body></html>";
        // The page's script looks every 100 ms and stops at its 31st look, after about 3.1
        // seconds. If an element no longer reads "orig", it requests /leak with the text found,
        // for example ZT_Title01=Secret title, and the access log shows it.
        ASSERT_TRUE(site.write(QStringLiteral("site/HtmlPage01.htm"), page));
        ASSERT_TRUE(site.write(QStringLiteral("site/HtmlPage02.htm"), page));
        ASSERT_TRUE(site.write(QStringLiteral("site/secret.html"), "<html><body><p>secret page text</p></body></html>"));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        // The test does not open this item itself, so a request for secret.html, or its title in a
        // page, can come from nothing but a mix-up of the web page with a template.
        Item secret;
        secret.title = QStringLiteral("Secret title");
        secret.desc = QStringLiteral("secret description");
        secret.link = url(QStringLiteral("secret.html"));
        secretId = insertNews(channelId, secret);
    }
    int secretId = 0;
};

TEST_F(LookAlikeTemplate, WebPageOfATemplatesNameGetsNoItem)
{
    // Pairs each template name with the query name that its real address uses for the item's id.
    const struct {
        const char* file;
        const char* idName;
    } cases[] = {{"HtmlPage01.htm", "newsid"}, {"HtmlPage02.htm", "id"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Item item;
        item.title = QStringLiteral("look-alike");
        // Builds the address a template would have, but on the web server: with id 7 the first
        // case ends in HtmlPage01.htm?newsid=7&type=1. The id is that of the secret item and not
        // of the item being shown.
        item.link = url(QStringLiteral("%1?%2=%3&type=1").arg(QLatin1String(c.file), QLatin1String(c.idName), QString::number(secretId)));
        const int id = insertNews(channelId, item);
        viewMode = newsviews::BROWSER_MODE_FULL_PAGE;
        ASSERT_TRUE(show(id, newsviews::BROWSER_MODE_FULL_PAGE));
        EXPECT_EQ(view()->LocationUrl(), item.link);
        // Longer than the 3.1 seconds for which the page's script keeps looking, so a late change
        // would still be noticed and sent.
        settleFor(3500);
        // A page taken for a template would have switched the mode to summary or text.
        EXPECT_EQ(viewMode, int(newsviews::BROWSER_MODE_FULL_PAGE));
        EXPECT_EQ(view()->Browser()->title(), QStringLiteral("web page"));
        // Reads the six elements from outside the page's script, so an element that was filled is
        // noticed even if the script did not report it.
        EXPECT_EQ(evalInPage(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('[id^=ZT_]'), function (e) {"
                                            " return e.textContent; }).join(' ')"))
                      .toString(),
                  QStringLiteral("orig orig orig orig orig orig"));
        const QString log = accessLog();
        EXPECT_FALSE(log.contains(QLatin1String("/leak"))) << log.toStdString();
        // The text view downloads the page at an item's link, so this request would show that the
        // second look-alike had started that work for the secret item.
        EXPECT_FALSE(log.contains(QLatin1String("/secret.html"))) << log.toStdString();
    }
}

} // namespace
