// The in-memory model of the keyword watches: one root that owns every watch, and a node per
// watch with its keywords and item counts. Both are nodes of the news tree's kind, so views
// and item records treat a watch like a channel.
//
// Threads: the interface, database and refresh threads and task workers all reach the model.
// One lock in the root guards its map and, for every watch in it, the keyword list, the keyword
// text and the title; use the accessors below for those once a watch is in a root. The map
// holds shared ownership: a thread that walks the watches takes Snapshot() (or looks a watch up
// by id with Find()), so a watch deleted meanwhile stays alive for it and is merely skipped.
// Never hold the lock while waiting for the database thread.
#pragma once

#include "news/rss_common.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace news {
struct CleanTally;
}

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

    // Locked reads and writes of the fields that the root's lock guards.
    QStringList Keywords() const;
    void SetKeywords(const QStringList& list);
    QString KeywordText() const;
    void SetKeywordText(const QString& text);
    QString Title() const;
    // Changes the list and joins it again, under one hold of the lock. Append answers the
    // number of keywords afterwards.
    int AppendKeywords(const QStringList& list);
    void ReplaceKeywords(const QStringList& list);

    // Clean-up requests run on the database thread, waiting; each answers the number of
    // items removed, or -1 when the request did not complete. maxAge is in days.
    int CleanNewsByCount(int keepCount);
    int CleanNewsByAge(int maxAge);
    // Age first, then count; 0 and nothing asked when both are 0. Only removed items count;
    // -1 only when every request failed. `tally` (when given) also marks any failed request.
    int CleanNews(int keepCount, int maxAge, news::CleanTally* tally = nullptr);

    RSSWatch* parent = nullptr; // the root whose map holds the watch; not owned
    std::atomic<int> readCount{0};  // the refresh thread reads them while the store writes
    std::atomic<int> totalCount{0};
    std::int64_t creationDate = 0; // seconds since 1970
    int id = 0;                    // 0 until the row is inserted; fixed once in a root
    QString keywordText;           // what the store writes as channel_title (guarded)
    QStringList keywords;          // one entry per WatchKeys row, in insertion order (guarded)
    std::atomic<bool> showCounts{true}; // the tree relabels only watches that have it set

private:
    friend class RSSWatch;
    // The root's lock from the moment the root takes the watch in (shared, so a watch held
    // after its root went keeps a sound lock), its own before.
    std::mutex& guard() const { return *m_guard; }
    std::shared_ptr<std::mutex> m_guard = std::make_shared<std::mutex>();
    QString joinLocked();
};

using WatchPtr = std::shared_ptr<WatchChannels>;

class RSSWatch : public news::RSSCommon {
public:
    using WatchMap = std::map<int, WatchPtr>;

    // An empty root (root folder id 0).
    RSSWatch();
    ~RSSWatch() override;

    // A root with root folder id 1 and the tree loaded from Watch.db; null when the load
    // failed (whatever was loaded is discarded with the root).
    static std::unique_ptr<RSSWatch> Create();

    void DeleteAllChannels();
    // Plain pointers for the interface thread, which is the only one that deletes watches'
    // objects' last owners; other threads use Snapshot() or Find().
    WatchChannels* GetFirstChannel() const;
    // The watch after the given one in map order; null at the end or for a watch not in the map.
    WatchChannels* GetNextChannel(const WatchChannels* watch) const;
    // Clean-up of every watch (age first, then count), then the stored counts are rewritten.
    // Only removed items count; -1 only when every request failed. `tally` (when given) also
    // marks any failed request, which the total alone does not show.
    int CleanNews(int keepCount, int maxAge, news::CleanTally* tally = nullptr);

    // Every watch, in map order, each kept alive by the returned list.
    std::vector<WatchPtr> Snapshot() const;
    WatchPtr Find(int id) const;
    std::size_t Count() const;
    // Puts the watch into the map under its id (non-zero) and makes this root its parent; from
    // then on the root's lock guards its keywords. Only for a watch nobody else holds yet.
    void Insert(WatchPtr watch);
    // Takes the watch out of the map; its object lives on while someone holds it.
    WatchPtr Remove(int id);

    // Unlocked access, for the thread that owns the model while nothing else reaches it
    // (loading, tests, the tree fill on the interface thread).
    WatchMap& watchMap() { return watches; }
    const WatchMap& watchMap() const { return watches; }

    WatchMap watches;     // by watch id; the root shares the watches with their users
    int rootFolderId = 0; // the WatchFolder row every watch names as parent

private:
    std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
};

// The root that the tree was last loaded into; null before the first load and after that
// root was destroyed.
RSSWatch* WatchRoot();
void SetWatchRoot(RSSWatch* root);

// The watch with that id in WatchRoot(); null when there is none. FindWatch keeps it alive.
WatchChannels* FindWatchChannel(int id);
WatchPtr FindWatch(int id);

} // namespace watch
