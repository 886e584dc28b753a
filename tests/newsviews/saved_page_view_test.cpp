// Pages saved whole from a loopback nginx and then shown from the store as the library shows
// them: the saved copy shows every picture, style sheet, import, font and background that the
// page showed online, each from its local file, and asks the site for nothing.
#include "pagekeep/content_saver.h"
#include "platform/web/web_scheme.h"
#include "tests/support/event_wait.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>

namespace {

// ---- the generated site ----

QByteArray pngOf(int width, int height, QRgb color)
{
    // RGB32 has no alpha, so the whole picture is one flat opaque colour. The PNG is encoded
    // straight into the byte array through the buffer, with no file in between, and these bytes
    // are what the test later compares with the saved copy.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pages of the kinds that real sites serve: style sheets and fonts behind version queries,
// candidate lists, picture sources, posters, style attributes, character references in
// addresses, data: pictures. Fixed seeds, so every run sees the same bytes.
class SiteGenerator {
public:
    // The folder is held by reference and has to outlive the generator. The random sequence starts
    // from the seed, so every later draw depends on how many draws came before it: adding one
    // picture to a page changes the sizes, colours and story numbers that follow.
    SiteGenerator(testsupport::SharedFolder& site, quint32 seed) : m_site(site), m_random(seed) {}

    // ASSERT_TRUE returns from this function alone. A failed write is recorded as a fatal failure,
    // but the page function that called it goes on building its HTML. Paths are given relative to
    // the root of the site, which nginx serves from the site/ folder.
    void file(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(m_site.write(QStringLiteral("site/") + path, bytes)) << path.toStdString(); }
    QString picture(const QString& path)
    {
        // bounded(40) yields 0 to 39, so pictures are 8 to 47 pixels wide and 8 to 37 high. The
        // varied sizes let the summary's list of natural sizes reveal that another candidate of a
        // srcset was chosen.
        file(path, pngOf(8 + int(m_random.bounded(40)), 8 + int(m_random.bounded(30)), m_random.generate() | 0xff000000u));
        return path;
    }
    // Draws from the same sequence as the pictures, so the numbers put into the page text are just
    // as repeatable.
    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    testsupport::SharedFolder& m_site;
    QRandomGenerator m_random;
};

// Needs no request to the site: WebRequests ignores the data scheme and the nginx log never has a
// line for it. As an img it still counts among the images drawn, so a save that damages it changes
// the summary.
const char* kDataPicture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// The shared style sheets of the site: a versioned main sheet with an import, a font and
// backgrounds.
void writeStyleSheets(SiteGenerator& g, const QString& dir, bool withFont)
{
    // Files are written without the query with which the sheets ask for them. nginx picks a static
    // file by path alone, so img/bg.png?v=2 is answered from img/bg.png. The ../ addresses are
    // relative to the sheet in css/, not to the page.
    g.picture(dir + QStringLiteral("/img/bg.png"));
    g.picture(dir + QStringLiteral("/img/band.png"));
    // CSS honours @import only ahead of the ordinary rules, so it has to stay the first line; the
    // font rules can be appended below. The import is the one way to print.css, since no page
    // links that sheet itself.
    QByteArray main = "@import url(\"print.css?v=3\");\n"
                      "body { margin: 0; background: #fff url(../img/bg.png?v=2) repeat-x; }\n"
                      ".band { height: 20px; background-image: url('../img/band.png?x=1&y=2'); }\n"
                      ".dot { background: url(" + QByteArray(kDataPicture) + "); width: 4px; height: 4px; }\n";
    // Without the font both showings report zero loaded fonts, and the rest of the comparison
    // still holds. The path opened here must stay the same as the one SetUp tests, or the
    // assertion below fails instead of the font being left out.
    if (withFont) {
        QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_TRUE(font.open(QIODevice::ReadOnly));
        g.file(dir + QStringLiteral("/fonts/body.ttf"), font.readAll());
        main += "@font-face { font-family: SiteFont; src: url(\"../fonts/body.ttf?v=1\") format(\"truetype\"); }\n"
                "p, h1 { font-family: SiteFont, sans-serif; }\n";
    }
    g.file(dir + QStringLiteral("/css/main.css"), main);
    g.picture(dir + QStringLiteral("/img/rule.png"));
    // The address starts at the root of the host, so it needs the folder in it: for news it is
    // /news/img/rule.png?r=1. Together with the ../ addresses of the main sheet this covers both
    // ways of resolving against a base.
    g.file(dir + QStringLiteral("/css/print.css"), ".rule { height: 2px; background: url(\"/" + dir.toUtf8() + "/img/rule.png?r=1\"); }\n");
}

QByteArray newsPage(SiteGenerator& g, const QString& dir)
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>News</title>\n"
                      "<link rel=\"stylesheet\" href=\"css/main.css?v=3\">\n"
                      "<style>.lead { background: url(img/lead.png?s=1) no-repeat; height: 30px; }</style>\n"
                      "</head><body><div class=\"band\"></div><div class=\"rule\"></div><h1>Headline</h1>\n";
    g.picture(dir + QStringLiteral("/img/lead.png"));
    html += "<div class=\"lead\"></div>\n";
    g.picture(dir + QStringLiteral("/img/hero-480.png"));
    g.picture(dir + QStringLiteral("/img/hero-960.png"));
    // In an attribute &amp;amp; stands for a plain ampersand, so the server must see w=480&h=270.
    // With sizes at 400px the candidates have densities 480/400 = 1.2 and 960/400 = 2.4; on a
    // screen of ratio 1 the smaller one is enough, and the larger need not be requested.
    html += "<img src=\"img/hero-480.png?w=480&amp;h=270\" srcset=\"img/hero-480.png?w=480&amp;h=270 480w, img/hero-960.png 960w\" "
            "sizes=\"400px\" alt=\"hero\">\n";
    // Each thumbnail is a separate file with the same query. For i = 2 the file is img/thumb2.png
    // and the page asks for img/thumb2.png?w=300&h=200 once the reference is decoded.
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("img/thumb%1.png").arg(i);
        g.picture(dir + QLatin1Char('/') + name);
        html += "<p><img src=\"" + name.toUtf8() + "?w=300&amp;h=200\" alt=\"t\"> story " + QByteArray::number(g.bounded(1000)) + "</p>\n";
    }
    g.picture(dir + QStringLiteral("/img/ad.png"));
    // Two layers of syntax meet here: the HTML parser first turns &amp;quot; and &amp;amp; into a
    // quote and an ampersand, and the CSS parser then reads url("img/ad.png?slot=1&k=2"). Treating
    // the attribute as CSS without decoding it first would give a wrong address.
    html += "<div style=\"width:40px;height:20px;background:url(&quot;img/ad.png?slot=1&amp;k=2&quot;)\"></div>\n"
            "<img src=\"" + QByteArray(kDataPicture) + "\" alt=\"pixel\"><div class=\"dot\"></div>\n"
            "</body></html>\n";
    return html;
}

QByteArray galleryPage(SiteGenerator& g, const QString& dir)
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Gallery</title>\n"
                      "<link rel=stylesheet href='css/main.css?v=3'></head><body><div class=band></div>\n";
    // Four files for each picture, of which the browser shows one. The view is wider than 100px,
    // so the source element wins over the img, and at pixel ratio 1 its 1x candidate, the large
    // file, is drawn. The mix of unquoted and single-quoted attributes is deliberate input for the
    // saver's parsing.
    for (int i = 0; i < 4; ++i) {
        const QByteArray n = QByteArray::number(i);
        g.picture(dir + QStringLiteral("/pics/p%1-small.png").arg(i));
        g.picture(dir + QStringLiteral("/pics/p%1-large.png").arg(i));
        g.picture(dir + QStringLiteral("/pics/p%1.png").arg(i));
        g.picture(dir + QStringLiteral("/pics/p%1-huge.png").arg(i));
        html += "<picture><source media=\"(min-width: 100px)\" srcset=\"pics/p" + n + "-large.png?q=80 1x, pics/p" + n
                + "-huge.png 2x\"><img src='pics/p" + n + ".png' srcset='pics/p" + n + "-small.png 1x' alt=p></picture>\n";
    }
    g.picture(dir + QStringLiteral("/media/still.png"));
    // preload=none asks the browser not to fetch the clip before playback, which the test never
    // starts. The poster is fetched at once, so it belongs to the pictures that the saved copy has
    // to bring along.
    html += "<video width=64 height=36 preload=none poster=\"media/still.png?t=0\"><source src=\"media/clip.mp4\" type=\"video/mp4\"></video>\n";
    // Filler bytes, not a playable video; they merely give the clip's address a file behind it.
    g.file(dir + QStringLiteral("/media/clip.mp4"), QByteArray(64, 'v'));
    html += "</body></html>\n";
    return html;
}

QByteArray articlePage(SiteGenerator& g, const QString& dir)
{
    // The sheet is linked from the root of the host, as /article/css/main.css?v=3, where the other
    // two pages use an address relative to the page.
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Article</title>\n"
                      "<link rel=\"stylesheet\" href=\"/" + dir.toUtf8() + "/css/main.css?v=3\"></head>\n"
                      "<body><div class=\"rule\"></div><article><h1>Long read</h1>\n";
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("fig/f%1.png").arg(i);
        g.picture(dir + QLatin1Char('/') + name);
        // The style attribute stands in single quotes so that the url can use double ones. For i =
        // 3 the page holds fig/f3.png?v=3&amp;amp;fmt=png and the request must read
        // fig/f3.png?v=3&fmt=png.
        html += "<figure style='width:50px;height:30px;background-image:url(\"" + name.toUtf8() + "?v=" + QByteArray::number(i)
                + "&amp;fmt=png\")'></figure>\n<p>Paragraph " + QByteArray::number(g.bounded(1000)) + "</p>\n";
    }
    g.picture(dir + QStringLiteral("/fig/chart.png"));
    // The old background attribute of a table cell loads a picture too, with no CSS and no img
    // element involved, so a saver that looks at those two alone would miss it.
    html += "<table><tr><td background=\"fig/chart.png?c=1\" width=40 height=20>x</td></tr></table>\n"
            "</article></body></html>\n";
    return html;
}

// ---- showing pages and what they asked for ----

struct Shown {
    // Compared as a whole between the two showings. Sizes are joined in document order, so two
    // swapped pictures of different sizes are noticed as well as a missing one.
    QJsonObject summary; // what the page shows, counted in the page
    // Stays false when the load never finished or the page never settled. The summary may be
    // filled even then, with the last state read, which is why the assertions print it.
    bool ok = false;
};

// Pictures drawn (with the sizes of the candidates chosen), style rules in effect (imports
// included), fonts loaded.
const char* kSummaryScript = R"(
(() => {
  let rules = 0;
  const walk = (sheet) => {
    let list;
    try { list = sheet.cssRules; } catch (e) { return; }
    rules += list.length;
    for (const r of list) if (r.styleSheet) walk(r.styleSheet);
  };
  for (const s of document.styleSheets) walk(s);
  const images = [...document.images];
  return JSON.stringify({
    ready: document.readyState === 'complete' && document.fonts.status === 'loaded' && images.every(i => i.complete),
    images: images.length,
    drawn: images.filter(i => i.naturalWidth > 0).length,
    sizes: images.map(i => i.naturalWidth + 'x' + i.naturalHeight).join(' '),
    rules: rules,
    fonts: [...document.fonts].filter(f => f.status === 'loaded').length,
    poster: [...document.querySelectorAll('video')].map(v => v.poster !== '').join(' '),
  });
})()
)";

Shown show(QWebEngineProfile& profile, const QUrl& url, const std::function<int()>& requestsSoFar)
{
    // The page is a child of the view, and both are gone when the function returns. The profile
    // belongs to the caller and so outlives the page, as WebEngine requires.
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    // Both showings use the same size, because media conditions and the layout depend on it; a
    // different width could select other pictures and make the summaries differ for no fault of
    // the saved copy.
    view.resize(1000, 1400);
    view.show();
    bool loaded = false;
    // The success flag is ignored: a failed load ends the wait as well, and the difference shows
    // up later in the summary or in the requests.
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page->load(url);
    Shown shown;
    if (!testsupport::waitFor([&] { return loaded; }, 30000))
        return shown;
    // Until the page is complete and nothing more was asked for during a while.
    QElapsedTimer quiet;
    quiet.start();
    // No real count is -1, so the first poll counts as a change and starts the quiet period
    // afresh.
    int lastCount = -1;
    const bool settled = testsupport::waitFor(
        [&] {
            const int count = requestsSoFar();
            if (count != lastCount) {
                lastCount = count;
                quiet.restart();
            }
            // Fonts and background pictures can be requested after loadFinished, so the page is
            // not examined until 600 ms have passed without a new request. Every new request
            // starts the period again.
            if (quiet.elapsed() < 600)
                return false;
            bool answered = false;
            // The script runs in a world of its own that shares the document but not the page's
            // script variables. Its result arrives asynchronously, so the nested wait below keeps
            // the event loop turning until the callback has run.
            page->runJavaScript(QString::fromLatin1(kSummaryScript), QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                shown.summary = QJsonDocument::fromJson(v.toString().toUtf8()).object();
                answered = true;
            });
            testsupport::waitFor([&] { return answered; }, 5000);
            // A page that is quiet but not ready, for instance with a font still loading, is asked
            // again on the next poll. A missing or unreadable answer has no ready value and counts
            // as not ready.
            return shown.summary.value(QStringLiteral("ready")).toBool();
        },
        30000);
    shown.ok = settled;
    return shown;
}

// The saved copy as the library serves it: the main file at zemtu://store/library/1/, its
// resource folder below, each reply as the program's handler makes it.
class StoreHandler : public QWebEngineUrlSchemeHandler {
public:
    StoreHandler(QString mainFile, QString resources, QString name)
        : m_mainFile(std::move(mainFile)), m_resources(std::move(resources)), m_name(std::move(name))
    {
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // The address is taken apart by the program's own mapping, so the test also covers how the
        // library's addresses are read. An address that is not item 1 of this store leaves the
        // reply as it was constructed.
        const shell::ZemtuRequest request = shell::MapZemtuRequest(job->requestUrl());
        shell::ZemtuReply reply;
        if (request.kind == shell::ZemtuRequest::Store && request.storeKind == 3 && request.id == 1) {
            // With no resource path the main file is meant. Otherwise the first segment must be
            // the name of the saved folder and the rest is looked up inside it: docnews/a.png is
            // a.png within the resource folder.
            if (request.resourcePath.isEmpty())
                reply = {"text/html", platform::web::servedHtml(shell::DecodePageBytes(testsupport::readFile(m_mainFile))), true};
            else if (request.resourcePath.front() == m_name)
                reply = shell::ResourceFileReply(m_resources, request.resourcePath.mid(1));
        }
        // Recorded before the check below, so that misses are kept too and the test can name them.
        // A multimap keeps repeated requests for one address, which makes its size a true count of
        // requests for show().
        answered.emplace(job->requestUrl().toString(), reply);
        if (!reply.found) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The reply is read after this function has returned. Making the buffer a child of the job
        // keeps it alive for as long as the job needs it, and it has to be open for reading before
        // it is handed over.
        auto* buffer = new QBuffer(job);
        buffer->setData(reply.body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(reply.mimeType, buffer);
    }
    std::multimap<QString, shell::ZemtuReply> answered;

private:
    QString m_mainFile, m_resources, m_name;
};

// Every request of a page that leaves our scheme.
class WebRequests : public QWebEngineUrlRequestInterceptor {
public:
    // Notes the request without blocking it, so a stray request to the site would also reach nginx
    // and appear in its log: the two checks in the test back each other up.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(platform::web::kScheme) && scheme != QLatin1String("data"))
            seen.append(info.requestUrl().toString());
    }
    QStringList seen;
};

// Generates the site in a temporary home and starts nginx on it for the test. The server is
// declared after the folder it serves, so it is destroyed first.
class SavedPageView : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(site.isValid());
        withFont = QFile::exists(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        const struct {
            const char* dir;
            QByteArray (*page)(SiteGenerator&, const QString&);
        } kinds[] = {{"news", newsPage}, {"gallery", galleryPage}, {"article", articlePage}};
        // The kinds get the seeds 4242, 4243 and 4244, each with a generator of its own, so a
        // change to one page leaves the bytes of the others alone.
        quint32 seed = 4242;
        for (const auto& kind : kinds) {
            SiteGenerator g(site, seed++);
            const QString dir = QString::fromLatin1(kind.dir);
            writeStyleSheets(g, dir, withFont);
            // The page function runs first, writing its pictures as it builds the HTML, and the
            // finished HTML is then stored as index.html.
            g.file(dir + QStringLiteral("/index.html"), kind.page(g, dir));
            pages.append(dir);
        }
        port = testsupport::freeLoopbackPort();
        // The types matter: a browser refuses a style sheet in a standards-mode page if it is not
        // sent as text/css. Both values go into one arg call, so a percent sign in the folder's
        // path is not taken for a placeholder.
        const QString blocks = QStringLiteral(
                                   "  types { text/html html; text/css css; image/png png; font/ttf ttf; video/mp4 mp4; }\n"
                                   "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(QString::number(port), site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
    }

    // The requests in the server's log: "GET <target>" and the status, in order.
    QList<std::pair<QString, int>> logged() const
    {
        // Reads the whole log anew at each call. Lines are only appended, so a size taken earlier
        // works as a position from which mid() gives the requests made since.
        QList<std::pair<QString, int>> out;
        // The target keeps its query: "GET /news/img/bg.png?v=2 HTTP/1.1" 200 becomes the pair
        // /news/img/bg.png?v=2 and 200. Requests with other methods are not matched.
        static const QRegularExpression line(QStringLiteral("\"GET (\\S+) HTTP/[0-9.]+\" (\\d{3})"));
        for (auto it = line.globalMatch(QString::fromUtf8(testsupport::readFile(site.path(QStringLiteral("nginx/access.log")))));
             it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out.append({m.captured(1), m.captured(2).toInt()});
        }
        return out;
    }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    bool withFont = false;
    QStringList pages;
};

TEST_F(SavedPageView, TheSavedCopyShowsWhatThePageShowedAndAsksTheSiteForNothing)
{
    for (const QString& dir : pages) {
        SCOPED_TRACE(dir.toStdString());
        const QString pageUrl = QStringLiteral("http://127.0.0.1:%1/%2/index.html").arg(QString::number(port), dir);

        // Online.
        const qsizetype before = logged().size();
        // A profile made this way is off the record and starts with an empty cache, so everything
        // the page needs is requested from the server and shows up in the log.
        QWebEngineProfile online;
        const Shown live = show(online, QUrl(pageUrl), [&] { return int(logged().size()); });
        ASSERT_TRUE(live.ok) << QJsonDocument(live.summary).toJson().constData();
        QMap<QString, QString> served; // target -> file of the site, for what the page showed
        for (const auto& [target, status] : logged().mid(before)) {
            const QString path = QUrl(target).path();
            // The page itself is left out because it is checked through the summary, and answers
            // other than 200, such as a missing favicon, because they showed nothing. The key
            // keeps the query, the value drops it: /news/img/bg.png?v=2 leads to news/img/bg.png
            // in the site folder.
            if (status == 200 && !path.endsWith(QLatin1String("/index.html")))
                served.insert(target, site.path(QStringLiteral("site")) + path);
        }
        // A lower bound that keeps the loops below from passing on an empty or nearly empty map.
        ASSERT_GE(served.size(), 6);
        for (auto it = served.cbegin(); it != served.cend(); ++it)
            EXPECT_FALSE(it.key().contains(QLatin1String("&amp;"))) << "an undecoded reference reached the site: " << it.key().toStdString();

        // Saved, as the library stores it: <folder>/<name>.html and its folder <name>.
        const QString store = home().path(QStringLiteral("store/") + dir);
        const QString name = QStringLiteral("doc") + dir;
        ASSERT_TRUE(QDir().mkpath(store + QLatin1Char('/') + name));
        char* out = nullptr;
        std::int32_t length = 0;
        const std::string url = pageUrl.toStdString();
        // The folder is passed as UTF-16 and the name as UTF-8; 0 means success. The HTML comes
        // back in out with its length, while the test writes the main file itself, next to the
        // resource folder made above.
        ASSERT_EQ(ContentSaver_FullSave("test", url.c_str(), reinterpret_cast<const char16_t*>(store.utf16()), name.toUtf8().constData(),
                                        &out, &length, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_NE(out, nullptr);
        const QString mainFile = store + QLatin1Char('/') + name + QStringLiteral(".html");
        ASSERT_TRUE(testsupport::writeFile(mainFile, QByteArray(out, length)));
        // The bytes were copied into a QByteArray and written before this, and the buffer goes
        // back through the saver's own function because the saver allocated it.
        ContentSaver_MemFree(out);
        // nginx logs a request after its answer went out: the save's last lines may come late.
        qsizetype afterSave = -1;
        QElapsedTimer still;
        still.start();
        // Waits until the log has not grown for 400 ms. The count must be final before the saved
        // copy is shown, or late lines of the save would look like requests made by the copy.
        testsupport::waitFor([&] {
            const qsizetype now = logged().size();
            if (now != afterSave) {
                afterSave = now;
                still.restart();
            }
            return still.elapsed() > 400;
        });

        // The saved copy, from the store.
        StoreHandler handler(mainFile, store + QLatin1Char('/') + name, name);
        WebRequests web;
        QWebEngineProfile offline;
        offline.installUrlSchemeHandler(platform::web::kScheme, &handler);
        offline.setUrlRequestInterceptor(&web);
        // Quiet is measured by the handler's answers here, since the site's log is expected to
        // stand still. The slash at the end of the address makes relative addresses resolve below
        // /library/1/.
        const Shown saved = show(offline, QUrl(QStringLiteral("zemtu://store/library/1/")), [&] { return int(handler.answered.size()); });
        ASSERT_TRUE(saved.ok) << QJsonDocument(saved.summary).toJson().constData();

        EXPECT_EQ(saved.summary, live.summary) << "online:\n"
                                               << QJsonDocument(live.summary).toJson().constData() << "saved:\n"
                                               << QJsonDocument(saved.summary).toJson().constData();
        EXPECT_EQ(logged().size(), afterSave) << "the saved copy asked the site: " << logged().mid(afterSave).value(0).first.toStdString();
        EXPECT_TRUE(web.seen.isEmpty()) << web.seen.join(QLatin1Char(' ')).toStdString();
        for (const auto& [requested, reply] : handler.answered)
            EXPECT_TRUE(reply.found) << "not in the saved copy: " << requested.toStdString();

        // Everything the page showed came from its local copy: pictures and fonts byte for
        // byte, style sheets as style sheets.
        QSet<QString> resources;
        // Reduces the answers to distinct paths and leaves out the main page, whose path ends in a
        // slash. A file asked for twice therefore counts once in the comparison with the online
        // targets.
        for (const auto& [requested, reply] : handler.answered)
            if (!QUrl(requested).path().endsWith(QLatin1Char('/')))
                resources.insert(QUrl(requested).path());
        EXPECT_EQ(resources.size(), served.size());
        for (auto it = served.cbegin(); it != served.cend(); ++it) {
            const QByteArray original = testsupport::readFile(it.value());
            // Sheets are compared by type, because their addresses have to lead to local files and
            // the bytes may differ from the original. For pictures and fonts the content is the
            // key: the local file name need not resemble the online one, so all answers are
            // searched.
            const bool sheet = it.value().endsWith(QLatin1String(".css"));
            bool found = false;
            for (const auto& [requested, reply] : handler.answered)
                found = found || (sheet ? reply.mimeType == "text/css" : reply.body == original);
            EXPECT_TRUE(found) << "not shown by the saved copy: " << it.key().toStdString();
        }
        // The loop above is satisfied by a single sheet, so the number is compared too: losing the
        // imported print.css while keeping main.css would be noticed here.
        const int sheets = int(std::count_if(handler.answered.cbegin(), handler.answered.cend(),
                                             [](const auto& a) { return a.second.mimeType == "text/css"; }));
        EXPECT_EQ(sheets, int(std::count_if(served.keyBegin(), served.keyEnd(), [](const QString& t) { return QUrl(t).path().endsWith(QLatin1String(".css")); })));
    }
}

} // namespace
