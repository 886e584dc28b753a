// The entry list in the lower half of the playlist pane: one row per entry of the shown
// playlist, in playing order. Rows hold the entry and its episode; a drag carries their
// (channel id, item id) pairs, a drop hands the data to the pane, which decides. A click on a
// column header makes the sorted order the playlist's order.
#pragma once

#include "podcast/playlists/playlist_manager.h"
#include "podcastviews/view_podcast_report.h"
#include "ui/base_report_control.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace podcastviews {

class PlaylistReportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Row {
        std::unique_ptr<CPodcastRecord> record;
        podcast::PlayItemPtr entry;
    };

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    void sort(int column, Qt::SortOrder order) override;

    void Append(const podcast::PlayItemPtr& entry, const podcast::PodItemPtr& item);
    void Clear();
    int IndexOfEntry(const podcast::CPlayItem* entry) const;
    const Row* At(int row) const;
    const std::vector<Row>& Rows() const { return m_rows; }
    void RowsChanged();
    // The entries in the order of the rows sorted by a column (the rows stay).
    std::vector<podcast::PlayItemPtr> SortedEntries(int column, Qt::SortOrder order) const;

    std::function<void(int column, Qt::SortOrder order)> sortRequested;

private:
    std::vector<Row> m_rows;
};

class CPlaylistReport : public shell::BaseReportControl {
    Q_OBJECT

public:
    enum : int { kControlId = 59664 };

    explicit CPlaylistReport(QWidget* parent = nullptr);

    void Initialize(podcast::CPlaylistManager* manager);
    void SetManager(podcast::CPlaylistManager* manager) { m_manager = manager; }
    podcast::CPlaylistManager* Manager() const { return m_manager; }
    PlaylistReportModel* Model() const { return m_model; }
    void LoadCaptions();

    // The report messages: 13312, 13313, 13314.
    void OnShowChannel(int code);
    void OnItemsAdded(const std::vector<podcast::ItemPtr>& entries);
    void OnRefresh(int firstNewRow);

    // Columns 2 to 6 for the "View details" commands 34533 to 34537; one of them shows.
    void ShowDetailColumn(int command);
    int VisibleDetailCommand() const;
    void RefreshRowStates();
    // The column sort goes (a drop position is then a playlist position).
    void ClearSort();
    // Header click: in filter mode the alert and nothing else; else the sorted order becomes
    // the playlist's (store, memory, player).
    void SortRows(int column, Qt::SortOrder order);
    std::vector<int> SelectedRows() const;

    // A drop: the data, the row before which it lands (-1 at the end), and whether the drag
    // came from this report. Answers whether it was taken.
    std::function<bool(const QMimeData*, int row, bool fromHere)> dropHandler;
    std::function<void(bool started)> dragState;
    std::function<void()> deleteKey;
    // A click on the n-th star of a row's Rating cell (the item report's stars).
    std::function<void(int row, int rating)> rated;
    QString emptyText;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int dropRow(const QPoint& pos) const;

    PlaylistReportModel* m_model = nullptr;
    podcast::CPlaylistManager* m_manager = nullptr;
};

// Puts the entries in this order: positions 0..n-1, the previous positions kept for the
// player's reorder, then the rows written.
void ApplyEntryOrder(podcast::CPlaylistManager& manager, const podcast::PlayChannelPtr& playlist,
                     const std::vector<podcast::PlayItemPtr>& order);

} // namespace podcastviews
