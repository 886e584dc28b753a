// The download manager: one thread that owns every download (map, waiting queue, running
// workers, rate monitor), starts transfers while connections are free, portions the bandwidth
// every 500 ms and keeps Dmanager.db in step. Clients reach it only through SendAction.
#pragma once

#include "podcast/download/download_thread.h"

#include <deque>
#include <map>

namespace podcast {

// What the manager tells the podcast tree about an episode (its owner, by ids).
class DownloadFrameLink {
public:
    virtual ~DownloadFrameLink() = default;
    virtual void UpdateItemMediaInfo(int channelId, int itemId) = 0;
    // CPodItem::ResetDownloadInfo(dropRecord) on the owner.
    virtual void ResetDownloadInfo(int channelId, int itemId, bool dropRecord) = 0;
    virtual void SaveTreeItem(int channelId, int itemId) = 0;
};

// The tray icon's download status (count of running and waiting downloads, total kB/s).
class DownloadStatusSink {
public:
    virtual ~DownloadStatusSink() = default;
    virtual void SetDownloadStatus(int count, float rate) = 0;
};

struct DownloadLimits {
    int connections = 3;
    float reserved = 0.0f;
    float totalRate = 0.0f; // kB/s, 0 = none
};

class CDManagerThread : public DownloadManagerLink, public std::enable_shared_from_this<CDManagerThread> {
public:
    CDManagerThread();
    ~CDManagerThread() override;

    // Loads the store and starts the thread; false (nothing runs) when the load fails.
    bool Start();
    // Stops every worker, writes the map back and ends the thread (bounded).
    void Quit();

    int SendAction(DmMessage message, DownloadFile& file) override;
    int SendAction(DmMessage message, std::vector<int>& ids) override;
    int SendAction(DmMessage message) override;
    // WM_DM_GET_ALL_FILES, WM_DM_GET_ACTIVE_FILES.
    int SendAction(DmMessage message, std::vector<DownloadFile>& files);
    // WM_DM_COUNT_RUNNING.
    int SendAction(DmMessage message, int& count);
    int SendAction(DmMessage message, const DownloadLimits& limits);
    int SendAction(DmMessage message, std::shared_ptr<DownloadFrameLink> link);
    int SendAction(DmMessage message, std::shared_ptr<DownloadStatusSink> link);

    // For tests and the bench: the open connections right now.
    int RunningCount() const { return m_runningCount.load(); }

private:
    struct Request;
    int send(DmMessage message, Request& request);
    platform::MsgResult handle(const platform::Message& m);
    void loop(platform::MessageThread& thread);
    void onTimer();
    void startFile(int fileId);
    void startQueued();
    void stopWorker(int procId);
    void stopFile(DownloadRecord& r);
    void resumeFile(DownloadRecord& r);
    // A resume starts no further than the file on disk goes.
    void resumeWhereTheFileEnds(DownloadRecord& r);
    void removeFile(int fileId);
    void onSliceDone(int procId, const WorkerReport& report);
    void onFileDone(int procId, const WorkerReport& report);
    void onFileFailed(int procId, const WorkerReport& report);
    void stopAll();
    void save(const DownloadRecord& r);
    void resetProgress(DownloadRecord& r);
    // The average rate (kB/s) of the record's running worker; 0 when none runs.
    float runningRate(const DownloadRecord& r) const;

    platform::MessageThread m_thread;
    // Manager thread only:
    DownloadMap m_files;
    std::deque<int> m_queue;
    std::map<int, std::shared_ptr<CDownloadThread>> m_running; // proc_id -> worker
    std::map<int, int> m_procToFile;
    std::shared_ptr<DownloadFrameLink> m_frame;
    std::shared_ptr<DownloadStatusSink> m_tray;
    int m_connections = 3;
    float m_totalRate = 0;
    int m_tick = 0;
    std::atomic<int> m_runningCount{0};
    // The gate of a suspended manager.
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_suspended = false;
    std::atomic<bool> m_quitting{false};
};

// The process-wide manager: prepares the store, starts the thread, sets the frame link, the
// limits from MAXQUEUE and MAXBW, and the tray link. False when it could not start.
bool StartDownloadManager(std::shared_ptr<DownloadFrameLink> frame = {}, std::shared_ptr<DownloadStatusSink> tray = {});
void StopDownloadManager();
std::shared_ptr<CDManagerThread> GetDManagerThread();

// The name a new download gets: the link's tail made one safe base name, unique among the
// stored downloads and the files of the channel folder. A resume never renames.
void SetupDownloadFile(DownloadFile& file, const QString& link, const QString& folder, const QString& name);
// With an owner item, its id goes before every "." of the name (and at the end of a name
// without one), so two episodes never share a file.
void MakeUniqueName(DownloadFile& file);

} // namespace podcast
