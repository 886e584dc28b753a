// The named theme images of the command bars (button and menu highlights, drop-down glyphs):
// strips of state cells stacked from top to bottom, read from the theme image library, a
// folder of PNG files named after the images. A missing image leaves its element undrawn.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QString>

class QPainter;
class QRect;

namespace shell {

class ThemeResourceImages {
public:
    static ThemeResourceImages& instance();

    bool isLoaded() const { return !m_folder.isEmpty(); }
    // Reads images from this folder from now on; false when it is not a folder.
    bool setSource(const QString& folder);
    QString source() const { return m_folder; }
    void reset();

    // The image of that name ("TOOLBARBUTTONS22"), null when the library has none.
    QImage image(const QString& name) const;

private:
    QString m_folder;
    mutable QHash<QString, QImage> m_cache;
};

// Loads the theme image library "OnyxStyles" of the program-data folder once; without it the
// program's own images folder is the source. Answers whether the library was found.
bool LoadThemeResourceLibrary();

// Draws cell `cell` (of `cellCount` cells stacked vertically) of the strip stretched over the
// target: the margins keep their size, the middle stretches. `transparent`, when valid, is
// keyed out. False when the image or the cell is missing.
bool DrawThemeImage(QPainter* p, const QRect& target, const QImage& strip, int cell, int cellCount,
                    const QMargins& sizing, const QColor& transparent = QColor());

} // namespace shell
