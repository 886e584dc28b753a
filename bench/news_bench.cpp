// The news store on a generated RSS.db of 1,000 channels in 50 folders with 200,000 items
// (about 60-character titles, 720 to 880 characters of HTML description, one in twenty items
// with a stored page), and for the load also with 50,000 and 100,000 items:
// - loading the tree and every item, in a fresh process that does only that (news_load_child,
//   which links only the news store: the tree on the main thread and the items on a thread
//   standing for the database thread), for its time and its peak resident size (its own
//   VmHWM), paired round by round with the sqlite3 tool running the same SELECTs (recorded from
//   a traced load), the tool started from small_parent so that its peak is its own; and the
//   memory each loaded item takes: the growth of the child's peak resident size (VmHWM) over
//   the item load, list held, divided by the items (the bytes malloc and the text pools hand
//   out, likewise, are printed beside it);
// - the purge by count over the whole store, and the text filter over all items.
// ZEMTU_BENCH_ROUNDS sets the paired rounds of the load (default 5).
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"

#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using benchsupport::exec;
using benchsupport::generateStore;
using benchsupport::kChannels;
using benchsupport::kFolders;
using benchsupport::kItemsPerChannel;

// The generated store, made once for each size; purges work on copies of it.
struct Store {
    QTemporaryDir dir;
    QString master;
    explicit Store(int itemsPerChannel)
    {
        master = dir.path() + "/master";
        useFolder(master);
        core::CreateRssDb();
        generateStore(core::RssDbPath(), core::RssFileDbPath(), itemsPerChannel);
    }
    static void useFolder(const QString& folder) { core::settings().root.GRSSPATH = folder; }
    // A fresh copy of the generated files, in use from now on.
    void freshCopy(const QString& name)
    {
        const QString folder = dir.path() + "/" + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::copy(master + "/RSS.db", folder + "/RSS.db");
        QFile::copy(master + "/RSSFile.db", folder + "/RSSFile.db");
        useFolder(folder);
    }
};

Store& store(int itemsPerChannel = kItemsPerChannel)
{
    static std::map<int, std::unique_ptr<Store>> stores;
    std::unique_ptr<Store>& s = stores[itemsPerChannel];
    if (!s)
        s = std::make_unique<Store>(itemsPerChannel);
    return *s;
}

struct ChildLoad {
    benchsupport::ChildRun run;
    double treeMs = 0, loadMs = 0;
    int channels = 0;
    long long items = 0;
    long vmHwmKb = 0; // the child's own peak, from a fresh address space
    long loadHwmKb = 0;      // growth of that peak over the item load
    long long loadHeap = 0;  // growth of malloc's bytes in use over the item load
    bool ok = false;
};

ChildLoad runLoadChild(Store& from, const QString& tracePath = QString())
{
    const QString result = from.dir.path() + "/load-result.txt";
    QFile::remove(result);
    QStringList args{QCoreApplication::applicationDirPath() + "/news_load_child", from.master, result};
    if (!tracePath.isEmpty())
        args << tracePath;
    ChildLoad load;
    load.run = benchsupport::runChild(args, QString(), "/dev/null");
    std::ifstream in(QFile::encodeName(result).constData());
    load.ok =
        load.run.exitCode == 0 && bool(in >> load.treeMs >> load.loadMs >> load.channels >> load.items >> load.vmHwmKb >> load.loadHwmKb >>
                                              load.loadHeap) &&
               load.items > 0;
    return load;
}

// Arg: the items of each channel.
void BM_LoadTreeAndAllNewsVsSqlite3(benchmark::State& state)
{
    Store& from = store(int(state.range(0)));
    const QString sqlPath = from.dir.path() + "/load.sql";
    const ChildLoad traced = runLoadChild(from, sqlPath);
    QFile sql(sqlPath);
    const qint64 statements = sql.open(QIODevice::ReadOnly) ? sql.readAll().count(";\n") : 0;
    if (!traced.ok || statements == 0) {
        benchsupport::cannotMeasure(state, "the traced load failed");
        return;
    }
    const QString tool = benchsupport::findOnPath("sqlite3");
    if (tool.isEmpty()) {
        benchsupport::cannotMeasure(state, "the sqlite3 tool is not installed");
        return;
    }
    // The tool runs from small_parent: spawned from here, its peak would start at this program's
    // size (the store and the benchmark's libraries) instead of its own few MiB.
    std::vector<double> treeMs, loadMs, wall, peakMb, rusagePeakMb, toolWall, toolPeakMb, ratios, memoryRatios;
    std::vector<double> itemKib, itemHeapKib; // per loaded item
    ChildLoad last;
    for (auto _ : state) {
        for (int r = 0; r < benchsupport::rounds(); ++r) {
            last = runLoadChild(from);
            const benchsupport::ChildRun peer = benchsupport::runChildFromSmallParent(
                {tool, "-batch", from.master + "/RSS.db"}, sqlPath, "/dev/null");
            if (!last.ok || !peer.started || peer.exitCode != 0 || peer.maxRssKb <= 0) {
                benchsupport::cannotMeasure(state, "a load or the sqlite3 tool failed");
                return;
            }
            treeMs.push_back(last.treeMs);
            loadMs.push_back(last.loadMs);
            wall.push_back(last.run.wallSeconds);
            peakMb.push_back(double(last.vmHwmKb) / 1024);
            rusagePeakMb.push_back(double(last.run.maxRssKb) / 1024);
            toolWall.push_back(peer.wallSeconds);
            toolPeakMb.push_back(double(peer.maxRssKb) / 1024);
            ratios.push_back(last.run.wallSeconds / peer.wallSeconds);
            memoryRatios.push_back(double(last.vmHwmKb) / double(peer.maxRssKb));
            itemKib.push_back(double(last.loadHwmKb) / double(last.items));
            itemHeapKib.push_back(double(last.loadHeap) / 1024 / double(last.items));
        }
        state.SetIterationTime(benchsupport::median(wall));
    }
    state.counters["channels"] = last.channels;
    state.counters["items"] = double(last.items);
    state.counters["selects"] = double(statements);
    state.counters["tree_ms"] = benchsupport::median(treeMs);
    state.counters["load_ms"] = benchsupport::median(loadMs);
    state.counters["peak_MiB"] = benchsupport::median(peakMb);
    state.counters["ru_maxrss_MiB"] = benchsupport::median(rusagePeakMb);
    state.counters["sqlite3_s"] = benchsupport::median(toolWall);
    state.counters["sqlite3_peak_MiB"] = benchsupport::median(toolPeakMb);
    state.counters["record_bytes"] = double(sizeof(news::RSSNews));
    state.counters["item_KiB"] = benchsupport::median(itemKib);
    state.counters["item_heap_KiB"] = benchsupport::median(itemHeapKib);
    const std::string work =
        benchsupport::format("loading the tree and all items of %.0f channels / %.0f items", last.channels, double(last.items));
    const std::string figure = benchsupport::format("process %.2f s (load %.2f s), %.0f MiB peak (VmHWM)",
                                                    benchsupport::median(wall), benchsupport::median(loadMs) / 1000,
                                                    benchsupport::median(peakMb));
    const std::string peer = benchsupport::format(
        "sqlite3 tool, the same %.0f SELECTs: %.2f s, %.1f MiB peak (ru_maxrss, from a small parent)", double(statements),
        benchsupport::median(toolWall), benchsupport::median(toolPeakMb));
    const double timeRatio = benchsupport::median(ratios);
    benchsupport::addRow(work, figure, peer,
                         benchsupport::format("%.2fx time, %.1fx memory", timeRatio, benchsupport::median(memoryRatios)),
                         "under 1.0 s, under 250 MB peak, <= 0.8x the tool");
    const double perItem = benchsupport::median(itemKib);
    const std::string itemWork = benchsupport::format("memory per loaded item (%.0f items)", double(last.items));
    const std::string itemFigure =
        benchsupport::format("%.3f KiB (VmHWM growth over the item load / items; allocated %.3f KiB; record %.0f B)",
                             perItem, benchsupport::median(itemHeapKib), double(sizeof(news::RSSNews)));
    benchsupport::addRow(itemWork, itemFigure, "-", "-", "under 0.2 KiB per item");
    using benchsupport::ReportGoal;
    using benchsupport::verdict;
    ReportGoal(work + ": time", benchsupport::format("%.2f s", benchsupport::median(wall)), "-", "-", "under 1.0 s",
               verdict(benchsupport::median(wall) < 1.0));
    ReportGoal(work + ": peak", benchsupport::format("%.0f MiB", benchsupport::median(peakMb)),
               benchsupport::format("sqlite3 tool %.1f MiB", benchsupport::median(toolPeakMb)),
               benchsupport::format("%.1fx", benchsupport::median(memoryRatios)), "under 250 MB peak",
               verdict(benchsupport::median(peakMb) * 1024 * 1024 < 250e6));
    ReportGoal(work + ": against the tool", benchsupport::format("%.2f s", benchsupport::median(wall)),
               benchsupport::format("sqlite3 tool %.2f s", benchsupport::median(toolWall)),
               benchsupport::format("%.2fx", timeRatio), "<= 0.8x the tool", verdict(timeRatio <= 0.8));
    ReportGoal(itemWork, itemFigure, "-", "-", "under 0.2 KiB per item", verdict(perItem < 0.2));
}

void BM_PurgeByCountWholeStore(benchmark::State& state)
{
    const int keep = int(state.range(0));
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store().freshCopy("purge");
        state.ResumeTiming();
        removed = news::RSSDB::CleanNewsByCount(keep);
    }
    state.counters["removed"] = removed;
    store().useFolder(store().master);
}

// Arg 0: a word of nearly every item (every selected row goes through the word test); arg 1: a
// word of none (the SQL selection alone).
void BM_FilterAllNews(benchmark::State& state)
{
    const QString text = state.range(0) == 0 ? QStringLiteral("art") : QStringLiteral("zeppelin");
    store().useFolder(store().master);
    std::unique_ptr<news::RSSFolders> root = news::RSSFolders::Create();
    qsizetype found = 0;
    for (auto _ : state) {
        news::RSSNewsList list;
        root->FilterNews(text, list);
        found = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["found"] = double(found);
}

BENCHMARK(BM_LoadTreeAndAllNewsVsSqlite3)
    ->Arg(50)
    ->Arg(100)
    ->Arg(kItemsPerChannel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_PurgeByCountWholeStore)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterAllNews)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int perChannel : {50, 100, kItemsPerChannel})
        store(perChannel); // generated before any timing
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d paired rounds\n", benchsupport::rounds());
    benchsupport::printRows();
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
