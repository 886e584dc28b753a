// 401 and 407 answered from stored accounts or by asking, against scripted peers; the real
// servers are in web_request_peers_test.cpp.
#include "tests/core/web_request_fixture.h"

#include "tests/support/loopback_http.h"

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

// A page that wants the Basic login user:password.
LoopbackHttpServer::Handler basicPage(const std::string& userColonPassword)
{
    const std::string expected = "Basic " + QByteArray::fromStdString(userColonPassword).toBase64().toStdString();
    return [expected](const RecordedRequest& req) {
        ScriptedResponse r;
        if (req.header("authorization") == expected) {
            r.body = "welcome";
            return r;
        }
        r.status = 401;
        r.headers.push_back({"WWW-Authenticate", "Basic realm=\"feeds\""});
        return r;
    };
}

// A proxy (absolute-form requests) that wants the Basic login user:password.
LoopbackHttpServer::Handler basicProxy(const std::string& userColonPassword)
{
    const std::string expected = "Basic " + QByteArray::fromStdString(userColonPassword).toBase64().toStdString();
    return [expected](const RecordedRequest& req) {
        ScriptedResponse r;
        if (req.header("proxy-authorization") == expected) {
            r.body = "through";
            return r;
        }
        r.status = 407;
        r.headers.push_back({"Proxy-Authenticate", "Basic realm=\"proxy\""});
        r.headers.push_back({"Server", "FakeProxy/1"});
        return r;
    };
}

} // namespace

class WebRequestAuth : public WebRequestStoreTest {
protected:
    void SetUp() override
    {
        WebRequestStoreTest::SetUp();
        useDirectConnection();
    }
    LoopbackHttpServer server;
};

TEST_F(WebRequestAuth, StoredWebAccountAnswersFirstThenTheDialog)
{
    server.on("GET", "/private/feed.xml", basicPage("ann:right"));
    const QString url = q(server.url("/private/feed.xml?since=1"));
    storeWebAccount(q(server.url("/private/other.xml")), QStringLiteral("ann"), QStringLiteral("right")); // same key

    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_EQ(prompt.siteCount(), 0);

    // A stored login the site refuses: the dialog is next.
    dbtest::rawExec(core::RssDbPath(), "DELETE FROM RSSAuthInfo");
    storeWebAccount(url, QStringLiteral("ann"), QStringLiteral("wrong"));
    prompt.siteAnswers.push_back(site("ann", "right"));
    CWebRequest again(true);
    EXPECT_EQ(again.Send(0, url), 200);
    EXPECT_EQ(prompt.siteCount(), 1);
    EXPECT_FALSE(again.IsWebAccountSaved());
}

TEST_F(WebRequestAuth, UnattendedRequestsAndPromptLimitsAskNobody)
{
    server.on("GET", "/private/feed.xml", basicPage("ann:right"));
    CWebRequest r(true);
    r.m_bMayAskUser = false;
    EXPECT_EQ(r.Send(0, q(server.url("/private/feed.xml"))), 401);
    EXPECT_EQ(prompt.siteCount(), 0);
    // Through the database thread a missing account goes out once more unchanged.
    EXPECT_EQ(server.requests().size(), 2u);

    CWebRequest limited(true);
    limited.m_nSitePromptLimit = 0;
    EXPECT_EQ(limited.Send(0, q(server.url("/private/feed.xml"))), 401);
    EXPECT_EQ(prompt.siteCount(), 0);

    CWebRequest noSiteAuth(true); // the page saver's setting: no stored account, nobody asked
    noSiteAuth.m_bAnswerSiteAuth = false;
    EXPECT_EQ(noSiteAuth.Send(0, q(server.url("/private/feed.xml"))), 401);
    EXPECT_EQ(prompt.siteCount(), 0);
    EXPECT_EQ(prompt.proxyCount(), 0);

    prompt.siteAnswers.push_back(std::nullopt); // Cancel
    CWebRequest cancelled(true);
    EXPECT_EQ(cancelled.Send(0, q(server.url("/private/feed.xml"))), 401);
    EXPECT_EQ(prompt.siteCount(), 1);
}

TEST_F(WebRequestAuth, ASavedLoginIsStoredUnderTheAddressKeyAndUsedNextTime)
{
    server.on("GET", "/private/a-very-long-folder-name-for-the-dialog/feed.xml", basicPage("bo:b pw"));
    const QString url = q(server.url("/private/a-very-long-folder-name-for-the-dialog/feed.xml"));
    prompt.siteAnswers.push_back(site("bo", "b pw", true));
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_TRUE(r.IsWebAccountSaved());
    ASSERT_EQ(prompt.siteQuestions.size(), 1u);
    EXPECT_EQ(prompt.siteQuestions[0], url.left(55) + QStringLiteral("..."));
    QString key = url;
    key.truncate(key.lastIndexOf('/') + 1);
    EXPECT_EQ(accountRows(), QStringLiteral("18|") + key);
    log.ids(9);
    EXPECT_EQ(log.noticeUsers(), std::vector<QString>{QStringLiteral("bo")}); // 2055, without the password

    CWebRequest next(true);
    EXPECT_EQ(next.Send(0, url), 200);
    EXPECT_EQ(prompt.siteCount(), 1); // not asked again
}

TEST_F(WebRequestAuth, ProxyLoginTypedOnceIsStoredForTheProxy)
{
    LoopbackHttpServer proxy;
    const std::string target = "http://feeds.invalid/rss.xml";
    proxy.on("GET", target, basicProxy("pat:pw"));
    useNamedProxy(proxy.port());
    prompt.proxyAnswers.push_back(core::ProxyLoginAnswer{QStringLiteral("pat"), QStringLiteral("pw")});
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    EXPECT_EQ(r.Send(0, q(target)), 200);
    ASSERT_EQ(prompt.proxyCount(), 1);
    EXPECT_EQ(prompt.proxyQuestions[0].errorCode, platform::http::ERROR_INTERNET_INCORRECT_PASSWORD);
    EXPECT_EQ(r.GetProxyServerName(), QStringLiteral("FakeProxy/1"));
    EXPECT_EQ(accountRows(), QStringLiteral("19|FakeProxy/1"));
    log.ids(9);
    EXPECT_EQ(log.noticeUsers(), std::vector<QString>{QStringLiteral("pat")}); // 2054

    CWebRequest next(true); // reads the stored proxy account before its first attempt
    EXPECT_EQ(next.Send(0, q(target)), 200);
    EXPECT_EQ(prompt.proxyCount(), 1);

    // The bypass list sends a host past the proxy.
    server.on("GET", "/direct", ScriptedResponse{200, "text/plain", {}, "direct"});
    useNamedProxy(proxy.port(), QStringLiteral("127.0.0.*"));
    CWebRequest bypassed(true);
    EXPECT_EQ(bypassed.Send(0, q(server.url("/direct"))), 200);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebRequestAuth, ConcurrentProxyChallengesAskOnce)
{
    LoopbackHttpServer proxy;
    const std::string target = "http://feeds.invalid/rss.xml";
    proxy.on("GET", target, basicProxy("pat:pw"));
    useNamedProxy(proxy.port());

    auto race = [&](std::optional<core::ProxyLoginAnswer> answer, int asked, int& first, int& second) {
        prompt.holdProxy = true;
        prompt.proxyAnswers.push_back(answer);
        const std::size_t seen = proxy.requests().size();
        std::thread a([&] { CWebRequest r(true); first = r.Send(0, q(target)); });
        EXPECT_TRUE(prompt.waitProxyAsked(asked));
        std::thread b([&] { CWebRequest r(true); second = r.Send(0, q(target)); });
        // b meets its 407 and waits for a longer than 100 ms.
        EXPECT_TRUE(platform::waitUntil([&] { return proxy.requests().size() >= seen + 2; }, 10s));
        std::this_thread::sleep_for(300ms);
        prompt.releaseProxy();
        a.join();
        b.join();
    };

    // The first user cancels: the second request gives up without asking.
    int first = 0;
    int second = 0;
    race(std::nullopt, 1, first, second);
    EXPECT_EQ(first, 407);
    EXPECT_EQ(second, 407);
    EXPECT_EQ(prompt.proxyCount(), 1);
    EXPECT_TRUE(core::WebRequestProxyPromptCancelled());

    // The first user answers: the second tries what the first obtained.
    race(core::ProxyLoginAnswer{QStringLiteral("pat"), QStringLiteral("pw")}, 2, first, second);
    EXPECT_EQ(first, 200);
    EXPECT_EQ(second, 200);
    EXPECT_EQ(prompt.proxyCount(), 2);
    EXPECT_FALSE(core::WebRequestProxyPromptCancelled());
}

TEST_F(WebRequestAuth, AccountsBelongToTheAddressThatAsks)
{
    // The first server sends the request on to a second one, which asks for a login.
    LoopbackHttpServer second;
    second.on("GET", "/private/feed.xml", basicPage("sue:second"));
    server.on("GET", "/feed.xml", ScriptedResponse{302, "text/plain", {{"Location", second.url("/private/feed.xml")}}, ""});
    const QString first = q(server.url("/feed.xml"));
    const QString asking = q(second.url("/private/feed.xml"));

    // An account kept for the first address is not offered to the second.
    storeWebAccount(first, QStringLiteral("sue"), QStringLiteral("second"));
    prompt.siteAnswers.push_back(std::nullopt);
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, first), 401);
    ASSERT_EQ(prompt.siteCount(), 1);
    EXPECT_EQ(prompt.siteQuestions[0], asking.left(55) + (asking.size() > 55 ? QStringLiteral("...") : QString()));
    for (const RecordedRequest& req : second.requests())
        EXPECT_EQ(req.header("authorization"), "");

    // One kept for the second address answers it.
    storeWebAccount(asking, QStringLiteral("sue"), QStringLiteral("second"));
    CWebRequest again(true);
    EXPECT_EQ(again.Send(0, first), 200);
    EXPECT_EQ(prompt.siteCount(), 1);
}
