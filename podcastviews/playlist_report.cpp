/*
 * Shows the entries of a playlist as a table and turns clicks, keys and drags on it into changes
 * of the playlist. Rows come in through OnItemsAdded, which asks the manager for the episode of
 * each entry and appends a record to the model. A sort does not move rows in the model:
 * SortedEntries works out an order, ApplyEntryOrder makes it the entries' positions, and the
 * manager then brings the player and the view in line. Drops, star clicks and the Delete key leave
 * through callbacks, which may be unset. Without a manager, adding and sorting do nothing.
 */
#include "podcastviews/playlist_report.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <set>

namespace podcastviews {

using podcast::PlayChannelPtr;
using podcast::PlayItemPtr;
using podcast::PodItemPtr;

namespace {
constexpr int kDetailFirst = 34533; // "Date" .. "Rating": columns 2 .. 6
}

void ApplyEntryOrder(podcast::CPlaylistManager& manager, const PlayChannelPtr& playlist, const std::vector<PlayItemPtr>& order)
{
    if (!playlist)
        return;
    int i = 0;
    for (const PlayItemPtr& e : order) {
        // The old position must be read before the next line overwrites it. If C, A, B are given
        // and stood at 2, 0, 1, they end at 0, 1, 2 with previous positions 2, 0, 1.
        e->previousPosition = e->position.load();
        e->position = i++;
    }
    // Saving waits until the loop is done, so that the written rows all carry their new positions.
    manager.SaveAllEntries(playlist);
}

// ---- model ----

int PlaylistReportModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlaylistReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

const PlaylistReportModel::Row* PlaylistReportModel::At(int row) const
{
    // Answers nullptr for a row out of range, including the -1 of an invalid index, and data()
    // relies on that. The pointer goes into the vector, so it must not be kept across Append or
    // Clear.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

QVariant PlaylistReportModel::data(const QModelIndex& index, int role) const
{
    const Row* row = At(index.row());
    if (!row)
        return {};
    const CPodcastRecord& r = *row->record;
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (c) {
        case COL_TITLE: return r.item->title;
        case COL_DATE: return r.dateText;
        case COL_SOURCE: {
            const auto channel = r.item->GetChannel();
            return channel ? channel->GetTitle() : QString();
        }
        case COL_DURATION: return r.durationText;
        case COL_DOWNLOAD_TIME: return r.downloadText;
        default: return {};
        }
    case Qt::DecorationRole:
        // Only the entry that plays in its playing playlist carries a state icon.
        if (c == COL_STATUS && r.status == podcast::POD_STATE_PLAYING) {
            const auto playlist = std::dynamic_pointer_cast<podcast::CPlayChannel>(row->entry->GetChannel());
            if (playlist && playlist->playing.load())
                return CViewPodcastReport::StateIcon(podcast::POD_STATE_PLAYING);
        }
        return {};
    case Qt::ToolTipRole:
        return c == COL_TITLE ? r.item->title : QVariant();
    case PodcastReportModel::ItemStateRole: return r.status;
    case PodcastReportModel::RatingRole: return r.item->favourite;
    default: return {};
    }
}

QVariant PlaylistReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Indexed by column. The 0 of the status column is never looked up, because the test below
    // asks for a section above 0.
    static const int captions[COLUMN_COUNT] = {0, 1301, 1302, 1303, 33138, 4175, 4319};
    if (role == Qt::DisplayRole && section > 0 && section < COLUMN_COUNT)
        return LoadText(captions[section]);
    return {};
}

Qt::ItemFlags PlaylistReportModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList PlaylistReportModel::mimeTypes() const
{
    return {QString::fromLatin1(kReportDragFormat)};
}

QMimeData* PlaylistReportModel::mimeData(const QModelIndexList& indexes) const
{
    // The view may pass several indexes of the same row. The set keeps one of each and puts them
    // in row order, so indexes in rows 4, 1, 4 give the rows 1, 4.
    std::set<int> rows;
    for (const QModelIndex& i : indexes)
        rows.insert(i.row());
    std::vector<std::pair<int, int>> ids;
    for (int r : rows)
        if (const Row* row = At(r))
            ids.emplace_back(row->entry->sourceChannelId.load(), row->entry->sourceItemId.load());
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kReportDragFormat), EncodeDraggedEpisodes(ids, podcast::CPlaylistManager::DRAG_ENTRIES));
    return data;
}

// Leaves the rows alone and passes the wish on; the control answers it with SortRows, which
// changes the playlist itself.
void PlaylistReportModel::sort(int column, Qt::SortOrder order)
{
    if (sortRequested)
        sortRequested(column, order);
}

// Sorts pointers to the rows, so m_rows and the indexes the view holds stay valid.
std::vector<PlayItemPtr> PlaylistReportModel::SortedEntries(int column, Qt::SortOrder order) const
{
    std::vector<const Row*> rows;
    for (const Row& r : m_rows)
        rows.push_back(&r);
    const bool descending = order == Qt::DescendingOrder;
    // Equal values keep their present order in both directions, because descending uses its own
    // comparison instead of reversing the result. Values 3, 1, 3 in rows 0, 1, 2 give rows 1, 0, 2
    // ascending and 0, 2, 1 descending.
    std::stable_sort(rows.begin(), rows.end(), [column, descending](const Row* a, const Row* b) {
        const QPartialOrdering o = QVariant::compare(a->record->SortValue(column), b->record->SortValue(column));
        return descending ? o == QPartialOrdering::Greater : o == QPartialOrdering::Less;
    });
    std::vector<PlayItemPtr> out;
    for (const Row* r : rows)
        out.push_back(r->entry);
    return out;
}

void PlaylistReportModel::Append(const PlayItemPtr& entry, const PodItemPtr& item)
{
    // A row without an entry or an episode must not get in: data(), mimeData() and SortedEntries()
    // use both unchecked.
    if (!entry || !item)
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    Row row;
    row.record = std::make_unique<CPodcastRecord>(item);
    row.record->read = true; // entry rows are never bold
    row.entry = entry;
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void PlaylistReportModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Compares by identity, not by ids. The answer is -1 for an entry without a row, and also for
// null, since Append stores no null entry.
int PlaylistReportModel::IndexOfEntry(const podcast::CPlayItem* entry) const
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].entry.get() == entry)
            return i;
    return -1;
}

void PlaylistReportModel::RowsChanged()
{
    // An empty model has no first and last cell to name in the signal.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, COLUMN_COUNT - 1));
}

// ---- the control ----

CPlaylistReport::CPlaylistReport(QWidget* parent) : BaseReportControl(parent)
{
    setObjectName(QStringLiteral("PlaylistReport"));
    setProperty("controlId", int(kControlId));
    m_model = new PlaylistReportModel(this);
    setModel(m_model);
    m_model->sortRequested = [this](int column, Qt::SortOrder order) { SortRows(column, order); };
    auto* stars = new CPodItemFavorite(this);
    setItemDelegateForColumn(COL_RATING, stars);
    // The callback is looked up at each click, so the owner may set it after construction.
    connect(stars, &CPodItemFavorite::rated, this, [this](int row, int rating) {
        if (rated)
            rated(row, rating);
    });
}

// Meant to run once per control: a further call would connect the header click again, and one
// click would then sort the playlist more than once.
void CPlaylistReport::Initialize(podcast::CPlaylistManager* manager)
{
    m_manager = manager;
    SetReportName(QStringLiteral("CViewSimplePlaylist::CPlaylistReport"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize(QSize(16, 16));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    QHeaderView* h = header();
    h->setStretchLastSection(false);
    const int widths[COLUMN_COUNT] = {20, 100, 70, 60, 55, 70, 72};
    for (int c = 0; c < COLUMN_COUNT; ++c)
        h->resizeSection(c, widths[c]);
    h->setSectionResizeMode(COL_STATUS, QHeaderView::Fixed);
    h->setSectionResizeMode(COL_TITLE, QHeaderView::Stretch);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    connect(h, &QHeaderView::sectionClicked, this, [this, h](int column) {
        const Qt::SortOrder order = h->sortIndicatorSection() == column && h->isSortIndicatorShown()
                                            && h->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        SortRows(column, order);
    });
    // The default columns are set before the mask calls, so that LoadColumnMask has the last word
    // on what shows.
    for (int c : {COL_DATE, COL_SOURCE, COL_DOWNLOAD_TIME, COL_RATING})
        setColumnHidden(c, true);
    setColumnHidden(COL_DURATION, false);
    KeepColumnMask();
    LoadColumnMask();
    LoadCaptions();
}

void CPlaylistReport::LoadCaptions()
{
    emptyText = LoadText(34503);
    // headerData() loads its texts on each request, so announcing a change is enough to renew the
    // captions. emptyText is a stored copy and has to be loaded again.
    m_model->headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    viewport()->update();
}

void CPlaylistReport::OnShowChannel(int code)
{
    // Codes 0 and 1 are handled alike, with the model emptied before it is filled; other codes
    // leave the rows as they are.
    if (code != 0 && code != 1)
        return;
    emptyText = LoadText(34503);
    m_model->Clear();
    Populate();
}

void CPlaylistReport::OnItemsAdded(const std::vector<podcast::ItemPtr>& entries)
{
    if (!m_manager)
        return;
    // Because entries can be skipped here, a row number may be lower than the entry's position in
    // the playlist.
    for (const podcast::ItemPtr& i : entries) {
        auto entry = std::dynamic_pointer_cast<podcast::CPlayItem>(i);
        if (!entry)
            continue;
        // Entries whose episode is gone get no row.
        if (PodItemPtr item = m_manager->NotifyTreeItemRefresh(entry))
            m_model->Append(entry, item);
    }
}

void CPlaylistReport::OnRefresh(int firstNewRow)
{
    emptyText = LoadText(34503);
    Populate();
    // Checked after Populate, against the row count at that moment. With 5 rows, 3 scrolls to the
    // fourth row, while 0 and 5 leave the scroll position alone.
    if (firstNewRow > 0 && firstNewRow < m_model->rowCount())
        scrollTo(m_model->index(firstNewRow, 0));
}

void CPlaylistReport::ShowDetailColumn(int command)
{
    for (int c = COL_DATE; c <= COL_RATING; ++c)
        setColumnHidden(c, true);
    // Command 34535 gives 34535 - 34533 + 2 = column 4. A command outside 34533 to 34537 leaves
    // all five detail columns hidden, and that state is saved too.
    const int column = command - kDetailFirst + COL_DATE;
    if (column >= COL_DATE && column <= COL_RATING)
        setColumnHidden(column, false);
    SaveColumnMask();
}

int CPlaylistReport::VisibleDetailCommand() const
{
    // The reverse of ShowDetailColumn: column 4 gives 34535. If several detail columns show, the
    // leftmost by number counts; 0 means that none does.
    for (int c = COL_DATE; c <= COL_RATING; ++c)
        if (!isColumnHidden(c))
            return kDetailFirst + c - COL_DATE;
    return 0;
}

void CPlaylistReport::RefreshRowStates()
{
    // The records come first, since the repaint that RowsChanged triggers reads the status from
    // them.
    for (const auto& row : m_model->Rows())
        row.record->UpdateState(-1);
    m_model->RowsChanged();
    viewport()->update();
}

void CPlaylistReport::ClearSort()
{
    // Hides only the arrow; the entries keep the order that the sort gave them.
    header()->setSortIndicatorShown(false);
}

std::vector<int> CPlaylistReport::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    // The selection model promises no order, so the rows are sorted to run from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CPlaylistReport::SortRows(int column, Qt::SortOrder order)
{
    if (!m_manager || column < 0 || column >= COLUMN_COUNT)
        return;
    if (m_manager->filterMode) {
        core::dialogHost().showBox(1, LoadText(4293), LoadText(4296), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        ClearSort();
        Populate();
        return;
    }
    const PlayChannelPtr playlist = m_manager->GetSelectedChannel();
    if (!playlist)
        return;
    header()->setSortIndicator(column, order);
    header()->setSortIndicatorShown(true);
    // Rows that have no episode keep their places at the end.
    std::vector<PlayItemPtr> order_ = m_model->SortedEntries(column, order);
    // GetEntries also yields the entries that OnItemsAdded gave no row. Left out, they would keep
    // old positions that clash with the new ones. If B of A, B, C, D has no row and the sort gives
    // D, A, C, the final order is D, A, C, B.
    for (const PlayItemPtr& e : playlist->GetEntries())
        if (std::find(order_.begin(), order_.end(), e) == order_.end())
            order_.push_back(e);
    // The order of these calls matters: the first records the previous and new positions that the
    // player's reorder needs, and the refresh comes last so that it shows the finished state.
    ApplyEntryOrder(*m_manager, playlist, order_);
    m_manager->SyncPlayerOrder(playlist);
    m_manager->RefreshAfterChange(playlist);
}

void CPlaylistReport::startDrag(Qt::DropActions actions)
{
    // Our own drag: rows are never taken out by the view; the drop decides what changes.
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData* data = m_model->mimeData(rows);
    if (!data)
        return;
    // Both early returns lie above this call, so a reported start is followed by its end once
    // exec() returns, whether or not anything was dropped.
    if (dragState)
        dragState(true);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(actions, Qt::MoveAction);
    if (dragState)
        dragState(false);
}

void CPlaylistReport::dragEnterEvent(QDragEnterEvent* event)
{
    // The arrow goes before the format test, so a drag that is then refused clears it too.
    ClearSort();
    if (event->mimeData()->hasFormat(QString::fromLatin1(kReportDragFormat)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPlaylistReport::dragMoveEvent(QDragMoveEvent* event)
{
    ClearSort();
    if (event->mimeData()->hasFormat(QString::fromLatin1(kReportDragFormat)))
        event->acceptProposedAction();
    else
        event->ignore();
}

int CPlaylistReport::dropRow(const QPoint& pos) const
{
    const QModelIndex at = indexAt(pos);
    if (!at.isValid())
        return -1;
    const QRect r = visualRect(at);
    // The upper half of a row means before it, the lower half after it. For row 3 covering y 60 to
    // 79 the centre is 69, so y 65 gives 3 and y 75 gives 4. The lower half of the last row thus
    // gives the row count, while the empty area gives -1.
    return pos.y() < r.center().y() ? at.row() : at.row() + 1;
}

void CPlaylistReport::dropEvent(QDropEvent* event)
{
    const bool fromHere = event->source() == this;
    // The report does not touch its own rows here. Without a handler the drop counts as not taken.
    const bool taken = dropHandler && dropHandler(event->mimeData(), dropRow(event->position().toPoint()), fromHere);
    if (taken) {
        event->setDropAction(Qt::CopyAction); // the source keeps its rows in every case
        event->accept();
    } else {
        event->ignore();
    }
}

void CPlaylistReport::keyPressEvent(QKeyEvent* event)
{
    // The key is used up only when a handler is set; otherwise it goes to the base class like the
    // others.
    if (event->key() == Qt::Key_Delete && deleteKey) {
        deleteKey();
        return;
    }
    BaseReportControl::keyPressEvent(event);
}

void CPlaylistReport::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so the text lands on top, and its painting on the viewport is
    // over before a second painter opens there.
    BaseReportControl::paintEvent(event);
    if (m_model->rowCount() == 0 && !emptyText.isEmpty()) {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText);
    }
}

} // namespace podcastviews
