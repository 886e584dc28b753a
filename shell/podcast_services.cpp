#include "shell/podcast_services.h"

#include "core/db_compaction_task.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_store.h"
#include "podcastviews/download_frame_link.h"
#include "podcastviews/mp_list_control.h"
#include "podcastviews/player_link.h"
#include "podcastviews/view_media_play.h"
#include "shell/main_frame.h"

#include <QPointer>

#include <mutex>

namespace shell {

// The tray icon for the manager's thread: cut off before the icon goes with its window.
struct PodcastServices::TrayStatus : podcast::DownloadStatusSink {
    explicit TrayStatus(CMyTrayIcon* icon) : icon(icon) {}
    void SetDownloadStatus(int count, float rate) override
    {
        std::lock_guard guard(lock);
        if (icon)
            icon->SetDownloadStatus(count, rate);
    }
    void Detach()
    {
        std::lock_guard guard(lock);
        icon = nullptr;
    }
    void Attach(CMyTrayIcon* to)
    {
        std::lock_guard guard(lock);
        icon = to;
    }
    std::mutex lock;
    CMyTrayIcon* icon;
};

namespace {
PodcastServices* g_current = nullptr;
}

PodcastServices* PodcastServices::Current()
{
    return g_current;
}

PodcastServices::~PodcastServices()
{
    if (g_current == this)
        g_current = nullptr;
    StopDownloads();
    podcast::SetMediaInfoReader(nullptr);
}

bool PodcastServices::DownloadsRunning() const
{
    return podcast::GetDManagerThread() != nullptr;
}

bool PodcastServices::StartDownloads()
{
    if (DownloadsRunning())
        return true;
    if (m_tray && m_window)
        m_tray->Attach(&m_window->TrayIcon());
    return podcast::StartDownloadManager(m_frameLink, m_tray);
}

bool PodcastServices::StopDownloads()
{
    const bool running = DownloadsRunning();
    podcast::StopDownloadManager();
    if (m_tray)
        m_tray->Detach();
    return running;
}

std::unique_ptr<PodcastServices> PodcastServices::Install(CMainFrame& window, TreeManagerFn treeManager)
{
    std::unique_ptr<PodcastServices> services(new PodcastServices());

    // The hidden player first: without it there is no player pane and no media attributes.
    services->m_hidden = podcastviews::CMPListControl::Create(
        podcastviews::LibraryPlaylists(podcastviews::DefaultLibraryPlaylistsFolder()));
    if (services->m_hidden) {
        podcast::SetMediaInfoReader(
            std::make_shared<podcastviews::HiddenPlayerMediaInfo>(services->m_hidden->handle()));
        podcastviews::PlayerViewPeers peers;
        QPointer<CMainFrame> owner(&window);
        peers.setNowPlaying = [owner](const QString& text) {
            if (owner)
                owner->TrayIcon().SetNowPlaying(text);
        };
        services->m_view = std::make_unique<podcastviews::CViewMediaPlay>(std::move(peers));
    }
    services->m_playerLink =
        std::make_shared<podcastviews::ViewPlayerLink>(services->m_view.get(), services->m_hidden.get());

    // The download manager (its store's checks ran at start); a store that cannot be prepared
    // leaves downloads off. Its link reaches the Podcast frame's tree once that exists.
    services->m_window = &window;
    services->m_tray = std::make_shared<TrayStatus>(&window.TrayIcon());
    services->m_frameLink = std::make_shared<podcastviews::TreeDownloadFrameLink>(std::move(treeManager));
    // AUTODL's start-all waits for the podcast tree: it needs the episodes connected to their
    // downloads first (CPodTreeManager::ConnectDownloadingFiles), which only the tree can do.
    podcast::StartDownloadManager(services->m_frameLink, services->m_tray);
    g_current = services.get();

    // The hooks hold no pointer to this object: the window may outlive it.
    auto& hooks = window.hooks();
    const bool hasPlayer = services->m_hidden && services->m_view && services->m_view->HasPlayer();
    hooks.podcastHasMediaPlayer = [hasPlayer] { return hasPlayer; };
    hooks.stopDownloadManager = [tray = services->m_tray](std::chrono::milliseconds) {
        const bool running = podcast::GetDManagerThread() != nullptr;
        podcast::StopDownloadManager();
        tray->Detach();
        return running;
    };
    const platform::ReceiverHandle player = services->m_view ? services->m_view->handle() : platform::ReceiverHandle();
    hooks.podcastCompactionPeers = [player](core::CompactionPeers& peers) {
        peers.playerView = player;
        peers.suspendDownloads = [] {
            if (auto manager = podcast::GetDManagerThread())
                manager->SendAction(podcast::WM_DM_SUSPEND);
        };
        peers.resumeDownloads = [] {
            if (auto manager = podcast::GetDManagerThread())
                manager->SendAction(podcast::WM_DM_RESUME);
        };
    };
    return services;
}

} // namespace shell
