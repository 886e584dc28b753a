// Compaction of the generated news store (1,000 channels, 200,000 items; then every other item
// deleted, as purges leave it, so that VACUUM has free pages to drop): the program's own
// compaction at close (core::CompactDatabaseFile) and the dbpacker library's worker
// (dbpacker::VacuumDatabaseFile) against the sqlite3 tool's VACUUM of the same file, in paired
// rounds (ours, library, tool, ours ...), each on a fresh copy of one generated store, flushed to
// disk before it is timed. The stores lie in a scratch folder under the build folder (a disk,
// never tmpfs); every run must leave a file of the same size with no free page.
// Goal: at most 1.0x the tool's time. ZEMTU_BENCH_ROUNDS sets the rounds (default 5).
#include "bench/bench_support.h"
#include "bench/news_store_generator.h"

#include "core/db_compaction_task.h"
#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "dbpacker/draft_db_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using benchsupport::format;
using benchsupport::median;

long long scalar(const QString& path, const char* sql)
{
    return benchsupport::sqliteScalar(path, sql);
}

// A copy of the master whose bytes are on the disk, so that no run pays for the copy's writes.
bool freshCopy(const QString& master, const QString& copy)
{
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-journal"));
    if (!QFile::copy(master, copy))
        return false;
    QFile file(copy);
    return file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
}

struct Result {
    double seconds = -1;
    qint64 bytes = 0;
};

// One timed compaction of a fresh copy; the file must then have no free page.
Result compactCopy(const QString& master, const QString& copy, const std::function<bool(const QString&)>& compact)
{
    Result out;
    if (!freshCopy(master, copy))
        return out;
    const auto start = std::chrono::steady_clock::now();
    const bool done = compact(copy);
    const double seconds = benchsupport::secondsSince(start);
    if (!done || scalar(copy, "PRAGMA freelist_count") != 0)
        return out;
    out.seconds = seconds;
    out.bytes = QFileInfo(copy).size();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString tool = benchsupport::findOnPath(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        benchsupport::cannotMeasure("the sqlite3 tool is not installed");
        return 1;
    }
    const std::unique_ptr<QTemporaryDir> scratch =
        benchsupport::diskScratchDir(benchsupport::benchProgramDir(), QStringLiteral("compact_bench"));
    if (!scratch)
        return 1;

    // The store, once: generated, then every other item deleted.
    const QString folder = scratch->path() + QStringLiteral("/master");
    QDir().mkpath(folder);
    core::settings().root.GRSSPATH = folder;
    if (!core::CreateRssDb()) {
        benchsupport::cannotMeasure("cannot make RSS.db");
        return 1;
    }
    benchsupport::generateStore(core::RssDbPath(), core::RssFileDbPath());
    const QString master = core::RssDbPath();
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(master).constData(), &db);
        benchsupport::exec(db, "DELETE FROM RSSNews WHERE news_id % 2 = 0;");
        sqlite3_close(db);
    }
    const long long items = scalar(master, "SELECT COUNT(*) FROM RSSNews");
    const long long freePages = scalar(master, "PRAGMA freelist_count");
    if (items <= 0 || freePages <= 0) {
        benchsupport::cannotMeasure("the generated store has no items or no free page");
        return 1;
    }
    const double masterMb = double(QFileInfo(master).size()) / 1e6;
    std::printf("store: %.1f MB, %lld items, %lld free pages of %lld\n", masterMb, items, freePages,
                scalar(master, "PRAGMA page_count"));

    const QString copy = scratch->path() + QStringLiteral("/RSS.db");
    auto ours = [](const QString& path) { return core::CompactDatabaseFile(path); };
    auto library = [](const QString& path) { return dbpacker::VacuumDatabaseFile(path) == dbpacker::VacuumDone; };
    auto peer = [&tool](const QString& path) {
        const benchsupport::ChildRun run = benchsupport::runChild({tool, path, QStringLiteral("VACUUM")}, QString(),
                                                                  QStringLiteral("/dev/null"));
        return run.started && run.exitCode == 0;
    };
    std::vector<double> oursTimes, libraryTimes, toolTimes, oursRatios, libraryRatios;
    for (int r = 0; r < benchsupport::rounds(); ++r) {
        const Result a = compactCopy(master, copy, ours);
        const Result b = compactCopy(master, copy, library);
        const Result c = compactCopy(master, copy, peer);
        if (a.seconds < 0 || b.seconds < 0 || c.seconds < 0) {
            benchsupport::cannotMeasure("round " + std::to_string(r + 1) + ": a compaction failed or left free pages (" +
                                        (a.seconds < 0 ? "ours" : b.seconds < 0 ? "dbpacker" : "sqlite3") + ")");
            return 1;
        }
        if (a.bytes != c.bytes || b.bytes != c.bytes) {
            benchsupport::cannotMeasure("round " + std::to_string(r + 1) + ": the compacted sizes differ");
            return 1;
        }
        std::printf("round %d: ours %.3f s, dbpacker %.3f s, sqlite3 VACUUM %.3f s (%.1f MB left)\n", r + 1, a.seconds,
                    b.seconds, c.seconds, double(c.bytes) / 1e6);
        std::fflush(stdout);
        oursTimes.push_back(a.seconds);
        libraryTimes.push_back(b.seconds);
        toolTimes.push_back(c.seconds);
        oursRatios.push_back(a.seconds / c.seconds);
        libraryRatios.push_back(b.seconds / c.seconds);
    }
    QFile::remove(copy);

    const std::string work = format("compacting RSS.db of %.1f MB (%.0f items, half deleted)", masterMb, double(items));
    const std::string peerText = format("sqlite3 FILE VACUUM, one process: %.3f s", median(toolTimes));
    benchsupport::addGoalRow(work + ", at close (core)", format("%.3f s", median(oursTimes)), peerText,
                             format("%.2fx", median(oursRatios)), "<= 1.0x the tool",
                             benchsupport::verdict(median(oursRatios) <= 1.0));
    benchsupport::addGoalRow(work + ", dbpacker worker", format("%.3f s", median(libraryTimes)), peerText,
                             format("%.2fx", median(libraryRatios)), "<= 1.0x the tool",
                             benchsupport::verdict(median(libraryRatios) <= 1.0));
    std::printf("\n%d paired rounds\n", benchsupport::rounds());
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
