// One colour scheme for all lists of the program: pale blue background, strong blue selection,
// a gradient column header and orange preview lines (the second, summary line of a row).
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>

class QPainter;
class QWidget;

namespace shell {

class BaseReportPaint {
public:
    BaseReportPaint();
    virtual ~BaseReportPaint();

    // Recomputes the defaults, then the program's colours.
    virtual void RefreshMetrics();

    // The column header's background: a gradient with a dark line two pixels above the bottom.
    virtual void FillHeaderControl(QPainter* p, const QRect& rect) const;

    bool flatHeader = true;
    QColor selectedBack, selectedText;
    QColor selectedBackNoFocus, selectedTextNoFocus;
    QColor background;
    QColor gridLines;
    QColor sortedColumnShade;
    QColor edgeDark, edgeLight;
    QColor previewText;
    QMargins previewIndent; // left, top, right, bottom
    int previewMaxLines = 2;
};

} // namespace shell
