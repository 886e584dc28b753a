// New items of a refresh into the watches whose keywords they hold.
#include "watch/watch_db.h"

#include "watch/rss_watch.h"
#include "watch/watch_keyword_matcher.h"
#include "watch/watch_keyword_rule.h"
#include "watch/watch_db_support.h"

#include "core/db_files.h"
#include "news/feed_channel.h"
#include "news/rss_channels.h"
#include "news/store_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace watch::WatchDB {

using news::RSSNews;
using news::RSSNewsList;

namespace {

// A copy waiting for its transaction to commit.
struct PendingCopy {
    news::RSSNews copy;
    WatchChannels* holder = nullptr; // the node the result names
};

// The watches whose counts this program run has read from the store. Reading them again for
// every call walks every item of the watch, since the read count has no index of its own (some
// 40 ms at 15,000 items, for each of three watches and each of 600 channels). Once read, a
// watch's counts stay in step with the store: whatever changes its items sets them (the
// operation itself or its caller), so a call adds the copies it committed.
struct CountedWatches {
    std::mutex mutex;
    std::vector<std::weak_ptr<WatchChannels>> watches;

    bool contains(const WatchPtr& watch)
    {
        std::lock_guard lock(mutex);
        std::erase_if(watches, [](const auto& w) { return w.expired(); });
        return std::any_of(watches.begin(), watches.end(), [&watch](const auto& w) { return w.lock() == watch; });
    }
    void add(const WatchPtr& watch)
    {
        std::lock_guard lock(mutex);
        watches.push_back(watch);
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        watches.clear();
    }
};

CountedWatches& countedWatches()
{
    static CountedWatches counted;
    return counted;
}

} // namespace

void ForgetCountedWatches()
{
    countedWatches().clear();
}

RefreshPrematcher::RefreshPrematcher() = default;
RefreshPrematcher::~RefreshPrematcher() = default;

std::shared_ptr<PrematchedWatches> RefreshPrematcher::Match(const news::FeedItem* first)
{
    RSSWatch* root = WatchRoot();
    if (!root || !first)
        return nullptr;
    auto out = std::make_shared<PrematchedWatches>();
    out->watches = root->Snapshot();
    out->keywords.reserve(out->watches.size());
    for (const WatchPtr& w : out->watches)
        out->keywords.push_back(w->Keywords());
    if (!m_matcher || out->keywords != m_keywords) {
        m_matcher = std::make_unique<WatchesKeywordMatcher>(out->keywords);
        m_keywords = out->keywords;
    }
    out->matches.assign(out->watches.size(), {});
    int index = 0;
    for (const news::FeedItem* item = first; item; item = item->Next(), ++index)
        m_matcher->MatchItem(item->title, item->description, index, out->matches);
    return out;
}

int AddMatchingNewsList(const RSSNewsList& items, RSSNewsList& result, WatchChannels* shownWatch,
                        std::vector<std::shared_ptr<WatchChannels>>* grown, const PrematchedWatches* prematched,
                        bool listRows)
{
    try {
        RSSWatch* root = WatchRoot();
        if (!root || items.isEmpty())
            return 1;
        // The watches as they are now, on the thread that adds and deletes them: one deleted
        // since the walk matched gets no copy (its rows are gone and nothing would purge the
        // copy), and one added, or given other keywords, since is matched here.
        const std::vector<WatchPtr> current = root->Snapshot();
        std::unordered_map<const WatchChannels*, std::size_t> seen;
        if (prematched) {
            for (std::size_t w = 0; w < prematched->watches.size(); ++w)
                seen.emplace(prematched->watches[w].get(), w);
        }
        const std::vector<WatchPtr>& watches = current;
        WatchItemMatches matches(current.size());
        std::vector<std::size_t> unmatched;
        std::vector<QStringList> unmatchedKeywords;
        for (std::size_t w = 0; w < current.size(); ++w) {
            QStringList keywords = current[w]->Keywords();
            const auto it = seen.find(current[w].get());
            if (it != seen.end() && it->second < prematched->matches.size() && it->second < prematched->keywords.size() &&
                prematched->keywords[it->second] == keywords) {
                matches[w] = prematched->matches[it->second];
            } else {
                unmatched.push_back(w);
                unmatchedKeywords.push_back(std::move(keywords));
            }
        }
        if (!unmatched.empty()) {
            WatchItemMatches own = MatchItemsToWatches(unmatchedKeywords, items);
            for (std::size_t u = 0; u < unmatched.size(); ++u)
                matches[unmatched[u]] = std::move(own[u]);
        }
        bool any = false;
        for (const auto& m : matches)
            any = any || !m.empty();
        if (!any)
            return 1;

        // One connection and one transaction for the whole call: the copies, then the counts of
        // the watches that grew, once each, and their rows with those counts, so the stored
        // counts never lag the stored copies. Memory and the result follow only the commit.
        if (!core::FileExists(core::WatchDbPath())) {
            news::store::NoteOpenFailure(core::WatchDbPath());
            return 1; // every insertion fails; the refresh goes on
        }
        SQLiteConnection db;
        news::store::OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        news::store::Transaction tx(db, core::DbFile::Watch);
        // In the refresh's shared transaction the items are rows of the same connection.
        const bool seesStored = SeesStoredNews(db);
        std::vector<PendingCopy> pending;
        struct Counts {
            WatchPtr watch;
            int read = 0;  // copies of the call marked read, then the watch's count
            int total = 0; // copies of the call, then the watch's count
            bool recount = false;
        };
        std::vector<Counts> counts;
        // Which watches hold the links of the matched items, asked once for all watches.
        QSet<QPair<qint64, int>> held;
        bool heldKnown = false;
        if (seesStored) {
            std::vector<qint64> ids;
            std::vector<bool> seenItem(std::size_t(items.size()), false);
            for (const auto& list : matches) {
                for (const ItemMatch& m : list) {
                    if (m.item < 0 || m.item >= items.size() || seenItem[std::size_t(m.item)])
                        continue;
                    seenItem[std::size_t(m.item)] = true;
                    const RSSNews& item = items.at(m.item);
                    if (item.id >= 1 && item.storeKind == news::RSS_STORE_NEWS && !item.link.isEmpty())
                        ids.push_back(item.id);
                }
            }
            try {
                held = HeldStoredLinks(db, ids);
                heldKnown = true;
            } catch (const news::store::Failure&) {
                // A failure that ended the transaction takes every copy of the call with it;
                // any other leaves each watch to ask for itself.
                if (sqlite3_get_autocommit(db.handle()))
                    return 0;
            }
        }
        // In a shared transaction of Watch.db alone (a store worker's, beside the items'), the
        // watches' copies of the matched links are asked once, by link; the copies this call
        // makes join them, as the lookup would find them.
        QSet<QPair<QByteArray, int>> heldLinks;
        bool heldLinksKnown = false;
        CopyTextCache copyTexts(items);
        std::vector<QByteArray> linkBytes; // each matched item's link as stored, by its index
        if (!seesStored && db.isShared()) {
            QList<QByteArray> links;
            links.reserve(items.size());
            linkBytes.resize(std::size_t(items.size()));
            for (const auto& list : matches) {
                for (const ItemMatch& m : list) {
                    if (m.item < 0 || m.item >= items.size() || !linkBytes[std::size_t(m.item)].isNull() ||
                        items.at(m.item).link.isEmpty())
                        continue;
                    // The record's own bytes where it keeps UTF-8: the items outlive the call.
                    const news::ItemText& link = items.at(m.item).link;
                    const char* bytes = nullptr;
                    qsizetype size = 0;
                    linkBytes[std::size_t(m.item)] =
                        link.utf8(bytes, size) ? QByteArray::fromRawData(bytes, size) : link.toUtf8();
                    links.append(linkBytes[std::size_t(m.item)]);
                }
            }
            try {
                heldLinks = HeldLinks(db, links);
                heldLinksKnown = true;
            } catch (const news::store::Failure&) {
                if (sqlite3_get_autocommit(db.handle()))
                    return 0;
            }
        }
        std::size_t matchCount = 0;
        for (const auto& list : matches)
            matchCount += list.size();
        pending.reserve(matchCount);
        std::vector<int> copied(std::size_t(items.size()), 0); // item index -> copy id, 0: none yet
        for (std::size_t w = 0; w < watches.size(); ++w) {
            const WatchPtr& watch = watches[w];
            Counts added{watch};
            // In the shared transaction the matching items of one channel are copied from their
            // stored rows in one statement; what that leaves is written one by one below.
            std::fill(copied.begin(), copied.end(), 0);
            if (seesStored && watch->id >= 1) {
                std::vector<const RSSNews*> batch;
                std::vector<int> at;
                const news::RSSChannels* channel = nullptr;
                bool oneChannel = true;
                for (const ItemMatch& m : matches[w]) {
                    if (m.item < 0 || m.item >= items.size())
                        continue;
                    const RSSNews& item = items.at(m.item);
                    if (item.link.isEmpty() || !item.channel)
                        continue;
                    oneChannel = oneChannel && (!channel || channel == item.channel);
                    channel = item.channel;
                    batch.push_back(&item);
                    at.push_back(m.item);
                }
                if (oneChannel && !batch.empty()) {
                    try {
                        const std::vector<int> ids = CopyStoredNewsRows(db, batch, watch->id, channel->title, heldKnown ? &held : nullptr);
                        for (std::size_t i = 0; i < ids.size(); ++i) {
                            if (ids[i] > 0 && copied[std::size_t(at[i])] == 0)
                                copied[std::size_t(at[i])] = ids[i];
                        }
                    } catch (const news::store::Failure&) {
                        // A failure that ended the transaction takes every copy of the call with it;
                        // any other leaves the items to the one-by-one writes.
                        if (sqlite3_get_autocommit(db.handle()))
                            return 0;
                    }
                }
            }
            // Beside the items' transaction the watch's new copies go in a few dozen to a
            // statement; what that leaves is written one by one below.
            if (heldLinksKnown && watch->id >= 1) {
                std::vector<const RSSNews*> batch;
                std::vector<int> at;
                QSet<QByteArray> queued;
                for (const ItemMatch& m : matches[w]) {
                    if (m.item < 0 || m.item >= items.size() || items.at(m.item).link.isEmpty() || !items.at(m.item).channel)
                        continue;
                    const QByteArray& link = linkBytes[std::size_t(m.item)];
                    if (heldLinks.contains({link, watch->id}) || queued.contains(link))
                        continue; // already in this watch, or its first item goes in
                    queued.insert(link);
                    batch.push_back(&items.at(m.item));
                    at.push_back(m.item);
                }
                try {
                    const std::vector<int> ids = InsertSharedWatchNewsRows(db, batch, watch->id, &copyTexts);
                    for (std::size_t i = 0; i < ids.size(); ++i) {
                        if (ids[i] > 0) {
                            if (copied[std::size_t(at[i])] == 0)
                                copied[std::size_t(at[i])] = ids[i];
                            heldLinks.insert({linkBytes[std::size_t(at[i])], watch->id});
                        }
                    }
                } catch (const news::store::PartialBatch&) {
                    // Rows nothing names would stay: the call's copies all go back with its
                    // savepoint, and its items stay marked for the next refresh's catch-up.
                    return 0;
                } catch (const news::store::Failure&) {
                    if (sqlite3_get_autocommit(db.handle()))
                        return 0;
                }
            }
            for (const ItemMatch& m : matches[w]) {
                if (m.item < 0 || m.item >= items.size())
                    continue;
                const RSSNews& item = items.at(m.item);
                // The checks of a single insertion: without them every try fails alike.
                if (watch->id < 1 || item.link.isEmpty() || !item.channel)
                    continue;
                // One try per matching keyword: a failed insert is tried again with the next.
                for (int attempt = 0; attempt < m.keywords; ++attempt) {
                    try {
                        int id = copied[std::size_t(m.item)];
                        if (id == 0) {
                            if (heldLinksKnown ? heldLinks.contains({linkBytes[std::size_t(m.item)], watch->id})
                                               : LinkStoredIn(db, watch->id, item.link))
                                break; // already in this watch
                            id = InsertWatchNewsRow(db, item, watch->id, item.channel->id, item.channel->title);
                            if (heldLinksKnown)
                                heldLinks.insert({linkBytes[std::size_t(m.item)], watch->id});
                        }
                        RSSNews copy = listRows ? RSSNews::ListRowOf(item) : RSSNews(item);
                        copy.channel = item.channel;
                        copy.id = id;
                        copy.storeKind = news::RSS_STORE_WATCH;
                        copy.watch = watch.get();
                        added.read += copy.isRead ? 1 : 0;
                        added.total += 1;
                        pending.push_back({std::move(copy), shownWatch && shownWatch->id == watch->id ? shownWatch : watch.get()});
                        break;
                    } catch (const news::store::Failure&) {
                        // A failure that ended the transaction takes every copy of the call with it.
                        if (sqlite3_get_autocommit(db.handle()))
                            return 0;
                    }
                }
            }
            if (added.total > 0)
                counts.push_back(added);
        }
        if (pending.empty())
            return 1; // nothing stored: the transaction rolls back empty
        // The row write takes the counts from the node: they go in now and back unless the
        // commit succeeds.
        struct Restore {
            std::vector<Counts> old;
            bool committed = false;
            ~Restore()
            {
                for (const Counts& o : old) {
                    if (!committed) {
                        o.watch->readCount = o.read;
                        o.watch->totalCount = o.total;
                    }
                }
            }
        } restore;
        restore.old.reserve(counts.size());
        for (Counts& c : counts) {
            restore.old.push_back({c.watch, c.watch->readCount.load(), c.watch->totalCount.load()});
            c.recount = !countedWatches().contains(c.watch);
            if (c.recount) {
                if (!CountChannelNews(c.watch.get(), db, c.read, c.total))
                    return 0;
            } else {
                c.read += restore.old.back().read;
                c.total += restore.old.back().total;
            }
            c.watch->readCount = c.read;
            c.watch->totalCount = c.total;
            if (!UpdateWatchRow(c.watch.get(), db))
                return 0;
        }
        if (!tx.TryCommit())
            return 0;
        restore.committed = true;
        for (const Counts& c : counts) {
            if (c.recount)
                countedWatches().add(c.watch);
        }

        if (grown) {
            for (const Counts& c : counts)
                grown->push_back(c.watch);
        }
        result.reserve(result.size() + qsizetype(pending.size()));
        for (PendingCopy& p : pending) {
            p.copy.watch = p.holder;
            result.append(std::move(p.copy));
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

namespace {

int addMatching(RSSNews* item, WatchChannels* shownWatch, int* storedFlag, qint64 length, const char* bytes,
                const QString& fileType, bool withFiles)
{
    if (!item || item->link.isEmpty())
        return 0; // "news item is null!", "news HTML URL is null"
    RSSWatch* root = WatchRoot();
    if (!root)
        return 1;
    for (const WatchPtr& watch : root->Snapshot()) {
        for (const QString& keyword : watch->Keywords()) {
            if (!WatchRuleMatches(keyword, *item))
                continue;
            int inserted = 0;
            if (!InsertNews(inserted, item, watch->id, item->channel))
                return 0; // "insert watch news failed"
            if (!inserted)
                break; // already there; every further keyword finds the same
            if (shownWatch && shownWatch->id == watch->id)
                item->watch = shownWatch;
            // The copy has committed before its page goes in.
            if (withFiles && !StoreFile(length, item->id, bytes, fileType))
                return 0; // "insert watch file failed"
            if (storedFlag)
                *storedFlag = 1;
            break;
        }
    }
    return 1;
}

} // namespace

int AddMatchingNews(RSSNews* item, WatchChannels* shownWatch, int* storedFlag)
{
    return addMatching(item, shownWatch, storedFlag, 0, nullptr, QString(), false);
}

int AddMatchingNewsWithFiles(RSSNews* item, WatchChannels* shownWatch, qint64 length, const char* bytes,
                             const QString& fileType, int* storedFlag)
{
    return addMatching(item, shownWatch, storedFlag, length, bytes, fileType, true);
}

} // namespace watch::WatchDB
