// The in-memory model of the keyword watches: one root that owns every watch, and a node per
// watch with its keywords and item counts. Both are nodes of the news tree's kind, so views
// and item records treat a watch like a channel.
#pragma once

#include "news/rss_common.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace watch {

class RSSWatch;

class WatchChannels : public news::RSSCommon {
public:
    WatchChannels();
    ~WatchChannels() override;

    // Joins the keywords with ";" (empty keywords at the start leave no trace), makes the
    // result the title and the keyword text, and hands it back (also through `out`).
    QString JoinKeywords();
    QString JoinKeywords(QString& out);

    // Clean-up requests run on the database thread, waiting; each answers the number of
    // items removed, or -1 when the request did not complete. maxAge is in days.
    int CleanNewsByCount(int keepCount);
    int CleanNewsByAge(int maxAge);
    // Age first, then count; 0 and nothing asked when both are 0.
    int CleanNews(int keepCount, int maxAge);

    RSSWatch* parent = nullptr; // the root whose map holds the watch; not owned
    std::atomic<int> readCount{0};  // the refresh thread reads them while the store writes
    std::atomic<int> totalCount{0};
    std::int64_t creationDate = 0; // seconds since 1970
    int id = 0;                    // 0 until the row is inserted
    QString keywordText;           // what the store writes as channel_title
    QStringList keywords;          // one entry per WatchKeys row, in insertion order
    bool showCounts = true;        // the tree relabels only watches that have it set
};

class RSSWatch : public news::RSSCommon {
public:
    using WatchMap = std::map<int, std::unique_ptr<WatchChannels>>;

    // An empty root (root folder id 0).
    RSSWatch();
    ~RSSWatch() override;

    // A root with root folder id 1 and the tree loaded from Watch.db; null when the load
    // failed (whatever was loaded is discarded with the root).
    static std::unique_ptr<RSSWatch> Create();

    void DeleteAllChannels();
    WatchChannels* GetFirstChannel() const;
    // The watch after the given one in map order; null at the end or for a watch not in the map.
    WatchChannels* GetNextChannel(const WatchChannels* watch) const;
    // Clean-up of every watch (age first, then count), then the stored counts are rewritten.
    int CleanNews(int keepCount, int maxAge);

    WatchMap& watchMap() { return watches; }
    const WatchMap& watchMap() const { return watches; }

    WatchMap watches;     // by watch id; the root owns the watches
    int rootFolderId = 0; // the WatchFolder row every watch names as parent
};

// The root that the tree was last loaded into; null before the first load and after that
// root was destroyed.
RSSWatch* WatchRoot();
void SetWatchRoot(RSSWatch* root);

// The watch with that id in WatchRoot(); null when there is none.
WatchChannels* FindWatchChannel(int id);

} // namespace watch
