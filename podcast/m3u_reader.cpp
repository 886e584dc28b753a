/*
 * Reads M3U text in two ways and writes it in one. The plain reader skips lines with "#" in them
 * and feeds the search for the first http entry. The extended reader collects tags until a
 * location line takes them, and the writer leaves out locations that reader would not take back as
 * entries.
 */
#include "podcast/m3u_reader.h"

namespace podcast {

QStringList ReadM3uEntries(const QByteArray& bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    const QString text = QString::fromUtf8(body);
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.contains(QLatin1Char('#')))
            continue;
        out << line;
    }
    return out;
}

QString FirstHttpM3uEntry(const QByteArray& bytes)
{
    for (const QString& entry : ReadM3uEntries(bytes))
        if (entry.contains(QLatin1String("http://")))
            return entry;
    return QString();
}

} // namespace podcast

// ---- Extended M3U of the library playlists ----
namespace podcast {

namespace {
// A line break inside a value would start a new line in the file, so each break character becomes
// a blank; "\r\n" gives two.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    return text;
}
} // namespace

M3uPlaylist ReadM3uPlaylist(const QByteArray& bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    M3uPlaylist out;
    // Holds the tag values until a location line arrives; the reset after each entry keeps a title
    // from passing on to an untagged one.
    M3uEntry pending;
    for (QString line : QString::fromUtf8(body).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1String("#EXTINF:"))) {
                const QString rest = line.mid(8);
                const int comma = rest.indexOf(QLatin1Char(','));
                bool ok = false;
                // Only the first comma splits: "#EXTINF:12.7,News, part 2" gives 12 seconds and
                // the title "News, part 2". A negative or unreadable number gives -1.
                const double seconds = rest.left(comma < 0 ? rest.size() : comma).trimmed().toDouble(&ok);
                pending.duration = ok && seconds >= 0 ? static_cast<qint64>(seconds) : -1;
                pending.title = comma < 0 ? QString() : rest.mid(comma + 1);
            } else if (line.startsWith(QLatin1String("#PLAYLIST:"))) {
                out.title = line.mid(10);
            }
            continue;
        }
        pending.location = line;
        out.entries.push_back(pending);
        pending = M3uEntry();
    }
    return out;
}

QByteArray WriteM3uPlaylist(const M3uPlaylist& playlist)
{
    QString text = QStringLiteral("#EXTM3U\n");
    if (!playlist.title.isEmpty())
        text += QStringLiteral("#PLAYLIST:") + oneLine(playlist.title) + QLatin1Char('\n');
    for (const M3uEntry& e : playlist.entries) {
        const QString location = oneLine(e.location);
        // The reader would take a leading "#" for a tag and pass over a blank line, so such an
        // entry is dropped together with its #EXTINF.
        if (location.trimmed().isEmpty() || location.startsWith(QLatin1Char('#')))
            continue;
        text += QStringLiteral("#EXTINF:%1,%2\n").arg(QString::number(e.duration < 0 ? -1 : e.duration),
                                                      oneLine(e.title));
        text += location + QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace podcast
