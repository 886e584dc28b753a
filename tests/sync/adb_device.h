// A fake Android device behind the real adb client, and a whole sync of a pack against it
// through the sync manager, for the session tests.
#pragma once

#include "core/settings.h"
#include "platform/process.h"
#include "sync/android_remoter.h"
#include "sync/sync_manager.h"
#include "tests/support/fake_adb_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace synctest {

inline bool HaveAdb()
{
    platform::ProcessOptions o;
    o.timeout = std::chrono::seconds(20);
    return platform::runProcess(QStringLiteral("adb"), {QStringLiteral("version")}, o).status ==
           platform::ProcessResult::Status::Finished;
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
    ~AdbDevice() { qunsetenv("ANDROID_ADB_SERVER_PORT"); }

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

// One sync of the pack through the manager, with the Android device kind, the given local
// paths and short bounds; answers the pack's result code.
inline int RunSync(devsync::SyncDataPack& pack, const devsync::SyncRegData& paths, const QString& downloadDb = QString(),
                   std::function<void(devsync::SyncActor&)> shape = {})
{
    core::settings().sync.GDEVSyncDevice = devsync::DEVICE_ANDROID;
    core::settings().sync.GDEVCommandTimeout = 10;
    auto& manager = devsync::SyncManager::Instance();
    manager.pack = &pack;
    manager.prepareActor = [&](devsync::SyncActor& actor) {
        actor.retryPause = std::chrono::milliseconds(10);
        actor.restartPause = std::chrono::milliseconds(10);
        for (devsync::BaseSyncProcesser* p : {static_cast<devsync::BaseSyncProcesser*>(&actor.newsProcesser),
                                              static_cast<devsync::BaseSyncProcesser*>(&actor.watchProcesser),
                                              static_cast<devsync::BaseSyncProcesser*>(&actor.podcastProcesser),
                                              static_cast<devsync::BaseSyncProcesser*>(&actor.playlistProcesser),
                                              static_cast<devsync::BaseSyncProcesser*>(&actor.libraryProcesser)})
            p->answerPoll = std::chrono::milliseconds(20);
        devsync::SyncRegData p = paths;
        p.tempFolder = actor.android->paths.tempFolder;
        p.exportFile = actor.android->paths.exportFile;
        actor.android->paths = p;
        actor.android->exporter.SetSourcePaths(p);
        if (!downloadDb.isEmpty())
            actor.android->exporter.SetDownloadStorePath(downloadDb);
        if (shape)
            shape(actor);
    };
    manager.StartSync();
    manager.prepareActor = nullptr;
    return pack.resultCode;
}

} // namespace synctest
