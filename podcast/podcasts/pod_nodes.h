// The podcast tree's nodes: folders, subscribed feeds (CPodChannel) with their refresh, the
// automatic downloads and the download folder, and episodes (CPodItem) with their download
// state. Episodes are shared objects: playlist entries hold them by weak reference.
#pragma once

#include "podcast/download/download_link.h"
#include "podcast/tree/channel_node.h"
#include "podcast/tree/msg_task.h"
#include "podcast/tree/tree_node.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace podcast {

class CPlayItem;

// Download states of an episode.
enum PodItemState : int {
    POD_STATE_NO_ENCLOSURE = -1,
    POD_STATE_UNKNOWN = 0,
    POD_STATE_NEW = 3,
    POD_STATE_STOPPED = 4,
    POD_STATE_FAILED = 5,
    POD_STATE_QUEUED = 6,
    POD_STATE_DOWNLOADING = 7, // to 11: 7 plus the 20 % steps received
    POD_STATE_DOWNLOADED = 12,
    POD_STATE_PLAYED = 13,
    POD_STATE_PLAYING = 14,
};

// Media kinds.
enum PodMediaKind : int { MEDIA_UNKNOWN = 0, MEDIA_AUDIO = 1, MEDIA_VIDEO = 2, MEDIA_OTHER = 3 };

// Process-wide purge options, set from DLFILES and DLNEWS before each clean, or by the purge
// dialog.
std::atomic<bool>& PurgeDeletesFiles();
std::atomic<bool>& PurgeIncludesDownloaded();

class CPodFolder : public CFolderNode {};

class CPodItem : public CItemNode {
public:
    CPodItem();
    ~CPodItem() override;

    void CopyValues(CItemNode& to) const override;

    int GetDownloadState();
    int QueryDownloadState();
    bool GetEnclosureFileName(QString& name);
    bool GetLocalFilePath(QString& path);
    // A file URL (QUrl::fromLocalFile), once at least 20 % came in.
    bool GetLocalFileURL(QString& url);
    bool HasLocalFile();
    void EnsureDownloadFile();
    void StopDownload();
    void ResumeDownload();
    // 0 keeps the file, 1 deletes it, 2 moves it to the trash.
    virtual void DropDownload(int mode);
    virtual void ResetDownloadInfo(bool dropRecord);
    void DetectMediaType();
    bool MatchesKeyword(const QString& keyword) const;

    // ---- playlist entries that refer to this episode (weak; entries own themselves) ----
    std::vector<std::shared_ptr<CPlayItem>> GetPlaylistReferences() const;
    void AddPlaylistReference(const std::shared_ptr<CPlayItem>& entry);
    void RemovePlaylistReference(const CPlayItem* entry);

    // ---- the download record (created on demand) ----
    bool HasDownloadRecord() const;
    DownloadFile GetDownloadRecord() const;
    void SetDownloadRecord(const DownloadFile& record);
    // Held while the item is handed to the download manager until it knows its download file
    // id: a short download can end before the hand-over returns, and its end needs the id.
    std::mutex& HandOverLock() const { return m_handOverLock; }

    std::atomic<int> cachedState{0};
    std::atomic<bool> stateFinal{false};
    std::atomic<bool> downloadWanted{false};
    std::atomic<int> downloadFileId{0};
    std::atomic<int> sourceItemId{0};
    std::atomic<int> mediaKind{MEDIA_UNKNOWN};
    std::atomic<bool> playing{false};
    std::atomic<qint64> downloadTime{0};
    std::atomic<qint64> duration{0};
    std::atomic<qint64> playTime{0};
    QString enclosureLink;
    std::atomic<qint64> enclosureLength{0}; // bytes; 64-bit (episodes pass 2 GB)
    QString enclosureType;

private:
    // Sends a message about the record and copies the manager's answer back; -1 without one.
    // `answer` gets this call's own answer: threads ask at once, and the shared copy may hold a
    // slower thread's older one.
    int sendRecord(DmMessage message, DownloadFile* answer = nullptr);

    mutable std::mutex m_recordLock;
    mutable std::mutex m_handOverLock;
    std::unique_ptr<DownloadFile> m_record;
    std::vector<std::weak_ptr<CPlayItem>> m_references;
};

using PodItemPtr = std::shared_ptr<CPodItem>;

class CPodChannel : public ChannelNode {
public:
    CPodChannel();
    ~CPodChannel() override;

    std::shared_ptr<CPodChannel> podSelf() { return std::static_pointer_cast<CPodChannel>(shared_from_this()); }

    bool OnAppendChild(CMsgAppendChild& msg) override;
    bool OnModify(CMsgModify& msg) override;
    bool OnDelete(CMsgDelete& msg) override;
    bool OnUpdateUI(CMsgUpdateUI& msg) override;
    void CopyValues(CTreeNode& to) const override;
    void QueueItemMerge(CMsgModify& msg) override;
    void RefreshItemView(CMsgTask& msg) override;
    bool RemoveItem(CMsgModify& msg) override;
    bool ClearItems() override;
    void CollectNewItems(std::vector<ItemPtr>& parsed) override;
    bool IsNewItem(const CItemNode& item) const override;

    // The feed values of a freshly read channel (not the feed address, title or ids).
    void CopyFeedValues(const CPodChannel& parsed);
    // Episode root + "/" + folder name; empty without a (safe) folder name.
    QString GetDownloadFolder() const;
    bool HasDownloadFolder();
    bool AssignDownloadFolder(const QString& title);
    bool EnsureDownloadFolder(const std::shared_ptr<CTreeManager>& manager);
    QString MakeDownloadFolderName(const QString& name) const;
    PodItemPtr FindPodItem(int itemId) const;

    QString GetFolderName() const;
    void SetFolderName(const QString& name);

    std::weak_ptr<CPodChannel> sourceChannel;
    std::atomic<int> sourceChannelId{0};
    QString iTunesAuthor;
    QString iTunesImage;
    // The HTTP status or client error of the last fetch that failed to read the feed (0 after
    // one that read it), for the box that tells why.
    std::atomic<int> lastFetchDetail{0};

private:
    // Reads the feed into `parsed` (and its items); the reader's load result.
    int LoadFeed(bool askForCredentials, const std::shared_ptr<CMsgTask>& update,
                 std::shared_ptr<CPodChannel>& parsed, std::vector<ItemPtr>& items);
    void StartItemDownload(CMsgModify& msg);
    void ReadItemMediaInfo(CMsgModify& msg);
    void ReleaseItems(const std::vector<ItemPtr>& items, CTreeManager* manager, bool removeFiles);

    QString m_folderName;
};

using PodChannelPtr = std::shared_ptr<CPodChannel>;

} // namespace podcast
