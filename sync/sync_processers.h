// The processers of a sync run: each carries one kind of content to the device. For every
// channel record of its list it has the sync data document written, copies it (and the files
// that belong to it) through the transport, tells the companion app, and waits for its answer.
// Failures that end the whole run are thrown as SyncError.
#pragma once

#include "sync/sync_data_pack.h"
#include "sync/sync_notifier.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace devsync {

class Remoter;
class CZemtuSyncExport;
struct SyncRegData;

enum SYNC_ERROR_CODE : int {
    SYNC_ERROR_OTHER = 1,
    SYNC_ERROR_COMPANION_RUNNING = 2,
    SYNC_ERROR_NO_TRANSPORT = 3,
    SYNC_ERROR_NO_RECORD = 4,
    SYNC_ERROR_NO_PACK = 5,
    SYNC_ERROR_TRANSPORT_KIND = 6,
    SYNC_ERROR_WINCE_UNAVAILABLE = 7,
    SYNC_ERROR_ANDROID_UNAVAILABLE = 8,
    SYNC_ERROR_NOT_CONNECTED = 9,
    SYNC_ERROR_VERSION = 11,
    SYNC_ERROR_CLOSE = 13,
    SYNC_ERROR_STARTUP = 14,
    SYNC_ERROR_START = 16,
    SYNC_ERROR_NOT_INSTALLED = 17,
    SYNC_ERROR_DEVICE_FULL = 18,
    SYNC_ERROR_LACK_SPACE = 19,
    SYNC_ERROR_CANCELLED = 20,
    SYNC_ERROR_TRANSFER = 21,
    // Several Android devices attached and none chosen.
    SYNC_ERROR_SEVERAL_DEVICES = 22,
};

struct SyncError {
    int code;
};

class BaseSyncProcesser {
public:
    using ItemList = std::vector<std::unique_ptr<SyncPodcastItem>>;
    static constexpr int kChunk = 32768;

    virtual ~BaseSyncProcesser() = default;

    virtual bool Process() = 0;
    virtual void Reset();
    void AddObservers(const std::vector<ISyncObserver*>& list);

    bool CopyFileToDevice(const QString& local, const QString& device);
    int CopyFolderToDevice(const QString& localFolder, const QString& deviceFolder);
    int CreateRemoteFolder(const QString& device);
    void DeleteRemoteFolder(const QString& device);
    void CheckFreeSpace(std::uint64_t bytes);
    void CheckSpaceForFile(const QString& local);
    bool IsCancelled();
    void WaitForDeviceAnswer(const QString& device);

    void NotifyText(const QString& text);
    void NotifyChannelStart(const SyncChannel& channel);
    void NotifyDataSent(const SyncChannel& channel);
    void NotifyChannelDone(const SyncChannel& channel);
    void NotifyFile(const QString& title);
    void NotifyObservers(int event, SyncVariant& payload);

    Remoter* transport = nullptr;
    const SyncDataPack::List* channels = nullptr;
    CZemtuSyncExport* exporter = nullptr;
    const SyncRegData* paths = nullptr;
    SyncDataPack* pack = nullptr;
    int countFilter = 0;
    std::int64_t dateFilter = 0;
    QString kindFilter;
    std::vector<ISyncObserver*> observers;
    // The longest wait for the device's answer to a data file; then the device counts as gone.
    std::chrono::milliseconds answerTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds answerPoll{1000};
    std::chrono::milliseconds deviceCancelPoll{1000};

protected:
    bool ready() const { return transport && channels && exporter && paths; }
    // A channel's start: the cancel and space checks, event 101, the count filter's line.
    void BeginChannel(SyncChannel& channel);
    // Writes the channel's document; false when nothing is to be copied (T of 0 or a failure).
    bool WriteChannelDocument(SyncChannel& channel, int sizeFilter, int ratingFilter);
    // The title document (when the transport wants it), then syncData.xml with its answer.
    void TransferChannelDocument(SyncChannel& channel);
    void line(const QString& key);
    static QString timeNow();
    // Ends the run: the file that did not arrive and why (the transport's word unless given).
    [[noreturn]] void FailCopy(const QString& file, const QString& reason = QString());
    std::chrono::steady_clock::time_point m_deviceAsked{};
    QString m_failedLocal; // the local file of the last copy that failed
    QString m_skipReason;  // why TransferFile left its episode out
};

class RssSyncProcesser : public BaseSyncProcesser {
public:
    bool Process() override;
};

class PodSyncProcesser : public BaseSyncProcesser {
public:
    bool Process() override;

    virtual bool HasFileTarget();
    virtual void TransferItemFiles(SyncChannel& channel);
    virtual void CheckFilesSpace(SyncChannel& channel);
    virtual bool QueryItems(const SyncChannel& channel, ItemList& out);
    virtual std::uint64_t GetFilesSize(SyncChannel& channel);
    virtual QString GetEpisodeFolder();
    virtual QString GetPodcastDbPath();

    bool TransferFile(const QString& deviceFolder, const SyncChannel& channel, SyncPodcastItem& item);
    static void FreeItems(ItemList& list) { list.clear(); }

    // The episode's file name: the download's own name, else the enclosure address's last
    // segment before any "?"; empty when that is no safe base name.
    static QString EpisodeFileName(const SyncPodcastItem& item);
    QString EpisodeLocalPath(const SyncChannel& channel, const SyncPodcastItem& item);

    int sizeFilter = 0;
    int ratingFilter = 0;

protected:
    // Episodes that went in under a hidden name and take their own at the next commit; counted
    // as copied only then. A batch holds at most kStageBatch.
    struct StagedEpisode {
        QString name, size;
        std::int32_t length = 0;
    };
    std::vector<StagedEpisode> m_staged;
    static constexpr std::size_t kStageBatch = 64;
    // `last` false: more episodes of this channel follow.
    void CommitStagedEpisodes(bool last = true);
};

class PlaylistSyncProcesser : public PodSyncProcesser {
public:
    bool Process() override;
    bool QueryItems(const SyncChannel& channel, ItemList& out) override;
    QString GetPlaylistDbPath();
};

class LibSyncProcesser : public PodSyncProcesser {
public:
    bool HasFileTarget() override { return true; }
    void TransferItemFiles(SyncChannel& channel) override;
    std::uint64_t GetFilesSize(SyncChannel& channel) override;
};

} // namespace devsync
