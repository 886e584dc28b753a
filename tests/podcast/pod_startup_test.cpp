// The podcast store at start-up: core's checks of Podcast.db and Playlist.db (the question
// 4324/4325, then a repaired store with the damaged files kept aside), and the default list of
// the user's language imported once into an empty tree.
#include "core/db_files.h"
#include "core/language_manager.h"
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

TEST_F(PodStartup, DamagedPodcastDbAsksAndContinueRepairs)
{
    // Sound stores pass without a question.
    ASSERT_TRUE(core::RecreatePodcastDbs());
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    EXPECT_TRUE(questions.texts.empty());

    // Damage: the checks ask, "Continue" makes a new store and keeps the old files aside.
    QFile::remove(podPath());
    testsupport::writeFile(podPath(), "this is no database");
    EXPECT_FALSE(core::CheckPodcastDbs());
    EXPECT_TRUE(core::CheckPodcastDataAtStartup());
    ASSERT_EQ(questions.texts.size(), 1u);
    EXPECT_TRUE(questions.texts[0].startsWith(LoadText(4324)));
    EXPECT_TRUE(questions.texts[0].contains(LoadText(4325)));
    EXPECT_TRUE(core::CheckPodcastDbs());
    EXPECT_FALSE(QDir(podFolder).entryList({QStringLiteral("Podcast.db.damaged-*")}).isEmpty());
    EXPECT_FALSE(QDir(podFolder).entryList({QStringLiteral("Playlist.db.old-*")}).isEmpty());
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_title FROM PodcastFolder")), QStringLiteral("root"));

    // A table with the wrong columns is a damaged store too.
    ASSERT_TRUE(platform::runProcess(QStringLiteral("sqlite3"), {playlistPath(), QStringLiteral("DROP TABLE PlaylistItem; CREATE TABLE PlaylistItem (x)")})
                    .succeeded());
    EXPECT_FALSE(core::CheckPodcastDbs());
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

TEST_F(PodStartup, AListWeDoNotShipIsEmpty)
{
    core::SetStartupLocaleId(1041); // Japanese: no podcast list of its own
    auto m = openPodcasts();
    EXPECT_TRUE(m->LoadDefaultChannels());
    EXPECT_EQ(m->GetChannelCounts(), 0);
    EXPECT_TRUE(questions.texts.empty());
    // The start-up ladder's podcast step passes.
    EXPECT_TRUE(core::CheckPodcastStore());
}

} // namespace podtest
