// The new-item filters that the news refresh and the podcast update share: after a feed was
// read, they tell the items that are new from those the stored channel already knows, and
// leave only the new ones in the fetched channel. Construct on the stack, Execute once.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace news {

class FeedChannel;
class RSSChannels;

struct FilterItemInfo {
    QString title;
    QString link;
    QString guid;
    std::int64_t date = 0;
    std::int64_t secondTime = 0; // carried along, never compared
    // The feed gave no date that could be read: the date is the moment of reading, so the
    // item is not judged by it and does not move the channel's newest-item time.
    bool undated = false;
};

struct FilterChannelInfo {
    std::int32_t id = 0;
    QString title;
    QString siteUrl;
    QString feedUrl;
    std::int64_t lastUpdateTime = 0;
    std::int64_t lastNewsTime = 0;
    std::int64_t pubDate = 0;
    QList<FilterItemInfo> items;
};

class CFilterController {
public:
    CFilterController() = default;
    virtual ~CFilterController();
    CFilterController(const CFilterController&) = delete;
    CFilterController& operator=(const CFilterController&) = delete;

    virtual int BeforeFind();
    virtual void Prepare() = 0;
    virtual void FindNewItems() = 0;
    virtual bool IsKnownItem(const QString& title, const QString& link);

    // 2: the feed is older than the stored channel; 1: the feed has no items; 0: the new items
    // were found (and, by the subclass, only they remain in the fetched channel).
    int Execute();

    const QList<FilterItemInfo>& newItems() const { return m_newItems; }

protected:
    std::unique_ptr<FilterChannelInfo> m_parsed;
    std::unique_ptr<FilterChannelInfo> m_stored;
    QList<FilterItemInfo> m_newItems;

private:
    int CompareTimes();
};

// News: a fetched FeedChannel against the stored RSSChannels of the news tree.
class CRSSFilterController : public CFilterController {
public:
    CRSSFilterController(FeedChannel& fetched, RSSChannels& stored) : m_fetched(fetched), m_channel(stored) {}
    // With the fetched channel's summary made ahead (FeedSummary of it as it stands), on the
    // thread that read it: the store's thread then does not walk the feed for it.
    CRSSFilterController(FeedChannel& fetched, RSSChannels& stored, std::unique_ptr<FilterChannelInfo> summary)
        : m_fetched(fetched), m_channel(stored), m_summary(std::move(summary))
    {
    }
    ~CRSSFilterController() override;

    // The fetched channel's title, site, date and items as the filter compares them.
    static std::unique_ptr<FilterChannelInfo> FeedSummary(const FeedChannel& fetched);

    void Prepare() override;
    void FindNewItems() override;
    bool IsKnownItem(const QString& title, const QString& link) override;

private:
    FeedChannel& m_fetched;
    RSSChannels& m_channel;
    std::unique_ptr<FilterChannelInfo> m_summary;
};

// What a podcast channel offers the podcast filter; the podcast store adapts its channel nodes.
class PodcastFilterChannel {
public:
    virtual ~PodcastFilterChannel() = default;
    // id, title, feed and site address, last update, last new-item and publication times.
    virtual FilterChannelInfo FilterSummary() const = 0;
    // The item nodes in list order.
    virtual QList<FilterItemInfo> FilterItems() const = 0;
    // The item list becomes the items whose flag is set, in order; the others are destroyed.
    virtual void KeepFilterItems(const QList<bool>& keep) = 0;
    virtual std::int64_t LastNewsTime() const = 0;
    virtual void SetLastNewsTime(std::int64_t time) = 0;
};

// Podcasts: the freshly read channel against the stored one of the podcast tree.
class CChannelFilter : public CFilterController {
public:
    CChannelFilter(PodcastFilterChannel& stored, PodcastFilterChannel& fresh) : m_storedChannel(stored), m_fresh(fresh) {}
    ~CChannelFilter() override;

    void Prepare() override;
    void FindNewItems() override;

private:
    PodcastFilterChannel& m_storedChannel;
    PodcastFilterChannel& m_fresh;
};

// True when `time` is later than the 64-bit value given as its two 32-bit words.
bool IsLaterTime(std::int64_t time, std::uint32_t low, std::uint32_t high);

} // namespace news
