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
