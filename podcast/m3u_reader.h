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
