// One podcast update of a 500-, 2,000- and 16,000-episode feed (from gen_podcast_feed.py, fixed seed), served
// from loopback: the fetch, the read, the new-item filter and the one-transaction insert of the
// episodes with the channel's counts into a new Podcast.db (MAXAMT 0) in a scratch folder on
// disk (never tmpfs), its rows counted afterwards in the file, against
// python3-feedparser parsing the same file in the same run (timed inside Python, without its
// start-up), paired round by round after one untimed round of each. ZEMTU_BENCH_ROUNDS sets the
// number of rounds (default 5), ZEMTU_BENCH_EPISODES one size in place of the three. Before its
// set-up each round waits until the previous round's channel is gone: the task agent frees what
// a finished update leaves at its next tick, which would otherwise fall into this round's window.
#include "bench/bench_support.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/sqlite_execute.h"
#include "core/task_agent.h"
#include "news/feed_discovery.h"
#include "platform/http.h"
#include "platform/sysinfo.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "tests/support/loopback_http.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

using benchsupport::format;
using benchsupport::median;

struct Feed {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    int episodes = 0;
    bool ok = false;
};

// The sizes measured, each a row of its own.
std::vector<int> feedSizes()
{
    const int one = qEnvironmentVariableIntValue("ZEMTU_BENCH_EPISODES");
    return one > 0 ? std::vector<int>{one} : std::vector<int>{500, 2000, 16000};
}

Feed& feed(int episodes)
{
    static std::map<int, std::unique_ptr<Feed>> feeds;
    std::unique_ptr<Feed>& slot = feeds[episodes];
    if (slot)
        return *slot;
    slot = std::make_unique<Feed>();
    Feed& out = *slot;
    {
        out.episodes = episodes;
        out.path = out.dir.path() + QStringLiteral("/cast.xml");
        QProcess gen;
        gen.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(ZEMTU_SOURCE_DIR "/bench/gen_podcast_feed.py"), out.path, QString::number(out.episodes)});
        QFile file(out.path);
        out.ok = gen.waitForFinished(60000) && gen.exitCode() == 0 && file.open(QIODevice::ReadOnly);
        if (out.ok)
            out.bytes = file.readAll();
    }
    return out;
}

double& readSeconds()
{
    static double s = 0;
    return s;
}

// CPU seconds of the whole process (all threads), to tell work from waiting for a core: the
// update's workers run at nice 19, so under load their wall time grows while their CPU time
// does not.
double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double& cpuSeconds()
{
    static double s = 0;
    return s;
}

double& peerCpuSeconds()
{
    static double s = 0;
    return s;
}

// The episode rows in the file, read by a connection of its own after the update closed its.
int storedEpisodes(const QString& path)
{
    core::SQLiteConnection db;
    core::SQLiteResultSet rs;
    core::SQLiteVariant count;
    if (!db.Open(path) || !core::IsSqlSuccess(core::ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM PodcastItem"), rs)) ||
        !rs.GetFirstValue(count))
        return -1;
    return count.toInt();
}

// One update into a fresh store; seconds, and the episodes the file holds afterwards.
double runOurs(testsupport::LoopbackHttpServer& server, const QString& folder, int round, int& stored)
{
    using namespace podcast;
    static std::weak_ptr<CPodChannel> previous;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !previous.expired() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QString path = folder + QStringLiteral("/Podcast%1.db").arg(round);
    auto m = std::make_shared<CPodTreeManager>(std::make_shared<CPodTreeDB>(path));
    m->CreateRoot();
    if (!m->GetStore()->Connect() || !m->SortAllTreeNode())
        return -1;
    auto channel = std::static_pointer_cast<CPodChannel>(
        m->NewChannelNode(QStringLiteral("Bench"), QString::fromStdString(server.url("/cast.xml"))));
    m->AppendChannel(m->GetRoot(), channel);
    previous = channel;
    channel->EnsureItemsLoaded(m, core::TASK_PRIORITY_HIGH);
    // The set-up's writes go out first: the update's commit waits for its own syncs only.
    ::sync();
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The update's own steps: fetch, read, filter and collect, then the new rows in one batch.
    auto fetch = MakeMsg<CMsgAppendChild>(m, 3);
    CTreeNode::DeliverTask(channel, *fetch);
    readSeconds() = benchsupport::secondsSince(start);
    auto batch = MakeMsg<CMsgBatchDB>(m, 3);
    batch->items = channel->GetNewItems();
    // As the update stores them: the channel's counts commit with its rows.
    batch->withCounts = true;
    CTreeNode::DeliverTask(channel, *batch);
    const double seconds = benchsupport::secondsSince(start);
    cpuSeconds() = processCpuSeconds() - cpuStart;
    m->Close();
    stored = batch->Succeeded() ? storedEpisodes(path) : -1;
    return seconds;
}

double runFeedparser(const QString& path)
{
    const QString script = QStringLiteral(
        "import sys, time, feedparser\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "t = time.perf_counter()\n"
        "c = time.process_time()\n"
        "n = len(feedparser.parse(data).entries)\n"
        "print(time.perf_counter() - t, n, time.process_time() - c)\n");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!py.waitForFinished(600000) || py.exitCode() != 0)
        return -1;
    const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
    peerCpuSeconds() = out.value(2).toDouble();
    return out.value(0).toDouble();
}

void BM_PodcastUpdatePaired(benchmark::State& state)
{
    Feed& f = feed(int(state.range(0)));
    if (!f.ok) {
        benchsupport::cannotMeasure(state, "no generated feed");
        return;
    }
    // The stores lie on the disk that holds the build, as a user's Podcast.db lies on the disk of
    // the profile: the update's commit waits for that disk, so the figure includes the flush.
    const std::unique_ptr<QTemporaryDir> stores =
        benchsupport::diskScratchDir(benchsupport::benchProgramDir(), QStringLiteral("podcast_bench"));
    if (!stores) {
        state.SkipWithError("no scratch folder on disk");
        return;
    }
    core::settings().podcast.MAXAMT = 0;
    core::settings().podcast.DLMAX = 0;
    core::settings().rss.UPTNOTIFY = 0;
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse answer;
    answer.contentType = "application/rss+xml";
    answer.body = f.bytes.toStdString();
    server.on("GET", "/cast.xml", answer);
    const QString folder = stores->path();
    std::vector<double> ours, peer, ratios, oursCpu, peerCpu, cpuRatios;
    int stored = 0;
    const int rounds = benchsupport::rounds(5);
    // One untimed round each: the first connection, thread and file set-up are not the update's.
    runOurs(server, folder, -1, stored);
    runFeedparser(f.path);
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const double a = runOurs(server, folder, r, stored);
            const double b = runFeedparser(f.path);
            if (a > 0 && stored != f.episodes) {
                benchsupport::cannotMeasure(state, "the update stored " + std::to_string(stored) + " of " +
                                                       std::to_string(f.episodes) + " episodes");
                return;
            }
            if (a <= 0 || b <= 0) {
                benchsupport::cannotMeasure(state, a <= 0 ? "the update failed" : "python3-feedparser failed (is it installed?)");
                return;
            }
            ours.push_back(a);
            std::printf("round %d: ours %.1f ms (fetch, read, filter %.1f ms; CPU %.1f ms), feedparser %.1f ms (CPU %.1f ms)\n",
                        r, a * 1000, readSeconds() * 1000, cpuSeconds() * 1000, b * 1000, peerCpuSeconds() * 1000);
            oursCpu.push_back(cpuSeconds());
            peerCpu.push_back(peerCpuSeconds());
            if (cpuSeconds() > 0)
                cpuRatios.push_back(peerCpuSeconds() / cpuSeconds());
            peer.push_back(b);
            ratios.push_back(b / a);
        }
        state.SetIterationTime(median(ours));
    }
    state.counters["episodes_stored"] = stored;
    benchsupport::addGoalRow(
        format("one update of a %.0f-episode feed: fetch, read, filter, store on disk (%.0f stored)", f.episodes, stored),
        format("%.1f ms", median(ours) * 1000), format("python3-feedparser parse of the same file: %.1f ms", median(peer) * 1000),
        format("%.1fx", median(ratios)), ">= 15x on disk", benchsupport::verdict(median(ratios) >= 15));
    // Not the goal's figure: what the same rounds cost in CPU, load or not.
    benchsupport::addRow(format("the same %.0f-episode update, CPU time of the process (all threads)", f.episodes), format("%.1f ms", median(oursCpu) * 1000),
                         format("python3-feedparser CPU time: %.1f ms", median(peerCpu) * 1000),
                         format("%.1fx", median(cpuRatios)), "(diagnostic)");
}

void PodcastSizes(benchmark::internal::Benchmark* b)
{
    for (int episodes : feedSizes())
        b->Arg(episodes);
}

BENCHMARK(BM_PodcastUpdatePaired)->Apply(PodcastSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // A private home: the direct connection below is written to its settings, not the user's.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(var)));
    QCoreApplication app(argc, argv);
    platform::http::ProxySettings direct;
    direct.flags = platform::http::ProxySettings::PROXY_TYPE_DIRECT;
    platform::http::writeProxySettings(direct);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    core::InitUserAgent();
    news::InstallXmlEncodingLoader();
    for (int episodes : feedSizes()) {
        if (feed(episodes).ok)
            std::printf("podcast feed: %d episodes, %.1f MB\n", episodes, double(feed(episodes).bytes.size()) / 1e6);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchsupport::printRows();
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    core::WaitTaskAgentEnded(std::chrono::seconds(20));
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
