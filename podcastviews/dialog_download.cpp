/*
 * Shows the active downloads in a sortable table, refreshes it once a second and lets the user
 * change the limits or start, stop and delete downloads. The download thread is reached through
 * SendAction, and its answers are kept in m_rows, whose index equals the row of the source model.
 * The view sits on a sorting proxy, so view positions must be mapped back to source rows before
 * they index m_rows. FillList builds both lists, Refresh updates existing rows in place, and
 * OnDelete removes from both together. Limit changes stay in the input fields until OnApply stores
 * them and passes them to the download thread.
 */
#include "podcastviews/dialog_download.h"

#include "core/config_data_manager.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/http.h"
#include "podcast/download/download_thread.h"
#include "podcast/podcasts/pod_nodes.h"
#include "ui/base_report_control.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>

namespace podcastviews {

using podcast::DownloadFile;

namespace {

// Kept apart from SortRole, so the first column can carry the file id and still sort by title.
constexpr int kFileIdRole = Qt::UserRole + 0x521;

// The text doubles as the sort value, which suits the title columns; setRow replaces it with a
// number in the others.
QStandardItem* textItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(text, CDialogDownload::SortRole);
    return item;
}

} // namespace

QString CDialogDownload::StateText(int state)
{
    switch (state) {
    case 0:
    case 2: return LoadText(5039);
    case 1: return LoadText(33125);
    case 3: return LoadText(32517);
    case 4: return LoadText(4165);
    case 5: return LoadText(6001);
    default: return QString();
    }
}

// Only a failed file with a failure code of 0 or more gets a cause; other rows show the plain
// state text. The detail's meaning depends on the code: a system error number for a failed write,
// an HTTP status or a connection error in the default branch.
QString CDialogDownload::RowStateText(const DownloadFile& f)
{
    namespace http = platform::http;
    if (f.state != podcast::DL_FAILED || f.failureCode < 0)
        return StateText(f.state);
    const int detail = f.failureDetail;
    QString cause;
    switch (f.failureCode) {
    case podcast::DR_WRITE_FAILED:
        // A used-up disk quota is reported like a full disk. A detail of 0 becomes EIO, because
        // strerror(0) would describe success.
        cause = detail == ENOSPC || detail == EDQUOT ? LoadText(30972)
                                                     : LoadText(31019).arg(QString::fromLocal8Bit(std::strerror(detail ? detail : EIO)));
        break;
    case podcast::DR_NO_NETWORK: cause = LoadText(31022); break;
    case podcast::DR_NO_RESUME: cause = LoadText(31023); break;
    case podcast::DR_TOO_BIG: cause = LoadText(31024); break;
    case podcast::DR_SHORT: cause = LoadText(31025); break;
    case podcast::DR_UNSUPPORTED: cause = LoadText(31026); break;
    default:
        // An answer with a status, or a transfer that broke off.
        if (detail >= 100 && detail < 600)
            cause = LoadText(31020).arg(detail);
        else if (detail == http::ERROR_INTERNET_TIMEOUT)
            cause = LoadText(31027);
        else if (detail == http::ERROR_INTERNET_CANNOT_CONNECT || detail == http::ERROR_INTERNET_NAME_NOT_RESOLVED)
            cause = LoadText(31028);
        else
            cause = LoadText(31021);
        break;
    }
    return LoadText(31018).arg(cause);
}

// Accepts "0" or a whole number from 30 to 100000 in its plain form. Converting back and comparing
// rejects other spellings of a number: "0300" parses as 300, which prints as "300" and so does not
// match. "29" fails on the range.
bool CDialogDownload::IsBandwidthTextValid(const QString& text)
{
    if (text == QLatin1String("0"))
        return true;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 30 && value <= 100000 && QString::number(value) == text;
}

CDialogDownload::CDialogDownload(podcast::PodManagerPtr manager, std::shared_ptr<podcast::CDManagerThread> downloads,
                                 std::function<void(bool)> reportTimer, QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager)), m_downloads(std::move(downloads)),
      m_reportTimer(std::move(reportTimer))
{
    setObjectName(QStringLiteral("CDialogDownload"));
    setWindowTitle(LoadText(33120));
    setSizeGripEnabled(true);

    // The report: six columns, each sorted by its value.
    m_model = new QStandardItemModel(0, COL_COUNT, this);
    const int captions[COL_COUNT] = {1301, 4177, 33135, 33143, 32516, 4151};
    for (int c = 0; c < COL_COUNT; ++c)
        m_model->setHorizontalHeaderItem(c, new QStandardItem(LoadText(captions[c])));
    // Sorting by SortRole compares numbers as numbers: as text, "1000" would come before "300".
    // With the dynamic filter on, rows move by themselves when setRow changes a value.
    m_sort = new QSortFilterProxyModel(this);
    m_sort->setSourceModel(m_model);
    m_sort->setSortRole(SortRole);
    m_sort->setDynamicSortFilter(true);
    m_report = new shell::BaseReportControl(this);
    m_report->setObjectName(QStringLiteral("1084"));
    m_report->setModel(m_sort);
    m_report->setRootIsDecorated(false);
    m_report->setSortingEnabled(true);
    m_report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_report->setContextMenuPolicy(Qt::DefaultContextMenu);
    // These are minimum widths; a column grows when its translated caption needs more room.
    const int widths[COL_COUNT] = {150, 80, 50, 50, 30, 30};
    for (int c = 0; c < COL_COUNT; ++c)
        m_report->header()->resizeSection(c, std::max(widths[c], m_report->header()->sectionSizeHint(c)));
    // Two filters are needed because painting and context menu events arrive at the viewport,
    // while key presses go to the view itself.
    m_report->viewport()->installEventFilter(this);
    m_report->installEventFilter(this);
    m_report->setMinimumSize(560, 220);

    // Setup.
    auto* setup = new QGroupBox(LoadText(32510), this);
    setup->setObjectName(QStringLiteral("1124"));
    m_current = new QLineEdit(setup);
    m_current->setObjectName(QStringLiteral("1125"));
    m_current->setReadOnly(true);
    m_bandwidth = new QComboBox(setup);
    m_bandwidth->setObjectName(QStringLiteral("1126"));
    m_bandwidth->setEditable(true);
    for (const char* v : {"100", "200", "300", "400", "500", "750", "1000"})
        m_bandwidth->addItem(QLatin1String(v));
    // Six characters are enough for the largest accepted value, 100000.
    m_bandwidth->lineEdit()->setMaxLength(6);
    m_connections = new QComboBox(setup);
    m_connections->setObjectName(QStringLiteral("1128"));
    for (int i = 1; i <= 5; ++i)
        m_connections->addItem(QString::number(i));
    auto* restore = new QPushButton(LoadText(4313), setup);
    restore->setObjectName(QStringLiteral("1132"));
    m_apply = new QPushButton(LoadText(3003), setup);
    m_apply->setObjectName(QStringLiteral("1127"));
    auto* grid = new QGridLayout(setup);
    grid->addWidget(new QLabel(LoadText(32511), setup), 0, 0);
    grid->addWidget(m_current, 0, 1);
    grid->addWidget(new QLabel(LoadText(32512), setup), 1, 0);
    grid->addWidget(m_bandwidth, 1, 1);
    grid->addWidget(new QLabel(LoadText(32513), setup), 2, 0);
    grid->addWidget(m_connections, 2, 1);
    grid->addWidget(restore, 0, 2);
    grid->addWidget(m_apply, 2, 2);

    auto* startAll = new QPushButton(LoadText(32514), this);
    startAll->setObjectName(QStringLiteral("1130"));
    auto* stopAll = new QPushButton(LoadText(32515), this);
    stopAll->setObjectName(QStringLiteral("1131"));
    auto* exit = new QPushButton(LoadText(3006), this);
    exit->setDefault(true);
    // In a QDialog an auto-default button takes over the Enter key when it gets the focus; turning
    // this off leaves Enter to the exit button.
    for (QPushButton* b : {restore, m_apply, startAll, stopAll})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startAll);
    buttons->addWidget(stopAll);
    buttons->addStretch(1);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_report, 1);
    layout->addWidget(setup);
    layout->addLayout(buttons);

    // Start: the stored values, Apply off until something changes.
    const auto& p = core::settings().podcast;
    m_bandwidth->setEditText(QString::number(int(p.MAXBW)));
    // The stored value is limited to 1 to 5 and then turned into an index: 3 selects index 2,
    // while 9 becomes 5 and selects index 4.
    m_connections->setCurrentIndex(std::clamp(int(p.MAXQUEUE), 1, 5) - 1);
    // The change signals are connected after the stored values are set, so filling the fields does
    // not switch Apply on.
    m_apply->setEnabled(false);
    connect(m_bandwidth, &QComboBox::editTextChanged, this, [this] { m_apply->setEnabled(true); });
    connect(m_bandwidth, &QComboBox::currentIndexChanged, this, [this] { m_apply->setEnabled(true); });
    connect(m_connections, &QComboBox::currentIndexChanged, this, [this] { m_apply->setEnabled(true); });
    connect(restore, &QPushButton::clicked, this, &CDialogDownload::OnRestoreDefaults);
    connect(m_apply, &QPushButton::clicked, this, &CDialogDownload::OnApply);
    connect(startAll, &QPushButton::clicked, this, &CDialogDownload::OnStartAll);
    connect(stopAll, &QPushButton::clicked, this, &CDialogDownload::OnStopAll);
    // m_timer is created further down; the lambda reads the member only when clicked, by which
    // time it exists.
    connect(exit, &QPushButton::clicked, this, [this] {
        m_timer->stop();
        accept();
    });

    // The table is filled before the timer starts, so the first tick finds rows to update.
    FillList();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QString::number(kTimerId));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CDialogDownload::Refresh);
    m_timer->start();
}

CDialogDownload::~CDialogDownload() = default;

int CDialogDownload::RowCount() const
{
    return int(m_rows.size());
}

int CDialogDownload::RowOf(int fileId) const
{
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].file.file_id == fileId)
            return int(r);
    return -1;
}

// An out-of-range row, such as the -1 from RowOf, gives a default-constructed record instead of an
// invalid access.
DownloadFile CDialogDownload::FileOfRow(int row) const
{
    return row >= 0 && row < RowCount() ? m_rows[std::size_t(row)].file : DownloadFile();
}

// Rebuilds the table from scratch and leaves it empty when there is no download thread. A file is
// listed only if it has a positive id and an owner that the manager can find with a download state
// of 4 or more.
void CDialogDownload::FillList()
{
    m_model->removeRows(0, m_model->rowCount());
    m_rows.clear();
    if (!m_downloads)
        return;
    std::vector<DownloadFile> files;
    m_downloads->SendAction(podcast::WM_DM_GET_ACTIVE_FILES, files);
    for (const DownloadFile& f : files) {
        if (f.file_id <= 0 || !f.HasOwner() || !m_manager)
            continue;
        podcast::PodItemPtr owner = m_manager->FindPodItem(f.ownerChannelId, f.ownerItemId);
        if (!owner || owner->GetDownloadState() < 4)
            continue;
        const int row = m_model->rowCount();
        QList<QStandardItem*> items;
        items << textItem(owner->title) << textItem(f.file_title);
        for (int c = COL_FILE_SIZE; c < COL_COUNT; ++c)
            items << textItem(QString());
        items[0]->setData(f.file_id, kFileIdRole);
        m_model->appendRow(items);
        // The model row and this entry are added as a pair, so both lists keep the same index.
        // setRow reads both, so it has to come last.
        m_rows.push_back({f, owner});
        setRow(row);
        // The state's text waits for the first refresh; the rate starts at 0.
        m_model->item(row, COL_STATUS)->setText(QString());
    }
}

// Writes text for display and a separate value for sorting. The row must already exist in both
// m_rows and the model.
void CDialogDownload::setRow(int row)
{
    const DownloadFile& f = m_rows[std::size_t(row)].file;
    const auto set = [&](int column, const QString& text, const QVariant& value) {
        QStandardItem* item = m_model->item(row, column);
        item->setText(text);
        item->setData(value, SortRole);
    };
    set(COL_FILE_SIZE, core::FormatBytesAsMegabytes(f.file_length, 2) + QStringLiteral("MB"),
        QVariant::fromValue<qulonglong>(f.file_length));
    set(COL_STATUS, RowStateText(f), f.state);
    const int percent = f.GetPercent(1);
    set(COL_PERCENT, QString::number(percent), percent);
    // averageRate counts units of 1024 bytes, so 2.5 becomes 2560 bytes. A file that is not
    // downloading shows 0, whatever rate its record still holds.
    const qulonglong rate = f.state == podcast::DL_DOWNLOADING ? qulonglong(double(f.averageRate) * 1024.0) : 0;
    set(COL_BANDWIDTH, core::FormatBytesAsKilobytes(rate, 2), QVariant::fromValue(rate));
}

// Updates known rows only; it neither adds nor removes any. It does nothing while OnDelete is at
// work, when m_rows and the model can briefly differ in length.
void CDialogDownload::Refresh()
{
    if (m_deleting || !m_downloads)
        return;
    double sum = 0;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        // The request works on a copy, so a negative answer leaves the stored record untouched;
        // such a row adds nothing to the total either.
        DownloadFile copy = m_rows[r].file;
        // 1. A manager that is not running leaves the row as it is.
        if (m_downloads->SendAction(podcast::WM_DM_GET_FILE, copy) < 0)
            continue;
        m_rows[r].file = copy;
        // 3.
        if (copy.state == podcast::DL_DOWNLOADING)
            sum += copy.averageRate;
        // 2, 4.
        setRow(int(r));
    }
    // The proxy re-sorts by the new values and keeps the selection with its rows.
    m_rate = sum;
    // Rates of 120.5 and 79.5 add up to 200, which is passed on as 204800 bytes.
    m_current->setText(core::FormatBytesAsKilobytes(std::uint64_t(sum * 1024.0), 2));
}

void CDialogDownload::OnApply()
{
    auto& p = core::settings().podcast;
    // 1.
    const QString text = m_bandwidth->currentText();
    // Text that fails the check is replaced by the stored limit, so the conversion that follows
    // gets the old value back instead of a bad one.
    if (!IsBandwidthTextValid(text))
        m_bandwidth->setEditText(QString::number(int(p.MAXBW)));
    // 2.
    p.MAXBW = m_bandwidth->currentText().toInt();
    p.MAXQUEUE = m_connections->currentText().toInt();
    // 3.
    if (auto* config = core::GetConfigDataManager())
        config->SaveAll();
    // 4.
    if (m_downloads) {
        podcast::DownloadLimits limits;
        limits.connections = p.MAXQUEUE;
        limits.reserved = 0.0f;
        limits.totalRate = float(int(p.MAXBW));
        m_downloads->SendAction(podcast::WM_DM_SET_LIMITS, limits);
    }
    // 5.
    m_apply->setEnabled(false);
}

// Changes only the input fields; nothing is stored until OnApply. Index 2 is the entry "3".
void CDialogDownload::OnRestoreDefaults()
{
    m_bandwidth->setEditText(QStringLiteral("300"));
    m_connections->setCurrentIndex(2);
    // Set directly because no change signal fires when the fields already hold the defaults.
    m_apply->setEnabled(true);
}

// The rows are not touched here; the next Refresh picks up the new states.
void CDialogDownload::OnStartAll()
{
    if (m_downloads)
        m_downloads->SendAction(podcast::WM_DM_START_ALL);
}

void CDialogDownload::OnStopAll()
{
    if (m_downloads)
        m_downloads->SendAction(podcast::WM_DM_STOP_ALL);
}

// Returns source model rows, which can index m_rows directly. The ascending order matters to
// OnDelete, which walks the list backwards.
std::vector<int> CDialogDownload::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_report->selectionModel()->selectedRows())
        rows.push_back(m_sort->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Gives the row with the keyboard focus, which need not be the whole selection, or -1 if there is
// none.
int CDialogDownload::focusedRow() const
{
    const QModelIndex current = m_report->currentIndex();
    return current.isValid() ? m_sort->mapToSource(current).row() : -1;
}

// Works on the whole selection through each row's owner and skips rows without one.
void CDialogDownload::OnDownloadEpisode()
{
    for (int r : selectedRows())
        if (const auto& owner = m_rows[std::size_t(r)].owner)
            owner->ResumeDownload();
}

void CDialogDownload::OnStopDownload()
{
    for (int r : selectedRows())
        if (const auto& owner = m_rows[std::size_t(r)].owner)
            owner->StopDownload();
}

// Removes unfinished downloads only; rows whose owner has reached the downloaded state stay.
// Nothing happens without a selection or the timer callback, since that callback is switched off
// before the work and on again after it.
void CDialogDownload::OnDelete()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty() || !m_reportTimer)
        return;
    m_reportTimer(false);
    m_deleting = true;
    // Goes from the highest row down, so that removing one does not shift those still to come:
    // with rows 1 and 3 selected, taking out 3 first leaves 1 in its place.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int r = *it;
        // A copy of the pointer, not a reference, because the erase below destroys the row's own
        // while the owner is still needed.
        const podcast::PodItemPtr owner = m_rows[std::size_t(r)].owner;
        if (!owner || owner->GetDownloadState() >= podcast::POD_STATE_DOWNLOADED)
            continue;
        m_model->removeRow(r);
        m_rows.erase(m_rows.begin() + r);
        owner->DropDownload(1);
        // The reset precedes the save, so the stored item carries the cleared download data.
        owner->ResetDownloadInfo(true);
        if (m_manager)
            m_manager->SaveTreeItem(owner);
    }
    m_deleting = false;
    m_reportTimer(true);
}

// The caller takes ownership of the menu and must accept null, which is returned when no row with
// an owner has the focus. That row's state decides which actions are enabled, while the actions
// themselves apply to the selection.
QMenu* CDialogDownload::CreateContextMenu()
{
    const int row = focusedRow();
    if (row < 0 || row >= RowCount() || !m_rows[std::size_t(row)].owner)
        return nullptr;
    const int s = m_rows[std::size_t(row)].owner->GetDownloadState();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu554"));
    const auto add = [&](int text, int id, void (CDialogDownload::*slot)()) {
        QAction* a = menu->addAction(LoadText(text));
        a->setData(id);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction* download = add(32020, ID_DOWNLOAD_EPISODE, &CDialogDownload::OnDownloadEpisode);
    QAction* stop = add(4141, ID_STOP_DOWNLOAD, &CDialogDownload::OnStopDownload);
    menu->addSeparator();
    QAction* remove = add(3011, ID_DELETE, &CDialogDownload::OnDelete);
    // Below the queued state Download and Delete are enabled; from it upward, Stop and Delete. The
    // downloaded state then switches off all three.
    if (s < podcast::POD_STATE_QUEUED)
        stop->setEnabled(false);
    else
        download->setEnabled(false);
    if (s == podcast::POD_STATE_DOWNLOADED) {
        download->setEnabled(false);
        stop->setEnabled(false);
        remove->setEnabled(false);
    }
    return menu;
}

// Returning true ends the event here; whatever is not handled goes on to QDialog.
bool CDialogDownload::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_report->viewport()) {
        // Draws the empty-list text in place of the view's own painting. A widget may be painted
        // only during its paint event, hence the filter.
        if (event->type() == QEvent::Paint && m_model->rowCount() == 0) {
            QPainter painter(m_report->viewport());
            painter.drawText(m_report->viewport()->rect().adjusted(0, 16, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                             LoadText(32509));
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // Only over a row.
            if (!m_report->indexAt(e->pos()).isValid())
                return true;
            // exec returns only after the menu has closed, so the pointer can delete it at the end
            // of this block.
            std::unique_ptr<QMenu> menu(CreateContextMenu());
            if (menu)
                menu->exec(e->globalPos());
            return true;
        }
    } else if (watched == m_report && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            OnDelete();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace podcastviews
