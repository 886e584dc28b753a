// Merging the results of a meta-search and clustering its rows: 800 results (8 runs of 100 that
// share pages, the shared addresses written in the variants the merge folds together: letter
// case, "/./", "/x/../", "//" and a fragment), merged by the result tab's model and clustered,
// against in the same run a hash-set dedupe of the same addresses plus a word n-gram count over
// the same titles and descriptions. Paired rounds (ours, peer, ours, peer ...). Every round's
// rows are checked against the pages the results came from, and its clusters against the rows
// and against the digest of the clusters as first recorded; a round that differs fails the bench.
// Goal: under 10 ms.
#include "bench/bench_support.h"
#include "search/result_clustering.h"
#include "search/search_item.h"
#include "search/search_report_model.h"
#include "search/search_request.h"
#include "tests/search/cluster_text.h"
#include "watch/stop_words.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace search;

namespace {

struct Result {
    int engine;
    int position;
    int page;
    QString url, title, desc;
};

unsigned g_seed = 20261217;
unsigned next()
{
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

QString words(const QStringList& vocabulary, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << vocabulary[int(next() % unsigned(vocabulary.size()))];
    return out.join(QLatin1Char(' '));
}

// The same page in one of the forms that merge.
QString variant(const QString& host, int page, int form)
{
    switch (form % 6) {
    case 0:
        return QStringLiteral("http://%1/news/item%2.html").arg(host, QString::number(page));
    case 1:
        return QStringLiteral("http://%1/News/Item%2.HTML").arg(host.toUpper(), QString::number(page));
    case 2:
        return QStringLiteral("http://%1/news/./item%2.html").arg(host, QString::number(page));
    case 3:
        return QStringLiteral("http://%1/news/old/../item%2.html").arg(host, QString::number(page));
    case 4:
        return QStringLiteral("http://%1/news//item%2.html").arg(host, QString::number(page));
    default:
        return QStringLiteral("http://%1/news/item%2.html#comments").arg(host, QString::number(page));
    }
}

std::vector<Result> makeResults()
{
    QStringList vocabulary;
    for (const char* w : {"market", "energy", "policy", "city", "transport", "election", "climate", "science", "health",
                          "school", "budget", "festival", "museum", "river", "harbour", "railway", "airport", "software",
                          "research", "report", "season", "league", "coach", "player", "council", "housing", "water",
                          "forest", "garden", "library", "concert", "theatre", "bridge", "tunnel", "storm", "harvest",
                          "village", "factory", "program", "network", "mobile", "privacy", "court", "trial", "museum"})
        vocabulary << QString::fromLatin1(w);
    const QStringList phrases = {QStringLiteral("open source software"), QStringLiteral("city council"),
                                 QStringLiteral("climate change"), QStringLiteral("public transport"),
                                 QStringLiteral("energy prices"), QStringLiteral("school budget"),
                                 QStringLiteral("railway station"), QStringLiteral("health care")};
    // 300 pages; each run takes 100 of them, so most pages come from several runs.
    std::vector<QString> titles, descs;
    for (int p = 0; p < 300; ++p) {
        titles.push_back(words(vocabulary, 3) + QLatin1Char(' ') + phrases[p % phrases.size()] + QLatin1Char(' ') +
                         words(vocabulary, 2));
        descs.push_back(words(vocabulary, 8) + QLatin1Char(' ') + phrases[(p / 3) % phrases.size()] + QLatin1Char(' ') +
                        words(vocabulary, 10));
    }
    std::vector<Result> out;
    for (int run = 0; run < 8; ++run) {
        for (int i = 0; i < 100; ++i) {
            const int page = int((run * 37 + i * 3 + next() % 5) % 300);
            Result r;
            r.engine = run % 6;
            r.position = i + 1;
            r.page = page;
            r.url = variant(QStringLiteral("www.site%1.example").arg(page % 40), page, run + i);
            r.title = titles[std::size_t(page)];
            r.desc = descs[std::size_t(page)];
            out.push_back(r);
        }
    }
    return out;
}

// The rows the merge must give: one a page, in the order pages first come, with the address of
// their first result, every engine that returned them and the texts of the last new engine.
struct ExpectedRow {
    int page = 0;
    QString url;
    std::uint32_t engines = 0;
    int shownEngine = 0;
};

std::vector<ExpectedRow> expectedRows(const std::vector<Result>& results)
{
    std::vector<ExpectedRow> rows;
    std::unordered_map<int, std::size_t> byPage;
    for (const Result& r : results) {
        const auto [at, added] = byPage.emplace(r.page, rows.size());
        if (added) {
            rows.push_back({r.page, r.url, 1u << r.engine, r.engine});
            continue;
        }
        ExpectedRow& row = rows[at->second];
        if (!(row.engines & (1u << r.engine))) {
            row.engines |= 1u << r.engine;
            row.shownEngine = r.engine;
        }
    }
    return rows;
}


// The clusters of these results as first recorded (texts, weights, kinds, rows).
constexpr char kClusterDigest[] = "ba10da20a63e9215b1eaa9e22b9ab0c8";

// What is wrong with the merged rows and their clusters; empty when nothing is.
std::string checkMerge(const SearchReportModel& model, const std::vector<watch::PAT_CLUSTER>& clusters,
                       const std::vector<Result>& results, const std::vector<ExpectedRow>& expected)
{
    if (model.RowCount() != int(expected.size()))
        return "rows: " + std::to_string(model.RowCount()) + ", the pages: " + std::to_string(expected.size());
    std::vector<QString> titles(300), descs(300);
    for (const Result& r : results) {
        titles[std::size_t(r.page)] = r.title;
        descs[std::size_t(r.page)] = r.desc;
    }
    for (int i = 0; i < model.RowCount(); ++i) {
        const SearchResultRow& row = model.Record(i).Row();
        const ExpectedRow& e = expected[std::size_t(i)];
        const std::size_t shown = std::size_t(row.shownEngine);
        if (row.url != e.url || row.engines != e.engines || row.shownEngine != e.shownEngine ||
            row.title[shown] != titles[std::size_t(e.page)] || row.description[shown] != descs[std::size_t(e.page)])
            return "row " + std::to_string(i) + " (" + row.url.toStdString() + ") is not page " + std::to_string(e.page) +
                   " as its results gave it";
    }
    if (clusters.empty() || clusters.size() > 20)
        return std::to_string(clusters.size()) + " clusters";
    // Each row of a cluster holds the cluster's text, or one of its parts where terms were grouped
    // (some of the clusters recorded list no row at all).
    auto holds = [&](const watch::PAT_CLUSTER& c) {
        const QStringList parts = c.text.split(QLatin1Char(','));
        for (const int id : c.ids) {
            if (id < 0 || id >= model.RowCount())
                return false;
            const SearchResultRow& row = model.Record(id).Row();
            const std::size_t shown = std::size_t(row.shownEngine);
            const bool any = std::any_of(parts.begin(), parts.end(), [&](const QString& part) {
                return row.title[shown].contains(part, Qt::CaseInsensitive) ||
                       row.description[shown].contains(part, Qt::CaseInsensitive);
            });
            if (!any)
                return false;
        }
        return true;
    };
    for (const watch::PAT_CLUSTER& c : clusters) {
        if (!holds(c))
            return "cluster \"" + c.text.toStdString() + "\" lists a row without its text";
        for (const watch::PAT_CLUSTER& sub : c.next)
            if (!sub.ids.empty() && !holds(sub))
                return "sub-keyword \"" + sub.text.toStdString() + "\" lists a row without its text";
    }
    const QByteArray digest =
        QCryptographicHash::hash(ClusterFullText(clusters).toUtf8(), QCryptographicHash::Md5).toHex();
    if (digest != kClusterDigest)
        return "the clusters differ from those recorded (digest " + digest.toStdString() + "):\n" +
               ClusterFullText(clusters).toStdString();
    return {};
}

// Ours: the model merges every result, then the rows are clustered.
double g_mergeSeconds = 0;

double ours(const std::vector<Result>& results, const std::vector<ExpectedRow>& expected,
            const watch::StopWordSets& stopWords, int& rowsOut, int& clustersOut, std::string& wrong)
{
    SearchReportModel model(true);
    model.SetStopWords(&stopWords);
    model.StartSearch(); // no configuration: its threads end at once, their ends wait in the queue
    const quint32 thread = model.ThreadId(SearchEngineSlot::Google);
    const auto start = std::chrono::steady_clock::now();
    for (const Result& r : results) {
        CSearchItem item;
        item.m_nEngine = r.engine;
        item.m_nPosition = r.position;
        item.m_strUrl = r.url;
        item.m_strTitle = r.title;
        item.m_strDesc = r.desc;
        model.OnSearchResult(item, thread);
    }
    g_mergeSeconds = benchsupport::secondsSince(start);
    const auto& clusters = model.Clusters(); // the search's end reuses them
    const double seconds = benchsupport::secondsSince(start);
    rowsOut = model.RowCount();
    clustersOut = int(clusters.size());
    wrong = checkMerge(model, clusters, results, expected);
    platform::waitUntil([&] { return !model.IsSearching(); }, std::chrono::seconds(10));
    return seconds;
}

// Peer: the raw addresses into a hash set, and every word 1-, 2- and 3-gram of the texts counted.
double peer(const std::vector<Result>& results, std::size_t& uniqueOut, std::size_t& gramsOut)
{
    const auto start = std::chrono::steady_clock::now();
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, int> grams;
    for (const Result& r : results) {
        seen.insert(r.url.toStdString());
        for (const QString* text : {&r.title, &r.desc}) {
            const QStringList w = text->toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < w.size(); ++i) {
                std::string g;
                for (qsizetype n = 0; n < 3 && i + n < w.size(); ++n) {
                    if (n)
                        g += ' ';
                    g += w[i + n].toStdString();
                    ++grams[g];
                }
            }
        }
    }
    uniqueOut = seen.size();
    gramsOut = grams.size();
    return benchsupport::secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    GetSearchRequest().Clear();
    GetSearchRequest().m_strQuery = QStringLiteral("city news");
    GetSearchRequest().m_bGoogleWeb = 1;
    GetSearchRequest().m_nResultsIndex = 8;
    const std::vector<Result> results = makeResults();
    const std::vector<ExpectedRow> expected = expectedRows(results);
    const watch::StopWordSets stopWords;
    int rows = 0, clusters = 0;
    std::size_t unique = 0, grams = 0;
    std::string wrong;
    // A wrong merge or clustering misses the goal whatever its time.
    const std::string work = "merge 800 results + cluster the rows";
    const std::string goal = "under 10 ms";
    auto failWrong = [&](const std::string& why) {
        benchsupport::cannotMeasure(why);
        benchsupport::addGoalRow(work, "wrong result", "-", "-", goal, benchsupport::Verdict::Missed);
        benchsupport::printRows();
        return benchsupport::exitStatus();
    };
    ours(results, expected, stopWords, rows, clusters, wrong); // warm-up
    if (!wrong.empty())
        return failWrong("the merge went wrong: " + wrong);
    peer(results, unique, grams);
    std::vector<double> a, b, ratios;
    const int n = benchsupport::rounds(7);
    for (int r = 0; r < n; ++r) {
        const double x = ours(results, expected, stopWords, rows, clusters, wrong);
        if (!wrong.empty())
            return failWrong("round " + std::to_string(r + 1) + ": the merge went wrong: " + wrong);
        const double y = peer(results, unique, grams);
        a.push_back(x * 1000);
        b.push_back(y * 1000);
        ratios.push_back(x / y);
        std::printf("round %d: merge+cluster %.2f ms (merge %.2f ms; %d rows, %d clusters), hash dedupe + n-grams %.2f ms (%zu addresses, %zu grams)\n",
                    r + 1, x * 1000, g_mergeSeconds * 1000, rows, clusters, y * 1000, unique, grams);
    }
    benchsupport::addGoalRow(work, benchsupport::format("%.2f ms", benchsupport::median(a)),
                             benchsupport::format("%.2f ms", benchsupport::median(b)),
                             benchsupport::format("%.2fx", benchsupport::median(ratios)), goal,
                             benchsupport::verdict(benchsupport::median(a) < 10));
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
