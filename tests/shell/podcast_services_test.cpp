// The main window's own podcast parts while there is no Podcast frame: the download manager
// started with the tray as its main link, suspended and resumed around a compaction, stopped by
// the close; the player view and hidden player behind the window's hooks.
#include "core/db_compaction_task.h"
#include "platform/media/media_player.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_link.h"
#include "podcast/download/download_thread.h"
#include "podcast/playlists/playlist_manager.h"
#include "podcastviews/player_messages.h"
#include "shell/podcast_services.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/loopback_http.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace podcast;

namespace {

class PodcastServicesTest : public mainframetest::MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        auto& root = core::settings().root;
        root.GPODPATH = home().path(QStringLiteral("pod"));
        root.GPODFILEPATH = home().path(QStringLiteral("episodes"));
        QDir().mkpath(root.GPODPATH);
        QDir().mkpath(root.GPODFILEPATH + QStringLiteral("/chan"));
        core::settings().podcast.MAXQUEUE = 3;
        core::settings().podcast.MAXBW = 0;
        core::settings().podcast.AUTODL = 1;
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        SetAccountLookup([](const QString&) { return TransferAccounts(); });
    }
    void TearDown() override
    {
        StopDownloadManager();
        platform::media::SetPlayerAvailableForTests({});
        SetAccountLookup({});
        platform::setNetworkAliveTest({});
        MainFrameTest::TearDown();
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
        }
        return done();
    }
    static int stateOf(int id)
    {
        DownloadFile f;
        f.file_id = id;
        if (auto manager = GetDManagerThread())
            manager->SendAction(WM_DM_GET_FILE, f);
        return f.state;
    }
};

} // namespace

TEST_F(PodcastServicesTest, DownloadsRunFromTheStartToTheCloseReportToTheTrayAndPauseForACompaction)
{
    const std::string body(300000, 'e');
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse answer;
    answer.body = body;
    answer.delayMs = 1500; // long enough for the tray to see it running
    server.on("GET", "/ep.mp3", answer);

    auto w = makeWindow({1});
    auto services = shell::PodcastServices::Install(*w);
    ASSERT_TRUE(services->DownloadsRunning()) << "the window starts the download manager";
    EXPECT_FALSE(services->PlayersMade()) << "no player before one is asked for";
    EXPECT_FALSE(GetMediaInfoReader());
    ASSERT_TRUE(GetDManagerThread());
    // What the podcast tree's download of an episode sends.
    DownloadFile f;
    f.ownerChannelId = 7;
    f.ownerItemId = 3;
    SetupDownloadFile(f, QString::fromStdString(server.url("/ep.mp3")), QStringLiteral("chan"), QStringLiteral("ep.mp3"));
    ASSERT_EQ(GetDManagerThread()->SendAction(WM_DM_ADD_FILE, f), 0);
    // The tray hears of it while it runs.
    EXPECT_TRUE(waitFor([&] { return w->TrayIcon().StatusBalloonText().contains(LoadText(33120)); }, 5s))
        << w->TrayIcon().StatusBalloonText().toStdString();

    // The compaction's peers: the downloads held at the gate until resumed, the player told to
    // stop once there is one (a compaction makes none).
    core::CompactionPeers peers;
    ASSERT_TRUE(w->hooks().podcastCompactionPeers);
    w->hooks().podcastCompactionPeers(peers);
    ASSERT_TRUE(peers.suspendDownloads && peers.resumeDownloads);
    EXPECT_FALSE(peers.playerView);
    EXPECT_FALSE(services->PlayersMade());
    core::CompactionPeers later;
    const bool hasView = services->playerView() != nullptr;
    w->hooks().podcastCompactionPeers(later);
    EXPECT_EQ(bool(later.playerView), hasView);
    EXPECT_EQ(bool(GetMediaInfoReader()), services->hiddenPlayer() != nullptr) << "the hidden player reads the attributes";
    peers.suspendDownloads();
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        int count = -1;
        GetDManagerThread()->SendAction(WM_DM_COUNT_RUNNING, count);
        answered = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(answered.load()) << "a suspended manager holds its callers";
    peers.resumeDownloads();
    caller.join();
    EXPECT_TRUE(answered.load());

    ASSERT_TRUE(waitFor([&] { return stateOf(f.file_id) == DL_FINISHED; }, 20s));
    QFile file(core::settings().root.GPODFILEPATH + QStringLiteral("/chan/") + f.file_title);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), body);

    // The player hooks answer what was made.
    ASSERT_TRUE(w->hooks().podcastHasMediaPlayer);
    EXPECT_EQ(w->hooks().podcastHasMediaPlayer(), platform::media::IsPlayerAvailable());
    EXPECT_TRUE(services->playerLink());

    // The close stops the manager although there is no Podcast frame.
    w->ShutdownWorkers();
    EXPECT_FALSE(GetDManagerThread());
    EXPECT_FALSE(w->hooks().stopDownloadManager(1s)) << "nothing left to stop";
}

TEST_F(PodcastServicesTest, WithoutAPlayerTheWindowHasNoPlayerAndDownloadsStillStart)
{
    platform::media::SetPlayerAvailableForTests([] { return false; });
    auto w = makeWindow({1});
    auto services = shell::PodcastServices::Install(*w);
    EXPECT_FALSE(services->hiddenPlayer());
    EXPECT_FALSE(services->playerView());
    EXPECT_FALSE(w->hooks().podcastHasMediaPlayer());
    EXPECT_FALSE(services->playerLink()->HasHiddenPlayer());
    services->playerLink()->ClearPlaylist(); // nothing to send to, nothing breaks
    core::CompactionPeers peers;
    w->hooks().podcastCompactionPeers(peers);
    EXPECT_FALSE(peers.playerView);
    EXPECT_TRUE(GetDManagerThread());
    EXPECT_TRUE(w->hooks().stopDownloadManager(1s));
    EXPECT_FALSE(GetDManagerThread());
}
