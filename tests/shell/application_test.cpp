// The application object end to end in this process: a new user's first start through the
// first-run wizard to the main window, renders of the main window in each mode, the close with
// its shutdown, and a first run cancelled.
#include "core/config_data_manager.h"
#include "core/settings.h"
#include "news/rss_folders.h"
#include "platform/registry.h"
#include "search/meta_search_config.h"
#include "shell/firstrun/install01_dlg.h"
#include "shell/main_frame.h"
#include "shell/quick_guide_dlg.h"
#include "shell/vovado_rer.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

using namespace shell;

namespace {

QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/main_window_") + name + QStringLiteral(".png");
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Takes the Default path as soon as the wizard's frame is up.
void pressDefaultWhenTheWizardShows()
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<CInstall01Dlg*>(w); wizard && wizard->isVisible()) {
                poll->stop();
                poll->deleteLater();
                wizard->RunDefaultSetup();
                return;
            }
        }
    });
    poll->start(50);
}

// The start shows the quick guide while GQUICKGUIDE asks for it; it is closed as it shows.
void closeTheQuickGuideWhenItShows(bool* shown)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* guide = qobject_cast<CDialogQuickGuide*>(w); guide && guide->isVisible()) {
                poll->stop();
                poll->deleteLater();
                *shown = true;
                guide->reject();
                return;
            }
        }
    });
    poll->start(20);
}

bool hasInterfaceValue(const QString& name)
{
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface"));
    return key && key->value(name).has_value();
}

} // namespace

TEST(OSLanguageId, TakesTheFormatsLocaleOnlyWithTheSamePrimaryLanguage)
{
    struct Case {
        int ui, lcid;
        std::uint16_t expected;
    } cases[] = {
        {1033, 2057, 2057}, // English UI, British formats
        {1031, 1033, 1031}, // German UI, US formats
        {0, 1033, 1033},
        {1036, 0, 1033},
        {3082, 2058, 2058}, // Spanish, Mexican formats
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseOSLanguageId(c.ui, c.lcid), c.expected) << c.ui << " " << c.lcid;
}

TEST_F(TempHomeTest, AFirstStartRunsTheWizardAndReachesTheMainWindow)
{
    VovadoRer app;
    pressDefaultWhenTheWizardShows();
    bool guideShown = false;
    closeTheQuickGuideWhenItShows(&guideShown);
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu"), QStringLiteral("/t"), QStringLiteral("library")}));
    CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    settle();
    EXPECT_TRUE(guideShown) << "a first start shows the quick guide";
    EXPECT_EQ(core::settings().root.GQUICKGUIDE, 1) << "closed unchecked: shown again next time";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(core::settings().root.GESEARCHFIRST, 0);

    // The stores were made under the default data root and the English list subscribed.
    const QString rssFolder = core::settings().root.GRSSPATH;
    EXPECT_TRUE(QFile::exists(rssFolder + QStringLiteral("/RSS.db")));
    // The meta-search configuration of the fresh profile is the installed default.
    EXPECT_TRUE(QFile::exists(core::settings().root.GGLOBALPATH.get() + QStringLiteral("/DownloadPacks/config/ms.xml")));
    EXPECT_NE(search::ExistingMetaSearchConfig(), nullptr);
    news::RSSFolders* root = window->NewsTreeRoot();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->folderMap().empty() && root->channelMap().empty());

    // The own command line went the way of a hand-off: the Library mode is active.
    EXPECT_EQ(window->GetActiveModeCode(), 4u);

    window->resize(1280, 800);
    window->OnModeNews();
    settle();
    EXPECT_TRUE(window->grab().save(renderPath(QStringLiteral("news"))));
    window->OnModeSearch();
    settle();
    EXPECT_TRUE(window->grab().save(renderPath(QStringLiteral("search"))));
    window->OnModeLibrary();
    settle();
    EXPECT_TRUE(window->grab().save(renderPath(QStringLiteral("library"))));
    core::settings().podcast.UPTALL = 0; // the default list's feeds are not the test's to fetch
    window->OnModePodcast(); // the Podcast frame is made as its tab first opens
    EXPECT_EQ(window->GetActiveModeCode(), 2u);
    settle();
    EXPECT_TRUE(window->grab().save(renderPath(QStringLiteral("podcast"))));

    // The close runs the shutdown and ends the UI loop; the exit saves the settings.
    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
    EXPECT_EQ(app.ExitInstance(0), 0);
    EXPECT_TRUE(hasInterfaceValue(QStringLiteral("MAINWNDX")));
    EXPECT_EQ(search::ExistingMetaSearchConfig(), nullptr); // freed by the shutdown
}

TEST_F(TempHomeTest, ACancelledFirstRunEndsTheStartAndComesAgain)
{
    VovadoRer app;
    int runs = 0;
    app.SetFirstRunWizard([&runs](core::CLanguageManger*) { ++runs; return 2; });
    EXPECT_FALSE(app.InitInstance({QStringLiteral("zemtu")}));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(app.GetMainWnd());
    app.ExitInstance(0);
    // Nothing was saved: the next start asks again.
    core::GetConfigDataManager()->LoadAll();
    EXPECT_EQ(core::settings().root.GESEARCHFIRST, 1);
    core::FreeSettingsPaths();
    core::ReleaseConfigDataManager();
}
