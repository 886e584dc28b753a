/*
 * Draws a report list on top of QTreeView: a flat header, coloured rows and an optional wrapped
 * preview text below a row's cells. The header view, the delegate and drawRow take their colours
 * from one paint manager the control owns, and fall back to standard drawing when it is null.
 * PreviewHeight ties them together, since row size, cell area and preview must agree on it. The
 * control also keeps the top row through model rebuilds, fits column widths once rows exist, and
 * turns column visibility into a bit mask for the settings.
 */
#include "ui/base_report_control.h"

#include "core/config_data_manager.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <QStyle>
#include <QTimer>

namespace shell {

namespace {

// Paints the header in the paint manager's colours. The manager is fetched on each paint, not
// stored, because SetPaintManager may replace it at any time.
class ReportHeaderView : public QHeaderView {
public:
    ReportHeaderView(BaseReportControl* report) : QHeaderView(Qt::Horizontal, report), m_report(report)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            // The inner block ends this painter before the base class opens its own on the same
            // viewport; two active painters on one widget are not allowed. The fill also covers
            // the strip to the right of the last section.
            QPainter p(viewport());
            if (BaseReportPaint* paint = m_report->GetPaintManager())
                paint->FillHeaderControl(&p, viewport()->rect());
        }
        QHeaderView::paintEvent(e);
    }

    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override
    {
        BaseReportPaint* paint = m_report->GetPaintManager();
        if (!paint) {
            QHeaderView::paintSection(p, rect, logicalIndex);
            return;
        }
        paint->FillHeaderControl(p, rect);
        // Flat sections with a light and a dark edge between them.
        p->fillRect(QRect(rect.right() - 1, rect.top() + 3, 1, rect.height() - 7), paint->edgeDark);
        p->fillRect(QRect(rect.right(), rect.top() + 3, 1, rect.height() - 7), paint->edgeLight);
        const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        QRect tr = rect.adjusted(6, 0, -8, -2);
        if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
            // Room for the arrow is taken from the text. In a section covering x = 0 to 99 the
            // text area is 6 to 91, the arrow takes 83 to 89, and the text then ends at 79 and is
            // elided to fit.
            const QRect arrow(tr.right() - 8, tr.center().y() - 2, 7, 4);
            tr.setRight(arrow.left() - 4);
            QPolygon tri;
            if (sortIndicatorOrder() == Qt::AscendingOrder)
                tri << QPoint(arrow.left(), arrow.bottom()) << QPoint(arrow.right(), arrow.bottom())
                    << QPoint(arrow.center().x(), arrow.top());
            else
                tri << arrow.topLeft() << arrow.topRight() << QPoint(arrow.center().x(), arrow.bottom());
            p->save();
            p->setPen(Qt::NoPen);
            p->setBrush(paint->edgeDark);
            p->drawPolygon(tri);
            p->restore();
        }
        p->setPen(Qt::black);
        p->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text, Qt::ElideRight, tr.width()));
    }

private:
    BaseReportControl* m_report;
};

// Paints one cell and reports its height. It fills the background itself and leaves only the
// content to the style; the preview text below is drawn later by drawRow.
class ReportDelegate : public QStyledItemDelegate {
public:
    explicit ReportDelegate(BaseReportControl* report) : QStyledItemDelegate(report), m_report(report) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        BaseReportPaint* paint = m_report->GetPaintManager();
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (!paint) {
            m_report->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, m_report);
            return;
        }
        const bool selected = opt.state & QStyle::State_Selected;
        const bool focus = m_report->hasFocus();
        const QRect full = opt.rect;
        if (selected) {
            p->fillRect(full, focus ? paint->selectedBack : paint->selectedBackNoFocus);
            const QColor text = focus ? paint->selectedText : paint->selectedTextNoFocus;
            // Both roles are set because the selected state is removed further down, after which
            // the style takes the normal text colour.
            opt.palette.setColor(QPalette::Text, text);
            opt.palette.setColor(QPalette::HighlightedText, text);
        } else {
            const bool sorted = m_report->header()->isSortIndicatorShown()
                && m_report->header()->sortIndicatorSection() == index.column();
            // A brush from the model wins, then the shade of the sorted column, then the plain
            // background.
            const QVariant back = index.data(Qt::BackgroundRole);
            p->fillRect(full, back.isValid() ? back.value<QBrush>()
                                             : QBrush(sorted ? paint->sortedColumnShade : paint->background));
        }
        // Without this the style would paint its own highlight over the fill made above.
        opt.state &= ~QStyle::State_Selected;
        opt.backgroundBrush = Qt::NoBrush;
        // Keeps the content above the preview: a cell 56 high with a preview of 36 draws its text
        // in the upper 20 pixels.
        opt.rect.setHeight(std::max(0, full.height() - m_report->PreviewHeight(index)));
        m_report->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, m_report);
        // The grid line lies on the last pixel row of the full cell, so it comes below the preview
        // and not between cells and preview.
        p->fillRect(QRect(full.left(), full.bottom(), full.width(), 1), paint->gridLines);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The text part is at least the font height plus 6: with a font 15 high and a base hint of
        // 17 it is 21, and a preview of 36 makes the row 57.
        s.setHeight(std::max(s.height(), option.fontMetrics.height() + 6) + m_report->PreviewHeight(index));
        return s;
    }

private:
    BaseReportControl* m_report;
};

} // namespace

BaseReportControl::BaseReportControl(QWidget* parent) : QTreeView(parent)
{
    setHeader(new ReportHeaderView(this));
    setItemDelegate(new ReportDelegate(this));
    setRootIsDecorated(false);
    // Rows with a preview are taller than those without, so the view must measure them one by one.
    setUniformRowHeights(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // GetTopRowIndex relies on this mode: the scroll bar then counts rows, not pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    SetPaintManager(std::make_unique<BaseReportPaint>());
}

BaseReportControl::~BaseReportControl() = default;

// Takes ownership and destroys the previous manager, so pointers got from GetPaintManager before
// this call become invalid. Null is accepted: drawing falls back to the style, while the palette
// keeps its last colours.
void BaseReportControl::SetPaintManager(std::unique_ptr<BaseReportPaint> paint)
{
    m_paint = std::move(paint);
    if (m_paint)
        m_paint->RefreshMetrics();
    applyPalette();
    viewport()->update();
    header()->viewport()->update();
}

void BaseReportControl::applyPalette()
{
    if (!m_paint)
        return;
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Base, m_paint->background);
        pal.setColor(g, QPalette::AlternateBase, m_paint->background);
    }
    // The inactive group gets the colours for a list without focus, so parts drawn from the
    // palette follow the same distinction as the delegate.
    pal.setColor(QPalette::Active, QPalette::Highlight, m_paint->selectedBack);
    pal.setColor(QPalette::Active, QPalette::HighlightedText, m_paint->selectedText);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, m_paint->selectedBackNoFocus);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, m_paint->selectedTextNoFocus);
    setPalette(pal);
}

void BaseReportControl::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // The base class connects its own slots here, before the ones below. Qt calls slots in
    // connection order, so on a reset the view has dealt with the new rows before the place is
    // restored.
    QTreeView::setModel(model);
    if (!model)
        return;
    // A model that rebuilds its rows on its own keeps the reader's place too.
    auto before = [this] {
        if (!m_populating)
            m_resetTopRow = GetTopRowIndex();
    };
    // The exchange sets the remembered row back to -1, so one saved place is used once. During
    // AdjustScrollBars both handlers stay idle.
    auto after = [this] {
        if (!m_populating && m_resetTopRow >= 0)
            keepTopRow(std::exchange(m_resetTopRow, -1));
    };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, before);
    connect(model, &QAbstractItemModel::modelReset, this, after);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, before);
    connect(model, &QAbstractItemModel::layoutChanged, this, after);
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleFit(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { scheduleFit(); });
}

// Column -1 fits the others without a fill column; a value below -1 leaves fitting off. Clearing
// m_fittedRows lets a list that was already fitted be fitted again.
void BaseReportControl::SetFitColumnsOnFirstShow(int fillColumn)
{
    m_fitFillColumn = fillColumn;
    m_fittedRows = false;
    scheduleFit();
}

void BaseReportControl::scheduleFit()
{
    // A burst of inserted rows ends in one queued fit. A hidden list queues nothing, because
    // showEvent asks again.
    if (m_fitFillColumn < -1 || m_fittedRows || m_fitQueued || !isVisible())
        return;
    // After the rows are laid out, so that the cells' widths are known.
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the visibility check, so a list hidden in the meantime can queue a new
        // fit when it is shown.
        m_fitQueued = false;
        if (!m_fittedRows && isVisible())
            FitColumnsToContents();
    });
}

// Widens columns to their contents and gives the rest to the fill column. In a viewport 800 wide
// the cap is 400: a column 100 wide with a caption hint of 60, contents of 130 and 4 of air grows
// to 134. If the columns other than the fill column then use 500, it gets 300.
void BaseReportControl::FitColumnsToContents()
{
    QHeaderView* h = header();
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const bool withRows = m->rowCount(rootIndex()) > 0;
    // A column never takes more than half the list by itself.
    const int cap = std::max(120, viewport()->width() / 2);
    // A little air after the widest text, so that it does not touch the next column.
    const int air = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    int used = 0;
    for (int c = 0; c < h->count(); ++c) {
        if (h->isSectionHidden(c))
            continue;
        if (c != m_fitFillColumn && h->sectionResizeMode(c) == QHeaderView::Interactive) {
            // Without rows only the caption counts. The result is applied only if it is larger, so
            // a column the user has widened is not narrowed.
            const int wanted = std::min(cap, std::max(h->sectionSizeHint(c), withRows ? sizeHintForColumn(c) + air : 0));
            if (wanted > h->sectionSize(c))
                h->resizeSection(c, wanted);
        }
        // Columns that cannot be resized by hand are skipped above but still take up room, so they
        // count here.
        if (c != m_fitFillColumn)
            used += h->sectionSize(c);
    }
    // The fill column takes what the others leave (it gave room to them when rows came), but
    // never less than its caption needs.
    if (m_fitFillColumn >= 0 && m_fitFillColumn < h->count() && !h->isSectionHidden(m_fitFillColumn)
        && h->sectionResizeMode(m_fitFillColumn) == QHeaderView::Interactive) {
        const int room = viewport()->width() - used;
        h->resizeSection(m_fitFillColumn, std::max(h->sectionSizeHint(m_fitFillColumn), room));
    }
    // A fit on an empty list is provisional: the flag stays false, and the first rows bring
    // another one.
    if (withRows)
        m_fittedRows = true;
}

void BaseReportControl::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    scheduleFit();
}

// A report named "Main" gives "RMain_SHOW_COLUMN". An unnamed report gives an empty key, which
// makes loading and saving do nothing.
QString BaseReportControl::GetSettingsKey() const
{
    if (m_reportName.isEmpty())
        return QString();
    return QStringLiteral("R%1").arg(m_reportName + QStringLiteral("_SHOW_COLUMN"));
}

int BaseReportControl::GetTopRowIndex() const
{
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        return verticalScrollBar()->value();
    // When scrolling by pixels, the row under the top left corner counts, or 0 if no row is there.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

// Rebuilds the rows and puts the same row back at the top. The flag silences the handlers from
// setModel, since the rebuild can emit the very signals they listen to; the place is restored
// once, at the end.
void BaseReportControl::AdjustScrollBars()
{
    const int p = GetTopRowIndex();
    m_populating = true;
    PopulatePlain();
    m_populating = false;
    m_resetTopRow = -1;
    keepTopRow(p);
}

void BaseReportControl::PopulatePlain()
{
    // A sort or filter proxy evaluates its rows again before the layout runs; other models are
    // only laid out.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model()))
        proxy->invalidate();
    doItemsLayout();
}

// Scrolls so that row p is at the top again. With p = 40, a page of 20 and the focus on row 10,
// row 59 goes to the bottom, which shows 40 to 59; with the focus on row 50, row 40 goes straight
// to the top. If only 30 rows are left, the target is limited to row 29.
void BaseReportControl::keepTopRow(int p)
{
    QAbstractItemModel* m = model();
    const int rows = m ? m->rowCount(rootIndex()) : 0;
    if (rows <= 0)
        return;
    const QModelIndex focused = currentIndex();
    const int f = focused.isValid() ? focused.row() : 0;
    // The rebuild showed the focused row; seen from there, showing row p (or the row a page
    // below it) puts row p back at the top.
    if (f >= p) {
        scrollTo(m->index(std::min(p, rows - 1), 0, rootIndex()), QAbstractItemView::PositionAtTop);
    } else {
        const int page = std::max(1, verticalScrollBar()->pageStep());
        scrollTo(m->index(std::min(p + page - 1, rows - 1), 0, rootIndex()), QAbstractItemView::PositionAtBottom);
    }
}

// Bit i stands for column i: four columns with the second hidden give 1 + 4 + 8 = 13. Columns from
// index 32 on have no bit and are left out.
std::uint32_t BaseReportControl::VisibleColumnMask() const
{
    std::uint32_t mask = 0;
    const int columns = model() ? std::min(32, model()->columnCount(rootIndex())) : 0;
    for (int i = 0; i < columns; ++i)
        if (!isColumnHidden(i))
            mask |= 1u << i;
    return mask;
}

void BaseReportControl::ApplyColumnMask(std::uint32_t mask)
{
    const int columns = model() ? std::min(32, model()->columnCount(rootIndex())) : 0;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for 32 columns.
    const std::uint32_t existing = columns >= 32 ? 0xFFFFFFFFu : ((1u << columns) - 1);
    // A mask that would hide all the columns it covers is ignored. With three columns, existing is
    // 7: mask 8 changes nothing, while mask 5 hides the middle column.
    if ((mask & existing) == 0)
        return;
    for (int i = 0; i < columns; ++i)
        setColumnHidden(i, !(mask & (1u << i)));
}

int BaseReportControl::RestoreColumnMask()
{
    // Zero means that nothing has been kept yet, or that no column was visible then.
    if (m_keptColumnMask != 0)
        ApplyColumnMask(m_keptColumnMask);
    return 1;
}

int BaseReportControl::KeepColumnMask()
{
    // Kept in memory only, for RestoreColumnMask; SaveColumnMask is the one that writes to the
    // settings.
    m_keptColumnMask = VisibleColumnMask();
    return 1;
}

int BaseReportControl::LoadColumnMask()
{
    const QString key = GetSettingsKey();
    if (key.isEmpty())
        return 1;
    // A value of 0 leaves the columns as they are.
    if (const std::uint32_t mask = core::GetConfigDataManager()->GetValue(key))
        ApplyColumnMask(mask);
    return 1;
}

int BaseReportControl::SaveColumnMask()
{
    const QString key = GetSettingsKey();
    if (!key.isEmpty())
        core::GetConfigDataManager()->SetValue(key, VisibleColumnMask());
    return 1;
}

void BaseReportControl::EnablePreviewMode(bool on)
{
    if (m_previewMode == on)
        return;
    m_previewMode = on;
    // Row heights include the preview, so a repaint alone would keep the old ones.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Returns the pixels a row reserves below its cells, margins included, or 0 for no preview. The
// text comes from column 0 whichever cell asks, so the cells of a row agree. With lines of 15
// pixels, a text 45 high makes 3 lines; a limit of 2 and margins of 2 and 4 give 2 + 30 + 4 = 36.
int BaseReportControl::PreviewHeight(const QModelIndex& index) const
{
    if (!m_previewMode || !m_paint || !index.isValid())
        return 0;
    const QString text = index.sibling(index.row(), 0).data(PreviewTextRole).toString();
    if (text.isEmpty())
        return 0;
    const QMargins m = m_paint->previewIndent;
    const int width = std::max(20, viewport()->width() - m.left() - m.right());
    const QFontMetrics fm = fontMetrics();
    const QRect bound = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    const int lines = std::clamp((bound.height() + fm.lineSpacing() - 1) / fm.lineSpacing(), 1,
                                 std::max(1, m_paint->previewMaxLines));
    return m.top() + lines * fm.lineSpacing() + m.bottom();
}

// Paints in layers: the selection across the full width, then the cells, then the preview on top.
// The preview has to come last because the cells fill their whole height, including the part
// reserved for it.
void BaseReportControl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool rowSelected = m_paint && selectionModel() && selectionModel()->isSelected(index);
    if (rowSelected) // the selection spans the whole row, its preview line too
        painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                          hasFocus() ? m_paint->selectedBack : m_paint->selectedBackNoFocus);
    QTreeView::drawRow(painter, option, index);
    const int ph = PreviewHeight(index);
    if (ph <= 0)
        return;
    const QString text = index.sibling(index.row(), 0).data(PreviewTextRole).toString();
    // A height above 0 implies a paint manager, so m_paint needs no further check here.
    const QMargins m = m_paint->previewIndent;
    const QRect row(option.rect.left(), option.rect.top(), viewport()->width(), option.rect.height());
    // The preview takes the bottom of the row. For a row from y = 100 to 155 with a height of 36
    // and margins of 2 and 4, the text starts at 156 - 36 + 2 = 122 and is 30 high.
    QRect r(row.left() + m.left(), row.bottom() + 1 - ph + m.top(), row.width() - m.left() - m.right(),
            ph - m.top() - m.bottom());
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    painter->save();
    painter->setPen(selected && hasFocus() ? m_paint->selectedText : m_paint->previewText);
    painter->setClipRect(r);
    // Word-wrapped, at most the allowed lines, the last one cut with an ellipsis.
    const QFontMetrics fm = fontMetrics();
    // Line breaks and runs of spaces become single spaces, so only the width decides where a line
    // ends.
    const QString flat = text.simplified();
    QTextLayout layout(flat, font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    int y = r.top();
    for (int line = 0; line < m_paint->previewMaxLines; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(r.width());
        QString shown = flat.mid(l.textStart(), l.textLength());
        // On the last allowed line the whole remaining text is elided, not just the part that
        // fits, or no ellipsis would appear. If that line starts at character 50 and holds 20 of
        // 80, the text from 50 on is cut.
        if (line + 1 == m_paint->previewMaxLines && l.textStart() + l.textLength() < flat.size())
            shown = fm.elidedText(flat.mid(l.textStart()), Qt::ElideRight, r.width());
        painter->drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += fm.lineSpacing();
    }
    layout.endLayout();
    painter->restore();
}

void BaseReportControl::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // A change of height alone leaves the wrapping as it is, so it needs no new layout.
    if (m_previewMode && event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout(); // preview lines wrap anew
}

} // namespace shell
