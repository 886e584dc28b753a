#include "newsviews/rss_auto_updata_thread.h"

#include "core/db_thread.h"
#include "core/sqlite_connection.h"
#include "core/store_worker.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/feed_validators.h"
#include "news/filter_controller.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_db_add_items.h"
#include "news/rss_folders.h"
#include "news/store_support.h"
#include "ui/ui_thread.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <pthread.h>
#include <thread>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

std::atomic<std::uint64_t> g_nextRunId{1};

constexpr auto kPoll = std::chrono::milliseconds(50);
// How long a stopped walk waits for its queued steps to let their channels go.
constexpr auto kStoppedDrain = std::chrono::seconds(2);
constexpr auto kNoBound = std::chrono::hours(24 * 365);

// The channel's hold and its icon end together on the UI thread, after every call its step
// queued there, which still name the channel: until then no removal or move can free it. The
// hold also ends when the call is dropped unrun (the application going); `after` runs once the
// channel is let go.
void releaseLater(newsviews::RefreshViews* views, const QPointer<QObject>& guard, news::RSSChannels* channel,
                  std::function<void()> after = {})
{
    // Made in place: a copied temporary would let the channel go as it is destroyed.
    struct Hold {
        explicit Hold(news::RSSChannels* held) : channel(held) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { channel->updating.ReleaseRefresh(); }
        news::RSSChannels* channel;
    };
    auto hold = std::make_shared<Hold>(channel);
    QCoreApplication* app = QCoreApplication::instance();
    if (!views || !app) {
        hold.reset();
        if (after)
            after();
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [views, guard, channel, hold = std::move(hold), after = std::move(after)]() mutable {
            auto letGo = [hold = std::move(hold), after = std::move(after)]() mutable {
                hold.reset();
                if (after)
                    after();
            };
            if (!guard)
                return letGo();
            views->ChannelRefreshEnded(channel);
            // The channel stays held until what the views gathered of it is drawn.
            views->AfterGatheredDrawn(std::move(letGo));
        },
        Qt::QueuedConnection);
}

// The copies whose watch is still in the watch root: a watch deleted since its copies were
// stored took them with its rows. The copies' watches are held, so no address is reused.
news::RSSNewsList liveCopies(const WatchCopies& copies)
{
    news::RSSNewsList live;
    live.reserve(copies.copies.size());
    for (const news::RSSNews& copy : copies.copies) {
        if (copy.watch && watch::FindWatchChannel(copy.watch->id) == copy.watch)
            live.append(copy);
    }
    return live;
}

// What the news list's new rows take of stored items (the title, source, time, flags and the
// node they belong to): a commit window holds its calls to the views until it commits, and
// would otherwise hold every item's description, link and extras that long.
news::RSSNewsList listRowsOf(const news::RSSNewsList& items)
{
    news::RSSNewsList rows;
    rows.reserve(items.size());
    for (const news::RSSNews& item : items) {
        news::RSSNews& row = rows.emplace_back(news::RSSNews::ListRowOf(item));
        row.key = item.key;
    }
    return rows;
}

WatchCopies listRowsOf(const WatchCopies& copies)
{
    if (copies.listRows)
        return copies; // shared, not made again
    return {listRowsOf(copies.copies), copies.watches, true};
}

} // namespace

// What a walk shares with the steps it queues on the database thread. A step holds this, never
// the run: a stopped walk may end before a step that waits behind a held database thread.
struct CRssAutoUpdataThread::Walk : std::enable_shared_from_this<Walk> {
    news::RSSFolders* root = nullptr;
    RefreshViews* views = nullptr;
    QPointer<QObject> viewsGuard;
    std::shared_ptr<RefreshNoticeSink> notice;
    WatchMatcher watchMatcher;
    // Each feed's keyword matches, by its index, made on its fetcher's thread with the records'
    // texts (not on the database thread, nor one after another on the walk's); each is taken
    // by its step once the feed is handed over.
    std::shared_ptr<std::vector<std::shared_ptr<watch::WatchDB::PrematchedWatches>>> prematched;
    // The filter's summary of each fetched feed, made by its fetcher, by the feed's place.
    std::shared_ptr<std::vector<std::unique_ptr<news::FilterChannelInfo>>> summaries;
    std::atomic<bool> stop{false};
    // Set by the first step that ends the walk (busy channel, failed store, stop): no later
    // step does anything.
    std::atomic<int> ended{0};
    // Set by a step that stored items and did not match them with the watches.
    std::atomic<bool> unmatched{false};

    // The progress the main window shows: channels done of all, the one being taken.
    platform::ReceiverHandle mainWindow;
    std::uint64_t run = 0;
    int total = 0;
    std::atomic<int> finished{0};
    void postProgress(const QString& current) const
    {
        auto p = std::make_shared<RefreshProgress>(RefreshProgress{run, finished.load(), total, current, false});
        mainWindow.post(WM_REFRESH_PROGRESS, 0, 0, p);
    }

    // The channels that grew, told as one notice in the tree's order when the walk ends; a step
    // that comes after that (a stopped walk that did not wait for it) tells its own.
    std::mutex grownLock;
    std::vector<std::pair<int, RefreshNoticeSink::ChannelGrowth>> grown; // by the channel's place
    bool gathering = true;
    void channelGrew(int place, const QString& title, int count)
    {
        {
            std::lock_guard lock(grownLock);
            if (gathering) {
                grown.push_back({place, {title, count}});
                return;
            }
        }
        if (notice)
            notice->PostNewsUpdated(title, count);
    }
    void tellGrown()
    {
        QList<RefreshNoticeSink::ChannelGrowth> channels;
        {
            std::lock_guard lock(grownLock);
            gathering = false;
            std::stable_sort(grown.begin(), grown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [place, growth] : grown)
                channels.append(std::move(growth));
            grown.clear();
        }
        if (!notice || channels.isEmpty())
            return;
        if (channels.size() == 1)
            notice->PostNewsUpdated(channels.first().title, channels.first().count);
        else
            notice->PostNewsSummary(channels);
    }

    // The validators of the feeds this walk stored, where they differ from those kept: written
    // in one commit behind every step, and only for the channels still in the tree.
    std::mutex validatorsLock;
    QList<news::StoredFeedValidators> validators;
    void keepValidators(news::StoredFeedValidators row)
    {
        std::lock_guard lock(validatorsLock);
        validators.append(std::move(row));
    }
    void saveValidators()
    {
        QList<news::StoredFeedValidators> rows;
        {
            std::lock_guard lock(validatorsLock);
            rows.swap(validators);
        }
        rows.removeIf([this](const news::StoredFeedValidators& row) { return !root || !root->FindChannel(row.channelId); });
        news::RSSDB::SaveFeedValidators(rows);
        QList<news::StoredFeedFailure> failed;
        {
            std::lock_guard lock(validatorsLock);
            failed.swap(failures);
        }
        failed.removeIf([this](const news::StoredFeedFailure& row) { return !root || !root->FindChannel(row.channelId); });
        news::RSSDB::SaveFeedFailures(failed);
    }
    // The channels whose last read changed between failed and read, for the sign after a restart.
    QList<news::StoredFeedFailure> failures;
    void keepFailure(news::StoredFeedFailure row)
    {
        std::lock_guard lock(validatorsLock);
        failures.append(row);
    }

    // The parsed feeds the steps are done with, freed by the walk's thread: their items were
    // allocated there, and freeing them costs the database thread time it has none of to spare.
    std::mutex usedLock;
    std::vector<std::unique_ptr<news::FeedChannel>> used;
    void discard(std::unique_ptr<news::FeedChannel> feed)
    {
        if (!feed)
            return;
        std::lock_guard lock(usedLock);
        used.push_back(std::move(feed));
    }
    // So are the stored items the watch worker matched: it holds the last of them, and their
    // texts would otherwise be freed on the thread whose copies end the run.
    std::vector<news::RSSNewsList> usedItems;
    void discard(news::RSSNewsList items)
    {
        std::lock_guard lock(usedLock);
        usedItems.push_back(std::move(items));
    }
    void freeUsed()
    {
        std::vector<std::unique_ptr<news::FeedChannel>> feeds;
        std::vector<news::RSSNewsList> items;
        {
            std::lock_guard lock(usedLock);
            feeds.swap(used);
            items.swap(usedItems);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0; // jobs queued and not yet done
    int storesInFlight = 0; // of them, the store steps

    bool stopped() const { return stop.load(); }
    void end(int result)
    {
        int none = 0;
        ended.compare_exchange_strong(none, result);
    }
    void begin(bool store = false)
    {
        std::lock_guard lock(mutex);
        ++inFlight;
        storesInFlight += store;
    }
    void done(bool store = false)
    {
        {
            std::lock_guard lock(mutex);
            --inFlight;
            storesInFlight -= store;
        }
        changed.notify_all();
    }
    // Waits until fewer than `limit` jobs (or store steps) are in flight; false when the
    // database thread is gone or the time ran out first.
    bool waitBelow(int limit, std::chrono::steady_clock::duration timeout = kNoBound, bool stores = false)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex);
        while ((stores ? storesInFlight : inFlight) >= limit) {
            if (std::chrono::steady_clock::now() > deadline || !CDbThread::IsRunning())
                return false;
            changed.wait_for(lock, kPoll);
        }
        return true;
    }
    int stepsInFlight()
    {
        std::lock_guard lock(mutex);
        return inFlight;
    }

    // The store steps of the channels that finish within a window share one commit (one set of
    // syncs): a refresh of 600 channels makes four commits, not one or more a channel. Each
    // commit's syncs and journal cost the database thread and the watch worker some 3 ms beside
    // its pages; wider windows hold the dirty pages of all their channels in memory until they
    // commit. A kill loses at most the last window, whose feeds the next refresh reads.
    std::chrono::milliseconds commitWindow{250};
    int commitWindowChannels = 150;
    // The open commit window (database thread only). What its steps tell the views, the notice
    // and the preloads waits for its commit: the views show only committed items. A failed
    // commit puts the channels' and watches' counts back as they were and ends the walk; the
    // channels are let go either way.
    struct Window {
        core::SharedTransaction tx;
        std::chrono::steady_clock::time_point opened;
        int channels = 0;
        std::vector<std::function<void(RefreshViews&)>> calls;
        std::vector<std::function<void()>> committed;
        std::vector<std::function<void()>> undo;
        struct Release {
            news::RSSChannels* channel;
            std::function<void()> after;
        };
        std::vector<Release> releases;
    };
    std::unique_ptr<Window> window;

    // Database thread, at a store step's start: the window it joins (none when RSS.db cannot be
    // had; its steps then commit one by one, as the store does outside a refresh).
    void joinWindow()
    {
        if (window)
            return;
        auto w = std::make_unique<Window>();
        if (!news::store::BeginSharedStores(w->tx, /*withWatch*/ !watchWorker))
            return;
        w->opened = std::chrono::steady_clock::now();
        // The watches' counts as committed, for a commit that fails.
        if (!watchWorker)
            keepWatchCounts(w->undo);
        window = std::move(w);
        CDbThread::SetPendingCommit([self = shared_from_this()] { self->closeWindow(); },
                                    window->opened + commitWindow);
    }
    // Database thread, after a store step: the window commits when full or lost (a statement's
    // I/O error ends the whole transaction), else at its deadline or before any other job.
    void stepEnded()
    {
        if (!window)
            return;
        ++window->channels;
        if (window->channels >= commitWindowChannels || window->tx.Lost() ||
            std::chrono::steady_clock::now() - window->opened >= commitWindow)
            CDbThread::RunPendingCommit();
    }
    static void keepWatchCounts(std::vector<std::function<void()>>& undo)
    {
        if (watch::RSSWatch* watchRoot = watch::WatchRoot()) {
            for (const auto& wp : watchRoot->Snapshot()) {
                undo.push_back([wp, read = wp->readCount.load(), total = wp->totalCount.load()] {
                    wp->readCount = read;
                    wp->totalCount = total;
                });
            }
            undo.push_back([] { watch::WatchDB::ForgetCountedWatches(); });
        }
    }
    void closeWindow()
    {
        std::unique_ptr<Window> w = std::move(window);
        if (!w)
            return;
        const bool committed = w->tx.Commit();
        // The copies of the window's items commit after them, or go back with them.
        if (watchWorker)
            watchWorker->Post([self = shared_from_this(), committed] { self->endWatchWindow(committed); });
        if (committed) {
            for (auto& c : w->committed)
                c();
            onViewsLater(std::move(w->calls));
        } else {
            for (auto it = w->undo.rbegin(); it != w->undo.rend(); ++it)
                (*it)();
            end(REFRESH_STOPPED);
        }
        for (auto& r : w->releases)
            releaseLater(views, viewsGuard, r.channel, committed ? std::move(r.after) : std::function<void()>());
    }
    // A store step's call to the views, its release and what follows its commit.
    void viewsAfterCommit(std::function<void(RefreshViews&)> call)
    {
        if (window)
            window->calls.push_back(std::move(call));
        else
            onViewsLater(std::move(call));
    }
    void releaseAfterCommit(news::RSSChannels* channel, std::function<void()> after)
    {
        if (window)
            window->releases.push_back({channel, std::move(after)});
        else
            releaseLater(views, viewsGuard, channel, std::move(after));
    }
    void afterCommit(std::function<void()> call)
    {
        if (window)
            window->committed.push_back(std::move(call));
        else
            call();
    }
    void undoUnlessCommitted(std::function<void()> undo)
    {
        if (window)
            window->undo.push_back(std::move(undo));
    }

    // The watch copies of the store steps, on a store worker beside the database thread (null:
    // each step makes its copies in place, in its window). The worker's transaction holds the
    // copies of one window of the database thread and ends with it: committed once the window's
    // items are, rolled back with them. The views hear of the copies after their commit, and
    // the channel is let go after that. A kill between the two commits leaves items without
    // copies, which the next refresh's catch-up copies (BeginRefreshStores); so does a call
    // that fails, which takes the window's copies back with it (its calls have no savepoints).
    std::shared_ptr<core::StoreWorker> watchWorker;
    struct WatchWindow {
        core::SharedTransaction tx;
        std::vector<std::function<void(RefreshViews&)>> calls;
        std::vector<std::function<void()>> undo;
        struct Release {
            news::RSSChannels* channel;
            std::function<void()> itemsAfter;  // once the items are committed
            std::function<void()> copiesAfter; // once the copies are too
        };
        std::vector<Release> releases;
    };
    std::unique_ptr<WatchWindow> watchWindow; // the worker's thread only

    // Database thread, at the end of a store step that stored items: their copies are the
    // worker's, and so is the channel's release.
    void postWatchCopies(news::RSSChannels* channel, news::RSSNewsList items,
                         std::shared_ptr<watch::WatchDB::PrematchedWatches> prematched,
                         std::shared_ptr<platform::ReceiverHandle> preloadReceiver, bool preload)
    {
        const bool windowed = window != nullptr;
        std::function<void()> itemsAfter;
        if (preload) {
            itemsAfter = [items, preloadReceiver] {
                for (const news::RSSNews& item : items)
                    std::make_shared<news::RSSPreloadDownTask>(item, *preloadReceiver)->Post();
            };
        }
        const bool posted = watchWorker->Post([self = shared_from_this(), channel, items = std::move(items),
                                               prematched = std::move(prematched), preloadReceiver, preload, windowed,
                                               itemsAfter]() mutable {
            self->makeWatchCopies(channel, items, prematched.get(), preloadReceiver, preload, windowed, std::move(itemsAfter));
            self->discard(std::move(items));
        });
        if (!posted) {
            unmatched.store(true);
            releaseAfterCommit(channel, std::move(itemsAfter));
        }
    }
    // The worker's thread: one channel's copies.
    void makeWatchCopies(news::RSSChannels* channel, const news::RSSNewsList& items,
                         const watch::WatchDB::PrematchedWatches* prematched,
                         const std::shared_ptr<platform::ReceiverHandle>& preloadReceiver, bool preload, bool windowed,
                         std::function<void()> itemsAfter)
    {
        // A step of a window lets its channel go only behind the window's end, stopped or not:
        // the window's calls to the views, which name the channel, come first.
        if (windowed)
            joinWatchWindow();
        WatchCopies copies;
        bool made = false;
        if (!stopped() && ended.load() <= 0)
            made = watchMatcher && watchMatcher(items, prematched, copies);
        // Stored items without their copies stay marked for the next refresh.
        if (!made)
            unmatched.store(true);
        std::vector<std::function<void(RefreshViews&)>> calls;
        std::function<void()> copiesAfter;
        if (made) {
            calls.push_back([](RefreshViews& views) { views.UpdateWatchCounts(); });
            calls.push_back([rows = listRowsOf(copies)](RefreshViews& views) {
                if (NewsListSink* list = views.ListSink())
                    list->RefreshItemsAdded(liveCopies(rows), true);
            });
            if (preload && !copies.copies.isEmpty()) {
                copiesAfter = [copies = std::move(copies), preloadReceiver] {
                    for (const news::RSSNews& copy : liveCopies(copies))
                        std::make_shared<news::WatchPreloadDownTask>(copy.id, *preloadReceiver)->Post();
                };
            }
        }
        if (windowed && watchWindow) {
            for (auto& call : calls)
                watchWindow->calls.push_back(std::move(call));
            watchWindow->releases.push_back({channel, std::move(itemsAfter), std::move(copiesAfter)});
            return;
        }
        // Outside a window the items committed already, and so did the copies.
        for (auto& call : calls)
            onViewsLater(std::move(call));
        releaseLater(views, viewsGuard, channel, both(std::move(itemsAfter), std::move(copiesAfter)));
    }
    static std::function<void()> both(std::function<void()> first, std::function<void()> second)
    {
        if (!second)
            return first;
        if (!first)
            return second;
        return [first = std::move(first), second = std::move(second)] {
            first();
            second();
        };
    }
    // The worker's thread: the window's copies share one transaction of Watch.db (none when it
    // cannot be begun: each call then commits its own).
    void joinWatchWindow()
    {
        if (watchWindow)
            return;
        auto w = std::make_unique<WatchWindow>();
        keepWatchCounts(w->undo);
        if (news::store::BeginSharedWatchStore(w->tx))
            core::StoreWorker::SetHoldingOpen(true);
        watchWindow = std::move(w);
    }
    // The worker's thread, behind the window's copies: the database thread's window has ended.
    void endWatchWindow(bool itemsCommitted)
    {
        std::unique_ptr<WatchWindow> w = std::move(watchWindow);
        if (!w)
            return;
        // Copies made without the window's transaction committed one call at a time.
        bool committed = true;
        if (w->tx.isOpen()) {
            if (itemsCommitted) {
                committed = w->tx.Commit();
            } else {
                w->tx.Rollback();
                committed = false;
            }
        }
        core::StoreWorker::SetHoldingOpen(false);
        if (committed) {
            onViewsLater(std::move(w->calls));
        } else {
            for (auto it = w->undo.rbegin(); it != w->undo.rend(); ++it)
                (*it)();
            if (itemsCommitted)
                unmatched.store(true);
        }
        for (auto& r : w->releases) {
            releaseLater(views, viewsGuard, r.channel,
                         both(itemsCommitted ? std::move(r.itemsAfter) : std::function<void()>(),
                              committed ? std::move(r.copiesAfter) : std::function<void()>()));
        }
    }

    // Queued to the UI thread behind every earlier call of the walk, from whichever thread: the
    // views see the calls in the order made. Skipped there once the views are gone.
    void onViewsLater(std::function<void(RefreshViews&)> call)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!views || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [views = views, guard = viewsGuard, call = std::move(call)] {
                if (guard)
                    call(*views);
            },
            Qt::QueuedConnection);
    }
    // A window's calls in one event, in their order: a post for each call of each channel cost
    // the database thread about as much as some of its inserts.
    void onViewsLater(std::vector<std::function<void(RefreshViews&)>> calls)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (calls.empty() || !views || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [views = views, guard = viewsGuard, calls = std::move(calls)] {
                for (const auto& call : calls) {
                    if (!guard)
                        return;
                    call(*views);
                }
            },
            Qt::QueuedConnection);
    }
};

// One channel of the walk, from its claim to its release.
struct CRssAutoUpdataThread::ChannelStep {
    int index = 0; // in the tree's order
    RefreshChannelRef ref;
    bool allowPrompt = false;
    // The channel's validators as the walk found them kept (channel id 0: none).
    news::StoredFeedValidators kept;
    // Set by the claim.
    news::RSSChannels* channel = nullptr;
    QString title;
    bool busy = false;
    int previousTotal = 0;
    int preload = 0;
    // Set by the walk before the rest is queued.
    bool taken = false; // false: the walk stopped while the feed was awaited
    int fetched = -1;
    std::unique_ptr<news::FeedChannel> feed;
    // The watches each parsed item matches, by its place in the feed; null: none decided.
    std::shared_ptr<watch::WatchDB::PrematchedWatches> prematched;
    // The filter's summary of the feed as read; null: made by the store step.
    std::unique_ptr<news::FilterChannelInfo> summary;
    // The step's result, and a failed fetch's HTTP status or client error.
    int result = REFRESH_DONE;
    int detail = 0;
};

bool NoWatchStore(const news::RSSNewsList&, const watch::WatchDB::PrematchedWatches*, WatchCopies&)
{
    return false;
}

bool TryBeginFullRefresh(std::atomic<int>& flag)
{
    int expected = 0;
    return flag.compare_exchange_strong(expected, 1);
}

std::shared_ptr<CRssAutoUpdataThread> CRssAutoUpdataThread::Start(Setup setup)
{
    if (!setup.channels && setup.views && setup.viewsGuard && platform::isUiThread()) {
        if (setup.mode == REFRESH_MODE_ALL)
            setup.channels = setup.views->ChannelsInTreeOrder(setup.root);
        else if (setup.mode == REFRESH_MODE_FOLDER && setup.folder)
            setup.channels = setup.views->ChannelsInTreeOrder(setup.folder);
    }
    auto run = std::make_shared<CRssAutoUpdataThread>(std::move(setup));
    {
        core::RunningThreadList& list = core::RefreshThreads();
        std::lock_guard lock(list.lock);
        list.threads.push_back(run);
    }
    // The run owns itself while its thread lives, and goes when it ends.
    std::thread([run] {
        pthread_setname_np(pthread_self(), "refresh-walk");
        run->Run();
    }).detach();
    return run;
}

CRssAutoUpdataThread::CRssAutoUpdataThread(Setup setup) : m_setup(std::move(setup)), m_threadId(g_nextRunId++)
{
    if (!m_setup.watchMatcher)
        m_setup.watchMatcher = MakeWatchStep(m_setup.watchOverflow);
    if (!m_setup.fetch)
        m_setup.fetch = FeedPrefetcher::DefaultFetch();
}

CRssAutoUpdataThread::~CRssAutoUpdataThread() = default;

void CRssAutoUpdataThread::OnStopRequested()
{
    std::lock_guard lock(m_fetcherLock);
    if (m_fetcher)
        m_fetcher->Stop();
    if (m_walk)
        m_walk->stop.store(true);
}

bool CRssAutoUpdataThread::networkUp() const
{
    // LAN, then WAN.
    const auto test = m_setup.networkUp ? m_setup.networkUp : [] { return core::IsNetworkUp(); };
    return test() || test();
}

bool CRssAutoUpdataThread::onViews(const std::function<void(RefreshViews&)>& call)
{
    if (!m_setup.views)
        return false;
    bool ran = false;
    coreui::runOnUiThread([&] {
        if (!m_setup.viewsGuard)
            return;
        call(*m_setup.views);
        ran = true;
    });
    return ran;
}

void CRssAutoUpdataThread::Run()
{
    // 1.
    m_setup.mainWindow.post(WM_TRAY_ANIMATION_START);

    // 2.
    int result = REFRESH_DONE;
    switch (m_setup.mode) {
    case REFRESH_MODE_ALL:
        RefreshAll(); // not reported
        break;
    case REFRESH_MODE_FOLDER:
        result = RefreshFolder(m_setup.folder);
        break;
    case REFRESH_MODE_CHANNEL:
        result = RefreshChannelList({RefreshChannelRef{m_setup.channelId, m_setup.channelUrl}}, true);
        break;
    default:
        break;
    }

    // 3.
    m_setup.mainWindow.post(WM_TRAY_ANIMATION_STOP);
    auto progressEnd = std::make_shared<RefreshProgress>();
    progressEnd->run = m_threadId.load();
    progressEnd->ended = true;
    m_setup.mainWindow.post(WM_REFRESH_PROGRESS, 0, 0, progressEnd);
    if (result < 0 && m_setup.mode != REFRESH_MODE_ALL)
        m_setup.mainWindow.send(WM_REFRESH_FAILED, static_cast<platform::WParam>(static_cast<std::intptr_t>(result)), 0,
                                std::make_shared<RefreshFailure>(m_failure));
    m_result.store(result);

    // 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core::RemoveRefreshThread(*this);
    m_threadId.store(0);
    m_finished.store(true);
}

QList<RefreshChannelRef> CRssAutoUpdataThread::channelsOf(news::RSSFolders* folder)
{
    // Taken by Start on the UI thread, or asked of the views now.
    QList<RefreshChannelRef> channels;
    if (m_setup.channels)
        channels = std::move(*m_setup.channels);
    else
        onViews([&](RefreshViews& views) { channels = views.ChannelsInTreeOrder(folder); });
    return channels;
}

int CRssAutoUpdataThread::RefreshAll()
{
    // 1.
    if (!networkUp())
        return REFRESH_STOPPED;
    // 2. One full run at a time.
    static std::atomic<int> ownFlag{0};
    std::atomic<int>& flag = m_setup.refreshAllFlag ? *m_setup.refreshAllFlag : ownFlag;
    if (!TryBeginFullRefresh(flag))
        return REFRESH_DONE;
    // 3. The next automatic run comes one full period after this one began.
    if (m_setup.fullRefreshStarted)
        m_setup.fullRefreshStarted();
    // 4 to 6.
    const int result = RefreshChannelList(channelsOf(m_setup.root), false);
    flag.store(0);
    return result > 0 || result < 0 ? result : REFRESH_DONE;
}

int CRssAutoUpdataThread::RefreshFolder(news::RSSFolders* folder)
{
    if (!folder)
        return REFRESH_DONE;
    return RefreshChannelList(channelsOf(folder), false);
}

bool CRssAutoUpdataThread::watchCopiesCaughtUp(const Walk& walk) const
{
    if (!walk.watchWorker)
        return true;
    // Each channel waiting there holds its items with their texts, and a worker slower than the
    // database thread would otherwise gather hundreds of them. Two commit windows' worth, at
    // most a hundred, keeps it busy while the database thread commits (the worker takes them
    // whether their window committed or not) and leaves that thread's windows full.
    const int behind = std::min(100, 2 * walk.commitWindowChannels);
    while (!walk.watchWorker->WaitBelow(behind, kPoll)) {
        if (stopped() || !CDbThread::IsRunning())
            return false;
    }
    return true;
}

int CRssAutoUpdataThread::RefreshChannelList(const QList<RefreshChannelRef>& channels, bool allowPrompt)
{
    // Each feed is asked for only if it changed since its last stored version; a kept row that
    // cannot be read makes every request plain.
    QHash<int, news::StoredFeedValidators> kept;
    news::RSSDB::LoadFeedValidators(kept);
    QList<QString> urls;
    QList<news::FeedValidators> conditional;
    urls.reserve(channels.size());
    conditional.reserve(channels.size());
    for (const RefreshChannelRef& ref : channels) {
        urls.append(ref.feedUrl);
        conditional.append(news::ValidatorsFor(kept, ref.id, ref.feedUrl));
    }
    const int threads = allowPrompt ? 1 : m_setup.fetchThreads;
    auto walk = std::make_shared<Walk>();
    walk->prematched = std::make_shared<std::vector<std::shared_ptr<watch::WatchDB::PrematchedWatches>>>(
        std::size_t(channels.size()));
    // Each fetcher matches with its own automaton. A fetcher may end after the walk: the list
    // is its own to hold.
    walk->summaries = std::make_shared<std::vector<std::unique_ptr<news::FilterChannelInfo>>>(std::size_t(channels.size()));
    const auto prepare = [prematched = walk->prematched, summaries = walk->summaries](int index, news::FeedChannel& feed) {
        thread_local watch::WatchDB::RefreshPrematcher prematcher;
        (*prematched)[std::size_t(index)] = prematcher.Match(feed.FirstItem());
        (*summaries)[std::size_t(index)] = news::CRSSFilterController::FeedSummary(feed);
        for (news::FeedItem* item = feed.FirstItem(); item; item = item->Next()) {
            item->MakeRecordTexts();
            item->MakeRecord();
        }
    };
    const int fetchWindow = std::max(1, threads * 2);
    FeedPrefetcher fetcher(urls, threads, fetchWindow, allowPrompt, m_setup.fetch, std::move(conditional), prepare,
                           /*gated*/ true);
    walk->root = m_setup.root;
    walk->views = m_setup.views;
    walk->viewsGuard = m_setup.viewsGuard;
    walk->notice = m_setup.notice;
    walk->watchMatcher = m_setup.watchMatcher;
    walk->mainWindow = m_setup.mainWindow;
    walk->run = m_threadId.load();
    walk->total = int(channels.size());
    walk->commitWindow = m_setup.commitWindow;
    // A run of thousands of channels takes wider windows, a twentieth of its channels up to four
    // times the setting: each commit's syncs and journal then serve more of them.
    walk->commitWindowChannels = std::max(1, m_setup.commitWindowChannels);
    walk->commitWindowChannels = std::clamp(int(channels.size()) / 20, walk->commitWindowChannels,
                                            4 * walk->commitWindowChannels);
    if (m_setup.watchCopiesApart && !allowPrompt && walk->watchMatcher)
        walk->watchWorker = core::StoreWorker::Start();
    {
        std::lock_guard lock(m_fetcherLock);
        m_fetcher = &fetcher;
        m_walk = walk;
        if (stopped()) {
            fetcher.Stop();
            walk->stop.store(true);
        }
    }
    const auto unlist = qScopeGuard([this] {
        std::lock_guard lock(m_fetcherLock);
        m_fetcher = nullptr;
        m_walk.reset();
    });

    // Each channel goes through the database thread as two jobs of its own there: its claim, in
    // the tree's order before its feed is asked for, then the rest of its steps as soon as its
    // feed is read, whatever the feeds before it in the tree are doing: a slow feed holds back no
    // other channel. No round trip through the task agent per operation, and the walk takes the
    // next feeds meanwhile. A few channels at most are queued ahead for their stores, so a stop
    // or a failed store leaves little to unwind.
    const int ahead = allowPrompt ? 1 : std::max(1, m_setup.stepsAhead);
    int result = REFRESH_DONE;
    std::shared_ptr<ChannelStep> last;
    // Before the first store: the items an earlier refresh left without their watch copies are
    // matched, and this walk's stores are marked until it has matched them all.
    walk->begin();
    const bool marked = CDbThread::PostJob([walk] {
        if (watch::WatchDB::BeginRefreshStores() > 0)
            walk->onViewsLater([](RefreshViews& views) { views.UpdateWatchCounts(); });
        walk->done();
    });
    if (!marked)
        walk->done();
    const int count = int(channels.size());
    // The claimed channels whose store step is not queued yet: every one of them is let go.
    std::vector<std::shared_ptr<ChannelStep>> claimed(static_cast<std::size_t>(count));
    int claims = 0;
    const auto postStore = [&walk](const std::shared_ptr<ChannelStep>& step) {
        walk->begin(/*store*/ true);
        if (CDbThread::PostWindowJob([walk, step] {
                walk->joinWindow();
                StoreStep(*walk, *step);
                walk->stepEnded();
                walk->done(/*store*/ true);
            }))
            return true;
        // The database thread has ended: its claim, if it ran, is let go here.
        if (step->channel)
            releaseLater(walk->views, walk->viewsGuard, step->channel);
        walk->done(/*store*/ true);
        return false;
    };
    for (int taken = 0; taken < count; ++taken) {
        walk->freeUsed();
        if (stopped() || walk->ended.load() > 0) {
            result = walk->ended.load() > 0 ? walk->ended.load() : REFRESH_STOPPED;
            break;
        }
        // The claims of the feeds the fetchers may take next, each before its feed is asked for.
        bool posted = true;
        for (; claims < count && claims < taken + fetchWindow; ++claims) {
            auto step = std::make_shared<ChannelStep>();
            step->index = claims;
            step->ref = channels[claims];
            step->allowPrompt = allowPrompt;
            step->kept = kept.value(step->ref.id);
            walk->begin();
            if (!CDbThread::PostWindowJob([walk, step] {
                    ClaimStep(*walk, *step);
                    walk->done();
                })) {
                walk->done();
                posted = false; // no store to write to
                break;
            }
            claimed[std::size_t(claims)] = std::move(step);
        }
        fetcher.Allow(claims);
        if (!posted || !walk->waitBelow(ahead, kNoBound, /*stores*/ true) || stopped() ||
            !watchCopiesCaughtUp(*walk)) {
            result = REFRESH_STOPPED;
            break;
        }
        int index = -1;
        int fetched = -1;
        std::unique_ptr<news::FeedChannel> feed;
        if (!fetcher.TakeAny(index, fetched, feed, [this] { return stopped(); })) {
            result = REFRESH_STOPPED;
            break;
        }
        std::shared_ptr<ChannelStep> step = std::move(claimed[std::size_t(index)]);
        step->taken = true;
        step->fetched = fetched;
        step->feed = std::move(feed);
        if (step->fetched >= 0 && step->feed)
            step->prematched = std::move((*walk->prematched)[std::size_t(index)]);
        if (step->fetched >= 0 && step->feed)
            step->summary = std::move((*walk->summaries)[std::size_t(index)]);
        last = step;
        if (!postStore(step)) {
            result = REFRESH_STOPPED;
            break;
        }
    }
    // The channels claimed and not stored (the walk stopped or ended early) are let go behind
    // their claims, untaken.
    for (auto& step : claimed) {
        if (step)
            postStore(step);
    }
    // Every queued step has run (a stopped walk waits a little for them to let go of their
    // channels), then every call they queued to the views: the run ends with the views told.
    const auto drainBound =
        stopped() || result == REFRESH_STOPPED ? std::chrono::steady_clock::duration(kStoppedDrain) : kNoBound;
    bool drained = walk->waitBelow(1, drainBound);
    // The last commit window closes before the run ends: any job but a window's own closes it.
    walk->begin();
    if (!CDbThread::PostJob([walk] { walk->done(); }))
        walk->done();
    drained = walk->waitBelow(1, drainBound) && drained;
    // The copies of the last window, behind its end.
    bool copied = true;
    if (walk->watchWorker) {
        // The items the worker is done with are freed here meanwhile, not all behind its end.
        const auto deadline = std::chrono::steady_clock::now() + drainBound;
        while (!(copied = walk->watchWorker->Drain(kPoll / 5)) && std::chrono::steady_clock::now() < deadline)
            walk->freeUsed();
        drained = copied && drained;
    }
    // Behind every step of the walk, also those a stopped walk did not wait for.
    CDbThread::PostJob([walk] { walk->saveValidators(); });
    // Copies still being made may yet fail: the mark stays for them.
    if (marked)
        CDbThread::PostJob([walk, copied] { watch::WatchDB::EndRefreshStores(copied && !walk->unmatched.load()); });
    walk->freeUsed();
    onViews([](RefreshViews& views) { views.DrawGathered(); });
    walk->tellGrown();
    // A channel's own result, unless its commit failed after it.
    if (allowPrompt && last && result == REFRESH_DONE) {
        m_failure = RefreshFailure{last->title, last->detail};
        return drained && walk->stepsInFlight() == 0 && walk->ended.load() <= 0 ? last->result : int(REFRESH_STOPPED);
    }
    if (result == REFRESH_DONE && walk->ended.load() > 0)
        result = walk->ended.load();
    return result;
}

void CRssAutoUpdataThread::ClaimStep(Walk& walk, ChannelStep& step)
{
    // 1. A channel gone since the walk began is skipped; one held elsewhere stops the walk. Run
    // where the tree's removals and moves run, so the hold decides between them.
    if (walk.stopped() || walk.ended.load() > 0 || !walk.root || step.ref.id <= 0)
        return;
    news::RSSChannels* channel = walk.root->FindChannel(step.ref.id);
    if (!channel)
        return;
    if (!channel->updating.TryClaimRefresh()) {
        step.busy = true;
        walk.end(REFRESH_STOPPED);
        return;
    }
    step.channel = channel;
    step.title = channel->title;
    walk.postProgress(channel->title);
    // 2.
    step.previousTotal = channel->totalCount.load();
    step.preload = core::settings().rss.PRELOAD;
    // 3. The icon spins while the feed is awaited.
    walk.onViewsLater([channel](RefreshViews& views) { views.ChannelRefreshStarted(channel); });
}

void CRssAutoUpdataThread::StoreStep(Walk& walk, ChannelStep& step)
{
    const auto countDone = qScopeGuard([&walk] { walk.finished.fetch_add(1); });
    news::RSSChannels* channel = step.channel;
    if (!channel) {
        step.result = step.busy ? REFRESH_STOPPED : REFRESH_DONE;
        step.feed.reset();
        return;
    }
    // The views' calls of the channel are queued without waiting, then its release, which comes
    // after them: they run while the channel is held, in order, with their data owned.
    bool held = true;
    const auto release = [&](std::function<void()> after = {}) {
        if (!held)
            return;
        held = false;
        walk.releaseAfterCommit(channel, std::move(after));
    };
    // The channel's counts and times as committed, for a shared commit that fails.
    walk.undoUnlessCommitted([channel, read = channel->readCount.load(), total = channel->totalCount.load(),
                              update = channel->lastUpdateTime.load(), news = channel->lastNewsTime.load(),
                              date = channel->pubDate] {
        channel->readCount = read;
        channel->totalCount = total;
        channel->lastUpdateTime = update;
        channel->lastNewsTime = news;
        channel->pubDate = date;
    });
    const auto stopHere = [&] {
        step.feed.reset();
        release();
        step.result = REFRESH_STOPPED;
        walk.end(REFRESH_STOPPED);
    };
    if (walk.stopped() || walk.ended.load() > 0 || !step.taken)
        return stopHere();

    // 4.
    std::unique_ptr<news::FeedChannel> feed = std::move(step.feed);
    if (!feed)
        feed = std::make_unique<news::FeedChannel>();
    // A 304 answer is a read of the feed as last stored: no failure, and nothing new.
    const bool notModified = step.fetched == news::FEED_FETCH_NOT_MODIFIED;
    // The outcome stays on the node, for the tree's sign, until a later read succeeds; the
    // feed's length tells the channel's dialog how much a cap cut.
    const int result = step.fetched < 0 ? step.fetched : 0;
    const int detail = step.fetched < 0 ? feed->fetchDetail : 0;
    const int resultBefore = channel->lastFetchResult.exchange(result);
    const int detailBefore = channel->lastFetchDetail.exchange(detail);
    if (resultBefore != result || detailBefore != detail)
        walk.keepFailure({channel->id, result, detail});
    if (step.fetched >= 0 && !notModified)
        channel->lastFeedItems.store(feed->ItemCount());
    if (step.fetched < 0) {
        if (step.allowPrompt) {
            release();
            step.result = walk.stopped() ? int(REFRESH_STOPPED) : step.fetched;
            step.detail = detail;
            return;
        }
        feed->ClearItems(); // an unread feed simply has no items
    }

    // 5.
    {
        // The fetcher's summary stands for the feed only as read: an unread one was emptied.
        news::CRSSFilterController filter(*feed, *channel, step.fetched >= 0 ? std::move(step.summary) : nullptr);
        step.summary.reset();
        filter.Execute();
    }
    news::RssAddNewsItemsRecord added;
    added.channel = channel;
    added.firstItem = feed->FirstItem();
    // The feed's date (step 13) is given before the store: 1036 writes the channel's row with
    // its counts and times in its own commit, so the date goes with it.
    const std::int64_t previousPubDate = channel->pubDate;
    if (notModified)
        feed->pubDate = channel->pubDate; // the feed's date is the one stored
    channel->pubDate = feed->pubDate;
    // 6. Run in place: this job is on the database thread. A 304 has nothing to add, and the
    // channel's row already holds its counts and the feed's date: the store is not asked.
    added.result = notModified;
    if (!notModified &&
        (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, &added) != 1 || !added.result)) {
        channel->pubDate = previousPubDate;
        if (walk.stopped() || walk.ended.load() > 0)
            return stopHere();
        // The store refused the items (the file's fault is told once, by the database thread):
        // the channel's sign says so, and the walk goes on with the next channel.
        channel->lastFetchResult.store(news::FEED_STORE_FAILED);
        channel->lastFetchDetail.store(0);
        step.feed.reset();
        release();
        step.result = REFRESH_DONE;
        return;
    }
    // The feed's validators go with its stored items: only a feed read and stored asks the
    // next refresh to be conditional on them.
    if (step.fetched >= 0 && !notModified) {
        const news::FeedValidators& answer = feed->validators;
        const bool unchanged = step.kept.channelId == channel->id && step.kept.feedUrl == step.ref.feedUrl &&
                               step.kept.validators == answer;
        if (!unchanged && !(step.kept.channelId == 0 && answer.isEmpty()))
            walk.keepValidators({channel->id, step.ref.feedUrl, answer});
    }

    // Stored items that leave this step before the watches have them stay marked for the next
    // refresh (a stop below, a failed match).
    bool matched = added.list.isEmpty();
    const auto noteUnmatched = qScopeGuard([&] {
        if (!matched)
            walk.unmatched.store(true);
    });

    // 7. A channel within its limit has nothing to purge: the store is not asked.
    const int maxAmount = core::settings().rss.MAXAMT;
    const int removed =
        maxAmount != 0 && channel->totalCount.load() > maxAmount ? channel->RequestCleanByCount(maxAmount) : 0;

    // 8.
    if (walk.stopped())
        return stopHere();
    walk.viewsAfterCommit([channel](RefreshViews& views) { views.RefreshCountsChanged(channel); });

    // 9. The list's receiver of page preloads is read there, for step 17.
    auto preloadReceiver = std::make_shared<platform::ReceiverHandle>();
    if (removed > 0) {
        walk.viewsAfterCommit([channel, preloadReceiver](RefreshViews& views) {
            views.ReloadIfShowing(channel);
            if (NewsListSink* list = views.ListSink())
                *preloadReceiver = list->PreloadReceiver();
        });
    } else {
        walk.viewsAfterCommit([items = listRowsOf(added.list), preloadReceiver](RefreshViews& views) {
            if (NewsListSink* list = views.ListSink()) {
                list->RefreshItemsAdded(items, false);
                *preloadReceiver = list->PreloadReceiver();
            }
        });
    }

    // 10 to 12. The keyword watches: no copies while their store is absent. Without new items
    // there is nothing to match, no watch grows and no copy is added: the store is not asked.
    WatchCopies copies;
    // The walk's matches of the feed's items, for the items stored, in their order.
    std::unique_ptr<watch::WatchDB::PrematchedWatches> prematched;
    if (step.prematched && added.chainIndexes.size() == std::size_t(added.list.size())) {
        std::vector<int> storedAt;
        for (std::size_t i = 0; i < added.chainIndexes.size(); ++i) {
            const int chain = added.chainIndexes[i];
            if (chain >= int(storedAt.size()))
                storedAt.resize(std::size_t(chain) + 1, -1);
            storedAt[std::size_t(chain)] = int(i);
        }
        prematched = std::make_unique<watch::WatchDB::PrematchedWatches>();
        prematched->watches = std::move(step.prematched->watches);
        prematched->keywords = std::move(step.prematched->keywords);
        prematched->matches.resize(step.prematched->matches.size());
        for (std::size_t w = 0; w < step.prematched->matches.size(); ++w) {
            for (const watch::ItemMatch& m : step.prematched->matches[w]) {
                if (m.item < int(storedAt.size()) && storedAt[std::size_t(m.item)] >= 0)
                    prematched->matches[w].push_back({storedAt[std::size_t(m.item)], m.keywords});
            }
        }
        step.prematched.reset();
    }
    // Beside a worker the copies are made there, once this step is done.
    const bool apart = walk.watchWorker && !added.list.isEmpty();
    const bool watchesPresent =
        !apart && !added.list.isEmpty() && walk.watchMatcher && walk.watchMatcher(added.list, prematched.get(), copies);
    if (!apart)
        prematched.reset();
    if (watchesPresent) {
        matched = true;
        if (walk.stopped())
            return stopHere();
        walk.viewsAfterCommit([](RefreshViews& views) { views.UpdateWatchCounts(); });
        walk.viewsAfterCommit([rows = listRowsOf(copies)](RefreshViews& views) {
            if (NewsListSink* list = views.ListSink())
                list->RefreshItemsAdded(liveCopies(rows), true);
        });
    }

    // 13. Row write-backs, run here while the channel is held. 1036 wrote the channel's row with
    // its counts, times and the feed's date: only a purge since then leaves it to be written
    // again. Its folders follow when its counts moved.
    const bool countsMoved = !added.list.isEmpty() || removed > 0;
    if (removed > 0)
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, channel);
    for (news::RSSFolders* folder = channel->parent; countsMoved && folder && !folder->isRoot; folder = folder->parent) {
        if (walk.stopped())
            return stopHere();
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, folder);
    }

    // 14. 1039 wrote the rows of the watches it grew, with their counts, in the commit of their
    // copies: 1029 would write every watch row as it stands, a disk write a channel for nothing.
    if (walk.stopped())
        return stopHere();

    // 15. The growth after the cap: a channel at its limit may grow by nothing.
    if (core::settings().rss.UPTNOTIFY == 1 && walk.notice) {
        const int growth = channel->totalCount.load() - step.previousTotal;
        if (growth > 0)
            walk.afterCommit([&walk, place = step.index, title = channel->title, growth] {
                walk.channelGrew(place, title, growth);
            });
    }

    // 16.
    walk.discard(std::move(feed));
    if (walk.stopped())
        return stopHere();

    // 17. After the release, with the list's receiver read by then. Beside a worker the copies
    // and the release follow there.
    if (apart) {
        held = false;
        matched = true; // the worker marks what it leaves without copies
        walk.postWatchCopies(channel, std::move(added.list), std::shared_ptr<watch::WatchDB::PrematchedWatches>(std::move(prematched)),
                             preloadReceiver, step.preload > 0);
        step.result = REFRESH_DONE;
        return;
    }
    std::function<void()> preloads;
    if (step.preload > 0 && (!added.list.isEmpty() || !copies.copies.isEmpty())) {
        preloads = [items = added.list, copies = std::move(copies), preloadReceiver] {
            for (const news::RSSNews& item : items)
                std::make_shared<news::RSSPreloadDownTask>(item, *preloadReceiver)->Post();
            for (const news::RSSNews& copy : liveCopies(copies))
                std::make_shared<news::WatchPreloadDownTask>(copy.id, *preloadReceiver)->Post();
        };
    }
    release(std::move(preloads));
    // 18.
    step.result = REFRESH_DONE;
}

} // namespace newsviews
