// Helpers the benchmark programs share: paired rounds (A B A B ...) with medians, the summary
// rows "work | figure | peer | ratio | goal", each goal's line for the summary of `make bench`
// (ReportGoal), a benchmark's failure when it cannot measure, whole-process runs of a child with
// its wall time and peak resident size, scratch folders on disk, and the generated feed farm.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

// Rounds of each paired comparison; ZEMTU_BENCH_ROUNDS overrides (1 to 50).
inline int rounds(int fallback = 5)
{
    const int n = std::atoi(qgetenv("ZEMTU_BENCH_ROUNDS").constData());
    return n >= 1 && n <= 50 ? n : fallback;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One summary row; printed at the end of each program so the figures of a run stay together.
struct Row {
    std::string work, figure, peer, ratio, goal;
};

inline std::vector<Row>& rows()
{
    static std::vector<Row> r;
    return r;
}

inline void addRow(std::string work, std::string figure, std::string peer, std::string ratio, std::string goal)
{
    rows().push_back({std::move(work), std::move(figure), std::move(peer), std::move(ratio), std::move(goal)});
}

inline std::string format(const char* fmt, double a, double b = 0, double c = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

inline void printRows()
{
    if (rows().empty())
        return;
    std::printf("\nmedians of paired rounds (A B A B ...), ratio = median of the per-round ratios\n");
    std::printf("| work | ours | peer in the same run | ratio | goal |\n|---|---|---|---|---|\n");
    for (const Row& r : rows())
        std::printf("| %s | %s | %s | %s | %s |\n", r.work.c_str(), r.figure.c_str(), r.peer.c_str(), r.ratio.c_str(),
                    r.goal.c_str());
    std::fflush(stdout);
}

// Whether a measured figure meets its goal; Unjudged for a figure that is only reported.
enum class Verdict { Met, Missed, Unjudged };

inline Verdict verdict(bool met)
{
    return met ? Verdict::Met : Verdict::Missed;
}

// One goal's line for the summary table of `make bench`: appended, as "bench TAB work TAB
// figure TAB peer TAB ratio TAB goal TAB met", to the file that $ZEMTU_BENCH_SUMMARY names (none:
// nothing is written). The program's own table is printRows's.
inline void ReportGoal(const std::string& work, const std::string& figure, const std::string& peer,
                       const std::string& ratio, const std::string& goal, Verdict met)
{
    const QByteArray file = qgetenv("ZEMTU_BENCH_SUMMARY");
    if (file.isEmpty())
        return;
    auto field = [](std::string s) {
        std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
        return s;
    };
    const char* verdicts[] = {"met", "NOT MET", "-"};
    const std::string line = field(program_invocation_short_name) + '\t' + field(work) + '\t' + field(figure) + '\t' +
                             field(peer) + '\t' + field(ratio) + '\t' + field(goal) + '\t' + verdicts[int(met)] + '\n';
    // One write of the whole line, appended, so that lines of programs run side by side stay whole.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::fprintf(stderr, "cannot append to the summary %s\n", file.constData());
    if (fd >= 0)
        ::close(fd);
}

// A row of the program's table and the same goal's line in the summary.
inline void addGoalRow(std::string work, std::string figure, std::string peer, std::string ratio, std::string goal,
                       Verdict met)
{
    ReportGoal(work, figure, peer, ratio, goal, met);
    addRow(std::move(work), std::move(figure), std::move(peer), std::move(ratio), std::move(goal));
}

// A benchmark that cannot measure fails: the reason goes to stderr and the program's exit
// status (exitStatus()) is 1, whatever else it printed.
inline bool& measureFailed()
{
    static bool failed = false;
    return failed;
}

inline void cannotMeasure(const std::string& why)
{
    std::fprintf(stderr, "%s: cannot measure: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
    measureFailed() = true;
}

// The same inside a Google Benchmark function: its run is marked as skipped with the reason.
template <class State>
void cannotMeasure(State& state, const std::string& why)
{
    cannotMeasure(why);
    state.SkipWithError(why.c_str());
}

inline int exitStatus()
{
    return measureFailed() ? 1 : 0;
}

// A scratch folder under `parent` (a build folder), for stores whose commits must wait for a disk
// as they do in a user's profile: never a memory file system, where a flush costs nothing. Null,
// after cannotMeasure, when none can be had.
inline std::unique_ptr<QTemporaryDir> diskScratchDir(const QString& parent, const QString& name)
{
    auto dir = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
    if (!dir->isValid()) {
        cannotMeasure("cannot make a scratch folder under " + parent.toStdString());
        return nullptr;
    }
    struct statfs fs {};
    if (::statfs(QFile::encodeName(dir->path()).constData(), &fs) != 0) {
        cannotMeasure("statfs failed on " + dir->path().toStdString());
        return nullptr;
    }
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
        cannotMeasure(parent.toStdString() + " is a memory file system, not a disk");
        return nullptr;
    }
    return dir;
}

// A "Name:   123 kB" field of /proc/<pid>/<file> (status, smaps_rollup), in kB; -1 when absent.
inline long procKb(int pid, const char* file, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(QString::number(pid), QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Every process below `root` (a browser engine's helpers, say), found by their parents in /proc.
inline std::vector<int> descendantPids(int root)
{
    std::multimap<int, int> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool number = false;
        const int pid = it.next().section('/', -1).toInt(&number);
        if (!number)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toInt(), pid);
    }
    std::vector<int> out;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        const int parent = todo.back();
        todo.pop_back();
        for (auto [a, b] = children.equal_range(parent); a != b; ++a) {
            out.push_back(a->second);
            todo.push_back(a->second);
        }
    }
    return out;
}

// The browser engine as the tests run it: offscreen as root, no sandbox, no GPU.
inline void useSoftwareWebEngine()
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

inline QString findOnPath(const QString& program)
{
    return QStandardPaths::findExecutable(program);
}

// A copy of a folder's tree (the store and settings each child starts from), replacing `to`.
inline bool copyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

// A program's arguments as the spawn calls take them; `raw` points into `args`.
struct SpawnArgv {
    std::vector<QByteArray> args;
    std::vector<char*> raw;
    explicit SpawnArgv(const QStringList& argv)
    {
        for (const QString& a : argv)
            args.push_back(QFile::encodeName(a));
        for (QByteArray& a : args)
            raw.push_back(a.data());
        raw.push_back(nullptr);
    }
};

// A finished child: wall seconds from spawn to reap, its own peak resident size and exit code.
struct ChildRun {
    bool started = false;
    int exitCode = -1;
    double wallSeconds = 0;
    long maxRssKb = 0;
};

// Runs a program (no shell) with stdin and stdout redirected to files (empty: inherited; stdout
// "/dev/null" discards) and reaps it with wait4, so the peak is that process's alone.
inline ChildRun runChild(const QStringList& argv, const QString& stdinPath = QString(),
                         const QString& stdoutPath = QString())
{
    ChildRun run;
    SpawnArgv spawnArgv(argv);
    std::vector<char*>& raw = spawnArgv.raw;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray in = QFile::encodeName(stdinPath);
    const QByteArray out = QFile::encodeName(stdoutPath);
    if (!in.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    if (!out.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    run.started = true;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallSeconds = secondsSince(start);
    run.maxRssKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The first column of a one-value query on an SQLite file, read by a connection of its own
// (read-only); -1 when it cannot be read.
inline long long sqliteScalar(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The folder of this benchmark program, where small_parent lies too.
inline QString benchProgramDir()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// runChild through small_parent: the wall time, peak resident size and exit code are the
// program's own, counted from a small parent instead of this (large) process; see
// small_parent.cpp. started is false when small_parent or the program could not start.
inline ChildRun runChildFromSmallParent(const QStringList& argv, const QString& stdinPath = QString(),
                                        const QString& stdoutPath = QString())
{
    QTemporaryDir dir;
    const QString result = dir.path() + QStringLiteral("/run.txt");
    const ChildRun launcher =
        runChild(QStringList{benchProgramDir() + QStringLiteral("/small_parent"), result} + argv, stdinPath, stdoutPath);
    ChildRun run;
    QFile file(result);
    if (!launcher.started || !file.open(QIODevice::ReadOnly))
        return run;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 3)
        return run;
    run.wallSeconds = fields[0].toDouble();
    run.maxRssKb = fields[1].toLong();
    run.exitCode = fields[2].toInt();
    run.started = run.exitCode != 127;
    return run;
}

// The folder of the shared data generators: $ZEMTU_SHARED_BENCH, else shared/bench beside the
// source folder or beside the folder of worktrees that holds it.
inline QString sharedBenchDir()
{
    const QString env = QString::fromLocal8Bit(qgetenv("ZEMTU_SHARED_BENCH"));
    if (!env.isEmpty())
        return env;
    for (const char* up : {"/../shared/bench", "/../../shared/bench"}) {
        const QString dir = QStringLiteral(ZEMTU_SOURCE_DIR) + QLatin1String(up);
        if (QFile::exists(dir + "/gen_feeds.py"))
            return dir;
    }
    return QStringLiteral(ZEMTU_SOURCE_DIR "/../shared/bench");
}

// The feed farm of ../shared/bench/gen_feeds.py (fixed seed), read into memory in name order.
struct Farm {
    QString root;  // holds feeds/ and urls.txt
    std::vector<QByteArray> files;
    QStringList paths;
    QStringList urls;
    qint64 bytes = 0;
    bool ok = false;
};

// Generates the farm into `root` with URLs under `baseUrl`. ZEMTU_BENCH_FEEDS="<rss> <atom>
// <items>" picks another size (default: the whole farm, 500 RSS and 100 Atom feeds of 50 items).
inline bool generateFarm(Farm& out, const QString& root, const QString& baseUrl)
{
    out.root = root;
    QStringList counts = QString::fromLocal8Bit(qgetenv("ZEMTU_BENCH_FEEDS")).split(' ', Qt::SkipEmptyParts);
    if (counts.size() != 3)
        counts = {"500", "100", "50"};
    QProcess gen;
    gen.start("/usr/bin/python3", QStringList{sharedBenchDir() + "/gen_feeds.py", root, baseUrl} + counts);
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "gen_feeds.py failed: %s\n", gen.readAllStandardError().constData());
        return false;
    }
    QDirIterator it(root + "/feeds", {"*.xml"});
    while (it.hasNext())
        out.paths << it.next();
    out.paths.sort();
    for (const QString& p : out.paths) {
        QFile file(p);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        out.files.push_back(file.readAll());
        out.bytes += out.files.back().size();
    }
    QFile urls(root + "/urls.txt");
    if (urls.open(QIODevice::ReadOnly))
        out.urls = QString::fromUtf8(urls.readAll()).split('\n', Qt::SkipEmptyParts);
    out.ok = !out.files.empty();
    return out.ok;
}

} // namespace benchsupport
