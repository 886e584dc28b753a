/*
 * Finds theme images by name in one source folder and paints single cells of them.
 * LoadThemeResourceLibrary picks the folder, image() reads each PNG on first use and caches it,
 * and DrawThemeImage stretches one cell over a target. The cache belongs to the current folder, so
 * changing or resetting the source empties it.
 */
#include "ui/theme_images.h"

#include "platform/paths.h"
#include "ui/shell_images.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRect>

namespace shell {

ThemeResourceImages& ThemeResourceImages::instance()
{
    static ThemeResourceImages images; // UI thread only
    return images;
}

bool ThemeResourceImages::setSource(const QString& folder)
{
    // A path that is not a folder leaves the previous source and its cache in use.
    if (!QFileInfo(folder).isDir())
        return false;
    m_folder = folder;
    m_cache.clear();
    return true;
}

void ThemeResourceImages::reset()
{
    m_folder.clear();
    m_cache.clear();
}

QImage ThemeResourceImages::image(const QString& name) const
{
    if (m_folder.isEmpty() || name.isEmpty())
        return QImage();
    auto it = m_cache.constFind(name);
    if (it != m_cache.constEnd())
        return *it;
    QImage img;
    // Names are fixed words of the program; nothing from outside reaches this path.
    const QString path = platform::joinPath(m_folder, name + QStringLiteral(".png"));
    if (QFileInfo(path).isFile())
        img = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null image is stored too, so a missing file is not looked for again at every repaint.
    m_cache.insert(name, img);
    return img;
}

bool LoadThemeResourceLibrary()
{
    ThemeResourceImages& images = ThemeResourceImages::instance();
    if (images.isLoaded())
        return true;
    const QString data = platform::programDataFolder();
    if (images.setSource(platform::joinPath(data, QStringLiteral("images/OnyxStyles"))))
        return true;
    images.setSource(platform::joinPath(data, QStringLiteral("images")));
    return false;
}

bool DrawThemeImage(QPainter* p, const QRect& target, const QImage& strip, int cell, int cellCount,
                    const QMargins& sizing, const QColor& transparent)
{
    if (strip.isNull() || cellCount <= 0 || cell < 0 || cell >= cellCount || target.isEmpty())
        return false;
    // Integer division: a strip 90 high with 4 cells has cells of 22 rows, and the last 2 rows are
    // not used.
    const int ch = strip.height() / cellCount;
    if (ch <= 0)
        return false;
    QImage src = strip.copy(0, cell * ch, strip.width(), ch);
    if (transparent.isValid())
        src = MaskColor(src, transparent);
    // Each margin is capped at half the cell, and below at half the target, so opposite edges
    // cannot overlap in a small one.
    const int l = std::min(sizing.left(), src.width() / 2), r = std::min(sizing.right(), src.width() / 2);
    const int t = std::min(sizing.top(), src.height() / 2), b = std::min(sizing.bottom(), src.height() / 2);
    const int tl = std::min(l, target.width() / 2), tr = std::min(r, target.width() / 2);
    const int tt = std::min(t, target.height() / 2), tb = std::min(b, target.height() / 2);
    const int sx[4] = {0, l, src.width() - r, src.width()};
    const int sy[4] = {0, t, src.height() - b, src.height()};
    // Grid lines of the nine parts. A target at left 10, 100 wide, with margins of 3 gives 10, 13,
    // 107, 110: the outer columns keep 3 pixels and the middle takes 94. right() is the last pixel
    // inside, hence the + 1.
    const int dx[4] = {target.left(), target.left() + tl, target.right() + 1 - tr, target.right() + 1};
    const int dy[4] = {target.top(), target.top() + tt, target.bottom() + 1 - tb, target.bottom() + 1};
    const bool smooth = p->testRenderHint(QPainter::SmoothPixmapTransform);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QRect s(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
            const QRect d(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            if (!s.isEmpty() && !d.isEmpty())
                p->drawImage(d, src, s);
        }
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return true;
}

} // namespace shell
