// The first-run wizard: the Default path, the Custom path through its pages, the first
// databases, the storage pages' folder checks and the default channel lists.
#include "core/db_files.h"
#include "core/schema_news.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "shell/firstrun/first_db_creation_task.h"
#include "shell/firstrun/install01_dlg.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "shell/firstrun/wizard_lcid_dlg.h"
#include "shell/online_services.h"
#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "sync/online/online_cmd.h"
#include "tests/shell/firstrun/wizard_fixture.h"
#include "tests/support/member_service.h"
#include "tests/support/test_ca.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <sys/stat.h>

using namespace shell;
using namespace wizardtest;

namespace {

// Counts the channel entries in the shipped list as plain text, so the numbers expected in the
// tests follow the file when a channel is added or removed. A file that can't be opened fails the
// test and counts as 0.
int englishListChannels()
{
    QFile f(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/RSS_ENUS_Default.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return int(QString::fromUtf8(f.readAll()).count(QStringLiteral("type=\"rss\"")));
}

// Gives -1 when the query returns no row at all, which is also what a missing database or table
// leads to. A test that expects 0 therefore proves that the table exists and is empty.
int count(const QString& db, const char* sql)
{
    const QStringList rows = query(db, sql);
    return rows.isEmpty() ? -1 : rows.front().toInt();
}

// The absolute path comes back without a trailing slash, so it can be compared directly with the
// path texts and settings of the pages.
QString makeFolder(const QString& path)
{
    QDir().mkpath(path);
    return QDir(path).absolutePath();
}

// The frame with the process's language manager, run by the driver.
int runWizard(PageDriver& driver)
{
    // The frame must be built before the driver runs, because the driver starts polling and then
    // blocks in DoModal until the wizard ends.
    CInstall01Dlg frame;
    frame.SetLanguageManager(&core::GetLanguageManager());
    return driver.run([&] { return frame.DoModal(); });
}

// The usual step for the driver. Some tests later declare a local Settings object called `next`,
// which hides this function from that point on, so their steps have to be registered before it.
void next(CWizardPage& page) { page.ClickNext(); }

// The list name an entry of the channels page begins with.
QString listName(const QListWidgetItem* item) { return item->text().section(u'\n', 0, 0); }

// The chosen list as the user leaves it: the available entries of these names, in order.
void choose(CInstChannelsDlg& page, const QStringList& names)
{
    // Replaces the preselected entry as well. The ASSERT below leaves only this helper, not the
    // calling test, so after a failure the test goes on with a shorter list.
    page.GetChosenList()->clear();
    for (const QString& n : names) {
        // The newline ends the name, so "German" matches "German\n..." but not an entry whose name
        // merely begins with that word.
        const auto found = page.GetAvailableList()->findItems(n + u'\n', Qt::MatchStartsWith);
        ASSERT_EQ(found.size(), 1) << n.toStdString();
        // Only the text is copied, not the tooltip or other item data, so the page has to
        // recognise the list by its text here.
        page.GetChosenList()->addItem(found.front()->text());
    }
}

} // namespace

TEST_F(WizardTest, DefaultPathCreatesTheStoresAndSubscribesTheEnglishList)
{
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), next); // "Default" is checked when the frame opens
    // DoModal returns only when the wizard has ended, so everything below looks at finished work.
    // Without the OK result the stores need not exist, hence the ASSERT.
    ASSERT_EQ(runWizard(driver), WIZARD_IDOK);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(driver.seen(), QStringList{QStringLiteral("CInstall01Dlg")}); // no other page shown
    // Progress boxes are counted apart from message boxes, so one here agrees with the empty
    // boxes() further down.
    EXPECT_EQ(progressBoxCount(), 1);

    const QString root = defaultRoot();
    for (const char* file : {"Zemtu2/RSS/RSS.db", "Zemtu2/RSS/RSSFile.db", "Zemtu2/RSS/Watch.db", "Zemtu2/RSS/WatchFile.db",
                             "Zemtu2/Scrapbook/RPT.db", "Zemtu2/Scrapbook/RPTFile.db", "Zemtu2/SearchHistory/SearchHistory.db"})
        EXPECT_TRUE(QFileInfo(platform::joinPath(root, QLatin1String(file))).isFile()) << file;
    EXPECT_TRUE(QFileInfo(platform::joinPath(root, QStringLiteral("Zemtu2/Temp/NewsImg"))).isDir());
    EXPECT_TRUE(QFileInfo(platform::joinPath(platform::musicFolder(), QStringLiteral("Zemtu_podcast"))).isDir());

    // The English list's folders and channels are in the news tree under the root folder.
    const QString rss = platform::joinPath(root, QStringLiteral("Zemtu2/RSS/RSS.db"));
    // Equality, not just a minimum: a channel lost in the import or entered twice would both show.
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel"), englishListChannels());
    // Folder 1 is the root folder. Comparing the whole row list also shows that the import made
    // one single folder directly below it.
    EXPECT_EQ(query(rss, "SELECT folder_title FROM RSSFolder WHERE folder_parentid=1"), QStringList{QStringLiteral("Default Channels")});
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://www.debian.org/News/news'"), 1);
    // This 3 and the 7 below are fixed numbers, unlike the news count taken from the file, so they
    // must be adjusted by hand when the default content changes.
    EXPECT_EQ(count(platform::joinPath(root, QStringLiteral("Zemtu2/RSS/Watch.db")), "SELECT COUNT(*) FROM WatchChannel"), 3);
    // The podcast list of the same locale is in Podcast.db.
    EXPECT_EQ(count(core::PodcastDbPath(), "SELECT COUNT(*) FROM PodcastChannel"), 7);
    EXPECT_EQ(query(core::PodcastDbPath(), "SELECT folder_title FROM PodcastFolder WHERE folder_parentid=1"),
              QStringList{QStringLiteral("Default Podcasts")});
    // The fixture reports the network as down, and the wizard still completes from local lists
    // without telling the user anything.
    EXPECT_TRUE(boxes().empty());

    // The first run is over for the next start.
    const core::Settings next = reloadedSettings();
    // `next` was read back from disk after the settings in memory were dropped, so these checks
    // fail if the wizard changed the values but did not save them.
    EXPECT_EQ(int(next.root.GESEARCHFIRST), 0);
    EXPECT_EQ(int(next.podcast.FIRSTRUN), 0);
    EXPECT_EQ(next.root.GPODFILEPATH, platform::joinPath(platform::musicFolder(), QStringLiteral("Zemtu_podcast")));
    // The search country follows the locale (the US row here), not the store's default.
    EXPECT_EQ(core::settings().general.SearchEngineCountry, 2926);
    EXPECT_EQ(next.general.SearchEngineCountry, 2926);
}

// Runs all six pages with one folder chooser for both storage pages. The lambda returns whatever
// `answer` holds at that moment, so the episode page's step changes `answer` before it browses.
TEST_F(WizardTest, CustomPathPutsEverythingUnderTheChosenDataFolder)
{
    const QString chosen = makeFolder(home().path(QStringLiteral("elsewhere/data")));
    const QString episodes = makeFolder(home().path(QStringLiteral("episodes")));
    QStringList starts;
    QString answer = chosen;
    // Stands in for the system's folder dialog: returning true means a folder was picked. It
    // captures locals by reference, which is fine because the wizard runs inside this test, and
    // the fixture's TearDown removes the chooser afterwards.
    SetWizardFolderChooser([&](QWidget*, const QString& start, QString& folder) {
        starts << start;
        folder = answer;
        return true;
    });
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) {
        static_cast<CInstall01Dlg&>(p).GetCustomRadio()->click();
        p.ClickNext();
    });
    driver.on(QStringLiteral("CInstLcidDlg"), [](CWizardPage& p) {
        // English is present and selected, as the locale has default lists.
        EXPECT_EQ(static_cast<CInstLcidDlg&>(p).GetLanguageList()->currentText(), QStringLiteral("English"));
        p.ClickNext();
    });
    driver.on(QStringLiteral("CInstWelcomeDlg"), next);
    driver.on(QStringLiteral("CInstall03Dlg"), [&](CWizardPage& p) {
        auto& page = static_cast<CInstStorageDlg&>(p);
        // The default is checked before browsing, since ClickBrowse overwrites the path text.
        EXPECT_EQ(page.GetPathText(), defaultRoot());
        page.ClickBrowse();
        EXPECT_EQ(page.GetPathText(), chosen);
        page.ClickNext();
    });
    driver.on(QStringLiteral("CInstall031Dlg"), [&](CWizardPage& p) {
        auto& page = static_cast<CInstStorageDlg&>(p);
        EXPECT_EQ(page.GetPathText(), platform::musicFolder());
        answer = episodes;
        page.ClickBrowse();
        // "Zemtu_podcast" is appended only by Next. The setting is thus `episodes` here and
        // `episodes/Zemtu_podcast` in the reloaded settings below.
        EXPECT_EQ(core::settings().root.GPODFILEPATH, episodes); // the chosen folder itself until Next
        page.ClickNext();
    });
    driver.on(QStringLiteral("CInstChannelsDlg"), [](CWizardPage& p) {
        auto& page = static_cast<CInstChannelsDlg&>(p);
        // A failing ASSERT leaves just this lambda, so Next is not clicked. The driver then
        // cancels the page after 1500 polls of 15 ms, about 22 seconds, and the wizard's result
        // reports the failure too.
        ASSERT_EQ(page.GetChosenList()->count(), 1);
        EXPECT_EQ(listName(page.GetChosenList()->item(0)), QStringLiteral("English (United States)"));
        p.ClickNext();
    });
    ASSERT_EQ(runWizard(driver), WIZARD_IDOK);
    EXPECT_TRUE(driver.done()) << driver.seen().join(u',').toStdString();
    // The chooser opens one level deeper than the path the page shows: the data page shows the
    // root but starts in its Zemtu2 folder, and the episode page does the same with Zemtu_podcast.
    EXPECT_EQ(starts, (QStringList{defaultRoot() + QStringLiteral("/Zemtu2"), platform::musicFolder() + QStringLiteral("/Zemtu_podcast")}));

    EXPECT_EQ(count(chosen + QStringLiteral("/Zemtu2/RSS/RSS.db"), "SELECT COUNT(*) FROM RSSChannel"), englishListChannels());
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral("/Zemtu2/Scrapbook/RPT.db")).isFile());
    // The data page first showed the default root, so this makes sure that no news store was
    // created there before the user browsed elsewhere.
    EXPECT_FALSE(QFileInfo::exists(defaultRoot() + QStringLiteral("/Zemtu2/RSS/RSS.db")));
    EXPECT_TRUE(QFileInfo(episodes + QStringLiteral("/Zemtu_podcast")).isDir());

    const core::Settings next = reloadedSettings();
    // The global path is the bare folder the user chose, while the paths below it are derived by
    // adding the Zemtu2 subfolders. Mixing the two up would nest a second Zemtu2 folder.
    EXPECT_EQ(next.root.GGLOBALPATH, chosen);
    EXPECT_EQ(next.root.GRSSPATH, chosen + QStringLiteral("/Zemtu2/RSS"));
    EXPECT_EQ(next.root.GNEWSIMGPATH, chosen + QStringLiteral("/Zemtu2/Temp/NewsImg"));
    EXPECT_EQ(next.root.GPODFILEPATH, episodes + QStringLiteral("/Zemtu_podcast"));
    EXPECT_EQ(int(next.root.GESEARCHFIRST), 0);
}

// The driver takes its steps strictly in order, so the same page class can be registered twice,
// once for the first visit and once for the return.
TEST_F(WizardTest, PreviousShowsThePageBeforeAgainWithItsChoice)
{
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) {
        static_cast<CInstall01Dlg&>(p).GetCustomRadio()->click();
        p.ClickNext();
    });
    driver.on(QStringLiteral("CInstLcidDlg"), [](CWizardPage& p) { p.ClickPrevious(); });
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) {
        // No click on the radio this time: the choice has to survive the way back, or Next would
        // take the Default path and the language page would not appear again.
        EXPECT_TRUE(static_cast<CInstall01Dlg&>(p).GetCustomRadio()->isChecked());
        p.ClickNext();
    });
    driver.on(QStringLiteral("CInstLcidDlg"), next);
    driver.on(QStringLiteral("CInstWelcomeDlg"), [](CWizardPage& p) { p.ClickCancel(); });
    EXPECT_EQ(runWizard(driver), WIZARD_IDCANCEL);
    EXPECT_TRUE(driver.done()) << driver.seen().join(u',').toStdString();
    // A driver that runs out of time drops its remaining steps and cancels the page, which would
    // satisfy both checks above. Only this count tells the intended cancel from that one.
    EXPECT_EQ(driver.timeouts(), 0);
}

TEST_F(WizardTest, EveryPageOpensAtTheFramesPlaceAndSize)
{
    // Returning false means the dialog was dismissed. No step here browses, so this only keeps a
    // real dialog from ever opening and blocking the run.
    SetWizardFolderChooser([](QWidget*, const QString&, QString&) { return false; });
    QList<QRect> seen;
    // Pending events are handled first so that the window has its final geometry when it is read.
    // The driver's timer may fire meanwhile, but the next step always names a different page, so
    // no step starts early.
    auto note = [&](CWizardPage& p) {
        QApplication::processEvents();
        seen << p.geometry();
    };
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [&](CWizardPage& p) {
        note(p);
        // Real mouse clicks on the buttons, found by object name, instead of the Click methods:
        // this also covers the buttons' connections and their being reachable at the place where
        // the page is shown.
        QTest::mouseClick(static_cast<CInstall01Dlg&>(p).GetCustomRadio(), Qt::LeftButton);
        QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
    });
    const QStringList pages{QStringLiteral("CInstLcidDlg"), QStringLiteral("CInstWelcomeDlg"), QStringLiteral("CInstall03Dlg"),
                            QStringLiteral("CInstall031Dlg")};
    for (const QString& name : pages) {
        driver.on(name, [&](CWizardPage& p) {
            note(p);
            QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
        });
    }
    driver.on(QStringLiteral("CInstChannelsDlg"), [&](CWizardPage& p) {
        note(p);
        QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("previousButton")), Qt::LeftButton);
    });
    // The second step for this class; it is used when Previous on the channels page brings the
    // episode page back.
    driver.on(QStringLiteral("CInstall031Dlg"), [&](CWizardPage& p) {
        note(p); // back where it was
        QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    EXPECT_EQ(runWizard(driver), WIZARD_IDCANCEL);
    EXPECT_TRUE(driver.done()) << driver.seen().join(u',').toStdString();
    // Seven visits: the frame, the four pages of the loop, the channels page and the episode page
    // again. The check also guards front() below and catches a driver that timed out, because the
    // later visits would be missing.
    ASSERT_EQ(seen.size(), 7);
    const QRect first = seen.front();
    // The available area leaves out panels and docks, so the centre can differ from that of the
    // whole screen.
    EXPECT_EQ(first.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    // Each step notes its geometry once, so index i is the same visit in `seen` and in the
    // driver's list. Entry 0 is the reference and is skipped.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], first) << driver.seen().value(i).toStdString();
}

TEST_F(WizardTest, ChannelEntriesSayWhatTheyBring)
{
    CInstChannelsDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    const int us = englishListChannels();
    QFile uk(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/RSS_ENUK_Default.xml"));
    ASSERT_TRUE(uk.open(QIODevice::ReadOnly));
    const int ukChannels = int(QString::fromUtf8(uk.readAll()).count(QStringLiteral("type=\"rss\"")));
    // A list with its own file uses text 31400 with its own count and has no tooltip. One without
    // a file uses 31401 with the count of the US list, which would be imported in its place, and
    // has a tooltip.
    const struct {
        const char* name;
        int text;
        int channels;
        bool tip;
    } cases[] = {
        {"English (United States)", 31400, us, false},
        {"English (United Kingdom)", 31400, ukChannels, false},
        {"German", 31401, us, true},
        {"Japanese", 31401, us, true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const auto found = page.GetAvailableList()->findItems(name + u'\n', Qt::MatchStartsWith);
        ASSERT_EQ(found.size(), 1) << c.name;
        // An entry is two lines, the name and then the text with the count filled in. The newline
        // is also what the searches by name rely on.
        EXPECT_EQ(found.front()->text(), name + u'\n' + LoadText(c.text).arg(QString::number(c.channels)));
        EXPECT_EQ(found.front()->toolTip().isEmpty(), !c.tip) << c.name;
    }
    // Every entry says one of the two things.
    for (int i = 0; i < page.GetAvailableList()->count(); ++i)
        EXPECT_TRUE(page.GetAvailableList()->item(i)->text().contains(QStringLiteral(" channels"))) << i;
    // The chosen entry is the one of the available list, so Next finds its list.
    EXPECT_EQ(page.ChosenListIds(), QList<int>{2861});
    page.close();
}

// The fixture starts from default settings, where GESEARCHFIRST is 1. Going through every page but
// the last must leave it so, both in memory and on disk.
TEST_F(WizardTest, CancelOnTheLastPageLeavesTheFirstRunToComeAgain)
{
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) {
        static_cast<CInstall01Dlg&>(p).GetCustomRadio()->click();
        p.ClickNext();
    });
    for (const char* page : {"CInstLcidDlg", "CInstWelcomeDlg", "CInstall03Dlg", "CInstall031Dlg"})
        driver.on(QLatin1String(page), next);
    driver.on(QStringLiteral("CInstChannelsDlg"), [](CWizardPage& p) { p.ClickCancel(); });
    EXPECT_EQ(runWizard(driver), WIZARD_IDCANCEL);
    EXPECT_TRUE(driver.done()) << driver.seen().join(u',').toStdString();

    EXPECT_EQ(int(core::settings().root.GESEARCHFIRST), 1);
    EXPECT_EQ(int(reloadedSettings().root.GESEARCHFIRST), 1);
    // The databases made by the data page's Next stay, without the default channels.
    const QString rss = defaultRoot() + QStringLiteral("/Zemtu2/RSS/RSS.db");
    EXPECT_TRUE(QFileInfo(rss).isFile());
    // 0 and not -1: the store can be opened and has its table, only no channels were imported.
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel"), 0);
}

TEST_F(WizardTest, AStoreAlreadyUnderTheDataRootKeepsItsData)
{
    // A returning user's news store: one folder with one channel and a stored item.
    ASSERT_TRUE(core::CreateRssDb());
    // A small channel list of one entry, written by the test, stands for what the user had before.
    // Its title "Mine" becomes the folder name checked at the end.
    const QString mine = home().path(QStringLiteral("mine.opml"));
    ASSERT_TRUE(testsupport::writeFile(mine, "<?xml version='1.0' encoding='UTF-8'?><opml><head><title>Mine</title></head>"
                                             "<body><outline type=\"rss\" text=\"Local\" xmlUrl=\"http://127.0.0.1:9/feed\"/>"
                                             "</body></opml>"));
    {
        // The import needs a folder object to work under; id 1 makes it the root folder of the
        // store. DeleteChildren(false) drops the children from this object but leaves the stored
        // rows, as the count of 1 after the block shows.
        news::RSSFolders root(true);
        root.id = 1;
        ASSERT_TRUE(news::ImportRssOpmlText(mine, &root, true, nullptr));
        root.DeleteChildren(false);
    }
    const QString rss = core::RssDbPath();
    ASSERT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel"), 1);

    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), next);
    ASSERT_EQ(runWizard(driver), WIZARD_IDOK);

    EXPECT_EQ(query(rss, "SELECT channel_title FROM RSSChannel WHERE channel_xmlURL='http://127.0.0.1:9/feed'"),
              QStringList{QStringLiteral("Local")});
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSFolder WHERE folder_title='Mine'"), 1);
    // The default list is added to what was there: one channel from before plus every channel of
    // the shipped file. A recreated store would lose the one.
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel"), 1 + englishListChannels());
}

// Runs the data page alone, without the frame, through three choices in a row: a first folder, a
// second one that makes the first obsolete, and one that can't be written.
TEST_F(WizardTest, DataPageTakesOnlyWritableFoldersAndTidiesWhatItMade)
{
    const QString x = makeFolder(home().path(QStringLiteral("x")));
    const QString y = makeFolder(home().path(QStringLiteral("y")));
    const QString locked = makeFolder(home().path(QStringLiteral("locked")));
    // Mode 0555 allows reading and entering but not writing. It has no effect on a process running
    // as root, so the refusal below needs an ordinary user. The mode is put back at the end so
    // that the temporary home can be cleared.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    QString answer;
    SetWizardFolderChooser([&](QWidget*, const QString&, QString& folder) {
        folder = answer;
        return true;
    });

    CInstall03Dlg page;
    PageDriver driver;
    driver.on(QStringLiteral("CInstall03Dlg"), [&](CWizardPage& p) {
        auto& data = static_cast<CInstall03Dlg&>(p);
        // The trailing slash is there on purpose: the page has to show and store the folder
        // without it.
        answer = x + QStringLiteral("/");
        data.ClickBrowse();
        EXPECT_EQ(data.GetPathText(), x);
        // Browsing alone already creates the Zemtu2 folder, before Next is clicked. That is why
        // the page has something to tidy up when another folder is chosen.
        EXPECT_TRUE(QFileInfo(x + QStringLiteral("/Zemtu2")).isDir());
        answer = y;
        data.ClickBrowse();
        EXPECT_FALSE(QFileInfo::exists(x + QStringLiteral("/Zemtu2"))); // made by the page, still empty
        // The derived paths follow each accepted choice at once, not only when the page is left.
        EXPECT_EQ(core::settings().root.GBMPATH, y + QStringLiteral("/Zemtu2/Scrapbook"));

        answer = locked;
        data.ClickBrowse();
        // ASSERT because the lines below index the first box. The earlier two choices must not
        // have produced one either.
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(boxes()[0].content, QStringLiteral("Destination folder access denied."));
        // A refused folder changes nothing: the page and the settings keep the last accepted one,
        // and no Zemtu2 folder is left in the refused one.
        EXPECT_EQ(data.GetPathText(), y);
        EXPECT_EQ(core::settings().root.GGLOBALPATH, y);
        EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/Zemtu2")));
        data.ClickCancel();
    });
    EXPECT_EQ(driver.run([&] { return page.DoModal(); }), WIZARD_IDCANCEL);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(page.GetOutcome(), CWizardPage::OUTCOME_CANCEL);
    // The page object outlives its window here, so this shows that closing the page ended its size
    // worker rather than leaving that to the destructor.
    EXPECT_FALSE(page.HasSizeWorker());
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(WizardTest, StoragePageShowsTheSizesOfItsFolder)
{
    const QString root = makeFolder(home().path(QStringLiteral("sized")));
    // The second file lies in a subfolder, so the expected sum only comes out when the worker
    // counts the whole tree: 1000000 + 500000 = 1500000 bytes.
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/a.bin"), QByteArray(1000000, 'a')));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/deep/b.bin"), QByteArray(500000, 'b')));
    // Set before the page is built, so that the page starts with this folder instead of the
    // default root.
    core::SetDataRootFolder(root);
    CInstall03Dlg page;
    page.show();
    ASSERT_TRUE(platform::waitUntil([&] { return page.IsWorkerFinished(); }, std::chrono::seconds(10)));
    // 1500000 / 1048576 = 1.4305, shown with three decimals. The trailing blanks belong to the
    // text.
    EXPECT_EQ(page.GetUsedText(), QStringLiteral("1.430  MB  "));
    // Free space depends on the machine, so only the unit at the end can be checked.
    EXPECT_TRUE(page.GetFreeText().endsWith(QStringLiteral("  MB  ")));
    page.ClickCancel();
    EXPECT_FALSE(page.HasSizeWorker());
}

// Plain text functions that need neither settings nor a private home, hence TEST and not the
// fixture.
TEST(WizardTexts, SizesPathsAndVersion)
{
    EXPECT_EQ(WizardSizeText(1500000), QStringLiteral("1.430  MB  "));
    // One byte short of a megabyte is 0.999999 MB. The size is cut off after three decimals, not
    // rounded, as rounding would show 1.000.
    EXPECT_EQ(WizardSizeText(1048575), QStringLiteral("0.999  MB  "));
    EXPECT_EQ(WizardSizeText(0), QStringLiteral("0.000  MB  "));
    // 1500 full megabytes, to show the thousands separator. The ull suffix makes the product 64
    // bits wide.
    EXPECT_EQ(WizardSizeText(1048576ull * 1500), QStringLiteral("1,500.000  MB  "));

    // The chooser's start folder gets Zemtu2 appended once: the root gives no double slash, a
    // trailing slash is dropped, and a path that already ends in Zemtu2 stays as it is.
    EXPECT_EQ(DataChooserStartFolder(QStringLiteral("/")), QStringLiteral("/Zemtu2"));
    EXPECT_EQ(DataChooserStartFolder(QStringLiteral("/data/")), QStringLiteral("/data/Zemtu2"));
    EXPECT_EQ(DataChooserStartFolder(QStringLiteral("/data/Zemtu2/")), QStringLiteral("/data/Zemtu2"));
    EXPECT_EQ(AppendEpisodeFolderName(QStringLiteral("/music//")), QStringLiteral("/music/Zemtu_podcast"));

    EXPECT_EQ(CInstall01Dlg::VersionText(QStringLiteral("2.5.5.0362")), QStringLiteral("v 2.5.5.0362"));
    // Without a version the text is empty, not a lone "v ".
    EXPECT_EQ(CInstall01Dlg::VersionText(QString()), QString());
}

TEST_F(WizardTest, ListFilesOfNoMoreThan637BytesCountAsAbsent)
{
    // Both files hold only blanks, so the pair shows that the size alone decides, and that 638
    // bytes is the smallest size accepted.
    const QString small = home().path(QStringLiteral("637.xml"));
    const QString enough = home().path(QStringLiteral("638.xml"));
    ASSERT_TRUE(testsupport::writeFile(small, QByteArray(637, ' ')));
    ASSERT_TRUE(testsupport::writeFile(enough, QByteArray(638, ' ')));
    EXPECT_FALSE(IsDefaultListFileUsable(small));
    EXPECT_TRUE(IsDefaultListFileUsable(enough));
    EXPECT_FALSE(IsDefaultListFileUsable(home().path(QStringLiteral("missing.xml"))));
    EXPECT_TRUE(IsDefaultListFileUsable(GetDefaultRssListPath(2861)));
    // Each list id leads to its own file, and an id that is not known, such as 9999, falls back to
    // the US English one instead of an empty path.
    EXPECT_TRUE(GetDefaultRssListPath(2862).endsWith(QStringLiteral("/config/RSS_ENUK_Default.xml")));
    EXPECT_TRUE(GetDefaultRssListPath(9999).endsWith(QStringLiteral("/config/RSS_ENUS_Default.xml")));
}

TEST_F(WizardTest, ChannelsPageAddsAtTheTopAndNeverTwice)
{
    CInstChannelsDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    QListWidget* available = page.GetAvailableList();
    QListWidget* chosen = page.GetChosenList();
    // A fixed number, to be changed when a list is added to or taken from the page.
    ASSERT_EQ(available->count(), 24);
    ASSERT_EQ(chosen->count(), 1);
    // Clears the old selection first, because setSelected adds to it. Every name must exist on the
    // page, as front() is called without checking for an empty result.
    auto select = [&](const QStringList& names) {
        available->clearSelection();
        for (const QString& n : names)
            available->findItems(n + u'\n', Qt::MatchStartsWith).front()->setSelected(true);
    };
    select({QStringLiteral("German"), QStringLiteral("Dutch"), QStringLiteral("Japanese")});
    page.OnAdd();
    QStringList texts;
    for (int i = 0; i < chosen->count(); ++i)
        texts << listName(chosen->item(i));
    // Available lists are sorted, so the selection is taken in that order.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Dutch"), QStringLiteral("German"), QStringLiteral("Japanese"),
                                  QStringLiteral("English (United States)")}));
    // Both are chosen already, so this add must change neither the number of entries nor their
    // order.
    select({QStringLiteral("German"), QStringLiteral("English (United States)")});
    page.OnAdd();
    EXPECT_EQ(chosen->count(), 4);
    // The ids in the order of the chosen list: Dutch 2879, German 2874, Japanese 2880 and US
    // English 2861.
    EXPECT_EQ(page.ChosenListIds(), (QList<int>{2879, 2874, 2880, 2861}));

    chosen->clearSelection();
    // Item 1 is German, so 2874 is the id that disappears below while the others keep their order.
    chosen->item(1)->setSelected(true);
    page.OnRemove();
    EXPECT_EQ(page.ChosenListIds(), (QList<int>{2879, 2880, 2861}));
    page.close();
}

TEST_F(WizardTest, MissingListFilesAreSkippedSilently)
{
    // The data page, which makes the stores in a full run, is not part of this test, so the news
    // store has to be made before ApplyChannels imports into it.
    ASSERT_TRUE(core::CreateRssDb());
    CInstChannelsDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    choose(page, {QStringLiteral("Japanese"), QStringLiteral("English (United Kingdom)")}); // Japanese: no file of its own
    page.ApplyChannels();
    EXPECT_TRUE(boxes().empty());
    EXPECT_GT(count(core::RssDbPath(), "SELECT COUNT(*) FROM RSSChannel"), 0);
    // This feed identifies the UK list. Together with the empty boxes() it shows that one usable
    // list is enough for the missing one to be passed over.
    EXPECT_EQ(count(core::RssDbPath(), "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://feeds.bbci.co.uk/news/uk/rss.xml'"), 1);
    // Podcasts too: the Japanese list is not shipped and counts as empty, without a box.
    EXPECT_EQ(count(core::PodcastDbPath(), "SELECT COUNT(*) FROM PodcastChannel WHERE channel_xmlURL='https://podcasts.files.bbci.co.uk/b006qykl.rss'"), 1);
    // ApplyChannels itself ends the first run and saves the settings; neither the frame nor Next
    // is involved here.
    EXPECT_EQ(int(reloadedSettings().root.GESEARCHFIRST), 0);
    page.close();
}

TEST_F(WizardTest, WhenNoChosenListIsInstalledTheUsEnglishOneComesAndTheUserIsTold)
{
    ASSERT_TRUE(core::CreateRssDb());
    CInstChannelsDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    // Neither of these has a file of its own, unlike the test above, where one of the two did.
    choose(page, {QStringLiteral("Japanese"), QStringLiteral("German")});
    page.ApplyChannels();
    ASSERT_EQ(boxes().size(), 1u);
    // The message names the list that was imported instead. The feed checked next comes from that
    // US list.
    EXPECT_EQ(boxes()[0].content, LoadText(30700).arg(QStringLiteral("English (United States)")));
    EXPECT_EQ(count(core::RssDbPath(), "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://feeds.npr.org/1001/rss.xml'"), 1);
    page.close();
}

TEST_F(WizardTest, ABrokenStoreStopsTheImportWithTheLostMessage)
{
    ASSERT_TRUE(core::CreateRssDb());
    QFile::remove(core::RssDbPath()); // the probe now answers "a file missing"
    CInstChannelsDlg page;
    // The page is neither shown nor given a language manager here, so ApplyChannels must work in
    // default mode without its window.
    page.SetDefaultMode(true);
    page.ApplyChannels();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(boxes()[0].content.startsWith(QStringLiteral("Error! The file of default channels is lost!!\n")));
    // The import must not create an empty news store in place of the lost one.
    EXPECT_FALSE(QFileInfo::exists(core::RssDbPath()));
    EXPECT_EQ(int(reloadedSettings().root.GESEARCHFIRST), 0); // settings are saved in every case
}

TEST_F(WizardTest, ListsTheServiceLeftOutComeFromTheLocalFiles)
{
    ASSERT_TRUE(core::CreateRssDb());
    // Replaces the fixture's answer that the network is down, so that the page sees a state in
    // which the service can be asked.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    const QString downloaded = home().path(QStringLiteral("DownloadPacks/config/RSS_ENUK_Default.xml"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(downloaded).absolutePath()));
    // A copy of the shipped UK list plays the downloaded one. QFile::copy does not create folders,
    // which is why the path is made first.
    ASSERT_TRUE(QFile::copy(GetDefaultRssListPath(2862), downloaded));
    QList<int> asked;
    // The query receives all chosen locales and returns a file for each one it can serve. Only
    // 2057 is answered here, so 1033 has to be filled from the local list.
    SetDefaultChannelQuery([&](const QList<int>& locales) {
        asked = locales;
        return QMap<int, QString>{{2057, downloaded}};
    });
    CInstChannelsDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    choose(page, {QStringLiteral("English (United States)"), QStringLiteral("English (United Kingdom)")});
    page.ApplyChannels();
    // The query holds a reference to the local `asked`, so it must be removed before this test
    // ends.
    SetDefaultChannelQuery({});
    // The service is asked by locale id, not by the list ids such as 2861, and in the order of the
    // chosen list.
    EXPECT_EQ(asked, (QList<int>{1033, 2057}));
    const QString rss = core::RssDbPath();
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://feeds.bbci.co.uk/news/uk/rss.xml'"), 1);
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://feeds.npr.org/1001/rss.xml'"), 1);
    // One folder for each list, wherever it came from. A list imported both from the service and
    // locally would give a third.
    EXPECT_EQ(count(rss, "SELECT COUNT(*) FROM RSSFolder WHERE folder_parentid=1"), 2);
    EXPECT_TRUE(boxes().empty());
    page.close();
}

TEST_F(WizardTest, ALocaleWithoutDefaultListsStartsInEnglish)
{
    core::SetStartupLocaleId(1050); // Croatian: no default lists of its own
    CInstLcidDlg page;
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    // The page falls back when it opens, without a click: the applied language, the selected entry
    // and the setting all have to agree on English.
    EXPECT_EQ(page.GetAppliedLanguage(), 1033);
    EXPECT_EQ(page.GetLanguageList()->currentText(), QStringLiteral("English"));
    EXPECT_EQ(int(core::settings().general.CurrentLanguage), 1033);
    page.ClickCancel();
}

// ---- the online member service ----

namespace {

// An unreadable file gives an empty string, with no failure of its own. The served list would then
// be empty and the feed checks of the test would fail.
std::string fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The form fields of a request, names only, in order.
std::vector<std::string> fieldNames(const testsupport::MemberServiceRequest& r)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : r.fields)
        names.push_back(name);
    return names;
}

} // namespace

// The wizard with the program's online client, against loopback stand-ins of the maker's web host
// (which names the member host) and of the member service, over HTTPS of the test CA.
class WizardWithService : public WizardTest {
protected:
    // The base runs first because it resets all settings and reports the network as down. The
    // service settings and the network answer below would be lost if they were set before it.
    void SetUp() override
    {
        WizardTest::SetUp();
        QDir().mkpath(home().path(QStringLiteral("ca")));
        ca = std::make_unique<testsupport::TestCa>(home().path(QStringLiteral("ca")));
        // The skip leaves SetUp here, but TearDown still runs, so `member` and `web` can be null
        // there.
        if (!ca->ok())
            GTEST_SKIP() << "no test CA: " << ca->error().toStdString();
        // One certificate serves both servers, so it has to name both addresses; the client would
        // refuse the one left out.
        ASSERT_TRUE(ca->issue(QStringLiteral("service"), {QStringLiteral("IP:127.0.0.1"), QStringLiteral("IP:127.0.0.2")}));
        platform::http::setCaBundleForTesting(ca->caPem());
        const std::string cert = ca->certPem(QStringLiteral("service")).toStdString();
        const std::string key = ca->keyPem(QStringLiteral("service")).toStdString();
        member = std::make_unique<testsupport::LoopbackMemberService>(cert, key, "127.0.0.1");
        web = std::make_unique<testsupport::LoopbackMemberService>(cert, key, "127.0.0.2");
        // The port is known only once the member server is running, so it must be created before
        // the web server can be told about it.
        web->setMemberHost(member->hostPort());
        auto& g = core::settings().general;
        g.OnlineWebHost = QString::fromStdString(web->hostPort());
        // Deliberately not the address of the member server. Requests can reach that server only
        // if the client took its host from the lookup at the web server.
        g.OnlineMemberHost = QStringLiteral("127.0.0.1:1");
        g.OnlineHostDomains = QStringLiteral("127.0.0.1:%1").arg(member->port());
        g.OnlineTimeout = 5;
        g.SendUsageData = 0;
        // The cookie jar is shared by the whole process, and so is the looked-up host reset below.
        // Left over from an earlier test, they would change what is sent and how often the host is
        // looked up.
        platform::CookieJar::global().clear();
        online::ResetMemberServiceHostForTesting();
        shell::InstallOnlineServices();
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    }
    void TearDown() override
    {
        // The services are removed and the client's state reset while the servers still run; the
        // servers stop afterwards and the base cleans up last.
        shell::RemoveOnlineServices();
        online::ResetMemberServiceHostForTesting();
        platform::http::setCaBundleForTesting(QString());
        platform::CookieJar::global().clear();
        if (member)
            member->stop();
        if (web)
            web->stop();
        WizardTest::TearDown();
    }

    std::unique_ptr<testsupport::TestCa> ca;
    // The same server class plays both parts, on different loopback addresses, so each keeps its
    // own record of requests.
    std::unique_ptr<testsupport::LoopbackMemberService> member;
    std::unique_ptr<testsupport::LoopbackMemberService> web;
};

TEST_F(WizardWithService, ACustomChoiceEmptiedAsksTheServiceNothing)
{
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) {
        static_cast<CInstall01Dlg&>(p).GetCustomRadio()->click();
        p.ClickNext();
    });
    for (const char* page : {"CInstLcidDlg", "CInstWelcomeDlg", "CInstall03Dlg", "CInstall031Dlg"})
        driver.on(QLatin1String(page), next);
    driver.on(QStringLiteral("CInstChannelsDlg"), [](CWizardPage& p) {
        auto& page = static_cast<CInstChannelsDlg&>(p);
        ASSERT_EQ(page.GetChosenList()->count(), 1);
        // The entry is removed through the page's own button, as a user would do it, which also
        // covers the button's connection.
        page.GetChosenList()->selectAll();
        page.findChild<QPushButton*>(QStringLiteral("removeButton"))->click();
        EXPECT_EQ(page.GetChosenList()->count(), 0);
        p.ClickNext();
    });
    ASSERT_EQ(runWizard(driver), WIZARD_IDOK);
    EXPECT_TRUE(driver.done()) << driver.seen().join(u',').toStdString();

    // Not even the member host is looked up: with no list chosen there is nothing to ask for.
    EXPECT_TRUE(web->requests().empty());
    EXPECT_TRUE(member->requests().empty());
    // An emptied choice is respected, so no default list is brought in its place. The first run
    // still counts as finished below.
    EXPECT_EQ(count(core::RssDbPath(), "SELECT COUNT(*) FROM RSSChannel"), 0);
    EXPECT_EQ(count(core::PodcastDbPath(), "SELECT COUNT(*) FROM PodcastChannel"), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(int(reloadedSettings().root.GESEARCHFIRST), 0);
}

TEST_F(WizardWithService, TheDefaultPathAsksForTheLocalesListsWithTheLocaleAlone)
{
    // The service's lists for 1033 are the UK ones here, so that the store shows whose came.
    const std::string base = "https://" + member->hostPort();
    // The local list for 1033 is the US one, so a UK feed in the store can only have come from the
    // service.
    member->setListFile("/lists/RSS_1033.xml", fileText(GetDefaultRssListPath(2862)));
    member->setListFile("/lists/POD_1033.xml", fileText(QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources/config/POD_ENUK_Default.xml")));
    member->setDefaultList(1033, base + "/lists/RSS_1033.xml");
    // The podcast answer is put together by hand: it names the locale and the address from which
    // the list is to be fetched.
    testsupport::MemberPage podcasts;
    podcasts.body = testsupport::LoopbackMemberService::answer(
        "INFO", "", "<opml localeId=\"1033\"><url>" + base + "/lists/POD_1033.xml</url></opml>");
    member->setPage("/remoting/findDefaultPodcast.cmd", podcasts);

    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), next);
    ASSERT_EQ(runWizard(driver), WIZARD_IDOK);
    EXPECT_TRUE(driver.done());

    // The member host is looked up once, with an empty form.
    const auto lookups = web->requests();
    // ASSERT because the first entry is used below. One lookup also means that the news and the
    // podcast query share its result.
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].path, "/remoting/findServiceUrl.cmd");
    EXPECT_TRUE(lookups[0].fields.empty());
    // One query of each kind, for the user's locale, and nothing else in it: no installation code.
    for (const char* page : {"/remoting/findDefaultChannel.cmd", "/remoting/findDefaultPodcast.cmd"}) {
        SCOPED_TRACE(page);
        const auto asked = member->requestsTo(page);
        ASSERT_EQ(asked.size(), 1u);
        // Comparing the complete list of names makes the test fail on any further field, whatever
        // its value.
        EXPECT_EQ(fieldNames(asked[0]), std::vector<std::string>{"localeId"});
        EXPECT_EQ(asked[0].field("localeId"), "1033");
    }
    // The total rules out requests to other pages, which the two checks by page above would not
    // notice.
    EXPECT_EQ(member->requests().size(), 4u); // the two queries and the two lists
    EXPECT_EQ(count(core::RssDbPath(), "SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL='https://feeds.bbci.co.uk/news/uk/rss.xml'"), 1);
    EXPECT_EQ(count(core::PodcastDbPath(), "SELECT COUNT(*) FROM PodcastChannel WHERE channel_xmlURL='https://podcasts.files.bbci.co.uk/b00snr0w.rss'"), 1);
    EXPECT_TRUE(boxes().empty());
}
