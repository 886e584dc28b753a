// Library playlists as M3U files, one a playlist, in a folder of their own beside the episode
// folder, where other players can open them. The title is kept inside the file, so two titles
// with one safe base name stay two playlists. Writes are atomic and private (0600); deletes
// happen only inside the folder and never through a link.
#pragma once

#include "podcast/m3u_reader.h"

#include <QString>
#include <optional>

namespace podcastviews {

// "<parent of the episode folder>/Playlists".
QString DefaultLibraryPlaylistsFolder();

class LibraryPlaylists {
public:
    explicit LibraryPlaylists(QString folder);
    const QString& folder() const { return m_folder; }

    // The file of the first playlist with that title, empty when none.
    QString Find(const QString& title) const;
    // Makes sure one exists; its file, empty when it could not be written.
    QString Ensure(const QString& title);
    std::optional<podcast::M3uPlaylist> Read(const QString& title) const;
    bool Append(const QString& title, const podcast::M3uEntry& entry);
    // Removes the first entry whose location is that path; false when none was found.
    bool RemoveFirst(const QString& title, const QString& path);
    bool Clear(const QString& title);
    bool Delete(const QString& title);

private:
    bool write(const QString& file, const podcast::M3uPlaylist& list) const;
    bool ensureFolder() const;
    QString m_folder;
};

} // namespace podcastviews
