// Copying 200 podcast episodes of 5 MB to an Android device through the real adb client: the
// sync's episode copy (its folder, the size already there, the old copy removed, the free space,
// the push, the cancel check for every episode) against `adb push` of the same files in a loop,
// in paired rounds (ours, adb, ours, adb ...), both to the same loopback device. Ours runs on a
// thread of its own as in a sync; the device's notices (SyncFile, SyncProgress) are not sent. After each side
// every file on the device is compared with its source, byte for byte, and then removed. The
// episodes are on disk before the first round, the disk's dirty pages are written out before each
// side, and one untimed round of each side comes first.
// Goal: at least 0.8x the loop's throughput. ZEMTU_BENCH_ROUNDS sets the rounds (default 3).
#include "bench/bench_support.h"
#include "sync/android_remoter.h"
#include "sync/sync_processers.h"

#include "tests/support/fake_adb_server.h"
#include "tests/sync/numbered_episodes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace devsync;
using benchsupport::format;
using benchsupport::median;

namespace {

constexpr int kEpisodes = 200;
constexpr int kSize = 5 * 1024 * 1024;

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result();
}

// Every episode arrived whole; the device folder is emptied for the next side.
bool arrived(const QString& deviceFolder, const std::vector<QByteArray>& sums, std::string* why)
{
    for (int i = 0; i < kEpisodes; ++i) {
        const QString path = deviceFolder + QStringLiteral("/ep%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        if (digest(path) != sums[std::size_t(i)]) {
            *why = "episode " + std::to_string(i) + " did not arrive whole at " + path.toStdString();
            return false;
        }
    }
    QDir(deviceFolder).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (benchsupport::findOnPath(QStringLiteral("adb")).isEmpty()) {
        benchsupport::cannotMeasure("adb is not installed");
        return 1;
    }
    const std::unique_ptr<QTemporaryDir> scratch =
        benchsupport::diskScratchDir(benchsupport::benchProgramDir(), QStringLiteral("sync_bench"));
    if (!scratch)
        return 1;
    const QString episodes = scratch->path() + QStringLiteral("/episodes");
    QDir().mkpath(episodes + QStringLiteral("/Show"));
    std::vector<QByteArray> sums;
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (int i = 0; i < kEpisodes; ++i) {
        for (int j = 0; j < kSize; j += 4096)
            bytes[j] = char(i + j / 4096);
        const QString path = episodes + QStringLiteral("/Show/ep%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(path);
        // On disk before any round, so that no side's round pays for their write-back.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != kSize || !f.flush() || ::fdatasync(f.handle()) != 0) {
            benchsupport::cannotMeasure("cannot write the episodes under " + episodes.toStdString());
            return 1;
        }
        f.close();
        sums.push_back(digest(path));
    }

    testsupport::FakeAdbServer device(scratch->path() + QStringLiteral("/device"));
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(device.port()));
    for (const char* name : {"Temp", "Podcast"})
        QDir().mkpath(device.localPath(QStringLiteral("/sdcard/Zemtu/Zemtu2/") + QLatin1String(name)));
    const QString oursOnDevice = device.localPath(QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/") +
                                                  AndroidRemoter::DigestFolderName(QStringLiteral("Show")));
    const QString peerOnDevice = device.localPath(QStringLiteral("/sdcard/peer"));

    SyncChannel channel(SYNC_KIND_PODCAST_CHANNEL);
    channel.SetTitle(QStringLiteral("Show"));
    channel.SetFilePath(QStringLiteral("Show"));
    const double megabytes = double(kEpisodes) * kSize / (1024.0 * 1024.0);

    std::vector<double> oursTimes, peerTimes, ratios;
    std::string why;
    // One untimed round of each side first: the device folders and caches as a later round finds them.
    for (int r = -1; r < benchsupport::rounds(3); ++r) {
        AndroidRemoter transport;
        SyncRegData paths = transport.paths;
        paths.episodeFolder = episodes;
        SyncDataPack pack;
        synctest::NumberedEpisodes processer;
        processer.count = kEpisodes;
        processer.transport = &transport;
        processer.paths = &paths;
        processer.pack = &pack;
        // On a thread of its own, as a sync's session runs. The last side's files are written
        // out first, so that neither side's round pays for the other's write-back.
        int failed = 0;
        ::sync();
        auto start = std::chrono::steady_clock::now();
        std::thread session([&] {
            try {
                processer.TransferItemFiles(channel);
            } catch (const SyncError& e) {
                failed = e.code;
            }
        });
        session.join();
        const double ours = benchsupport::secondsSince(start);
        if (failed != 0) {
            benchsupport::cannotMeasure("the sync's copy failed with code " + std::to_string(failed) + ": " +
                                        transport.LastError().toStdString());
            return 1;
        }
        if (!arrived(oursOnDevice, sums, &why)) {
            benchsupport::cannotMeasure("ours: " + why);
            return 1;
        }

        ::sync();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEpisodes; ++i) {
            const QString name = QStringLiteral("ep%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            const benchsupport::ChildRun run =
                benchsupport::runChild({QStringLiteral("adb"), QStringLiteral("push"), episodes + QStringLiteral("/Show/") + name,
                                        QStringLiteral("/sdcard/peer/") + name},
                                       QString(), QStringLiteral("/dev/null"));
            if (!run.started || run.exitCode != 0) {
                benchsupport::cannotMeasure("adb push of " + name.toStdString() + " failed");
                return 1;
            }
        }
        const double peer = benchsupport::secondsSince(start);
        if (!arrived(peerOnDevice, sums, &why)) {
            benchsupport::cannotMeasure("adb push: " + why);
            return 1;
        }
        if (r < 0) {
            std::printf("untimed round: ours %.3f s, adb push loop %.3f s\n", ours, peer);
            continue;
        }
        std::printf("round %d: ours %.3f s (%.0f MB/s), adb push loop %.3f s (%.0f MB/s)\n", r + 1, ours, megabytes / ours,
                    peer, megabytes / peer);
        std::fflush(stdout);
        oursTimes.push_back(ours);
        peerTimes.push_back(peer);
        ratios.push_back(peer / ours); // throughput ratio
    }
    qunsetenv("ANDROID_ADB_SERVER_PORT");

    const std::string work = format("%.0f episodes of 5 MB to an Android device through adb", kEpisodes);
    benchsupport::addGoalRow(work, format("%.3f s, %.0f MB/s", median(oursTimes), megabytes / median(oursTimes)),
                             format("adb push in a loop: %.3f s, %.0f MB/s", median(peerTimes), megabytes / median(peerTimes)),
                             format("%.2fx its throughput", median(ratios)), ">= 0.8x the loop's throughput",
                             benchsupport::verdict(median(ratios) >= 0.8));
    std::printf("\n%d paired rounds\n", benchsupport::rounds(3));
    benchsupport::printRows();
    return benchsupport::exitStatus();
}
