// The main window: modes and their menu entries, its numbered messages from the UI thread and
// from workers, the refresh timer, placement, the text-size cookie, and hiding to the tray.
#include "newsviews/rss_auto_updata_thread.h"
#include "core/db_damage.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/sqlite_connection.h"
#include "core/internet_cookies.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "ui/command_bars.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "tests/shell/main_frame_fixtures.h"

#include <QMenuBar>
#include <QStackedWidget>

#include <thread>

using namespace shell;
using namespace mainframetest;
using namespace std::chrono_literals;

namespace {

// The network test answers as told, and is put back afterwards.
class NetworkState {
public:
    // The answer is captured by value because the installed function is called long after the
    // constructor has returned. Callers may pass null flags.
    explicit NetworkState(bool up)
    {
        platform::setNetworkAliveTest([up](std::uint32_t* flags) {
            if (flags)
                *flags = up ? platform::kNetworkAliveLan : 0;
            return up;
        });
    }
    // Clears the test instead of restoring an earlier one, so two of these objects must not
    // overlap.
    ~NetworkState() { platform::setNetworkAliveTest({}); }
};

} // namespace

// Walks through the modes by tab, menu and message. Each way must end in the same state: one
// active mode, its own entry disabled and the other present modes enabled.
TEST_F(MainFrameTest, ModesSwitchAndTheActiveModesEntriesAreDisabled)
{
    auto w = makeWindow({1, 3, 4}); // no Podcast frame
    EXPECT_EQ(w->GetActiveModeCode(), 1u);
    EXPECT_EQ(w->FramePages()->currentWidget(), w->GetFrame(1));

    // A fresh state is used for each question, so the answer for one command cannot leak into the
    // next.
    auto enabled = [&](int id) {
        CommandState s;
        w->UpdateCommand(id, s);
        return s.enabled;
    };
    EXPECT_FALSE(enabled(ID_VIEW_NEWS));
    EXPECT_TRUE(enabled(ID_VIEW_SEARCH));
    EXPECT_TRUE(enabled(ID_VIEW_LIBRARY));
    EXPECT_FALSE(enabled(ID_VIEW_PODCAST)) << "an absent frame is no mode to switch to";

    // The tab strip and the View menu switch alike; the absent Podcast frame does nothing.
    EXPECT_TRUE(w->OnCommand(ID_TAB_SEARCH));
    EXPECT_EQ(w->GetActiveModeCode(), 3u);
    EXPECT_FALSE(enabled(ID_VIEW_SEARCH));
    EXPECT_TRUE(enabled(ID_VIEW_NEWS));
    // A mode switch must show the find dialogs of the new frame and leave those of the old one
    // hidden.
    EXPECT_TRUE(frame(*w, 3)->findDialogsShown);
    EXPECT_FALSE(frame(*w, 1)->findDialogsShown);
    EXPECT_TRUE(w->TabBar()->FindControl(ID_TAB_SEARCH)->isChecked());
    EXPECT_FALSE(w->TabBar()->FindControl(ID_TAB_NEWS)->isChecked());
    EXPECT_FALSE(w->TabBar()->FindControl(ID_TAB_PODCAST)->isEnabled());

    // Mode 2 has no frame in this window, so the command must leave mode 3 active.
    w->OnCommand(ID_VIEW_PODCAST);
    EXPECT_EQ(w->GetActiveModeCode(), 3u);
    w->OnCommand(ID_VIEW_LIBRARY);
    EXPECT_EQ(w->GetActiveModeCode(), 4u);
    EXPECT_FALSE(w->GetSearchFrame()) << "a stand-in is no Search frame";

    // WM_COLORSTATIC_CLICKED and the hand-off's mode switch.
    w->handle().send(WM_COLORSTATIC_CLICKED, ID_TAB_NEWS);
    EXPECT_EQ(w->GetActiveModeCode(), 1u);
    // The message carries the mode code itself, not a command id. Code 3 switches, while code 9
    // names no mode and changes nothing.
    w->handle().send(WM_HANDOFF_SWITCH_MODE, 3);
    EXPECT_EQ(w->GetActiveModeCode(), 3u);
    w->handle().send(WM_HANDOFF_SWITCH_MODE, 9);
    EXPECT_EQ(w->GetActiveModeCode(), 3u);
}

TEST_F(MainFrameTest, CommandsReachTheActiveFrameAndMissingTargetsAreDisabled)
{
    auto w = makeWindow();
    w->OnCommand(ID_LAYOUT_SIMPLE);
    w->OnCommand(ID_LAYOUT_STANDARD);
    w->OnCommand(ID_LAYOUT_SIDE_BY_SIDE);
    w->OnCommand(ID_LAYOUT_RESET_DEFAULT);
    // The numbers are the pane modes in the order of the four commands: simple 2, standard 0, side
    // by side 1, and reset to default 0 again. Only the active frame may receive them.
    EXPECT_EQ(frame(*w, 1)->resets, (std::vector<int>{2, 0, 1, 0}));
    EXPECT_TRUE(frame(*w, 3)->resets.empty());

    // The window passes this id to the active frame, so both the command and its state come from
    // FakeModeFrame.
    EXPECT_TRUE(w->OnCommand(FakeModeFrame::kPaneToggle));
    EXPECT_EQ(frame(*w, 1)->paneToggles, 1);
    CommandState toggle;
    w->UpdateCommand(FakeModeFrame::kPaneToggle, toggle);
    EXPECT_TRUE(toggle.enabled && toggle.checked);

    // No hooks were set on this window, so commands that depend on one have nothing to run and
    // must be disabled.
    for (int id : {int(ID_OPTIONS), int(ID_SYNC_TO_MOBILE), int(ID_TIP_BUTTON),
                   int(ID_EXPORT_NEWS), int(ID_TRAY_REFRESH)}) {
        CommandState s;
        w->UpdateCommand(id, s);
        EXPECT_FALSE(s.enabled) << id;
    }
    // These commands must stay available even on a window without hooks.
    for (int id : {int(ID_APP_EXIT), int(ID_APP_ABOUT), int(ID_PASSWORD_MANAGEMENT), int(ID_LAN_SETTINGS), int(ID_TRAY_HIDE_SHOW)}) {
        CommandState s;
        w->UpdateCommand(id, s);
        EXPECT_TRUE(s.enabled) << id;
    }
}

TEST_F(MainFrameTest, MenuBarFollowsTheActiveFrame)
{
    auto w = makeWindow();
    // Mnemonic ampersands are removed, so the comparison does not depend on which letter is
    // underlined.
    auto topTexts = [&] {
        QStringList t;
        for (QAction* a : w->MenuBar()->actions())
            t << a->text().remove(QLatin1Char('&'));
        return t;
    };
    EXPECT_EQ(topTexts(), (QStringList{"File", "Edit", "View", "Data", "Tools", "Help"}));
    auto viewHas = [&](int id) {
        // The View menu is third in the bar and is looked up afresh on each call, because a mode
        // switch may replace the menus.
        QMenu* view = w->MenuBar()->actions().at(2)->menu();
        // A std::function is used because the search calls itself for submenus.
        std::function<bool(QMenu*)> has = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                // A submenu is searched and a plain entry is compared by the id in its data. An
                // action without data reads as 0 and so matches neither id asked for.
                if (a->menu() ? has(a->menu()) : a->data().toInt() == id)
                    return true;
            }
            return false;
        };
        return has(view);
    };
    EXPECT_TRUE(viewHas(32786));  // Channel Subscription
    EXPECT_FALSE(viewHas(32794)); // Search Result List
    // Modes 1 and 3 name different menu resources, 129 and 130, so each entry must appear in one
    // mode and be gone in the other.
    w->OnModeSearch();
    EXPECT_TRUE(viewHas(32794));
    EXPECT_FALSE(viewHas(32786));
}

TEST_F(MainFrameTest, TrayAnimationCountsItsRequestsAndAPostFromAWorkerArrives)
{
    auto w = makeWindow();
    // Posted by two workers' threads, as the refresh and the add-channel workers do.
    std::thread a([] { platform::findReceiver("Zemtu2").post(WM_TRAY_ANIMATION_START); });
    std::thread b([] { platform::findReceiver("Zemtu2").post(WM_TRAY_ANIMATION_START); });
    // Joining proves only that both messages were posted. They are handled later on the window's
    // own thread, hence the bounded wait for a count of 2.
    a.join();
    b.join();
    ASSERT_TRUE(platform::waitUntil([&] { return w->TrayAnimationCount() == 2; }, 5s));
    EXPECT_TRUE(w->TrayIcon().IsAnimating());

    // The count goes from 2 to 1 with the icon still moving, then to 0 where it stops. The third
    // stop must leave it at 0, or the next start would be swallowed.
    w->handle().send(WM_TRAY_ANIMATION_STOP);
    EXPECT_EQ(w->TrayAnimationCount(), 1);
    EXPECT_TRUE(w->TrayIcon().IsAnimating()) << "the second worker still runs";
    w->handle().send(WM_TRAY_ANIMATION_STOP);
    EXPECT_FALSE(w->TrayIcon().IsAnimating());
    w->handle().send(WM_TRAY_ANIMATION_STOP);
    EXPECT_EQ(w->TrayAnimationCount(), 0) << "a stop without a start never goes below zero";
}

TEST_F(MainFrameTest, RefreshFailureTexts)
{
    auto w = makeWindow();
    struct Case {
        bool networkUp;
        std::intptr_t result;
        int textId; // 0: an empty text, -1: no box at all
    };
    // With the network down the result no longer matters: -1 gives 6537 when it is up but 6539
    // when it is down. Negative codes without a text of their own still bring up an empty box,
    // while 0 and 3 are no failures and show none.
    const Case cases[] = {
        {true, -4, 6519}, {true, -1, 6537}, {true, -2, 6538}, {true, -3, 31011}, {true, -9, 0},
        {true, -101, 6537}, {true, -102, 6537}, {true, -103, 6537}, {true, -100, 0}, // podcast feeds
        {false, -1, 6539}, {false, -4, 6539}, {true, 0, -1}, {true, 3, -1},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case's network answer is removed before the next one is
        // installed.
        NetworkState net(c.networkUp);
        host.boxes.clear();
        // The negative result travels in an unsigned parameter and has to come out signed at the
        // other end.
        w->handle().send(WM_REFRESH_FAILED, platform::WParam(c.result));
        if (c.textId < 0) {
            EXPECT_TRUE(host.boxes.empty()) << c.result;
            continue;
        }
        ASSERT_EQ(host.boxes.size(), 1u) << c.result;
        const auto& box = host.boxes.front();
        EXPECT_EQ(box.title, LoadText(6001));
        // A text id of 0 stands for an empty box text, not for a text to be loaded.
        EXPECT_EQ(box.content, c.textId ? LoadText(c.textId) : QString()) << c.result;
        ASSERT_EQ(box.buttons.size(), 1u);
        EXPECT_EQ(box.buttons[0].id, 3001);
    }
}

TEST_F(MainFrameTest, ARefreshFailureNamesItsChannelAndItsCause)
{
    auto w = makeWindow();
    NetworkState net(true);
    struct Case {
        std::intptr_t result;
        int detail;
        QString cause;
    };
    // For result -1 the detail chooses the cause: 12045 puts text 31015 into 31012, 12037 puts
    // 31013 there, and 500 falls back to the general 6537. For -2 the general text stays even with
    // a detail.
    const Case cases[] = {
        {-3, 404, LoadText(31011)},
        {-1, 12045, LoadText(31012).arg(LoadText(31015))},
        {-1, 12037, LoadText(31012).arg(LoadText(31013))},
        {-1, 500, LoadText(6537)},   // not a feed it could read: the general text
        {-2, 12029, LoadText(6538)}, // a refused connection keeps its text
    };
    for (const Case& c : cases) {
        host.boxes.clear();
        // The channel name and detail go along as a shared payload, which gives the box its longer
        // text; the plain failure message has none.
        w->handle().send(WM_REFRESH_FAILED, platform::WParam(c.result), 0,
                         std::make_shared<newsviews::RefreshFailure>(newsviews::RefreshFailure{QStringLiteral("Gone"), c.detail}));
        ASSERT_EQ(host.boxes.size(), 1u);
        // The two-argument form of arg fills both places in one pass, so a percent sign in the
        // channel name could not be taken for a place marker.
        EXPECT_EQ(host.boxes.front().content, LoadText(31017).arg(QStringLiteral("Gone"), c.cause)) << c.detail;
    }
}

TEST_F(MainFrameTest, DataAccessFailureEndsTheProgramOnlyForAFileThatDoesNotOpen)
{
    auto w = makeWindow();
    core::SetLastDbErrorFile(QStringLiteral("/data/Zemtu2/RSS/RSS.db"));

    // A file name alone is not enough: without a noted fault, code 1 shows no box.
    w->handle().send(WM_DATA_ACCESS_FAILED, 1);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(exitCodes.empty());

    // A failed write is told once, and the program goes on.
    core::NoteDbFault(QStringLiteral("/data/Zemtu2/RSS/RSS.db"), 8, true);
    // Sent twice on purpose. The fault was noted once, so only the first message may show a box.
    w->handle().send(WM_DATA_ACCESS_FAILED, 1);
    w->handle().send(WM_DATA_ACCESS_FAILED, 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].content.startsWith(QStringLiteral("Error! System is not able to save your data!!\n(/data")));
    EXPECT_TRUE(exitCodes.empty());
    // Both the recorded boxes and the noted faults are cleared, so the steps below count from
    // zero.
    host.boxes.clear();
    core::ForgetDbFaults();

    w->handle().send(WM_DATA_ACCESS_TIMEOUT);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].content.contains(QStringLiteral("RSS.db")));
    EXPECT_TRUE(host.boxes[0].content.contains(QStringLiteral("(Timeout)")));
    EXPECT_TRUE(host.boxes[0].content.endsWith(LoadText(6559)));
    EXPECT_TRUE(exitCodes.empty()) << "a time-out only tells";

    w->handle().send(WM_DATA_ACCESS_FAILED, 2);
    // The time-out box is still recorded, so the fatal box is the second one, at index 1.
    ASSERT_EQ(host.boxes.size(), 2u);
    const auto& box = host.boxes[1];
    EXPECT_TRUE(box.content.startsWith(QStringLiteral("Error! System is not able to access your data!!\n(")));
    EXPECT_TRUE(box.content.contains(QStringLiteral("(Connection Failed)")));
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons[0].id, 3007);
    EXPECT_EQ(box.buttons[0].text, LoadText(3007));
    // Code 2 is the fatal case: the box offers a single button, then the exit action gets code 0,
    // the closing flag is set and the frames free their trees once.
    EXPECT_EQ(exitCodes, (std::vector<int>{0})) << "the forced exit follows the box";
    EXPECT_TRUE(CMainFrame::IsApplicationClosing());
    EXPECT_EQ(frame(*w, 1)->treesFreed, 1);
}

// A store file that does not open: the fatal box names it (the open itself records the file,
// whichever store asked for it).
TEST_F(MainFrameTest, TheFatalBoxNamesTheFileThatDidNotOpen)
{
    auto w = makeWindow();
    // The last file name is emptied first, so the name in the box can only come from the failed
    // open below.
    core::SetLastDbErrorFile(QString());
    // A path below a plain file can never be created, whatever rights the test runs with, so the
    // open fails reliably.
    const QString blocker = home().path(QStringLiteral("a-file-where-a-folder-should-be"));
    ASSERT_TRUE(testsupport::writeFile(blocker, "x"));
    const QString path = blocker + QStringLiteral("/Zemtu2/Scrapbook/RPT.db");
    {
        // The connection lives in its own block and is gone before the error is reported.
        core::SQLiteConnection db;
        ASSERT_FALSE(db.Open(path));
    }
    // The result 2 is the same fatal code as in the message test above, and the box has been shown
    // by the time the call returns.
    EXPECT_EQ(core::NotifyDbError(), 2);
    ASSERT_EQ(host.boxes.size(), 1u);
    // The box breaks long paths into lines, so the expected text has to pass through the same
    // function.
    EXPECT_TRUE(host.boxes[0].content.startsWith(QStringLiteral("Error! System is not able to access your data!!\n(") +
                                                 core::InsertLineBreaks(path) + QStringLiteral(")\n(Connection Failed)")))
        << host.boxes[0].content.toStdString();
    EXPECT_EQ(exitCodes, (std::vector<int>{0}));
}

TEST_F(MainFrameTest, HandOffTextsAreCheckedAndReachTheirMode)
{
    // This window has a Podcast frame, mode 2, so that a podcast address has somewhere to go.
    auto w = makeWindow({1, 2, 3});
    QStringList news, podcast;
    w->hooks().subscribeNewsUrl = [&](const QString& u) { news << u; };
    w->hooks().subscribePodcastUrl = [&](const QString& u) { podcast << u; };

    const std::u16string url = u"http://example.org/feed.xml";
    const auto address = platform::WParam(url.data());
    // A text is handed over as an address and a length. A zero length gives -1, a missing address
    // gives -2, and neither may reach the hooks.
    EXPECT_EQ(w->handle().send(WM_HANDOFF_OPEN_URL, address, 0), -1);
    EXPECT_EQ(w->handle().send(WM_HANDOFF_OPEN_URL, 0, 5), -2);
    EXPECT_TRUE(news.isEmpty());

    // In the Search mode the URL goes to the news tree without a mode switch.
    w->OnModeSearch();
    // The length is counted in UTF-16 units without the terminator, which is what size returns.
    EXPECT_EQ(w->handle().send(WM_HANDOFF_OPEN_URL, address, platform::LParam(url.size())), 0);
    EXPECT_EQ(news, QStringList{QString::fromStdU16String(url)});
    EXPECT_EQ(w->GetActiveModeCode(), 3u);

    // The subscribe messages switch first.
    w->handle().send(WM_HANDOFF_SUBSCRIBE_PODCAST_URL, address, 11);
    EXPECT_EQ(w->GetActiveModeCode(), 2u);
    EXPECT_EQ(podcast, QStringList{QStringLiteral("http://exam")});
    w->handle().send(WM_HANDOFF_OPEN_URL, address, 4);
    EXPECT_EQ(podcast.last(), QStringLiteral("http")) << "the Podcast mode subscribes a podcast";
    EXPECT_EQ(w->handle().send(WM_HANDOFF_IMPORT_BACKUP, 0), -1);
}

TEST_F(MainFrameTest, LanguageHandOffRebuildsOnlyForLanguagesOfTheTable)
{
    auto w = makeWindow();
    // Creating the window may already have reloaded captions, so the test compares against the
    // count so far.
    const int before = frame(*w, 1)->captionReloads;
    w->handle().send(WM_HANDOFF_SWITCH_LANGUAGE, 9999); // not in the table
    EXPECT_EQ(frame(*w, 1)->captionReloads, before);
    // Ukrainian has a row but no pack: only the menus and captions are rebuilt.
    w->handle().send(WM_HANDOFF_SWITCH_LANGUAGE, 1058);
    // Every present frame must be rebuilt, not just the active one, even though the language
    // itself does not change.
    EXPECT_EQ(frame(*w, 1)->captionReloads, before + 1);
    EXPECT_EQ(frame(*w, 3)->captionReloads, before + 1);
    EXPECT_NE(core::GetLanguageManager().GetCurrentLanguage(), 1058);
}

TEST_F(MainFrameTest, KillHungThreadStopsOnlyAListedWorker)
{
    // The worker here does stop, so the window gets the roomy bounds and a slow machine does not
    // make the wait run out.
    auto w = makeWindow({1, 3, 4}, kRoomyRounds, kRoomyRounds);
    FakeWorker refresh(FakeWorker::Refresh, true);
    // The address of a plain int stands for a pointer that is in no list. The message must ignore
    // it and leave the listed worker running.
    int notAWorker = 0;
    w->handle().send(WM_KILL_HUNG_THREAD, platform::WParam(&notAWorker));
    EXPECT_EQ(core::RefreshThreadCount(), 1);
    w->handle().send(WM_KILL_HUNG_THREAD, platform::WParam(refresh.worker()));
    EXPECT_TRUE(refresh.stopRequested());
    // The count is read straight after send, so the handler must have waited until the worker left
    // its list.
    EXPECT_EQ(core::RefreshThreadCount(), 0);
}

TEST_F(MainFrameTest, FeedAuthenticateCachesOneAccount)
{
    auto w = makeWindow();
    FeedAccount stored{QStringLiteral("ann"), QStringLiteral("pw"), 1, 7};
    // A zero wParam stores the account that lParam points to; the later nonzero one, 17, fills the
    // caller's account instead.
    w->handle().send(WM_FEED_AUTHENTICATE, 0, platform::LParam(&stored));
    EXPECT_TRUE(w->HasCachedAccount());
    FeedAccount out;
    w->handle().send(WM_FEED_AUTHENTICATE, 17, platform::LParam(&out));
    EXPECT_EQ(out.userName, QStringLiteral("ann"));
    EXPECT_EQ(out.id, 7);
    EXPECT_FALSE(w->HasCachedAccount()) << "handed over once, then forgotten";
}

TEST_F(MainFrameTest, RefreshTimerArming)
{
    {
        core::settings().rss.AUTOUPT = 0;
        auto w = makeWindow();
        EXPECT_FALSE(w->IsRefreshTimerArmed()) << "no automatic refresh at all";
    }
    {
        // AUTOUPT is in minutes and the interval in milliseconds, so 5 becomes 300000.
        core::settings().rss.AUTOUPT = 5;
        auto w = makeWindow();
        EXPECT_TRUE(w->IsRefreshTimerArmed());
        EXPECT_EQ(w->RefreshTimerInterval(), 5 * 60000);
        EXPECT_GT(w->LastFullRefresh(), 0);
    }
    {
        // With UPTALL the refresh thread arms the timer when it starts.
        core::settings().rss.UPTALL = 1;
        // Two minutes here, unlike the block above, so the interval checked below cannot be a
        // leftover.
        core::settings().rss.AUTOUPT = 2;
        int refreshes = 0;
        std::vector<int> made; // frames made, 0 the refresh's start
        // Built by hand because makeWindow returns a window that is already created, and the hooks
        // must be set before that.
        auto w = std::make_unique<CMainFrame>();
        CMainFrame::Hooks hooks;
        // The hook only records the start. The variables it captures are declared before the
        // window and so outlive it.
        hooks.startRefreshAll = [&](CMainFrame*, news::RSSFolders*) {
            ++refreshes;
            made.push_back(0);
        };
        w->SetHooks(hooks);
        const auto frames = fakeFrames({1, 3, 4});
        ASSERT_TRUE(w->Create([&](int mode, QWidget* parent) {
            // Noted before the factory is asked, so mode 2 appears in the list although it gets no
            // frame.
            made.push_back(mode);
            return frames(mode, parent);
        }));
        EXPECT_EQ(refreshes, 1);
        // It needs the News frame alone and starts before the frames it does not need.
        EXPECT_EQ(made, (std::vector<int>{1, 0, 2, 3, 4}));
        EXPECT_FALSE(w->IsRefreshTimerArmed());
        std::thread refresh([&] { w->FullRefreshStarted(); });
        refresh.join();
        // The start is reported from another thread, so the timer may be armed only after the call
        // has returned; hence the wait.
        ASSERT_TRUE(platform::waitUntil([&] { return w->IsRefreshTimerArmed(); }, 5s));
        EXPECT_EQ(w->RefreshTimerInterval(), 2 * 60000);
        w->OnCommand(ID_TRAY_REFRESH);
        EXPECT_EQ(refreshes, 2);
    }
}

TEST_F(MainFrameTest, PlacementIsMaximisedUntilOneWasSaved)
{
    {
        auto w = makeWindow();
        // Nothing has been saved yet, so restoring falls back to a maximised window.
        w->RestoreWindowPlacement();
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        w->showNormal();
        w->setGeometry(QRect(40, 50, 700, 500));
        settle();
        // Saved from a normal window of 700 by 500, so the second window below can show that both
        // the state and the size come back.
        ASSERT_TRUE(w->SaveWindowPlacement());
    }
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser, CMainFrame::PlacementKey());
    ASSERT_TRUE(key);
    QByteArray bytes;
    EXPECT_TRUE(key->readBinary(QStringLiteral("Window Position"), bytes));
    auto w = makeWindow();
    w->RestoreWindowPlacement();
    settle();
    EXPECT_FALSE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->geometry().size(), QSize(700, 500));
}

TEST_F(MainFrameTest, TextSizeCookieKeepsAnExistingValue)
{
    const QString url = QStringLiteral("file:///");
    core::settings().general.FontSize = 3;
    // The jar is the process's: an expired cookie is gone.
    core::SetInternetCookie(QStringLiteral("TFS"), QStringLiteral("0"), url, -1);
    {
        QString none;
        core::GetInternetCookie(QStringLiteral("TFS"), none, url);
        // Null means that there is no cookie at all, which an empty value would not show.
        ASSERT_TRUE(none.isNull());
    }
    {
        auto w = makeWindow(); // creation sets the cookie from FontSize
        QString value;
        ASSERT_TRUE(core::GetInternetCookie(QStringLiteral("TFS"), value, url));
        EXPECT_EQ(value, QStringLiteral("3"));
    }
    core::SetInternetCookie(QStringLiteral("TFS"), QStringLiteral("4"), url, 365);
    // The setting now disagrees with the cookie, 1 against 4, so the value read below shows which
    // of them creation obeys.
    core::settings().general.FontSize = 1;
    auto w = makeWindow();
    QString value;
    core::GetInternetCookie(QStringLiteral("TFS"), value, url);
    EXPECT_EQ(value, QStringLiteral("4")) << "an existing cookie stays";
    // The value goes from the cookie into the settings here: FontSize changes from 1 to 4.
    w->SaveTextSizeCookie();
    EXPECT_EQ(int(core::settings().general.FontSize), 4);
}

TEST_F(MainFrameTest, HideShowKeepsTheMaximisedFlag)
{
    auto w = makeWindow();
    w->showMaximized();
    settle();
    EXPECT_TRUE(w->IsMaximisedFlag());
    // The same command hides and shows. Hiding must not clear the maximised flag, because the
    // return from the tray depends on it.
    w->OnCommand(ID_TRAY_HIDE_SHOW);
    EXPECT_TRUE(w->IsHiddenInTray());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->IsMaximisedFlag());

    // A second start brings the window back from the tray, but leaves a visible one alone.
    w->handle().send(WM_SINGLE_INSTANCE);
    // Coming back must restore the maximised state, not just make the window visible.
    EXPECT_FALSE(w->IsHiddenInTray());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    // Sent again with the window already visible: it must not act as a toggle and hide it.
    w->handle().send(WM_SINGLE_INSTANCE);
    EXPECT_FALSE(w->IsHiddenInTray());
    EXPECT_TRUE(w->isVisible());
}
