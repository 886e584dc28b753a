// Shared steps of the store repairs: looking at a file and its tables, setting damaged tables
// and emptied rows aside instead of destroying them, and the end of the program when a store
// cannot be made to pass.
#pragma once

#include "core/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <functional>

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

// In the file at `path` (when it exists): a table holding rows is renamed
// "<table>_removed_<time>" and made anew, empty, with `createSql`.
void RenewTableKeepingRows(const QString& path, const QString& table, const QString& createSql);

// The frame of CreateRssDb, CreateWatchDb and CreateRptDb: up to ten times, the check and,
// when it fails, the repair; after the tenth failed attempt the 6555/6556 box and the end of
// the program. Answers true once the check passes, false only when the end action returned.
bool RunStoreRepair(const std::function<bool()>& check, const std::function<void()>& repair);

// Shows the "not able to create your data file" box and runs the end action (exit code 0).
void ShowDbCreateFailedAndExit();

// The end of the process after a store could not be repaired: std::exit by default; tests
// install an action that records the code and returns. nullptr restores std::exit.
using DbExitAction = std::function<void(int exitCode)>;
void SetDbExitAction(DbExitAction action);
void RunDbExitAction(int exitCode);

} // namespace core
