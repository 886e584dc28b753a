// Saving a page with 100 resources (40 images, 20 style sheets each with a url() image, 20
// scripts; ../shared/bench/gen_page.py) from a loopback nginx: ContentSaver_FullSave against
// `wget -p -k -E` of the same page in the same run, and the ratio of their median times.
#include "bench/bench_support.h"
#include "pagekeep/content_saver.h"

#include "platform/process.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

QString g_pageUrl;
QString g_work; // scratch folder of the saves

int countFiles(const QString& folder)
{
    int files = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    return files;
}

QString freshFolder(const char* name)
{
    const QString folder = g_work + QLatin1Char('/') + QLatin1String(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/page"));
    return folder;
}

void BM_FullSave(benchmark::State& state)
{
    const QByteArray url = g_pageUrl.toUtf8();
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshFolder("pagekeep");
        state.ResumeTiming();
        char* page = nullptr;
        std::int32_t length = 0;
        const std::int32_t status = ContentSaver_FullSave("bench", url.constData(),
                                                          reinterpret_cast<const char16_t*>(folder.utf16()), "page",
                                                          &page, &length, nullptr, nullptr, nullptr, nullptr, nullptr);
        ContentSaver_MemFree(page);
        if (status != 0) {
            state.SkipWithError("the page save failed");
            return;
        }
        state.PauseTiming();
        files = countFiles(folder + QStringLiteral("/page"));
        state.ResumeTiming();
    }
    state.counters["resources"] = files;
}

void BM_WgetPageRequisites(benchmark::State& state)
{
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshFolder("wget");
        state.ResumeTiming();
        const platform::ProcessResult r = platform::runProcess(
            QStringLiteral("wget"),
            {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-k"), QStringLiteral("-E"), QStringLiteral("-nH"),
             QStringLiteral("--no-proxy"), QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("-P"), folder,
             g_pageUrl});
        if (!r.succeeded()) {
            state.SkipWithError("wget failed");
            return;
        }
        state.PauseTiming();
        files = countFiles(folder) - 1; // the page itself
        state.ResumeTiming();
    }
    state.counters["resources"] = files;
}

BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WgetPageRequisites)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians for the ratio printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    testsupport::TempHome home; // the saver reads the user's settings and cookies: keep them private
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    testsupport::SharedFolder site;
    const QString generator = benchsupport::sharedBenchDir() + QStringLiteral("/gen_page.py");
    const platform::ProcessResult generated =
        platform::runProcess(QStringLiteral("python3"), {generator, site.path(QStringLiteral("site"))});
    if (!site.isValid() || !generated.succeeded()) {
        std::fprintf(stderr, "cannot generate the page: %s\n", generated.standardError.constData());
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
    g_pageUrl = QStringLiteral("http://127.0.0.1:%1/page/index.html").arg(port);
    g_work = home.path(QStringLiteral("saves"));

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.medians.find("BM_FullSave");
    const auto wget = reporter.medians.find("BM_WgetPageRequisites");
    if (ours != reporter.medians.end() && wget != reporter.medians.end() && wget->second > 0)
        std::printf("median ContentSaver_FullSave / wget -p -k -E: %.2f (%.1f ms against %.1f ms)\n",
                    ours->second / wget->second, ours->second, wget->second);
    benchmark::Shutdown();
    return 0;
}
