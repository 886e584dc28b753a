// The podcast workspace's background parts that the main window owns while there is no
// podcast frame: the download manager (started at start, stopped by the close), the tray's
// download status, the player view and the hidden player (media attributes, library
// playlists), and what the compaction and the close need of them.
#pragma once

#include <functional>
#include <memory>

namespace podcast {
class CPodTreeManager;
class DownloadFrameLink;
class PlayerLink;
} // namespace podcast

namespace podcastviews {
class CViewMediaPlay;
class CMPListControl;
} // namespace podcastviews

namespace shell {

class CMainFrame;

class PodcastServices {
public:
    // The podcast tree manager of the moment (the podcast frame's); empty while there is none.
    using TreeManagerFn = std::function<std::shared_ptr<podcast::CPodTreeManager>()>;

    ~PodcastServices();

    // Starts the download manager (with the window's tray icon as its main link) and fills the
    // window's hooks. UI thread.
    static std::unique_ptr<PodcastServices> Install(CMainFrame& window, TreeManagerFn treeManager = {});

    // The services of the running program; null before Install and after they went.
    static PodcastServices* Current();

    bool DownloadsRunning() const;
    // Starts the download manager again (after a stop), with its links to the tree and the
    // tray; true when it runs.
    bool StartDownloads();
    // The download manager's stop; false when none ran. Safe on any thread, more than once.
    bool StopDownloads();

    // The players are made when first asked for (the Podcast frame asks as it is made): a
    // player at start would load the media back end for a workspace that may never open.
    podcastviews::CViewMediaPlay* playerView();
    podcastviews::CMPListControl* hiddenPlayer();
    // For the playlist manager once the podcast frame holds one.
    std::shared_ptr<podcast::PlayerLink> playerLink();
    bool PlayersMade() const;

private:
    PodcastServices() = default;
    struct TrayStatus;
    struct Players;

    std::shared_ptr<Players> m_players;
    std::shared_ptr<TrayStatus> m_tray;
    std::shared_ptr<podcast::DownloadFrameLink> m_frameLink;
    CMainFrame* m_window = nullptr;
};

} // namespace shell
