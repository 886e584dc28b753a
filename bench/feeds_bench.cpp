// Feeds in: parse throughput of our three readers (decode, load, read, as a fetch does) against
// Debian's python3-feedparser and against a bare libxml2 parse of the same generated feed farm
// in the same run, and adding 10,000 fetched items to a channel (RSSDB::AddNewsList with its
// duplicate lookups) against raw SQLite inserts of the same rows. Each parse runs several
// times; the medians and their ratios are printed at the end.
//
// The farm comes from gen_feeds.py (fixed seed) in $ZEMTU_BENCH_DATA, else ../shared/bench or
// ../../shared/bench beside the source folder; its size is set by
// ZEMTU_BENCH_FEEDS="<rss> <atom> <items>" (default "100 20 50", about 7.6 MB).
#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/rss_channels.h"
#include "news/rss_db_add_items.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace {

struct Farm {
    QTemporaryDir dir;
    std::vector<QByteArray> files;
    QStringList paths;
    qint64 bytes = 0;
    bool ok = false;
};

Farm& farm()
{
    static Farm f = [] {
        Farm out;
        QStringList counts = QString::fromLocal8Bit(qgetenv("ZEMTU_BENCH_FEEDS")).split(' ', Qt::SkipEmptyParts);
        if (counts.size() != 3)
            counts = {"100", "20", "50"};
        QString generator = QString::fromLocal8Bit(qgetenv("ZEMTU_BENCH_DATA")) + "/gen_feeds.py";
        for (const char* dir : {ZEMTU_SOURCE_DIR "/../shared/bench", ZEMTU_SOURCE_DIR "/../../shared/bench"}) {
            if (!QFile::exists(generator))
                generator = QString::fromLatin1(dir) + "/gen_feeds.py";
        }
        QProcess gen;
        gen.start("/usr/bin/python3", QStringList{generator, out.dir.path(), "http://127.0.0.1"} + counts);
        if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "gen_feeds.py failed: %s\n", gen.readAllStandardError().constData());
            return out;
        }
        QDirIterator it(out.dir.path() + "/feeds", {"*.xml"});
        while (it.hasNext())
            out.paths << it.next();
        out.paths.sort();
        for (const QString& p : out.paths) {
            QFile file(p);
            file.open(QIODevice::ReadOnly);
            out.files.push_back(file.readAll());
            out.bytes += out.files.back().size();
        }
        out.ok = !out.files.empty();
        return out;
    }();
    return f;
}

// MB/s of every run, for the medians.
std::vector<double> g_ourRuns;
std::vector<double> g_feedparserRuns;
std::vector<double> g_libxml2Runs;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double g_addItemsPerSecond = 0;
double g_rawItemsPerSecond = 0;

void BM_ParseFarmOurReaders(benchmark::State& state)
{
    Farm& f = farm();
    if (!f.ok) {
        state.SkipWithError("no feed farm");
        return;
    }
    qint64 items = 0;
    double seconds = 0;
    for (auto _ : state) {
        items = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray& bytes : f.files) {
            news::FeedChannel channel;
            platform::xml::Document document;
            if (news::LoadXmlTextWithRepair(document, news::DecodeXmlBody(bytes, false)))
                news::ReadFeedDocument(document, channel);
            items += channel.ItemCount();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_ourRuns.push_back(double(f.bytes) / 1e6 / seconds);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["items"] = double(items);
    state.counters["MB_per_s"] = median(g_ourRuns);
}

// The floor: libxml2 alone parsing the same bytes into a tree (no decoding, no reading).
void BM_ParseFarmLibxml2(benchmark::State& state)
{
    Farm& f = farm();
    if (!f.ok) {
        state.SkipWithError("no feed farm");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray& bytes : f.files) {
            xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_libxml2Runs.push_back(double(f.bytes) / 1e6 / seconds);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["MB_per_s"] = median(g_libxml2Runs);
}

// feedparser parses the same bytes; the time is taken inside Python, without its start-up.
void BM_ParseFarmFeedparser(benchmark::State& state)
{
    Farm& f = farm();
    if (!f.ok) {
        state.SkipWithError("no feed farm");
        return;
    }
    const QString script = QStringLiteral(
        "import sys, time, feedparser\n"
        "paths = sys.argv[1:]\n"
        "data = [open(p, 'rb').read() for p in paths]\n"
        "t = time.perf_counter()\n"
        "n = sum(len(feedparser.parse(d).entries) for d in data)\n"
        "print(time.perf_counter() - t, n)\n");
    double seconds = 0;
    double items = 0;
    for (auto _ : state) {
        QProcess py;
        py.start("/usr/bin/python3", QStringList{"-c", script} + f.paths);
        if (!py.waitForFinished(1800000) || py.exitCode() != 0) {
            state.SkipWithError("python3-feedparser is not available");
            return;
        }
        const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
        seconds = out.value(0).toDouble();
        items = out.value(1).toDouble();
        state.SetIterationTime(seconds);
        if (seconds > 0)
            g_feedparserRuns.push_back(double(f.bytes) / 1e6 / seconds);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["items"] = items;
    state.counters["MB_per_s"] = median(g_feedparserRuns);
}

// ---- adding fetched items ----

struct Item {
    QString title, link, guid, desc;
};

std::vector<Item> makeItems(int n)
{
    static const char* const words[] = {"release", "update", "kernel", "network", "storage", "market", "council",
                                        "report",  "study",  "energy", "climate", "science", "library", "browser"};
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    auto text = [&](int length) {
        QString s;
        while (s.size() < length)
            s += QLatin1String(words[pick(rng)]) + ' ';
        return s.left(length);
    };
    std::vector<Item> items;
    for (int i = 0; i < n; ++i)
        items.push_back({text(60), QStringLiteral("https://site.example.org/%1/item").arg(i),
                         QStringLiteral("urn:synthetic:%1").arg(i), "<p>" + text(800) + "</p>"});
    return items;
}

struct Store {
    QTemporaryDir dir;
    core::Settings saved = core::settings();
    Store()
    {
        core::settings().root.GGLOBALPATH = dir.path();
        core::settings().root.GRSSPATH = dir.path() + "/Zemtu2/RSS";
        QDir().mkpath(core::settings().root.GRSSPATH);
        core::CreateRssDb();
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
        sqlite3_exec(h,
                     "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_htmlURL, "
                     "channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, channel_setUtime, "
                     "channel_desc, channel_kind) VALUES ('bench', 0, 0, 'http://bench/feed', '', 0, 0, 0, 1, 0, '', 0)",
                     nullptr, nullptr, nullptr);
        channelId = int(sqlite3_last_insert_rowid(h));
        sqlite3_close(h);
    }
    ~Store() { core::settings() = saved; }
    int channelId = 0;
};

void BM_AddNewsList(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<Item> items = makeItems(n);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        news::RSSChannels channel;
        channel.id = store.channelId;
        channel.title = "bench";
        news::FeedChannel feed;
        for (int i = 0; i < n; ++i) {
            auto item = std::make_unique<news::FeedItem>();
            item->title = items[std::size_t(i)].title;
            item->link = items[std::size_t(i)].link;
            item->guid = items[std::size_t(i)].guid;
            item->description = items[std::size_t(i)].desc;
            item->date = 1700000000 + i;
            feed.AppendItem(std::move(item));
        }
        news::RSSNewsList out;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = news::RSSDB::AddNewsList(out, feed.FirstItem(), &channel);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || out.size() != n)
            state.SkipWithError("AddNewsList failed");
    }
    g_addItemsPerSecond = n / seconds;
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RawInserts(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::vector<Item> items = makeItems(n);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h,
                           "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                           "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                           "news_comments_link, news_comments_cnt) VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, '', '', '', 0)",
                           -1, &st, nullptr);
        for (int i = 0; i < n; ++i) {
            const Item& it = items[std::size_t(i)];
            sqlite3_bind_text16(st, 1, it.title.utf16(), int(it.title.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(st, 2, it.link.utf16(), int(it.link.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int64(st, 3, 1700000000 + i);
            sqlite3_bind_int64(st, 4, 1700000000);
            sqlite3_bind_text16(st, 5, it.desc.utf16(), int(it.desc.size() * 2), SQLITE_STATIC);
            sqlite3_bind_int(st, 6, store.channelId);
            sqlite3_bind_text16(st, 7, it.guid.utf16(), int(it.guid.size() * 2), SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        sqlite3_close(h);
        state.ResumeTiming();
    }
    g_rawItemsPerSecond = n / seconds;
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_ParseFarmOurReaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseFarmLibxml2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseFarmFeedparser)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_AddNewsList)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInserts)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (farm().ok)
        std::printf("feed farm: %zu files, %.1f MB\n", farm().files.size(), double(farm().bytes) / 1e6);
    const double ours = median(g_ourRuns);
    const double feedparser = median(g_feedparserRuns);
    const double libxml2 = median(g_libxml2Runs);
    if (ours > 0 && feedparser > 0)
        std::printf("feed parse (medians): ours %.1f MB/s, feedparser %.2f MB/s, ours/feedparser %.1f\n", ours, feedparser,
                    ours / feedparser);
    if (ours > 0 && libxml2 > 0)
        std::printf("feed parse (medians): ours %.1f MB/s, bare libxml2 %.1f MB/s, ours/libxml2 %.2f\n", ours, libxml2,
                    ours / libxml2);
    if (g_addItemsPerSecond > 0 && g_rawItemsPerSecond > 0)
        std::printf("adding 10,000 items: AddNewsList %.0f items/s, raw inserts %.0f items/s, ratio %.2f\n",
                    g_addItemsPerSecond, g_rawItemsPerSecond, g_rawItemsPerSecond / g_addItemsPerSecond);
    benchmark::Shutdown();
    return 0;
}
