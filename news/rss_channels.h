// A channel of the news tree: its feed addresses, counts and times, the news items it holds in
// memory, its old per-channel news file, and the purges of its stored items.
#pragma once

#include "news/rss_common.h"
#include "news/rss_news.h"
#include "platform/xml.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace news {

class RSSFolders;

// Who holds a channel: nobody, a refresh (or the add-channel worker), or a removal or move of
// it or of a folder above it. One atomic word, so that of a refresh and a removal exactly one
// wins and a channel being refreshed is never freed or re-parented under it.
class ChannelClaim {
public:
    enum State : int { Free = 0, Refreshing = 1, Changing = 2 };

    bool TryClaimRefresh() { return swap(Free, Refreshing); }
    void ReleaseRefresh() { swap(Refreshing, Free); }
    bool TryClaimChange() { return swap(Free, Changing); }
    void ReleaseChange() { swap(Changing, Free); }
    int state() const { return m_state.load(); }

    // The updating flag of the tree and the purges: true while a refresh holds the channel.
    bool load() const { return m_state.load() == Refreshing; }
    operator bool() const { return load(); }
    // Sets or clears a refresh's hold without asking (tests, and the old flag's writers).
    ChannelClaim& operator=(bool refreshing)
    {
        m_state.store(refreshing ? Refreshing : Free);
        return *this;
    }

private:
    bool swap(int from, int to) { return m_state.compare_exchange_strong(from, to); }
    std::atomic<int> m_state{Free};
};

class RSSChannels : public RSSCommon {
public:
    using NewsMap = std::map<int, std::unique_ptr<RSSNews>>;

    explicit RSSChannels(int temporaryKey = 0);
    ~RSSChannels() override;

    void SetXmlUrl(const QString& text)
    {
        if (!text.isNull())
            xmlUrl = text;
    }
    void SetHtmlUrl(const QString& text)
    {
        if (!text.isNull())
            htmlUrl = text;
    }

    // Files a new item under the next news key and answers the key; the channel's total
    // count goes up by one.
    int CreateNews();
    RSSNews* LookupNews(int key) const;
    // The item after the given one in map order; none after the last or for an unknown item.
    RSSNews* GetNextNews(const RSSNews* item) const;
    // True when an item with a title and a link has both equal to these (case ignored).
    bool HasNews(const QString& newsTitle, const QString& newsLink) const;
    // False for a channel of store kind 2; true for a root folder, or a folder on the
    // channel's parent chain (by id) below the root.
    bool IsInFolder(const RSSFolders* folder) const;
    // Deletes the items held in memory; with files also their stored files, and the counts
    // become 0.
    void ClearNews(bool withFiles);
    // Enters the stored-file name of every item held in memory.
    void CollectFileNames(QHash<QString, RSSNews*>& names) const;

    // The old per-channel news file (<RSS folder><news-file folder>/<news-file name>.xml).
    QString NewsXmlFilePath() const;
    bool LoadNewsXmlFile();
    static platform::xml::Document CreateXmlDocument();
    static platform::xml::Node GetChannelNode(const platform::xml::Document& document);
    bool ParseNewsXml(const platform::xml::Node& channelNode);
    static bool ParseNewsItem(const platform::xml::Node& itemNode, RSSNews& record);

    // Purges of the stored items (on the database thread), and their requests through it.
    int cleanNewsbyAge(int days);
    int cleanNewsbyAmount(int keep);
    int RequestCleanByCount(int keep);
    int RequestCleanByAge(int days);

    const NewsMap& newsMap() const { return m_news; }

    int temporaryKey;
    int newsKeyCounter = 0;
    RSSFolders* parent = nullptr; // not owned
    QString xmlUrl;
    QString htmlUrl;
    QString newsFileFolder; // relative to the RSS folder, beginning with a separator
    QString newsFileName;   // without ".xml"
    std::atomic<int> readCount{0};
    std::atomic<int> totalCount{0};
    int storeKind = RSS_STORE_NONE;
    // Written on the database thread, read by the views and the refresh.
    std::atomic<std::int64_t> lastUpdateTime{0};
    std::atomic<std::int64_t> lastNewsTime{0};
    std::int64_t pubDate = 0;
    std::int64_t createTime = 0;
    int updateInterval = 0;
    int id = 0;
    QString description{QStringLiteral("")};
    int channelKind = 0;
    // Held by the refresh and the add-channel worker while they work on the channel, and by a
    // removal or move while it runs.
    ChannelClaim updating;
    // The last refresh's outcome, kept in memory only: 0 after a feed was read, else the
    // fetch's negative code and its detail (the HTTP status, or the client's error code).
    std::atomic<int> lastFetchResult{0};
    std::atomic<int> lastFetchDetail{0};
    // Items the feed held at the last refresh that read it; -1 before one.
    std::atomic<int> lastFeedItems{-1};

private:
    NewsMap m_news;
};

} // namespace news
