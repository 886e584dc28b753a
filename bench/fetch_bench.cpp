// Fetching the generated feed farm's 600 feeds one after another from a loopback nginx: a new
// CWebRequest per feed, set up as the feed fetch sets it up, against `curl -K` with a config
// file listing the same URLs (one process, so one kept-alive connection), paired round by round.
// Each side's TCP connections are counted from nginx's access log ($connection).
// ZEMTU_BENCH_ROUNDS sets the paired rounds (default 5), ZEMTU_BENCH_FEEDS the farm's size.
#include "bench/bench_support.h"

#include "core/shared_utils.h"
#include "core/web_request.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

benchsupport::Farm g_farm;
QString g_accessLog;
QString g_curlConfig;

// The connections and requests logged since `offset` (a byte position of the log).
struct LogSpan {
    int connections = 0;
    int requests = 0;
    int notOk = 0;
};

qint64 logSize()
{
    return QFileInfo(g_accessLog).size();
}

LogSpan logSince(qint64 offset)
{
    LogSpan span;
    QFile log(g_accessLog);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return span;
    QSet<QByteArray> connections;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        connections.insert(f[0]);
        ++span.requests;
        if (f[2] != "200")
            ++span.notOk;
    }
    span.connections = int(connections.size());
    return span;
}

// nginx writes each line once the answer is sent; give the last one a moment.
LogSpan waitForLog(qint64 offset, int expected)
{
    LogSpan span;
    for (int i = 0; i < 200; ++i) {
        span = logSince(offset);
        if (span.requests >= expected)
            break;
        QThread::msleep(5);
    }
    return span;
}

// One GET per feed, each with its own CWebRequest, as the feed fetch makes them; answers the
// bytes received, or -1 when a request did not answer 200.
qint64 fetchWithWebRequest()
{
    qint64 bytes = 0;
    const QString agent = core::BrowserUserAgent();
    for (const QString& url : g_farm.urls) {
        core::CWebRequest request(false);
        request.m_nConnectTimeout = 30;
        request.m_nSendTimeout = 30;
        request.m_nReceiveTimeout = 30;
        request.m_bMayAskUser = false;
        request.SetURL(url);
        request.SetUserAgent(agent);
        if (request.Send(core::CWebRequest::MODE_GET, QString()) != 200)
            return -1;
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        request.CopyResponseTo(buffer);
        bytes += body.size();
    }
    return bytes;
}

void BM_FetchFarmVsCurl(benchmark::State& state)
{
    const QString curl = benchsupport::findOnPath("curl");
    if (curl.isEmpty() || g_farm.urls.isEmpty()) {
        benchsupport::cannotMeasure(state, "no curl or no farm");
        return;
    }
    const int feeds = int(g_farm.urls.size());
    std::vector<double> ours, peer, ratios, ourConnections, peerConnections;
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int r = 0; r < benchsupport::rounds(); ++r) {
            qint64 offset = logSize();
            const auto start = std::chrono::steady_clock::now();
            bytes = fetchWithWebRequest();
            const double a = benchsupport::secondsSince(start);
            const LogSpan ourLog = waitForLog(offset, feeds);
            offset = logSize();
            // -q first: no ~/.curlrc; the proxy variables are ignored as our client ignores them here.
            const benchsupport::ChildRun c =
                benchsupport::runChild({curl, "-q", "-s", "--noproxy", "*", "-K", g_curlConfig}, QString(), "/dev/null");
            const LogSpan curlLog = waitForLog(offset, feeds);
            if (bytes < 0 || c.exitCode != 0 || ourLog.requests != feeds || curlLog.requests != feeds || ourLog.notOk ||
                curlLog.notOk) {
                benchsupport::cannotMeasure(state, "a fetch failed");
                return;
            }
            ours.push_back(a);
            peer.push_back(c.wallSeconds);
            ratios.push_back(a / c.wallSeconds);
            ourConnections.push_back(ourLog.connections);
            peerConnections.push_back(curlLog.connections);
        }
        state.SetIterationTime(benchsupport::median(ours));
    }
    // Every round on one kept-alive connection: a round that opened a second one misses.
    const double mostConnections = ourConnections.empty() ? 0 : *std::max_element(ourConnections.begin(), ourConnections.end());
    state.counters["feeds"] = feeds;
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["connections"] = benchsupport::median(ourConnections);
    state.counters["curl_s"] = benchsupport::median(peer);
    state.counters["curl_connections"] = benchsupport::median(peerConnections);
    benchsupport::addGoalRow(
        benchsupport::format("fetching the %.0f feeds one after another with CWebRequest", feeds),
        benchsupport::format("%.3f s, %.0f TCP connections at most in a round", benchsupport::median(ours), mostConnections),
        benchsupport::format("curl -K, one process: %.3f s, %.0f TCP connections", benchsupport::median(peer),
                             benchsupport::median(peerConnections)),
        benchsupport::format("%.2fx", benchsupport::median(ratios)), "<= 0.7x curl, one connection in every round",
        benchsupport::verdict(benchsupport::median(ratios) <= 0.7 && mostConnections == 1));
}

BENCHMARK(BM_FetchFarmVsCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::TempHome home; // the client reads the user's settings and cookies: keep them private
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    testsupport::SharedFolder site;
    const int port = testsupport::freeLoopbackPort();
    if (!site.isValid() ||
        !benchsupport::generateFarm(g_farm, site.path("site"), QStringLiteral("http://127.0.0.1:%1").arg(port))) {
        std::fprintf(stderr, "cannot generate the feed farm\n");
        return 1;
    }
    g_accessLog = site.path("nginx/farm.log");
    testsupport::NginxServer nginx;
    const QString blocks = QStringLiteral(
                               "  types { application/xml xml; }\n"
                               "  log_format farm '$connection $connection_requests $status $body_bytes_sent';\n"
                               // nginx closes a kept-alive connection after 1,000 requests by default,
                               // which the rounds of one process cross: no limit within a run.
                               "  server { listen 127.0.0.1:%1; root %2; access_log %3 farm; keepalive_requests 1000000; }\n")
                               .arg(QString::number(port), site.path("site"), g_accessLog);
    if (!nginx.start(site, blocks, port)) {
        std::fprintf(stderr, "cannot start nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    QByteArray config;
    for (const QString& url : g_farm.urls)
        config += "url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n";
    g_curlConfig = home.path("curl.cfg");
    if (!testsupport::writeFile(g_curlConfig, config))
        return 1;
    std::printf("feed farm: %lld feeds, %.1f MB, nginx on 127.0.0.1:%d\n", (long long)g_farm.urls.size(),
                double(g_farm.bytes) / 1e6, port);

    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d paired rounds\n", benchsupport::rounds());
    benchsupport::printRows();
    benchmark::Shutdown();
    return benchsupport::exitStatus();
}
