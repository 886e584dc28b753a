#include "platform/compact_by_copy.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<CompactStepHook> g_stepHook{nullptr};

void reached(CompactStep step)
{
    if (const CompactStepHook hook = g_stepHook.load())
        hook(step);
}

struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// A regular file, not a link and with one name only: renaming over it must change nothing but
// its contents.
bool isPlainFile(const QByteArray& path, struct stat* st)
{
    return ::lstat(path.constData(), st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1;
}

// An SQLite file in rollback mode: the WAL of a file in WAL mode would outlive a rename and be
// read back into the new file.
bool isRollbackDatabase(const QByteArray& path)
{
    const Fd file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    unsigned char header[100];
    if (file.fd < 0 || ::pread(file.fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return false;
    return std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 1 && header[19] == 1;
}

// How many descriptors of this process are open on the file. Another connection of the process
// would keep the old file after the rename and write where no one reads.
int descriptorsOn(const struct stat& file)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/fd"), ::closedir);
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        if (::stat(link.constData(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

int exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

QByteArray journalMode(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(raw);
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
        return {};
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
}

int vacuumInto(sqlite3* db, const QByteArray& target)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM main INTO ?1", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStmt> stmt(raw);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_text(stmt.get(), 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt.get());
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// The copy gets the file's owner and permissions, then is flushed: SQLite does not sync the
// file VACUUM INTO writes.
bool takeOverAndSync(const QByteArray& copy, const struct stat& original)
{
    const Fd file(::open(copy.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return false;
    if ((st.st_uid != original.st_uid || st.st_gid != original.st_gid) &&
        ::fchown(file.fd, original.st_uid, original.st_gid) != 0)
        return false;
    if ((st.st_mode & 07777) != (original.st_mode & 07777) && ::fchmod(file.fd, original.st_mode & 07777) != 0)
        return false;
    return ::fsync(file.fd) == 0;
}

bool syncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

} // namespace

void SetCompactStepHook(CompactStepHook hook)
{
    g_stepHook.store(hook);
}

int CompactByCopy(sqlite3* db, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat before {};
    if (!isPlainFile(file, &before) || !isRollbackDatabase(file) || sqlite3_db_readonly(db, "main") != 0 ||
        descriptorsOn(before) != 1)
        return kCompactInPlace;

    // The lock is held until the connection closes: no other connection reads or writes the old
    // file from here on. Taking it rolls back a hot journal first.
    int rc = exec(db, "PRAGMA main.locking_mode = EXCLUSIVE");
    if (rc == SQLITE_OK)
        rc = exec(db, "BEGIN EXCLUSIVE");
    if (rc != SQLITE_OK)
        return rc;
    rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK)
        return rc;
    struct stat locked {};
    if (journalMode(db) == "wal" || !isPlainFile(file, &locked) || locked.st_ino != before.st_ino ||
        locked.st_dev != before.st_dev)
        return kCompactInPlace;

    // A copy left by an earlier cut is only a copy: the file it was made of is still whole.
    const QByteArray copy = file + ".compacting";
    ::unlink(copy.constData());
    rc = vacuumInto(db, copy);
    if (rc != SQLITE_OK) {
        ::unlink(copy.constData());
        return rc;
    }
    reached(CompactStep::CopyWritten);
    if (!takeOverAndSync(copy, locked)) {
        ::unlink(copy.constData());
        return SQLITE_IOERR_FSYNC;
    }
    reached(CompactStep::CopySynced);
    if (::rename(copy.constData(), file.constData()) != 0) {
        ::unlink(copy.constData());
        return SQLITE_IOERR;
    }
    reached(CompactStep::Replaced);
    // Either name is whole from here on; the folder's sync only makes the new one last.
    syncFolderOf(file);
    return SQLITE_OK;
}

} // namespace platform
