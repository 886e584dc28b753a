// The podcast feed reader over our fixtures and gofeed's enclosure files, beside what
// python3-feedparser reads from the same files; and the writer, judged by xmllint.
#include "podcast/podcasts/podcast_feed_parser.h"
#include "tests/podcast/pod_fixture.h"
#include "tests/support/loopback_http.h"

#include <QFile>
#include <QFileInfo>

namespace podtest {

namespace {

std::unique_ptr<PodcastFeedParser> readFile(const QString& path, int* result = nullptr)
{
    auto reader = std::make_unique<PodcastFeedParser>(core::XML_MODE_FILE);
    const int r = reader->Load(path);
    if (result)
        *result = r;
    return reader;
}

struct PeerRow {
    QString title, id, enclosure;
};

// feedparser's entries: title, id and the last enclosure of each.
std::vector<PeerRow> feedparserRows(const QString& path)
{
    const QString script = QStringLiteral(
        "import sys, feedparser\n"
        "d = feedparser.parse(sys.argv[1])\n"
        "for e in d.entries:\n"
        "    enc = e.get('enclosures', [])\n"
        "    href = enc[-1].get('href', '').strip() if enc else ''\n"
        "    t = ''.join(c for c in e.get('title', '') if ord(c) >= 32)\n"
        "    print(t + '\\t' + e.get('id', '') + '\\t' + href)\n");
    const auto r = platform::runProcess(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    std::vector<PeerRow> rows;
    if (!r.succeeded())
        return rows;
    for (const QString& line : QString::fromUtf8(r.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        rows.push_back({parts.value(0), parts.value(1), parts.value(2)});
    }
    return rows;
}

} // namespace

TEST(PodcastFeedReader, ItunesFeedFieldsAndEnclosures)
{
    int result = 0;
    auto r = readFile(dataFile("itunes.xml"), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(r->feedType, FEED_PODCAST);
    const CPodChannel& c = *r->channel;
    EXPECT_EQ(c.feedTitle, QStringLiteral("Night & Day \u2013 Radio")); // references decoded
    EXPECT_EQ(c.siteLink, QStringLiteral("http://127.0.0.1/show"));
    EXPECT_EQ(c.iTunesAuthor, QStringLiteral("Jane Host"));
    EXPECT_EQ(c.iTunesImage, QStringLiteral("http://127.0.0.1/cover.jpg"));
    EXPECT_EQ(c.timeToLive.load(), 60);
    // Six items read, the one without link or enclosure dropped.
    EXPECT_EQ(r->itemCount, 6);
    ASSERT_EQ(r->items.size(), 5u);
    const auto& e1 = *r->items[0];
    EXPECT_EQ(e1.title, QStringLiteral("Episode one")); // the line break deleted
    EXPECT_EQ(e1.enclosureLink, QStringLiteral("http://127.0.0.1/media/e1.mp3?x=1")); // blanks trimmed
    EXPECT_EQ(e1.enclosureLength.load(), 12345);
    EXPECT_EQ(e1.duration.load(), 3723);
    EXPECT_GT(e1.lastUpdateTime, 0); // "PubDate" in any letter case
    const auto& e2 = *r->items[1];
    EXPECT_TRUE(e2.link.isEmpty()); // kept: it has an enclosure
    EXPECT_EQ(e2.enclosureLength.load(), 0);
    EXPECT_EQ(e2.duration.load(), 3723); // 62:03 as minutes and seconds
    EXPECT_EQ(r->items[2]->enclosureLength.load(), 0); // -5 ignored
    EXPECT_EQ(r->items[2]->duration.load(), 3723);     // plain seconds
    EXPECT_EQ(r->items[3]->enclosureLink, QStringLiteral("http://127.0.0.1/media/e4.mp4")); // the last wins
    EXPECT_EQ(r->items[3]->enclosureLength.load(), Q_INT64_C(3221225472));                  // 3 GB, 64-bit
    EXPECT_FALSE(r->items[4]->title.isEmpty()); // made from the description
    EXPECT_TRUE(r->items[4]->title.startsWith(QStringLiteral("Only a description")));
}

TEST(PodcastFeedReader, Rss10AndAtom)
{
    int result = 0;
    auto rdf = readFile(dataFile("rss1.xml"), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(rdf->feedType, FEED_RSS10);
    EXPECT_EQ(rdf->itemCount, 2);
    ASSERT_EQ(rdf->items.size(), 1u); // the item without link is dropped, enclosure or not
    EXPECT_EQ(rdf->items[0]->author, QStringLiteral("Ann"));

    auto atom = readFile(dataFile("atom.xml"), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(atom->feedType, FEED_ATOM);
    EXPECT_TRUE(atom->channel->siteLink.isEmpty()); // its only link has no type
    // An author without a name: the author is empty and the feed stays.
    ASSERT_EQ(atom->items.size(), 2u);
    EXPECT_TRUE(atom->items[0]->author.isEmpty());
    EXPECT_EQ(atom->items[0]->guid, QStringLiteral("urn:a1"));
    EXPECT_EQ(atom->items[1]->author, QStringLiteral("Bob"));
}

TEST(PodcastFeedReader, UpperCaseRootIsUnknown)
{
    int result = 0;
    auto r = readFile(dataFile("upper_root.xml"), &result);
    EXPECT_EQ(result, -102);
    EXPECT_EQ(r->feedType, FEED_UNKNOWN);
}

TEST(PodcastFeedReader, DurationForms)
{
    // -1: the duration stays as it was.
    const std::vector<std::pair<const char*, qint64>> cases = {
        {"01:02:03", 3723}, {"1:2:3", 3723},     {"1::2:3", 3723},    {"62:03", 3723},      {"2:03", 123},
        {"3723", 3723},     {" 45 ", 45},        {"0", 0},            {"00:45.5", 45},      {"1:02:03.250", 3723},
        {"-01:00:00", -1},  {"-5", -1},          {"1:-2", -1},        {"+30", -1},          {"a:b:c", -1},
        {"1:2:3:4", -1},    {"", -1},            {"12 min", -1},      {"3723.x", -1},       {"9999999999", -1},
        {"12.", 12},        {".5", -1},          {"1.5:30", -1},      {" : 1 : 2 ", 62},    {"::", -1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ReadItunesDuration(QString::fromLatin1(text), -1), expected) << text;
}

// Feeds as they come: prefixes without their declaration, relative enclosure links (xml:base,
// the channel's link, the feed's address), Atom enclosures, and durations that are not read.
TEST_F(PodTest, FeedShapesFromTheWild)
{
    testsupport::LoopbackHttpServer server;
    const QString feeds = QString::fromStdString(server.url("/feeds/"));
    struct Row {
        const char* name;
        const char* feed;
        QString enclosure; // the only episode's link
        qint64 duration;
        int type;
        const char* mediaType;
        qint64 length;
    };
    const Row rows[] = {
        {"undeclared itunes prefix",
         "<rss version='2.0'><channel><title>T</title><itunes:author>A</itunes:author><item><title>E</title>"
         "<enclosure url='http://127.0.0.1/e.mp3' length='10' type='audio/mpeg'/><itunes:duration>45:30</itunes:duration>"
         "</item></channel></rss>",
         QStringLiteral("http://127.0.0.1/e.mp3"), 2730, FEED_PODCAST, "audio/mpeg", 10},
        {"xml:base of the item",
         "<rss version='2.0'><channel><title>T</title><link>http://127.0.0.2/site/</link>"
         "<item xml:base='http://127.0.0.3/shows/'><title>E</title><enclosure url='ep.mp3'/></item></channel></rss>",
         QStringLiteral("http://127.0.0.3/shows/ep.mp3"), 0, FEED_RSS20, "", 0},
        {"channel link",
         "<rss version='2.0'><channel><title>T</title><link>http://127.0.0.2/site/</link>"
         "<item><title>E</title><enclosure url='/media/ep.mp3'/><itunes:duration>-01:00:00</itunes:duration></item>"
         "</channel></rss>",
         QStringLiteral("http://127.0.0.2/media/ep.mp3"), 0, FEED_RSS20, "", 0},
        {"feed address",
         "<rss version='2.0'><channel><title>T</title><item><title>E</title><enclosure url='media/ep.mp3'/></item>"
         "</channel></rss>",
         feeds + QStringLiteral("media/ep.mp3"), 0, FEED_RSS20, "", 0},
        {"atom enclosure",
         "<feed xmlns='http://www.w3.org/2005/Atom'><title>T</title><entry><title>E</title>"
         "<link rel='Enclosure' href='e.m4a' length='99' type='audio/mp4'/></entry></feed>",
         feeds + QStringLiteral("e.m4a"), 0, FEED_ATOM, "audio/mp4", 99},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = "/feeds/" + std::to_string(++n) + ".xml";
        server.on("GET", path, testsupport::ScriptedResponse{200, "application/rss+xml", {}, r.feed});
        PodcastFeedParser reader(core::XML_MODE_ENCODING);
        ASSERT_EQ(reader.Load(QString::fromStdString(server.url(path))), 0);
        EXPECT_EQ(reader.feedType, r.type);
        ASSERT_EQ(reader.items.size(), 1u);
        const CPodItem& e = *reader.items[0];
        EXPECT_EQ(e.enclosureLink, r.enclosure);
        EXPECT_EQ(e.duration.load(), r.duration);
        EXPECT_EQ(e.enclosureType, QLatin1String(r.mediaType));
        EXPECT_EQ(e.enclosureLength.load(), r.length);
    }
}

// Per file: what we read beside what feedparser reads (title, id, last enclosure).
TEST(PodcastFeedReader, TableBesideFeedparser)
{
    const QString gofeed = QStringLiteral("/usr/share/gocode/src/github.com/mmcdole/gofeed/testdata/parser/rss/");
    const QStringList files = {dataFile("itunes.xml"), dataFile("rss1.xml"), dataFile("atom.xml"),
                               gofeed + QStringLiteral("rss_channel_item_enclosure.xml"),
                               gofeed + QStringLiteral("issue_36_enclosure_text.xml")};
    bool peerRan = false;
    for (const QString& file : files) {
        if (!QFileInfo::exists(file))
            continue;
        auto ours = readFile(file);
        const std::vector<PeerRow> peer = feedparserRows(file);
        peerRan = peerRan || !peer.empty();
        std::printf("%s\n", qPrintable(QFileInfo(file).fileName()));
        for (const PeerRow& p : peer) {
            const PodcastFeedParser& r = *ours;
            auto it = std::find_if(r.items.begin(), r.items.end(), [&](const PodItemPtr& i) {
                return (!p.title.isEmpty() && i->title == p.title) ||
                       (p.title.isEmpty() && !p.enclosure.isEmpty() && i->enclosureLink == p.enclosure);
            });
            const QString mine = it == r.items.end() ? QStringLiteral("(dropped)")
                                                     : (*it)->title + QStringLiteral(" | ") + (*it)->guid +
                                                           QStringLiteral(" | ") + (*it)->enclosureLink;
            std::printf("  feedparser: %s | %s | %s\n  ours:       %s\n", qPrintable(p.title), qPrintable(p.id),
                        qPrintable(p.enclosure), qPrintable(mine));
            if (it == r.items.end())
                continue;
            // Where both keep an item, the last enclosure is the same; RSS 2.0 and Atom ids agree.
            if (r.feedType != FEED_ATOM) {
                EXPECT_EQ((*it)->enclosureLink, p.enclosure) << file.toStdString();
            }
            if (r.feedType != FEED_RSS10 && !(*it)->guid.isEmpty()) {
                EXPECT_EQ((*it)->guid, p.id) << file.toStdString();
            }
        }
    }
    EXPECT_TRUE(peerRan) << "python3-feedparser did not run";
}

TEST(PodcastFeedReader, WriterOutputIsAcceptedByXmllint)
{
    testsupport::TempHome home;
    auto r = readFile(dataFile("itunes.xml"));
    r->channel->SetFeedUrl(QStringLiteral("http://127.0.0.1/feed.xml"));
    PodcastFeedParser writer(core::XML_MODE_NEW);
    writer.channel = r->channel;
    writer.items = r->items;
    const QString out = home.path(QStringLiteral("out.xml"));
    ASSERT_TRUE(writer.Save(out));
    const auto lint = platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out});
    EXPECT_TRUE(lint.succeeded()) << lint.standardError.toStdString();
    auto back = readFile(out);
    ASSERT_EQ(back->items.size(), r->items.size() - 1); // the link-less episode has no enclosure left
    EXPECT_EQ(back->channel->siteLink, QStringLiteral("http://127.0.0.1/feed.xml"));
}

} // namespace podtest
