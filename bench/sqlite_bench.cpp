// The SQLite access layer against the bare SQLite API: insert throughput of news-sized rows in
// one transaction through ExecuteSql and through one reused prepared statement (the ratio is
// printed at the end), and a 100,000-row query into a result set with its time and peak memory.
#include "bench/bench_support.h"
#include "core/schema_news.h"
#include "core/sqlite_execute.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

// News-like rows, the same on every run: a title of about 60 and a description of about 800
// characters.
struct Row {
    QString title;
    QString url;
    QString desc;
};

std::vector<Row> makeRows(int count)
{
    static const char* const words[] = {"release", "update", "kernel",   "network", "storage", "market", "council",
                                        "report",  "study",  "energy",   "climate", "science", "library", "browser",
                                        "security", "patch", "database", "server",  "desktop", "privacy", "policy"};
    // The seed fixes the generator's sequence, but the standard leaves the distribution's mapping
    // open, so another standard library may pick other words.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    // Appends whole words and spaces until the length is reached, then cuts the surplus, so the
    // last word may be a fragment but the length is exact.
    auto text = [&](int length) {
        QString s;
        while (s.size() < length)
            s += QLatin1String(words[pick(rng)]) + ' ';
        return s.left(length);
    };
    std::vector<Row> rows;
    rows.reserve(std::size_t(count));
    // Braced initialisers are evaluated left to right, so the title draws its random words before
    // the description. The tags bring a description to 807 characters.
    for (int i = 0; i < count; ++i)
        rows.push_back({text(60), QStringLiteral("http://news.example/item/%1").arg(i), "<p>" + text(800) + "</p>"});
    return rows;
}

// Builds the 100,000 rows on the first call and hands out the same vector afterwards. The
// benchmarks call it before their measuring loops, so generation is not counted in the insert or
// query times.
const std::vector<Row>& rows()
{
    static const std::vector<Row> r = makeRows(100000);
    return r;
}

// Both %1 markers are filled by one arg() call, which puts the row's time into the SQL text
// itself. Each row of a run therefore has a different statement text, while title, URL,
// description and guid are bound to the four question marks in that order.
const QString kInsert = QStringLiteral(
    "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, news_channelid, "
    "news_isRead, news_isPreload, news_guid) VALUES (?, ?, %1, %1, ?, 1, 0, 0, ?)");

// A fresh database file with the news table and its indexes, in a directory that is removed with
// the object. Declare it before any connection to its file, so that the connection is destroyed
// first.
struct BenchDb {
    QTemporaryDir dir;
    QString path;
    BenchDb()
    {
        path = dir.path() + "/RSS.db";
        core::SQLiteConnection c;
        c.Open(path);
        core::SQLiteResultSet rs;
        core::ExecuteSql(c, core::RssNewsTableSql(), rs);
        for (const QString& index : core::RssNewsIndexSql())
            core::ExecuteSql(c, index, rs);
    }
};

// Seconds per row of the last run of each insert benchmark, for the ratio.
double g_layerSecondsPerRow = 0;
double g_rawSecondsPerRow = 0;

// Times n inserts, each a separate ExecuteSql call with its own SQL text, inside one transaction.
// A new database per iteration keeps earlier rows from growing the indexes.
void BM_InsertExecuteSql(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<Row>& data = rows();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDb db;
        core::SQLiteConnection c;
        c.Open(db.path);
        core::SQLiteResultSet rs;
        state.ResumeTiming();
        // A clock of its own spans BEGIN to COMMIT, because the per-row figure is needed after the
        // library's run ends. Each iteration overwrites it.
        const auto start = std::chrono::steady_clock::now();
        core::ExecuteSql(c, "BEGIN;", rs);
        for (int i = 0; i < n; ++i) {
            const Row& r = data[std::size_t(i)];
            // The URL is passed twice, the second time as the guid.
            const core::SQLiteVariant params[] = {r.title, r.url, r.desc, r.url};
            core::ExecuteSql(c, kInsert.arg(1700000000 + i), rs, 4, params);
        }
        core::ExecuteSql(c, "COMMIT;", rs);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_layerSecondsPerRow = seconds / n;
    state.SetItemsProcessed(state.iterations() * n);
}

// The baseline: the same rows and columns, but the statement is compiled once and the two times
// are bound as integers instead of being written into the text.
void BM_InsertRawPrepared(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<Row>& data = rows();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDb db;
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(db.path).constData(), &h);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QStringLiteral(
                                   "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
                                   "news_desc, news_channelid, news_isRead, news_isPreload, news_guid) VALUES (?, ?, ?, ?, ?, "
                                   "1, 0, 0, ?)")
                                   .toUtf8();
        sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
        for (int i = 0; i < n; ++i) {
            const Row& r = data[std::size_t(i)];
            // The length is in bytes, two for each UTF-16 unit, so a 60-character title gives 120.
            // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because
            // rows() is never changed or freed during the run.
            sqlite3_bind_text16(st, 1, r.title.utf16(), int(r.title.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(st, 2, r.url.utf16(), int(r.url.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int64(st, 3, 1700000000 + i);
            sqlite3_bind_int64(st, 4, 1700000000 + i);
            sqlite3_bind_text16(st, 5, r.desc.utf16(), int(r.desc.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(st, 6, r.url.utf16(), int(r.url.size() * 2), SQLITE_STATIC);
            sqlite3_step(st);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(st);
        }
        // Must come before sqlite3_close, which refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(st);
        sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        sqlite3_close(h);
        state.ResumeTiming();
    }
    g_rawSecondsPerRow = seconds / n;
    state.SetItemsProcessed(state.iterations() * n);
}

// Returns the number after the field's name, or -1 when the field is absent. For "VmHWM:   5120
// kB", stol skips the blanks, reads 5120 and stops at the unit.
long procStatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Resets the peak resident size, so that VmHWM tells the peak of what follows.
void resetPeakMemory()
{
    // The temporary stream is flushed and closed at the end of this statement, so the reset is
    // done before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_Query100kRows(benchmark::State& state)
{
    BenchDb db;
    {
        // This block ends the filling connection and its result set before the measured connection
        // is opened.
        core::SQLiteConnection c;
        c.Open(db.path);
        core::SQLiteResultSet rs;
        core::ExecuteSql(c, "BEGIN;", rs);
        const std::vector<Row>& data = rows();
        for (std::size_t i = 0; i < data.size(); ++i) {
            const core::SQLiteVariant params[] = {data[i].title, data[i].url, data[i].desc, data[i].url};
            core::ExecuteSql(c, kInsert.arg(1700000000 + qint64(i)), rs, 4, params);
        }
        core::ExecuteSql(c, "COMMIT;", rs);
    }
    core::SQLiteConnection c;
    c.Open(db.path);
    long peakKb = 0;
    long baseKb = 0;
    int rowCount = 0;
    for (auto _ : state) {
        // Declared inside the loop so that one iteration's rows are destroyed before the next
        // takes its starting size.
        core::SQLiteResultSet rs;
        resetPeakMemory();
        // The starting size already includes the generated rows held by rows(), so subtracting it
        // leaves them out of the query's growth.
        baseKb = procStatusKb("VmRSS");
        core::ExecuteSql(c, "SELECT * FROM RSSNews", rs);
        rowCount = rs.rowCount();
        // Read while the result set is still alive.
        peakKb = procStatusKb("VmHWM");
        benchmark::DoNotOptimize(rs);
    }
    state.counters["rows"] = rowCount;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    // With a start of 204800 kB and a peak of 307200 kB this reports 100 MB. The figures come from
    // the last iteration.
    state.counters["peak_over_start_MB"] = double(peakKb - baseKb) / 1024.0;
}

BENCHMARK(BM_InsertExecuteSql)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRawPrepared)->Arg(10000)->Unit(benchmark::kMillisecond);
// Three iterations are fixed here instead of letting the library choose a number.
BENCHMARK(BM_Query100kRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is reported as
    // unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Both insert benchmarks ran (unless a filter left one out).
    if (g_layerSecondsPerRow > 0 && g_rawSecondsPerRow > 0) {
        // At 20 microseconds a row against 10, this prints 2.00 (50000 vs 100000 rows/s); above 1
        // means the layer is slower.
        std::printf("ExecuteSql insert time / raw prepared insert time: %.2f (%.0f vs %.0f rows/s)\n",
                    g_layerSecondsPerRow / g_rawSecondsPerRow, 1.0 / g_layerSecondsPerRow, 1.0 / g_rawSecondsPerRow);
        benchsupport::ReportGoal("inserting news-sized rows in one transaction through ExecuteSql",
                                 benchsupport::format("%.0f rows/s", 1.0 / g_layerSecondsPerRow),
                                 benchsupport::format("one reused prepared statement: %.0f rows/s", 1.0 / g_rawSecondsPerRow),
                                 benchsupport::format("%.2fx the time", g_layerSecondsPerRow / g_rawSecondsPerRow),
                                 "report (no goal set)", benchsupport::Verdict::Unjudged);
    }
    benchmark::Shutdown();
    return 0;
}
