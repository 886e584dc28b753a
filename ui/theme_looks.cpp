/*
 * Paints the backgrounds of bars and captions straight into a given rectangle, as stacked fills
 * and gradients. Each look draws nothing for an empty rectangle, and later layers cover earlier
 * ones, so the order of the calls matters.
 */
#include "ui/theme_looks.h"

#include "ui/active_mode.h"

#include <QLinearGradient>
#include <QPainter>

namespace shell::looks {

QColor modeColor(unsigned modeCode)
{
    switch (modeCode) {
    case MODE_PODCAST: return QColor(231, 140, 68);
    case MODE_SEARCH: return QColor(234, 203, 64);
    case MODE_LIBRARY: return QColor(125, 193, 57);
    default: return QColor(66, 178, 236); // News, or no mode
    }
}

void fillVerticalGradient(QPainter* p, const QRect& r, const QColor& top, const QColor& bottom)
{
    if (r.isEmpty())
        return;
    // From the centre of the first row to the centre of the last: both end colours land exactly.
    QLinearGradient g(r.left(), r.top() + 0.5, r.left(), r.bottom() + 0.5);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p->fillRect(r, g);
}

void drawBanner(QPainter* p, const QRect& r, const QImage& tile, int sourceRow, unsigned modeCode, const QImage* logo)
{
    if (r.isEmpty())
        return;
    p->fillRect(r, QColor(2, 17, 50));
    p->fillRect(QRect(r.left(), r.bottom() - 6, r.width(), 7), modeColor(modeCode));
    if (!tile.isNull() && sourceRow >= 0 && sourceRow < tile.height()) {
        // Only the rows the tile still has below sourceRow are copied: a tile of 60 rows from row
        // 24 covers at most 36. They go over the mode strip where they reach that far down.
        const int rows = std::min(tile.height() - sourceRow, r.height());
        const QRect source(0, sourceRow, tile.width(), rows);
        for (int x = 0; x < r.width(); x += tile.width())
            p->drawImage(QPoint(r.left() + x, r.top()), tile, source);
    }
    if (logo && !logo->isNull())
        p->drawImage(QPoint(r.right() + 1 - logo->width() - 5, r.bottom() + 1 - logo->height() - 14), *logo);
}

void drawLight(QPainter* p, const QRect& r)
{
    if (r.isEmpty())
        return;
    // The gradient stops two rows short for the two edge lines: at height 30 it fills rows 0 to
    // 27, the lines take 28 and 29, and the dark top line then covers row 0.
    fillVerticalGradient(p, QRect(r.left(), r.top(), r.width(), std::max(0, r.height() - 2)), QColor(218, 221, 236),
                         QColor(182, 184, 197));
    if (r.height() >= 2)
        p->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 1), QColor(140, 142, 155));
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(108, 110, 123));
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor(98, 96, 97));
}

void drawBlack(QPainter* p, const QRect& r)
{
    if (r.isEmpty())
        return;
    const QColor rows[3] = {QColor(0, 0, 0), QColor(134, 135, 137), QColor(255, 255, 255)};
    for (int i = 0; i < 3 && i < r.height(); ++i)
        p->fillRect(QRect(r.left(), r.top() + i, r.width(), 1), rows[i]);
    // Rows 3 to 8 are the gloss and the body starts at row 9. In a low bar the heights shrink: at
    // height 7 the gloss gets 4 rows and the body -2, an empty rectangle that fillVerticalGradient
    // skips.
    fillVerticalGradient(p, QRect(r.left(), r.top() + 3, r.width(), std::min(6, r.height() - 3)), QColor(178, 178, 178),
                         QColor(98, 98, 98));
    fillVerticalGradient(p, QRect(r.left(), r.top() + 9, r.width(), r.height() - 9), QColor(34, 34, 34),
                         QColor(19, 19, 19));
}

} // namespace shell::looks
