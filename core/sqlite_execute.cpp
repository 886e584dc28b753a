/*
 * Executes statements on a SQLiteConnection and answers with SQLite's primary result codes.
 * ExecuteSql and ExecuteSqlRows meet in executeWithRetries, which picks a path, runs one attempt
 * through a worker and repeats it while the file is busy or locked; ExecuteSqlValues has its own
 * loop of the same shape, and InsertRowsInTransaction makes a single attempt. The workers prepare
 * through Statement, bind, step, and let its destructor return or finalize the handle. SQLite's
 * message travels from noteError to reportFailure in the thread-local t_lastErrorMessage, so both
 * have to run on the same thread, with no clearing in between.
 */
#include "core/sqlite_execute.h"

#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/sqlite_error_log.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace core {

// Fills the private parts of a result set.
struct ResultSetFiller {
    // Leaves m_current as it is; setColumns resizes it once a query has a row to show.
    static void reset(SQLiteResultSet& rs)
    {
        rs.m_rows.clear();
        rs.m_columnNames.clear();
        rs.m_columnTypes.clear();
        rs.m_columnCount = 0;
        rs.m_rowCount = 0;
        rs.m_cursor = -1;
    }
    static void setColumns(SQLiteResultSet& rs, sqlite3_stmt* stmt)
    {
        const int n = sqlite3_column_count(stmt);
        rs.m_columnCount = n;
        for (int i = 0; i < n; ++i) {
            rs.m_columnNames.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
            // SQLite gives no declared type for an expression such as count(*). An empty string is
            // stored for it, so the types stay aligned with the names by index. Lower case lets
            // kindOf compare exactly.
            const char* type = sqlite3_column_decltype(stmt, i);
            rs.m_columnTypes.append(type ? QString::fromUtf8(type).toLower() : QString());
        }
        rs.m_current.SetSize(n);
    }
    static std::vector<CSQLiteRecord>& rows(SQLiteResultSet& rs) { return rs.m_rows; }
    static const QStringList& types(const SQLiteResultSet& rs) { return rs.m_columnTypes; }
    static void finish(SQLiteResultSet& rs) { rs.m_rowCount = static_cast<int>(rs.m_rows.size()); }
    // Relies on finish having set m_rowCount. Without rows the cursor stays at the -1 that reset
    // gave it.
    static void putCursorOnFirst(SQLiteResultSet& rs)
    {
        if (rs.m_rowCount > 0) {
            rs.m_cursor = 0;
            rs.m_current.CopyFrom(rs.m_rows.front());
        }
    }
};

SqlParameterError::SqlParameterError(int index)
    : std::runtime_error("SQL parameter has no text form"), m_index(index)
{
}

bool IsSqlFailureCode(int code)
{
    // Compares primary codes, so callers mask with 0xff first: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR. Busy, locked, constraint and cannot-open codes are not in the
    // list, so reportFailure neither logs them nor keeps them as the last error.
    switch (code) {
    case SQLITE_ERROR: case SQLITE_PERM: case SQLITE_NOMEM: case SQLITE_READONLY:
    case SQLITE_IOERR: case SQLITE_CORRUPT: case SQLITE_NOTFOUND: case SQLITE_FULL:
    case SQLITE_PROTOCOL: case SQLITE_MISMATCH: case SQLITE_MISUSE: case SQLITE_AUTH:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

namespace {

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The error text of the last failed call, kept until the entry is logged (later calls on the
// connection overwrite SQLite's own).
thread_local QString t_lastErrorMessage;

void noteError(sqlite3* db)
{
    const void* msg = sqlite3_errmsg16(db);
    t_lastErrorMessage = msg ? QString::fromUtf16(static_cast<const char16_t*>(msg)) : QString();
}

// A statement taken from the connection's cache, or prepared for this run. It goes back to the
// cache only when its run ended without error; any other end (an error, a busy file, a schema
// that SQLite could not follow, an exception) finalizes it, so a retry prepares it anew.
class Statement {
public:
    Statement(SQLiteConnection& connection, const QString& sql, bool cached)
        : m_connection(connection), m_sql(sql), m_cached(cached)
    {
    }
    ~Statement()
    {
        // release() hands ownership to the connection. In every other case m_stmt's deleter
        // finalizes the handle.
        if (m_keep && m_stmt)
            m_connection.KeepStatement(m_sql, m_stmt.release());
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepare()
    {
        if (m_cached)
            m_stmt.reset(m_connection.TakeStatement(m_sql));
        if (m_stmt)
            return SQLITE_OK;
        sqlite3* db = m_connection.handle();
        sqlite3_stmt* raw = nullptr;
        // The persistent flag tells SQLite that the statement will be held for long, so it avoids
        // spending its small lookaside memory on it.
        const unsigned flags = m_cached ? SQLITE_PREPARE_PERSISTENT : 0;
        // The length is in bytes, not units: "SELECT 1" has 8 units, so 16 is passed. The tail
        // pointer is null, so only the first statement of the text is compiled and whatever
        // follows it is ignored.
        const int rc = sqlite3_prepare16_v3(db, m_sql.utf16(), static_cast<int>(m_sql.size() * sizeof(char16_t)), flags,
                                            &raw, nullptr);
        m_stmt.reset(raw);
        if (rc != SQLITE_OK) {
            noteError(db);
            m_stmt.reset();
        }
        return rc & 0xff;
    }
    sqlite3_stmt* get() const { return m_stmt.get(); }
    void drop() { m_stmt.reset(); }
    // The run ended with this step code.
    void finished(int rc) { m_keep = m_cached && (rc == SQLITE_ROW || rc == SQLITE_DONE); }

private:
    SQLiteConnection& m_connection;
    // A reference, not a copy: the caller's string must outlive this object, because the
    // destructor still passes it to KeepStatement.
    const QString& m_sql;
    const bool m_cached;
    bool m_keep = false;
    StmtPtr m_stmt;
};

// Prepares the statement and binds every parameter. The bound texts live in `texts`, which the
// caller keeps until the statement is reset or finalized.
int prepareAndBind(sqlite3* db, Statement& stmt, int count, const SQLiteVariant* params, std::vector<QByteArray>& texts)
{
    int rc = stmt.prepare();
    if (rc != SQLITE_OK)
        return rc;
    if (!stmt.get())
        return SQLITE_OK; // an empty statement (only blanks or a comment)
    texts.clear();
    texts.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        const SQLiteVariant& p = params[i];
        // The thrown index counts from 0, while the bind calls count from 1: the third "?" is
        // index 2 here and place 3 for SQLite.
        if (p.isEmpty()) {
            stmt.drop();
            throw SqlParameterError(i);
        }
        if (p.isBlob()) {
            const QByteArray bytes = p.toBlob();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `bytes` ends with
            // this block. The texts below are bound as static instead, since `texts` outlives the
            // step.
            rc = sqlite3_bind_blob64(stmt.get(), i + 1, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                     SQLITE_TRANSIENT);
        } else {
            // Bound as UTF-8, the files' encoding: SQLite would otherwise convert each UTF-16
            // text itself, unit by unit, at a cost that shows in a refresh's inserts.
            texts.push_back(p.toText().toUtf8());
            const QByteArray& t = texts.back();
            // An empty text stays text (''), never NULL: NOT NULL columns accept it.
            rc = sqlite3_bind_text(stmt.get(), i + 1, t.isNull() ? "" : t.constData(), static_cast<int>(t.size()),
                                   SQLITE_STATIC);
        }
        // More parameters than "?" places end here with SQLITE_RANGE. Fewer raise no error: SQLite
        // reads a place without a bound value as NULL.
        if (rc != SQLITE_OK) {
            noteError(db);
            stmt.drop();
            return rc & 0xff;
        }
    }
    return SQLITE_OK;
}

enum class ColumnKind { Integer, Blob, Text };

// Expects the lower-case form from setColumns and matches whole names only. "INTEGER" arrives as
// "integer" and is read as a number, while "int" or "varchar(20)" is read as text.
ColumnKind kindOf(const QString& declared)
{
    if (declared == QLatin1String("integer"))
        return ColumnKind::Integer;
    if (declared == QLatin1String("blob"))
        return ColumnKind::Blob;
    return ColumnKind::Text; // "text", "date", any other type and expressions
}

qint64 readInteger(sqlite3_stmt* stmt, int i);

SQLiteVariant readColumn(sqlite3_stmt* stmt, int i, ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return SQLiteVariant(readInteger(stmt, i));
    case ColumnKind::Blob: {
        const void* bytes = sqlite3_column_blob(stmt, i);
        const int n = sqlite3_column_bytes(stmt, i);
        // A NULL and a blob of no bytes both come out as an empty byte array.
        return SQLiteVariant::fromBlob(bytes && n > 0 ? QByteArray(static_cast<const char*>(bytes), n) : QByteArray());
    }
    case ColumnKind::Text:
        break;
    }
    // The length is asked for after the text, because sqlite3_column_text may convert the value
    // and the count must be that of the UTF-8 form. A NULL becomes an empty string that is not a
    // null QString.
    const unsigned char* text = sqlite3_column_text(stmt, i);
    const int n = sqlite3_column_bytes(stmt, i);
    return SQLiteVariant(text ? QString::fromUtf8(reinterpret_cast<const char*>(text), n) : QString(""));
}

// The integer rule of readColumn, without the intermediate value.
qint64 readInteger(sqlite3_stmt* stmt, int i)
{
    // A value of another storage class goes through its text, and strtoll stops at the first
    // character that is no digit: "42abc" gives 42, the real 3.9 gives 3, "abc" and NULL give 0.
    // Numbers beyond 64 bits end at the nearest limit.
    if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER)
        return static_cast<qint64>(sqlite3_column_int64(stmt, i));
    const unsigned char* text = sqlite3_column_text(stmt, i);
    return static_cast<qint64>(text ? std::strtoll(reinterpret_cast<const char*>(text), nullptr, 10) : 0);
}

int runTransactionStatement(sqlite3* db, const QString& sql, bool isBegin)
{
    // IMMEDIATE takes the write lock at once. A busy file then shows at BEGIN, where the retry
    // loop can simply repeat the statement, and not at a later write inside the transaction.
    const QByteArray text = isBegin ? QByteArray("BEGIN IMMEDIATE;") : sql.toUtf8();
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        noteError(db);
    return rc & 0xff;
}

// Whether the text up to the first space after any leading spaces is `word`, letter case
// ignored (without copying the statement).
bool firstWordIs(const QString& sql, QLatin1String word)
{
    // Only spaces are skipped and only a space or the end closes the word. "  insert into t"
    // matches INSERT; "INSERTED", or INSERT followed by a line break, does not. "COMMIT" without
    // its semicolon does not match "COMMIT;".
    qsizetype start = 0;
    while (start < sql.size() && sql.at(start) == QLatin1Char(' '))
        ++start;
    const QStringView rest = QStringView(sql).mid(start);
    const qsizetype n = word.size();
    return rest.size() >= n && rest.left(n).compare(word, Qt::CaseInsensitive) == 0 &&
           (rest.size() == n || rest.at(n) == QLatin1Char(' '));
}

// A failed statement: a failure code is logged and kept as the last error; damage and failed
// writes are also told to the user, not only logged.
void reportFailure(SQLiteConnection& connection, int code, const QString& sql, int count, const SQLiteVariant* params,
                   bool write)
{
    if (IsSqlFailureCode(code)) {
        SetLastDbErrorFile(connection.path());
        LastDbErrorCode().store(code);
        AppendDbErrorLog(connection.path(), code, t_lastErrorMessage, sql, count, params);
    }
    // Runs for codes outside the logged list as well, such as SQLITE_CONSTRAINT. `write` tells
    // whether the statement was one that changes the file.
    NoteDbFault(connection.path(), code, write);
}

// The same for values bound as they are: the log names each by its kind only.
void reportValuesFailure(SQLiteConnection& connection, int code, const QString& sql, int count, const SqlValue* values)
{
    // Texts are replaced by a null string, so their contents do not travel into the logging path.
    // Integers keep their number, but LoggedParameterText turns it into its kind.
    std::vector<SQLiteVariant> kinds;
    kinds.reserve(std::size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        kinds.push_back(values[i].isInteger ? SQLiteVariant(values[i].number) : SQLiteVariant(QString()));
    reportFailure(connection, code, sql, count, kinds.data(), true);
}

void retryPause()
{
    NoteLockWait();
    // The random wait of 5 to 40 ms keeps several waiting threads or processes from trying again
    // in step. One generator per thread needs no lock.
    thread_local std::minstd_rand rng{std::random_device{}()};
    std::uniform_int_distribution<int> ms(5, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
}

} // namespace

namespace {

// One step of a bound statement: a failed one is noted, and the statement goes back to the
// cache only after a clean run.
int stepOnce(sqlite3* db, Statement& stmt)
{
    // One step completes a statement that gives no rows. If it does give rows, only the first is
    // reached, its values are not read, and SQLITE_ROW still counts as a clean run.
    const int rc = sqlite3_step(stmt.get()) & 0xff;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        noteError(db);
    stmt.finished(rc);
    return rc;
}

int runBound(SQLiteConnection& connection, const QString& sql, int count, const SQLiteVariant* params, bool cached)
{
    sqlite3* db = connection.handle();
    // A connection without a handle answers SQLITE_CANTOPEN. The retry loop does not repeat that
    // code, and it is not a logged one, but it still reaches NoteDbFault.
    if (!db)
        return SQLITE_CANTOPEN;
    // Declared before `stmt`, so it is destroyed after it. The statement holds plain pointers into
    // these buffers until its destructor gives it back or finalizes it.
    std::vector<QByteArray> texts;
    Statement stmt(connection, sql, cached);
    int rc = prepareAndBind(db, stmt, count, params, texts);
    if (rc != SQLITE_OK || !stmt.get())
        return rc;
    return stepOnce(db, stmt);
}

} // namespace

int ExecuteBoundStatement(SQLiteConnection& connection, const QString& sql, int count, const SQLiteVariant* params)
{
    return runBound(connection, sql, count, params, true);
}

int ExecuteQuery(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result, int count,
                 const SQLiteVariant* params)
{
    sqlite3* db = connection.handle();
    if (!db)
        return SQLITE_CANTOPEN;
    std::vector<QByteArray> texts;
    Statement stmt(connection, sql, true);
    int rc = prepareAndBind(db, stmt, count, params, texts);
    if (rc != SQLITE_OK || !stmt.get())
        return rc;
    rc = sqlite3_step(stmt.get()) & 0xff;
    // No row at all: the set is emptied together with its column names, so its column count is 0
    // after a query that found nothing.
    if (rc == SQLITE_DONE) {
        ResultSetFiller::reset(result);
        stmt.finished(rc);
        return rc;
    }
    // A failure on the very first step returns before the reset, so `result` keeps what it held
    // before the call.
    if (rc != SQLITE_ROW) {
        noteError(db);
        return rc;
    }
    // The set holds the answer of this query only, also after a retry.
    ResultSetFiller::reset(result);
    ResultSetFiller::setColumns(result, stmt.get());
    // Column kinds are worked out once per query, which spares a string comparison for each cell
    // of each row.
    std::vector<ColumnKind> kinds;
    for (const QString& type : ResultSetFiller::types(result))
        kinds.push_back(kindOf(type));
    std::vector<CSQLiteRecord>& rows = ResultSetFiller::rows(result);
    const int n = static_cast<int>(kinds.size());
    while (rc == SQLITE_ROW) {
        CSQLiteRecord row;
        row.SetSize(n);
        for (int i = 0; i < n; ++i)
            row.value(i) = readColumn(stmt.get(), i, kinds[std::size_t(i)]);
        rows.push_back(std::move(row));
        rc = sqlite3_step(stmt.get()) & 0xff;
    }
    // An error part way leaves the rows read so far in the set, and finish counts them. The cursor
    // stays at -1: executeWithRetries moves it to the first row only after SQLITE_DONE.
    if (rc != SQLITE_DONE)
        noteError(db);
    stmt.finished(rc);
    ResultSetFiller::finish(result);
    return rc;
}

namespace {

int queryRows(SQLiteConnection& connection, const QString& sql, int count, const SQLiteVariant* params,
              const std::function<void(const SQLiteRow&)>& read)
{
    sqlite3* db = connection.handle();
    if (!db)
        return SQLITE_CANTOPEN;
    std::vector<QByteArray> texts;
    Statement stmt(connection, sql, true);
    int rc = prepareAndBind(db, stmt, count, params, texts);
    if (rc != SQLITE_OK || !stmt.get())
        return rc;
    // Wraps the statement and copies nothing, so this one object shows the new row after each
    // step.
    const SQLiteRow row(stmt.get());
    while ((rc = sqlite3_step(stmt.get()) & 0xff) == SQLITE_ROW) {
        // Without a reader the query still steps through to its end. If the reader throws,
        // stmt.finished has not run, and the statement is finalized instead of being kept.
        if (read)
            read(row);
    }
    if (rc != SQLITE_DONE)
        noteError(db);
    stmt.finished(rc);
    return rc;
}

} // namespace

int SQLiteRow::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

qint64 SQLiteRow::integer(int column) const
{
    return readInteger(m_stmt, column);
}

QString SQLiteRow::text(int column) const
{
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text), n) : QString("");
}

QByteArrayView SQLiteRow::utf8(int column) const
{
    // Read before the length for the same reason as in readColumn: the byte count must belong to
    // the UTF-8 form.
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return text ? QByteArrayView(reinterpret_cast<const char*>(text), n) : QByteArrayView("", 0);
}

namespace {

enum class Path { Bound, Query, Rows, Transaction, Other };

int executeWithRetries(SQLiteConnection& connection, const QString& sql, SQLiteResultSet* result, int count,
                       const SQLiteVariant* params, const std::function<void()>* restart,
                       const std::function<void(const SQLiteRow&)>* read);

} // namespace

int ExecuteSqlRows(SQLiteConnection& connection, const QString& sql, const std::vector<SQLiteVariant>& params,
                   const std::function<void()>& restart, const std::function<void(const SQLiteRow&)>& read)
{
    return executeWithRetries(connection, sql, nullptr, static_cast<int>(params.size()), params.data(), &restart, &read);
}

int ExecuteSql(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result, int count,
               const SQLiteVariant* params)
{
    return executeWithRetries(connection, sql, &result, count, params, nullptr, nullptr);
}

namespace {

int executeWithRetries(SQLiteConnection& connection, const QString& sql, SQLiteResultSet* resultSet, int count,
                       const SQLiteVariant* params, const std::function<void()>* restart,
                       const std::function<void(const SQLiteRow&)>* read)
{
    // A negative count or a missing array means no parameters, so the workers never index a null
    // pointer.
    if (count < 0 || !params)
        count = 0;
    // The window's start is kept on the connection, so a statement run on the same connection from
    // inside `read` starts it anew.
    connection.startTick = std::chrono::steady_clock::now();
    const bool isBegin = firstWordIs(sql, QLatin1String("BEGIN;"));
    Path path = Path::Other;
    if (read)
        path = Path::Rows;
    else if (firstWordIs(sql, QLatin1String("INSERT")) || firstWordIs(sql, QLatin1String("UPDATE")))
        path = Path::Bound;
    else if (firstWordIs(sql, QLatin1String("SELECT")))
        path = Path::Query;
    else if (isBegin || firstWordIs(sql, QLatin1String("COMMIT;")) || firstWordIs(sql, QLatin1String("ROLLBACK;")))
        path = Path::Transaction;

    int code = 0;
    bool retry = false;
    for (;;) {
        // Checked before each attempt, not during one. An attempt begun at 2990 ms still runs in
        // full; if it is busy, the next check finds the window over and returns that busy code,
        // without a call to reportFailure.
        if (std::chrono::steady_clock::now() - connection.startTick >= std::chrono::milliseconds(kSqlRetryWindowMs))
            return code;
        t_lastErrorMessage.clear();
        switch (path) {
        case Path::Rows:
            // `restart` is called only before a repeated attempt, so the caller has to start with
            // empty storage of its own.
            if (retry && restart && *restart)
                (*restart)();
            code = queryRows(connection, sql, count, params, *read);
            break;
        case Path::Query: {
            SQLiteResultSet& result = *resultSet;
            code = ExecuteQuery(connection, sql, result, count, params);
            if (code == SQLITE_DONE)
                ResultSetFiller::putCursorOnFirst(result);
            break;
        }
        case Path::Transaction:
            code = connection.handle() ? runTransactionStatement(connection.handle(), sql, isBegin)
                                       : SQLITE_CANTOPEN;
            break;
        case Path::Bound:
            code = ExecuteBoundStatement(connection, sql, count, params);
            break;
        case Path::Other:
            // Every path binds its parameters: a DELETE with "?" places must match its values.
            // Schema and pragma statements run once: they are not worth a cache place.
            code = runBound(connection, sql, count, params, false);
            break;
        }
        if (IsSqlSuccess(code))
            return code;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // A busy wait records which file was concerned, except on the Other path. The last
            // error code is left as it was.
            if (path != Path::Other)
                SetLastDbErrorFile(connection.path());
            retryPause();
            retry = true;
            continue;
        }
        reportFailure(connection, code, sql, count, params, path != Path::Query && path != Path::Rows);
        return code;
    }
}

} // namespace

int ExecuteSql(SQLiteConnection& connection, const QString& sql, SQLiteResultSet& result,
               const std::vector<SQLiteVariant>& params)
{
    return ExecuteSql(connection, sql, result, static_cast<int>(params.size()), params.data());
}

namespace {

int runValues(SQLiteConnection& connection, const QString& sql, int count, const SqlValue* values)
{
    sqlite3* db = connection.handle();
    if (!db)
        return SQLITE_CANTOPEN;
    // No buffers are kept here, unlike runBound: the bound texts point straight into the caller's
    // memory.
    Statement stmt(connection, sql, true);
    int rc = stmt.prepare();
    if (rc != SQLITE_OK || !stmt.get())
        return rc;
    rc = BindSqlValues(stmt.get(), count, values);
    if (rc != SQLITE_OK) {
        noteError(db);
        stmt.drop();
        return rc & 0xff;
    }
    return stepOnce(db, stmt);
}

} // namespace

int BindSqlValues(sqlite3_stmt* stmt, int count, const SqlValue* values)
{
    int rc = SQLITE_OK;
    for (int i = 0; i < count && rc == SQLITE_OK; ++i) {
        const SqlValue& v = values[i];
        rc = v.isInteger ? sqlite3_bind_int64(stmt, i + 1, v.number)
                         : sqlite3_bind_text(stmt, i + 1, v.text.data() ? v.text.data() : "",
                                             static_cast<int>(v.text.size()), SQLITE_STATIC);
    }
    return rc;
}

QString RowsInsertSql(const QString& head, const QString& row, int rows)
{
    // With head "INSERT INTO t(a) VALUES ", row "(?)" and 3 rows the text is "INSERT INTO t(a)
    // VALUES (?), (?), (?)". The head brings its own closing space, and 0 rows give the head
    // alone.
    QString sql = head;
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            sql += QStringLiteral(", ");
        sql += row;
    }
    return sql;
}

RowsInsert InsertRowsInTransaction(SQLiteConnection& connection, const QString& sql, int rows, int count,
                                   const SqlValue* values)
{
    RowsInsert result;
    sqlite3* handle = connection.handle();
    // A raw handle with no Statement around it: each way out below has to finalize it or give it
    // to KeepStatement. When preparing or binding fails, the outcome stays NothingWritten with
    // code 0, and this function reports nothing.
    sqlite3_stmt* stmt = connection.TakeOrPrepareStatement(sql);
    if (!stmt)
        return result;
    if (BindSqlValues(stmt, count, values) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return result;
    }
    const int rc = sqlite3_step(stmt);
    // One statement gives its rows consecutive ids.
    if (rc == SQLITE_DONE && sqlite3_changes(handle) == rows) {
        // The change count matters as much as the code. If a conflict clause skipped a row, the
        // ids could not be counted back from the last one.
        result.outcome = RowsInsert::Done;
        // With 5 rows and a last id of 107 the first is 107 - 5 + 1 = 103, so the rows have ids
        // 103 to 107.
        result.firstId = sqlite3_last_insert_rowid(handle) - rows + 1;
        connection.KeepStatement(sql, stmt); // reset and unbound there
        return result;
    }
    t_lastErrorMessage.clear();
    // The message is fetched before sqlite3_finalize, which is itself another call on the
    // connection.
    if (rc != SQLITE_DONE)
        noteError(handle);
    sqlite3_finalize(stmt);
    result.code = rc & 0xff;
    // SQLite rolls the transaction back by itself on some errors. Autocommit being on again is the
    // sign that it is gone, together with the earlier work in it. A single row that fails with the
    // transaction still open keeps the default NothingWritten.
    if (sqlite3_get_autocommit(handle))
        result.outcome = RowsInsert::TransactionEnded;
    else if (rows > 1)
        result.outcome = RowsInsert::StoppedPartWay;
    if (result.outcome != RowsInsert::NothingWritten)
        reportValuesFailure(connection, result.code, sql, count, values);
    else
        NoteDbFault(connection.path(), result.code, true); // the caller's row-by-row run logs it
    return result;
}

void ReportSqlFailure(SQLiteConnection& connection, int code, const QString& sql, bool write)
{
    if (IsSqlSuccess(code & 0xff))
        return;
    t_lastErrorMessage.clear();
    if (connection.handle())
        noteError(connection.handle());
    // The caller's values are not known here, so the entry shows a parameter count of 0.
    reportFailure(connection, code & 0xff, sql, 0, nullptr, write);
}

int ExecuteSqlValues(SQLiteConnection& connection, const QString& sql, int count, const SqlValue* values)
{
    if (count < 0 || !values)
        count = 0;
    connection.startTick = std::chrono::steady_clock::now();
    int code = 0;
    for (;;) {
        if (std::chrono::steady_clock::now() - connection.startTick >= std::chrono::milliseconds(kSqlRetryWindowMs))
            return code;
        t_lastErrorMessage.clear();
        // Each attempt binds again, since a busy statement was finalized and not kept. The
        // caller's texts therefore have to stay in place until this function returns, not just for
        // the first step.
        code = runValues(connection, sql, count, values);
        if (IsSqlSuccess(code))
            return code;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            SetLastDbErrorFile(connection.path());
            retryPause();
            continue;
        }
        reportValuesFailure(connection, code, sql, count, values);
        return code;
    }
}

} // namespace core
