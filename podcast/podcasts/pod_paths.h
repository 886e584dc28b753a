// Where episodes lie: the episode root (GPODFILEPATH), one folder per channel below it, and the
// checks that keep every path built from stored or outside names inside its channel's folder.
#pragma once

#include <QString>

namespace podcast {

// GPODFILEPATH in Linux form.
QString PodcastFilesRoot();
// root + "/" + name; empty unless the name is one safe base name that is its own.
QString ChannelFolderPath(const QString& folderName);
// The channel folder + "/" + file; empty unless the result lies inside that folder (no link on
// the way).
QString EpisodeFilePath(const QString& folderName, const QString& fileName);
// Deletes (or moves to the trash) a file inside a channel folder, or a channel folder under
// the root; refuses anything else, the root itself and links.
bool RemoveEpisodeFile(const QString& path, bool toTrash);
bool RemoveChannelFolder(const QString& path, bool toTrash);

} // namespace podcast
