// The device transport of a sync: the operations the actor, the notifier and the processers
// use to reach the device, the three device folders, the local paths, the document writer,
// and the table from sync message numbers to the companion app's command words.
#pragma once

#include "sync/sync_export.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>

namespace devsync {

enum DeviceKind : int { DEVICE_WINCE = 0, DEVICE_ANDROID = 1 };

// The command word of a sync message number (1125 to 1140); empty for any other number.
QString CommandWord(int id);

class Remoter {
public:
    Remoter();
    virtual ~Remoter();
    Remoter(const Remoter&) = delete;
    Remoter& operator=(const Remoter&) = delete;

    virtual bool Initialize() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsDeviceConnected() = 0;
    virtual bool OpenRemoteFile(const QString& path) = 0;
    // 1 already there, 0 created, -1 failed.
    virtual int CreateFolder(const QString& path) = 0;
    virtual bool RemoveFolder(const QString& path) = 0;
    virtual bool FetchResponse(const QString& path) = 0;
    virtual bool WriteRemoteFile(const char* buffer, int count, int* written) = 0;
    virtual void CloseRemoteFile() = 0;
    virtual std::int32_t GetFileSize(const QString& path) = 0;
    virtual bool DeleteFile(const QString& path) = 0;
    virtual std::uint64_t GetFreeSpace(const QString& path) = 0;
    // The next GetFreeSpace asks the device, where a transport counts a reading down.
    virtual void ForgetFreeSpace() {}
    virtual bool PutFile(const QString& local, const QString& path) = 0;
    // A file of a batch: it may take its name only at CommitStaged, so that many files take
    // theirs at once. Here it goes in whole at once.
    virtual bool StageFile(const QString& local, const QString& path)
    {
        const bool ok = PutFile(local, path);
        m_stagedNow += ok ? 1 : 0;
        return ok;
    }
    // How many of the files staged since the last commit, in their order, now stand under their
    // own names; fewer than were staged when the device refused (LastError says why). `last`
    // false: more batches follow in this session, so what only the last one needs can wait.
    virtual int CommitStaged(bool last = true)
    {
        (void)last;
        return std::exchange(m_stagedNow, 0);
    }
    virtual std::uint64_t GetTotalSpace(const QString& path) = 0;
    // Deletes the local "syncData.xml" and "syncDataTitle.xml".
    virtual void DeleteLocalSyncFiles();
    virtual int SendCommand(const QString& word, const QString& argument) = 0;
    // What the last failed operation said, for the user's result; empty when nothing is known.
    virtual QString LastError() const { return QString(); }
    // True once the device has gone (unplugged, offline): nothing more can reach it.
    virtual bool DeviceLost() const { return false; }

    int SendCommandById(int id, const QString& argument) { return SendCommand(CommandWord(id), argument); }

    int deviceKind = DEVICE_WINCE;
    QString tempFolder, podcastFolder, scrapbookFolder; // device folders, ending in the separator
    SyncRegData paths;
    CZemtuSyncExport exporter;
    bool adjustDevicePaths = true;
    // Set while the run is to end: the transport's waits give up.
    const std::atomic<bool>* cancel = nullptr;

protected:
    int m_stagedNow = 0;

    bool cancelled() const { return cancel && cancel->load(); }
};

} // namespace devsync
