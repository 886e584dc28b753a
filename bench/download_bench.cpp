// Episode downloads beside their peers, from a loopback nginx, paired runs A B A B:
//  1. 200 MiB (fixed seed, made here) with no bandwidth limit, against curl -o;
//  2. the 5120 kB/s limit: bytes in the 20 s from the first byte, against curl --limit-rate
//     and wget --limit-rate;
//  3. eight downloads with three connections: the most connections nginx saw at once (its
//     stub_status), against curl --parallel --parallel-immediate --parallel-max 3 (without
//     --parallel-immediate curl waits to multiplex on one connection).
// Every download of either side is checked against the served bytes (a whole file for part 1,
// what is on disk when a run is stopped for parts 2 and 3); a download that fails or differs ends
// the benchmark with exit status 1.
// Prints each figure beside its peer's and the ratio; medians over the pairs.
#include "bench/bench_support.h"
#include "core/settings.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace podcast;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the vector by value, so the sort leaves the caller's list in run order; part 1 later
// matches the two lists by index. An even count gives the mean of the middle two: {10, 1, 3, 2}
// sorts to 1, 2, 3, 10 and gives 2.5. An empty list, as left by a part that was not chosen, gives
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool makeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed gives the same bytes on each run, so figures from different runs rest on the
    // same content.
    QRandomGenerator gen(20261217);
    // The block may start uninitialized because the loop below fills all its 262,144 words before
    // each write.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        auto* w = reinterpret_cast<quint32*>(block.data());
        for (int i = 0; i < block.size() / 4; ++i)
            w[i] = gen.generate();
        // The minimum cuts the last block to what is left: a size of 1.5 MiB would write 1 MiB and
        // then 512 KiB. The 200 MiB used here is 200 full blocks.
        f.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
    return true;
}

// Whether the file holds the served file's bytes: all of them (`whole`), or at least `least`
// bytes that are the served file's first ones. Prints what differs.
bool sameBytes(const QString& path, const QString& served, bool whole, qint64 least = 1)
{
    QFile a(path), b(served);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    // The default `least` of 1 turns an empty file into a failure. Part 3 passes 0, since a
    // download may have made its file without having received a byte. A file longer than the
    // served one is refused in both modes.
    if ((whole && a.size() != b.size()) || a.size() < least || a.size() > b.size()) {
        std::fprintf(stderr, "%s: %lld bytes, the served file %lld\n", qPrintable(path), (long long)a.size(),
                     (long long)b.size());
        return false;
    }
    for (qint64 at = 0; at < a.size();) {
        // The second read asks for as many bytes as the first one gave, so a partial file is
        // compared with the served file's start. An empty first read means an error; it must end
        // the loop, because `at` would no longer advance.
        const QByteArray x = a.read(1 << 20), y = b.read(x.size());
        if (x.isEmpty() || x != y) {
            std::fprintf(stderr, "%s: differs from the served bytes in the MiB at %lld\n", qPrintable(path), (long long)at);
            return false;
        }
        at += x.size();
    }
    return true;
}

// A download that cannot be counted: the benchmark measures nothing. Thrown up to main, so that
// the download manager, nginx and the folders are stopped and removed on the way.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failBench(const std::string& why)
{
    throw BenchFailure(why);
}

// Sets the time limit and leaves the other options at their defaults: 2 s for a status request, 10
// minutes for curl's whole download.
platform::ProcessOptions withTimeout(std::chrono::milliseconds limit)
{
    platform::ProcessOptions options;
    options.timeout = limit;
    return options;
}


// Reads nginx's own count through a separate curl process. The label is 19 characters long, so a
// reply starting "Active connections: 4" leaves "4" after the cut at the line end, and the result
// is 3. A reply without the label, such as the empty output of a failed request, gives -1, which
// cannot raise a maximum that starts at 0.
int activeConnections(int port)
{
    const auto r = platform::runProcess(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/status").arg(port)},
                                        withTimeout(std::chrono::milliseconds(2000)));
    const QString out = QString::fromUtf8(r.standardOutput);
    const int i = out.indexOf(QLatin1String("Active connections:"));
    // Our own status request is one of them.
    return i < 0 ? -1 : out.mid(i + 19).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed().toInt() - 1;
}

// Ties the process-wide download manager to a scope: the constructor starts it on an emptied
// folder, the destructor stops it. Two must not live at once, as they would share the settings and
// the manager. The peers write their files into the same root, so a Manager must have made that
// folder before they run.
struct Manager {
    QString root;
    explicit Manager(const QString& r) : root(r)
    {
        // Clearing first matters to the measurements: a file left by an earlier pair would pass
        // for the first bytes of the new download, as the callers watch the size on disk.
        QDir(root).removeRecursively();
        QDir().mkpath(root + "/pod");
        QDir().mkpath(root + "/files/chan");
        // Both paths are set before the manager starts, so that it finds the scratch folders from
        // the outset.
        core::settings().root.GPODPATH = root + "/pod";
        core::settings().root.GPODFILEPATH = root + "/files";
        StartDownloadManager();
    }
    ~Manager() { StopDownloadManager(); }
    // Queues one download into the "chan" folder. The id is taken from the record after both calls
    // have had it; callers keep it to ask for the state later.
    int add(const QString& url, const QString& name)
    {
        DownloadFile f;
        f.ownerItemId = 1;
        SetupDownloadFile(f, url, QStringLiteral("chan"), name);
        GetDManagerThread()->SendAction(WM_DM_ADD_FILE, f);
        return f.file_id;
    }
    // Sends a record holding just the id and reads the state from that same record after the
    // action.
    int state(int id)
    {
        DownloadFile f;
        f.file_id = id;
        GetDManagerThread()->SendAction(WM_DM_GET_FILE, f);
        return f.state;
    }
    // Callers set the limits before adding a download, so they hold from its first byte. The rate
    // is in kB/s, and the unlimited parts pass 0.
    void limits(int connections, float rate)
    {
        DownloadLimits l;
        l.connections = connections;
        l.totalRate = rate;
        GetDManagerThread()->SendAction(WM_DM_SET_LIMITS, l);
    }
};

// Bytes on disk 20 s after the first one.
qint64 bytesIn20s(const QString& path, const std::function<void()>& stop)
{
    // Waits at most 30 s for a first byte. If none comes, the 20 s still pass and the size
    // returned is 0, which the callers' byte check then rejects.
    const auto until = Clock::now() + 30s;
    while (QFileInfo(path).size() <= 0 && Clock::now() < until)
        std::this_thread::sleep_for(2ms);
    // The clock starts when the first byte is seen, so process start and connection setup do not
    // lower the measured rate.
    const auto first = Clock::now();
    std::this_thread::sleep_until(first + 20s);
    // The size is taken before `stop`, so bytes that arrive while the process is being ended are
    // not counted.
    const qint64 size = QFileInfo(path).size();
    stop();
    return size;
}

} // namespace

// Runs the chosen parts in order against one nginx and one served file. An argument that is not a
// number reads as 0 and runs all three; a number such as 4 runs none.
int runParts(int argc, char** argv)
{
    // An argument runs one part only: 1, 2 or 3.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    // Locals are destroyed in reverse order, on a thrown failure too: nginx goes before the site
    // folder it serves, and this home folder goes last.
    testsupport::TempHome home;
    // The transfers stay on loopback, so the check for a live network is answered with yes; the
    // benchmark then also runs on a machine that is offline.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    // An empty account record for each lookup keeps the downloads free of stored credentials.
    SetAccountLookup([](const QString&) { return TransferAccounts{}; });
    testsupport::SharedFolder site;
    const int port = testsupport::freeLoopbackPort();
    const qint64 size = 200LL << 20;
    QDir().mkpath(site.path("www"));
    if (!makeFile(site.path("www/big.bin"), size)) {
        std::fprintf(stderr, "cannot make the file\n");
        return 1;
    }
    // Read permission for others matters when nginx runs its workers under another user than the
    // one who made the file.
    QFile::setPermissions(site.path("www/big.bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    // Eight names for one file: part 3 gets eight separate URLs without 1.6 GiB of data, and each
    // result can be compared with big.bin.
    for (int i = 0; i < 8; ++i)
        QFile::link(site.path("www/big.bin"), site.path(QStringLiteral("www/e%1.bin").arg(i)));
    testsupport::NginxServer nginx;
    // /paced/ serves the same folder at 2 MiB/s for each request, while the root location is
    // unpaced. Both values go into a single arg call, so a percent sign in the path cannot be
    // taken for a placeholder.
    const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1; root %2; access_log off;\n"
                                          "    location /status { stub_status; }\n"
                                          "    location /paced/ { alias %2/; limit_rate 2m; } }\n")
                               .arg(QString::number(port), site.path("www"));
    if (!nginx.start(site, blocks, port)) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(nginx.error()));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(port);
    const QString work = home.path("bench");

    // 1. Unlimited.
    std::vector<double> ours, curls;
    // Pairs of the unlimited run (ZEMTU_BENCH_PAIRS, default 5); each of the others runs twice.
    const int pairs = std::max(1, qEnvironmentVariableIntValue("ZEMTU_BENCH_PAIRS") > 0 ? qEnvironmentVariableIntValue("ZEMTU_BENCH_PAIRS") : 5);
    // When another part was chosen the loop does not run and both lists stay empty.
    for (int pair = 0; pair < pairs && (only == 0 || only == 1); ++pair) {
        {
            // The inner block ends the manager before curl starts, so the two sides do not compete
            // for disk and processor.
            Manager m(work);
            m.limits(3, 0);
            const auto t0 = Clock::now();
            const int id = m.add(url, "big.bin");
            const auto added = Clock::now();
            // Where the time goes: the first block on disk, the last byte on disk, the state.
            Clock::time_point firstOnDisk{}, allOnDisk{};
            const QString file = work + "/files/chan/big.bin";
            // The loop also ends on failure, so the state is asked again below. Each pass sleeps 2
            // ms, which limits how finely the times are resolved.
            while (m.state(id) != DL_FINISHED && m.state(id) != DL_FAILED) {
                const qint64 have = QFileInfo(file).size();
                // A default time point stands for "not seen yet", so each mark keeps its first
                // sighting.
                if (have > 0 && firstOnDisk == Clock::time_point{})
                    firstOnDisk = Clock::now();
                if (have == size && allOnDisk == Clock::time_point{})
                    allOnDisk = Clock::now();
                std::this_thread::sleep_for(2ms);
            }
            const auto done = Clock::now();
            // The download may finish between two looks at the file, leaving a mark unset. The
            // last byte falls back to the finish time and the first block to the last byte, so
            // this order matters: with neither seen, both become `done`.
            if (allOnDisk == Clock::time_point{})
                allOnDisk = done;
            if (firstOnDisk == Clock::time_point{})
                firstOnDisk = allOnDisk;
            if (m.state(id) != DL_FINISHED)
                failBench("pair " + std::to_string(pair) + ": our download failed");
            if (!sameBytes(file, site.path("www/big.bin"), true))
                failBench("pair " + std::to_string(pair) + ": our download is not the served file");
            ours.push_back(std::chrono::duration<double>(done - t0).count());
            auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
            std::printf("  zemtu: added %.0f ms, first block on disk %.0f ms, last byte on disk %.0f ms, finished %.0f ms\n",
                        ms(added), ms(firstOnDisk), ms(allOnDisk), ms(done));
        }
        const auto t0 = Clock::now();
        // With -f an HTTP error becomes a failing exit code instead of a saved error page; -S
        // keeps the error text that -s would hide. The time includes starting the process.
        const auto curl = platform::runProcess("curl", {"-s", "-S", "-f", "-o", work + "/curl.bin", url},
                                               withTimeout(std::chrono::milliseconds(600000)));
        curls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!curl.succeeded())
            failBench("pair " + std::to_string(pair) + ": curl -o failed: " + curl.standardError.toStdString());
        if (!sameBytes(work + "/curl.bin", site.path("www/big.bin"), true))
            failBench("pair " + std::to_string(pair) + ": curl's download is not the served file");
        QFile::remove(work + "/curl.bin");
        // The ratio is curl's time over ours, so above 1 means ours was faster: 0.50 s against
        // curl's 0.40 s gives 0.80.
        std::printf("  pair %d: zemtu %.3f s, curl -o %.3f s, ratio %.2f\n", pair, ours.back(), curls.back(),
                    curls.back() / ours.back());
        std::fflush(stdout);
    }
    const double a = median(ours), b = median(curls);
    std::vector<double> pairRatios;
    // Each ratio compares two runs made back to back, so a slow spell of the machine that covers
    // both largely cancels out.
    for (size_t i = 0; i < ours.size() && i < curls.size(); ++i)
        pairRatios.push_back(curls[i] / ours[i]);
    // The guard also keeps the divisions below from using the 0 that an empty list's median gives.
    if (only == 0 || only == 1) {
        std::printf("200 MiB, no limit: zemtu %.2f s (%.0f MiB/s), curl -o %.2f s (%.0f MiB/s), speed ratio %.2f "
                    "(median of the pairs' ratios %.2f)\n", a, 200 / a, b, 200 / b, b / a, median(pairRatios));
        benchsupport::ReportGoal("200 MiB download, no limit, bytes checked", benchsupport::format("%.0f MiB/s", 200 / a),
                                 benchsupport::format("curl -o %.0f MiB/s", 200 / b),
                                 benchsupport::format("%.2fx speed", median(pairRatios)), "report (no goal set)",
                                 benchsupport::Verdict::Unjudged);
    }

    // 2. 5120 kB/s.
    std::vector<double> limited, curlLimited, wgetLimited;
    // At 5 MiB/s the 200 MiB take 40 s, so a download that keeps to the limit is still running
    // when the 20 s window closes.
    for (int pair = 0; pair < 2 && (only == 0 || only == 2); ++pair) {
        {
            Manager m(work);
            m.limits(3, 5120);
            const int id = m.add(url, "big.bin");
            // The share is bytes / 20 s / 5 MiB: 104,857,600 bytes give 1.0. The stop function is
            // empty because the manager's destructor ends the transfer.
            limited.push_back(double(bytesIn20s(work + "/files/chan/big.bin", [] {})) / 20.0 / (5 << 20));
            if (m.state(id) == DL_FAILED)
                failBench("the limited download failed");
            if (!sameBytes(work + "/files/chan/big.bin", site.path("www/big.bin"), false))
                failBench("the limited download's bytes are not the served ones");
        }
        {
            QProcess curl;
            curl.start("curl", {"-s", "--limit-rate", "5M", "-o", work + "/curl.bin", url});
            // Waiting after the kill makes sure that curl no longer writes when its file is
            // compared.
            curlLimited.push_back(double(bytesIn20s(work + "/curl.bin", [&] { curl.kill(); curl.waitForFinished(); })) / 20.0
                                  / (5 << 20));
            if (!sameBytes(work + "/curl.bin", site.path("www/big.bin"), false))
                failBench("curl --limit-rate's bytes are not the served ones");
            QFile::remove(work + "/curl.bin");
        }
        {
            QProcess wget;
            wget.start("wget", {"-q", "--limit-rate=5m", "-O", work + "/wget.bin", url});
            wgetLimited.push_back(double(bytesIn20s(work + "/wget.bin", [&] { wget.kill(); wget.waitForFinished(); })) / 20.0
                                  / (5 << 20));
            if (!sameBytes(work + "/wget.bin", site.path("www/big.bin"), false))
                failBench("wget --limit-rate's bytes are not the served ones");
            QFile::remove(work + "/wget.bin");
        }
    }
    // One second's burst on top of 20 s at the limit makes 21 s worth of bytes, and 21 / 20 is the
    // 1.05 that the verdict allows.
    if (only == 0 || only == 2) {
        std::printf("MAXBW 5120, 20 s from the first byte, share of 5 MiB/s: zemtu %.3f, curl --limit-rate %.3f, "
                    "wget --limit-rate %.3f; zemtu/curl %.3f\n",
                    median(limited), median(curlLimited), median(wgetLimited), median(limited) / median(curlLimited));
        // The limit over 20 s, with one second's burst at the start.
        benchsupport::ReportGoal("MAXBW 5120 kB/s, 20 s from the first byte, share of the limit",
                                 benchsupport::format("%.3f", median(limited)),
                                 benchsupport::format("curl --limit-rate %.3f, wget --limit-rate %.3f", median(curlLimited),
                                                      median(wgetLimited)),
                                 benchsupport::format("%.3fx curl", median(limited) / median(curlLimited)),
                                 "at most the limit (<= 1.05 with a second's burst)",
                                 benchsupport::verdict(median(limited) <= 1.05));
    }

    // 3. Eight downloads, three connections, from a paced location so that they overlap.
    std::vector<double> maxOurs, maxCurl;
    // At 2 MiB/s each file needs 100 s, so the first downloads hold their connections through the
    // whole 8 s of sampling and the others have to wait.
    for (int pair = 0; pair < 2 && (only == 0 || only == 3); ++pair) {
        int most = 0;
        {
            Manager m(work);
            m.limits(3, 0);
            std::vector<int> ids;
            for (int i = 0; i < 8; ++i)
                ids.push_back(m.add(QStringLiteral("http://127.0.0.1:%1/paced/e%2.bin").arg(QString::number(port),
                    QString::number(i)), QStringLiteral("e%1.bin").arg(i)));
            const auto end = Clock::now() + 8s;
            while (Clock::now() < end) {
                // Keeps the highest sample. The count is taken about every 100 ms, so a shorter
                // peak between two samples can go unseen.
                most = std::max(most, activeConnections(port));
                std::this_thread::sleep_for(100ms);
            }
            for (int i = 0; i < 8; ++i) {
                if (m.state(ids[std::size_t(i)]) == DL_FAILED)
                    failBench("download e" + std::to_string(i) + " of eight failed");
                const QString file = work + QStringLiteral("/files/chan/e%1.bin").arg(i);
                // With three connections, downloads still waiting may have no file yet; a missing
                // or empty file is therefore accepted here.
                if (QFileInfo::exists(file) && !sameBytes(file, site.path("www/big.bin"), false, 0))
                    failBench("download e" + std::to_string(i) + " of eight is not the served bytes");
            }
        }
        // Stored after the inner block has stopped the manager, so that our connections are not
        // counted among curl's.
        maxOurs.push_back(most);
        most = 0;
        QStringList args{"-s", "-S", "--parallel", "--parallel-immediate", "--parallel-max", "3"};
        // curl pairs outputs with URLs by their order, so each -o must go in together with its own
        // URL.
        for (int i = 0; i < 8; ++i)
            args << "-o" << work + QStringLiteral("/c%1.bin").arg(i) << QStringLiteral("http://127.0.0.1:%1/paced/e%2.bin").arg(QString::number(port),
                QString::number(i));
        QProcess curl;
        curl.start("curl", args);
        const auto end = Clock::now() + 8s;
        while (Clock::now() < end) {
            most = std::max(most, activeConnections(port));
            std::this_thread::sleep_for(100ms);
        }
        // Paced at 2 MB/s, none of the eight can be done yet: an ended curl failed.
        if (curl.waitForFinished(0))
            failBench("curl --parallel ended early: " + curl.readAllStandardError().toStdString());
        // curl is ended before the comparison, so the files no longer change while they are read.
        curl.kill();
        curl.waitForFinished();
        for (int i = 0; i < 8; ++i) {
            const QString file = work + QStringLiteral("/c%1.bin").arg(i);
            if (QFileInfo::exists(file) && !sameBytes(file, site.path("www/big.bin"), false, 0))
                failBench("curl --parallel's c" + std::to_string(i) + " is not the served bytes");
            QFile::remove(file);
        }
        maxCurl.push_back(most);
    }
    if (only == 0 || only == 3) {
        std::printf("MAXQUEUE 3, eight downloads, most connections at once: zemtu %.0f, curl --parallel-immediate "
                    "--parallel-max 3 %.0f, ratio %.2f\n",
                    median(maxOurs), median(maxCurl), median(maxOurs) / std::max(1.0, median(maxCurl)));
        // The verdict asks for exactly three: a peak of 2 fails as 4 does, and so do two pairs
        // with 3 and 4, whose median is 3.5. The floor of 1.0 under curl's figure prevents a
        // division by zero if no connection was sampled.
        benchsupport::ReportGoal("MAXQUEUE 3, eight downloads, most connections at once",
                                 benchsupport::format("%.0f", median(maxOurs)),
                                 benchsupport::format("curl --parallel-immediate --parallel-max 3: %.0f", median(maxCurl)),
                                 benchsupport::format("%.2f", median(maxOurs) / std::max(1.0, median(maxCurl))),
                                 "three at once", benchsupport::verdict(median(maxOurs) == 3));
    }
    platform::setNetworkAliveTest({});
    return 0;
}

// By the time the handler runs, the locals of runParts are destroyed, so the manager and nginx are
// already down. The network test is cleared here as well, because the throw skips the clearing at
// the end of runParts.
int main(int argc, char** argv)
{
    try {
        return runParts(argc, argv);
    } catch (const BenchFailure& failure) {
        benchsupport::cannotMeasure(failure.what());
        platform::setNetworkAliveTest({});
        return 1;
    }
}
