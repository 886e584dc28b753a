// Splitting and normalising URLs.
#include "addrlib/url_util.h"

#include "addrlib/url_cracker.h"

namespace {

// "&amp;" to "&" in one pass: "&amp;amp;" becomes "&amp;".
template <class Text, class Needle>
void collapseAmpEntities(Text& text, const Needle& needle)
{
    qsizetype pos = 0;
    while ((pos = text.indexOf(needle, pos)) >= 0) {
        // Drops "amp;" and keeps the "&". Stepping past that "&" is what stops it from joining
        // with a following "amp;" into a new match.
        text.remove(pos + 1, 4);
        pos += 1;
    }
}

} // namespace

extern "C" {

// The result is 0 even when the URL cannot be split, so it does not tell the cases apart. In that
// case base and directory keep what they held.
int URLUtil_Parse(const QString& url, QByteArray& base, QByteArray& server, QByteArray& directory,
                  QByteArray& file, std::int32_t* port)
{
    addrlib::CrackedUrl parts;
    if (!addrlib::crackUrl(url, parts)) {
        server.clear();
        file.clear();
        if (port)
            *port = 0;
        return 0;
    }

    server = parts.host.toUtf8();
    if (parts.kind == addrlib::UrlScheme::Http)
        base = QByteArrayLiteral("http://") + server;
    else if (parts.kind == addrlib::UrlScheme::Https)
        base = QByteArrayLiteral("https://") + server;

    // The object includes the query, so "/a/b.html?x=1" gives "/a/" and "b.html?x=1".
    const qsizetype slash = parts.object.lastIndexOf(u'/');
    if (slash >= 0) {
        directory = parts.object.left(slash + 1).toUtf8();
        file = parts.object.mid(slash + 1).toUtf8();
    } else {
        file = parts.object.toUtf8();
    }
    if (port)
        *port = parts.port;
    return 0;
}

int URLUtil_ParseA(const QByteArray& url, QByteArray& base, QByteArray& server,
                   QByteArray& directory, QByteArray& file, std::int32_t* port)
{
    return URLUtil_Parse(QString::fromUtf8(url), base, server, directory, file, port);
}

int URLUtil_NormalizeURL(QString& url)
{
    collapseAmpEntities(url, QLatin1String("&amp;"));
    // URLUtil_Decode appends to its output while reading its input, so it needs a separate copy
    // and an emptied target. Entities are collapsed before decoding, so "%26amp;" ends as "&amp;".
    const QString copy = url;
    url.clear();
    return URLUtil_Decode(copy, url);
}

int URLUtil_NormalizeURLA(QByteArray& url)
{
    collapseAmpEntities(url, QByteArrayView("&amp;"));
    const QByteArray copy = url;
    url.clear();
    return URLUtil_DecodeA(copy, url);
}

int URLUtil_URLPathDecode(const QByteArray& input, QByteArray& output)
{
    output = input;
    QByteArray& text = output;
    const qsizetype schemeEnd = text.indexOf("://");
    // Without "://" the output is the unchanged input.
    if (schemeEnd < 0)
        return 0;
    const qsizetype hostStart = schemeEnd + 3;

    // 1. Parent segments. Once a "/../" follows the host (or lies before it) the step ends.
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = text.indexOf("/../", from);
        if (hit <= 0)
            break;
        const qsizetype slash = text.lastIndexOf('/', hit - 1);
        if (slash < 0)
            break;
        if (slash > hostStart) {
            text.remove(slash, hit + 3 - slash);
            from = slash;
        } else {
            text.remove(hit, 3);
            break;
        }
    }

    // 2. Current segments, query included.
    from = 0;
    qsizetype hit;
    while ((hit = text.indexOf("/./", from)) >= 0) {
        // Keeps the second slash and searches again from the same place, so "/a/././b" becomes
        // "/a/b".
        text.remove(hit, 2);
        from = hit;
    }

    // 3. A fragment behind the last "/".
    const qsizetype lastSlash = text.lastIndexOf('/');
    if (lastSlash > hostStart) {
        const qsizetype hash = text.indexOf('#', lastSlash);
        if (hash >= 0)
            text.truncate(hash);
    }

    // 4. Doubled slashes, but not the "//" of a URL behind a ":".
    qsizetype i = hostStart;
    // i is at least 3 here, so reading i - 1 is in range. It stays put after a removal, which
    // reduces "///" to a single slash.
    while (i + 1 < text.size()) {
        if (text.at(i) == '/' && text.at(i + 1) == '/' && text.at(i - 1) != ':')
            text.remove(i + 1, 1);
        else
            ++i;
    }
    return 0;
}

} // extern "C"
