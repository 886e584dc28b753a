/*
 * Joins stored path segments under the store roots, tests whether a path stays inside a folder,
 * and reduces file extensions to plain characters.
 */
#include "news/store_paths.h"

#include "core/settings.h"
#include "platform/paths.h"

#include <QDir>

namespace news {

QString JoinStorePath(const QString& root, const QString& folder, const QString& name, const QString& extension)
{
    QString path = root + platform::fromStoredPath(folder) + QLatin1Char('/') + name;
    if (!extension.isEmpty())
        path += QLatin1Char('.') + extension;
    return path;
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString base = QDir::cleanPath(folder);
    const QString inner = QDir::cleanPath(path);
    // The closing slash keeps siblings apart: "/data/rss2/a" starts with "/data/rss" but not with
    // "/data/rss/".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return inner.startsWith(prefix) && inner.size() > prefix.size();
}

QString SafeFileType(const QString& type)
{
    QString out;
    for (const QChar c : type) {
        // The ASCII limit is needed because isLetterOrNumber() also accepts letters such as "é";
        // ".html?x" becomes "htmlx".
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            out += c;
        if (out.size() >= 16)
            break;
    }
    return out;
}

QString RssFolder()
{
    return platform::fromStoredPath(core::settings().root.GRSSPATH);
}

QString ScrapbookFolder()
{
    return platform::fromStoredPath(core::settings().root.GBMPATH);
}

} // namespace news
