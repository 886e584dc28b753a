// The entry point of a device sync: the manager runs one sync of its current pack while a
// progress view is up, the actor connects a transport, performs the handshake with the
// companion app, runs one processer per kind of content and ends the device session.
//
// The actor is a task of the agent's database worker (kind 1, high priority). The session's
// waits for adb and for the device run on a thread of the actor's own, started from that
// worker, so the worker goes on serving tree writes and the download manager's lookups while
// a sync copies for minutes.
#pragma once

#include "core/task_item.h"
#include "sync/android_remoter.h"
#include "sync/sync_data_pack.h"
#include "sync/sync_notifier.h"
#include "sync/sync_processers.h"
#include "sync/wince_remoter.h"

#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace devsync {

// What the manager shows while a sync runs: an observer of the sync's events that runs modally
// on the UI thread until event 203 (ui/ supplies the dialog; the default one only waits).
class SyncProgressView : public ISyncObserver {
public:
    virtual int RunModal() = 0;
};
using SyncProgressFactory = std::function<std::unique_ptr<SyncProgressView>(SyncDataPack& pack, int share)>;
void SetSyncProgressFactory(SyncProgressFactory factory);

class SyncActor : public core::CTaskItem {
public:
    SyncActor();
    ~SyncActor() override;

    int DoTask() override;
    // Runs the whole session on the calling thread.
    void Process();
    // Hands the actor to the agent; false when no agent took it.
    bool PostToAgent()
    {
        const bool taken = HandToAgent();
        Release();
        return taken;
    }
    // Waits for the session that DoTask started.
    void JoinSession();

    void SetPack(SyncDataPack* p) { pack = p; }
    void AddObserver(ISyncObserver* observer);
    void RemoveObserver(ISyncObserver* observer);
    void SetResultCode(int code);

    void ConnectDevice();
    void StartDeviceSession();
    bool CheckDeviceSpace();
    void BeginProgress();
    void BuildProcessers();
    void RunProcessers();
    void FinishSession();
    void NotifyAllDone();

    // Tests replace the transports (an in-memory device, a short timeout) before the run.
    std::unique_ptr<WinCERemoter> wince = std::make_unique<WinCERemoter>();
    std::unique_ptr<AndroidRemoter> android = std::make_unique<AndroidRemoter>();
    Remoter* selected = nullptr;
    // The pauses of the handshake (1 s between tries, 3 s before the restart).
    std::chrono::milliseconds retryPause{1000};
    std::chrono::milliseconds restartPause{3000};
    // A top-level window of the device's desktop sync program; Linux has none.
    std::function<bool()> companionWindowOpen = [] { return false; };
    // Asks which of several attached devices to use: its serial, or empty for none.
    std::function<QString(const QStringList& serials)> chooseDevice = AskForDevice;
    static QString AskForDevice(const QStringList& serials);

    std::vector<BaseSyncProcesser*> queue;
    std::vector<ISyncObserver*> observerList;
    SyncDataPack* pack = nullptr;
    SyncNotifier notifier;
    RssSyncProcesser newsProcesser, watchProcesser;
    PodSyncProcesser podcastProcesser;
    PlaylistSyncProcesser playlistProcesser;
    LibSyncProcesser libraryProcesser;

private:
    Remoter* transportOfKind(int kind);
    void pause(std::chrono::milliseconds how);
    std::thread m_session;
};

class SyncManager {
public:
    static SyncManager& Instance();

    // Runs one sync of the current pack; modal; clears the pack before it returns.
    void StartSync();
    static std::unique_ptr<Remoter> CreateRemoter(int kind);
    // The one box at the end of a sync: what arrived, and on failure what failed and why.
    void ShowSyncError();
    static void SyncResultBox(const SyncDataPack& pack, QString* title, QString* text, int* style);
    // The title and text of a code's box (empty when it has none), and whether it is an alert.
    static bool SyncErrorBox(int code, const QString& failedFile, QString* title, QString* text, bool* alert);

    SyncDataPack* pack = nullptr;
    // Tests shape the actor (a fake transport, short pauses) before it is posted.
    std::function<void(SyncActor&)> prepareActor;
};

} // namespace devsync
