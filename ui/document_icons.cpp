/*
 * Paints a document picture on a transparent square, with most lengths given as fractions of its
 * side so that the drawing scales. DocumentTypePicture first places the sheet and an inner area,
 * then paints the mark of the type over them; the header index returns early with two sheets
 * instead.
 */
#include "ui/document_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace shell {

namespace {

// A sheet with a folded corner over the given rectangle.
void drawSheet(QPainter& p, const QRectF& r, const QColor& edge)
{
    const double fold = r.width() * 0.32;
    QPainterPath sheet;
    sheet.moveTo(r.left(), r.top());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    // Closing the path also draws the left edge, which has no line of its own above.
    sheet.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    // Left open on purpose of the outline: the fill closes the triangle by itself, while the
    // slanted edge was already stroked with the sheet.
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(QColor(225, 225, 225));
    p.drawPath(corner);
}

void drawLines(QPainter& p, const QRectF& r, const QList<QColor>& colours)
{
    // One step more than lines keeps them off both edges: three lines in a height of 8 lie at 2, 4
    // and 6, a single line in the middle.
    const double step = r.height() / (colours.size() + 1);
    for (int i = 0; i < colours.size(); ++i) {
        // Below a height of 14 the width would fall under one pixel, so it is held at 1.
        p.setPen(QPen(colours.at(i), std::max(1.0, r.height() / 14)));
        const double y = r.top() + step * (i + 1);
        // The last line is shorter, like the end of a paragraph. A list with one colour therefore
        // gives one short line.
        const double right = i == colours.size() - 1 ? r.left() + r.width() * 0.6 : r.right();
        p.drawLine(QPointF(r.left(), y), QPointF(right, y));
    }
}

} // namespace

QPixmap DocumentTypePicture(int index, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // At size 16 the sheet spans about 2.6 to 13.4 across and 1 to 15 down; the inner area starts
    // at about 5.8 down, below the folded corner.
    const QRectF sheet(s * 0.16, s * 0.06, s * 0.68, s * 0.88);
    const QRectF inner = sheet.adjusted(s * 0.1, s * 0.3, -s * 0.1, -s * 0.1);
    const QColor edge(120, 120, 120);

    if (index == kDocumentHeaderPicture) {
        // Two sheets, one behind the other.
        drawSheet(p, sheet.translated(-s * 0.1, s * 0.04).adjusted(0, 0, -s * 0.04, -s * 0.04), QColor(160, 160, 160));
        // Drawn second to cover the rear sheet. The pair spans 0.06 to 0.90 of the side across, so
        // the shifts do not push it out of the pixmap.
        drawSheet(p, sheet.translated(s * 0.06, 0).adjusted(0, s * 0.04, 0, 0), edge);
        return pm;
    }
    drawSheet(p, sheet, edge);
    switch (index) {
    case 1: // word processor: a blue band and text
        p.fillRect(QRectF(sheet.left() + 1, sheet.top() + s * 0.12, sheet.width() * 0.55, s * 0.12), QColor(43, 87, 154));
        drawLines(p, inner, {QColor(43, 87, 154), QColor(43, 87, 154), QColor(43, 87, 154)});
        break;
    case 2: { // PDF: a red band
        // The band starts left of the sheet, at 0.08 of the side, and covers 0.58 to 0.84 of the
        // height.
        p.fillRect(QRectF(sheet.left() - s * 0.08, sheet.bottom() - s * 0.36, sheet.width() * 0.9, s * 0.26), QColor(200, 30, 30));
        // Moves the text area above the band: it now spans 0.24 to 0.50 of the height, which puts
        // the single line at 0.37.
        drawLines(p, inner.adjusted(0, -s * 0.12, 0, -s * 0.34), {QColor(150, 150, 150)});
        break;
    }
    case 3: { // presentation: bars
        const QColor bar(210, 71, 38);
        const double w = inner.width() / 4;
        const double heights[] = {0.4, 0.75, 0.55};
        for (int i = 0; i < 3; ++i) {
            const double h = inner.height() * heights[i];
            // Bars stand on the bottom edge and start 1.3 widths apart, so the third ends at 3.6
            // of the 4 widths available.
            p.fillRect(QRectF(inner.left() + w * i * 1.3, inner.bottom() - h, w, h), bar);
        }
        break;
    }
    case 4: // PostScript: a dark band
        p.fillRect(QRectF(sheet.left() - s * 0.08, sheet.bottom() - s * 0.36, sheet.width() * 0.9, s * 0.26), QColor(60, 60, 60));
        drawLines(p, inner.adjusted(0, -s * 0.12, 0, -s * 0.34), {QColor(150, 150, 150)});
        break;
    case 5: // rich text: lines of several colours
        drawLines(p, inner, {QColor(160, 40, 160), QColor(40, 120, 200), QColor(230, 140, 20)});
        break;
    case 6: { // spreadsheet: a green grid
        const QColor green(33, 115, 70);
        p.setPen(QPen(green, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(inner);
        p.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
        // Two horizontal lines with the one vertical make two columns of three cells.
        for (double f : {1.0 / 3, 2.0 / 3})
            p.drawLine(QPointF(inner.left(), inner.top() + inner.height() * f), QPointF(inner.right(), inner.top() + inner.height() * f));
        break;
    }
    case 7: // plain text: grey lines
        drawLines(p, inner, {QColor(110, 110, 110), QColor(110, 110, 110), QColor(110, 110, 110)});
        break;
    // Takes type 0 and every index without a case of its own.
    default: { // web page: a globe
        const QColor blue(30, 110, 200);
        // The inner width serves for both sides, which makes the globe a circle although the inner
        // area is taller than wide.
        const QRectF globe(inner.left() - s * 0.02, inner.top() - s * 0.02, inner.width() + s * 0.04, inner.width() + s * 0.04);
        p.setPen(QPen(blue, std::max(1.0, s / 16)));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(globe);
        p.setBrush(Qt::NoBrush);
        // Cutting 30 percent from each side leaves a narrow ellipse, the globe's meridian.
        p.drawEllipse(globe.adjusted(globe.width() * 0.3, 0, -globe.width() * 0.3, 0));
        p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
        break;
    }
    }
    return pm;
}

} // namespace shell
