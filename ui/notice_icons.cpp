/*
 * Draws small pictures with vector calls on a transparent pixmap, taking the measures as fractions
 * of the side so that the same code serves different sizes. NoticePicture chooses the shape and
 * colour by id, and drawFeed makes the feed shape on whatever background colour it is given.
 */
#include "ui/notice_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace shell {

namespace {

void drawFeed(QPainter& p, const QRectF& r, const QColor& back)
{
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(r, r.width() * 0.18, r.height() * 0.18);
    const double s = r.width();
    // The dot and both arcs share this centre, a quarter of the side in from the lower left
    // corner.
    const QPointF o(r.left() + s * 0.25, r.bottom() - s * 0.25);
    p.setBrush(Qt::white);
    p.drawEllipse(o, s * 0.09, s * 0.09);
    QPen pen(Qt::white, std::max(1.0, s * 0.12), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (double k : {0.36, 0.6}) {
        const double rad = s * k;
        // Qt counts arc angles in sixteenths of a degree, so 90 * 16 is a quarter turn from three
        // o'clock up to twelve.
        p.drawArc(QRectF(o.x() - rad, o.y() - rad, 2 * rad, 2 * rad), 0, 90 * 16);
    }
}

} // namespace

QPixmap NoticePicture(int id, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps smoothed edges inside the pixmap: at size 16 the rectangle runs
    // from 0.5 to 15.5.
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    switch (id) {
    case IDB_FEED_DETECTED:
    case IDI_NOTICE_NEWS:
        drawFeed(p, r, QColor(245, 130, 32));
        break;
    case IDB_FEED_NONE:
        drawFeed(p, r, QColor(170, 170, 170));
        break;
    case IDI_NOTICE_PODCAST:
        drawFeed(p, r, QColor(128, 64, 160));
        break;
    case IDI_NOTICE_TEXT:
    case IDI_NOTICE_PODCAST_TEXT: {
        p.setPen(Qt::NoPen);
        p.setBrush(id == IDI_NOTICE_TEXT ? QColor(40, 100, 200) : QColor(128, 64, 160));
        p.drawEllipse(r);
        QFont f = p.font();
        f.setBold(true);
        // At size 16 the letter is 11 pixels high; at 8 or less the lower limit of 6 applies.
        f.setPixelSize(std::max(6, int(size * 0.7)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("i"));
        break;
    }
    default:
        p.fillRect(r, Qt::lightGray);
        break;
    }
    return pm;
}

} // namespace shell
