// The podcast feed reader: one feed document (RSS 2.0 with iTunes elements and enclosures,
// RSS 1.0, Atom) into a channel and its episodes; and the small RSS 2.0 writer of a channel.
#pragma once

#include "core/xml_component.h"
#include "podcast/podcasts/pod_nodes.h"

#include <memory>
#include <vector>

namespace podcast {

enum PodFeedType : int { FEED_RSS10 = 0, FEED_RSS20 = 1, FEED_ATOM = 2, FEED_PODCAST = 3, FEED_UNKNOWN = 4 };

class PodcastFeedParser : public core::XmlParser {
public:
    // Mode 3 (fetch with encoding repair) for feeds; tests also read files and texts.
    explicit PodcastFeedParser(int mode = core::XML_MODE_ENCODING);
    ~PodcastFeedParser() override;

    int itemCount = 0;
    int feedType = FEED_UNKNOWN;
    // The channel's fields; the episodes, in document order, in `items`.
    std::shared_ptr<CPodChannel> channel = std::make_shared<CPodChannel>();
    std::vector<PodItemPtr> items;

protected:
    bool ParseDocument() override;
    bool BuildDocument() override;
    // RSS 2.0 read from the fetched bytes without a document; what it leaves (other kinds,
    // xml:base, a missing channel, bytes that do not parse) goes to ParseDocument.
    bool ReadFetchedUtf8(const QByteArray& utf8) override;

private:
    class Rss20Stream;
    void readRss20(const platform::xml::Node& root);
    void readRss10(const platform::xml::Node& root);
    void readAtom(const platform::xml::Node& root);
    // Counts the item, completes title and description, keeps it when it has what it needs.
    void finish(PodItemPtr item, const QString& content, const QString& description, bool enclosureCounts);
    // Makes the relative enclosure links of the items absolute.
    void resolveEnclosures(const CPodChannel& c, const std::vector<PodItemPtr>& list) const;
};

// "itunes:duration": seconds from "H:M:S", "M:S" or plain seconds (a fraction of the seconds
// dropped); `current` for a negative or unreadable text.
qint64 ReadItunesDuration(const QString& text, qint64 current);

} // namespace podcast
