#include "library/rpt_store_support.h"

#include "core/db_files.h"

#include <sqlite3.h>

#include <mutex>
#include <vector>

namespace library::store {

namespace {

std::mutex g_mapperMutex;
OpenPathMapper g_mapper;

QString mappedPath(const QString& path)
{
    std::lock_guard lock(g_mapperMutex);
    return g_mapper ? g_mapper(path) : path;
}

} // namespace

void Fail(const QString& text)
{
    throw Failure{text};
}

QString RptDbFile()
{
    return core::RptDbPath();
}

QString RptFileDbFile()
{
    return core::RptFileDbPath();
}

void SetOpenPathMapper(OpenPathMapper mapper)
{
    std::lock_guard lock(g_mapperMutex);
    g_mapper = std::move(mapper);
}

void NoteOpenFailure(const QString& path)
{
    core::DbOpenFailedFlag().store(1);
    core::SetLastDbErrorFile(path);
}

bool OpenQuiet(SQLiteConnection& db, const QString& path)
{
    if (!core::FileExists(path) || !db.Open(mappedPath(path))) {
        NoteOpenFailure(path);
        return false;
    }
    return true;
}

void OpenOrFail(SQLiteConnection& db, const QString& path, const char* missingText, const char* openText)
{
    if (!core::FileExists(path)) {
        NoteOpenFailure(path);
        Fail(QString::fromLatin1(missingText));
    }
    if (!db.Open(mappedPath(path))) {
        NoteOpenFailure(path);
        Fail(QString::fromLatin1(openText));
    }
}

bool NoteFatal(int code)
{
    if (!core::IsSqlFailureCode(code))
        return false;
    core::DbFatalErrorFlag().store(1);
    core::LastDbErrorCode().store(code);
    return true;
}

bool NoteResult(int code)
{
    if (core::IsSqlSuccess(code))
        return true;
    if (!NoteFatal(code))
        core::DbStatusWord(core::DbFile::Rpt).store(core::DBSTATUS_STATEMENT_FAILED);
    return false;
}

int Exec(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, std::initializer_list<SQLiteVariant> params)
{
    const std::vector<SQLiteVariant> values(params);
    return core::ExecuteSql(db, sql, rs, values);
}

void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, std::initializer_list<SQLiteVariant> params)
{
    const int code = Exec(db, sql, rs, params);
    if (NoteResult(code))
        return;
    if (core::IsSqlFailureCode(code))
        Fail(QStringLiteral("DB Error!"));
    Fail(QStringLiteral("SQL command run error:%1").arg(code));
}

void RunFatalOnly(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
                  std::initializer_list<SQLiteVariant> params)
{
    const int code = Exec(db, sql, rs, params);
    if (NoteFatal(code))
        Fail(QStringLiteral("DB Error!"));
    if (!core::IsSqlSuccess(code))
        rs.Clear(); // a failed query brings no rows
}

qint64 FirstValue(const SQLiteResultSet& rs)
{
    if (rs.rowCount() == 0 || rs.columnCount() == 0)
        return 0;
    return rs.row(0).value(0).toInt64();
}

Transaction::Transaction(SQLiteConnection& db) : m_db(db)
{
    SQLiteResultSet rs;
    Run(m_db, QStringLiteral("BEGIN;"), rs);
}

Transaction::~Transaction()
{
    if (!m_done && m_db.handle() && !sqlite3_get_autocommit(m_db.handle())) {
        SQLiteResultSet rs;
        Exec(m_db, QStringLiteral("ROLLBACK;"), rs);
    }
}

bool Transaction::TryCommit()
{
    if (m_done)
        return true;
    SQLiteResultSet rs;
    if (!NoteResult(Exec(m_db, QStringLiteral("COMMIT;"), rs)))
        return false; // the destructor rolls back
    m_done = true;
    return true;
}

void Transaction::Commit()
{
    if (!TryCommit())
        Fail(QStringLiteral("commit failed"));
}

SQLiteVariant Columns::value(int row, const char* name) const
{
    if (row < 0 || row >= m_rs.rowCount())
        return {};
    const QStringList& names = m_rs.columnNames();
    const QLatin1String wanted(name);
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return m_rs.row(row).value(i);
    }
    return {};
}

} // namespace library::store
