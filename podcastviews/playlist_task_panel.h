// The upper half of the playlist pane: one group of the Default folder's playlists, each a
// 32x32 icon with its title and a tooltip of its totals. A click shows a playlist's entries, a
// double click plays it, the context menu renames it in place, changes its icon, deletes it or
// copies it to the player's library; episodes and entries dragged onto a playlist are added.
#pragma once

#include "podcast/playlists/playlist_manager.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include <functional>

class QMenu;
class QMimeData;

namespace podcastviews {

class CPlaylistTaskPanel;

// The title editor over an item: at most 50 characters; Escape keeps the old title, Enter or
// leaving the box takes the new one.
class CPlaylistEditItem : public QLineEdit {
    Q_OBJECT

public:
    CPlaylistEditItem(CPlaylistTaskPanel* panel, QListWidgetItem* item);
    bool cancelled() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void finish();
    QPointer<CPlaylistTaskPanel> m_panel;
    int m_playlistId = 0;
    bool m_cancel = false;
    bool m_done = false;
};

class CPlaylistTaskPanel : public QListWidget {
    Q_OBJECT

public:
    enum Command : int {
        ID_PLAY = 1423,
        ID_RENAME = 33315,
        ID_CHANGE_ICON = 4289,
        ID_COPY_TO_LIBRARY = 1446,
        ID_DELETE = 1429,
    };
    enum : int { kMaxTitle = 50, kIconCount = 12 };

    explicit CPlaylistTaskPanel(QWidget* parent = nullptr);

    void Initialize(podcast::CPlaylistManager* manager);
    void SetManager(podcast::CPlaylistManager* manager) { m_manager = manager; }
    podcast::CPlaylistManager* Manager() const { return m_manager; }
    void Fill();
    QString GroupCaption() const;

    void AddPlaylistEntry(const podcast::PlayChannelPtr& playlist);
    void InsertPlaylistEntry(const podcast::PlayChannelPtr& playlist);
    void UpdatePlaylistEntry(const podcast::PlayChannelPtr& playlist);
    void AddPlaylist(const QString& title, const QString& description, int icon);
    void SelectPlaylist(const podcast::PlayChannelPtr& playlist, bool refresh);
    void SetPlaylistIcon(const podcast::PlayChannelPtr& playlist);
    void UpdatePlaylistTooltip(const podcast::PlayChannelPtr& playlist);
    void UpdateAllTooltips();

    QListWidgetItem* ItemOf(int playlistId) const;
    podcast::PlayChannelPtr PlaylistOf(const QListWidgetItem* item) const;
    podcast::PlayChannelPtr SelectedPlaylist() const;
    int SelectedPlaylistId() const { return m_selectedId; }

    // The context menu of a playlist (menu 34524); the caller owns it.
    QMenu* CreateContextMenu(const podcast::PlayChannelPtr& playlist);
    void OnCommand(int id, const podcast::PlayChannelPtr& playlist);
    void BeginRename(const podcast::PlayChannelPtr& playlist);
    CPlaylistEditItem* Editor() const { return m_editor; }
    void EndRename(int playlistId, const QString& text, bool cancelled);
    void DeletePlaylist(const podcast::PlayChannelPtr& playlist);

    // Drops onto a playlist: 1 (copy) when the point lies on a playlist and a drag of ours is
    // in flight outside filter mode.
    int OnDragOver(const QMimeData* data, const QPoint& point);
    void OnDrop(const QMimeData* data, const QPoint& point);

    bool passive = false;
    // What the pane does: double click and "Play" (9479), episodes dropped from the item report,
    // the icon prompt and the player library copy.
    std::function<void()> playSelected;
    std::function<void(const podcast::PlayChannelPtr&, const std::vector<std::pair<int, int>>&)> dropEpisodes;
    std::function<bool(QWidget*, QString&, int&)> changeIconPrompt;
    std::function<void(const podcast::PlayChannelPtr&)> copyToLibrary;

    static QIcon PlaylistIcon(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void onClicked(QListWidgetItem* item);
    bool dropAllowed(const QMimeData* data, QListWidgetItem* item) const;

    podcast::CPlaylistManager* m_manager = nullptr;
    podcast::NodePtr m_defaultFolder;
    int m_selectedId = 0;
    QPointer<CPlaylistEditItem> m_editor;
};

} // namespace podcastviews
