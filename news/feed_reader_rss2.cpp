// RSS 2.0: channel element names are exact, item element names are compared in lower case.
#include "core/date_time_parser.h"
#include "news/feed_reader_rss.h"

namespace news {

using namespace feedtext;
using platform::xml::Node;

namespace {

// Gives an object even when the image element has no children, its fields then left as
// constructed. Where a child is repeated, the last one wins.
std::unique_ptr<FeedImage> readImage(const Node& image)
{
    auto out = std::make_unique<FeedImage>();
    for (Node c = image.firstChildElement(); c; c.toNextSiblingElement()) {
        const ElementName name(c, false);
        if (name == QLatin1String("title"))
            out->title = TID(c.text());
        else if (name == QLatin1String("link"))
            out->link = T(c.text());
        else if (name == QLatin1String("url"))
            out->url = T(c.text());
        else if (name == QLatin1String("description"))
            out->description = TD(c.text());
    }
    return out;
}

// RSS 2.0 makes a guid the item's address unless it says isPermaLink="false".
bool isPermalink(const Node& guid, const QString& text)
{
    const QString flag = guid.attribute(QStringLiteral("isPermaLink")).trimmed();
    // A missing or blank flag counts as true, and so does " TRUE " after trimming; any other
    // value, such as "no", rules the guid out as a link.
    if (!flag.isEmpty() && flag.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0)
        return false;
    // Even a permalink must begin with a web scheme: a guid like "post-17" stays an identifier and
    // never becomes the link.
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void readItem(const Node& element, FeedChannel& channel)
{
    ItemDraft draft;
    FeedItem& item = *draft.item;
    bool guidIsLink = false;
    for (Node c = element.firstChildElement(); c; c.toNextSiblingElement()) {
        // Names arrive here in lower case, so every literal compared below must be lower case too:
        // "pubDate" in the feed matches "pubdate".
        const ElementName name(c, true);
        if (ReadRssItemElement(name, c, draft))
            continue;
        if (name == QLatin1String("guid")) {
            item.guid = T(c.text());
            // Set together with the guid, so that after a repeated guid the flag still describes
            // the one kept.
            guidIsLink = isPermalink(c, item.guid);
        }
        else if (name == QLatin1String("subject") || name == QLatin1String("category"))
            item.subject = TID(c.text());
        else if (name == QLatin1String("pubdate") || name == QLatin1String("date") || name == QLatin1String("dc:date"))
            item.date = core::ParseDateTime(c.text());
    }
    // Decided after the loop because the link element may follow the guid. A link that was read
    // wins whatever the order. This must come before CompleteItem, which looks for a link.
    if (item.link.isEmpty() && guidIsLink)
        item.link = item.guid;
    CompleteItem(channel, draft);
}

} // namespace

int ParseRss2Feed(const Node& root, FeedChannel& channel)
{
    const Node channelNode = FirstChildElement(root, QLatin1String("channel"));
    if (channelNode.isNull())
        return -1;
    for (Node c = channelNode.firstChildElement(); c; c.toNextSiblingElement()) {
        const ElementName name(c, false);
        // With false, dc:date is not read as a channel date in this format. Only names the shared
        // reader refuses reach the image and item branches.
        if (ReadRssChannelElement(name, c, channel, false))
            continue;
        if (name == QLatin1String("image"))
            channel.image = readImage(c);
        else if (name == QLatin1String("item"))
            readItem(c, channel);
    }
    return 0;
}

} // namespace news
