// The News frame's start-up: loading the watch and news stores, the questions before a rebuild
// and the orderly end when a store can't be used.
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "news/rss_folders.h"
#include "newsviews/view_history.h"
#include "shell/frames/frame_rss.h"
#include "tests/support/event_wait.h"
#include "watch/views/view_watch_tree.h"
#include "shell/main_frame.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/web_status_bar.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/view_web_browser.h"
#include "core/settings.h"
#include "core/language_manager.h"
#include "newsviews/web_view.h"
#include "tests/support/loopback_http.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>
#include "tests/shell/frames/frame_fixtures.h"
#include "watch/rss_watch.h"

using namespace shell;
using namespace frametest;

namespace {

// Every test here first puts the store files into the state it needs and only then makes the
// frame, because the frame loads its trees while it is being created. The fixture's dialogs,
// splash and mainWindow record what happened on the way, and the tests read those records
// afterwards.
class FrameRssTest : public FrameStoreTest {
protected:
    // Returns void because the ASSERT macros leave a function with a bare return. They leave only
    // this helper, so the calling test carries on after a failure here.
    void makeSoundStores()
    {
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
    }
    QString rssDb() const { return core::RssDbPath(); }
    // For "RSS.db" the prefix becomes "RSS.db.damaged-", so the live store is not counted, only
    // copies set aside from it.
    QStringList asideCopies(const char* name) const { return filesLike(rssFolder(), QLatin1String(name) + QStringLiteral(".damaged-")); }
};

} // namespace

// The path without trouble: no box, no exit request, both trees read from their stores and every
// pane holding what belongs to it.
TEST_F(FrameRssTest, SoundStoresLoadIntoTitledRootsWithTheSplashAdvancing)
{
    makeSoundStores();
    auto f = makeFrame<CFrameRSS>();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(f->LoadFailed());
    ASSERT_NE(f->GetNewsRoot(), nullptr);
    ASSERT_NE(f->GetWatchRoot(), nullptr);
    EXPECT_TRUE(f->NewsTreeFromStore());
    EXPECT_TRUE(f->WatchTreeFromStore());
    EXPECT_EQ(f->GetNewsRoot()->title, QStringLiteral("My Subscribed Channels"));
    EXPECT_TRUE(f->GetNewsRoot()->isRoot);
    EXPECT_EQ(f->GetWatchRoot()->title, QStringLiteral("My Monitored Channels"));
    // The program-wide roots must be the very objects the frame holds, not copies, since code
    // outside the frame reaches the trees through them.
    EXPECT_EQ(news::NewsTreeRoot(), f->GetNewsRoot());
    EXPECT_EQ(watch::WatchRoot(), f->GetWatchRoot());
    // 350 is reached once the watch tree is loaded and 1000 at the end of loading. A start broken
    // off at the news store therefore stops at 350.
    EXPECT_EQ(splash.progress, (std::vector<int>{350, 1000}));
    EXPECT_EQ(splash.redraws, 2);
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 0);
    // Pane captions from the string table.
    EXPECT_EQ(pane(*f, 1101)->title(), QStringLiteral("Channel Subscription"));
    EXPECT_EQ(pane(*f, 1102)->title(), QStringLiteral("Channel Watch"));
    EXPECT_EQ(pane(*f, 106)->title(), QStringLiteral("RSS News List"));
    EXPECT_EQ(pane(*f, 145)->title(), QStringLiteral("Web Browser"));
    // The channel tree, the watch pane, the news list and the browser pane (with its status bar)
    // fill their panes; the other panes stay empty until their views exist.
    ASSERT_NE(f->GetNewsTreeView(), nullptr);
    // Goes through every pane of the layout, so a pane that starts to get content without being
    // listed here fails in the last branch, which prints its id.
    for (DockingPane* p : f->GetDockingPaneManager()->panes()) {
        QWidget* content = f->AttachPaneContent(p);
        if (p->id() == 1101)
            EXPECT_EQ(content, f->GetNewsTreeView());
        else if (p->id() == 106)
            EXPECT_EQ(content, f->GetNewsListView());
        else if (p->id() == 1102)
            EXPECT_TRUE(content && content == static_cast<QWidget*>(f->GetWatchTreeView()));
        else if (p->id() == 145)
            EXPECT_TRUE(content && content == f->GetBrowserPane() && f->GetWebStatusBar() &&
                        content->isAncestorOf(f->GetWebStatusBar()));
        else if (p->id() == 32853)
            EXPECT_TRUE(qobject_cast<newsviews::CViewHistory*>(content));
        else
            EXPECT_EQ(content, nullptr) << p->id();
    }
    ASSERT_NE(f->GetRefreshButton(), nullptr);
    EXPECT_NE(f->GetWebStatusBar()->DetectButton(), nullptr);
    EXPECT_NE(f->GetWebStatusBar()->ProgressBar(), nullptr);
    // The three item controllers, full page current.
    ASSERT_EQ(f->GetBrowserControllers().controllers.size(), 3u);
    // Asserted rather than expected, because the next line reads through the pointer.
    ASSERT_NE(f->GetBrowserControllers().current, nullptr);
    EXPECT_EQ(f->GetBrowserControllers().current->mode, 1);

    // The main window frees the trees; the program-wide roots follow.
    f->FreeTrees();
    // Freeing must clear the frame's own pointer and both program-wide roots, or later readers
    // would follow pointers to deleted trees.
    EXPECT_EQ(f->GetNewsRoot(), nullptr);
    EXPECT_EQ(news::NewsTreeRoot(), nullptr);
    EXPECT_EQ(watch::WatchRoot(), nullptr);
    f.reset();
    // Read once the frame is gone, so this is the value that outlives it in the settings.
    EXPECT_EQ(int(core::settings().interface_.RRCounter), 5);
}

// The full dialogue for a damaged store: a question with two ways out, the rebuild after
// "Continue", and a second box that tells where the old data went.
TEST_F(FrameRssTest, DamagedNewsStoreIsRebuiltOnContinueWithTheDamagedFileKept)
{
    makeSoundStores();
    QFile::remove(rssDb());
    // 40 is the exact length of the text, so the closing zero byte of the literal stays out of the
    // file. The comparison with the kept copy further down uses the same 40 bytes.
    ASSERT_TRUE(testsupport::writeFile(rssDb(), QByteArray("this is no database, but the user's file", 40)));
    // Answers the first box only; the second one merely informs and has no scripted answer.
    dialogs.answers = {core::IDC_BASICDIALOG_OK};

    auto f = makeFrame<CFrameRSS>();
    ASSERT_EQ(dialogs.boxes.size(), 2u) << "the question, then what was kept";
    const auto& box = dialogs.boxes[0];
    // Style 2 comes with the two buttons checked below; the boxes that leave no choice have style
    // 0 and a single "End".
    EXPECT_EQ(box.style, 2);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.content,
              QStringLiteral("Error! System is not able to load your data for Channel Subscription!!\n"
                             "System will create a new file for Channel Subscription, where you can setup your "
                             "subscriptions.\n"
                             "What can still be read of the damaged file is copied into the new one.\n"
                             "The damaged data is not deleted: it is kept in the same folder under a new name."));
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].id, core::IDC_BASICDIALOG_OK);
    EXPECT_EQ(box.buttons[0].text, QStringLiteral("Continue"));
    EXPECT_EQ(box.buttons[1].id, core::IDC_BASICDIALOG_CANCEL);
    EXPECT_EQ(box.buttons[1].text, QStringLiteral("End"));
    EXPECT_GE(splash.hidden, 1); // the splash goes before the question

    // The store now at the old path must be a usable one, not just a file that exists.
    EXPECT_TRUE(core::CheckRssDb());
    EXPECT_FALSE(f->LoadFailed());
    ASSERT_NE(f->GetNewsRoot(), nullptr);
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 0);
    const QStringList kept = asideCopies("RSS.db");
    ASSERT_EQ(kept.size(), 1) << dbtest::str(kept);
    // The kept copy has to match byte for byte: the rebuild may read the damaged file but must not
    // change it.
    EXPECT_EQ(testsupport::readFile(rssFolder() + QLatin1Char('/') + kept[0]),
              QByteArray("this is no database, but the user's file", 40));
    // The second box has to name the very file found on disk, or the user could not find the old
    // data again.
    EXPECT_TRUE(dialogs.boxes[1].content.contains(kept[0])) << dbtest::str(dialogs.boxes[1].content);
}

// The frame does not end the program itself. It marks its load as failed and sends the main window
// one forced exit, so the frame object is still whole and can be queried.
TEST_F(FrameRssTest, EndAfterTheQuestionAsksForTheForcedExitAndLosesNothing)
{
    makeSoundStores();
    QFile::remove(rssDb());
    ASSERT_TRUE(testsupport::writeFile(rssDb(), "garbage"));
    dialogs.answers = {core::IDC_BASICDIALOG_CANCEL};

    auto f = makeFrame<CFrameRSS>();
    // Creation and loading are reported apart: the window exists although its data could not be
    // loaded.
    EXPECT_TRUE(f->IsCreated());
    EXPECT_TRUE(f->LoadFailed());
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
    EXPECT_EQ(f->GetNewsRoot(), nullptr);
    // Nothing was renamed or rebuilt: the file is set aside only after "Continue".
    EXPECT_TRUE(asideCopies("RSS.db").isEmpty());
    EXPECT_EQ(testsupport::readFile(rssDb()), QByteArray("garbage"));
    EXPECT_FALSE(core::CheckRssDb());
    // The watch tree loaded before and the splash got no further.
    EXPECT_NE(f->GetWatchRoot(), nullptr);
    // Loading stops at the question, so the final 1000 is never shown.
    EXPECT_EQ(splash.progress, std::vector<int>{350});
}

// With no old file there is nothing to keep, hence a single box. No answer is scripted either, and
// the rebuild still takes place, so the fixture's default reply counts as consent.
TEST_F(FrameRssTest, MissingNewsStoreIsAskedForWithoutTheKeptCopyLine)
{
    // Only the watch store is made, which leaves the news store as the one that is missing.
    ASSERT_TRUE(core::CreateWatchDb());
    auto f = makeFrame<CFrameRSS>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // Comparing the end of the text shows that the two sentences about a damaged file, which
    // follow this one in the damaged case, are left out.
    EXPECT_TRUE(dialogs.boxes[0].content.endsWith(QStringLiteral("where you can setup your subscriptions.")));
    EXPECT_TRUE(core::CheckRssDb());
    EXPECT_NE(f->GetNewsRoot(), nullptr);
}

// The two watch files are treated as one store: two damaged files lead to one question and one
// closing box, not to a pair for each file.
TEST_F(FrameRssTest, BothWatchFilesDamagedGiveOneQuestionWithTheWatchDbStrings)
{
    makeSoundStores();
    for (const QString& path : {core::WatchDbPath(), core::WatchFileDbPath()}) {
        QFile::remove(path);
        ASSERT_TRUE(testsupport::writeFile(path, "not a database"));
    }
    auto f = makeFrame<CFrameRSS>();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(dialogs.boxes[0].content.startsWith(
        QStringLiteral("Error! System is not able to load your data for Channel Watch!!\n"
                       "System will create a new file for Channel Watch, where you can setup your subscriptions.")));
    EXPECT_TRUE(core::CheckWatchDb());
    EXPECT_NE(f->GetWatchRoot(), nullptr);
    EXPECT_EQ(asideCopies("Watch.db").size(), 1);
    // The prefix ends in a dot, so the live WatchFile.db does not match and whatever was added
    // after the dot is accepted.
    EXPECT_EQ(filesLike(rssFolder(), QStringLiteral("WatchFile.db.")).size(), 1); // kept too
}

// RSS.db itself is sound here, so the question must speak of the preloaded news and not suggest
// that the subscriptions are lost.
TEST_F(FrameRssTest, DamagedPreloadFileAloneUsesItsOwnStrings)
{
    makeSoundStores();
    QFile::remove(core::RssFileDbPath());
    ASSERT_TRUE(testsupport::writeFile(core::RssFileDbPath(), "not a database"));
    auto f = makeFrame<CFrameRSS>();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(dialogs.boxes[0].content.startsWith(
        QStringLiteral("Error! System is not able to load your preloaded news for Channel Subscription!!\n"
                       "System will create a new file to store your preloaded news for Channel Subscription.\n"
                       "What can still be read of the damaged file is copied into the new one.\n"
                       "The damaged data")));
    EXPECT_TRUE(core::CheckRssDb());
}

// A file that can't be written is not a damaged one. No rebuild is offered; the only button is
// "End" and the exit follows.
TEST_F(FrameRssTest, ReadOnlyStoreFileShowsTheMessageAndEndsTheProgram)
{
    struct Case {
        const char* name;
        // A function instead of a stored string, so the path is asked for at the moment it is
        // used.
        QString (*path)();
    };
    for (const Case& c : {Case{"Watch.db", core::WatchDbPath}, Case{"RSS.db", core::RssDbPath}}) {
        SCOPED_TRACE(c.name);
        // The second round runs this over the files of the first, so creating must also succeed
        // where sound stores exist. That is why each round gives its file write permission again
        // before it ends.
        makeSoundStores();
        // The records are emptied each round because the checks below expect exactly one box and
        // one exit request.
        dialogs.boxes.clear();
        mainWindow->received.clear();
        makeReadOnly(c.path());
        auto f = makeFrame<CFrameRSS>();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const auto& box = dialogs.boxes[0];
        EXPECT_EQ(box.style, 0);
        EXPECT_TRUE(box.content.startsWith(QStringLiteral("Error! System is unable to access your data!!\n"
                                                          "Please make sure your data file\n(")));
        // The message breaks a long path over several lines, so the line breaks are taken out
        // before the path is looked for.
        EXPECT_TRUE(QString(box.content).remove(QLatin1Char('\n')).contains(c.path()));
        ASSERT_EQ(box.buttons.size(), 1u);
        EXPECT_EQ(box.buttons[0].text, QStringLiteral("End"));
        EXPECT_TRUE(f->LoadFailed());
        EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
        ::chmod(QFile::encodeName(c.path()).constData(), 0600);
    }
}

// The store passes its check and fails only later, when the tree is read. So there is no rebuild,
// and the user may go on with an empty tree that must never be mistaken for the stored one.
TEST_F(FrameRssTest, NewsTreeThatFailsToLoadContinuesEmptyAndCleansNoFiles)
{
    makeSoundStores();
    // Every table answers its probe, but the folder rows can't be walked.
    ASSERT_EQ(dbtest::rawExec(rssDb(), QStringLiteral("ALTER TABLE RSSFolder RENAME TO RSSFolderKept;"
                                                      "CREATE VIEW RSSFolder AS SELECT folder_id FROM RSSFolderKept;")),
              0);
    // No channel refers to this file. Measured against an empty tree every channel file would look
    // orphaned, so the cleaning has to be skipped when the tree did not come from the store.
    const QString orphan = rssFolder() + QStringLiteral("/News/Channels/stray.xml");
    ASSERT_TRUE(testsupport::writeFile(orphan, "<rss/>"));

    dialogs.answers = {core::IDC_BASICDIALOG_OK};
    auto f = makeFrame<CFrameRSS>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // The comparison is exact, including the two spaces after "Channel".
    EXPECT_EQ(dialogs.boxes[0].content,
              QStringLiteral("Error! The file of RSS Channel  is corrupted!!\n"
                             "System will go on with an empty tree for now; your data file is kept as it is."));
    ASSERT_NE(f->GetNewsRoot(), nullptr);
    EXPECT_FALSE(f->NewsTreeFromStore());
    // The tree used instead is a bare root with id 1 and no folders, yet it is published
    // program-wide like a loaded one.
    EXPECT_EQ(f->GetNewsRoot()->id, 1);
    EXPECT_TRUE(f->GetNewsRoot()->folderMap().empty());
    EXPECT_EQ(news::NewsTreeRoot(), f->GetNewsRoot());
    EXPECT_TRUE(QFile::exists(orphan));
    EXPECT_EQ(splash.progress.back(), 1000);
    // The store keeps its rows.
    EXPECT_EQ(dbtest::rawQuery(rssDb(), QStringLiteral("SELECT COUNT(*) FROM RSSFolderKept")), QStringLiteral("1"));

    // End instead: the forced exit.
    f.reset();
    dialogs.boxes.clear();
    dialogs.answers = {core::IDC_BASICDIALOG_CANCEL};
    auto g = makeFrame<CFrameRSS>();
    EXPECT_TRUE(g->LoadFailed());
    // The main window's record was not cleared between the two frames, so a total of 1 also shows
    // that going on with the empty tree asked for no exit.
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
}

// The counterpart of the failed load: the same stray file is deleted once the tree really comes
// from the store. It is already gone when creation returns.
TEST_F(FrameRssTest, TreeFromTheStoreIsCleanedOfOrphanedFiles)
{
    makeSoundStores();
    const QString orphan = rssFolder() + QStringLiteral("/News/Channels/stray.xml");
    ASSERT_TRUE(testsupport::writeFile(orphan, "<rss/>"));
    auto f = makeFrame<CFrameRSS>();
    EXPECT_TRUE(f->NewsTreeFromStore());
    EXPECT_FALSE(QFile::exists(orphan));
}

TEST_F(FrameRssTest, MainWindowHooksReachTheNoticeButtonAndTheStatusBar)
{
    makeSoundStores();
    // Stands before the frame is made, because the hooks are expected to be filled once the frame
    // exists, and they are called again after it is gone.
    CMainFrame main; // the hooks' owner; not created
    auto f = makeFrame<CFrameRSS>();
    ASSERT_TRUE(main.hooks().closeRefreshNotice);
    ASSERT_TRUE(main.hooks().placeStatusBarButtons);
    newsviews::CWebStatusBar* bar = f->GetWebStatusBar();
    // A fixed size gives the bar's panes real rectangles to place the buttons in.
    bar->resize(400, 22);
    main.hooks().placeStatusBarButtons();
    // The button takes the pane's rectangle moved two pixels to the left: a pane starting at x =
    // 300 puts its button at 298 with the same width and height.
    EXPECT_EQ(f->GetRefreshButton()->geometry(), bar->PaneRect(1).translated(-2, 0));
    EXPECT_EQ(bar->DetectButton()->geometry(), bar->PaneRect(2).translated(-2, 0));
    EXPECT_TRUE(f->GetRefreshButton()->NoticesEnabled());
    main.hooks().closeRefreshNotice();
    // Closing the notice also switches further notices off; it does more than hide the one on
    // screen.
    EXPECT_FALSE(f->GetRefreshButton()->NoticesEnabled());
    // A new skin takes the buttons away; the redraw's hook makes them anew, and the refresh
    // notices of the channel tree go to the new notice button.
    bar->RemoveStatusBarButtons();
    EXPECT_EQ(f->GetRefreshButton(), nullptr);
    main.hooks().placeStatusBarButtons();
    // The buttons are asked for again here since the earlier ones no longer exist; a pointer kept
    // across a skin change would be stale.
    ASSERT_TRUE(f->GetRefreshButton() && bar->DetectButton());
    ASSERT_TRUE(f->GetNewsTreeView()->GetNoticeSink());
    f->GetNewsTreeView()->GetNoticeSink()->PostNewsUpdated(QStringLiteral("Harbour"), 2);
    // A notice may still be waiting or may already be on screen when it is looked for, so either
    // state counts as arrived.
    EXPECT_TRUE(testsupport::waitFor([&] { return f->GetRefreshButton()->QueuedCount() > 0 || f->GetRefreshButton()->IsShowing(); }, 3000));
    // A frame that is gone leaves hooks that do nothing.
    f.reset();
    // Nothing is expected of these two calls except that they do not reach into the destroyed
    // frame.
    main.hooks().closeRefreshNotice();
    main.hooks().placeStatusBarButtons();
}

// The favourites flag is one value seen from two sides, the frame and the browser pane, so it is
// set once from each side and read from the other.
TEST_F(FrameRssTest, TheBrowserPaneKeepsTheFullWindowAndFavouritesFlags)
{
    makeSoundStores();
    // Has to be set before the frame is made, since the frame takes it over during creation.
    core::settings().general.RSSFavorite = 1;
    auto f = makeFrame<CFrameRSS>();
    newsviews::CViewWebBrowser* browser = f->GetBrowserPane();
    ASSERT_NE(browser, nullptr);
    // The frame's setting reached the pane, and both sides read one flag.
    EXPECT_TRUE(browser->GetFavoritesShown());
    f->SetFavoritesFlag(false);
    EXPECT_FALSE(browser->GetFavoritesShown());
    browser->SetFavoritesShown(true);
    EXPECT_TRUE(f->GetFavoritesFlag());
    ASSERT_TRUE(f->OnFrameCommand(ID_TOGGLE_FULL_WINDOW));
    EXPECT_TRUE(browser->IsMaximised());
    EXPECT_TRUE(f->IsBrowserFullWindow());
    // The full-window state is written to the settings at once, not only when the frame closes.
    EXPECT_EQ(int(core::settings().general.RSSWebViewMax), 1);
    ASSERT_TRUE(f->OnFrameCommand(ID_TOGGLE_FULL_WINDOW));
    EXPECT_FALSE(browser->IsMaximised());
    EXPECT_FALSE(f->IsBrowserFullWindow());
    // Nothing to forward while the pane shows no page.
    EXPECT_FALSE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD_EMAIL));
    // When the pane goes, the favourites pane's state is what the setting keeps.
    const bool open = IsPaneOpen(*f, 32853);
    // The flag is set against the pane's real state on purpose. With the pane open the flag
    // becomes false, and destroying the view must still store 1.
    browser->SetFavoritesShown(!open);
    browser->OnDestroyView();
    EXPECT_EQ(int(core::settings().general.RSSFavorite), open ? 1 : 0);
    EXPECT_EQ(browser->GetFavoritesShown(), open);
}

TEST_F(FrameRssTest, ForwardViaEmailOfThePaneRunsTheFramesForwarding)
{
    makeSoundStores();
    auto f = makeFrame<CFrameRSS>();
    newsviews::CViewWebBrowser* browser = f->GetBrowserPane();
    ASSERT_NE(browser, nullptr);
    // A desktop that names no mail handler: the forwarding says so before it reads anything.
    QTemporaryDir bin;
    const QString settingsTool = bin.filePath(QStringLiteral("xdg-settings"));
    QFile tool(settingsTool);
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The script prints nothing and exits with an error, which is how the desktop looks when no
    // mail handler is set.
    tool.write("#!/bin/sh\nexit 2\n");
    tool.close();
    // Without the execute permission the search through PATH would pass over the script.
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front so that this script is found before an installed one; the old
    // entries stay for every other program.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    // Nothing is shown yet: nothing to forward.
    browser->OnForwardByEmail();
    EXPECT_TRUE(dialogs.boxes.empty());
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/page.html", testsupport::ScriptedResponse{200, "text/html", {}, "<html><body>pier</body></html>"});
    bool loaded = false;
    // Connected before navigating so that the signal can't be missed. The result flag is ignored,
    // as only the end of loading matters.
    QObject::connect(browser->GetWebView()->Browser(), &QWebEngineView::loadFinished, browser, [&](bool) { loaded = true; });
    browser->GetWebView()->Browser()->navigate(QUrl(QString::fromStdString(server.url("/page.html"))));
    QElapsedTimer t;
    t.start();
    // Both conditions are needed: an earlier page of the pane can also report its end, so the
    // address has to be the one asked for. The wait gives up after 20 seconds.
    while (!(loaded && browser->GetWebView()->LocationUrl().endsWith(QLatin1String("page.html"))) && t.elapsed() < 20000)
        testsupport::restBriefly();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD_EMAIL));
    browser->OnForwardByEmail();
    // The environment belongs to the whole process, so the old PATH is put back before the checks.
    qputenv("PATH", oldPath);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].content, LoadText(6531));
}

TEST_F(FrameRssTest, TheBrowserPanesControlComesOnceTheWindowIsPainted)
{
    makeSoundStores();
    // Made by hand instead of with makeFrame, because the state between creation and the first
    // painting is what gets tested.
    auto f = std::make_unique<CFrameRSS>();
    ASSERT_TRUE(f->Create());
    newsviews::CViewWebBrowser* browser = f->GetBrowserPane();
    ASSERT_NE(browser, nullptr);
    newsviews::CWebView* view = browser->GetWebView();
    // Made but not drawn: a blank placeholder whose commands are a blank page's, and the
    // list's blanking of it starts nothing.
    EXPECT_FALSE(view->HasBrowser());
    EXPECT_FALSE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_BACK));
    EXPECT_FALSE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_FORWARD));
    EXPECT_FALSE(browser->IsCommandEnabled(newsviews::CViewWebBrowser::ID_STOP));
    f->GetNewsListView()->BlankBrowser();
    // Blanking must not create the web control as a side effect; only painting may do that.
    EXPECT_FALSE(view->HasBrowser());
    f->resize(1000, 700);
    f->show();
    QElapsedTimer t;
    t.start();
    // Painting comes through the event loop some time after show(), hence the wait instead of a
    // direct check.
    while (!view->HasBrowser() && t.elapsed() < 5000)
        testsupport::restBriefly();
    ASSERT_TRUE(view->HasBrowser());
    // The start page the tree asked for while there was no control is asked of it now
    // (without consent: our own offline page).
    const auto asked = [view] { return view->Browser()->webPage()->requestedUrl().toString(); };
    while (!asked().contains(QLatin1String("offline_")) && t.elapsed() < 20000)
        testsupport::restBriefly();
    EXPECT_TRUE(asked().startsWith(QLatin1String("zemtu://"))) << asked().toStdString();
    EXPECT_TRUE(asked().contains(QLatin1String("offline_"))) << asked().toStdString();
}
