#include "newsviews/rss_auto_updata_thread.h"

#include "core/db_thread.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/filter_controller.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_db_add_items.h"
#include "news/rss_folders.h"
#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <future>
#include <thread>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;

namespace {

std::atomic<std::uint64_t> g_nextRunId{1};

// How long a run waits for the database thread to find and hold a channel.
constexpr auto kClaimWait = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(50);

} // namespace

bool NoWatchStore(const news::RSSNewsList&, news::RSSNewsList&)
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
    auto run = std::make_shared<CRssAutoUpdataThread>(std::move(setup));
    {
        core::RunningThreadList& list = core::RefreshThreads();
        std::lock_guard lock(list.lock);
        list.threads.push_back(run);
    }
    // The run owns itself while its thread lives, and goes when it ends.
    std::thread([run] { run->Run(); }).detach();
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
}

bool CRssAutoUpdataThread::networkUp() const
{
    // LAN, then WAN.
    const auto test = m_setup.networkUp ? m_setup.networkUp : [] { return core::IsNetworkUp(); };
    return test() || test();
}

void CRssAutoUpdataThread::onViewsLater(std::function<void(RefreshViews&)> call)
{
    if (!m_setup.views)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued behind every earlier call of this run, ahead of every later one: the views see
    // the run's calls in the order made, and the next waiting call (onViews) returns only
    // once they all ran.
    RefreshViews* views = m_setup.views;
    QMetaObject::invokeMethod(
        app,
        [views, guard = m_setup.viewsGuard, call = std::move(call)] {
            if (guard)
                call(*views);
        },
        Qt::QueuedConnection);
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

news::RSSChannels* CRssAutoUpdataThread::claimChannel(int id, bool& busy)
{
    busy = false;
    news::RSSFolders* root = m_setup.root;
    if (!root || id <= 0)
        return nullptr;
    // On the database thread, where the tree's removals and moves run: the lookup does not race
    // them, and the hold decides between this refresh and a removal queued later.
    struct Answer {
        news::RSSChannels* channel = nullptr;
        bool busy = false;
    };
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    const bool posted = CDbThread::PostJob([promise, root, id] {
        Answer answer;
        if (news::RSSChannels* channel = root->FindChannel(id)) {
            if (channel->updating.TryClaimRefresh())
                answer.channel = channel;
            else
                answer.busy = true;
        }
        promise->set_value(answer);
    });
    if (!posted) {
        busy = true; // no store to write to
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kClaimWait;
    while (future.wait_for(kPoll) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline || !CDbThread::IsRunning()) {
            busy = true;
            // The job may still run: whatever it holds is let go there.
            std::thread([f = std::move(future)]() mutable {
                try {
                    if (f.wait_for(kClaimWait) == std::future_status::ready)
                        if (news::RSSChannels* c = f.get().channel)
                            c->updating.ReleaseRefresh();
                } catch (const std::future_error&) {
                }
            }).detach();
            return nullptr;
        }
    }
    try {
        const Answer answer = future.get();
        busy = answer.busy;
        return answer.channel;
    } catch (const std::future_error&) {
        busy = true; // the database thread ended before it ran the job
        return nullptr;
    }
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
    if (result < 0 && m_setup.mode != REFRESH_MODE_ALL)
        m_setup.mainWindow.send(WM_REFRESH_FAILED, static_cast<platform::WParam>(static_cast<std::intptr_t>(result)));
    m_result.store(result);

    // 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core::RemoveRefreshThread(*this);
    m_threadId.store(0);
    m_finished.store(true);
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
    QList<RefreshChannelRef> channels;
    onViews([&](RefreshViews& views) { channels = views.ChannelsInTreeOrder(m_setup.root); });
    const int result = RefreshChannelList(channels, false);
    flag.store(0);
    return result > 0 || result < 0 ? result : REFRESH_DONE;
}

int CRssAutoUpdataThread::RefreshFolder(news::RSSFolders* folder)
{
    if (!folder)
        return REFRESH_DONE;
    QList<RefreshChannelRef> channels;
    onViews([&](RefreshViews& views) { channels = views.ChannelsInTreeOrder(folder); });
    return RefreshChannelList(channels, false);
}

int CRssAutoUpdataThread::RefreshChannelList(const QList<RefreshChannelRef>& channels, bool allowPrompt)
{
    QList<QString> urls;
    urls.reserve(channels.size());
    for (const RefreshChannelRef& ref : channels)
        urls.append(ref.feedUrl);
    const int threads = allowPrompt ? 1 : m_setup.fetchThreads;
    FeedPrefetcher fetcher(urls, threads, std::max(1, threads * 2), allowPrompt, m_setup.fetch);
    {
        std::lock_guard lock(m_fetcherLock);
        m_fetcher = &fetcher;
        if (stopped())
            fetcher.Stop();
    }
    const auto unlist = qScopeGuard([this] {
        std::lock_guard lock(m_fetcherLock);
        m_fetcher = nullptr;
    });
    for (int i = 0; i < channels.size(); ++i) {
        if (stopped())
            return REFRESH_STOPPED;
        const int result = RefreshChannel(channels[i], fetcher, i, allowPrompt);
        if (allowPrompt)
            return result; // one channel: its own result
        if (result > 0)
            return result;
        if (result < 0 && !networkUp())
            return result;
    }
    return REFRESH_DONE;
}

int CRssAutoUpdataThread::RefreshChannel(const RefreshChannelRef& ref, FeedPrefetcher& fetcher, int index,
                                         bool allowPrompt)
{
    // 1. A channel gone since the walk began is skipped; one held elsewhere stops the walk.
    if (stopped()) {
        fetcher.Skip(index);
        return REFRESH_STOPPED;
    }
    bool busy = false;
    news::RSSChannels* channel = claimChannel(ref.id, busy);
    if (!channel) {
        fetcher.Skip(index);
        return busy ? REFRESH_STOPPED : REFRESH_DONE;
    }
    // The spinning icon and the hold end on every path; after this the channel is not touched.
    // The views' calls of a channel are queued without waiting, up to the release, which waits
    // for them all: they run while the channel is held, in order, with the run's data alive.
    bool held = true;
    const auto release = [&] {
        if (!held)
            return;
        held = false;
        onViews([channel](RefreshViews& views) { views.ChannelRefreshEnded(channel); });
        channel->updating.ReleaseRefresh();
    };

    // 2.
    const int previousTotal = channel->totalCount.load();
    const int preload = core::settings().rss.PRELOAD;

    // 3.
    onViewsLater([channel](RefreshViews& views) { views.ChannelRefreshStarted(channel); });

    // 4.
    int fetched = -1;
    std::unique_ptr<news::FeedChannel> feed;
    if (!fetcher.Take(index, fetched, feed, [this] { return stopped(); })) {
        release();
        return REFRESH_STOPPED;
    }
    if (!feed)
        feed = std::make_unique<news::FeedChannel>();
    if (fetched < 0) {
        if (allowPrompt) {
            release();
            return stopped() ? REFRESH_STOPPED : fetched;
        }
        feed->ClearItems(); // an unread feed simply has no items
    }

    // 5.
    {
        news::CRSSFilterController filter(*feed, *channel);
        filter.Execute();
    }
    news::RssAddNewsItemsRecord added;
    added.channel = channel;
    added.firstItem = feed->FirstItem();
    // The feed's date (step 13) is given before the store: 1036 writes the channel's row with
    // its counts and times in its own commit, so the date goes with it.
    const std::int64_t previousPubDate = channel->pubDate;
    channel->pubDate = feed->pubDate;
    // 6.
    if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, &added) != 1 || !added.result) {
        channel->pubDate = previousPubDate;
        release();
        return REFRESH_STOPPED;
    }

    // 7. A channel within its limit has nothing to purge: the store is not asked.
    const int maxAmount = core::settings().rss.MAXAMT;
    const int removed =
        maxAmount != 0 && channel->totalCount.load() > maxAmount ? channel->RequestCleanByCount(maxAmount) : 0;

    // 8.
    if (stopped()) {
        release();
        return REFRESH_STOPPED;
    }
    onViewsLater([channel](RefreshViews& views) { views.UpdateNodeCounts(channel); });

    // 9.
    if (stopped()) {
        release();
        return REFRESH_STOPPED;
    }
    // Filled on the UI thread before the release returns.
    auto preloadReceiver = std::make_shared<platform::ReceiverHandle>();
    if (removed > 0) {
        onViewsLater([channel, preloadReceiver](RefreshViews& views) {
            views.ReloadIfShowing(channel);
            if (NewsListSink* list = views.ListSink())
                *preloadReceiver = list->PreloadReceiver();
        });
    } else {
        onViewsLater([items = added.list, preloadReceiver](RefreshViews& views) {
            if (NewsListSink* list = views.ListSink()) {
                list->NewsItemsAdded(items);
                *preloadReceiver = list->PreloadReceiver();
            }
        });
    }

    // 10 to 12. The keyword watches: no copies while their store is absent. Without new items
    // there is nothing to match, no watch grows and no copy is added: the store is not asked.
    news::RSSNewsList copies;
    const bool watchesPresent = !added.list.isEmpty() && m_setup.watchMatcher(added.list, copies);
    if (watchesPresent) {
        if (stopped()) {
            release();
            return REFRESH_STOPPED;
        }
        onViewsLater([](RefreshViews& views) { views.UpdateWatchCounts(); });
        if (stopped()) {
            release();
            return REFRESH_STOPPED;
        }
        onViewsLater([copies](RefreshViews& views) {
            if (NewsListSink* list = views.ListSink())
                list->WatchItemsAdded(copies);
        });
    }

    // 13. Row write-backs. They carry the nodes themselves, so they run while the channel is
    // held: a posted one could come after a removal that the release let through. 1036 wrote
    // the channel's row with its counts, times and the feed's date: only a purge since then
    // leaves it to be written again. Its folders follow when its counts moved.
    const bool countsMoved = !added.list.isEmpty() || removed > 0;
    if (removed > 0)
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, channel);
    for (news::RSSFolders* folder = channel->parent; countsMoved && folder && !folder->isRoot; folder = folder->parent) {
        if (stopped()) {
            release();
            return REFRESH_STOPPED;
        }
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, folder);
    }

    // 14.
    if (stopped()) {
        release();
        return REFRESH_STOPPED;
    }
    // 1039 wrote the rows of the watches it grew, with their counts, in the commit of their
    // copies: 1029 would write every watch row as it stands, a disk flush a channel for nothing.

    // 15. The growth after the cap: a channel at its limit may grow by nothing.
    if (core::settings().rss.UPTNOTIFY == 1 && !stopped() && m_setup.notice) {
        const int growth = channel->totalCount.load() - previousTotal;
        if (growth > 0)
            m_setup.notice->PostNewsUpdated(channel->title, growth);
    }

    // 16.
    feed.reset();
    const bool stopNow = stopped();
    release();
    if (stopNow)
        return REFRESH_STOPPED;

    // 17.
    if (preload > 0) {
        for (const news::RSSNews& item : added.list)
            std::make_shared<news::RSSPreloadDownTask>(item, *preloadReceiver)->Post();
        for (const news::RSSNews& copy : copies)
            std::make_shared<news::WatchPreloadDownTask>(copy.id, *preloadReceiver)->Post();
    }
    // 18.
    return REFRESH_DONE;
}

} // namespace newsviews
