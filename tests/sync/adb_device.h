// A fake Android device behind the real adb client, and a whole sync of a pack against it
// through the sync manager, for the session tests.
#pragma once

#include "core/settings.h"
#include "platform/process.h"
#include "platform/xml.h"
#include "sync/android_remoter.h"
#include "sync/sync_manager.h"
#include "tests/support/fake_adb_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <csignal>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace synctest {

inline bool HaveAdb()
{
    platform::ProcessOptions o;
    o.timeout = std::chrono::seconds(20);
    return platform::runProcess(QStringLiteral("adb"), {QStringLiteral("version")}, o).status ==
           platform::ProcessResult::Status::Finished;
}

// Ends, by pid, every adb server that serves the port (the port is this test's own, so are
// they), and answers the pids it found. adb forks one when nothing answers on its port.
inline QStringList EndAdbServersOn(int port)
{
    QStringList pids;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray cmd = f.readAll().replace('\0', ' ');
        if (cmd.contains("adb") && cmd.contains("fork-server") && cmd.contains("tcp:" + QByteArray::number(port))) {
            pids << pid;
            ::kill(pid.toInt(), SIGKILL);
        }
    }
    return pids;
}

// The device: created by the test, reached through ANDROID_ADB_SERVER_PORT while it lives.
// The companion app has made its folders. Nothing here ever starts a real adb server: every
// adb call goes to the fake's port, and the variable is gone before the fake stops.
class AdbDevice {
public:
    explicit AdbDevice(const QString& root) : server(root)
    {
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
        for (const char* name : {"Temp", "Podcast", "Scrapbook"})
            QDir().mkpath(server.localPath(QStringLiteral("/sdcard/Zemtu/Zemtu2/") + QLatin1String(name)));
    }
    ~AdbDevice()
    {
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        EndAdbServersOn(server.port());
    }

    // The device file of a sync path, its folders named by their digests.
    QString mapped(const QString& devicePath) const
    {
        return server.localPath(devsync::AndroidRemoter::MapDeviceFilePath(devicePath));
    }
    QStringList words() const { return server.broadcasts(); }

    testsupport::FakeAdbServer server;
};

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The files left under a folder, relative to it.
inline QStringList FilesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// While it lives, every sync that a command starts goes to the Android device with short
// bounds, the local paths given (default: the program's own stores) and `shape` applied last.
class SyncShaping {
public:
    explicit SyncShaping(const devsync::SyncRegData* paths = nullptr, const QString& downloadDb = QString(),
                         std::function<void(devsync::SyncActor&)> shape = {})
    {
        core::settings().sync.GDEVSyncDevice = devsync::DEVICE_ANDROID;
        core::settings().sync.GDEVCommandTimeout = 10;
        const std::optional<devsync::SyncRegData> given = paths ? std::optional<devsync::SyncRegData>(*paths) : std::nullopt;
        devsync::SyncManager::Instance().prepareActor = [given, downloadDb, shape](devsync::SyncActor& actor) {
            actor.retryPause = std::chrono::milliseconds(10);
            actor.restartPause = std::chrono::milliseconds(10);
            for (devsync::BaseSyncProcesser* p : {static_cast<devsync::BaseSyncProcesser*>(&actor.newsProcesser),
                                                  static_cast<devsync::BaseSyncProcesser*>(&actor.watchProcesser),
                                                  static_cast<devsync::BaseSyncProcesser*>(&actor.podcastProcesser),
                                                  static_cast<devsync::BaseSyncProcesser*>(&actor.playlistProcesser),
                                                  static_cast<devsync::BaseSyncProcesser*>(&actor.libraryProcesser)})
                p->answerPoll = std::chrono::milliseconds(20);
            if (given) {
                devsync::SyncRegData p = *given;
                p.tempFolder = actor.android->paths.tempFolder;
                p.exportFile = actor.android->paths.exportFile;
                actor.android->paths = p;
                actor.android->exporter.SetSourcePaths(p);
            }
            if (!downloadDb.isEmpty())
                actor.android->exporter.SetDownloadStorePath(downloadDb);
            if (shape)
                shape(actor);
        };
    }
    ~SyncShaping() { devsync::SyncManager::Instance().prepareActor = nullptr; }
    SyncShaping(const SyncShaping&) = delete;
    SyncShaping& operator=(const SyncShaping&) = delete;
};

// One sync of the pack through the manager, with the Android device kind, the given local
// paths and short bounds; answers the pack's result code.
inline int RunSync(devsync::SyncDataPack& pack, const devsync::SyncRegData& paths, const QString& downloadDb = QString(),
                   std::function<void(devsync::SyncActor&)> shape = {})
{
    SyncShaping shaping(&paths, downloadDb, std::move(shape));
    auto& manager = devsync::SyncManager::Instance();
    manager.pack = &pack;
    manager.StartSync();
    return pack.resultCode;
}

// The data documents that reached the device, in order, each as "type:text:items" of its
// outline (the document of one channel, watch, podcast, playlist or folder).
inline QStringList ArrivedDocuments(const testsupport::FakeAdbServer& server)
{
    QStringList out;
    for (const QByteArray& bytes : server.dataDocuments()) {
        platform::xml::Document d;
        if (!d.loadBytes(bytes)) {
            out << QStringLiteral("<not loaded>");
            continue;
        }
        for (const platform::xml::Node& outline : d.selectNodes(QStringLiteral("/opml/body/outline")))
            out << QStringLiteral("%1:%2:%3").arg(outline.attribute(QStringLiteral("type")), outline.attribute(QStringLiteral("text")),
                                                  QString::number(outline.selectNodes(QStringLiteral("item")).size()));
    }
    return out;
}

} // namespace synctest
