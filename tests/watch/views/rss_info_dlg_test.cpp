// The news statistics dialog: the megabytes and count rules, the numbers of both stores, a
// close during a long folder walk, and preload progress while dialogs come and go.
#include "news/preload_info_center.h"
#include "newsviews/rss_info_dlg.h"
#include "tests/watch/views/watch_views_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <thread>

using namespace watchviewstest;
using newsviews::CrssInfoDlg;

TEST(RssInfoNumbers, MegabytesAndCountsInTwoLocales)
{
    struct Case {
        std::uint64_t bytes;
        int lang;
        const char* text;
    };
    // A megabyte is 1048576 bytes, and the three decimals are cut, not rounded: 1048575 bytes is
    // 0.999999 MB and shows 0.999, and 1000 bytes is 0.00095 MB and shows 0.000. 5368709120 bytes
    // is 5120 MB, a size that no longer fits in 32 bits. The two languages swap the grouping and
    // decimal signs.
    const Case cases[] = {
        {1572864, 1033, "1.500  MB  "},
        {1000, 1033, "0.000  MB  "},
        {0, 1033, "0.000  MB  "},
        {1048575, 1033, "0.999  MB  "},
        {5368709120ULL, 1033, "5,120.000  MB  "},
        {1572864, 1031, "1,500  MB  "},
        {5368709120ULL, 1031, "5.120,000  MB  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newsviews::MegabytesText(c.bytes, c.lang), QString::fromUtf8(c.text)) << c.bytes << " " << c.lang;
    // 4294967295 is what -1 becomes when read as an unsigned 32-bit number.
    EXPECT_EQ(newsviews::CountText(-1, 1033), "0") << "never 4294967295";
    EXPECT_EQ(newsviews::CountText(1234567, 1033), "1,234,567");
    EXPECT_EQ(newsviews::CountText(1234567, 1031), "1.234.567");
}

namespace {

class RssInfo : public WatchViewsTest {};

} // namespace

TEST_F(RssInfo, ShowsTheCountsOfBothStoresAndTheFolderSize)
{
    const int channel = insertChannel("Energy");
    insertNews(channel, "one", "", "http://127.0.0.1:9/1", 1);
    insertNews(channel, "two", "", "http://127.0.0.1:9/2");
    const int w = insertWatch("solar;", {"solar"});
    insertItem(w, "http://127.0.0.1:9/w", 0, 1);

    CrssInfoDlg dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Contents of My News Channels");
    EXPECT_EQ(dialog.PathText(), core::settings().root.GRSSPATH);
    EXPECT_EQ(dialog.ChannelsText(), "1");
    EXPECT_EQ(dialog.NewsText(), "2 ( 1 ) ");
    EXPECT_EQ(dialog.WatchesText(), "1");
    EXPECT_EQ(dialog.WatchNewsText(), "1 ( 1 ) ");
    // Free space differs from machine to machine, so only the unit is checked.
    EXPECT_TRUE(dialog.AvailableText().endsWith("  MB  "));
    ASSERT_TRUE(dialog.Worker());
    // Each poll also runs this thread's events, so whatever the worker sends to the dialog is
    // handled while the test waits.
    EXPECT_TRUE(platform::waitUntil([&] {
        QApplication::processEvents();
        return dialog.Worker()->HasEnded();
    }, std::chrono::seconds(10)));
    // The worker may have ended with its last result still queued; this delivers it before the
    // used size is read.
    QApplication::processEvents();
    EXPECT_NE(dialog.UsedText(), "0.000  MB  ") << "the store files take room";
    // The centre's counters come at once.
    QApplication::processEvents();
    EXPECT_FALSE(dialog.PreloadTotalText().isEmpty());
    dialog.done(0);
}

TEST_F(RssInfo, ACountTheStoreCannotDeliverShowsZero)
{
    // The store file goes before the dialog opens, so the watch queries have nothing to count.
    QFile::remove(core::WatchDbPath());
    CrssInfoDlg dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.WatchesText(), "0");
    EXPECT_EQ(dialog.WatchNewsText(), "0 ( 0 ) ");
    dialog.done(0);
}

TEST_F(RssInfo, ClosingDuringAWalkOfManyFilesReturnsWithinThreeSeconds)
{
    // 100 folders of 1000 files make 100,000 entries below the path the dialog measures. The files
    // are empty because the length of the walk matters, not the size.
    const QString folder = core::settings().root.GRSSPATH + QStringLiteral("/many");
    for (int d = 0; d < 100; ++d) {
        const QString sub = folder + QStringLiteral("/%1").arg(d);
        ASSERT_TRUE(QDir().mkpath(sub));
        for (int f = 0; f < 1000; ++f) {
            QFile file(sub + QStringLiteral("/%1").arg(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    CrssInfoDlg dialog;
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.Worker());
    QElapsedTimer timer;
    timer.start();
    // No events run between OnInitDialog and this call, so the walk has had hardly any time. The
    // clock starts only now, which keeps the file creation out of the limit. done() must also
    // leave the worker ended, not just told to stop.
    dialog.done(0);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(dialog.Worker()->HasEnded());
}

TEST_F(RssInfo, PreloadProgressWhileDialogsOpenAndClose)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Each thread pairs one waiting with one done, so the waiting number is back where it
        // began once the threads have joined.
        workers.emplace_back([&stop] {
            auto& centre = news::PreloadInfoCenter::GetInstance();
            while (!stop.load()) {
                centre.CountWaiting();
                centre.CountDone(true);
            }
        });
    }
    // Each dialog is destroyed at the end of its turn while the threads go on counting, so
    // progress can arrive before, during and after a close. The loop has no ASSERT: returning
    // early would destroy joinable threads, which ends the whole program.
    for (int i = 0; i < 30; ++i) {
        auto dialog = std::make_unique<CrssInfoDlg>();
        dialog->OnInitDialog();
        QApplication::processEvents();
        dialog->done(0);
        QApplication::processEvents();
    }
    stop = true;
    for (auto& w : workers)
        w.join();
    // The live numbers reach an open dialog.
    CrssInfoDlg dialog;
    dialog.OnInitDialog();
    news::PreloadInfoCenter::GetInstance().CountWaiting();
    // The threads have joined, so nothing else moves the counters and this snapshot is what the
    // dialog must come to show.
    const auto counts = news::PreloadInfoCenter::GetInstance().counts();
    EXPECT_TRUE(platform::waitUntil([&] {
        QApplication::processEvents();
        return dialog.PreloadTotalText() == QString::number(counts.total);
    }, std::chrono::seconds(5)));
    EXPECT_EQ(dialog.PreloadWaitingText(), QString::number(counts.waiting));
    // The centre is shared by the whole process, so the waiting item added above is settled before
    // later tests read the counters.
    news::PreloadInfoCenter::GetInstance().CountDone(true);
    dialog.done(0);
}
