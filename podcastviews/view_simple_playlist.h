// The "Playlist" pane of the Podcast workspace: the playlists (task panel) over the entries of
// the chosen one (entry report), a toolbar of playlist commands and one with the keyword box.
// It owns the playlist manager and the filter manager and shows one of them, turns commands,
// drops and the WM_PLAYLIST messages into manager operations, checks that episodes can be
// played before they are added or played, and marks the episode the player plays.
#pragma once

#include "platform/messages.h"
#include "podcast/playlists/playlist_manager.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcastviews/player_messages.h"
#include "ui/command_bars_view.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QMenu;
class QMimeData;
class QSplitter;

namespace shell {
class CommandBar;
}

namespace podcastviews {

class CPlaylistReport;
class CPlaylistTaskPanel;

// The playlist dialogs: a new playlist's name and icon (newPlaylist) or a playlist's new icon,
// false when cancelled; the playlist the entries are copied to, 0 when none was chosen.
bool RunPlaylistIconDialog(QWidget* parent, bool newPlaylist, QString& title, int& icon);
int RunPlaylistCopyDialog(QWidget* parent, podcast::CPlaylistManager& manager, int focusedId);

class CViewSimplePlaylist : public shell::CCommandBarsView {
    Q_OBJECT

public:
    enum Command : int {
        ID_ADD_PLAYLIST = 33318,
        ID_SHOW_ALL = 34532,
        ID_PLAY_PLAYLIST = 33320,
        ID_SYNC = 33161,
        ID_FILTER_LABEL = 32882,
        ID_FILTER_BOX = 32883,
        ID_START_FILTER = 32884,
        ID_PLAY = 1423,
        ID_MOVE_UP = 1430,
        ID_MOVE_DOWN = 1431,
        ID_COPY_TO = 4288,
        ID_OPEN_DIRECTORY = 34500,
        ID_DELETE = 1429,
        ID_CLEAR_RATING = 4321,
        ID_DETAIL_DATE = 34533,
        ID_DETAIL_SOURCE = 34534,
        ID_DETAIL_DURATION = 34535,
        ID_DETAIL_DOWNLOAD_TIME = 34536,
        ID_DETAIL_RATING = 34537,
    };
    enum : int { ID_TOOLBAR = 34521, ID_FILTER_TOOLBAR = 34539, ID_REPORT_MENU = 34525, ID_COLUMN_MENU = 34538 };
    enum : int { kTopRowHeight = 180, kBottomRowHeight = 200 };

    // What the frame gives the pane.
    struct FrameLinks {
        platform::ReceiverHandle player;                                 // the player view
        std::function<void(const podcast::PodItemPtr&)> showItem;        // the browser pane
        std::function<void(const podcast::PodItemPtr&)> openWith;        // the frame's OpenItemWith
        std::function<void(int mediaKind)> frameItemChanged;             // WM_TREE_ITEM_CHANGED to the frame
        std::function<void(const podcast::PodItemPtr&, int)> frameShowItem; // WM_TREE_SHOW_ITEM to the frame
        std::function<void(const QString&)> trayText;                    // the tray's now-playing text
        std::function<void(const QString&)> openFolder;                  // a channel's download folder
    };

    // The dialogs of the pane (new playlist, change icon; the copy target); tests replace them.
    using PlaylistPrompt = std::function<bool(QWidget* parent, bool newPlaylist, QString& title, int& icon)>;
    using CopyTargetPrompt = std::function<int(QWidget* parent, podcast::CPlaylistManager& manager, int focusedId)>;
    static void SetPlaylistPrompt(PlaylistPrompt prompt);
    static void SetCopyTargetPrompt(CopyTargetPrompt prompt);

    explicit CViewSimplePlaylist(QWidget* parent = nullptr);
    ~CViewSimplePlaylist() override;

    void CreateCommandBars() override;
    void ReloadCommandBars() override;
    void SetFrameLinks(FrameLinks links) { m_links = std::move(links); }
    void SetPodcastManager(const podcast::PodManagerPtr& manager);
    void SetPlayer(std::shared_ptr<podcast::PlayerLink> player);
    // Connects Playlist.db, builds the tree with every playlist's entries and fills the panes;
    // false when the store could not be used (the pane stays empty).
    bool Initialize();
    void LoadCaptions();

    platform::ReceiverHandle handle() const;
    platform::MsgResult Handle(const platform::Message& msg);

    // Commands.
    void OnCommand(int id);
    // The device sync of the playlist the report shows: all its entries or the rated ones.
    void SyncSelectedPlaylist(const podcast::PlayChannelPtr& playlist);
    bool IsCommandEnabled(int id) const;
    QMenu* CreateReportMenu();
    QMenu* CreateColumnMenu();

    // The WM_PLAYLIST handlers.
    void OnAddPodItems(std::vector<podcast::PodItemPtr> items);
    void OnPlayItem(const podcast::PodItemPtr& item, int mode);
    void OnRedownloadItems(std::vector<podcast::PodItemPtr> items);
    void OnPlayerPlaying();
    void OnPlayerStopped();
    void OnBackgroundPaused();
    void OnBackgroundResumed();
    void OnSourceChanged(const std::vector<int>& itemIds);
    void ResetSplitter();
    void OnDragState(bool started);
    void OnItemRated(const podcast::PlayItemPtr& entry);
    // A row's episode rated from this pane (its stars, Clear Rating): stored, and shown in
    // every pane that shows the episode.
    void RateRow(int row, int rating);

    // 1 playable, -99 not supported, -100 file missing, 0 without an episode.
    int CheckPlayable(const podcast::PodItemPtr& item, bool asking);
    void FilterPlayable(std::vector<podcast::PodItemPtr> in, std::vector<podcast::PodItemPtr>& out);
    void PlaySelectedPlaylist();
    void MarkPlaying(const podcast::PodItemPtr& item, bool open);
    void ApplyFilterText(const QString& text);
    void DeleteSelectedEntries();

    // Drops: on the entry report before `row` (-1 the end), and the episodes of a drag from the
    // item report dropped onto a playlist of the task panel. Answer whether anything changed.
    bool DropOnReport(const QMimeData* data, int row, bool fromReport);
    bool DropEpisodes(const podcast::PlayChannelPtr& playlist, const std::vector<std::pair<int, int>>& ids);

    podcast::CPlaylistManager* PlaylistManager() const { return m_playlists.get(); }
    podcast::CPlaylistFilterManager* FilterManager() const { return m_filter.get(); }
    podcast::CPlaylistManager* CurrentManager() const { return m_current; }
    const std::shared_ptr<podcast::CPlaylistManager>& PlaylistManagerPtr() const { return m_playlists; }
    bool FilterMode() const { return m_filterMode; }
    CPlaylistTaskPanel* TaskPanel() const { return m_panel; }
    CPlaylistReport* Report() const { return m_report; }
    QSplitter* Splitter() const { return m_splitter; }
    QComboBox* FilterBox() const { return m_filterBox; }
    shell::CommandBar* ToolBar() const { return m_toolbar; }
    shell::CommandBar* FilterToolBar() const { return m_filterBar; }
    podcast::PodItemPtr PlayingEpisode() const { return m_playingEpisode; }
    bool SingleMode() const { return m_singleMode; }

private:
    struct PaneLink;
    void setFilterMode(bool on);
    void updateToolbar();
    void forgetPlaying();
    void copySelectedTo();
    podcast::PodItemPtr focusedEpisode() const;
    void showFocusedRow(int row);
    void treeItemChanged(const podcast::PodItemPtr& item);
    void insertAt(const podcast::PlayChannelPtr& playlist, std::vector<podcast::PodItemPtr> items, int row);
    bool moveRowsTo(const podcast::PlayChannelPtr& playlist, const std::vector<std::pair<int, int>>& ids, int row);
    podcast::PodItemPtr findEpisode(int channelId, int itemId) const;

    std::shared_ptr<podcast::CPlaylistManager> m_playlists;
    std::shared_ptr<podcast::CPlaylistFilterManager> m_filter;
    podcast::CPlaylistManager* m_current = nullptr;
    podcast::CPlaylistManager* m_playingManager = nullptr;
    std::shared_ptr<PaneLink> m_link;
    std::weak_ptr<podcast::CPodTreeManager> m_podcasts;
    QSplitter* m_splitter = nullptr;
    CPlaylistTaskPanel* m_panel = nullptr;
    CPlaylistReport* m_report = nullptr;
    shell::CommandBar* m_toolbar = nullptr;
    shell::CommandBar* m_filterBar = nullptr;
    QComboBox* m_filterBox = nullptr;
    FrameLinks m_links;
    bool m_filterMode = false;
    int m_detailCommand = ID_DETAIL_DURATION;
    podcast::PodItemPtr m_playingEpisode;
    podcast::PodItemPtr m_singleEpisode;
    bool m_singleMode = false;
    std::unique_ptr<platform::Receiver> m_receiver;
};

} // namespace podcastviews
