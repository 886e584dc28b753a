// The tray icon without a notification area (offscreen): its status balloon, its clicks, the
// purge reminder, the animation frames and the restore on a second start.
#include "core/language_manager.h"
#include "shell/menu_resources.h"
#include "shell/my_tray_icon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <thread>

using namespace shell;

namespace {

// Each test gets its own icon and a spy on its balloonShown signal. The spy is declared after the
// icon because it connects to it: members are built in order and destroyed in reverse, so the icon
// exists for the spy's whole life.
class TrayTest : public ::testing::Test {
protected:
    TrayTest() : spy(&tray, &CMyTrayIcon::balloonShown) {}

    // The signal's first argument is the balloon's text and the second its title. Without a
    // balloon so far the result is an empty string.
    QString lastBalloon() const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }

    CMyTrayIcon tray;
    QSignalSpy spy;
};

} // namespace

TEST_F(TrayTest, CreateFailsWithoutANotificationArea)
{
    EXPECT_FALSE(tray.Create(QStringLiteral("Zemtu v2.5"), nullptr, QIcon(), IDR_MENU_TRAY, ID_TRAY_HIDE_SHOW));
    EXPECT_FALSE(tray.HasWindow());
    // The tooltip is kept even though Create failed, and the balloon test below relies on it as
    // the title.
    EXPECT_EQ(tray.ToolTip(), QStringLiteral("Zemtu v2.5"));
}

TEST_F(TrayTest, StatusBalloonTexts)
{
    EXPECT_EQ(tray.StatusBalloonText(), LoadText(6026)); // "Welcome to Zemtu"

    // The second and third arguments become the Waiting and Completed lines.
    tray.ShowPreloadProgress(5, 2, 3, 0);
    const QString preload = QStringLiteral("Preload News\n   Waiting: 2\n   Completed: 3");
    EXPECT_EQ(tray.StatusBalloonText(), preload);

    // The bandwidth is shown as a whole number, rounded and not cut off: 12.6 becomes 13.
    tray.SetDownloadStatus(1, 12.6f);
    const QString downloads = QStringLiteral("Episodes Download Manager\n   Downloading:  1\n   Bandwidth (KB/Sec):  13");
    EXPECT_EQ(tray.StatusBalloonText(), preload + "\n" + downloads);

    tray.ShowPreloadProgress(5, 0, 5, 0); // nothing waits: no preload section
    tray.SetNowPlaying(QStringLiteral("Episode 7"));
    EXPECT_EQ(tray.StatusBalloonText(), downloads + QStringLiteral("\nNow Playing\n   Episode 7"));
}

TEST_F(TrayTest, LeftClickShowsTheBalloonWhichFollowsChangesUntilItEnds)
{
    // Create fails here as well, so its result is ignored; clicks and balloons must work without a
    // notification area.
    tray.Create(QStringLiteral("Zemtu v2.5"), nullptr, QIcon(), IDR_MENU_TRAY, ID_TRAY_HIDE_SHOW);
    EXPECT_EQ(tray.OnTrayNotification(0, CMyTrayIcon::WM_LBUTTONUP), 1);
    EXPECT_TRUE(tray.IsBalloonShowing());
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(lastBalloon(), LoadText(6026));
    EXPECT_EQ(spy.last().at(1).toString(), QStringLiteral("Zemtu v2.5"));

    // A change on a worker thread replaces the showing balloon's text.
    std::thread worker([this] { tray.ShowPreloadProgress(1, 1, 0, 0); });
    worker.join();
    // The worker has already finished, and wait counts only signals that arrive after it starts.
    // The new text must therefore be delivered through this thread's event loop, which wait runs.
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_TRUE(lastBalloon().startsWith(QStringLiteral("Preload News")));

    tray.OnTrayNotification(0, CMyTrayIcon::NIN_BALLOONTIMEOUT);
    EXPECT_FALSE(tray.IsBalloonShowing());
    tray.ShowPreloadProgress(2, 2, 0, 0);
    EXPECT_FALSE(spy.wait(100)) << "a balloon that ended does not come back";
}

TEST_F(TrayTest, DoubleClicksAndClicksAfterTheCloseDoNothing)
{
    int commands = 0;
    tray.SetCommandTarget([&](int) { ++commands; });
    EXPECT_EQ(tray.OnTrayNotification(0, CMyTrayIcon::WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(commands, 0);

    // The right click is what makes the context menu available, so it comes before the menu is
    // read.
    tray.OnTrayNotification(0, CMyTrayIcon::WM_RBUTTONUP);
    ASSERT_TRUE(tray.ContextMenu());
    QStringList texts;
    for (QAction* a : tray.ContextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Hide / Show Zemtu", "-", "Refresh", "-", "Exit"}));

    // From here both buttons return 0, the answer for a click that was not handled, and no balloon
    // appears.
    tray.SetIgnoreInput(true);
    EXPECT_EQ(tray.OnTrayNotification(0, CMyTrayIcon::WM_LBUTTONUP), 0);
    EXPECT_EQ(tray.OnTrayNotification(0, CMyTrayIcon::WM_RBUTTONUP), 0);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(TrayTest, PurgeReminderShowsOncePerRun)
{
    // Two calls in a row must give one signal, since the reminder remembers that it was shown.
    tray.ShowWatchPurgeReminder();
    tray.ShowWatchPurgeReminder();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(lastBalloon(), LoadText(9995));
    tray.ShowBalloon(QString());
    EXPECT_EQ(spy.size(), 1) << "an empty text shows nothing";
}

TEST_F(TrayTest, DownloadStatusOfNothingAfterNothingChangesNothing)
{
    // A status change is only announced while a balloon is showing, so one is opened first. Its
    // own signal is then cleared so that the waits below see new ones alone.
    tray.OnTrayNotification(0, CMyTrayIcon::WM_LBUTTONUP);
    spy.clear();
    // Zero downloads at zero bandwidth equals the starting status, so there is nothing to refresh;
    // the two downloads set next do differ.
    tray.SetDownloadStatus(0, 0);
    EXPECT_FALSE(spy.wait(100));
    tray.SetDownloadStatus(2, 0);
    EXPECT_TRUE(spy.wait(2000));
}

TEST_F(TrayTest, AnimationStepsThroughSevenFramesAndStops)
{
    // Even an empty base icon gives the full set of frames.
    const QList<QIcon> frames = CMyTrayIcon::MakeAnimationIcons(QIcon());
    ASSERT_EQ(frames.size(), 7);
    tray.SetAnimationIcons(frames);
    tray.StartAnimation(10);
    EXPECT_TRUE(tray.IsAnimating());
    // With a step every 10 ms, 45 ms allows about four steps, enough to leave frame 0 but short of
    // all seven.
    QTest::qWait(45);
    EXPECT_GT(tray.AnimationFrame(), 0);
    tray.StopAnimation();
    EXPECT_FALSE(tray.IsAnimating());
    EXPECT_EQ(tray.AnimationFrame(), 0);
}

TEST_F(TrayTest, SecondStartRestoresOnlyAWindowHiddenInTheTray)
{
    QWidget window;
    std::vector<int> commands;
    tray.SetMainWindow(&window);
    tray.SetCommandTarget([&](int id) { commands.push_back(id); });

    // The window has never been shown, which counts as hidden.
    tray.OnSingleInstanceMessage(); // hidden: restored through Hide / Show
    EXPECT_EQ(commands, std::vector<int>{ID_TRAY_HIDE_SHOW});

    window.show();
    tray.OnSingleInstanceMessage();
    // A minimized window is still visible to Qt, so like the open one it causes no further command
    // and the count stays at 1.
    window.showMinimized();
    tray.OnSingleInstanceMessage();
    EXPECT_EQ(commands.size(), 1u);
}

TEST(TrayListener, LeavesTheBookkeepingWhenDestroyed)
{
    std::vector<news::PreloadShower*> listeners;
    // The hooks are static and serve every icon, so they are set before the icon is built; its
    // constructor then registers it.
    CMyTrayIcon::SetPreloadListenerHooks([&](news::PreloadShower* l) { listeners.push_back(l); },
                                         [&](news::PreloadShower* l) { std::erase(listeners, l); });
    {
        CMyTrayIcon tray;
        EXPECT_EQ(listeners.size(), 1u);
    }
    EXPECT_TRUE(listeners.empty()) << "no pointer to a destroyed icon stays behind";
    // The hooks hold a reference to the local list, so they are emptied before the test returns.
    // Otherwise the next icon would write to a vector that no longer exists.
    CMyTrayIcon::SetPreloadListenerHooks({}, {});
}
