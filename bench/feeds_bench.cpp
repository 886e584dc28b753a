// Feeds in, on the whole generated feed farm (600 feeds, 30,000 items, 38 MB):
// - parsing: our readers (decode, load, read, as a fetch does) against a bare libxml2 DOM parse
//   and walk of the same bytes (each leaf element's text copied out), paired round by round;
//   python3-feedparser on a tenth of the farm for scale;
// - storing: the farm's items through RSSDB::AddNewsList, one call per feed (as a refresh does)
//   and all in one call, each against raw inserts of the same items into the same RSSNews table
//   with its indexes (one prepared statement, synchronous=FULL: each commit waits for the disk as
//   our store's are meant to; one transaction per feed against the per-feed calls, one in all
//   against the single call), paired round by round. The synchronous mode
//   our store's connections are in at their item inserts is traced once and printed beside it.
// The stores lie in a scratch folder under the build folder (a disk, never tmpfs).
// The table of medians and ratios is printed at the end.
//
// The farm comes from ../shared/bench/gen_feeds.py (fixed seed); ZEMTU_BENCH_FEEDS="<rss> <atom>
// <items>" picks another size, ZEMTU_BENCH_ROUNDS the number of paired rounds (default 5 for
// parsing, 3 for storing).
#include "bench/bench_support.h"

#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/settings.h"
#include "core/sqlite_connection.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/rss_channels.h"
#include "news/rss_db_add_items.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

using benchsupport::format;
using benchsupport::median;
using benchsupport::secondsSince;

benchsupport::Farm& farm()
{
    static QTemporaryDir dir;
    static benchsupport::Farm f;
    static const bool generated = benchsupport::generateFarm(f, dir.path(), "http://127.0.0.1");
    (void)generated;
    return f;
}

// ---- parsing ----

qint64 parseOurs(const benchsupport::Farm& f)
{
    qint64 items = 0;
    for (const QByteArray& bytes : f.files) {
        news::FeedChannel channel;
        platform::xml::Document document;
        if (news::LoadXmlBodyWithRepair(document, bytes, false))
            news::ReadFeedDocument(document, channel);
        items += channel.ItemCount();
    }
    return items;
}

// Visits every node as a feed reader must: the text of each element without element children
// (copied out, as a reader takes its fields) and every attribute value; answers the bytes read.
qint64 walk(const xmlNode* node)
{
    qint64 seen = 0;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            if (a->children && a->children->content)
                seen += xmlStrlen(a->children->content);
        }
        bool leaf = true;
        for (const xmlNode* c = node->children; c && leaf; c = c->next)
            leaf = c->type != XML_ELEMENT_NODE;
        if (leaf) {
            xmlChar* text = xmlNodeGetContent(node);
            seen += xmlStrlen(text);
            xmlFree(text);
        } else {
            seen += walk(node->children);
        }
    }
    return seen;
}

qint64 parseBareLibxml2(const benchsupport::Farm& f)
{
    qint64 seen = 0;
    for (const QByteArray& bytes : f.files) {
        xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc)
            return -1;
        seen += walk(xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
    }
    return seen;
}

void BM_ParseFarmPaired(benchmark::State& state)
{
    benchsupport::Farm& f = farm();
    if (!f.ok) {
        benchsupport::cannotMeasure(state, "no feed farm");
        return;
    }
    std::vector<double> ours, bare, ratios;
    qint64 items = 0;
    for (auto _ : state) {
        for (int r = 0; r < benchsupport::rounds(); ++r) {
            auto start = std::chrono::steady_clock::now();
            items = parseOurs(f);
            const double a = secondsSince(start);
            start = std::chrono::steady_clock::now();
            const qint64 seen = parseBareLibxml2(f);
            const double b = secondsSince(start);
            if (seen < 0) {
                benchsupport::cannotMeasure(state, "libxml2 refused a feed");
                return;
            }
            ours.push_back(double(f.bytes) / 1e6 / a);
            bare.push_back(double(f.bytes) / 1e6 / b);
            ratios.push_back(b / a);
        }
        state.SetIterationTime(median(ours) > 0 ? double(f.bytes) / 1e6 / median(ours) : 0);
    }
    state.counters["items"] = double(items);
    state.counters["ours_MB_per_s"] = median(ours);
    state.counters["libxml2_MB_per_s"] = median(bare);
    benchsupport::addGoalRow(format("parsing the farm's %.0f MB in-process", double(f.bytes) / 1e6),
                             format("%.1f MB/s", median(ours)),
                             format("bare libxml2 DOM parse and walk (xmlReadMemory, each leaf's text): %.1f MB/s", median(bare)),
                             format("%.2fx", median(ratios)), ">= 0.9x", benchsupport::verdict(median(ratios) >= 0.9));
}

// feedparser parses a tenth of the farm (it runs at about 1 MB/s); the time is taken inside
// Python, without its start-up.
void BM_ParseFeedparserTenth(benchmark::State& state)
{
    benchsupport::Farm& f = farm();
    if (!f.ok) {
        benchsupport::cannotMeasure(state, "no feed farm");
        return;
    }
    QStringList paths;
    qint64 bytes = 0;
    for (qsizetype i = 0; i < f.paths.size(); i += 10) {
        paths << f.paths.at(i);
        bytes += f.files[std::size_t(i)].size();
    }
    const QString script = QStringLiteral(
        "import sys, time, feedparser\n"
        "data = [open(p, 'rb').read() for p in sys.argv[1:]]\n"
        "t = time.perf_counter()\n"
        "n = sum(len(feedparser.parse(d).entries) for d in data)\n"
        "print(time.perf_counter() - t, n)\n");
    double seconds = 0;
    double items = 0;
    for (auto _ : state) {
        QProcess py;
        py.start("/usr/bin/python3", QStringList{"-c", script} + paths);
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            benchsupport::cannotMeasure(state, "python3-feedparser is not available");
            return;
        }
        const QList<QByteArray> out = py.readAllStandardOutput().trimmed().split(' ');
        seconds = out.value(0).toDouble();
        items = out.value(1).toDouble();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["items"] = items;
    state.counters["MB_per_s"] = seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

// ---- storing ----

// The farm's feeds read by our readers once, before any timing.
std::vector<std::unique_ptr<news::FeedChannel>>& parsedFeeds()
{
    static std::vector<std::unique_ptr<news::FeedChannel>> feeds = [] {
        std::vector<std::unique_ptr<news::FeedChannel>> out;
        for (const QByteArray& bytes : farm().files) {
            auto channel = std::make_unique<news::FeedChannel>();
            platform::xml::Document document;
            if (news::LoadXmlTextWithRepair(document, news::DecodeXmlBody(bytes, false)))
                news::ReadFeedDocument(document, *channel);
            out.push_back(std::move(channel));
        }
        return out;
    }();
    return feeds;
}

// All items of the farm in one chain (copies), for the single call.
news::FeedChannel& allInOne()
{
    static std::unique_ptr<news::FeedChannel> all = [] {
        auto out = std::make_unique<news::FeedChannel>();
        for (const auto& feed : parsedFeeds()) {
            for (news::FeedItem* it = feed->FirstItem(); it; it = it->Next()) {
                auto copy = std::make_unique<news::FeedItem>();
                copy->title = it->title;
                copy->link = it->link;
                copy->subject = it->subject;
                copy->description = it->description;
                copy->guid = it->guid;
                copy->author = it->author;
                copy->commentsCount = it->commentsCount;
                copy->commentsLink = it->commentsLink;
                copy->date = it->date;
                copy->secondTime = it->secondTime;
                out->AppendItem(std::move(copy));
            }
        }
        return out;
    }();
    return *all;
}

// A fresh data root with an empty RSS.db (the program's schema and indexes) and `channels`
// channels with ids 1..channels.
// The scratch folder of the stores, on the disk of the build folder (never tmpfs).
QTemporaryDir* scratch()
{
    static const std::unique_ptr<QTemporaryDir> dir =
        benchsupport::diskScratchDir(benchsupport::benchProgramDir(), QStringLiteral("feeds_bench"));
    return dir.get();
}

struct Store {
    QTemporaryDir dir{scratch()->path() + QStringLiteral("/store-XXXXXX")};
    core::Settings saved = core::settings();
    explicit Store(int channels)
    {
        core::settings().root.GGLOBALPATH = dir.path();
        core::settings().root.GRSSPATH = dir.path() + "/Zemtu2/RSS";
        QDir().mkpath(core::settings().root.GRSSPATH);
        core::CreateRssDb();
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
        sqlite3_exec(h, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h,
                           "INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                           "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, "
                           "channel_parentid, channel_setUtime, channel_desc, channel_kind) "
                           "VALUES (?, 'bench', 0, 0, ?, '', 0, 0, 0, 1, 0, '', 0)",
                           -1, &st, nullptr);
        for (int c = 1; c <= channels; ++c) {
            const std::string url = "http://bench/feed/" + std::to_string(c);
            sqlite3_bind_int(st, 1, c);
            sqlite3_bind_text(st, 2, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    ~Store() { core::settings() = saved; }
};

std::unique_ptr<news::RSSChannels> channelRecord(int id)
{
    auto channel = std::make_unique<news::RSSChannels>();
    channel->id = id;
    channel->title = "bench";
    return channel;
}

// Seconds for AddNewsList of every feed into its own channel; -1 when a call failed or stored
// less than its feed.
double addPerFeed(qint64& stored)
{
    Store store(int(parsedFeeds().size()));
    std::vector<std::unique_ptr<news::RSSChannels>> channels;
    for (std::size_t i = 0; i < parsedFeeds().size(); ++i)
        channels.push_back(channelRecord(int(i) + 1));
    stored = 0;
    // The calls run as on the database thread, which keeps its connections between operations.
    core::KeptConnections kept;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < parsedFeeds().size(); ++i) {
        news::RSSNewsList out;
        if (!news::RSSDB::AddNewsList(out, parsedFeeds()[i]->FirstItem(), channels[i].get()))
            return -1;
        stored += out.size();
    }
    return secondsSince(start);
}

double addInOneCall(qint64& stored)
{
    Store store(1);
    auto channel = channelRecord(1);
    news::RSSNewsList out;
    core::KeptConnections kept;
    const auto start = std::chrono::steady_clock::now();
    if (!news::RSSDB::AddNewsList(out, allInOne().FirstItem(), channel.get()))
        return -1;
    const double seconds = secondsSince(start);
    stored = out.size();
    return seconds;
}

int synchronousOf(sqlite3* h)
{
    sqlite3_stmt* st = nullptr;
    int mode = -1;
    if (sqlite3_prepare_v2(h, "PRAGMA synchronous", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        mode = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return mode;
}

QString synchronousName(int mode)
{
    static const char* const names[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    return mode >= 0 && mode <= 3 ? QString::fromLatin1(names[mode]) : QStringLiteral("?");
}

// ---- the synchronous mode of our item inserts, from a trace of one untimed call ----

struct SyncTrace {
    int defaultMode = -1;
    std::map<sqlite3*, int> current; // the last "PRAGMA synchronous=" of each connection
    QStringList atInserts;           // the mode in force at each connection's item inserts
};
SyncTrace* g_syncTrace = nullptr;

// "INSERT INTO RSSNews", with or without a conflict clause ("INSERT OR FAIL INTO RSSNews").
bool isItemInsert(const char* sql)
{
    if (strncasecmp(sql, "INSERT ", 7) != 0)
        return false;
    sql += 7;
    if (strncasecmp(sql, "OR ", 3) == 0) {
        sql = std::strchr(sql + 3, ' ');
        if (!sql)
            return false;
        ++sql;
    }
    return strncasecmp(sql, "INTO RSSNews", 12) == 0;
}

int traceSyncStatement(unsigned, void*, void* p, void* x)
{
    if (!g_syncTrace)
        return 0;
    sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(p));
    const char* sql = static_cast<const char*>(x);
    if (strncasecmp(sql, "PRAGMA synchronous=", 19) == 0) {
        QByteArray value = QByteArray(sql + 19).trimmed().toUpper();
        while (value.endsWith(';'))
            value.chop(1);
        static const QByteArray names[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
        bool number = false;
        int mode = value.toInt(&number);
        if (!number)
            mode = int(std::find(std::begin(names), std::end(names), value) - std::begin(names));
        g_syncTrace->current[db] = mode;
    } else if (isItemInsert(sql)) {
        const auto it = g_syncTrace->current.find(db);
        const QString mode = it == g_syncTrace->current.end()
                                 ? synchronousName(g_syncTrace->defaultMode) + QStringLiteral(" (the default)")
                                 : synchronousName(it->second);
        if (!g_syncTrace->atInserts.contains(mode))
            g_syncTrace->atInserts << mode;
    }
    return 0;
}

int traceSyncConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceSyncStatement, nullptr);
    return SQLITE_OK;
}

// One untimed AddNewsList of the whole farm with every statement of its connections traced:
// the synchronous mode(s) in force at its item inserts, or empty when the call failed.
QString ourInsertSynchronous()
{
    SyncTrace trace;
    {
        Store store(1);
        sqlite3* h = nullptr;
        sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
        trace.defaultMode = synchronousOf(h);
        sqlite3_close(h);
    }
    g_syncTrace = &trace;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceSyncConnection));
    qint64 stored = 0;
    const bool ok = addInOneCall(stored) >= 0;
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(traceSyncConnection));
    g_syncTrace = nullptr;
    return ok ? trace.atInserts.join(QStringLiteral(", ")) : QString();
}

// The same items, with the values AddNewsList writes, through one prepared statement;
// `perFeed` files them under one channel per feed and commits each feed on its own, as the
// per-feed calls do (each call is one durable commit); otherwise all go in one transaction.
double rawInserts(bool perFeed, qint64& stored)
{
    Store store(perFeed ? int(parsedFeeds().size()) : 1);
    sqlite3* h = nullptr;
    sqlite3_open(QFile::encodeName(core::RssDbPath()).constData(), &h);
    // Each commit waits for the disk, as our store's do.
    if (sqlite3_exec(h, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr) != SQLITE_OK || synchronousOf(h) != 2) {
        sqlite3_close(h);
        return -1;
    }
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    stored = 0;
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                       "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                       "news_comments_link, news_comments_cnt) VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    auto text = [st](int column, const QString& s) {
        // A null text is stored as '' as AddNewsList stores it, never as NULL.
        const void* units = s.isNull() ? static_cast<const void*>(u"") : static_cast<const void*>(s.utf16());
        sqlite3_bind_text16(st, column, units, int(s.size() * 2), SQLITE_STATIC);
    };
    bool ok = sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (std::size_t f = 0; f < parsedFeeds().size(); ++f) {
        if (perFeed && f > 0) {
            ok = ok && sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
            ok = ok && sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        for (news::FeedItem* it = parsedFeeds()[f]->FirstItem(); it; it = it->Next()) {
            text(1, it->title);
            text(2, it->link);
            sqlite3_bind_int64(st, 3, it->date);
            sqlite3_bind_int64(st, 4, now);
            text(5, it->description);
            sqlite3_bind_int(st, 6, perFeed ? int(f) + 1 : 1);
            text(7, it->guid);
            text(8, it->author);
            text(9, it->subject);
            text(10, it->commentsLink);
            sqlite3_bind_int(st, 11, it->commentsCount);
            ok = ok && sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
            ++stored;
        }
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double seconds = secondsSince(start);
    sqlite3_close(h);
    return ok ? seconds : -1;
}

// A per-feed round takes several seconds: three rounds unless ZEMTU_BENCH_ROUNDS says otherwise.
int storeRounds()
{
    return benchsupport::rounds(3);
}

void BM_StoreFarmPaired(benchmark::State& state)
{
    if (!farm().ok) {
        benchsupport::cannotMeasure(state, "no feed farm");
        return;
    }
    parsedFeeds();
    allInOne();
    const QString ourMode = ourInsertSynchronous();
    if (ourMode.isEmpty()) {
        benchsupport::cannotMeasure(state, "the traced AddNewsList call failed or ran no item insert");
        return;
    }
    std::printf("synchronous mode at the item inserts: ours %s, raw inserts FULL\n", qPrintable(ourMode));
    std::vector<double> perFeed, rawA, ratioA, oneCall, rawB, ratioB;
    qint64 items = 0;
    for (auto _ : state) {
        for (int r = 0; r < storeRounds(); ++r) {
            qint64 n1 = 0, n2 = 0, n3 = 0, n4 = 0;
            const double a = addPerFeed(n1);
            const double b = rawInserts(true, n2);
            const double c = addInOneCall(n3);
            const double d = rawInserts(false, n4);
            if (a < 0 || b < 0 || c < 0 || d < 0 || n1 != n2 || n3 != n4 || n1 != n3) {
                benchsupport::cannotMeasure(state, "a store run failed or stored a different number of items");
                return;
            }
            items = n1;
            perFeed.push_back(double(n1) / a);
            rawA.push_back(double(n2) / b);
            ratioA.push_back(b / a);
            oneCall.push_back(double(n3) / c);
            rawB.push_back(double(n4) / d);
            ratioB.push_back(d / c);
        }
        state.SetIterationTime(double(items) / median(perFeed));
    }
    state.counters["items"] = double(items);
    state.counters["per_feed_items_per_s"] = median(perFeed);
    state.counters["one_call_items_per_s"] = median(oneCall);
    state.counters["raw_rows_per_s"] = median(rawA);
    const std::string modes = " (synchronous: ours " + ourMode.toStdString() + ", raw FULL)";
    // Only a comparison at equal durability counts.
    bool equalDurability = true;
    for (const QString& mode : ourMode.split(QStringLiteral(", ")))
        equalDurability = equalDurability && mode.startsWith(QLatin1String("FULL"));
    benchsupport::addGoalRow(format("storing the farm's %.0f items, one AddNewsList per feed (%.0f calls)", double(items),
                                    double(parsedFeeds().size())) + modes,
                             format("%.0f items/s", median(perFeed)),
                             format("raw prepared inserts, one transaction per feed (%.0f commits), synchronous=FULL: %.0f rows/s",
                                    double(parsedFeeds().size()), median(rawA)),
                             format("%.2fx", median(ratioA)), ">= 0.4x", benchsupport::verdict(equalDurability && median(ratioA) >= 0.4));
    benchsupport::addGoalRow("the same items in one AddNewsList call" + modes, format("%.0f items/s", median(oneCall)),
                             format("raw prepared inserts, one transaction, synchronous=FULL: %.0f rows/s", median(rawB)),
                             format("%.2fx", median(ratioB)), ">= 0.5x", benchsupport::verdict(equalDurability && median(ratioB) >= 0.5));
}

BENCHMARK(BM_ParseFarmPaired)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ParseFeedparserTenth)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_StoreFarmPaired)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!scratch())
        return 1;
    if (!farm().ok) {
        benchsupport::cannotMeasure("no feed farm: gen_feeds.py of " + benchsupport::sharedBenchDir().toStdString() +
                                    " did not make one");
        return 1;
    }
    std::printf("feed farm: %zu files, %.1f MB\n", farm().files.size(), double(farm().bytes) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nparsing: %d paired rounds; storing: %d paired rounds\n", benchsupport::rounds(), storeRounds());
    benchsupport::printRows();
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
