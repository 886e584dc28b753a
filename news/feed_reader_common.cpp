// What the three feed readers share: the text steps, integers, completing an item, and the
// choice of reader by the document element.
#include "addrlib/url_util.h"
#include "news/feed_entities.h"
#include "news/feed_reader_rss.h"

#include <limits>

namespace news {

namespace feedtext {

QString T(const QString& text)
{
    return text.trimmed();
}

QString TI(const QString& text)
{
    QString s = text.trimmed();
    URLUtil_RemoveInvisibleChars(s);
    return s;
}

QString TD(const QString& text)
{
    QString s = text.trimmed();
    URLUtil_EscapeXmlEntity(s);
    return s;
}

QString TID(const QString& text)
{
    QString s = text.trimmed();
    URLUtil_RemoveInvisibleChars(s);
    URLUtil_EscapeXmlEntity(s);
    return s;
}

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
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        value = std::min(kLimit, value * 10 + (text.at(i).unicode() - '0'));
        ++i;
    }
    if (negative)
        return static_cast<std::int32_t>(std::max(-value, std::int64_t(std::numeric_limits<std::int32_t>::min())));
    return static_cast<std::int32_t>(std::min(value, std::int64_t(std::numeric_limits<std::int32_t>::max())));
}

void CompleteItem(FeedChannel& channel, ItemDraft& draft)
{
    std::unique_ptr<FeedItem> item = std::move(draft.item);
    const QString description = draft.content.isEmpty() ? draft.description : draft.content;
    // The candidates belong to this item alone, kept or not.
    draft = ItemDraft();
    if (!item || item->link.isEmpty())
        return;
    item->description = description;
    if (item->title.isEmpty()) {
        if (item->description.isEmpty())
            return;
        item->title = MakeSummaryText(item->description);
    }
    channel.AppendItem(std::move(item));
}

QList<platform::xml::Node> ChildElements(const platform::xml::Node& node)
{
    QList<platform::xml::Node> out;
    for (platform::xml::Node c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.type() == platform::xml::NodeType::Element)
            out.append(c);
    }
    return out;
}

platform::xml::Node FirstChildElement(const platform::xml::Node& node, const QString& name)
{
    for (platform::xml::Node c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.type() == platform::xml::NodeType::Element && c.nodeName() == name)
            return c;
    }
    return {};
}

} // namespace feedtext

int ReadFeedDocument(const platform::xml::Document& document, FeedChannel& channel)
{
    const platform::xml::Node root = document.documentElement();
    if (root.isNull())
        return -1;
    const QString name = root.nodeName();
    if (name == QLatin1String("rss"))
        return ParseRss2Feed(root, channel);
    if (name == QLatin1String("rdf:RDF")) {
        if (ParseRss1Channel(channel, root) < 0)
            return -1;
        return ParseRss1Items(root, channel);
    }
    if (name == QLatin1String("feed"))
        return ParseAtomFeed(root, channel);
    return -1;
}

} // namespace news
