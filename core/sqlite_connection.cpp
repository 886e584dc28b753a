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

SQLiteConnection::SQLiteConnection() = default;
SQLiteConnection::~SQLiteConnection() = default;
SQLiteConnection::SQLiteConnection(SQLiteConnection&&) noexcept = default;
SQLiteConnection& SQLiteConnection::operator=(SQLiteConnection&&) noexcept = default;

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
    m_handle.reset();
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace core
