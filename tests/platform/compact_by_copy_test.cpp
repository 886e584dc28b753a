/*
 * Builds SQLite files with many free pages and compacts them by writing a copy beside the store
 * and renaming it over the original. Each test compares the file's state before and after, and a
 * step hook lets a test act or end the process in the middle of the work. Child processes stand in
 * for crashes and for other programs. The helpers close their connections before they return,
 * because a second open connection in this process makes the compaction decline.
 */
#include "platform/compact_by_copy.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Owns one connection for the length of a scope. Copying is forbidden, since two owners would
// close the same handle twice.
struct Db {
    explicit Db(const QString& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr);
    }
    ~Db() { sqlite3_close(handle); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    bool exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Gives the first column of the first row, or -1 when the statement fails or yields no row, so
    // that an error is not mistaken for a count of 0.
    long long integer(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        // Has to come before the connection is closed: sqlite3_close refuses while a statement is
        // open, and the file would stay in use. Finalizing the null left by a failed prepare does
        // nothing.
        sqlite3_finalize(stmt);
        return value;
    }
    // The text belongs to the statement and is gone once that is finalized, so it is copied into
    // the byte array first. A failure gives an empty array.
    QByteArray text(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        QByteArray value;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    }
    sqlite3* handle = nullptr;
};

// 400 rows of 3000 bytes, all but ten deleted: VACUUM gives most pages back.
void makeBloated(const QString& path, const char* journalMode = "DELETE")
{
    Db db(path);
    // A failing ASSERT in a helper leaves the helper alone, and the calling test runs on with
    // whatever file there is.
    ASSERT_TRUE(db.exec(QByteArray("PRAGMA journal_mode=") .append(journalMode).constData()));
    // About 1.2 MB of bodies is written and about 30 kB kept. The freed pages go to the free list
    // and stay in the file, which is what the compaction is to give back.
    ASSERT_TRUE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 400)"
                        " INSERT INTO t(body) SELECT randomblob(3000) FROM n;"
                        "DELETE FROM t WHERE id > 10;"));
}

// What must survive a compaction, and the free page count that must drop. The counts start at -1,
// which no real count can equal.
struct State {
    QByteArray integrity;
    long long rows = -1;
    long long freePages = -1;
    QByteArray bodies; // the ten bodies' digest, so a mix of two files shows
};

State stateOf(const QString& path)
{
    Db db(path, SQLITE_OPEN_READONLY);
    State s;
    s.integrity = db.text("PRAGMA integrity_check");
    s.rows = db.integer("SELECT count(*) FROM t");
    s.freePages = db.integer("PRAGMA freelist_count");
    // Takes eight bytes and the length of each body. The bodies are random, so two different sets
    // practically cannot give the same text.
    s.bodies = db.text("SELECT group_concat(hex(substr(body, 1, 8)) || length(body), ',') FROM t ORDER BY id");
    return s;
}

int compact(const QString& path)
{
    // Opened without the create flag, so a wrong path does not bring an empty store into being.
    // The connection is closed when the result is returned, and the caller may look at the file at
    // once.
    Db db(path, SQLITE_OPEN_READWRITE);
    return platform::CompactByCopy(db.handle, path);
}

// The hook lambdas capture nothing, so what they need and what they find out passes through these
// globals.
platform::CompactStep g_cutAt;
QString g_writerPath;
// No SQLite result is -1, so the value shows whether the hook ran at all.
int g_writerRc = -1;

class CompactByCopyTest : public TempHomeTest {};

} // namespace

TEST_F(CompactByCopyTest, ReplacesTheFileByItsCompactedCopyKeepingItsModeAndContents)
{
    const QString path = home().path("store.db");
    makeBloated(path);
    // A file made anew would get its mode from the process's defaults. Setting 0640 by hand shows
    // that the mode was carried over to the copy.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const State before = stateOf(path);
    const qint64 sizeBefore = QFileInfo(path).size();

    // Between the copy and the rename no other connection may write: its write would be lost.
    g_writerPath = path;
    platform::SetCompactStepHook([](platform::CompactStep step) {
        if (step != platform::CompactStep::CopyWritten)
            return;
        // This second connection opens after the compaction has begun, so it is met by the lock.
        // No busy timeout is set, and the insert fails at once instead of waiting for a compaction
        // that is itself waiting for this hook.
        Db writer(g_writerPath);
        g_writerRc = sqlite3_exec(writer.handle, "INSERT INTO t(body) VALUES (x'03')", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(compact(path), SQLITE_OK);
    // The hook is global and has to be taken out, or it would run in the compactions of later
    // tests.
    platform::SetCompactStepHook(nullptr);
    EXPECT_EQ(g_writerRc, SQLITE_BUSY);
    const State after = stateOf(path);
    EXPECT_EQ(after.integrity, "ok");
    EXPECT_EQ(after.freePages, 0);
    EXPECT_EQ(after.bodies, before.bodies);
    // Ten of 400 rows remain, so a quarter of the old size leaves ample room for SQLite's own
    // pages.
    EXPECT_LT(QFileInfo(path).size(), sizeBefore / 4);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(QFileInfo::exists(path + ".compacting"));
    // The store goes on as before: it takes writes and the rows it had.
    Db db(path);
    EXPECT_TRUE(db.exec("INSERT INTO t(body) VALUES (x'01')"));
    // Ten old rows and the one just added. The row that was refused during the compaction is not
    // among them.
    EXPECT_EQ(db.integer("SELECT count(*) FROM t"), 11);
}

// A cut (the process killed) after each step leaves the old file or the new one, each whole;
// the copy a cut leaves behind does not stop the next compaction.
TEST_F(CompactByCopyTest, ACutAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    using platform::CompactStep;
    for (const CompactStep step : {CompactStep::CopyWritten, CompactStep::CopySynced, CompactStep::Replaced}) {
        SCOPED_TRACE(int(step));
        // Every step gets its own folder, so nothing left by one cut can influence the next.
        const QString path = home().path(QStringLiteral("cut%1/store.db").arg(int(step)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        makeBloated(path);
        const State before = stateOf(path);
        const QByteArray bytesBefore = testsupport::readFile(path);

        g_cutAt = step;
        // The hook is set in the child alone. The parent keeps none and can later run the same
        // compaction to its end.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::SetCompactStepHook([](CompactStep reached) {
                // Leaves without destructors or any closing of the database, as a killed process
                // would. Status 0 says that the wanted step was reached, while a compaction that
                // runs to its end gives 1.
                if (reached == g_cutAt)
                    ::_exit(0);
            });
            compact(path);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut was not reached";

        const State cut = stateOf(path);
        EXPECT_EQ(cut.integrity, "ok");
        EXPECT_EQ(cut.bodies, before.bodies);
        // The rename has already happened at this step, so the compacted file must be in place. At
        // the two earlier steps the old file is compared byte for byte.
        if (step == CompactStep::Replaced) {
            EXPECT_EQ(cut.freePages, 0);
        } else {
            EXPECT_EQ(testsupport::readFile(path), bytesBefore) << "the old file is untouched until the rename";
        }

        // A copy cut off half-way is only garbage beside the store.
        if (step != CompactStep::Replaced) {
            EXPECT_TRUE(QFileInfo::exists(path + ".compacting"));
            // The complete copy is swapped for a torn one, the worse case. The next run must not
            // take over what it finds under that name.
            ASSERT_TRUE(testsupport::writeFile(path + ".compacting", QByteArray("half a copy")));
        }
        EXPECT_EQ(compact(path), SQLITE_OK);
        EXPECT_EQ(stateOf(path).freePages, 0);
        EXPECT_EQ(stateOf(path).bodies, before.bodies);
        EXPECT_FALSE(QFileInfo::exists(path + ".compacting"));
    }
}

// A process cut in the middle of a write transaction leaves a hot journal; the compaction rolls
// it back before it copies, so the copy holds the last committed state.
TEST_F(CompactByCopyTest, AHotJournalIsRolledBackBeforeTheCopy)
{
    const QString path = home().path("store.db");
    makeBloated(path);
    const State committed = stateOf(path);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The connection is opened after the fork, because an SQLite connection must not be
        // carried into a child. The child then leaves without closing it, since closing would roll
        // the change back and delete the journal the test needs.
        Db db(path);
        // A small cache spills the change into the file before the commit.
        const bool ok = db.exec("PRAGMA cache_size=2; BEGIN;"
                                "UPDATE t SET body = randomblob(3000);"
                                "INSERT INTO t(body) SELECT randomblob(3000) FROM t;");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without a journal there would be nothing to roll back, and the checks below would pass
    // without testing anything.
    ASSERT_TRUE(QFileInfo::exists(path + "-journal")) << "no hot journal was left";

    EXPECT_EQ(compact(path), SQLITE_OK);
    const State after = stateOf(path);
    EXPECT_EQ(after.integrity, "ok");
    // The child had changed all ten rows and added ten more. Ten rows with the old bodies show
    // that neither change got into the copy.
    EXPECT_EQ(after.rows, 10);
    EXPECT_EQ(after.bodies, committed.bodies);
    EXPECT_EQ(after.freePages, 0);
}

// Where a rename would lose something, the file is left to VACUUM in place, untouched here.
TEST_F(CompactByCopyTest, FilesARenameWouldHarmAreLeftToVacuumInPlace)
{
    const QString dir = home().path("cases");
    QDir().mkpath(dir);
    // A rename would part a WAL store from its log, turn the symbolic link into a plain file, and
    // leave the second hard link with the old contents. The open connection would go on using the
    // replaced file. The last one is no database at all.
    const QString wal = dir + "/wal.db", target = dir + "/target.db", link = dir + "/link.db",
                  held = dir + "/held.db", hard = dir + "/hard.db", junk = dir + "/junk.db";
    makeBloated(wal, "WAL");
    makeBloated(target);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    makeBloated(held);
    makeBloated(hard);
    ASSERT_EQ(::link(QFile::encodeName(hard).constData(), QFile::encodeName(dir + "/hard2.db").constData()), 0);
    ASSERT_TRUE(testsupport::writeFile(junk, QByteArray("no database\n").repeated(20)));

    // Stays open through the loop. The read makes SQLite really open the file, and as it ends at
    // once no lock is held. So it is the open connection that counts here, not a lock.
    Db holder(held); // another connection of this process, idle
    ASSERT_EQ(holder.integer("SELECT count(*) FROM t"), 10);
    for (const QString& path : {wal, link, held, hard, junk}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = testsupport::readFile(path);
        // This result tells the caller to use VACUUM instead. It differs from SQLITE_BUSY, where
        // the file is in use at the moment.
        EXPECT_EQ(compact(path), platform::kCompactInPlace);
        EXPECT_EQ(testsupport::readFile(path), bytes);
        EXPECT_FALSE(QFileInfo::exists(path + ".compacting"));
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A connection opened read-only cannot replace the file either.
    Db readOnly(target, SQLITE_OPEN_READONLY);
    EXPECT_EQ(platform::CompactByCopy(readOnly.handle, target), platform::kCompactInPlace);
}

TEST_F(CompactByCopyTest, AFileInUseByAnotherProcessIsBusyAndLeftAsItIs)
{
    const QString path = home().path("store.db");
    makeBloated(path);
    // Two pipes set the order: the child reports over the first that it holds the lock, then waits
    // on the second until the parent has tried its compaction.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Db db(path);
        // An exclusive transaction keeps other connections from reading as well as writing, so the
        // compaction cannot even begin its copy.
        const bool ok = db.exec("BEGIN EXCLUSIVE; INSERT INTO t(body) VALUES (x'02');");
        char c = ok ? 1 : 0;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(ok && db.exec("COMMIT") ? 0 : 1);
    }
    char c = 0;
    // Blocks until the child has its lock. Without this wait the compaction could come first and
    // succeed.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    EXPECT_EQ(compact(path), SQLITE_BUSY);
    EXPECT_FALSE(QFileInfo::exists(path + ".compacting"));
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other writer's commit went through";
    // Eleven rows show that the other process's commit reached the file still in place, and the
    // free pages show that no compaction took place.
    const State after = stateOf(path);
    EXPECT_EQ(after.rows, 11);
    EXPECT_GT(after.freePages, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}
