/*
 * Paints the channel tree's icons in code, with no image files. Small helpers each draw one shape
 * on a transparent pixmap, and NewsTreeImages collects the results once in a static list whose
 * positions are the image numbers the tree uses.
 */
#include "newsviews/news_tree_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace newsviews {

namespace {

QPixmap blank()
{
    // A new pixmap's content is undefined until it is filled.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon folder(const QColor& color)
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(160));
    p.setBrush(color);
    QPainterPath path;
    path.moveTo(1.5, 3.5);
    path.lineTo(6.5, 3.5);
    path.lineTo(8, 5.5);
    path.lineTo(14.5, 5.5);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pixmap);
}

// The feed badge: a rounded square with a dot and two arcs.
void badge(QPainter& p, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(150));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(4.8, 11.2), 1.2, 1.2);
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock, so this is
    // the upper right quarter. Both arcs are centred on (5, 11), with radii 6.5 and 10.5.
    p.drawArc(QRectF(-1.5, 4.5, 13, 13), 0 * 16, 90 * 16);
    p.drawArc(QRectF(-5.5, 0.5, 21, 21), 0 * 16, 90 * 16);
}

QIcon channel(const QColor& color)
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    badge(p, color);
    return QIcon(pixmap);
}

// A spinner step: the badge dimmed, with a quarter arc that turns one step a frame.
QIcon spin(const QColor& color, int step)
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setOpacity(0.45);
    badge(p, color);
    p.setOpacity(1.0);
    p.setPen(QPen(QColor(40, 90, 200), 2.4, Qt::SolidLine, Qt::RoundCap));
    // The start angle is 90, 0, -90 and -180 degrees for steps 0 to 3, a clockwise turn. Each arc
    // spans 120 degrees, so neighbouring steps overlap by 30.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), (90 - step * 90) * 16, 120 * 16);
    return QIcon(pixmap);
}

QIcon watch(const QColor& color)
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(150), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    return QIcon(pixmap);
}

} // namespace

const QList<QIcon>& NewsTreeImages()
{
    static const QList<QIcon> images = [] {
        const QColor orange(242, 140, 40);
        const QColor green(70, 160, 90);
        QList<QIcon> list;
        // The order must match NewsTreeImage: five images here, four spinner steps from 5, the
        // green channel at 9 and its steps from 10, 14 in all.
        list << folder(QColor(250, 210, 100)) << channel(orange) << watch(QColor(90, 120, 200))
             << watch(QColor(90, 120, 200)) << folder(QColor(200, 200, 230));
        for (int step = 0; step < 4; ++step)
            list << spin(orange, step);
        list << channel(green);
        for (int step = 0; step < 4; ++step)
            list << spin(green, step);
        return list;
    }();
    return images;
}

} // namespace newsviews
