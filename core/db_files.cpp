#include "core/db_files.h"

#include "core/db_damage.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "core/splash_host.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QFile>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

std::atomic<PodcastStoreChecks*> g_podcastChecks{nullptr};

QString folderOf(const QString& setting)
{
    return platform::fromStoredPath(setting);
}

QString fileIn(const QString& folder, const char* name)
{
    if (folder.isEmpty())
        return QString();
    return platform::joinPath(folder, QLatin1String(name));
}

bool isReadOnly(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & S_IWUSR) == 0;
}

// The owner-write bit says nothing of an immutable file, a read-only mount or a folder where
// the journal cannot be made: a write is tried and rolled back. BEGIN IMMEDIATE alone passes on
// a file that SQLite could open only for reading, so a table is made inside it.
bool refusesWrites(const QString& path)
{
    if (!FileExists(path))
        return false;
    DbFlagsGuard flags;
    SQLiteConnection db;
    if (!db.Open(path))
        return false; // not a database: the check's business, not a read-only file
    SQLiteResultSet rs;
    int rc = ExecuteSql(db, QStringLiteral("BEGIN;"), rs);
    if (IsSqlSuccess(rc)) {
        rc = ExecuteSql(db, QStringLiteral("CREATE TABLE zemtu_write_test(x)"), rs);
        ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
    }
    if (IsSqlSuccess(rc))
        return false;
    // The read-only message tells the user; the run's notice need not repeat it.
    ForgetDbFaults(path);
    return IsDbWriteFailureCode(rc);
}

QString firstReadOnly(std::initializer_list<QString> paths)
{
    for (const QString& p : paths) {
        if (isReadOnly(p) || refusesWrites(p))
            return InsertLineBreaks(p);
    }
    return QString();
}

struct Probe {
    const char* sql;
    int status;
};

bool probeAll(SQLiteConnection& db, SQLiteResultSet& rs, std::initializer_list<Probe> probes, int& failedStatus)
{
    for (const Probe& p : probes) {
        rs.Clear();
        if (!IsSqlSuccess(ExecuteSql(db, QString::fromLatin1(p.sql), rs))) {
            failedStatus = p.status;
            return false;
        }
    }
    return true;
}

// The frame of the three checks. `mainProbes` run on the main file; `afterMain` may add
// store-specific work (the news version and credential probes) and answers false to fail.
bool checkStore(const QString& folder, const QString& mainPath, const QString& contentPath, DbFile mainWord,
                DbFile contentWord, int mainMissing, int contentMissing, std::initializer_list<Probe> mainProbes,
                const Probe& contentProbe,
                const std::function<bool(SQLiteConnection&, SQLiteResultSet&)>& afterMain = {})
{
    CreateDirectoryPath(folder);
    if (!FileExists(mainPath)) {
        DbStatusWord(mainWord).store(mainMissing);
        return false;
    }
    if (!FileExists(contentPath)) {
        DbStatusWord(contentWord).store(contentMissing);
        return false;
    }
    // The check reports its files through its own question: no later report repeats it.
    DbFlagsGuard flags;
    SQLiteResultSet rs;
    {
        SQLiteConnection db;
        db.Open(mainPath); // a failed open makes the first probe fail
        int failed = 0;
        if (!probeAll(db, rs, mainProbes, failed)) {
            DbStatusWord(mainWord).store(failed);
            return false;
        }
        if (afterMain && !afterMain(db, rs))
            return false;
        // Damage found while the program ran: the whole file is looked at once more.
        if (!PassesDamageCheck(mainPath)) {
            DbStatusWord(mainWord).store(DBSTATUS_DAMAGED);
            return false;
        }
    }
    {
        SQLiteConnection db;
        db.Open(contentPath);
        int failed = 0;
        if (!probeAll(db, rs, {contentProbe}, failed)) {
            DbStatusWord(contentWord).store(failed);
            return false;
        }
        if (!PassesDamageCheck(contentPath)) {
            DbStatusWord(contentWord).store(DBSTATUS_DAMAGED);
            return false;
        }
    }
    DbStatusWord(mainWord).store(DBSTATUS_OK);
    DbStatusWord(contentWord).store(DBSTATUS_OK);
    return true;
}

// "%s" of a message text filled with the argument.
QString fillText(QString text, const QString& argument)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, argument);
    return text;
}

int missingValue(DbFile file)
{
    switch (file) {
    case DbFile::Rss: return DBSTATUS_RSS_MISSING;
    case DbFile::RssFile: return DBSTATUS_RSSFILE_MISSING;
    case DbFile::Watch: return DBSTATUS_WATCH_MISSING;
    case DbFile::WatchFile: return DBSTATUS_WATCHFILE_MISSING;
    case DbFile::Rpt: return DBSTATUS_RPT_MISSING;
    case DbFile::RptFile: return DBSTATUS_RPTFILE_MISSING;
    }
    return 0;
}

QString pathOf(DbFile file)
{
    switch (file) {
    case DbFile::Rss: return RssDbPath();
    case DbFile::RssFile: return RssFileDbPath();
    case DbFile::Watch: return WatchDbPath();
    case DbFile::WatchFile: return WatchFileDbPath();
    case DbFile::Rpt: return RptDbPath();
    case DbFile::RptFile: return RptFileDbPath();
    }
    return QString();
}

// What the repair of a failing probe touches: the probed table, which is renamed aside when it
// is there, and the tables whose rows hang on it, which go aside when it is not.
struct Dependent {
    DbFile file;
    const char* table; // nullptr: no more
    const char* where = nullptr; // the rows that go, when not all of them
};
struct ProbeRepair {
    int status;
    const char* table;
    Dependent dependents[3];
};

const ProbeRepair* probeRepair(int status)
{
    static const ProbeRepair repairs[] = {
        {DBSTATUS_RSSFOLDER,
         "RSSFolder",
         {{DbFile::Rss, "RSSChannel"}, {DbFile::Rss, "RSSNews"}, {DbFile::Rss, "RSSAuthInfo", "auth_type = 1"}}},
        {DBSTATUS_RSSCHANNEL, "RSSChannel", {{DbFile::Rss, "RSSNews"}, {DbFile::Rss, "RSSAuthInfo", "auth_type = 1"}}},
        {DBSTATUS_RSSNEWS, "RSSNews", {{DbFile::RssFile, "NewsFile"}}},
        {DBSTATUS_RSSAUTHINFO, "RSSAuthInfo", {}},
        {DBSTATUS_NEWSFILE, "NewsFile", {}},
        {DBSTATUS_WATCHFOLDER, "WatchFolder",
         {{DbFile::Watch, "WatchChannel"}, {DbFile::Watch, "WatchKeys"}, {DbFile::Watch, "WatchNews"}}},
        {DBSTATUS_WATCHKEYS, "WatchKeys", {}},
        {DBSTATUS_WATCHCHANNEL, "WatchChannel", {{DbFile::Watch, "WatchKeys"}, {DbFile::Watch, "WatchNews"}}},
        {DBSTATUS_WATCHNEWS, "WatchNews", {{DbFile::WatchFile, "WatchFile"}}},
        {DBSTATUS_WATCHFILE, "WatchFile", {}},
        {DBSTATUS_RPTFOLDER, "RPTFolder", {{DbFile::Rpt, "RPTDocument"}}},
        {DBSTATUS_RPTDOCUMENT, "RPTDocument", {{DbFile::RptFile, "RPTFile"}}},
        {DBSTATUS_RPTFILE, "RPTFile", {}},
    };
    for (const ProbeRepair& r : repairs) {
        if (r.status == status)
            return &r;
    }
    return nullptr;
}

bool tableHasRows(const Dependent& d)
{
    const QString table = QString::fromLatin1(d.table);
    SQLiteConnection db;
    if (!FileExists(pathOf(d.file)) || !db.Open(pathOf(d.file)) || !TableExists(db, table))
        return false;
    SQLiteResultSet rs;
    // Our own names and conditions only.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table +
                        (d.where ? QStringLiteral(" WHERE ") + QLatin1String(d.where) : QString());
    return IsSqlSuccess(ExecuteSql(db, sql, rs)) && rs.rowCount() > 0 && rs.row(0).value(0).toInt64() > 0;
}

// Whether the repair that the status calls for keeps something under a new name: a damaged
// file goes aside whole, a table that is there but does not answer is renamed, rows that would
// hang on nothing are moved into a table beside them. A missing file, or a missing table that
// nothing hangs on, is only made anew: then nothing is kept.
bool repairKeepsDataAside(DbFile file, int status)
{
    const QString path = pathOf(file);
    DbFlagsGuard flags;
    const DbFileState state = InspectDbFile(path);
    if (state == DbFileState::Damaged)
        return true;
    const ProbeRepair* repair = probeRepair(status);
    if (state != DbFileState::Sound || !repair)
        return false;
    {
        SQLiteConnection db;
        if (db.Open(path) && TableExists(db, QString::fromLatin1(repair->table)))
            return true;
    }
    for (const Dependent& d : repair->dependents) {
        if (d.table && tableHasRows(d))
            return true;
    }
    return false;
}

// Podcast files that were never made (a profile from before the podcasts, or one whose
// downloads store is still to come) are made without a question; a lost or damaged file is told.
bool podcastFilesNeverMade(PodcastStoreChecks* checks)
{
    const bool podcast = QFileInfo::exists(PodcastDbPath());
    const bool playlist = QFileInfo::exists(PlaylistDbPath());
    if (!podcast && !playlist)
        return true;
    return podcast && playlist && !QFileInfo::exists(DmanagerDbPath()) && checks->OpenPodcastDatabase() &&
           checks->OpenPlaylistDatabase();
}

void hideSplash()
{
    if (SplashHost* splash = splashHost())
        splash->HideSplashScreen();
}

} // namespace

QString RssDbFolder() { return folderOf(settings().root.GRSSPATH); }
QString RptDbFolder() { return folderOf(settings().root.GBMPATH); }
QString SearchHistoryDbFolder() { return folderOf(settings().root.GSHISTORYPATH); }
QString PodcastDbFolder() { return folderOf(settings().root.GPODPATH); }
QString RssDbPath() { return fileIn(RssDbFolder(), "RSS.db"); }
QString RssFileDbPath() { return fileIn(RssDbFolder(), "RSSFile.db"); }
QString WatchDbPath() { return fileIn(RssDbFolder(), "Watch.db"); }
QString WatchFileDbPath() { return fileIn(RssDbFolder(), "WatchFile.db"); }
QString RptDbPath() { return fileIn(RptDbFolder(), "RPT.db"); }
QString RptFileDbPath() { return fileIn(RptDbFolder(), "RPTFile.db"); }
QString SearchHistoryDbPath() { return fileIn(SearchHistoryDbFolder(), "SearchHistory.db"); }
QString PodcastDbPath() { return fileIn(PodcastDbFolder(), "Podcast.db"); }
QString PlaylistDbPath() { return fileIn(PodcastDbFolder(), "Playlist.db"); }
QString DmanagerDbPath() { return fileIn(PodcastDbFolder(), "Dmanager.db"); }

bool DbWriteRefused(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A new file (the repair's, the journal) must be possible in the folder, which the check
    // has tried to make.
    if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return true;
    return isReadOnly(path) || refusesWrites(path);
}

QString GetReadOnlyRssDbFile() { return firstReadOnly({RssDbPath(), RssFileDbPath()}); }
QString GetReadOnlyWatchDbFile() { return firstReadOnly({WatchDbPath(), WatchFileDbPath()}); }
QString GetReadOnlyRptDbFile() { return firstReadOnly({RptDbPath(), RptFileDbPath()}); }
QString GetReadOnlySearchHistoryDbFile() { return firstReadOnly({SearchHistoryDbPath()}); }
QString GetReadOnlyPodcastDbFile() { return firstReadOnly({PodcastDbPath(), PlaylistDbPath(), DmanagerDbPath()}); }

bool CheckRssDb()
{
    auto versionAndCredentials = [](SQLiteConnection& db, SQLiteResultSet& rs) {
        LoadedDbVersion().store(ReadDbVersion(db, DbVersionRows::FirstOrNone));
        rs.Clear();
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT auth_id FROM RSSAuthInfo LIMIT 1"), rs))) {
            DbStatusWord(DbFile::Rss).store(DBSTATUS_RSSAUTHINFO);
            // Files before version 2 have no credential table yet: the upgrade ladder makes it.
            if (LoadedDbVersion().load() > 1)
                return false;
        }
        return true;
    };
    return checkStore(RssDbFolder(), RssDbPath(), RssFileDbPath(), DbFile::Rss, DbFile::RssFile, DBSTATUS_RSS_MISSING,
                      DBSTATUS_RSSFILE_MISSING,
                      {{"SELECT folder_id FROM RSSFolder LIMIT 1", DBSTATUS_RSSFOLDER},
                       {"SELECT channel_id FROM RSSChannel LIMIT 1", DBSTATUS_RSSCHANNEL},
                       {"SELECT news_id FROM RSSNews LIMIT 1", DBSTATUS_RSSNEWS}},
                      {"SELECT news_id FROM NewsFile LIMIT 1", DBSTATUS_NEWSFILE}, versionAndCredentials);
}

bool CheckWatchDb()
{
    return checkStore(RssDbFolder(), WatchDbPath(), WatchFileDbPath(), DbFile::Watch, DbFile::WatchFile,
                      DBSTATUS_WATCH_MISSING, DBSTATUS_WATCHFILE_MISSING,
                      {{"SELECT folder_id FROM WatchFolder LIMIT 1", DBSTATUS_WATCHFOLDER},
                       {"SELECT channel_id FROM WatchChannel LIMIT 1", DBSTATUS_WATCHCHANNEL},
                       {"SELECT key_id FROM WatchKeys LIMIT 1", DBSTATUS_WATCHKEYS},
                       {"SELECT news_id FROM WatchNews LIMIT 1", DBSTATUS_WATCHNEWS}},
                      {"SELECT news_id FROM WatchFile LIMIT 1", DBSTATUS_WATCHFILE});
}

bool CheckRptDb()
{
    return checkStore(RptDbFolder(), RptDbPath(), RptFileDbPath(), DbFile::Rpt, DbFile::RptFile, DBSTATUS_RPT_MISSING,
                      DBSTATUS_RPTFILE_MISSING,
                      {{"SELECT folder_id FROM RPTFolder LIMIT 1", DBSTATUS_RPTFOLDER},
                       {"SELECT doc_id FROM RPTDocument LIMIT 1", DBSTATUS_RPTDOCUMENT}},
                      {"SELECT doc_id FROM RPTFile LIMIT 1", DBSTATUS_RPTFILE});
}

int ReadDbVersion(SQLiteConnection& db, DbVersionRows rows)
{
    SQLiteResultSet rs;
    try {
        // Two rows are read, so that a table holding more than one version can be told.
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT version FROM DBVersion LIMIT 2"), rs)))
            return -1;
    } catch (const std::exception&) {
        return -1;
    }
    if (rs.rowCount() == 0)
        return rows == DbVersionRows::FirstOrNone ? 0 : -1;
    if (rs.rowCount() > 1 && rows == DbVersionRows::ExactlyOne)
        return -1;
    return rs.row(0).value(0).toInt();
}

int GetDbVersion(SQLiteConnection* connection)
{
    SQLiteConnection own;
    if (!connection) {
        const QString path = RssDbPath();
        if (!FileExists(path) || !own.Open(path))
            return -1;
        connection = &own;
    }
    return ReadDbVersion(*connection, DbVersionRows::ExactlyOne);
}

void SetPodcastStoreChecks(PodcastStoreChecks* checks)
{
    g_podcastChecks.store(checks);
}

namespace {
std::mutex g_downloadChecksLock;
std::function<bool()> g_downloadCheck, g_downloadPrepare;

bool checkDownloads(PodcastStoreChecks* checks)
{
    std::function<bool()> check;
    {
        std::lock_guard lock(g_downloadChecksLock);
        check = g_downloadCheck;
    }
    return check ? check() : checks->CheckDownloadTables();
}

bool prepareDownloads(PodcastStoreChecks* checks)
{
    std::function<bool()> prepare;
    {
        std::lock_guard lock(g_downloadChecksLock);
        prepare = g_downloadPrepare;
    }
    return prepare ? prepare() : checks->PrepareDownloadDB();
}
} // namespace

void SetDownloadStoreChecks(std::function<bool()> check, std::function<bool()> prepare)
{
    std::lock_guard lock(g_downloadChecksLock);
    g_downloadCheck = std::move(check);
    g_downloadPrepare = std::move(prepare);
}

bool CheckPodcastDbs()
{
    PodcastStoreChecks* checks = g_podcastChecks.load();
    if (!checks)
        return true;
    return checks->OpenPodcastDatabase() && checks->OpenPlaylistDatabase() && checkDownloads(checks);
}

bool RecreatePodcastDbs()
{
    PodcastStoreChecks* checks = g_podcastChecks.load();
    if (!checks)
        return true;
    // Each store repairs only its own file: a damaged one goes aside whole with its rows
    // salvaged, a sound one is kept as it is (playlists and downloads name episodes by id).
    return RunReportedRepair({PodcastDbPath(), PlaylistDbPath(), DmanagerDbPath()}, [checks] {
        const bool podcast = checks->ConnectPodcastStore();
        const bool playlist = podcast && checks->ConnectPlaylistStore();
        return playlist && prepareDownloads(checks);
    });
}

bool CheckPodcastStore()
{
    if (!CheckPodcastDbs() && !RecreatePodcastDbs())
        return false;
    PodcastStoreChecks* checks = g_podcastChecks.load();
    return !checks || checks->LoadPodcastTree();
}

int AskBeforeStoreRepair(DbStore store)
{
    const DbFile mainFile = store == DbStore::News ? DbFile::Rss : store == DbStore::Watch ? DbFile::Watch : DbFile::Rpt;
    const bool mainFault = DbStatusWord(mainFile).load() != 0;
    QString first, second;
    // LoadText takes literal ids only, so the pairs are spelled out.
    switch (store) {
    case DbStore::News:
        first = mainFault ? LoadText(6313) : LoadText(6315);
        second = mainFault ? LoadText(6314) : LoadText(6316);
        break;
    case DbStore::Watch:
        first = mainFault ? LoadText(6305) : LoadText(6307);
        second = mainFault ? LoadText(6306) : LoadText(6308);
        break;
    case DbStore::Library:
        first = mainFault ? LoadText(6321) : LoadText(6323);
        second = mainFault ? LoadText(6322) : LoadText(6324);
        break;
    }
    const DbFile contentFile = static_cast<DbFile>(static_cast<int>(mainFile) + 1);
    const DbFile faultFile = mainFault ? mainFile : contentFile;
    const int status = DbStatusWord(faultFile).load();
    // A sound file that lacks a table is mended in place, not made anew: the question says so.
    if (status != missingValue(faultFile) && probeRepair(status)) {
        DbFlagsGuard flags;
        if (InspectDbFile(pathOf(faultFile)) == DbFileState::Sound)
            second = LoadText(30622);
    }
    QString text = QStringLiteral("%1\n%2").arg(first, second);
    // What the repair keeps aside (never deletes) is told; a file or table that is only made
    // anew keeps nothing, and the question does not say it would.
    if (status != missingValue(faultFile)) {
        DbFlagsGuard flags;
        // A damaged file goes aside whole and what it still holds is copied into the new one.
        if (InspectDbFile(pathOf(faultFile)) == DbFileState::Damaged)
            text += QLatin1Char('\n') + LoadText(30624);
    }
    if (status != missingValue(faultFile) && repairKeepsDataAside(faultFile, status))
        text += QLatin1Char('\n') + LoadText(30610);
    hideSplash();
    return dialogHost().showBox(2, LoadText(6001), text,
                                {DialogButton{IDC_BASICDIALOG_OK, LoadText(3004)},
                                 DialogButton{IDC_BASICDIALOG_CANCEL, LoadText(3007)}});
}

void ShowDbRepairReport()
{
    const QString report = TakeDbRepairReport();
    if (report.isEmpty())
        return;
    hideSplash();
    dialogHost().showBox(0, LoadText(6001), report, {DialogButton{IDC_BASICDIALOG_OK, LoadText(3001)}});
}

void ShowReadOnlyDataMessage(const QString& pathWithBreaks)
{
    hideSplash();
    dialogHost().showBox(0, LoadText(6001),
                         QStringLiteral("%1\n%2").arg(LoadText(6552), fillText(LoadText(6554), pathWithBreaks)),
                         {DialogButton{IDC_BASICDIALOG_OK, LoadText(3007)}});
}

bool PrepareStoreAtStartup(DbStore store)
{
    bool (*check)() = nullptr;
    bool (*create)() = nullptr;
    QString (*readOnly)() = nullptr;
    switch (store) {
    case DbStore::News:
        check = CheckRssDb, create = CreateRssDb, readOnly = GetReadOnlyRssDbFile;
        break;
    case DbStore::Watch:
        check = CheckWatchDb, create = CreateWatchDb, readOnly = GetReadOnlyWatchDbFile;
        break;
    case DbStore::Library:
        check = CheckRptDb, create = CreateRptDb, readOnly = GetReadOnlyRptDbFile;
        break;
    }
    if (!check()) {
        if (AskBeforeStoreRepair(store) != IDC_BASICDIALOG_OK)
            return false;
        if (!create())
            return false;
        ShowDbRepairReport();
    }
    const QString path = readOnly();
    if (!path.isEmpty()) {
        ShowReadOnlyDataMessage(path);
        return false;
    }
    return true;
}

bool CheckPodcastDataAtStartup()
{
    const QString path = GetReadOnlyPodcastDbFile();
    if (!path.isEmpty()) {
        ShowReadOnlyDataMessage(path);
        return false;
    }
    PodcastStoreChecks* checks = g_podcastChecks.load();
    if (!checks || CheckPodcastDbs())
        return true;
    // Only a failure to make them goes on to the question.
    if (!podcastFilesNeverMade(checks) || !RecreatePodcastDbs() || !CheckPodcastDbs()) {
        QString text = QStringLiteral("%1\n%2").arg(LoadText(4324), LoadText(4325));
        {
            // As the other stores' question: a damaged file goes aside whole, what it still
            // holds is copied into the new one.
            DbFlagsGuard flags;
            for (const QString& file : {PodcastDbPath(), PlaylistDbPath(), DmanagerDbPath()}) {
                if (InspectDbFile(file) == DbFileState::Damaged) {
                    text += QLatin1Char('\n') + LoadText(30624) + QLatin1Char('\n') + LoadText(30610);
                    break;
                }
            }
        }
        hideSplash();
        const int answer = dialogHost().showBox(2, LoadText(6001), text,
                                                {DialogButton{IDC_BASICDIALOG_OK, LoadText(3004)},
                                                 DialogButton{IDC_BASICDIALOG_CANCEL, LoadText(3007)}});
        if (answer != IDC_BASICDIALOG_OK)
            return false;
        RecreatePodcastDbs();
    }
    // What was set aside and what came back, as after the other stores' repairs.
    ShowDbRepairReport();
    return true;
}

} // namespace core
