/*
 * Checks how the program's version text and folders are formed, and how the splash window lives,
 * from showing to deletion. The window is a single shared instance reached through static
 * functions, so the fixture hides it and lets its deletion run after each test. Worker threads
 * reach the same splash through the host pointer, which is null while no splash is up, and a
 * progress of -1 says the same. Hiding takes effect at once for callers, but the widget goes
 * later, when posted events run, so the tests call settle() between one splash and the next.
 */
#include "core/module_version.h"
#include "core/splash_host.h"
#include "ui/splash_wnd.h"
#include "platform/messages.h"
#include "tests/support/temp_home.h"

#include "zemtu_build_info.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using coreui::CSplashWnd;
using namespace std::chrono_literals;

namespace {

// Lets deleteLater and zero timers run.
void settle()
{
    // Several rounds are run because handling one event may post another. Deferred deletions are
    // sent explicitly, since processEvents() alone does not deliver them when no event loop is
    // running.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class Splash : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The splash is hidden first and its deletion is allowed to run before the folder is
        // reset. The reset matters after the test that points the folder at a temporary directory,
        // which would otherwise carry over to the next test.
        CSplashWnd::HideSplashScreen();
        settle();
        CSplashWnd::SetImageFolder(QString());
    }
};

} // namespace

TEST(ModuleVersion, ProgramVersionFormsTheLastPartWithFourDigits)
{
    // The commas become dots and the last part is padded to four digits, so 4 turns into 0004. The
    // next cases show that spaces after the commas vanish, that two parts are enough, and that a
    // lone number without a separator stays as it is.
    EXPECT_EQ(core::FormatProgramVersion(QStringLiteral("1,2,3,4")), QStringLiteral("1.2.3.0004"));
    EXPECT_EQ(core::FormatProgramVersion(QStringLiteral("2, 5, 0, 12")), QStringLiteral("2.5.0.0012"));
    EXPECT_EQ(core::FormatProgramVersion(QStringLiteral("1.0")), QStringLiteral("1.0000"));
    EXPECT_EQ(core::FormatProgramVersion(QStringLiteral("7")), QStringLiteral("7"));

    // The build's own version.
    core::CModuleVersion v;
    ASSERT_TRUE(v.GetFileVersionInfo());
    EXPECT_EQ(v.m_fixedInfo.dwSignature, core::kVersionSignature);
    EXPECT_EQ(v.GetValue(QStringLiteral("ProductVersion")),
              QStringLiteral("%1, %2, %3, 0").arg(ZEMTU_VERSION_MAJOR).arg(ZEMTU_VERSION_MINOR).arg(ZEMTU_VERSION_PATCH));
    EXPECT_EQ(v.GetValue(QStringLiteral("NoSuchValue")), QString());
    // The fourth part of the product version is 0, and padding makes it 0000, which is why the
    // expected text is the build version with that suffix.
    EXPECT_EQ(core::GetProgramVersion(), QStringLiteral(ZEMTU_VERSION ".0000"));
    // The name has to be that of a module already loaded in the process. An unknown one answers
    // false, while the C library, present in the test program itself, gives true.
    EXPECT_FALSE(core::CModuleVersion().GetFileVersionInfo(QStringLiteral("libnot-loaded-here.so")));
    EXPECT_TRUE(core::CModuleVersion().GetFileVersionInfo(QStringLiteral("libc.so.6")));
}

TEST(ModuleVersion, FoldersOfTheProgramAndItsTemporaryFiles)
{
    EXPECT_EQ(core::FolderOfPath(QStringLiteral("C:\\Apps\\x.exe")), QStringLiteral("C:\\Apps"));
    EXPECT_EQ(core::FolderOfPath(QStringLiteral("/usr/bin/zemtu")), QStringLiteral("/usr/bin"));
    EXPECT_EQ(core::GetProgramFolder(), QCoreApplication::applicationDirPath());
    const QString temp = core::GetTempFolder();
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_NE(temp, QStringLiteral("/tmp/"));
    // The mask picks out reading by the group and by others and writing by others. A result of 0
    // means none of these is granted, so the folder is not shared the way /tmp is.
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST_F(Splash, ShowsOnceWithTheVersionAndClosesOnTimerZero)
{
    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr));
    CSplashWnd* splash = CSplashWnd::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->size(), QSize(465, 311));
    EXPECT_EQ(splash->VersionText(), QStringLiteral("Version ") + core::GetProgramVersion());
    EXPECT_NE(core::splashHost(), nullptr);
    // A second call answers false and leaves the running splash in place, so a caller can tell
    // from the result whether it was the one that opened it.
    EXPECT_FALSE(CSplashWnd::ShowSplashScreen(nullptr));
    EXPECT_EQ(CSplashWnd::Instance(), splash);
    EXPECT_FALSE(splash->IsUpgradeMode());

    // Even a delay of 0 goes through the event loop. A caller may therefore still use the instance
    // until control returns to the loop.
    CSplashWnd::StartTimer(0);
    EXPECT_NE(CSplashWnd::Instance(), nullptr); // not before the loop runs
    settle();
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_EQ(CSplashWnd::GetProgress(), -1);
    EXPECT_EQ(core::splashHost(), nullptr);
}

TEST_F(Splash, FirstClickClosesItAndIsSwallowed)
{
    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr));
    QWidget other;
    other.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // True means the event is consumed, so the click that closes the splash does not also act on
    // the window beneath. The same press is let through once no splash exists.
    EXPECT_TRUE(CSplashWnd::PreTranslateAppMessage(&press));
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_FALSE(CSplashWnd::PreTranslateAppMessage(&press));
    QEvent paint(QEvent::UpdateRequest);
    EXPECT_FALSE(CSplashWnd::PreTranslateAppMessage(&paint));
}

TEST_F(Splash, UpgradeProgressFromAWorkerAndItsLine)
{
    // Progress counts in thousandths, so 423 shows as 42% and 1000 as 100%.
    EXPECT_EQ(CSplashWnd::ProgressLine(423), QStringLiteral("Upgrading Database (42%)"));
    EXPECT_EQ(CSplashWnd::ProgressLine(1000), QStringLiteral("Upgrading Database (100%)"));

    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr, true));
    EXPECT_TRUE(CSplashWnd::Instance()->IsUpgradeMode());
    EXPECT_EQ(CSplashWnd::GetProgress(), 0);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        core::SplashHost* host = core::splashHost();
        // A failed ASSERT returns from this lambda alone. The flag would then stay false and the
        // wait below would give up after ten seconds.
        ASSERT_NE(host, nullptr);
        host->SetProgress(host->GetProgress() + 500);
        host->RedrawProgress();
        host->HideSplashScreen(); // waits for the UI thread
        done = true;
    });
    // The worker's hide call waits for this thread, so this thread must keep serving events until
    // the flag is set. Joining the worker straight away would leave both waiting for each other.
    EXPECT_TRUE(platform::waitUntil([&] { return done.load(); }, 10s));
    worker.join();
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
}

TEST_F(Splash, UpgradeModeDrawsTheProgressLineAndOnlyThen)
{
    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr, false));
    const QImage plain = CSplashWnd::Instance()->Render();
    CSplashWnd::HideSplashScreen();
    // Showing fails while another splash is up, so the plain one is hidden and cleared away before
    // the upgrade splash is opened for the second picture.
    settle();
    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr, true));
    CSplashWnd::SetProgress(1000);
    const QImage upgrading = CSplashWnd::Instance()->Render();
    // The area of the progress line differs; the version area does not.
    const QRect line(250, 268, 140, 16);
    EXPECT_NE(plain.copy(line), upgrading.copy(line));
    const QRect version(40, 160, 140, 20);
    EXPECT_EQ(plain.copy(version), upgrading.copy(version));
}

TEST_F(Splash, MissingPictureMeansNoSplash)
{
    QTemporaryDir empty;
    CSplashWnd::SetImageFolder(empty.path());
    EXPECT_FALSE(CSplashWnd::ShowSplashScreen(nullptr));
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_EQ(CSplashWnd::GetProgress(), -1);
    CSplashWnd::HideSplashScreen(); // nothing to do
}

TEST_F(Splash, AWorkerHoldingTheHostAfterTheSplashWentFindsNone)
{
    ASSERT_TRUE(CSplashWnd::ShowSplashScreen(nullptr, true));
    core::SplashHost* held = core::splashHost(); // what a worker took before the splash went
    ASSERT_NE(held, nullptr);
    CSplashWnd::HideSplashScreen();
    settle(); // the window is deleted now
    ASSERT_EQ(CSplashWnd::Instance(), nullptr);
    std::thread late([held] {
        held->SetProgress(700);
        // The pointer must stay usable after the window is deleted. The value 700 set just before
        // is dropped, and the answer is -1 as for no splash.
        EXPECT_EQ(held->GetProgress(), -1);
        held->RedrawProgress();
        held->HideSplashScreen();
    });
    // This thread blocks in join without serving events, so the late hide call must return by
    // itself when there is no splash to wait for.
    late.join();
    settle();

    // A splash deleted with its parent is gone for workers too; the late value did not carry over.
    {
        QWidget parent;
        // The splash is a child of this local widget and is destroyed with it at the end of the
        // block, without any call to hide it.
        ASSERT_TRUE(CSplashWnd::ShowSplashScreen(&parent, true));
        EXPECT_EQ(CSplashWnd::GetProgress(), 0);
    }
    EXPECT_EQ(CSplashWnd::GetProgress(), -1);
    EXPECT_EQ(core::splashHost(), nullptr);

    // A worker advancing the progress all along while splashes come and go.
    std::atomic<bool> stop{false};
    std::thread steady([&] {
        while (!stop.load()) {
            // The host is fetched anew in each round, as it is null between splashes. The splash
            // may also go between this check and the calls below, which is the overlap the loop is
            // meant to exercise.
            if (core::SplashHost* host = core::splashHost()) {
                host->SetProgress(host->GetProgress() + 1);
                host->RedrawProgress();
            }
            std::this_thread::sleep_for(50us);
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(CSplashWnd::ShowSplashScreen(nullptr, true));
        settle();
        CSplashWnd::HideSplashScreen();
        settle();
    }
    // The flag must be set before the join, or the worker would loop forever. Settling afterwards
    // runs what the worker may still have posted.
    stop = true;
    steady.join();
    settle();
    EXPECT_EQ(CSplashWnd::GetProgress(), -1);
}
