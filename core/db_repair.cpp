#include "core/db_repair.h"

#include "core/db_set_aside.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/splash_host.h"
#include "core/sqlite_execute.h"

#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace core {

namespace {

std::mutex g_exitMutex;
DbExitAction g_exitAction;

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

DbFileState InspectDbFile(const QString& path)
{
    if (!FileExists(path))
        return DbFileState::Missing;
    SQLiteConnection db;
    if (!db.Open(path))
        return FileExists(path) ? DbFileState::Damaged : DbFileState::Missing; // not a database: set aside by Open
    SQLiteResultSet rs;
    int rc = ExecuteSql(db, QStringLiteral("SELECT * FROM pragma_quick_check"), rs);
    if (rc == 5 || rc == 6)
        return DbFileState::Sound; // in use by another writer: nothing to judge, nothing to touch
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1 || rs.row(0).value(0).toText() != QLatin1String("ok"))
        return DbFileState::Damaged;
    rc = ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), rs);
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1)
        return DbFileState::Damaged;
    return rs.row(0).value(0).toInt64() == 0 ? DbFileState::Empty : DbFileState::Sound;
}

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
    const int rc = ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table), rs);
    if (!IsSqlSuccess(rc) || rs.rowCount() < 1)
        return -1;
    return rs.row(0).value(0).toInt64();
}

QString QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

bool RunStatements(SQLiteConnection& db, const QStringList& statements)
{
    SQLiteResultSet rs;
    for (const QString& sql : statements) {
        if (!IsSqlSuccess(ExecuteSql(db, sql, rs)))
            return false;
    }
    return true;
}

bool RunInTransaction(SQLiteConnection& db, const std::function<bool()>& work)
{
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("BEGIN;"), rs)))
        return false;
    bool ok = false;
    try {
        ok = work();
    } catch (...) {
        ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
        throw;
    }
    if (ok && IsSqlSuccess(ExecuteSql(db, QStringLiteral("COMMIT;"), rs)))
        return true;
    ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
    return false;
}

bool MoveRowsAside(SQLiteConnection& db, const QString& table, const QString& where)
{
    if (!TableExists(db, table))
        return true;
    const QString filter = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    SQLiteResultSet rs;
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table) + filter;
    if (!IsSqlSuccess(ExecuteSql(db, count, rs)) || rs.rowCount() < 1)
        return false;
    if (rs.row(0).value(0).toInt64() == 0)
        return true;
    const QString aside = asideName(db, table, QStringLiteral("removed"));
    return RunStatements(db, {QStringLiteral("CREATE TABLE ") + QuoteIdentifier(aside) + QStringLiteral(" AS SELECT * FROM ") +
                                  QuoteIdentifier(table) + filter,
                              QStringLiteral("DELETE FROM ") + QuoteIdentifier(table) + filter});
}

bool SetTableAside(SQLiteConnection& db, const QString& table, const QString& tag)
{
    if (!TableExists(db, table))
        return true;
    QStringList statements;
    for (const QString& index : TableIndexes(db, table))
        statements.append(QStringLiteral("DROP INDEX ") + QuoteIdentifier(index) + ';');
    statements.append(QStringLiteral("ALTER TABLE ") + QuoteIdentifier(table) + QStringLiteral(" RENAME TO ") +
                      QuoteIdentifier(asideName(db, table, tag)));
    return RunStatements(db, statements);
}

void RenewTableKeepingRows(const QString& path, const QString& table, const QString& createSql)
{
    SQLiteConnection db;
    if (!FileExists(path) || !db.Open(path))
        return;
    if (CountRows(db, table) == 0)
        return;
    RunInTransaction(db, [&] {
        return SetTableAside(db, table, QStringLiteral("removed")) && RunStatements(db, {createSql});
    });
}

bool RunStoreRepair(const std::function<bool()>& check, const std::function<void()>& repair)
{
    constexpr int kMaxAttempts = 10;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (check())
            return true;
        repair();
    }
    ShowDbCreateFailedAndExit();
    return false;
}

void ShowDbCreateFailedAndExit()
{
    if (SplashHost* splash = splashHost())
        splash->HideSplashScreen();
    dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2").arg(LoadText(6555), LoadText(6556)),
                         {DialogButton{IDC_BASICDIALOG_OK, LoadText(3007)}});
    RunDbExitAction(0);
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
        action = g_exitAction;
    }
    if (action)
        action(exitCode);
    else
        std::exit(exitCode);
}

} // namespace core
