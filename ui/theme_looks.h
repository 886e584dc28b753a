// The three painted looks of the program's bars and pane captions: the dark banner with the
// strip in the colour of the active mode, the light grey-blue look of the tree-pane toolbars
// and the glossy black look of the browser and player toolbars.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;

namespace shell::looks {

// Banner: dark blue, the bottom 7 rows in the mode colour, then the tile copied across every
// `tile.width()` pixels from its row `sourceRow` down; with a logo, the logo near the right
// end (5 pixels from the right, 14 above the bottom).
void drawBanner(QPainter* p, const QRect& r, const QImage& tile, int sourceRow, unsigned modeCode,
                const QImage* logo = nullptr);
QColor modeColor(unsigned modeCode);

void drawLight(QPainter* p, const QRect& r);
void drawBlack(QPainter* p, const QRect& r);

// A vertical gradient over r, from `top` at its first row to `bottom` at its last.
void fillVerticalGradient(QPainter* p, const QRect& r, const QColor& top, const QColor& bottom);

} // namespace shell::looks
