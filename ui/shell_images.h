// The program's own images, kept as PNG files in the "images" folder of the program-data folder
// and reached by the resource ids that the components name.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace shell {

enum ImageResource : int {
    IDB_PANE_ICONS_NEWS = 133,    // 16-pixel icons of the News frame's panes
    IDB_PANE_ICONS_SEARCH = 134,  // ... of the Search frame's panes
    IDB_PANE_ICONS_LIBRARY = 135, // ... of the Library frame's panes
    IDB_BANNER_TILE = 578,        // 32 x 65 tile of the top banner
    IDB_LOGO = 579,               // 110 x 30 logo at the banner's right end
    IDB_PLAYLIST_ICONS = 34523,   // 32-pixel playlist icons: twelve, then each with its playing mark
};

// Path of an image resource; empty for an id without an image.
QString ImageResourcePath(int resourceId);
// The image of a resource id, null when it is missing or unreadable.
QImage LoadImageResource(int resourceId);
// An image of the "images" folder by file name, null when missing.
QImage LoadImageFile(const QString& fileName);

// Cuts a strip of square icons (height x height each) into icons, making `transparent`
// pixels transparent; an invalid colour keeps the image's own alpha.
QList<QIcon> SplitIconStrip(const QImage& strip, const QColor& transparent = QColor());
// The image with every pixel of `transparent` made transparent.
QImage MaskColor(const QImage& image, const QColor& transparent);

} // namespace shell
