// The HTTP client against real servers from Debian, started here on loopback ports: nginx for
// Basic logins, gzip, redirect chains and TLS (with a test CA made by openssl), apache2 for
// Digest, tinyproxy for a proxy that asks for a password.
#include "tests/core/web_request_fixture.h"

#include "tests/support/apache_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/tinyproxy_server.h"

using namespace webtest;
using core::CWebRequest;
using testsupport::ApacheServer;
using testsupport::NginxServer;
using testsupport::SharedFolder;
using testsupport::TestCa;
using testsupport::TinyproxyServer;

namespace {

// The return value of GetResponseText is ignored on purpose of the checks: if it delivers nothing,
// the empty array fails the comparison with the expected body.
QByteArray bodyOf(CWebRequest& r)
{
    QByteArray text;
    r.GetResponseText(text);
    return text;
}

// 400 items of 17 bytes plus 51 bytes of frame make 6851 bytes. So much repetition compresses
// well, and a body that was cut or left compressed cannot equal it.
const QByteArray kFeed = QByteArray("<?xml version=\"1.0\"?><rss><channel>") + QByteArray("<item>news</item>").repeated(400)
                         + QByteArray("</channel></rss>");

// Redirect hops: /hop/N answers 302 to /hop/N-1, /hop/0 to /feed.xml.
QString hops(int count)
{
    // hops(2) yields three locations: /hop/0 to the feed, /hop/1 to /hop/0 and /hop/2 to /hop/1. A
    // start at /hop/N therefore takes N + 1 redirects before the feed arrives, one more than the
    // number suggests.
    QString s = QStringLiteral("    location = /hop/0 { return 302 /feed.xml; }\n");
    for (int i = 1; i <= count; ++i)
        s += QStringLiteral("    location = /hop/%1 { return 302 /hop/%2; }\n").arg(i).arg(i - 1);
    return s;
}

} // namespace

// Gives each test a direct connection, a scratch folder with the public and the members' feed, and
// the base fixture's scripted prompt. Tests declare their servers as locals, so these are
// destroyed before TearDown runs and before the folder that holds their files goes away.
class RealPeers : public WebRequestStoreTest {
protected:
    void SetUp() override
    {
        WebRequestStoreTest::SetUp();
        useDirectConnection();
        // A failed ASSERT in SetUp keeps googletest from running the test body, so no test starts
        // a server on a folder without its files.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(folder.write(QStringLiteral("www/feed.xml"), kFeed));
        ASSERT_TRUE(folder.write(QStringLiteral("www/private/feed.xml"), "<rss>members</rss>"));
    }
    void TearDown() override
    {
        // The CA bundle is set through a free function and outlives the test object. It is reset
        // here and not at the end of a test because a skip or a failed ASSERT leaves the test
        // early.
        platform::http::setCaBundleForTesting(QString());
        WebRequestStoreTest::TearDown();
    }

    // nginx with the fixtures; `extra` goes into its server block.
    bool startNginx(NginxServer& nginx, int port, const QString& extra = {})
    {
        // The port fills %1 first; path and extra then fill %2 and %3 in one call, which does not
        // look for placeholders in the text it inserts. gzip_types must name the type that the
        // types block gives to .xml, and the minimum length of 1 keeps size from deciding whether
        // an answer is compressed.
        const QString blocks = QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n    root %2;\n"
                                              "    gzip on; gzip_types application/xml; gzip_min_length 1;\n"
                                              "    types { application/xml xml; }\n%3  }\n")
                                   .arg(port)
                                   .arg(folder.path(QStringLiteral("www")), extra);
        return nginx.start(folder, blocks, port);
    }

    SharedFolder folder;
};

TEST_F(RealPeers, NginxBasicLoginGzipAndRedirectChains)
{
    // The {PLAIN} prefix tells nginx that the password follows unhashed, so the test needs no
    // hashing tool. The space in the password also checks that the login travels whole.
    ASSERT_TRUE(folder.write(QStringLiteral("htpasswd"), "ann:{PLAIN}open sesame\n"));
    NginxServer nginx;
    const int port = testsupport::freeLoopbackPort();
    // The /private/ location matches by prefix and leaves /feed.xml open. hops(10) reaches
    // /hop/10, enough for the start at /hop/9 below.
    if (!startNginx(nginx, port,
                    QStringLiteral("    location /private/ { auth_basic \"members\"; auth_basic_user_file %1; }\n")
                            .arg(folder.path(QStringLiteral("htpasswd")))
                        + hops(10)))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // gzip on the wire, the feed in memory.
    CWebRequest r(true);
    ASSERT_EQ(r.Send(0, base + QStringLiteral("/feed.xml")), 200);
    // The raw headers still name the encoding the server used, although the body handed out below
    // is already decoded.
    EXPECT_TRUE(r.GetRawHeaders().contains(QStringLiteral("Content-Encoding: gzip"))) << r.GetRawHeaders().toStdString();
    EXPECT_EQ(bodyOf(r), kFeed);
    EXPECT_EQ(r.GetContentType(), QStringLiteral("application/xml"));

    // 9 redirects end normally; a 10th passes the attempt limit.
    EXPECT_EQ(r.Send(0, base + QStringLiteral("/hop/8")), 200);
    EXPECT_EQ(bodyOf(r), kFeed);
    EXPECT_EQ(r.Send(0, base + QStringLiteral("/hop/9")), -5);

    // Basic: the dialog once, saved; the stored account from then on.
    prompt.siteAnswers.push_back(site("ann", "open sesame", true));
    CWebRequest login(true);
    EXPECT_EQ(login.Send(0, base + QStringLiteral("/private/feed.xml")), 200);
    EXPECT_EQ(bodyOf(login), QByteArray("<rss>members</rss>"));
    EXPECT_TRUE(login.IsWebAccountSaved());
    CWebRequest later(true);
    // With the dialog forbidden, a 200 can only come from the stored account, and the prompt count
    // stays at 1.
    later.m_bMayAskUser = false;
    EXPECT_EQ(later.Send(0, base + QStringLiteral("/private/feed.xml")), 200);
    EXPECT_EQ(prompt.siteCount(), 1);

    prompt.siteAnswers.push_back(site("ann", "wrong"));
    // The stored account has to go first, or it would answer the 401 and the wrong password would
    // never be asked for.
    dbtest::rawExec(core::RssDbPath(), "DELETE FROM RSSAuthInfo");
    CWebRequest refused(true);
    // With a limit of 1 the single wrong answer ends the request at 401 instead of opening the
    // dialog again. The count of 2 is the earlier dialog plus this one.
    refused.m_nSitePromptLimit = 1;
    EXPECT_EQ(refused.Send(0, base + QStringLiteral("/private/feed.xml")), 401);
    EXPECT_EQ(prompt.siteCount(), 2);
}

TEST_F(RealPeers, TlsByTheSchemeWithVerifiedCertificates)
{
    TestCa ca(folder.path());
    if (!ca.ok())
        GTEST_SKIP() << "no test CA: " << ca.error().toStdString();
    // The address in the URLs is an IP, so the certificate needs the IP entry; a DNS entry for
    // localhost does not cover 127.0.0.1.
    ASSERT_TRUE(ca.issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")}))
        << ca.error().toStdString();
    // Signed by the same CA as the good certificate, so the name is the one thing that can fail
    // when it is used.
    ASSERT_TRUE(ca.issue(QStringLiteral("wrong"), {QStringLiteral("DNS:wrong.example")})) << ca.error().toStdString();
    const int tlsPort = testsupport::freeLoopbackPort();
    const int wrongPort = testsupport::freeLoopbackPort();
    const QString www = folder.path(QStringLiteral("www"));
    // The argument calls fill the lowest placeholders left, so their order matters: %1, then %2 to
    // %4, then %5, then %6 and %7. Both servers share %2, the same document root, and differ in
    // port and certificate.
    const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1 ssl; root %2; ssl_certificate %3; ssl_certificate_key %4; }\n"
                                          "  server { listen 127.0.0.1:%5 ssl; root %2; ssl_certificate %6; ssl_certificate_key %7; }\n")
                               .arg(tlsPort)
                               .arg(www, ca.certPem(QStringLiteral("server")), ca.keyPem(QStringLiteral("server")))
                               .arg(wrongPort)
                               .arg(ca.certPem(QStringLiteral("wrong")), ca.keyPem(QStringLiteral("wrong")));
    NginxServer nginx;
    // start is told about the first port alone, so the second server's port is waited for
    // separately.
    if (!nginx.start(folder, blocks, tlsPort) || !testsupport::waitForPort(wrongPort, 5s))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();

    platform::http::setCaBundleForTesting(ca.caPem());
    CWebRequest r(true);
    // TLS on a port that is not 443, because the scheme says so.
    EXPECT_EQ(r.Send(0, QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(tlsPort)), 200);
    EXPECT_EQ(bodyOf(r), kFeed);
    // Plain HTTP to that port is plain HTTP: the server refuses it.
    EXPECT_EQ(r.Send(0, QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(tlsPort)), 400);
    // A certificate for another name fails the request.
    EXPECT_EQ(r.Send(0, QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(wrongPort)),
              platform::http::ERROR_INTERNET_SEC_CERT_CN_INVALID);
    // Without our CA the chain is unknown.
    platform::http::setCaBundleForTesting(QString());
    CWebRequest untrusted(true);
    EXPECT_EQ(untrusted.Send(0, QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(tlsPort)),
              platform::http::ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(untrusted.GetLastSystemError(), platform::http::ERROR_INTERNET_INVALID_CA);
}

TEST_F(RealPeers, ApacheDigestLogin)
{
    // The realm is part of the hash in a Digest password file, so the "zemtu" given to digestLine
    // must equal the AuthName in the configuration below. With two different names the right
    // password would be refused as well.
    ASSERT_TRUE(folder.write(QStringLiteral("www/digest/page.txt"), "digest page"));
    ASSERT_TRUE(folder.write(QStringLiteral("digest.pw"), ApacheServer::digestLine("alice", "zemtu", "wonder land")));
    const QString extra = QStringLiteral("<Location /digest/>\n  AuthType Digest\n  AuthName \"zemtu\"\n"
                                         "  AuthDigestDomain /digest/\n  AuthDigestProvider file\n  AuthUserFile %1\n"
                                         "  Require valid-user\n</Location>\n")
                              .arg(folder.path(QStringLiteral("digest.pw")));
    ApacheServer apache;
    const int port = testsupport::freeLoopbackPort();
    if (!apache.start(folder, port, folder.path(QStringLiteral("www")), extra))
        GTEST_SKIP() << "apache2 cannot run here: " << apache.error().toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1/digest/page.txt").arg(port);

    // The wrong password comes first: the server answers 401 again, the dialog opens a second time
    // and the second answer gets the page. Hence 200 with a count of 2.
    prompt.siteAnswers.push_back(site("alice", "not it"));
    prompt.siteAnswers.push_back(site("alice", "wonder land"));
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_EQ(bodyOf(r), QByteArray("digest page"));
    EXPECT_EQ(prompt.siteCount(), 2);

    CWebRequest cancelled(true); // the dialog's Cancel answers the site's 401
    // Both scripted answers are used up. That the prompt is asked a third time also shows that the
    // login which just succeeded was not stored.
    EXPECT_EQ(cancelled.Send(0, url), 401);
    EXPECT_EQ(prompt.siteCount(), 3);
}

TEST_F(RealPeers, TinyproxyAsksForItsPasswordOnce)
{
    NginxServer nginx;
    const int webPort = testsupport::freeLoopbackPort();
    if (!startNginx(nginx, webPort))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
    TinyproxyServer proxy;
    const int proxyPort = testsupport::freeLoopbackPort();
    if (!proxy.start(folder, proxyPort, QStringLiteral("carol"), QStringLiteral("pa55")))
        GTEST_SKIP() << "tinyproxy cannot run here: " << proxy.error().toStdString();
    // From here on requests go through the proxy, even though the web server is on loopback too;
    // the 407 below would not appear if the proxy were passed by.
    useNamedProxy(proxyPort);
    const QString url = QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(webPort);

    // Cancel: the proxy's 407, and later requests that waited for this one give up too.
    prompt.proxyAnswers.push_back(std::nullopt);
    CWebRequest cancelled(true);
    EXPECT_EQ(cancelled.Send(0, url), 407);
    EXPECT_TRUE(core::WebRequestProxyPromptCancelled());

    prompt.proxyAnswers.push_back(core::ProxyLoginAnswer{QStringLiteral("carol"), QStringLiteral("pa55")});
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_EQ(bodyOf(r), kFeed);
    // An ASSERT, because the next line reads the second question and would run past the end of a
    // shorter list.
    ASSERT_EQ(prompt.proxyCount(), 2);
    EXPECT_TRUE(prompt.proxyQuestions[1].proxyServerName.startsWith(QStringLiteral("tinyproxy/")));
    // The account is stored under the name from the proxy's Server header, not under its address
    // and port.
    EXPECT_TRUE(accountRows().startsWith(QStringLiteral("19|tinyproxy/"))) << accountRows().toStdString();
    EXPECT_FALSE(core::WebRequestProxyPromptCancelled()); // an answered dialog clears it

    CWebRequest next(true);
    EXPECT_EQ(next.Send(0, url), 200);
    EXPECT_EQ(prompt.proxyCount(), 2); // the stored proxy account answered

    // A limit of no prompts ends at the proxy's 407.
    dbtest::rawExec(core::RssDbPath(), "DELETE FROM RSSAuthInfo");
    CWebRequest limited(true);
    limited.m_nProxyPromptLimit = 0;
    EXPECT_EQ(limited.Send(0, url), 407);
    EXPECT_EQ(prompt.proxyCount(), 2);
}

// For https the client asks the proxy for a tunnel with CONNECT, so the 407 comes before any TLS
// with nginx. The 200 shows that the tunnel was asked for again with the login and that nginx's
// certificate was then checked through it against the test CA.
TEST_F(RealPeers, TinyproxyTunnelRefusedUntilItsLogin)
{
    TestCa ca(folder.path());
    if (!ca.ok())
        GTEST_SKIP() << "no test CA: " << ca.error().toStdString();
    ASSERT_TRUE(ca.issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")})) << ca.error().toStdString();
    const int tlsPort = testsupport::freeLoopbackPort();
    NginxServer nginx;
    if (!nginx.start(folder,
                     QStringLiteral("  server { listen 127.0.0.1:%1 ssl; root %2; ssl_certificate %3; ssl_certificate_key %4; }\n")
                         .arg(tlsPort)
                         .arg(folder.path(QStringLiteral("www")), ca.certPem(QStringLiteral("server")), ca.keyPem(QStringLiteral("server"))),
                     tlsPort))
        GTEST_SKIP() << "nginx cannot run here: " << nginx.error().toStdString();
    TinyproxyServer proxy;
    const int proxyPort = testsupport::freeLoopbackPort();
    if (!proxy.start(folder, proxyPort, QStringLiteral("carol"), QStringLiteral("pa55")))
        GTEST_SKIP() << "tinyproxy cannot run here: " << proxy.error().toStdString();
    platform::http::setCaBundleForTesting(ca.caPem());
    useNamedProxy(proxyPort);

    // The tunnel's 407 is the proxy's: its Server header names the account.
    prompt.proxyAnswers.push_back(core::ProxyLoginAnswer{QStringLiteral("carol"), QStringLiteral("pa55")});
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(tlsPort)), 200);
    EXPECT_EQ(bodyOf(r), kFeed);
    EXPECT_EQ(prompt.proxyCount(), 1);
    EXPECT_TRUE(r.GetProxyServerName().startsWith(QStringLiteral("tinyproxy/"))) << r.GetProxyServerName().toStdString();
}
