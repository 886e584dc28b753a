// Shared steps of the store repairs: looking at a file and its tables, setting damaged files,
// tables and emptied rows aside instead of destroying them, salvaging what a damaged file still
// holds, and the end of the program when a store cannot be made to pass.
#pragma once

#include "core/db_salvage.h"
#include "core/db_status.h"
#include "core/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

namespace core {

// How a database file looks before it is repaired.
enum class DbFileState {
    Missing,  // no file
    Damaged,  // not a database, unreadable, or failing SQLite's quick check
    Empty,    // a database without any table
    Sound,
};
DbFileState InspectDbFile(const QString& path);

// Schema reads (sqlite_master and PRAGMA table_info).
bool TableExists(SQLiteConnection& db, const QString& table);
bool IndexExists(SQLiteConnection& db, const QString& index);
QStringList TableColumns(SQLiteConnection& db, const QString& table);
bool TableHasColumns(SQLiteConnection& db, const QString& table, const QStringList& columns);
// Indexes made by statements (not SQLite's own) on the table, in sqlite_master order.
QStringList TableIndexes(SQLiteConnection& db, const QString& table);
// -1 when the table cannot be read.
qint64 CountRows(SQLiteConnection& db, const QString& table);

// "<name>" quoted as an SQL identifier.
QString QuoteIdentifier(const QString& name);

// Runs statements one after another; false at the first that fails.
bool RunStatements(SQLiteConnection& db, const QStringList& statements);
// "BEGIN;", the work, "COMMIT;"; "ROLLBACK;" when the work or the commit fails.
bool RunInTransaction(SQLiteConnection& db, const std::function<bool()>& work);

// Inside a transaction: copies the rows matching `where` (all rows when empty) into a new table
// "<table>_removed_<time>" and deletes them from the table. Nothing when the table is absent or
// no row matches.
bool MoveRowsAside(SQLiteConnection& db, const QString& table, const QString& where = QString());
// Inside a transaction: drops the table's own indexes and renames it to "<table>_damaged_<time>".
// Nothing when the table is absent.
bool SetTableAside(SQLiteConnection& db, const QString& table, const QString& tag = QStringLiteral("damaged"));

// Keeps the two failure flags as they were: the start-up checks and repairs tell the user about
// their files themselves, and the main window's later report must not repeat it.
class DbFlagsGuard {
public:
    DbFlagsGuard();
    ~DbFlagsGuard();
    DbFlagsGuard(const DbFlagsGuard&) = delete;
    DbFlagsGuard& operator=(const DbFlagsGuard&) = delete;

private:
    int m_fatal;
    int m_openFailed;
};

// The page size of new news and watch files. Their rows are long (a description each) and a
// refresh inserts tens of thousands of them under four indexes: 16 KiB pages take a fifth off
// a cold refresh against SQLite's 4 KiB, for the same rows.
constexpr int kItemStorePageSize = 16384;

// One store's two files as their repair sees them: the main file (folders, items and the like)
// and the content file, whose rows hang on the key of the main file's item table.
struct StoreLayout {
    DbFile mainWord;
    DbFile contentWord;
    QString mainPath;
    QString contentPath;
    QString itemTable;    // RSSNews
    QString contentTable; // NewsFile
    QString contentKey;   // news_id, in both tables
    QString contentCreateSql;
    QStringList mainTables; // what a damaged main file gives back
    // The probe of each table by its status value: table and key column.
    std::map<int, std::pair<QString, QString>> probes;
    // A new main file, whole.
    std::function<bool(SQLiteConnection&)> createMain;
    // The page size of the store's files when made new (0: SQLite's default). A file that
    // already holds pages keeps its own.
    int newFilePageSize = 0;
    // The repair of a table of a sound main file that does not answer, by status; true when
    // items may have gone with it (their content rows are then set aside).
    std::function<bool(SQLiteConnection&, int status)> repairTable;
    // The line telling what came back from a damaged main file.
    std::function<QString(const SalvageResult&)> describeSalvage;
};

// One repair attempt, chosen by the status words that the check just set: a damaged file is
// salvaged and set aside whole, a table that does not answer is set aside and made anew, rows
// that lose what they hang on are moved into a "<table>_removed_<time>" table beside them.
void RepairStoreFiles(const StoreLayout& store);

// The frame of CreateRssDb, CreateWatchDb and CreateRptDb: up to ten times, the check and,
// when it fails, the repair; after the tenth failed attempt see below. Answers true once the
// check passes, false only when the end action returned.
// What the attempts set aside and brought back is kept for TakeDbRepairReport.
bool RunStoreRepair(const StoreLayout& store, const std::function<bool()>& check);

// The report of the last store repair for the user: what was set aside (file and table names)
// and what came back from a damaged file; empty when nothing was set aside. Taking it clears it.
QString TakeDbRepairReport();

// The report frame of the stores that repair their own files (the podcast, playlist and
// download stores): runs `repair` and keeps for TakeDbRepairReport what it set aside beside or
// inside `paths` and what came back. Answers what `repair` answered.
bool RunReportedRepair(const QStringList& paths, const std::function<bool()>& repair);

// A damaged file goes aside whole and a new one takes its place: `create` makes its tables,
// then the rows of `tables` that the old file still holds are copied in, and a line telling
// what came back (`describe`) is kept for the report. False when the file could not be set
// aside (nothing is made over it then).
bool ReplaceDamagedDbFile(const QString& path, const std::function<bool(SQLiteConnection&)>& create,
                          const QStringList& tables, const std::function<QString(const SalvageResult&)>& describe);

// The same frame for a store that checks and repairs its own file `path` (the podcast, playlist
// and download stores): up to ten rounds of check and repair.
//
// After ten failed attempts of either frame: when a write to a store file or its folder is
// refused for lack of permission, the "not able to create your data file" box and the end of the
// program (false); else a notice that the file is damaged and where it was kept, and true, so
// that the program goes on. Without a path, always the box.
bool RunStoreRepair(const std::function<bool()>& check, const std::function<void()>& repair,
                    const QString& path = QString());

// The notice of a file that could not be repaired: it is damaged, and where it was kept (the
// files set aside beside it that are not in `asideBefore`; where none, that it stays as it is).
void ShowUnrepairedDbFile(const QString& path, const QStringList& asideBefore = {});

// Shows the "not able to create your data file" box and runs the end action (exit code 1).
void ShowDbCreateFailedAndExit();

// The end of the process after a store could not be repaired: std::exit by default; tests
// install an action that records the code and returns. nullptr restores std::exit.
using DbExitAction = std::function<void(int exitCode)>;
void SetDbExitAction(DbExitAction action);
void RunDbExitAction(int exitCode);

} // namespace core
