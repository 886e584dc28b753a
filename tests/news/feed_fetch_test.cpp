// Feeds fetched from a loopback server: the three dialects, the result codes, the encodings and
// the repair pass, the fragment rule, the http-only and size limits.
#include "core/shared_utils.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "platform/codepage.h"
#include "platform/sysinfo.h"
#include "tests/core/web_request_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <atomic>

using news::FeedChannel;
using testsupport::ScriptedResponse;

namespace {

class FeedFetch : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::InitUserAgent();
        // The callback captures this, so TearDown must remove it before the fixture is destroyed.
        // Reading networkUp on each call lets a test switch the network off after setup.
        platform::setNetworkAliveTest([this](std::uint32_t*) { return networkUp.load(); });
    }
    void TearDown() override
    {
        platform::setNetworkAliveTest(nullptr);
        TempHomeTest::TearDown();
    }

    // Registers one fixed GET answer. The body is copied by length, so the zero bytes in UTF-16
    // bodies survive.
    void serve(const std::string& path, const QByteArray& body, const std::string& type = "application/xml", int status = 200)
    {
        ScriptedResponse r;
        r.status = status;
        r.contentType = type;
        r.body = body.toStdString();
        server.on("GET", path, r);
    }
    QString url(const std::string& path) const { return QString::fromStdString(server.url(path)); }

    // Atomic because the network callback may be asked from a thread other than the test's.
    std::atomic<bool> networkUp{true};
    testsupport::LoopbackHttpServer server;
};

// The shared sample: title Loop and two items, the second without a guid. Several tests below
// expect exactly these values.
const QByteArray kRss2 = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0"><channel><title>Loop</title><link>http://loop/</link>
<item><title>One</title><link>http://loop/1</link><guid>1</guid></item>
<item><title>Two</title><link>http://loop/2</link></item></channel></rss>)";

} // namespace

// The dialects place their entries differently: RSS 2.0 inside channel, RSS 1.0 beside it, and
// Atom as entry elements whose address is an attribute. All must end as the same kind of channel,
// with feedUrl set to the fetched address.
TEST_F(FeedFetch, TheThreeDialects)
{
    serve("/rss2", kRss2);
    serve("/rss1", R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">
<channel><title>R1</title></channel><item><title>i</title><link>http://r/i</link></item></rdf:RDF>)");
    serve("/atom", R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>At</title>
<entry><title>e</title><link href="http://a/e"/></entry></feed>)");
    struct Case {
        const char* path;
        const char* title;
        int items;
    } cases[] = {{"/rss2", "Loop", 2}, {"/rss1", "R1", 1}, {"/atom", "At", 1}};
    for (const Case& c : cases) {
        FeedChannel ch;
        EXPECT_EQ(news::ParseFeedFromUrl(url(c.path), ch, false), 0) << c.path;
        EXPECT_EQ(ch.title, c.title);
        EXPECT_EQ(ch.ItemCount(), c.items);
        EXPECT_EQ(ch.feedUrl, url(c.path));
    }
    // InitUserAgent in SetUp provides the agent string; the check makes sure it really goes out
    // with the request.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests.front().header("user-agent").empty());
}

// A page that is no feed, XML that cannot be repaired and a 500 all give -1. An unknown path gives
// -3 and a refused connection -2, so callers can tell a missing feed or an unreachable server from
// bad content.
TEST_F(FeedFetch, ResultCodes)
{
    serve("/html", "<html><body>no feed</body></html>", "text/html");
    serve("/broken", "<rss><channel><title>x&nbsp;y</title></channel></rss>");
    serve("/unclosed", "<rss><channel><title>x</title>");
    serve("/err", "oops", "text/plain", 500);
    struct Case {
        std::string path;
        int result;
    } cases[] = {{"/html", -1}, {"/broken", 0}, {"/unclosed", -1}, {"/err", -1}, {"/missing", -3}}; // "&nbsp;" is repaired
    for (const Case& c : cases) {
        FeedChannel ch;
        EXPECT_EQ(news::ParseFeedFromUrl(url(c.path), ch, false), c.result) << c.path;
    }

    // A port nobody listens on: refused.
    testsupport::LoopbackHttpServer gone;
    const QString closed = QString::fromStdString(gone.url("/feed"));
    // Stopped only after its address was taken, so the port was valid and now has no listener.
    gone.stop();
    FeedChannel refused;
    EXPECT_EQ(news::ParseFeedFromUrl(closed, refused, false), -2);
}

// A server that keeps one version of the feed: its validators come back as 304.
TEST_F(FeedFetch, ConditionalRequestsTakeA304AsNotModified)
{
    // The quotes belong to the tag: the validator is stored and sent back with them.
    const std::string etag = "\"5f1-abc\"";
    const std::string modified = "Wed, 01 Jan 2025 10:00:00 GMT";
    server.on("GET", "/cond", [&](const testsupport::RecordedRequest& r) {
        ScriptedResponse answer;
        // The tag outranks the date: the date is considered only when no tag was sent. That is why
        // the stale tag case gets the full feed although its date still matches.
        if (r.header("if-none-match") == etag || (r.header("if-none-match").empty() && r.header("if-modified-since") == modified)) {
            answer.status = 304;
            return answer;
        }
        answer.contentType = "application/xml";
        answer.headers = {{"etag", etag}, {"Last-Modified", modified}};
        answer.body = kRss2.toStdString();
        return answer;
    });
    ScriptedResponse always304;
    always304.status = 304;
    server.on("GET", "/always304", always304);
    ScriptedResponse longTag;
    longTag.contentType = "application/xml";
    // With its quotes this tag is 602 characters long.
    longTag.headers = {{"ETag", "\"" + std::string(600, 'x') + "\""}};
    longTag.body = kRss2.toStdString();
    server.on("GET", "/long", longTag);

    // The first fetch is plain and brings the validators, the header name in any case.
    FeedChannel first;
    ASSERT_EQ(news::ParseFeedFromUrl(url("/cond"), first, false), news::FEED_FETCH_OK);
    EXPECT_EQ(first.ItemCount(), 2);
    EXPECT_EQ(first.validators.etag.toStdString(), etag);
    EXPECT_EQ(first.validators.lastModified.toStdString(), modified);
    ASSERT_EQ(server.requests().size(), 1u);
    // Counts the header instead of reading it, since an empty value alone would not show that the
    // header was absent.
    EXPECT_EQ(server.requests()[0].headers.count("if-none-match"), 0u);
    EXPECT_EQ(server.requests()[0].headers.count("if-modified-since"), 0u);

    // Each case names the validators to send, the expected result and the items then found in a
    // fresh channel.
    struct Case {
        const char* name;
        news::FeedValidators sent;
        int result;
        int items;
    };
    const Case cases[] = {
        {"both", first.validators, news::FEED_FETCH_NOT_MODIFIED, 0},
        {"date alone", {QString(), first.validators.lastModified}, news::FEED_FETCH_NOT_MODIFIED, 0},
        {"stale tag", {QStringLiteral("\"old\""), first.validators.lastModified}, news::FEED_FETCH_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log so that the single entry checked below belongs to this case.
        server.clearRequests();
        FeedChannel ch;
        EXPECT_EQ(news::ParseFeedFromUrl(url("/cond"), ch, false, {}, c.sent), c.result);
        // A not-modified answer fills in no items, so a caller has to keep the ones it already
        // holds.
        EXPECT_EQ(ch.ItemCount(), c.items);
        EXPECT_EQ(ch.fetchDetail, 0);
        ASSERT_EQ(server.requests().size(), 1u);
        const testsupport::RecordedRequest r = server.requests()[0];
        EXPECT_EQ(r.header("if-none-match"), c.sent.etag.toStdString());
        EXPECT_EQ(r.header("if-modified-since"), c.sent.lastModified.toStdString());
        // An empty validator must leave the header out altogether, not send it empty.
        EXPECT_EQ(r.headers.count("if-none-match"), c.sent.etag.isEmpty() ? 0u : 1u);
    }

    // A 304 to a plain request is no feed, as any other status.
    FeedChannel wrong;
    EXPECT_EQ(news::ParseFeedFromUrl(url("/always304"), wrong, false), news::FEED_FETCH_NOT_A_FEED);
    // For a status that is not a feed, fetchDetail carries the HTTP status itself; for accepted
    // answers it stays 0, as checked above.
    EXPECT_EQ(wrong.fetchDetail, 304);
    // A validator too long to send back is not kept.
    FeedChannel longer;
    ASSERT_EQ(news::ParseFeedFromUrl(url("/long"), longer, false), news::FEED_FETCH_OK);
    EXPECT_TRUE(longer.validators.isEmpty());
}

TEST_F(FeedFetch, NoNetworkSendsNothing)
{
    // The feed is available, so -2 and the empty request log show that the check happens before
    // any connection is made.
    serve("/rss2", kRss2);
    networkUp = false;
    FeedChannel ch;
    EXPECT_EQ(news::ParseFeedFromUrl(url("/rss2"), ch, false), -2);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedFetch, FragmentIsCutBeforeFetching)
{
    serve("/rss2", kRss2);
    FeedChannel ch;
    EXPECT_EQ(news::ParseFeedFromUrl(url("/rss2") + "#top", ch, false), 0);
    // The stored address loses the fragment too, not just the request.
    EXPECT_EQ(ch.feedUrl, url("/rss2"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/rss2");
}

TEST_F(FeedFetch, Encodings)
{
    const QString title = QString::fromUtf8("Grüße €");
    // Joins raw bytes, so each caller supplies the title already in the encoding its declaration
    // names.
    auto rss = [](const QByteArray& decl, const QByteArray& titleBytes) {
        return decl + "<rss><channel><title>" + titleBytes + "</title></channel></rss>";
    };
    // No declaration: UTF-8.
    serve("/utf8", rss("", title.toUtf8()));
    // A declared legacy code page.
    serve("/cp1252", rss("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", platform::codepage::fromUtf16(title, 1252)));
    // UTF-16 little-endian with its mark, taken as it is.
    QByteArray le("\xff\xfe");
    const QString leText = QStringLiteral("<rss><channel><title>") + title + QStringLiteral("</title></channel></rss>");
    // utf16() yields units in host byte order, which matches the mark on a little-endian machine.
    // size() counts units, hence twice as many bytes.
    le += QByteArray(reinterpret_cast<const char*>(leText.utf16()), leText.size() * 2);
    serve("/utf16le", le);
    // UTF-16 big-endian is taken byte for byte as well, and does not load.
    QByteArray be("\xfe\xff");
    // Writes the high byte first, so G becomes 00 47. The table below expects this body to load
    // with the same title as the others.
    for (QChar c : leText) {
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xff);
    }
    serve("/utf16be", be);
    // A U+FEFF that the conversion leaves in front of "<".
    serve("/feff", QString(QChar(0xFEFF)).toUtf8() + QString(QChar(0xFEFF)).toUtf8() + rss("", title.toUtf8()));
    // A control character in the text: loads after the repair.
    serve("/control", rss("", "bad\x02" + title.toUtf8()));

    // For /control the expected title is bad followed directly by the usual one: the control
    // character is removed and nothing takes its place.
    struct Case {
        const char* path;
        int result;
        QString title;
    } cases[] = {{"/utf8", 0, title},   {"/cp1252", 0, title}, {"/utf16le", 0, title},
                 {"/utf16be", 0, title}, {"/feff", 0, title},   {"/control", 0, QStringLiteral("bad") + title}};
    for (const Case& c : cases) {
        FeedChannel ch;
        EXPECT_EQ(news::ParseFeedFromUrl(url(c.path), ch, false), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_EQ(ch.title, c.title) << c.path;
        }
    }
}

// The file exists and holds a valid feed, so -1 comes from the address and not from the content.
// The scheme is compared without regard to case, as the HTTPS line shows.
TEST_F(FeedFetch, OnlyHttpAndHttpsAreFetched)
{
    const QString path = home().path(QStringLiteral("feed.xml"));
    ASSERT_TRUE(testsupport::writeFile(path, kRss2));
    for (const QString& address : {QStringLiteral("file://") + path, path, QStringLiteral("ftp://127.0.0.1/feed.xml")}) {
        FeedChannel ch;
        EXPECT_EQ(news::ParseFeedFromUrl(address, ch, false), -1) << address.toStdString();
        EXPECT_TRUE(ch.title.isEmpty());
    }
    EXPECT_TRUE(news::IsHttpAddress(QStringLiteral("HTTPS://x/")));
    EXPECT_FALSE(news::IsHttpAddress(QStringLiteral("javascript:alert(1)")));
}

// The limit is set to 1 << 20, or 1048576 bytes, while the filler alone is 8388608, eight times as
// much. Both the download and the local file must be refused under it.
TEST_F(FeedFetch, OversizedBodyIsRefused)
{
    news::SetMaxFeedBodyBytesForTesting(1 << 20);
    QByteArray huge = "<rss><channel><title>big</title><description>";
    huge += QByteArray(8 << 20, 'x');
    huge += "</description></channel></rss>";
    serve("/huge", huge);
    FeedChannel ch;
    EXPECT_EQ(news::ParseFeedFromUrl(url("/huge"), ch, false), -1);
    EXPECT_TRUE(ch.title.isEmpty());

    const QString path = home().path(QStringLiteral("big.opml"));
    ASSERT_TRUE(testsupport::writeFile(path, huge));
    platform::xml::Document document;
    news::XmlFetchOptions local;
    local.allowLocalFile = true;
    EXPECT_EQ(news::FetchXmlDocument(path, document, local).result, -1);
    // Zero lifts the test limit. The same file then loads, which proves that its size was the only
    // reason for the refusal.
    news::SetMaxFeedBodyBytesForTesting(0);
    EXPECT_EQ(news::FetchXmlDocument(path, document, local).result, 1);
}

namespace {

// The site asks for a password; the user's answer may be kept.
class FeedFetchLogin : public webtest::WebRequestStoreTest {
protected:
    void SetUp() override
    {
        WebRequestStoreTest::SetUp();
        core::InitUserAgent();
        webtest::useDirectConnection();
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        // Answers 401 with a Basic challenge until the request carries the account u with password
        // p, and only then serves the shared feed.
        server.on("GET", "/private.xml", [](const testsupport::RecordedRequest& r) {
            ScriptedResponse answer;
            if (r.header("authorization") == "Basic dTpw") { // u:p
                answer.contentType = "application/rss+xml";
                answer.body = kRss2.toStdString();
            } else {
                answer.status = 401;
                answer.headers = {{"WWW-Authenticate", "Basic realm=\"feeds\""}};
            }
            return answer;
        });
    }
    void TearDown() override
    {
        platform::setNetworkAliveTest(nullptr);
        WebRequestStoreTest::TearDown();
    }
    testsupport::LoopbackHttpServer server;
};

} // namespace

// With the flag off, the 401 simply ends the fetch with -1 and no prompt appears. With it on, the
// queued answer is used and the result is 1 instead of 0, which tells the caller that the load
// succeeded with an account that was just stored.
TEST_F(FeedFetchLogin, StoredCredentialsAreReportedAndPromptsObeyTheFlag)
{
    const QString address = QString::fromStdString(server.url("/private.xml"));
    FeedChannel quiet;
    EXPECT_EQ(news::ParseFeedFromUrl(address, quiet, false), -1);
    EXPECT_EQ(prompt.siteCount(), 0);

    // The answer must be queued before the fetch that asks for it. Its last argument has the
    // account kept, which the third fetch depends on.
    prompt.siteAnswers.push_back(webtest::site("u", "p", true));
    FeedChannel asked;
    EXPECT_EQ(news::ParseFeedFromUrl(address, asked, true), 1);
    EXPECT_EQ(asked.title, "Loop");

    // Next time the stored account answers without a question.
    FeedChannel again;
    EXPECT_EQ(news::ParseFeedFromUrl(address, again, true), 0);
    // Still 1 after the third fetch: that one was answered from the store, and its result is a
    // plain 0.
    EXPECT_EQ(prompt.siteCount(), 1);
}
