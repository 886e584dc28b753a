// One open SQLite database file. A store opens one per operation and closes it again; the
// handle is closed at the latest when the connection object goes, unless the thread keeps its
// connections (KeptConnections), as the database thread does.
#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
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
    // On a thread that keeps its connections, a connection kept for the same path is taken up
    // again when the file there is still the one it was opened on.
    bool Open(const QString& path);
    // On a thread that keeps its connections, a connection outside any transaction goes back to
    // the thread's kept ones (files attached to it are detached); any other is closed.
    void Close();
    // For a connection that stays open and commits often, as the database thread's do: its
    // journal is kept between commits with a zeroed header instead of made and deleted each time.
    bool KeepJournalBetweenCommits();

    bool isOpen() const { return handle() != nullptr; }
    sqlite3* handle() const { return m_handle ? m_handle.get() : m_borrowed; }
    // Served by the thread's shared transaction (SharedTransaction): its statements commit
    // with the scope, not with this connection.
    bool isShared() const { return m_borrowed != nullptr; }
    QString path() const { return m_path; }

    // Set by ExecuteSql when a statement starts; the busy retry window runs from it.
    std::chrono::steady_clock::time_point startTick;

    // Prepared statements kept for reuse, keyed by their SQL text. A statement is taken out
    // while it runs and handed back once it has run without error, so the cache only ever
    // holds statements that are reset and have no bindings. Closing drops them all.
    sqlite3_stmt* TakeStatement(const QString& sql);
    void KeepStatement(const QString& sql, sqlite3_stmt* stmt);
    // The kept statement of the text, else one prepared for keeping; null when it cannot be
    // prepared.
    sqlite3_stmt* TakeOrPrepareStatement(const QString& sql);

private:
    friend struct KeptPool;
    friend class SharedTransaction;
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using CachedStatement = std::pair<QString, std::unique_ptr<sqlite3_stmt, Finalizer>>;

    std::unique_ptr<sqlite3, Closer> m_handle;
    // A shared transaction's handle, not owned; its statement cache is the lender's.
    sqlite3* m_borrowed = nullptr;
    SQLiteConnection* m_lender = nullptr;
    QString m_path;
    // Declared after the handle, so the statements go first. Most recently used last.
    std::vector<CachedStatement> m_statements;
    // The file the handle was opened on; only such a connection is kept (not "file:" URIs).
    bool m_identified = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;

    // A kept connection: handle and statements, waiting for the next open of its file.
    struct KeptHandle {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
        std::unique_ptr<sqlite3, Closer> handle; // declared first, so the statements go first
        std::vector<CachedStatement> statements;
    };
    bool takeKept(const QString& path);
    bool keep();
};

// While a thread holds this scope, the connections it closes stay open, with their prepared
// statements, for its next open of the same file: the schema is not read again for every
// operation. A kept connection holds no lock (it is outside any transaction), so other
// connections and processes write as before, and SQLite notices their changes. A file renamed
// aside, replaced or deleted is never served by its old connection. The scope's end closes them
// all (an inner scope of the same thread changes nothing).
class KeptConnections {
public:
    KeptConnections();
    ~KeptConnections();
    KeptConnections(const KeptConnections&) = delete;
    KeptConnections& operator=(const KeptConnections&) = delete;

    // The number of connections the calling thread keeps now.
    static int Count();
    // Closes the calling thread's kept connections.
    static void CloseAll();
    // Connections kept anywhere are closed instead of taken up again (at their thread's next open).
    static void Invalidate();

private:
    bool m_owner = false; // the outermost scope of its thread
};

// One transaction over several store files, held by the calling thread across many store
// operations: while it is open, the thread's opens of the files it holds are served by its one
// connection (the main file, the others attached under their schema names), and their own
// transactions become savepoints inside it. Many small changes then make one commit, one set
// of syncs. Its files are checked once, when it begins; a file attached there is detached when
// it ends. Not nested; ends rolled back unless committed.
class SharedTransaction {
public:
    struct File {
        QString path;
        QString schema; // empty for the main file
        // False: the file is write-locked only once the transaction writes it, so a commit that
        // left it alone is the other files' alone (no super-journal, fewer syncs). Only for a
        // file that no other connection writes while the transaction runs.
        bool lockAtBegin = true;
    };
    SharedTransaction();
    ~SharedTransaction();
    SharedTransaction(const SharedTransaction&) = delete;
    SharedTransaction& operator=(const SharedTransaction&) = delete;

    // Opens the first file, attaches the others and begins; false (nothing held) on failure.
    bool Begin(const std::vector<File>& files);
    bool isOpen() const { return m_open; }
    // The transaction ended on its own (a statement's I/O error or full disk rolls it all back),
    // or a step of it failed where steps have no savepoints.
    bool Lost() const;
    // The store operations inside take no savepoint each: a savepoint copies every page it
    // changes that was there before it, which for a call of a few dozen rows costs about as
    // much as the rows. An operation that fails then loses the whole transaction (Spoil), which
    // only suits work that can go back as a whole, such as the watch copies of a refresh,
    // whose items the next refresh copies again.
    void StepsWithoutSavepoints() { m_stepsWhole = true; }
    bool HasStepsWithoutSavepoints() const { return m_stepsWhole; }
    void Spoil() { m_spoiled = true; }
    // Commits; false when the commit failed (everything since Begin is rolled back). Either way
    // the scope is closed.
    bool Commit();
    void Rollback();
    // The thread's open scope, if any.
    static SharedTransaction* Current();

private:
    friend class SQLiteConnection;
    void end();
    SQLiteConnection m_db;
    std::vector<QString> m_paths;
    std::vector<QByteArray> m_attached;
    bool m_open = false;
    bool m_stepsWhole = false;
    bool m_spoiled = false;
};

// True when a file or folder exists at the path.
bool FileExists(const QString& path);

// A statement of this process met a file locked by another connection and waits to try again:
// counted, so that a reader beside the writers (the background check) gives way at once.
void NoteLockWait();
std::uint64_t LockWaitCount();

} // namespace core
