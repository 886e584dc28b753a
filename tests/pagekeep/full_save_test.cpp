// Whole-page saves against a scripted loopback server: documents, progress and stopping,
// failing resources, frames, file pages and what a page may make the saver read.
#include "tests/pagekeep/save_support.h"

#include "platform/http.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/xattr.h>

#include <gtest/gtest.h>

using namespace pagekeep_test;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Lives in the unnamed namespace, so it does not collide with the helper of the same name in the
// download tests.
ScriptedResponse answer(const std::string& contentType, const std::string& body, int status = 200)
{
    ScriptedResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// All tests but one save as "page17", whose resource folder is the one that resource() looks in.
// The base class is set up first because the store's path is derived from home().
class FullSave : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        folder = home().path(QStringLiteral("store"));
    }
    // An empty name gives the resource folder itself, which one test uses to list it.
    QString resource(const QString& name) const { return folder + QStringLiteral("/page17/") + name; }
    std::string url(const std::string& path) const { return server.url(path); }

    LoopbackHttpServer server;
    QString folder;
};

// The body looks like HTML with a head and a charset element, but the served type decides: nothing
// is inserted and it comes back as a document.
TEST_F(FullSave, DocumentsAreStoredAsServed)
{
    const std::string pdf("%PDF-1.4\n<head><title>t</title><meta charset=x>\n\x00\xff", 47);
    server.on("GET", "/report.pdf", answer("application/pdf", pdf));
    const FullSaveResult r = fullSave(url("/report.pdf"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.page, QByteArray::fromStdString(pdf));
    EXPECT_EQ(r.isDocument, 1);
    EXPECT_STREQ(r.extension, "pdf");
    // 1 is reported before the request, 2 once a good answer is there and 100 at the end. A
    // document has no resources, so nothing comes in between.
    EXPECT_EQ(r.progress, (std::vector<int>{1, 2, 100}));
}

// The served type names a charset, yet no element is added. The body mixes \n, \r\n and a lone \r,
// so any conversion of line ends would show.
TEST_F(FullSave, TextDocumentsStayByteForByteWithNoCharsetElement)
{
    server.on("GET", "/notes", answer("Text/Plain; Charset=ISO-8859-1", "a\nb\r\nc\rd"));
    FullSaveResult r = fullSave(url("/notes"), folder, "page17");
    EXPECT_EQ(r.page, QByteArray("a\nb\r\nc\rd")); // byte for byte
    EXPECT_EQ(r.isDocument, 1);
    EXPECT_STREQ(r.extension, "txt");

    // The literal is split after \xfe because the following "a" is a hex digit and would join the
    // escape. The zero bytes need the explicit length of 8. Unlike the UTF-8 mark that plain
    // downloads drop, this byte order mark is kept.
    server.on("GET", "/wide.txt", answer("text/plain", std::string("\xff\xfe" "a\0\n\0b\0", 8)));
    r = fullSave(url("/wide.txt"), folder, "page17");
    EXPECT_EQ(r.page, QByteArray("\xff\xfe" "a\0\n\0b\0", 8));
}

TEST_F(FullSave, AFailedPageReturnsItsStatus)
{
    server.on("GET", "/gone.html", answer("text/html", "no", 404));
    const FullSaveResult r = fullSave(url("/gone.html"), folder, "page17");
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.handedOut);
    // The report of 2 is missing: a failed answer ends the save before it.
    EXPECT_EQ(r.progress, (std::vector<int>{1}));
}

// The last argument is the progress value at which the save is told to stop. At 1 no request has
// gone out yet; at 2 the page has been answered but is not handed out. A stop is not an error, so
// the status stays 0 and the caller has to check whether there is a page.
TEST_F(FullSave, StoppingAtTheStartOrAfterTheAnswerWritesNothing)
{
    server.on("GET", "/a.html", answer("text/html", "<p>"));
    FullSaveResult r = fullSave(url("/a.html"), folder, "page17", 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.handedOut);
    EXPECT_TRUE(server.requests().empty());
    r = fullSave(url("/a.html"), folder, "page17", 2);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.handedOut);
    // Differs from the save of a missing file further down, which also hands out nothing but has
    // length 0.
    EXPECT_EQ(r.length, -1);
}

// The three references differ in element, quoting and path: relative, relative and from the root.
// The progress numbers of the tests below depend on there being exactly three of them, in this
// order.
class ThreeResources : public FullSave {
protected:
    void SetUp() override
    {
        FullSave::SetUp();
        server.on("GET", "/news/index.html",
                  answer("text/html; charset=utf-8",
                         "<html><head><script src='a.js'></script></head>"
                         "<body background='b.gif'><table background=\"/c.gif\"></table></body></html>"));
        server.on("GET", "/news/a.js", answer("application/javascript", "var a;"));
        server.on("GET", "/news/b.gif", answer("image/gif", "GIF89a-b"));
        server.on("GET", "/c.gif", answer("image/gif", "GIF89a-c"));
    }
};

TEST_F(ThreeResources, EveryResourceIsFetchedWithTheProgressAsSpecified)
{
    const FullSaveResult r = fullSave(url("/news/index.html"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    // 34, 67 and 100 follow the first, second and third resource, each about a third of the way
    // further. The second 100 closes the save.
    EXPECT_EQ(r.progress, (std::vector<int>{1, 2, 34, 67, 100, 100}));
    // The charset comes from the served type, and the element goes before the page's own first
    // tag. References keep the quotes they had, and /c.gif lands in the same flat folder as the
    // others.
    EXPECT_TRUE(r.page.contains("<meta charset=utf-8><!-- added by Zemtu --><html><head><script src='page17/a.js'>"))
        << r.page.constData();
    EXPECT_TRUE(r.page.contains("background='page17/b.gif'"));
    EXPECT_TRUE(r.page.contains("background=\"page17/c.gif\""));
    EXPECT_EQ(readAll(resource("a.js")), QByteArray("var a;"));
    EXPECT_EQ(readAll(resource("b.gif")), QByteArray("GIF89a-b"));
    EXPECT_EQ(readAll(resource("c.gif")), QByteArray("GIF89a-c"));
    // Every resource request names the page; the files are the user's own.
    for (const RecordedRequest& request : server.requests()) {
        if (request.path != "/news/index.html") {
            EXPECT_EQ(request.header("referer"), url("/news/index.html")) << request.path;
        }
    }
    // Neither the group nor others may read the saved file.
    EXPECT_EQ(QFileInfo(resource("a.js")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// 67 is reported after the second resource, so b.gif is there and c.gif is not. Unlike a stop at 1
// or 2, the page is handed out, and it may refer to files that were not fetched.
TEST_F(ThreeResources, StoppingDuringTheResourcesKeepsWhatWasFetched)
{
    const FullSaveResult r = fullSave(url("/news/index.html"), folder, "page17", 67);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.handedOut);
    EXPECT_EQ(r.progress, (std::vector<int>{1, 2, 34, 67}));
    EXPECT_TRUE(QFile::exists(resource("a.js")));
    EXPECT_TRUE(QFile::exists(resource("b.gif")));
    EXPECT_FALSE(QFile::exists(resource("c.gif")));
}

TEST_F(ThreeResources, AFailingResourceDoesNotFailThePage)
{
    server.on("GET", "/news/b.gif", answer("text/plain", "missing", 404));
    const FullSaveResult r = fullSave(url("/news/index.html"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.page.contains("page17/b.gif"));
    EXPECT_FALSE(QFile::exists(resource("b.gif")));
    EXPECT_TRUE(QFile::exists(resource("c.gif")));
}

TEST_F(ThreeResources, ThePageReadsTheSettingsOnceForAllItsResources)
{
    // A change of the settings while the page is saved reaches the next page, not the
    // resources of this one: a proxy that does not exist would fail them.
    server.on("GET", "/news/a.js", [](const RecordedRequest&) {
        platform::http::ProxySettings unreachable;
        unreachable.flags = platform::http::ProxySettings::PROXY_TYPE_PROXY;
        unreachable.server = QStringLiteral("127.0.0.1:9");
        platform::http::writeProxySettings(unreachable);
        return answer("application/javascript", "var a;");
    });
    const FullSaveResult r = fullSave(url("/news/index.html"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readAll(resource("b.gif")), QByteArray("GIF89a-b"));
    EXPECT_EQ(readAll(resource("c.gif")), QByteArray("GIF89a-c"));
    // Also proves that the settings were really changed; without this line the checks above would
    // pass even if the write had no effect.
    EXPECT_NE(fullSave(url("/news/index.html"), folder, "page18").status, 0); // the next page takes it
}

// x.gif has to be requested as /deep/x.gif. Resolved against /start it would be /x.gif, for which
// the server has no script.
TEST_F(FullSave, ARedirectedPageResolvesAgainstWhereItEnded)
{
    ScriptedResponse moved = answer("text/html", "");
    moved.status = 302;
    moved.headers.push_back({"Location", "/deep/page.html"});
    server.on("GET", "/start", moved);
    server.on("GET", "/deep/page.html", answer("text/html", "<td background='x.gif'>"));
    server.on("GET", "/deep/x.gif", answer("image/gif", "X"));
    const FullSaveResult r = fullSave(url("/start"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readAll(resource("x.gif")), QByteArray("X"));
}

// /shown.html has no scripted answer, so a status of 0 shows that it was not what got requested.
// The -1 stands for a save that is not stopped.
TEST_F(FullSave, TheOverrideIsRequestedInPlaceOfThePageAddress)
{
    server.on("GET", "/real.html", answer("text/html", "<p>real</p>"));
    const QString override = QString::fromStdString(url("/real.html"));
    const FullSaveResult r = fullSave(url("/shown.html"), folder, "page17", -1, &override);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.page.contains("<p>real</p>"));
}

TEST_F(FullSave, FramesAreSavedAsPagesOfTheirOwn)
{
    server.on("GET", "/news/index.html",
              answer("text/html", "<iframe src='about:blank'></iframe><iframe src='f.html'></iframe>"
                                  "<frame src='index.html'>"));
    server.on("GET", "/news/f.html", answer("text/html", "<img src='pic.gif'><iframe src='f.html'></iframe>"));
    server.on("GET", "/news/pic.gif", answer("image/gif", "PIC"));
    const FullSaveResult r = fullSave(url("/news/index.html"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.page.contains("<iframe src='about:blank'>"));

    // Frames are saved under eight hex digits, not their own names. about:blank keeps its address
    // and does not match, so frames[0] is f.html and frames[1] is index.html.
    const QRegularExpression frameRef(QStringLiteral("src='page17/([0-9a-f]{8})\\.html'"));
    QStringList frames;
    for (auto it = frameRef.globalMatch(QString::fromUtf8(r.page)); it.hasNext();)
        frames << it.next().captured(1);
    ASSERT_EQ(frames.size(), 2) << r.page.constData();

    // The frame page with its own resources beside it.
    const QByteArray frame = readAll(resource(frames[0] + QStringLiteral(".html")));
    EXPECT_TRUE(QFileInfo(resource(frames[0] + QStringLiteral("_html"))).isDir());
    // References inside a frame are relative to the frame's own file and so lack the "page17/"
    // prefix, which resource() adds. The resources of abc.html would lie in the folder abc_html
    // beside it.
    const QRegularExpression imageRef(QStringLiteral("src='(%1_html/[0-9a-f]{8}\\.gif)'").arg(frames[0]));
    const QRegularExpressionMatch image = imageRef.match(QString::fromUtf8(frame));
    ASSERT_TRUE(image.hasMatch()) << frame.constData();
    EXPECT_EQ(readAll(resource(image.captured(1))), QByteArray("PIC"));
    // A frame that leads back to a page being saved ends as an empty frame.
    const QRegularExpressionMatch inner =
        QRegularExpression(QStringLiteral("src='(%1_html/[0-9a-f]{8}\\.html)'").arg(frames[0])).match(QString::fromUtf8(frame));
    ASSERT_TRUE(inner.hasMatch()) << frame.constData();
    // Checked separately because QFileInfo reports size 0 for a missing file as well.
    EXPECT_TRUE(QFileInfo::exists(resource(inner.captured(1))));
    EXPECT_EQ(QFileInfo(resource(inner.captured(1))).size(), 0);
    EXPECT_EQ(QFileInfo(resource(frames[1] + QStringLiteral(".html"))).size(), 0);
}

// The chain has no natural end and no address repeats, so the rule about pages already being saved
// does not help; a depth limit has to stop it. Five requests mean the top page, n=0, and four
// nested frames, n=1 to n=4.
TEST_F(FullSave, FramesNestOnlySoDeep)
{
    // Every page frames a new one: /f?n=1 frames /f?n=2 and so on.
    server.on("GET", "/f", [](const RecordedRequest& request) {
        const int n = std::stoi(request.target.substr(request.target.find('=') + 1));
        return answer("text/html", "<frame src='/f?n=" + std::to_string(n + 1) + "'>");
    });
    const FullSaveResult r = fullSave(url("/f?n=0"), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(server.requests().size(), 5u);
}

// The clash is between file names, as the folders a and b are not kept. The second script gets
// "_2" before the extension, and the page must use the same new name, or it would load the first
// script twice.
TEST_F(FullSave, ResourcesWithTheSameNameGetTwoFiles)
{
    server.on("GET", "/p.html", answer("text/html", "<script src='a/app.js'></script><script src='b/app.js'></script>"));
    server.on("GET", "/a/app.js", answer("application/javascript", "A"));
    server.on("GET", "/b/app.js", answer("application/javascript", "B"));
    const FullSaveResult r = fullSave(url("/p.html"), folder, "page17");
    EXPECT_TRUE(r.page.contains("src='page17/app.js'"));
    EXPECT_TRUE(r.page.contains("src='page17/app_2.js'"));
    EXPECT_EQ(readAll(resource("app.js")), QByteArray("A"));
    EXPECT_EQ(readAll(resource("app_2.js")), QByteArray("B"));
}

// The "?" of main.css?v=3 becomes "_", since in a local reference it would start a query. The name
// then no longer ends in .css, and "app" has no extension at all, so the type is kept in an
// extended attribute, without the charset parameter.
TEST_F(FullSave, EachResourceFileRecordsTheTypeItWasServedWith)
{
    server.on("GET", "/p.html", answer("text/html", "<link rel=stylesheet href='main.css?v=3'><script src='app'></script>"));
    server.on("GET", "/main.css", answer("text/css; charset=utf-8", "a{}"));
    server.on("GET", "/app", answer("application/javascript", "x"));
    const FullSaveResult r = fullSave(url("/p.html"), folder, "page17");
    EXPECT_TRUE(r.page.contains("href='page17/main.css_v=3'")) << r.page.constData();
    // getxattr returns the number of bytes without a terminating zero, or a negative value if the
    // attribute is absent or not supported. That gives an empty array and fails the comparison, so
    // the store must lie on a file system with user attributes.
    const auto recorded = [&](const QString& name) {
        char value[64] = {};
        const ssize_t n = ::getxattr(QFile::encodeName(resource(name)).constData(), "user.mime_type", value, sizeof(value) - 1);
        return n < 0 ? QByteArray() : QByteArray(value, n);
    };
    EXPECT_EQ(readAll(resource("main.css_v=3")), QByteArray("a{}"));
    EXPECT_EQ(recorded("main.css_v=3"), QByteArray("text/css"));
    EXPECT_EQ(recorded("app"), QByteArray("application/javascript"));
}

TEST_F(FullSave, StyleSheetsOfTheWebNeverReadFilesOfThisComputer)
{
    testsupport::writeFile(home().path("secret.png"), "SECRET");
    const std::string secret = "file://" + home().path("secret.png").toStdString();
    server.on("GET", "/p.html", answer("text/html", "<link rel=stylesheet href='s.css'>"));
    server.on("GET", "/s.css", answer("text/css", "a{background:url(" + secret + ")} b{background:url(ok.png)}"));
    server.on("GET", "/ok.png", answer("image/png", "OK"));
    fullSave(url("/p.html"), folder, "page17");
    // The file address stays in the style sheet exactly as written, while ok.png is rewritten in
    // double quotes. The new reference has no folder because the sheet and the image lie side by
    // side.
    EXPECT_EQ(readAll(resource("s.css")), QByteArray::fromStdString("a{background:url(" + secret + ")} b{background:url(\"ok.png\")}"));
    EXPECT_EQ(readAll(resource("ok.png")), QByteArray("OK"));
    // Looks at the contents of each file in the folder, so a copy of the secret under any other
    // name would be found too.
    for (const QFileInfo& file : QDir(resource(QString())).entryInfoList(QDir::Files))
        EXPECT_NE(readAll(file.filePath()), QByteArray("SECRET")) << file.fileName().toStdString();
}

// A page opened from disk may read files beside it, which a web page may not. It gets no "saved
// from" mark, and the request for its remote image carries no referer, which would otherwise tell
// the server a local path.
TEST_F(FullSave, AFileOfTheUserTakesItsNeighboursAndSendsNoReferer)
{
    const QString pageFile = home().path(QStringLiteral("mine/page.html"));
    ASSERT_TRUE(writeAll(pageFile, QByteArray("<img src='pics/a.png'><td background='") + url("/remote.gif").c_str() + "'>"));
    ASSERT_TRUE(writeAll(home().path(QStringLiteral("mine/pics/a.png")), "LOCAL"));
    server.on("GET", "/remote.gif", answer("image/gif", "REMOTE"));
    const FullSaveResult r = fullSave("file://" + pageFile.toStdString(), folder, "page17");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.page.contains("saved from"));
    // The local image is saved under eight hex digits, while remote.gif keeps its name.
    const QRegularExpressionMatch image = QRegularExpression(QStringLiteral("src='page17/([0-9a-f]{8}\\.png)'")).match(QString::fromUtf8(r.page));
    ASSERT_TRUE(image.hasMatch()) << r.page.constData();
    EXPECT_EQ(readAll(resource(image.captured(1))), QByteArray("LOCAL"));
    EXPECT_EQ(readAll(resource(QStringLiteral("remote.gif"))), QByteArray("REMOTE"));
    // One request is right: the page and a.png come from the disk and remote.gif alone from the
    // server.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("referer"), "");

    // A missing file gives an empty save.
    const FullSaveResult missing = fullSave("file://" + home().path(QStringLiteral("none.html")).toStdString(), folder, "page17");
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.length, 0);
    EXPECT_FALSE(missing.handedOut);
}

} // namespace
