/*
 * Tests the HTTP layer over libcurl, from choosing a proxy to running transfers and keeping
 * cookies. The proxy tests build settings by hand, fix the environment for one scope and compare
 * the proxy chosen for a scheme, host and port. The transfer tests run real curl handles against a
 * loopback server and look at the body, the result code and the number of connections opened. Each
 * fixture test works in a temporary home, while environment variables and the cookie jar's root
 * belong to the whole process and are put back by the tests that change them.
 */
#include "platform/http.h"

#include "platform/cookie_jar.h"
#include "tests/support/loopback_http.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using platform::http::ProxySettings;
namespace http = platform::http;

namespace {

// Sets environment variables for one scope, restoring what was there.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied into a string before the change,
    // because the pointer from getenv may become invalid once the variable is set again.
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // An empty optional means the variable was not set, which differs from set but empty, so the
    // destructor knows whether to set or unset it.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Unsets the proxy variables, so that a developer's own proxy configuration cannot decide a
// result.
const std::initializer_list<std::pair<const char*, const char*>> kNoProxyEnv = {
    {"http_proxy", nullptr}, {"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr},
    {"ALL_PROXY", nullptr},  {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};

// Settings with only the named-proxy flag: assigning the flags drops whatever a default
// ProxySettings carries. Callers that want more flags add them afterwards.
ProxySettings named(const char* server, const char* bypass = "")
{
    ProxySettings s;
    s.flags = ProxySettings::PROXY_TYPE_PROXY;
    s.server = QString::fromLatin1(server);
    s.bypass = QString::fromLatin1(bypass);
    return s;
}

} // namespace

class HttpLayer : public TempHomeTest {};

TEST_F(HttpLayer, ProxySettingsRoundTripThroughTheRegistry)
{
    const ProxySettings fresh = http::readProxySettings();
    // 9 is 1 + 8, the direct flag and the detection flag together. That counts as a proxy in use,
    // although no server is named.
    EXPECT_EQ(fresh.flags, 9u); // direct with detection: the environment's proxies
    EXPECT_TRUE(fresh.proxyInUse());

    ProxySettings s = named("http=p1:80;https=p2:443;", "10.*;<local>");
    s.flags |= ProxySettings::PROXY_TYPE_AUTO_PROXY_URL;
    s.autoConfigUrl = QStringLiteral("http://wpad/wpad.dat");
    ASSERT_TRUE(http::writeProxySettings(s));
    const ProxySettings back = http::readProxySettings();
    // 6 is 2 + 4: the named-proxy flag set by named() and the script flag added above. Flags and
    // all three strings must survive the trip unchanged.
    EXPECT_EQ(back.flags, 6u);
    EXPECT_EQ(back.server, s.server);
    EXPECT_EQ(back.bypass, s.bypass);
    EXPECT_EQ(back.autoConfigUrl, s.autoConfigUrl);

    ProxySettings direct;
    direct.flags = ProxySettings::PROXY_TYPE_DIRECT;
    EXPECT_FALSE(direct.proxyInUse());
    EXPECT_FALSE(named("").proxyInUse()); // flag 2 without a server names nothing
}

TEST_F(HttpLayer, NamedProxiesPerSchemeAndBypass)
{
    ScopedEnv env(kNoProxyEnv);
    // The bypass list mixes kinds of entry: <local> covers names without a dot such as "intranet",
    // *.intra.example matches whatever the letter case, 10.* matches by the written address, and
    // db:5432 also gives a port.
    const ProxySettings one = named("proxy.lan:3128", "<local>;*.intra.example;10.*;db:5432");
    EXPECT_EQ(http::proxyForUrl(one, "http", "feeds.example", 80), QStringLiteral("http://proxy.lan:3128"));
    EXPECT_EQ(http::proxyForUrl(one, "https", "feeds.example", 443), QStringLiteral("http://proxy.lan:3128"));
    EXPECT_EQ(http::proxyForUrl(one, "http", "127.0.0.1", 8080), QStringLiteral("http://proxy.lan:3128")); // not bypassed by itself
    for (const char* host : {"intranet", "a.intra.example", "B.INTRA.EXAMPLE", "10.1.2.3"})
        EXPECT_TRUE(http::proxyForUrl(one, "http", host, 80).isEmpty()) << host;
    EXPECT_TRUE(http::proxyForUrl(one, "http", "db", 5432).isEmpty());
    // The pattern must match the end of the host: intra.example.com only contains the text, so it
    // still goes through the proxy.
    EXPECT_FALSE(http::proxyForUrl(one, "http", "intra.example.com", 80).isEmpty());

    const ProxySettings split = named("http=hp:80;https=sp:443;socks=sk:1080");
    EXPECT_EQ(http::proxyForUrl(split, "http", "h", 80), QStringLiteral("http://hp:80"));
    EXPECT_EQ(http::proxyForUrl(split, "https", "h", 443), QStringLiteral("http://sp:443"));
    const ProxySettings socksOnly = named("ftp=fp:21;socks=sk:1080");
    // No entry for https, so the socks one serves as the fallback. With the socks5h scheme curl
    // leaves resolving the host name to the proxy.
    EXPECT_EQ(http::proxyForUrl(socksOnly, "https", "h", 443), QStringLiteral("socks5h://sk:1080"));
    // An entry for another scheme is no fallback: with ftp alone, an http request goes direct.
    EXPECT_TRUE(http::proxyForUrl(named("ftp=fp:21"), "http", "h", 80).isEmpty());

    ProxySettings direct;
    direct.flags = ProxySettings::PROXY_TYPE_DIRECT;
    EXPECT_TRUE(http::proxyForUrl(direct, "http", "feeds.example", 80).isEmpty());
}

TEST_F(HttpLayer, DetectionMeansTheEnvironmentButNeverForLoopback)
{
    ProxySettings detect;
    detect.flags = ProxySettings::PROXY_TYPE_AUTO_DETECT;
    {
        ScopedEnv env({{"http_proxy", "envproxy:8080"}, {"https_proxy", nullptr}, {"HTTPS_PROXY", "http://secure:3129"},
                       {"all_proxy", nullptr}, {"ALL_PROXY", nullptr}, {"no_proxy", ".skip.example, other"},
                       {"NO_PROXY", nullptr}});
        EXPECT_EQ(http::proxyForUrl(detect, "http", "feeds.example", 80), QStringLiteral("http://envproxy:8080"));
        EXPECT_EQ(http::proxyForUrl(detect, "https", "feeds.example", 443), QStringLiteral("http://secure:3129"));
        // The entry .skip.example covers both the subdomain and the bare domain below, and the
        // space after the comma does not become part of "other".
        EXPECT_TRUE(http::proxyForUrl(detect, "http", "a.skip.example", 80).isEmpty());
        EXPECT_TRUE(http::proxyForUrl(detect, "http", "skip.example", 80).isEmpty());
        EXPECT_TRUE(http::proxyForUrl(detect, "http", "other", 80).isEmpty());
        for (const char* host : {"127.0.0.1", "localhost", "[::1]", "127.5.5.5"})
            EXPECT_TRUE(http::proxyForUrl(detect, "http", host, 80).isEmpty()) << host;
        ProxySettings script;
        script.flags = ProxySettings::PROXY_TYPE_AUTO_PROXY_URL;
        // With only the script flag set, the answer is the environment's proxy, the same as for
        // detection.
        EXPECT_EQ(http::proxyForUrl(script, "http", "feeds.example", 80), QStringLiteral("http://envproxy:8080"));
    }
    {
        // HTTP_PROXY in capitals is ignored for http; all_proxy is the fallback.
        ScopedEnv env({{"http_proxy", nullptr}, {"HTTP_PROXY", "cgi-set:1"}, {"all_proxy", "socks5://any:1080"},
                       {"no_proxy", "*"}});
        // The star beats all_proxy, which would otherwise have supplied a proxy here.
        EXPECT_TRUE(http::proxyForUrl(detect, "http", "feeds.example", 80).isEmpty()); // no_proxy=*
    }
    {
        ScopedEnv env({{"http_proxy", nullptr}, {"HTTP_PROXY", "cgi-set:1"}, {"all_proxy", "socks5://any:1080"},
                       {"no_proxy", nullptr}, {"NO_PROXY", nullptr}});
        // Same variables without the star: all_proxy is used with its own scheme kept, and the
        // capital HTTP_PROXY still plays no part.
        EXPECT_EQ(http::proxyForUrl(detect, "http", "feeds.example", 80), QStringLiteral("socks5://any:1080"));
    }
}

// Loopback names and addresses, the plainly written ones told without a full parse.
TEST(LoopbackHosts, WrittenFormsAndLookAlikes)
{
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},       {"127.255.255.254", true}, {"127.1.2.3", true},  {"LOCALHOST", true},
        {"feeds.localhost", true}, {"[::1]", true},           {"::1", true},
        {"128.0.0.1", false},      {"127.256.0.1", false},    {"127.0.0.1.5", false}, {"127.0.0.", false},
        {"127.example.com", false}, {"127..0.1", false},      {"localhost.example", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

TEST_F(HttpLayer, ErrorCodesOfFailedTransfers)
{
    // Several curl results may share one code, as the two failed lookups do. The null handle shows
    // that these codes follow from the result alone.
    const std::pair<CURLcode, int> cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 12007}, {CURLE_COULDNT_RESOLVE_PROXY, 12007}, {CURLE_COULDNT_CONNECT, 12029},
        {CURLE_OPERATION_TIMEDOUT, 12002},   {CURLE_ABORTED_BY_CALLBACK, 12017},   {CURLE_GOT_NOTHING, 12152},
        {CURLE_UNSUPPORTED_PROTOCOL, 12006}, {CURLE_URL_MALFORMAT, 12005},         {CURLE_SSL_CONNECT_ERROR, 12175},
        {CURLE_PARTIAL_FILE, 12030},         {CURLE_OUT_OF_MEMORY, 12004},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(http::internetErrorOf(code, nullptr), expected) << code;
}

TEST_F(HttpLayer, EasyHandlesAllowOnlyHttpAndHttps)
{
    http::Easy easy = http::newEasy();
    ASSERT_TRUE(easy);
    const QString file = home().path("local.txt");
    // The file really exists, so the refusal can only come from the protocol limit and not from a
    // missing file.
    ASSERT_TRUE(testsupport::writeFile(file, "local"));
    const QByteArray url = "file://" + file.toLocal8Bit();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
    EXPECT_EQ(curl_easy_perform(easy.get()), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(http::internetErrorOf(CURLE_UNSUPPORTED_PROTOCOL, easy.get()), 12006);

    http::HeaderList headers;
    EXPECT_TRUE(headers.isEmpty());
    EXPECT_TRUE(headers.append("X-A: 1"));
    EXPECT_TRUE(headers.append("X-B: 2"));
    EXPECT_FALSE(headers.isEmpty());
    headers.clear();
    EXPECT_TRUE(headers.isEmpty());
}

namespace {

// Curl's write callback. It must return the number of bytes it was given, since any other count
// makes curl abort the transfer with a write error. The data is not null-terminated, hence the
// append with a length.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A handle that fetches `url` into `body`.
http::Easy fetcher(const std::string& url, std::string& body)
{
    http::Easy easy = http::newEasy();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect);
    // Curl keeps only this pointer, so the caller's string must outlive the transfer. The URL, by
    // contrast, is copied when it is set.
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    return easy;
}

// Counts the new connections the handle's last transfer needed; 0 means an existing one was
// reused. The initial -1 stays if curl cannot answer, so a failure matches neither 0 nor 1.
long connectionsMade(CURL* easy)
{
    long made = -1;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &made);
    return made;
}

} // namespace

// The thread's transfers: answers near and far (a wait past the first look), kept-alive
// connections shared by the thread's handles, failures reported as such, and a transfer started
// from inside another one's callback.
TEST_F(HttpLayer, TransfersOfAThreadShareItsConnectionsAndReportTheirOwnResults)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/near", testsupport::ScriptedResponse{200, "text/plain", {}, "near"});
    testsupport::ScriptedResponse far{200, "text/plain", {}, "far"};
    // Holds the answer back for 40 ms, so that the transfer has to wait for it instead of finding
    // it at once.
    far.delayMs = 40;
    server.on("GET", "/far", far);

    const char* order[] = {"/near", "/far", "/near", "/far", "/near"};
    // The loop variable is a reference so that its address can be compared with the first
    // element's. Comparing the text would not do, as "/near" comes up three times and only its
    // first use may open a connection.
    for (const char*& path : order) {
        std::string body;
        http::Easy easy = fetcher(server.url(path), body);
        ASSERT_EQ(http::performOnThread(easy.get()), CURLE_OK) << path;
        // The expected body is the path without its slash: "/near" answers "near".
        EXPECT_EQ(body, std::string(path + 1)) << path;
        // Each handle is new: only the first transfer of the thread opens a connection.
        EXPECT_EQ(connectionsMade(easy.get()), &path == &order[0] ? 1 : 0) << path;
    }

    std::string nothing;
    http::Easy refused = fetcher("http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/", nothing);
    EXPECT_EQ(http::performOnThread(refused.get()), CURLE_COULDNT_CONNECT);

    // The inner transfer runs on its own while the outer one is in its callback.
    struct Nested {
        std::string url;
        std::string outer;
        std::string inner;
        // No CURLcode is negative, so -1 marks that the inner transfer has not run yet.
        int innerCode = -1;
    } nested{server.url("/near"), {}, {}, -1};
    std::string outerBody;
    http::Easy outer = fetcher(server.url("/far"), outerBody);
    // Replaces the target set by fetcher(), so the outer body collects in nested.outer and
    // outerBody stays empty.
    curl_easy_setopt(outer.get(), CURLOPT_WRITEDATA, &nested);
    // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt takes
    // variable arguments and would not convert it by itself.
    curl_easy_setopt(outer.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* n = static_cast<Nested*>(user);
        // Curl may deliver a body in several pieces and call this each time; the check starts the
        // inner transfer only on the first.
        if (n->innerCode < 0) {
            http::Easy inner = fetcher(n->url, n->inner);
            n->innerCode = http::performOnThread(inner.get());
        }
        n->outer.append(data, size * count);
        return size * count;
    });
    EXPECT_EQ(http::performOnThread(outer.get()), CURLE_OK);
    EXPECT_EQ(nested.innerCode, CURLE_OK);
    EXPECT_EQ(nested.inner, "near");
    EXPECT_EQ(nested.outer, "far");

    // The thread's transfers go on as before.
    std::string body;
    http::Easy after = fetcher(server.url("/near"), body);
    EXPECT_EQ(http::performOnThread(after.get()), CURLE_OK);
    EXPECT_EQ(body, "near");
}

TEST_F(HttpLayer, CookiesGoThroughTheUsersJar)
{
    platform::CookieJar::setDataRoot(home().dataHome() + QStringLiteral("/Zemtu"));
    http::storeSetCookies(QStringLiteral("http://news.example/feed"),
                          {"a=1; Path=/; Max-Age=600", "b=2; Path=/feed"});
    // Both cookies match, and the one with the longer path goes first: /feed before /.
    EXPECT_EQ(http::cookieHeaderFor(QStringLiteral("http://news.example/feed/x")), QByteArray("b=2; a=1"));
    // The path / is outside /feed, so only the cookie set for the whole site is sent.
    EXPECT_EQ(http::cookieHeaderFor(QStringLiteral("http://news.example/")), QByteArray("a=1"));
    EXPECT_TRUE(http::cookieHeaderFor(QStringLiteral("http://other.example/")).isEmpty());
    // Max-Age makes the first cookie outlast the session, which is why there is something to write
    // to the file.
    EXPECT_TRUE(QFile::exists(platform::CookieJar::globalFilePath())); // the persistent one was saved
    // The root is static state, so it is reset here; otherwise later tests would keep using this
    // test's temporary home.
    platform::CookieJar::setDataRoot(QString());
}
