// The process-wide failure flags and status words of the news, watch and library stores,
// shared by the store functions, the health checks and the database thread. Safe to read and
// write from any thread.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace core {

enum class DbFile { Rss = 0, RssFile, Watch, WatchFile, Rpt, RptFile };
constexpr int DbFileCount = 6;

// Set by a store function whose database could not be opened, or whose statement failed;
// the database worker reports and clears them after the operation (NotifyDbError).
std::atomic<int>& DbOpenFailedFlag();
std::atomic<int>& DbFatalErrorFlag();

// RssDbStatus, RssFileDbStatus, WatchDbStatus, WatchFileDbStatus, RptDbStatus, RptFileDbStatus.
std::atomic<int>& DbStatusWord(DbFile file);

// Values of the status words (0 sound). The "missing" and probe values are per file.
enum DbStatusValue : int {
    DBSTATUS_OK = 0,
    // Any file: marked damaged while the program ran and failing SQLite's full check, also after
    // its indexes were rebuilt. The repair sets the whole file aside and copies its rows out.
    DBSTATUS_DAMAGED = 1,
    DBSTATUS_RSS_MISSING = 2,
    DBSTATUS_RSSFILE_MISSING = 3,
    DBSTATUS_WATCH_MISSING = 4,
    DBSTATUS_WATCHFILE_MISSING = 5,
    DBSTATUS_RPT_MISSING = 7,
    DBSTATUS_RPTFILE_MISSING = 8,
    DBSTATUS_RSSFOLDER = 10,
    DBSTATUS_RSSCHANNEL = 11,
    DBSTATUS_RSSNEWS = 12,
    DBSTATUS_NEWSFILE = 13,
    DBSTATUS_RSSAUTHINFO = 14,
    DBSTATUS_WATCHFOLDER = 15,
    DBSTATUS_WATCHKEYS = 16,
    DBSTATUS_WATCHCHANNEL = 17,
    DBSTATUS_WATCHNEWS = 18,
    DBSTATUS_WATCHFILE = 19,
    DBSTATUS_RPTFOLDER = 20,
    DBSTATUS_RPTDOCUMENT = 21,
    DBSTATUS_RPTFILE = 22,
    DBSTATUS_STATEMENT_FAILED = -100,
    DBSTATUS_NOT_FOUND = -99,     // a requested stored credential or preloaded page is absent
    DBSTATUS_READ_FAILED = -98,   // any other failure while reading a preloaded page
};

// Path of the database file of the last failure (the main window names it in its messages).
QString LastDbErrorFile();
void SetLastDbErrorFile(const QString& path);
// SQLite code of the last logged failure.
std::atomic<int>& LastDbErrorCode();

// The schema version read from RSS.db by CheckRssDb; -1 at start and when unreadable.
std::atomic<int>& LoadedDbVersion();

// Messages of the main window ("Zemtu2") about database failures.
enum class DbErrorMessage : std::uint32_t {
    WM_DATA_ACCESS_FAILED = 5152,  // wParam 1 fatal SQLite error, 2 open failure; lParam 0
    WM_DATA_ACCESS_TIMEOUT = 5153, // wParam 0, lParam 0
};

// Clears the first flag that is set (the fatal flag first) and sends WM_DATA_ACCESS_FAILED to
// the main window with wParam 1 (fatal) or 2 (open failure); a waiting notice of a damaged or
// unwritable file (core/db_damage.h) goes as wParam 1 too. Does nothing when there is nothing
// to report. Without a main window nothing is cleared: the report waits for
// DeliverKeptDbReports. Answers the wParam sent, 0 when none.
int NotifyDbError();
// Posts what NotifyDbError could not send yet (the main window calls it once it has its name;
// the background checks after a finding). Answers how many messages went.
int DeliverKeptDbReports();

} // namespace core
