/*
 * Filters link text against a short list of accepted schemes; what is not recognised is refused.
 * The text is first trimmed to the form a browser's parser sees, and from that form come two
 * readings: a scheme cut out by hand and a parsed QUrl. The text checks need both readings to pass
 * and judge the rest of the address on the QUrl.
 */
#include "platform/address_gate.h"

#include "platform/web/web_scheme.h"

#include <QStringList>

namespace platform {

namespace {

bool isCutAtEnds(QChar c)
{
    return c.unicode() <= 0x20;
}

bool isDroppedInside(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Our pages are named by a place and a plain path below it: nothing that climbs out of it.
bool isPlainOwnAddress(const QUrl& url)
{
    // QUrl::port() is -1 when none is written, so naming even a scheme's usual port is refused.
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.port() != -1)
        return false;
    // Both spellings are walked, as dots may be hidden by escapes: a segment written "%2e%2e" is
    // ".." once decoded.
    for (QString path : {url.path(QUrl::FullyDecoded), url.path(QUrl::FullyEncoded)}) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const QString& segment : path.split(QLatin1Char('/')))
            if (segment == QLatin1String(".") || segment == QLatin1String(".."))
                return false;
    }
    return true;
}

} // namespace

QString engineAddressText(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isCutAtEnds(text[from]))
        ++from;
    while (to > from && isCutAtEnds(text[to - 1]))
        --to;
    QString out;
    out.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        if (!isDroppedInside(text[i]))
            out += text[i];
    return out;
}

QUrl engineAddress(const QString& text)
{
    return QUrl(engineAddressText(text), QUrl::TolerantMode);
}

QString engineAddressScheme(const QString& text)
{
    const QString address = engineAddressText(text);
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // A colon that is missing (-1) or at 0 leaves no scheme. This test comes first, so address[0]
    // is read just when the text has a character.
    if (colon <= 0 || !(address[0].isLetter() && address[0].unicode() < 0x80))
        return QString();
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = address[i];
        // isLetterOrNumber() takes letters of other scripts too; the 0x80 bound keeps the scheme
        // to ASCII.
        const bool ok = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                                               c == QLatin1Char('.'));
        if (!ok)
            return QString();
    }
    return address.left(colon).toLower();
}

bool isBrowserAddress(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (isWebScheme(scheme))
        return !url.host().isEmpty();
    if (scheme == QLatin1String(web::kScheme))
        return isPlainOwnAddress(url);
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank") && !url.hasQuery() && !url.hasFragment();
    return false;
}

bool isBrowserAddress(const QString& text)
{
    // The text is judged as the engine would read it, and as the address that would be loaded.
    const QString scheme = engineAddressScheme(text);
    const QUrl url = engineAddress(text);
    // "java", a tab, then "script:x" joins to the scheme "javascript", which is on no list here
    // and is refused.
    return !scheme.isEmpty() && url.scheme().toLower() == scheme && isBrowserAddress(url);
}

bool isDesktopAddress(const QString& text)
{
    const QUrl url = engineAddress(text);
    return isWebScheme(engineAddressScheme(text)) && url.isValid() && isWebScheme(url.scheme().toLower()) &&
           !url.host().isEmpty();
}

} // namespace platform
