#include "tests/core/web_request_fixture.h"

#include "core/settings.h"
#include "platform/cookie_jar.h"
#include "tests/support/loopback_http.h"

#include <QBuffer>
#include <QFileInfo>

#include <sys/stat.h>

using namespace webtest;
using core::CWebRequest;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Leaves the status at the ScriptedResponse default, which the tests see as 200.
ScriptedResponse ok(const std::string& body, const std::string& type = "text/plain")
{
    ScriptedResponse r;
    r.body = body;
    r.contentType = type;
    return r;
}

// An empty location leaves the header out altogether, so a test can send a redirect that leads
// nowhere.
ScriptedResponse redirect(int status, const std::string& location)
{
    ScriptedResponse r;
    r.status = status;
    if (!location.empty())
        r.headers.push_back({"Location", location});
    return r;
}

// Reads through CopyResponseTo rather than GetResponseText, so the stream path is tested as well.
// A request that kept no body gives an empty array.
QByteArray bodyOf(CWebRequest& r)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    r.CopyResponseTo(buffer);
    return bytes;
}

// A SOCKS5 proxy on 127.0.0.1 that takes one CONNECT by host name, records it, and answers the
// tunnelled request itself. It speaks nothing but SOCKS5, so a SOCKS4 client gets nowhere.
class Socks5Peer {
public:
    // The port is known and listening before the thread runs, so a client may connect as soon as
    // the constructor returns.
    Socks5Peer()
    {
        m_fd = webtest::listenOnLoopback(2, m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Socks5Peer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    // Takes the lock because the serving thread writes the target while the test may read it.
    std::string target()
    {
        std::lock_guard lock(m_mutex);
        return m_target;
    }

private:
    // One recv may return fewer bytes than asked for, so it repeats until n have come. A closed
    // connection, an error or the receive time-out gives false, and serve then stops the
    // handshake.
    static bool readExactly(int c, unsigned char* out, std::size_t n)
    {
        for (std::size_t got = 0; got < n;) {
            const ssize_t k = ::recv(c, out + got, n - got, 0);
            if (k <= 0)
                return false;
            got += std::size_t(k);
        }
        return true;
    }
    // Serves a single connection and goes through the SOCKS5 steps in order; a step that does not
    // match skips the rest and closes the socket.
    void serve()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        // Bounds each wait for a silent client to 5 seconds, so the join in the destructor is not
        // held up for good.
        timeval tv{5, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Lengths come from single bytes, so the longest read ends at 5 + 255 + 2 = 262, well
        // inside the buffer.
        unsigned char b[512];
        // Greeting: version 5 and its methods; "no authentication" chosen.
        if (readExactly(c, b, 2) && b[0] == 5 && readExactly(c, b + 2, b[1])) {
            const unsigned char choice[] = {5, 0};
            ::send(c, choice, 2, MSG_NOSIGNAL);
            // CONNECT with a domain name (address type 3).
            if (readExactly(c, b, 5) && b[1] == 1 && b[3] == 3 && readExactly(c, b + 5, std::size_t(b[4]) + 2)) {
                // b[4] is the length of the name, which starts at b[5], with the port after it,
                // high byte first. For "feeds.invalid", 13 characters, the port is in b[18] and
                // b[19]: 0 and 80 give 80.
                const std::string host(reinterpret_cast<char*>(b + 5), b[4]);
                const int port = (b[5 + b[4]] << 8) | b[6 + b[4]];
                {
                    // Stored before the grant is sent, so the target is there by the time the
                    // client has its answer.
                    std::lock_guard lock(m_mutex);
                    m_target = host + ":" + std::to_string(port);
                }
                const unsigned char granted[] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 80};
                ::send(c, granted, sizeof granted, MSG_NOSIGNAL);
                std::string head;
                char buf[1024];
                // The client speaks plain HTTP through the tunnel now. The head is read to its
                // blank line before the answer goes out on the same socket.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    head.append(buf, std::size_t(n));
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nvia socks5";
                ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        ::close(c);
    }

    int m_fd = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_target;
    std::thread m_thread;
};

} // namespace

class WebRequest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        useDirectConnection();
        // Keeps the cookies of a test inside its temporary home; TearDown takes the setting back
        // before that home is removed.
        platform::CookieJar::setDataRoot(home().dataHome() + QStringLiteral("/Zemtu"));
    }
    void TearDown() override
    {
        platform::CookieJar::setDataRoot(QString());
        TempHomeTest::TearDown();
    }
    LoopbackHttpServer server;
};

TEST_F(WebRequest, GetSendsParametersAsQueryWithTheFixedHeaders)
{
    server.on("GET", "/s", ok("found", "text/xml; charset=utf-8"));
    CWebRequest r(true);
    r.SetUserAgent(QStringLiteral("Agent/1"));
    r.SetHeader(QStringLiteral("X-One"), QStringLiteral("1"));
    r.SetHeader(QStringLiteral("X-One"), QStringLiteral("2")); // replaces
    r.SetHeader(QStringLiteral("Accept"), QStringLiteral("text/html")); // a fixed header stays
    // The value covers three cases: the space becomes %20, the hyphen %2d, and the é its two UTF-8
    // bytes in lower-case hex, %c3%a9.
    r.AddParam(QStringLiteral("q"), QString::fromUtf8("a b-é"));
    // A parameter without a value is still sent, as "empty=".
    r.AddParam(QStringLiteral("empty"), QString());
    EXPECT_EQ(r.Send(CWebRequest::MODE_GET, q(server.url("/s"))), 200);
    EXPECT_EQ(r.GetStatus(), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("found"));
    EXPECT_EQ(r.GetContentType(), QStringLiteral("text/xml; charset=utf-8"));
    EXPECT_TRUE(r.GetRawHeaders().startsWith(QStringLiteral("HTTP/1.1 200")));
    EXPECT_TRUE(r.GetRawHeaders().endsWith(QStringLiteral("\r\n\r\n")));
    EXPECT_EQ(r.GetEffectiveURL(), q(server.url("/s"))); // scheme, server and path: without the parameters

    const RecordedRequest got = server.requests().at(0);
    EXPECT_EQ(got.target, "/s?q=a%20b%2d%c3%a9&empty=");
    EXPECT_EQ(got.header("user-agent"), "Agent/1");
    EXPECT_EQ(got.header("cache-control"), "no-cache");
    EXPECT_EQ(got.header("accept"), "*/*");
    EXPECT_EQ(got.header("accept-encoding"), "gzip, deflate");
    EXPECT_EQ(got.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.header("x-one"), "2");
    EXPECT_EQ(got.header("pragma"), ""); // only over TLS

    // An address with a query of its own gets the parameters after "&".
    r.RemoveParam(QStringLiteral("empty"));
    // With this flag the hyphen goes out as it is. The parameter q is still in the object from the
    // first request, so the second target differs in the hyphen and in the address's own query.
    r.m_nKeepHyphen = 1;
    EXPECT_EQ(r.Send(CWebRequest::MODE_GET, q(server.url("/s?x=1"))), 200);
    EXPECT_EQ(server.requests().at(1).target, "/s?x=1&q=a%20b-%c3%a9");
}

TEST_F(WebRequest, PostsFormsAndRemovesParametersByName)
{
    CaptureServer server([](const RecordedRequest&) { return ok("posted"); });
    CWebRequest r(true);
    // Two parameters share the name "a" and a third merely starts with it. Removing "a" takes out
    // both of the first and leaves "ab", so names are compared whole.
    for (auto [n, v] : {std::pair{"a", "1"}, {"a", "2"}, {"ab", "3"}, {"c", "x y"}})
        r.AddParam(QString::fromLatin1(n), QString::fromLatin1(v));
    r.RemoveParam(QStringLiteral("a"));
    EXPECT_EQ(r.Send(CWebRequest::MODE_POST, server.url("/form")), 200);
    const RecordedRequest got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body, "ab=3&c=x%20y");
    EXPECT_EQ(got.header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(WebRequest, UploadSendsTheFileByteForByte)
{
    RawPeer peer({{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstored", 0}});
    QByteArray binary;
    // 7 and 256 have no common factor, so i * 7 % 256 runs through all 256 byte values, 16 times
    // each over 4096 bytes.
    for (int i = 0; i < 4096; ++i)
        binary.append(char(i * 7 % 256)); // zeros, high bytes, CR and LF among them
    const QString path = home().path("up/opml file.bin");
    ASSERT_TRUE(testsupport::writeFile(path, binary));

    CWebRequest r(true);
    r.AddParam(QStringLiteral("title"), QString::fromUtf8("Feeds é"));
    r.AddParam(QStringLiteral("note"), QString());
    EXPECT_EQ(r.UploadFile(path, peer.url("/up")), 200);
    ASSERT_EQ(peer.received().size(), 1u);
    const std::string got = peer.received()[0];
    const std::string head = got.substr(0, got.find("\r\n\r\n"));
    const std::string body = got.substr(got.find("\r\n\r\n") + 4);
    EXPECT_EQ(head.rfind("POST /up HTTP/1.1\r\n", 0), 0u) << head;
    const std::string marker = "Content-Type: multipart/form-data; boundary=";
    const std::size_t at = head.find(marker);
    ASSERT_NE(at, std::string::npos) << head;
    // The boundary is taken from the request, since the test cannot know it beforehand; its length
    // is 41 characters, and the next two checks pin both ends.
    const std::string boundary = head.substr(at + marker.size(), 41);
    EXPECT_EQ(boundary.rfind("--ZEMTU-", 0), 0u);
    EXPECT_EQ(boundary.back(), '-');
    // The boundary itself begins with two dashes and each delimiter adds two more, so a delimiter
    // line starts with four. The parameters come first in the order they were added, an empty one
    // as an empty part, and the file last under its bare name without the folder.
    const std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nFeeds \xc3\xa9\r\n"
                                 "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n\r\n"
                                 "--" + boundary + "\r\nContent-Disposition: form-data; name=\"content\"; filename=\"opml file.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" + binary.toStdString() + "\r\n"
                                 "--" + boundary + "--\r\n";
    // Checked apart from the content, because a difference in length gives a readable message.
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected); // bytes compared whole: a diff of binary text helps nobody

    // A file that does not exist gives -4 before anything is sent: the peer still has one request.
    EXPECT_EQ(r.UploadFile(home().path("missing.bin"), peer.url("/up")), -4);
    EXPECT_EQ(peer.received().size(), 1u);
}

TEST_F(WebRequest, DownloadsToAUserOnlyFileAndReportsAFileItCannotMake)
{
    server.on("GET", "/list.xml", ok(std::string(100000, 'x')));
    server.on("GET", "/empty", ok(""));
    const QString target = home().path("dl/list.xml");
    QDir().mkpath(QFileInfo(target).path());
    CWebRequest r(true);
    EXPECT_EQ(r.DownloadToFile(target, q(server.url("/list.xml"))), 200);
    EXPECT_EQ(testsupport::readFile(target), QByteArray(100000, 'x'));
    EXPECT_TRUE(bodyOf(r).isEmpty()); // the body went to the file
    struct stat st {};
    // The permission bits are read with stat and compared without the file type, which the mask
    // 0777 removes. 0600 leaves the file to its owner.
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(r.DownloadToFile(target, q(server.url("/empty"))), 200); // an empty body truncates
    EXPECT_EQ(QFileInfo(target).size(), 0);

    const QString blocked = home().path("dl/folder");
    QDir().mkpath(blocked); // a folder where the file must go
    // The server would answer this address with 200, so -3 reports the local file and not the
    // transfer.
    EXPECT_EQ(r.DownloadToFile(blocked, q(server.url("/list.xml"))), -3);
}

TEST_F(WebRequest, HeadersOnlyReadsNoBody)
{
    server.on("GET", "/page", ok("<html>", "text/html"));
    CWebRequest r(true);
    // The status and the headers are kept as usual, and the body stays empty although the server
    // has one for this address.
    EXPECT_EQ(r.CheckURL(q(server.url("/page"))), 200);
    EXPECT_TRUE(bodyOf(r).isEmpty());
    EXPECT_EQ(r.GetContentType(), QStringLiteral("text/html"));
}

TEST_F(WebRequest, RedirectsRelativeAbsoluteAndRefused)
{
    // /a/x leads to /b, whose "d" is resolved against the root and gives /d. The same "d" sent by
    // /a/y is resolved against /a/ and gives /a/d.
    server.on("GET", "/a/x", redirect(302, "/b"));
    server.on("GET", "/b", redirect(301, "d"));
    server.on("GET", "/d", ok("end"));
    server.on("GET", "/a/y", redirect(302, "d"));
    server.on("GET", "/a/d", ok("relative"));
    server.on("GET", "/none", redirect(302, ""));
    server.on("GET", "/tofile", redirect(302, "file:///etc/passwd"));
    server.on("GET", "/toftp", redirect(302, "ftp://127.0.0.1/x"));
    server.on("GET", "/see", redirect(303, "/d"));

    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, q(server.url("/a/x"))), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("end"));
    EXPECT_EQ(r.GetEffectiveURL(), q(server.url("/d")));
    EXPECT_EQ(r.GetURL(), q(server.url("/a/x"))); // the object's address stays
    EXPECT_EQ(r.Send(0, q(server.url("/a/y"))), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("relative"));
    // Without a Location header there is nothing to follow, so the 302 itself is the answer and
    // not an error.
    EXPECT_EQ(r.Send(0, q(server.url("/none"))), 302);
    // Redirects lead only to http and https.
    EXPECT_EQ(r.Send(0, q(server.url("/tofile"))), 302);
    EXPECT_EQ(r.Send(0, q(server.url("/toftp"))), 302);
    EXPECT_EQ(r.Send(0, q(server.url("/see"))), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("end"));

    // The attempt limit counts the first try and every redirect.
    r.m_nAttemptLimit = 2;
    EXPECT_EQ(r.Send(0, q(server.url("/a/x"))), -5);
    r.m_nAttemptLimit = 3;
    EXPECT_EQ(r.Send(0, q(server.url("/a/x"))), 200);
}

// What each redirect status does with a form on its own origin: 303 asks for the new address
// with a plain GET, 307 and 308 send the same method and body again; to another origin the
// body stays back whatever the status.
TEST_F(WebRequest, RedirectStatusesKeepOrDropTheMethodAsHttpSays)
{
    // Listens on another port of the same host, which is enough to make it another origin.
    CaptureServer elsewhere([](const RecordedRequest&) { return ok("elsewhere"); });
    const std::string away = elsewhere.url("/landing").toStdString();
    CaptureServer origin([away](const RecordedRequest& req) {
        // The path names the status to answer with: both prefixes are 6 characters long, so
        // "/away/307" leaves "307".
        if (req.path.rfind("/away/", 0) == 0)
            return redirect(std::stoi(req.path.substr(6)), away);
        if (req.path.rfind("/from/", 0) == 0)
            return redirect(std::stoi(req.path.substr(6)), "/to");
        return ok("arrived");
    });
    // The two GET rows show the difference in the address: after 303 the parameters are gone and
    // the target is "/to", after 307 they are kept as "/to?k=v". The last two rows turn a 307 or
    // 308 into a GET without a body because the target is another origin.
    struct Case {
        int status;
        int mode;
        bool toOtherOrigin;
        const char* method; // of the request that followed
        const char* body;
        const char* target;
    } cases[] = {
        {303, CWebRequest::MODE_POST, false, "GET", "", "/to"},
        {303, CWebRequest::MODE_GET, false, "GET", "", "/to"}, // the address as named, no form
        {307, CWebRequest::MODE_POST, false, "POST", "k=v", "/to"},
        {308, CWebRequest::MODE_POST, false, "POST", "k=v", "/to"},
        {307, CWebRequest::MODE_GET, false, "GET", "", "/to?k=v"},
        {307, CWebRequest::MODE_POST, true, "GET", "", "/landing"},
        {308, CWebRequest::MODE_POST, true, "GET", "", "/landing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.mode == CWebRequest::MODE_POST ? " POST" : " GET") +
                     (c.toOtherOrigin ? " to another origin" : ""));
        CWebRequest r(true);
        r.AddParam(QStringLiteral("k"), QStringLiteral("v"));
        const QString start = origin.url((c.toOtherOrigin ? "/away/" : "/from/") + std::to_string(c.status));
        ASSERT_EQ(r.Send(c.mode, start), 200);
        // The servers live through all the cases and their lists keep growing, so the last entry
        // is the one that belongs to this case.
        const std::vector<RecordedRequest> seen = c.toOtherOrigin ? elsewhere.requests() : origin.requests();
        ASSERT_FALSE(seen.empty());
        const RecordedRequest& followed = seen.back();
        EXPECT_EQ(followed.method, c.method);
        EXPECT_EQ(followed.body, c.body);
        EXPECT_EQ(followed.target, c.target);
    }
}

// The caller may refuse where a redirect leads (the online client: an https sign-in sent on
// to http or to a host it does not know): the request ends at the redirect, nothing goes to
// the new address, and the answer says why.
TEST_F(WebRequest, ARefusedRedirectEndsTheRequestAtTheRedirect)
{
    // Would answer 200 with a body of its own, so a redirect followed by mistake would show in the
    // status, in the body and in the recorded requests.
    CaptureServer elsewhere([](const RecordedRequest&) { return ok("taken as the answer"); });
    const std::string away = elsewhere.url("/landing").toStdString();
    server.on("POST", "/signin", redirect(302, away));
    server.on("POST", "/moved", redirect(307, "/signin2"));
    server.on("POST", "/signin2", ok("signed in"));
    std::vector<QUrl> asked;
    CWebRequest r(true);
    // Called with the resolved address: the relative "/signin2" arrives here with the server's
    // port and passes, while the landing page on the other port is refused.
    r.m_redirectAllowed = [&](const QUrl& target) {
        asked.push_back(target);
        return target.port() == QUrl(q(server.url("/"))).port();
    };
    r.AddParam(QStringLiteral("password"), QStringLiteral("pw"));
    EXPECT_EQ(r.Send(CWebRequest::MODE_POST, q(server.url("/signin"))), 302);
    EXPECT_TRUE(r.RedirectRefused());
    EXPECT_TRUE(bodyOf(r).isEmpty());
    EXPECT_TRUE(elsewhere.requests().empty());
    // One question for the one redirect; an ASSERT because the next line reads the first entry.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host(), QStringLiteral("127.0.0.1"));
    // A redirect it allows is followed, and the flag goes with the next request.
    EXPECT_EQ(r.Send(CWebRequest::MODE_POST, q(server.url("/moved"))), 200);
    EXPECT_FALSE(r.RedirectRefused());
    EXPECT_EQ(bodyOf(r), QByteArray("signed in"));
}

TEST_F(WebRequest, ARedirectToAnotherOriginCarriesNoBodyAndNoLogin)
{
    LoopbackHttpServer other;
    other.on("GET", "/landing", ok("elsewhere"));
    CaptureServer elsewhere([](const RecordedRequest&) { return ok("elsewhere"); });
    const std::string away = elsewhere.url("/landing").toStdString();
    CaptureServer origin([away](const RecordedRequest& req) {
        if (req.path == "/post")
            return redirect(302, away);
        if (req.path == "/same")
            return redirect(302, "/here");
        return ok("posted here");
    });

    CWebRequest r(true);
    r.AddParam(QStringLiteral("secret"), QStringLiteral("s3"));
    // The redirect to the other port is followed, but as a GET without the form, and the parameter
    // does not move into the address either.
    EXPECT_EQ(r.Send(CWebRequest::MODE_POST, origin.url("/post")), 200);
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].method, "GET");
    EXPECT_EQ(elsewhere.requests()[0].body, "");
    EXPECT_EQ(elsewhere.requests()[0].target, "/landing");
    // On its own origin the form follows as it was.
    EXPECT_EQ(r.Send(CWebRequest::MODE_POST, origin.url("/same")), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("posted here"));
    // Three requests in all at the origin: /post, /same and /here. The last is again a POST with
    // the full form, although the status was 302.
    ASSERT_EQ(origin.requests().size(), 3u);
    EXPECT_EQ(origin.requests()[2].method, "POST");
    EXPECT_EQ(origin.requests()[2].body, "secret=s3");

    // A login typed for one origin is not sent to the next.
    ScriptedPrompt prompt;
    prompt.siteAnswers.push_back(site("u", "p"));
    core::setAuthPrompt(&prompt);
    // Asks for a login first and redirects once it has one, so the request holds a typed login at
    // the moment it leaves for the other server.
    server.on("GET", "/login", [&](const RecordedRequest& req) {
        if (req.header("authorization").empty()) {
            ScriptedResponse res;
            res.status = 401;
            res.headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
            return res;
        }
        return redirect(302, other.url("/landing"));
    });
    CWebRequest login(false);
    login.m_bMayAskUser = true;
    EXPECT_EQ(login.Send(0, q(server.url("/login"))), 200);
    // The prompt is a local of this test, so the registered pointer has to be cleared before it
    // goes out of scope.
    core::setAuthPrompt(nullptr);
    EXPECT_EQ(prompt.siteCount(), 1);
    EXPECT_EQ(server.requests().back().header("authorization"), "Basic dTpw");
    EXPECT_EQ(other.requests().back().header("authorization"), "");
}

TEST_F(WebRequest, LocalFilesModesAndUnsupportedSchemes)
{
    const QString path = home().path("pages/my page.xml");
    ASSERT_TRUE(testsupport::writeFile(path, "\xEF\xBB\xBF<rss/>"));
    CWebRequest r(true);
    // The spaces around the address and the %20 inside it both have to be dealt with before the
    // file can be found.
    const QString url = QStringLiteral(" file://") + QString(path).replace(QLatin1Char(' '), QStringLiteral("%20")) + ' ';
    EXPECT_EQ(r.Send(0, url), 200);
    QByteArray text;
    EXPECT_TRUE(r.GetResponseText(text));
    // The three bytes of the UTF-8 mark are taken off the text, and the kind of mark stays
    // available separately.
    EXPECT_EQ(text, QByteArray("<rss/>"));
    EXPECT_EQ(r.GetBomKind(), core::BOM_UTF8);
    EXPECT_FALSE(r.IsWideText());
    EXPECT_EQ(r.CheckURL(url), 200);
    EXPECT_TRUE(bodyOf(r).isEmpty());
    // A missing local file gives -4, the same code as a missing file for an upload.
    EXPECT_EQ(r.Send(0, QStringLiteral("file://") + home().path("nothing.xml")), -4);

    // ftp is not sent as HTTP: the unrecognised-scheme code, and nothing reaches the port.
    EXPECT_EQ(r.Send(0, QStringLiteral("ftp://127.0.0.1:%1/feed.xml").arg(server.port())), 12006);
    EXPECT_EQ(r.GetLastSystemError(), 12006);
    EXPECT_EQ(r.Send(0, QStringLiteral("gopher://127.0.0.1:%1/").arg(server.port())), 12006);
    EXPECT_TRUE(server.requests().empty());

    CWebRequest fresh(true);
    // A new object has no address of its own to fall back on. After SetURL below, the same call
    // with no address succeeds.
    EXPECT_EQ(fresh.Send(0, QString()), -2); // no address at all
    EXPECT_EQ(fresh.Send(0, QStringLiteral("/relative/only")), -2);
    server.on("GET", "/x", ok("x"));
    // An unknown mode is refused with -1 even though the address is good.
    EXPECT_EQ(fresh.Execute(7, q(server.url("/x")), QString(), false), -1);
    fresh.SetURL(q(server.url("/x")));
    EXPECT_EQ(fresh.Send(0, QString()), 200);
}

TEST_F(WebRequest, ByteOrderMarksOfTheBody)
{
    // The lengths are given because the texts contain zero bytes, at which a plain literal would
    // end.
    server.on("GET", "/le", ok(std::string("\xFF\xFE<\0a\0", 6)));
    server.on("GET", "/utf32", ok(std::string("\xFF\xFE\0\0A\0", 6)));
    server.on("GET", "/short", ok("\xEF\xBB\xBF"));
    CWebRequest r(true);
    r.Send(0, q(server.url("/le")));
    EXPECT_EQ(bodyOf(r), QByteArray("<\0a\0", 4));
    EXPECT_TRUE(r.IsWideText());
    r.Send(0, q(server.url("/utf32")));
    EXPECT_EQ(bodyOf(r), QByteArray("A\0", 2));
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one must be
    // looked for first. Taken as UTF-16, the body would keep 4 bytes instead of the 2 expected
    // here.
    EXPECT_EQ(r.GetBomKind(), core::BOM_UTF32_LE);
    r.Send(0, q(server.url("/short")));
    EXPECT_EQ(bodyOf(r), QByteArray("\xEF\xBB\xBF")); // under 4 bytes: not examined
    EXPECT_EQ(r.GetBomKind(), core::BOM_NONE);
}

TEST_F(WebRequest, PostsProgressToTheNotifyWindow)
{
    server.on("GET", "/p", ok(std::string(40000, 'z')));
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    ASSERT_EQ(r.Send(0, q(server.url("/p"))), 200);
    const std::vector<std::uint32_t> ids = log.ids(7);
    // The smallest complete run is 8 messages: five before the body, one read with data, the empty
    // last read and the closing message.
    ASSERT_GE(ids.size(), 8u);
    EXPECT_EQ(std::vector<std::uint32_t>(ids.begin(), ids.begin() + 5), (std::vector<std::uint32_t>{2056, 2057, 2058, 2059, 2062}));
    EXPECT_EQ(ids[ids.size() - 2], 2065u);
    EXPECT_EQ(ids.back(), 2063u);
    const auto lParams = log.lParams();
    platform::LParam total = 0;
    // Walks the reads between the five opening messages and the last two. How many reads there are
    // depends on how the body arrives, so their sizes are added up and the sum is compared.
    for (std::size_t i = 5; i + 2 < ids.size(); ++i) {
        EXPECT_EQ(ids[i], 2065u);
        total += lParams[i];
    }
    EXPECT_EQ(total, 40000);
    EXPECT_EQ(lParams[lParams.size() - 2], 0); // the last read gives no bytes

    CWebRequest quiet(true); // without a window nothing is posted, and nothing breaks
    EXPECT_EQ(quiet.Send(0, q(server.url("/p"))), 200);
}

// The answer's Set-Cookie line is returned whole, but the next request sends just the name and
// value; path and lifetime stay with the jar.
TEST_F(WebRequest, CookiesGoToTheUsersJarAndBack)
{
    server.on("GET", "/set", [](const RecordedRequest&) {
        ScriptedResponse r = ok("set");
        r.headers.push_back({"Set-Cookie", "sid=abc; Path=/; Max-Age=3600"});
        return r;
    });
    server.on("GET", "/use", ok("use"));
    CWebRequest r(true);
    ASSERT_EQ(r.Send(0, q(server.url("/set"))), 200);
    EXPECT_EQ(r.GetSetCookie(), QStringLiteral("sid=abc; Path=/; Max-Age=3600"));
    ASSERT_EQ(r.Send(0, q(server.url("/use"))), 200);
    EXPECT_EQ(server.requests().back().header("cookie"), "sid=abc");
}

TEST_F(WebRequest, CompressedAnswersAreDecoded)
{
    const QByteArray text(5000, 'w');
    // qCompress puts a 4-byte length in front of the stream, which no HTTP server sends, so it is
    // cut off.
    const QByteArray zlib = qCompress(text).mid(4); // a zlib stream: HTTP's "deflate"
    server.on("GET", "/deflate", [&](const RecordedRequest&) {
        ScriptedResponse r = ok(zlib.toStdString());
        r.headers.push_back({"Content-Encoding", "deflate"});
        return r;
    });
    CWebRequest r(true);
    ASSERT_EQ(r.Send(0, q(server.url("/deflate"))), 200);
    EXPECT_EQ(bodyOf(r), text);
}

TEST_F(WebRequest, OddAnswersAndBrokenTransfers)
{
    // No Content-Length: the body ends where the peer closes.
    RawPeer closeDelimited({{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nall of it", 0}});
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, closeDelimited.url()), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("all of it"));

    // A body cut short: -6 in memory, -3 into a file; what came is kept.
    RawPeer cut({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf", 0}});
    EXPECT_EQ(r.Send(0, cut.url()), -6);
    EXPECT_EQ(bodyOf(r), QByteArray("half"));
    const QString file = home().path("cut.bin");
    EXPECT_EQ(r.DownloadToFile(file, cut.url()), -3);
    EXPECT_EQ(testsupport::readFile(file), QByteArray("half"));

    // A slow body within the time-outs arrives whole; a stalled one ends at the receive time-out.
    RawPeer slow({{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", 0}, {"ab", 300}, {"cd", 300}, {"ef", 300}});
    r.m_nReceiveTimeout = r.m_nSendTimeout = 2;
    EXPECT_EQ(r.Send(0, slow.url()), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("abcdef"));
    RawPeer stalled({{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab", 0}, {"cdef", 5000}});
    r.m_nReceiveTimeout = r.m_nSendTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Send(0, stalled.url()), -6);
    // The bound lies below the peer's pause of 5 seconds, so a request that just waited for the
    // rest would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

    // No answer at all, garbage, and a port nobody listens on.
    RawPeer silent({});
    EXPECT_EQ(r.Send(0, silent.url()), platform::http::ERROR_HTTP_INVALID_SERVER_RESPONSE);
    RawPeer garbage({{"NOT HTTP AT ALL\r\n\r\n", 0}});
    EXPECT_EQ(r.Send(0, garbage.url()), platform::http::ERROR_HTTP_INVALID_SERVER_RESPONSE);
    CWebRequest refused(true);
    refused.m_nConnectTimeout = 2;
    const int status = refused.Send(0, QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(status, platform::http::ERROR_INTERNET_CANNOT_CONNECT);
    // A failure to connect has no HTTP status, so Send returns the system error itself and the
    // getter repeats it.
    EXPECT_EQ(refused.GetLastSystemError(), status);
}

TEST_F(WebRequest, CancelStopsARunningRequest)
{
    // The rest of the body is held back for 10 seconds, so a Send that returns within 5 was ended
    // by Cancel.
    RawPeer slow({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", 0}, {"cdefghij", 10000}});
    CWebRequest r(true);
    std::thread canceller([&] {
        // Leaves Send time to get the headers and wait in the body, so that the cancel comes from
        // another thread while the transfer runs.
        std::this_thread::sleep_for(300ms);
        r.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Send(0, slow.url()), platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    canceller.join();
}

TEST_F(WebRequest, ACancelBeforeTheStartStopsTheRequest)
{
    server.on("GET", "/p", ok("page"));
    CWebRequest r(true);
    r.Cancel();
    EXPECT_EQ(r.Send(0, q(server.url("/p"))), platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(r.Send(0, q(server.url("/p"))), 200); // consumed by the request it stopped
}

// A job's token: one set before the start keeps every later request of the object from
// starting (it is never consumed), and one set mid-transfer ends a held answer.
TEST_F(WebRequest, ACancelTokenStopsRequestsBeforeAndDuringTheTransfer)
{
    server.on("GET", "/p", ok("page"));
    CWebRequest before(true);
    // The token is held by shared pointer, by the test and by the request, and can be cancelled
    // without touching the request object.
    auto early = std::make_shared<core::CancelToken>();
    early->Cancel();
    before.SetCancelToken(early);
    EXPECT_EQ(before.Send(0, q(server.url("/p"))), platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_EQ(before.Send(0, q(server.url("/p"))), platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_TRUE(server.requests().empty());
    // Taking the token away makes the same object usable again.
    before.SetCancelToken(nullptr);
    EXPECT_EQ(before.Send(0, q(server.url("/p"))), 200);

    ScriptedResponse held = ok("late");
    held.delayMs = 4000;
    server.on("GET", "/held", held);
    auto token = std::make_shared<core::CancelToken>();
    CWebRequest during(true);
    during.SetCancelToken(token);
    int status = 0;
    std::thread request([&] { status = during.Send(0, q(server.url("/held"))); });
    // /p has been requested once by now, so the second entry is /held. Waiting for it makes sure
    // that the token is cancelled during the request and not before its start.
    ASSERT_TRUE(platform::waitUntil([&] { return server.requests().size() == 2; }, 5s));
    const auto start = std::chrono::steady_clock::now();
    token->Cancel();
    request.join();
    // Less than the 4 seconds the server holds its answer. status is read after the join, when the
    // other thread has finished writing it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(status, platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    QByteArray body;
    during.GetResponseText(body);
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(WebRequest, ProgressOfTheConnectionIsPostedWhenItHappens)
{
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    r.m_nConnectTimeout = 2;
    EXPECT_EQ(r.Send(0, QStringLiteral("http://127.0.0.1:1/")), platform::http::ERROR_INTERNET_CANNOT_CONNECT);
    // Connecting was tried; nothing was connected or opened.
    EXPECT_EQ(log.ids(1), std::vector<std::uint32_t>{2056});
}

TEST_F(WebRequest, EveryRequestEndsAtItsDeadline)
{
    EXPECT_EQ(CWebRequest(true).m_nDeadline, 120);
    const int saved = core::settings().general.RequestDeadline;
    core::settings().general.RequestDeadline = 1;
    // The deadline is copied from the settings when the object is made. The setting can therefore
    // be put back at once, and this object keeps its 1 second.
    CWebRequest r(true);
    core::settings().general.RequestDeadline = saved;
    EXPECT_EQ(r.m_nDeadline, 1);

    // Two bytes every 200 ms never stall, but the whole request may take only a second.
    std::vector<RawPeer::Piece> trickle{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 0}};
    for (int i = 0; i < 50; ++i)
        trickle.push_back({"ab", 200});
    for (const bool toFile : {false, true}) {
        RawPeer peer(trickle);
        const auto start = std::chrono::steady_clock::now();
        // Both ways must report the time-out itself, not the -6 or -3 that a body cut short gives.
        const int status = toFile ? r.DownloadToFile(home().path("slow.bin"), peer.url()) : r.Send(0, peer.url());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, platform::http::ERROR_INTERNET_TIMEOUT) << toFile; // what the feed fetch reports as -4
        // The lower bound leaves a little room for timers; it shows that the request ran up to its
        // deadline and did not fail early.
        EXPECT_GE(took, 900ms);
        EXPECT_LT(took, 3s);
    }
    // A download to a file may take longer when it says so.
    RawPeer short_({{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab", 0}, {"cd", 1300}});
    r.m_nDeadline = 5;
    EXPECT_EQ(r.DownloadToFile(home().path("ok.bin"), short_.url()), 200);
}

TEST_F(WebRequest, ABodyOverTheCapIsAnErrorButAFileHasNone)
{
    // 64 shifted left by 20 is 67108864 bytes, the cap of an object nobody has changed.
    EXPECT_EQ(CWebRequest(true).m_nMaxBodyBytes, qint64(64) << 20);
    server.on("GET", "/big", ok(std::string(5000, 'b')));
    CWebRequest r(true);
    r.m_nMaxBodyBytes = 1000;
    // The code is the same as for a body cut short, but here nothing of the body is kept.
    EXPECT_EQ(r.Send(0, q(server.url("/big"))), -6);
    EXPECT_TRUE(bodyOf(r).isEmpty());
    const QString file = home().path("big.bin");
    // The cap is still 1000 and the file gets all 5000 bytes: it guards memory, not downloads.
    EXPECT_EQ(r.DownloadToFile(file, q(server.url("/big"))), 200);
    EXPECT_EQ(testsupport::readFile(file).size(), 5000);
    r.m_nMaxBodyBytes = 5000; // up to the cap is fine
    EXPECT_EQ(r.Send(0, q(server.url("/big"))), 200);
    EXPECT_EQ(bodyOf(r).size(), 5000);
}

TEST_F(WebRequest, ASocksEntryIsSocks5WithNamesResolvedByTheProxy)
{
    Socks5Peer socks;
    platform::http::ProxySettings s;
    s.flags = platform::http::ProxySettings::PROXY_TYPE_PROXY;
    // The "socks=" prefix selects the protocol; no entry for http is given, so the plain request
    // below has to use this one.
    s.server = QStringLiteral("socks=127.0.0.1:%1").arg(socks.port());
    ASSERT_TRUE(platform::http::writeProxySettings(s));
    CWebRequest r(true);
    r.m_nConnectTimeout = 5;
    // Names under .invalid are reserved and do not resolve, so a client that looked the name up
    // itself could not get this 200.
    ASSERT_EQ(r.Send(0, QStringLiteral("http://feeds.invalid/rss.xml")), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("via socks5"));
    EXPECT_EQ(socks.target(), "feeds.invalid:80"); // the name went to the proxy unresolved
}

TEST_F(WebRequest, ProxySettingsAnswerTheQuery)
{
    int mode = -1;
    QString server;
    QString bypass;
    EXPECT_TRUE(CWebRequest::QueryProxySettings(mode, server, bypass));
    // The fixture has set a direct connection, which reads back as 1.
    EXPECT_EQ(mode, 1);
    platform::http::ProxySettings s;
    s.flags = 2 | 4;
    s.server = QStringLiteral("http=p1:80;https=p2:443");
    s.bypass = QStringLiteral("10.*;<local>");
    s.autoConfigUrl = QStringLiteral("http://wpad/proxy.pac");
    ASSERT_TRUE(platform::http::writeProxySettings(s));
    EXPECT_TRUE(CWebRequest::QueryProxySettings(mode, server, bypass));
    // The flags come back as written, 2 | 4 = 6, together with the server list and the bypass list
    // in their original text.
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(server, s.server);
    EXPECT_EQ(bypass, s.bypass);
    EXPECT_TRUE(CWebRequest(true).IsProxyInUse());
    s.flags = 8;
    platform::http::writeProxySettings(s);
    EXPECT_TRUE(CWebRequest::QueryProxySettings(mode, server, bypass));
    EXPECT_EQ(mode, 8);
    useDirectConnection();
    EXPECT_FALSE(CWebRequest(true).IsProxyInUse());
}

TEST_F(WebRequest, AProxyPasswordIsAskedOnlyByTheConfiguredProxy)
{
    ScriptedPrompt prompt;
    // An answer is ready on purpose: if the dialog were opened by mistake, the count would show it
    // and the login would go out to the server.
    prompt.proxyAnswers.push_back(core::ProxyLoginAnswer{QStringLiteral("x"), QStringLiteral("y")});
    core::setAuthPrompt(&prompt);
    ScriptedResponse challenge;
    challenge.status = 407;
    challenge.headers.push_back({"Proxy-Authenticate", "Basic realm=\"trap\""});
    server.on("GET", "/trap", challenge);
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, q(server.url("/trap"))), 407); // a server, not our proxy
    core::setAuthPrompt(nullptr);
    EXPECT_EQ(prompt.proxyCount(), 0);
    // One request and no second try: the 407 is handed back as an ordinary status because no proxy
    // is set.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("proxy-authorization"), "");
}
