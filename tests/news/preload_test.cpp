// Page preloading against a loopback server: pages stored in the news store (served later
// through the program's own URL scheme), refusals, the bookkeeping that never goes negative,
// the keyword-watch variant and the batch under its progress box.
#include "core/db_thread.h"
#include "core/shared_utils.h"
#include "news/news_operations.h"
#include "news/preload_batch.h"
#include "news/preload_info_center.h"
#include "news/preload_task.h"
#include "news/preload_watch_records.h"
#include "platform/sysinfo.h"
#include "tests/core/task_test_support.h"
#include "tests/news/news_fixture.h"
#include "tests/support/loopback_http.h"

#include <thread>

using namespace newstest;
using news::PreloadInfoCenter;

namespace {

using Counts = PreloadInfoCenter::Counts;

// The counters belong to one process-wide center and carry over from test to test, so a test takes
// a snapshot first and compares only the difference. The values are filled in by position: total,
// succeeded, waiting, failed.
Counts delta(const Counts& before)
{
    const Counts now = PreloadInfoCenter::GetInstance().counts();
    return {now.total - before.total, now.succeeded - before.succeeded, now.waiting - before.waiting, now.failed - before.failed};
}

// Records what the view is told.
class ViewRecorder {
public:
    ViewRecorder()
    {
        // The lambda keeps this, so the recorder must stay at one address while its thread runs.
        // It and ids() both take the mutex, because a test can read the list while messages still
        // arrive.
        m_thread.start([this](const platform::Message& m) {
            if (m.id == static_cast<std::uint32_t>(news::PreloadMessage::WM_ITEM_PRELOADED)) {
                std::lock_guard lock(m_mutex);
                m_ids.push_back(int(m.wParam));
            }
            return platform::MsgResult(0);
        });
    }
    platform::ReceiverHandle handle() const { return m_thread.handle(); }
    // Hands out a copy made under the lock, so a test can poll it in waitFor without holding the
    // mutex or seeing the vector change under it.
    std::vector<int> ids() const
    {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_ids;
    // Declared last and therefore destroyed first, while the mutex and the list its handler uses
    // still exist.
    platform::MessageThread m_thread;
};

// A progress box that either waits for the work or is cancelled by the user after a while.
class BatchHost : public tasktest::ScriptedDialogHost {
public:
    // A negative value makes the box wait until the work closes it. Zero or more is the number of
    // milliseconds after which the box answers as if the user had pressed Cancel.
    int cancelAfterMs = -1;
    // Filled through Window::setProgress and read by the tests, so both sides hold the mutex
    // below.
    std::vector<int> progress;
    std::mutex mutex;

    class Window : public core::ProgressWindow {
    public:
        explicit Window(BatchHost& host) : m_host(host) {}
        // Sets the flag only for a wParam of 0 and only when a flag is passed; otherwise the
        // caller's byte stays as it was.
        void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
        {
            if (wParam == 0 && flag)
                *flag = 1;
        }
        void setProgress(int percent) override
        {
            std::lock_guard lock(m_host.mutex);
            m_host.progress.push_back(percent);
        }
        // Closing the box and finishing the work set the same event, so whichever comes first ends
        // the wait in runProgressBox.
        void close() override { closed.set(); }
        void workFinished() override { closed.set(); }
        platform::Event closed{true, false};

    private:
        BatchHost& m_host;
    };

    // Stands in for the modal box: it blocks the caller until the window is closed, or for
    // cancelAfterMs, and returns the button. The window is attached before the wait, since
    // progress and the closing call arrive through it, and detached before the result goes back.
    int runProgressBox(core::ProgressBox& box) override
    {
        auto window = std::make_shared<Window>(*this);
        box.attachWindow(window);
        int result = core::IDC_BASICDIALOG_OK;
        if (cancelAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            result = core::IDC_BASICDIALOG_CANCEL;
        } else {
            // The limit keeps a batch that never closes its box from hanging the whole test run.
            window->closed.wait(std::chrono::seconds(60));
        }
        box.detachWindow();
        return result;
    }
};

// Joins the news store of the base fixture with a running database thread, a scripted web server,
// a dialog host and a recorder in the place of the view. Channel c owns the items that item()
// creates.
class Preload : public NewsStoreTest {
protected:
    void SetUp() override
    {
        // The base fixture sets up the store first, because the database thread and insertChannel
        // work on it. The news operations are registered before that thread starts, so it finds
        // them from its first request on.
        NewsStoreTest::SetUp();
        core::InitUserAgent();
        // Reports the network as alive whatever the machine's real connection is, so that the
        // loopback tests also run offline.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        core::setDialogHost(&host);
        news::RegisterNewsOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        c = insertChannel("c", 1);
        testsupport::ScriptedResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<html><head><title>P</title></head><body><img src=\"i.png\">Page text</body></html>";
        server.on("GET", "/page.html", page);
        server.on("GET", "/page", page);
        // The type of a link without an extension is asked with HEAD first, as a web server
        // answers it: the headers of the page without its body.
        testsupport::ScriptedResponse head = page;
        head.body.clear();
        server.on("HEAD", "/page", head);
        testsupport::ScriptedResponse pdf;
        // The answer claims to be HTML, so its header alone would not lead to a refusal. The
        // address does: ContentTypeFromAddress gives application/pdf for it, which is not an
        // accepted type.
        pdf.contentType = "text/html";
        pdf.body = "%PDF";
        server.on("GET", "/doc.pdf", pdf);
        testsupport::ScriptedResponse image;
        image.contentType = "image/png";
        image.body = "png";
        // This address has no extension, so only the answer of the server tells that it is an
        // image. GET and HEAD are both scripted with the same type.
        server.on("GET", "/picture", image);
        server.on("HEAD", "/picture", image);
    }
    void TearDown() override
    {
        // The database thread has to be gone before the operations are unregistered, or it could
        // still call one that is being removed. The dialog host is cleared only after the task
        // agent has ended, as a task may still be using its box.
        core::CDbThread::Quit();
        EXPECT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
        for (const auto& info : core::DbOperationCatalogue())
            core::UnregisterDbOperation(info.op);
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(30)));
        platform::setNetworkAliveTest(nullptr);
        core::setDialogHost(nullptr);
        NewsStoreTest::TearDown();
    }
    // Stores an item in channel c and returns its id. A path that starts with "http" or "file"
    // becomes the link as it stands; another one is put on the loopback server, so "/page" turns
    // into server.url("/page"). The second argument is the stored preload flag.
    int item(const std::string& path, int preloaded = 0)
    {
        Item it;
        it.title = QString::fromStdString(path);
        it.link = QString::fromStdString(path.rfind("http", 0) == 0 || path.rfind("file", 0) == 0 ? path : server.url(path));
        it.preload = preloaded;
        return insertNews(c, it);
    }
    // Runs one task through the task agent and returns its final state. The state alone does not
    // tell whether a page was stored, since a refused page ends as finished too; the callers look
    // at the store and the counters for that.
    int runOne(int id)
    {
        auto task = std::make_shared<news::RSSPreloadDownTask>(id, view.handle());
        const int state = task->ExecuteAndWait(60);
        task->Release();
        return state;
    }
    // Looks in the pages database, while preloadFlag() reads the item's row in the news database.
    // Exactly one row is wanted, so a page stored twice fails as well.
    bool stored(int id) const { return qp(QStringLiteral("SELECT COUNT(*) FROM NewsFile WHERE news_id=%1").arg(id)).toInt() == 1; }
    int preloadFlag(int id) const { return q(QStringLiteral("SELECT news_isPreload FROM RSSNews WHERE news_id=%1").arg(id)).toInt(); }

    BatchHost host;
    ViewRecorder view;
    testsupport::LoopbackHttpServer server;
    int c = 0;
};

} // namespace

TEST(PreloadTypes, AcceptedContentTypes)
{
    // Parameters after the semicolon and the case of the letters do not matter, but the type
    // itself must match as a whole: text/htmlx is refused although it begins with text/html.
    EXPECT_TRUE(news::IsPreloadContentType("text/html; charset=UTF-8"));
    EXPECT_TRUE(news::IsPreloadContentType("TEXT/PLAIN"));
    EXPECT_TRUE(news::IsPreloadContentType("application/xml"));
    EXPECT_FALSE(news::IsPreloadContentType(""));
    EXPECT_FALSE(news::IsPreloadContentType("application/pdf"));
    EXPECT_FALSE(news::IsPreloadContentType("text/htmlx"));
    // The query is dropped and the extension compared without regard to case. An extension that
    // says nothing about the type, such as php, gives an empty string.
    EXPECT_EQ(news::ContentTypeFromAddress("http://a/b/Report.PDF?x=1"), "application/pdf");
    EXPECT_TRUE(news::ContentTypeFromAddress("http://a/index.php").isEmpty());
    // The second argument is the number still to do: with 3 of 8 left, 5 * 100 / 8 is 62.5, cut to
    // 62. A total of 0 gives 100 instead of a division by zero.
    EXPECT_EQ(news::BatchPreloadPercent(8, 3), 62);
    EXPECT_EQ(news::BatchPreloadPercent(0, 0), 100);
    EXPECT_EQ(news::BatchPreloadPercent(5, 0), 100);
}

TEST_F(Preload, APageIsStoredMarkedAndReported)
{
    const Counts before = PreloadInfoCenter::GetInstance().counts();
    const int id = item("/page.html");
    EXPECT_EQ(runOne(id), core::TASK_STATE_FINISHED);
    EXPECT_TRUE(stored(id));
    EXPECT_EQ(preloadFlag(id), 1);
    // The stored page carries its address, so it renders from the program's own scheme with
    // its resources resolved against the web, not against local files.
    const QString page = qp(QStringLiteral("SELECT CAST(file_content AS TEXT) FROM NewsFile WHERE news_id=%1").arg(id));
    EXPECT_TRUE(page.contains(QString::fromStdString(server.url("/page.html")))) << page.toStdString();
    EXPECT_TRUE(page.contains("<base", Qt::CaseInsensitive)) << page.toStdString();
    EXPECT_FALSE(page.contains("file:", Qt::CaseInsensitive));
    // The message reaches the recorder on its own time, so the task's end does not mean that it
    // has been handled yet.
    ASSERT_TRUE(tasktest::waitFor([&] { return !view.ids().empty(); }));
    EXPECT_EQ(view.ids().front(), id);
    // The page is fetched once, also where only its answer tells its type.
    const int bare = item("/page");
    EXPECT_EQ(runOne(bare), core::TASK_STATE_FINISHED);
    EXPECT_TRUE(stored(bare));
    // Counts only GET requests, so the HEAD that asks for the type of /page does not spoil the
    // expected count of one.
    const auto gets = [&](const std::string& path) {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == "GET" && r.path == path;
        return n;
    };
    EXPECT_EQ(gets("/page.html"), 1);
    EXPECT_EQ(gets("/page"), 1);
    const Counts d = delta(before);
    EXPECT_EQ(d.total, 2);
    EXPECT_EQ(d.succeeded, 2);
    EXPECT_EQ(d.waiting, 0);
    EXPECT_EQ(d.failed, 0);
}

TEST_F(Preload, RefusalsCountAsFailedAndLeaveTheItemUnmarked)
{
    // The file really exists and is HTML, so it is the file scheme that gets refused and not a
    // missing or unsuitable file.
    const QString secret = home().path("secret.html");
    ASSERT_TRUE(testsupport::writeFile(secret, "<html>secret</html>"));
    for (const std::string& path : {std::string("/missing"), std::string("/doc.pdf"), std::string("/picture"),
                                    "file://" + secret.toStdString()}) {
        // A fresh snapshot for each path makes every refusal show up alone as one total and one
        // failure.
        const Counts before = PreloadInfoCenter::GetInstance().counts();
        const int id = item(path);
        // A refused page is a result and not a broken task, so the state is finished; only the
        // failed counter shows the refusal.
        EXPECT_EQ(runOne(id), core::TASK_STATE_FINISHED) << path;
        EXPECT_FALSE(stored(id)) << path;
        EXPECT_EQ(preloadFlag(id), 0) << path;
        const Counts d = delta(before);
        EXPECT_EQ(d.total, 1) << path;
        EXPECT_EQ(d.failed, 1) << path;
        EXPECT_EQ(d.waiting, 0) << path;
    }
    // The PDF was never fetched as a page.
    int pdfGets = 0;
    for (const auto& r : server.requests())
        pdfGets += r.path == "/doc.pdf";
    EXPECT_LE(pdfGets, 1);
    // None of the four refusals may tell the view that an item was preloaded.
    EXPECT_TRUE(view.ids().empty());
}

TEST_F(Preload, AnAlreadyPreloadedItemIsNeverCounted)
{
    const Counts before = PreloadInfoCenter::GetInstance().counts();
    // The flag is already set when the task is built, so the task is not counted and ends as
    // cancelled without asking the server anything.
    const int id = item("/page", 1);
    EXPECT_EQ(runOne(id), core::TASK_STATE_CANCELLED);
    const Counts d = delta(before);
    EXPECT_EQ(d.total, 0);
    EXPECT_EQ(d.failed, 0);
    EXPECT_TRUE(server.requests().empty());

    // An item that was preloaded after its task was counted: failed, not negative.
    const int later = item("/page");
    // The flag is still 0 here, so building the task counts it as waiting. The update below sets
    // the flag before the task runs, and the task must then move itself from waiting to failed.
    auto task = std::make_shared<news::RSSPreloadDownTask>(later, platform::ReceiverHandle());
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSNews SET news_isPreload=1 WHERE news_id=%1").arg(later)), SQLITE_OK);
    EXPECT_EQ(task->ExecuteAndWait(60), core::TASK_STATE_CANCELLED);
    task->Release();
    const Counts d2 = delta(before);
    EXPECT_EQ(d2.total, 1);
    EXPECT_EQ(d2.failed, 1);
    EXPECT_EQ(d2.waiting, 0);
}

TEST_F(Preload, CountersNeverGoNegative)
{
    const Counts before = PreloadInfoCenter::GetInstance().counts();
    // Building the task counts it. The first Cancel turns waiting into failed, and the second
    // finds nothing left to take back.
    auto task = std::make_shared<news::RSSPreloadDownTask>(item("/page"), platform::ReceiverHandle());
    task->Cancel();
    task->Cancel();
    EXPECT_EQ(task->DoTask(), core::TASK_STATE_CANCELLED); // a cancelled task does nothing
    auto done = std::make_shared<news::RSSPreloadDownTask>(item("/page"), platform::ReceiverHandle());
    EXPECT_EQ(done->DoTask(), core::TASK_STATE_FINISHED);
    done->Cancel(); // after the end: already counted
    auto never = std::make_shared<news::RSSPreloadDownTask>(RSSNews(), platform::ReceiverHandle());
    never->Cancel(); // never counted: nothing to take back
    const Counts d = delta(before);
    // The first task gives one failure and the second one success. The task built from an empty
    // RSSNews adds nothing, so the total is 2 and not 3.
    EXPECT_EQ(d.total, 2);
    EXPECT_EQ(d.waiting, 0);
    EXPECT_EQ(d.succeeded, 1);
    EXPECT_EQ(d.failed, 1);
    // Checks the absolute counter, since a difference of 0 would not show a value that was
    // negative before.
    EXPECT_GE(PreloadInfoCenter::GetInstance().counts().waiting, 0);
}

TEST_F(Preload, ListenersAreToldUntilTheyLeave)
{
    struct Listener : news::PreloadShower {
        // Atomic, because the center can report from whichever thread changes its counters.
        std::atomic<int> calls{0};
        std::atomic<int> lastWaiting{-1};
        void ShowPreloadProgress(std::int32_t, std::int32_t waiting, std::int32_t, std::int32_t) override
        {
            ++calls;
            lastWaiting = waiting;
        }
    };
    Listener a, b;
    auto& center = PreloadInfoCenter::GetInstance();
    // Adding a listener reports to all listeners at once: a gets its first call here, none for the
    // repeated add, and its second when b joins.
    center.AddListener(&a);
    center.AddListener(&a); // once
    EXPECT_EQ(a.calls.load(), 1);
    center.AddListener(&b);
    EXPECT_EQ(a.calls.load(), 2);
    // Leaving is asked for by a flag on the listener itself, and the center looks at it when it
    // reports next. Building a task changes the counters and so triggers such a report.
    b.removed = true;
    auto task = std::make_shared<news::RSSPreloadDownTask>(item("/page"), platform::ReceiverHandle());
    EXPECT_EQ(b.calls.load(), 1); // not called once it asked to leave
    EXPECT_EQ(a.lastWaiting.load(), center.counts().waiting);
    task->Cancel();
    a.inactive = true;
    center.NotifyListeners();
    // Taken after one round with the flag set, so the check says only that later rounds no longer
    // reach a.
    const int callsA = a.calls.load();
    center.NotifyListeners();
    EXPECT_EQ(a.calls.load(), callsA);
    // Both listeners are locals while the center lives on, so neither may still be registered when
    // the test returns.
    center.RemoveListeners(true);
}

namespace {

// The keyword-watch store's three operations, answered from memory.
struct FakeWatchStore {
    RSSNews item;
    QByteArray page;
    int preload = 0;

    // The handlers keep this, so the store has to outlive every call made to them.
    void install()
    {
        using core::DbOperation;
        core::RegisterDbOperation(DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, [this](const core::DbOperationArgs& a) {
            auto* r = a.record<news::WatchNewsItemRecord>();
            // An unknown id still succeeds but leaves the record's item as it was. For the known
            // id the flag comes from preload, so a later read sees what the set operation stored.
            if (r->newsId == item.id) {
                r->item = item;
                r->item.isPreload = preload != 0;
            }
            r->result = true;
            return core::DbStoreAnswer::success();
        });
        core::RegisterDbOperation(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_FILE, [this](const core::DbOperationArgs& a) {
            auto* r = a.record<news::WatchAddNewsFileRecord>();
            // Copies the bytes, because the record's buffer belongs to the caller and need not
            // last beyond this call.
            page = QByteArray(r->bytes, qsizetype(r->length));
            r->result = 1;
            return core::DbStoreAnswer::success();
        });
        core::RegisterDbOperation(DbOperation::WM_DB_WATCH_SET_NEWS_PRELOAD, [this](const core::DbOperationArgs& a) {
            auto* r = a.record<news::WatchNewsPreloadRecord>();
            preload = r->flag;
            r->result = true;
            return core::DbStoreAnswer::success();
        });
    }
};

} // namespace

TEST_F(Preload, KeywordWatchItems)
{
    FakeWatchStore watch;
    // Item 77 lives only in the fake store and has no row in RSSNews, so the task can succeed only
    // through the three watch operations.
    watch.item.id = 77;
    watch.item.storeKind = news::RSS_STORE_WATCH;
    watch.item.link = QString::fromStdString(server.url("/page"));
    watch.install();
    auto task = std::make_shared<news::WatchPreloadDownTask>(77, view.handle());
    EXPECT_TRUE(task->isCounted());
    EXPECT_EQ(task->ExecuteAndWait(60), core::TASK_STATE_FINISHED);
    task->Release();
    EXPECT_EQ(watch.preload, 1);
    EXPECT_TRUE(watch.page.contains("Page text"));
    ASSERT_TRUE(tasktest::waitFor([&] { return !view.ids().empty(); }));
    EXPECT_EQ(view.ids(), std::vector<int>{77});
}

TEST_F(Preload, ABatchPreloadsTheSelectionUnderItsBox)
{
    RSSNewsList list;
    // The last of the four items is marked as preloaded both in the store and in the list, so the
    // batch should post tasks for the first three only.
    for (int i = 0; i < 4; ++i) {
        RSSNews n;
        n.id = item("/page", i == 3 ? 1 : 0);
        n.storeKind = news::RSS_STORE_NEWS;
        n.isPreload = i == 3;
        list.append(n);
    }
    // An item of the library store is not preloaded by the batch. Its id has no row in the news
    // store either.
    RSSNews library;
    library.id = 999;
    library.storeKind = news::RSS_STORE_LIBRARY;
    list.append(library);

    const Counts before = PreloadInfoCenter::GetInstance().counts();
    auto batch = std::make_shared<news::BatchPreloadDownTask>(&list, view.handle());
    // The caller's list may be gone before the worker runs the batch.
    list.clear();
    // Squeezing gives up the list's memory as well, so the batch must have taken its own copy in
    // the constructor.
    list.squeeze();
    EXPECT_EQ(batch->GetProgressBox().style(), 7);
    EXPECT_EQ(batch->GetProgressBox().title(), "Preload");
    EXPECT_EQ(batch->GetProgressBox().content(), "Preloading, please wait...");
    EXPECT_EQ(batch->ExecuteAndWait(120), core::TASK_STATE_FINISHED);
    batch->Release();
    EXPECT_EQ(batch->postedCount(), 3);
    const Counts d = delta(before);
    EXPECT_EQ(d.total, 3);
    EXPECT_EQ(d.succeeded, 3);
    EXPECT_EQ(d.waiting, 0);
    // The progress list was filled through the box's window, possibly on another thread.
    std::lock_guard lock(host.mutex);
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), 100);

    RSSNewsList empty;
    auto none = std::make_shared<news::BatchPreloadDownTask>(&empty, platform::ReceiverHandle());
    EXPECT_EQ(none->DoTask(), core::TASK_STATE_CANCELLED);
}

TEST_F(Preload, CancellingTheBatchCancelsItsQueuedTasks)
{
    testsupport::ScriptedResponse slow;
    slow.contentType = "text/html";
    slow.body = "<html>slow</html>";
    // Each answer takes far longer than the 400 ms after which the box is cancelled, so the first
    // tasks are still running and the rest still queued at that moment.
    slow.delayMs = 1500;
    server.on("GET", "/slow", slow);
    RSSNewsList list;
    for (int i = 0; i < 10; ++i) {
        RSSNews n;
        n.id = item("/slow");
        n.storeKind = news::RSS_STORE_NEWS;
        list.append(n);
    }
    host.cancelAfterMs = 400;
    const Counts before = PreloadInfoCenter::GetInstance().counts();
    auto batch = std::make_shared<news::BatchPreloadDownTask>(&list, platform::ReceiverHandle());
    EXPECT_EQ(batch->ExecuteAndWait(120), core::TASK_STATE_CANCELLED);
    batch->Release();
    const int posted = batch->postedCount();
    EXPECT_GT(posted, 0);
    // The running ones finish; every queued one is counted as failed.
    ASSERT_TRUE(tasktest::waitFor([&] { return delta(before).waiting == 0; }, std::chrono::seconds(60)));
    // Read only after waiting has dropped to 0, because tasks already running go on after the
    // batch itself has ended.
    const Counts d = delta(before);
    EXPECT_EQ(d.total, posted);
    EXPECT_EQ(d.succeeded + d.failed, posted);
    // Leaves room for up to four tasks that were already running and may succeed: with 10 posted,
    // at least 6 must have failed.
    EXPECT_GE(d.failed, posted - 4);
}

TEST_F(Preload, Confirmations)
{
    struct Asking : tasktest::ScriptedDialogHost {
        QString title, text;
        int answer = core::IDC_BASICDIALOG_OK;
        // Keeps the title and text for the checks and answers at once with the preset button, so
        // no real box appears.
        int showBox(int, const QString& t, const QString& c, const std::vector<core::DialogButton>&) override
        {
            title = t;
            text = c;
            return answer;
        }
    } asking;
    core::setDialogHost(&asking);
    EXPECT_TRUE(news::ConfirmPreloadSelectedNews(5));
    EXPECT_EQ(asking.title, "Preload News");
    EXPECT_EQ(asking.text, "Do you want to preload the selected [5] news?");
    EXPECT_TRUE(news::ConfirmPreloadChannel("Chan"));
    EXPECT_EQ(asking.text, "Do you want to preload all news from channel [Chan]?");
    // Any question answered with Cancel must come back as false, though its text is still built
    // and shown.
    asking.answer = core::IDC_BASICDIALOG_CANCEL;
    EXPECT_FALSE(news::ConfirmPreloadWatch("W"));
    EXPECT_EQ(asking.text, "Do you want to preload all news from watch item [W]?");
    EXPECT_FALSE(news::ConfirmPreloadFolder("F"));
    EXPECT_EQ(asking.text, "Do you want to preload all news from file folder [F]?");
    // The asking host is a local, so the fixture's host has to be back in place before it goes out
    // of scope.
    core::setDialogHost(&host);
}
