// Running one SQL statement with bound parameters: queries fill a result set, busy and locked
// files are retried for three seconds, failures are logged to DBError.log.
#pragma once

#include "core/sqlite_connection.h"
#include "core/sqlite_result_set.h"
#include "core/sqlite_variant.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

struct sqlite3_stmt;

namespace core {

// How long a busy or locked statement is retried.
constexpr int kSqlRetryWindowMs = 3000;

// A parameter without a text form (an empty value) cannot be bound.
class SqlParameterError : public std::runtime_error {
public:
    explicit SqlParameterError(int index);
    int index() const { return m_index; }

private:
    int m_index;
};

// Runs one statement: the `count` parameters are bound in order to its "?" places (a byte
// array as a blob, everything else as UTF-16 text). A SELECT fills `result` anew; other
// statements leave it untouched. "BEGIN;" runs as "BEGIN IMMEDIATE;". Answers the SQLite
// result code of the last attempt (0, 100 and 101 are success). Throws SqlParameterError for an
// empty parameter.
int ExecuteSql(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result, int count = 0,
               const SQLiteVariant* params = nullptr);
int ExecuteSql(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result,
               const std::vector<SQLiteVariant>& params);

// One row of a running query, read in place; valid only while its reader runs.
class SQLiteRow {
public:
    explicit SQLiteRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    int columnCount() const;
    // The values a result set holds for columns declared "integer" and "text": an integer (a
    // text's leading integer, 0 for NULL), and a text ('' for NULL, never a null text).
    qint64 integer(int column) const;
    QString text(int column) const;
    // The same text's UTF-8 bytes in place, without a copy; valid until the next row.
    QByteArrayView utf8(int column) const;

private:
    sqlite3_stmt* m_stmt;
};

// Runs a query as ExecuteSql does (binding, busy retries, logging, the same answers), but hands
// each row to `read` instead of copying the rows into a result set. A retried attempt calls
// `restart` before its rows come, so the caller can drop the rows of the failed one.
int ExecuteSqlRows(SQLiteConnection& connection, const QString& sql, const std::vector<SQLiteVariant>& params,
                   const std::function<void()>& restart, const std::function<void(const SQLiteRow&)>& read);

// A value bound as it is, not in the text form ExecuteSql gives every parameter: a 64-bit
// integer, or UTF-8 text that the caller keeps until the statement has run (an empty or null
// view binds '', never NULL).
struct SqlValue {
    static SqlValue integer(qint64 value)
    {
        SqlValue v;
        v.isInteger = true;
        v.number = value;
        return v;
    }
    static SqlValue utf8(QByteArrayView text)
    {
        SqlValue v;
        v.text = text;
        return v;
    }
    bool isInteger = false;
    qint64 number = 0;
    QByteArrayView text;
};

// Runs an INSERT or UPDATE as ExecuteSql runs it (the connection's kept statement, busy and
// locked files retried, failures logged and noted), with its `count` values bound as they are.
// Into a column declared integer an integer stores what its decimal text stores, unconverted.
int ExecuteSqlValues(SQLiteConnection& connection, const QString& sql, int count, const SqlValue* values);
// Binds `count` values to a prepared statement's first parameters, as ExecuteSqlValues binds
// them (texts static: they must outlive the step). SQLITE_OK or the first bind's error.
int BindSqlValues(sqlite3_stmt* stmt, int count, const SqlValue* values);

// `head` followed by `rows` copies of `row`, comma-separated: one INSERT of several rows.
QString RowsInsertSql(const QString& head, const QString& row, int rows);

// An INSERT of `rows` rows run once on the connection's kept statement, in a transaction that
// holds the file's write lock (nothing can be busy, nothing else writes the file meanwhile),
// with no retry. A failure is logged and noted as any statement's (one that wrote nothing is
// only noted: the caller's run of its rows one by one logs it); what the caller does with it
// depends on how far it got.
struct RowsInsert {
    enum Outcome {
        Done,             // every row in; their ids follow `firstId`
        NothingWritten,   // not prepared or bound, or a single row failed with the transaction open
        TransactionEnded, // the failure ended the transaction (an I/O error, a full disk)
        StoppedPartWay,   // several rows, failed with the transaction open: some may be in
    };
    Outcome outcome = NothingWritten;
    qint64 firstId = 0;
    int code = 0; // the failed step's primary code
};
RowsInsert InsertRowsInTransaction(SQLiteConnection& connection, const QString& sql, int rows, int count,
                                   const SqlValue* values);

// The two workers of ExecuteSql, one attempt each: an INSERT/UPDATE (or any statement that is
// stepped once) and a query. They answer the step's code, or the prepare or bind error.
int ExecuteBoundStatement(SQLiteConnection& connection, const QString& sql, int count, const SQLiteVariant* params);
int ExecuteQuery(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result, int count,
                 const SQLiteVariant* params);

// What the layer does with a failed statement, for one run beside it (a kept statement stepped
// by hand, a transaction's own COMMIT): a failure code is logged to DBError.log and kept as the
// last error; damage and failed writes are noted for the user. Takes SQLite's message from the
// connection, so call it before anything else runs on it.
void ReportSqlFailure(SQLiteConnection& connection, int code, const QString& sql, bool write);

// The codes that the layer logs and that store functions treat as fatal.
bool IsSqlFailureCode(int code);
// 0, 100 and 101.
inline bool IsSqlSuccess(int code) { return code == 0 || code == 100 || code == 101; }

} // namespace core
