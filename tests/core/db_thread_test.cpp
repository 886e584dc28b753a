/*
 * Drives the database thread from outside: tests register handlers, send operations to them
 * directly or from jobs, and check the integer result, the messages at a fake main window and the
 * boxes at a scripted dialog host. A handler reports trouble through its answer and through global
 * flags and per-file status words, so the fixture clears those globals around each test. The
 * thread starts after the dialog host is set, and it has ended before the handler tables are
 * emptied. Later tests cover holding and quitting, work done in place, kept connections, commit
 * windows and a store worker with its own thread.
 */
#include "tests/core/task_test_support.h"

#include "core/db_operations.h"
#include "core/db_status.h"
#include "core/db_thread.h"
#include "core/sqlite_connection.h"
#include "core/store_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <numeric>
#include <thread>

using namespace tasktest;
using namespace std::chrono_literals;
using core::CDbThread;
using core::DbFile;
using core::DbOperation;
using core::DbOperationArgs;
using core::DbStoreAnswer;

namespace {

using Clock = std::chrono::steady_clock;

// Tells the main window that a failure flag was raised; wParam says which one, 1 for the fatal
// flag and 2 for the open-failed flag.
constexpr std::uint32_t kFailed = static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_FAILED);
// Tells the main window that an operation met status -100 in the word of its own file.
constexpr std::uint32_t kTimeout = static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_TIMEOUT);

// A word left at -100 by one case would make a later failure on the same file raise a notice that
// its case does not expect.
void resetDbFlags()
{
    core::DbFatalErrorFlag() = 0;
    core::DbOpenFailedFlag() = 0;
    for (int i = 0; i < core::DbFileCount; ++i)
        core::DbStatusWord(static_cast<DbFile>(i)) = 0;
}

// The argument the handlers read from and write to. Only its address crosses to the other thread,
// so it has to live until the operation is over; a synchronous call sees to that by waiting.
struct Record {
    int in = 0;
    int out = 0;
};

} // namespace

class DbThread : public AgentTest {
protected:
    void SetUp() override
    {
        resetDbFlags();
        core::setDialogHost(&m_host);
        ASSERT_TRUE(CDbThread::Start());
    }
    // Resuming comes first because a test that stopped early may have left the thread held. The
    // handlers go only after the thread has ended, so none is removed while it runs, and the walk
    // over the whole catalogue also clears what an early return left behind.
    void TearDown() override
    {
        CDbThread::ResumeOperations();
        CDbThread::Quit();
        EXPECT_TRUE(CDbThread::WaitEnded(10s));
        for (const auto& info : core::DbOperationCatalogue()) {
            core::UnregisterDbOperation(info.op);
            core::UnregisterDbFollowUp(info.op);
        }
        resetDbFlags();
        AgentTest::TearDown();
    }

    // No Zemtu2 message arrives within a short while.
    void expectNoNotice(std::uint32_t id)
    {
        // The predicate is never true, so this simply waits out the 200 ms in which a late message
        // would show up.
        waitFor([] { return false; }, 200ms);
        EXPECT_EQ(m_main.count(id), 0);
    }

    // Passed by address to the dialog code, so it must outlive the thread that may show boxes;
    // TearDown waits for that thread before the members are destroyed.
    ScriptedDialogHost m_host;
    FakeMainWindow m_main;
};

TEST_F(DbThread, SyncOperationRunsRegisteredHandlerOnTheDatabaseThread)
{
    std::thread::id handledOn;
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [&](const DbOperationArgs& a) {
        handledOn = std::this_thread::get_id();
        a.record<Record>()->out = a.record<Record>()->in * 2;
        return DbStoreAnswer::success();
    });
    // The call blocks until the handler is done, so r and handledOn can be read afterwards without
    // a lock: 21 goes in and 42 comes out.
    Record r{21, 0};
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r), 1);
    EXPECT_EQ(r.out, 42);
    EXPECT_NE(handledOn, std::this_thread::get_id());
    EXPECT_TRUE(m_host.notices().empty());
}

TEST_F(DbThread, AsyncOperationsAnswerOneAtOnceAndRunOneAtATimeInOrder)
{
    Journal order;
    std::atomic<int> inFlight{0}, maxInFlight{0};
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_SET_NEWS_READ, [&](const DbOperationArgs& a) {
        // The count goes up on entry and down on exit with a 5 ms sleep between, so two
        // overlapping handlers would push the maximum to 2.
        const int now = ++inFlight;
        maxInFlight = std::max(maxInFlight.load(), now);
        std::this_thread::sleep_for(5ms);
        order.add(static_cast<int>(a.wParam));
        --inFlight;
        return DbStoreAnswer::failure(); // the caller of an async operation learns nothing of it
    });
    // The 1 says only that the operation was queued, since the handler fails each time. The id
    // itself is the argument, so there is no record to keep alive.
    for (int id = 1; id <= 20; ++id)
        EXPECT_EQ(CDbThread::DoDbActionAsync(DbOperation::WM_DB_RSS_SET_NEWS_READ, platform::WParam(id)), 1);
    // An asynchronous caller gets no sign of completion, so the journal's size has to serve as
    // one.
    ASSERT_TRUE(waitFor([&] { return order.size() == 20; }));
    std::vector<int> expected;
    for (int id = 1; id <= 20; ++id)
        expected.push_back(id);
    EXPECT_EQ(order.items(), expected);
    EXPECT_EQ(maxInFlight.load(), 1);
}

TEST_F(DbThread, OperationWithoutItsStoreFailsPlainly)
{
    Record r;
    // With no handler registered the synchronous call answers 0, while the asynchronous one still
    // answers 1 because it reports the queueing. Neither shows a box.
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, &r), 0);
    EXPECT_EQ(CDbThread::DoDbActionAsync(DbOperation::WM_DB_UPDATE_RSS_FOLDER, &r), 1);
    EXPECT_TRUE(m_host.notices().empty());
}

TEST_F(DbThread, NoDatabaseThreadAnswersZeroWithoutBlocking)
{
    // TearDown quits again after this, so quitting and waiting must also work on a thread that has
    // already ended.
    CDbThread::Quit();
    ASSERT_TRUE(CDbThread::WaitEnded(5s));
    std::atomic<bool> called{false};
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [&](const DbOperationArgs&) {
        called = true;
        return DbStoreAnswer::success();
    });
    Record r;
    const auto start = Clock::now();
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r), 0);
    // The bound is generous; it only has to tell an immediate answer from a wait for a thread that
    // will not come.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(called.load());
    EXPECT_FALSE(CDbThread::IsRunning());
}

TEST_F(DbThread, StoreFailuresBecomeResultsAndTimeoutNotices)
{
    struct Case {
        const char* what;
        DbOperation op;
        // The file whose status word the handler sets, which in one case is deliberately not the
        // file the operation belongs to.
        DbFile file;
        DbStoreAnswer answer;
        int status;
        int expectedResult;
        bool notice;
    };
    const int kMinus100 = core::DBSTATUS_STATEMENT_FAILED;
    // A tested failure still answers 1, and it gives a notice only if the operation's own file
    // stands at -100. Untested operations go by the word alone, so even a success at -100 gives
    // one. The OPML import answers 1 with a notice at -100 but 0 otherwise, and the OPML file
    // import answers its count, so ofCount(5) gives 5 and ofCount(0) gives 0.
    const Case cases[] = {
        {"tested failure at -100", DbOperation::WM_DB_UPDATE_RSS_FOLDER, DbFile::Rss, DbStoreAnswer::failure(), kMinus100, 1, true},
        {"tested failure, other word", DbOperation::WM_DB_UPDATE_RSS_FOLDER, DbFile::Rss, DbStoreAnswer::failure(), 12, 1, false},
        {"tested success at -100", DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, DbFile::Watch, DbStoreAnswer::success(), kMinus100, 1, false},
        {"failure with another file's word", DbOperation::WM_DB_UPDATE_RPT_FOLDER, DbFile::Rss, DbStoreAnswer::failure(), kMinus100, 1, false},
        {"library failure", DbOperation::WM_DB_UPDATE_RPT_FOLDER, DbFile::Rpt, DbStoreAnswer::failure(), kMinus100, 1, true},
        {"untested sync at -100", DbOperation::WM_DB_SYNC_RSS_FOLDERS, DbFile::Rss, DbStoreAnswer::success(), kMinus100, 1, true},
        {"untested keyword removal", DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, DbFile::Watch, DbStoreAnswer::success(), kMinus100, 1, true},
        {"duplicate test reports nothing", DbOperation::WM_DB_RSS_DETECT_DUPLICATE_NEWS_ITEM, DbFile::Rss, DbStoreAnswer::failure(), kMinus100, 1, false},
        {"opml import fails at -100", DbOperation::WM_DB_RSS_IMPORT_OPML, DbFile::Rss, DbStoreAnswer::failure(), kMinus100, 1, true},
        {"opml import fails otherwise", DbOperation::WM_DB_RSS_IMPORT_OPML, DbFile::Rss, DbStoreAnswer::failure(), 0, 0, false},
        {"opml file import count", DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, DbFile::Rss, DbStoreAnswer::ofCount(5), 0, 5, false},
        {"opml file import fails at -100", DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, DbFile::Rss, DbStoreAnswer::ofCount(0), kMinus100, 0, true},
        {"page read succeeds", DbOperation::WM_DB_RSS_GET_NEWS_FILE, DbFile::RssFile, DbStoreAnswer::success(), 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetDbFlags();
        // The main window's messages add up, so without clearing them the count of 1 below would
        // include earlier cases.
        m_main.clear();
        core::RegisterDbOperation(c.op, [&c](const DbOperationArgs&) {
            core::DbStatusWord(c.file) = c.status;
            return c.answer;
        });
        Record r;
        EXPECT_EQ(CDbThread::DoDbAction(c.op, &r), c.expectedResult);
        // The notice may arrive after the answer, so its presence is waited for, and its absence
        // is believed only after a pause.
        if (c.notice)
            EXPECT_TRUE(waitFor([&] { return m_main.count(kTimeout) == 1; }, 2s));
        else
            expectNoNotice(kTimeout);
        core::UnregisterDbOperation(c.op);
    }
    EXPECT_TRUE(m_host.notices().empty());
}

TEST_F(DbThread, FailedPageReadAnswersZeroAndHandsBackTheFileStatus)
{
    // Each read is paired with the word of its own news file store, which is where its status has
    // to be taken from.
    for (auto [op, file] : {std::pair{DbOperation::WM_DB_RSS_GET_NEWS_FILE, DbFile::RssFile},
                            std::pair{DbOperation::WM_DB_WATCH_GET_NEWS_FILE, DbFile::WatchFile}}) {
        for (int status : {int(core::DBSTATUS_NOT_FOUND), int(core::DBSTATUS_STATEMENT_FAILED)}) {
            m_main.clear();
            // Before C++20 a lambda cannot capture a structured binding by name, hence the copy of
            // file.
            core::RegisterDbOperation(op, [file = file, status](const DbOperationArgs&) {
                core::DbStatusWord(file) = status;
                return DbStoreAnswer::failure();
            });
            Record r;
            int statusOut = 0;
            // The second argument carries the address of an int that receives the status. A page
            // read therefore answers 0 on failure, unlike tested operations, and leaves the reason
            // there.
            EXPECT_EQ(CDbThread::DoDbAction(op, &r, reinterpret_cast<std::intptr_t>(&statusOut)), 0);
            EXPECT_EQ(statusOut, status);
            // Not found is an ordinary outcome that only the caller hears of; -100 also goes to
            // the main window.
            if (status == core::DBSTATUS_STATEMENT_FAILED)
                EXPECT_TRUE(waitFor([&] { return m_main.count(kTimeout) == 1; }, 2s));
            else
                expectNoNotice(kTimeout);
            // Without an address for the status the read still fails plainly.
            EXPECT_EQ(CDbThread::DoDbAction(op, &r), 0);
            if (status == core::DBSTATUS_STATEMENT_FAILED) { // its notice follows the answer
                // The count is 2 because the messages were not cleared after the first read.
                // Without this wait the second notice could land after the next round's clear and
                // be counted there.
                EXPECT_TRUE(waitFor([&] { return m_main.count(kTimeout) == 2; }, 2s));
            }
        }
    }
}

TEST_F(DbThread, ExceptionInHandlerShowsItsNameAndAnswersZero)
{
    struct Case {
        DbOperation op;
        const char* boxText; // nullptr: no box
    };
    // The box shows the handler name from the catalogue, not the message name, so two cases whose
    // names differ are included. The OPML import answers 0 like the others but shows no box.
    const Case cases[] = {
        {DbOperation::WM_DB_UPDATE_RSS_FOLDER, "CDbThread::OnDbUpdateRssFolder"},
        {DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, "CDbThread::OnDbLoadRssFolders"},
        {DbOperation::WM_DB_WATCH_CLEAN_ALL_NEWS_BY_AMOUNT, "CDbThread::OnDbWatchCleanNewsByAmount"},
        {DbOperation::WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG, "CDbThread::OnDbRssAuthDelItem"},
        {DbOperation::WM_DB_RSS_IMPORT_OPML, nullptr},
    };
    std::size_t boxes = 0;
    for (const Case& c : cases) {
        core::RegisterDbOperation(c.op, [](const DbOperationArgs&) -> DbStoreAnswer {
            throw std::runtime_error("store broke");
        });
        Record r;
        EXPECT_EQ(CDbThread::DoDbAction(c.op, &r), 0);
        const auto notices = m_host.notices();
        // The host's notices are not cleared between cases, so the expected number grows to 4 and
        // must stay there for the last case.
        if (c.boxText) {
            ++boxes;
            ASSERT_EQ(notices.size(), boxes);
            EXPECT_EQ(notices.back().caption, QStringLiteral("Exception"));
            EXPECT_EQ(notices.back().text, QString::fromLatin1(c.boxText));
        } else {
            EXPECT_EQ(notices.size(), boxes);
        }
    }
    // The thread goes on with the next operation.
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RSS_FOLDER, [](const DbOperationArgs&) {
        // Takes the place of the throwing handler that the first case left registered for this
        // operation.
        return DbStoreAnswer::success();
    });
    Record r;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, &r), 1);
}

TEST_F(DbThread, FailureFlagsReachTheMainWindowOnceEach)
{
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, [](const DbOperationArgs& a) {
        // Only the first call raises the flags, so whatever the later calls deliver was left over
        // from it.
        if (a.wParam == 1) {
            core::DbFatalErrorFlag() = 1;
            core::DbOpenFailedFlag() = 1;
        }
        return DbStoreAnswer::failure();
    });
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, platform::WParam(1)), 1);
    // Sent (not posted): it has arrived when the operation returns. The fatal flag goes first.
    auto seen = m_main.messages();
    // One operation delivers one flag: the fatal flag is sent as 1 and cleared, while the
    // open-failed flag stays set for the next operation.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, kFailed);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 0);
    EXPECT_NE(core::DbOpenFailedFlag().load(), 0);

    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, platform::WParam(0)), 1);
    seen = m_main.messages();
    ASSERT_EQ(seen.size(), 2u);
    // This operation raised nothing itself; it delivers the waiting open-failed flag as 2 and
    // clears it.
    EXPECT_EQ(seen[1].wParam, 2u);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 0);

    // With both flags cleared a failing operation adds no message, so the count stays at 2.
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_TOTAL_NEWS_COUNTS, platform::WParam(0)), 1);
    EXPECT_EQ(m_main.count(kFailed), 2);
}

TEST_F(DbThread, HeldThreadFinishesOperationInHandThenWaitsForResume)
{
    Gate inHand;
    std::atomic<bool> started{false};
    Journal order;
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_SET_NEWS_READ, [&](const DbOperationArgs& a) {
        if (a.wParam == 0) {
            started = true;
            // Keeps operation 0 in hand until the gate opens; the 10 s limit keeps a broken test
            // from hanging.
            inHand.wait(10s);
        }
        order.add(static_cast<int>(a.wParam));
        return DbStoreAnswer::success();
    });
    CDbThread::DoDbActionAsync(DbOperation::WM_DB_RSS_SET_NEWS_READ, platform::WParam(0));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    // The gate needs a thread of its own because the test thread is blocked inside HoldOperations.
    std::thread opener([&] {
        std::this_thread::sleep_for(300ms);
        inHand.open();
    });
    const auto start = Clock::now();
    CDbThread::HoldOperations(); // returns only once the operation in hand is over
    // The opener's 300 ms may have begun slightly before start was taken, so the bound leaves 50
    // ms of slack.
    EXPECT_GE(Clock::now() - start, 250ms);
    opener.join();
    EXPECT_EQ(order.items(), std::vector<int>{0});
    EXPECT_TRUE(CDbThread::IsHeld());

    for (int id = 1; id <= 3; ++id)
        CDbThread::DoDbActionAsync(DbOperation::WM_DB_RSS_SET_NEWS_READ, platform::WParam(id));
    // Long enough for a thread that ignored the hold to run the three queued operations and give
    // itself away.
    waitFor([] { return false; }, 400ms);
    EXPECT_EQ(order.size(), 1u);
    CDbThread::ResumeOperations();
    ASSERT_TRUE(waitFor([&] { return order.size() == 4; }));
    // Operations queued during the hold are kept, not dropped, and run in their order after the
    // resume.
    EXPECT_EQ(order.items(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(DbThread, QuitWhileHeldEndsWaitsWithZeroAndRunsNothing)
{
    std::atomic<int> calls{0};
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [&](const DbOperationArgs&) {
        ++calls;
        return DbStoreAnswer::success();
    });
    CDbThread::HoldOperations();
    Record r;
    // -1 stands for no answer yet, which sets a caller still waiting apart from one that was
    // answered 0.
    std::atomic<int> answer{-1};
    // A synchronous call blocks for as long as the hold lasts, so it needs a thread other than the
    // one that will call Quit.
    std::thread caller([&] { answer = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r); });
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(answer.load(), -1);
    // Quitting has to release the waiting caller even though its operation has not run; otherwise
    // the join below would hang.
    CDbThread::Quit();
    caller.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(CDbThread::WaitEnded(5s));
}

TEST_F(DbThread, DatabaseWorkerTaskMayRunOperationsItself)
{
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [](const DbOperationArgs& a) {
        a.record<Record>()->out = 7;
        return DbStoreAnswer::success();
    });
    Record r;
    std::atomic<int> inner{-1};
    // Task code may need the store halfway through, so a synchronous operation called from a
    // database task must return to it instead of blocking for good.
    auto t = makeTask(
        [&](FnTask&) {
            inner = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r);
            return 3;
        },
        core::TASK_KIND_DATABASE);
    EXPECT_EQ(t->ExecuteAndWait(10), core::TASK_STATE_FINISHED);
    // Gives up the test's own reference, after the wait has shown that the task is finished and no
    // longer uses r and inner.
    t->Release();
    EXPECT_EQ(inner.load(), 1);
    EXPECT_EQ(r.out, 7);
}

// A job of the database thread runs operations in place, in its turn, with the same answers and
// notices as through the queue; operations queued meanwhile wait for the job.
TEST_F(DbThread, AJobOfTheThreadRunsOperationsInPlace)
{
    std::thread::id dbThread;
    // Needs no lock: both entries are added on the database thread, and the test reads them only
    // after its own synchronous call has returned.
    std::vector<int> order;
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [&](const DbOperationArgs& a) {
        order.push_back(a.record<Record>()->in);
        a.record<Record>()->out = a.record<Record>()->in + 1;
        return DbStoreAnswer::success();
    });
    core::RegisterDbOperation(DbOperation::WM_DB_UPDATE_RSS_FOLDER, [](const DbOperationArgs&) {
        core::DbStatusWord(DbFile::Rss) = core::DBSTATUS_STATEMENT_FAILED;
        return DbStoreAnswer::failure();
    });
    Record inJob{1, 0};
    Record queued{2, 0};
    std::atomic<int> answer{-1};
    std::atomic<int> failedAnswer{-1};
    std::atomic<bool> jobDone{false};
    ASSERT_TRUE(CDbThread::PostJob([&] {
        dbThread = std::this_thread::get_id();
        std::this_thread::sleep_for(100ms); // the queued operation comes in meanwhile
        // Waiting here for a queued operation would wait for this very thread, so the call has to
        // run the handler directly.
        answer = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &inJob);
        Record r;
        failedAnswer = CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_RSS_FOLDER, &r);
        jobDone = true;
    }));
    // Gives the job time to start, so that the next call is queued while the job sleeps its 100
    // ms.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &queued), 1);
    ASSERT_TRUE(waitFor([&] { return jobDone.load(); }, 5s));
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(inJob.out, 2);
    EXPECT_EQ(queued.out, 3);
    // Record 1 comes first although record 2 was queued before it: the job keeps its turn to the
    // end, its operations included.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // A tested failure at -100 answers 1 and tells the main window, as through the queue.
    EXPECT_EQ(failedAnswer.load(), 1);
    EXPECT_TRUE(waitFor([&] { return m_main.count(kTimeout) == 1; }, 2s));
    EXPECT_NE(dbThread, std::this_thread::get_id());
}

TEST_F(DbThread, FollowUpRunsAfterTheStoreWhateverItsAnswer)
{
    Journal order;
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE, [&](const DbOperationArgs&) {
        order.add(1);
        return DbStoreAnswer::failure();
    });
    // The follow-up receives the same arguments as the store handler. It has run by the time the
    // synchronous call returns, so it may still read age through its address.
    core::RegisterDbFollowUp(DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE, [&](const DbOperationArgs& a) {
        order.add(*reinterpret_cast<int*>(a.wParam));
    });
    int age = 30;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CLEAN_ALL_NEWS_BY_AGE, &age), 1);
    // The store's entry 1 comes before the follow-up's 30, and the store's failure did not keep
    // the follow-up from running.
    EXPECT_EQ(order.items(), (std::vector<int>{1, 30}));
}

TEST_F(DbThread, KeepsItsConnectionsBetweenJobsAndClosesThemWhenItEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.db"));
    // Counts this process's open descriptors whose link in /proc leads to the database file. The
    // check for an empty path covers a file that does not exist yet, for which canonicalFilePath
    // returns an empty string.
    auto openDescriptors = [&path] {
        const QString wanted = QFileInfo(path).canonicalFilePath();
        int n = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
            n += !wanted.isEmpty() && fd.symLinkTarget() == wanted;
        return n;
    };
    std::thread::id ranOn;
    sqlite3* first = nullptr;
    ASSERT_TRUE(CDbThread::RunJob([&] {
        ranOn = std::this_thread::get_id();
        // This object is gone when the job ends, yet one descriptor is still open afterwards, so
        // the connection outlives the object that opened it.
        core::SQLiteConnection db;
        if (db.Open(path))
            first = db.handle();
    }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(openDescriptors(), 1);
    sqlite3* second = nullptr;
    int kept = -1;
    ASSERT_TRUE(CDbThread::RunJob([&] {
        core::SQLiteConnection db;
        if (db.Open(path))
            second = db.handle();
        // An explicit Close also leaves the connection with the kept ones, which is why the count
        // is then 1.
        db.Close();
        kept = core::KeptConnections::Count();
    }));
    // The same handle means that the second job took up the kept connection instead of opening
    // another.
    EXPECT_EQ(second, first);
    EXPECT_EQ(kept, 1);

    CDbThread::Quit();
    ASSERT_TRUE(CDbThread::WaitEnded(10s));
    // The thread closes its kept connections before it counts as ended, so the descriptor count
    // falls to 0.
    EXPECT_EQ(openDescriptors(), 0);
    // Without the thread the job runs on the caller's thread.
    std::thread::id direct;
    EXPECT_TRUE(CDbThread::RunJob([&direct] { direct = std::this_thread::get_id(); }));
    EXPECT_EQ(direct, std::this_thread::get_id());
}

// A commit kept open over several jobs: the window's own jobs run inside it, any other message
// runs after its commit, an idle thread commits at the deadline, and a hold waits for it.
TEST_F(DbThread, ACommitWindowClosesBeforeOtherWorkAtItsDeadlineAndBeforeAHold)
{
    // Guards the log because a commit at its deadline runs on the database thread while the test
    // thread is looking at the log.
    std::mutex lock;
    std::vector<std::string> log;
    auto note = [&](std::string s) {
        std::lock_guard g(lock);
        log.push_back(std::move(s));
    };
    // Posts a window job that leaves a commit pending. The deadline is copied, since the job runs
    // after this call has returned, and it is counted from the moment the job runs.
    auto openWindow = [&](std::chrono::milliseconds deadline) {
        return CDbThread::PostWindowJob([&, deadline] {
            note("open");
            CDbThread::SetPendingCommit([&] { note("commit"); }, Clock::now() + deadline);
        });
    };
    // Ten seconds is far longer than this part takes, so it is the other job and not the deadline
    // that brings on the commit.
    ASSERT_TRUE(openWindow(10s));
    ASSERT_TRUE(CDbThread::PostWindowJob([&] { note("window job"); }));
    ASSERT_TRUE(CDbThread::RunJob([&] { note("other job"); }));
    EXPECT_EQ(log, (std::vector<std::string>{"open", "window job", "commit", "other job"}));

    log.clear();
    const auto start = Clock::now();
    ASSERT_TRUE(openWindow(150ms));
    ASSERT_TRUE(platform::waitUntil([&] { std::lock_guard g(lock); return log.size() == 2; }, 5000ms));
    // The bound is 10 ms below the deadline to allow for the clock; start was taken before the job
    // was posted, so queueing can only lengthen the time.
    EXPECT_GE(Clock::now() - start, 140ms);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "commit"}));

    log.clear();
    ASSERT_TRUE(openWindow(300ms));
    // Waits for the window to open first, so that the hold meets a pending commit and not an empty
    // queue.
    ASSERT_TRUE(platform::waitUntil([&] { std::lock_guard g(lock); return !log.empty(); }, 5000ms));
    CDbThread::HoldOperations();
    {
        std::lock_guard g(lock);
        EXPECT_EQ(log, (std::vector<std::string>{"open", "commit"})) << "the hold came before the window's commit";
    }
    CDbThread::ResumeOperations();
}

// A store worker beside the database thread: its jobs run in order on a thread of their own,
// the operations they ask for run there in place, and a hold waits for the transaction it holds
// open until the window that began it ends.
TEST_F(DbThread, AStoreWorkerRunsItsJobsInOrderOperationsInPlaceAndHoldsWaitForIt)
{
    // Written on the worker and read by the test after Drain, as are workerThread, answer and
    // r.out; they have no lock, so they must not be read before it returns.
    std::thread::id handlerThread;
    core::RegisterDbOperation(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, [&](const DbOperationArgs& a) {
        handlerThread = std::this_thread::get_id();
        a.record<Record>()->out = a.record<Record>()->in + 1;
        return DbStoreAnswer::success();
    });
    std::shared_ptr<core::StoreWorker> worker = core::StoreWorker::Start();
    std::mutex lock;
    std::vector<int> order;
    std::thread::id workerThread;
    Record r{41, 0};
    int answer = -1;
    for (int i = 0; i < 20; ++i) {
        // The number is copied into the job because the loop has moved on by the time the job
        // runs.
        ASSERT_TRUE(worker->Post([&, i] {
            std::lock_guard g(lock);
            order.push_back(i);
        }));
    }
    ASSERT_TRUE(worker->Post([&] {
        workerThread = std::this_thread::get_id();
        EXPECT_TRUE(core::StoreWorker::OnWorker());
        answer = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r);
    }));
    ASSERT_TRUE(worker->Drain(5s));
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(r.out, 42);
    // The handler ran on the worker itself: the operation was not passed on to the database
    // thread.
    EXPECT_EQ(handlerThread, workerThread);
    EXPECT_NE(workerThread, std::this_thread::get_id());
    // The same question was answered with true inside the job, so the answer depends on the
    // calling thread.
    EXPECT_FALSE(core::StoreWorker::OnWorker());
    EXPECT_TRUE(core::StoreWorker::AllIdle());

    // Open from a job that a commit window of the database thread posts to the one its commit
    // posts: a hold runs that commit first, then waits for the worker.
    std::atomic<bool> ended{false};
    ASSERT_TRUE(CDbThread::RunJob([&] {}));
    ASSERT_TRUE(CDbThread::PostWindowJob([&] {
        // Marks the worker as busy even between jobs, as an open transaction would, so that an
        // empty queue does not count as idle.
        worker->Post([] { core::StoreWorker::SetHoldingOpen(true); });
        CDbThread::SetPendingCommit(
            [&] {
                worker->Post([&] {
                    // The 200 ms make a hold that waits only for the database thread return while
                    // ended is still false.
                    std::this_thread::sleep_for(200ms);
                    ended = true;
                    core::StoreWorker::SetHoldingOpen(false);
                });
            },
            Clock::now() + 300ms);
    }));
    // The hold must not come before the worker is busy, or it would have nothing to wait for and
    // would prove nothing.
    ASSERT_TRUE(waitFor([] { return !core::StoreWorker::AllIdle(); }, 5s));
    // The order inside the hold matters: the pending commit posts the job that ends the
    // transaction, so waiting for the worker before running that commit would not end.
    CDbThread::HoldOperations();
    EXPECT_TRUE(ended.load()) << "the hold came before the worker's transaction ended";
    EXPECT_TRUE(core::StoreWorker::AllIdle());
    CDbThread::ResumeOperations();

    // Finished: no more jobs; its thread ends once its queue is done.
    worker->Finish();
    // A finished worker refuses the job and says so through the result, so a caller has to check
    // it.
    EXPECT_FALSE(worker->Post([] {}));
}
