// Under an open umask (000) everything a first run and a podcast download make for the user is
// still user-only: folders 0700, files 0600, in the data root, the episode folder, the settings
// folder and the runtime folder's instance lock.
#include "core/db_files.h"
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "news/feed_discovery.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcast/tree/msg_task.h"
#include "shell/firstrun/install01_dlg.h"
#include "tests/core/task_test_support.h"
#include "tests/core/web_request_fixture.h"
#include "tests/shell/firstrun/wizard_fixture.h"
#include "tests/support/loopback_http.h"

#include <QDirIterator>

#include <sys/stat.h>

using namespace shell;
using namespace wizardtest;
using namespace std::chrono_literals;

namespace {

class OpenUmask {
public:
    OpenUmask() : m_saved(::umask(0)) {}
    ~OpenUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

class NoFrame : public podcast::DownloadFrameLink {
public:
    void UpdateItemMediaInfo(int, int) override {}
    void ResetDownloadInfo(int, int, bool) override {}
    void SaveTreeItem(int, int) override {}
};

// Every entry below `root` (and `root` itself) whose mode is not 0700 for a folder, 0600 for a
// file, as "path mode".
QStringList notUserOnly(const QString& root)
{
    QStringList wrong;
    auto look = [&wrong](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != want)
            wrong << QStringLiteral("%1 %2").arg(path, QString::number(st.st_mode & 07777, 8));
    };
    look(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        look(it.next());
    return wrong;
}

} // namespace

TEST_F(WizardTest, AFirstRunAndADownloadUnderAnOpenUmaskMakeOnlyUserOnlyEntries)
{
    OpenUmask open;
    podcast::InstallPodcastStore();

    // The first run, its Default path: settings, data folders, every store, the default lists.
    PageDriver driver;
    driver.on(QStringLiteral("CInstall01Dlg"), [](CWizardPage& p) { p.ClickNext(); });
    CInstall01Dlg frame;
    frame.SetLanguageManager(&core::GetLanguageManager());
    ASSERT_EQ(driver.run([&] { return frame.DoModal(); }), WIZARD_IDOK);
    ASSERT_TRUE(QFileInfo(core::DmanagerDbPath()).isFile());

    // A podcast subscribed from a loopback feed, whose newest episode is downloaded.
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    core::InitUserAgent();
    webtest::useDirectConnection();
    news::InstallXmlEncodingLoader();
    testsupport::LoopbackHttpServer server;
    const QByteArray episode(64 * 1024, 'e');
    testsupport::ScriptedResponse media;
    media.contentType = "audio/mpeg";
    media.body = episode.toStdString();
    server.on("GET", "/e1.mp3", media);
    testsupport::ScriptedResponse feed;
    feed.contentType = "application/rss+xml";
    feed.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop</title><link>" + server.url("/") +
                "</link><item><title>One</title><guid>e1</guid><pubDate>Tue, 01 Dec 2026 10:00:00 GMT</pubDate>"
                "<enclosure url=\"" + server.url("/e1.mp3") + "\" length=\"65536\" type=\"audio/mpeg\"/></item>"
                "</channel></rss>";
    server.on("GET", "/feed.xml", feed);
    ASSERT_TRUE(podcast::StartDownloadManager(std::make_shared<NoFrame>()));
    auto manager = std::make_shared<podcast::CPodTreeManager>();
    manager->CreateRoot();
    ASSERT_TRUE(manager->GetStore()->Connect());
    ASSERT_TRUE(manager->SortAllTreeNode());
    int result = 1;
    podcast::PodChannelPtr channel = manager->AddChannel(QString::fromStdString(server.url("/feed.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("Loop"));
    ASSERT_TRUE(manager->AppendChannel(manager->GetRoot(), channel));
    auto update = podcast::MakeMsg<podcast::CMsgModify>(manager, 3);
    podcast::CTreeNode::DeliverTask(channel, *update);
    const QString episodes = core::settings().root.GPODFILEPATH;
    const QString file = episodes + QLatin1Char('/') + channel->GetFolderName() + QStringLiteral("/e1.mp3");
    EXPECT_TRUE(tasktest::waitFor([&] { return QFileInfo(file).size() == episode.size(); }, 20s)) << file.toStdString();
    podcast::StopDownloadManager();
    manager->Close();

    // The instance lock in the runtime folder.
    platform::InstanceLock lock(QStringLiteral("umask-test"));
    ASSERT_TRUE(lock.tryAcquire());

    EXPECT_EQ(notUserOnly(defaultRoot()).join('\n').toStdString(), "");
    EXPECT_EQ(notUserOnly(episodes).join('\n').toStdString(), "");
    EXPECT_EQ(notUserOnly(lock.filePath()).join('\n').toStdString(), "");
    // The settings the first run saved.
    ASSERT_TRUE(QFileInfo(platform::configHome() + QStringLiteral("/Zemtu/Zemtu2.conf")).isFile());
    EXPECT_EQ(notUserOnly(platform::configHome() + QStringLiteral("/Zemtu")).join('\n').toStdString(), "");
    core::SetPodcastStoreChecks(nullptr);
}
