/*
 * Fills the fixed colours and preview margins that the lists paint with and draws the column
 * header's background.
 */
#include "ui/base_report_paint.h"

#include "ui/theme_looks.h"

#include <QPainter>

namespace shell {

BaseReportPaint::BaseReportPaint()
{
    // Inside a constructor this call runs this class's version, so an override of RefreshMetrics
    // has no effect here.
    RefreshMetrics();
}

BaseReportPaint::~BaseReportPaint() = default;

void BaseReportPaint::RefreshMetrics()
{
    flatHeader = true;
    selectedBack = QColor(0, 146, 255);
    selectedText = QColor(255, 255, 255);
    selectedBackNoFocus = QColor(231, 233, 246);
    selectedTextNoFocus = QColor(0, 0, 0);
    background = QColor(245, 248, 255);
    gridLines = QColor(245, 248, 255);
    sortedColumnShade = QColor(245, 248, 255);
    edgeDark = QColor(108, 110, 123);
    edgeLight = QColor(217, 220, 229);
    previewText = QColor(255, 120, 30);
    previewIndent = QMargins(42, 0, 2, 10);
    previewMaxLines = 2;
}

void BaseReportPaint::FillHeaderControl(QPainter* p, const QRect& rect) const
{
    // For a header 20 pixels high the gradient covers rows 1 to 17, and the dark line then
    // overwrites row 17.
    const QRect fill(rect.left(), rect.top() + 1, rect.width(), std::max(0, rect.height() - 3));
    looks::fillVerticalGradient(p, fill, QColor(218, 221, 236), QColor(182, 184, 197));
    if (rect.height() >= 3)
        p->fillRect(QRect(rect.left(), rect.bottom() - 2, rect.width(), 1), QColor(140, 142, 155));
}

} // namespace shell
