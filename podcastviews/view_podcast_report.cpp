/*
 * Shows episodes as a sortable report with state icons and rating stars, and runs the toolbar,
 * menu and key commands on them. Each row is a record that keeps a copy of the episode's state and
 * its formatted texts; OnTimer compares the copies with the episodes and sorts or repaints when a
 * state changed. Commands from toolbar and menu pass OnCommand, and most act on SelectedItems,
 * which gives the last selected first. Downloads, deletes and saves go to the manager, which is
 * held weakly; showing, playing and sharing go out through the callbacks in m_links. The controls
 * exist only after CreateCommandBars.
 */
#include "podcastviews/view_podcast_report.h"

#include "podcastviews/dialog_download.h"
#include "podcastviews/podcast_dialogs.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "newsviews/podcast_page.h"
#include "platform/desktop.h"
#include "ui/command_bars.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QIODevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace podcastviews {

namespace {
// How long, in milliseconds, OnDelete waits for a running command before it hands over its own.
constexpr int kBusyWaitMs = 3000;
}


using podcast::PodItemPtr;

// ---- drag data and media checks ----

namespace {
constexpr quint32 kDragMagic = 0x5A524444; // "ZRDD"
// DecodeReportDrag takes this version only, so a change of the layout needs a new number here.
constexpr qint32 kDragVersion = 1;
} // namespace

// The token is drawn at the first call and stays the same for the life of the process, so
// comparing a drag's source with it tells whether the drag began in this process. Zero is drawn
// again, so the token is never 0.
quint64 ReportDragToken()
{
    static const quint64 token = [] {
        quint64 t = 0;
        while (t == 0)
            t = QRandomGenerator::system()->generate64();
        return t;
    }();
    return token;
}

// The layout is magic, version, kind, source and count, then a channel id and an item id for each
// episode. The fixed part takes 24 bytes and each pair 8, so three episodes make 48 bytes.
// DecodeReportDrag reads the same order and widths; change both together.
QByteArray EncodeReportDrag(const ReportDrag& drag)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << kDragMagic << kDragVersion << qint32(drag.kind) << drag.source << qint32(drag.ids.size());
    for (const auto& [channel, item] : drag.ids)
        out << qint32(channel) << qint32(item);
    return data;
}

bool DecodeReportDrag(const QByteArray& data, ReportDrag& out)
{
    // The result is emptied first and filled only at the end from a local one, so data that breaks
    // off in the middle never leaves a half-read drag behind.
    out = ReportDrag();
    QDataStream in(data);
    quint32 magic = 0;
    qint32 version = 0, kind = 0, count = 0;
    quint64 source = 0;
    in >> magic >> version >> kind >> source >> count;
    if (in.status() != QDataStream::Ok || magic != kDragMagic || version != kDragVersion)
        return false;
    // A count beyond what the data can hold is a broken drag, not a reason to allocate.
    if (count < 0 || qint64(count) * 8 > data.size() || (kind != 1 && kind != 2))
        return false;
    ReportDrag drag;
    drag.kind = kind;
    drag.source = source;
    for (qint32 i = 0; i < count; ++i) {
        qint32 channel = 0, item = 0;
        in >> channel >> item;
        if (in.status() != QDataStream::Ok)
            return false;
        drag.ids.emplace_back(channel, item);
    }
    out = std::move(drag);
    return true;
}

QByteArray EncodeDraggedEpisodes(const std::vector<std::pair<int, int>>& ids, int kind)
{
    return EncodeReportDrag({kind, ReportDragToken(), ids});
}

// An empty answer stands both for data that could not be read and for a drag without episodes.
std::vector<std::pair<int, int>> DecodeDraggedEpisodes(const QByteArray& data)
{
    ReportDrag drag;
    return DecodeReportDrag(data, drag) ? drag.ids : std::vector<std::pair<int, int>>();
}

namespace {

bool isMediaType(const QString& type)
{
    // Only the part before the slash counts, without blanks or case, so " Audio/MPEG" passes, and
    // so does a bare "video" without a slash.
    const QString major = type.section(QLatin1Char('/'), 0, 0).trimmed().toLower();
    return major == QLatin1String("audio") || major == QLatin1String("video") || major == QLatin1String("image");
}

} // namespace

// Two tests: the type that the feed declares and, when a file is given, the type found from the
// file itself. Both must be media, so a file declared as audio/mpeg that turns out to be something
// else is refused. Without a file the declared type decides alone.
bool IsMediaEnclosure(const QString& enclosureType, const QString& localFile)
{
    if (!isMediaType(enclosureType))
        return false;
    if (localFile.isEmpty())
        return true;
    const QMimeType content = QMimeDatabase().mimeTypeForFile(localFile, QMimeDatabase::MatchDefault);
    if (isMediaType(content.name()))
        return true;
    // A type that is not named as media may still derive from a media type, so its ancestors are
    // looked at as well.
    for (const QString& parent : content.allAncestors())
        if (isMediaType(parent))
            return true;
    return false;
}

// ---- rows ----

QString CViewPodcastReport::FormatTime(qint64 seconds)
{
    // Zero means that no time is known; without this test it would show as a day in 1970.
    if (seconds == 0)
        return QString();
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
}

// The episode must not be null, as it is read at once. The date and duration texts are formatted
// here and kept, so that painting a row need not format them again. The last call fills in the
// state; -1 stands for no sort column.
CPodcastRecord::CPodcastRecord(PodItemPtr episode) : item(std::move(episode))
{
    read = item->read.load();
    lastUpdate = item->lastUpdateTime;
    duration = item->duration.load();
    downloadTime = item->downloadTime.load();
    rating = item->favourite;
    dateText = CViewPodcastReport::FormatTime(lastUpdate);
    durationText = duration > 0 ? newsviews::FormatPodcastDuration(duration) : QString();
    downloadText = CViewPodcastReport::FormatTime(downloadTime);
    UpdateState(-1);
}

// The texts are built again only when the number behind them changed, which matters because the
// timer comes through here for each downloaded row.
void CPodcastRecord::RefreshTimes()
{
    if (item->downloadTime.load() != downloadTime) {
        downloadTime = item->downloadTime.load();
        downloadText = CViewPodcastReport::FormatTime(downloadTime);
    }
    if (item->duration.load() != duration) {
        duration = item->duration.load();
        durationText = duration > 0 ? newsviews::FormatPodcastDuration(duration) : QString();
    }
}

// Takes over the episode's present state and tells what the model has to do: 0 when the state is
// the same, 1 to repaint, 2 when the order may be wrong too. A download that finishes gives 2
// while the report is sorted by state, download time or duration, and 1 while it is sorted by
// title.
int CPodcastRecord::UpdateState(int sortColumn)
{
    const int old = status;
    const int s = item->GetDownloadState();
    if (s == podcast::POD_STATE_DOWNLOADED || s != old)
        RefreshTimes();
    read = item->read.load();
    if (s == old)
        return 0;
    status = s;
    if (sortColumn < 0)
        return 1;
    // The times are read again when an episode becomes downloaded, so a sort by download time or
    // duration can change with that state as well.
    if (sortColumn == COL_STATUS
        || (s == podcast::POD_STATE_DOWNLOADED && (sortColumn == COL_DOWNLOAD_TIME || sortColumn == COL_DURATION)))
        return 2;
    return 1;
}

// Gives the raw numbers and not the shown texts, so times and durations sort by size. Titles are
// compared in lower case, and an episode whose channel is gone sorts as an empty name.
QVariant CPodcastRecord::SortValue(int column) const
{
    switch (column) {
    case COL_STATUS: return status;
    case COL_TITLE: return item->title.toLower();
    case COL_DATE: return lastUpdate;
    case COL_SOURCE: {
        const auto channel = item->GetChannel();
        return channel ? channel->GetTitle().toLower() : QString();
    }
    case COL_DURATION: return duration;
    case COL_DOWNLOAD_TIME: return downloadTime;
    case COL_RATING: return item->favourite; // a rating set in the playlist pane counts too
    default: return {};
    }
}

// ---- model ----

int PodcastReportModel::rowCount(const QModelIndex& parent) const
{
    // The report is a flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PodcastReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

// Null for a row out of range, including the -1 of an invalid index, which lets callers pass an
// index's row unchecked. The model keeps ownership; the pointer ends when the row is removed.
CPodcastRecord* PodcastReportModel::Record(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].get() : nullptr;
}

QVariant PodcastReportModel::data(const QModelIndex& index, int role) const
{
    const CPodcastRecord* r = Record(index.row());
    if (!r)
        return {};
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (c) {
        case COL_TITLE: return r->item->title;
        case COL_DATE: return r->dateText;
        case COL_SOURCE: {
            const auto channel = r->item->GetChannel();
            return channel ? channel->GetTitle() : QString();
        }
        case COL_DURATION: return r->durationText;
        case COL_DOWNLOAD_TIME: return r->downloadText;
        default: return {};
        }
    case Qt::DecorationRole:
        if (c == COL_STATUS)
            return CViewPodcastReport::StateIcon(r->status);
        if (c == COL_TITLE)
            return CViewPodcastReport::StateIcon(r->read ? 101 : 100);
        return {};
    case Qt::FontRole:
        if (!r->read) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        if (c == COL_TITLE)
            return r->item->title;
        return {};
    case ItemStateRole: return r->status;
    // Read from the episode and not from the record's copy, so a rating set elsewhere shows at the
    // next repaint.
    case RatingRole: return r->item->favourite;
    default: return {};
    }
}

QVariant PodcastReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Indexed by column. The state column has no text, hence its 0 and the test for section > 0;
    // it shows an icon and a tooltip instead.
    static const int captions[COLUMN_COUNT] = {0, 1301, 1302, 1303, 33138, 4175, 4319};
    if (role == Qt::DisplayRole && section > 0 && section < COLUMN_COUNT)
        return LoadText(captions[section]);
    if (role == Qt::ToolTipRole && section == COL_STATUS)
        return LoadText(4149);
    if (role == Qt::DecorationRole && section == COL_STATUS)
        return CViewPodcastReport::StateIcon(102);
    return {};
}

Qt::ItemFlags PodcastReportModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void PodcastReportModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range, such as -1, leaves the order and the remembered column as they are.
    if (column < 0 || column >= COLUMN_COUNT)
        return;
    m_sortColumn = column;
    m_order = order;
    Resort();
}

// Sorts the rows in place and carries the persistent indexes along, which is how the view's
// selection and current row stay on their episodes. The records themselves do not move in memory,
// only the pointers to them do, so a record's address links its old row with its new one: if the
// record of row 4 comes to row 0, index (4, 1) becomes (0, 1).
void PodcastReportModel::Resort()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal above, because views and selection models may make persistent indexes
    // in answer to it, and those must be carried along too.
    const QModelIndexList before = persistentIndexList();
    std::vector<CPodcastRecord*> oldOrder;
    for (const auto& r : m_rows)
        oldOrder.push_back(r.get());
    const int column = m_sortColumn;
    const bool descending = m_order == Qt::DescendingOrder;
    // For the descending order the test is Greater, not the reverse of Less: equal rows must
    // compare false both ways, or the sort's precondition breaks. Being stable, the sort keeps
    // equal rows in the order they had.
    std::stable_sort(m_rows.begin(), m_rows.end(), [column, descending](const auto& a, const auto& b) {
        const QVariant va = a->SortValue(column), vb = b->SortValue(column);
        const QPartialOrdering o = QVariant::compare(va, vb);
        return descending ? o == QPartialOrdering::Greater : o == QPartialOrdering::Less;
    });
    std::map<CPodcastRecord*, int> newRow;
    for (int i = 0; i < int(m_rows.size()); ++i)
        newRow[m_rows[size_t(i)].get()] = i;
    QModelIndexList after;
    for (const QModelIndex& i : before) {
        CPodcastRecord* r = i.row() >= 0 && i.row() < int(oldOrder.size()) ? oldOrder[size_t(i.row())] : nullptr;
        after << (r ? index(newRow[r], i.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PodcastReportModel::RowsChanged()
{
    // An empty model has no valid first and last index to report.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, COLUMN_COUNT - 1));
}

QStringList PodcastReportModel::mimeTypes() const
{
    return {QString::fromLatin1(kReportDragFormat)};
}

// A selected row comes as one index for each of its columns, so the set lets a row in only once.
// As usual in Qt, the caller takes over the returned data.
QMimeData* PodcastReportModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<std::pair<int, int>> ids;
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        if (rows.insert(i.row()).second)
            if (const CPodcastRecord* r = Record(i.row()))
                ids.emplace_back(r->item->channelId.load(), r->item->itemId.load());
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kReportDragFormat), EncodeDraggedEpisodes(ids));
    return data;
}

// Adds rows at the end, without sorting. Null episodes and those already present are left out,
// also when one comes twice in the same batch: rows A and B with a batch of B, C, C grow by C
// alone. Episodes are told apart by address, not by id.
void PodcastReportModel::Append(std::vector<PodItemPtr> items)
{
    std::set<const podcast::CPodItem*> present;
    for (const auto& r : m_rows)
        present.insert(r->item.get());
    std::vector<std::unique_ptr<CPodcastRecord>> fresh;
    for (auto& i : items)
        if (i && present.insert(i.get()).second)
            fresh.push_back(std::make_unique<CPodcastRecord>(std::move(i)));
    // An insert of no rows would give beginInsertRows a last row before its first.
    if (fresh.empty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size()) - 1);
    for (auto& r : fresh)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

void PodcastReportModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int PodcastReportModel::Remove(int channelId, const std::vector<int>& itemIds)
{
    // A negative channel id matches the item ids in whatever channel they are.
    const std::set<int> ids(itemIds.begin(), itemIds.end());
    int removed = 0;
    // From the last row to the first, so that an erased row does not shift the ones still to be
    // looked at. Rows to remove need not be neighbours, so each has its own begin and end.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const auto& item = m_rows[size_t(row)]->item;
        if (ids.count(item->itemId.load()) && (channelId < 0 || item->channelId.load() == channelId)) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
            ++removed;
        }
    }
    return removed;
}

int PodcastReportModel::RemoveItems(const std::vector<PodItemPtr>& items)
{
    // Goes by the episode's address, where Remove goes by ids. A null in the list matches no row,
    // as Append lets none in.
    const std::set<const podcast::CPodItem*> gone = [&] {
        std::set<const podcast::CPodItem*> s;
        for (const auto& i : items)
            s.insert(i.get());
        return s;
    }();
    int removed = 0;
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (gone.count(m_rows[size_t(row)]->item.get())) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
            ++removed;
        }
    }
    return removed;
}

int PodcastReportModel::IndexOf(const podcast::CPodItem* item) const
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)]->item.get() == item)
            return i;
    return -1;
}

// ---- stars ----

namespace {

QPainterPath starPath(const QRectF& r)
{
    QPainterPath path;
    const QPointF c = r.center();
    // The outline goes through ten points, 36 degrees apart, on the outer and the inner radius in
    // turn, beginning at the top. A square 20 wide has radii of 10 and 4.5.
    const double outer = r.width() / 2.0, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? inner : outer;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

// Counts the star under x from 1. A click at left + 2 * kStarSize divides to 2 and gives 3; to the
// right of the fifth star it stays 5. Left of the stars gives 0, which editorEvent takes as no
// rating.
int CPodItemFavorite::RatingAt(int x, int left)
{
    if (x < left)
        return 0;
    return std::min(5, (x - left) / kStarSize + 1);
}

void CPodItemFavorite::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base paints the cell's background and selection first; the stars go on top.
    QStyledItemDelegate::paint(painter, option, index);
    const int rating = index.data(PodcastReportModel::RatingRole).toInt();
    // The view uses one painter for many cells, so pen, brush and opacity must be put back.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int top = option.rect.top() + (option.rect.height() - kStarSize) / 2;
    for (int i = 0; i < 5; ++i) {
        const QRectF cell(option.rect.left() + i * kStarSize + 1, top + 1, kStarSize - 2, kStarSize - 2);
        const bool filled = i < rating;
        painter->setOpacity(filled ? 1.0 : 0.25);
        painter->setPen(QPen(QColor(150, 110, 0), 1));
        painter->setBrush(filled ? QColor(250, 190, 20) : QColor(200, 200, 200));
        painter->drawPath(starPath(cell));
    }
    painter->restore();
}

QSize CPodItemFavorite::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setWidth(5 * kStarSize + 2);
    return s;
}

// Rates on the release of the left button and only reports it by signal; OnRated makes the change.
// It answers false even then, so the view's own handling of the click goes on.
bool CPodItemFavorite::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int rating = RatingAt(int(mouse->position().x()), option.rect.left());
    if (rating > 0)
        emit rated(index.row(), rating);
    return false;
}

// ---- the control ----

void PodcastReportControl::startDrag(Qt::DropActions actions)
{
    // The owner hears true before the base's drag and false after it, so it can tell when a drag
    // from this report is under way.
    if (dragState)
        dragState(true);
    BaseReportControl::startDrag(actions);
    if (dragState)
        dragState(false);
}

void PodcastReportControl::keyPressEvent(QKeyEvent* event)
{
    // With a handler set, the key ends here and the base does not see it.
    if (event->key() == Qt::Key_Delete && deleteKey) {
        deleteKey();
        return;
    }
    BaseReportControl::keyPressEvent(event);
}

void PodcastReportControl::paintEvent(QPaintEvent* event)
{
    BaseReportControl::paintEvent(event);
    // The text is drawn over the finished base painting, and only while there are no rows.
    if (model() && model()->rowCount() == 0 && !emptyText.isEmpty()) {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(8, 16, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   emptyText);
    }
}

// ---- icons ----

QIcon CViewPodcastReport::StateIcon(int state)
{
    // Each icon is drawn once and kept by its number. The numbers 100 to 102 are no episode states
    // but the marks for unread, read and the header. A number that no case knows gets a
    // transparent icon. Pixmaps belong to the UI thread, so this must be called there.
    static std::map<int, QIcon> icons;
    if (auto it = icons.find(state); it != icons.end())
        return it->second;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const auto disc = [&](const QColor& c) {
        p.setPen(c.darker(140));
        p.setBrush(c);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    };
    switch (state) {
    case podcast::POD_STATE_NO_ENCLOSURE:
        break;
    case podcast::POD_STATE_NEW: // an arrow down: not downloaded
        p.setPen(QPen(QColor(90, 90, 90), 1.6));
        p.drawLine(QPointF(8, 3), QPointF(8, 12));
        p.drawLine(QPointF(4.5, 8.5), QPointF(8, 12));
        p.drawLine(QPointF(11.5, 8.5), QPointF(8, 12));
        break;
    case podcast::POD_STATE_STOPPED:
        disc(QColor(240, 200, 60));
        p.fillRect(QRectF(6, 5.5, 1.6, 5), Qt::black);
        p.fillRect(QRectF(8.6, 5.5, 1.6, 5), Qt::black);
        break;
    case podcast::POD_STATE_FAILED:
        disc(QColor(220, 60, 50));
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    case podcast::POD_STATE_QUEUED:
        disc(QColor(170, 190, 220));
        break;
    case podcast::POD_STATE_DOWNLOADED:
        disc(QColor(70, 170, 70));
        break;
    case podcast::POD_STATE_PLAYED:
        disc(QColor(160, 200, 160));
        break;
    case podcast::POD_STATE_PLAYING: {
        disc(QColor(60, 120, 210));
        QPolygonF tri{QPointF(6.5, 5), QPointF(11, 8), QPointF(6.5, 11)};
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(tri);
        break;
    }
    case 100: // unread
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 140, 0));
        p.drawEllipse(QRectF(5, 5, 6, 6));
        break;
    case 101: // read
        break;
    case 102: // the status column's header
        p.setPen(QPen(QColor(80, 80, 80), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 10, 10));
        break;
    default:
        if (state >= podcast::POD_STATE_DOWNLOADING && state < podcast::POD_STATE_DOWNLOADED) {
            // Downloading: a ring filled in fifths.
            p.setPen(QPen(QColor(60, 120, 210), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 120, 210));
            // Each step past 6 fills a fifth, 72 degrees. Qt counts pie angles in sixteenths of a
            // degree from three o'clock, counter-clockwise: 90 * 16 starts at the top and the
            // minus turns clockwise. State 8 gives 144 degrees, that is -2304.
            p.drawPie(QRectF(2.5, 2.5, 11, 11), 90 * 16, -((state - 6) * 72) * 16);
        }
        break;
    }
    // Painting has to end before the icon takes its copy of the pixmap.
    p.end();
    QIcon icon(pixmap);
    icons[state] = icon;
    return icon;
}

// ---- the view ----

CViewPodcastReport::CViewPodcastReport(QWidget* parent) : CCommandBarsView(parent)
{
    // The controls come later, in CreateCommandBars. Until then the toolbar, report, model and
    // timer are missing, which is why so many methods test for them first.
    setObjectName(QStringLiteral("CViewPodcastReport"));
}

CViewPodcastReport::~CViewPodcastReport() = default;

// Builds the pane in a needed order. The model is set before the header is touched, since a header
// has no sections to size without one, and the selection model connected below exists only with
// it. The buttons are added without text and get it from ReloadCaptions, which with applyTimer
// comes last because both use what was made before.
void CViewPodcastReport::CreateCommandBars()
{
    // The toolbar "Item Tools".
    m_toolbar = GetCommandBars()->Add(LoadText(32027), Qt::TopToolBarArea, ID_TOOLBAR, shell::BAR_DARK_PANE);
    m_toolbar->setObjectName(QStringLiteral("ItemToolsToolBar"));
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (int id : {ID_DOWNLOAD_TOOL, ID_PLAY_TOOL, ID_ADD_TO_PLAYLIST, ID_DOWNLOAD_MANAGER})
        m_toolbar->AddButton(id, QString());
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) { OnCommand(id); });

    // The report.
    m_report = new PodcastReportControl(this);
    m_report->setObjectName(QStringLiteral("PodcastItemReport"));
    m_report->setProperty("controlId", 59648);
    m_model = new PodcastReportModel(m_report);
    m_report->setModel(m_model);
    m_report->SetReportName(QStringLiteral("PodcastItems"));
    m_report->setRootIsDecorated(false);
    m_report->setUniformRowHeights(true);
    m_report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_report->setContextMenuPolicy(Qt::CustomContextMenu);
    m_report->setDragEnabled(true);
    m_report->dragState = [this](bool on) {
        if (m_links.dragState)
            m_links.dragState(on);
    };
    m_report->setDragDropMode(QAbstractItemView::DragOnly);
    m_report->setIconSize(QSize(16, 16));
    m_stars = new CPodItemFavorite(m_report);
    m_report->setItemDelegateForColumn(COL_RATING, m_stars);
    connect(m_stars, &CPodItemFavorite::rated, this, &CViewPodcastReport::OnRated);

    QHeaderView* header = m_report->header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    // Indexed by column. These widths last only for the columns that are fixed or that the user
    // sizes; the stretched one and those sized to their contents work out their own.
    const int widths[COLUMN_COUNT] = {20, 200, 70, 60, 55, 70, 72};
    for (int c = 0; c < COLUMN_COUNT; ++c)
        header->resizeSection(c, widths[c]);
    header->setSectionResizeMode(COL_STATUS, QHeaderView::Fixed);
    header->setSectionResizeMode(COL_TITLE, QHeaderView::Stretch);
    header->setSectionResizeMode(COL_DATE, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(COL_SOURCE, QHeaderView::Interactive);
    header->setSectionResizeMode(COL_DOWNLOAD_TIME, QHeaderView::ResizeToContents);
    m_report->SetFitColumnsOnFirstShow(-1); // the title takes the rest by itself
    // Each column's first click sorts as the column suits: states, dates, times and ratings
    // newest or highest first.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        static const Qt::SortOrder first[COLUMN_COUNT] = {Qt::DescendingOrder, Qt::AscendingOrder, Qt::DescendingOrder,
                                                          Qt::AscendingOrder,  Qt::DescendingOrder, Qt::DescendingOrder,
                                                          Qt::DescendingOrder};
        // A column newly clicked takes its own first order; a click on the sorted column turns the
        // order round. The date column thus goes descending, ascending, descending.
        Qt::SortOrder order = first[column];
        if (m_model->SortColumn() == column)
            order = m_model->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        header->setSortIndicator(column, order);
        m_model->sort(column, order);
    });
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    header->setSortIndicator(COL_DATE, Qt::DescendingOrder);
    m_report->setColumnHidden(COL_RATING, true);
    m_report->LoadColumnMask();

    connect(m_report, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // No menu over the empty part of the pane, since its commands need an episode.
        if (!m_report->indexAt(pos).isValid() || !m_report->currentIndex().isValid())
            return;
        // The menu has the view as its parent and would otherwise stay until the view goes, one
        // more for each right click.
        std::unique_ptr<QMenu> menu(CreateContextMenu());
        if (menu)
            menu->exec(m_report->viewport()->mapToGlobal(pos));
    });
    connect(m_report, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            OnPlay();
    });
    // Both signals are needed: keys move the current row without a click, and a click on the row
    // that is already current changes no row but should show the episode again. A click on another
    // row may come through twice, which does no harm to the read mark, set only once.
    connect(m_report, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { showClicked(index); });
    connect(m_report->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showClicked(current); });
    m_report->deleteKey = [this] { OnDelete(); };
    SetInnerControl(m_report);

    // The state timer: the first period is longer, the rest 1 s.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("PodcastReportTimer"));
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_firstPeriod) {
            m_firstPeriod = false;
            m_timer->setInterval(1000);
        }
        OnTimer();
    });
    ReloadCaptions();
    applyTimer();
}

void CViewPodcastReport::ReloadCaptions()
{
    if (m_toolbar) {
        m_toolbar->setWindowTitle(LoadText(32027));
        const struct {
            int id, text, tip;
        } captions[] = {{ID_DOWNLOAD_TOOL, 32025, 32020},
                        {ID_PLAY_TOOL, 32021, 32021},
                        {ID_ADD_TO_PLAYLIST, 32022, 32022},
                        {ID_DOWNLOAD_MANAGER, 32026, 32026}};
        for (const auto& c : captions) {
            if (QAction* a = m_toolbar->FindControl(c.id)) {
                a->setText(LoadText(c.text));
                a->setToolTip(LoadText(c.tip));
            }
        }
    }
    if (m_report) {
        // Only a first text is set here; one that OnShowChannel or OnRefresh chose stays.
        if (m_report->emptyText.isEmpty())
            m_report->emptyText = LoadText(1317);
        // The captions are loaded at each request for header data, so telling the header to ask
        // again is enough.
        m_model->headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    }
    UpdateToolbar();
}

void CViewPodcastReport::showEvent(QShowEvent* event)
{
    CCommandBarsView::showEvent(event);
    applyTimer();
}

void CViewPodcastReport::hideEvent(QHideEvent* event)
{
    CCommandBarsView::hideEvent(event);
    applyTimer();
}

// Brings the timer in line with both conditions, the switch m_timerOn and the view's visibility.
// It is called whenever one of them may have changed and can be called repeatedly.
void CViewPodcastReport::applyTimer()
{
    if (!m_timer)
        return;
    // The states are read only while someone can see them.
    const bool run = m_timerOn && isVisible();
    // Starting a timer that already runs would begin its period anew, so frequent calls could keep
    // putting OnTimer off.
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run)
        m_timer->stop();
}

// ---- report messages ----

void CViewPodcastReport::OnShowChannel(int mode)
{
    if (!m_report)
        return;
    m_report->emptyText = LoadText(mode == 0 ? 1317 : 4255);
    m_model->Clear();
    // A null episode clears what is shown. Mode 1 leaves it in place although the rows are gone.
    if (mode != 1 && m_links.showItem)
        m_links.showItem(nullptr);
    m_report->viewport()->update();
    UpdateToolbar();
}

// False tells the caller that none of these episodes was taken. The rows go to the end of the
// report as they come; OnRefresh puts them in order.
bool CViewPodcastReport::OnItemsAdded(std::vector<PodItemPtr> items)
{
    if (!m_timerOn || !m_model)
        return false; // the tree paused its work: no rows meanwhile
    m_model->Append(std::move(items));
    return true;
}

void CViewPodcastReport::OnRefresh()
{
    if (!m_report)
        return;
    // This text replaces the one from OnShowChannel, so an empty report now reads as a finished
    // result and not as one still to be filled.
    m_report->emptyText = LoadText(1310);
    m_model->Resort();
    m_report->Populate();
    m_report->viewport()->update();
    UpdateToolbar();
}

void CViewPodcastReport::OnQueryTimer(bool on)
{
    // Off does more than stop the polling: OnItemsAdded refuses new rows and OnTimer does nothing,
    // even when a command calls it directly.
    m_timerOn = on;
    applyTimer();
}

void CViewPodcastReport::OnItemsRemoved(int channelId, const std::vector<int>& itemIds)
{
    if (!m_model)
        return;
    m_model->Remove(channelId, itemIds);
    OnRefresh();
}

// Besides the timer, the download, stop and play commands call this directly, so that their effect
// shows at once and not only at the next period.
void CViewPodcastReport::OnTimer()
{
    if (!m_model || !m_timerOn)
        return;
    int answer = 0;
    const int sortColumn = m_model->SortColumn();
    // The highest answer of the rows decides, so ten changed states cost one sort and one repaint.
    for (auto& r : m_model->Rows())
        answer = std::max(answer, r->UpdateState(sortColumn));
    if (answer == 2)
        m_model->Resort();
    if (answer >= 1) {
        m_model->RowsChanged();
        // The toolbar and the shown episode are brought up to date when some row changed, which
        // need not be the focused one.
        if (PodItemPtr focused = FocusedItem()) {
            UpdateToolbar();
            if (m_links.reshow)
                m_links.reshow(focused, newsviews::POD_FILL_DOWNLOAD_STATE);
        }
    }
}

// ---- selection ----

std::vector<PodItemPtr> CViewPodcastReport::SelectedItems() const
{
    std::vector<PodItemPtr> items;
    if (!m_report)
        return items;
    // Last selected first.
    const QModelIndexList rows = m_report->selectionModel()->selectedRows();
    // The back of the result is thus the first selected, which OnPlay takes. OnDownload and
    // OnAddToPlaylist walk it backwards to get the order of selection again.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (CPodcastRecord* r = m_model->Record(it->row()))
            items.push_back(r->item);
    return items;
}

// The episode of the current row, which need not be selected. The toolbar, the sharing and the
// opening of the folder go by it, while play, download and delete go by the selection. Without a
// current row the index has row -1 and the answer is null.
PodItemPtr CViewPodcastReport::FocusedItem() const
{
    if (!m_report)
        return nullptr;
    CPodcastRecord* r = m_model->Record(m_report->currentIndex().row());
    return r ? r->item : nullptr;
}

void CViewPodcastReport::SelectRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(m_model->index(row, 0), m_model->index(row, COLUMN_COUNT - 1));
    // The last row given becomes current without touching the selection, which the next call
    // replaces in one step. A change of the current row also runs showClicked, so the episode is
    // shown and marked read. An empty list only clears the selection.
    if (!rows.isEmpty())
        m_report->selectionModel()->setCurrentIndex(m_model->index(rows.last(), 0), QItemSelectionModel::NoUpdate);
    m_report->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CViewPodcastReport::showClicked(const QModelIndex& index)
{
    CPodcastRecord* r = m_model ? m_model->Record(index.row()) : nullptr;
    if (!r)
        return;
    if (m_links.showItem)
        m_links.showItem(r->item);
    // The episode counts as read once shown.
    if (!r->item->read.load()) {
        if (auto manager = m_manager.lock())
            manager->MarkItemRead(r->item);
        // The record's copy is set here as well, so the bold type goes at once and not at the next
        // timer round.
        r->read = true;
        m_model->RowsChanged();
    }
    UpdateToolbar();
}

// ---- commands ----

void CViewPodcastReport::UpdateToolbar()
{
    if (!m_toolbar)
        return;
    // Reads the cached state, whereas the commands ask GetDownloadState when they act. With no
    // focused episode the buttons stay on, except that the playlist one also needs its callback.
    const PodItemPtr item = FocusedItem();
    const int s = item ? item->cachedState.load() : 0;
    const auto set = [this](int id, bool on) {
        if (QAction* a = m_toolbar->FindControl(id))
            a->setEnabled(on);
    };
    set(ID_DOWNLOAD_TOOL, !item || s != podcast::POD_STATE_NO_ENCLOSURE);
    set(ID_PLAY_TOOL, !item || s != podcast::POD_STATE_NO_ENCLOSURE);
    set(ID_ADD_TO_PLAYLIST, m_links.addToPlaylist && (!item || s > 11));
    set(ID_DOWNLOAD_MANAGER, true);
}

// Decides by the focused episode's cached state. From POD_STATE_QUEUED to 11 a download counts as
// under way: it can be stopped but not started again. Above 11 an episode is fit for the playlist.
bool CViewPodcastReport::IsCommandEnabled(int id) const
{
    const PodItemPtr item = FocusedItem();
    const int s = item ? item->cachedState.load() : 0;
    // Menu commands meant for one episode are off when several rows are selected. The toolbar's
    // play button stays on, and OnPlay then takes the first selected.
    const bool several = m_report && m_report->selectionModel()->selectedRows().size() > 1;
    switch (id) {
    case ID_DOWNLOAD_TOOL:
    case ID_PLAY_TOOL:
        return !item || s != podcast::POD_STATE_NO_ENCLOSURE;
    case ID_DOWNLOAD:
        return !(s >= podcast::POD_STATE_QUEUED && s <= 11) && s != podcast::POD_STATE_PLAYING
               && s != podcast::POD_STATE_NO_ENCLOSURE;
    case ID_STOP_DOWNLOAD:
        return s >= podcast::POD_STATE_QUEUED && s <= 11;
    case ID_PLAY:
        return !several && s != podcast::POD_STATE_NO_ENCLOSURE;
    case ID_OPEN_FILE_DIRECTORY:
        return !several;
    case ID_BROWSE_ORIGINAL:
        return !several && item && item->link != QLatin1String(newsviews::kPodcastNullLink)
               && platform::desktop::isWebLink(item->link)
               && !item->link.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive);
    case ID_DELETE:
    case ID_DOWNLOAD_MANAGER:
        return true;
    case ID_ADD_TO_PLAYLIST:
    case ID_ADD_TO_PLAYLIST_MENU:
        return bool(m_links.addToPlaylist) && (!item || s > 11);
    case ID_SHARE:
        return !several && item && bool(m_links.showSharePage);
    default:
        return false;
    }
}

// The caller owns the menu, or gets null when no episode is focused. Each entry's enabled state is
// fixed at the moment the menu is built.
QMenu* CViewPodcastReport::CreateContextMenu()
{
    if (!FocusedItem())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu506"));
    menu->setToolTipsVisible(true);
    const auto add = [&](int id, int text) {
        QAction* a = menu->addAction(LoadText(text));
        a->setData(id);
        a->setEnabled(IsCommandEnabled(id));
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(ID_DOWNLOAD, 32020);
    add(ID_STOP_DOWNLOAD, 4141);
    add(ID_PLAY, 32021);
    add(ID_ADD_TO_PLAYLIST_MENU, 32022);
    add(ID_OPEN_FILE_DIRECTORY, 32023);
    add(ID_SHARE, 9991);
    add(ID_BROWSE_ORIGINAL, 32024);
    menu->addSeparator();
    add(ID_DELETE, 3011);
    return menu;
}

void CViewPodcastReport::OnDownloadManager()
{
    // The dialog keeps the callback while it runs its own event loop; should the view go
    // meanwhile, the guarded pointer turns the call into nothing.
    QPointer<CViewPodcastReport> self(this);
    CDialogDownload dialog(m_manager.lock(), podcast::GetDManagerThread(),
                           [self](bool on) {
                               if (self)
                                   self->OnQueryTimer(on);
                           },
                           this);
    RunPodDialog(dialog);
}

void CViewPodcastReport::OnCommand(int id)
{
    // Asked again at the moment of the command, because the state may have changed since the
    // button or menu entry was last enabled.
    if (!IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_DOWNLOAD_TOOL:
    case ID_DOWNLOAD: OnDownload(); return;
    case ID_STOP_DOWNLOAD: OnStopDownload(); return;
    case ID_PLAY_TOOL:
    case ID_PLAY: OnPlay(); return;
    case ID_OPEN_FILE_DIRECTORY: OnOpenFileDirectory(); return;
    case ID_BROWSE_ORIGINAL: OnBrowseOriginalPage(); return;
    case ID_DELETE: OnDelete(); return;
    case ID_SHARE: OnShare(); return;
    case ID_DOWNLOAD_MANAGER: OnDownloadManager(); return;
    case ID_ADD_TO_PLAYLIST:
    case ID_ADD_TO_PLAYLIST_MENU: OnAddToPlaylist(); return;
    default: return;
    }
}

void CViewPodcastReport::OnAddToPlaylist()
{
    if (!m_links.addToPlaylist)
        return;
    const std::vector<PodItemPtr> selected = SelectedItems();
    std::vector<PodItemPtr> items;
    // From a mixed selection only the episodes above state 11 are passed on, in the order they
    // were selected.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if ((*it)->GetDownloadState() > 11)
            items.push_back(*it);
    if (!items.empty())
        m_links.addToPlaylist(std::move(items));
}

void CViewPodcastReport::OnDownload()
{
    const auto manager = m_manager.lock();
    const std::vector<PodItemPtr> selected = SelectedItems();
    if (!manager || selected.empty())
        return;
    // In selection order.
    std::vector<podcast::ItemPtr> download, complete;
    bool before = false;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int s = (*it)->GetDownloadState();
        // Two lists are kept: what still lacks its file, and that together with what is already
        // there. With A new and B downloaded, OK fetches both again and another answer fetches A
        // alone. The question comes only if something is already there.
        if (s >= 0 && s <= podcast::POD_STATE_FAILED) {
            download.push_back(*it);
            complete.push_back(*it);
        } else if (s == podcast::POD_STATE_DOWNLOADED || s == podcast::POD_STATE_PLAYED) {
            complete.push_back(*it);
            before = true;
        }
    }
    if (before) {
        const int answer = core::dialogHost().showBox(6, LoadText(32028), LoadText(32029),
                                                      {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                                       {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}});
        if (answer == core::IDC_BASICDIALOG_OK)
            download = complete;
    }
    // The list can be empty here, when only finished files were selected and the user declined; it
    // goes the same way as a single episode.
    if (download.size() <= 1)
        manager->DownloadItems(download);
    else
        manager->DownloadItemsCmd(download);
    OnTimer();
}

void CViewPodcastReport::OnStopDownload()
{
    for (const PodItemPtr& item : SelectedItems())
        item->StopDownload();
    OnTimer();
}

// Plays one episode even when several are selected. One not yet downloaded goes to openExternal by
// its link, one with a file goes to playNow, and each must first pass a media check; a failed
// check ends in a message box. If either of those callbacks is missing, openWith gets the episode
// instead, without these checks.
void CViewPodcastReport::OnPlay()
{
    const std::vector<PodItemPtr> selected = SelectedItems();
    if (selected.empty())
        return;
    const PodItemPtr item = selected.back(); // the first selected
    if (!m_links.playNow || !m_links.openExternal) {
        if (m_links.openWith)
            m_links.openWith(item);
        return;
    }
    const int s = item->GetDownloadState();
    // A negative state has nothing to play, and nothing is said about it.
    if (s < 0)
        return;
    if (s < podcast::POD_STATE_DOWNLOADED) {
        // The link in the player application: a web link to a media file only.
        if (!platform::desktop::isWebLink(item->enclosureLink)
            || item->enclosureLink.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive)
            || !IsMediaEnclosure(item->enclosureType)) {
            core::dialogHost().showBox(0, LoadText(6001), LoadText(32006), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            return;
        }
        m_links.openExternal(item);
        return;
    }
    QString path;
    // The order matters: GetLocalFilePath fills the path that the media check then reads. An empty
    // path would make that check look at the declared type alone.
    if (!item->GetLocalFilePath(path) || !IsMediaEnclosure(item->enclosureType, path)) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(32005), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    m_links.playNow(item);
    OnTimer();
}

void CViewPodcastReport::OnOpenFileDirectory()
{
    const PodItemPtr item = FocusedItem();
    if (!item)
        return;
    const int s = item->GetDownloadState();
    QString path;
    // Without a file of its own the episode's channel decides: its download folder opens if it
    // exists. If the channel is gone, is of another class or has no such folder, nothing happens.
    if (s < podcast::POD_STATE_DOWNLOADING || !item->GetLocalFilePath(path)) {
        if (auto channel = std::dynamic_pointer_cast<podcast::CPodChannel>(item->GetChannel())) {
            const QString folder = channel->GetDownloadFolder();
            if (!folder.isEmpty() && QFileInfo(folder).isDir())
                platform::desktop::openLocalFile(folder);
        }
        return;
    }
    // No file manager is told to select a file here: the folder that holds it opens.
    platform::desktop::openLocalFile(QFileInfo(path).absolutePath());
}

void CViewPodcastReport::OnBrowseOriginalPage()
{
    for (const PodItemPtr& item : SelectedItems()) {
        const QString link = item->link;
        // Only web pages: the link comes from the feed.
        if (link == QLatin1String(newsviews::kPodcastNullLink))
            continue;
        const QString scheme = QUrl(link).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            platform::desktop::openWebLink(link);
    }
}

// The types are compared exactly, case included, so "audio/ogg" and "Audio/MPEG" both end up as
// Link.
QString ShareMediaType(const QString& enclosureType)
{
    if (enclosureType == QLatin1String("audio/mpeg") || enclosureType == QLatin1String("audio/mp3")
        || enclosureType == QLatin1String("audio/wma"))
        return QStringLiteral("Audio");
    if (enclosureType == QLatin1String("video/mp4") || enclosureType == QLatin1String("video/avi"))
        return QStringLiteral("Video");
    if (enclosureType == QLatin1String("image/jpeg"))
        return QStringLiteral("Photo");
    return QStringLiteral("Link");
}

void CViewPodcastReport::OnShare()
{
    const PodItemPtr item = FocusedItem();
    if (!item || !m_links.showSharePage)
        return;
    QString query;
    core::BuildRecommendQuery(query, ShareMediaType(item->enclosureType), item->enclosureLink, item->title, item->description);
    m_links.showSharePage(query);
}

// Checks the states, asks the user, waits for a running command, hands the delete to the manager,
// and only when it is taken removes the rows and picks a new one. The selection is copied at the
// start, and its shared pointers keep the episodes alive while the question and the wait let
// events run.
void CViewPodcastReport::OnDelete()
{
    const auto manager = m_manager.lock();
    const std::vector<PodItemPtr> selected = SelectedItems();
    if (!manager || selected.empty())
        return;
    // 1. Last selected first: a downloaded file met first decides; a download before it refuses.
    bool files = false;
    for (const PodItemPtr& item : selected) {
        const int s = item->GetDownloadState();
        if (s >= podcast::POD_STATE_DOWNLOADED) {
            files = true;
            break;
        }
        if (s >= podcast::POD_STATE_QUEUED && s <= 11) {
            core::dialogHost().showBox(0, LoadText(4199), LoadText(4256), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            return;
        }
    }
    // 2.
    const QModelIndexList rows = m_report->selectionModel()->selectedRows();
    int lastRow = 0;
    for (const QModelIndex& i : rows)
        lastRow = std::max(lastRow, i.row());
    // The row that followed the last selected one, counted after the removal. With rows 2, 3 and 5
    // selected, row 6 comes next, and 5 + 1 - 3 = 3 is where it stands once those three are gone.
    const int focusAfter = lastRow + 1 - int(rows.size());
    // 3-4.
    std::vector<core::DialogButton> buttons;
    QString text = LoadText(32700);
    if (files) {
        text = QStringLiteral("%1\n\n%2").arg(text, LoadText(32701));
        // The first number of a pair is the button's id and comes back as the answer; the number
        // inside LoadText names a text. The 3005 that appears in both roles is two separate
        // things.
        buttons = {{3005, LoadText(4318)}, {3006, LoadText(4197)}, {2, LoadText(3005)}};
    } else {
        buttons = {{1, LoadText(3001)}, {2, LoadText(3005)}};
    }
    const int answer = core::dialogHost().showBox(6, LoadText(6003), text, buttons);
    // The choice about files is kept program-wide. Answer 1, given when no file is concerned,
    // leaves it as it was, so the last choice holds; an answer outside these three leaves the
    // episodes alone.
    if (answer == 3005)
        podcast::PurgeDeletesFiles() = true;
    else if (answer == 3006)
        podcast::PurgeDeletesFiles() = false;
    else if (answer != 1)
        return;
    // The choice goes with this command: a later delete's answer does not change it.
    const int deleteFiles = podcast::PurgeDeletesFiles().load() ? podcast::FILES_REMOVE : podcast::FILES_KEEP;
    // A short command still running (a delete just before this one) is let finish first, so this
    // one queues behind it; one that goes on longer refuses this one.
    QDeadlineTimer bound(kBusyWaitMs);
    // Events other than user input still run, in rounds of up to 20 ms, so calls queued for the UI
    // thread are carried out. Keys and clicks are held back so that they cannot start a second
    // command from inside this loop.
    while (manager->IsBusy() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // 7 before 5: a command that the busy tree refuses leaves every row in place, and says why.
    const bool taken = selected.size() == 1
                           ? manager->DeleteItemCmd(selected.front(), deleteFiles)
                           : manager->DeleteItemListCmd(std::vector<podcast::ItemPtr>(selected.begin(), selected.end()),
                                                        deleteFiles);
    // Nothing has been removed from the report yet, so a refusal needs no undoing.
    if (!taken) {
        core::dialogHost().showBox(0, LoadText(4199), LoadText(32703), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    // 5.
    m_model->RemoveItems(selected);
    m_model->Resort();
    // 6.
    PodItemPtr next;
    if (m_model->rowCount() > 0) {
        // The row is fitted to the rows that are left. Of six rows with the last two deleted,
        // focusAfter is 4 and four rows remain, so row 3 is taken. The count is read anew, as
        // events ran since focusAfter was worked out.
        const int row = focusAfter < m_model->rowCount() ? std::max(0, focusAfter) : m_model->rowCount() - 1;
        SelectRows({row});
        next = m_model->Record(row)->item;
    }
    // With no row left, next is null and what is shown is cleared.
    if (m_links.showItem)
        m_links.showItem(next);
}

void CViewPodcastReport::OnRated(int row, int rating)
{
    CPodcastRecord* r = m_model->Record(row);
    // A click on the star that already gives the present rating changes nothing and saves nothing.
    if (!r || rating == r->item->favourite)
        return;
    r->item->favourite = rating;
    r->rating = rating;
    // A new sort may move the episode to another row, so the row number is not used after this.
    // The record stays valid, since sorting moves only the pointers to the records.
    if (m_model->SortColumn() == COL_RATING)
        m_model->Resort();
    m_model->RowsChanged();
    // Without a manager the rating holds in memory but is not saved.
    if (auto manager = m_manager.lock())
        manager->SaveTreeItemAsync(r->item);
    if (m_links.reshow)
        m_links.reshow(r->item, newsviews::POD_FILL_RATING);
}

} // namespace podcastviews
