// The podcast item pages: the markers of each fill kind and their values for a fake episode and
// channel, and both pages filled in a podcast-frame pane under Qt WebEngine.
#include "core/language_manager.h"
#include "newsviews/podcast_page.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_string.h"
#include "newsviews/web_view.h"
#include "podcast/podcasts/pod_nodes.h"
#include "ui/command_bars_view.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"
#include "tests/newsviews/probe_server.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using newsviews::PodcastMarkerHtml;
using newsviews::PodcastMarkersOfKind;

using testsupport::waitFor;

// Built from a local date and time, so the expected text "2026/03/04 05:06" holds in whatever time
// zone the tests run.
const qint64 kDownloaded = QDateTime(QDate(2026, 3, 4), QTime(5, 6)).toSecsSinceEpoch();

// The title has angle brackets to show escaping. The script and the onerror handler in the
// description both log a text with PAYLOAD, which the page test later looks for in the console
// output.
std::shared_ptr<podcast::CPodChannel> fakeChannel()
{
    auto channel = std::make_shared<podcast::CPodChannel>();
    channel->SetTitle(QStringLiteral("Harbour <Radio>"));
    channel->description = QStringLiteral("<p>Weekly <b>news</b></p><script>console.log('PAYLOAD channel')</script>"
                                          "<img src=\"x\" onerror=\"console.log('PAYLOAD image')\">");
    channel->iTunesImage = QStringLiteral("http://127.0.0.1:9/cover.png");
    return channel;
}

// A downloaded episode of the fake channel.
std::shared_ptr<podcast::CPodItem> fakeEpisode(const std::shared_ptr<podcast::CPodChannel>& channel)
{
    auto item = std::make_shared<podcast::CPodItem>();
    item->channel = channel;
    item->title = QStringLiteral("<b>Ep & \"one\"</b>");
    // This link is expected to come out as an anchor with an empty address and no text.
    item->link = QString::fromLatin1(newsviews::kPodcastNullLink);
    item->enclosureLink = QStringLiteral("http://127.0.0.1:9/media/show%20one.mp3?x=1");
    // 1572864 bytes are 1.5 times 1048576, hence the size text that starts with 1 and ends with
    // "500 MB".
    item->enclosureLength = 1572864;
    item->enclosureType = QStringLiteral("audio/mpeg");
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, shown as 01:02:05.
    item->duration = 3725;
    item->downloadFileId = 3;
    item->downloadTime = kDownloaded;
    item->favourite = 4;
    return item;
}

// Loaded afresh for each caller, so the captions come from the same language as the LoadText calls
// they are compared with.
newsviews::CWebString captions()
{
    newsviews::CWebString c;
    c.Load();
    return c;
}

TEST(PodcastPage, CaptionsOfTheDownloadAndPlayStates)
{
    const newsviews::CWebString c = captions();
    const QString status = LoadText(33143) + LoadText(33146);
    // State -1 gives its text without the status prefix; the other states get the prefix. States 7
    // and 11 share a text, as do 12 and 14, and the values 0 and 99 fall back to the text of state
    // 5.
    const std::pair<int, QString> download[] = {
        {-1, LoadText(33128)},           {3, status + LoadText(33123)},  {4, status + LoadText(4141)},
        {5, status + LoadText(33133)},   {6, status + LoadText(4165)},   {7, status + LoadText(33125)},
        {11, status + LoadText(33125)},  {12, status + LoadText(33130)}, {14, status + LoadText(33130)},
        {0, status + LoadText(33133)},   {99, status + LoadText(33133)},
    };
    for (const auto& [state, text] : download)
        EXPECT_EQ(c.GetDownloadStatusCaption(state), text) << state;
    EXPECT_EQ(c.GetPlayStatusCaption(13), LoadText(33144) + LoadText(33131));
    EXPECT_EQ(c.GetPlayStatusCaption(14), LoadText(33144) + LoadText(33129));
    // State 12 has no play text of its own, so the label stands alone.
    EXPECT_EQ(c.GetPlayStatusCaption(12), LoadText(33144));
    EXPECT_EQ(c.playtime, LoadText(4176) + LoadText(33146));
}

TEST(PodcastPage, EachKindFillsItsMarkers)
{
    // Builds a set, so the comparisons below do not depend on the order in which markers are
    // listed.
    const auto ids = [](std::initializer_list<const char*> list) {
        QSet<QString> out;
        for (const char* id : list)
            out.insert(QString::fromLatin1(id));
        return out;
    };
    EXPECT_EQ(PodcastMarkersOfKind(1), ids({"ZT_FontSize", "ZT_Item_Title", "ZT_Item_Link", "ZT_Item_Des", "ZT_Category1",
                                            "ZT_Enclosure_Type", "ZT_Category2", "ZT_Item_DownloadStatus"}));
    EXPECT_EQ(PodcastMarkersOfKind(2), ids({"ZT_FontSize", "ZT_Channel_Title", "ZT_Channel_Des", "ZT_Channel_Image"}));
    EXPECT_EQ(PodcastMarkersOfKind(4), ids({"ZT_Item_PlayStatus", "ZT_Enclosure_Duration", "ZT_Item_PlayTime"}));
    EXPECT_EQ(PodcastMarkersOfKind(5), ids({"ZT_Item_Favorite"}));
    EXPECT_EQ(PodcastMarkersOfKind(6), ids({"ZT_Item_DownloadStatus", "ZT_Enclosure_Duration", "ZT_Item_DownloadTime"}));
    // Kind 3 is checked by its size and by the absence of a channel marker, not by a full list. A
    // marker added to it changes the 15 here.
    const QSet<QString> episode = PodcastMarkersOfKind(3);
    EXPECT_EQ(episode.size(), 15);
    EXPECT_FALSE(episode.contains(QStringLiteral("ZT_Channel_Title")));
    // Adding two QSets gives their union, so a marker found in both kinds counts once.
    EXPECT_EQ(PodcastMarkersOfKind(0), episode + PodcastMarkersOfKind(2));
}

TEST(PodcastPage, ValuesOfAFakeEpisode)
{
    const auto channel = fakeChannel();
    const auto item = fakeEpisode(channel);
    const newsviews::CWebString c = captions();
    const QString sep = LoadText(33146);
    QMap<QString, QString> html = PodcastMarkerHtml(3, item.get(), nullptr, c);
    EXPECT_EQ(html.value("ZT_Item_Title"), QStringLiteral("&lt;b&gt;Ep &amp; &quot;one&quot;&lt;/b&gt;"));
    EXPECT_EQ(html.value("ZT_Item_Link"), QStringLiteral("<a href=\"\"></a>")); // the stored empty link
    // The fake episode sets no description, so a caption takes its place.
    EXPECT_EQ(html.value("ZT_Item_Des"), LoadText(1319).toHtmlEscaped());
    EXPECT_EQ(html.value("ZT_Enclosure_Type"), LoadText(33134) + QStringLiteral("audio/mpeg"));
    // The start and the end are checked separately, which leaves the decimal separator between 1
    // and 500 open.
    EXPECT_TRUE(html.value("ZT_Enclosure_Len").startsWith(LoadText(33135) + sep + QStringLiteral("1")));
    EXPECT_TRUE(html.value("ZT_Enclosure_Len").endsWith(QStringLiteral("500 MB"))) << html.value("ZT_Enclosure_Len").toStdString();
    // The address keeps its escapes and its query, while the visible name is the decoded last path
    // segment without the query.
    EXPECT_EQ(html.value("ZT_Enclosure_FileName"),
              LoadText(4177) + sep + QStringLiteral("<a href=\"http://127.0.0.1:9/media/show%20one.mp3?x=1\">show one.mp3</a>"));
    EXPECT_EQ(html.value("ZT_Enclosure_Duration"), LoadText(33138) + sep + QStringLiteral("01:02:05"));
    EXPECT_EQ(html.value("ZT_Item_DownloadStatus"), c.downloaded);
    EXPECT_EQ(html.value("ZT_Item_DownloadTime"), LoadText(4175) + sep + QStringLiteral("2026/03/04 05:06"));
    EXPECT_EQ(html.value("ZT_Item_PlayStatus"), c.playStatus);
    EXPECT_EQ(html.value("ZT_Item_PlayTime"), c.playtime); // never played
    EXPECT_EQ(html.value("ZT_Item_Favorite"), QStringLiteral("Rating: 4 Stars"));
    EXPECT_FALSE(html.contains("ZT_Channel_Title"));

    // Everything: the channel markers come from the episode's channel, its description cleaned.
    html = PodcastMarkerHtml(0, item.get(), nullptr, c);
    EXPECT_EQ(html.value("ZT_Channel_Title"), QStringLiteral("Harbour &lt;Radio&gt;"));
    EXPECT_EQ(html.value("ZT_Channel_Image"), QStringLiteral("<img src=\"http://127.0.0.1:9/cover.png\" height=\"150\" width=\"150\">"));
    // Cleaning must keep harmless markup: the bold tag stays while the script element and the
    // event attribute go.
    EXPECT_TRUE(html.value("ZT_Channel_Des").contains(QStringLiteral("<b>news</b>")));
    EXPECT_FALSE(html.value("ZT_Channel_Des").contains(QStringLiteral("script")));
    EXPECT_FALSE(html.value("ZT_Channel_Des").contains(QStringLiteral("onerror")));

    // Edge cases, one change each.
    struct Case {
        const char* name;
        // Applied to a newly built episode and channel just before the markers are made.
        std::function<void(podcast::CPodItem&, podcast::CPodChannel&)> change;
        const char* marker;
        QString expected;
    };
    // The long duration is 86400 + 61 seconds and expects 00:01:01, so whole days drop out. A
    // script link stays as plain text without an anchor, and a script enclosure still shows its
    // last segment, b.mp3, but unlinked. The address http:x has no file name to show, so just the
    // label and separator remain. A file: image gives no image at all.
    const Case cases[] = {
        {"no duration", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.duration = 0; }, "ZT_Enclosure_Duration", LoadText(33138) + sep},
        {"a day and more", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.duration = 86400 + 61; }, "ZT_Enclosure_Duration",
         LoadText(33138) + sep + QStringLiteral("00:01:01")},
        {"no type", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.enclosureType.clear(); }, "ZT_Enclosure_Type", LoadText(33134)},
        {"a web link", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.link = QStringLiteral("https://a.example/e?x=1&y=\"2\""); },
         "ZT_Item_Link", QStringLiteral("<a href=\"https://a.example/e?x=1&amp;y=&quot;2&quot;\">https://a.example/e?x=1&amp;y=&quot;2&quot;</a>")},
        {"a script link", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.link = QStringLiteral("javascript:alert(1)"); },
         "ZT_Item_Link", QStringLiteral("javascript:alert(1)")},
        {"an enclosure without a name", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.enclosureLink = QStringLiteral("http:x"); },
         "ZT_Enclosure_FileName", LoadText(4177) + sep},
        {"a script enclosure", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.enclosureLink = QStringLiteral("javascript:a/b.mp3"); },
         "ZT_Enclosure_FileName", LoadText(4177) + sep + QStringLiteral("b.mp3")},
        {"played", [](podcast::CPodItem& i, podcast::CPodChannel&) { i.playTime = kDownloaded; }, "ZT_Item_PlayTime",
         LoadText(4176) + sep + QStringLiteral("2026/03/04 05:06")},
        {"a channel image of another scheme", [](podcast::CPodItem&, podcast::CPodChannel& ch) { ch.iTunesImage = QStringLiteral("file:///etc/passwd"); },
         "ZT_Channel_Image", QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new pair for each case keeps one change from carrying over into the next.
        const auto ch = fakeChannel();
        const auto i = fakeEpisode(ch);
        k.change(*i, *ch);
        // Kind 0 covers both item and channel markers, so one call serves all cases. QMap::value
        // gives an empty string for a missing key, so the empty image case accepts a marker that
        // is absent as well as one that is blank.
        EXPECT_EQ(PodcastMarkerHtml(0, i.get(), nullptr, c).value(QString::fromLatin1(k.marker)), k.expected);
    }

    // Without an enclosure only the eight markers of kind 1, whatever was asked.
    const auto bare = fakeEpisode(channel);
    bare->enclosureLink.clear();
    bare->downloadFileId = 0;
    html = PodcastMarkerHtml(0, bare.get(), nullptr, c);
    EXPECT_EQ(QSet<QString>(html.keyBegin(), html.keyEnd()), PodcastMarkersOfKind(1));
    EXPECT_EQ(html.value("ZT_Item_DownloadStatus"), c.noEnclosure);
    // With neither an episode nor a channel there is nothing to describe, and the map is empty.
    EXPECT_TRUE(PodcastMarkerHtml(3, nullptr, nullptr, c).isEmpty());
}

// Hosts a podcast pane in a shown window and records what the page does: episodes reported as read
// and console messages. Tests set the current episode or channel on the view, load a template page
// and then read its elements back through script.
class PodcastPageView : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell::InstallZemtuSchemeHandler();
        frame = std::make_unique<QWidget>();
        // Held as a raw pointer because the frame owns it: the layout makes the widget a child of
        // the frame, so it is deleted along with it.
        browser = new newsviews::CViewWebBrowser(newsviews::FRAME_PODCAST, frame.get());
        shell::CreatePaneView(browser, frame.get());
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        newsviews::CWebView::Links links;
        // Stands in for the real action and just notes the episode, so tests can count how often a
        // page reports one as read.
        links.markEpisodeRead = [this](podcast::CPodItem* item) { markedRead.push_back(item); };
        view()->SetLinks(links);
        frame->resize(800, 600);
        frame->show();
        QObject::connect(view()->Browser()->webPage(), &platform::web::WebPage::consoleMessage, view(),
                         [this](int, const QString& message, int, const QString&) { console << message; });
        // Waits until the initial blank page has settled, so that its end is not mistaken for the
        // end of a page loaded by the test. A fatal failure in SetUp makes GoogleTest skip the
        // test body.
        ASSERT_TRUE(waitFor([this] { return view()->LocationUrl() == QLatin1String("about:blank") && !view()->Browser()->webPage()->isLoading(); }));
    }
    // The lambdas above write to markedRead and console through this. Members are destroyed in
    // reverse order, so without the reset the frame and its browser would outlive both lists.
    void TearDown() override { frame.reset(); }

    newsviews::CWebView* view() const { return browser->GetWebView(); }
    bool load(bool channelPage)
    {
        bool done = false;
        // Connected before the load starts so that the signal cannot be missed, and disconnected
        // before returning because the lambda refers to a local. The result is false if the signal
        // did not arrive in time.
        auto c = QObject::connect(view(), &newsviews::CWebView::navigationDone, view(), [&] { done = true; });
        view()->LoadTemplatePage(QStringLiteral("t"), QString(), QString(), channelPage);
        const bool ok = waitFor([&] { return done; });
        QObject::disconnect(c);
        return ok;
    }
    // Turns the asynchronous script call into a blocking one by waiting up to 5000 ms for the
    // answer. Without an answer the result is an invalid QVariant, which reads as an empty string.
    QVariant eval(const QString& script)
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
    // The script checks for a missing element, so both a missing and an empty one give an empty
    // string.
    QString text(const char* id)
    {
        return eval(QStringLiteral("(function (e) { return e ? e.textContent : null; })(document.getElementById('%1'))").arg(QLatin1String(id))).toString();
    }
    // Returns markup instead of text, so attributes such as onerror can be seen. The element must
    // exist, as the script does not check for it.
    QString inner(const char* id)
    {
        return eval(QStringLiteral("document.getElementById('%1').innerHTML").arg(QLatin1String(id))).toString();
    }
    void render(const QString& name)
    {
        // The condition is never true, so this is a plain pause of 300 ms that lets the page paint
        // before the picture is taken. The picture is saved for viewing and not compared with
        // anything.
        waitFor([] { return false; }, 300);
        const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        frame->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::unique_ptr<QWidget> frame;
    newsviews::CViewWebBrowser* browser = nullptr;
    std::vector<podcast::CPodItem*> markedRead;
    QStringList console;
};

TEST_F(PodcastPageView, EpisodeAndChannelPagesFillAndRefill)
{
    const auto channel = fakeChannel();
    const auto item = fakeEpisode(channel);
    // Set before the load, because the page is filled from the current episode as part of loading.
    view()->currentPodItem = item;
    ASSERT_TRUE(load(false));
    EXPECT_TRUE(view()->LocationUrl().endsWith(QLatin1String("/PodHtmlPage.htm"))) << view()->LocationUrl().toStdString();
    // textContent gives the characters as shown, so a match with the raw title means its tags
    // arrived as text and not as elements.
    EXPECT_EQ(text("ZT_Item_Title"), item->title);
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('#ZT_Item_Link a').getAttribute('href')")).toString(), QString());
    EXPECT_EQ(text("ZT_Enclosure_Duration"), LoadText(33138) + LoadText(33146) + QStringLiteral("01:02:05"));
    EXPECT_EQ(text("ZT_Item_Favorite"), QStringLiteral("Rating: 4 Stars"));
    EXPECT_EQ(text("ZT_FontSize"), LoadText(5066));
    EXPECT_EQ(text("ZT_Channel_Title"), QString()); // channel markers are not the episode page's
    EXPECT_EQ(view()->lastPodcastFillKind, 3);
    EXPECT_FALSE(view()->templateData);
    // Loading the page must report the episode exactly once. The check is fatal because the first
    // entry is read next.
    ASSERT_EQ(markedRead.size(), 1u);
    EXPECT_EQ(markedRead[0], item.get());
    render(QStringLiteral("podcast_episode"));

    // A refill of the rating touches that marker only.
    eval(QStringLiteral("document.getElementById('ZT_Item_Title').textContent = 'kept'"));
    // The view shares this object, so a change made here is picked up by the next fill without
    // setting the episode again.
    item->favourite = 5;
    bool answered = false, filled = false;
    view()->FillPodcastTemplate(5, [&](bool ok) { answered = true; filled = ok; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(filled);
    EXPECT_EQ(text("ZT_Item_Favorite"), QStringLiteral("Rating: 5 Stars"));
    // Kind 5 holds the rating marker alone, so the text planted in the title has to survive.
    EXPECT_EQ(text("ZT_Item_Title"), QStringLiteral("kept"));
    EXPECT_EQ(view()->lastPodcastFillKind, 5);

    // A language change fills the page again with the captions of the moment.
    eval(QStringLiteral("document.getElementById('ZT_Item_DownloadStatus').textContent = 'old'"));
    browser->LoadToolbarCaptions();
    // The fill before this was of kind 5, which lacks the download status, so repeating just that
    // kind would leave the planted text. There is no callback to wait for here, hence the polling.
    ASSERT_TRUE(waitFor([&] { return text("ZT_Item_DownloadStatus") == view()->Captions().downloaded; }, 5000));

    // Without an enclosure, markers outside kind 1 keep the page's own content.
    eval(QStringLiteral("document.getElementById('ZT_Enclosure_Len').textContent = 'own'"));
    item->enclosureLink.clear();
    item->downloadFileId = 0;
    answered = false;
    // Kind 3 is asked for, but an episode without an enclosure narrows the fill to kind 1. The
    // size marker lies outside that kind, so its planted text stays.
    view()->FillPodcastTemplate(3, [&](bool ok) { answered = true; filled = ok; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(text("ZT_Enclosure_Len"), QStringLiteral("own"));
    EXPECT_EQ(text("ZT_Item_DownloadStatus"), LoadText(33128));
    // Records the kind that was really filled, 1, not the 3 that was requested.
    EXPECT_EQ(view()->lastPodcastFillKind, 1);

    // The channel page: image, title as text, description without its scripts.
    view()->currentPodItem.reset();
    // The episode is cleared and the channel is set directly, so the channel page has to work
    // without an episode to lead to it.
    view()->currentPodChannel = channel;
    ASSERT_TRUE(load(true));
    EXPECT_TRUE(view()->LocationUrl().endsWith(QLatin1String("/PodHtmlPageChannel.htm")));
    EXPECT_EQ(text("ZT_Channel_Title"), QStringLiteral("Harbour <Radio>"));
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('#ZT_Channel_Image img').getAttribute('width')")).toString(), QStringLiteral("150"));
    EXPECT_FALSE(inner("ZT_Channel_Des").contains(QStringLiteral("onerror")));
    EXPECT_EQ(view()->lastPodcastFillKind, 2);
    // Gives a script or a failed image load time to log before the console is checked; a handler
    // such as onerror runs some time after the page is filled.
    waitFor([] { return false; }, 800);
    // The list has been collecting since SetUp, so it covers the episode page as well as the
    // channel page.
    for (const QString& line : console)
        EXPECT_FALSE(line.contains(QLatin1String("PAYLOAD"))) << line.toStdString();
    render(QStringLiteral("podcast_channel"));

    // Nothing to show: the fill answers false.
    view()->currentPodChannel.reset();
    answered = false;
    view()->FillPodcastTemplate(2, [&](bool ok) { answered = true; filled = ok; });
    // There is no wait here: with neither an episode nor a channel set, the callback must run
    // before FillPodcastTemplate returns.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(filled);
}

TEST_F(PodcastPageView, OnlyDivAndSpanMarkersAreFilled)
{
    const auto item = fakeEpisode(fakeChannel());
    view()->currentPodItem = item;
    ASSERT_TRUE(load(false));
    // Adds a second element with an id that the page already uses. getElementById finds just the
    // first one, so the checks below select by tag name as well.
    eval(QStringLiteral("var p = document.createElement('p'); p.id = 'ZT_Item_Title'; p.textContent = 'para';"
                        " document.body.appendChild(p);"));
    bool answered = false;
    // The paragraph was added after the first fill, so a second one is needed to show that it is
    // passed over while the div is filled again.
    view()->FillPodcastTemplate(3, [&](bool) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('p#ZT_Item_Title').textContent")).toString(), QStringLiteral("para"));
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('div#ZT_Item_Title').textContent")).toString(), item->title);
}

// Serves an ordinary web page under the file names of the two templates. A fill that went by the
// file name alone would write episode or channel data into a foreign page, whose own script could
// then read it.
TEST_F(PodcastPageView, AWebPageOfATemplatesNameGetsNoEpisode)
{
    probetest::ProbeServer web;
    ASSERT_TRUE(web.listening());
    // The script looks at the markers every 100 ms and requests /leak with their contents as soon
    // as one differs from "orig". It gives up on the 31st tick, after about 3.1 seconds.
    const QByteArray page =
        "<html><head><title>web page</title></head><body>"
        "<div id=\"ZT_Item_Title\">orig</div><div id=\"ZT_Channel_Title\">orig</div><div id=\"ZT_FontSize\">orig</div>"
        "<script>var n = 0, t = setInterval(function () {"
        " var seen = '', all = document.querySelectorAll('[id^=ZT_]');"
        " for (var i = 0; i < all.length; i++) if (all[i].textContent !== 'orig') seen += all[i].id + '=' + all[i].textContent + ';';"
        " if (seen) { clearInterval(t); new Image().src = '/leak?' + encodeURIComponent(seen); }"
        " if (++n > 30) clearInterval(t); }, 100);</script></body></html>";
    const auto channel = fakeChannel();
    view()->currentPodItem = fakeEpisode(channel);
    // The first pass runs with a current episode and the second with a current channel; the swap
    // is at the end of the loop body.
    for (const char* file : {newsviews::kPodcastEpisodePage, newsviews::kPodcastChannelPage}) {
        SCOPED_TRACE(file);
        web.serve(QLatin1String(file), "text/html", page);
        bool loaded = false;
        // Uses the page's own load signal, connected before navigating, since this is a plain
        // navigation and not a template load.
        auto c = QObject::connect(view()->Browser()->webPage(), &QWebEnginePage::loadFinished, view(), [&](bool) { loaded = true; });
        view()->Browser()->navigate(QUrl(web.url(QLatin1String(file))));
        ASSERT_TRUE(waitFor([&] { return loaded; }));
        QObject::disconnect(c);
        // A pause of 3500 ms outlasts the roughly 3.1 seconds for which the page's script watches,
        // so a late fill would still be caught.
        waitFor([] { return false; }, 3500);
        // Reads the three markers directly, independently of the request check below, which relies
        // on the page's own script.
        EXPECT_EQ(eval(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('[id^=ZT_]'), function (e) {"
                                      " return e.textContent; }).join(' ')"))
                      .toString(),
                  QStringLiteral("orig orig orig"));
        EXPECT_FALSE(web.requested(QStringLiteral("/leak"))) << web.requests().join(QLatin1Char(' ')).toStdString();
        // A web page must not cause the current episode to be reported as read either.
        EXPECT_TRUE(markedRead.empty());
        view()->currentPodItem.reset();
        view()->currentPodChannel = channel;
    }
}

} // namespace
