// The channel and watch purges that the purge sheet's pages and the clear-news dialogs share:
// the scope checks with their error boxes, the progress task, the trees and the news list
// refreshed from the recounted model, the rows written back, and the result box. A purge that
// failed part-way says so with the number that really went.
#pragma once

#include <functional>

namespace news {
class RSSFolders;
}
namespace watch {
class RSSWatch;
}

namespace newsviews {

class CViewRssTree;
class WatchPaneLink;
class CTaskCleanRSSNews;
class CTaskCleanWatchNews;

struct PurgeContext {
    CViewRssTree* newsTree = nullptr; // the channel tree (its selection, labels, the list)
    news::RSSFolders* newsRoot = nullptr;
    WatchPaneLink* watchPane = nullptr;
    watch::RSSWatch* watchRoot = nullptr;
    // Tests and the bench look at the task before it runs (and may run it themselves).
    std::function<void(CTaskCleanRSSNews&)> newsTaskHook;
    std::function<void(CTaskCleanWatchNews&)> watchTaskHook;
    // The podcast tree's clean command, where the podcast frame exists: the scope, the days
    // and count (0 where not asked), and this run's switches (downloaded items too; their
    // files). Answers a PurgeOutcome.
    std::function<int(bool selectedScope, int days, int count, bool withDownloaded, bool deleteFiles)> purgePodcasts;
};

// What a purge ended with.
enum PurgeOutcome : int {
    PURGE_REFUSED = -2,  // a wrong selection: its error box, nothing removed
    PURGE_NOT_RUN = -3,  // the task did not finish: nothing shown
    PURGE_FAILED = -1,   // a request failed: the failure box with what went
    PURGE_DONE = 0,      // the result box
};

// `selectedScope`: the node selected in the matching tree, else everything. `days` and `count`
// are 0 where that condition is not asked for. `removed` (when given) receives what went.
int PurgeChannelNews(const PurgeContext& context, bool selectedScope, int days, int count, int* removed = nullptr);
int PurgeWatchNews(const PurgeContext& context, bool selectedScope, int days, int count, int* removed = nullptr);

// The rows of every channel and folder below (and of) the folder, in one transaction on the
// database thread, with the counts the model holds now.
void WriteBackFolderRows(news::RSSFolders* folder);

} // namespace newsviews
