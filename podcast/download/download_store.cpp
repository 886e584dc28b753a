/*
 * Keeps the downloads in an SQLite file, one FileBody row and one FileProc row per download,
 * joined by the file id. PrepareDownloadDB comes first: it hands the check and the create step to
 * the shared repair, and the check leaves the fault it found in g_lastFault for the create step to
 * act on. After that LoadDownloadFiles turns the rows into the in-memory map, and the insert, save
 * and delete functions carry changes back. Each of these opens its own connection and writes both
 * tables in one transaction, so a body and its range change together or not at all.
 */
#include "podcast/download/download_store.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"
#include "podcast/download/pre_download_action.h"
#include "podcast/podcasts/pod_paths.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace podcast {

namespace {

using core::ExecuteSql;
using core::IsSqlSuccess;
using core::SQLiteConnection;
using core::SQLiteResultSet;
using core::SQLiteVariant;

// These lists and the CREATE statements below must change together. A column named here but not
// created there would make CheckDownloadTables report a newly made table as faulty.
const QStringList kBodyColumns = {"file_id", "file_status", "file_retry", "file_title", "file_link",
                                  "file_path", "file_length", "file_downlength", "file_desc"};
const QStringList kProcColumns = {"proc_id", "proc_fileid", "proc_status", "proc_begin",
                                  "proc_end", "proc_length", "proc_resume"};
const QStringList kLogColumns = {"log_id", "log_fileid", "log_content"};

// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a later row. Episodes refer to
// downloads by this id, so a stale reference finds nothing instead of somebody else's download.
const char* kCreateBody =
    "CREATE TABLE FileBody(file_id integer PRIMARY KEY AUTOINCREMENT, file_status integer NOT NULL, "
    "file_retry integer NOT NULL, file_title text NOT NULL, file_link text NOT NULL, file_path text NOT NULL, "
    "file_length integer NOT NULL, file_downlength integer NOT NULL, file_desc text)";
const char* kCreateProc =
    "CREATE TABLE FileProc(proc_id integer PRIMARY KEY AUTOINCREMENT, proc_fileid integer NOT NULL, "
    "proc_status integer NOT NULL, proc_begin integer NOT NULL, proc_end integer NOT NULL, "
    "proc_length integer NOT NULL, proc_resume integer NOT NULL)";
const char* kCreateLog =
    "CREATE TABLE FileLog(log_id integer PRIMARY KEY AUTOINCREMENT, log_fileid integer NOT NULL, log_content text)";
const char* kIdxBody = "CREATE INDEX idx_filebody_file_status ON FileBody(file_status)";
const char* kIdxProc1 = "CREATE INDEX idx_fileproc_fileid ON FileProc(proc_fileid)";
const char* kIdxProc2 = "CREATE INDEX idx_fileproc_proc_status ON FileProc(proc_status)";
// SQLite compares table names without regard to case, so Filelog here is the FileLog table.
const char* kIdxLog = "CREATE INDEX idx_filelog_fileid ON Filelog(log_fileid)";

enum Fault { FAULT_NONE = 0, FAULT_FILE = 1, FAULT_BODY = 2, FAULT_PROC = 3, FAULT_LOG = 4, FAULT_READONLY = 5,
             FAULT_DAMAGED = 6 };
// Written by CheckDownloadTables and read by CreateDownloadTables, which has no other way to know
// what to build. It starts as FAULT_NONE, so a create without a check before it does nothing and
// answers true.
std::atomic<int> g_lastFault{FAULT_NONE};

// Guards g_folder, where an empty string means that the folder has not been fixed for the process
// yet.
std::mutex g_folderLock;
QString g_folder;

bool exec(SQLiteConnection& db, const QString& sql, const std::vector<SQLiteVariant>& params = {})
{
    SQLiteResultSet rs;
    return IsSqlSuccess(ExecuteSql(db, sql, rs, params));
}

bool query(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, const std::vector<SQLiteVariant>& params = {})
{
    return IsSqlSuccess(ExecuteSql(db, sql, rs, params));
}

// Opens the store for rows only. A missing file answers false here and is not created, because an
// empty database without tables would be of no use to the callers; building one is left to
// CreateDownloadTables.
bool openStore(SQLiteConnection& db)
{
    const QString path = GetDownloadDBPath();
    if (!core::FileExists(path) || !db.Open(path))
        return false;
    // Progress rows are written several times a second while a download runs. In rollback mode
    // each commit is an fsync, and on ext4 that fsync waits for the episode's own dirty pages
    // too, stalling the transfer. A write-ahead log without a sync per commit (and no checkpoint
    // at each close) keeps the store sound on a crash; a power cut may lose the last progress
    // rows, which then lag the disk, never lead it. A read-only file stays as it is.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db.handle(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    return true;
}

// The SELECT fails when the table or its key column is missing or cannot be read, while an empty
// table passes. The column list then catches a table that exists but has another layout.
bool tableSound(SQLiteConnection& db, const QString& table, const QString& key, const QStringList& columns)
{
    SQLiteResultSet rs;
    return query(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(key, table), rs)
        && core::TableHasColumns(db, table, columns);
}

// Looks at the owner's write bit alone, not at whether this process may write. A file that cannot
// be examined counts as not writable.
bool ownerWritable(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & S_IWUSR) != 0;
}

QString u64(quint64 v) { return QString::number(v); }

// The three texts without which a record is not written: folder, file name and link. A failure
// here makes the insert or update answer false before any SQL runs.
bool checkNames(const DownloadFile& f)
{
    return !f.file_path.isEmpty() && !f.file_title.isEmpty() && !f.file_link.isEmpty();
}

// The status comes from proc.state, not file.state, so that FileBody and FileProc hold the same
// value. Loading reads only the one in FileProc.
bool updateBody(SQLiteConnection& db, const DownloadRecord& r)
{
    if (!checkNames(r.file))
        return false;
    // Only numbers are placed into the statement text. The title, link, path and description are
    // bound to the question marks in the order they appear, so quotes or percent signs in them
    // cannot alter the SQL; a new text column needs its value at the matching place in the list.
    return exec(db,
                QStringLiteral("UPDATE FileBody SET file_title=?, file_link=?, file_path=?, file_length=%1, "
                               "file_downlength=%2, file_desc=?, file_status=%3, file_retry=%4 WHERE file_id=%5")
                    .arg(u64(r.file.file_length), u64(r.file.file_downlength), QString::number(r.proc.state),
                         QString::number(r.file.file_retry), QString::number(r.file.file_id)),
                {r.file.file_title, r.file.file_link, r.file.file_path,
                 r.file.file_desc.isEmpty() ? SQLiteVariant(QStringLiteral("")) : SQLiteVariant(r.file.file_desc)});
}

// The row is found by proc_id, so the record must come from a load or an insert, which are the
// places that fill that id from the database.
bool updateProc(SQLiteConnection& db, const DownloadRecord& r)
{
    return exec(db, QStringLiteral("UPDATE FileProc SET proc_fileid=%1, proc_status=%2, proc_begin=%3, proc_length=%4, "
                                   "proc_resume=%5, proc_end=%6 WHERE proc_id=%7")
                        .arg(QString::number(r.file.file_id), QString::number(r.proc.state), u64(r.proc.proc_begin),
                             u64(r.proc.proc_length), u64(r.proc.proc_resume), u64(r.proc.proc_end),
                             QString::number(r.proc.proc_id)));
}

// In-memory changes follow a commit only: the caller's record changes only when this answers true.
bool inTransaction(SQLiteConnection& db, const std::function<bool()>& work)
{
    try {
        return core::RunInTransaction(db, work);
    } catch (const std::exception&) {
        // Ends a transaction that the exception may have left open on this connection. The result
        // is ignored, since SQLite reports an error when there is none to roll back.
        exec(db, QStringLiteral("ROLLBACK;"));
        return false;
    }
}

} // namespace

void DownloadRecord::PrepareProc()
{
    proc.proc_fileid = file.file_id;
    proc.url = file.file_link;
    proc.localPath = file.LocalPath();
    file.proc_id = proc.proc_id;
    file.state = proc.state;
}

QString GetDownloadDBFolder()
{
    std::lock_guard lock(g_folderLock);
    // Read from the setting each time while it is unset, then kept for the process.
    if (g_folder.isEmpty())
        return core::PodcastDbFolder();
    return g_folder;
}

QString GetDownloadDBPath()
{
    return core::DmanagerDbPath();
}

// Goes from the file as a whole to the single tables and stops at the first fault, so one call
// reports one fault even if there are more. FileBody is tested before FileProc because its repair
// rebuilds both tables.
bool CheckDownloadTables()
{
    const QString path = GetDownloadDBPath();
    // Stores the result for CreateDownloadTables and turns it into the answer, so no way out of
    // this function can leave an older fault behind.
    auto fault = [](int f) {
        g_lastFault = f;
        return f == FAULT_NONE;
    };
    switch (core::InspectDbFile(path)) {
    case core::DbFileState::Missing:
        return fault(FAULT_FILE);
    case core::DbFileState::Damaged:
        return fault(FAULT_DAMAGED);
    default:
        break;
    }
    SQLiteConnection db;
    if (!db.Open(path))
        return fault(FAULT_DAMAGED);
    if (!tableSound(db, "FileBody", "file_id", kBodyColumns))
        return fault(FAULT_BODY);
    if (!tableSound(db, "FileProc", "proc_id", kProcColumns))
        return fault(FAULT_PROC);
    if (!tableSound(db, "FileLog", "log_id", kLogColumns))
        return fault(FAULT_LOG);
    db.Close();
    // Tested last, so FAULT_READONLY means that the tables themselves are in order and only the
    // permission is missing.
    if (!ownerWritable(path))
        return fault(FAULT_READONLY);
    return fault(FAULT_NONE);
}

// Repairs just what the last check reported. For a single faulty table the old one is set aside
// under a transaction first, and the new one is made only if that worked, because the name must be
// free before CREATE TABLE can use it.
bool CreateDownloadTables()
{
    const QString path = GetDownloadDBPath();
    // SQLite creates a missing database file but not a missing folder.
    core::CreateDirectoryPath(QFileInfo(path).absolutePath());
    const int fault = g_lastFault.load();
    // Neither case calls for new tables: with FAULT_READONLY they are sound, and nothing here
    // changes the file's permission.
    if (fault == FAULT_READONLY || fault == FAULT_NONE)
        return true;
    // Each table stands before its indexes, as CREATE INDEX needs the table to exist.
    const QStringList everything = {kCreateBody, kIdxBody, kCreateProc, kIdxProc1, kIdxProc2, kCreateLog, kIdxLog};
    if (fault == FAULT_DAMAGED) {
        // The file goes aside whole; the downloads it still holds come back with their ids,
        // which the episodes name.
        const auto create = [&everything](SQLiteConnection& db) {
            return core::RunInTransaction(db, [&] { return core::RunStatements(db, everything); });
        };
        return core::ReplaceDamagedDbFile(path, create, {"FileBody", "FileProc", "FileLog"},
                                          [](const core::SalvageResult& r) {
                                              return LoadText(30642).arg(r.rowsOf(QStringLiteral("FileBody")));
                                          });
    }
    SQLiteConnection db;
    if (!db.Open(path))
        return false;
    auto make = [&](const QStringList& statements) { return core::RunStatements(db, statements); };
    switch (fault) {
    case FAULT_FILE:
        return make(everything);
    case FAULT_BODY:
        // The range rows hang on the bodies: both go aside together, nothing is dropped.
        return inTransaction(db, [&] {
                   return core::SetTableAside(db, "FileBody") && core::SetTableAside(db, "FileProc");
               })
            && make({kCreateBody, kIdxBody, kCreateProc, kIdxProc1, kIdxProc2});
    case FAULT_PROC:
        return inTransaction(db, [&] { return core::SetTableAside(db, "FileProc"); })
            && make({kCreateProc, kIdxProc1, kIdxProc2});
    case FAULT_LOG:
        return inTransaction(db, [&] { return core::SetTableAside(db, "FileLog"); }) && make({kCreateLog, kIdxLog});
    default:
        return true;
    }
}

// Run this before loading or saving. The folder is fixed first and the lock released before the
// repair starts, so GetDownloadDBFolder can be called while the repair runs. The create step's own
// answer is dropped in the lambda; the caller gets the verdict of RunStoreRepair.
bool PrepareDownloadDB()
{
    {
        std::lock_guard lock(g_folderLock);
        if (g_folder.isEmpty())
            g_folder = core::PodcastDbFolder();
    }
    return core::RunStoreRepair([] { return CheckDownloadTables(); }, [] { CreateDownloadTables(); }, GetDownloadDBPath());
}

// The map is emptied first and filled only after both queries have succeeded, so on false it is
// empty and never half loaded. The caller must not save that empty map as if it were the store's
// content.
bool LoadDownloadFiles(DownloadMap& map)
{
    map.clear();
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    SQLiteResultSet bodies;
    if (!query(db, QStringLiteral("SELECT file_id, file_title, file_link, file_path, file_length, file_downlength, "
                                  "file_desc, file_retry FROM FileBody"),
               bodies))
        return false;
    SQLiteResultSet procs;
    // The order matters to the emplace below, which decides which range row a download gets.
    if (!query(db, QStringLiteral("SELECT proc_id, proc_fileid, proc_status, proc_begin, proc_end, proc_length, "
                                  "proc_resume FROM FileProc ORDER BY proc_id"),
               procs))
        return false;
    std::map<int, int> procRow; // file id -> first range row
    for (int i = 0; i < procs.rowCount(); ++i) {
        const int fileId = procs.value(i, "proc_fileid").toInt();
        // emplace leaves an existing entry alone, so the lowest proc_id wins: with ranges 7 and 9
        // both naming file 4, file 4 is loaded with range 7.
        procRow.emplace(fileId, i);
    }
    for (int i = 0; i < bodies.rowCount(); ++i) {
        DownloadRecord r;
        r.file.file_id = bodies.value(i, "file_id").toInt();
        r.file.file_title = bodies.value(i, "file_title").toText();
        r.file.file_link = bodies.value(i, "file_link").toText();
        r.file.file_path = bodies.value(i, "file_path").toText();
        r.file.file_length = quint64(bodies.value(i, "file_length").toInt64());
        r.file.file_downlength = quint64(bodies.value(i, "file_downlength").toInt64());
        r.file.file_desc = bodies.value(i, "file_desc").toText();
        // A body without its range row is one lost download, not a lost load.
        auto it = procRow.find(r.file.file_id);
        if (it == procRow.end())
            continue;
        const int p = it->second;
        r.proc.proc_id = procs.value(p, "proc_id").toInt();
        // This is the state the download comes back with; PrepareProc copies it to file.state.
        // FileBody's own file_status is not even selected.
        r.proc.state = procs.value(p, "proc_status").toInt();
        r.proc.proc_begin = quint64(procs.value(p, "proc_begin").toInt64());
        r.proc.proc_end = quint64(procs.value(p, "proc_end").toInt64());
        // receivedLength and nextPosition have no columns of their own. They start out equal to
        // the stored proc_length and proc_resume, which are the values a save writes.
        r.proc.proc_length = r.proc.receivedLength = quint64(procs.value(p, "proc_length").toInt64());
        r.proc.proc_resume = r.proc.nextPosition = quint64(procs.value(p, "proc_resume").toInt64());
        r.proc.contentLength = r.file.file_length;
        // Comes after all the fields it copies from have been read.
        r.PrepareProc();
        map[r.file.file_id] = r;
    }
    return true;
}

// All or nothing: one record that fails, for example with an empty title, undoes the updates of
// every record before it. Records are only updated here, so a download must have been inserted
// earlier to be kept.
bool SaveDownloadFiles(const DownloadMap& map)
{
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    return inTransaction(db, [&] {
        for (const auto& [id, r] : map)
            if (!updateBody(db, r) || !updateProc(db, r))
                return false;
        return true;
    });
}

// Updates both rows of one download that is already stored; new ones go through
// InsertDownloadFile, which assigns the ids.
bool SaveDownloadFile(const DownloadRecord& record)
{
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    return inTransaction(db, [&] { return updateBody(db, record) && updateProc(db, record); });
}

// Works on a copy and assigns it to the caller's record only after the commit, so a failed insert
// leaves the record as it was, without ids of rows that were rolled back. On success the record
// carries both new ids.
bool InsertDownloadFile(DownloadRecord& record)
{
    if (!checkNames(record.file))
        return false;
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    DownloadRecord r = record;
    const bool ok = inTransaction(db, [&] {
        if (!exec(db,
                  QStringLiteral("INSERT INTO FileBody(file_title, file_link, file_path, file_length, file_downlength, "
                                 "file_desc, file_status, file_retry) VALUES(?, ?, ?, %1, %2, ?, %3, %4)")
                      .arg(u64(r.file.file_length), u64(r.file.file_downlength), QString::number(r.proc.state),
                           QString::number(r.file.file_retry)),
                  {r.file.file_title, r.file.file_link, r.file.file_path,
                   r.file.file_desc.isEmpty() ? SQLiteVariant(QStringLiteral("")) : SQLiteVariant(r.file.file_desc)}))
            return false;
        // Must be read before the next INSERT, which replaces the connection's last row id. If the
        // body gets 12, the range row is written with proc_fileid 12, and its own id, say 31, is
        // read afterwards.
        r.file.file_id = int(sqlite3_last_insert_rowid(db.handle()));
        if (!exec(db, QStringLiteral("INSERT INTO FileProc(proc_fileid, proc_status, proc_begin, proc_length, "
                                     "proc_resume, proc_end) VALUES(%1, %2, %3, %4, %5, %6)")
                          .arg(QString::number(r.file.file_id), QString::number(r.proc.state), u64(r.proc.proc_begin),
                               u64(r.proc.proc_length), u64(r.proc.proc_resume), u64(r.proc.proc_end))))
            return false;
        r.proc.proc_id = int(sqlite3_last_insert_rowid(db.handle()));
        return true;
    });
    if (!ok)
        return false;
    // Set as in LoadDownloadFiles, so a record looks the same whether it was just inserted or
    // loaded.
    r.proc.contentLength = r.file.file_length;
    r.PrepareProc();
    record = r;
    return true;
}

// Removes the rows only; the downloaded file stays on disk. Ranges are deleted by file id, so
// extra range rows of the same download go too.
bool DeleteDownloadFile(const DownloadRecord& record)
{
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    return inTransaction(db, [&] {
        return exec(db, QStringLiteral("DELETE FROM FileBody WHERE file_id=%1").arg(record.file.file_id))
            && exec(db, QStringLiteral("DELETE FROM FileProc WHERE proc_fileid=%1").arg(record.file.file_id));
    });
}

// The answer is true when no row has this title in this folder: a count of 0 gives true, a count
// of 1 or more gives false. False also comes back for an empty title and for a store that cannot
// be opened or queried, so it does not prove that the name is taken.
bool IsDownloadFileStored(const DownloadFile& file)
{
    if (file.file_title.isEmpty())
        return false;
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    SQLiteResultSet rs;
    if (!query(db, QStringLiteral("SELECT COUNT(*) FROM FileBody WHERE file_title=? AND file_path=?"), rs,
               {file.file_title, file.file_path.isEmpty() ? SQLiteVariant(QStringLiteral("")) : SQLiteVariant(file.file_path)})
        || rs.rowCount() != 1)
        return false;
    SQLiteVariant v;
    rs.MoveNext();
    rs.GetFirstValue(v);
    return v.toInt64() < 1;
}

// Deletes the rows of all the ids in one transaction, then the files if asked. A failing statement
// undoes the whole batch and no file is touched. An id listed twice does no harm: the second time
// its row is gone and the deletes match nothing.
bool DeleteDownloadRowsAndFilesImpl(const std::vector<int>& fileIds, bool moveFiles)
{
    SQLiteConnection db;
    if (!openStore(db))
        return false;
    QStringList files;
    const bool ok = inTransaction(db, [&] {
        for (auto it = fileIds.rbegin(); it != fileIds.rend(); ++it) {
            SQLiteResultSet rs;
            // The names have to be read before the DELETE below, since nothing else here knows
            // where the file lies.
            if (!query(db, QStringLiteral("SELECT file_title, file_path FROM FileBody WHERE file_id=%1").arg(*it), rs))
                return false;
            // A row that is gone already (a store set aside, a download removed by hand) counts
            // as deleted: one stale id must not hold back every later purge of its channel.
            if (rs.rowCount() == 1)
                files << EpisodeFilePath(rs.value(0, "file_path").toText(), rs.value(0, "file_title").toText());
            if (!exec(db, QStringLiteral("DELETE FROM FileBody WHERE file_id=%1").arg(*it))
                || !exec(db, QStringLiteral("DELETE FROM FileProc WHERE proc_fileid=%1").arg(*it)))
                return false;
        }
        return true;
    });
    // Files go only once the rows are gone for good, and only inside their channel folder.
    if (ok && moveFiles)
        for (const QString& f : files)
            if (!f.isEmpty() && QFileInfo::exists(f))
                RemoveEpisodeFile(f, true);
    // Speaks for the rows alone; a file that could not be removed does not change the answer.
    return ok;
}

bool DeleteDownloadDB()
{
    const QString path = GetDownloadDBPath();
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Connects the store to the rest of the program. Until it has run, DeleteDownloadRowsAndFiles
// answers true without deleting anything, so call it before any clean-up that counts on the rows
// being gone.
void InstallDownloadStore()
{
    SetDeleteDownloadRowsAndFiles(DeleteDownloadRowsAndFilesImpl);
    core::SetDownloadStoreChecks([] { return CheckDownloadTables(); }, [] { return PrepareDownloadDB(); });
    InstallPreDownloadActions();
}

} // namespace podcast
