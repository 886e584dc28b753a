// The Podcast workspace's frame: the podcast tree, the episode list, the browser, the playlists
// and the player in docking panes. At its creation it loads the podcast
// tree (the first time with the language's default list), joins the download manager to it,
// resumes unfinished downloads, and runs the automatic podcast update.
#pragma once

#include "newsviews/view_web_browser.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcastviews/podcast_player_panel.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "podcastviews/view_simple_playlist.h"
#include "shell/frames/mode_frame.h"
#include "ui/active_mode.h"

#include <QPointer>

#include <memory>

class QTimer;

namespace podcastviews {
class CViewMediaPlay;
}

namespace shell {

class CChildView;
class PodcastServices;

class CFramePodcast : public ModeFrame {
    Q_OBJECT

public:
    enum Command : int {
        ID_VIEW_POD_TREE = 34507,
        ID_VIEW_POD_ITEMS = 4322,
        ID_VIEW_POD_BROWSER = 32850,
        ID_VIEW_POD_PLAYLIST = 34510,
        ID_VIEW_POD_PLAYER = 34511,
        ID_TOOLBAR_POD_TREE = 140,
        ID_TOOLBAR_POD_ITEMS = 34513,
        ID_TOOLBAR_POD_PLAYLIST = 34516,
    };
    enum Message : std::uint32_t {
        WM_TREE_NODE_CHANGED = 9216,
        WM_TREE_NODE_IMAGE = 9217,
        WM_TREE_ITEM_CHANGED = 9218,
        WM_TREE_SHOW_ITEM = 9219,
    };

    explicit CFramePodcast(QWidget* parent = nullptr);
    ~CFramePodcast() override;

    int ModeCode() const override { return MODE_PODCAST; }
    int MenuResourceId() const override { return 132; }
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;
    void ResetLayout(int paneMode) override;
    void ReloadCaptions() override;
    void FreeTrees() override;
    QWidget* AttachPaneContent(DockingPane* pane) override;
    bool GetLayoutFilePath(int paneMode) override;
    bool LoadClassLayout() override;

    podcastviews::CViewPodcastTree* GetTreeView() const { return m_tree; }
    podcastviews::CViewPodcastReport* GetReportView() const { return m_report; }
    newsviews::CViewWebBrowser* GetBrowserPane() const { return m_browser; }
    podcastviews::CViewSimplePlaylist* GetPlaylistPane() const { return m_playlist; }
    podcastviews::CPodcastPlayerPanel* GetPlayerPanel() const { return m_playerPanel; }
    podcast::PodManagerPtr GetTreeManager() const;

    // The browser pane's pages.
    void ShowNodeInBrowser(const podcast::NodePtr& node);
    void ShowItemInBrowser(const podcast::PodItemPtr& item);
    // WM_TREE_SHOW_ITEM: the shown episode's page filled again (kind 4 to 6).
    void OnShowItem(const podcast::PodItemPtr& item, int kind);
    // The episode with the desktop's program: its link before the download, its file after.
    void OpenItemWith(const podcast::PodItemPtr& item);
    // Plays a downloaded episode in the embedded player and marks it played.
    void PlayInPlayer(const podcast::PodItemPtr& item);

    // The automatic update: armed for AUTOUPT minutes from now (nothing for 0 or below).
    void ArmUpdateTimer();
    bool IsUpdateTimerArmed() const;
    int UpdateTimerInterval() const;
    // The update's end: re-arms the timer once no update job runs any more.
    void OnUpdateStarted();

    void ReconnectDatabases();
    // WM_TREE_ITEM_CHANGED: the player's layout for a media kind (2 video, else the strip).
    void OnTreeItemChanged(int mode);
    // The player's maximised layout: every pane but the player closes, and the restore brings
    // the layout back as it was.
    void ToggleCompactLayout();
    bool IsCompactLayout() const { return m_compact; }
    // Whether more than one pane is open (the last one never closes).
    bool CountOpenPanes() const;

protected:
    bool OnCreate() override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void CreateViews();
    void togglePane(int paneId);
    void onUpdateTimer();

    CChildView* m_clientView = nullptr;
    QPointer<podcastviews::CViewPodcastTree> m_tree;
    QPointer<podcastviews::CViewPodcastReport> m_report;
    QPointer<newsviews::CViewWebBrowser> m_browser;
    QPointer<podcastviews::CViewSimplePlaylist> m_playlist;
    QPointer<podcastviews::CPodcastPlayerPanel> m_playerPanel;
    bool m_hiddenPlayer = false;
    QTimer* m_updateTimer = nullptr;
    QTimer* m_updateWatch = nullptr;
    podcast::PodItemPtr m_lastShown;
    bool m_startPage = false;
    bool m_compact = false;
    struct Panes;
    std::shared_ptr<Panes> m_panes;
};

} // namespace shell
