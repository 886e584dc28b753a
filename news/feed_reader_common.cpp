// What the three feed readers share: the text steps, integers, completing an item, and the
// choice of reader by the document element.
#include "addrlib/url_util.h"
#include "core/date_time_parser.h"
#include "news/feed_entities.h"
#include "news/feed_reader_rss.h"

#include <QUrl>

#include <cstring>
#include <limits>

namespace news {

namespace feedtext {

// Each takes its text by value: the element's text, moved in, is changed in place.
QString T(QString text)
{
    return std::move(text).trimmed();
}

QString TI(QString text)
{
    QString s = std::move(text).trimmed();
    URLUtil_RemoveInvisibleChars(s);
    return s;
}

QString TD(QString text)
{
    QString s = std::move(text).trimmed();
    URLUtil_EscapeXmlEntity(s);
    return s;
}

QString TID(QString text)
{
    QString s = std::move(text).trimmed();
    URLUtil_RemoveInvisibleChars(s);
    URLUtil_EscapeXmlEntity(s);
    return s;
}

// Skips leading white space, takes one optional sign, then digits up to the first other character:
// " 60 min" gives 60, "-5" gives -5, and text without leading digits gives 0. Values out of range
// are clamped, not wrapped.
std::int32_t ReadInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    std::int64_t value = 0;
    // 2147483648, one above the largest result, so that the magnitude of the smallest negative
    // number still fits. Clamping at each digit keeps the 64-bit product from overflowing however
    // long the text is: "99999999999" stops at this limit and returns 2147483647, or -2147483648
    // with a minus sign.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        value = std::min(kLimit, value * 10 + (text.at(i).unicode() - '0'));
        ++i;
    }
    if (negative)
        return static_cast<std::int32_t>(std::max(-value, std::int64_t(std::numeric_limits<std::int32_t>::min())));
    return static_cast<std::int32_t>(std::min(value, std::int64_t(std::numeric_limits<std::int32_t>::max())));
}

// Stores the name in the fixed buffer if it is pure ASCII and fits. All checks come before the
// first write, so on false m_size is unchanged and the constructors put the name in m_text
// instead.
bool ElementName::keepAscii(QByteArrayView prefix, QByteArrayView local, bool lowerCase)
{
    // The extra 1 is the colon: "dc" and "date" need 2 + 1 + 4 = 7 bytes. Without a prefix no
    // colon is stored.
    const qsizetype size = prefix.isEmpty() ? local.size() : prefix.size() + 1 + local.size();
    bool ascii = size <= kCapacity;
    for (qsizetype i = 0; ascii && i < prefix.size(); ++i)
        ascii = static_cast<unsigned char>(prefix[i]) < 0x80;
    for (qsizetype i = 0; ascii && i < local.size(); ++i)
        ascii = static_cast<unsigned char>(local[i]) < 0x80;
    if (!ascii)
        return false;
    qsizetype n = 0;
    auto put = [&](char c) { m_ascii[n++] = lowerCase && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (!prefix.isEmpty()) {
        for (char c : prefix)
            put(c);
        put(':');
    }
    for (char c : local)
        put(c);
    m_size = n;
    return true;
}

ElementName::ElementName(const platform::xml::Node& element, bool lowerCase)
{
    if (!keepAscii(element.prefixUtf8(), element.localNameUtf8(), lowerCase))
        m_text = lowerCase ? element.nodeName().toLower() : element.nodeName();
}

// The fallback joins prefix and local name just as keepAscii does, with a colon only after a
// non-empty prefix, so a name compares alike in either form.
ElementName::ElementName(QByteArrayView prefix, QByteArrayView local, bool lowerCase)
{
    if (keepAscii(prefix, local, lowerCase))
        return;
    QByteArray name = prefix.toByteArray();
    if (!prefix.isEmpty())
        name.append(':');
    name.append(local);
    m_text = lowerCase ? QString::fromUtf8(name).toLower() : QString::fromUtf8(name);
}

// The comparison is case-sensitive. A name built with lowerCase can equal only a lower-case
// literal, so "pubDate" matches only a name built without it.
bool ElementName::operator==(QLatin1StringView name) const
{
    // A negative size marks a name held in m_text. The buffer gets no terminating zero, so lengths
    // must agree before the bytes are compared.
    if (m_size < 0)
        return m_text == name;
    return name.size() == m_size && std::memcmp(name.data(), m_ascii, std::size_t(m_size)) == 0;
}

// True means the element was consumed; false leaves it to the caller. A repeated element
// overwrites the earlier value, and "dc:date" is accepted only when dcDate is set.
bool ReadRssChannelElement(const ElementName& name, const platform::xml::Node& c, FeedChannel& channel, bool dcDate)
{
    if (name == QLatin1String("title"))
        channel.title = TID(c.text());
    else if (name == QLatin1String("link"))
        channel.link = LinkUnderBase(c, T(c.text()));
    else if (name == QLatin1String("description"))
        channel.description = TD(c.text());
    else if (name == QLatin1String("language"))
        channel.language = T(c.text());
    else if (name == QLatin1String("copyright"))
        channel.copyright = TID(c.text());
    else if (name == QLatin1String("pubDate") || (dcDate && name == QLatin1String("dc:date")))
        channel.pubDate = core::ParseDateTime(c.text());
    else if (name == QLatin1String("ttl"))
        channel.ttl = ReadInteger(c.text());
    else
        return false;
    return true;
}

// The description and "content:encoded" go to separate fields, so CompleteItem can prefer the
// content whichever came first. Names not listed here, such as "guid" and "pubDate", return false
// for the caller to handle.
bool ReadRssItemElement(const ElementName& name, const platform::xml::Node& c, ItemDraft& draft)
{
    FeedItem& item = *draft.item;
    if (name == QLatin1String("title"))
        item.title = TID(c.text());
    else if (name == QLatin1String("link"))
        item.link = LinkUnderBase(c, T(c.text()));
    else if (name == QLatin1String("description"))
        draft.description = TD(c.text());
    else if (name == QLatin1String("content:encoded"))
        draft.content = TD(c.text());
    else if (name == QLatin1String("slash:comments"))
        item.commentsCount = ReadInteger(c.text());
    else if (name == QLatin1String("comments"))
        item.commentsLink = T(c.text());
    else if (name == QLatin1String("dc:creator"))
        item.author = TD(c.text());
    else
        return false;
    return true;
}

// Takes the item out of the draft and appends it only if it has a link and either a title or some
// description; otherwise it is freed on return.
void CompleteItem(FeedChannel& channel, ItemDraft& draft)
{
    std::unique_ptr<FeedItem> item = std::move(draft.item);
    // Has to be copied before the draft is reset below, which discards both candidates.
    const QString description = draft.content.isEmpty() ? draft.description : draft.content;
    // The candidates belong to this item alone, kept or not.
    draft = ItemDraft();
    if (!item || item->link.isEmpty())
        return;
    item->description = description;
    if (item->title.isEmpty()) {
        if (item->description.isEmpty())
            return;
        // The summary can itself be empty, when the description yields no paragraph; the item is
        // then still appended, without a title.
        item->title = MakeSummaryText(item->description);
    }
    channel.AppendItem(std::move(item));
}

namespace {

bool asciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "^[A-Za-z][A-Za-z0-9+.-]*:"
bool hasScheme(const QString& link)
{
    // "mailto:x" has a scheme; "/a:b" fails at its first character and "news/1:2" at the slash. A
    // host with a port, such as "localhost:80", also passes as one.
    const qsizetype n = link.size();
    if (n == 0 || !asciiLetter(link.at(0).unicode()))
        return false;
    for (qsizetype i = 1; i < n; ++i) {
        const char16_t c = link.at(i).unicode();
        if (c == u':')
            return true;
        if (!asciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    return false;
}

// `reference` against `base`; a reference with a scheme is kept exactly as written.
QString resolved(const QString& base, const QString& reference)
{
    // With no base the reference comes back still relative, so callers must not assume an absolute
    // result.
    if (base.isEmpty() || reference.isEmpty() || hasScheme(reference))
        return reference;
    const QUrl baseUrl(base, QUrl::TolerantMode);
    const QUrl ref(reference, QUrl::TolerantMode);
    if (!baseUrl.isValid() || !ref.isValid())
        return reference;
    // Standard URL resolution, where the base's last slash matters: "post/1" against a base path
    // "/blog/" gives "/blog/post/1", but against "/blog" it gives "/post/1".
    return baseUrl.resolved(ref).toString();
}

} // namespace

// Collects xml:base from the element up through its ancestors, then combines the values from the
// outermost inwards, since each is relative to the one around it: "/a/" outside and "b/" inside
// turn link "c" into "/a/b/c". Without any xml:base the link is returned unchanged.
QString LinkUnderBase(const platform::xml::Node& element, const QString& link)
{
    if (link.isEmpty() || hasScheme(link))
        return link;
    QStringList bases; // innermost first
    for (platform::xml::Node n = element; !n.isNull() && n.type() == platform::xml::NodeType::Element; n = n.parentNode()) {
        if (n.hasAttribute(QStringLiteral("xml:base")))
            bases.append(n.attribute(QStringLiteral("xml:base")).trimmed());
    }
    QString base;
    for (auto it = bases.crbegin(); it != bases.crend(); ++it)
        base = base.isEmpty() ? *it : resolved(base, *it);
    return resolved(base, link);
}

// Needs channel.feedUrl set beforehand. The channel's link is completed first because it then
// serves as the base for the items: with a feed at "/feeds/news.xml" and channel link "/blog/",
// item "p1" becomes "/blog/p1", not "/feeds/p1".
void ResolveRelativeLinks(FeedChannel& channel)
{
    const QString feedUrl = hasScheme(channel.feedUrl) ? channel.feedUrl : QString();
    channel.link = resolved(feedUrl, channel.link);
    // If the channel's link is empty or still relative, items fall back to the feed's address;
    // when that has no scheme either, their links stay as written.
    const QString base = hasScheme(channel.link) ? channel.link : feedUrl;
    if (base.isEmpty())
        return;
    for (FeedItem* item = channel.FirstItem(); item; item = item->Next())
        item->link = resolved(base, item->link);
}

// Looks at direct children only and compares the prefixed name exactly. Without a match it returns
// a null node, which callers have to test for.
platform::xml::Node FirstChildElement(const platform::xml::Node& node, QLatin1StringView name)
{
    for (platform::xml::Node c = node.firstChildElement(); c; c.toNextSiblingElement()) {
        if (ElementName(c, false) == name)
            return c;
    }
    return {};
}

} // namespace feedtext

// The root's name is matched exactly, prefix and case included; a missing or unknown root gives
// -1.
int ReadFeedDocument(const platform::xml::Document& document, FeedChannel& channel)
{
    const platform::xml::Node root = document.documentElement();
    if (root.isNull())
        return -1;
    const feedtext::ElementName name(root, false);
    int result = -1;
    if (name == QLatin1String("rss")) {
        result = ParseRss2Feed(root, channel);
    } else if (name == QLatin1String("rdf:RDF")) {
        result = ParseRss1Channel(channel, root);
        // RSS 1.0 items stand beside the channel under the root, not inside it, so they take a
        // second pass, run only if the channel was read.
        if (result >= 0)
            result = ParseRss1Items(root, channel);
    } else if (name == QLatin1String("feed")) {
        result = ParseAtomFeed(root, channel);
    }
    // Relative links cannot be opened from the store.
    if (result >= 0)
        feedtext::ResolveRelativeLinks(channel);
    return result;
}

} // namespace news
