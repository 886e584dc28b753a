// The podcast store at start-up: core's checks of Podcast.db, Playlist.db and Dmanager.db (the
// question 4324/4325, then the failing file repaired alone, a damaged one kept aside with its
// rows brought back), and the default list of the user's language imported once into an empty
// tree.
#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/language_manager.h"
#include "podcast/download/download_store.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "setupkit/kavano.h"
#include "tests/podcast/pod_fixture.h"

namespace podtest {

namespace {

class QuestionHost : public tasktest::ScriptedDialogHost {
public:
    std::vector<QString> texts;
    int showBox(int style, const QString& title, const QString& text, const std::vector<core::DialogButton>& buttons) override
    {
        texts.push_back(text);
        return tasktest::ScriptedDialogHost::showBox(style, title, text, buttons);
    }
};

} // namespace

class PodStartup : public PodTest {
protected:
    void SetUp() override
    {
        PodTest::SetUp();
        Kavano_CreateLCIDTable();
        core::SetStartupLocaleId(1033);
        InstallPodcastStore();
        core::setDialogHost(&questions);
    }
    void TearDown() override
    {
        core::SetPodcastStoreChecks(nullptr);
        Kavano_ReleaseLCIDTable();
        PodTest::TearDown();
    }
    QuestionHost questions;
};

TEST_F(PodStartup, DamagedPodcastDbAsksAndContinueRepairsItAlone)
{
    // Sound stores pass without a question.
    ASSERT_TRUE(core::RecreatePodcastDbs());
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    EXPECT_TRUE(questions.texts.empty());
    sqlite(playlistPath(), QStringLiteral("INSERT INTO PlaylistItem (item_channelid, item_sort_order, "
                                          "item_source_channel_id, item_source_id) VALUES (1, 0, 1, 2)"));
    const QByteArray playlists = testsupport::readFile(playlistPath());

    // Damage: the checks ask, "Continue" makes a new store and keeps the old file aside; the
    // sound playlists stay where and as they are.
    QFile::remove(podPath());
    testsupport::writeFile(podPath(), "this is no database");
    EXPECT_FALSE(core::CheckPodcastDbs());
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    ASSERT_EQ(questions.texts.size(), 2u);
    EXPECT_TRUE(questions.texts[0].startsWith(LoadText(4324)));
    EXPECT_TRUE(questions.texts[0].contains(LoadText(4325)));
    // Then the report: what was kept aside.
    EXPECT_TRUE(questions.texts[1].startsWith(LoadText(30612))) << questions.texts[1].toStdString();
    EXPECT_TRUE(questions.texts[1].contains(QStringLiteral("Podcast.db.damaged-")));
    EXPECT_TRUE(core::CheckPodcastDbs());
    EXPECT_EQ(QDir(podFolder).entryList({QStringLiteral("Podcast.db.damaged-*")}).size(), 1);
    EXPECT_EQ(QDir(podFolder).entryList({QStringLiteral("*.old-*"), QStringLiteral("Playlist.db.*-*")}), QStringList());
    EXPECT_EQ(testsupport::readFile(playlistPath()), playlists);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_title FROM PodcastFolder")), QStringLiteral("root"));

    // A table with the wrong columns is a damaged store too.
    ASSERT_TRUE(platform::runProcess(QStringLiteral("sqlite3"), {playlistPath(), QStringLiteral("DROP TABLE PlaylistItem; CREATE TABLE PlaylistItem (x)")})
                    .succeeded());
    EXPECT_FALSE(core::CheckPodcastDbs());
}

// A damaged Podcast.db whose rows still read: they come back into the new file with their ids,
// so the episodes keep their download state and the playlists still find them.
TEST_F(PodStartup, AGarbledPodcastDbGivesBackItsRows)
{
    ASSERT_TRUE(core::RecreatePodcastDbs());
    sqlite(podPath(), QStringLiteral(
        "INSERT INTO PodcastFolder VALUES (2, 'Shows', 0, 3, 1, 1, 1);"
        "INSERT INTO PodcastChannel (channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
        "channel_parentid, channel_kind) VALUES (5, 'Talk', 0, 3, 'http://127.0.0.1/talk.xml', 2, 0);"
        "INSERT INTO PodcastItem (item_id, item_title, item_htmlURL, item_createTime, item_channelid, item_isRead, "
        "item_isPreload, item_type, item_enclosure_link, item_download_fileid) VALUES "
        "(11, 'one', 'http://127.0.0.1/1', 1, 5, 0, 0, 0, 'http://127.0.0.1/1.mp3', 7),"
        "(12, 'two', 'http://127.0.0.1/2', 2, 5, 0, 0, 0, 'http://127.0.0.1/2.mp3', 0),"
        "(13, 'three', 'http://127.0.0.1/3', 3, 5, 0, 0, 0, 'http://127.0.0.1/3.mp3', 9);"));
    const QString rows = QStringLiteral("SELECT item_id, item_title, item_channelid, item_download_fileid FROM PodcastItem "
                                        "ORDER BY item_id");
    const QString before = sqlite(podPath(), rows);
    // An index page garbled: every table row still reads, SQLite's check finds the damage, and
    // the run that met it marked the file.
    const int pageSize = sqlite(podPath(), QStringLiteral("PRAGMA page_size")).toInt();
    const int page = sqlite(podPath(), QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='idx_podcast_item_guid'")).toInt();
    {
        QFile f(podPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(qint64(page - 1) * pageSize));
        f.write(QByteArray(64, '\xff'));
    }
    core::NoteDbFault(podPath(), 11, false);
    core::ForgetDbFaults(podPath());
    ASSERT_FALSE(core::CheckPodcastDbs());

    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    ASSERT_EQ(questions.texts.size(), 2u);
    EXPECT_TRUE(questions.texts[1].endsWith(LoadText(30640).arg(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("3"))))
        << questions.texts[1].toStdString();
    EXPECT_EQ(sqlite(podPath(), rows), before);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_id, folder_title FROM PodcastFolder ORDER BY folder_id")),
              QStringLiteral("1|root\n2|Shows"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_id, channel_title, channel_parentid FROM PodcastChannel")),
              QStringLiteral("5|Talk|2"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(QDir(podFolder).entryList({QStringLiteral("Podcast.db.damaged-*")}).size(), 1);
}

// Which failures the start-up asks about: a lost or damaged file is told, podcast files that
// were never made are made without a question; only the failing file is replaced.
TEST_F(PodStartup, MissingFilesAreToldUnlessTheyWereNeverMade)
{
    struct Row {
        const char* name;
        QStringList removed;
        bool asked;
    } rows[] = {
        {"a profile without podcasts", {"Podcast.db", "Playlist.db", "Dmanager.db"}, false},
        {"downloads never used", {"Dmanager.db"}, false},
        {"the podcast store lost", {"Podcast.db"}, true},
        {"the playlists lost", {"Playlist.db"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(podFolder).removeRecursively();
        ASSERT_TRUE(core::RecreatePodcastDbs());
        std::map<QString, QByteArray> kept;
        for (const QString& name : {QStringLiteral("Podcast.db"), QStringLiteral("Playlist.db"), QStringLiteral("Dmanager.db")}) {
            if (row.removed.contains(name))
                ASSERT_TRUE(QFile::remove(podFolder + '/' + name));
            else
                kept[name] = testsupport::readFile(podFolder + '/' + name);
        }
        questions.texts.clear();
        EXPECT_TRUE(core::CheckPodcastDataAtStartup());
        ASSERT_EQ(questions.texts.size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_TRUE(questions.texts[0].startsWith(LoadText(4324)));
            EXPECT_FALSE(questions.texts[0].contains(LoadText(30610))) << "nothing is kept of a missing file";
        }
        EXPECT_TRUE(core::CheckPodcastDbs());
        for (const auto& [name, bytes] : kept)
            EXPECT_EQ(testsupport::readFile(podFolder + '/' + name), bytes) << name.toStdString();
        EXPECT_EQ(QDir(podFolder).entryList({QStringLiteral("*-2*")}), QStringList()) << "nothing set aside";
    }
}

// A text file in place of Dmanager.db is set aside and remade at the start-up, once.
TEST_F(PodStartup, ATextDownloadStoreIsRepairedAtStartUp)
{
    ASSERT_TRUE(core::RecreatePodcastDbs());
    QFile::remove(podFolder + QStringLiteral("/Dmanager.db"));
    ASSERT_TRUE(testsupport::writeFile(podFolder + QStringLiteral("/Dmanager.db"), "downloads, as text"));
    EXPECT_FALSE(core::CheckPodcastDbs());
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    ASSERT_EQ(questions.texts.size(), 2u);
    EXPECT_TRUE(questions.texts[0].startsWith(LoadText(4324)));
    EXPECT_TRUE(questions.texts[1].contains(QStringLiteral("Dmanager.db.damaged-"))) << questions.texts[1].toStdString();
    EXPECT_TRUE(CheckDownloadTables());
    EXPECT_EQ(sqlite(podFolder + QStringLiteral("/Dmanager.db"), QStringLiteral("SELECT COUNT(*) FROM FileBody")), QStringLiteral("0"));
    // The next start has nothing to say.
    questions.texts.clear();
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    EXPECT_TRUE(questions.texts.empty());
}

TEST_F(PodStartup, DefaultListOnceIntoAnEmptyTree)
{
    core::settings().podcast.FIRSTRUN = 1;
    auto m = openPodcasts();
    EXPECT_EQ(m->GetFolderCounts(), 1);
    EXPECT_TRUE(m->LoadDefaultChannels());
    const QString channels = sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel"));
    EXPECT_EQ(channels, QStringLiteral("7"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_title FROM PodcastFolder WHERE folder_parentid=1")),
              QStringLiteral("Default Podcasts"));
    // Never again while the tree is not empty.
    EXPECT_TRUE(m->LoadDefaultChannels());
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel")), channels);
    // The list is the program's own file, and xmllint accepts both.
    for (const char* code : {"ENUS", "ENUK"}) {
        const QString path = DefaultPodcastListPath(QLatin1String(code));
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).succeeded());
    }
}

TEST_F(PodStartup, ALanguageWithoutAListGetsTheUsEnglishOne)
{
    core::settings().podcast.FIRSTRUN = 1;
    core::SetStartupLocaleId(1041); // Japanese: no podcast list of its own
    auto m = openPodcasts();
    EXPECT_TRUE(m->LoadDefaultChannels());
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel")), QStringLiteral("7"));
    EXPECT_TRUE(questions.texts.empty());
    // The start-up ladder's podcast step passes.
    EXPECT_TRUE(core::CheckPodcastStore());
}

} // namespace podtest
