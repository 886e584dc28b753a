// The start-up checks: table probes and status words, the schema version, read-only tests,
// the failure notice to the main window, the questions before a repair and the podcast step.
#include "core/db_files.h"
#include "core/file_helpers.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "platform/messages.h"
#include "tests/core/db_files_fixture.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace core;
using dbtest::DbFilesTest;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::str;

namespace {

class DbFiles : public DbFilesTest {
protected:
    // Reads the live status word of a file; the tests below expect 0 for a store that passes, and
    // a non-zero number names what failed.
    int word(DbFile f) { return DbStatusWord(f).load(); }
    // A fatal assertion in a helper leaves just the helper: when the creation fails, the failure
    // is recorded but the calling test runs on.
    void makeNews()
    {
        ASSERT_TRUE(CreateRssDb());
    }
};

// Each half removes one file of the pair and watches both status words, so a check that writes to
// the wrong word shows up.
TEST_F(DbFiles, MissingFilesSetOnlyTheirOwnWord)
{
    // RSS.db missing with RSSFile.db present: nothing is opened, the content word is kept.
    makeNews();
    ASSERT_TRUE(QFile::remove(RssDbPath()));
    // A 7 is planted because it is neither 0 nor a status this test expects, so either a reset or
    // a fresh result for the content file would be noticed.
    DbStatusWord(DbFile::RssFile).store(7);
    EXPECT_FALSE(CheckRssDb());
    EXPECT_EQ(word(DbFile::Rss), 2);
    EXPECT_EQ(word(DbFile::RssFile), 7);
    // SQLite makes a missing file on an ordinary open, so a check that opened first and tested
    // later would leave an empty RSS.db behind.
    EXPECT_FALSE(QFileInfo::exists(RssDbPath()));

    // RSS.db sound and RSSFile.db missing: the main word keeps its value.
    DbStatusWord(DbFile::Rss).store(0);
    makeNews();
    ASSERT_TRUE(QFile::remove(RssFileDbPath()));
    EXPECT_FALSE(CheckRssDb());
    EXPECT_EQ(word(DbFile::Rss), 0);
    EXPECT_EQ(word(DbFile::RssFile), 3);
}

// Every case runs the same round: create the store, break it with raw SQL, expect the check to
// fail with the exact status, then create again and expect 0.
TEST_F(DbFiles, ProbesReportTheFirstTableThatDoesNotAnswer)
{
    struct Case {
        const char* name;
        // The actions and the path are held as functions, so they run inside the loop and the path
        // is asked for when its case is reached.
        std::function<bool()> create;
        std::function<bool()> check;
        std::function<QString()> file;
        const char* damage;
        DbFile word;
        int status;
    };
    // Two rows drop two tables at once to pin the probe order. With RSSFolder and RSSNews both
    // gone the word is 10, not 12, so the folder is probed first. With WatchKeys and WatchChannel
    // both gone it is 17, not 16, so the order of probes does not follow the numbers.
    const Case cases[] = {
        {"RSSFolder", CreateRssDb, CheckRssDb, RssDbPath, "DROP TABLE RSSFolder; DROP TABLE RSSNews;", DbFile::Rss, 10},
        {"RSSChannel", CreateRssDb, CheckRssDb, RssDbPath, "DROP TABLE RSSChannel;", DbFile::Rss, 11},
        {"RSSNews", CreateRssDb, CheckRssDb, RssDbPath, "DROP TABLE RSSNews;", DbFile::Rss, 12},
        {"NewsFile", CreateRssDb, CheckRssDb, RssFileDbPath, "DROP TABLE NewsFile;", DbFile::RssFile, 13},
        {"RSSAuthInfo at version 2", CreateRssDb, CheckRssDb, RssDbPath,
         "DROP TABLE RSSAuthInfo; UPDATE DBVersion SET version=2;", DbFile::Rss, 14},
        {"WatchChannel before WatchKeys", CreateWatchDb, CheckWatchDb, WatchDbPath,
         "DROP TABLE WatchKeys; DROP TABLE WatchChannel;", DbFile::Watch, 17},
        {"WatchKeys", CreateWatchDb, CheckWatchDb, WatchDbPath, "DROP TABLE WatchKeys;", DbFile::Watch, 16},
        {"WatchFolder", CreateWatchDb, CheckWatchDb, WatchDbPath, "DROP TABLE WatchFolder;", DbFile::Watch, 15},
        {"WatchNews", CreateWatchDb, CheckWatchDb, WatchDbPath, "DROP TABLE WatchNews;", DbFile::Watch, 18},
        {"WatchFile", CreateWatchDb, CheckWatchDb, WatchFileDbPath, "DROP TABLE WatchFile;", DbFile::WatchFile, 19},
        {"RPTFolder", CreateRptDb, CheckRptDb, RptDbPath, "DROP TABLE RPTFolder;", DbFile::Rpt, 20},
        {"RPTDocument", CreateRptDb, CheckRptDb, RptDbPath, "DROP TABLE RPTDocument;", DbFile::Rpt, 21},
        {"RPTFile", CreateRptDb, CheckRptDb, RptFileDbPath, "DROP TABLE RPTFile;", DbFile::RptFile, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.create());
        // sqlite3_exec stops at the first statement that fails, so SQLITE_OK proves that each
        // table named in the damage existed and is gone.
        ASSERT_EQ(rawExec(c.file(), c.damage), SQLITE_OK);
        EXPECT_FALSE(c.check());
        EXPECT_EQ(word(c.word), c.status);
        // No separate check runs between this call and the next line, so the create call itself
        // has to bring the word back to 0.
        ASSERT_TRUE(c.create()) << "and the repair makes it pass again";
        EXPECT_EQ(word(c.word), 0);
    }
}

TEST_F(DbFiles, OldFilesWithoutCredentialTableStillPass)
{
    makeNews();
    // The same loss at version 2 gives status 14 in the test above; at version 1 the missing table
    // is accepted.
    rawExec(RssDbPath(), "DROP TABLE RSSAuthInfo; UPDATE DBVersion SET version=1;");
    EXPECT_TRUE(CheckRssDb()) << "the upgrade ladder makes the table";
    EXPECT_EQ(word(DbFile::Rss), 0);
    EXPECT_EQ(LoadedDbVersion().load(), 1);

    rawExec(RssDbPath(), "DELETE FROM DBVersion;");
    EXPECT_TRUE(CheckRssDb());
    EXPECT_EQ(LoadedDbVersion().load(), 0) << "an empty version table";
    // The loaded version stands at 0 from the step before, so the -1 expected below is written by
    // this check and is not the fixture's starting value.
    rawExec(RssDbPath(), "DROP TABLE DBVersion;");
    EXPECT_TRUE(CheckRssDb());
    EXPECT_EQ(LoadedDbVersion().load(), -1);
}

TEST_F(DbFiles, GetDbVersionNeedsExactlyOneRow)
{
    EXPECT_EQ(GetDbVersion(), -1) << "no file";
    EXPECT_FALSE(QFileInfo::exists(RssDbPath())) << "and none is made";
    makeNews();
    EXPECT_EQ(GetDbVersion(), 8);
    // The new row joins the 8 already there. With two rows there is no single answer, so the
    // result is -1 and neither 8 nor 3.
    rawExec(RssDbPath(), "INSERT INTO DBVersion VALUES (3);");
    EXPECT_EQ(GetDbVersion(), -1);
    SQLiteConnection c;
    ASSERT_TRUE(c.Open(RssDbPath()));
    // The row is deleted through a second connection while c is open; the call below must read the
    // file's present state through c and find the one row left, 3.
    rawExec(RssDbPath(), "DELETE FROM DBVersion WHERE version=8;");
    EXPECT_EQ(GetDbVersion(&c), 3);
    EXPECT_TRUE(c.isOpen()) << "a given connection stays open";
}

TEST_F(DbFiles, ReadOnlyTestsNameTheFirstReadOnlyFileInLines)
{
    // A folder that makes Playlist.db's path exactly 85 characters long.
    const QString base = home().path("p");
    // Whatever the length of the home path, the padding fills it up. If base has 30 characters,
    // "/Playlist.db" adds 12, so 43 are padded: 30 + 43 + 12 = 85.
    const int padding = 85 - int((base + "/Playlist.db").size());
    ASSERT_GT(padding, 0);
    // This replaces the podcast folder the fixture chose; TearDown restores the saved settings.
    settings().root.GPODPATH = base + QString(padding, 'x');
    QDir().mkpath(settings().root.GPODPATH);
    ASSERT_EQ(PlaylistDbPath().size(), 85);
    ASSERT_TRUE(testsupport::writeFile(PodcastDbPath(), "p"));
    ASSERT_TRUE(testsupport::writeFile(PlaylistDbPath(), "q"));
    EXPECT_EQ(str(GetReadOnlyPodcastDbFile()), "") << "missing or writable files are not read-only";
    ASSERT_EQ(::chmod(QFile::encodeName(PlaylistDbPath()).constData(), 0400), 0);
    const QString p = PlaylistDbPath();
    // The 85 characters break into 40, 40 and 5, so there are two line breaks and the last line is
    // "st.db". Podcast.db comes through as writable, which leaves the playlist file as the one
    // named.
    EXPECT_EQ(str(GetReadOnlyPodcastDbFile()), str(p.left(40) + '\n' + p.mid(40, 40) + '\n' + p.mid(80)));

    makeNews();
    ASSERT_EQ(::chmod(QFile::encodeName(RssFileDbPath()).constData(), 0444), 0);
    // This path's length depends on the home folder, so the breaks are taken out before comparing
    // instead of being expected at fixed places.
    EXPECT_TRUE(GetReadOnlyRssDbFile().remove('\n') == RssFileDbPath());
    EXPECT_TRUE(GetReadOnlyWatchDbFile().isEmpty());
}

// With both flags set, one call reports one flag and uses it up: the results run 1, 2, 0. The main
// window gets the same number as wParam, and the third call sends nothing.
TEST_F(DbFiles, NotifyDbErrorReportsTheFatalFlagFirst)
{
    std::vector<std::pair<std::uint32_t, platform::WParam>> received;
    platform::Receiver mainWindow([&](const platform::Message& m) {
        received.emplace_back(m.id, m.wParam);
        return platform::MsgResult(0);
    });
    mainWindow.registerName("Zemtu2");
    DbFatalErrorFlag().store(1);
    DbOpenFailedFlag().store(1);
    EXPECT_EQ(NotifyDbError(), 1);
    // The second failure must survive the first notice, or the next call would have nothing to
    // report.
    EXPECT_EQ(DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(NotifyDbError(), 2);
    EXPECT_EQ(NotifyDbError(), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(std::uint32_t(5152), platform::WParam(1)));
    EXPECT_EQ(received[1], std::make_pair(std::uint32_t(5152), platform::WParam(2)));
}

TEST_F(DbFiles, StartupAsksBeforeARepairAndStopsOnEnd)
{
    // No files: the main file's question; "End" leaves everything as it was.
    dialogs.answers = {IDC_BASICDIALOG_CANCEL};
    EXPECT_FALSE(PrepareStoreAtStartup(DbStore::News));
    // Both news files are missing, yet one question is asked. The assertion also guards the
    // indexing of boxes[0] below.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].style, 2);
    EXPECT_EQ(str(dialogs.boxes[0].title), "Error");
    EXPECT_EQ(str(dialogs.boxes[0].content), "Error! System is not able to load your data for Channel Subscription!!\n"
                                             "System will create a new file for Channel Subscription, where you can setup "
                                             "your subscriptions.");
    ASSERT_EQ(dialogs.boxes[0].buttons.size(), 2u);
    EXPECT_EQ(str(dialogs.boxes[0].buttons[0].text), "Continue");
    EXPECT_EQ(dialogs.boxes[0].buttons[0].id, 3001);
    EXPECT_EQ(str(dialogs.boxes[0].buttons[1].text), "End");
    EXPECT_EQ(dialogs.boxes[0].buttons[1].id, 3002);
    EXPECT_FALSE(QFileInfo::exists(RssDbPath()));

    // "Continue" repairs; a missing content file asks the content question.
    dialogs.boxes.clear();
    dialogs.answers = {IDC_BASICDIALOG_OK};
    EXPECT_TRUE(PrepareStoreAtStartup(DbStore::News));
    EXPECT_TRUE(CheckRssDb());
    ASSERT_TRUE(CreateRptDb());
    ASSERT_TRUE(QFile::remove(RptFileDbPath()));
    // The News round left its own box in the record; without clearing it, boxes[0] would not be
    // the content question.
    dialogs.boxes.clear();
    dialogs.answers = {IDC_BASICDIALOG_OK};
    EXPECT_TRUE(PrepareStoreAtStartup(DbStore::Library));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(str(dialogs.boxes[0].content), "Error! System is not able to load your documents for Scrapbook!!\n"
                                             "System will create a new file to store your documents for Scrapbook.");
    EXPECT_TRUE(CheckRptDb());
}

// The answer queue is empty, so the box is answered with OK, and the start-up is still refused:
// the result does not hang on the answer. The single box also shows that no repair is offered for
// a file that cannot be written.
TEST_F(DbFiles, AReadOnlyStoreEndsTheStartup)
{
    ASSERT_TRUE(CreateWatchDb());
    ASSERT_EQ(::chmod(QFile::encodeName(WatchDbPath()).constData(), 0444), 0);
    EXPECT_FALSE(PrepareStoreAtStartup(DbStore::Watch));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].style, 0);
    const QString expected = "Error! System is unable to access your data!!\nPlease make sure your data file\n(" +
                             InsertLineBreaks(WatchDbPath()) + ") is not \"read-only\" and restart Zemtu.";
    EXPECT_EQ(str(dialogs.boxes[0].content), str(expected));
    EXPECT_EQ(str(dialogs.boxes[0].buttons.at(0).text), "End");
}

// A podcast store whose checks are scripted.
class FakePodcast : public PodcastStoreChecks {
public:
    // The comma operator records the call first and then yields the flag as the result, so calls
    // keeps the order in which the steps ran.
    bool OpenPodcastDatabase() override { return calls.push_back("podcast"), podcastOk; }
    bool OpenPlaylistDatabase() override { return calls.push_back("playlist"), playlistOk; }
    bool CheckDownloadTables() override { return calls.push_back("download"), downloadOk; }
    // A single "=" is meant here: connecting sets the flag, so a check made after the repair
    // succeeds.
    bool ConnectPodcastStore() override { return calls.push_back("connect podcast"), podcastOk = true; }
    bool ConnectPlaylistStore() override { return calls.push_back("connect playlist"), playlistOk = true; }
    bool PrepareDownloadDB() override { return calls.push_back("prepare download"), downloadOk = true; }
    bool LoadPodcastTree() override { return calls.push_back("tree"), true; }
    bool podcastOk = true, playlistOk = true, downloadOk = true;
    std::vector<std::string> calls;
};

TEST_F(DbFiles, APodcastRepairLeavesTheSoundFilesAlone)
{
    FakePodcast fake;
    // Just a pointer is handed over: fake is a local of this test and has to outlive the calls
    // below. TearDown takes the pointer out again.
    SetPodcastStoreChecks(&fake);
    QDir().mkpath(PodcastDbFolder());
    for (const QString& p : {PodcastDbPath(), PlaylistDbPath(), DmanagerDbPath()})
        ASSERT_TRUE(testsupport::writeFile(p, "data"));
    // Lists copies put aside under any of the three name patterns; an empty list means the
    // originals were left in place.
    const auto setAside = [] {
        return QDir(PodcastDbFolder()).entryList({"*.old-*", "*.damaged-*", "*.removed-*"}, QDir::Files);
    };

    fake.podcastOk = false;
    dialogs.answers = {IDC_BASICDIALOG_OK};
    EXPECT_TRUE(CheckPodcastDataAtStartup());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // The files are no databases: the question says what the real stores' repair does with them.
    EXPECT_EQ(str(dialogs.boxes[0].content), "Error! System is not able to load your data for Podcast !!\nSystem will "
                                             "create a new file for Podcast, where you can setup your subscriptions.\n" +
                                                 str(LoadText(30624) + '\n' + LoadText(30610)));
    // Each store repairs its own file; the sound ones are neither set aside nor changed.
    EXPECT_EQ(fake.calls.back(), "prepare download");
    for (const QString& p : {PodcastDbPath(), PlaylistDbPath(), DmanagerDbPath()})
        EXPECT_EQ(testsupport::readFile(p), "data") << str(p);
    EXPECT_EQ(setAside(), QStringList()) << "nothing set aside";

    // "End" stops the start-up.
    fake.downloadOk = false;
    // The first repair turned podcastOk back to true, so the download store is the one that fails
    // now.
    dialogs.answers = {IDC_BASICDIALOG_CANCEL};
    EXPECT_FALSE(CheckPodcastDataAtStartup());

    // The ladder's podcast step: check, repair, then the tree.
    fake.calls.clear();
    EXPECT_TRUE(CheckPodcastStore());
    EXPECT_EQ(fake.calls.back(), "tree");
    EXPECT_EQ(setAside(), QStringList()) << "a broken download store costs no subscriptions";
}

} // namespace
