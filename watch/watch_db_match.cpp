// New items of a refresh into the watches whose keywords they hold.
#include "watch/watch_db.h"

#include "watch/rss_watch.h"
#include "watch/watch_keyword_matcher.h"
#include "watch/watch_keyword_rule.h"

namespace watch::WatchDB {

using news::RSSNews;
using news::RSSNewsList;

int AddMatchingNewsList(const RSSNewsList& items, RSSNewsList& result, WatchChannels* shownWatch,
                        std::vector<std::shared_ptr<WatchChannels>>* grown)
{
    try {
        RSSWatch* root = WatchRoot();
        if (!root || items.isEmpty())
            return 1;
        // The watches as they are now; one deleted meanwhile lives on in the snapshot, and its
        // inserts fail or go to rows that its deletion already passed.
        const std::vector<WatchPtr> watches = root->Snapshot();
        std::vector<QStringList> keywords;
        keywords.reserve(watches.size());
        for (const WatchPtr& w : watches)
            keywords.push_back(w->Keywords());
        const WatchItemMatches matches = MatchItemsToWatches(keywords, items);

        for (std::size_t w = 0; w < watches.size(); ++w) {
            const WatchPtr& watch = watches[w];
            bool grew = false;
            for (const ItemMatch& m : matches[w]) {
                const RSSNews& item = items.at(m.item);
                RSSNews copy(item);
                copy.channel = item.channel;
                // One try per matching keyword: a failed insert is tried again with the next.
                for (int attempt = 0; attempt < m.keywords; ++attempt) {
                    int inserted = 0;
                    if (!InsertNews(inserted, &copy, watch->id, item.channel))
                        continue;
                    if (inserted) {
                        copy.watch = shownWatch && shownWatch->id == watch->id ? shownWatch : watch.get();
                        result.append(copy);
                        grew = true;
                    }
                    break;
                }
            }
            if (grew && grown)
                grown->push_back(watch);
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
