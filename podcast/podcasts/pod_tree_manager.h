// The owner of the podcast tree: the generic manager bound to Podcast.db and the podcast nodes,
// with the feed probe, the episode operations that reach the download manager and the hidden
// player, the counts, OPML, the first run's default list and the pause of background work.
#pragma once

#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_tree_db.h"
#include "podcast/tree/tree_manager.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace podcast {

class CPlayItem;

// The panes and windows the podcast tree tells, beyond the tree host: the playlist pane, the
// item report's timer, the frame and the main window's notice button. The views implement it.
class PodcastPanes {
public:
    virtual ~PodcastPanes() = default;
    // WM_PLAYLIST_SOURCE_CHANGED: these episodes are about to go.
    virtual void PlaylistSourceChanged(const std::vector<int>& /*itemIds*/) {}
    virtual void PlaylistBackgroundPaused() {}  // WM_PLAYLIST_BACKGROUND_PAUSED (9477)
    virtual void PlaylistBackgroundResumed() {} // WM_PLAYLIST_BACKGROUND_RESUMED (9478)
    virtual void ReportQueryTimer(bool /*on*/) {} // WM_REPORT_QUERY_TIMER (13315)
    virtual void FrameUpdateStarted() {}          // WM_TREE_NODE_IMAGE (0, 0) to the frame
    virtual void PopupMessage(const QString& /*caption*/, const QString& /*text*/) {} // WM_NOTICE_ADD
    // The frame's download manager start and stop (with the stop-thread flag).
    virtual void StartDownloadManager() {}
    virtual void StopDownloadManager() {}
};

// The bound of the waits for the hidden player.
inline constexpr std::chrono::milliseconds kMediaInfoWait{10000};

class CPodTreeManager : public CTreeManager {
public:
    CPodTreeManager();
    // A store of another file (tests, the checks).
    explicit CPodTreeManager(std::shared_ptr<CPodTreeDB> store);
    ~CPodTreeManager() override;

    std::shared_ptr<CPodTreeManager> podSelf() { return std::static_pointer_cast<CPodTreeManager>(shared_from_this()); }
    std::shared_ptr<CPodTreeDB> GetPodStore() const;

    void SetPanes(std::shared_ptr<PodcastPanes> panes);
    std::shared_ptr<PodcastPanes> GetPanes() const;

    // The tree from the store; folder counts that disagree with their children (a write cut
    // short) are counted again and stored.
    bool SortAllTreeNode() override;

    // ---- factories ----
    NodePtr CreateRoot() override;
    NodePtr NewFolderNode(const QString& title) override;
    ChannelPtr NewChannelNode(const QString& title, const QString& link) override;
    // A new channel after the feed probe; `result` 0 or a negative failure. Only http and
    // https feeds become channels. The caller owns it.
    PodChannelPtr AddChannel(const QString& feedUrl, int& result);
    bool AppendChannel(const NodePtr& folder, const PodChannelPtr& channel);

    // ---- episodes ----
    void DownloadItem(const ItemPtr& item) override;
    void DownloadItems(const std::vector<ItemPtr>& items);
    void DownloadItemsCmd(const std::vector<ItemPtr>& items);
    void UpdateItemMediaInfo(const ItemPtr& item) override;
    // The hidden player's duration and media kind, waited for at most kMediaInfoWait; false
    // (the item as it was) without a player or after the bound.
    bool ReadMediaInfo(const ItemPtr& item) override;
    bool RemoveItem(const ItemPtr& item, int deleteFiles = FILES_AS_OPTION) override;
    // The episode of a download's owner; nullptr when it is gone.
    PodItemPtr FindPodItem(int channelId, int itemId);
    // Binds a playlist entry to its episode by its (channel id, item id), loading the channel's
    // items when needed; the entry stays unbound when the episode is gone.
    bool BindPlaylistEntry(const std::shared_ptr<CPlayItem>& entry);
    bool IsNodeIdle(const NodePtr& node) override;
    bool IsNodePlaying(const NodePtr& node) override;
    void RedrawItem(const ItemPtr& item);

    // ---- counts ----
    int GetItemCounts();
    int GetChannelCounts();
    int GetDownloadCounts();
    int GetFolderCounts();

    // ---- clean-up ----
    int CleanNodeItems(const NodePtr& node, int days, int amount) override;
    bool DeleteDownloadedFiles(const std::vector<int>& fileIds, const std::vector<int>& itemIds) override;
    bool LoadPlaylistReferences(std::vector<int>& ids) override;
    void SetPlaylistDbPath(const QString& path) { m_playlistPath = path; }

    // ---- notices ----
    void NotifyNodeChanged(const NodePtr& node, bool send) override;
    void UpdateBackground(const NodePtr& node, bool jobFlag) override;
    void PauseBackground(bool stopThread, bool skipDownloads) override;
    void ResumeBackground(bool startThread, bool skipDownloads) override;
    void PostPopupMessage(const QString& caption, const QString& text) override;
    void NotifyPlaylistSourceChanged(const std::vector<int>& itemIds) override;

    // ---- OPML ----
    // 0 or more on success, negative on failure.
    int ImportOPMLFile(const QString& path, bool silent);
    int ImportOPMLURL(const QString& url);
    bool ExportOPML(const QString& path);

    // ---- start-up ----
    void ConnectDownloadingFiles();
    // Imports the language's default list into an empty tree; true also when the tree was not
    // empty, or when we ship no list for the language.
    bool LoadDefaultChannels();

private:
    std::shared_ptr<PodcastPanes> m_panes;
    mutable std::mutex m_panesLock;
    QString m_playlistPath;
};

using PodManagerPtr = std::shared_ptr<CPodTreeManager>;

// The default podcast list of a language code: "<program data>/config/POD_<code>_Default.xml".
QString DefaultPodcastListPath(const QString& languageCode);

} // namespace podcast
