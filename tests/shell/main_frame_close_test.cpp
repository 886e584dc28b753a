// Closing the main window: the compaction offer, the ordered stops with their bounds, the
// "Shutting down" box and its one closing thread, and the tray after the close began.
#include "core/running_workers.h"
#include "core/task_agent.h"
#include "platform/registry.h"
#include "shell/main_window_messages.h"
#include "tests/shell/main_frame_fixtures.h"

#include <QElapsedTimer>

#include <thread>

using namespace shell;
using namespace mainframetest;
using namespace std::chrono_literals;


// Checks the rule as a plain function of its three inputs, without a window. An offer comes when
// the use count is a positive multiple of a positive interval, or when a compaction was requested.
TEST(MainFrameCompaction, OfferRule)
{
    struct Case {
        int useCount, reorganize;
        bool requested, offered;
    };
    // Counts 100 and 200 divide evenly by 100, and 150 by 50, so they offer; 99 and 101 do not. A
    // count of 0 leaves no remainder but still offers nothing, and an interval of 0 must not be
    // divided by. A request wins even at 99 or 0.
    const Case cases[] = {
        {100, 100, false, true}, {99, 100, false, false}, {101, 100, false, false}, {200, 100, false, true},
        {0, 100, false, false},  {150, 50, false, true},  {99, 100, true, true},    {0, 100, true, true},
        {100, 0, false, false},  {-100, 100, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::ShouldOfferCompaction(c.useCount, c.reorganize, c.requested), c.offered)
            << c.useCount << " / " << c.reorganize << (c.requested ? " requested" : "");
}

TEST_F(MainFrameTest, ShutdownStopsInOrderWithinItsBounds)
{
    // The add-channel worker stops; the refresh bound is the stubborn worker's.
    auto w = makeWindow({1, 2, 3}, kRoomyRounds);
    std::vector<std::string> steps;
    std::mutex stepsMutex;
    // Builds a hook that appends its name. The name is captured by value because the parameter is
    // gone once the outer lambda returns; the list and its mutex live as long as the test.
    auto record = [&](const char* step) {
        return [&, step] {
            std::lock_guard lock(stepsMutex);
            steps.push_back(step);
        };
    };
    auto& h = w->hooks();
    h.setTreeViewClosing = record("tree view closing");
    h.closeRefreshNotice = record("notice closed");
    h.releaseLocaleTable = record("locale table");
    h.deleteMetaSearchConfig = record("meta-search");
    h.stopPodcastReportTimer = record("report timer");
    // This hook takes a time bound and returns a bool, so it calls a recorder inside its body and
    // cannot be one itself.
    h.stopDownloadManager = [&](std::chrono::milliseconds) {
        record("downloads")();
        return true;
    };
    h.deletePreloadBookkeeping = record("preload");

    // The workers must exist before the shutdown begins. The second argument says whether a worker
    // obeys its stop flag.
    FakeWorker adder(FakeWorker::AddChannel, true);
    FakeWorker stubborn(FakeWorker::Refresh, false); // ignores its stop flag
    FakeWorker refresh(FakeWorker::Refresh, true);

    QElapsedTimer timer;
    timer.start();
    w->ShutdownWorkers();
    const qint64 elapsed = timer.elapsed();

    EXPECT_TRUE(adder.stopRequested());
    EXPECT_TRUE(stubborn.stopRequested());
    EXPECT_EQ(core::AddChannelWorkers().Count(), 0);
    // The refresh worker that stops may leave after the stubborn one's bound on a loaded machine.
    platform::waitUntil([] { return core::RefreshThreadCount() <= 1; }, 5s);
    EXPECT_EQ(core::RefreshThreadCount(), 1) << "a worker that does not stop is left running";
    // The stubborn worker costs the refresh bound (5 x 20 ms), not more.
    EXPECT_GE(elapsed, 90);
    // The refresh bound is 5 x 20 = 100 ms. The lower check leaves 10 ms of slack, and the upper
    // one leaves room for a busy machine while still catching a wait without end.
    EXPECT_LT(elapsed, 3000);
    // Comparing the whole list fails on a missing, repeated or swapped step.
    EXPECT_EQ(steps, (std::vector<std::string>{"tree view closing", "notice closed", "locale table", "meta-search",
                                               "report timer", "downloads", "preload"}));
    EXPECT_TRUE(core::WaitTaskAgentEnded(0ms)) << "the task agent has been shut down";
}

TEST_F(MainFrameTest, ShutdownSkipsTheNoticeWithoutUpdateNotices)
{
    // With this setting at 0 the step that closes the refresh notice must be left out.
    core::settings().rss.UPTNOTIFY = 0;
    auto w = makeWindow({1});
    int notices = 0, metaSearch = 0;
    w->hooks().closeRefreshNotice = [&] { ++notices; };
    w->hooks().deleteMetaSearchConfig = [&] { ++metaSearch; };
    w->ShutdownWorkers();
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(metaSearch, 0) << "no Search frame, no meta-search configuration to delete";
}

TEST_F(MainFrameTest, CloseRunsOneClosingThreadBehindTheShuttingDownBox)
{
    auto w = makeWindow();
    w->show();
    settle();
    // The host runs this while the progress box is up, so the repeated close requests arrive in
    // the middle of the first close.
    host.whileBoxRuns = [&] {
        // A second close while the box is up starts no second thread.
        w->handle().send(WM_CLOSE);
        w->close();
        w->handle().send(WM_TRAY_ANIMATION_START);
    };
    EXPECT_TRUE(w->close());
    EXPECT_EQ(w->ClosingThreadsStarted(), 1);
    EXPECT_EQ(host.progressBoxes, 1);
    EXPECT_EQ(host.progressTitle, LoadText(128));
    EXPECT_EQ(host.progressContent, LoadText(6325));
    EXPECT_TRUE(host.closedByHandshake) << "the closing thread closes the box";
    EXPECT_TRUE(w->IsClosing());
    EXPECT_EQ(w->TrayAnimationCount(), 0) << "no animation starts while closing";
    EXPECT_TRUE(w->TrayIcon().IgnoreInput());
    EXPECT_TRUE(CMainFrame::IsApplicationClosing());
    EXPECT_TRUE(host.boxes.empty()) << "GUSECOUNT 1 offers no compaction";

    // Bars and placement were saved.
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser, CMainFrame::PlacementKey());
    // Reads the stored values back through the registry layer, so the check covers what was
    // written and not what the window remembers.
    ASSERT_TRUE(key);
    QByteArray placement;
    EXPECT_TRUE(key->readBinary(QStringLiteral("Window Position"), placement));
    EXPECT_TRUE(platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                              QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface\\CommandBars\\CMainFrame")));
}

TEST_F(MainFrameTest, EditsTheLibraryEditorCouldNotSaveKeepTheWindowOpen)
{
    auto w = makeWindow();
    w->show();
    settle();
    // Captured by reference, so changing it between the two closes changes the hook's answer. The
    // first close must be refused before the box or the closing thread starts; the second asks
    // again and goes through.
    bool saved = false;
    int asked = 0;
    w->hooks().confirmLibraryEditorSave = [&] {
        ++asked;
        return saved;
    };
    EXPECT_FALSE(w->close()) << "the save failed: the edits stay";
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->IsClosing());
    EXPECT_FALSE(CMainFrame::IsApplicationClosing());
    EXPECT_EQ(w->ClosingThreadsStarted(), 0);
    EXPECT_EQ(host.progressBoxes, 0);
    saved = true;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w->ClosingThreadsStarted(), 1);
}

TEST_F(MainFrameTest, CancelledCompactionGoesOnWithTheClose)
{
    // A count of 100 brings up the compaction question.
    core::settings().root.GUSECOUNT = 100;
    auto w = makeWindow();
    // Answers are queued before the close, since the question is put while close() runs.
    host.answers.push_back(core::IDC_BASICDIALOG_CANCEL);
    EXPECT_TRUE(w->close());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(6017));
    EXPECT_TRUE(host.boxes[0].content.startsWith(LoadText(6127)));
    EXPECT_EQ(host.progressBoxes, 1) << "the shutdown follows";
}

// A forced exit skips the box and the question but still stops the refresh worker and frees the
// trees of the News and Library frames once each. The exit code must be reported exactly once.
TEST_F(MainFrameTest, ForcedExitStopsWorkersAndEndsWithCodeZero)
{
    auto w = makeWindow({1, 3, 4}, kRoomyRounds, kRoomyRounds);
    FakeWorker refresh(FakeWorker::Refresh, true);
    w->handle().send(WM_FORCED_EXIT);
    EXPECT_TRUE(refresh.stopRequested());
    EXPECT_EQ(core::RefreshThreadCount(), 0);
    EXPECT_EQ(exitCodes, (std::vector<int>{0}));
    EXPECT_EQ(host.progressBoxes, 0) << "no shutdown box, no compaction";
    EXPECT_EQ(frame(*w, 1)->treesFreed, 1);
    EXPECT_EQ(frame(*w, 4)->treesFreed, 1);
}
