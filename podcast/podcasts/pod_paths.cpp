/*
 * Builds the paths of channel folders and episode files below the episode root, and deletes such
 * files and folders. ChannelFolderPath and EpisodeFilePath refuse a name that MakeSafeBaseName
 * would change, then check the joined path against its parent; a refusal is an empty string. The
 * two removers take a full path instead and go through removable, which fixes how deep below the
 * root the target must lie.
 */
#include "podcast/podcasts/pod_paths.h"

#include "core/safe_file_names.h"
#include "core/settings.h"
#include "news/store_paths.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace podcast {

QString PodcastFilesRoot()
{
    return QDir::cleanPath(platform::fromStoredPath(core::settings().root.GPODFILEPATH));
}

QString ChannelFolderPath(const QString& folderName)
{
    const QString root = PodcastFilesRoot();
    if (root.isEmpty() || folderName.isEmpty() || core::MakeSafeBaseName(folderName) != folderName)
        return QString();
    const QString path = root + QLatin1Char('/') + folderName;
    return news::IsInsideFolder(path, root) && core::IsSafePathInside(path, root) ? path : QString();
}

QString EpisodeFilePath(const QString& folderName, const QString& fileName)
{
    const QString folder = ChannelFolderPath(folderName);
    if (folder.isEmpty() || fileName.isEmpty() || core::MakeSafeBaseName(fileName) != fileName)
        return QString();
    const QString path = folder + QLatin1Char('/') + fileName;
    return news::IsInsideFolder(path, folder) && core::IsSafePathInside(path, folder) ? path : QString();
}

namespace {

// Inside the root, one or two levels down, and no link on the way.
bool removable(const QString& path, int depth)
{
    const QString root = PodcastFilesRoot();
    if (!news::IsInsideFolder(path, root) || !core::IsSafePathInside(path, root))
        return false;
    // cleanPath drops doubled slashes and dots, so the slashes left give the depth: with root /p,
    // the path /p/chan/a.mp3 leaves chan/a.mp3, one slash, depth 2.
    const QString rest = QDir::cleanPath(path).mid(root.size() + 1);
    return rest.count(QLatin1Char('/')) == depth - 1;
}

} // namespace

bool RemoveEpisodeFile(const QString& path, bool toTrash)
{
    if (!removable(path, 2))
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    return toTrash ? QFile::moveToTrash(path) : QFile::remove(path);
}

bool RemoveChannelFolder(const QString& path, bool toTrash)
{
    if (!removable(path, 1))
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return false;
    // A failed move to the trash falls through to permanent removal, whereas RemoveEpisodeFile
    // then returns false.
    if (toTrash && QFile::moveToTrash(path))
        return true;
    // Never through a link: QDir::removeRecursively does not follow them, and the folder
    // itself was checked above.
    return QDir(path).removeRecursively();
}

} // namespace podcast
