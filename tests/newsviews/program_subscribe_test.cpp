// The user's first acts in the program itself, offscreen in this process, against a loopback
// nginx: a page that is no feed is refused with the wizard staying on step 1, then the feed's
// address goes through both steps; the tree shows the channel with its counts, the list its
// items, and the sqlite3 tool reads them from RSS.db. The main window's commands open their
// dialogs.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/running_workers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/view_rss_tree.h"
#include "platform/sysinfo.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/detect_rss_button.h"
#include "shell/vovado_rer.h"
#include "tests/shell/quiet_profile.h"
#include "tests/core/db_files_fixture.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "ui/basic_dialog.h"
#include "tests/support/event_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using testsupport::waitFor;

// Answers the modal windows as they come up, from the event loop that runs them.
class ModalDriver {
public:
    using Step = std::function<bool(QWidget* modal)>; // true: done with this window
    // The steps are used in order, one for each modal window they accept. Build a driver before
    // the call that opens the window: that call returns only when the window has closed, so the
    // timer has to be running by then. The timer is a member, so polling ends with the driver.
    explicit ModalDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(50);
    }
    // Tells only whether the steps are used up; message boxes are answered without using one.
    bool finished() const { return m_steps.isEmpty(); }
    QStringList boxTexts;

private:
    // Runs every 50 ms, also inside a dialog's own event loop. A window already answered is passed
    // over while it stays the last one. With step 1, then the error box, then step 1 again, m_last
    // has moved to the box in between, so the same step 1 is offered to the second step.
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        // Message boxes are recorded and confirmed wherever they come.
        if (auto* box = qobject_cast<coreui::CBasicDialog*>(modal)) {
            m_last = modal;
            boxTexts << box->GetContent();
            // A box without this button is rejected instead, since a box left open would keep its
            // caller waiting.
            if (QAbstractButton* ok = box->button(core::IDC_BASICDIALOG_OK))
                QTimer::singleShot(0, ok, &QAbstractButton::click);
            else
                QTimer::singleShot(0, box, &QDialog::reject);
            return;
        }
        // A driver whose steps are used up still confirms message boxes but leaves other windows
        // alone, so it can outlive its dialogs without taking those of a later driver.
        if (m_steps.isEmpty())
            return;
        // A step that returns false stays first and is asked again at the next tick, which is how
        // a step waits for a window to be ready. It is removed only after it returns, so steps
        // post their clicks instead of making them: a click that opened another modal window from
        // here would find the same step still first.
        if (m_steps.first()(modal)) {
            m_last = modal;
            m_steps.removeFirst();
        }
    }
    QList<Step> m_steps;
    // Becomes null when the window is destroyed, so a new window at the same address is not
    // mistaken for the answered one.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Searches all descendants by object name; null when none matches.
QPushButton* buttonOf(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QString::fromLatin1(name));
}

class ProgramSubscribe : public TempHomeTest {
protected:
    // The port is chosen first because both the server block and the start call need it. Without
    // nginx, or if it does not start, the test is skipped rather than failed.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        port = testsupport::freeLoopbackPort();
        // The four items here are what the counts of 4 and the label's "(4/4)" in the test rest
        // on.
        ASSERT_TRUE(site.write(QStringLiteral("site/feed.xml"),
                               QByteArray::fromStdString(viewstest::rssFeed("Loopback feed", "item", 4))));
        ASSERT_TRUE(site.write(QStringLiteral("site/page.html"),
                               QByteArrayLiteral("<html><head><title>x</title></head><body>no feeds</body></html>")));
        const QString blocks = QStringLiteral("  types { application/rss+xml xml; text/html html; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        // A fatal assertion inside a helper only leaves the helper; this wrapper makes it end
        // SetUp too.
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        rssDb = core::RssDbPath();
        // Reports a LAN connection whatever the machine's own network state is. The caller may
        // pass no flags pointer.
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
    }
    // GoogleTest calls this even when SetUp skipped or failed half-way, so it cannot count on
    // everything there having been done.
    void TearDown() override
    {
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(path)); }
    QString tool(const QString& sql) const { return dbtest::sqliteTool(rssDb, sql); }

    // Declared before nginx and so destroyed after it: the served folder outlives the server
    // object.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    QString rssDb;
};

} // namespace

TEST_F(ProgramSubscribe, AFeedPastedIntoNewChannelIsSubscribedAndShown)
{
    shell::VovadoRer app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
    shell::CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    auto* frame = qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS));
    ASSERT_TRUE(frame);
    newsviews::CViewRssTree* tree = frame->GetNewsTreeView();
    ASSERT_TRUE(tree);

    int step1Seen = 0;
    ModalDriver driver({
        // A page without feeds: refused, step 1 stays.
        [&](QWidget* w) {
            auto* step1 = qobject_cast<newsviews::CDialogRss01*>(w);
            if (!step1)
                return false;
            ++step1Seen;
            step1->AddressEdit()->setText(url("page.html"));
            QTimer::singleShot(0, step1->NextButton(), &QAbstractButton::click);
            return true;
        },
        // The same step 1 after the error box, now with the feed.
        [&](QWidget* w) {
            auto* step1 = qobject_cast<newsviews::CDialogRss01*>(w);
            // The window is the one already seen, so its type alone does not show that it can take
            // a new address; until it is enabled and detection has ended, the step is put off to
            // the next tick.
            if (!step1 || !step1->isEnabled() || step1->IsDetecting())
                return false;
            step1->AddressEdit()->setText(url("feed.xml"));
            QTimer::singleShot(0, step1->NextButton(), &QAbstractButton::click);
            return true;
        },
        [&](QWidget* w) {
            auto* step2 = qobject_cast<newsviews::CDialogRss02*>(w);
            if (!step2)
                return false;
            QTimer::singleShot(0, step2->FinishButton(), &QAbstractButton::click);
            return true;
        },
    });
    // The toolbar's New Channel.
    tree->SetMenuNode(tree->GetNewsRoot());
    // Returns once the wizard has closed, so the driver's result can be checked straight after it.
    tree->OnCommand(newsviews::ID_RSS_NEW_CHANNEL);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(step1Seen, 1) << "the error kept the first step 1 open";
    // Matches a whole recorded text, so the trailing newline is part of the comparison.
    EXPECT_TRUE(driver.boxTexts.contains(LoadText(6537) + QLatin1Char('\n'))) << driver.boxTexts.join('|').toStdString();

    // Waits for the rows and also for the workers and refresh threads to end, so that the checks
    // below do not read while a subscription is still running. The tool returns text, hence the
    // comparison with "4".
    ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")) == "4" &&
                                     core::AddChannelWorkers().Count() == 0 && core::RefreshThreadCount() == 0; },
                        30000))
        << tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")).toStdString();
    // The sqlite3 tool puts a bar between columns.
    EXPECT_EQ(tool(QStringLiteral("SELECT channel_title, channel_xmlURL FROM RSSChannel;")),
              QStringLiteral("Loopback feed|") + url("feed.xml"));
    EXPECT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT channel_tcnt FROM RSSChannel;")) == "4"; }, 10000));
    news::RSSChannels* channel = tree->GetNewsRoot()->GetFirstChannel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(tree->ItemOf(channel));
    EXPECT_EQ(tree->ItemOf(channel)->text(0), QStringLiteral("Loopback feed (4/4)"));
    // The list shows the channel's items once it is chosen.
    tree->ShowSelectedNode(tree->ItemOf(channel));
    EXPECT_EQ(tree->GetCurrentNode(), channel);
    EXPECT_EQ(tool(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

    // The main window's channel manager opens at once (and Exit closes it).
    ModalDriver manager({[&](QWidget* w) {
        if (w->objectName() != QLatin1String("CDialogRss04"))
            return false;
        QTimer::singleShot(0, buttonOf(w, "button260"), &QAbstractButton::click);
        return true;
    }});
    EXPECT_TRUE(window->OnCommand(shell::ID_EDIT_SUBSCRIBED_CHANNELS));
    EXPECT_TRUE(manager.finished());
    // The News Properties sheet too.
    ModalDriver sheet({[&](QWidget* w) {
        if (w->objectName() != QLatin1String("CDialogRssProperties"))
            return false;
        QTimer::singleShot(0, buttonOf(w, "button2"), &QAbstractButton::click);
        return true;
    }});
    EXPECT_TRUE(window->OnCommand(32781));
    EXPECT_TRUE(sheet.finished());

    // The hand-overs of a feed (1057) and of an OPML address (1059), the feed button, and the
    // import commands open their dialogs with what they were given.
    QStringList shown;
    // Makes a step that records what the named dialog was given, then dismisses it: the address
    // for the two dialogs with an address field, the object name for others. The name is captured
    // by value because the step outlives this call.
    const auto closes = [&](const char* name) -> ModalDriver::Step {
        return [&shown, name](QWidget* w) {
            if (w->objectName() != QLatin1String(name))
                return false;
            if (auto* step1 = qobject_cast<newsviews::CDialogRss01*>(w))
                shown << step1->AddressEdit()->text();
            else if (auto* opml = qobject_cast<newsviews::CDialogRssDownloadOPML*>(w))
                shown << opml->AddressEdit()->text();
            else
                shown << w->objectName();
            // The window is the timer's context, so the call is dropped if the window is destroyed
            // first.
            QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
            return true;
        };
    };
    const auto handOff = [&](std::uint32_t id, const QString& text) {
        window->OnMessage(platform::Message{id, platform::WParam(text.utf16()), platform::LParam(text.size()), {}});
    };
    {
        // Each driver has its own block, so its polling stops before the next one starts.
        ModalDriver d({closes("CDialogRss01")});
        handOff(shell::WM_HANDOFF_SUBSCRIBE_NEWS_URL, url("handed.xml"));
        EXPECT_TRUE(d.finished());
    }
    {
        ModalDriver d({closes("CDialogRssDownloadOPML")});
        handOff(shell::WM_HANDOFF_IMPORT_NEWS_OPML_URL, url("handed.opml"));
        EXPECT_TRUE(d.finished());
    }
    {
        ModalDriver d({closes("CDialogRss01")});
        shell::CDetectRssButton button;
        ASSERT_TRUE(button.SetDetectedPage(url("page.html"),
                                           QStringLiteral("<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
                                                          "title=\"t\" href=\"%1\"></head></html>")
                                               .arg(url("detected.xml"))));
        button.OnFeedCommand(shell::CDetectRssButton::kFirstFeedCommand);
        EXPECT_TRUE(d.finished());
    }
    {
        // The search's Subscribe: message 5633 to the tree with the address.
        ModalDriver d({closes("CDialogRss01")});
        // This message carries a pointer to the QString itself, unlike the hand-overs above, so
        // the string is a named local that outlives the send.
        QString address = url("searched.xml");
        tree->handle().send(newsviews::WM_SUBSCRIBE_FEED_URL, platform::WParam(&address));
        EXPECT_TRUE(d.finished());
    }
    for (const auto& [id, name] : {std::pair{int(shell::ID_IMPORT_NEWS_OPML_URL), "CDialogRssDownloadOPML"},
                                   std::pair{int(shell::ID_IMPORT_NEWS_DEFAULT), "CInOpmlListDlg"},
                                   std::pair{int(shell::ID_IMPORT_NEWS_OPML_FILE), "CImportOpmlDlg"}}) {
        ModalDriver d({closes(name)});
        EXPECT_TRUE(window->OnCommand(id)) << name;
        EXPECT_TRUE(d.finished()) << name;
    }
    // Entries follow the order of the blocks above. The fifth is empty because the OPML address
    // dialog was opened by a plain command, with no address to show.
    EXPECT_EQ(shown, (QStringList{url("handed.xml"), url("handed.opml"), url("detected.xml"), url("searched.xml"), QString(),
                                  QStringLiteral("CInOpmlListDlg"), QStringLiteral("CImportOpmlDlg")}));
    // Every dialog since the first subscription was rejected, so the one channel must still be
    // alone.
    EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM RSSChannel;")), QStringLiteral("1")) << "nothing more was subscribed";

    // The close runs inside the application's loop, whose exit code must be 0.
    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    // Holds whether the main window is already gone or merely hidden.
    EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.ExitInstance(0), 0);
}
