/*
 * Shows one tab of search results: the search model holds the records, a table model keeps their
 * display order, and the list paints them. The search model reports back to the view, which turns
 * those calls into repaints, signals, or calls on the workspace's panels and side panes. Display
 * rows change with each sort while record numbers index the model, so a row must go through
 * RecordAt before it is used on the model. Starting a search or refilling a tab raises
 * m_generation, and a title click that waited on the main tab's timer is dropped when that number
 * no longer matches.
 */
#include "search/views/view_search_report.h"

#include "addrlib/url_util.h"
#include "core/document_type.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "search/search_request.h"
#include "search/views/search_view_helpers.h"
#include "search/views/search_workspace.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_side_panes.h"
#include "ui/base_report_control.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <vector>

namespace searchviews {

using search::CRecordSearch;
using search::SearchKind;

// The rows of one tab in display order over its model's records.
class ResultTableModel : public QAbstractTableModel {
public:
    explicit ResultTableModel(search::SearchReportModel& model, QObject* parent) : QAbstractTableModel(parent), m_model(model) {}

    // The count comes from m_order, not from the model, so records added to or removed from the
    // model show up only after the next rebuild().
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_order.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_order.size()))
            return {};
        const int record = m_order[std::size_t(index.row())];
        // The order can be older than the model: ResetTab clears the records first and rebuilds
        // last. A repaint in between gets empty cells instead of reading past the records.
        if (record >= m_model.RowCount())
            return {};
        const CRecordSearch& r = m_model.Record(record);
        const int c = index.column();
        if (role == Qt::DisplayRole) {
            switch (c) {
            case COL_TITLE: return r.TitleText();
            case COL_SITE: return r.SiteText();
            case COL_TYPE: return r.TypeText();
            case COL_SOURCE: return r.SourceText();
            default: return {};
            }
        }
        if (role == shell::BaseReportControl::PreviewTextRole && c == 0)
            return r.PreviewText();
        if (role == Qt::FontRole && (c == COL_TITLE || c == COL_SITE)) {
            QFont f = QApplication::font();
            f.setUnderline(true); // the whole title and the site text are links
            return f;
        }
        if (role == Qt::ForegroundRole && c == COL_TYPE)
            return QColor(Qt::blue);
        if (role == Qt::DecorationRole) {
            QStyle* s = QApplication::style();
            if (c == COL_MARK && r.MarkIcon() >= 0)
                return s->standardIcon(QStyle::SP_DialogApplyButton);
            // For a row with a feed this icon doubles as the subscribe button: onClicked compares
            // the click position with the icon's width, so the icon has to stay at the left end of
            // the title cell.
            if (c == COL_TITLE)
                return s->standardIcon(r.HasSubscribeButton() ? QStyle::SP_ArrowDown : QStyle::SP_FileIcon);
        }
        if (role == Qt::ToolTipRole && c == COL_TITLE && r.HasSubscribeButton())
            return r.Row().feedUrl;
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Indexed by column number, so the order has to follow the COL_ constants. The mark
        // column's entry is not read, because that column has no caption.
        static const int ids[] = {5000, 1305, 1306, 1308, 1303};
        return section == COL_MARK ? QString() : LoadText(ids[section]);
    }

    // The list calls this when the sort indicator changes. Column and direction are kept, so later
    // rebuilds after new rows arrive hold to the user's choice.
    void sort(int column, Qt::SortOrder order) override
    {
        m_sortColumn = column;
        m_descending = order == Qt::DescendingOrder;
        rebuild();
    }

    // The records in the current sort order.
    void rebuild()
    {
        // A model reset invalidates the indexes that views hold, so code that needs a row across a
        // rebuild should keep its record number and look it up again with DisplayRowOf.
        beginResetModel();
        std::vector<int> rows(std::size_t(m_model.RowCount()));
        for (int i = 0; i < int(rows.size()); ++i)
            rows[std::size_t(i)] = i;
        // Descending order turns the test round instead of reversing the finished list. Together
        // with the stable sort, this leaves equal rows in record order both ways: if records 0 and
        // 1 have the same type, 0 comes before 1 ascending and descending. Titles compare without
        // regard to case, site and type with it.
        const auto cmp = [this](int a, int b) {
            const CRecordSearch& p = m_model.Record(a);
            const CRecordSearch& q = m_model.Record(b);
            int r = 0;
            switch (m_sortColumn) {
            case COL_MARK: r = p.CompareMark(q); break;
            case COL_TITLE: r = p.TitleText().compare(q.TitleText(), Qt::CaseInsensitive); break;
            case COL_SITE: r = p.SiteText().compare(q.SiteText()); break;
            case COL_TYPE: r = p.TypeText().compare(q.TypeText()); break;
            default: r = p.CompareSource(q); break;
            }
            return m_descending ? r > 0 : r < 0;
        };
        std::stable_sort(rows.begin(), rows.end(), cmp);
        m_order = std::move(rows);
        endResetModel();
    }
    // Takes a record number and repaints its five cells where they are. The row isn't sorted
    // again, so a changed sort key, such as a toggled mark, moves it only at the next rebuild. A
    // record not yet in the order is ignored.
    void rowChangedAt(int record)
    {
        const auto it = std::find(m_order.begin(), m_order.end(), record);
        if (it == m_order.end())
            return;
        const int row = int(it - m_order.begin());
        emit dataChanged(index(row, 0), index(row, 4));
    }

    const std::vector<int>& order() const { return m_order; }
    int sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_descending; }

private:
    search::SearchReportModel& m_model;
    std::vector<int> m_order;
    int m_sortColumn = COL_SOURCE;
    bool m_descending = true;
};

namespace {

// The list with the tab's empty-list text painted while it has no rows.
class ResultList : public shell::BaseReportControl {
public:
    ResultList(CViewSearchReport* view, QWidget* parent) : shell::BaseReportControl(parent), m_view(view) {}

protected:
    // The text is drawn after the base class has painted, so it lies on top of the empty viewport.
    // It is fetched at each paint, so a change of text needs only a viewport update.
    void paintEvent(QPaintEvent* e) override
    {
        shell::BaseReportControl::paintEvent(e);
        if (model() && model()->rowCount() == 0) {
            QPainter p(viewport());
            p.setPen(palette().color(QPalette::Text));
            p.drawText(viewport()->rect().adjusted(8, 16, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       m_view->EmptyText());
        }
    }
    // The base class handles the release first, so the list's own handling is done before the hook
    // acts on the click. The cell under the pointer at release is the one reported, and a release
    // below the last row reports nothing.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        shell::BaseReportControl::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton) {
            const QModelIndex index = indexAt(e->pos());
            if (index.isValid())
                emit clickedAt(index, e->pos());
        }
    }

public:
    // A plain function object, not a signal, since the class declares no Q_OBJECT. The view sets
    // it after creating the list, and clicks before that are ignored.
    std::function<void(const QModelIndex&, const QPoint&)> clickedAtHook;
    void clickedAt(const QModelIndex& index, const QPoint& pos)
    {
        if (clickedAtHook)
            clickedAtHook(index, pos);
    }

private:
    CViewSearchReport* m_view;
};

// The result columns fill the list's width the way auto-size columns do: the title column takes
// what the width gains or loses, and dragging the edge between two columns moves that edge, the
// columns on its two sides taking and giving the same width (the nearest one first, each down to
// its minimum). So the last column (Source) widens by its left edge too, not only by its right
// edge at the border of the window, and every column but the title keeps its width when the
// list's width changes.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QTreeView* list, int absorber) : QObject(list), m_list(list), m_absorber(absorber)
    {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        // Any width change from outside, such as a resizeSection call, ends in a new fit. Fit and
        // moveEdge resize sections themselves and would come back here, which m_busy prevents.
        connect(header, &QHeaderView::sectionResized, this, [this] {
            if (!m_busy)
                Fit();
        });
        m_viewport = list->viewport();
        m_headerViewport = header->viewport();
        // Two filters with separate jobs: the list's viewport reports width changes, and the
        // header's viewport delivers the mouse events of an edge drag.
        m_viewport->installEventFilter(this);
        m_headerViewport->installEventFilter(this);
    }

    // The title column takes the width that the other shown columns leave.
    void Fit()
    {
        QHeaderView* header = m_list->header();
        const QScopedValueRollback busy(m_busy, true);
        int others = 0;
        for (int i = 0; i < header->count(); ++i)
            if (i != m_absorber && !header->isSectionHidden(i))
                others += header->sectionSize(i);
        // With a viewport 600 wide and the others at 20, 80, 50 and 110, the title gets 600 - 260
        // = 340. In a viewport 200 wide the remainder is -60, so the title stays at the minimum
        // and the columns together are wider than the list.
        header->resizeSection(m_absorber, std::max(header->minimumSectionSize(), m_list->viewport()->width() - others));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The viewports' own pointers: their events also come while the list is being destroyed,
        // when it can no longer be asked for them.
        if (watched == m_viewport) {
            if (event->type() == QEvent::Resize)
                Fit();
            return false;
        }
        if (watched != m_headerViewport)
            return false;
        const auto x = [event] { return qRound(static_cast<QMouseEvent*>(event)->position().x()); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            // Once an edge is caught, press, moves and release are all consumed, so the header
            // starts neither its own resize nor a sort click. With -1 the events pass through, and
            // caption clicks sort as usual.
            m_edge = edgeAt(x());
            if (m_edge < 0)
                return false; // a click on a caption, or the right edge of the last column
            m_pressX = x();
            m_startSizes.clear();
            // Sizes of all sections by logical index, hidden ones included, so the index can be
            // used directly. Each move is worked out from these and the total distance, not from
            // the previous move, so rounding and minimum stops don't add up during a drag.
            for (int i = 0; i < m_list->header()->count(); ++i)
                m_startSizes.push_back(m_list->header()->sectionSize(i));
            return true;
        case QEvent::MouseMove:
            if (m_edge < 0)
                return false;
            moveEdge(x() - m_pressX);
            return true;
        case QEvent::MouseButtonRelease:
            if (m_edge < 0)
                return false;
            moveEdge(x() - m_pressX);
            m_edge = -1;
            return true;
        default:
            return false;
        }
    }

private:
    // The shown resizable columns in screen order.
    std::vector<int> resizable() const
    {
        const QHeaderView* header = m_list->header();
        std::vector<int> out;
        for (int v = 0; v < header->count(); ++v) {
            const int i = header->logicalIndex(v);
            // The mark column is Fixed and so is left out: it has no edge to drag and gives no
            // width. With every column shown, the result is title, site, type, source, unless
            // sections were moved.
            if (!header->isSectionHidden(i) && header->sectionResizeMode(i) == QHeaderView::Interactive)
                out.push_back(i);
        }
        return out;
    }

    // The column whose right edge lies at x (the header's own grip width), when a resizable
    // column follows it; else -1.
    int edgeAt(int x) const
    {
        const QHeaderView* header = m_list->header();
        const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
        const std::vector<int> columns = resizable();
        // The last column is not tested, since its right edge has no neighbour to trade width
        // with. Where narrow columns put two edges within the grip width, the left one wins.
        for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
            const int right = header->sectionViewportPosition(columns[k]) + header->sectionSize(columns[k]);
            if (std::abs(x - right) <= grip)
                return columns[k];
        }
        return -1;
    }

    // The edge right of m_edge moved by dx from where the drag began.
    void moveEdge(int dx)
    {
        // A drag only shifts width between columns, so their sum stays the same and the title
        // needs no new fit afterwards. When the giving side is down to its minimum, the edge stops
        // while the pointer goes on.
        QHeaderView* header = m_list->header();
        const std::vector<int> columns = resizable();
        const auto at = std::find(columns.begin(), columns.end(), m_edge);
        if (at == columns.end() || dx == 0)
            return;
        std::vector<int> sizes = m_startSizes;
        const int minimum = header->minimumSectionSize();
        // The side the edge moves into gives, the column at the edge first, each down to its
        // minimum; on the left the title column comes next, so the narrow columns keep their
        // widths while it can. The column on the other side of the edge takes what was given.
        const auto give = [&](const std::vector<int>& givers, int wanted) {
            // Returns what could really be taken, which may be less than wanted. The caller adds
            // exactly this to the other side, so no width is created or lost.
            int given = 0;
            for (auto it = givers.begin(); it != givers.end() && given < wanted; ++it) {
                const int part = std::min(wanted - given, std::max(0, sizes[std::size_t(*it)] - minimum));
                sizes[std::size_t(*it)] -= part;
                given += part;
            }
            return given;
        };
        if (dx < 0) {
            // Runs from the column at the edge back to the first one. For the edge between type
            // and source this is type, site, title, and the rotation makes it type, title, site.
            // With type at 50, a minimum of 30 and dx = -60, type gives 20, the title gives 40,
            // and source grows from 110 to 170.
            std::vector<int> left(std::make_reverse_iterator(at + 1), columns.rend());
            const auto title = std::find(left.begin() + 1, left.end(), m_absorber);
            if (title != left.end())
                std::rotate(left.begin() + 1, title, title + 1);
            sizes[std::size_t(*(at + 1))] += give(left, -dx);
        } else {
            sizes[std::size_t(*at)] += give(std::vector<int>(at + 1, columns.end()), dx);
        }
        // Without this, the first resize would trigger Fit while the other columns still have
        // their old widths, and the title would be set from a half-applied layout.
        const QScopedValueRollback busy(m_busy, true);
        for (int i : columns)
            header->resizeSection(i, sizes[std::size_t(i)]);
    }

    QTreeView* m_list;
    QObject* m_viewport = nullptr;
    QObject* m_headerViewport = nullptr;
    int m_absorber;
    bool m_busy = false;
    // Logical index of the column left of the dragged edge; -1 while no drag is under way.
    int m_edge = -1;
    int m_pressX = 0;
    std::vector<int> m_startSizes;
};

} // namespace

CViewSearchReport::CViewSearchReport(SearchWorkspace* workspace, CViewSearchReports* owner, bool mainTab, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_owner(owner)
{
    setObjectName(QStringLiteral("CViewSearchReport"));
    // The view passes itself as the listener, so the model can call rowsRepopulated,
    // captionChanged and the other callbacks at the end of this file. The destructor takes the
    // listener away again.
    m_model = std::make_unique<search::SearchReportModel>(mainTab, this);
    if (workspace)
        m_model->SetStopWords(&workspace->StopWords());
    m_table = new ResultTableModel(*m_model, this);
    auto* list = new ResultList(this, this);
    m_list = list;
    m_list->setObjectName(QStringLiteral("ResultList"));
    m_list->SetReportName(QStringLiteral("SearchReport"));
    m_list->setModel(m_table);
    m_list->setRootIsDecorated(false);
    m_list->setSortingEnabled(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setIconSize(QSize(16, 16));
    m_list->EnablePreviewMode(true);
    QHeaderView* header = m_list->header();
    // Sorting is already enabled here, so moving the indicator also sorts the table model. The
    // values match the table model's own starting sort, which keeps the arrow and the row order in
    // agreement.
    header->setSortIndicator(COL_SOURCE, Qt::DescendingOrder);
    header->resizeSection(COL_MARK, 20);
    header->setSectionResizeMode(COL_MARK, QHeaderView::Fixed);
    header->resizeSection(COL_TITLE, 300);
    header->resizeSection(COL_SITE, 80);
    header->resizeSection(COL_TYPE, 50);
    header->resizeSection(COL_SOURCE, 110);
    (new ColumnFitter(m_list, COL_TITLE))->Fit();
    list->clickedAtHook = [this](const QModelIndex& i, const QPoint& p) { onClicked(i, p); };
    connect(m_list, &QWidget::customContextMenuRequested, this, &CViewSearchReport::onContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Only the main tab owns a timer. Title clicks in every tab are stored in the main tab and
    // wait there, so the workspace has at most one pending click.
    if (mainTab) {
        m_clickTimer = new QTimer(this);
        m_clickTimer->setSingleShot(true);
        m_clickTimer->setInterval(300);
        connect(m_clickTimer, &QTimer::timeout, this, &CViewSearchReport::ShowClickedResult);
    }
}

CViewSearchReport::~CViewSearchReport()
{
    // The search is stopped while the view is still whole, as stopping may call the listener. Only
    // then is the listener removed, so the model can't call into a view whose members are being
    // destroyed.
    m_model->StopSearch();
    m_model->SetListener(nullptr);
}

CViewSearchReports* CViewSearchReport::OwnerPane() const
{
    return m_owner;
}

void CViewSearchReport::StartSearch()
{
    // Raised before the model starts, so a title click still waiting from the previous search no
    // longer matches.
    ++m_generation;
    m_model->StartSearch();
}

void CViewSearchReport::StopSearch()
{
    m_model->StopSearch();
}

QString CViewSearchReport::EmptyText() const
{
    return LoadText(m_model->ShownEmptyTextId());
}

void CViewSearchReport::RemoveSiteColumn()
{
    m_model->RemoveSiteColumn();
    m_list->setColumnHidden(COL_SITE, true);
}

// Copies the matching rows of another tab into this one; the source is only read. Rows are added
// to those already here, so the tab should be empty beforehand. Title and description are compared
// in lower case, and only in the texts of the engine the row shows.
void CViewSearchReport::FilterRows(const QString& word, const CViewSearchReport& source)
{
    ++m_generation;
    const QString trimmed = word.trimmed();
    const QString lower = trimmed.toLower();
    m_model->ShowEmptyText(search::kEmptyTextSearching);
    const search::SearchReportModel& from = source.Model();
    m_model->SetKind(from.Kind());
    for (int i = 0; i < from.RowCount(); ++i) {
        const search::SearchResultRow& row = from.Record(i).Row();
        // The engine number is used as an array index, so it is held within the slots: -1 reads
        // slot 0, and a number that is too large reads the last slot. The row commands below do
        // the same.
        const int e = std::clamp(row.shownEngine, 0, search::kRowEngineSlots - 1);
        if (FilterWordMatches(row.title[std::size_t(e)].toLower(), lower)
            || FilterWordMatches(row.description[std::size_t(e)].toLower(), lower))
            m_model->AddRowCopy(row, from.Record(i).Kind());
    }
    if (m_model->RowCount() == 0)
        m_model->ShowEmptyText(search::kEmptyTextNoMatch);
    m_model->SetMainTab(false);
    m_model->SetQuery(QString());
    m_model->AddFilterWord(trimmed);
    m_model->UpdateTabCaption();
    rowsRepopulated();
}

void CViewSearchReport::LoadSavedRows(const search::SearchTabSnapshot& snapshot, int)
{
    ++m_generation;
    m_model->SetQuery(snapshot.m_strTabQuery);
    m_model->SetSite(snapshot.m_strSite);
    for (const QString& w : snapshot.m_words)
        m_model->AddFilterWord(w);
    // The kind comes from the current global request, not from the snapshot, so that request has
    // to describe the saved search before the rows are loaded. It decides the kind of each copied
    // row and whether the web columns show.
    const search::SearchKind kind = search::KindOf(search::SearchKindFlags::From(search::GetSearchRequest()));
    m_model->SetKind(kind);
    for (const search::SearchResultRow& row : snapshot.m_pRows)
        m_model->AddRowCopy(row, kind);
    m_model->SetWebColumns(kind == SearchKind::Web);
    rowsRepopulated();
}

void CViewSearchReport::ShowClusterRows(const watch::PAT_CLUSTER& cluster, const CViewSearchReport& source, const QString& text)
{
    ++m_generation;
    m_model->SetKind(source.Model().Kind());
    m_model->ShowClusterRows(cluster, source.Model(), text);
}

void CViewSearchReport::ResetTab(bool captionIdle)
{
    ++m_generation;
    m_model->ClearRows();
    m_model->SetCaptionIdle(captionIdle);
    m_model->SetQuery(QString());
    m_model->ShowEmptyText(search::kEmptyTextIdle);
    m_model->UpdateTabCaption();
    // Comes last, because until the rebuild the table's order still names the cleared records.
    rowsRepopulated();
}

int CViewSearchReport::DisplayCount() const
{
    return int(m_table->order().size());
}

// Returns -1 for a row outside the order. Callers pass the result on and test it there, so a stale
// index ends in no action.
int CViewSearchReport::RecordAt(int displayRow) const
{
    const auto& o = m_table->order();
    return displayRow >= 0 && displayRow < int(o.size()) ? o[std::size_t(displayRow)] : -1;
}

int CViewSearchReport::DisplayRowOf(int record) const
{
    const auto& o = m_table->order();
    const auto it = std::find(o.begin(), o.end(), record);
    return it == o.end() ? -1 : int(it - o.begin());
}

int CViewSearchReport::FocusedRecord() const
{
    const QModelIndex i = m_list->currentIndex();
    return i.isValid() ? RecordAt(i.row()) : -1;
}

// Returns records in display order, not in the order of selection: choosing row 4 and then row 1
// gives the record of row 1 first. Rows are sorted before conversion, since record numbers say
// nothing about position on screen.
std::vector<int> CViewSearchReport::SelectedRecords() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<int> records;
    for (const int r : rows)
        records.push_back(RecordAt(r));
    return records;
}

// Goes through the list, not straight to the table model, so the header's arrow follows the new
// order.
void CViewSearchReport::SortByColumn(int column, bool descending)
{
    m_list->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// A single selected row is dropped in favour of the focused one, while a larger selection is kept
// and gains the focused row. Returns null without a current row or when the position is not on a
// row. The menu is built but not shown, so onContextMenu runs it and passes the choice to
// OnRowCommand.
std::unique_ptr<QMenu> CViewSearchReport::PrepareRowMenu(const QPoint& pos)
{
    m_list->setFocus(Qt::MouseFocusReason);
    QItemSelectionModel* sel = m_list->selectionModel();
    if (sel->selectedRows().size() == 1)
        sel->clearSelection();
    const QModelIndex focused = m_list->currentIndex();
    if (!focused.isValid())
        return nullptr;
    sel->select(focused, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!m_list->indexAt(pos).isValid())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("ResultRowMenu"));
    const auto add = [&](int id, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        return a;
    };
    add(ID_SAVE_TO_LIBRARY, LoadText(293));
    add(ID_FORWARD_EMAIL, LoadText(294));
    add(ID_OPEN_EXTERNAL, LoadText(99));
    QAction* share = add(ID_SHARE, LoadText(9991));
    share->setEnabled(sel->selectedRows().size() <= 1);
    return menu;
}

void CViewSearchReport::onContextMenu(const QPoint& pos)
{
    // An unselected row under the pointer becomes the only selected one. A row that is already
    // selected merely becomes current, with NoUpdate, so a right click inside a selection of
    // several rows doesn't reduce it to one.
    const QModelIndex at = m_list->indexAt(pos);
    if (at.isValid() && !m_list->selectionModel()->isRowSelected(at.row(), QModelIndex()))
        m_list->setCurrentIndex(at);
    else if (at.isValid())
        m_list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    std::unique_ptr<QMenu> menu = PrepareRowMenu(pos);
    if (!menu)
        return;
    QAction* chosen = menu->exec(m_list->viewport()->mapToGlobal(pos));
    if (chosen)
        OnRowCommand(chosen->data().toInt());
}

// Saving, forwarding and sharing act on the focused record alone; opening externally goes through
// the whole selection. The hooks are optional, so each is tested before its call, and without a
// workspace all of them are empty.
void CViewSearchReport::OnRowCommand(int id)
{
    const int focused = FocusedRecord();
    const auto hooks = m_workspace ? m_workspace->Hooks() : SearchWorkspaceHooks{};
    switch (id) {
    case ID_SAVE_TO_LIBRARY: {
        if (focused < 0)
            return;
        const search::SearchResultRow& row = m_model->Record(focused).Row();
        // Only web pages go to the library's page saver.
        if (!search::IsWebAddress(row.url) || !hooks.saveToLibrary)
            return;
        QByteArray base, server, dir, file;
        URLUtil_Parse(row.url, base, server, dir, file, nullptr);
        const int e = std::clamp(row.shownEngine, 0, search::kRowEngineSlots - 1);
        hooks.saveToLibrary(row.url, row.title[std::size_t(e)], row.description[std::size_t(e)], QString::fromLocal8Bit(base));
        return;
    }
    case ID_FORWARD_EMAIL: {
        if (focused < 0)
            return;
        const search::SearchResultRow& row = m_model->Record(focused).Row();
        if (!search::IsWebAddress(row.url) || !hooks.forwardByEmail)
            return;
        QString ext;
        URLUtil_GetFileExtension(row.url, ext);
        ext = ext.toLower();
        // An extension that maps to no document type is forwarded as html, so the hook always gets
        // a usable type.
        if (core::GetDocumentType(ext) < 0)
            ext = QStringLiteral("html");
        const int e = std::clamp(row.shownEngine, 0, search::kRowEngineSlots - 1);
        hooks.forwardByEmail(row.url, row.title[std::size_t(e)], ext);
        return;
    }
    case ID_OPEN_EXTERNAL:
        for (const int r : SelectedRecords())
            if (r >= 0)
                OnOpenResult(r);
        return;
    case ID_SHARE: OnShare(); return;
    default: return;
    }
}

void CViewSearchReport::OnOpenResult(int record)
{
    if (record < 0 || record >= m_model->RowCount() || !m_workspace)
        return;
    const QString url = m_model->Record(record).Row().url;
    if (search::IsWebAddress(url))
        m_workspace->OpenExternal(url);
}

void CViewSearchReport::OnShare()
{
    const int focused = FocusedRecord();
    if (focused < 0 || !m_workspace)
        return;
    const search::SearchResultRow& row = m_model->Record(focused).Row();
    if (!search::IsWebAddress(row.url))
        return;
    const int e = std::clamp(row.shownEngine, 0, search::kRowEngineSlots - 1);
    // Slot 0 is preferred, with the shown engine's text as the fallback. Title and description are
    // chosen separately, so they may come from different slots.
    const QString title = row.title[0].isEmpty() ? row.title[std::size_t(e)] : row.title[0];
    const QString description = row.description[0].isEmpty() ? row.description[std::size_t(e)] : row.description[0];
    const QString kind = ShareMediaType(row.url);
    const QString url = row.url;
    // Read here on the UI thread and copied into the worker along with the strings. The worker
    // touches neither the view nor the row, as both may be gone before the redirects are resolved.
    const bool consent = core::settings().general.SendUsageData != 0;
    QPointer<SearchWorkspace> workspace = m_workspace;
    // The query follows the page's redirects (up to 30 s): off the UI thread.
    std::thread([=] {
        QString query;
        core::BuildRecommendQuery(query, kind, url, title, description);
        query = WithoutUsageCodes(query, consent);
        // Posts the result back to the UI thread, where the workspace pointer is tested. If the
        // workspace was closed in the meantime, the finished query is dropped.
        QMetaObject::invokeMethod(
            qApp,
            [workspace, query] {
                if (workspace && workspace->Hooks().showSharePage)
                    workspace->Hooks().showSharePage(query);
            },
            Qt::QueuedConnection);
    }).detach();
}

void CViewSearchReport::onClicked(const QModelIndex& index, const QPoint& pos)
{
    const int record = RecordAt(index.row());
    if (record < 0)
        return;
    if (index.column() == COL_TITLE && m_model->Record(record).HasSubscribeButton()) {
        const QRect cell = m_list->visualRect(index);
        // The button reaches 4 pixels past the 16 pixel icon: in a title cell starting at x = 20,
        // positions 20 to 39 subscribe, and from 40 on the click opens the result.
        if (pos.x() < cell.left() + m_list->iconSize().width() + 4) {
            OnItemButtonClick(record);
            return;
        }
    }
    if (index.column() == COL_MARK) {
        m_model->ToggleMark(record);
        return;
    }
    OnHyperlinkClick(record, index.column());
}

void CViewSearchReport::OnHyperlinkClick(int record, int column)
{
    if (record < 0 || record >= m_model->RowCount() || !m_workspace)
        return;
    if (column == COL_TITLE) {
        CViewSearchReport* main = m_workspace->MainReport();
        if (!main || !main->m_clickTimer)
            return;
        // The generation is stored with the record number because the number alone could later
        // mean another row. A new click overwrites the waiting one and restarts the 300 ms, so of
        // several quick clicks only the last opens.
        main->m_click = {this, m_generation, record};
        main->m_clickTimer->start();
        return;
    }
    if (column == COL_SITE && !m_model->Record(record).SiteText().isEmpty() && m_owner) {
        QByteArray base, server, dir, file;
        URLUtil_Parse(m_model->Record(record).Row().url, base, server, dir, file, nullptr);
        // The search uses the server part of the row's address, not the text shown in the cell,
        // which only decides whether the cell acts as a link.
        const QString host = QString::fromLocal8Bit(server);
        if (!host.isEmpty())
            m_owner->SearchSameSite(host);
    }
}

void CViewSearchReport::ShowClickedResult()
{
    if (m_clickTimer)
        m_clickTimer->stop();
    const PendingClick click = m_click;
    // Cleared before the result is shown, so the same click can't be handled twice. For example, a
    // click stored at generation 3 is dropped below if a new search has since raised its view to
    // 4.
    m_click = {};
    // The rows the click meant were replaced (or their tab closed) meanwhile: dropped.
    if (!click.view || click.view->m_generation != click.generation || click.record < 0
        || click.record >= click.view->m_model->RowCount() || !m_workspace)
        return;
    m_workspace->ShowResult(click.view->m_model->Record(click.record).Row());
}

void CViewSearchReport::OnItemButtonClick(int record)
{
    if (record < 0 || record >= m_model->RowCount() || !m_workspace)
        return;
    const QString feed = TrimFeedUrl(m_model->Record(record).Row().feedUrl);
    const auto& hooks = m_workspace->Hooks();
    if (hooks.switchToNews)
        hooks.switchToNews();
    // Only a web feed address goes to the subscription.
    if (search::IsWebAddress(feed) && hooks.subscribeNewsUrl)
        hooks.subscribeNewsUrl(feed);
}

void CViewSearchReport::rowsRepopulated()
{
    // The order is rebuilt before the list populates, so the list works with the new rows. The
    // viewport update also brings the empty-list text up to date when no rows are left.
    m_table->rebuild();
    m_list->Populate();
    m_list->viewport()->update();
}

// The argument is a record number, not a display row; the table model finds its place on screen.
void CViewSearchReport::rowChanged(int row)
{
    m_table->rowChangedAt(row);
}

void CViewSearchReport::captionChanged(const QString& caption)
{
    emit captionTextChanged(caption);
}

void CViewSearchReport::emptyTextChanged(int)
{
    m_list->viewport()->update();
}

void CViewSearchReport::tabIconChanged(int image)
{
    emit iconChanged(image);
    // At rest again: an engine stopped by its limit sends no last refresh, so the caption and
    // rows are brought up to date here.
    if ((image == search::kMainTabIcon || image == search::kOtherTabIcon) && !m_model->IsSearching()) {
        m_model->UpdateTabCaption();
        rowsRepopulated();
    }
}

void CViewSearchReport::columnsChanged(bool siteVisible, bool typeVisible)
{
    // The header reports a hidden or shown section as a resize, so ColumnFitter runs and the title
    // takes up or gives back the width: hiding a site column of 80 widens the title by 80.
    m_list->setColumnHidden(COL_SITE, !siteVisible);
    m_list->setColumnHidden(COL_TYPE, !typeVisible);
}

void CViewSearchReport::closeOtherTabs()
{
    if (m_owner)
        m_owner->CloseOtherTabs();
}

void CViewSearchReport::clearSidePanes(bool relatedToo)
{
    if (!m_workspace)
        return;
    if (m_workspace->Keywords())
        m_workspace->Keywords()->Clear();
    if (relatedToo && m_workspace->Related())
        m_workspace->Related()->Clear();
}

void CViewSearchReport::searchButtonsBusy(SearchKind kind, bool)
{
    if (!m_workspace)
        return;
    if (CSearchPanel* panel = m_workspace->PanelOfKind(kind))
        panel->ShowStopTip();
}

void CViewSearchReport::searchButtonsRestored()
{
    if (!m_workspace)
        return;
    // No kind is passed in, so all four panels are put back to rest, whichever of them started the
    // search.
    for (const SearchKind k : {SearchKind::News, SearchKind::Blog, SearchKind::Feed, SearchKind::Web})
        if (CSearchPanel* panel = m_workspace->PanelOfKind(k))
            panel->RestoreSearchButton();
}

void CViewSearchReport::relatedSuggestionsReady(const search::RelatedSuggestions& suggestions)
{
    if (m_workspace && m_workspace->Related())
        m_workspace->Related()->FillFromSuggestions(suggestions.texts, suggestions.tags);
}

void CViewSearchReport::clustersReady(const search::SearchClusterList& clusters)
{
    if (m_workspace && m_workspace->Keywords())
        m_workspace->Keywords()->FillFromClusters(clusters);
}

// Tells the model whether an engine's box can be used in the panel the current request belongs to.
// An advanced request goes to the advanced panel only when no news, blog or feed flag is set;
// advanced with news asks the news panel. Without a workspace the answer is true, but with a
// workspace and no matching panel it is false.
bool CViewSearchReport::engineCheckBoxEnabled(int controlId)
{
    if (!m_workspace)
        return true;
    const search::SearchRequest& r = search::GetSearchRequest();
    const search::SearchKindFlags flags = search::SearchKindFlags::From(r);
    if (flags.m_bAdvanced && !flags.m_bNews && !flags.m_bBlog && !flags.m_bFeed)
        return m_workspace->AdvancedPanel() && m_workspace->AdvancedPanel()->IsEngineBoxEnabled(controlId);
    CSearchPanel* panel = m_workspace->PanelOfKind(search::KindOf(flags));
    return panel && panel->IsEngineBoxEnabled(controlId);
}

} // namespace searchviews
