// The reader of M3U playlists that the downloads and the media layer share: the entries of a
// playlist file or answer, in order.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace podcast {

// The entries of an M3U text (UTF-8, byte-order mark removed): lines cut at "\n", a carriage
// return at a line's end trimmed, empty lines and lines holding "#" anywhere passed over.
QStringList ReadM3uEntries(const QByteArray& bytes);
// The first entry that holds "http://", or empty.
QString FirstHttpM3uEntry(const QByteArray& bytes);

} // namespace podcast

// ---- Extended M3U of the library playlists (shared with the media layer) ----
#include <vector>

namespace podcast {

struct M3uEntry {
    QString location;     // an absolute path (or a URL)
    QString title;        // from #EXTINF, may be empty
    qint64 duration = -1; // seconds from #EXTINF, -1 unknown
};

struct M3uPlaylist {
    QString title; // from #PLAYLIST
    std::vector<M3uEntry> entries;
};

// An extended M3U text: only lines that begin with "#" are tags, so a path may hold "#";
// #EXTINF:<seconds>,<title> describes the next entry, #PLAYLIST:<title> names the list.
M3uPlaylist ReadM3uPlaylist(const QByteArray& bytes);
// The UTF-8 text of a playlist (#EXTM3U first; line breaks in titles become blanks).
QByteArray WriteM3uPlaylist(const M3uPlaylist& playlist);

} // namespace podcast
