// The purges of the purge sheet and the clear-news dialogs as progress tasks: old items of the
// news channels or of the keyword watches go by age first, then by the number kept. Each
// carries the number that really went and whether any request failed on the way.
#pragma once

#include "core/task_item.h"
#include "watch/rss_watch.h"

namespace news {
class RSSChannels;
class RSSFolders;
} // namespace news

namespace newsviews {

enum CleanMode : int {
    CLEAN_MODE_ALL = 1,     // every channel, or every watch
    CLEAN_MODE_FOLDER = 2,  // one folder (news) or one watch
    CLEAN_MODE_CHANNEL = 3, // one channel (news only)
};

class CTaskCleanRSSNews : public core::CTaskProgressItem {
public:
    int DoTask() override;

    int count = 0; // items kept per channel, 0: no count rule
    int days = 0;  // age limit, 0: no age rule
    int result = -1; // removed items, -1 when a request failed
    int removed = 0; // what really went, also when a request failed
    bool failed = false;
    int mode = CLEAN_MODE_ALL;
    news::RSSFolders* root = nullptr; // the news tree's root (mode 1)
    news::RSSChannels* channel = nullptr; // mode 3
    news::RSSFolders* folder = nullptr;   // mode 2
};

class CTaskCleanWatchNews : public core::CTaskProgressItem {
public:
    int DoTask() override;

    int count = 0;
    int days = 0;
    int result = -1;
    int removed = 0;
    bool failed = false;
    int mode = CLEAN_MODE_ALL;
    watch::RSSWatch* root = nullptr; // mode 1
    watch::WatchPtr watch;           // mode 2; held, so a delete meanwhile frees nothing under it
};

} // namespace newsviews
