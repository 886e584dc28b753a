// Helpers the benchmark programs share: paired rounds (A B A B ...) with medians, the summary
// rows "work | figure | peer | ratio | goal", whole-process runs of a child with its wall time
// and peak resident size, and the generated feed farm.
#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

inline QString findOnPath(const QString& program)
{
    return QStandardPaths::findExecutable(program);
}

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
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> raw;
    for (QByteArray& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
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
