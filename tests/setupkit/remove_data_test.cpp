// Removal of the user data: what the settings name goes, the user's own files stay, links
// are never followed.
#include "setupkit/install.h"

#include "platform/registry.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

using namespace platform::registry;

// The key whose values name the data folders. A removal deletes it together with its subkeys.
const QString kRootKey = QStringLiteral("Software\\Zemtu\\Zemtu2");

class RemoveDataTest : public TempHomeTest {
protected:
    void setFolder(const QString& name, const QString& path)
    {
        auto key = Key::create(Root::CurrentUser, kRootKey);
        ASSERT_TRUE(key.has_value());
        ASSERT_TRUE(key->writeString(name, path));
    }
    // The check is an EXPECT because an ASSERT may only stand in a function that returns nothing.
    QString make(const QString& path, const QByteArray& bytes = "x")
    {
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    // QFileInfo::exists() looks at a link's target, so a dangling link would count as gone; the
    // second test makes a link left behind show.
    static bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    // A download store that knows the given "folder/file" downloads.
    void makeDownloadStore(const QString& podcastFolder, const QList<std::pair<QString, QString>>& downloads)
    {
        ASSERT_TRUE(QDir().mkpath(podcastFolder));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(podcastFolder + "/Dmanager.db").constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE FileBody(file_id integer PRIMARY KEY AUTOINCREMENT, "
                               "file_status integer NOT NULL, file_retry integer NOT NULL, file_title text NOT NULL, "
                               "file_link text NOT NULL, file_path text NOT NULL, file_length integer NOT NULL, "
                               "file_downlength integer NOT NULL, file_desc text)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const auto& [folder, file] : downloads) {
            sqlite3_stmt* st = nullptr;
            // The values go by position into the nine columns above: the file name into
            // file_title, its folder into file_path. NULL as the key lets SQLite number the rows.
            ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO FileBody VALUES(NULL,3,0,?,'http://x/',?,1,1,NULL)", -1, &st, nullptr), SQLITE_OK);
            const QByteArray f = file.toUtf8(), d = folder.toUtf8();
            sqlite3_bind_text(st, 1, f.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, d.constData(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            // With a statement still open, sqlite3_close would refuse with SQLITE_BUSY and leave
            // the file open.
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
};

TEST_F(RemoveDataTest, DefaultLayoutGoesWithTheSettingsButUnlistedFilesStay)
{
    const QString g = home().dataHome() + "/Zemtu";
    const QString rss = g + "/Zemtu2/RSS", bm = g + "/Zemtu2/Scrapbook", sh = g + "/Zemtu2/SearchHistory";
    setFolder("GGLOBALPATH", g);
    setFolder("GRSSPATH", rss);
    setFolder("GBMPATH", bm);
    setFolder("GSHISTORYPATH", sh);
    setFolder("GTEMPPATH", g + "/Zemtu2/Temp");
    for (const QString& f : {rss + "/RSS.db", rss + "/RSSFile.db", rss + "/Watch.db", rss + "/WatchFile.db",
                             rss + "/News/a/b.htm", rss + "/Watch/temp/c.htm", bm + "/RPT.db", bm + "/RPTFile.db",
                             bm + "/Documents/d.pdf", sh + "/SearchHistory.db", g + "/Zemtu2/Temp/t.htm",
                             g + "/DownloadPacks/translations/lang_1041.txt", g + "/ChannelID.xml",
                             g + "/ChannelIDs.xml", g + "/ImportChannelID.xml", g + "/ImportChannelIDs.xml",
                             g + "/Reply.xml", g + "/SubscriptionChannel.xml", g + "/BackupChannels.xml",
                             g + "/RecommendChannel.xml", g + "/TextPage01.htm"})
        make(f);
    const QString mine = make(g + "/my notes.txt");

    EXPECT_EQ(Install_RemoveData(), 1);

    // Hidden and System also list hidden files and dangling links, so that leftovers of those
    // kinds show too. The Zemtu2 folder itself must be gone as well.
    EXPECT_EQ(QDir(g).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"my notes.txt"});
    EXPECT_TRUE(exists(mine));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kRootKey).has_value());
}

TEST_F(RemoveDataTest, OnlyTheDataRootSetRunsOnlyItsStep)
{
    const QString g = home().path("root");
    const QString rss = home().dataHome() + "/Zemtu/Zemtu2/RSS";
    setFolder("GGLOBALPATH", g);
    make(g + "/Zemtu2/x.db");
    make(rss + "/RSS.db"); // where a default news folder would be: not named, not touched
    // A subkey, to show that the settings go with what lies below them.
    ASSERT_TRUE(Key::create(Root::CurrentUser, kRootKey + "\\RSS").has_value());

    EXPECT_EQ(Install_RemoveData(), 1);
    EXPECT_FALSE(exists(g + "/Zemtu2"));
    // Only Zemtu2 goes from the root; the root itself stays, even though it is now empty.
    EXPECT_TRUE(exists(g));
    EXPECT_TRUE(exists(rss + "/RSS.db"));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kRootKey).has_value());
    EXPECT_FALSE(Key::open(Root::CurrentUser, kRootKey + "\\RSS").has_value());
}

TEST_F(RemoveDataTest, NewsFolderWithOtherFilesKeepsThemAndItself)
{
    const QString p = home().path("news");
    setFolder("GRSSPATH", p);
    make(p + "/RSS.db");
    make(p + "/News/1.htm");
    const QString other = make(p + "/keep.txt");
    ASSERT_TRUE(QDir().mkpath(p + "/RSSFile.db")); // a folder under a store's name is no store file

    // A file the program does not know saves the news folder, but not the program's own store and
    // News folder beside it.
    Install_RemoveData();
    EXPECT_FALSE(exists(p + "/RSS.db"));
    EXPECT_FALSE(exists(p + "/News"));
    EXPECT_TRUE(exists(other));
    EXPECT_TRUE(QFileInfo(p + "/RSSFile.db").isDir());
}

TEST_F(RemoveDataTest, LinksInsideAreRemovedNeverFollowed)
{
    const QString g = home().path("root");
    const QString outside = make(home().path("outside/precious.txt"));
    // Bears a store's name, so a removal that went through a link would find something it knows
    // here and delete it.
    const QString outsideDb = make(home().path("outside/RSS.db"));
    setFolder("GGLOBALPATH", g);
    setFolder("GRSSPATH", g + "/rss");
    make(g + "/Zemtu2/a.txt");
    // The links stand in four places: inside a tree that goes whole, in place of such a tree, in
    // place of a store file and in place of the News folder.
    ASSERT_TRUE(QFile::link(home().path("outside"), g + "/Zemtu2/link"));
    ASSERT_TRUE(QFile::link(home().path("outside"), g + "/DownloadPacks"));
    ASSERT_TRUE(QDir().mkpath(g + "/rss"));
    ASSERT_TRUE(QFile::link(outsideDb, g + "/rss/RSS.db"));
    ASSERT_TRUE(QFile::link(home().path("outside"), g + "/rss/News"));

    Install_RemoveData();
    EXPECT_FALSE(exists(g + "/Zemtu2"));
    EXPECT_FALSE(exists(g + "/DownloadPacks"));
    // With its two links gone the folder is empty and goes as well.
    EXPECT_FALSE(exists(g + "/rss"));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(outsideDb));
}

TEST_F(RemoveDataTest, TemporaryFolderTheUserChoseStaysUnlessItHoldsOnlyTheProgramsCache)
{
    const QString chosen = home().path("tmp-mine");
    setFolder("GTEMPPATH", chosen);
    const QString userFile = make(chosen + "/thesis.odt");
    make(chosen + "/NewsImg/a.png");
    // One foreign file decides for the whole folder: even the cache in NewsImg stays.
    Install_RemoveData();
    EXPECT_TRUE(exists(userFile));
    EXPECT_TRUE(exists(chosen + "/NewsImg/a.png"));

    // The first run deleted the settings, so the folder has to be named again.
    setFolder("GTEMPPATH", chosen);
    QFile::remove(userFile);
    Install_RemoveData();
    EXPECT_FALSE(exists(chosen));
}

TEST_F(RemoveDataTest, DefaultTemporaryAndEpisodeFoldersGoWhole)
{
    // Without GGLOBALPATH the default data root counts.
    const QString temp = home().dataHome() + "/Zemtu/Zemtu2/Temp";
    setFolder("GTEMPPATH", temp);
    const QString episodes = home().home() + "/Music/Zemtu_podcast";
    setFolder("GPODFILEPATH", episodes);
    // The content of a default folder does not count: anything.bin and dropped-in.txt go too,
    // though a foreign file would save a folder the user chose.
    make(temp + "/anything.bin");
    make(episodes + "/Channel/ep1.mp3");
    make(episodes + "/dropped-in.txt");

    Install_RemoveData();
    EXPECT_FALSE(exists(temp));
    // GGLOBALPATH is not set, so the step that removes Zemtu2 does not run and only Temp inside it
    // goes.
    EXPECT_TRUE(exists(home().dataHome() + "/Zemtu/Zemtu2"));
    EXPECT_FALSE(exists(episodes));
    EXPECT_TRUE(exists(home().home() + "/Music"));
}

TEST_F(RemoveDataTest, EpisodeFolderTheUserChoseGoesOnlyWhenItHoldsOnlyDownloads)
{
    const QString podcast = home().path("pod");
    const QString chosen = home().home() + "/Music";
    setFolder("GPODPATH", podcast);
    setFolder("GPODFILEPATH", chosen);
    // Three downloads are known but only two are on disk: the missing ep2.mp3 must not save the
    // folder in the second run.
    makeDownloadStore(podcast, {{"Channel A", "ep1.mp3"}, {"Channel A", "ep2.mp3"}, {"B", "x.ogg"}});
    make(chosen + "/Channel A/ep1.mp3");
    make(chosen + "/B/x.ogg");
    const QString song = make(chosen + "/my song.mp3");

    Install_RemoveData();
    // my song.mp3 is not in the store, so nothing goes, not even ep1.mp3, which is.
    EXPECT_TRUE(exists(song));
    EXPECT_TRUE(exists(chosen + "/Channel A/ep1.mp3"));

    setFolder("GPODPATH", podcast);
    setFolder("GPODFILEPATH", chosen);
    QFile::remove(song);
    Install_RemoveData();
    EXPECT_FALSE(exists(chosen));
}

TEST_F(RemoveDataTest, SettingsThatNameNoUsableFolderAreSkipped)
{
    const QString previous = QDir::currentPath();
    // From here "relative/folder" would lead to the RSS.db made next, so a removal that accepted
    // relative paths would delete it.
    ASSERT_TRUE(QDir::setCurrent(home().root()));
    const QString relativeStore = make(home().path("relative/folder/RSS.db"));
    setFolder("GRSSPATH", "relative/folder");
    // A Windows path is not absolute here, the empty one names nothing, and the last has 1101
    // characters.
    setFolder("GBMPATH", "C:\\Documents and Settings\\x");
    setFolder("GSHISTORYPATH", "");
    setFolder("GGLOBALPATH", "/" + QString(1100, 'x'));
    // Skipped folders are no failure: the result is still 1, and the settings key goes all the
    // same.
    EXPECT_EQ(Install_RemoveData(), 1);
    // The current folder belongs to the whole process, so later tests would inherit it if it were
    // not put back.
    QDir::setCurrent(previous);
    EXPECT_TRUE(exists(relativeStore));
    EXPECT_FALSE(Key::open(Root::CurrentUser, kRootKey).has_value());
    // Without any settings there is nothing to do.
    EXPECT_EQ(Install_RemoveData(), 1);
}

} // namespace
