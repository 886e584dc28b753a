// The podcast feed reader over our fixtures and gofeed's enclosure files, beside what
// python3-feedparser reads from the same files; and the writer, judged by xmllint.
#include "podcast/podcasts/podcast_feed_parser.h"
#include "tests/podcast/pod_fixture.h"
#include "tests/support/loopback_http.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace podtest {

namespace {

// The reader comes back even when the load failed, so a caller can still look at feedType after a
// negative result. A caller that needs the load to have worked must pass result and check it,
// since the reader alone does not tell.
std::unique_ptr<PodcastFeedParser> readFile(const QString& path, int* result = nullptr)
{
    auto reader = std::make_unique<PodcastFeedParser>(core::XML_MODE_FILE);
    const int r = reader->Load(path);
    if (result)
        *result = r;
    return reader;
}

// One line of the script's output cut at its tabs. An entry without id or enclosure leaves that
// column empty.
struct PeerRow {
    QString title, id, enclosure;
};

// feedparser's entries: title, id and the last enclosure of each.
std::vector<PeerRow> feedparserRows(const QString& path)
{
    // Title characters below 32 are taken out because tab and newline are the separators of the
    // output: a line break inside a title would otherwise split one entry into two rows. It also
    // puts the title in the form our reader keeps, which deletes line breaks, so the two can be
    // compared. enc[-1] picks the last enclosure, the one our reader keeps as well.
    const QString script = QStringLiteral(
        "import sys, feedparser\n"
        "d = feedparser.parse(sys.argv[1])\n"
        "for e in d.entries:\n"
        "    enc = e.get('enclosures', [])\n"
        "    href = enc[-1].get('href', '').strip() if enc else ''\n"
        "    t = ''.join(c for c in e.get('title', '') if ord(c) >= 32)\n"
        "    print(t + '\\t' + e.get('id', '') + '\\t' + href)\n");
    // With -c the script text takes the place of a file name, so the path that follows it is
    // sys.argv[1].
    const auto r = platform::runProcess(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    std::vector<PeerRow> rows;
    // A missing python3 or feedparser module ends here with no rows rather than a failed test; the
    // caller tells from the empty list that the peer gave nothing.
    if (!r.succeeded())
        return rows;
    // print ends its output with a newline, which would otherwise add an empty last row.
    for (const QString& line : QString::fromUtf8(r.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        // Empty parts are kept in this split, unlike the one for lines, so an untitled entry still
        // has its id in column 1 and its enclosure in column 2. value() gives a null string for a
        // column that is not there.
        rows.push_back({parts.value(0), parts.value(1), parts.value(2)});
    }
    return rows;
}

// What a reader made of a feed, every field, a null text told from an empty one.
QString dump(const PodcastFeedParser& r)
{
    // The brackets make blanks at either end of a text visible in a failure message, and keep a
    // text that reads <null> apart from a null one.
    auto t = [](const QString& s) { return s.isNull() ? QStringLiteral("<null>") : QLatin1Char('[') + s + QLatin1Char(']'); };
    // An episode without a date is dated when it is read, which the two reads need not share.
    auto when = [](qint64 s) {
        // A time less than 60 seconds from the clock becomes the word now, so two loads that fall
        // either side of a second still dump alike. Other times are printed as they are and must
        // match to the second.
        return std::llabs(s - QDateTime::currentSecsSinceEpoch()) < 60 ? QStringLiteral("now") : QString::number(s);
    };
    const CPodChannel& c = *r.channel;
    // The channel is dereferenced without a check, so a reader may be dumped only if its load left
    // a channel in place, failed loads included.
    QStringList out{QStringLiteral("type %1 count %2").arg(r.feedType).arg(r.itemCount),
                    QStringList{t(c.feedTitle), t(c.siteLink), t(c.description), t(c.language), t(c.copyright),
                                QString::number(c.publicationTime.load()), QString::number(c.timeToLive.load()),
                                t(c.iTunesAuthor), t(c.iTunesImage)}
                        .join(u' ')};
    for (const PodItemPtr& i : r.items) {
        out << QStringList{t(i->title), t(i->link), t(i->guid), t(i->subject), t(i->description),
                           QString::number(i->commentCount), t(i->commentsLink), t(i->author),
                           when(i->lastUpdateTime), t(i->enclosureLink),
                           QString::number(i->enclosureLength.load()), t(i->enclosureType),
                           QString::number(i->duration.load())}
                   .join(u' ');
    }
    return out.join(u'\n');
}

// The fetched feed read from its bytes, and whether that read took it.
class StreamedReader : public PodcastFeedParser {
public:
    StreamedReader() : PodcastFeedParser(core::XML_MODE_ENCODING) {}
    // Stays false when the load does not get as far as ReadFetchedUtf8, as well as when that read
    // declines the feed.
    bool streamed = false;

protected:
    // The single = is meant: the base class's answer is stored for the test and handed on
    // unchanged, so the load goes the way it would without this class.
    bool ReadFetchedUtf8(const QByteArray& utf8) override { return streamed = PodcastFeedParser::ReadFetchedUtf8(utf8); }
};

// The same fetch always read from the document.
class DocumentReader : public PodcastFeedParser {
public:
    DocumentReader() : PodcastFeedParser(core::XML_MODE_ENCODING) {}

protected:
    // False is how the read from the bytes declines a feed, and the load then turns to the
    // document. Refusing every feed gives the result that StreamedReader is measured against.
    bool ReadFetchedUtf8(const QByteArray&) override { return false; }
};

} // namespace

// The fixture's episodes each carry a different form of the same fields. Three of them write one
// duration in three ways: 1 hour, 2 minutes and 3 seconds is 3600 + 120 + 3 = 3723, and 62:03 is
// 62 * 60 + 3, also 3723.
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
    // itemCount counts what was read and items holds what was kept, so the two differ by the
    // dropped one. This has to be an ASSERT, as the lines below index up to items[4].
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
    // 3 * 1024 * 1024 * 1024 is above 2147483647, the largest signed 32-bit value, so a length
    // held in an int anywhere on the way would show here.
    EXPECT_EQ(r->items[3]->enclosureLength.load(), Q_INT64_C(3221225472));                  // 3 GB, 64-bit
    EXPECT_FALSE(r->items[4]->title.isEmpty()); // made from the description
    EXPECT_TRUE(r->items[4]->title.startsWith(QStringLiteral("Only a description")));
}

// The rule for keeping an item depends on the format: in the RSS 2.0 fixture an enclosure is
// enough to keep an episode without a link, in RSS 1.0 it is not.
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

// A root element is matched by its exact letter case. The result -102 stands for a feed that can
// be parsed but is not of a known shape, and is distinct from the -1 that text which is not XML
// gets.
TEST(PodcastFeedReader, UpperCaseRootIsUnknown)
{
    int result = 0;
    auto r = readFile(dataFile("upper_root.xml"), &result);
    EXPECT_EQ(result, -102);
    EXPECT_EQ(r->feedType, FEED_UNKNOWN);
}

// The second argument is returned when the text is refused; -1 serves because negative durations
// are refused themselves. Empty or blank parts are skipped, so " : 1 : 2 " is 1 * 60 + 2 = 62,
// while "::" has nothing left and is refused. A fraction is cut off, but only in the last part and
// only after a digit: "00:45.5" gives 45, "1.5:30" and ".5" are refused. More than three parts,
// signs and numbers that are too large are refused too.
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
    // The folder the feeds are served from. A relative link resolved against a feed's own address
    // loses the file name and lands here.
    const QString feeds = QString::fromStdString(server.url("/feeds/"));
    // What one feed must give. A duration of 0 means that none was read, and an empty mediaType
    // that the enclosure names no type.
    struct Row {
        const char* name;
        const char* feed;
        QString enclosure; // the only episode's link
        qint64 duration;
        int type;
        const char* mediaType;
        qint64 length;
    };
    // The rows follow the order in which a base is chosen for a relative link. The second feed has
    // both an xml:base and a channel link, and the xml:base wins; the third has only the channel
    // link, whose /site/ gives way to the rooted /media/ep.mp3; the fourth has neither and uses
    // the feed's address. The types matter as well: a refused itunes:duration alone leaves the
    // third feed FEED_RSS20, where the first is FEED_PODCAST. Its 45:30 is 45 * 60 + 30 = 2730.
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
        // A path of its own for every row, so no answer scripted for an earlier feed can be served
        // for a later one.
        const std::string path = "/feeds/" + std::to_string(++n) + ".xml";
        server.on("GET", path, testsupport::ScriptedResponse{200, "application/rss+xml", {}, r.feed});
        // A new reader per row, so that no channel link or item is carried over from the feed
        // before.
        PodcastFeedParser reader(core::XML_MODE_ENCODING);
        ASSERT_EQ(reader.Load(QString::fromStdString(server.url(path))), 0);
        EXPECT_EQ(reader.feedType, r.type);
        // Guards items[0] below. A failed ASSERT leaves the whole test, so the remaining rows are
        // not run.
        ASSERT_EQ(reader.items.size(), 1u);
        const CPodItem& e = *reader.items[0];
        EXPECT_EQ(e.enclosureLink, r.enclosure);
        EXPECT_EQ(e.duration.load(), r.duration);
        // This comparison takes a null text and an empty one as equal; dump() is the place where
        // they are told apart.
        EXPECT_EQ(e.enclosureType, QLatin1String(r.mediaType));
        EXPECT_EQ(e.enclosureLength.load(), r.length);
    }
}

// The read from the fetched bytes answers exactly what the document answers, field by field;
// what it leaves alone goes to the document.
TEST_F(PodTest, StreamedFeedReadsAsTheDocument)
{
    testsupport::LoopbackHttpServer server;
    const std::string rss = "<rss version='2.0' xmlns:itunes='http://www.itunes.com/dtds/podcast-1.0.dtd' "
                            "xmlns:content='http://purl.org/rss/1.0/modules/content/' "
                            "xmlns:dc='http://purl.org/dc/elements/1.1/'>";
    // streamed says whether the read from the bytes must take the feed, result what both loads
    // must return.
    struct Row {
        const char* name;
        std::string feed;
        bool streamed;
        int result;
    };
    // The feeds marked false hold something the byte read must leave alone: an xml:base, xml:space
    // or xml:id attribute, a document type, an Atom or unknown root, no channel, or text that is
    // not well-formed. Taking one could change the outcome: with xml:id='1 2' the document gives
    // -1, so a byte read that accepted it would disagree. The row with xml:base inside a title
    // must still be streamed, which rules out declining a feed merely because those characters
    // occur in it.
    const Row rows[] = {
        {"episode fields",
         "<?xml version='1.0' encoding='UTF-8'?>\n" + rss +
             "\n<channel>\n<title>Cast &amp; Co</title>\n<link>http://127.0.0.1/c</link>\n<description>d</description>"
             "<language>en</language><copyright>(c)</copyright><pubDate>Mon, 01 Jun 2026 10:00:00 GMT</pubDate><ttl> 60</ttl>"
             "<itunes:author> Host </itunes:author><itunes:image href=' http://127.0.0.1/i.jpg '/>\n"
             "<item>\n<title>E1</title>\n<link>http://127.0.0.1/c/1</link>\n<guid isPermaLink='false'>g-1</guid>\n"
             "<pubDate>Tue, 02 Jun 2026 10:00:00 GMT</pubDate>\n<description>&lt;p&gt;words &#233; &#x1F600;&lt;/p&gt;</description>\n"
             "<enclosure url='http://127.0.0.1/m/1.mp3?a=1&amp;b=2&#38;c=&lt;' length='3000000000' type='audio/mpeg'/>\n"
             "<itunes:duration>01:02:03</itunes:duration>\n<category>news</category><comments>http://127.0.0.1/k</comments>"
             "<dc:creator>A &amp; B</dc:creator><content:encoded><![CDATA[<b>rich</b>]]></content:encoded></item>\n"
             "</channel>\n</rss>\n",
         true, 0},
        {"texts as Node::text() gathers them",
         rss + "<channel><title>  </title><link/><description>a <b>bold</b> <i>x</i>y</description>"
               "<item><title>A<!-- c -->B<?pi x?>C</title><link>\r\n http://127.0.0.1/2 \r\n</link>"
               "<description>  <![CDATA[ kept  ]]>  <p>in</p> tail</description></item>"
               "<item><title/><link></link><enclosure url='http://127.0.0.1/3.mp3' length='-5'/>"
               "<description>only a description, long enough to make a title from it, more than fifty</description></item>"
               "<item><title>no link</title></item>"
               "<item><description>  </description><link>http://127.0.0.1/5</link></item>"
               "</channel></rss>",
         true, 0},
        {"names as the reader compares them",
         "<rss><channel><Title>not read</Title><title>T</title><ITEM><title>not an item</title></ITEM>"
         "<item><TITLE>upper</TITLE><PubDate>Wed, 03 Jun 2026 10:00:00 GMT</PubDate><Enclosure URL='x' url='http://127.0.0.1/6.mp3'/>"
         "<l\u0130nk>http://127.0.0.1/dotted</l\u0130nk><itunes:Duration>90</itunes:Duration><foo><title>inner</title></foo>"
         "<enclosure url='http://127.0.0.1/7.mp3' a:type='no' type='video/mp4'/><slash:comments>12</slash:comments>"
         "<dc:date>2026-06-04T10:00:00Z</dc:date><subject>s</subject><guid>  g  </guid></item>"
         "<item><item><title>nested</title></item><link>http://127.0.0.1/8</link><title>outer</title></item>"
         "</channel><channel><title>second</title><item><title>second's</title><link>http://127.0.0.1/9</link></item></channel>"
         "<item><title>outside</title></item></rss>",
         true, 0},
        {"podcast root", "<podcast><channel><item><title>p</title><link>http://127.0.0.1/p</link></item></channel></podcast>",
         true, 0},
        {"xml:lang", "<rss xml:lang='en'><channel><item><title>l</title><link>http://127.0.0.1/l</link></item></channel></rss>",
         true, 0},
        {"relative enclosure", "<rss><channel><link>http://127.0.0.2/site/</link><item><title>r</title>"
                               "<enclosure url='ep.mp3'/></item></channel></rss>",
         true, 0},
        {"xml:base", "<rss><channel><item xml:base='http://127.0.0.3/s/'><title>b</title><enclosure url='e.mp3'/></item></channel></rss>",
         false, 0},
        {"xml:base on the root", "<rss xml:base='http://127.0.0.3/r/'><channel><item><title>r</title><enclosure url='e.mp3'/></item></channel></rss>",
         false, 0},
        {"xml:base only named in a text",
         "<rss><channel><item><title>on xml:base='x'</title><link>http://127.0.0.1/t</link></item></channel></rss>", true, 0},
        {"xml:space", "<rss><channel xml:space='preserve'><item><title> </title><link>http://127.0.0.1/s</link></item></channel></rss>",
         false, 0},
        {"xml:id", "<rss><channel xml:id='1 2'><item><title>i</title><link>http://127.0.0.1/i</link></item></channel></rss>",
         false, -1},
        {"document type", "<!DOCTYPE rss [<!ENTITY e 'ent'>]><rss><channel><item><title>&e;</title><link>http://127.0.0.1/d</link></item></channel></rss>",
         false, 0},
        {"atom", "<feed xmlns='http://www.w3.org/2005/Atom'><entry><title>a</title><link href='http://127.0.0.1/a'/></entry></feed>",
         false, 0},
        {"no channel", "<rss><item><title>x</title></item></rss>", false, -102},
        {"unknown root", "<RSS><channel/></RSS>", false, -102},
        {"needs repair", "<rss><channel><item><title>Q&A &nbsp;</title><link>http://127.0.0.1/q</link></item></channel></rss>",
         false, 0},
        {"not XML", "<rss><channel><item><title>x</title></channel></rss>", false, -1},
        {"byte-order mark", "\xEF\xBB\xBF<rss><channel><item><title>m</title><link>http://127.0.0.1/m</link></item></channel></rss>",
         true, 0},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = "/streamed/" + std::to_string(++n) + ".xml";
        server.on("GET", path, testsupport::ScriptedResponse{200, "application/rss+xml", {}, r.feed});
        const QString url = QString::fromStdString(server.url(path));
        StreamedReader streamed;
        DocumentReader document;
        // Both readers fetch the same address, so the server answers twice with the same bytes and
        // the only difference left is the way they are read.
        const int result = streamed.Load(url);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(document.Load(url), result);
        // Without this check a byte read that declined everything would pass, as both readers
        // would then use the document.
        EXPECT_EQ(streamed.streamed, r.streamed);
        // The rows list no field values: the document's read is the measure, and a new field is
        // covered only once dump() prints it. Failing feeds are compared too, so both ways must
        // leave the same state behind after a negative result.
        EXPECT_EQ(dump(streamed).toStdString(), dump(document).toStdString());
        // Two readers that found nothing would dump alike, so a feed taken from the bytes must
        // also have given at least one item.
        if (r.result == 0 && r.streamed) {
            EXPECT_FALSE(streamed.items.empty());
        }
    }
}

// Per file: what we read beside what feedparser reads (title, id, last enclosure).
TEST(PodcastFeedReader, TableBesideFeedparser)
{
    const QString gofeed = QStringLiteral("/usr/share/gocode/src/github.com/mmcdole/gofeed/testdata/parser/rss/");
    // The gofeed files belong to a system package and may not be installed; those that are absent
    // are skipped and the fixtures still give a table.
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
            // Entries are paired by title, since the two readers may keep different numbers of
            // items and positions would not line up. The enclosure is used only for an entry to
            // which feedparser gives no title. An entry with neither finds no partner and is shown
            // as dropped.
            auto it = std::find_if(r.items.begin(), r.items.end(), [&](const PodItemPtr& i) {
                return (!p.title.isEmpty() && i->title == p.title) ||
                       (p.title.isEmpty() && !p.enclosure.isEmpty() && i->enclosureLink == p.enclosure);
            });
            const QString mine = it == r.items.end() ? QStringLiteral("(dropped)")
                                                     : (*it)->title + QStringLiteral(" | ") + (*it)->guid +
                                                           QStringLiteral(" | ") + (*it)->enclosureLink;
            std::printf("  feedparser: %s | %s | %s\n  ours:       %s\n", qPrintable(p.title), qPrintable(p.id),
                        qPrintable(p.enclosure), qPrintable(mine));
            // An entry that only feedparser keeps is printed but is no failure: our reader drops
            // items by rules of its own, such as an RSS 1.0 item without a link.
            if (it == r.items.end())
                continue;
            // Where both keep an item, the last enclosure is the same; RSS 2.0 and Atom ids agree.
            if (r.feedType != FEED_ATOM) {
                EXPECT_EQ((*it)->enclosureLink, p.enclosure) << file.toStdString();
            }
            // An item for which we read no guid is not compared, whatever id feedparser reports
            // for it.
            if (r.feedType != FEED_RSS10 && !(*it)->guid.isEmpty()) {
                EXPECT_EQ((*it)->guid, p.id) << file.toStdString();
            }
        }
    }
    // With no peer rows the inner loop has no pass and compares nothing, so the test would succeed
    // without having tested anything. One file with rows is enough.
    EXPECT_TRUE(peerRan) << "python3-feedparser did not run";
}

TEST(PodcastFeedReader, WriterOutputIsAcceptedByXmllint)
{
    testsupport::TempHome home;
    auto r = readFile(dataFile("itunes.xml"));
    // Set by hand because the feed came from a file. The writer uses it as the channel's link,
    // which the last check reads back.
    r->channel->SetFeedUrl(QStringLiteral("http://127.0.0.1/feed.xml"));
    PodcastFeedParser writer(core::XML_MODE_NEW);
    // The channel and items are handed over as pointers, so the writer works on the objects that r
    // holds, and r->items can still be counted afterwards.
    writer.channel = r->channel;
    writer.items = r->items;
    const QString out = home.path(QStringLiteral("out.xml"));
    ASSERT_TRUE(writer.Save(out));
    // --noout only suppresses the copy of the document; xmllint still parses it and fails if it is
    // not well-formed. The feed is not checked against a schema.
    const auto lint = platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out});
    EXPECT_TRUE(lint.succeeded()) << lint.standardError.toStdString();
    auto back = readFile(out);
    // Writing and reading back is not lossless. Of the 5 episodes, the one without a link was kept
    // only for its enclosure; the written feed has none for it, so the rule that drops items with
    // neither leaves 4.
    ASSERT_EQ(back->items.size(), r->items.size() - 1); // the link-less episode has no enclosure left
    EXPECT_EQ(back->channel->siteLink, QStringLiteral("http://127.0.0.1/feed.xml"));
}

} // namespace podtest
