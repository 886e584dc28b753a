// What the podcast store needs of the download manager, the download store, the pre-download
// actions and the hidden player, as interfaces: the download issue and the media layer fill
// them in; tests record them. The owner of a download is named by (channel id, item id), so a
// download never holds an episode that may be gone.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace podcast {

// Messages of the download manager (its thread protocol).
enum DmMessage : std::uint32_t {
    WM_DM_START_FILE = 0x1400,
    WM_DM_ADD_FILE = 0x1401,
    WM_DM_REMOVE_FILE = 0x1402,
    WM_DM_STOP_FILE = 0x1403,
    WM_DM_RESUME_FILE = 0x1404,
    WM_DM_STOP_ALL = 0x1405,
    WM_DM_START_ALL = 0x1406,
    WM_DM_REMOVE_STOPPED = 0x1407,
    WM_DM_MAKE_UNIQUE_NAME = 0x1408,
    WM_DM_GET_FILE = 0x1450,
    WM_DM_GET_ALL_FILES = 0x1451,
    WM_DM_GET_ACTIVE_FILES = 0x1452,
    WM_DM_GET_ACTIVE_IDS = 0x1453,
    WM_DM_COUNT_RUNNING = 0x1454,
    WM_DM_SET_LIMITS = 0x1455,
    WM_DM_SET_FRAME_LINK = 0x1456,
    WM_DM_SUSPEND = 0x1457,
    WM_DM_RESUME = 0x1458,
    WM_DM_SET_MAIN_LINK = 0x1459,
};

// States of a download.
enum DownloadState : int {
    DL_STOPPED = 0,
    DL_DOWNLOADING = 1,
    DL_FINISHED = 3,
    DL_QUEUED = 4,
    DL_FAILED = 5,
};

// One download, as the manager and its clients pass it: a value.
struct DownloadFile {
    int ownerChannelId = 0;
    int ownerItemId = 0;
    QString file_path;  // the channel's folder name under the episode root
    QString file_link;
    QString file_title; // the local file's name
    QString file_desc;
    quint64 file_length = 0;
    quint64 file_downlength = 0;
    int file_id = 0;
    int file_retry = 0;
    int state = DL_STOPPED;
    int proc_id = 0;
    float averageRate = 0; // kB/s of the running transfer, as the manager measured it last
    // Why the last attempt failed: its DownloadResult (-1: it did not fail) and the detail, the
    // errno of a failed write or the HTTP status or client error of a failed transfer.
    int failureCode = -1;
    int failureDetail = 0;

    bool HasOwner() const { return ownerItemId > 0; }
    // file_downlength / file_length x 100 / divisor, whole; 0 without a length.
    int GetPercent(int divisor) const;
    // The file under the episode root, or empty when the stored names would lead outside its
    // channel folder.
    QString LocalPath() const;
};

// The client entry of the download manager (CDManagerThread implements it).
class DownloadManagerLink {
public:
    virtual ~DownloadManagerLink() = default;
    // The manager copies the record in; for WM_DM_ADD_FILE and WM_DM_GET_FILE it writes its
    // answer back into `file`. -1 when no manager runs.
    virtual int SendAction(DmMessage message, DownloadFile& file) = 0;
    // WM_DM_GET_ACTIVE_IDS: appends the ids of every download that is not finished.
    virtual int SendAction(DmMessage message, std::vector<int>& ids) = 0;
    // WM_DM_SUSPEND, WM_DM_RESUME, WM_DM_STOP_ALL, WM_DM_START_ALL.
    virtual int SendAction(DmMessage message) = 0;
};

// The running download manager; nullptr while none runs.
void SetDownloadManager(std::shared_ptr<DownloadManagerLink> manager);
std::shared_ptr<DownloadManagerLink> GetDownloadManager();

// The podcast clean-up's delete of download rows (and, when asked, their files to the trash).
// Until the download store installs one, it answers true and does nothing.
using DeleteDownloadRowsFn = std::function<bool(const std::vector<int>& fileIds, bool moveFiles)>;
void SetDeleteDownloadRowsAndFiles(DeleteDownloadRowsFn fn);
bool DeleteDownloadRowsAndFiles(const std::vector<int>& fileIds, bool moveFiles);

// The step before a download: a playlist link replaced by its first entry, and the like.
class PreDownloadAction {
public:
    virtual ~PreDownloadAction() = default;
    // The link to download.
    virtual QString Run(const QString& link) = 0;
};
using PreDownloadFactory = std::function<std::unique_ptr<PreDownloadAction>(const QString& link)>;
void SetPreDownloadFactory(PreDownloadFactory factory);
// Until a factory is installed: an action that leaves the link as it is.
std::unique_ptr<PreDownloadAction> NewPreDownloadAction(const QString& link);

// The hidden player's reading of a downloaded file's attributes.
class MediaInfoReader {
public:
    virtual ~MediaInfoReader() = default;
    // Fills duration and media kind (1 audio, 2 video or image, 3 other); the enclosure type
    // decides a file that is neither audio nor video. False when it could not within `limit`.
    // Called on a worker, never on the UI thread.
    virtual bool ReadMediaInfo(const QString& localPath, const QString& enclosureType, qint64& duration,
                               int& mediaKind, std::chrono::milliseconds limit) = 0;
};
void SetMediaInfoReader(std::shared_ptr<MediaInfoReader> reader);
std::shared_ptr<MediaInfoReader> GetMediaInfoReader();

} // namespace podcast
