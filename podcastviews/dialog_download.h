// "Episodes Download Manager": the episodes being downloaded, waiting, stopped or failed, with
// size, state, progress and rate refreshed every second; the bandwidth limit and the number of
// connections, applied to the download manager and stored; Start All, Stop All, and a menu to
// download, stop or delete single episodes. It reaches the manager only through SendAction.
#pragma once

#include "podcast/download/dmanager_thread.h"
#include "podcast/podcasts/pod_tree_manager.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTimer;

namespace shell {
class BaseReportControl;
}

namespace podcastviews {

class CDialogDownload : public QDialog {
    Q_OBJECT

public:
    enum Column : int { COL_TITLE, COL_FILE_NAME, COL_FILE_SIZE, COL_STATUS, COL_PERCENT, COL_BANDWIDTH, COL_COUNT };
    enum Command : int { ID_DOWNLOAD_EPISODE = 4309, ID_STOP_DOWNLOAD = 4139, ID_DELETE = 33313 };
    static constexpr int kTimerId = 5002;
    // The value a column sorts by (bytes, percent, bytes per second).
    static constexpr int SortRole = Qt::UserRole + 0x520;

    // `reportTimer`: the podcast frame's item report timer (off around a delete); empty when the
    // frame does not exist, and then Delete does nothing.
    CDialogDownload(podcast::PodManagerPtr manager, std::shared_ptr<podcast::CDManagerThread> downloads,
                    std::function<void(bool on)> reportTimer, QWidget* parent = nullptr);
    ~CDialogDownload() override;

    void FillList();
    void Refresh();
    void OnApply();
    void OnRestoreDefaults();
    void OnStartAll();
    void OnStopAll();
    void OnDownloadEpisode();
    void OnStopDownload();
    void OnDelete();
    // The menu of the focused row; null when it is no download row with an owner item.
    QMenu* CreateContextMenu();

    // The bandwidth text rule: "0", or a whole number from 30 to 100000 written plainly.
    static bool IsBandwidthTextValid(const QString& text);
    static QString StateText(int state);
    // The status column of a row: the state's text, and for a failed download why it failed.
    static QString RowStateText(const podcast::DownloadFile& file);

    shell::BaseReportControl* Report() const { return m_report; }
    QStandardItemModel* Model() const { return m_model; }
    QSortFilterProxyModel* SortModel() const { return m_sort; }
    QComboBox* BandwidthCombo() const { return m_bandwidth; }
    QComboBox* ConnectionsCombo() const { return m_connections; }
    QLineEdit* CurrentRateEdit() const { return m_current; }
    QPushButton* ApplyButton() const { return m_apply; }
    QTimer* Timer() const { return m_timer; }
    int RowCount() const;
    // The row (model order) of a download, -1 when absent.
    int RowOf(int fileId) const;
    podcast::DownloadFile FileOfRow(int row) const;
    double SummedRate() const { return m_rate; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        podcast::DownloadFile file;
        podcast::PodItemPtr owner;
    };
    void setRow(int row);
    std::vector<int> selectedRows() const; // model rows
    int focusedRow() const;

    podcast::PodManagerPtr m_manager;
    std::shared_ptr<podcast::CDManagerThread> m_downloads;
    std::function<void(bool)> m_reportTimer;
    std::vector<Row> m_rows; // in model order
    double m_rate = 0;
    bool m_deleting = false;

    shell::BaseReportControl* m_report = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_sort = nullptr;
    QLineEdit* m_current = nullptr;
    QComboBox* m_bandwidth = nullptr;
    QComboBox* m_connections = nullptr;
    QPushButton* m_apply = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace podcastviews
