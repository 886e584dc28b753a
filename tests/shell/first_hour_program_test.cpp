// A new user's first hour in the program itself, offscreen in this process, against a loopback
// nginx, driven with clicks and keys: the first-run wizard and the quick guide, three feeds
// added with the root selected (each item listed once), reading in the three view modes, a list
// from an OPML address, F5 on a channel, a feed that starts failing, a page saved to the library
// and made bold in the editor, every top menu opened from the keyboard, and a restart that shows
// everything as it was left.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/system_info.h"
#include "library/bm_folders.h"
#include "library/views/dialog_bm03.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "library/views/view_web_edit.h"
#include "library/views/web_edit_view.h"
#include "news/news_operations.h"
#include "newsviews/base_html_edit_view.h"
#include "newsviews/browser_controller.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_status_bar.h"
#include "newsviews/web_view.h"
#include "platform/sysinfo.h"
#include "platform/web/web_view.h"
#include "setupkit/kavano.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/quick_guide_dlg.h"
#include "shell/vovado_rer.h"
#include "shell/firstrun/wizard_page.h"
#include "tests/core/db_files_fixture.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/event_wait.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "ui/base_report_control.h"
#include "ui/basic_dialog.h"
#include "ui/command_bars.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

namespace {

using testsupport::waitFor;

// Answers the modal windows as they come up, from the event loop that runs them; message boxes
// are recorded and confirmed wherever they come.
class ModalDriver {
public:
    using Step = std::function<bool(QWidget* modal)>; // true: done with this window
    // Polling starts at once and goes on until the driver is destroyed, so a driver is built
    // before the action that opens its first window. The steps are taken strictly in the order
    // given.
    explicit ModalDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        // No context object is passed; the connection ends with m_timer, which is a member, so the
        // captured this cannot outlive the driver.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(30);
    }
    // True once the last step has accepted its window. The clicks are queued, so that window may
    // still be open; callers that need its effect wait for the effect as well.
    bool finished() const { return m_steps.isEmpty(); }
    QStringList boxTexts;

private:
    // Handles at most one window a tick. It also runs inside the nested event loop of a modal
    // dialog, which is how a dialog gets answered while the call that opened it has not returned.
    void tick()
    {
        // m_last keeps a window from being answered again while its queued click is still to run.
        // As a QPointer it turns null when the window is destroyed, so a later dialog at the same
        // address is not taken for the old one.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        // A message box uses up no step, so the step list names only the expected dialogs, and a
        // box may come before, between or after them.
        if (auto* box = qobject_cast<coreui::CBasicDialog*>(modal)) {
            m_last = modal;
            boxTexts << box->GetContent();
            // The click is queued so that tick() returns before the box closes. Naming the button
            // as receiver drops the click if the button is deleted first. A box with no OK button
            // is rejected, or it would block the test.
            if (QAbstractButton* ok = box->button(core::IDC_BASICDIALOG_OK))
                QTimer::singleShot(0, ok, &QAbstractButton::click);
            else
                QTimer::singleShot(0, box, &QDialog::reject);
            return;
        }
        // A step that returns false leaves the window alone and is asked again at the next tick,
        // since m_last is not set. A window that no step accepts therefore ends in the caller's
        // timeout.
        if (m_steps.isEmpty() || !m_steps.first()(modal))
            return;
        m_last = modal;
        // The step goes only after it has returned. Steps queue their clicks for this reason: a
        // direct click could open the next dialog and run its event loop while this step is still
        // first in the list.
        m_steps.removeFirst();
    }
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// The upper-cased letter after the first ampersand: "E&xit" has it at 1 and gives X. With no
// ampersand, or one at the very end, the result is a null QChar, which the caller must check.
QChar accessKey(const QString& text)
{
    const int at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toUpper() : QChar();
}

// Sets up a temporary home with default settings and a loopback site of five feeds, three article
// pages and an OPML list. The helpers below find rows afresh and click them through the viewport,
// so the test drives the views as a user would.
class FirstHour : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so all the settings work happens
        // between the two.
        TempHomeTest::SetUp();
        // A skip in SetUp keeps the test body from running, but googletest still calls TearDown,
        // which must therefore cope with a half-made fixture.
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        // Chosen before any file is written, because the port is part of every address inside the
        // feeds and the OPML list.
        port = testsupport::freeLoopbackPort();
        // a, b and c are subscribed one by one; d and e come in only through the OPML list.
        for (const char* name : {"a", "b", "c", "d", "e"})
            ASSERT_TRUE(site.write(QStringLiteral("site/%1.xml").arg(QLatin1String(name)),
                                   QByteArray::fromStdString(feed(name, 3))));
        // The outline texts equal the titles of the feeds they point to, so itemTitled() finds "d"
        // and "e" whichever of the two names the channel.
        ASSERT_TRUE(site.write(QStringLiteral("site/list.opml"),
                               QStringLiteral("<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Loopback list</title>"
                                              "</head><body><outline text=\"d\" type=\"rss\" xmlUrl=\"%1\"/>"
                                              "<outline text=\"e\" type=\"rss\" xmlUrl=\"%2\"/></body></opml>")
                                   .arg(url("d.xml"), url("e.xml"))
                                   .toUtf8()));
        // The three pages are shared by all feeds: item 2 of each links to a2.html. The editor
        // part of the test looks for "word" in the paragraph, so the text must keep it.
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(site.write(QStringLiteral("site/a%1.html").arg(i),
                                   QStringLiteral("<html><head><title>Article %1</title></head><body><p>one word two</p>"
                                                  "</body></html>")
                                       .arg(i)
                                       .toUtf8()));
        // The server's root is the plain site folder, so deleting a file there is enough to make
        // its address answer 404.
        const QString blocks = QStringLiteral("  types { application/rss+xml xml; text/x-opml opml; text/html html; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();

        // A fresh profile: the first run is to come. The user has switched off the refresh at
        // start-up and the timer in the options, so the shipped list's channels, which are on
        // the internet, are never read here.
        core::settings() = core::Settings{};
        core::ReleaseConfigDataManager();
        ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
        // 1 here and 0 after InitInstance: the two checks together show that the first run took
        // place in between.
        ASSERT_EQ(int(core::settings().root.GESEARCHFIRST), 1);
        // Set after LoadAll, which would otherwise overwrite them, and saved so that they also
        // hold when the settings are read again from disk.
        core::settings().rss.UPTALL = 0;
        core::settings().rss.AUTOUPT = 0;
        ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
        // The program starts with the network reported as down; the test turns it on once the
        // wizard and the guide are over.
        setNetwork(false);
    }
    void TearDown() override
    {
        // The probe is global to the process, so it is cleared here, or this test's answer would
        // carry over to the next one.
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // Replaces the program's network check until the next call. The "down" probe leaves the flags
    // unwritten and only returns false.
    static void setNetwork(bool up)
    {
        if (up)
            platform::setNetworkAliveTest([](std::uint32_t* flags) {
                // The caller may pass null when it wants only the yes or no.
                if (flags)
                    *flags = platform::kNetworkAliveLan;
                return true;
            });
        else
            platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    }
    // A feed whose items link to the site's article pages.
    std::string feed(const char* name, int count) const
    {
        // Items run from the highest number down, so feed("a", 3) lists a3, a2, a1 dated the 3rd,
        // 2nd and 1st of June. The day is written with a fixed leading zero, so count must stay
        // below 10. The guid carries the feed's name, which keeps items of different feeds apart
        // although they share links.
        std::string items;
        for (int i = count; i >= 1; --i)
            items += "<item><title>" + std::string(name) + std::to_string(i) + "</title><link>" +
                     url(QStringLiteral("a%1.html").arg(i)).toStdString() + "</link><guid>" + name + std::to_string(i) +
                     "</guid><description>about " + name + std::to_string(i) + "</description><pubDate>Mon, 0" +
                     std::to_string(i) + " Jun 2026 10:00:00 GMT</pubDate></item>";
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + std::string(name) + "</title><link>" +
               url(QStringLiteral("a1.html")).toStdString() + "</link><description>feed " + name + "</description>" + items +
               "</channel></rss>";
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    // Asks the news database directly, so a check does not depend on what the views show. The
    // answer is text, hence the toInt() at the callers.
    QString tool(const QString& sql) const { return dbtest::sqliteTool(core::RssDbPath(), sql); }

    // Compares the node's own title and not the row text, which also carries the counts, as in "a
    // (3/3)". Returns the first match or null. Callers look the item up again on each use and so
    // hold no pointer across a refill of the tree.
    static QTreeWidgetItem* itemTitled(newsviews::CViewRssTree* tree, const QString& title)
    {
        for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it; ++it)
            if (const news::RSSCommon* node = coreui::RssNodeOf(*it); node && node->title == title)
                return *it;
        return nullptr;
    }
    static void clickItem(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        // Scrolling must come before the rectangle is taken: visualItemRect gives viewport
        // coordinates, and a row out of view would put the click outside the widget.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // The row must exist: a row past the end gives an invalid index with an empty rectangle, and
    // the click would choose nothing. Callers wait for the list to fill first.
    static void clickRow(newsviews::CViewRssReport* list, int row)
    {
        shell::BaseReportControl* report = list->GetReportCtrl();
        const QModelIndex index = report->model()->index(row, newsviews::RssReportModel::COL_TITLE);
        report->scrollTo(index);
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, report->visualRect(index).center());
    }
    // The item ids the list shows, in its order.
    static QList<int> listedIds(newsviews::CViewRssReport* list)
    {
        // Stops at the first row without a record. Repeated ids are kept, since finding them is
        // the point of the listedOnce check.
        QList<int> ids;
        for (int row = 0; list->GetModel()->RecordAt(row); ++row)
            ids << list->GetModel()->RecordAt(row)->itemId;
        return ids;
    }
    // A key typed on the main window, as the active window takes it.
    static void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // activateWindow only asks the window system, while setActiveWindow takes effect at once.
        // Shortcuts are matched against the active window, so without this the key could be lost.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, key, modifiers);
    }
    // New Channel from the keyboard (Ctrl+N), the address pasted, both steps confirmed.
    bool subscribe(shell::CMainFrame* window, const QString& address)
    {
        // Built before the key is typed: if the dialog runs its own loop inside keyClick, only the
        // driver's timer can still act.
        ModalDriver driver({
            [&](QWidget* w) {
                auto* step1 = qobject_cast<newsviews::CDialogRss01*>(w);
                if (!step1)
                    return false;
                step1->AddressEdit()->setText(address);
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
        typeKey(window, Qt::Key_N, Qt::ControlModifier);
        const bool done = waitFor([&] { return driver.finished(); }, 30000);
        // The driver confirms a message box so the test does not hang, but here it counts as a
        // failure. EXPECT is used because ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(driver.boxTexts.isEmpty()) << driver.boxTexts.join(u'|').toStdString();
        return done;
    }

    // Members are destroyed in reverse order, so the server object goes while its folder still
    // exists.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
};

} // namespace

// One long walk, because each part builds on the last. The inner block is the first session; the
// code after it opens a new window over the same profile and compares.
TEST_F(FirstHour, AWalkWithNoDoubledRowNoLyingControlAndNoSilentFailure)
{
    // Declared outside the block because it is the one value carried in memory from the first
    // session into the restart.
    int selectedItem = 0;
    {
        // The wizard's Default path, then the quick guide, ticked away.
        core::InitUserAccountInfo();
        Kavano_CreateLCIDTable();
        // A guard, because a failed ASSERT returns from the middle of the test and the table must
        // be released then too.
        const auto lcid = qScopeGuard([] { Kavano_ReleaseLCIDTable(); });
        core::SetStartupLocaleId(1033);
        QStringList pages;
        bool guideTicked = false;
        QTimer pager;
        // Serves two kinds of window: wizard pages, each answered once by its object name, and the
        // quick guide, which is looked for among all top-level widgets and so need not be the
        // active modal one.
        QObject::connect(&pager, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* page = qobject_cast<shell::CWizardPage*>(modal); page && page->isVisible() && !pages.contains(page->objectName())) {
                pages << page->objectName();
                QTimer::singleShot(0, page, [page] { page->ClickNext(); });
            }
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* guide = qobject_cast<shell::CDialogQuickGuide*>(top); guide && guide->isVisible() && !guideTicked) {
                    // Set before the click, so that a later tick cannot click the box again and
                    // undo the tick.
                    guideTicked = true;
                    guide->CheckBox()->click();
                    QTimer::singleShot(0, guide, &QDialog::reject);
                }
        });
        // Must run before InitInstance, during which the wizard pages come up and wait for an
        // answer.
        pager.start(20);
        shell::VovadoRer app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
        shell::InstallZemtuSchemeHandler();
        // The whole list is compared, so this also checks that the Default path shows no second
        // page.
        EXPECT_EQ(pages, QStringList{QStringLiteral("CInstall01Dlg")});
        shell::CMainFrame* window = app.GetMainWnd();
        ASSERT_TRUE(window);
        EXPECT_TRUE(waitFor([&] { return guideTicked; }, 10000)) << "the quick guide did not come";
        // The setting shows that the tick was taken. No modal window may be left either, since it
        // would block the clicks on the main window that follow.
        EXPECT_TRUE(waitFor([&] { return core::settings().root.GQUICKGUIDE == 0 && !QApplication::activeModalWidget(); }, 10000))
            << core::settings().root.GQUICKGUIDE << " "
            << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
        // Stopped before the first ModalDriver is built, so that two timers never answer the same
        // window.
        pager.stop();
        EXPECT_EQ(int(core::settings().root.GESEARCHFIRST), 0);
        setNetwork(true);

        auto* frame = qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS));
        ASSERT_TRUE(frame);
        newsviews::CViewRssTree* tree = frame->GetNewsTreeView();
        newsviews::CViewRssReport* list = frame->GetNewsListView();
        ASSERT_TRUE(tree && list);
        // The base for the count after the OPML import, which expects exactly five channels more.
        const int shipped = tool(QStringLiteral("SELECT COUNT(*) FROM RSSChannel;")).toInt();
        EXPECT_GT(shipped, 0) << "the wizard subscribed the shipped list";

        // Three feeds added while the root is selected: each item once in the list.
        QTreeWidget* treeCtrl = tree->GetTreeCtrl();
        // A set drops repeats: ids 4, 5, 5 give a set of 2 against a list of 3, and the check
        // fails.
        const auto listedOnce = [&] {
            const QList<int> ids = listedIds(list);
            return QSet<int>(ids.begin(), ids.end()).size() == ids.size();
        };
        // Rises 3, 6, 9 with the three feeds. The exact match also requires that no item of a
        // shipped channel was stored.
        int stored = 0;
        for (const char* name : {"a", "b", "c"}) {
            SCOPED_TRACE(name);
            clickItem(treeCtrl, tree->ItemOf(tree->GetNewsRoot()));
            ASSERT_TRUE(subscribe(window, url(QStringLiteral("%1.xml").arg(QLatin1String(name)))));
            stored += 3;
            // Matching rows alone are not enough: the workers must have ended too, or a late one
            // could still change the list during the checks.
            ASSERT_TRUE(waitFor([&] { return tool(QStringLiteral("SELECT COUNT(*) FROM RSSNews;")).toInt() == stored &&
                                             core::AddChannelWorkers().Count() == 0 && core::RefreshThreadCount() == 0; }, 30000));
            // A fixed pause, since there is no event to wait for: a doubled row would come with a
            // late load, and checking at once could miss it.
            QTest::qWait(300); // the list's loads that follow the store
            EXPECT_TRUE(listedOnce()) << "an item is listed twice";
        }
        for (const char* name : {"c", "b", "a"}) {
            clickItem(treeCtrl, itemTitled(tree, QLatin1String(name)));
            EXPECT_TRUE(waitFor([&] { return listedIds(list).size() == 3; }, 10000)) << name << " " << listedIds(list).size();
            EXPECT_TRUE(listedOnce()) << name;
            EXPECT_EQ(itemTitled(tree, QLatin1String(name))->text(0), QStringLiteral("%1 (3/3)").arg(QLatin1String(name)));
        }

        // Reading channel a in the three modes: the pressed button is the mode the next item
        // opens in.
        clickItem(treeCtrl, itemTitled(tree, QStringLiteral("a")));
        ASSERT_TRUE(waitFor([&] { return listedIds(list).size() == 3; }, 10000));
        newsviews::CWebView* view = frame->GetBrowserPane()->GetWebView();
        // The mode buttons carry their command id, in decimal, as object name.
        const auto modeButton = [&](int id) { return list->findChild<QToolButton*>(QString::number(id)); };
        // Waits until the view has finished loading the given row's item in the given mode. The
        // ampersand after the id keeps 1 from matching 12. In full page mode the last character of
        // the title picks the address: "a2" must show a2.html.
        const auto shows = [&](int mode, int row) {
            const int id = list->GetModel()->RecordAt(row)->itemId;
            return waitFor([&] {
                const QString at = view->LocationUrl();
                // The address may change before the page is loaded, so a match counts only once
                // the document is complete.
                if (!view->IsDocumentComplete())
                    return false;
                if (mode == newsviews::BROWSER_MODE_DESCRIPTION)
                    return newsviews::IsTemplatePageUrl(at, newsviews::kDescriptionPage) && at.contains(QStringLiteral("newsid=%1&").arg(id));
                if (mode == newsviews::BROWSER_MODE_TEXT)
                    return newsviews::IsTemplatePageUrl(at, newsviews::kTextPage) && at.contains(QStringLiteral("id=%1&").arg(id));
                return at == url(QStringLiteral("a%1.html").arg(list->GetModel()->RecordAt(row)->title.right(1)));
            });
        };
        using M = newsviews::CViewRssReport;
        clickRow(list, 0);
        ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, 0));
        // Each button is tried on the item already open and then on the next one. The rows go 0
        // and 1 in summary, 1 and 2 in text only, 2 and 0 in full page.
        int row = 0;
        // The first pair is spelled out because the element type is deduced from it, and the
        // braces after it follow. The casts to int give the enum values one common type.
        for (const auto& [button, mode] : {std::pair{int(M::ID_VIEW_SUMMARY), int(newsviews::BROWSER_MODE_DESCRIPTION)},
                                           {int(M::ID_VIEW_TEXT_ONLY), int(newsviews::BROWSER_MODE_TEXT)},
                                           {int(M::ID_VIEW_FULL_PAGE), int(newsviews::BROWSER_MODE_FULL_PAGE)}}) {
            SCOPED_TRACE(button);
            ASSERT_TRUE(modeButton(button));
            QTest::mouseClick(modeButton(button), Qt::LeftButton);
            // Before another row is clicked: pressing the button must by itself reopen the current
            // item in the new mode.
            ASSERT_TRUE(shows(mode, row));
            row = (row + 1) % 3;
            clickRow(list, row);
            ASSERT_TRUE(shows(mode, row));
            EXPECT_TRUE(modeButton(button)->isChecked());
            for (int other : {int(M::ID_VIEW_FULL_PAGE), int(M::ID_VIEW_SUMMARY), int(M::ID_VIEW_TEXT_ONLY)})
                if (other != button) {
                    EXPECT_FALSE(modeButton(other)->isChecked()) << other;
                }
        }

        // A list from an OPML address, into the root.
        ModalDriver opml({
            [&](QWidget* w) {
                auto* d = qobject_cast<newsviews::CDialogRssDownloadOPML*>(w);
                if (!d)
                    return false;
                d->AddressEdit()->setText(url(QStringLiteral("list.opml")));
                QTimer::singleShot(0, d->NextButton(), &QAbstractButton::click);
                return true;
            },
            [&](QWidget* w) {
                auto* d = qobject_cast<newsviews::CDialogRssImportNode*>(w);
                if (!d)
                    return false;
                d->Tree()->setCurrentItem(d->Tree()->topLevelItem(0));
                QTimer::singleShot(0, d, [d] { d->OnOK(); });
                return true;
            },
        });
        EXPECT_TRUE(window->OnCommand(shell::ID_IMPORT_NEWS_OPML_URL));
        // e is the last outline of the list, and the driver must have seen both dialogs.
        ASSERT_TRUE(waitFor([&] { return opml.finished() && itemTitled(tree, QStringLiteral("e")); }, 30000));
        // a, b and c added by hand, d and e from the list.
        EXPECT_EQ(tool(QStringLiteral("SELECT COUNT(*) FROM RSSChannel;")).toInt(), shipped + 5);
        // Nothing may still be running before F5, or the thread counts checked next could belong
        // to the import.
        ASSERT_TRUE(waitFor([&] { return core::RefreshThreadCount() == 0 && core::AddChannelWorkers().Count() == 0; }, 30000));

        // F5 on d reads it; the status bar is clear once the refresh is over.
        clickItem(treeCtrl, itemTitled(tree, QStringLiteral("d")));
        typeKey(window, Qt::Key_F5);
        ASSERT_TRUE(waitFor([&] { return itemTitled(tree, QStringLiteral("d"))->text(0) == QStringLiteral("d (3/3)") &&
                                         core::RefreshThreadCount() == 0; }, 30000))
            << itemTitled(tree, QStringLiteral("d"))->text(0).toStdString();
        EXPECT_TRUE(waitFor([&] { return frame->GetWebStatusBar()->StatusText().isEmpty(); }, 5000));

        // e's feed is gone from the server: F5 on e says so in its tooltip.
        ASSERT_TRUE(QFile::remove(site.path(QStringLiteral("site/e.xml"))));
        clickItem(treeCtrl, itemTitled(tree, QStringLiteral("e")));
        typeKey(window, Qt::Key_F5);
        // The expected tooltip nests two text resources: 404 goes into 31003, and the result into
        // 31000. Reading both through LoadText keeps the check free of any one language's wording.
        EXPECT_TRUE(waitFor([&] { return itemTitled(tree, QStringLiteral("e"))->toolTip(0) == LoadText(31000).arg(LoadText(31003).arg(404)); },
                            30000))
            << itemTitled(tree, QStringLiteral("e"))->toolTip(0).toStdString();

        // Back on a, the second item chosen, to be found again after the restart.
        clickItem(treeCtrl, itemTitled(tree, QStringLiteral("a")));
        ASSERT_TRUE(waitFor([&] { return listedIds(list).size() == 3; }, 10000));
        clickRow(list, 1);
        ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, 1));
        // Taken from the list's current index and not from row 1, so it records what the list
        // itself holds as chosen.
        selectedItem = list->GetModel()->RecordOf(list->GetReportCtrl()->currentIndex())->itemId;

        // The page shown saved to the library (the dialog's folder: the root), then made bold
        // in the editor with the edit bar's buttons.
        libraryviews::SetDialogRunner([&](QDialog& dialog) -> int {
            if (auto* d = qobject_cast<libraryviews::CDialogBM03*>(&dialog)) {
                d->Tree()->setCurrentItem(d->Tree()->topLevelItem(0));
                d->OnOK();
                return d->result();
            }
            return dialog.exec();
        });
        const auto runner = qScopeGuard([] { libraryviews::SetDialogRunner({}); });
        frame->GetBrowserPane()->GetCommandBars()->Execute(newsviews::CViewWebBrowser::ID_SAVE_TO_LIBRARY);
        window->OnModeLibrary();
        auto* library = qobject_cast<shell::CFrameRPT*>(window->GetFrame(shell::MODE_LIBRARY));
        ASSERT_TRUE(library);
        libraryviews::CViewRptTree* libTree = library->GetLibraryTreeView();
        libraryviews::CViewRptReport* docs = library->GetDocumentListView();
        clickItem(libTree->Tree(), libTree->ItemOf(library->GetLibraryRoot()));
        ASSERT_TRUE(waitFor([&] { return docs->RowCount() == 1; }, 10000)) << docs->RowCount();
        auto* editor = dynamic_cast<libraryviews::CViewWebEdit*>(library->GetEditor());
        ASSERT_TRUE(editor);
        // Connected before the row is selected, so the signal cannot be missed, and kept true once
        // set, so a later failed load does not undo it.
        bool loaded = false;
        QObject::connect(editor->GetEditView(), &newsviews::CBaseHtmlEditView::documentLoaded, [&](bool ok) { loaded = loaded || ok; });
        docs->SelectRow(0);
        docs->GetCommandBars()->Execute(libraryviews::ID_RPT_VIEW_EDIT);
        docs->FireSelectionTimer();
        ASSERT_TRUE(waitFor([&] { return loaded; }));
        newsviews::CBaseHtmlEditView* edit = editor->GetEditView();
        shell::CommandBar* bar = editor->GetEditBar();
        auto editButton = [&](int id) { return qobject_cast<QToolButton*>(bar->widgetForAction(bar->FindControl(id))); };
        // Finds the word's place on the page. In "one word two" it starts at 4, so the range is 4
        // to 8. The point returned lies one pixel inside its left edge at mid height, where a
        // click sets the caret in front of the w.
        const QVariantList box = edit->RunScript(QStringLiteral(
            "(function(){var t=document.querySelector('p').firstChild;var at=t.nodeValue.indexOf('word');"
            "var r=document.createRange();r.setStart(t,at);r.setEnd(t,at+4);var b=r.getBoundingClientRect();"
            "return [b.left+1,b.top+b.height/2];})()")).toList();
        // A script that fails yields no list, and the size check stops the test before box[0] is
        // read.
        ASSERT_EQ(box.size(), 2);
        // Mouse and keys go to the browser's focus proxy, the inner widget that takes its input.
        QWidget* surface = edit->Browser()->focusProxy();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
        // Four steps to the right with Shift, one for each letter of "word".
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(surface, Qt::Key_Right, Qt::ShiftModifier);
        // The button follows the selection with a delay, and a click on a disabled button would do
        // nothing.
        ASSERT_TRUE(waitFor([&] { return editButton(libraryviews::CViewWebEdit::ID_BOLD)->isEnabled(); }, 5000));
        QTest::mouseClick(editButton(libraryviews::CViewWebEdit::ID_BOLD), Qt::LeftButton);
        QTest::mouseClick(editButton(libraryviews::CViewWebEdit::ID_SAVE), Qt::LeftButton);
        // Both are needed: the markup shows that the bold was applied, the cleared flag that the
        // save went through.
        EXPECT_TRUE(waitFor([&] { return edit->SerializeDocument().contains(QStringLiteral("<b>word</b>")) && !edit->IsModifiedFlag(); }, 5000));
        editor->OnExitEditMode();
        window->OnModeNews();

        const QString shots = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/first_hour_news.png")));

        // Every top menu of the window opens with Alt and its letter.
        QTest::qWait(20);
        for (QAction* top : window->MenuBar()->actions()) {
            // Hidden entries and plain actions have no menu to open and are passed over.
            if (!top->isVisible() || !top->menu())
                continue;
            const QChar letter = accessKey(top->text());
            ASSERT_FALSE(letter.isNull()) << top->text().toStdString();
            // The key sequence turns the character into its Qt key: F becomes Key_F.
            typeKey(window, QKeySequence(letter)[0].key(), Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return top->menu()->isVisible(); }, 2000)) << top->text().toStdString();
            // Closed before the next letter, which the open popup would otherwise receive in place
            // of the main window.
            top->menu()->close();
            QTest::qWait(10);
        }

        EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
        // Either the main window is gone or it is no longer shown; both count as closed.
        EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
        EXPECT_EQ(app.ExitInstance(0), 0);
    }

    // The restart: a new main window over the same profile (the program starts once a process).
    ASSERT_TRUE(core::GetConfigDataManager()->LoadAll());
    // No VovadoRer is made this time, so the test itself registers the news operations and starts
    // the database thread before it creates the window.
    news::RegisterNewsOperations();
    ASSERT_TRUE(core::CDbThread::Start());
    // Declared before the window and therefore run after the window is destroyed, so the database
    // thread outlives everything in the window that may still use it.
    const auto stopDb = qScopeGuard([] {
        core::CDbThread::Quit();
        core::CDbThread::WaitEnded(std::chrono::seconds(10));
    });
    shell::CMainFrame window;
    // Closing this window must not end the test's process, so its exit action does nothing.
    window.SetExitAction([](int) {});
    ASSERT_TRUE(window.Create());
    auto* frame = qobject_cast<shell::CFrameRSS*>(window.GetFrame(shell::MODE_NEWS));
    ASSERT_TRUE(frame && frame->GetNewsTreeView());
    newsviews::CViewRssTree* tree = frame->GetNewsTreeView();
    // No waiting in this half: the selection, the list and the chosen item must all be back by the
    // time Create() returns.
    QTreeWidgetItem* current = tree->GetTreeCtrl()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(coreui::RssNodeOf(current)->title, QStringLiteral("a"));
    newsviews::CViewRssReport* list = frame->GetNewsListView();
    const newsviews::CRssRecord* record = list->GetModel()->RecordOf(list->GetReportCtrl()->currentIndex());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->itemId, selectedItem);
    EXPECT_EQ(listedIds(list).size(), 3);
    // Still one document: the edit was saved into it and did not add a second.
    EXPECT_EQ(dbtest::sqliteTool(core::RptDbPath(), QStringLiteral("SELECT COUNT(*) FROM RPTDocument;")), QStringLiteral("1"));
    // The failed feed still says why, after the restart, before any refresh.
    QTreeWidgetItem* e = nullptr;
    // Stops at the first match, so e ends as that item, or as null if the channel is missing.
    for (QTreeWidgetItemIterator it(tree->GetTreeCtrl()); *it && !e; ++it)
        if (coreui::RssNodeOf(*it) && coreui::RssNodeOf(*it)->title == QLatin1String("e"))
            e = *it;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->toolTip(0), LoadText(31000).arg(LoadText(31003).arg(404)));
}
