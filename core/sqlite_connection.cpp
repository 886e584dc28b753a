#include "core/sqlite_connection.h"

#include "core/db_damage.h"
#include "core/db_status.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace core {

void SQLiteConnection::Closer::operator()(sqlite3* db) const
{
    // close_v2 defers the close until stray statements are finalized, so it cannot fail.
    sqlite3_close_v2(db);
}

void SQLiteConnection::Finalizer::operator()(sqlite3_stmt* stmt) const
{
    sqlite3_finalize(stmt);
}

namespace {

// A refresh uses a handful of statements per connection; formatted one-off texts only pass through.
constexpr std::size_t kStatementCacheSize = 16;

} // namespace

SQLiteConnection::SQLiteConnection() = default;

SQLiteConnection::~SQLiteConnection()
{
    Close();
}

SQLiteConnection::SQLiteConnection(SQLiteConnection&&) noexcept = default;

SQLiteConnection& SQLiteConnection::operator=(SQLiteConnection&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = std::move(other.m_handle);
        m_path = std::move(other.m_path);
        m_statements = std::move(other.m_statements);
        other.m_statements.clear();
        startTick = other.startTick;
    }
    return *this;
}

bool SQLiteConnection::Open(const QString& path)
{
    Close();
    const bool isUri = path.startsWith(QLatin1String("file:"));
    const bool existed = isUri || QFileInfo::exists(path);
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc == SQLITE_OK && db) {
        // SQLite reads the header only on first use: read it now, so that a file that is not a
        // database is known at the open, as callers expect.
        // Other answers (busy, corrupt pages) are left to the statements that follow.
        if ((sqlite3_exec(db.get(), "PRAGMA schema_version;", nullptr, nullptr, nullptr) & 0xff) == SQLITE_NOTADB)
            rc = SQLITE_NOTADB;
    }
    if (rc != SQLITE_OK || !db) {
        db.reset();
        DbOpenFailedFlag().store(1);
        // The file stays where it is: its repair sets it aside once the user has been asked.
        if ((rc & 0xff) == SQLITE_NOTADB && !isUri)
            NoteDbFault(path, SQLITE_NOTADB, false);
        return false;
    }
    if (!existed)
        platform::makeFilePrivate(path);
    m_handle = std::move(db);
    m_path = path;
    return true;
}

void SQLiteConnection::Close()
{
    m_statements.clear();
    m_handle.reset();
}

sqlite3_stmt* SQLiteConnection::TakeStatement(const QString& sql)
{
    for (auto it = m_statements.rbegin(); it != m_statements.rend(); ++it) {
        if (it->first == sql) {
            sqlite3_stmt* stmt = it->second.release();
            m_statements.erase(std::next(it).base());
            return stmt;
        }
    }
    return nullptr;
}

void SQLiteConnection::KeepStatement(const QString& sql, sqlite3_stmt* stmt)
{
    std::unique_ptr<sqlite3_stmt, Finalizer> owned(stmt);
    if (!owned || !m_handle || sqlite3_db_handle(stmt) != m_handle.get())
        return;
    // No statement waits in the cache mid-step or pointing at its caller's bound texts.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A nested run of the same text prepared its own copy: keep one.
    if (sqlite3_stmt* older = TakeStatement(sql))
        sqlite3_finalize(older);
    if (m_statements.size() >= kStatementCacheSize)
        m_statements.erase(m_statements.begin());
    m_statements.emplace_back(sql, std::move(owned));
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace core
