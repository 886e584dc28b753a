// The real program as a user runs it: bin/zemtu exec'd under a real X server (an Xvfb of the
// bench's own, Qt's xcb platform) on a profile whose refresh at start is on, against the feed
// farm of refresh_bench served by a loopback nginx; timed from the exec until RSS.db holds every
// item the farm serves (read from outside every 5 ms, a short read of the farm channels' counts,
// and once they say all, of the rows themselves). Rows:
// - 600 feeds, 30,000 items, cold: paired round by round with `newsboat -x reload` from an empty
//   cache, timed from its exec to its end (its cache then holds them, checked);
// - the web engine's processor time in those runs, from the first item stored to the last: the
//   threads of the main process that the engine names and every process below it;
// - 6,000 feeds, 300,000 items, cold (peer: the 600-feed run's time a feed, same run);
// - a store of 1,000,000 items, then the 600-feed refresh at start, with the start's full check
//   of the store files due (never done) and done (recorded sound just now), paired; and the main
//   process's peak resident size.
// After each run the program is ended with SIGTERM (its ordered end), its helpers after it.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5; 3 for the larger stores);
// ZEMTU_PROGRAM_BENCH_PARTS="600 big 6000" picks the parts (default: all); with
// ZEMTU_PROGRAM_BENCH_THREADS=1 each run prints its threads' processor time.
#include "bench/bench_profile.h"
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"
#include "bench/refresh_farm.h"

#include "core/config_data_manager.h"
#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "news/rss_common.h"
#include "platform/registry.h"
#include "tests/support/temp_home.h"
#include "watch/watch_db.h"
#include "watch/watch_default_keyword.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

using benchsupport::format;
using benchsupport::median;

constexpr int kFarmFolderId = 2;
constexpr int kBigFarmFolderId = benchsupport::kFolders + 2; // after the generated store's folders

double ticksToSeconds(long long ticks)
{
    static const double hz = double(::sysconf(_SC_CLK_TCK));
    return double(ticks) / hz;
}

// utime + stime of /proc/<path>/stat, in clock ticks; -1 when gone.
long long cpuTicks(const QString& statPath, QByteArray* name = nullptr)
{
    QFile f(statPath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < 0)
        return -1;
    if (name)
        *name = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields from the state (3rd of the line): utime is the 14th of the line, stime the 15th.
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// Threads the web engine starts in the program's own process go by the engine's names.
bool isEngineThread(const QByteArray& name)
{
    static const char* const prefixes[] = {"Chrome", "ThreadPool", "Compositor", "Viz", "Gpu", "Media", "Blink",
                                           "Network", "Audio", "Font", "PerfettoTrace", "Proxy", "CacheThread",
                                           "BrowserWatch", "LevelDBEnv", "Mojo", "VideoFrame", "Watchdog",
                                           "HangWatcher", "Chromium", "QtWebEngine", "Gamepad", "Memory",
                                           "IndexedDB", "SyncEngine", "inotify_reader", "CrShutdown", "DedicatedWorker",
                                           "sandbox_ipc", "VideoCapture", "NetworkService", "InstanceServer"};
    for (const char* p : prefixes) {
        if (name.startsWith(p))
            return true;
    }
    return false;
}

// The engine's processor seconds so far: its threads in `pid` and every process below it.
double engineSeconds(int pid)
{
    long long ticks = 0;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QByteArray name;
        const long long t = cpuTicks(tasks.next() + QStringLiteral("/stat"), &name);
        if (t > 0 && isEngineThread(name))
            ticks += t;
    }
    for (int child : benchsupport::descendantPids(pid)) {
        const long long t = cpuTicks(QStringLiteral("/proc/%1/stat").arg(child));
        if (t > 0)
            ticks += t;
    }
    return ticksToSeconds(ticks);
}

// Where the main process's time went, by thread name (ZEMTU_PROGRAM_BENCH_THREADS=1).
void printThreads(int pid)
{
    std::map<QByteArray, std::pair<long long, int>> byName;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QByteArray name;
        const long long t = cpuTicks(tasks.next() + QStringLiteral("/stat"), &name);
        auto& entry = byName[name];
        entry.first += std::max(0LL, t);
        ++entry.second;
    }
    for (const auto& [name, entry] : byName)
        std::printf("  thread %-18s x%-3d %.2f s\n", name.constData(), entry.second, ticksToSeconds(entry.first));
    for (int child : benchsupport::descendantPids(pid)) {
        QByteArray name;
        const long long t = cpuTicks(QStringLiteral("/proc/%1/stat").arg(child), &name);
        std::printf("  process %d %s %.2f s\n", child, name.constData(), ticksToSeconds(std::max(0LL, t)));
    }
}

double processSeconds(int pid)
{
    return ticksToSeconds(std::max(0LL, cpuTicks(QStringLiteral("/proc/%1/stat").arg(pid))));
}

// The items the farm's channels hold by their counts in RSS.db (committed with the items), from a
// read of its own that gives way at once to the writer; -1 when it cannot be read.
long long farmCount(const QString& rssPath, int folder, const char* sql)
{
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(QFile::encodeName(rssPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, folder);
            if (sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

long long farmCountedItems(const QString& rssPath, int folder)
{
    return farmCount(rssPath, folder, "SELECT SUM(channel_tcnt) FROM RSSChannel WHERE channel_parentid = ?");
}

// The rows themselves, read once the counts say all are there.
long long farmStoredItems(const QString& rssPath, int folder)
{
    return farmCount(rssPath, folder,
                     "SELECT COUNT(*) FROM RSSNews WHERE news_channelid IN "
                     "(SELECT channel_id FROM RSSChannel WHERE channel_parentid = ?)");
}

pid_t spawn(const QStringList& argv, const char* stdoutPath = "/dev/null")
{
    benchsupport::SpawnArgv spawnArgv(argv);
    std::vector<char*>& raw = spawnArgv.raw;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stdoutPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Ends the program the ordered way and then whatever it left running.
void endProgram(pid_t pid)
{
    const std::vector<int> helpers = benchsupport::descendantPids(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            QThread::msleep(10);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    for (int helper : helpers)
        ::kill(helper, SIGKILL);
}

// An X server of the bench's own on the first free display from :71.
struct Xserver {
    pid_t pid = -1;
    QString display;
    bool start()
    {
        const QString xvfb = benchsupport::findOnPath(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int n = 71; n < 120; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            const QString d = QStringLiteral(":%1").arg(n);
            pid = spawn({xvfb, d, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1920x1080x24")});
            if (pid <= 0)
                return false;
            for (int i = 0; i < 500; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display = d;
                    return true;
                }
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    break; // that display was taken meanwhile
                QThread::msleep(10);
            }
            stop();
        }
        return false;
    }
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

struct ProgramRun {
    bool ok = false;
    double toStored = 0;      // exec to the last item stored
    double toFirst = 0;       // exec to the first item stored
    double engineCpu = 0;     // from the first item stored to the last
    double engineCpuAll = 0;  // from the exec to the last item stored
    double processCpu = 0;    // the main process, exec to stored
    long hwmKb = 0;
};

// One run of the program from `dataTemplate`/`configTemplate` until RSS.db holds `lastId`.
struct Runner {
    testsupport::TempHome& home;
    QString program, dataTemplate, configTemplate;
    QString log;

    ProgramRun run(int folder, long long items, int bound = 120)
    {
        ProgramRun out;
        if (!benchsupport::copyTree(dataTemplate, home.dataHome()) || !benchsupport::copyTree(configTemplate, home.configHome()))
            return out;
        QDir runtime(home.runtimeDir());
        for (const QString& name : runtime.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(runtime.filePath(name));
        const QString rss = core::RssDbPath();
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = spawn({program}, QFile::encodeName(log).constData());
        if (pid <= 0)
            return out;
        double engineAtFirst = -1;
        bool stored = false;
        while (benchsupport::secondsSince(start) < bound) {
            const long long counted = farmCountedItems(rss, folder);
            if (engineAtFirst < 0 && counted > 0) {
                out.toFirst = benchsupport::secondsSince(start);
                engineAtFirst = engineSeconds(pid);
            }
            if (counted >= items && farmStoredItems(rss, folder) == items) {
                stored = true;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "the program ended before it stored every item (see %s)\n", qPrintable(log));
                return out;
            }
            QThread::msleep(5);
        }
        out.toStored = benchsupport::secondsSince(start);
        if (qEnvironmentVariableIsSet("ZEMTU_PROGRAM_BENCH_THREADS"))
            printThreads(pid);
        const double engine = engineSeconds(pid);
        out.engineCpuAll = engine;
        out.engineCpu = engine - std::max(0.0, engineAtFirst);
        out.processCpu = processSeconds(pid);
        out.hwmKb = benchsupport::procKb(pid, "status", "VmHWM");
        endProgram(pid);
        out.ok = stored;
        if (!out.ok)
            std::fprintf(stderr, "the program stored %lld of %lld items in %d s\n", farmStoredItems(rss, folder), items,
                         bound);
        return out;
    }
};

// A profile whose first run is done, refresh at start on, the farm's channels in one folder
// (below `items` stored items of news_bench's generator, when asked), the first run's watches;
// copied to templates under `name`.
bool makeProfile(testsupport::TempHome& home, const refreshfarm::FarmServer& farm, const QString& name, int itemsPerChannel,
                 bool checksDone, QString& dataTemplate, QString& configTemplate)
{
    QDir(home.dataHome()).removeRecursively();
    QDir(home.configHome()).removeRecursively();
    core::ReleaseConfigDataManager();
    auto* manager = benchsupport::loadProfileWithFirstRunsDone();
    core::settings().rss.UPTALL = 1;
    core::settings().rss.UPTNOTIFY = 0;
    core::settings().rss.PRELOAD = 0;
    // The user left the program on the farm's folder, open: its list grows with the refresh.
    const int farmFolder = itemsPerChannel > 0 ? kBigFarmFolderId : kFarmFolderId;
    core::settings().general.RSSTreeExpanded = QString::number(farmFolder);
    core::settings().general.RSSTreeSelected =
        QStringLiteral("%1:%2:0").arg(QString::number(int(news::RSS_NODE_FOLDER)), QString::number(farmFolder));
    if (!manager->SaveAll() || !core::CreateRssDb() || !core::CreateWatchDb() || !core::CreateRptDb())
        return false;
    if (itemsPerChannel > 0)
        benchsupport::generateStore(core::RssDbPath(), core::RssFileDbPath(), itemsPerChannel);
    if (!refreshfarm::writeChannels(core::RssDbPath(), farm.farm.urls, farmFolder))
        return false;
    watch::WatchDefaultKeyword defaults;
    if (defaults.Load(QStringLiteral(ZEMTU_SOURCE_DIR "/resources/config/Watch_Default.xml")) != 0)
        return false;
    for (const watch::watch_item_keyword& item : defaults.items())
        watch::WatchDB::AddWatchWithKeywords(item.keywords());
    // The start's full check: recorded sound just now, or never (then it is due at this start).
    if (auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser,
                                                   QStringLiteral("Software\\Zemtu\\Zemtu2\\StoreChecks"))) {
        for (const QString& path : core::StoreDbFiles()) {
            if (checksDone)
                key->writeDword(path, std::uint32_t(QDateTime::currentSecsSinceEpoch()));
            else
                key->deleteValue(path);
        }
    }
    core::ReleaseConfigDataManager();
    dataTemplate = home.path(QStringLiteral("template/") + name + QStringLiteral("/data"));
    configTemplate = home.path(QStringLiteral("template/") + name + QStringLiteral("/config"));
    return benchsupport::copyTree(home.dataHome(), dataTemplate) && benchsupport::copyTree(home.configHome(), configTemplate);
}

long long newsboatItems(const QString& cache)
{
    return refreshfarm::scalar(cache, "SELECT COUNT(*) FROM rss_item");
}

bool partWanted(const char* part)
{
    const QByteArray parts = qgetenv("ZEMTU_PROGRAM_BENCH_PARTS");
    return parts.isEmpty() || parts.split(' ').contains(part);
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::TempHome home;
    QCoreApplication app(argc, argv);
    // ZEMTU_PROGRAM_BENCH_BINARY runs another build of the program (an A/B of two builds).
    QString program = QString::fromLocal8Bit(qgetenv("ZEMTU_PROGRAM_BENCH_BINARY"));
    if (program.isEmpty())
        program = benchsupport::benchProgramDir() + QStringLiteral("/../bin/zemtu");
    if (!QFileInfo(program).isExecutable()) {
        benchsupport::cannotMeasure("no program at " + program.toStdString());
        return 1;
    }
    const QString newsboat = benchsupport::findOnPath(QStringLiteral("newsboat"));
    if (newsboat.isEmpty()) {
        benchsupport::cannotMeasure("newsboat is not installed");
        return 1;
    }
    Xserver x;
    if (!x.start()) {
        benchsupport::cannotMeasure("cannot start Xvfb (cmake/install_deps.sh --bench)");
        return 1;
    }
    // The program as a desktop starts it: the X server, no offscreen platform.
    qputenv("DISPLAY", x.display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    benchsupport::useSoftwareWebEngine();

    const int rounds = benchsupport::rounds();
    const int bigRounds = std::min(rounds, benchsupport::rounds(3));
    Runner runner{home, program, {}, {}, home.path(QStringLiteral("program.log"))};
    int status = 0;

    // ---- 600 feeds ----
    if (partWanted("600")) {
        refreshfarm::FarmServer server;
        if (!server.start())
            return 1;
        std::printf("feed farm: %lld feeds, %d items, nginx on 127.0.0.1:%d; X server %s; load %s\n",
                    (long long)server.farm.urls.size(), server.items, server.port, qPrintable(x.display),
                    qPrintable(QString::fromLatin1(testsupport::readFile(QStringLiteral("/proc/loadavg")).trimmed())));
        if (!makeProfile(home, server, QStringLiteral("farm"), 0, true, runner.dataTemplate, runner.configTemplate))
            return 1;
        const QString urlsFile = home.path(QStringLiteral("newsboat/urls")), conf = home.path(QStringLiteral("newsboat/config")),
                      cache = home.path(QStringLiteral("newsboat/cache.db"));
        testsupport::writeFile(urlsFile, server.farm.urls.join('\n').toUtf8() + '\n');
        testsupport::writeFile(conf, "");
        const QStringList peerArgv{newsboat, QStringLiteral("-u"), urlsFile, QStringLiteral("-c"), cache,
                                   QStringLiteral("-C"), conf, QStringLiteral("-x"), QStringLiteral("reload")};
        std::vector<double> ours, peer, ratio, engine, engineAll, first, cpu;
        for (int r = 0; r < rounds; ++r) {
            const ProgramRun run = runner.run(kFarmFolderId, server.items);
            QFile::remove(cache);
            ::sync();
            const benchsupport::ChildRun nb = benchsupport::runChild(peerArgv, QString(), QStringLiteral("/dev/null"));
            if (!run.ok || nb.exitCode != 0 || newsboatItems(cache) != server.items) {
                benchsupport::cannotMeasure("a run did not store every item");
                status = 1;
                break;
            }
            std::printf("round %d: exec to stored %.3f s (first item %.3f s), engine %.2f s CPU in the refresh (%.2f s "
                        "from the exec), main process %.2f s CPU, VmHWM %.0f MB; newsboat %.3f s\n",
                        r + 1, run.toStored, run.toFirst, run.engineCpu, run.engineCpuAll, run.processCpu,
                        run.hwmKb / 1024.0, nb.wallSeconds);
            std::fflush(stdout);
            ours.push_back(run.toStored);
            peer.push_back(nb.wallSeconds);
            ratio.push_back(nb.wallSeconds / run.toStored);
            engine.push_back(run.engineCpu);
            engineAll.push_back(run.engineCpuAll);
            first.push_back(run.toFirst);
            cpu.push_back(run.processCpu);
        }
        if (!ours.empty()) {
            const double slowest = *std::max_element(ours.begin(), ours.end());
            benchsupport::addGoalRow(
                "the real program, refresh at start, 600 feeds: exec of bin/zemtu under Xvfb until RSS.db holds all 30,000 items",
                format("%.3f s (slowest round %.3f s; first item stored at %.3f s)", median(ours), slowest, median(first)),
                format("newsboat -x reload, empty cache, exec to end: %.3f s", median(peer)),
                format("%.1fx faster", median(ratio)), "< 0.7 s and >= 25x",
                benchsupport::verdict(median(ours) < 0.7 && median(ratio) >= 25));
            const double most = *std::max_element(engine.begin(), engine.end());
            benchsupport::addGoalRow("the web engine's processor time during that refresh (its threads and helper processes)",
                                     format("%.2f s CPU at most in a round (median %.2f s)", most, median(engine)),
                                     format("the main process: %.2f s CPU, exec to stored; the engine from the exec: %.2f s",
                                            median(cpu), median(engineAll)),
                                     "-", "< 0.2 processor-seconds in every round", benchsupport::verdict(most < 0.2));
        }
        server.stop();
        // Kept for the 6,000-feed row's peer: the time a feed.
        qputenv("ZEMTU_PROGRAM_BENCH_600", QByteArray::number(ours.empty() ? 0 : median(ours) / 600, 'g', 6));
    }

    // ---- a store of 1,000,000 items, then the 600-feed refresh at start ----
    if (status == 0 && partWanted("big")) {
        refreshfarm::FarmServer server;
        if (!server.start())
            return 1;
        constexpr int kPerChannel = 1000; // 1,000 channels of news_bench's generator
        QString dueData, dueConfig, doneData, doneConfig;
        if (!makeProfile(home, server, QStringLiteral("big-due"), kPerChannel, false, dueData, dueConfig) ||
            !makeProfile(home, server, QStringLiteral("big-done"), kPerChannel, true, doneData, doneConfig))
            return 1;
        std::vector<double> due, done, ratio, hwm;
        for (int r = 0; r < bigRounds; ++r) {
            runner.dataTemplate = dueData;
            runner.configTemplate = dueConfig;
            const ProgramRun a = runner.run(kBigFarmFolderId, server.items, 300);
            runner.dataTemplate = doneData;
            runner.configTemplate = doneConfig;
            const ProgramRun b = runner.run(kBigFarmFolderId, server.items, 300);
            if (!a.ok || !b.ok) {
                benchsupport::cannotMeasure("a run over the large store did not store every item");
                status = 1;
                break;
            }
            std::printf("1,000,000 items, round %d: check due %.3f s (first item %.3f s, VmHWM %.0f MB), check done %.3f s "
                        "(first item %.3f s, VmHWM %.0f MB)\n",
                        r + 1, a.toStored, a.toFirst, a.hwmKb / 1024.0, b.toStored, b.toFirst, b.hwmKb / 1024.0);
            std::fflush(stdout);
            due.push_back(a.toStored);
            done.push_back(b.toStored);
            ratio.push_back(a.toStored / b.toStored);
            hwm.push_back(std::max(a.hwmKb, b.hwmKb) / 1024.0);
        }
        if (!due.empty()) {
            const double peak = *std::max_element(hwm.begin(), hwm.end());
            benchsupport::addGoalRow(
                "start with 1,000,000 items stored, refresh at start (600 feeds), the start's full check due",
                format("%.3f s exec to stored; main process VmHWM %.0f MB at most", median(due), peak),
                format("the same with the check done: %.3f s", median(done)), format("%.2fx", median(ratio)),
                "within 1.10x of the check done, under 200 MB",
                benchsupport::verdict(median(ratio) <= 1.10 && peak < 200));
        }
        server.stop();
        QDir(home.path(QStringLiteral("template/big-due"))).removeRecursively();
        QDir(home.path(QStringLiteral("template/big-done"))).removeRecursively();
    }

    // ---- 6,000 feeds ----
    if (status == 0 && partWanted("6000")) {
        qputenv("ZEMTU_BENCH_FEEDS", "5000 1000 50");
        refreshfarm::FarmServer server;
        if (!server.start())
            return 1;
        if (!makeProfile(home, server, QStringLiteral("farm6000"), 0, true, runner.dataTemplate, runner.configTemplate))
            return 1;
        std::vector<double> ours;
        for (int r = 0; r < bigRounds; ++r) {
            const ProgramRun run = runner.run(kFarmFolderId, server.items, 300);
            if (!run.ok) {
                benchsupport::cannotMeasure("the 6,000-feed run did not store every item");
                status = 1;
                break;
            }
            std::printf("6,000 feeds, round %d: exec to stored %.3f s\n", r + 1, run.toStored);
            std::fflush(stdout);
            ours.push_back(run.toStored);
        }
        if (!ours.empty()) {
            const double perFeed600 = qgetenv("ZEMTU_PROGRAM_BENCH_600").toDouble();
            const double perFeed = median(ours) / double(server.farm.urls.size());
            benchsupport::addGoalRow(
                "the real program, refresh at start, 6,000 feeds (300,000 items), cold: exec until stored",
                format("%.3f s (%.2f ms a feed)", median(ours), perFeed * 1e3),
                format("600 feeds, same run: %.2f ms a feed", perFeed600 * 1e3),
                format("%.2fx the 600-feed cost a feed", perFeed600 > 0 ? perFeed / perFeed600 : 0), "< 3 s",
                benchsupport::verdict(median(ours) < 3));
        }
        server.stop();
    }

    std::printf("\nload average at the end: %s\n",
                qPrintable(QString::fromLatin1(testsupport::readFile(QStringLiteral("/proc/loadavg")).trimmed())));
    benchsupport::printRows();
    std::fflush(stdout);
    x.stop();
    QDir(home.root()).removeRecursively();
    std::_Exit(status ? 1 : benchsupport::exitStatus());
}
