// The three readers of loaded feed documents: RSS 2.0 (root "rss"), RSS 1.0 (root "rdf:RDF",
// channel and items read in two steps) and Atom (root "feed"). Each reads only the elements it
// knows, appends the items in document order and answers 0, or -1 when the document lacks
// what it needs (the channel may then hold part of the feed).
#pragma once

#include "news/feed_channel.h"
#include "platform/xml.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace news {

int ParseRss2Feed(const platform::xml::Node& root, FeedChannel& channel);
int ParseRss1Channel(FeedChannel& channel, const platform::xml::Node& root);
int ParseRss1Items(const platform::xml::Node& root, FeedChannel& channel);
int ParseAtomFeed(const platform::xml::Node& root, FeedChannel& channel);

// Picks the reader by the document element's name (exact): -1 for a missing element or any
// other name, else the reader's answer.
int ReadFeedDocument(const platform::xml::Document& document, FeedChannel& channel);

namespace feedtext {

// The steps a stored text goes through: T trims white space, I removes units below U+0020,
// D decodes character references.
QString T(QString text);
QString TI(QString text);
QString TD(QString text);
QString TID(QString text);
// A decimal number from the start of the text (blanks skipped, optional sign); 0 without
// digits; saturated at the 32-bit limits.
std::int32_t ReadInteger(const QString& text);

// An item being read, with the two description candidates of RSS.
struct ItemDraft {
    std::unique_ptr<FeedItem> item = std::make_unique<FeedItem>();
    QString description;
    QString content;
};
// An element's qualified name ("prefix:local") as a reader compares it: exactly, or in lower
// case (as QString::toLower makes it). Made without a text for the ASCII names of nearly
// every feed.
class ElementName {
public:
    ElementName(const platform::xml::Node& element, bool lowerCase);
    // The same from the name's UTF-8 parts, as a streaming read sees them.
    ElementName(QByteArrayView prefix, QByteArrayView local, bool lowerCase);
    bool operator==(QLatin1StringView name) const;
    bool operator!=(QLatin1StringView name) const { return !(*this == name); }

private:
    // Fills m_ascii; false (and nothing kept) for a long or non-ASCII name.
    bool keepAscii(QByteArrayView prefix, QByteArrayView local, bool lowerCase);

    static constexpr qsizetype kCapacity = 48;
    char m_ascii[kCapacity];
    qsizetype m_size = -1; // -1: the name is in m_text
    QString m_text;
};

// The item elements that RSS 1.0 and 2.0 read alike (title, link, description,
// content:encoded, slash:comments, comments, dc:creator), by the name as the reader compares
// it; false for any other name.
bool ReadRssItemElement(const ElementName& name, const platform::xml::Node& element, ItemDraft& draft);
// The channel elements that RSS 1.0 and 2.0 read alike (title, link, description, language,
// copyright, pubDate, and dc:date where `dcDate`, ttl); false for any other name.
bool ReadRssChannelElement(const ElementName& name, const platform::xml::Node& element, FeedChannel& channel,
                           bool dcDate);
// Keeps the item when it has a link and a title (or a description to make one from).
void CompleteItem(FeedChannel& channel, ItemDraft& draft);

// A link as written, resolved against the xml:base values in force at `element` (its own
// and its ancestors'). What stays relative is resolved later against the channel's link or the
// feed's address (ResolveRelativeLinks).
QString LinkUnderBase(const platform::xml::Node& element, const QString& link);
// Resolves the channel's link against the feed's address, and every item link that is still
// relative against the channel's link, else the feed's address.
void ResolveRelativeLinks(FeedChannel& channel);

// The element children of a node, in order:
// for (Node c = node.firstChildElement(); c; c.toNextSiblingElement()) ...
platform::xml::Node FirstChildElement(const platform::xml::Node& node, QLatin1StringView name);

} // namespace feedtext

} // namespace news
