// Atom: names are exact; links are chosen by their type (channel) or rel (entries).
#include "core/date_time_parser.h"
#include "news/feed_reader_rss.h"

namespace news {

using namespace feedtext;
using platform::xml::Node;

namespace {

// The whole attribute value has to match, in any letter case: "Text/HTML" counts, "text/html;
// charset=utf-8" does not.
bool isPageType(const QString& type)
{
    return type.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0;
}

// Children are taken in document order, and a repeated element overwrites the earlier value.
// Whether the entry joins the channel is left to CompleteItem, which drops one without a link.
void readEntry(const Node& entry, FeedChannel& channel)
{
    ItemDraft draft;
    // Refers to the object the draft owns; CompleteItem moves that object out, so this reference
    // must not be used after the call.
    FeedItem& item = *draft.item;
    for (Node c = entry.firstChildElement(); c; c.toNextSiblingElement()) {
        const ElementName name(c, false);
        if (name == QLatin1String("title")) {
            item.title = TID(c.text());
        } else if (name == QLatin1String("author")) {
            const Node authorName = FirstChildElement(c, QLatin1String("name"));
            if (!authorName.isNull())
                item.author = TD(authorName.text());
        } else if (name == QLatin1String("link")) {
            // A link without rel counts as "alternate", the Atom default. Other values, such as
            // "self" or "enclosure", must not replace the entry's page address.
            const QString rel = c.hasAttribute(QStringLiteral("rel")) ? c.attribute(QStringLiteral("rel"))
                                                                      : QStringLiteral("alternate");
            if (rel.compare(QLatin1String("alternate"), Qt::CaseInsensitive) == 0)
                item.link = LinkUnderBase(c, T(c.attribute(QStringLiteral("href"))));
        } else if (name == QLatin1String("id")) {
            item.guid = T(c.text());
        } else if (name == QLatin1String("subject")) {
            item.subject = TID(c.text());
        } else if (name == QLatin1String("content") || name == QLatin1String("summary")) {
            // Both elements fill the same field, so the later one in the entry stands.
            // draft.content stays empty here, which makes CompleteItem use this text.
            draft.description = TD(c.text());
        } else if (name == QLatin1String("published") || name == QLatin1String("updated") ||
                   name == QLatin1String("issued") || name == QLatin1String("modified")) {
            item.date = core::ParseISO8601(c.text());
        }
    }
    CompleteItem(channel, draft);
}

} // namespace

// Gives -1 for a null root, leaving the channel untouched, and otherwise 0, even for a feed
// without entries.
int ParseAtomFeed(const Node& root, FeedChannel& channel)
{
    if (root.isNull())
        return -1;
    for (Node c = root.firstChildElement(); c; c.toNextSiblingElement()) {
        const ElementName name(c, false);
        if (name == QLatin1String("title")) {
            channel.title = TID(c.text());
        } else if (name == QLatin1String("link")) {
            // Here the type attribute is required: a link without one leaves channel.link as it
            // was, and rel is not consulted.
            if (c.hasAttribute(QStringLiteral("type")) && isPageType(c.attribute(QStringLiteral("type"))))
                channel.link = LinkUnderBase(c, T(c.attribute(QStringLiteral("href"))));
        } else if (name == QLatin1String("subtitle") || name == QLatin1String("tagline")) {
            channel.description = TD(c.text());
        } else if (name == QLatin1String("copyright")) {
            channel.copyright = T(c.text());
        } else if (name == QLatin1String("updated") || name == QLatin1String("modified")) {
            channel.pubDate = core::ParseISO8601(c.text());
        } else if (name == QLatin1String("entry")) {
            // Entries are appended as they are met, perhaps before the channel's own link is read;
            // that is why links still relative are completed only after this parser returns, in
            // ResolveRelativeLinks.
            readEntry(c, channel);
        }
    }
    return 0;
}

} // namespace news
