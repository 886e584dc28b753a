// Saving a page with 100 resources (40 images, 20 style sheets each with a url() image, 20
// scripts; ../shared/bench/gen_page.py) from a loopback nginx: ContentSaver_FullSave against
// `wget -p -k -E` of the same page, in paired rounds (ours, wget, ours, wget ...), and the
// median of the per-round ratios. After every save, of either tool, every file is checked:
// each reference of the saved page and of its saved style sheets leads to a file of the save,
// the pictures and scripts among them are the served bytes, and the save holds no other file.
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5).
#include "bench/bench_support.h"
#include "pagekeep/content_saver.h"

#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

QString g_pageUrl;
QString g_site; // the served folder
QString g_work; // scratch folder of the saves

QByteArray hashOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The served pictures and scripts by their bytes, and how many style sheets the page has.
struct Served {
    QMultiHash<QByteArray, QString> files;
    int styleSheets = 0;
};
Served g_served;

Served servedFiles()
{
    Served out;
    for (QDirIterator it(g_site + QStringLiteral("/page"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".css")))
            ++out.styleSheets;
        else if (!path.endsWith(QLatin1String(".html")))
            out.files.insert(hashOf(testsupport::readFile(path)), path);
    }
    return out;
}

// The local file a reference of a saved file names, or empty when it leads off the save.
QString localTarget(const QString& from, const QString& reference, const QString& root)
{
    if (reference.contains(QLatin1Char(':')) || reference.startsWith(QLatin1Char('/')))
        return QString();
    const QString path = QDir::cleanPath(QFileInfo(from).absolutePath() + QLatin1Char('/') + reference.section(QLatin1Char('?'), 0, 0));
    return path.startsWith(root + QLatin1Char('/')) && QFileInfo(path).isFile() ? path : QString();
}

// Checks a whole save: the page's references, the style sheets' references, the bytes of the
// pictures and scripts. Empty when all is well, else what is wrong.
std::string checkSave(const QString& pageFile, const QString& root)
{
    static const QRegularExpression pageRef(QStringLiteral("<(?:img|script|link)\\b[^>]*?\\b(?:src|href)=\"([^\"]+)\""));
    static const QRegularExpression sheetRef(QStringLiteral("url\\(\\s*[\"']?([^\"')]+)[\"']?\\s*\\)"));
    QSet<QString> files;
    int sheets = 0;
    const QByteArray page = testsupport::readFile(pageFile);
    for (auto it = pageRef.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        const QString reference = it.next().captured(1);
        const QString local = localTarget(pageFile, reference, root);
        if (local.isEmpty())
            return "the page's " + reference.toStdString() + " is not a file of the save";
        files.insert(local);
        if (!local.endsWith(QLatin1String(".css")))
            continue;
        ++sheets;
        for (auto css = sheetRef.globalMatch(QString::fromUtf8(testsupport::readFile(local))); css.hasNext();) {
            const QString inner = css.next().captured(1);
            const QString target = localTarget(local, inner, root);
            if (target.isEmpty())
                return "the style sheet's " + inner.toStdString() + " is not a file of the save";
            files.insert(target);
        }
    }
    // Every file of the save is the page or one that it or its style sheets lead to.
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = QFileInfo(it.next()).absoluteFilePath();
        if (file != QFileInfo(pageFile).absoluteFilePath() && !files.contains(file))
            return "saved but not referenced: " + file.toStdString();
    }
    if (sheets != g_served.styleSheets)
        return "style sheets: " + std::to_string(sheets) + " of " + std::to_string(g_served.styleSheets);
    QMultiHash<QByteArray, QString> saved;
    for (const QString& file : files)
        if (!file.endsWith(QLatin1String(".css")))
            saved.insert(hashOf(testsupport::readFile(file)), file);
    if (saved.size() != g_served.files.size())
        return "pictures and scripts: " + std::to_string(saved.size()) + " of " + std::to_string(g_served.files.size());
    for (const QByteArray& hash : g_served.files.uniqueKeys())
        if (saved.count(hash) != g_served.files.count(hash))
            return "not saved as served: " + g_served.files.value(hash).toStdString();
    return std::string();
}

QString freshFolder(const QString& name)
{
    const QString folder = g_work + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/page"));
    return folder;
}

// One save of ours: the page file and its resource folder "page". Seconds, or -1.
double saveOurs(const QString& folder)
{
    const QByteArray url = g_pageUrl.toUtf8();
    const auto start = std::chrono::steady_clock::now();
    char* page = nullptr;
    std::int32_t length = 0;
    const std::int32_t status = ContentSaver_FullSave("bench", url.constData(), reinterpret_cast<const char16_t*>(folder.utf16()),
                                                      "page", &page, &length, nullptr, nullptr, nullptr, nullptr, nullptr);
    const bool written = status == 0 && page && testsupport::writeFile(folder + QStringLiteral("/page.html"), QByteArray(page, length));
    ContentSaver_MemFree(page);
    const double seconds = benchsupport::secondsSince(start);
    return written ? seconds : -1;
}

void BM_FullSaveVsWget(benchmark::State& state)
{
    const QString wget = benchsupport::findOnPath(QStringLiteral("wget"));
    if (wget.isEmpty()) {
        benchsupport::cannotMeasure(state, "no wget");
        return;
    }
    std::vector<double> ours, peer, ratios;
    for (auto _ : state) {
        for (int r = 0; r < benchsupport::rounds(); ++r) {
            const QString mine = freshFolder(QStringLiteral("pagekeep"));
            const double a = saveOurs(mine);
            const QString theirs = freshFolder(QStringLiteral("wget"));
            const benchsupport::ChildRun b = benchsupport::runChild(
                {wget, QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-k"), QStringLiteral("-E"), QStringLiteral("-nH"),
                 QStringLiteral("--no-proxy"), QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("-P"), theirs, g_pageUrl});
            if (a < 0 || !b.started || b.exitCode != 0) {
                benchsupport::cannotMeasure(state, a < 0 ? "the page save failed" : "wget failed");
                return;
            }
            const std::string ourFault = checkSave(mine + QStringLiteral("/page.html"), mine);
            const std::string wgetFault = checkSave(theirs + QStringLiteral("/page/index.html"), theirs);
            if (!ourFault.empty() || !wgetFault.empty()) {
                std::fprintf(stderr, "ours: %s\nwget: %s\n", ourFault.c_str(), wgetFault.c_str());
                benchsupport::cannotMeasure(state, "a save is incomplete");
                return;
            }
            ours.push_back(a);
            peer.push_back(b.wallSeconds);
            ratios.push_back(a / b.wallSeconds);
        }
        state.SetIterationTime(benchsupport::median(ours));
    }
    state.counters["wget_ms"] = benchsupport::median(peer) * 1000;
    state.counters["ratio"] = benchsupport::median(ratios);
    benchsupport::addGoalRow("saving the page with its 100 resources, every saved file checked",
                             benchsupport::format("%.1f ms", benchsupport::median(ours) * 1000),
                             benchsupport::format("wget -p -k -E, one process: %.1f ms", benchsupport::median(peer) * 1000),
                             benchsupport::format("%.2fx", benchsupport::median(ratios)), "<= 0.6x wget",
                             benchsupport::verdict(benchsupport::median(ratios) <= 0.6));
}

BENCHMARK(BM_FullSaveVsWget)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::TempHome home; // the saver reads the user's settings and cookies: keep them private
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    testsupport::SharedFolder site;
    const QString generator = benchsupport::sharedBenchDir() + QStringLiteral("/gen_page.py");
    const benchsupport::ChildRun generated =
        benchsupport::runChild({QStringLiteral("python3"), generator, site.path(QStringLiteral("site"))}, QString(), QStringLiteral("/dev/null"));
    if (!site.isValid() || generated.exitCode != 0) {
        std::fprintf(stderr, "cannot generate the page with %s\n", qPrintable(generator));
        return 1;
    }
    const int port = testsupport::freeLoopbackPort();
    testsupport::NginxServer nginx;
    const QString blocks = QStringLiteral(
                               "  types { text/html html; text/css css; application/javascript js; image/png png; }\n"
                               "  server { listen 127.0.0.1:%1; root %2; }\n")
                               .arg(QString::number(port), site.path(QStringLiteral("site")));
    if (!nginx.start(site, blocks, port)) {
        std::fprintf(stderr, "cannot start nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    g_site = site.path(QStringLiteral("site"));
    g_pageUrl = QStringLiteral("http://127.0.0.1:%1/page/index.html").arg(port);
    g_work = home.path(QStringLiteral("saves"));
    g_served = servedFiles();

    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d paired rounds\n", benchsupport::rounds());
    benchsupport::printRows();
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
