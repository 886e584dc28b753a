// The three feed readers over loaded documents, the entity repair, the summaries and the URL
// helpers of the feed records.
#include "news/feed_channel.h"
#include "news/feed_entities.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "platform/codepage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using news::FeedChannel;
using news::FeedItem;

namespace {

// Loads the text as the fetch does (with the repair) and reads it.
int readFeed(const QString& xml, FeedChannel& channel)
{
    // The document lives only for this call, so whatever the tests look at afterwards must already
    // sit in the channel.
    platform::xml::Document document;
    if (!news::LoadXmlTextWithRepair(document, xml))
        return -100;
    // The reader's own results, 0 and -1 in these tests, stay distinct from the -100 above, so a
    // failed assertion shows whether loading or reading went wrong.
    return news::ReadFeedDocument(document, channel);
}

// Walks the chain from FirstItem through Next into a vector, so that tests can check the size and
// index the items. The pointers are borrowed: they hold only while the channel lives and keeps its
// items.
std::vector<const FeedItem*> itemsOf(const FeedChannel& channel)
{
    std::vector<const FeedItem*> out;
    for (const FeedItem* i = channel.FirstItem(); i; i = i->Next())
        out.push_back(i);
    return out;
}

// Seconds since 1970 in UTC: 13893 days * 86400 + 11 * 3600 + 30 = 1200394830. The RSS and the ISO
// spellings of this moment must both come out as this value.
constexpr qint64 kJan2008 = 1200394830; // 2008-01-15T11:00:30Z

} // namespace

// Puts the channel's and the items' fields through one RSS 2.0 document, with padded values,
// doubly escaped text and a second item that lacks the optional elements, so that a value wrongly
// shared between the two items would show.
TEST(FeedReaders, Rss2ChannelAndItemFields)
{
    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:slash="http://purl.org/rss/1.0/modules/slash/"
     xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel>
  <title>  Site &amp;amp; Co  </title><link> http://example.com/ </link>
  <description>About &amp;eacute;</description><language>en</language><copyright>(c) me</copyright>
  <pubDate>Tue, 15 Jan 2008 11:00:30 GMT</pubDate><ttl> 42x</ttl>
  <image><title>Logo</title><url>http://example.com/l.png</url><link>http://example.com/</link></image>
  <item>
    <title>First</title><link>http://example.com/1</link><guid>g1</guid><category>Cat</category>
    <description>plain</description><content:encoded>&lt;b&gt;rich&lt;/b&gt;</content:encoded>
    <slash:comments>7</slash:comments><comments>http://example.com/1#c</comments><dc:creator>Ann</dc:creator>
    <PUBDATE>Tue, 15 Jan 2008 11:00:30 GMT</PUBDATE>
  </item>
  <item><title>Second</title><link>http://example.com/2</link><description>only description</description>
    <pubDate>Tue, 15 Jan 2008 11:00:30 GMT</pubDate></item>
</channel></rss>)"),
                       ch),
              0);
    // Two decodings are at work: the XML parser turns &amp;amp; into &amp;, and the reader turns
    // that into a plain ampersand. The blanks around the title go as well.
    EXPECT_EQ(ch.title, "Site & Co");
    EXPECT_EQ(ch.link, "http://example.com/");
    // Same path as the title: &amp;eacute; leaves the parser as &eacute;, which is no XML entity
    // but is an HTML one, and the reader makes the letter of it.
    EXPECT_EQ(ch.description, QString::fromUtf8("About é"));
    EXPECT_EQ(ch.language, "en");
    EXPECT_EQ(ch.copyright, "(c) me");
    EXPECT_EQ(ch.pubDate, kJan2008);
    // The source text is " 42x": the leading blank is skipped and the number ends at the first
    // character that is no digit.
    EXPECT_EQ(ch.ttl, 42);
    // The image is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(ch.image);
    EXPECT_EQ(ch.image->title, "Logo");
    EXPECT_EQ(ch.image->url, "http://example.com/l.png");

    const auto items = itemsOf(ch);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->title, "First");
    EXPECT_EQ(items[0]->guid, "g1");
    EXPECT_EQ(items[0]->subject, "Cat");
    EXPECT_EQ(items[0]->description, "<b>rich</b>"); // content:encoded wins
    // The elements slash:comments and comments share a local name but fill different fields, the
    // count and the link. A reader that dropped prefixes would mix them up.
    EXPECT_EQ(items[0]->commentsCount, 7);
    EXPECT_EQ(items[0]->commentsLink, "http://example.com/1#c");
    EXPECT_EQ(items[0]->author, "Ann");
    EXPECT_EQ(items[0]->date, kJan2008); // item names compared in lower case
    // Without content:encoded the description stands, and nothing of the first item's rich text
    // may show here.
    EXPECT_EQ(items[1]->description, "only description");
    EXPECT_EQ(items[1]->date, kJan2008);
}

TEST(FeedReaders, UndeclaredPrefixesAreReadAsWritten)
{
    // No xmlns for dc, content or slash: the feed loads and the elements keep their names.
    FeedChannel ch;
    // The prefixes are unbound here, which a strict namespace parser may refuse. A refusal would
    // give -100 from the helper, so 0 covers the loading as well as the reading.
    ASSERT_EQ(readFeed(QStringLiteral("<rss version='2.0'><channel><title>T</title><link>http://example.com/</link>"
                                      "<item><title>I</title><link>http://example.com/1</link><dc:creator>Ann</dc:creator>"
                                      "<content:encoded>rich</content:encoded><slash:comments>3</slash:comments>"
                                      "</item></channel></rss>"),
                       ch),
              0);
    const auto items = itemsOf(ch);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->author, "Ann");
    EXPECT_EQ(items[0]->description, "rich");
    EXPECT_EQ(items[0]->commentsCount, 3);
}

// Channel element names must match in letter case, unlike item names, where PUBDATE is accepted. A
// missing channel and a foreign root element both give -1.
TEST(FeedReaders, Rss2ChannelNamesAreExactAndMissingChannelFails)
{
    FeedChannel ch;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(readFeed(QStringLiteral("<rss><channel><PubDate>Tue, 15 Jan 2008 11:00:30 GMT</PubDate></channel></rss>"), ch), 0);
    EXPECT_GE(ch.pubDate, before); // ignored: still the construction time

    FeedChannel none;
    // An item directly under the rss root does not make up for the missing channel, though RSS 1.0
    // does place its items outside it.
    EXPECT_EQ(readFeed(QStringLiteral("<rss><item><link>http://x/</link></item></rss>"), none), -1);
    FeedChannel html;
    // The markup is well formed and loads, so the answer is the reader's -1 and not the helper's
    // -100.
    EXPECT_EQ(readFeed(QStringLiteral("<html><body/></html>"), html), -1);
}

// Relative links are resolved against xml:base, else the channel's link, else the feed's own
// address, so that the stored item can be opened; absolute links stay exactly as written.
TEST(FeedReaders, RelativeLinksAreResolvedBeforeTheyAreStored)
{
    // One feed with the address it came from and the links expected after reading. In the xml:base
    // case the item's own base sub/ is first joined to the root's base, so p.html ends up under
    // root/sub/ on the base host, although the channel's link names another host.
    struct Case {
        const char* name;
        // Serves as the last resort for resolving. When it is empty and the feed gives no base
        // either, the link stays relative, as rel/x does.
        const char* feedUrl;
        const char* xml;
        // The channel's link is itself resolved before the items use it: "/" in a feed under news/
        // becomes the host's root, so item1 lands at the root and not under news/. Empty means
        // that the feed names no link.
        const char* channelLink;
        // In document order, one entry for each item that is kept.
        std::vector<const char*> itemLinks;
    } cases[] = {
        {"rss2 against the channel link", "http://feeds.example/rss.xml",
         "<rss><channel><link>http://site.example/blog/</link>"
         "<item><title>a</title><link>/a_third_item.html</link></item>"
         "<item><title>b</title><link>2005/07/post</link></item>"
         "<item><title>c</title><link>https://other.example/x?a=1&amp;b=%20</link></item>"
         "<item><title>d</title><link>mailto:me@example.com</link></item></channel></rss>",
         "http://site.example/blog/",
         {"http://site.example/a_third_item.html", "http://site.example/blog/2005/07/post",
          "https://other.example/x?a=1&b=%20", "mailto:me@example.com"}},
        {"rss2 relative channel link against the feed", "http://feeds.example/news/rss.xml",
         "<rss><channel><link>/</link><item><title>a</title><link>item1</link></item></channel></rss>",
         "http://feeds.example/", {"http://feeds.example/item1"}},
        {"rss2 without channel link", "http://feeds.example/news/rss.xml",
         "<rss><channel><item><title>a</title><link>item1</link></item></channel></rss>",
         "", {"http://feeds.example/news/item1"}},
        {"rss2 under xml:base", "http://feeds.example/rss.xml",
         "<rss xml:base='http://base.example/root/'><channel><link>http://site.example/</link>"
         "<item xml:base='sub/'><title>a</title><link>p.html</link></item></channel></rss>",
         "http://site.example/", {"http://base.example/root/sub/p.html"}},
        {"rss1", "http://feeds.example/rdf",
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><channel><link>http://s.example/d/</link></channel>"
         "<item><title>a</title><link>x</link></item></rdf:RDF>",
         "http://s.example/d/", {"http://s.example/d/x"}},
        {"atom entry under xml:base", "http://feeds.example/atom.xml",
         "<feed xmlns='http://www.w3.org/2005/Atom' xml:base='http://base.example/'>"
         "<link type='text/html' href='/home'/>"
         "<entry><title>a</title><link href='2005/07/post'/></entry>"
         "<entry xml:base='http://other.example/dir/'><title>b</title><link href='../up'/></entry></feed>",
         "http://base.example/home", {"http://base.example/2005/07/post", "http://other.example/up"}},
        {"atom without base", "http://feeds.example/a/atom.xml",
         "<feed xmlns='http://www.w3.org/2005/Atom'><entry><title>a</title><link href='e1'/></entry></feed>",
         "", {"http://feeds.example/a/e1"}},
        {"no address to resolve against", "",
         "<rss><channel><item><title>a</title><link>rel/x</link></item></channel></rss>", "", {"rel/x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedChannel ch;
        // Must be set before the reading, because links are resolved while the items are stored
        // and not when they are looked at.
        ch.feedUrl = QString::fromLatin1(c.feedUrl);
        ASSERT_EQ(readFeed(QString::fromUtf8(c.xml), ch), 0);
        EXPECT_EQ(ch.link, QString::fromLatin1(c.channelLink));
        const auto items = itemsOf(ch);
        // Asserted and not merely expected, since the loop below indexes itemLinks by the item's
        // position.
        ASSERT_EQ(items.size(), c.itemLinks.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->link, QString::fromLatin1(c.itemLinks[i]));
    }
}

// An item needs a link, and a title or a description to make a title from. Of the four items the
// first has no usable link and the third has nothing but a link, so both are dropped and two
// remain.
TEST(FeedReaders, ItemCompletion)
{
    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<rss><channel>
  <item><guid>only-guid</guid><title>no link</title><description>lost</description>
        <content:encoded xmlns:content="c">lost too</content:encoded></item>
  <item><link>http://x/2</link><description>A description that becomes the title</description></item>
  <item><link>http://x/3</link></item>
  <item><link>http://x/4</link><title>kept</title></item>
</channel></rss>)"),
                       ch),
              0);
    const auto items = itemsOf(ch);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->link, "http://x/2");
    // The title is filled from the description, which itself stays in place.
    EXPECT_EQ(items[0]->title, "A description that becomes the title");
    EXPECT_EQ(items[0]->description, "A description that becomes the title"); // nothing carried over
    EXPECT_EQ(items[1]->title, "kept");
    // The filling works in one direction: a title does not become the description.
    EXPECT_TRUE(items[1]->description.isEmpty());
}

// A guid can stand in for a missing link if it is an absolute web address and isPermaLink is not
// "false". An absent flag counts as true.
TEST(FeedReaders, Rss2PermalinkGuidIsTheLinkOfAnItemWithout)
{
    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<rss version="2.0"><channel><link>http://site/</link>
  <item><title>absent flag</title><guid> http://site/a </guid></item>
  <item><title>true flag</title><guid isPermaLink="true">https://site/b</guid></item>
  <item><title>false flag</title><guid isPermaLink="false">http://site/c</guid></item>
  <item><title>not an address</title><guid>tag:site,2024:d</guid></item>
  <item><title>relative</title><guid>/e</guid></item>
  <item><title>own link wins</title><link>http://site/f</link><guid>http://site/other</guid></item>
</channel></rss>)"),
                       ch),
              0);
    const auto items = itemsOf(ch);
    // Six items go in and three stay. The guid marked false, the tag: identifier and the relative
    // /e give no link, so their items fall away. The relative one is not resolved, although the
    // channel has a link to resolve against.
    ASSERT_EQ(items.size(), 3u);
    // The blanks around the guid are trimmed before it is taken as the link, and the guid field is
    // trimmed too.
    EXPECT_EQ(items[0]->link, "http://site/a");
    EXPECT_EQ(items[0]->guid, "http://site/a");
    EXPECT_EQ(items[1]->link, "https://site/b");
    // The guid, though a valid address without a flag, does not replace a link the item brings
    // itself.
    EXPECT_EQ(items[2]->link, "http://site/f");
}

// In RSS 1.0 the items are siblings of the channel under the RDF root. The same layout under an
// rss root fails, so the root element decides where items are looked for.
TEST(FeedReaders, Rss1ItemsBesideTheChannel)
{
    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel><title>RDF site</title><link>http://r/</link><dc:date>2008-01-15T11:00:30Z</dc:date></channel>
  <item><title>One</title><link>http://r/1</link><dc:subject>Topic</dc:subject><dc:creator>Bo</dc:creator>
        <dc:date>2008-01-15T11:00:30Z</dc:date></item>
  <item><title>Two</title><link>http://r/2</link><subject>S</subject></item>
</rdf:RDF>)"),
                       ch),
              0);
    EXPECT_EQ(ch.title, "RDF site");
    // The ISO form in dc:date must reach the same second as the RSS form of the date in the RSS
    // 2.0 test.
    EXPECT_EQ(ch.pubDate, kJan2008);
    const auto items = itemsOf(ch);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->subject, "Topic");
    EXPECT_EQ(items[0]->author, "Bo");
    EXPECT_EQ(items[0]->date, kJan2008);
    // The plain subject element is read as well as the prefixed dc:subject of the first item.
    EXPECT_EQ(items[1]->subject, "S");
}

// Covers which link elements count for an Atom feed and for its entries, and where an entry's
// text, author and date come from. The rules differ: a feed link is taken by its type, an entry
// link by its rel.
TEST(FeedReaders, AtomLinksAndEntries)
{
    FeedChannel self;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title>
  <link rel="self" type="application/atom+xml" href="http://a/feed"/><link href="http://a/untyped"/></feed>)"),
                       self),
              0);
    // Neither link qualifies for the channel: one has the type of a feed, the other has no type at
    // all. The channel's link therefore stays empty and is not guessed.
    EXPECT_TRUE(self.link.isEmpty());

    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral(R"(<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Atom &amp;#33;</title><subtitle>Sub</subtitle><updated>2008-01-15T11:00:30Z</updated>
  <link rel="self" type="TEXT/HTML" href=" http://a/ "/>
  <entry><title>E1</title><link href="http://a/1"/><link rel="enclosure" href="http://a/1.mp3"/>
    <id>urn:1</id><author><name>Cy</name></author><content>body</content><summary>sum</summary>
    <published>2001-01-01T00:00:00Z</published><updated>2008-01-15T11:00:30Z</updated></entry>
  <entry><title>E2</title><link rel="enclosure" href="http://a/2.mp3"/><author><email>x</email></author></entry>
  <entry><link rel="ALTERNATE" href="http://a/3"/><summary>Untitled entry text</summary></entry>
</feed>)"),
                       ch),
              0);
    EXPECT_EQ(ch.title, "Atom !");
    // The type text/html is matched without regard to letter case and wins even with rel="self".
    // The blanks inside href are trimmed.
    EXPECT_EQ(ch.link, "http://a/");
    EXPECT_EQ(ch.description, "Sub");
    EXPECT_EQ(ch.pubDate, kJan2008);
    const auto items = itemsOf(ch);
    // The second entry has nothing but an enclosure link, which does not count as the entry's
    // page, so the entry is dropped like an RSS item without a link.
    ASSERT_EQ(items.size(), 2u);
    // The enclosure that follows in the same entry must not overwrite the page link already found.
    EXPECT_EQ(items[0]->link, "http://a/1");
    EXPECT_EQ(items[0]->guid, "urn:1");
    EXPECT_EQ(items[0]->author, "Cy");
    EXPECT_EQ(items[0]->description, "sum"); // the later of content and summary
    EXPECT_EQ(items[0]->date, kJan2008);     // the later date element
    // An entry link counts when rel is absent, as in the first entry, or when it is "alternate" in
    // whatever letter case.
    EXPECT_EQ(items[1]->link, "http://a/3");
    EXPECT_EQ(items[1]->title, "Untitled entry text");
}

// Follows one title through both decodings: Caf&amp;eacute; becomes Caf&eacute; in the parser and
// Café in the reader, and &amp;#33; ends as an exclamation mark. The newline, blanks and tab at
// the ends go, while the blank between the words stays.
TEST(FeedReaders, DoublyEscapedTitleIsDecodedAndTrimmed)
{
    FeedChannel ch;
    ASSERT_EQ(readFeed(QStringLiteral("<rss><channel><item><title>\n  Caf&amp;eacute; &amp;#33;\t</title>"
                                      "<link>http://x/</link></item></channel></rss>"),
                       ch),
              0);
    ASSERT_TRUE(ch.FirstItem());
    EXPECT_EQ(ch.FirstItem()->title, QString::fromUtf8("Café !"));
}

// Leading blanks and a sign are accepted, the number ends at the first other character, and text
// that does not begin with a number gives 0. Callers thus cannot tell a bad number from a real
// zero.
TEST(FeedReaders, Integers)
{
    using news::feedtext::ReadInteger;
    EXPECT_EQ(ReadInteger(QStringLiteral("  12abc")), 12);
    EXPECT_EQ(ReadInteger(QStringLiteral("-5")), -5);
    EXPECT_EQ(ReadInteger(QStringLiteral("x1")), 0);
    // Values beyond the range of int are held at its limit and do not wrap round.
    EXPECT_EQ(ReadInteger(QStringLiteral("99999999999")), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so the
    // plain negative literal would have a wider type.
    EXPECT_EQ(ReadInteger(QStringLiteral("-99999999999")), -2147483647 - 1);
}

// An ampersand with a semicolon somewhere after it is dropped when no acceptable reference lies
// between: "Fish & chips, peas;" loses it, while "Fish & chips," without a semicolon keeps it.
// Unknown names are kept up to six letters, so &abcdef; stays and &abcdefg; loses its ampersand.
// Tabs, newlines and control characters vanish from text but tabs and newlines stay inside tags.
TEST(EntityRepair, Cases)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // HTML's names become numbers; XML's five and unknown names stay as written.
        {"a &nbsp; b &foo; c &amp; &lt;&gt;&quot;&apos;", "a &#160; b &foo; c &amp; &lt;&gt;&quot;&apos;"},
        {"&AMP; &eacute;&Eacute; &hellip;", "&#38; &#233;&#201; &#8230;"},
        // Names longer than six letters, and names of two code points.
        {"&alefsym; &thetasym; &CounterClockwiseContourIntegral;", "&#8501; &#977; &#8755;"},
        {"&NotEqualTilde;", "&#8770;&#824;"},
        {"&ne;x", "&#8800;x"},
        // Numeric references are kept whatever their length.
        {"&#128512; &#x1F600; &#x1F6000000;", "&#128512; &#x1F600; #x1F6000000;"},
        // Only text is repaired: a name inside a tag or comment is left alone.
        {"<a t='&nbsp;'><!-- &nbsp; -->&nbsp</a>", "<a t='&nbsp;'><!-- &nbsp; -->&nbsp</a>"},
        {"Fish & chips, peas; today", "Fish  chips, peas; today"},
        {"Fish & chips,", "Fish & chips,"},
        {"<a>\t</a>\n<b>x</b>", "<a></a><b>x</b>"},
        {"<a\tb='1'\n>x</a>", "<a\tb='1'\n>x</a>"},
        {"<!-- \t & -- -->\x01<!x\t>", "<!-- \t & -- --><!x\t>"},
        {"&abcdef; &abcdefg;", "&abcdef; abcdefg;"},
    };
    for (const Case& c : cases) {
        // The output starts out filled to show that the repair appends to it and does not clear
        // what the caller already has there.
        QString out = QStringLiteral("pre:");
        news::DecodeHtmlEntities(QString::fromUtf8(c.in), out);
        EXPECT_EQ(out, QStringLiteral("pre:") + QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(EntityRepair, ControlCharacterDocumentLoadsOnSecondAttempt)
{
    FeedChannel ch;
    // The character U+0001 is not allowed in XML 1.0, so the text as it stands cannot load. The
    // repair removes the character and the second attempt succeeds, which leaves "badtitle".
    EXPECT_EQ(readFeed(QStringLiteral("<rss><channel><title>bad\x01title</title></channel></rss>"), ch), 0);
    EXPECT_EQ(ch.title, "badtitle");
    // One HTML-only name must not lose the whole feed.
    FeedChannel nbsp;
    EXPECT_EQ(readFeed(QStringLiteral("<rss><channel><title>a&nbsp;b &alefsym; &amp;amp;</title>"
                                      "<item><title>x&hellip;</title><link>http://h/1</link></item>"
                                      "</channel></rss>"),
                       nbsp),
              0);
    // The repair turns the HTML names into numbers but leaves &amp; alone, so &amp;amp; still
    // passes through the usual two decodings and ends as a single ampersand.
    EXPECT_EQ(nbsp.title, QString::fromUtf8("a b ℵ &"));
    ASSERT_EQ(nbsp.ItemCount(), 1);
    EXPECT_EQ(nbsp.FirstItem()->title, QString::fromUtf8("x…"));
}

TEST(Summaries, FromTheFirstParagraph)
{
    // The extractor is shared by the whole process, so it is cleared first in case another test
    // has left one installed.
    news::SetMainTextExtractor(nullptr);
    const QString longWord(120, QLatin1Char('x'));
    // There is no word boundary to cut at, so the cut falls at exactly 50 characters, and the dots
    // come on top of those.
    EXPECT_EQ(news::MakeSummaryText(longWord), longWord.left(50) + "...");
    // Tags are removed, and text that fits the limit gets no dots.
    EXPECT_EQ(news::MakeSummaryText(QStringLiteral("<p>Short <b>text</b></p>")), "Short text");
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    const QString s = news::MakeSummaryText(words);
    // Fifty characters would end after the first letter of "eleven". The cut goes back to the end
    // of "ten", at 48 characters, so that no word is split.
    EXPECT_EQ(s, "one two three four five six seven eight nine ten...");
    // Markup without text gives an empty summary, without dots.
    EXPECT_TRUE(news::MakeSummaryText(QStringLiteral("<img src='x'>")).isEmpty());

    // An installed extractor decides the paragraphs.
    news::SetMainTextExtractor([](const QString&, const QString& url, const QString& title) {
        // MakeSummaryText is given nothing but the text, so the extractor must cope with an empty
        // address and an empty title.
        EXPECT_TRUE(url.isEmpty());
        EXPECT_TRUE(title.isEmpty());
        // The paragraph runs to its closing tag: the stray second <p> is stripped like other
        // markup and does not end it. The carriage return goes too, and the second paragraph is
        // ignored, which leaves "first line".
        return QStringLiteral("<p>first<p> line\r</p>\n<p>second\r</p>");
    });
    EXPECT_EQ(news::MakeSummaryText(QStringLiteral("anything")), "first line");
    news::SetMainTextExtractor([](const QString&, const QString&, const QString&) { return QStringLiteral("no paragraph"); });
    // What the extractor returns is final: without a paragraph in it the summary is empty, and the
    // original text is not used instead.
    EXPECT_TRUE(news::MakeSummaryText(QStringLiteral("anything")).isEmpty());
    // Leaves the shared setting as other tests expect it, since the extractor would otherwise
    // outlive this test.
    news::SetMainTextExtractor(nullptr);
}

TEST(FeedUrls, FragmentsQueriesAndPageTests)
{
    // The cut is at the first #, so the second fragment goes with it.
    EXPECT_EQ(news::GetUrlWithoutFragment(QStringLiteral("http://a/b#c#d")), "http://a/b");
    EXPECT_TRUE(news::GetUrlWithoutFragment(QString()).isEmpty());
    const QString page = QStringLiteral("page.htm?newsid=12&type=1");
    EXPECT_EQ(news::GetUrlQueryValue(page, QStringLiteral("newsid")), "12");
    EXPECT_EQ(news::GetUrlQueryValue(page, QStringLiteral("type")), "1");
    // The name is also found as the tail of a longer one: "id" matches the end of "newsid" and
    // yields its value.
    EXPECT_EQ(news::GetUrlQueryValue(page, QStringLiteral("id")), "12");
    EXPECT_TRUE(news::GetUrlQueryValue(page, QStringLiteral("x")).isEmpty());

    EXPECT_FALSE(news::IsWebPageUrl(QStringLiteral("http://a/DOC.PDF")));
    // The fragment is set aside before the extension is looked at, so the address still counts as
    // a PDF.
    EXPECT_FALSE(news::IsWebPageUrl(QStringLiteral("http://a/doc.pdf#page2")));
    // The dot belongs to a directory. The last path segment has no extension, and an address
    // without one counts as a page.
    EXPECT_TRUE(news::IsWebPageUrl(QStringLiteral("http://a/dir.old/page")));
    EXPECT_TRUE(news::IsWebPageUrl(QStringLiteral("localhost/page")));
    EXPECT_TRUE(news::IsWebPageUrl(QStringLiteral("http://a/x.php?id=1")));
    // Takes the extension without its dot and ignores letter case.
    EXPECT_FALSE(news::IsWebPageExtension(QStringLiteral("XLSX")));
}

// Checks that the item count keeps step with the chain through appending, thinning, handing over
// and clearing, on a chain long enough that one nested call per item could exhaust the stack.
TEST(FeedRecords, LongChainsAndThinning)
{
    FeedChannel ch;
    for (int i = 0; i < 200000; ++i) {
        auto item = std::make_unique<FeedItem>();
        item->link = QString::number(i);
        ch.AppendItem(std::move(item));
    }
    EXPECT_EQ(ch.ItemCount(), 200000);
    // The links are the numbers 0 to 199999, so keeping the odd ones leaves half of them, and the
    // first of the chain is then 1.
    ch.KeepItems([](const FeedItem& i) { return i.link.toInt() % 2 == 1; });
    EXPECT_EQ(ch.ItemCount(), 100000);
    EXPECT_EQ(ch.FirstItem()->link, "1");
    auto extra = std::make_unique<FeedItem>();
    extra->link = QStringLiteral("last");
    // Appending must still work after the thinning has relinked the chain, and must count on from
    // the items kept.
    ch.AppendItem(std::move(extra));
    EXPECT_EQ(ch.ItemCount(), 100001);
    // The count goes with the items.
    FeedChannel taker;
    // The items move and are not copied: the source is left with a count of 0 and no first item,
    // still usable as an empty channel.
    taker.TakeFrom(ch);
    EXPECT_EQ(taker.ItemCount(), 100001);
    EXPECT_EQ(ch.ItemCount(), 0);
    EXPECT_EQ(ch.FirstItem(), nullptr);
    taker.ClearItems();
    EXPECT_EQ(taker.ItemCount(), 0);
    // Destroying the channel must not recurse through the chain.
}

// The encoding comes from a byte order mark, the declaration or the caller's wide flag. Without a
// mark, declaration or flag the bytes are read as UTF-8.
TEST(FeedBodies, DecodingByMarkAndDeclaration)
{
    using news::DecodeXmlBody;
    EXPECT_EQ(DecodeXmlBody(QByteArray("<a>\xc3\xa9</a>"), false), QString::fromUtf8("<a>é</a>"));
    // The byte E9 alone is not valid UTF-8, so the letter appears only if the declared encoding is
    // used. The declaration itself stays in the text unchanged.
    EXPECT_EQ(DecodeXmlBody(QByteArray("<?xml version='1.0' encoding='windows-1252'?><a>\xe9</a>"), false),
              QString::fromUtf8("<?xml version='1.0' encoding='windows-1252'?><a>é</a>"));
    // Two bytes make one character here. The last five characters, that character and the four of
    // the closing tag, are compared, which leaves the declaration out.
    EXPECT_EQ(DecodeXmlBody(QByteArray("<?xml version='1.0' encoding='gb2312'?><a>\xc4\xe3</a>"), false).right(5),
              QString::fromUtf8("<a>你</a>").right(5));
    // The mark is consumed and must not remain as a character before the first tag.
    EXPECT_EQ(DecodeXmlBody(QByteArray("\xef\xbb\xbf<a/>"), false), "<a/>");
    // The length is given because the text holds zero bytes, and a plain C string would end at the
    // first of them.
    const QByteArray le("<\0a\0/\0>\0", 8);
    EXPECT_EQ(DecodeXmlBody(le, true), "<a/>");
}

// UTF-16 and UTF-32 in both byte orders, with and without a mark, as a file or as the web
// request hands them over (mark stripped, "wide" set for UTF-16 only); each must load.
TEST(FeedBodies, UnicodeFormsLoadInEitherByteOrder)
{
    namespace cp = platform::codepage;
    // The declaration says utf-16 in every case, including the UTF-32 ones, so the bytes must
    // outweigh it. U+1F600 takes a surrogate pair in UTF-16 and a single unit in UTF-32, which
    // shows up a decoder that mixes the two.
    const QString doc = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"utf-16\"?><rss><channel><title>Gr\u00fc\u00df \U0001F600</title></channel></rss>");
    const QString title = QString::fromUtf8("Gr\u00fc\u00df \U0001F600");
    struct Case {
        const char* name;
        // Holds its own length, as these forms are full of zero bytes. The UTF-32 little-endian
        // mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has to be recognised
        // first.
        QByteArray bytes;
        bool wide;
    } cases[] = {
        {"utf-16le mark", QByteArray("\xFF\xFE") + cp::fromUtf16(doc, 1200), false},
        {"utf-16be mark", QByteArray("\xFE\xFF") + cp::fromUtf16(doc, 1201), false},
        {"utf-16le stripped", cp::fromUtf16(doc, 1200), true},
        {"utf-16be stripped", cp::fromUtf16(doc, 1201), true},
        {"utf-16le no mark", cp::fromUtf16(doc, 1200), false},
        {"utf-16be no mark", cp::fromUtf16(doc, 1201), false},
        {"utf-32le mark", QByteArray("\xFF\xFE\0\0", 4) + cp::fromUtf16(doc, 12000), false},
        {"utf-32be mark", QByteArray("\0\0\xFE\xFF", 4) + cp::fromUtf16(doc, 12001), false},
        {"utf-32le no mark", cp::fromUtf16(doc, 12000), false},
        {"utf-32be no mark", cp::fromUtf16(doc, 12001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedChannel ch;
        EXPECT_EQ(readFeed(news::DecodeXmlBody(c.bytes, c.wide), ch), 0);
        EXPECT_EQ(ch.title, title);
    }
}

// Windows-1252 bytes under a Latin-1 or US-ASCII label are the quotes, dashes and euro sign
// the author meant, not C1 controls.
TEST(FeedBodies, LatinOneAndAsciiLabelsReadAsWindows1252)
{
    // The labels vary in letter case and include an alias, as all of them must lead to the same
    // decoding.
    for (const char* label : {"ISO-8859-1", "iso-8859-1", "us-ascii", "US-ASCII", "latin1"}) {
        SCOPED_TRACE(label);
        // Bytes 93 and 94 are the curly quotes, 96 the en dash and 80 the euro sign in
        // Windows-1252. The literal is split after 93 because the letters C, a and f are hex
        // digits and would be drawn into the escape.
        const QByteArray body = QByteArray("<?xml version=\"1.0\" encoding=\"") + label +
                                "\"?><rss><channel><title>\x93" "Caf\xe9\x94 \x96 \x80</title></channel></rss>";
        FeedChannel ch;
        EXPECT_EQ(readFeed(news::DecodeXmlBody(body, false), ch), 0);
        EXPECT_EQ(ch.title, QString::fromUtf8("\u201cCaf\u00e9\u201d \u2013 \u20ac"));
    }
}

TEST(FeedReaders, NoExternalEntitiesOrDtds)
{
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const QString secret = QDir::temp().filePath(QStringLiteral("zemtu-feed-secret-%1.txt").arg(QCoreApplication::applicationPid()));
    {
        // The inner scope closes the file, so its content is on disk before the feed that refers
        // to it is read.
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SECRET-CONTENT");
    }
    FeedChannel ch;
    const int r = readFeed(QStringLiteral("<!DOCTYPE rss [<!ENTITY x SYSTEM \"file://%1\">]>"
                                          "<rss><channel><title>t&x;</title></channel></rss>")
                               .arg(secret),
                           ch);
    // The result is printed but not required: the reader may refuse the feed or read it without
    // the entity, as long as the file's text does not reach the title. An expectation, unlike an
    // assertion, lets the test go on to remove the file.
    EXPECT_FALSE(ch.title.contains(QLatin1String("SECRET"))) << r;
    FeedChannel remote;
    readFeed(QStringLiteral("<!DOCTYPE rss SYSTEM \"http://127.0.0.1:1/rss.dtd\"><rss><channel><title>ok</title></channel></rss>"),
             remote);
    // A DTD that is named but not fetched must not cost the feed, so the title has to be read all
    // the same.
    EXPECT_EQ(remote.title, "ok");
    QFile::remove(secret);
}
