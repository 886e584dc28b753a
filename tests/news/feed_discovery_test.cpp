// Feed links found in pages, and XML documents loaded from addresses and files with the
// encoding handling of the feed fetch (also through the XML document base's mode 3).
#include "core/xml_component.h"
#include "news/feed_discovery.h"
#include "platform/codepage.h"
#include "platform/sysinfo.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QUrl>

#include <gtest/gtest.h>

using news::DiscoverFeedLinks;
using news::RSSChannels;
using news::RSSFolders;

namespace {

struct Found {
    QString title;
    QString url;
};

// Walks the channels of the returned root folder in order and copies out titles and addresses, so
// the result does not depend on the folder, which is local to this call.
std::vector<Found> discover(const QString& page, const QString& html)
{
    auto folder = DiscoverFeedLinks(page, html);
    EXPECT_TRUE(folder->isRoot);
    std::vector<Found> out;
    for (RSSChannels* c = folder->GetFirstChannel(); c; c = folder->GetNextChannel(c))
        out.push_back({c->title, c->xmlUrl});
    return out;
}

const QString kPage = QStringLiteral("http://site.example/blog/index.html");

} // namespace

// A link counts when rel is alternate and type is an RSS or Atom type, in any letter case,
// attribute order or quoting. The tag name must match whole, so linkx is no link. Attributes after
// the closing bracket are plain text, yet a bracket inside a quoted title does not close the tag.
TEST(FeedDiscovery, QualifyingLinks)
{
    struct Case {
        const char* html;
        int count;
    } cases[] = {
        {R"(<LINK REL="Alternate" TYPE="application/RSS+xml" HREF="/feed.xml" TITLE="Posts">)", 1},
        {R"(<link rel='alternate' type='application/atom+xml' href='atom.xml'>)", 1},
        {R"(<link rel="stylesheet" type="application/rss+xml" href="/f">)", 0},
        {R"(<link rel="alternate" type="text/css" href="/f">)", 0},
        {R"(<!-- <link rel="alternate" type="application/rss+xml" href="/c"> -->)", 0},
        {R"(<linkx rel="alternate" type="application/rss+xml" href="/x">)", 0},
        {R"(<link>rel="alternate" type="application/rss+xml" href="/x">)", 0},
        {R"(<link data-x="a>b" rel="alternate" type="application/rss+xml" href="/q">)", 0},
        {R"(<link title="a > b" rel="alternate" type="application/rss+xml" href="/q">)", 1},
        {R"(<link href="/u" type="application/rss+xml" rel=alternate>)", 1},
        {R"(<link rel="alternate" type="application/rss+xml" href=/unquoted>)", 1},
        {R"(<link data-type="application/rss+xml" rel = "alternate" href="/d">)", 1},
        {R"(<body><p>text</p><link rel="alternate" type="application/rss+xml" href="/in-body"></body>)", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(discover(kPage, QString::fromUtf8(c.html)).size()), c.count) << c.html;
}

// Links come back in page order. The entity in the href is decoded as well as resolved, so
// a=1&amp;b=2 becomes a=1&b=2, and a link without a title gives an empty one.
TEST(FeedDiscovery, AddressesTitlesAndOrder)
{
    const auto found = discover(kPage, QStringLiteral(R"(<html><head>
<link rel="alternate" type="application/rss+xml" title="Caf&eacute; posts" href="feed.php?a=1&amp;b=2">
<link rel="alternate" type="application/atom+xml" href="http://other.example/atom">
</head></html>)"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, QString::fromUtf8("Café posts"));
    EXPECT_EQ(found[0].url, "http://site.example/blog/feed.php?a=1&b=2");
    EXPECT_TRUE(found[1].title.isEmpty());
    EXPECT_EQ(found[1].url, "http://other.example/atom");

    // A local page keeps the href as written.
    const auto local = discover(QStringLiteral("file:///tmp/page.html"),
                                QStringLiteral(R"(<link rel="alternate" type="application/rss+xml" href="feed.xml">)"));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].url, "feed.xml");
}

// Each input stops inside a tag, a comment or an attribute, including right after the equals sign
// where a value should start. The scan must end there without reporting a half-read link.
TEST(FeedDiscovery, UnterminatedInput)
{
    for (const char* html : {"<", "<link ", "<link rel=\"alternate", "<!--", "<!x", "<link href='a", "<link rel = "})
        EXPECT_TRUE(discover(kPage, QString::fromUtf8(html)).empty()) << html;
}

namespace {

class XmlLoading : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        // Hooks the encoding-aware loader into the core XML base, which is what TitleReader goes
        // through. The hook is global, so TearDown clears it along with the network override;
        // otherwise both would carry over into later tests.
        news::InstallXmlEncodingLoader();
    }
    void TearDown() override
    {
        core::SetLoadXmlFileWithEncoding(nullptr);
        platform::setNetworkAliveTest(nullptr);
        TempHomeTest::TearDown();
    }
    testsupport::LoopbackHttpServer server;
};

// A reader of the document base in its fetching mode.
class TitleReader : public core::XmlParser {
public:
    // This mode makes Load fetch through the hooked loader, so the reader works only inside a
    // fixture that has installed it.
    TitleReader() : XmlParser(core::XML_MODE_ENCODING) {}
    QString title;

protected:
    // Reached only after the document has loaded; a refused address therefore leaves title empty,
    // which the test below relies on.
    bool ParseDocument() override
    {
        title = document().documentElement().selectSingleNode(QStringLiteral("head/title")).text();
        return true;
    }
};

} // namespace

// Pins the result codes: 1 for a loaded document, -1 for an address that is not accepted, -2 when
// the server cannot be reached or the network is down, and -3 for a path the server does not have.
TEST_F(XmlLoading, AddressesFilesAndResults)
{
    const QString title = QString::fromUtf8("Новости");
    testsupport::ScriptedResponse legacy;
    legacy.contentType = "text/xml";
    // The title bytes are really in code page 1251, so the title compares equal only if the
    // declared encoding is honoured.
    legacy.body = (QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><opml><head><title>") +
                   platform::codepage::fromUtf16(title, 1251) + "</title></head><body/></opml>")
                      .toStdString();
    server.on("GET", "/list.opml", legacy);

    platform::xml::Document doc;
    // The server knows only /list.opml, so the fragment has to be cut before the request.
    EXPECT_EQ(news::LoadXmlFileWithEncoding(QString::fromStdString(server.url("/list.opml#x")), doc, false), 1);
    EXPECT_EQ(doc.documentElement().selectSingleNode(QStringLiteral("head/title")).text(), title);
    EXPECT_EQ(news::LoadXmlFileWithEncoding(QString::fromStdString(server.url("/none.opml")), doc, false), -3);
    EXPECT_EQ(news::LoadXmlFileWithEncoding(home().path(QStringLiteral("missing.opml")), doc, false), -1);

    testsupport::LoopbackHttpServer gone;
    // The address is taken while the server still runs; stopping it afterwards leaves a port where
    // nothing listens.
    const QString closed = QString::fromStdString(gone.url("/x"));
    gone.stop();
    EXPECT_EQ(news::LoadXmlFileWithEncoding(closed, doc, false), -2);

    platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    // The server is still up and would answer, so -2 can only come from the network check.
    EXPECT_EQ(news::LoadXmlFileWithEncoding(QString::fromStdString(server.url("/list.opml")), doc, false), -2);

    // A local file the user chose needs no network; its control characters are repaired.
    const QString path = home().path(QStringLiteral("mine.opml"));
    ASSERT_TRUE(testsupport::writeFile(path, "<opml><head><title>Mine\x01</title></head><body/></opml>"));
    // The fourth argument permits a local path. The network still reports down from the step
    // above, and the control character after Mine is dropped.
    EXPECT_EQ(news::LoadXmlFileWithEncoding(path, doc, false, true), 1);
    EXPECT_EQ(doc.documentElement().selectSingleNode(QStringLiteral("head/title")).text(), "Mine");
    // Every other caller, the XML base's loader among them, gets http and https only.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    // The first two forms name the file that has just loaded, so the refusal is due to the kind of
    // address and not to the content. The network reports up again, which rules out -2 as the
    // answer.
    for (const QString& local : {path, QUrl::fromLocalFile(path).toString(), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(local.toStdString());
        platform::xml::Document other;
        EXPECT_EQ(news::LoadXmlFileWithEncoding(local, other, false), -1);
        TitleReader reader;
        EXPECT_NE(reader.Load(local), 0);
        EXPECT_TRUE(reader.title.isEmpty());
    }
    // The counterpart to the refusals: the same reader succeeds on an http address, which shows
    // that the hooked loader is in use.
    TitleReader reader;
    EXPECT_EQ(reader.Load(QString::fromStdString(server.url("/list.opml"))), 0);
    EXPECT_EQ(reader.title, title);
}
