// The access conventions that every library store operation shares: RPT.db and RPTFile.db
// opened per call, statements classified into success, fatal (DbFatalErrorFlag) and other
// failures (RptDbStatus -100), internal failure texts, and transactions that roll back unless
// committed. Internal to library/ (and its tests).
#pragma once

#include "core/db_status.h"
#include "core/sqlite_connection.h"
#include "core/sqlite_execute.h"
#include "core/sqlite_result_set.h"

#include <QString>

#include <functional>
#include <initializer_list>

namespace library::store {

using core::SQLiteConnection;
using core::SQLiteResultSet;
using core::SQLiteVariant;

// A failure inside a store operation; its text is internal and shown nowhere.
struct Failure {
    QString text;
};
[[noreturn]] void Fail(const QString& text);

QString RptDbFile();     // <library folder>/RPT.db
QString RptFileDbFile(); // <library folder>/RPTFile.db

// Missing file or failed open: DbOpenFailedFlag and LastDbErrorFile are set, then the text is
// thrown (OpenOrFail) or false answered (OpenQuiet).
void OpenOrFail(SQLiteConnection& db, const QString& path, const char* missingText, const char* openText);
bool OpenQuiet(SQLiteConnection& db, const QString& path);
void NoteOpenFailure(const QString& path);

// Tests map a path to a "file:" URI ("?mode=ro") so that writes fail; nullptr restores it.
using OpenPathMapper = std::function<QString(const QString& path)>;
void SetOpenPathMapper(OpenPathMapper mapper);

// Classifies a result code: true for 0, 100, 101; a fatal code sets DbFatalErrorFlag and
// LastDbErrorCode; any other code sets RptDbStatus to -100.
bool NoteResult(int code);
// A fatal code only: sets the flags and answers true. Other codes answer false.
bool NoteFatal(int code);

// The statement's code, unclassified ("result ignored").
int Exec(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
         std::initializer_list<SQLiteVariant> params = {});
// Classified: throws "DB Error!" or "SQL command run error:%d" on failure.
void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
         std::initializer_list<SQLiteVariant> params = {});
// Only fatal codes fail (throwing "DB Error!"); a query that failed otherwise brings no rows.
void RunFatalOnly(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
                  std::initializer_list<SQLiteVariant> params = {});
// The first value of the first row, 0 when there is none.
qint64 FirstValue(const SQLiteResultSet& rs);

// "BEGIN;" at construction (throws when it fails); "ROLLBACK;" at destruction unless
// committed.
class Transaction {
public:
    explicit Transaction(SQLiteConnection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // False (and rolled back) when the COMMIT fails.
    bool TryCommit();
    void Commit(); // throws when it fails

private:
    SQLiteConnection& m_db;
    bool m_done = false;
};

// Column access of a result set by name, letter case ignored.
class Columns {
public:
    explicit Columns(const SQLiteResultSet& rs) : m_rs(rs) {}
    SQLiteVariant value(int row, const char* name) const;
    QString text(int row, const char* name) const { return value(row, name).toText(); }
    qint64 int64(int row, const char* name) const { return value(row, name).toInt64(); }
    int integer(int row, const char* name) const { return static_cast<int>(int64(row, name)); }

private:
    const SQLiteResultSet& m_rs;
};

} // namespace library::store
