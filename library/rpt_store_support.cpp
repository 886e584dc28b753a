/*
 * Ties the news store's statement helpers to the library's database files and status word, so a
 * caller here need not name either.
 */
#include "library/rpt_store_support.h"

#include "core/db_files.h"

namespace library::store {

QString RptDbFile()
{
    return core::RptDbPath();
}

QString RptFileDbFile()
{
    return core::RptFileDbPath();
}

bool NoteResult(int code)
{
    return news::store::NoteResult(code, core::DbFile::Rpt);
}

void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, std::initializer_list<SQLiteVariant> params)
{
    news::store::Run(db, sql, rs, params, core::DbFile::Rpt);
}

void RunFatalOnly(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
                  std::initializer_list<SQLiteVariant> params)
{
    // The code goes to NoteFatal and not to NoteResult, so a non-fatal failure throws nothing; the
    // caller sees an empty set, which FirstValue reads as 0.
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

} // namespace library::store
