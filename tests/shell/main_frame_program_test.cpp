// The main window with the program's own frames over sound stores.
#include "core/db_files.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "news/rss_folders.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "search/meta_search_config.h"
#include "shell/frames/frame_search.h"
#include "core/db_thread.h"
#include "news/news_operations.h"
#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/news_view_hooks.h"
#include "shell/zemtuml_document.h"
#include "ui/black_tree_ctrl.h"

#include <QTreeWidget>
#include "tests/core/db_files_fixture.h"

using namespace shell;

namespace {
// These tests run the main window with its real frames over database files created in the test,
// and look at the frames, the news tree and the files left on disk. Each test creates the RSS,
// watch and RPT stores and turns off automatic refreshes before it calls Create, because the
// frames start on those stores. The import test also needs the registered news operations and a
// running database thread. The last test damages a store first and checks how creation deals with
// it.
class MainFrameProgramTest : public dbtest::DbFilesTest {
protected:
    // The search frame loads the engines' configuration for the process; the program frees it
    // as its main window closes.
    void TearDown() override
    {
        search::DeleteMetaSearchConfig();
        DbFilesTest::TearDown();
    }
};
} // namespace

TEST_F(MainFrameProgramTest, MainWindowMakesTheProgramsFramesAndStartsInTheNewsMode)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;

    CMainFrame w;
    // A forced exit would be recorded here, so an empty exitCodes after Create shows that the
    // start met no fatal error.
    w.SetExitAction([this](int code) { exitCodes.push_back(code); });
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(exitCodes.empty());
    ASSERT_TRUE(w.GetFrame(1));
    ASSERT_TRUE(w.GetFrame(2));
    EXPECT_FALSE(w.GetFrame(2)->IsCreated()) << "the Podcast frame is made when its tab first opens";
    ASSERT_TRUE(w.GetFrame(3));
    ASSERT_TRUE(w.GetFrame(4));
    EXPECT_EQ(w.GetActiveModeCode(), 1u);
    EXPECT_TRUE(w.GetSearchFrame());
    ASSERT_TRUE(w.NewsTreeRoot());
    EXPECT_TRUE(w.NewsTreeRoot()->isRoot);

    w.OnModeLibrary();
    EXPECT_EQ(w.GetActiveModeCode(), 4u);
}

TEST_F(MainFrameProgramTest, AnImportedBackupShowsInTheNewsTree)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    news::RegisterNewsOperations();
    shell::InstallHandedOffDocuments();
    ASSERT_TRUE(core::CDbThread::Start());

    CMainFrame w;
    w.SetExitAction([this](int code) { exitCodes.push_back(code); });
    ASSERT_TRUE(w.Create());
    // The hooks are given the window, so they are installed only after Create has made its frames.
    shell::InstallNewsViewHooks(w);
    auto* news = qobject_cast<CFrameRSS*>(w.GetFrame(1));
    ASSERT_TRUE(news && news->GetNewsTreeView());
    QTreeWidget* tree = news->GetNewsTreeView()->GetTreeCtrl();
    ASSERT_TRUE(tree->topLevelItem(0));
    // The count is taken before the import, so the check below does not depend on which folders a
    // new store already holds.
    const int before = tree->topLevelItem(0)->childCount();

    ZemtuMLDocument document;
    ASSERT_TRUE(LoadZemtuMLBytes("<zemtuml xsdVersion=\"1\"><backup><title>B</title><folders>"
                                 "<folder name=\"Imported\"><feed type=\"rss\"><title>LWN</title>"
                                 "<link>https://lwn.net/headlines/rss</link></feed></folder></folders></backup></zemtuml>",
                                 document));
    // One scripted answer, meant for the question the import asks.
    dialogs.answers = {3100}; // Yes
    // The message carries the address of a local document. That works because send returns only
    // after handling it, which also means the tree can be read on the next line.
    EXPECT_EQ(w.handle().send(WM_HANDOFF_IMPORT_BACKUP, reinterpret_cast<platform::WParam>(&document)), 0);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), before + 1);
    // The labels are joined only so that a failure prints what the tree really held.
    QStringList labels;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        labels << tree->topLevelItem(0)->child(i)->text(0);
    EXPECT_TRUE(labels.join('|').contains(QLatin1String("Imported"))) << labels.join('|').toStdString();
    EXPECT_EQ(w.handle().send(WM_HANDOFF_IMPORT_BACKUP, 0), -1) << "no document";
    // The database thread is asked to quit and waited for while the window still exists, since the
    // window is destroyed only at the end of the test.
    core::CDbThread::Quit();
    core::CDbThread::WaitEnded(std::chrono::seconds(10));
}

// A damaged Podcast.db: the news frame's start asks 4324/4325, and "Continue" goes on with a
// repaired store, the damaged file kept aside and the sound playlists left as they are.
TEST_F(MainFrameProgramTest, ADamagedPodcastStoreIsAskedAboutAndRepaired)
{
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_TRUE(core::CreateRptDb());
    core::settings().rss.UPTALL = 0;
    core::settings().rss.AUTOUPT = 0;
    podcast::InstallPodcastStore();
    ASSERT_TRUE(core::RecreatePodcastDbs());
    // The valid file is replaced by plain text, so Podcast.db exists but cannot be read as a
    // database, while the playlist store stays sound.
    QFile::remove(core::PodcastDbPath());
    ASSERT_TRUE(testsupport::writeFile(core::PodcastDbPath(), "no database"));

    CMainFrame w;
    w.SetExitAction([this](int code) { exitCodes.push_back(code); });
    ASSERT_TRUE(w.Create());
    EXPECT_TRUE(exitCodes.empty());
    // Boxes are matched by the start of their text and counted, so a second question about the
    // same damage would fail the test.
    const auto asked = std::count_if(dialogs.boxes.begin(), dialogs.boxes.end(),
                                     [](const auto& b) { return b.content.startsWith(LoadText(4324)); });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(core::CheckPodcastDbs());
    const QDir folder(QFileInfo(core::PodcastDbPath()).absolutePath());
    EXPECT_FALSE(folder.entryList({QStringLiteral("Podcast.db.damaged-*")}).isEmpty());
    // The pattern matches any playlist copy set aside with a hyphenated suffix, such as
    // Playlist.db.damaged-1, so only the damaged store may have been moved.
    EXPECT_TRUE(folder.entryList({QStringLiteral("Playlist.db.*-*")}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(core::PlaylistDbPath()));
    // The checks are held for the whole process and are cleared so that later tests do not run
    // with them.
    core::SetPodcastStoreChecks(nullptr);
}
