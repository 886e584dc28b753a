/*
 * Holds the news records in one vector, newest first, and presents them to Qt views either as a
 * flat list or as two levels, groups over items. A group is just a run (first row, count) in that
 * vector, so a flat position names the same record in both modes; PositionOf and IndexOf translate
 * between positions and model indexes by way of the internal id. Clearing, adding, removing and
 * regrouping run inside a model reset, and groups and id counts must match the vector before it
 * ends. After changing a record through its pointer, call RowChanged so that views redraw it.
 */
#include "newsviews/rss_report_model.h"

#include "core/language_manager.h"
#include "ui/base_report_control.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace newsviews {

namespace {

// Group rows carry no position: their internal id is 0, item rows carry group + 1.
constexpr quintptr kTopLevel = 0;

// `which` must be 0 to 4, the indexes of the cache. An icon is drawn on its first use; later calls
// find it in the static array.
QPixmap rowIcon(int which)
{
    static QPixmap icons[5];
    QPixmap& pm = icons[which];
    if (!pm.isNull())
        return pm;
    pm = QPixmap(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case 0: // unread: a closed envelope
    case 1: // read: a pale, open one
        p.setPen(which == 0 ? QColor(60, 90, 150) : QColor(150, 160, 175));
        p.setBrush(which == 0 ? QColor(255, 220, 120) : QColor(240, 242, 246));
        p.drawRect(QRectF(2.5, 4.5, 11, 8));
        p.drawLine(QPointF(2.5, 4.5), QPointF(8, 9));
        p.drawLine(QPointF(13.5, 4.5), QPointF(8, 9));
        break;
    case 2: // preloaded: a green disc with a down arrow
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 160, 80));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
        p.drawLine(QPointF(5.5, 8.5), QPointF(8, 11));
        p.drawLine(QPointF(10.5, 8.5), QPointF(8, 11));
        break;
    case 3: // header: preload
        p.setPen(QColor(60, 160, 80));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
        break;
    case 4: // header: read state
        p.setPen(QColor(60, 90, 150));
        p.drawRect(QRectF(2.5, 4.5, 11, 8));
        p.drawLine(QPointF(2.5, 4.5), QPointF(8, 9));
        p.drawLine(QPointF(13.5, 4.5), QPointF(8, 9));
        break;
    }
    return pm;
}

} // namespace

RssReportModel::RssReportModel(QObject* parent) : QAbstractItemModel(parent) {}

RssReportModel::~RssReportModel() = default;

void RssReportModel::SetGrouped(bool grouped)
{
    // Without a change there is no reset, which would make views drop their selection and expanded
    // groups for nothing.
    if (m_grouped == grouped)
        return;
    // A full reset, because the internal ids mean something else in the other mode: those of item
    // rows go from 0 to group + 1 or back.
    beginResetModel();
    m_grouped = grouped;
    rebuildGroups();
    endResetModel();
}

void RssReportModel::SetPreview(bool on)
{
    if (m_preview == on)
        return;
    m_preview = on;
    // With no rows index(0, 0) would be invalid, so nothing is emitted then.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

void RssReportModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_groups.clear();
    m_ids.clear();
    endResetModel();
}

// Takes over the records. None may be null, since the sort and the id count read them. An empty
// list returns before the reset.
int RssReportModel::AddRecords(std::vector<std::unique_ptr<CRssRecord>> records)
{
    const int added = int(records.size());
    if (added == 0)
        return 0;
    beginResetModel();
    const auto newer = [](const std::unique_ptr<CRssRecord>& a, const std::unique_ptr<CRssRecord>& b) {
        return a->time.Compare(b->time) > 0;
    };
    // The new rows sorted among themselves, then merged after equal-time old rows.
    std::stable_sort(records.begin(), records.end(), newer);
    // The border between old and new rows. The merge is stable and takes equals from the first
    // range first: old times 9, 7 and new times 8, 7 give 9, 8, old 7, new 7.
    const std::size_t middle = m_rows.size();
    for (auto& r : records) {
        // A count and not a flag, as the same id may come in more than once.
        ++m_ids[r->itemId];
        m_rows.push_back(std::move(r));
    }
    std::inplace_merge(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(middle), m_rows.end(), newer);
    rebuildGroups();
    endResetModel();
    return added;
}

void RssReportModel::RemoveRows(QList<int> positions)
{
    // Duplicates have to go: a position given twice would also remove the row that had moved into
    // its place.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.isEmpty())
        return;
    beginResetModel();
    // From the back, so that the positions still to come stay right: for 1 and 3, erasing 3 first
    // leaves row 1 where it was. Positions outside the list are skipped.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const int p = *it;
        if (p < 0 || p >= int(m_rows.size()))
            continue;
        m_rows.erase(m_rows.begin() + p);
    }
    // Both are derived from the rows and must be renewed before endResetModel, when views start
    // asking again.
    rebuildIds();
    rebuildGroups();
    endResetModel();
}

void RssReportModel::rebuildIds()
{
    m_ids.clear();
    for (const auto& r : m_rows)
        ++m_ids[r->itemId];
}

void RssReportModel::rebuildGroups()
{
    m_groups.clear();
    if (!m_grouped)
        return;
    // Rows are in time order and the groups follow time, so each group is one run.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        // Captions A, A, B give the runs {A, 0, 2} and {B, 2, 1}. The row is compared with the
        // last group alone, so a caption coming back after another one would start a second group.
        const int caption = m_rows[std::size_t(i)]->groupCaptionId;
        if (m_groups.empty() || m_groups.back().captionId != caption)
            m_groups.push_back(Group{caption, i, 0});
        ++m_groups.back().count;
    }
}

// The model keeps ownership. The pointer survives later AddRecords calls, which move the owners
// and not the records, but ends with Clear or the removal of its row.
CRssRecord* RssReportModel::RecordAt(int position) const
{
    return position >= 0 && position < int(m_rows.size()) ? m_rows[std::size_t(position)].get() : nullptr;
}

int RssReportModel::PositionOf(int itemId) const
{
    // The hash settles a miss without a scan. With several rows of one id the first, so the
    // newest, is answered.
    if (!m_ids.contains(itemId))
        return -1;
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[std::size_t(i)]->itemId == itemId)
            return i;
    return -1;
}

int RssReportModel::PositionOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (!m_grouped)
        return index.row();
    if (index.internalId() == kTopLevel)
        return -1;
    // The id is group + 1: id 2 and row 1, in a group whose first row is 2, give position 3.
    const Group& g = m_groups[std::size_t(index.internalId() - 1)];
    return g.first + index.row();
}

QModelIndex RssReportModel::IndexOf(int position, int column) const
{
    if (position < 0 || position >= int(m_rows.size()))
        return {};
    if (!m_grouped)
        return createIndex(position, column, kTopLevel);
    // Groups lie back to back from position 0, so the first one ending past the position holds it.
    // With runs of 2 and 3 rows, position 3 is past the first end (2) but before the second (5):
    // row 1, id 2.
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        if (position < m_groups[g].first + m_groups[g].count)
            return createIndex(position - m_groups[g].first, column, quintptr(g + 1));
    return {};
}

void RssReportModel::RowChanged(int position)
{
    // A position outside the list gives an invalid index and no signal.
    const QModelIndex first = IndexOf(position, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(COLUMN_COUNT - 1));
}

int RssReportModel::GroupCaptionId(int group) const
{
    return group >= 0 && group < int(m_groups.size()) ? m_groups[std::size_t(group)].captionId : 0;
}

QModelIndex RssReportModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return {};
    if (!m_grouped) {
        if (parent.isValid() || row >= int(m_rows.size()))
            return {};
        return createIndex(row, column, kTopLevel);
    }
    if (!parent.isValid())
        return row < int(m_groups.size()) ? createIndex(row, column, kTopLevel) : QModelIndex();
    // A parent with a non-zero id is an item row, and items have no children.
    if (parent.internalId() != kTopLevel || parent.row() >= int(m_groups.size()))
        return {};
    if (row >= m_groups[std::size_t(parent.row())].count)
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex RssReportModel::parent(const QModelIndex& child) const
{
    if (!m_grouped || !child.isValid() || child.internalId() == kTopLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int RssReportModel::rowCount(const QModelIndex& parent) const
{
    if (!m_grouped)
        return parent.isValid() ? 0 : int(m_rows.size());
    if (!parent.isValid())
        return int(m_groups.size());
    // Children hang on column 0 alone, which is why parent() answers an index of column 0.
    if (parent.internalId() != kTopLevel || parent.column() != 0 || parent.row() >= int(m_groups.size()))
        return 0;
    return m_groups[std::size_t(parent.row())].count;
}

int RssReportModel::columnCount(const QModelIndex&) const
{
    return COLUMN_COUNT;
}

Qt::ItemFlags RssReportModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Group rows can't be selected, so what the user selects are item rows with a record behind
    // them.
    if (m_grouped && index.internalId() == kTopLevel)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant RssReportModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Group rows are answered first: they have no record, and RecordOf below would give null for
    // them.
    if (m_grouped && index.internalId() == kTopLevel) {
        const int caption = GroupCaptionId(index.row());
        if (index.column() != 0)
            return {};
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1 (%2)").arg(LoadText(caption),
                                                 QString::number(m_groups[std::size_t(index.row())].count));
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    const CRssRecord* r = RecordOf(index);
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case COL_TITLE: return r->title.toString();
        case COL_TIME: return FormatItemTime(r->time.Time());
        case COL_SOURCE: return r->source;
        case COL_DATE: return LoadText(r->groupCaptionId);
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == COL_PRELOAD)
            return r->preloaded ? QVariant(rowIcon(2)) : QVariant();
        if (index.column() == COL_READ)
            return rowIcon(r->read ? 1 : 0);
        return {};
    case Qt::FontRole:
        // Bold marks an unread item in all its columns, so a change of the read flag needs the
        // whole row redrawn, as RowChanged does.
        if (!r->read) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        return index.column() == COL_TITLE ? QVariant(r->title.toString()) : QVariant();
    case ItemIdRole:
        return r->itemId;
    case shell::BaseReportControl::PreviewTextRole:
        return m_preview && index.column() == 0 ? QVariant(r->title.toString()) : QVariant();
    default:
        return {};
    }
}

QVariant RssReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case COL_TITLE: return LoadText(1301);
        case COL_TIME: return LoadText(1302);
        case COL_SOURCE: return LoadText(1303);
        case COL_DATE: return LoadText(1320);
        default: return {};
        }
    }
    // The two icon columns have no header text, so the icon and the tooltip have to say what they
    // show.
    if (role == Qt::DecorationRole) {
        if (section == COL_PRELOAD)
            return rowIcon(3);
        if (section == COL_READ)
            return rowIcon(4);
    }
    if (role == Qt::ToolTipRole) {
        if (section == COL_PRELOAD)
            return LoadText(4298);
        if (section == COL_READ)
            return LoadText(4149);
    }
    return {};
}

} // namespace newsviews
