// The "Item List" pane of the Podcast workspace: the episodes of the folder or channel chosen
// in the podcast tree, one row each, with their download state kept current by a timer while
// the pane is shown, the star rating, and the commands on the selected episodes. Rows hold the
// episodes they show, so an episode that leaves the tree meanwhile is never used freed.
#pragma once

#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "ui/base_report_control.h"
#include "ui/command_bars_view.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTimer;

namespace shell {
class CommandBar;
}

namespace podcastviews {

// The media-type word of an episode's share query, from its enclosure type.
QString ShareMediaType(const QString& enclosureType);

class CViewPodcastReport;

enum ReportColumn : int {
    COL_STATUS = 0,
    COL_TITLE = 1,
    COL_DATE = 2,
    COL_SOURCE = 3,
    COL_DURATION = 4,
    COL_DOWNLOAD_TIME = 5,
    COL_RATING = 6,
    COLUMN_COUNT = 7,
};

// The clipboard format of dragged episode rows: the drag kind (1 episodes of the item report,
// 2 entries of the playlist report), a token of the program that made it, and (channel id,
// item id) pairs; never addresses.
inline constexpr const char* kReportDragFormat = "ZemtuReportDragDrop";
struct ReportDrag {
    int kind = 0;
    quint64 source = 0;
    std::vector<std::pair<int, int>> ids;
};
// This run of the program's token: a drop whose token differs came from another program.
quint64 ReportDragToken();
QByteArray EncodeReportDrag(const ReportDrag& drag);
// False for data that is not a drag of ours (or is cut short).
bool DecodeReportDrag(const QByteArray& data, ReportDrag& out);
QByteArray EncodeDraggedEpisodes(const std::vector<std::pair<int, int>>& ids, int kind = 1);
std::vector<std::pair<int, int>> DecodeDraggedEpisodes(const QByteArray& data);

// Whether a file or link may be handed to a player or the desktop: the enclosure type is
// audio, video or a picture, and so is the file's content type (when there is a file).
bool IsMediaEnclosure(const QString& enclosureType, const QString& localFile = QString());

// One row: the episode and the copies of what it shows.
class CPodcastRecord {
public:
    explicit CPodcastRecord(podcast::PodItemPtr item);

    // 0 nothing changed, 1 redraw, 2 re-sort (`sortColumn` of the report, -1 without one).
    int UpdateState(int sortColumn);
    void RefreshTimes();
    // The value a column sorts by.
    QVariant SortValue(int column) const;

    podcast::PodItemPtr item;
    bool read = false;
    qint64 lastUpdate = 0;
    qint64 duration = 0;
    qint64 downloadTime = 0;
    int status = 0; // the status icon: the download state
    int rating = 0;
    QString dateText;
    QString durationText;
    QString downloadText;
};

class PodcastReportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role : int { ItemStateRole = Qt::UserRole + 1, RatingRole };

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    void Append(std::vector<podcast::PodItemPtr> items);
    void Clear();
    // Rows whose episode (channel id, item id) is in the list; answers how many went.
    int Remove(int channelId, const std::vector<int>& itemIds);
    int RemoveItems(const std::vector<podcast::PodItemPtr>& items);
    void Resort();
    void RowsChanged();
    int IndexOf(const podcast::CPodItem* item) const;

    CPodcastRecord* Record(int row) const;
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_order; }
    std::vector<std::unique_ptr<CPodcastRecord>>& Rows() { return m_rows; }

private:
    std::vector<std::unique_ptr<CPodcastRecord>> m_rows;
    int m_sortColumn = COL_DATE;
    Qt::SortOrder m_order = Qt::DescendingOrder;
};

// Stars of the rating column: one filled star per point, empty ones up to five; a click on
// the n-th star rates n.
class CPodItemFavorite : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kStarSize = 14;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The rating of a click at x in a cell starting at `left`.
    static int RatingAt(int x, int left);

signals:
    void rated(int row, int rating);
};

class PodcastReportControl : public shell::BaseReportControl {
    Q_OBJECT

public:
    using shell::BaseReportControl::BaseReportControl;
    std::function<void(bool)> dragState;
    std::function<void()> deleteKey;
    QString emptyText;

protected:
    void startDrag(Qt::DropActions actions) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class CViewPodcastReport : public shell::CCommandBarsView {
    Q_OBJECT

public:
    enum Command : int {
        ID_PLAY_TOOL = 4137,
        ID_DOWNLOAD_TOOL = 4138,
        ID_STOP_DOWNLOAD = 4139,
        ID_DOWNLOAD = 4309,
        ID_ADD_TO_PLAYLIST_MENU = 4310,
        ID_PLAY = 1423,
        ID_ADD_TO_PLAYLIST = 33110,
        ID_OPEN_FILE_DIRECTORY = 34500,
        ID_BROWSE_ORIGINAL = 286,
        ID_SHARE = 9991,
        ID_DELETE = 33313,
        ID_DOWNLOAD_MANAGER = 34542,
    };
    enum : int { ID_TOOLBAR = 34513, kTimerId = 5002 };
    enum Message : std::uint32_t {
        WM_REPORT_SHOW_CHANNEL = 13312,
        WM_REPORT_ITEMS_ADDED = 13313,
        WM_REPORT_REFRESH = 13314,
        WM_REPORT_QUERY_TIMER = 13315,
        WM_REPORT_ADD_TO_PLAYLIST = 13316,
        WM_REPORT_ITEMS_REMOVED = 13317,
    };

    // What the frame gives the report.
    struct FrameLinks {
        std::function<void(const podcast::PodItemPtr&)> showItem;         // the browser pane; null resets it
        std::function<void(const podcast::PodItemPtr&, int kind)> reshow; // WM_TREE_SHOW_ITEM to the frame
        std::function<void(const podcast::PodItemPtr&)> openWith;         // the frame's OpenItemWith
        // The player view: the link in the player application, and (until the playlist pane
        // plays it) a downloaded episode in the embedded player. Empty without a player.
        std::function<void(const podcast::PodItemPtr&)> openExternal;
        std::function<void(const podcast::PodItemPtr&)> playNow;
        // The playlist pane: WM_PLAYLIST_ADD_PODITEMS and WM_PLAYLIST_DRAG_STATE. Empty
        // without a pane.
        std::function<void(std::vector<podcast::PodItemPtr>)> addToPlaylist;
        std::function<void(bool)> dragState;
        // The browser pane's share page for a recommend query; empty: Share is off.
        std::function<void(const QString&)> showSharePage;
    };

    explicit CViewPodcastReport(QWidget* parent = nullptr);
    ~CViewPodcastReport() override;

    void CreateCommandBars() override;
    void SetFrameLinks(FrameLinks links) { m_links = std::move(links); }
    void SetTreeManager(const podcast::PodManagerPtr& manager) { m_manager = manager; }
    void ReloadCaptions();

    // The report messages (UI thread).
    void OnShowChannel(int mode);
    // False (nothing added) while the query timer is stopped.
    bool OnItemsAdded(std::vector<podcast::PodItemPtr> items);
    void OnRefresh();
    void OnQueryTimer(bool on);
    // "Episodes Download Manager" over the running download manager.
    void OnDownloadManager();
    bool QueryTimerOn() const { return m_timerOn; }
    void OnItemsRemoved(int channelId, const std::vector<int>& itemIds);
    // One round of the state timer (also run by tests).
    void OnTimer();

    // Commands.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    void OnDownload();
    void OnStopDownload();
    void OnPlay();
    void OnOpenFileDirectory();
    void OnBrowseOriginalPage();
    void OnDelete();
    // The focused episode's share page: its media-type word, enclosure, title and description.
    void OnShare();
    // The selected downloaded episodes, in selection order, to the playlist pane.
    void OnAddToPlaylist();
    void OnRated(int row, int rating);
    // The context menu for the focused row (menu 506); the caller owns it.
    QMenu* CreateContextMenu();
    void UpdateToolbar();

    PodcastReportControl* Report() const { return m_report; }
    PodcastReportModel* Model() const { return m_model; }
    shell::CommandBar* ToolBar() const { return m_toolbar; }
    QTimer* StateTimer() const { return m_timer; }
    // Selected episodes, last selected first, and the focused one.
    std::vector<podcast::PodItemPtr> SelectedItems() const;
    podcast::PodItemPtr FocusedItem() const;
    void SelectRows(const QList<int>& rows);

    // "%Y/%m/%d %H:%M" of a time in local time; empty for 0.
    static QString FormatTime(qint64 seconds);
    static QIcon StateIcon(int state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyTimer();
    void showClicked(const QModelIndex& index);

    shell::CommandBar* m_toolbar = nullptr;
    PodcastReportControl* m_report = nullptr;
    PodcastReportModel* m_model = nullptr;
    CPodItemFavorite* m_stars = nullptr;
    QTimer* m_timer = nullptr;
    bool m_timerOn = true;   // the query timer (stopped while the tree pauses its work)
    bool m_firstPeriod = true;
    FrameLinks m_links;
    std::weak_ptr<podcast::CPodTreeManager> m_manager;
};

} // namespace podcastviews
