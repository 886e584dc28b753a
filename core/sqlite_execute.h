// Running one SQL statement with bound parameters: queries fill a result set, busy and locked
// files are retried for three seconds, failures are logged to DBError.log.
#pragma once

#include "core/sqlite_connection.h"
#include "core/sqlite_result_set.h"
#include "core/sqlite_variant.h"

#include <QString>

#include <stdexcept>
#include <vector>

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

// The two workers of ExecuteSql, one attempt each: an INSERT/UPDATE (or any statement that is
// stepped once) and a query. They answer the step's code, or the prepare or bind error.
int ExecuteBoundStatement(SQLiteConnection& connection, const QString& sql, int count, const SQLiteVariant* params);
int ExecuteQuery(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result, int count,
                 const SQLiteVariant* params);

// The codes that the layer logs and that store functions treat as fatal.
bool IsSqlFailureCode(int code);
// 0, 100 and 101.
inline bool IsSqlSuccess(int code) { return code == 0 || code == 100 || code == 101; }

} // namespace core
