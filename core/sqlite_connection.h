// One open SQLite database file. A store opens one per operation and closes it again; the
// handle is closed at the latest when the connection object goes.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace core {

class SQLiteConnection {
public:
    SQLiteConnection();
    ~SQLiteConnection();
    SQLiteConnection(SQLiteConnection&&) noexcept;
    SQLiteConnection& operator=(SQLiteConnection&&) noexcept;
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Opens (or creates, user-only) the file; "file:" URIs are accepted. On failure sets
    // DbOpenFailedFlag and answers false; a file that is not a database is left as it is and
    // noted as damaged (its repair sets it aside).
    bool Open(const QString& path);
    void Close();

    bool isOpen() const { return m_handle != nullptr; }
    sqlite3* handle() const { return m_handle.get(); }
    QString path() const { return m_path; }

    // Set by ExecuteSql when a statement starts; the busy retry window runs from it.
    std::chrono::steady_clock::time_point startTick;

    // Prepared statements kept for reuse, keyed by their SQL text. A statement is taken out
    // while it runs and handed back once it has run without error, so the cache only ever
    // holds statements that are reset and have no bindings. Closing drops them all.
    sqlite3_stmt* TakeStatement(const QString& sql);
    void KeepStatement(const QString& sql, sqlite3_stmt* stmt);

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using CachedStatement = std::pair<QString, std::unique_ptr<sqlite3_stmt, Finalizer>>;

    std::unique_ptr<sqlite3, Closer> m_handle;
    QString m_path;
    // Declared after the handle, so the statements go first. Most recently used last.
    std::vector<CachedStatement> m_statements;
};

// True when a file or folder exists at the path.
bool FileExists(const QString& path);

} // namespace core
