/*
 * Repairs the SQLite files of a store in rounds: a caller's check judges the store, a failed check
 * leads to one repair step, and the next check judges the outcome. What cannot be kept in place,
 * whether a file, a table or rows, is renamed or copied under a time-stamped name, and rows a
 * damaged file still yields are copied into its replacement. A report lists what is newly aside by
 * comparing listings taken before and after the repair. The report and the exit action are shared
 * state, each behind its own mutex. When the rounds run out, the user gets a notice or the end
 * action runs.
 */
#include "core/db_repair.h"

#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/db_set_aside.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/splash_host.h"
#include "core/sqlite_execute.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace core {

namespace {

std::mutex g_exitMutex;
DbExitAction g_exitAction;

// Builds "<table>_<tag>_<stamp>", with the stamp's dashes turned into underscores. If that name is
// taken it tries "_2", "_3" and so on up to "_999", so two moves within the same stamp do not
// collide. The "_removed_" and "_damaged_" in the middle are what asideItems searches for, so both
// places must change together.
QString asideName(SQLiteConnection& db, const QString& table, const QString& tag)
{
    QString stamp = AsideTimeStamp();
    stamp.replace('-', '_');
    const QString base = table + '_' + tag + '_' + stamp;
    QString name = base;
    for (int n = 2; TableExists(db, name) && n < 1000; ++n)
        name = base + '_' + QString::number(n);
    return name;
}

} // namespace

// Goes from the cheapest question to the most telling one: existence, the damage check, opening,
// the quick check, then the number of tables. The order matters because repairMain and
// repairContent replace a Damaged file whole, while in a Sound one they touch single tables at
// most.
DbFileState InspectDbFile(const QString& path)
{
    if (!FileExists(path))
        return DbFileState::Missing;
    // A file marked damaged is judged as the start-up check judged it: by the full check.
    if (!PassesDamageCheck(path))
        return DbFileState::Damaged;
    SQLiteConnection db;
    if (!db.Open(path))
        return FileExists(path) ? DbFileState::Damaged : DbFileState::Missing; // not a database: set aside by Open
    SQLiteResultSet rs;
    int rc = ExecuteSql(db, QStringLiteral("SELECT * FROM pragma_quick_check"), rs);
    if (rc == 5 || rc == 6)
        return DbFileState::Sound; // in use by another writer: nothing to judge, nothing to touch
    // The quick check answers with a single row "ok" when it finds nothing; otherwise its rows
    // describe the problems, so the first row is enough to decide.
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1 || rs.row(0).value(0).toText() != QLatin1String("ok"))
        return DbFileState::Damaged;
    rc = ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), rs);
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1)
        return DbFileState::Damaged;
    // Only tables are counted, so a database holding nothing but views is Empty too.
    return rs.row(0).value(0).toInt64() == 0 ? DbFileState::Empty : DbFileState::Sound;
}

// False also stands for a query that failed, so a caller cannot tell an absent table from an
// unreadable schema. The comparison is case-sensitive, although SQLite itself ignores the case of
// table names in statements.
bool TableExists(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    const int rc = ExecuteSql(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), rs,
                              {SQLiteVariant(table)});
    return IsSqlSuccess(rc) && rs.rowCount() > 0;
}

bool IndexExists(SQLiteConnection& db, const QString& index)
{
    SQLiteResultSet rs;
    const int rc = ExecuteSql(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name=?"), rs,
                              {SQLiteVariant(index)});
    return IsSqlSuccess(rc) && rs.rowCount() > 0;
}

QStringList TableColumns(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    QStringList columns;
    const int rc = ExecuteSql(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), rs, {SQLiteVariant(table)});
    if (!IsSqlSuccess(rc))
        return columns;
    for (int i = 0; i < rs.rowCount(); ++i)
        columns.append(rs.row(i).value(0).toText());
    return columns;
}

bool TableHasColumns(SQLiteConnection& db, const QString& table, const QStringList& columns)
{
    const QStringList present = TableColumns(db, table);
    for (const QString& c : columns) {
        if (!present.contains(c, Qt::CaseInsensitive))
            return false;
    }
    // An absent table has no columns. Without this test an empty `columns` list would be answered
    // with true for a table that does not exist.
    return !present.isEmpty();
}

QStringList TableIndexes(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    QStringList names;
    // SQLite's own indexes (sql NULL) cannot be dropped and go with their table.
    const int rc = ExecuteSql(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL"), rs,
        {SQLiteVariant(table)});
    if (!IsSqlSuccess(rc))
        return names;
    for (int i = 0; i < rs.rowCount(); ++i)
        names.append(rs.row(i).value(0).toText());
    return names;
}

qint64 CountRows(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    // A table name cannot be bound as a parameter, so it is quoted into the statement.
    const int rc = ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table), rs);
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1)
        return -1;
    return rs.row(0).value(0).toInt64();
}

QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    // An inner quote is doubled, as SQL asks: a"b becomes "a""b". Without this the identifier
    // would end at the inner quote.
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

// Statements that ran before the failing one stay in effect unless the caller has opened a
// transaction, which is why the steps that must succeed together go through RunInTransaction. An
// empty list succeeds.
bool RunStatements(SQLiteConnection& db, const QStringList& statements)
{
    SQLiteResultSet rs;
    for (const QString& sql : statements) {
        if (!IsSqlSuccess(ExecuteSql(db, sql, rs)))
            return false;
    }
    return true;
}

// Must not be nested: SQLite refuses BEGIN inside an open transaction, and then `work` is not run
// at all. A false from `work` undoes everything it did on this connection.
bool RunInTransaction(SQLiteConnection& db, const std::function<bool()>& work)
{
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("BEGIN;"), rs)))
        return false;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        // The transaction must be closed before the exception goes on, or the connection would be
        // left inside it.
        ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
        throw;
    }
    if (ok && IsSqlSuccess(ExecuteSql(db, QStringLiteral("COMMIT;"), rs)))
        return true;
    // Reached when the work said no and also when COMMIT failed. A COMMIT refused because the
    // database is busy leaves the transaction open, so it has to be rolled back here.
    ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
    return false;
}

// `where` is put into the SQL as it stands, so it must be a finished condition whose names are
// already fit for SQL. Copy and delete use the same filter and rely on the caller's transaction:
// without it a failed delete would leave the rows in both tables.
bool MoveRowsAside(SQLiteConnection& db, const QString& table, const QString& where)
{
    if (!TableExists(db, table))
        return true;
    const QString filter = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    SQLiteResultSet rs;
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table) + filter;
    if (!IsSqlSuccess(ExecuteSql(db, count, rs)) || rs.rowCount() < 1)
        return false;
    // Stops before the copy, so that no empty aside table is made and later listed in the report.
    if (rs.row(0).value(0).toInt64() == 0)
        return true;
    const QString aside = asideName(db, table, QStringLiteral("removed"));
    // CREATE TABLE AS SELECT copies column names and values but not keys, constraints or indexes;
    // the aside table is a plain store of the rows.
    return RunStatements(db, {QStringLiteral("CREATE TABLE ") + QuoteIdentifier(aside) + QStringLiteral(" AS SELECT * FROM ") +
                                  QuoteIdentifier(table) + filter,
                              QStringLiteral("DELETE FROM ") + QuoteIdentifier(table) + filter});
}

bool SetTableAside(SQLiteConnection& db, const QString& table, const QString& tag)
{
    if (!TableExists(db, table))
        return true;
    QStringList statements;
    // A renamed table keeps its indexes under their old names. They are dropped first so that the
    // replacement table can have indexes of those names.
    for (const QString& index : TableIndexes(db, table))
        statements.append(QStringLiteral("DROP INDEX ") + QuoteIdentifier(index) + ';');
    statements.append(QStringLiteral("ALTER TABLE ") + QuoteIdentifier(table) + QStringLiteral(" RENAME TO ") +
                      QuoteIdentifier(asideName(db, table, tag)));
    return RunStatements(db, statements);
}

// Takes a snapshot that the destructor writes back, on early returns and exceptions as well. A
// change made to either flag while the guard lives is therefore lost, so it should span just the
// work whose failures are told elsewhere.
DbFlagsGuard::DbFlagsGuard()
    : m_fatal(DbFatalErrorFlag().load()), m_openFailed(DbOpenFailedFlag().load())
{
}

DbFlagsGuard::~DbFlagsGuard()
{
    DbFatalErrorFlag().store(m_fatal);
    DbOpenFailedFlag().store(m_openFailed);
}

namespace {

struct RepairReport {
    QStringList salvageLines;
};

// Guards both the lines gathered during a repair and the finished text. It is not recursive:
// nothing that calls addSalvageLine may hold it.
std::mutex g_reportMutex;
RepairReport g_report;
QString g_reportText;

void addSalvageLine(const QString& line)
{
    std::lock_guard lock(g_reportMutex);
    g_report.salvageLines << line;
}

// The missing tool is tested before the zero total, so that it gets its own text even though
// nothing came back then either. `describe` is called only when at least one row was salvaged.
QString salvageLine(const SalvageResult& result, const std::function<QString(const SalvageResult&)>& describe)
{
    if (result.toolMissing)
        return LoadText(30621);
    if (result.total() == 0)
        return LoadText(30617);
    return describe(result);
}

// Files set aside beside the given store files, and the tables set aside inside them.
QStringList asideItems(const QStringList& paths)
{
    QStringList items;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        for (const QString& f : QDir(info.absolutePath())
                                    .entryList({name + QStringLiteral(".damaged-*"), name + QStringLiteral(".old-*"),
                                                name + QStringLiteral(".removed-*")},
                                               QDir::Files, QDir::Name)) {
            // SQLite's side files match the patterns as well but belong to a database already in
            // the list.
            if (!f.endsWith(QLatin1String("-journal")) && !f.endsWith(QLatin1String("-wal")) &&
                !f.endsWith(QLatin1String("-shm")))
                items << f;
        }
    }
    for (const QString& path : paths) {
        // Opening a missing path would create the file, as repairMain relies on; listing must not
        // do that.
        if (!FileExists(path))
            continue;
        SQLiteConnection db;
        if (!db.Open(path))
            continue;
        SQLiteResultSet rs;
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                        "(name LIKE '%\\_removed\\_%' ESCAPE '\\' OR "
                                                        "name LIKE '%\\_damaged\\_%' ESCAPE '\\') ORDER BY name"),
                                     rs)))
            continue;
        for (int i = 0; i < rs.rowCount(); ++i)
            items << QFileInfo(path).fileName() + QStringLiteral(": ") + rs.row(i).value(0).toText();
    }
    return items;
}

// The report's start: what is already aside does not count.
QStringList beginReport(const QStringList& paths)
{
    {
        std::lock_guard lock(g_reportMutex);
        g_report = RepairReport{};
        g_reportText.clear();
    }
    // Listing opens the store files, and a failure there must not leave its trace in the flags.
    DbFlagsGuard flags;
    return asideItems(paths);
}

// The report's end: what the repair set aside since `before`, and what came back.
void finishReport(const QStringList& paths, const QStringList& before)
{
    QStringList added;
    {
        DbFlagsGuard flags;
        // The listing reads the disk and opens databases, so it is done before the report mutex is
        // taken.
        for (const QString& item : asideItems(paths)) {
            if (!before.contains(item))
                added << item;
        }
    }
    std::lock_guard lock(g_reportMutex);
    // With nothing newly aside and no salvage line the text stays empty, as beginReport left it.
    if (!added.isEmpty() || !g_report.salvageLines.isEmpty()) {
        QStringList lines;
        if (!added.isEmpty())
            lines << LoadText(30612) << added;
        lines << g_report.salvageLines;
        g_reportText = lines.join('\n');
    }
}

// Content rows whose item is not in the main file any more go into a table beside them.
void setOrphanContentAside(const StoreLayout& store)
{
    SQLiteConnection pages;
    if (!FileExists(store.contentPath) || !pages.Open(store.contentPath) || !TableExists(pages, store.contentTable))
        return;
    SQLiteResultSet rs;
    // Attached before the transaction starts and detached after it has ended, because SQLite does
    // not detach a database that a transaction is using.
    if (!IsSqlSuccess(ExecuteSql(pages, QStringLiteral("ATTACH DATABASE ? AS store"), rs, {SQLiteVariant(store.mainPath)})))
        return;
    // A failing statement (no item table) rolls back: then nothing moves. Our own names go
    // unquoted, so that a missing column fails instead of reading as a text.
    RunInTransaction(pages, [&] {
        return MoveRowsAside(pages, store.contentTable,
                             QStringLiteral("%1 NOT IN (SELECT %1 FROM store.%2)").arg(store.contentKey, store.itemTable));
    });
    ExecuteSql(pages, QStringLiteral("DETACH DATABASE store"), rs);
}

// True when the probe for this status runs, even if the table is empty; a missing table or column
// makes the statement fail. A status without a probe counts as not answering, so repairMain passes
// it to repairTable. `busy` separates a locked file from a broken table.
bool tableAnswers(SQLiteConnection& db, const StoreLayout& store, int status, bool& busy)
{
    busy = false;
    const auto it = store.probes.find(status);
    if (it == store.probes.end())
        return false;
    SQLiteResultSet rs;
    // Our own names, unquoted: a quoted unknown column would read as a text.
    const int rc = ExecuteSql(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(it->second.second, it->second.first), rs);
    busy = rc == 5 || rc == 6;
    return IsSqlSuccess(rc);
}

// Before a new file's first table: an empty file still takes a page size.
void setNewFilePageSize(SQLiteConnection& db, const StoreLayout& store)
{
    if (store.newFilePageSize > 0) {
        SQLiteResultSet rs;
        ExecuteSql(db, QStringLiteral("PRAGMA page_size=%1").arg(store.newFilePageSize), rs);
    }
}

// Damaged files are replaced whole, missing or empty ones are filled, and in a sound file only the
// table named by `status` is repaired. Results are mostly not passed on, since the next check
// judges the store anyway.
void repairMain(const StoreLayout& store, int status)
{
    const DbFileState state = InspectDbFile(store.mainPath);
    const auto createMain = [&store](SQLiteConnection& db) {
        setNewFilePageSize(db, store);
        return store.createMain(db);
    };
    if (state == DbFileState::Damaged) {
        if (ReplaceDamagedDbFile(store.mainPath, createMain, store.mainTables, store.describeSalvage))
            setOrphanContentAside(store);
        return;
    }
    SQLiteConnection db;
    if (!db.Open(store.mainPath))
        return;
    if (state != DbFileState::Sound) {
        // Missing or without tables: a new file, whose items hold none of the old pages.
        createMain(db);
        db.Close();
        setOrphanContentAside(store);
        return;
    }
    bool busy = false;
    if (tableAnswers(db, store, status, busy) || busy)
        return; // only a table that does not answer is set aside; a busy one is asked again
    const bool itemsLost = store.repairTable(db, status);
    // Closed before the content file's connection attaches this same file, so that two connections
    // of this repair do not compete for it.
    db.Close();
    if (itemsLost)
        setOrphanContentAside(store);
}

void repairContent(const StoreLayout& store)
{
    const auto createContent = [&store](SQLiteConnection& db) {
        setNewFilePageSize(db, store);
        return RunStatements(db, {store.contentCreateSql});
    };
    switch (InspectDbFile(store.contentPath)) {
    case DbFileState::Damaged:
        ReplaceDamagedDbFile(store.contentPath, createContent, {store.contentTable}, [&store](const SalvageResult& r) {
            return LoadText(30616).arg(r.rowsOf(store.contentTable));
        });
        break;
    case DbFileState::Sound: {
        // The file is sound but its table does not answer: only the table goes aside.
        SQLiteConnection db;
        // A missing table is left to RepairStoreFiles, and one that has the key column is not
        // touched. Renaming and creating share a transaction: if the new table cannot be made, the
        // old one gets its name back.
        if (db.Open(store.contentPath) && TableExists(db, store.contentTable) &&
            !TableHasColumns(db, store.contentTable, {store.contentKey}))
            RunInTransaction(db, [&] { return SetTableAside(db, store.contentTable) && createContent(db); });
        break;
    }
    case DbFileState::Missing:
    case DbFileState::Empty:
        break; // made below
    }
}

// The files set aside beside the given ones (no tables), for the notice of a failed repair.
QStringList asideFiles(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        for (const QString& f : QDir(info.absolutePath())
                                    .entryList({info.fileName() + QStringLiteral(".damaged-*"),
                                                info.fileName() + QStringLiteral(".removed-*")},
                                               QDir::Files, QDir::Name)) {
            if (!f.endsWith(QLatin1String("-journal")) && !f.endsWith(QLatin1String("-wal")) &&
                !f.endsWith(QLatin1String("-shm")))
                files << QDir(info.absolutePath()).filePath(f);
        }
    }
    return files;
}

// After ten attempts that did not make the store pass: a write refused for lack of permission
// ends the program with the box that says so; anything else is told as damage, with where the
// file was kept, and the program goes on (true).
bool endFailedRepair(const QStringList& paths, const QString& failing, const QStringList& asideBefore)
{
    for (const QString& p : paths) {
        // One refused path is enough, whichever file failed the check.
        if (DbWriteRefused(p)) {
            ShowDbCreateFailedAndExit();
            // Reached only when an installed end action returns, since std::exit does not.
            return false;
        }
    }
    ShowUnrepairedDbFile(failing, asideBefore);
    return true;
}

} // namespace

// The main file comes first: content is repaired only when the main status word is OK. With both
// at fault, the content file's turn comes in a later round, after another check has set the words.
void RepairStoreFiles(const StoreLayout& store)
{
    DbFlagsGuard flags;
    if (DbStatusWord(store.mainWord).load() != DBSTATUS_OK)
        repairMain(store, DbStatusWord(store.mainWord).load());
    else
        repairContent(store);
    // After every attempt: the content table where it is missing.
    SQLiteConnection pages;
    // Opening creates a missing content file; the page size must be set before the first table is
    // written.
    if (pages.Open(store.contentPath)) {
        setNewFilePageSize(pages, store);
        RunStatements(pages, {store.contentCreateSql});
    }
}

// `check` must set the store's status words, because RepairStoreFiles picks its work from them.
// Only a check can end the rounds with success; a repair does not count as one by itself.
bool RunStoreRepair(const StoreLayout& store, const std::function<bool()>& check)
{
    const QStringList paths{store.mainPath, store.contentPath};
    const QStringList before = beginReport(paths);
    const QStringList filesBefore = asideFiles(paths);
    constexpr int kMaxAttempts = 10;
    bool passed = false;
    for (int attempt = 0; attempt < kMaxAttempts && !passed; ++attempt) {
        passed = check();
        if (!passed)
            RepairStoreFiles(store);
    }
    // Done for failed repairs too, and before the notice, so that whatever was set aside is still
    // reported.
    finishReport(paths, before);
    if (passed)
        return true;
    const QString& failing = DbStatusWord(store.mainWord).load() != DBSTATUS_OK ? store.mainPath : store.contentPath;
    return endFailedRepair(paths, failing, filesBefore);
}

// `repair` must not call the StoreLayout form of RunStoreRepair, which would start the report
// afresh. The form taking a path leaves the report alone and can run inside.
bool RunReportedRepair(const QStringList& paths, const std::function<bool()>& repair)
{
    const QStringList before = beginReport(paths);
    const bool ok = repair();
    finishReport(paths, before);
    return ok;
}

bool ReplaceDamagedDbFile(const QString& path, const std::function<bool(SQLiteConnection&)>& create,
                          const QStringList& tables, const std::function<QString(const SalvageResult&)>& describe)
{
    const QString aside = SetDbFileAside(path, QStringLiteral("damaged"));
    if (aside.isEmpty())
        return false;
    ForgetDbFaults(path);
    {
        SQLiteConnection db;
        if (!db.Open(path) || !create(db))
            return true;
        addSalvageLine(salvageLine(SalvageRows(aside, db, tables), describe));
    }
    // The mark was the old file's: it goes once the new one passes the full check.
    if (IntegrityCheckDbFile(path, kMarkedCheckBudget))
        ClearDamageMark(path);
    return true;
}

void ShowUnrepairedDbFile(const QString& path, const QStringList& asideBefore)
{
    QStringList kept;
    // Only files that appeared since `asideBefore` are named; with the default empty list, all
    // files aside count.
    for (const QString& f : asideFiles({path})) {
        if (!asideBefore.contains(f))
            kept << InsertLineBreaks(f);
    }
    QStringList lines{LoadText(30620).arg(InsertLineBreaks(path))};
    if (kept.isEmpty())
        lines << LoadText(30623);
    else
        lines << LoadText(30612) << kept;
    if (SplashHost* splash = splashHost())
        splash->HideSplashScreen();
    dialogHost().showBox(0, LoadText(6001), lines.join('\n'), {DialogButton{IDC_BASICDIALOG_OK, LoadText(3001)}});
}

QString TakeDbRepairReport()
{
    std::lock_guard lock(g_reportMutex);
    return std::exchange(g_reportText, QString());
}

// Can return when an installed end action returns, so callers need their own way out after it.
void ShowDbCreateFailedAndExit()
{
    if (SplashHost* splash = splashHost())
        splash->HideSplashScreen();
    dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2").arg(LoadText(6555), LoadText(6556)),
                         {DialogButton{IDC_BASICDIALOG_OK, LoadText(3007)}});
    // The program ends because it cannot work: a failure, not a normal end.
    RunDbExitAction(1);
}

void SetDbExitAction(DbExitAction action)
{
    std::lock_guard lock(g_exitMutex);
    g_exitAction = std::move(action);
}

void RunDbExitAction(int exitCode)
{
    DbExitAction action;
    {
        std::lock_guard lock(g_exitMutex);
        // Copied under the lock and called outside it, so that an action may itself call
        // SetDbExitAction without blocking on the mutex.
        action = g_exitAction;
    }
    if (action)
        action(exitCode);
    else
        std::exit(exitCode);
}

// Works without status words or a report: `repair` must find out for itself what is wrong. An
// empty path leaves no file to name or to test for refused writes, so ten failed rounds then lead
// straight to the box.
bool RunStoreRepair(const std::function<bool()>& check, const std::function<void()>& repair, const QString& path)
{
    const QStringList paths = path.isEmpty() ? QStringList() : QStringList{path};
    const QStringList before = asideFiles(paths);
    constexpr int kMaxAttempts = 10;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (check())
            return true;
        repair();
    }
    if (paths.isEmpty()) {
        ShowDbCreateFailedAndExit();
        return false;
    }
    return endFailedRepair(paths, path, before);
}

} // namespace core
