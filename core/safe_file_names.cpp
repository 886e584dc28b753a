/*
 * Turns outside text into one usable file name and checks that a path stays below a given folder.
 * A name is decoded, cleared of unsuitable characters, trimmed, shortened and finally refused if
 * only dots remain; the fallback then goes through the same steps. The path check first compares
 * cleaned texts and then looks at the disk for links.
 */
#include "core/safe_file_names.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace core {

namespace {

constexpr int kMaxNameBytes = 255;
// Counted in UTF-16 units, the dot included.
constexpr int kMaxExtension = 16;

bool isUnsafe(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
        return true;
    switch (u) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// Cuts to at most `bytes` UTF-8 bytes without splitting a character (or a surrogate pair).
QString cutToBytes(const QString& text, int bytes)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char16_t u = text.at(i).unicode();
        // UTF-8 length of the character; a surrogate pair takes 4 bytes. With a limit of 2, "aé"
        // is cut to "a", since é would bring the total to 3.
        const int n = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (used + n > bytes)
            break;
        used += n;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString clean(const QString& text)
{
    // Decoded once, so that an escaped separator or dot is seen for what it is.
    QString s = text.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(text.toUtf8()) : text;
    // Replacing after decoding turns "a%2Fb" into "a_b".
    for (QChar& c : s) {
        if (isUnsafe(c))
            c = QLatin1Char('_');
    }
    s = s.trimmed();
    if (s.toUtf8().size() > kMaxNameBytes) {
        const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
        // A dot at the very start begins no extension. For 300 ASCII characters ending in ".html",
        // the stem is cut to 250 bytes and the 5 of the extension are put back.
        const QString ext = dot > 0 && s.size() - dot <= kMaxExtension ? s.mid(dot) : QString();
        s = cutToBytes(s.left(s.size() - ext.size()), kMaxNameBytes - static_cast<int>(ext.toUtf8().size())) + ext;
    }
    // Stays true for an empty text as well, so both cases return an empty string.
    bool dotsOnly = true;
    for (const QChar c : s)
        dotsOnly = dotsOnly && c == QLatin1Char('.');
    return dotsOnly ? QString() : s;
}

} // namespace

QString MakeSafeBaseName(const QString& text, const QString& fallback)
{
    QString name = clean(text);
    if (name.isEmpty())
        name = clean(fallback);
    return name.isEmpty() ? QStringLiteral("file") : name;
}

bool IsSafePathInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString base = QDir::cleanPath(folder);
    const QString inner = QDir::cleanPath(path);
    // The closing slash keeps "/data/ab" from passing as inside "/data/a".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!inner.startsWith(prefix) || inner.size() <= prefix.size())
        return false;
    // Every existing level below the folder: a link there could lead anywhere.
    QString step = base;
    for (const QString& part : inner.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        step += QLatin1Char('/') + part;
        const QFileInfo info(step);
        // Tested before exists(), which follows links and answers false for one whose target is
        // gone.
        if (info.isSymLink())
            return false;
        // Below a missing level nothing can exist, so no further link is possible.
        if (!info.exists())
            break;
    }
    return true;
}

} // namespace core
