// The database files of the data folders: their paths, the start-up health checks of the news,
// watch and library stores (table probes, read-only tests, status words), the schema version
// of RSS.db, and the start-up checks of the podcast files.
#pragma once

#include "core/sqlite_connection.h"

#include <QString>

#include <functional>

namespace core {

// Paths from the folder settings (GRSSPATH, GBMPATH, GSHISTORYPATH, GPODPATH).
QString RssDbFolder();
QString RptDbFolder();
QString SearchHistoryDbFolder();
QString PodcastDbFolder();
QString RssDbPath();
QString RssFileDbPath();
QString WatchDbPath();
QString WatchFileDbPath();
QString RptDbPath();
QString RptFileDbPath();
QString SearchHistoryDbPath();
QString PodcastDbPath();
QString PlaylistDbPath();
QString DmanagerDbPath();

// Read-only tests: the first file of the store whose owner-write bit is clear or that refuses a
// write tried in a transaction that is rolled back (an immutable file, a read-only mount), with
// a line break after every 40 characters; empty when none (a missing file is not read-only).
QString GetReadOnlyRssDbFile();
QString GetReadOnlyWatchDbFile();
QString GetReadOnlyRptDbFile();
QString GetReadOnlySearchHistoryDbFile();
QString GetReadOnlyPodcastDbFile();

// True when a write to the store file or its folder is refused for lack of permission (or by a
// read-only file or mount), not when it fails because the file is damaged.
bool DbWriteRefused(const QString& path);

// Table probes: true when both files of the store exist and every table answers. A fault sets
// the status word of its file; a pass clears both words of the store. CheckRssDb also loads
// LoadedDbVersion.
bool CheckRssDb();
bool CheckWatchDb();
bool CheckRptDb();

// The one reading of the DBVersion table of an open RSS.db: -1 when the table cannot be read.
// FirstOrNone (the news check, the upgrade ladder): the first row's version, 0 for an empty
// table. ExactlyOne (GetDbVersion): -1 unless the table holds exactly one row.
enum class DbVersionRows { FirstOrNone, ExactlyOne };
int ReadDbVersion(SQLiteConnection& db, DbVersionRows rows);

// The schema version of RSS.db (one DBVersion row), -1 when it cannot be read. Without a
// connection RSS.db is opened and closed here, only when it exists.
int GetDbVersion(SQLiteConnection* connection = nullptr);

// What the podcast store gives the start-up checks; the podcast store installs it. Each call
// works without keeping a connection open.
class PodcastStoreChecks {
public:
    virtual ~PodcastStoreChecks() = default;
    virtual bool OpenPodcastDatabase() = 0;   // probe Podcast.db (missing, tables, read-only)
    virtual bool OpenPlaylistDatabase() = 0;  // probe Playlist.db
    virtual bool CheckDownloadTables() = 0;   // probe Dmanager.db
    virtual bool ConnectPodcastStore() = 0;   // connect (creating missing tables), then close
    virtual bool ConnectPlaylistStore() = 0;
    virtual bool PrepareDownloadDB() = 0;
    // A tree manager: connect, create the root, load the default channels into an empty tree.
    virtual bool LoadPodcastTree() = 0;
};
// nullptr when there is no podcast store; the checks then have nothing to check and pass.
void SetPodcastStoreChecks(PodcastStoreChecks* checks);
// The download store's own check and repair of Dmanager.db; when set they answer in place of
// the podcast checks' CheckDownloadTables and PrepareDownloadDB.
void SetDownloadStoreChecks(std::function<bool()> check, std::function<bool()> prepare);

bool CheckPodcastDbs();
// Sets aside (never deletes) the files that the failed check makes stale, then lets the stores
// create what is missing.
bool RecreatePodcastDbs();
bool CheckPodcastStore();

// The three stores whose files this subsystem repairs.
enum class DbStore { News, Watch, Library };

// The question before a repair, chosen by the store's status words: 3001 "Continue", else End.
// Unless the file was missing, it says that the damaged data is kept.
int AskBeforeStoreRepair(DbStore store);
// After a repair: what was set aside and what came back (nothing when nothing was set aside).
void ShowDbRepairReport();
// The read-only message (6552/6554) with the path from a read-only test.
void ShowReadOnlyDataMessage(const QString& pathWithBreaks);

// A frame's start-up step for one store: the check, on failure the question and the repair, then
// the read-only test. False when the start-up must end (the user chose End, or a file is
// read-only).
bool PrepareStoreAtStartup(DbStore store);
// The podcast step of the news frame's start-up; false when the start-up must end.
bool CheckPodcastDataAtStartup();

} // namespace core
