// A small host of the compaction library: it stands in the notify window, records what it is
// sent and checks the files afterwards with SQLite.
#include "dbpacker/dbpacker.h"
#include "platform/registry.h"
#include "tests/support/library_exports.h"
#include "tests/support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// --- SQLite helpers -------------------------------------------------------------------------

struct Db {
    // SQLite creates a missing file when it is first written to, which is how makeBloatedDb gets
    // its databases.
    explicit Db(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &handle); }
    // Closing rolls back an open transaction and drops the locks. It needs all statements
    // finalized, which integer() and text() do on every path.
    ~Db() { sqlite3_close(handle); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    bool exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Gives the first column of the first row, or -1 when the statement fails or has no row.
    // Counts are never negative, so a failed query can't pass for a count of 0.
    qint64 integer(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        // Finalizing a null statement does nothing, so a failed prepare needs no branch of its
        // own.
        sqlite3_finalize(stmt);
        return value;
    }
    // A failed query gives a null string, which is unequal to the "ok" expected of the integrity
    // check. The text belongs to the statement, so it is copied before the finalize.
    QString text(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        QString value;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }
    sqlite3* handle = nullptr;
};

// A database with most of its rows deleted, so that VACUUM has pages to give back.
void makeBloatedDb(const QString& path, int rows = 400)
{
    // SQLite creates files but no folders, and a path such as elsewhere/outside.db has a parent
    // that nobody else makes.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Db db(path);
    ASSERT_TRUE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB);"));
    ASSERT_TRUE(db.exec("BEGIN;"));
    // The recursive query counts from 1 to rows and yields one random blob of 2000 bytes for each
    // number, so 400 rows make about 800 kB.
    const QByteArray insert = "INSERT INTO t(body) SELECT randomblob(2000) FROM (WITH RECURSIVE n(i) AS "
                              "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(rows) + ") SELECT i FROM n);";
    ASSERT_TRUE(db.exec(insert.constData()));
    ASSERT_TRUE(db.exec("COMMIT;"));
    // Ids divisible by 10 stay: 40 of 400 rows, or 4 of 40.
    ASSERT_TRUE(db.exec("DELETE FROM t WHERE id % 10 != 0;"));
    // Guards the later checks: without free pages at the start, finding none after the job would
    // prove nothing. A failing ASSERT leaves only this helper, not the calling test.
    ASSERT_GT(db.integer("PRAGMA freelist_count;"), 0);
}

// The -1 defaults match what Db::integer returns on failure, so an unread state differs from a
// real count of 0.
struct DbState {
    qint64 size = 0;
    qint64 freePages = -1;
    qint64 rows = -1;
    QString integrity;
};

// Needs a table t in the database. The connection closes on return, so looking at a file before a
// job leaves no lock that would hinder its compaction.
DbState stateOf(const QString& path)
{
    DbState state;
    state.size = QFileInfo(path).size();
    Db db(path);
    state.freePages = db.integer("PRAGMA freelist_count;");
    state.rows = db.integer("SELECT count(*) FROM t;");
    state.integrity = db.text("PRAGMA integrity_check;");
    return state;
}

// --- The host -------------------------------------------------------------------------------

class TestHost {
public:
    // byteBefore is what the acknowledgement byte held before the host touched it, and 0 for
    // messages that carry none. lParam is kept only to compare with zero; the byte behind it may
    // be gone later.
    struct Received {
        unsigned int message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        unsigned char byteBefore;
        Clock::time_point at;
    };

    // Rounds count from 1, so 1 acknowledges the first finished message and 0 never matches.
    explicit TestHost(int acknowledgeInRound) : m_acknowledgeInRound(acknowledgeInRound) {}

    // The window lives inside the host, so the host must outlast the job. Tests wait for the close
    // message before letting it go out of scope.
    DBP_NotifyWindow* window() { return &m_window; }

    bool waitForClose(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a close that came before this call is not
        // missed, and spurious wakeups don't end the wait. False means the limit passed.
        return m_cv.wait_for(lock, limit, [this] { return m_closed; });
    }

    // Returns a copy taken under the lock, as proc may be adding messages from another thread.
    std::vector<Received> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Static, because the window holds a plain function pointer; the context passed with it leads
    // back to the host.
    static std::intptr_t proc(void* context, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        auto* self = static_cast<TestHost*>(context);
        std::lock_guard lock(self->m_mutex);
        Received r{message, wParam, lParam, 0, Clock::now()};
        // For the finished message lParam is the address of a byte. Writing 1 there is the
        // acknowledgement, and it has to happen before this call returns.
        if (message == DBP_MSG_FINISHED && lParam) {
            auto* byte = reinterpret_cast<unsigned char*>(lParam);
            r.byteBefore = *byte;
            if (++self->m_rounds == self->m_acknowledgeInRound)
                *byte = 1;
        }
        // Stored before the closed flag is set, so a test woken by waitForClose finds the close
        // message in the list.
        self->m_received.push_back(r);
        if (message == DBP_MSG_CLOSE) {
            self->m_closed = true;
            self->m_cv.notify_all();
        }
        return 0;
    }

    int m_acknowledgeInRound;
    int m_rounds = 0;
    bool m_closed = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Received> m_received;
    // Keeps this host's address as context. The mutex member already rules out copies, whose
    // window would point at the wrong host.
    DBP_NotifyWindow m_window{&TestHost::proc, this};
};

int countOf(const std::vector<TestHost::Received>& received, unsigned int message)
{
    return static_cast<int>(std::count_if(received.begin(), received.end(),
                                          [message](const auto& r) { return r.message == message; }));
}

// Tracing takes two settings: a registry value names the library to load, and an environment
// variable tells that library which file to append to. Tests set both before they start a job,
// then read the file back as whole lines.
class DbPackerTest : public TempHomeTest {
protected:
    // Routes the library's diagnostic lines into trace.log of this test's home.
    void useTraceSink(const QString& library = QStringLiteral(TEST_TRACE_SINK))
    {
        auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser,
                                                   QStringLiteral("Software\\Zemtu\\Zemtu2\\DBPacker"));
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeString(QStringLiteral("TraceSink"), library));
        ::setenv("DBP_TEST_TRACE_FILE", QFile::encodeName(tracePath()).constData(), 1);
    }
    QString tracePath() { return home().path(QStringLiteral("trace.log")); }
    QStringList traceLines()
    {
        QStringList lines;
        // The text after the last line end is an empty piece and is dropped, so lines.last() is a
        // real line.
        for (const QByteArray& line : testsupport::readFile(tracePath()).split('\n'))
            if (!line.isEmpty())
                lines << QString::fromUtf8(line);
        return lines;
    }
    // Polls, because the closing trace line can be written after the host has received its close
    // message. The whole line must match, not a part of it.
    bool waitForTrace(const QString& line, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (traceLines().contains(line))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    QString folder(const QString& name)
    {
        const QString path = home().path(name);
        QDir().mkpath(path);
        return path;
    }
};

// The level and source that the trace library puts before each line, here level 0.
const QString kSource = QStringLiteral("0|dbpacker.dll|");

TEST_F(DbPackerTest, CompactsEveryDatabaseOfTheThreeFoldersAndIsAcknowledgedOnce)
{
    const QString one = folder(QStringLiteral("RSS")), two = folder(QStringLiteral("Pod"));
    // Upper.DB shows that the extension is matched without regard to case, while RSS.db.bak below
    // must be left alone.
    const QStringList databases = {one + "/RSS.db", one + "/Upper.DB", two + "/Podcast.db"};
    for (const QString& path : databases)
        makeBloatedDb(path);
    const QString notMatching = one + "/RSS.db.bak";
    // Bloated like the others, so that a wrongly compacted file would show in its size and free
    // pages.
    makeBloatedDb(notMatching);
    std::vector<DbState> before;
    for (const QString& path : databases)
        before.push_back(stateOf(path));
    const DbState otherBefore = stateOf(notMatching);

    TestHost host(1);
    ASSERT_EQ(DBP_SetDialogWnd(host.window()), host.window());
    const auto start = Clock::now();
    // The third folder doesn't exist; that must not hinder the work in the other two.
    DBP_StartDraftDBFile(one, two, home().path(QStringLiteral("missing")));
    ASSERT_TRUE(host.waitForClose(60s));

    const auto received = host.received();
    // One finished message and one close: an acknowledged first round ends the asking.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, DBP_MSG_FINISHED);
    EXPECT_EQ(received[0].wParam, 0u);
    EXPECT_NE(received[0].lParam, 0);
    EXPECT_EQ(received[0].byteBefore, 0);
    // The first message comes about a second after the start; 900 ms leaves room for timer
    // tolerance.
    EXPECT_GE(received[0].at - start, 900ms);
    EXPECT_EQ(received[1].message, DBP_MSG_CLOSE);
    EXPECT_EQ(received[1].wParam, 0u);
    EXPECT_EQ(received[1].lParam, 0);

    for (int i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i].toStdString());
        const DbState after = stateOf(databases[i]);
        EXPECT_EQ(after.integrity, "ok");
        EXPECT_EQ(after.rows, before[i].rows);
        EXPECT_EQ(after.freePages, 0);
        // Only 40 of 400 rows remain, so less than half the old size is an easy bound that doesn't
        // depend on the exact page layout.
        EXPECT_LT(after.size, before[i].size / 2);
    }
    const DbState otherAfter = stateOf(notMatching);
    EXPECT_EQ(otherAfter.size, otherBefore.size);
    EXPECT_EQ(otherAfter.freePages, otherBefore.freePages);
}

TEST_F(DbPackerTest, UnacknowledgedHostGetsFiveRoundsASecondApartThenClose)
{
    useTraceSink();
    TestHost host(0); // never acknowledges
    DBP_SetDialogWnd(host.window());
    const auto start = Clock::now();
    DBP_StartDraftDBFile(folder("a"), folder("b"), folder("c"));
    ASSERT_TRUE(host.waitForClose(60s));

    const auto received = host.received();
    // Five finished messages and the close.
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(countOf(received, DBP_MSG_FINISHED), 5);
    EXPECT_EQ(received.back().message, DBP_MSG_CLOSE);
    EXPECT_GE(received[0].at - start, 900ms);
    // Compares the neighbours among messages 0 to 4. The close at index 5 is left out, as its
    // delay is not part of the promise checked here.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_GE(received[i].at - received[i - 1].at, 900ms) << i;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(received[i].byteBefore, 0) << "each round has a fresh byte";

    // Wait for this line before reading the trace, or the counts below could be taken from an
    // unfinished file.
    ASSERT_TRUE(waitForTrace(kSource + "!!!Finish Draft DB function!!!", 10s));
    const QStringList lines = traceLines();
    EXPECT_EQ(lines.count(kSource + "!!! send check message to Zemtu!!!"), 5);
    EXPECT_EQ(lines.count(kSource + "!!! Final send finish message to Zemtu!!!"), 1);
    EXPECT_EQ(lines.last(), kSource + "!!!Finish Draft DB function!!!");
}

TEST_F(DbPackerTest, NotADatabaseAndALockedFileAreReportedAndLeftUnharmed)
{
    useTraceSink();
    const QString dir = folder(QStringLiteral("data"));
    const QString good = dir + "/good.db", junk = dir + "/junk.db", locked = dir + "/locked.db";
    makeBloatedDb(good);
    makeBloatedDb(locked);
    // 20 bytes repeated 300 times give 6000, well over SQLite's 100-byte header. The file is thus
    // rejected for its content and not taken for an empty database.
    const QByteArray junkBytes = QByteArray("this is no database\n").repeated(300);
    ASSERT_TRUE(testsupport::writeFile(junk, junkBytes));
    QDir().mkpath(dir + "/folder.db"); // a folder named like a database starts no worker
    // A link named like a database must not lead VACUUM outside the folder.
    const QString outside = home().path(QStringLiteral("elsewhere/outside.db"));
    makeBloatedDb(outside);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + "/link.db").constData()), 0);
    const DbState outsideBefore = stateOf(outside);
    const DbState lockedBefore = stateOf(locked);

    // The lock is held until the host is told to close, so VACUUM can't get at this file at any
    // time during the job.
    Db holder(locked);
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE;"));
    // The uncommitted row shows later that the job left the foreign transaction intact: 40 rows
    // before, 41 after the commit.
    ASSERT_TRUE(holder.exec("INSERT INTO t(body) VALUES (x'00');"));

    // A relative folder: the files are still compacted and named by their absolute paths.
    const QString previousDir = QDir::currentPath();
    // The working directory belongs to the whole process and must stay in place while the job runs
    // on the relative path.
    QDir::setCurrent(home().root());
    TestHost host(1);
    DBP_SetDialogWnd(host.window());
    DBP_StartDraftDBFile(QStringLiteral("data"), QString(), QString());
    // The result is kept and asserted only after the directory is restored, so a timeout doesn't
    // leave later tests in the wrong folder.
    const bool closed = host.waitForClose(60s);
    QDir::setCurrent(previousDir);
    ASSERT_TRUE(closed);
    // Must come before stateOf(locked), whose queries would fail against the exclusive lock.
    ASSERT_TRUE(holder.exec("COMMIT;"));

    EXPECT_EQ(testsupport::readFile(junk), junkBytes);
    const DbState lockedAfter = stateOf(locked);
    EXPECT_EQ(lockedAfter.integrity, "ok");
    EXPECT_EQ(lockedAfter.rows, lockedBefore.rows + 1);
    EXPECT_GT(lockedAfter.freePages, 0) << "not compacted while in use";
    EXPECT_EQ(stateOf(good).freePages, 0);
    EXPECT_EQ(stateOf(outside).freePages, outsideBefore.freePages);

    ASSERT_TRUE(waitForTrace(kSource + "!!!Finish Draft DB function!!!", 10s));
    const QStringList lines = traceLines();
    const QString absGood = QFileInfo(good).absoluteFilePath();
    const QString absJunk = QFileInfo(junk).absoluteFilePath();
    const QString absLocked = QFileInfo(locked).absoluteFilePath();
    EXPECT_TRUE(lines.contains(kSource + "Processing the file: " + absJunk + " error: 4")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kSource + "Processing the file: " + absLocked + " error: 4"));
    // Matches part of a line, so a report with any error number for the good file would be found.
    EXPECT_FALSE(lines.filter(QStringLiteral("Processing the file: ") + absGood).size());
    for (const QString& path : {absGood, absJunk, absLocked})
        EXPECT_EQ(lines.count(kSource + "End Thread: " + path), 1) << path.toStdString();
    // Exactly the good, junk and locked files had a worker. The total of 3 thereby rules out one
    // for folder.db or link.db.
    EXPECT_EQ(lines.filter(QStringLiteral("End Thread: ")).size(), 3);
}

// 70 files exceed sixty-four by a few; 40 rows each keep the setup quick.
TEST_F(DbPackerTest, MoreThanSixtyFourFilesAreAllWaitedFor)
{
    useTraceSink();
    const QString dir = folder(QStringLiteral("many"));
    QStringList paths;
    for (int i = 0; i < 70; ++i) {
        // Two digits with a leading zero, from f00.db to f69.db.
        paths << dir + QStringLiteral("/f%1.db").arg(i, 2, 10, QLatin1Char('0'));
        makeBloatedDb(paths.last(), 40);
    }
    TestHost host(1);
    DBP_SetDialogWnd(host.window());
    DBP_StartDraftDBFile(dir, QString(), QString());
    ASSERT_TRUE(host.waitForClose(120s));
    EXPECT_EQ(countOf(host.received(), DBP_MSG_FINISHED), 1);

    // Every worker ended before the host was told.
    ASSERT_TRUE(waitForTrace(kSource + "!!!Finish Draft DB function!!!", 10s));
    const QStringList lines = traceLines();
    const auto firstCheck = lines.indexOf(kSource + "!!! send check message to Zemtu!!!");
    ASSERT_GE(firstCheck, 0);
    // Takes only the lines in front of the first check message. All 70 ends must be among them; an
    // end written later would mean the host was asked too early.
    EXPECT_EQ(lines.mid(0, firstCheck).filter(QStringLiteral("End Thread: ")).size(), 70);
    for (const QString& path : paths)
        EXPECT_EQ(stateOf(path).freePages, 0) << path.toStdString();
}

TEST_F(DbPackerTest, GoneWindowGetsNothingButTheRoundsStillPass)
{
    useTraceSink();
    // A window without a function stands for one that is gone. No close message can arrive, so the
    // test waits for the last trace line, and this local must live until then.
    DBP_NotifyWindow gone{nullptr, nullptr};
    DBP_SetDialogWnd(&gone);
    const auto start = Clock::now();
    DBP_StartDraftDBFile(folder("a"), QString(), QString());
    ASSERT_TRUE(waitForTrace(kSource + "!!!Finish Draft DB function!!!", 30s));
    // Five rounds of a second each, less 100 ms of tolerance.
    EXPECT_GE(Clock::now() - start, 4900ms);
    const QStringList lines = traceLines();
    // The text "send" occurs in both the check line and the final line, so one filter covers both.
    EXPECT_EQ(lines.filter(QStringLiteral("send")).size(), 0) << lines.join('\n').toStdString();
}

TEST_F(DbPackerTest, NullWindowChangesNothingAndAMissingTraceLibraryIsHarmless)
{
    useTraceSink(home().path(QStringLiteral("no/such/libtrace.so")));
    TestHost host(1);
    EXPECT_EQ(DBP_SetDialogWnd(host.window()), host.window());
    // Null is handed back but doesn't replace the window set before: the host still gets its two
    // messages below.
    EXPECT_EQ(DBP_SetDialogWnd(nullptr), nullptr);
    const QString dir = folder("x");
    makeBloatedDb(dir + "/x.db");
    DBP_StartDraftDBFile(dir, QString(), QString());
    ASSERT_TRUE(host.waitForClose(60s));
    EXPECT_EQ(host.received().size(), 2u);
    EXPECT_EQ(stateOf(dir + "/x.db").freePages, 0);
    // The trace library couldn't be loaded, so nothing wrote the file, and yet the compaction went
    // through.
    EXPECT_FALSE(QFile::exists(tracePath()));
}

TEST_F(DbPackerTest, HostThatUnloadsTheLibraryWhileAJobRunsDoesNotPullItAway)
{
    // A private copy, so that this test's own link to the library does not keep it loaded.
    const QString copy = home().path(QStringLiteral("libdbpacker_copy.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DBPACKER_FILE), copy));
    const QByteArray path = QFile::encodeName(copy);
    void* library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    // decltype takes the signature from the header without calling the linked function, so the
    // pointer follows any change of the declaration.
    auto setWindow = reinterpret_cast<decltype(&DBP_SetDialogWnd)>(::dlsym(library, "DBP_SetDialogWnd"));
    auto start = reinterpret_cast<decltype(&DBP_StartDraftDBFile)>(::dlsym(library, "DBP_StartDraftDBFile"));
    ASSERT_TRUE(setWindow && start);

    TestHost host(1);
    setWindow(host.window());
    // Even with an empty folder a job lasts about a second before its first message, so the
    // dlclose that follows falls within it.
    start(folder("a"), QString(), QString());
    ASSERT_EQ(::dlclose(library), 0);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in memory, so it
    // tells whether the job kept it there.
    EXPECT_TRUE(::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD)) << "unloaded under its running job";
    ASSERT_TRUE(host.waitForClose(60s));
    EXPECT_EQ(countOf(host.received(), DBP_MSG_FINISHED), 1);
}

// Hosts find these functions by plain name, as the dlsym calls above do, so a renamed or hidden
// one would break them.
TEST(DbPackerExports, OnlyTheDbpFunctionsAreVisible)
{
    EXPECT_TRUE(testsupport::HasExactlyTheseExports(QStringLiteral(DBPACKER_FILE),
                                                    {"DBP_SetDialogWnd", "DBP_StartDraftDBFile"},
                                                    {"dbpacker", "platform", "DBP_"}));
}

} // namespace
