/*
 * Finds the program's pictures by resource id or by file name and cuts icon strips into single
 * icons. A failed load gives a null QImage, and SplitIconStrip turns that into an empty list, so
 * the two can be chained without a check between them. The strip passes through MaskColor before
 * it is cut.
 */
#include "ui/shell_images.h"

#include "platform/paths.h"

#include <QPixmap>

namespace shell {

QString ImageResourcePath(int resourceId)
{
    const char* name = nullptr;
    switch (resourceId) {
    case IDB_PANE_ICONS_NEWS: name = "pane_icons_news.png"; break;
    case IDB_PANE_ICONS_SEARCH: name = "pane_icons_search.png"; break;
    case IDB_PANE_ICONS_LIBRARY: name = "pane_icons_library.png"; break;
    case IDB_BANNER_TILE: name = "banner_tile.png"; break;
    case IDB_LOGO: name = "logo.png"; break;
    case IDB_PLAYLIST_ICONS: name = "playlist_icons.png"; break;
    default: return QString();
    }
    return platform::joinPath(platform::programDataFolder(), QStringLiteral("images/") + QLatin1String(name));
}

QImage LoadImageResource(int resourceId)
{
    const QString path = ImageResourcePath(resourceId);
    return path.isEmpty() ? QImage() : QImage(path);
}

QImage LoadImageFile(const QString& fileName)
{
    // A name with a slash or a leading dot gives a null image, so "../a.png" is refused before any
    // path is built.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('.')))
        return QImage();
    return QImage(platform::joinPath(platform::programDataFolder(), QStringLiteral("images/") + fileName));
}

QImage MaskColor(const QImage& image, const QColor& transparent)
{
    // The conversion gives one 32-bit QRgb for each pixel, which the cast of the scan line below
    // relies on; the caller's image is not changed.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (!transparent.isValid())
        return out;
    // Alpha is masked off on both sides, so only the colour counts: with magenta as the key,
    // 0xFFFF00FF matches 0xFF00FF and becomes 0, fully transparent.
    const QRgb key = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return out;
}

QList<QIcon> SplitIconStrip(const QImage& strip, const QColor& transparent)
{
    QList<QIcon> icons;
    if (strip.isNull() || strip.height() <= 0)
        return icons;
    const QImage masked = MaskColor(strip, transparent);
    const int size = strip.height();
    // Only whole squares are cut: a strip 50 wide and 16 high gives icons at 0, 16 and 32, and the
    // last two columns are left out.
    for (int x = 0; x + size <= strip.width(); x += size)
        icons.append(QIcon(QPixmap::fromImage(masked.copy(x, 0, size, size))));
    return icons;
}

} // namespace shell
