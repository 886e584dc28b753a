// The main window with the program's own frames over sound stores.
#include "core/db_files.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "news/rss_folders.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"
#include "tests/core/db_files_fixture.h"

using namespace shell;

namespace {
class MainFrameProgramTest : public dbtest::DbFilesTest {};
} // namespace

TEST_F(MainFrameProgramTest, MainWindowMakesTheProgramsFramesAndStartsInTheNewsMode)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;

    CMainFrame w;
    w.SetExitAction([this](int code) { exitCodes.push_back(code); });
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(exitCodes.empty());
    ASSERT_TRUE(w.GetFrame(1));
    EXPECT_FALSE(w.GetFrame(2)) << "no Podcast frame yet";
    ASSERT_TRUE(w.GetFrame(3));
    ASSERT_TRUE(w.GetFrame(4));
    EXPECT_EQ(w.GetActiveModeCode(), 1u);
    EXPECT_TRUE(w.GetSearchFrame());
    ASSERT_TRUE(w.NewsTreeRoot());
    EXPECT_TRUE(w.NewsTreeRoot()->isRoot);

    w.OnModeLibrary();
    EXPECT_EQ(w.GetActiveModeCode(), 4u);
}

// A damaged Podcast.db: the news frame's start asks 4324/4325, and "Continue" goes on with a
// repaired store, the damaged file and the playlists that went with it kept aside.
TEST_F(MainFrameProgramTest, ADamagedPodcastStoreIsAskedAboutAndRepaired)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    podcast::InstallPodcastStore();
    ASSERT_TRUE(core::RecreatePodcastDbs());
    QFile::remove(core::PodcastDbPath());
    ASSERT_TRUE(testsupport::writeFile(core::PodcastDbPath(), "no database"));

    CMainFrame w;
    w.SetExitAction([this](int code) { exitCodes.push_back(code); });
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(exitCodes.empty());
    const auto asked = std::count_if(dialogs.boxes.begin(), dialogs.boxes.end(),
                                     [](const auto& b) { return b.content.startsWith(LoadText(4324)); });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(core::CheckPodcastDbs());
    const QDir folder(QFileInfo(core::PodcastDbPath()).absolutePath());
    EXPECT_FALSE(folder.entryList({QStringLiteral("Podcast.db.damaged-*")}).isEmpty());
    EXPECT_FALSE(folder.entryList({QStringLiteral("Playlist.db.old-*")}).isEmpty());
    core::SetPodcastStoreChecks(nullptr);
}
