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

// The hidden player (media attributes, library playlists), the player view and the playlist
// manager's link over both, made together once.
struct PodcastServices::Players {
    QPointer<CMainFrame> window;
    bool made = false;
    std::unique_ptr<podcastviews::CMPListControl> hidden;
    std::unique_ptr<podcastviews::CViewMediaPlay> view;
    std::shared_ptr<podcast::PlayerLink> link;

    void Make()
    {
        if (made)
            return;
        made = true;
        // The hidden player first: without it there is no player pane and no media attributes.
        hidden = podcastviews::CMPListControl::Create(
            podcastviews::LibraryPlaylists(podcastviews::DefaultLibraryPlaylistsFolder()));
        if (hidden) {
            podcast::SetMediaInfoReader(std::make_shared<podcastviews::HiddenPlayerMediaInfo>(hidden->handle()));
            podcastviews::PlayerViewPeers peers;
            peers.setNowPlaying = [owner = window](const QString& text) {
                if (owner)
                    owner->TrayIcon().SetNowPlaying(text);
            };
            view = std::make_unique<podcastviews::CViewMediaPlay>(std::move(peers));
        }
        link = std::make_shared<podcastviews::ViewPlayerLink>(view.get(), hidden.get());
    }
    bool HasPlayer() const { return hidden && view && view->HasPlayer(); }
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

podcastviews::CViewMediaPlay* PodcastServices::playerView()
{
    m_players->Make();
    return m_players->view.get();
}

podcastviews::CMPListControl* PodcastServices::hiddenPlayer()
{
    m_players->Make();
    return m_players->hidden.get();
}

std::shared_ptr<podcast::PlayerLink> PodcastServices::playerLink()
{
    m_players->Make();
    return m_players->link;
}

bool PodcastServices::PlayersMade() const
{
    return m_players->made;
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

    services->m_players = std::make_shared<Players>();
    services->m_players->window = &window;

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
    const std::weak_ptr<Players> players = services->m_players;
    hooks.podcastHasMediaPlayer = [players] {
        const auto p = players.lock();
        if (p)
            p->Make();
        return p && p->HasPlayer();
    };
    hooks.stopDownloadManager = [tray = services->m_tray](std::chrono::milliseconds) {
        const bool running = podcast::GetDManagerThread() != nullptr;
        podcast::StopDownloadManager();
        tray->Detach();
        return running;
    };
    hooks.podcastCompactionPeers = [players](core::CompactionPeers& peers) {
        // Players not made yet have nothing playing to stop.
        if (const auto p = players.lock(); p && p->view)
            peers.playerView = p->view->handle();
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
