// The feed refresh: one worker thread per run fetches the feeds of every channel (mode 0), of
// one folder (mode 1) or of one channel (mode 2), stores their new items, caps each channel,
// and tells the tree, the news list and the notice button. The worker never touches a widget:
// it takes the tree's order as channel ids on the UI thread and reaches the views only through
// calls queued there. Each channel's steps run as jobs of the database thread: its claim in the
// tree's order before its feed is asked for, its store as soon as its feed is read (a slow feed
// holds back no other), while the worker takes the next feeds; the growth notice keeps the
// tree's order. A step holds its channel (ChannelClaim) from its claim until the views have run
// its calls, so that no removal or move frees it meanwhile.
// The store steps of the channels that finish close together share one durable commit; the
// views hear of a channel only once its commit is done.
// A stop (the shutdown) ends a run at its next check and cancels the transfers in flight, so
// nothing half-read is stored.
#pragma once

#include "core/running_workers.h"
#include "core/shared_utils.h"
#include "newsviews/feed_prefetcher.h"
#include "newsviews/news_list_sink.h"
#include "platform/messages.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace news {
class FeedChannel;
class RSSChannels;
class RSSFolders;
} // namespace news

namespace watch {
class WatchChannels;
namespace WatchDB {
struct PrematchedWatches;
}
} // namespace watch

namespace newsviews {

enum RefreshMode : int {
    REFRESH_MODE_ALL = 0,
    REFRESH_MODE_FOLDER = 1,
    REFRESH_MODE_CHANNEL = 2,
};

// Results of a channel, a walk and a run: 0 done (also a channel whose store refused its items:
// its sign says so and the walk goes on), 1 the walk stops (stop asked, channel busy), negative
// the fetch's codes (-1 not a feed, -2 no connection, -3 404, -4 time-out).
enum RefreshResult : int {
    REFRESH_DONE = 0,
    REFRESH_STOPPED = 1,
};

// What the main window ("Zemtu2") receives from a run.
enum RefreshMainWindowMessage : std::uint32_t {
    WM_TRAY_ANIMATION_START = 0x0400 + 4, // 1028, posted
    WM_TRAY_ANIMATION_STOP = 0x0400 + 5,  // 1029, posted
    // 1035, sent: wParam the negative result; ours: the payload a RefreshFailure, for the box
    // that names its channel and its cause.
    WM_REFRESH_FAILED = 0x0400 + 11,
    // Ours, posted: how far a run is (payload RefreshProgress); the last one of a run has `ended`.
    WM_REFRESH_PROGRESS = 0x8000 + 1029,
};

// The channel whose refresh failed, and the fetch's HTTP status or client error.
struct RefreshFailure {
    QString channelTitle;
    int detail = 0;
};

struct RefreshProgress {
    std::uint64_t run = 0;
    int done = 0;  // channels the run has finished
    int total = 0; // channels of the run
    QString current; // the channel it takes now; empty at the end
    bool ended = false;
};

// A channel as the walk takes it from the tree: its id and feed address.
struct RefreshChannelRef {
    int id = 0;
    QString feedUrl;
};

// What a run reaches of the views; every call is made on the UI thread.
class RefreshViews {
public:
    virtual ~RefreshViews() = default;
    // The channels under the folder (its subtree, depth first) in the order the tree shows.
    virtual QList<RefreshChannelRef> ChannelsInTreeOrder(news::RSSFolders* folder) = 0;
    // The channel's icon spins from the first call until the second; the run holds the
    // channel from before the first call until after the second.
    virtual void ChannelRefreshStarted(news::RSSChannels* channel) = 0;
    virtual void ChannelRefreshEnded(news::RSSChannels* channel) = 0;
    // WM_UPDATE_NODE_COUNTS.
    virtual void UpdateNodeCounts(news::RSSChannels* channel) = 0;
    // Items of the channel were dropped: the list loads the node again when it shows them.
    virtual void ReloadIfShowing(news::RSSChannels* channel) = 0;
    // The news list; null when there is none.
    virtual NewsListSink* ListSink() = 0;
    // WM_UPDATE_WATCH_COUNTS to the watch tree.
    virtual void UpdateWatchCounts() {}

    // A run's store committed new counts for the channel. The views may gather these (and the
    // reloads, watch counts and list rows of the run) and draw them a few times a second; at
    // once by default.
    virtual void RefreshCountsChanged(news::RSSChannels* channel) { UpdateNodeCounts(channel); }
    // Runs `then` once everything gathered so far is drawn (the run lets its channel go there,
    // so that nothing it gathered names a freed channel); at once by default.
    virtual void AfterGatheredDrawn(std::function<void()> then) { then(); }
    // The run ends: what is gathered is drawn now, so the views show what was committed.
    virtual void DrawGathered() {}
};

// The copies a channel's new items left in the watches, with the watches that hold them: a
// copy names its watch by pointer, and `watches` keeps that watch alive wherever the copies go.
struct WatchCopies {
    news::RSSNewsList copies;
    std::vector<std::shared_ptr<watch::WatchChannels>> watches;
    bool listRows = false; // the copies hold only what the news list's rows take
};

// The keyword watches' step (1039): the new items in, the copies stored in watches out. False
// when the watch store is absent or failed; the refresh then goes on with no copies.
// `matched`, when given, holds the keyword matches of `items`, decided by the walk.
using WatchMatcher = std::function<bool(const news::RSSNewsList& items, const watch::WatchDB::PrematchedWatches* matched,
                                        WatchCopies& out)>;
// The step while the watch store has not come: absent.
bool NoWatchStore(const news::RSSNewsList& items, const watch::WatchDB::PrematchedWatches* matched, WatchCopies& out);
// The step through the watch store (1039); `overflowReminder` (any thread) runs when a watch
// that grew holds more items than the channel limit.
WatchMatcher MakeWatchStep(std::function<void()> overflowReminder);

class CRssAutoUpdataThread : public core::ListedThread, public core::StoppableWorker {
public:
    struct Setup {
        int mode = REFRESH_MODE_ALL;
        news::RSSFolders* root = nullptr;   // the news tree's root (every mode)
        news::RSSFolders* folder = nullptr; // mode 1; mode 0 uses the root
        int channelId = 0;                  // mode 2, with its feed address
        QString channelUrl;
        platform::ReceiverHandle mainWindow;
        // The main window's refresh-all flag and its re-arming of the timer (any thread).
        std::atomic<int>* refreshAllFlag = nullptr;
        std::function<void()> fullRefreshStarted;
        RefreshViews* views = nullptr;
        QPointer<QObject> viewsGuard; // the views' object; calls stop once it is gone
        std::shared_ptr<RefreshNoticeSink> notice;
        WatchMatcher watchMatcher; // default: MakeWatchStep(watchOverflow)
        std::function<void()> watchOverflow;
        FeedPrefetcher::FetchFunction fetch; // default: ParseFeedFromUrl
        std::function<bool()> networkUp;     // default: core::IsNetworkUp
        int fetchThreads = 8;                // feeds fetched ahead of the walk
        int stepsAhead = 6;                  // channels handed to the database thread, not yet done
        // The store steps of the channels that finish within this time, up to this many (a
        // twentieth of a larger run's channels, up to four times this), share one commit.
        std::chrono::milliseconds commitWindow{250};
        int commitWindowChannels = 150;
        // A run of several channels writes the watch copies on a store worker of its own, beside
        // the database thread, each window's copies committed right after its items.
        bool watchCopiesApart = true;
        // Modes 0 and 1: the channels in the tree's order, taken by Start on the UI thread, so
        // the run's first requests never wait for that thread (busy yet at the program's start).
        std::optional<QList<RefreshChannelRef>> channels;
    };

    // Creates the run, lists it among the running refresh threads and starts it. UI thread.
    static std::shared_ptr<CRssAutoUpdataThread> Start(Setup setup);

    explicit CRssAutoUpdataThread(Setup setup);
    ~CRssAutoUpdataThread() override;

    std::uint64_t threadId() const override { return m_threadId.load(); }
    int Mode() const { return m_setup.mode; }
    bool IsFinished() const { return m_finished.load(); }
    // The run's result once it has finished.
    int Result() const { return m_result.load(); }

protected:
    // Cancels the fetches in flight at once, whatever step the walk is at.
    void OnStopRequested() override;

private:
    struct Walk;
    struct ChannelStep;

    void Run();
    int RefreshAll();
    int RefreshFolder(news::RSSFolders* folder);
    int RefreshChannelList(const QList<RefreshChannelRef>& channels, bool allowPrompt);
    // The database thread's two jobs of a channel: the claim (posted before its feed is taken,
    // so its icon spins while the feed is fetched) and the rest of its steps.
    static void ClaimStep(Walk& walk, ChannelStep& step);
    static void StoreStep(Walk& walk, ChannelStep& step);

    bool stopped() const { return StopRequested(); }
    // Walk thread: waits while the store worker is far behind with the watch copies; false when
    // the run was stopped meanwhile.
    bool watchCopiesCaughtUp(const Walk& walk) const;
    bool networkUp() const;
    // Runs the call on the UI thread and waits; false when the views are gone.
    bool onViews(const std::function<void(RefreshViews&)>& call);
    // The run's channels below the folder in the tree's order (the setup's, once).
    QList<RefreshChannelRef> channelsOf(news::RSSFolders* folder);

    Setup m_setup;
    std::atomic<std::uint64_t> m_threadId;
    std::atomic<bool> m_finished{false};
    // The walk's fetcher and steps while it runs: a stop cancels their transfers and ends the
    // steps still queued.
    std::mutex m_fetcherLock;
    FeedPrefetcher* m_fetcher = nullptr;
    std::shared_ptr<Walk> m_walk;
    std::atomic<int> m_result{0};
    // Walk thread: the single channel whose fetch failed.
    RefreshFailure m_failure;
};

// A full run's marker for the main window's flag: only one at a time.
bool TryBeginFullRefresh(std::atomic<int>& flag);

} // namespace newsviews
