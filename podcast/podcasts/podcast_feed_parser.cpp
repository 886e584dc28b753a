/*
 * Turns the text of a podcast feed into one channel and its list of episodes, and writes such a
 * pair back out as RSS. Two readers fill the same members: ParseDocument walks a document tree and
 * picks a walk by the root's name, while ReadFetchedUtf8 takes RSS 2.0 alone from stream events
 * into a scratch object and moves the result in once the read has succeeded. Both resolve relative
 * media links last, since the channel's own link may stand after the episodes. The stream repeats
 * the RSS 2.0 walk element by element, so a change to one belongs in the other too.
 */
#include "podcast/podcasts/podcast_feed_parser.h"

#include "core/date_time_parser.h"
#include "news/feed_entities.h"
#include "news/feed_reader_rss.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace podcast {

using namespace news::feedtext;
using platform::xml::Node;

namespace {

// Thrown from any depth of a walk or of the document building, and caught in ParseDocument and
// BuildDocument, which turn it into false. The message is not passed on, and other exceptions go
// through.
struct ParseFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decimal number from the start of the text, 64-bit (enclosures pass 2 GB); -1 for a
// negative one, 0 without digits.
qint64 readLength(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        negative = t.at(i++) == QLatin1Char('-');
    // isDigit() also accepts the digits of other scripts, for which subtracting '0' gives
    // nonsense, so only ASCII ones count. Reading stops at the first other character: "123 bytes"
    // gives 123.
    qint64 value = 0;
    for (; i < t.size() && t.at(i).isDigit() && t.at(i).unicode() < 0x80; ++i) {
        // Tested before the multiplication, so value * 10 + 9 still fits. A number too long gives
        // -1, which readEnclosureLength treats like a negative one.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return -1;
        value = value * 10 + (t.at(i).unicode() - '0');
    }
    // "-5" gives -1, while "-0" gives 0 and so counts as a valid length.
    return negative && value > 0 ? -1 : value;
}

// True when the text before the first colon has the form of a URL scheme: a letter, then letters,
// digits, '+', '.' or '-'. "mailto:x" has one; "media/a:b.mp3" has none, because the slash comes
// before the colon.
bool hasScheme(const QString& link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    // Covers both no colon at all (-1) and a colon in first place (0).
    if (colon < 1)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = link.at(i);
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-')))
            return false;
    }
    return true;
}

// Makes a relative link absolute, and gives the link back as it was when there is nothing to do or
// either side is not a valid URL. With a base path of "/shows/feed.xml", "ep/1.mp3" becomes
// "/shows/ep/1.mp3" on the base's host.
QString resolvedAgainst(const QString& base, const QString& link)
{
    if (base.isEmpty() || link.isEmpty() || hasScheme(link))
        return link;
    const QUrl baseUrl(base, QUrl::TolerantMode);
    const QUrl ref(link, QUrl::TolerantMode);
    if (!baseUrl.isValid() || !ref.isValid())
        return link;
    return baseUrl.resolved(ref).toString();
}

// An enclosure's length as written: kept only when it is 0 or more.
void readEnclosureLength(const Node& e, CPodItem& item)
{
    // Asking for the node tells a missing attribute from an empty one: a missing one leaves the
    // episode's length alone, an empty one is read as 0 and stored.
    const Node attribute = e.attributeNode(QStringLiteral("length"));
    if (attribute.isNull())
        return;
    const qint64 length = readLength(attribute.text());
    if (length >= 0)
        item.enclosureLength = length;
}

// The enclosure's link (under xml:base), length and type, each only when its attribute is
// there; one look-up an attribute.
void readEnclosure(const Node& e, const QString& linkName, CPodItem& item)
{
    // linkName is "url" for an RSS enclosure and "href" for an Atom link. When an episode has
    // several enclosures, a later one overwrites the earlier attribute by attribute, so an
    // attribute it lacks keeps the earlier value.
    if (const Node link = e.attributeNode(linkName); !link.isNull())
        item.enclosureLink = LinkUnderBase(e, T(link.text()));
    readEnclosureLength(e, item);
    if (const Node type = e.attributeNode(QStringLiteral("type")); !type.isNull())
        item.enclosureType = T(type.text());
}

// An episode as a feed lists it: undated until a date of it is read (it keeps the time it was
// made at, as an unreadable date gives the time it was read at).
PodItemPtr newFeedItem()
{
    auto item = std::make_shared<CPodItem>();
    item->undated = true;
    return item;
}

// Called for each date element of an episode, so the last one in the feed wins. An unreadable date
// after a readable one replaces it with the present time and marks the episode undated again.
void readItemDate(CPodItem& item, const QString& text)
{
    const std::optional<std::int64_t> date = core::ReadDateTime(text);
    item.lastUpdateTime = date.value_or(QDateTime::currentSecsSinceEpoch());
    item.undated = !date;
}

} // namespace

// Seconds from "S", "M:S" or "H:M:S"; whatever does not fit gives back `current`, so a bad text
// never wipes a known duration. "1:02:03" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3 = 3723.
// Parts above 59 are accepted: "90:00" is 5400.
qint64 ReadItunesDuration(const QString& text, qint64 current)
{
    auto digits = [](QStringView v) { return std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }); };
    // The parts between colons, empty ones skipped; read in place, as every episode has one.
    QStringView parts[3];
    qsizetype count = 0;
    const QStringView all = QStringView(text).trimmed();
    // Runs one step past the last character, so the end of the text closes the last part as a
    // colon would. Skipping empty parts makes "1::30" the same as "1:30", 90 seconds.
    for (qsizetype i = 0, from = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != u':')
            continue;
        if (i > from) {
            // A fourth part that is not empty makes the whole text unreadable.
            if (count == 3)
                return current;
            parts[count++] = all.mid(from, i - from);
        }
        from = i + 1;
    }
    if (count == 0)
        return current;
    qint64 total = 0;
    for (qsizetype i = 0; i < count; ++i) {
        QStringView part = parts[i].trimmed();
        // The seconds may carry a fraction ("12.5"), which is dropped.
        qsizetype dot = 0;
        while (dot < part.size() && part[dot] != u'.')
            ++dot;
        // Only the last part may have a fraction, and it needs a digit before the dot: in "1.5:30"
        // the dot stays in the first part and fails the digit test below, as ".5" does. "12."
        // passes as 12.
        if (i == count - 1 && dot > 0 && dot < part.size()) {
            if (!digits(part.mid(dot + 1)))
                return current;
            part = part.left(dot);
        }
        // Only plain digits: a sign (a negative duration) or any other text leaves it unset.
        if (part.isEmpty() || part.size() > 9 || !digits(part))
            return current;
        // With nine digits a part at most, the total stays under 999999999 * 3661, about 3.7 *
        // 10^12, so neither the value nor the total can overflow 64 bits.
        qint64 value = 0;
        for (const QChar c : part)
            value = value * 10 + (c.unicode() - u'0');
        total = total * 60 + value;
    }
    return total;
}

PodcastFeedParser::PodcastFeedParser(int mode) : XmlParser(mode) {}

PodcastFeedParser::~PodcastFeedParser() = default;

// Fills the channel, the episodes, the feed type and the count from the document. A walk that
// fails midway gives false but leaves what it had stored up to then, unlike ReadFetchedUtf8, which
// changes nothing on failure.
bool PodcastFeedParser::ParseDocument()
{
    try {
        const Node root = document().documentElement();
        if (root.isNull())
            throw ParseFailure("get root element failed~");
        const QString name = root.nodeName();
        // The root's name is compared exactly, prefix and case included. A "podcast" root is
        // walked as RSS 2.0 and differs only in the type it sets.
        if (name == QLatin1String("rss") || name == QLatin1String("podcast")) {
            feedType = name == QLatin1String("rss") ? FEED_RSS20 : FEED_PODCAST;
            readRss20(root);
        } else if (name == QLatin1String("rdf:RDF")) {
            feedType = FEED_RSS10;
            readRss10(root);
        } else if (name == QLatin1String("feed")) {
            feedType = FEED_ATOM;
            readAtom(root);
        } else {
            feedType = FEED_UNKNOWN;
            throw ParseFailure("unknow rss type~");
        }
        resolveEnclosures(*channel, items);
        return true;
    } catch (const ParseFailure&) {
        return false;
    }
}

// Decides whether an episode read by one of the walks is kept. enclosureCounts lets a media link
// stand in for a missing page link; the RSS 1.0 walk passes false, as it reads no enclosures.
void PodcastFeedParser::finish(PodItemPtr item, const QString& content, const QString& description, bool enclosureCounts)
{
    // Counted before the checks, so itemCount is the number of episodes met and items.size() the
    // number kept.
    ++itemCount;
    item->description = content.isEmpty() ? description : content;
    if (item->title.isEmpty() && item->description.isEmpty())
        return;
    if (item->link.isEmpty() && !(enclosureCounts && !item->enclosureLink.isEmpty()))
        return;
    // The description cannot be empty here: an episode with neither title nor description has been
    // dropped above.
    if (item->title.isEmpty())
        item->title = news::MakeSummaryText(item->description);
    items.push_back(std::move(item));
}

// Reads the first channel element and the episodes nested in it. Elements may come in any order,
// and a repeated one overwrites the earlier value.
void PodcastFeedParser::readRss20(const Node& root)
{
    const Node channelNode = FirstChildElement(root, QLatin1String("channel"));
    if (channelNode.isNull())
        throw ParseFailure("get channel node failed!");
    CPodChannel& c = *channel;
    for (Node e = channelNode.firstChildElement(); e; e.toNextSiblingElement()) {
        const ElementName name(e, false);
        if (name == QLatin1String("title")) {
            c.feedTitle = TID(e.text());
        } else if (name == QLatin1String("link")) {
            c.siteLink = T(e.text());
        } else if (name == QLatin1String("description")) {
            c.description = TD(e.text());
        } else if (name == QLatin1String("language")) {
            c.language = T(e.text());
        } else if (name == QLatin1String("copyright")) {
            c.copyright = TID(e.text());
        } else if (name == QLatin1String("pubDate")) {
            c.publicationTime = core::ParseDateTime(e.text());
        } else if (name == QLatin1String("ttl")) {
            c.timeToLive = ReadInteger(e.text());
        } else if (name == QLatin1String("itunes:author")) {
            c.iTunesAuthor = T(e.text());
            // An iTunes author is what turns a plain "rss" feed into the podcast type; the other
            // iTunes elements leave the type alone.
            feedType = FEED_PODCAST;
        } else if (name == QLatin1String("itunes:image")) {
            // The image's address is in the href attribute, not in the element's text; without it
            // the image stays as it was.
            if (e.hasAttribute(QStringLiteral("href")))
                c.iTunesImage = T(e.attribute(QStringLiteral("href")));
        } else if (name == QLatin1String("item")) {
            auto item = newFeedItem();
            // Both texts are held until the episode ends, as either may come first; finish() then
            // prefers the full content to the description.
            QString content;
            QString description;
            for (Node f = e.firstChildElement(); f; f.toNextSiblingElement()) {
                // Episode children are named with the flag set, and the literals below are all in
                // lower case ("pubdate", where the channel's is "pubDate"). Keep a new one in
                // lower case too.
                const ElementName n(f, true);
                if (n == QLatin1String("title"))
                    item->title = TID(f.text());
                else if (n == QLatin1String("link"))
                    item->link = T(f.text());
                else if (n == QLatin1String("guid"))
                    item->guid = T(f.text());
                else if (n == QLatin1String("subject") || n == QLatin1String("category"))
                    item->subject = TID(f.text());
                else if (n == QLatin1String("content:encoded"))
                    content = TD(f.text());
                else if (n == QLatin1String("description"))
                    description = TD(f.text());
                else if (n == QLatin1String("slash:comments"))
                    item->commentCount = ReadInteger(f.text());
                else if (n == QLatin1String("comments"))
                    item->commentsLink = T(f.text());
                else if (n == QLatin1String("dc:creator"))
                    item->author = TD(f.text());
                else if (n == QLatin1String("dc:date") || n == QLatin1String("date") || n == QLatin1String("pubdate"))
                    readItemDate(*item, f.text());
                else if (n == QLatin1String("enclosure")) {
                    readEnclosure(f, QStringLiteral("url"), *item);
                } else if (n == QLatin1String("itunes:duration")) {
                    // The present duration goes in as the fallback, so a second, unreadable
                    // element leaves the first one's value.
                    item->duration = ReadItunesDuration(f.text(), item->duration.load());
                }
            }
            finish(std::move(item), content, description, true);
        }
    }
}

// RSS 1.0 puts the episodes beside the channel element, not inside it, hence one loop over the
// channel's children and another over the root's.
void PodcastFeedParser::readRss10(const Node& root)
{
    CPodChannel& c = *channel;
    const Node channelNode = FirstChildElement(root, QLatin1String("channel"));
    if (channelNode.isNull())
        throw ParseFailure("get channel node failed!");
    for (Node e = channelNode.firstChildElement(); e; e.toNextSiblingElement()) {
        const ElementName name(e, false);
        if (name == QLatin1String("title"))
            c.feedTitle = TID(e.text());
        else if (name == QLatin1String("link"))
            c.siteLink = T(e.text());
        else if (name == QLatin1String("description"))
            c.description = TD(e.text());
        else if (name == QLatin1String("language"))
            c.language = T(e.text());
        else if (name == QLatin1String("copyright"))
            c.copyright = T(e.text());
        else if (name == QLatin1String("dc:date") || name == QLatin1String("pubDate"))
            c.publicationTime = core::ParseDateTime(e.text());
        else if (name == QLatin1String("ttl"))
            c.timeToLive = ReadInteger(e.text());
    }
    for (Node e = root.firstChildElement(); e; e.toNextSiblingElement()) {
        if (ElementName(e, false) != QLatin1String("item"))
            continue;
        auto item = newFeedItem();
        QString content;
        QString description;
        for (Node f = e.firstChildElement(); f; f.toNextSiblingElement()) {
            const ElementName n(f, false);
            if (n == QLatin1String("title"))
                item->title = TID(f.text());
            else if (n == QLatin1String("link"))
                item->link = T(f.text());
            else if (n == QLatin1String("subject") || n == QLatin1String("dc:subject"))
                item->subject = TD(f.text());
            else if (n == QLatin1String("content:encoded"))
                content = TD(f.text());
            else if (n == QLatin1String("description"))
                description = TD(f.text());
            else if (n == QLatin1String("slash:comments"))
                item->commentCount = ReadInteger(f.text());
            else if (n == QLatin1String("comments"))
                item->commentsLink = T(f.text());
            else if (n == QLatin1String("dc:creator"))
                item->author = T(f.text());
            else if (n == QLatin1String("dc:date") || n == QLatin1String("pubDate"))
                readItemDate(*item, f.text());
        }
        // With no enclosure read in this walk, an episode needs a link of its own to be kept.
        finish(std::move(item), content, description, false);
    }
}

// Atom has no channel element: the root's own children describe the channel, and the episodes are
// its "entry" children.
void PodcastFeedParser::readAtom(const Node& root)
{
    CPodChannel& c = *channel;
    for (Node e = root.firstChildElement(); e; e.toNextSiblingElement()) {
        const ElementName name(e, false);
        if (name == QLatin1String("title")) {
            c.feedTitle = TID(e.text());
        } else if (name == QLatin1String("link")) {
            // Only a link that declares an HTML type becomes the site link, which passes over
            // links to the feed itself or to other formats. The relation is not looked at, and the
            // last matching link wins.
            if (!e.hasAttribute(QStringLiteral("type")))
                continue;
            const QString type = e.attribute(QStringLiteral("type")).toLower();
            if (type != QLatin1String("text/html") && type != QLatin1String("application/xhtml+xml"))
                continue;
            // An HTML link without an address fails the whole feed, while a link of another type
            // has been skipped before it gets here.
            if (!e.hasAttribute(QStringLiteral("href")))
                throw ParseFailure("failed to get link attribute- href");
            c.siteLink = T(e.attribute(QStringLiteral("href")));
        } else if (name == QLatin1String("subtitle") || name == QLatin1String("tagline")) {
            c.description = TD(e.text());
        } else if (name == QLatin1String("language")) {
            c.language = T(e.text());
        } else if (name == QLatin1String("copyright")) {
            c.copyright = T(e.text());
        } else if (name == QLatin1String("updated") || name == QLatin1String("modified")) {
            c.publicationTime = core::ParseDateTime(e.text());
        } else if (name == QLatin1String("entry")) {
            auto item = newFeedItem();
            // Content and summary share this one text, so whichever comes later in the entry is
            // kept; it goes to finish() as the description.
            QString text;
            for (Node f = e.firstChildElement(); f; f.toNextSiblingElement()) {
                const ElementName n(f, false);
                if (n == QLatin1String("title")) {
                    item->title = TID(f.text());
                } else if (n == QLatin1String("link")) {
                    // A link without a relation counts as "alternate", as the Atom standard has
                    // it, and so gives the episode's page.
                    const QString rel = f.hasAttribute(QStringLiteral("rel")) ? f.attribute(QStringLiteral("rel")).toLower()
                                                                             : QStringLiteral("alternate");
                    // An Atom podcast names its media as a link of relation "enclosure".
                    if (rel == QLatin1String("enclosure")) {
                        readEnclosure(f, QStringLiteral("href"), *item);
                        continue;
                    }
                    if (rel != QLatin1String("alternate"))
                        continue;
                    if (!f.hasAttribute(QStringLiteral("href")))
                        throw ParseFailure("failed to get href in link attribute!");
                    item->link = T(f.attribute(QStringLiteral("href")));
                } else if (n == QLatin1String("id")) {
                    item->guid = T(f.text());
                } else if (n == QLatin1String("subject")) {
                    item->subject = TD(f.text());
                } else if (n == QLatin1String("content") || n == QLatin1String("summary")) {
                    text = TD(f.text());
                } else if (n == QLatin1String("author")) {
                    // An author without a name leaves the author empty, as the news reader
                    // does, instead of losing the whole feed.
                    const Node authorName = FirstChildElement(f, QLatin1String("name"));
                    item->author = authorName.isNull() ? QString() : T(authorName.text());
                } else if (n == QLatin1String("published") || n == QLatin1String("issued") ||
                           n == QLatin1String("updated") || n == QLatin1String("modified")) {
                    // All four elements set the same time, so the order in the entry decides:
                    // "published" followed by "updated" leaves the updated time.
                    readItemDate(*item, f.text());
                }
            }
            finish(std::move(item), QString(), text, true);
        }
    }
}

// The RSS 2.0 reader of readRss20 over the stream events: the same elements, texts and
// attributes, the texts gathered from each element's descendants as Node::text() gathers them.
class PodcastFeedParser::Rss20Stream : public platform::xml::StreamReader {
public:
    int feedType = FEED_UNKNOWN;
    int itemCount = 0;
    std::shared_ptr<CPodChannel> channel = std::make_shared<CPodChannel>();
    std::vector<PodItemPtr> items;
    // Stays set after the channel has closed: it makes a second channel be passed over, and tells
    // ReadFetchedUtf8 whether there was one at all.
    bool sawChannel = false;

    // Sorts each element by its level: 1 the root, 2 the channel, 3 the channel's children, 4 an
    // episode's children. An element of interest opens a field or an episode; the rest set
    // m_skipFrom, which silences everything beneath them.
    bool startElement(QByteArrayView prefix, QByteArrayView local, const Attribute* attributes, int count) override
    {
        // Raised before any return, since endElement lowers it once for every element, including
        // those passed over.
        const int level = ++m_depth;
        if (level == 1) {
            const Name name(prefix, local, false);
            // Refuses every other root. As no channel has been seen by then, ReadFetchedUtf8
            // answers false and the members stay as they were.
            if (name != QLatin1String("rss") && name != QLatin1String("podcast"))
                return false;
            feedType = name == QLatin1String("rss") ? FEED_RSS20 : FEED_PODCAST;
            return true;
        }
        if (m_field != Field::None || m_skipFrom)
            return true; // inside an element being read or passed over
        if (level == 2) {
            if (sawChannel || Name(prefix, local, false) != QLatin1String("channel")) {
                m_skipFrom = level;
                return true;
            }
            sawChannel = true;
            m_inChannel = true;
            return true;
        }
        if (level == 3 && m_inChannel) {
            startChannelChild(Name(prefix, local, false), attributes, count);
            return true;
        }
        if (level == 4 && m_item) {
            startItemChild(Name(prefix, local, true), attributes, count);
            return true;
        }
        m_skipFrom = level;
        return true;
    }

    // The level before the decrement is the one startElement gave this element, so the two can be
    // compared directly. A skip and an open field never overlap, because startElement starts
    // neither while the other lasts.
    void endElement() override
    {
        const int level = m_depth--;
        if (m_skipFrom) {
            if (m_skipFrom == level)
                m_skipFrom = 0;
            return;
        }
        if (m_field != Field::None) {
            // Only the field's own end closes it. A title made of "A", a nested element with "B"
            // and then "C" is therefore read as "ABC".
            if (level == m_fieldLevel)
                endField();
            return;
        }
        // Other children of the channel have left by the skip or the field branch, so at this
        // level only the end of an episode is left.
        if (level == 3 && m_item) {
            finishItem();
        } else if (level == 2 && m_inChannel) {
            // Only the first channel is read.
            m_inChannel = false;
        }
    }

    // Keeps the raw bytes and leaves decoding to endField, so a character whose bytes are split
    // over two calls still comes out whole.
    void text(QByteArrayView utf8) override
    {
        if (m_field != Field::None && !m_skipFrom)
            m_text.append(utf8);
    }

private:
    enum class Field {
        None,
        // For elements read from their attributes alone: the field covers their content, and
        // endField throws the gathered text away.
        Ignored,
        ChannelTitle,
        ChannelLink,
        ChannelDescription,
        ChannelLanguage,
        ChannelCopyright,
        ChannelPubDate,
        ChannelTtl,
        ChannelAuthor,
        ItemTitle,
        ItemLink,
        ItemGuid,
        ItemSubject,
        ItemContent,
        ItemDescription,
        ItemCommentCount,
        ItemComments,
        ItemCreator,
        ItemDate,
        ItemDuration,
    };

    // A streamed element's name, compared as the document reader compares it.
    using Name = ElementName;

    // Only an attribute without a prefix matches, so a namespaced "url" is not taken for the
    // enclosure's. The result points into the given array, or is null when the attribute is
    // absent.
    static const Attribute* find(const Attribute* attributes, int count, QByteArrayView name)
    {
        for (int i = 0; i < count; ++i) {
            if (attributes[i].prefix.isEmpty() && attributes[i].local == name)
                return attributes + i;
        }
        return nullptr;
    }

    static QString textOf(const Attribute& a) { return QString::fromUtf8(a.value); }

    // Starts gathering text for the element just opened; m_depth already counts it, so it is the
    // level at which endElement closes the field.
    void field(Field f)
    {
        m_field = f;
        m_fieldLevel = m_depth;
        // resize(0) keeps the buffer for the next element, where clear() would give it up.
        m_text.resize(0);
    }

    void startChannelChild(const Name& name, const Attribute* attributes, int count)
    {
        CPodChannel& c = *channel;
        if (name == QLatin1String("title"))
            field(Field::ChannelTitle);
        else if (name == QLatin1String("link"))
            field(Field::ChannelLink);
        else if (name == QLatin1String("description"))
            field(Field::ChannelDescription);
        else if (name == QLatin1String("language"))
            field(Field::ChannelLanguage);
        else if (name == QLatin1String("copyright"))
            field(Field::ChannelCopyright);
        else if (name == QLatin1String("pubDate"))
            field(Field::ChannelPubDate);
        else if (name == QLatin1String("ttl"))
            field(Field::ChannelTtl);
        else if (name == QLatin1String("itunes:author"))
            field(Field::ChannelAuthor);
        else if (name == QLatin1String("itunes:image")) {
            if (const Attribute* href = find(attributes, count, "href"))
                c.iTunesImage = T(textOf(*href));
            field(Field::Ignored);
        } else if (name == QLatin1String("item")) {
            // A set m_item is what opens level 4 to startItemChild. The two texts are shared by
            // all episodes and must be emptied here, or an episode without a description would
            // take over the previous one's.
            m_item = newFeedItem();
            m_content.clear();
            m_description.clear();
        } else {
            m_skipFrom = m_depth;
        }
    }

    // The enclosure is read at once, because its attributes are only at hand in the start event;
    // the other elements wait for their text and are stored by endField.
    void startItemChild(const Name& n, const Attribute* attributes, int count)
    {
        CPodItem& item = *m_item;
        if (n == QLatin1String("title"))
            field(Field::ItemTitle);
        else if (n == QLatin1String("link"))
            field(Field::ItemLink);
        else if (n == QLatin1String("guid"))
            field(Field::ItemGuid);
        else if (n == QLatin1String("subject") || n == QLatin1String("category"))
            field(Field::ItemSubject);
        else if (n == QLatin1String("content:encoded"))
            field(Field::ItemContent);
        else if (n == QLatin1String("description"))
            field(Field::ItemDescription);
        else if (n == QLatin1String("slash:comments"))
            field(Field::ItemCommentCount);
        else if (n == QLatin1String("comments"))
            field(Field::ItemComments);
        else if (n == QLatin1String("dc:creator"))
            field(Field::ItemCreator);
        else if (n == QLatin1String("dc:date") || n == QLatin1String("date") || n == QLatin1String("pubdate"))
            field(Field::ItemDate);
        else if (n == QLatin1String("itunes:duration"))
            field(Field::ItemDuration);
        else if (n == QLatin1String("enclosure")) {
            // As readEnclosure, without xml:base (a document with one is not read here).
            if (const Attribute* link = find(attributes, count, "url"))
                item.enclosureLink = T(textOf(*link));
            if (const Attribute* length = find(attributes, count, "length")) {
                const qint64 value = readLength(textOf(*length));
                // As in the document reader, a negative or overflowing length leaves the episode's
                // value as it was.
                if (value >= 0)
                    item.enclosureLength = value;
            }
            if (const Attribute* type = find(attributes, count, "type"))
                item.enclosureType = T(textOf(*type));
            field(Field::Ignored);
        } else {
            m_skipFrom = m_depth;
        }
    }

    // Stores the gathered text in the member its element stands for.
    void endField()
    {
        // Reset before any return, or the elements that follow would be taken for descendants of
        // this one.
        const Field f = std::exchange(m_field, Field::None);
        if (f == Field::Ignored)
            return;
        // Never a null text, as Node::text() answers none.
        const QString text = m_text.isEmpty() ? QString::fromUtf8("") : QString::fromUtf8(m_text);
        CPodChannel& c = *channel;
        // Each case converts its text with the function readRss20 uses for that element (T, TID or
        // TD). They have to stay alike, or the same feed would give different texts by the two
        // routes.
        switch (f) {
        case Field::ChannelTitle: c.feedTitle = TID(text); break;
        case Field::ChannelLink: c.siteLink = T(text); break;
        case Field::ChannelDescription: c.description = TD(text); break;
        case Field::ChannelLanguage: c.language = T(text); break;
        case Field::ChannelCopyright: c.copyright = TID(text); break;
        case Field::ChannelPubDate: c.publicationTime = core::ParseDateTime(text); break;
        case Field::ChannelTtl: c.timeToLive = ReadInteger(text); break;
        case Field::ChannelAuthor:
            c.iTunesAuthor = T(text);
            feedType = FEED_PODCAST;
            break;
        case Field::ItemTitle: m_item->title = TID(text); break;
        case Field::ItemLink: m_item->link = T(text); break;
        case Field::ItemGuid: m_item->guid = T(text); break;
        case Field::ItemSubject: m_item->subject = TID(text); break;
        case Field::ItemContent: m_content = TD(text); break;
        case Field::ItemDescription: m_description = TD(text); break;
        case Field::ItemCommentCount: m_item->commentCount = ReadInteger(text); break;
        case Field::ItemComments: m_item->commentsLink = T(text); break;
        case Field::ItemCreator: m_item->author = TD(text); break;
        case Field::ItemDate: readItemDate(*m_item, text); break;
        case Field::ItemDuration: m_item->duration = ReadItunesDuration(text, m_item->duration.load()); break;
        case Field::None:
        case Field::Ignored: break;
        }
    }

    // The rules of finish() with enclosureCounts true, applied to the stream's own count and list.
    void finishItem()
    {
        // Moved out before the checks, so m_item is null again even when the episode is dropped,
        // and no later element is added to it.
        PodItemPtr item = std::move(m_item);
        ++itemCount;
        item->description = m_content.isEmpty() ? m_description : m_content;
        if (item->title.isEmpty() && item->description.isEmpty())
            return;
        if (item->link.isEmpty() && item->enclosureLink.isEmpty())
            return;
        if (item->title.isEmpty())
            item->title = news::MakeSummaryText(item->description);
        items.push_back(std::move(item));
    }

    // The number of elements open now; the root is level 1, which leaves 0 free to mean "none" in
    // m_skipFrom.
    int m_depth = 0;
    int m_skipFrom = 0; // the level of the element passed over, 0 when none
    bool m_inChannel = false;
    Field m_field = Field::None;
    // The level of the element that opened m_field; it has a meaning only while a field is open.
    int m_fieldLevel = 0;
    QByteArray m_text;
    // Set from the start of an episode to its end, null otherwise.
    PodItemPtr m_item;
    QString m_content;
    QString m_description;
};

// Reads RSS 2.0 straight from the fetched bytes. False means the body was not read this way, be it
// another kind of root, a missing channel or a stopped stream; the members are then untouched, so
// ParseDocument can still be tried.
bool PodcastFeedParser::ReadFetchedUtf8(const QByteArray& utf8)
{
    // Links under xml:base are left to the document reader: the stream stops at the first
    // xml:base attribute, without a search of the whole body for one first.
    Rss20Stream stream;
    if (!platform::xml::readUtf8Stream(utf8, stream) || !stream.sawChannel)
        return false;
    // Works on the stream's channel and list, as this parser's own still hold the earlier state;
    // the feed's address comes from this parser all the same.
    resolveEnclosures(*stream.channel, stream.items);
    // Nothing below throws: a read that failed has changed nothing.
    feedType = stream.feedType;
    itemCount = stream.itemCount;
    channel = std::move(stream.channel);
    items = std::move(stream.items);
    return true;
}

void PodcastFeedParser::resolveEnclosures(const CPodChannel& c, const std::vector<PodItemPtr>& list) const
{
    // What xml:base left relative goes against the channel's link, else the feed's address.
    const QString feedUrl = mode() != core::XML_MODE_TEXT && hasScheme(sourceText()) ? sourceText() : QString();
    // The site link may itself be relative, so it is first resolved against the feed's address.
    // The outcome serves only as a base here; the channel keeps its link as read.
    const QString siteLink = resolvedAgainst(feedUrl, c.siteLink);
    const QString base = hasScheme(siteLink) ? siteLink : feedUrl;
    // Without an absolute address from either source, relative media links stay as the feed wrote
    // them.
    if (base.isEmpty())
        return;
    // Only media links are resolved; the episodes' page links are left as read. An empty or
    // already absolute one comes back unchanged.
    for (const PodItemPtr& i : list)
        i->enclosureLink = resolvedAgainst(base, i->enclosureLink);
}

// Writes the channel's title and feed address, then title, link and description for each episode
// in list order. Enclosures, dates, guids and durations are not written, so they do not survive
// writing and reading back. On failure the nodes already added stay in the document.
bool PodcastFeedParser::BuildDocument()
{
    platform::xml::Document& doc = document();
    auto element = [&doc](const QString& name, const QString& text) {
        Node e = doc.createElement(name);
        if (e.isNull())
            throw ParseFailure("create node failed!");
        // A null text means a container that gets no text node of its own; an empty text is set.
        // That is why the calls below turn null strings into empty ones.
        if (!text.isNull() && !e.setText(text))
            throw ParseFailure("fill node failed!");
        return e;
    };
    try {
        Node rss = doc.createElement(QStringLiteral("rss"));
        if (rss.isNull())
            throw ParseFailure("create rss node failed!");
        rss.setAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
        // The node that appendChild returns is used from here on, and the channel is hung under
        // that one.
        rss = doc.appendChild(rss);
        if (rss.isNull())
            throw ParseFailure("append node failed!");
        Node ch = rss.appendChild(element(QStringLiteral("channel"), QString()));
        ch.appendChild(element(QStringLiteral("title"), channel->feedTitle.isNull() ? QStringLiteral("") : channel->feedTitle));
        ch.appendChild(element(QStringLiteral("link"), channel->GetFeedUrl().isNull() ? QStringLiteral("") : channel->GetFeedUrl()));
        ch.appendChild(element(QStringLiteral("version"), QStringLiteral("1.0")));
        for (const PodItemPtr& i : items) {
            Node item = ch.appendChild(element(QStringLiteral("item"), QString()));
            item.appendChild(element(QStringLiteral("title"), i->title.isNull() ? QStringLiteral("") : i->title));
            item.appendChild(element(QStringLiteral("link"), i->link.isNull() ? QStringLiteral("") : i->link));
            item.appendChild(element(QStringLiteral("description"), i->description.isNull() ? QStringLiteral("") : i->description));
        }
        return true;
    } catch (const ParseFailure&) {
        return false;
    }
}

} // namespace podcast
