/*
 * Stores each playlist as an M3U file and finds it again by the title written inside. Every
 * operation starts with Find, which reads candidate files until a title matches; changes load the
 * whole list, alter it in memory and hand it to write, which replaces the file. Nothing is cached
 * between calls, so files changed by another program are seen at the next one.
 */
#include "podcastviews/library_playlists.h"

#include "core/safe_file_names.h"
#include "podcast/podcasts/pod_paths.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace podcastviews {

namespace {
constexpr qint64 kMaxPlaylistFile = 16 * 1024 * 1024;

// Links, non-files and files above 16 MiB (16777216 bytes) count as unreadable, so a huge file in
// the folder is never loaded whole.
std::optional<podcast::M3uPlaylist> readFile(const QString& file)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxPlaylistFile)
        return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return podcast::ReadM3uPlaylist(f.readAll());
}
} // namespace

QString DefaultLibraryPlaylistsFolder()
{
    const QString root = podcast::PodcastFilesRoot();
    if (root.isEmpty())
        return QString();
    // With the root "/data/Podcasts" the absolute path is "/data" and the result
    // "/data/Playlists".
    return QFileInfo(root).absolutePath() + QStringLiteral("/Playlists");
}

LibraryPlaylists::LibraryPlaylists(QString folder) : m_folder(QDir::cleanPath(std::move(folder))) {}

bool LibraryPlaylists::ensureFolder() const
{
    if (m_folder.isEmpty())
        return false;
    if (QFileInfo(m_folder).isDir())
        return true;
    // The mode is set only on a folder made here; one that already exists keeps its own.
    if (!platform::makePrivatePath(m_folder))
        return false;
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    return true;
}

// The title must match exactly, including case; the file name decides only the order of the
// search.
QString LibraryPlaylists::Find(const QString& title) const
{
    if (m_folder.isEmpty() || title.isEmpty())
        return QString();
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*.m3u")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    // The file named after the title first, then the others in name order.
    const QString base = core::MakeSafeBaseName(title, QStringLiteral("playlist")) + QStringLiteral(".m3u");
    QStringList order = names;
    // Just a shortcut: if the guessed name is absent or holds another title, the remaining files
    // are still read.
    if (order.removeOne(base))
        order.prepend(base);
    for (const QString& name : order) {
        const QString file = dir.filePath(name);
        const auto list = readFile(file);
        if (list && list->title == title)
            return file;
    }
    return QString();
}

bool LibraryPlaylists::write(const QString& file, const podcast::M3uPlaylist& list) const
{
    if (!core::IsSafePathInside(file, m_folder) || QFileInfo(file).isSymLink())
        return false;
    // Data goes to a temporary file that takes the real name at commit, so an early return leaves
    // the old playlist as it was. The mode is set before that, while the file is still temporary.
    QSaveFile out(file);
    if (!platform::openPrivateFile(out, QIODevice::WriteOnly))
        return false;
    ::fchmod(out.handle(), 0600);
    if (out.write(podcast::WriteM3uPlaylist(list)) < 0)
        return false;
    return out.commit();
}

QString LibraryPlaylists::Ensure(const QString& title)
{
    if (title.isEmpty())
        return QString();
    QString file = Find(title);
    if (!file.isEmpty())
        return file;
    if (!ensureFolder())
        return QString();
    const QString base = core::MakeSafeBaseName(title, QStringLiteral("playlist"));
    // Cuts the four characters of ".m3u", so the base name "Mix.m3u" gives "Mix.m3u" and not
    // "Mix.m3u.m3u".
    const QString stem = base.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ? base.chopped(4) : base;
    // If "Mix.m3u" already belongs to another title, n = 2 gives "Mix (2).m3u". After 9999 taken
    // names the result is empty.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? stem + QStringLiteral(".m3u") : QStringLiteral("%1 (%2).m3u").arg(stem,
            QString::number(n));
        file = QDir(m_folder).filePath(name);
        // The link test is needed as well, because exists follows links and is false for one whose
        // target is gone.
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            continue;
        podcast::M3uPlaylist list;
        list.title = title;
        return write(file, list) ? file : QString();
    }
    return QString();
}

std::optional<podcast::M3uPlaylist> LibraryPlaylists::Read(const QString& title) const
{
    const QString file = Find(title);
    if (file.isEmpty())
        return std::nullopt;
    return readFile(file);
}

// Creates the playlist when it is missing. Duplicates are not filtered, so adding an entry twice
// stores it twice.
bool LibraryPlaylists::Append(const QString& title, const podcast::M3uEntry& entry)
{
    const QString file = Ensure(title);
    if (file.isEmpty())
        return false;
    auto list = readFile(file);
    if (!list)
        return false;
    list->title = title;
    list->entries.push_back(entry);
    return write(file, *list);
}

bool LibraryPlaylists::RemoveFirst(const QString& title, const QString& path)
{
    const QString file = Find(title);
    auto list = file.isEmpty() ? std::nullopt : readFile(file);
    if (!list)
        return false;
    // Compares paths as plain text and stops at the first match; an episode added twice is still
    // listed once afterwards. The return straight after erase matters, as the iterator is no
    // longer valid.
    for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
        if (it->location == path) {
            list->entries.erase(it);
            return write(file, *list);
        }
    }
    return false;
}

bool LibraryPlaylists::Clear(const QString& title)
{
    const QString file = Find(title);
    if (file.isEmpty())
        return false;
    // The title is written back with no entries, so Find still sees the emptied playlist.
    podcast::M3uPlaylist list;
    list.title = title;
    return write(file, list);
}

// Removes one file; if a second one holds the same title, the next Find returns that.
bool LibraryPlaylists::Delete(const QString& title)
{
    const QString file = Find(title);
    if (file.isEmpty() || !core::IsSafePathInside(file, m_folder) || QFileInfo(file).isSymLink())
        return false;
    return QFile::remove(file);
}

} // namespace podcastviews
