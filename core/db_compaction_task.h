// Compaction of the database files: VACUUM on every "*.db" file of the four data folders, run
// as a progress task while the database thread is held, the podcast frame quiet and the task
// agent paused.
#pragma once

#include "core/task_item.h"
#include "platform/messages.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace core {

// Messages the compaction sends to the podcast workspace.
enum class PodcastFrameMessage : std::uint32_t {
    WM_REPORT_QUERY_TIMER = 13315, // wParam 0, lParam 0: its report stops its query timer
};
enum class PlayerViewMessage : std::uint32_t {
    WM_PLAYER_CONTROL = 10243, // wParam 0: stop playing
};

class CDatabaseDraft : public CTaskProgressItem {
public:
    CDatabaseDraft(); // four empty folders; the creator fills them and sets kind 20, priority 3

    int DoTask() override; // compacts the four folders in order; always 3

    // In order: news (GRSSPATH), library (GBMPATH), search history (GSHISTORYPATH), podcast
    // (GPODPATH).
    QString m_rssPath;
    QString m_bmPath;
    QString m_searchHistoryPath;
    QString m_podPath;
};

// VACUUM on every "*.db" file directly in the folder (by absolute path; the process's current
// folder is not changed). Sub-folders, missing folders and files that are no database are
// skipped. Answers how many files were compacted.
int CompactDatabasesInFolder(const QString& folder);
// Compacts one existing file: a compacted copy takes its place, or VACUUM runs in place where a
// rename would harm (see platform/compact_by_copy.h); false when it does not open, is no
// database or the compaction fails.
bool CompactDatabaseFile(const QString& path);

// What the main window has of the podcast workspace; empty members where it has none.
struct CompactionPeers {
    platform::ReceiverHandle podcastFrame;    // CFramePodcast, when the main window has it
    platform::ReceiverHandle playerView;      // its player view, when the frame has one
    std::function<void()> suspendDownloads;   // the download manager's WM_DM_SUSPEND
    std::function<void()> reconnectDatabases; // CFramePodcast::ReconnectDatabases
    // Without a podcast frame the main window holds the downloads and the player itself.
    std::function<void()> resumeDownloads;    // WM_DM_RESUME when no frame reconnects
};

// Before the task: holds the database thread, quiets the podcast frame's report, the downloads
// and the player (each when present), and pauses the task agent.
void PauseForCompaction(const CompactionPeers& peers);
// After the task: resumes the agent, has the podcast frame reconnect its databases, and resumes
// the database thread.
void ResumeAfterCompaction(const CompactionPeers& peers);
// The close path's whole sequence: pause, the task over the folders of the settings with its
// progress box ("DB Compressing"), release, resume. Answers the task's final state.
int RunDatabaseCompaction(const CompactionPeers& peers);

} // namespace core
