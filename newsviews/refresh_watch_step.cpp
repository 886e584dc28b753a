// The refresh's keyword-watch step: the new items of a channel go to the watch store (1039),
// which stores the copies that match a watch's keywords and hands them back with the watches
// that grew; the first watch over the channel limit asks for the tray's purge reminder.
#include "newsviews/rss_auto_updata_thread.h"

#include "core/db_thread.h"
#include "core/settings.h"

#include "watch/rss_watch.h"
#include "watch/watch_operations.h"

#include <algorithm>

namespace newsviews {

WatchMatcher MakeWatchStep(std::function<void()> overflowReminder)
{
    return [overflowReminder](const news::RSSNewsList& items, const watch::WatchDB::PrematchedWatches* matched,
                              WatchCopies& out) {
        watch::WatchAddNewsItemsRecord record;
        record.items = &items;
        record.prematched = matched;
        record.listRows = true; // the refresh only shows its copies
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS, &record) != 1)
            return false; // no watch store
        out.copies = std::move(record.result);
        out.listRows = true;
        out.watches = record.grown;
        // The grown watches by id; the first over the channel limit reminds once.
        auto grown = std::move(record.grown);
        std::sort(grown.begin(), grown.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
        const int limit = core::settings().rss.MAXAMT;
        for (const auto& w : grown) {
            if (limit > 0 && w->totalCount.load() > limit) {
                if (overflowReminder)
                    overflowReminder();
                break;
            }
        }
        return true;
    };
}

} // namespace newsviews
