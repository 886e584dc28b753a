// How the watch tree fill reads the keyword-watch store's model: the root's map, the joined
// keywords, the counts, and the flag that says whether a watch's label shows its counts.
#pragma once

#include "watch/views/tree_fill_watch.h"
#include "watch/rss_watch.h"

namespace coreui {

template <>
struct WatchTreeAccess<watch::RSSWatch> {
    template <class Fn>
    static void forEachWatch(watch::RSSWatch& root, Fn&& fn)
    {
        for (auto& entry : root.watches)
            fn(entry.second.get());
    }
    static QString keywordText(watch::WatchChannels& watch) { return watch.JoinKeywords(); }
    static int readCount(const watch::WatchChannels& watch) { return watch.readCount.load(); }
    static int totalCount(const watch::WatchChannels& watch) { return watch.totalCount.load(); }
    static void setFlag(watch::WatchChannels& watch, std::uint8_t flag) { watch.showCounts = flag != 0; }
};

} // namespace coreui
