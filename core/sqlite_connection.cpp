#include "core/sqlite_connection.h"

#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>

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

// A refresh uses a few dozen statements on its shared connection; formatted one-off texts only pass through.
constexpr std::size_t kStatementCacheSize = 32;

// The store files a thread works on: RSS.db, RSSFile.db, Watch.db and the like.
constexpr std::size_t kKeptConnections = 8;

std::atomic<unsigned> g_keptGeneration{0};

// The page cache of a shared transaction's files (negative: KiB), and SQLite's default. A
// refresh window on a store of a million items dirties pages all over its indexes: with a larger
// cache they all stayed in memory until the commit, the whole process's largest use of memory.
// Beyond this a window spills its pages early, each spill at the cost of one more sync of its
// journal; a 600-feed refresh at start into an empty store took as long with 6 as with 64 MiB.
constexpr int kSharedCacheKiB = -6144;
constexpr int kDefaultCacheKiB = -2000;

// SQLite counts every allocation under one process-wide lock for sqlite3_memory_used (which
// nothing here reads): the database thread and a store worker beside it would take turns on it
// for every row they write. Set before the library starts (its first use starts it).
const bool g_noMemoryCounts = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();

bool statFile(const QString& path, dev_t& device, ino_t& inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// Attached files, by schema name (main and temp are not attached).
QList<QByteArray> attachedSchemas(sqlite3* db)
{
    QList<QByteArray> names;
    for (int i = 2; const char* name = sqlite3_db_name(db, i); ++i)
        names.append(QByteArray(name));
    return names;
}

int statementCount(sqlite3* db)
{
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        ++n;
    return n;
}

} // namespace

// The kept connections of one thread, most recently kept last.
struct KeptPool {
    unsigned generation = g_keptGeneration.load();
    std::deque<SQLiteConnection::KeptHandle> connections;
};

namespace {

thread_local std::unique_ptr<KeptPool> t_pool;
thread_local SharedTransaction* t_shared = nullptr;

// Every commit of every store waits for the disk: a power cut or a system crash loses no
// commit that was reported. In the rollback journal, FULL also syncs the journal's header
// before the file is changed. (A write-ahead log with NORMAL would sync only at checkpoints,
// but it makes no transaction atomic across attached files, which RSS.db with RSSFile.db and
// Watch.db attached needs: rows, pages and watch copies commit together or not at all.) The
// cost is kept down by committing less often (SharedTransaction), never by skipping the sync.
// A connection whose rollback journal is deleted at each commit asks for EXTRA: the commit's
// durable point is then the journal's deletion, which stays undone on the disk until its folder
// is synced, and a power cut just after a reported commit would roll it back at the next open.
// With a persistent journal (keepJournalFile) the zeroed header's sync is that point: FULL.
void syncEveryCommit(sqlite3* db, bool journalDeleted)
{
    sqlite3_exec(db, journalDeleted ? "PRAGMA synchronous=EXTRA;" : "PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
}

// A connection that stays open (the database thread's) commits often, a small transaction at a
// time: its rollback journal is kept between them with a zeroed header (which no open takes for
// a transaction to roll back) instead of being made and deleted each time, which costs the file
// system more than the commit's own writes. A crash mid-commit leaves a full journal, rolled
// back at the next open as always. A large transaction's journal is cut back afterwards.
bool keepJournalFile(sqlite3* db, const QByteArray& schema = "main")
{
    const QByteArray sql = "PRAGMA \"" + schema + "\".journal_mode=PERSIST; PRAGMA \"" + schema +
                           "\".journal_size_limit=1048576;";
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

namespace {
std::atomic<std::uint64_t> g_lockWaits{0};
} // namespace

void NoteLockWait()
{
    g_lockWaits.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t LockWaitCount()
{
    return g_lockWaits.load(std::memory_order_relaxed);
}

SQLiteConnection::SQLiteConnection() = default;

bool SQLiteConnection::KeepJournalBetweenCommits()
{
    sqlite3* db = handle();
    if (!db || m_path.startsWith(QLatin1String("file:")) || !keepJournalFile(db))
        return false;
    syncEveryCommit(db, false);
    return true;
}

SQLiteConnection::~SQLiteConnection()
{
    Close();
}

SQLiteConnection::SQLiteConnection(SQLiteConnection&& other) noexcept
    : startTick(other.startTick),
      m_handle(std::move(other.m_handle)),
      m_borrowed(std::exchange(other.m_borrowed, nullptr)),
      m_lender(std::exchange(other.m_lender, nullptr)),
      m_path(std::move(other.m_path)),
      m_statements(std::move(other.m_statements)),
      m_identified(std::exchange(other.m_identified, false)),
      m_device(other.m_device),
      m_inode(other.m_inode)
{
    other.m_statements.clear();
}

SQLiteConnection& SQLiteConnection::operator=(SQLiteConnection&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = std::move(other.m_handle);
        m_borrowed = std::exchange(other.m_borrowed, nullptr);
        m_lender = std::exchange(other.m_lender, nullptr);
        m_path = std::move(other.m_path);
        m_statements = std::move(other.m_statements);
        other.m_statements.clear();
        m_identified = std::exchange(other.m_identified, false);
        m_device = other.m_device;
        m_inode = other.m_inode;
        startTick = other.startTick;
    }
    return *this;
}

bool SQLiteConnection::Open(const QString& path)
{
    Close();
    if (t_shared && t_shared->isOpen() &&
        std::find(t_shared->m_paths.begin(), t_shared->m_paths.end(), path) != t_shared->m_paths.end()) {
        // A shared transaction that an error ended takes no more work: what follows would
        // commit on its own, apart from what it belongs with.
        if (t_shared->Lost())
            return false;
        m_lender = &t_shared->m_db;
        m_borrowed = m_lender->handle();
        m_path = path;
        return true;
    }
    if (takeKept(path))
        return true;
    const bool isUri = path.startsWith(QLatin1String("file:"));
    const bool existed = isUri || QFileInfo::exists(path);
    sqlite3* raw = nullptr;
    // A connection serves one thread at a time (kept per thread, or behind its owner's lock), so
    // SQLite's own per-call mutex only costs time on every step, bind and column read.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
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
        SetLastDbErrorFile(path); // the main window's message names the file
        // The file stays where it is: its repair sets it aside once the user has been asked.
        if ((rc & 0xff) == SQLITE_NOTADB && !isUri)
            NoteDbFault(path, SQLITE_NOTADB, false);
        return false;
    }
    if (!existed)
        platform::makeFilePrivate(path);
    const bool keepsJournal = t_pool && !isUri && keepJournalFile(db.get());
    syncEveryCommit(db.get(), !keepsJournal);
    m_handle = std::move(db);
    m_path = path;
    m_identified = !isUri && statFile(path, m_device, m_inode);
    return true;
}

void SQLiteConnection::Close()
{
    if (m_borrowed) {
        m_borrowed = nullptr;
        m_lender = nullptr;
        return;
    }
    if (m_handle && keep())
        return;
    m_statements.clear();
    m_handle.reset();
    m_identified = false;
}

bool SQLiteConnection::keep()
{
    KeptPool* pool = t_pool.get();
    sqlite3* db = m_handle.get();
    if (!pool || !m_identified || !sqlite3_get_autocommit(db))
        return false;
    const QList<QByteArray> attached = attachedSchemas(db);
    if (!attached.isEmpty()) {
        // Statements may name the attached file's tables: they are made anew on the next use.
        m_statements.clear();
        for (const QByteArray& name : attached) {
            const QByteArray sql = "DETACH DATABASE \"" + name + "\";";
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return false;
        }
    }
    // A statement outside the cache is still in someone's hands.
    if (statementCount(db) != static_cast<int>(m_statements.size()))
        return false;
    if (pool->generation != g_keptGeneration.load()) {
        pool->connections.clear();
        pool->generation = g_keptGeneration.load();
    }
    KeptHandle kept;
    kept.handle = std::move(m_handle);
    kept.statements = std::move(m_statements);
    kept.path = m_path;
    kept.device = m_device;
    kept.inode = m_inode;
    m_statements.clear();
    m_identified = false;
    if (pool->connections.size() >= kKeptConnections)
        pool->connections.pop_front();
    pool->connections.push_back(std::move(kept));
    return true;
}

bool SQLiteConnection::takeKept(const QString& path)
{
    KeptPool* pool = t_pool.get();
    if (!pool || pool->connections.empty())
        return false;
    if (pool->generation != g_keptGeneration.load()) {
        pool->connections.clear();
        pool->generation = g_keptGeneration.load();
        return false;
    }
    auto it = std::find_if(pool->connections.begin(), pool->connections.end(),
                           [&path](const KeptHandle& c) { return c.path == path; });
    if (it == pool->connections.end())
        return false;
    KeptHandle kept = std::move(*it);
    pool->connections.erase(it);
    dev_t device = 0;
    ino_t inode = 0;
    // Renamed aside, replaced or gone: the kept handle reads another file than the path's.
    if (!statFile(path, device, inode) || device != kept.device || inode != kept.inode)
        return false; // `kept` closes
    // A file that is no longer a database: the fresh open that follows says so, as always.
    if ((sqlite3_exec(kept.handle.get(), "PRAGMA schema_version;", nullptr, nullptr, nullptr) & 0xff) == SQLITE_NOTADB)
        return false;
    m_handle = std::move(kept.handle);
    m_statements = std::move(kept.statements);
    m_path = path;
    m_identified = true;
    m_device = device;
    m_inode = inode;
    return true;
}

KeptConnections::KeptConnections()
{
    if (!t_pool) {
        t_pool = std::make_unique<KeptPool>();
        m_owner = true;
    }
}

KeptConnections::~KeptConnections()
{
    if (!m_owner)
        return;
    // Taken off the thread first, so that closing them keeps nothing.
    std::unique_ptr<KeptPool> pool = std::move(t_pool);
    pool.reset();
}

int KeptConnections::Count()
{
    return t_pool ? static_cast<int>(t_pool->connections.size()) : 0;
}

void KeptConnections::CloseAll()
{
    if (!t_pool)
        return;
    t_pool->connections.clear();
}

void KeptConnections::Invalidate()
{
    g_keptGeneration.fetch_add(1);
}

sqlite3_stmt* SQLiteConnection::TakeStatement(const QString& sql)
{
    if (m_lender)
        return m_lender->TakeStatement(sql);
    for (auto it = m_statements.rbegin(); it != m_statements.rend(); ++it) {
        if (it->first == sql) {
            sqlite3_stmt* stmt = it->second.release();
            m_statements.erase(std::next(it).base());
            return stmt;
        }
    }
    return nullptr;
}

sqlite3_stmt* SQLiteConnection::TakeOrPrepareStatement(const QString& sql)
{
    sqlite3_stmt* stmt = TakeStatement(sql);
    if (!stmt && handle() &&
        sqlite3_prepare16_v3(handle(), sql.utf16(), int(sql.size() * sizeof(char16_t)), SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    return stmt;
}

void SQLiteConnection::KeepStatement(const QString& sql, sqlite3_stmt* stmt)
{
    if (m_lender)
        return m_lender->KeepStatement(sql, stmt);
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

// ---- SharedTransaction ----

SharedTransaction::SharedTransaction() = default;

SharedTransaction::~SharedTransaction()
{
    Rollback();
}

SharedTransaction* SharedTransaction::Current()
{
    return t_shared;
}

namespace {

// Runs a statement of the transaction's start, waiting a little for another connection's lock.
int execWaiting(sqlite3* db, const char* sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    for (int tries = 0; (rc & 0xff) == SQLITE_BUSY && tries < 200; ++tries) {
        NoteLockWait();
        sqlite3_sleep(25);
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    return rc;
}

bool beginLocked(sqlite3* db)
{
    return execWaiting(db, "BEGIN IMMEDIATE;") == SQLITE_OK;
}

// The write locks of the files locked from the start: a statement that writes nothing still
// takes its file's lock. A file without the table every store of ours has (it holds an
// AUTOINCREMENT key) is locked with all the others instead.
bool beginLocking(sqlite3* db, const std::vector<SharedTransaction::File>& files)
{
    if (sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (const SharedTransaction::File& f : files) {
        if (!f.lockAtBegin)
            continue;
        const QByteArray schema = f.schema.isEmpty() ? QByteArray("main") : f.schema.toUtf8();
        const QByteArray sql = "DELETE FROM \"" + schema + "\".sqlite_sequence WHERE 0;";
        const int rc = execWaiting(db, sql.constData());
        if (rc != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            return (rc & 0xff) != SQLITE_BUSY && beginLocked(db);
        }
    }
    return true;
}

} // namespace

bool SharedTransaction::Begin(const std::vector<File>& files)
{
    if (m_open || t_shared || files.empty() || !m_db.Open(files.front().path))
        return false;
    sqlite3* db = m_db.handle();
    m_paths = {files.front().path};
    bool ok = true;
    for (std::size_t i = 1; ok && i < files.size(); ++i) {
        const QByteArray schema = files[i].schema.toUtf8();
        const QByteArray path = QFile::encodeName(files[i].path);
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS \"" + schema + "\"", -1, &st, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_bind_text(st, 1, path.constData(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        if (!ok)
            break;
        m_attached.push_back(schema);
        // Read the header now: a file that is not a database fails here, not mid-way.
        const QByteArray check = "PRAGMA \"" + schema + "\".schema_version; PRAGMA \"" + schema + "\".synchronous=FULL;";
        ok = sqlite3_exec(db, check.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        m_paths.push_back(files[i].path);
    }
    // A window's changes stay in memory until its commit, up to the cache's size: pages are then
    // written once, and no spill of the cache mid-way asks for a sync of its own.
    if (ok) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const QByteArray schema = i == 0 ? QByteArray("main") : m_attached[i - 1];
            const QByteArray sql = "PRAGMA \"" + schema + "\".cache_size=" + QByteArray::number(kSharedCacheKiB) + ";";
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
    }
    const bool lockAll = std::all_of(files.begin(), files.end(), [](const File& f) { return f.lockAtBegin; });
    // With every file locked from the start, a commit's durable point is the deletion of its
    // super-journal (whose folder SQLite syncs): the main file's journal then needs no zeroed
    // header of its own, whose sync the persistent journal (keepJournalFile) would add to every
    // commit. Set back at the end. A file locked later may be the only one a commit writes: its
    // journal is then the commit's durable point and stays persistent, as a deleted one is not
    // durable until its folder is synced, which SQLite does not do.
    if (ok && !m_attached.empty()) {
        if (lockAll) {
            ok = sqlite3_exec(db, "PRAGMA main.journal_mode=DELETE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        } else {
            for (std::size_t i = 0; ok && i < files.size(); ++i)
                ok = keepJournalFile(db, i == 0 ? QByteArray("main") : m_attached[i - 1]);
        }
    }
    // Each store step inside the window is a savepoint, and a statement that writes several rows
    // keeps a statement journal: both hold the earlier image of every page they change until
    // they end. In a temporary file those images cost a write (and the kernel's copy) each, more
    // than the rows themselves; in memory they cost a copy. The durable journals are not
    // affected: they are the files' own, with every sync as before.
    if (ok)
        sqlite3_exec(db, "PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr);
    // The write locks of every file from the start, as the store layer's BEGIN takes them: a
    // lock taken later, mid-way, could wait on a reader that waits on us.
    if (ok)
        ok = lockAll ? beginLocked(db) : beginLocking(db, files);
    if (!ok) {
        end();
        return false;
    }
    m_open = true;
    t_shared = this;
    return true;
}

bool SharedTransaction::Lost() const
{
    return m_open && (m_spoiled || sqlite3_get_autocommit(m_db.handle()));
}

bool SharedTransaction::Commit()
{
    if (!m_open)
        return false;
    bool ok = !Lost();
    if (ok) {
        int rc = sqlite3_exec(m_db.handle(), "COMMIT;", nullptr, nullptr, nullptr);
        // Readers of another connection still on the file: wait a little for them, as any
        // statement of the store layer would.
        for (int tries = 0; (rc & 0xff) == SQLITE_BUSY && tries < 200; ++tries) {
            NoteLockWait();
            sqlite3_sleep(25);
            rc = sqlite3_exec(m_db.handle(), "COMMIT;", nullptr, nullptr, nullptr);
        }
        ok = rc == SQLITE_OK;
        if (!ok)
            ReportSqlFailure(m_db, rc, QStringLiteral("COMMIT;"), true);
    }
    end();
    return ok;
}

void SharedTransaction::Rollback()
{
    if (m_open || !m_attached.empty() || m_db.isOpen())
        end();
}

void SharedTransaction::end()
{
    if (t_shared == this)
        t_shared = nullptr;
    m_open = false;
    m_stepsWhole = false;
    m_spoiled = false;
    if (sqlite3* db = m_db.handle()) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        // The kept connection goes back to the default cache, and its memory with it.
        // So do its temporary files: a compaction on it builds its copy on disk, not in memory.
        const QByteArray restore =
            "PRAGMA main.cache_size=" + QByteArray::number(kDefaultCacheKiB) + "; PRAGMA temp_store=DEFAULT;";
        sqlite3_exec(db, restore.constData(), nullptr, nullptr, nullptr);
        // Statements may name the attached files' tables; a lone file's stay for its next window.
        if (!m_attached.empty())
            m_db.m_statements.clear();
        for (const QByteArray& schema : m_attached) {
            const QByteArray sql = "DETACH DATABASE \"" + schema + "\";";
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        // The main file's journal as the thread's opens leave it.
        if (!m_attached.empty() && t_pool && !m_db.path().startsWith(QLatin1String("file:")))
            keepJournalFile(db);
    }
    m_attached.clear();
    m_paths.clear();
    m_db.Close();
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace core
