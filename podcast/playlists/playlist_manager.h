// The owner of the playlist tree: its store, the entries' order (written to Playlist.db and
// repeated in the player's own list), the binding of entries to episodes through the podcast
// tree, and the keyword filter (a second, in-memory tree of copies).
#pragma once

#include "podcast/playlists/play_nodes.h"
#include "podcast/playlists/playlist_db.h"
#include "podcast/tree/tree_manager.h"

#include <map>
#include <memory>
#include <vector>

namespace podcast {

class CPodTreeManager;

// The media player view (its WM_PLAYER messages) and the hidden player's library playlists.
class PlayerLink {
public:
    virtual ~PlayerLink() = default;
    virtual void ClearPlaylist() {}                                   // WM_PLAYER_CLEAR_PLAYLIST 10249
    virtual void AppendItem(const PodItemPtr& /*item*/) {}            // WM_PLAYER_APPEND_ITEM 10242
    virtual void Control(const PodItemPtr& /*item*/, int /*op*/) {}   // WM_PLAYER_CONTROL 10243
    virtual void MoveUp(int /*position*/) {}                          // WM_PLAYER_MOVE_UP 10245
    virtual void MoveDown(int /*position*/) {}                        // WM_PLAYER_MOVE_DOWN 10246
    virtual void Reorder(const std::map<int, int>& /*map*/) {}        // WM_PLAYER_REORDER 10247
    virtual void RemoveItem(int /*position*/) {}                      // WM_PLAYER_REMOVE_ITEM 10248
    // CViewMediaPlay::AppendItems: -1 appends at the end.
    virtual void AppendItems(const std::vector<PodItemPtr>& /*items*/, int /*position*/) {}
    // The hidden player: WM_MPL_CLEAR_LIBRARY_PLAYLIST 9991, WM_MPL_ADD_TO_LIBRARY_PLAYLIST 9985.
    virtual bool HasHiddenPlayer() const { return false; }
    virtual void ClearLibraryPlaylist(const QString& /*title*/) {}
    virtual void AddToLibraryPlaylist(const QString& /*title*/, const PodItemPtr& /*copy*/) {}
};

// The playlist pane's task panel and entry report, and the podcast frame.
class PlaylistPanes {
public:
    virtual ~PlaylistPanes() = default;
    virtual bool HasTaskPanel() const { return true; }
    virtual void SetPlaylistIcon(const PlayChannelPtr& /*playlist*/, bool /*playing*/) {}
    virtual void UpdatePlaylistTooltip(const PlayChannelPtr& /*playlist*/) {}
    virtual void UpdatePlaylistEntry(const PlayChannelPtr& /*playlist*/) {}
    virtual void ClearReportSort() {}
    // The entry report's selected rows, in order.
    virtual std::vector<int> SelectedReportRows() const { return {}; }
    virtual void ReportShowChannel(int /*code*/) {}                                            // 13312
    virtual void ReportItemsAdded(const PlayChannelPtr& /*playlist*/, const std::vector<ItemPtr>& /*items*/) {} // 13313
    virtual void ReportRefresh(int /*firstNewRow*/) {}                                         // 13314
    virtual void FrameNodeChanged() {}                                                         // 9216 (0, 1)
    virtual void TreeItemChanged(const PodItemPtr& /*item*/) {}                                // 9218
    virtual void AddReportSelectionToPlaylist() {}                                             // 13316
};

class CPlaylistManager : public CTreeManager {
public:
    CPlaylistManager();
    explicit CPlaylistManager(std::shared_ptr<CPlaylistDB> store);
    ~CPlaylistManager() override;

    std::shared_ptr<CPlaylistManager> playSelf()
    {
        return std::static_pointer_cast<CPlaylistManager>(shared_from_this());
    }

    // ---- links ----
    void SetPodcastManager(const std::shared_ptr<CPodTreeManager>& manager) { m_podcasts = manager; }
    void SetPlayer(std::shared_ptr<PlayerLink> player) { m_player = std::move(player); }
    void SetPanes(std::shared_ptr<PlaylistPanes> panes) { m_panes = std::move(panes); }
    std::shared_ptr<PlaylistPanes> GetPanes() const { return m_panes; }
    bool filterMode = false;
    bool active = true;
    int firstNewRow = 0;
    // What a drag in flight carries: episodes from the item report or entries from the entry
    // report; the dragged episodes are held, so a channel that goes meanwhile frees nothing
    // under the drop.
    enum DragKind : int { DRAG_NONE = 0, DRAG_PODITEMS = 1, DRAG_ENTRIES = 2 };
    int dragKind = DRAG_NONE;
    std::vector<PodItemPtr> draggedItems;

    // ---- tree ----
    NodePtr CreateRoot() override;
    NodePtr NewFolderNode(const QString& title) override;
    ChannelPtr NewChannelNode(const QString& title, const QString& link) override;
    bool SortAllTreeNode() override;
    bool RenameNode(const NodePtr& node, const QString& title) override;
    bool RemoveItem(const ItemPtr& item, int deleteFiles = FILES_AS_OPTION) override;
    PlayChannelPtr GetSelectedChannel() const;
    PlayChannelPtr GetPlayingPlaylist() const { return m_playing; }

    // ---- entries ----
    PlayChannelPtr NewPlaylist(const QString& title, const QString& description, int iconId);
    PlayItemPtr NewPlayItem(const PodItemPtr& item);
    void AddItems(std::vector<PodItemPtr> items, const PlayChannelPtr& playlist);
    void InsertItems(std::vector<PlayItemPtr> entries, const PlayChannelPtr& playlist);
    virtual void SavePlaylist(const NodePtr& node);
    void SaveEntries(std::vector<PlayItemPtr>& entries, const PlayChannelPtr& playlist);
    void SaveAllEntries(const PlayChannelPtr& playlist);
    // The entry's episode, bound first when needed; nullptr when it stays unbound.
    PodItemPtr NotifyTreeItemRefresh(const PlayItemPtr& entry);
    void NotifyTreeItemChanged(const PodItemPtr& item);
    void NotifyReportRefresh() override;
    void NotifyReportChannel(int mode) override;
    void NotifyItemsAdded(const ChannelPtr& channel) override;

    // ---- player ----
    void PlayPlaylist(const PlayChannelPtr& playlist);
    void ClearPlayingMark();
    void StopPlaylist(const PlayChannelPtr& playlist);
    void ExportToPlayerLibrary(const PlayChannelPtr& playlist);
    void AppendToPlayer(const std::vector<PodItemPtr>& items);
    void AppendToPlayingPlaylist(int position, const std::vector<PodItemPtr>& items);
    void MoveItemUp(int position);
    void MoveItemDown(int position);
    void RemoveFromPlayer(const PlayChannelPtr& playlist, const std::vector<int>& positions);
    void SyncPlayerOrder(const PlayChannelPtr& playlist);
    // Removes the entries of these (deleted) episodes from every playlist; answers how many
    // went from the selected playlist.
    int RemoveSourceItems(const std::vector<int>& itemIds);
    void RefreshPanes(const PlayChannelPtr& playlist);

    // ---- filter (on the filter manager) ----
    void ApplyFilter(const QString& keyword, CPlaylistManager& playlists);

protected:
    std::weak_ptr<CPodTreeManager> m_podcasts;
    std::shared_ptr<PlayerLink> m_player;
    std::shared_ptr<PlaylistPanes> m_panes;
    PlayChannelPtr m_playing;
    NodePtr m_defaultFolder; // the filter tree's
};

class CPlaylistFilterManager : public CPlaylistManager {
public:
    CPlaylistFilterManager();
    NodePtr CreateRoot() override;
    void SavePlaylist(const NodePtr& node) override;
    NodePtr GetDefaultFolder() const { return m_defaultFolder; }
};

} // namespace podcast
