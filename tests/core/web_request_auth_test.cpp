// 401 and 407 answered from stored accounts or by asking, against scripted peers; the real
// servers are in web_request_peers_test.cpp.
#include "tests/core/web_request_fixture.h"

#include "platform/registry.h"
#include "tests/support/loopback_http.h"

#include <thread>
#include <tuple>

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
    // The whole header value is built once and compared as text. The handler captures it by value
    // because it outlives this call.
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
        // The client takes the proxy's name from this header, and the proxy account is stored
        // under that name.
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
        // Direct is only the starting point: a test that needs a proxy calls useNamedProxy
        // afterwards, which replaces this setting.
        useDirectConnection();
    }
    LoopbackHttpServer server;
};

TEST_F(WebRequestAuth, StoredWebAccountAnswersFirstThenTheDialog)
{
    server.on("GET", "/private/feed.xml", basicPage("ann:right"));
    const QString url = q(server.url("/private/feed.xml?since=1"));
    // The key is the address up to its last slash, so other.xml and feed.xml?since=1 both reduce
    // to the part ending in /private/.
    storeWebAccount(q(server.url("/private/other.xml")), QStringLiteral("ann"), QStringLiteral("right")); // same key

    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_EQ(prompt.siteCount(), 0);

    // A stored login the site refuses: the dialog is next.
    dbtest::rawExec(core::RssDbPath(), "DELETE FROM RSSAuthInfo");
    // The table has just been emptied, so the wrong password is the only login kept under this
    // key.
    storeWebAccount(url, QStringLiteral("ann"), QStringLiteral("wrong"));
    // site() leaves save at false unless told otherwise, which is why the typed login works but is
    // not reported as saved below.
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
    // The 401 is handed back as the final status. The answer queue is empty too, but the zero
    // count below shows that the question was never put at all.
    EXPECT_EQ(r.Send(0, q(server.url("/private/feed.xml"))), 401);
    EXPECT_EQ(prompt.siteCount(), 0);
    // Through the database thread a missing account goes out once more unchanged.
    EXPECT_EQ(server.requests().size(), 2u);

    // Here m_bMayAskUser keeps its default, so it is the limit of zero alone that stops the
    // question.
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
    // The cancelled question counts as asked. A count of one also shows that the request did not
    // ask again after the Cancel.
    EXPECT_EQ(prompt.siteCount(), 1);
}

TEST_F(WebRequestAuth, ASavedLoginIsStoredUnderTheAddressKeyAndUsedNextTime)
{
    // The long folder name pushes the address past 55 characters, so that the shortened form in
    // the question can be checked. The password holds a space to show that it survives storing and
    // reading back.
    server.on("GET", "/private/a-very-long-folder-name-for-the-dialog/feed.xml", basicPage("bo:b pw"));
    const QString url = q(server.url("/private/a-very-long-folder-name-for-the-dialog/feed.xml"));
    prompt.siteAnswers.push_back(site("bo", "b pw", true));
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    EXPECT_EQ(r.Send(0, url), 200);
    EXPECT_TRUE(r.IsWebAccountSaved());
    ASSERT_EQ(prompt.siteQuestions.size(), 1u);
    // The user sees the first 55 characters and three dots, while the account below is stored
    // under the uncut key.
    EXPECT_EQ(prompt.siteQuestions[0], url.left(55) + QStringLiteral("..."));
    QString key = url;
    key.truncate(key.lastIndexOf('/') + 1);
    // Each row reads as type, bar, key. Site logins carry type 18 in these tests and proxy logins
    // type 19.
    EXPECT_EQ(accountRows(), QStringLiteral("18|") + key);
    // The result is not needed; the call runs this thread's loop until nine messages have come, or
    // five seconds have passed. Without it noticeUsers could be read before the notice was
    // delivered.
    log.ids(9);
    EXPECT_EQ(log.noticeUsers(), std::vector<QString>{QStringLiteral("bo")}); // 2055, without the password

    CWebRequest next(true);
    // The answer queue is empty by now, so a question here would end in a Cancel and a 401; a 200
    // needs the stored login.
    EXPECT_EQ(next.Send(0, url), 200);
    EXPECT_EQ(prompt.siteCount(), 1); // not asked again
}

TEST_F(WebRequestAuth, ProxyLoginTypedOnceIsStoredForTheProxy)
{
    LoopbackHttpServer proxy;
    // Names under .invalid never resolve, so a 200 can only have come through the proxy. A proxy
    // is sent the full address as its request target, hence the route is registered under the
    // whole address and not just a path.
    const std::string target = "http://feeds.invalid/rss.xml";
    proxy.on("GET", target, basicProxy("pat:pw"));
    useNamedProxy(proxy.port());
    prompt.proxyAnswers.push_back(core::ProxyLoginAnswer{QStringLiteral("pat"), QStringLiteral("pw")});
    ProgressLog log;
    CWebRequest r(true);
    log.attach(r);
    EXPECT_EQ(r.Send(0, q(target)), 200);
    ASSERT_EQ(prompt.proxyCount(), 1);
    // The question carries the incorrect-password code even though no proxy login had been stored
    // or typed before.
    EXPECT_EQ(prompt.proxyQuestions[0].errorCode, platform::http::ERROR_INTERNET_INCORRECT_PASSWORD);
    EXPECT_EQ(r.GetProxyServerName(), QStringLiteral("FakeProxy/1"));
    // The account is filed under the name from the Server header, not under the proxy's address
    // and port.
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
    // The request was counted by the target server itself, so it did not stop at the proxy.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebRequestAuth, ConcurrentProxyChallengesAskOnce)
{
    LoopbackHttpServer proxy;
    const std::string target = "http://feeds.invalid/rss.xml";
    proxy.on("GET", target, basicProxy("pat:pw"));
    useNamedProxy(proxy.port());

    // Runs two requests against one proxy so that b is challenged while a's question is still
    // open, then lets a's question end with the given answer. The asked argument is a running
    // total, since the prompt's counter is not reset between rounds: 1 for the first race, 2 for
    // the second.
    auto race = [&](std::optional<core::ProxyLoginAnswer> answer, int asked, int& first, int& second) {
        // This has to be set before a starts, and again for every round, because releaseProxy
        // clears it at the end of the last one.
        prompt.holdProxy = true;
        prompt.proxyAnswers.push_back(answer);
        // The proxy keeps its requests from earlier rounds, so the wait below looks for two more
        // than this: one from a and one from b.
        const std::size_t seen = proxy.requests().size();
        std::thread a([&] { CWebRequest r(true); first = r.Send(0, q(target)); });
        EXPECT_TRUE(prompt.waitProxyAsked(asked));
        // b starts only once a's question is open, which fixes who asks and who waits.
        std::thread b([&] { CWebRequest r(true); second = r.Send(0, q(target)); });
        // b meets its 407 and waits for a longer than 100 ms.
        EXPECT_TRUE(platform::waitUntil([&] { return proxy.requests().size() >= seen + 2; }, 10s));
        // A recorded request only shows that the proxy has seen b, not that b has read the 407 and
        // begun to wait, so it is given more time.
        std::this_thread::sleep_for(300ms);
        prompt.releaseProxy();
        // Both threads write their status through references, so the results may be read only
        // after the joins.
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
    // The flag left set by the first round did not keep this request from asking.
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
    // The login stored above is the very one the second server accepts, so offering it there would
    // turn the expected 401 into a 200.
    prompt.siteAnswers.push_back(std::nullopt);
    CWebRequest r(true);
    EXPECT_EQ(r.Send(0, first), 401);
    ASSERT_EQ(prompt.siteCount(), 1);
    // With a five-digit port this address has 17 + 5 + 17 = 39 characters, so it is shown whole
    // and without dots.
    EXPECT_EQ(prompt.siteQuestions[0], asking.left(55) + (asking.size() > 55 ? QStringLiteral("...") : QString()));
    for (const RecordedRequest& req : second.requests())
        EXPECT_EQ(req.header("authorization"), "");

    // One kept for the second address answers it.
    storeWebAccount(asking, QStringLiteral("sue"), QStringLiteral("second"));
    CWebRequest again(true);
    EXPECT_EQ(again.Send(0, first), 200);
    // Still the one question from before: the stored login was enough.
    EXPECT_EQ(prompt.siteCount(), 1);
}

TEST_F(WebRequestAuth, ALoginSavedAfterARedirectNeverReplacesTheFirstSitesAccount)
{
    // Site A knows ann and sends her on to site B, which wants bob; the user saves bob's login.
    auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2"));
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeString(QStringLiteral("GRSSPATH"), core::settings().root.GRSSPATH)); // the direct path's folder
    LoopbackHttpServer siteB;
    siteB.on("GET", "/private/feed.xml", basicPage("bob:second"));
    const QString a = q(server.url("/feed.xml"));
    const QString b = q(siteB.url("/private/feed.xml"));
    const std::string annLogin = "Basic " + QByteArray("ann:first").toBase64().toStdString();
    server.on("GET", "/feed.xml", [&](const RecordedRequest& req) {
        // Any request without ann's exact login falls through to basicPage, which answers it with
        // a 401.
        if (req.header("authorization") != annLogin)
            return basicPage("ann:first")(req);
        return ScriptedResponse{302, "text/plain", {{"Location", siteB.url("/private/feed.xml")}}, ""};
    });

    for (const bool useDbThread : {false, true}) {
        SCOPED_TRACE(useDbThread ? "through the database thread" : "straight to RSS.db");
        dbtest::rawExec(core::RssDbPath(), "DELETE FROM RSSAuthInfo");
        CWebRequest store(useDbThread);
        // An id of -1 asks for a new account rather than a change to an existing row.
        ASSERT_TRUE(store.SetHttpCredentials(-1, a, QStringLiteral("ann"), QStringLiteral("first")));
        // The third argument asks for the login to be saved, and the save happens after the
        // redirect, when the address in use is already B's.
        prompt.siteAnswers.push_back(site("bob", "second", true));
        CWebRequest r(useDbThread);
        ASSERT_EQ(r.Send(0, a), 200);
        EXPECT_TRUE(r.IsWebAccountSaved());

        // Each site keeps its own login, and A never hears B's password.
        for (const auto& [url, user, password] : {std::tuple{a, "ann", "first"}, std::tuple{b, "bob", "second"}}) {
            // These start afresh for each site, so a read that filled in nothing cannot pass on
            // the values of the site before.
            int id = -1;
            QString u;
            QString p;
            CWebRequest reader(useDbThread);
            ASSERT_EQ(reader.GetHttpCredentials(url, id, u, p), 0) << url.toStdString();
            EXPECT_EQ(u, QString::fromLatin1(user));
            EXPECT_EQ(p, QString::fromLatin1(password));
        }
        // Dropping the earlier requests limits the check below to what a new request sends to A
        // once both logins are stored.
        server.clearRequests();
        CWebRequest next(useDbThread);
        // No answer is queued any more, so this 200 needs ann's login for A and bob's for B, both
        // from the store.
        EXPECT_EQ(next.Send(0, a), 200);
        for (const RecordedRequest& req : server.requests())
            EXPECT_NE(req.header("authorization"), "Basic " + QByteArray("bob:second").toBase64().toStdString());
    }
}

TEST_F(WebRequestAuth, ANewAccountIsStoredWholeOrNotAtAll)
{
    // The update of the database thread fails: a new account must not stay behind empty.
    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM,
                              [](const core::DbOperationArgs&) { return core::DbStoreAnswer::failure(); });
    CWebRequest r(true);
    const QString url = q(server.url("/private/feed.xml"));
    // Either outcome is accepted here; the checks that follow require only that the table agrees
    // with the returned value.
    const bool stored = r.SetHttpCredentials(-1, url, QStringLiteral("cy"), QStringLiteral("pw"));
    int id = -1;
    QString user;
    QString password;
    r.GetHttpCredentials(url, id, user, password);
    if (stored) {
        EXPECT_EQ(user, QStringLiteral("cy"));
        EXPECT_EQ(password, QStringLiteral("pw"));
    }
    // A refused account must leave no row at all, so the expected text is then empty.
    EXPECT_EQ(accountRows(), stored ? QStringLiteral("18|") + url.left(url.lastIndexOf('/') + 1) : QString());
    EXPECT_FALSE(r.SetHttpCredentials(id, url, QStringLiteral("cy"), QStringLiteral("new"))); // an update fails plainly
    r.GetHttpCredentials(url, id, user, password);
    // The failed update must leave the earlier password in place, or nothing if there was no
    // account.
    EXPECT_EQ(password, stored ? QStringLiteral("pw") : QString());
}

TEST_F(WebRequestAuth, ACancelEndsTheLoginQuestionAndTheWaitForIt)
{
    server.on("GET", "/private/feed.xml", basicPage("ann:right"));
    const QString url = q(server.url("/private/feed.xml"));
    prompt.holdSite = true;
    // Both requests live outside their threads so that this thread can cancel them while Send is
    // running.
    CWebRequest asking(true);
    CWebRequest waiting(true);
    int askingStatus = 0;
    int waitingStatus = 0;
    std::thread first([&] { askingStatus = asking.Send(0, url); });
    ASSERT_TRUE(prompt.waitSiteAsked(1));
    // The second request waits for the first one's question to end.
    std::thread second([&] { waitingStatus = waiting.Send(0, url); });
    // Nothing signals that the second request has begun to wait, as it never reaches the prompt,
    // so it is simply given time.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    // The waiting request is cancelled first, while the other one's question is still held. Its
    // join therefore shows that the wait ends through its own cancel and not because the question
    // closed.
    waiting.Cancel();
    second.join();
    EXPECT_EQ(waitingStatus, platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    asking.Cancel();
    first.join();
    EXPECT_EQ(askingStatus, platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // The prompt records an address only after the hold has ended without a cancel, so a question
    // cancelled while held is not in this count.
    EXPECT_EQ(prompt.siteCount(), 0); // no question was answered
    // The hold has no time limit of its own, so it must be lifted before the next Send asks its
    // question.
    prompt.releaseSite();

    // The objects take new requests as before.
    prompt.siteAnswers.push_back(site("ann", "right"));
    EXPECT_EQ(asking.Send(0, url), 200);
}

// The login question watches the request's own flag: a job's token reaches it as well.
TEST_F(WebRequestAuth, ACancelTokenEndsAHeldLoginQuestion)
{
    server.on("GET", "/private/feed.xml", basicPage("ann:right"));
    prompt.holdSite = true;
    auto token = std::make_shared<core::CancelToken>();
    CWebRequest asking(true);
    asking.SetCancelToken(token);
    int status = 0;
    std::thread first([&] { status = asking.Send(0, q(server.url("/private/feed.xml"))); });
    ASSERT_TRUE(prompt.waitSiteAsked(1));
    const auto start = std::chrono::steady_clock::now();
    // Only the token is cancelled; asking.Cancel() is not called, so the token alone has to reach
    // the held question.
    token->Cancel();
    first.join();
    // The held question looks at its flag every 10 ms, so two seconds leave ample room on a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(status, platform::http::ERROR_INTERNET_OPERATION_CANCELLED);
    prompt.releaseSite();
}
