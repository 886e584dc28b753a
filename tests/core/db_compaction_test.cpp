/*
 * Checks that compacting SQLite files frees their empty pages without losing rows or touching
 * other files, and that the rest of the program is held still meanwhile. The first tests call the
 * folder and file functions directly on databases built with known free space, then compare sizes
 * and row counts. The later ones run the task and the pause and resume steps around it, with
 * receivers and callbacks playing the windows and recording the order of events. Those that start
 * the database thread also end it and the task agent.
 */
#include "tests/core/task_test_support.h"
#include "tests/support/temp_home.h"

#include "core/db_compaction_task.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/settings.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <thread>

using namespace tasktest;
using namespace std::chrono_literals;
using core::CDbThread;

namespace {

// A database with free pages: many rows written, then deleted, so that VACUUM shrinks it.
void makeDatabaseWithFreePages(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // 400 blobs of 4000 bytes make about 1.6 MB, of which ten rows, about 40 KB, survive. SQLite
    // keeps the emptied pages inside the file, so it stays large until a VACUUM; that leaves ample
    // room for the tests' limit of a quarter of the old size.
    const char* sql =
        "CREATE TABLE t(v BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 400)"
        " INSERT INTO t SELECT randomblob(4000) FROM n;"
        "DELETE FROM t WHERE rowid > 10;";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

int rowCount(const QString& path)
{
    sqlite3* db = nullptr;
    // Opened read-only, so that counting cannot create a missing file. A failure leaves n at -1,
    // which matches no expected count.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    // The statement must go before the connection, since sqlite3_close refuses while one is still
    // open. Finalizing a null pointer does nothing, so a failed prepare needs no branch.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace

class DbCompaction : public TempHomeTest {};

TEST_F(DbCompaction, CompactsDatabaseFilesAndLeavesEverythingElseAlone)
{
    const QString folder = home().path("data/RSS");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString db = folder + "/RSS.db";
    makeDatabaseWithFreePages(db);
    const QString upper = folder + "/Other.DB";
    makeDatabaseWithFreePages(upper);
    const QString notDb = folder + "/notes.db";
    const QByteArray notDbBytes("this is not a database, and it must stay as it is\n");
    ASSERT_TRUE(testsupport::writeFile(notDb, notDbBytes));
    ASSERT_TRUE(QDir().mkpath(folder + "/archive.db")); // a folder named like a database
    const QString otherExt = folder + "/keep.sqlite";
    // This file has free pages too, so its unchanged size shows that it was passed over for its
    // extension.
    makeDatabaseWithFreePages(otherExt);

    const qint64 before = sizeOf(db);
    const qint64 otherBefore = sizeOf(otherExt);
    const QString cwd = QDir::currentPath();

    // RSS.db and Other.DB count, so the extension is matched without regard to case. The text file
    // notes.db and the folder archive.db do not count.
    EXPECT_EQ(core::CompactDatabasesInFolder(folder), 2);
    EXPECT_LT(sizeOf(db), before / 4);
    EXPECT_LT(sizeOf(upper), before / 4);
    EXPECT_EQ(rowCount(db), 10);
    EXPECT_EQ(testsupport::readFile(notDb), notDbBytes);
    EXPECT_TRUE(QFileInfo(folder + "/archive.db").isDir());
    EXPECT_EQ(sizeOf(otherExt), otherBefore);
    EXPECT_EQ(QDir::currentPath(), cwd);
}

// The podcast frame keeps its stores open through the compaction: such a store is compacted in
// place, so that what its connection writes afterwards lands in the file everyone reads.
TEST_F(DbCompaction, AStoreThisProcessHoldsOpenIsCompactedWhereItsConnectionSeesIt)
{
    const QString db = home().path("Podcast.db");
    makeDatabaseWithFreePages(db);
    const qint64 before = sizeOf(db);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &holder), SQLITE_OK);
    // Opening alone does not read the file yet; the query makes the holder do so before the
    // compaction starts.
    ASSERT_EQ(sqlite3_exec(holder, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_TRUE(core::CompactDatabaseFile(db));
    EXPECT_LT(sizeOf(db), before / 4);
    EXPECT_EQ(sqlite3_exec(holder, "INSERT INTO t VALUES (x'01')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    // Ten rows remained and the holder added one. Had a new file taken the old one's place, the
    // insert would have gone to the old file and the count would be 10.
    EXPECT_EQ(rowCount(db), 11) << "the held connection's write was lost";
}

TEST_F(DbCompaction, EmptyOrMissingFoldersCompactNothing)
{
    EXPECT_EQ(core::CompactDatabasesInFolder(QString()), 0);
    EXPECT_EQ(core::CompactDatabasesInFolder(home().path("no/such/folder")), 0);
    ASSERT_TRUE(QDir().mkpath(home().path("empty")));
    EXPECT_EQ(core::CompactDatabasesInFolder(home().path("empty")), 0);
    EXPECT_FALSE(core::CompactDatabaseFile(home().path("missing.db")));
    EXPECT_FALSE(QFileInfo::exists(home().path("missing.db"))) << "a missing file must not be created";
    // Folders stored with backslashes are read as well.
    const QString folder = home().path("win/style");
    ASSERT_TRUE(QDir().mkpath(folder));
    makeDatabaseWithFreePages(folder + "/a.db");
    QString backslashed = folder;
    // On Linux a backslash is an ordinary character in a name, so the folder is found only if the
    // path is converted.
    backslashed.replace('/', '\\');
    EXPECT_EQ(core::CompactDatabasesInFolder(backslashed), 1);
}

TEST_F(DbCompaction, TaskCompactsAllFourFoldersAndAnswersFinished)
{
    auto task = std::make_shared<core::CDatabaseDraft>();
    QStringList files;
    for (QString* folder : {&task->m_rssPath, &task->m_bmPath, &task->m_searchHistoryPath, &task->m_podPath}) {
        *folder = home().path(QStringLiteral("f%1").arg(files.size()));
        ASSERT_TRUE(QDir().mkpath(*folder));
        files << *folder + "/x.db";
        makeDatabaseWithFreePages(files.back());
    }
    // Its database was already made in f1, which no member points to any more, so files[1] becomes
    // the control that must keep its size. The same statements built all four files, so the size
    // of files[0] serves for each.
    task->m_bmPath = home().path("missing"); // a missing folder does not stop the others
    const qint64 before = sizeOf(files[0]);
    EXPECT_EQ(task->DoTask(), core::TASK_STATE_FINISHED);
    EXPECT_LT(sizeOf(files[0]), before / 4);
    EXPECT_EQ(sizeOf(files[1]), before);
    EXPECT_LT(sizeOf(files[2]), before / 4);
    EXPECT_LT(sizeOf(files[3]), before / 4);
}

TEST_F(DbCompaction, DatabaseThreadAndAgentAreHeldDuringTheTaskAndResumeAfterwards)
{
    ScriptedDialogHost host;
    core::setDialogHost(&host);
    ASSERT_TRUE(CDbThread::Start());
    // As in the program, the agent and its workers are up long before a compaction.
    auto warm = makeTask();
    ASSERT_EQ(warm->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    warm->Release();

    auto& root = core::settings().root;
    const QString rss = home().path("data/RSS");
    ASSERT_TRUE(QDir().mkpath(rss));
    makeDatabaseWithFreePages(rss + "/RSS.db");
    const qint64 before = sizeOf(rss + "/RSS.db");
    root.GRSSPATH = rss;
    root.GBMPATH = home().path("data/RPT");
    root.GSHISTORYPATH = QString();
    root.GPODPATH = home().path("data/missing");

    Journal journal; // 1 frame told, 2 downloads suspended, 3 player stopped, 4 reconnect
    platform::Receiver frame([&](const platform::Message& m) -> platform::MsgResult {
        if (m.id == static_cast<std::uint32_t>(core::PodcastFrameMessage::WM_REPORT_QUERY_TIMER))
            journal.add(1);
        return 0;
    });
    platform::Receiver player([&](const platform::Message& m) -> platform::MsgResult {
        if (m.id == static_cast<std::uint32_t>(core::PlayerViewMessage::WM_PLAYER_CONTROL) && m.wParam == 0)
            journal.add(3);
        return 0;
    });
    core::CompactionPeers peers;
    peers.podcastFrame = frame.handle();
    peers.playerView = player.handle();
    peers.suspendDownloads = [&] { journal.add(2); };
    std::atomic<int> dbOps{0};
    peers.reconnectDatabases = [&] {
        journal.add(4);
        EXPECT_TRUE(CDbThread::IsHeld()) << "the database thread resumes after the reconnect";
        EXPECT_EQ(dbOps.load(), 0);
    };

    core::RegisterDbOperation(core::DbOperation::WM_DB_RSS_SET_NEWS_READ, [&](const core::DbOperationArgs&) {
        ++dbOps;
        return core::DbStoreAnswer::success();
    });
    auto normal = makeTask();
    std::atomic<bool> heldWhileBoxRan{false};
    // Both pieces of work are handed in while the dialog is up: a database action for the held
    // thread and a task for the paused agent. Neither may run before the compaction is over.
    host.whileBoxRuns = [&] {
        heldWhileBoxRan = CDbThread::IsHeld();
        CDbThread::DoDbActionAsync(core::DbOperation::WM_DB_RSS_SET_NEWS_READ, platform::WParam(5));
        normal->Post(); // priority 1: waits while the agent is paused
    };
    // Starts as true, so that the test fails if the closing hook is never called; heldWhileBoxRan
    // starts as false for the same reason.
    std::atomic<bool> ranWhilePaused{true};
    host.afterBoxCloses = [&] { ranWhilePaused = normal->ran.load() || dbOps.load() != 0; };

    EXPECT_EQ(core::RunDatabaseCompaction(peers), core::TASK_STATE_FINISHED);
    EXPECT_EQ(host.boxesRun.load(), 1);
    EXPECT_TRUE(heldWhileBoxRan.load());
    EXPECT_EQ(journal.items(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_LT(sizeOf(rss + "/RSS.db"), before / 4);
    EXPECT_FALSE(CDbThread::IsHeld());
    EXPECT_FALSE(ranWhilePaused.load());
    // Work held back is delayed, not dropped: the task and the database action must both have run
    // within five seconds.
    EXPECT_TRUE(waitFor([&] { return normal->ran.load() && dbOps.load() == 1; }, 5s));

    // The registration, the dialog host and the settings are shared by the whole process. The
    // handler and the host pointer refer to objects on this stack, so they are taken out before
    // the test returns.
    core::UnregisterDbOperation(core::DbOperation::WM_DB_RSS_SET_NEWS_READ);
    CDbThread::Quit();
    EXPECT_TRUE(CDbThread::WaitEnded(5s));
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
    core::setDialogHost(nullptr);
    root = core::RootSettings();
}

TEST_F(DbCompaction, WithoutPodcastFrameTheWindowsOwnDownloadsAndPlayerPauseAndResume)
{
    ASSERT_TRUE(CDbThread::Start());
    std::vector<std::string> calls;
    platform::Receiver player([&](const platform::Message& m) -> platform::MsgResult {
        if (m.id == static_cast<std::uint32_t>(core::PlayerViewMessage::WM_PLAYER_CONTROL) && m.wParam == 0)
            calls.push_back("player stopped");
        return 0;
    });
    core::CompactionPeers peers;
    // podcastFrame stays unset, which selects the other way of resuming: the exact list compared
    // below also proves that reconnectDatabases was not called.
    peers.playerView = player.handle();
    peers.suspendDownloads = [&] { calls.push_back("suspended"); };
    peers.resumeDownloads = [&] { calls.push_back("resumed"); };
    peers.reconnectDatabases = [&] { calls.push_back("reconnected"); };
    core::PauseForCompaction(peers);
    EXPECT_TRUE(CDbThread::IsHeld());
    core::ResumeAfterCompaction(peers);
    EXPECT_FALSE(CDbThread::IsHeld());
    EXPECT_EQ(calls, (std::vector<std::string>{"suspended", "player stopped", "resumed"}))
        << "no frame to reconnect: the downloads are resumed directly";
    CDbThread::Quit();
    EXPECT_TRUE(CDbThread::WaitEnded(5s));
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
}
