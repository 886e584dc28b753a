// The conventions that every store function of the news store follows: opening RSS.db and
// RSSFile.db per call, running statements with the failure flags and status words, and
// transactions that roll back unless committed. Internal to news/ (and its tests).
#pragma once

#include "core/db_status.h"
#include "core/sqlite_connection.h"
#include "core/sqlite_execute.h"
#include "core/sqlite_result_set.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace news::store {

using core::DbFile;
using core::SQLiteConnection;
using core::SQLiteResultSet;
using core::SQLiteVariant;

// The schema under which RSSFile.db is attached to an RSS.db connection. The page statements
// name "NewsFile" unqualified, which SQLite finds in the attached file, so they run the same on
// RSSFile.db alone.
inline constexpr const char* kPagesSchema = "RSSFile";

// A failure inside a store function; its text is internal and shown nowhere.
struct Failure {
    QString text;
};
[[noreturn]] void Fail(const QString& text);
// A statement of several rows that stopped part-way with its transaction still open: the rows
// before the failed one are in, and only the caller's savepoint can take them back.
struct PartialBatch : Failure {};

// The first id of rows a shared transaction's statement inserted (core::InsertRowsInTransaction),
// or 0 when nothing of them was written. Throws Failure (after Check, with `word`) when the
// transaction ended, PartialBatch when the statement stopped part-way.
qint64 FirstRowIdOrFail(const core::RowsInsert& insert, DbFile word, const QString& failText);

// The forms of a one-row "INSERT INTO t(...) VALUES (...)" for 1 to `maxRows` rows, as
// "INSERT OR FAIL": no statement journal, for rows whose every value meets its column's
// constraint, so that a statement fails only by an error that ends the transaction. Index 0 is
// empty.
std::vector<QString> GroupInsertForms(const QString& oneRowInsert, int maxRows);

// Opens an existing store file. A missing file or a failed open sets DbOpenFailedFlag and the
// failed path and throws the given text (or, quietly, answers false).
void OpenOrFail(SQLiteConnection& db, const QString& path, const char* missingText, const char* openText);
bool OpenQuiet(SQLiteConnection& db, const QString& path);
// DbOpenFailedFlag and the failed path, for a file found missing before any open.
void NoteOpenFailure(const QString& path);

// Both RSS.db and RSSFile.db exist; otherwise the open-failure flag and the missing path
// (RSS.db first) are set.
bool BothFilesExist();

// Purges by age of more days than this purge nothing; nor do negative ages.
inline constexpr int kMaxPurgeDays = 25000;
inline bool PurgesNothingByAge(int days)
{
    return days < 0 || days > kMaxPurgeDays;
}

// Attaches RSSFile.db to an open RSS.db connection, so that rows and their pages change in one
// transaction. Must run outside a transaction. Missing or not opening: the flags, and the text
// thrown (or false).
void AttachPagesOrFail(SQLiteConnection& db, const char* missingText, const char* openText);
bool AttachPagesQuiet(SQLiteConnection& db);
bool HasPagesAttached(SQLiteConnection& db);

// Begins the refresh's shared transaction: RSS.db, with RSSFile.db and Watch.db attached
// where they exist, so that a channel's items, pages and watch copies commit together. False
// (nothing begun) when RSS.db cannot be had; the steps then commit one by one. Without
// `withWatch` Watch.db stays out (its copies are written beside, on a store worker).
inline constexpr const char* kWatchSchema = "Watch";
bool BeginSharedStores(core::SharedTransaction& tx, bool withWatch = true);
// Begins a shared transaction over Watch.db alone, for the copies a store worker writes.
bool BeginSharedWatchStore(core::SharedTransaction& tx);

// How a store file is opened: tests map a path to a "file:" URI ("?mode=ro") to make writes
// fail. nullptr restores the plain path.
using OpenPathMapper = std::function<QString(const QString& path)>;
void SetOpenPathMapper(OpenPathMapper mapper);

// A result code under the conventions: true for 0, 100 and 101. A fatal code sets
// DbFatalErrorFlag and LastDbErrorCode; any other failure sets the file's status word to -100.
bool NoteResult(int code, DbFile word);
// A fatal code only: sets the flags and answers true. Other codes answer false.
bool NoteFatal(int code);
// The same, throwing "DB Error!" or "SQL command run error:%d" on failure.
void Check(int code, DbFile word);

int Exec(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
         std::initializer_list<SQLiteVariant> params = {});
// Exec + Check.
void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
         std::initializer_list<SQLiteVariant> params = {}, DbFile word = DbFile::Rss);
// The first value of a query that must succeed (0 when it brings no row).
qint64 CountOf(SQLiteConnection& db, const QString& sql, std::initializer_list<SQLiteVariant> params = {},
               DbFile word = DbFile::Rss);

// "BEGIN;" at construction (throws when it fails); "ROLLBACK;" at destruction unless Commit
// succeeded. Commit throws when the COMMIT fails (and rolls back). Inside the thread's shared
// transaction (core::SharedTransaction) it is a savepoint: committed, its changes wait for the
// shared commit; rolled back, only its own go. Where the shared transaction's steps take no
// savepoint, rolling back spoils the whole shared transaction instead.
class Transaction {
public:
    explicit Transaction(SQLiteConnection& db, DbFile word = DbFile::Rss);
    // "BEGIN IMMEDIATE;": the write lock from the start, so no statement of the transaction
    // meets another writer (a statement of several rows then either writes them all, or fails
    // by an error that ends the transaction).
    struct Writing {};
    Transaction(SQLiteConnection& db, Writing, DbFile word = DbFile::Rss);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();
    // No throw: true when committed.
    bool TryCommit();

private:
    void begin(const QString& sql);

    SQLiteConnection& m_db;
    DbFile m_word;
    bool m_done = false;
    bool m_savepoint = false;
    // Inside a shared transaction whose steps take no savepoint: ending uncommitted after a
    // change spoils it (a step that changed nothing leaves it as it was).
    core::SharedTransaction* m_whole = nullptr;
    std::int64_t m_changesAtBegin = 0;
};

// Changes of the in-memory tree that wait until the database change has committed.
class TreeChanges {
public:
    void add(std::function<void()> change) { m_changes.push_back(std::move(change)); }
    void apply()
    {
        for (auto& c : m_changes)
            c();
        m_changes.clear();
    }

private:
    std::vector<std::function<void()>> m_changes;
};

// Column access by name, letter case ignored (the loaders spell some names differently).
class Columns {
public:
    explicit Columns(const SQLiteResultSet& rs);
    const SQLiteVariant& value(int row, const char* name) const;
    QString text(int row, const char* name) const { return value(row, name).toText(); }
    qint64 int64(int row, const char* name) const { return value(row, name).toInt64(); }
    int integer(int row, const char* name) const { return static_cast<int>(int64(row, name)); }

private:
    const SQLiteResultSet& m_rs;
    SQLiteVariant m_empty;
    mutable std::vector<std::pair<const char*, int>> m_cache; // name literal -> column

};

// A 64-bit time as the statements write it: unsigned decimal (a time before 1970 as 0).
QString TimeText(std::int64_t seconds);

} // namespace news::store
