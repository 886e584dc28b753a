// Keyword watches: 100 watches of 10 keywords decided against 10,000 and 40,000 new items of the
// generated feed farm, by the one-pass matcher and by the plain per-keyword scan, in paired
// rounds of the same run (goals: under 10 ms at 10,000 items and under 30 ms at 40,000 for ours),
// and again at 40,000 with the process held to one and to two processors, as `taskset` holds it
// (goals: under 60 ms and under 35 ms): the matcher must size its threads by the processors it
// may use, not by those the machine has.
#include "bench/bench_support.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/rss_news.h"
#include "watch/watch_keyword_matcher.h"
#include "watch/watch_keyword_rule.h"
#include "core/text_helpers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using benchsupport::format;
using benchsupport::median;
using benchsupport::secondsSince;

constexpr int kWatches = 100;
constexpr int kKeywordsPerWatch = 10;
constexpr int kItems = 40000;

struct Data {
    news::RSSNewsList items;
    news::RSSNewsList first; // the first 10,000
    std::vector<QStringList> keywords;
    bool ok = false;
};

Data& data()
{
    static Data d;
    static bool done = false;
    if (done)
        return d;
    done = true;
    // 800 RSS feeds of 50 items: 40,000 items.
    if (qgetenv("ZEMTU_BENCH_FEEDS").isEmpty())
        qputenv("ZEMTU_BENCH_FEEDS", "800 0 50");
    static QTemporaryDir dir;
    benchsupport::Farm farm;
    if (!benchsupport::generateFarm(farm, dir.path(), "http://127.0.0.1"))
        return d;
    for (const QByteArray& bytes : farm.files) {
        news::FeedChannel channel;
        platform::xml::Document document;
        if (!news::LoadXmlTextWithRepair(document, news::DecodeXmlBody(bytes, false)) ||
            news::ReadFeedDocument(document, channel) != 0)
            continue;
        for (const news::FeedItem* item = channel.FirstItem(); item && d.items.size() < kItems; item = item->Next()) {
            news::RSSNews n;
            n.title = item->title;
            n.description = item->description;
            n.link = item->link;
            d.items.append(n);
        }
    }
    // Keywords as users write them: mostly two-word phrases of the farm's vocabulary (each in a
    // few per cent of the items), now and then a single common word (in nearly every item),
    // names that occur only in markup, words that never occur, and CJK ones.
    const QStringList vocabulary = QStringLiteral(
        "release update kernel network storage market city council report study energy climate science open source "
        "library browser security patch version feature performance data model research team project government budget "
        "election school health water transport space mission launch satellite museum music film festival review guide "
        "analysis interview weekly notes roadmap migration database server desktop mobile privacy policy court ruling "
        "trade export harvest")
                                       .split(QLatin1Char(' '));
    const QStringList others = QStringLiteral("img href jpg zebra quokka nebula 新聞 市場 東京 e-mail Kernel-Patch").split(QLatin1Char(' '));
    std::srand(20240611);
    auto word = [&] { return vocabulary.at(std::rand() % vocabulary.size()); };
    for (int w = 0; w < kWatches; ++w) {
        QStringList list;
        for (int k = 0; k < kKeywordsPerWatch; ++k) {
            if (k == 0 && w % 10 == 0)
                list << word();
            else if (k % 5 == 4)
                list << others.at(std::rand() % others.size());
            else
                list << word() + QLatin1Char(' ') + word();
        }
        d.keywords.push_back(list);
    }
    d.first = d.items.mid(0, 10000);
    d.ok = d.items.size() == kItems;
    return d;
}

// The plain form: each item's texts folded once, then every keyword of every watch scanned on
// its own, with the same rule.
watch::WatchItemMatches naiveScan(const std::vector<QStringList>& keywordsByWatch, const news::RSSNewsList& items)
{
    struct Key {
        QString folded;
        bool cjk;
    };
    std::vector<std::vector<Key>> keys;
    for (const QStringList& list : keywordsByWatch) {
        std::vector<Key> k;
        for (const QString& s : list)
            k.push_back({watch::FoldAsciiCase(s), core::ContainsCjkText(s)});
        keys.push_back(std::move(k));
    }
    watch::WatchItemMatches matches(keywordsByWatch.size());
    for (int i = 0; i < items.size(); ++i) {
        const QString t = watch::FoldAsciiCase(items[i].title);
        const QString d = watch::FoldAsciiCase(items[i].description);
        const QString text = watch::FoldAsciiCase(news::StripHtmlTags(items[i].description));
        for (std::size_t w = 0; w < keys.size(); ++w) {
            int n = 0;
            for (const Key& k : keys[w]) {
                if (k.folded.isEmpty() || !(t.contains(k.folded) || text.contains(k.folded)))
                    continue;
                if (k.cjk || watch::HasBoundedOccurrence(k.folded, t) || watch::HasBoundedOccurrence(k.folded, d))
                    ++n;
            }
            if (n)
                matches[w].push_back({i, n});
        }
    }
    return matches;
}

bool same(const watch::WatchItemMatches& a, const watch::WatchItemMatches& b, long& copies)
{
    copies = 0;
    if (a.size() != b.size())
        return false;
    for (std::size_t w = 0; w < a.size(); ++w) {
        if (a[w].size() != b[w].size())
            return false;
        for (std::size_t i = 0; i < a[w].size(); ++i) {
            if (a[w][i].item != b[w][i].item || a[w][i].keywords != b[w][i].keywords)
                return false;
        }
        copies += long(a[w].size());
    }
    return true;
}

// Holds this thread, and the threads it starts, to the first `count` processors of its set
// (0: leaves it as it is); the set before is put back at the end of the scope.
class HeldToProcessors {
public:
    explicit HeldToProcessors(int count)
    {
        CPU_ZERO(&m_before);
        m_ok = ::sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        if (!m_ok || count <= 0)
            return;
        m_ok = CPU_COUNT(&m_before) >= count;
        cpu_set_t held;
        CPU_ZERO(&held);
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < count && m_ok; ++c) {
            if (CPU_ISSET(c, &m_before)) {
                CPU_SET(c, &held);
                ++n;
            }
        }
        m_held = m_ok && ::sched_setaffinity(0, sizeof held, &held) == 0;
        m_ok = m_held;
    }
    ~HeldToProcessors()
    {
        if (m_held)
            ::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_before;
    bool m_ok = false, m_held = false;
};

// Args: the items (10,000 or 40,000) and the processors the process is held to (0: all it has).
void BM_MatchNewItemsPaired(benchmark::State& state)
{
    Data& d = data();
    if (!d.ok) {
        benchsupport::cannotMeasure(state, "no feed farm");
        return;
    }
    const news::RSSNewsList& items = state.range(0) == 10000 ? d.first : d.items;
    const int processors = int(state.range(1));
    const double goalMs = processors == 1 ? 60 : processors == 2 ? 35 : state.range(0) == 10000 ? 10 : 30;
    HeldToProcessors held(processors);
    if (!held.ok()) {
        benchsupport::cannotMeasure(state, "cannot hold the process to its processors");
        return;
    }
    std::vector<double> ours, naive, ratios;
    long copies = 0;
    bool agree = true;
    for (auto _ : state) {
        for (int r = 0; r < benchsupport::rounds(3); ++r) {
            auto start = std::chrono::steady_clock::now();
            const auto a = watch::MatchItemsToWatches(d.keywords, items);
            const double ta = secondsSince(start);
            start = std::chrono::steady_clock::now();
            const auto b = naiveScan(d.keywords, items);
            const double tb = secondsSince(start);
            agree = agree && same(a, b, copies);
            ours.push_back(ta);
            naive.push_back(tb);
            ratios.push_back(tb / ta);
        }
    }
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["naive_ms"] = median(naive) * 1e3;
    std::printf("%d watches x %d keywords, %d items, %s: %ld copies; answers %s\n", kWatches, kKeywordsPerWatch,
                int(items.size()), processors ? qPrintable(QString::number(processors) + " processors") : "every processor",
                copies, agree ? "identical" : "DIFFER");
    if (!agree) {
        benchsupport::cannotMeasure(state, "the matcher's answers differ from the per-keyword scan's");
        return;
    }
    const std::string where = processors == 0 ? std::string()
                              : processors == 1 ? std::string(", held to 1 processor")
                                                : format(", held to %.0f processors", processors);
    benchsupport::addGoalRow(format("decide %.0f new items for 100 watches of 10 keywords", double(items.size())) + where,
                             format("%.1f ms", median(ours) * 1e3), format("%.1f ms per-keyword scan", median(naive) * 1e3),
                             format("%.1fx faster", median(ratios)), format("< %.0f ms", goalMs),
                             benchsupport::verdict(median(ours) * 1e3 < goalMs));
}

BENCHMARK(BM_MatchNewItemsPaired)
    ->Args({10000, 0})
    ->Args({40000, 0})
    ->Args({40000, 1})
    ->Args({40000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Ours alone, for profiling (--benchmark_filter=Ours).
void BM_MatchNewItemsOurs(benchmark::State& state)
{
    Data& d = data();
    if (!d.ok) {
        benchsupport::cannotMeasure(state, "no feed farm");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(watch::MatchItemsToWatches(d.keywords, d.items));
}

BENCHMARK(BM_MatchNewItemsOurs)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!data().ok) {
        benchsupport::cannotMeasure("no items: gen_feeds.py of " + benchsupport::sharedBenchDir().toStdString() +
                                    " made no feed farm to read them from");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d paired rounds\n", benchsupport::rounds(3));
    benchsupport::printRows();
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
