// What one sync run transfers: one record per chosen news channel, watch, podcast channel,
// playlist or library folder, the filter parameters from the Sync settings, and the state the
// UI thread and the sync actor share (cancel, device kind, result, the file that failed).
#pragma once

#include "sync/sync_records.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace news {
class RSSFolders;
class RSSChannels;
}
namespace watch {
class RSSWatch;
class WatchChannels;
}
namespace podcast {
class CTreeNode;
class CPodChannel;
class CPlayChannel;
}
namespace library {
class BMFolders;
}

namespace devsync {

// Filter parameter numbers.
enum SyncParam : int {
    SYNC_PARAM_NEWS_NOT_SYNC = 0,
    SYNC_PARAM_NEWS_COUNT = 1,
    SYNC_PARAM_NEWS_START = 2,
    SYNC_PARAM_WATCH_NOT_SYNC = 3,
    SYNC_PARAM_WATCH_COUNT = 4,
    SYNC_PARAM_WATCH_START = 5,
    SYNC_PARAM_PODCAST_NOT_SYNC = 6,
    SYNC_PARAM_PODCAST_COUNT = 7,
    SYNC_PARAM_PODCAST_START = 8,
    SYNC_PARAM_PODCAST_SIZE = 9,
    SYNC_PARAM_PLAYLIST_NOT_SYNC = 10,
    SYNC_PARAM_PLAYLIST_RATING = 11,
    SYNC_PARAM_LIBRARY_NOT_SYNC = 12,
    SYNC_PARAM_LIBRARY_KIND = 13,
};

// Content kinds of ApplySyncSettings.
enum SyncContent : int { SYNC_CONTENT_NEWS = 0, SYNC_CONTENT_WATCH, SYNC_CONTENT_PODCAST, SYNC_CONTENT_PLAYLIST, SYNC_CONTENT_LIBRARY };

class SyncDataPack {
public:
    using List = std::vector<std::unique_ptr<SyncChannel>>;
    static constexpr int kNoDevice = 100;

    SyncDataPack() = default;
    ~SyncDataPack() { DeleteAllChannels(); }
    SyncDataPack(const SyncDataPack&) = delete;
    SyncDataPack& operator=(const SyncDataPack&) = delete;

    int GetChannelCount() const;
    // Appends the record to the list of its kind; a record of another kind is not taken.
    bool AddChannel(std::unique_ptr<SyncChannel> record);
    const List& NewsChannels() const { return m_news; }
    const List& Watches() const { return m_watches; }
    const List& PodcastChannels() const { return m_podcasts; }
    const List& Playlists() const { return m_playlists; }
    const List& LibraryFolders() const { return m_library; }

    void SetParam(int number, int value);
    void SetTextParam(int number, const QString& text);
    QString GetTextParam(int number);
    int GetIntParam(int number);
    bool HasParam(int number) const { return m_params.count(number) != 0; }
    // Sets the parameters of one content kind from the Sync settings; `now` for tests (0: the
    // current time).
    void ApplySyncSettings(int contentKind, std::int64_t now = 0);

    void SetFailedFile(const QString& name) { m_failedFile = name; }
    QString GetFailedFile() const { return m_failedFile; }
    // Why the failed file did not arrive, as the transport said it (empty when it said nothing).
    void SetFailureReason(const QString& reason) { m_failureReason = reason; }
    QString GetFailureReason() const { return m_failureReason; }

    // What reached the device, counted by the worker and read once the run has ended.
    struct Tally {
        int channels = 0;  // data documents answered by the device (channels, watches, podcasts, playlists, folders)
        int documents = 0; // library documents
        int episodes = 0;
        int unchanged = 0; // episodes already on the device with the same size
        std::int64_t bytes = 0;
    };
    Tally tally;
    // The devices attached when the run could not tell which one to use.
    QStringList attachedDevices;
    void SetCancel(bool cancel);
    bool IsCancelled() const;
    // The flag itself, for the transports' waits (read without the lock).
    const std::atomic<bool>* CancelFlag() const { return &m_cancel; }
    int reservePercent = 0;
    int deviceKind = kNoDevice;
    int resultCode = 0;

    void DeleteChannels(List& list) { list.clear(); }
    void DeleteAllChannels();

    void AddRssFolder(const news::RSSFolders* folder);
    void AddRssChannel(const news::RSSChannels* channel);
    void AddWatchChannels(const watch::RSSWatch* root);
    void AddWatchChannel(watch::WatchChannels* watch);
    void AddPodcastFolder(const podcast::CTreeNode* node);
    void AddPodcastChannel(const podcast::CPodChannel* channel);
    void AddPlaylistFolder(const podcast::CTreeNode* node);
    void AddPlaylist(const podcast::CPlayChannel* playlist);
    void AddLibraryFolder(const library::BMFolders* folder, bool withSubFolders);

private:
    List* listOf(int kind);
    List m_news, m_watches, m_podcasts, m_playlists, m_library;
    std::map<int, QString> m_params;
    mutable std::mutex m_lock;
    std::atomic<bool> m_cancel{false};
    QString m_failedFile;
    QString m_failureReason;
};

} // namespace devsync
