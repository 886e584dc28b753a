// Plain downloads and text saves against a scripted loopback server, and the request the
// library makes for them.
#include "pagekeep/content_saver.h"

#include "addrlib/url_util.h"
#include "platform/cookie_jar.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

// Builds a scripted answer. The default status of 200 lets a test name just a type and a body, and
// redirect() uses it with an empty body.
ScriptedResponse answer(const std::string& contentType, const std::string& body, int status = 200)
{
    ScriptedResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// The location goes into the header as given, so it may be a bare path such as "/news/new.html" or
// a full address with another scheme; resolving or refusing it is left to the library under test.
ScriptedResponse redirect(const std::string& location, int status = 302)
{
    ScriptedResponse r = answer("text/html", "", status);
    r.headers.push_back({"Location", location});
    return r;
}

// Holds the out parameters of one library call. The presets are values that no test expects back,
// so an untouched parameter can be told from a written one. Use one object per call: a second call
// through the same object would overwrite the pointer and lose the first buffer, and a copy would
// free the buffer twice.
struct Download {
    std::int32_t result = -100;
    char* out = reinterpret_cast<char*>(0x1); // untouched unless handed out
    std::int32_t length = -7;
    // Takes the length explicitly, so zero bytes inside a body survive. Call it after a buffer was
    // handed out: with the presets, the negative length makes QByteArray search for a terminating
    // zero from address 1.
    QByteArray bytes() const { return QByteArray(out, length); }
    // Compares with the preset, not with null, so a null pointer written by the library would
    // count as handed out.
    bool handedOut() const { return out != reinterpret_cast<char*>(0x1); }
    // Runs on the early return of a failed ASSERT_ too. The check keeps the preset address from
    // reaching ContentSaver_MemFree, which is the function that takes back what the library handed
    // out.
    ~Download()
    {
        if (handedOut())
            ContentSaver_MemFree(out);
    }
};

// gtest builds a new fixture for each test, so the scripted paths and the recorded requests belong
// to that test alone.
class Downloads : public TempHomeTest {
protected:
    LoopbackHttpServer server;
};

// A result of -1 is no failure here: a missing charset and the unsupported utf-16 both give it,
// and the body is handed out all the same. Since a failed download also returns -1, a caller has
// to look at the out pointer to tell the two apart.
TEST_F(Downloads, CodePageOfTheContentTypeAndTheBodyAlways)
{
    const struct {
        const char* contentType;
        int codePage;
    } cases[] = {
        {"text/html; charset=UTF-8", 65001},
        {"text/html; charset=utf-8; foo=bar", 65001},
        {"text/html; charset=\"gbk\"", 936},
        {"text/html; charset=utf-16", -1},
        {"text/html", -1},
    };
    for (const auto& c : cases) {
        // Each round scripts /p again, so the latest answer given for a path has to be the one
        // served.
        server.on("GET", "/p", answer(c.contentType, "<p>body</p>"));
        Download d;
        d.result = ContentSaver_URLDownload(server.url("/p").c_str(), &d.out, &d.length);
        EXPECT_EQ(d.result, c.codePage) << c.contentType;
        ASSERT_TRUE(d.handedOut()) << c.contentType;
        EXPECT_EQ(d.bytes(), QByteArray("<p>body</p>"));
        // One zero byte follows the body and is not counted in the length, so the buffer can also
        // be read as a C string.
        EXPECT_EQ(d.out[d.length], '\0');
    }
}

// The download's result is ignored because the request is what counts. The expected agent comes
// from addrlib at run time, so a new agent string there needs no change here.
TEST_F(Downloads, TheRequestCarriesTheLibraryHeadersAndNoStoredAccount)
{
    server.on("GET", "/p", answer("text/html", "x"));
    Download d;
    ContentSaver_URLDownload(server.url("/p").c_str(), &d.out, &d.length);
    // A copy: requests() answers a new list each time.
    const std::vector<RecordedRequest> requests = server.requests();
    // Must stop the test when the count is wrong, since front() on an empty list is undefined. It
    // also shows that one download makes one request.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests.front();
    QByteArray agent;
    URLUtil_GetUserAgentA(agent);
    EXPECT_EQ(request.header("user-agent"), agent.toStdString());
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    EXPECT_EQ(request.header("authorization"), "");
}

// For the plain call, HTTP errors and a connection that cannot be made all become -1, with pointer
// and length left as they were.
TEST_F(Downloads, FailuresHandOutNothing)
{
    server.on("GET", "/missing", answer("text/html", "gone", 404));
    server.on("GET", "/auth", answer("text/html", "who?", 401));
    for (const char* path : {"/missing", "/auth"}) {
        Download d;
        EXPECT_EQ(ContentSaver_URLDownload(server.url(path).c_str(), &d.out, &d.length), -1);
        EXPECT_FALSE(d.handedOut());
        EXPECT_EQ(d.length, -7);
    }
    Download refused;
    LoopbackHttpServer closed;
    // The address is taken first and the server stopped after it, so the call meets a port without
    // a listener and gets no HTTP status at all.
    const std::string url = closed.url("/x");
    closed.stop();
    EXPECT_EQ(ContentSaver_URLDownload(url.c_str(), &refused.out, &refused.length), -1);
    EXPECT_FALSE(refused.handedOut());

    Download changing;
    // This variant returns the HTTP status itself where the plain call above gave -1 for the same
    // path.
    EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(server.url("/missing").c_str(), &changing.out, &changing.length), 404);
    EXPECT_FALSE(changing.handedOut());
}

// The three bytes EF BB BF are dropped, so the six-byte body "\xef\xbb\xbf<p>" comes back with
// length 3. An empty body still yields a buffer, which is how a caller tells it from a failure.
TEST_F(Downloads, ByteOrderMarksGoAndEmptyBodiesAreOneZeroByte)
{
    // The last hex escape ends at "<", which is no hex digit. A letter from a to f in that place
    // would be swallowed by the escape.
    server.on("GET", "/bom", answer("text/html", "\xef\xbb\xbf<p>"));
    server.on("GET", "/empty", answer("text/html", ""));
    Download bom;
    ContentSaver_URLDownload(server.url("/bom").c_str(), &bom.out, &bom.length);
    EXPECT_EQ(bom.bytes(), QByteArray("<p>"));
    Download empty;
    ContentSaver_URLDownload(server.url("/empty").c_str(), &empty.out, &empty.length);
    ASSERT_TRUE(empty.handedOut());
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.out[0], '\0');
}

// Here success is 0, not a code page. The mark and the base must name the address that answered
// after the redirect; with /old in them, relative links in the page would resolve against the
// wrong folder.
TEST_F(Downloads, ChangingUrlMarksThePageWithTheAddressThatAnswered)
{
    server.on("GET", "/old", redirect("/news/new.html"));
    server.on("GET", "/news/new.html", answer("text/html", "<p>moved</p>"));
    Download d;
    EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(server.url("/old").c_str(), &d.out, &d.length), 0);
    const QByteArray finalUrl = QByteArray::fromStdString(server.url("/news/new.html"));
    const QByteArray expected = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">\r\n<!-- saved from url=("
        + QByteArray::number(finalUrl.size()).rightJustified(4, '0') + ")" + finalUrl + " -->\r\n<base href='"
        + QByteArray::fromStdString(server.baseUrl()) + "/news/' />\r\n<p>moved</p>";
    EXPECT_EQ(d.bytes(), expected);
}

// /r?n=9 takes nine redirects and a final page, ten requests in all, and succeeds. /r?n=10 would
// need an eleventh and ends with -5.
TEST_F(Downloads, RedirectsEndAfterTenAttemptsAndNeverLeadToFiles)
{
    server.on("GET", "/r", [](const RecordedRequest& request) {
        // Reads the number after "=", so "/r?n=9" gives 9 and redirects to "/r?n=8". A target
        // without a number makes stoi throw.
        const int n = std::stoi(request.target.substr(request.target.find('=') + 1));
        if (n == 0)
            return answer("text/html", "<p>end</p>");
        return redirect("/r?n=" + std::to_string(n - 1));
    });
    Download nine;
    EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(server.url("/r?n=9").c_str(), &nine.out, &nine.length), 0);
    Download ten;
    EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(server.url("/r?n=10").c_str(), &ten.out, &ten.length), -5);
    EXPECT_FALSE(ten.handedOut());

    // The file really exists, so the download below cannot fail merely because there is nothing to
    // read. The redirect is not followed, and its own status 302 comes back as the result.
    testsupport::writeFile(home().path("secret.txt"), "secret");
    server.on("GET", "/to-file", redirect("file://" + home().path("secret.txt").toStdString()));
    Download file;
    EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(server.url("/to-file").c_str(), &file.out, &file.length), 302);
    EXPECT_FALSE(file.handedOut());
}

// The ftp and gopher addresses carry the port of the running server, so a client that ignored the
// scheme would get "over http" and show up in the request list.
TEST_F(Downloads, OnlyTheWebAndThisComputersFilesAreFetched)
{
    server.on("GET", "/x", answer("text/plain", "over http"));
    // Together with the change of working directory below, this makes the relative path
    // etc/hostname readable. Code that took the host for a folder would then return 0 with "local"
    // instead of -4.
    testsupport::writeFile(home().path("etc/hostname"), "local");
    // The working directory belongs to the whole process, so it is put back after the loop;
    // otherwise later tests would run from this test's home folder. The checks in the loop are
    // EXPECT_, which do not return early and skip that step.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home().root())); // where "file://etc/hostname" used to be read
    const std::string absolute = home().path("etc/hostname").toStdString();
    const struct {
        std::string url;
        std::int32_t status;
    } cases[] = {
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", 12006}, // never HTTP to port 21 or any other
        {"gopher://127.0.0.1:" + std::to_string(server.port()) + "/x", 12006},
        {"file://etc/hostname", -4}, // a host is no folder of the working directory
        {"file:etc/hostname", -4},
        {"file://" + absolute, 0},
        {"file://localhost" + absolute, 0},
        {"file:" + absolute, 0},
    };
    for (const auto& c : cases) {
        Download d;
        EXPECT_EQ(ContentSaver_URLDownloadWithChangingURL(c.url.c_str(), &d.out, &d.length), c.status) << c.url;
        EXPECT_EQ(d.handedOut(), c.status == 0) << c.url;
    }
    QDir::setCurrent(saved);
    EXPECT_TRUE(server.requests().empty());
}

// The library is given no jar. The test and the library meet through the file at globalFilePath(),
// which is written before the call and read again after it.
TEST_F(Downloads, CookiesOfTheUsersJarGoOutAndComeBack)
{
    {
        platform::CookieJar jar(platform::CookieJar::globalFilePath());
        // max-age gives the cookie a lifetime of its own, so it is not bound to one session. Its
        // path and age stay in the jar: the request below carries just "session=abc".
        ASSERT_TRUE(jar.setCookie(QString::fromStdString(server.url("/")), QStringLiteral("session=abc; path=/; max-age=3600")));
        ASSERT_TRUE(jar.save());
    }
    ScriptedResponse r = answer("text/html", "x");
    r.headers.push_back({"Set-Cookie", "seen=1; path=/; max-age=3600"});
    server.on("GET", "/c", r);
    Download d;
    ContentSaver_URLDownload(server.url("/c").c_str(), &d.out, &d.length);
    EXPECT_EQ(server.requests().front().header("cookie"), "session=abc");

    // A second jar object, opened after the download, shows that the answer's cookie was stored
    // and not just held in memory during the call.
    platform::CookieJar reread(platform::CookieJar::globalFilePath());
    EXPECT_TRUE(reread.cookiesForUrl(QString::fromStdString(server.url("/"))).contains(QStringLiteral("seen=1")));
}

// An HTML page gets the mark, the base and a charset element; other types come back unchanged with
// isDocument set to 1. The extension follows the served type, so /notes, which has none in its
// address, becomes "txt" even with the type in mixed case.
TEST_F(Downloads, TextSaveMarksPagesAndKeepsDocumentsAsTheyCame)
{
    server.on("GET", "/news/a.html", answer("text/html; charset=GBK", "<p>\xd6\xd0</p>"));
    server.on("GET", "/report.pdf", answer("application/pdf", "%PDF-1.4 charset binary"));
    server.on("GET", "/notes", answer("Text/Plain; Charset=ISO-8859-1", "a\nb"));
    server.on("GET", "/missing", answer("text/html", "", 404));

    Download page;
    std::int32_t isDocument = 0;
    const char* extension = nullptr;
    EXPECT_EQ(ContentSaver_TextSave(server.url("/news/a.html").c_str(), &page.out, &page.length, &isDocument, &extension), 0);
    EXPECT_STREQ(extension, "html");
    EXPECT_EQ(isDocument, 0);
    // Compares the end alone because the start holds the server's port. The charset name is
    // written in lower case, while the two GBK bytes D6 D0 stay as served: the page is labelled,
    // not converted.
    EXPECT_TRUE(page.bytes().endsWith("/news/' />\r\n<meta charset=gbk><!-- added by Zemtu --><p>\xd6\xd0</p>"))
        << page.bytes().constData();

    // The first entry spells out its tuple type so that the element type of the list can be
    // deduced; the second one's braces then take that type.
    for (const auto& [path, body, ext] : {std::tuple<const char*, const char*, const char*>{"/report.pdf", "%PDF-1.4 charset binary", "pdf"},
                                          {"/notes", "a\nb", "txt"}}) {
        Download document;
        // Reset before each call, so a value left by the one before cannot satisfy the checks.
        isDocument = 0;
        extension = nullptr;
        EXPECT_EQ(ContentSaver_TextSave(server.url(path).c_str(), &document.out, &document.length, &isDocument, &extension), 0);
        EXPECT_EQ(document.bytes(), QByteArray(body)) << path;
        EXPECT_STREQ(extension, ext);
        EXPECT_EQ(isDocument, 1);
    }

    Download missing;
    isDocument = 0;
    extension = nullptr;
    EXPECT_EQ(ContentSaver_TextSave(server.url("/missing").c_str(), &missing.out, &missing.length, &isDocument, &extension), 404);
    EXPECT_FALSE(missing.handedOut());
    EXPECT_EQ(extension, nullptr);
}

} // namespace
