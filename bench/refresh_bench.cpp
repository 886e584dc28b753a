// The refresh of all channels with the real channel tree offscreen, against the generated feed
// farm (600 feeds, 30,000 items) served by a loopback nginx, every store committed by the news
// store as it does in use:
// - cold: an RSS.db that holds the 600 channels and no item, paired round by round with
//   `newsboat -x reload` from an empty cache;
// - warm: the same refresh again with nothing new on the server (every feed asked with the
//   validators of its last answer; nginx's log must show 600 answers of 304 and no feed body),
//   paired with newsboat's reload over its filled cache.
// - slow feeds: the cold refresh again with 5 of the 600 feeds (spread over the tree, the first
//   among them) served by a loopback server that answers each after 10 s; every other channel
//   must be stored, and the tree told of its counts, within 1 s of its feed's answer (the time
//   its fetch returned).
// The keyword watches are the first run's defaults (resources/config/Watch_Default.xml), so each
// refresh also matches its new items against them and stores the copies, as in use.
// Every commit is durable (synchronous FULL); the syncs each refresh makes are counted through a
// VFS that passes them on to the disk, and printed beside its time.
// Before each timed side the disk's dirty pages are written out (sync), so that no side's durable
// commits wait on what the round before it (or the set-up's copies) left unwritten.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5); ZEMTU_BENCH_NO_PEER=1 leaves newsboat
// out (for profiling our side alone: no ratio is printed then).
#include "bench/bench_support.h"
#include "bench/refresh_farm.h"

#include "core/credential_store.h"
#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/running_workers.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "news/rss_folders.h"
#include "newsviews/view_rss_tree.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "tests/support/nginx_server.h"
#include "tests/support/recording_vfs.h"
#include "tests/support/server_process.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"
#include "watch/watch_default_keyword.h"
#include "watch/watch_operations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace {

using refreshfarm::copyFile;
using refreshfarm::scalar;

struct Bench {
    QString rssPath, pagesPath, rssTemplate, pagesTemplate;
    QStringList watchPaths, watchTemplates;
    std::unique_ptr<news::RSSFolders> root;
    std::unique_ptr<watch::RSSWatch> watchRoot;
    newsviews::CViewRssTree* view = nullptr;

    // Loads the tree as the frame does and hands it to the view.
    bool load()
    {
        view->SetNewsRoot(nullptr);
        watchRoot.reset();
        watchRoot = watch::RSSWatch::Create();
        if (!watchRoot)
            return false;
        root = news::RSSFolders::Create();
        if (!root)
            return false;
        root->isRoot = true;
        root->RecountNews();
        view->SetNewsRoot(root.get());
        return true;
    }
    // The run's end as the main window hears it: every channel committed, its watch copies
    // stored and the views told. The thread lingers 50 ms after that report before it leaves
    // the list of refresh threads; no work of the refresh is left then, so that is not timed.
    std::optional<std::chrono::steady_clock::time_point> ended;
    std::function<void(newsviews::CRssAutoUpdataThread::Setup&)> setup; // a round's own, after the bench's
    platform::Receiver mainWindow{[this](const platform::Message& m) -> platform::MsgResult {
        if (m.id == newsviews::WM_REFRESH_PROGRESS && m.data<newsviews::RefreshProgress>() &&
            m.data<newsviews::RefreshProgress>()->ended)
            ended = std::chrono::steady_clock::now();
        return 0;
    }};
    // One refresh of all channels; seconds from the start to the run's end, or a negative
    // figure when the run did not end within the bound (its stores would still be going).
    double refresh()
    {
        ended.reset();
        const auto start = std::chrono::steady_clock::now();
        view->StartRefreshAll(root.get());
        if (!platform::waitUntil([this] { return ended.has_value(); }, std::chrono::minutes(30)) ||
            !platform::waitUntil([] { return core::RefreshThreadCount() == 0; }, std::chrono::minutes(1)))
            return -1;
        return std::chrono::duration<double>(*ended - start).count();
    }
};

// The tree's views for a run, timing when each channel's committed counts reach them.
class TimedViews : public QObject, public newsviews::RefreshViews {
public:
    explicit TimedViews(newsviews::CViewRssTree* tree) : m_tree(tree) {}
    QList<newsviews::RefreshChannelRef> ChannelsInTreeOrder(news::RSSFolders* folder) override
    {
        return tree().ChannelsInTreeOrder(folder);
    }
    void ChannelRefreshStarted(news::RSSChannels* channel) override { tree().ChannelRefreshStarted(channel); }
    void ChannelRefreshEnded(news::RSSChannels* channel) override { tree().ChannelRefreshEnded(channel); }
    void UpdateNodeCounts(news::RSSChannels* channel) override { tree().UpdateNodeCounts(channel); }
    void ReloadIfShowing(news::RSSChannels* channel) override { tree().ReloadIfShowing(channel); }
    newsviews::NewsListSink* ListSink() override { return tree().ListSink(); }
    void UpdateWatchCounts() override { tree().UpdateWatchCounts(); }
    void RefreshCountsChanged(news::RSSChannels* channel) override
    {
        told[channel->id] = std::chrono::steady_clock::now();
        tree().RefreshCountsChanged(channel);
    }
    void AfterGatheredDrawn(std::function<void()> then) override { tree().AfterGatheredDrawn(std::move(then)); }
    void DrawGathered() override { tree().DrawGathered(); }

    std::map<int, std::chrono::steady_clock::time_point> told; // by channel id, UI thread

private:
    newsviews::RefreshViews& tree() { return *m_tree; }
    newsviews::CViewRssTree* m_tree;
};

// The cold refresh with `slowFeeds` of the farm answering after `delay` from a loopback server of
// their own: the worst and the median time from a quick feed's answer to its counts told, or a
// negative worst when the run did not store every item.
struct SlowFeedsRun {
    double worst = -1, median = -1, total = 0;
    int quick = 0;
};
SlowFeedsRun refreshWithSlowFeeds(Bench& bench, const benchsupport::Farm& farm, int farmItems, const std::vector<int>& slowFeeds,
                                  std::chrono::milliseconds delay)
{
    SlowFeedsRun out;
    testsupport::LoopbackHttpServer slowServer;
    std::map<QString, int> slowUrls;
    for (int index : slowFeeds) {
        testsupport::ScriptedResponse r;
        r.contentType = "application/xml";
        r.body = farm.files[std::size_t(index)].toStdString();
        r.delayMs = int(delay.count());
        const std::string path = "/slow" + std::to_string(index) + ".xml";
        slowServer.on("GET", path, r);
        slowUrls[QString::fromStdString(slowServer.url(path))] = index;
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(bench.rssPath).constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE RSSChannel SET channel_xmlURL=? WHERE channel_xmlURL=?", -1, &st, nullptr);
        for (const auto& [url, index] : slowUrls) {
            const QByteArray to = url.toUtf8(), from = farm.urls[index].toUtf8();
            sqlite3_bind_text(st, 1, to.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, from.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (!bench.load())
        return out;
    TimedViews views(bench.view);
    std::mutex answeredLock;
    std::map<QString, std::chrono::steady_clock::time_point> answered;
    const auto fetchAll = newsviews::FeedPrefetcher::DefaultFetch();
    bench.setup = [&](newsviews::CRssAutoUpdataThread::Setup& setup) {
        setup.views = &views;
        setup.viewsGuard = &views;
        setup.fetch = [&](const QString& url, news::FeedChannel& feed, bool allowPrompt,
                          const std::shared_ptr<core::CancelToken>& cancel) {
            const int result = fetchAll(url, feed, allowPrompt, cancel);
            std::lock_guard lock(answeredLock);
            answered[url] = std::chrono::steady_clock::now();
            return result;
        };
    };
    out.total = bench.refresh();
    bench.setup = {};
    if (out.total < 0 || scalar(bench.rssPath, "SELECT COUNT(*) FROM RSSNews") != farmItems)
        return out;
    // Each quick channel: from its feed's answer to its counts told.
    std::vector<double> lags;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(bench.rssPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT channel_id, channel_xmlURL FROM RSSChannel", -1, &st, nullptr);
    bool whole = true;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString url = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (slowUrls.count(url))
            continue;
        const auto a = answered.find(url);
        const auto t = views.told.find(sqlite3_column_int(st, 0));
        if (a == answered.end() || t == views.told.end()) {
            whole = false;
            break;
        }
        lags.push_back(std::chrono::duration<double>(t->second - a->second).count());
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!whole || lags.size() != farm.urls.size() - slowFeeds.size())
        return out;
    out.quick = int(lags.size());
    out.worst = *std::max_element(lags.begin(), lags.end());
    out.median = benchsupport::median(lags);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempHome home;
    QApplication app(argc, argv);
    // Before any store is opened: every file goes through it.
    testsupport::RecordingVfs syncCounter({/*trackDurable*/ false, /*realSync*/ true});
    if (!syncCounter.isValid()) {
        std::fprintf(stderr, "cannot register the sync-counting VFS\n");
        return 1;
    }
    const bool withPeer = qgetenv("ZEMTU_BENCH_NO_PEER") != "1";
    if (withPeer && benchsupport::findOnPath(QStringLiteral("newsboat")).isEmpty()) {
        std::fprintf(stderr, "newsboat is not installed\n");
        return 1;
    }

    refreshfarm::FarmServer server;
    if (!server.start())
        return 1;
    const benchsupport::Farm& farm = server.farm;
    const int port = server.port;
    refreshfarm::AnswerLog& answers = server.answers;

    // The store, as the program lays it out, with the farm's channels.
    auto& roots = core::settings().root;
    roots.GGLOBALPATH = home.path(QStringLiteral("data/Zemtu"));
    roots.GRSSPATH = roots.GGLOBALPATH + QStringLiteral("/Zemtu2/RSS");
    QDir().mkpath(roots.GRSSPATH);
    if (!core::CreateRssDb())
        return 1;
    Bench bench;
    bench.rssPath = core::RssDbPath();
    bench.pagesPath = core::RssFileDbPath();
    if (!refreshfarm::writeChannels(bench.rssPath, farm.urls))
        return 1;
    if (!core::CreateWatchDb())
        return 1;
    watch::WatchDefaultKeyword defaults;
    if (defaults.Load(QStringLiteral(ZEMTU_SOURCE_DIR "/resources/config/Watch_Default.xml")) != 0)
        return 1;
    int watches = 0;
    for (const watch::watch_item_keyword& item : defaults.items())
        watches += watch::WatchDB::AddWatchWithKeywords(item.keywords()) == 1;
    bench.watchPaths = {core::WatchDbPath(), core::WatchFileDbPath()};
    for (const QString& path : bench.watchPaths) {
        bench.watchTemplates << path + QStringLiteral(".template");
        copyFile(path, bench.watchTemplates.last());
    }
    bench.rssTemplate = home.path(QStringLiteral("RSS.template"));
    bench.pagesTemplate = home.path(QStringLiteral("RSSFile.template"));
    copyFile(bench.rssPath, bench.rssTemplate);
    copyFile(bench.pagesPath, bench.pagesTemplate);
    core::settings().rss.UPTNOTIFY = 0;
    core::settings().rss.PRELOAD = 0;

    news::RegisterNewsOperations();
    news::RegisterFeedServices();
    watch::RegisterWatchOperations();
    core::RegisterCredentialOperations();
    if (!core::CDbThread::Start())
        return 1;
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    bench.view = new newsviews::CViewRssTree();
    shell::CreatePaneView(bench.view, nullptr);
    bench.view->resize(320, 700);
    bench.view->show();
    // The runs report to the bench's stand-in main window. For a profile under a slow tool: its
    // windows then close by their channels, as at full speed.
    const int windowMs = qEnvironmentVariableIntValue("ZEMTU_BENCH_COMMIT_WINDOW_MS");
    bench.view->SetRefreshSetupHook([windowMs, &bench](newsviews::CRssAutoUpdataThread::Setup& setup) {
        setup.mainWindow = bench.mainWindow.handle();
        if (windowMs > 0)
            setup.commitWindow = std::chrono::milliseconds(windowMs);
        if (bench.setup)
            bench.setup(setup);
    });

    // newsboat with its own configuration, cache and home.
    const QString urlsFile = home.path(QStringLiteral("newsboat/urls"));
    QDir().mkpath(home.path(QStringLiteral("newsboat")));
    {
        QFile f(urlsFile);
        f.open(QIODevice::WriteOnly);
        f.write(farm.urls.join('\n').toUtf8() + '\n');
    }
    const QString conf = home.path(QStringLiteral("newsboat/config"));
    {
        QFile f(conf);
        f.open(QIODevice::WriteOnly);
        f.write("");
    }
    const QString cache = home.path(QStringLiteral("newsboat/cache.db"));
    const QStringList newsboat{QStringLiteral("newsboat"), QStringLiteral("-u"), urlsFile, QStringLiteral("-c"), cache,
                               QStringLiteral("-C"), conf, QStringLiteral("-x"), QStringLiteral("reload")};

    // The items the farm serves: each RSS <item> and Atom <entry>.
    const int farmItems = server.items;
    std::printf("feed farm: %lld feeds, %.1f MB, nginx on 127.0.0.1:%d\n", (long long)farm.urls.size(),
                double(farm.bytes) / 1e6, port);
    std::vector<double> cold, coldPeer, warm, warmPeer, coldRatio, warmRatio, coldSyncs, warmSyncs;
    int items = 0, copies = 0;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        // Cold: a store with the channels and no item.
        copyFile(bench.rssTemplate, bench.rssPath);
        copyFile(bench.pagesTemplate, bench.pagesPath);
        for (int i = 0; i < bench.watchPaths.size(); ++i)
            copyFile(bench.watchTemplates[i], bench.watchPaths[i]);
        if (!bench.load())
            return 1;
        ::sync();
        int syncsBefore = syncCounter.syncs();
        const double ours = bench.refresh();
        const int syncsCold = syncCounter.syncs() - syncsBefore;
        if (ours < 0) {
            std::fprintf(stderr, "round %d: the cold refresh did not end\n", r + 1);
            return 1;
        }
        items = scalar(bench.rssPath, "SELECT COUNT(*) FROM RSSNews");
        copies = scalar(bench.watchPaths[0], "SELECT COUNT(*) FROM WatchNews");
        // A refresh stores every item of every feed that answers: a figure for less is no figure.
        if (items != farmItems) {
            std::fprintf(stderr, "round %d: %d of %d items stored\n", r + 1, items, farmItems);
            return 1;
        }
        QFile::remove(cache);
        ::sync();
        const benchsupport::ChildRun peer =
            withPeer ? benchsupport::runChild(newsboat, QString(), QStringLiteral("/dev/null")) : benchsupport::ChildRun{};
        // Warm: nothing new on the server.
        answers.mark();
        ::sync();
        syncsBefore = syncCounter.syncs();
        const double oursWarm = bench.refresh();
        const int syncsWarm = syncCounter.syncs() - syncsBefore;
        const refreshfarm::AnswerLog::Counts warmAnswers = answers.since(int(farm.urls.size()));
        if (oursWarm < 0 || scalar(bench.rssPath, "SELECT COUNT(*) FROM RSSNews") != items ||
            scalar(bench.watchPaths[0], "SELECT COUNT(*) FROM WatchNews") != copies) {
            std::fprintf(stderr, "round %d: the warm refresh did not end or changed the stores\n", r + 1);
            return 1;
        }
        if (warmAnswers.answers != int(farm.urls.size()) || warmAnswers.notModified != warmAnswers.answers ||
            warmAnswers.bodyBytes != 0) {
            std::fprintf(stderr, "round %d: the warm refresh had %d answers, %d of them 304, %lld body bytes\n", r + 1,
                         warmAnswers.answers, warmAnswers.notModified, (long long)warmAnswers.bodyBytes);
            return 1;
        }
        ::sync();
        const benchsupport::ChildRun peerWarm =
            withPeer ? benchsupport::runChild(newsboat, QString(), QStringLiteral("/dev/null")) : benchsupport::ChildRun{};
        std::printf("round %d: cold %.3f s, %d syncs (newsboat %.3f s, exit %d), warm %.3f s, %d syncs (newsboat %.3f s), "
                    "%d items stored\n",
                    r + 1, ours, syncsCold, peer.wallSeconds, peer.exitCode, oursWarm, syncsWarm, peerWarm.wallSeconds, items);
        std::fflush(stdout);
        cold.push_back(ours);
        coldPeer.push_back(peer.wallSeconds);
        warm.push_back(oursWarm);
        warmPeer.push_back(peerWarm.wallSeconds);
        coldRatio.push_back(peer.wallSeconds / ours);
        warmRatio.push_back(peerWarm.wallSeconds / oursWarm);
        coldSyncs.push_back(syncsCold);
        warmSyncs.push_back(syncsWarm);
    }
    // Five slow feeds, the first of the tree among them: no other channel waits for them.
    std::vector<double> slowWorst, slowMedian;
    const std::vector<int> slowFeeds{0, 120, 240, 360, 480};
    const auto slowDelay = std::chrono::seconds(10);
    for (int r = 0; r < std::min(3, benchsupport::rounds()) && int(farm.urls.size()) > slowFeeds.back(); ++r) {
        copyFile(bench.rssTemplate, bench.rssPath);
        copyFile(bench.pagesTemplate, bench.pagesPath);
        for (int i = 0; i < bench.watchPaths.size(); ++i)
            copyFile(bench.watchTemplates[i], bench.watchPaths[i]);
        ::sync();
        const SlowFeedsRun run = refreshWithSlowFeeds(bench, farm, farmItems, slowFeeds, slowDelay);
        if (run.worst < 0) {
            std::fprintf(stderr, "slow feeds, round %d: the refresh did not store and tell every item\n", r + 1);
            return 1;
        }
        std::printf("slow feeds, round %d: %.3f s in all; %d other feeds told %.3f s after their answers at worst, "
                    "%.3f s in the median\n",
                    r + 1, run.total, run.quick, run.worst, run.median);
        std::fflush(stdout);
        slowWorst.push_back(run.worst);
        slowMedian.push_back(run.median);
    }
    // newsboat as it ships commits with synchronous = OFF: its syncs per cold reload, counted once
    // under strace (not timed), beside ours (every commit durable, synchronous FULL).
    int peerSyncs = -1;
    if (withPeer && !benchsupport::findOnPath(QStringLiteral("strace")).isEmpty()) {
        QFile::remove(cache);
        const QString log = home.path(QStringLiteral("newsboat/strace.txt"));
        // Stopped by the kernel only at the sync calls: a full trace makes the reload take minutes.
        QStringList traced{QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("--seccomp-bpf"),
                           QStringLiteral("-c"), QStringLiteral("-o"), log,
                           QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,sync_file_range,msync")};
        traced << newsboat;
        if (benchsupport::runChild(traced, QString(), QStringLiteral("/dev/null")).exitCode == 0) {
            QFile f(log);
            peerSyncs = 0;
            if (f.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : f.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.simplified().split(' ');
                    // "% time  seconds  usecs/call  calls  [errors]  syscall"
                    if (fields.size() >= 5 && (fields.last() == "fsync" || fields.last() == "fdatasync" ||
                                               fields.last() == "sync_file_range" || fields.last() == "msync"))
                        peerSyncs += fields[3].toInt();
                }
            }
        }
    }
    const std::string durability =
        peerSyncs >= 0 ? benchsupport::format("newsboat as it ships: synchronous = OFF, %.0f syncs a cold reload", peerSyncs)
                       : std::string("newsboat as it ships: synchronous = OFF");
    if (withPeer) {
        benchsupport::addRow("durability of the cold refresh", benchsupport::format("ours: synchronous FULL, %.0f syncs",
                                                                                    benchsupport::median(coldSyncs)),
                             durability, "-", "-");
        benchsupport::addRow("refresh all, warm (nothing new)", benchsupport::format("%.3f s", benchsupport::median(warm)),
                             benchsupport::format("newsboat -x reload, filled cache: %.3f s", benchsupport::median(warmPeer)),
                             benchsupport::format("%.1fx faster", benchsupport::median(warmRatio)), "< 0.3 s, no feed body");
    } else {
        std::printf("\nmedians of %d rounds, newsboat left out: cold %.3f s, warm %.3f s\n", benchsupport::rounds(),
                    benchsupport::median(cold), benchsupport::median(warm));
    }
    // The goals, for the summary of `make bench`; without newsboat the ratio goal is not judged.
    {
        using benchsupport::format;
        using benchsupport::median;
        using benchsupport::Verdict;
        const double c = median(cold), w = median(warm);
        // Every round must hold: the slowest round is what a user may meet.
        const double coldWorst = *std::max_element(cold.begin(), cold.end());
        const Verdict coldMet = coldWorst >= 0.4 ? Verdict::Missed
                                : !withPeer      ? Verdict::Unjudged
                                                 : benchsupport::verdict(median(coldRatio) >= 40);
        benchsupport::addGoalRow("refresh all, cold (600 feeds, 30,000 items stored), ours durable",
                                 format("%.3f s, slowest round %.3f s", c, coldWorst),
                                 withPeer ? format("newsboat -x reload, empty cache, as it ships: %.3f s", median(coldPeer))
                                          : "newsboat left out",
                                 withPeer ? format("%.1fx faster (ours synchronous FULL, newsboat synchronous = OFF)",
                                                   median(coldRatio))
                                          : "-",
                                 "< 0.4 s in every round and >= 40x", coldMet);
        benchsupport::ReportGoal("refresh all, warm (nothing new)", format("%.3f s", w),
                                 withPeer ? format("newsboat -x reload, filled cache: %.3f s", median(warmPeer)) : "newsboat left out",
                                 withPeer ? format("%.1fx faster", median(warmRatio)) : "-", "< 0.3 s, no feed body",
                                 benchsupport::verdict(w < 0.3));
    }
    if (!slowWorst.empty()) {
        const std::string work = benchsupport::format(
            "refresh all, cold, %.0f feeds answering after %.0f s: the other %.0f stored after their answers",
            double(slowFeeds.size()), double(slowDelay.count()), double(farm.urls.size() - slowFeeds.size()));
        // The worst feed of the worst round: one round over the bound misses.
        const double worst = *std::max_element(slowWorst.begin(), slowWorst.end());
        benchsupport::addGoalRow(work,
                                 benchsupport::format("%.3f s at worst in any of %.0f rounds", worst,
                                                      double(slowWorst.size())),
                                 benchsupport::format("median feed %.3f s", benchsupport::median(slowMedian)), "-",
                                 "each within 1 s of its answer, in every round", benchsupport::verdict(worst < 1.0));
    }
    std::printf("\n%d paired rounds, %d items in RSS.db and %d watch copies of %d watches after each cold refresh\n",
                benchsupport::rounds(), items, copies, watches);
    std::printf("each warm refresh: %lld answers of 304, 0 feed body bytes (nginx's log)\n", (long long)farm.urls.size());
    std::printf("durable commits (synchronous FULL): %.0f syncs per cold refresh, %.0f per warm one (medians)\n",
                benchsupport::median(coldSyncs), benchsupport::median(warmSyncs));
    benchsupport::printRows();

    delete bench.view;
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
    std::fflush(stdout);
    // The quick exit skips the destructors: the server, the farm and the home go here.
    server.stop();
    QDir(home.root()).removeRecursively();
    std::_Exit(0);
}
