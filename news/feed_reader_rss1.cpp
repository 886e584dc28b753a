// RSS 1.0 (RDF): the channel element and, beside it, the items; names are exact.
#include "core/date_time_parser.h"
#include "news/feed_reader_rss.h"

namespace news {

using namespace feedtext;
using platform::xml::Node;

// Reads the channel's own elements only. The items stand beside the channel under the root, so
// ParseRss1Items has to be called for them with the same root.
int ParseRss1Channel(FeedChannel& channel, const Node& root)
{
    const Node channelNode = FirstChildElement(root, QLatin1String("channel"));
    if (channelNode.isNull())
        return -1;
    for (Node c = channelNode.firstChildElement(); c; c.toNextSiblingElement()) {
        const ElementName name(c, false);
        // The answer is dropped because no other channel element is read here; the last argument
        // lets dc:date count as a channel date.
        ReadRssChannelElement(name, c, channel, true);
    }
    return 0;
}

int ParseRss1Items(const Node& root, FeedChannel& channel)
{
    // Only a null root fails here: a root without an item element adds nothing and still answers
    // 0.
    if (root.isNull())
        return -1;
    for (Node element = root.firstChildElement(); element; element.toNextSiblingElement()) {
        if (ElementName(element, false) != QLatin1String("item"))
            continue;
        ItemDraft draft;
        FeedItem& item = *draft.item;
        for (Node c = element.firstChildElement(); c; c.toNextSiblingElement()) {
            const ElementName name(c, false);
            // The shared reader goes first, so the names below are compared only for elements it
            // does not know.
            if (ReadRssItemElement(name, c, draft))
                continue;
            if (name == QLatin1String("subject") || name == QLatin1String("dc:subject"))
                item.subject = TID(c.text());
            else if (name == QLatin1String("dc:date") || name == QLatin1String("pubDate"))
                item.date = core::ParseDateTime(c.text());
        }
        CompleteItem(channel, draft);
    }
    return 0;
}

} // namespace news
