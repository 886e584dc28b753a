/*
 * Splits a URL into scheme, host, port and object, working from left to right on views into the
 * caller's string. crackUrl drives the work: it fixes the scheme first, because that decides the
 * default port and whether a host is required, then takes the authority apart, and finally sends
 * the path through removeDotSegments and escapePath. The parts gather in a local result that
 * reaches the caller only after the last check, so a failed call leaves the output as it was.
 */
#include "addrlib/url_cracker.h"

#include <QStringView>

namespace addrlib {

namespace {

bool isSchemeStart(QChar c)
{
    // ASCII letters only; a general letter test would also let accented characters into a scheme.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeChar(QChar c)
{
    return isSchemeStart(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// Characters a browser escapes in a path before sending it.
bool isUnsafePathChar(char16_t c)
{
    // Covers control characters, the blank, DEL and everything outside ASCII.
    if (c <= 0x20 || c >= 0x7f)
        return true;
    // "%" is not in the list, so an escape that is already there stays "%20" and does not turn
    // into "%2520".
    switch (c) {
    case u'"': case u'<': case u'>': case u'^': case u'`': case u'{': case u'|': case u'}':
        return true;
    default:
        return false;
    }
}

// Each unsafe character is written as the hex of its UTF-8 bytes: U+00E9 is C3 A9 and becomes
// "%C3%A9". The reserved size is just a start, since the text may grow.
QString escapePath(const QString& path)
{
    QString out;
    out.reserve(path.size());
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (!isUnsafePathChar(c)) {
            out.append(QChar(c));
            continue;
        }
        // A surrogate pair is one character: escape its UTF-8 form whole.
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
            len = 2;
        const QByteArray bytes = QStringView(path).mid(i, len).toUtf8();
        for (const char b : bytes) {
            // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and
            // index outside hex.
            const auto u = static_cast<unsigned char>(b);
            out.append(u'%');
            out.append(QLatin1Char(hex[u >> 4]));
            out.append(QLatin1Char(hex[u & 0xf]));
        }
        // Skips the second half of a pair; the loop's own increment accounts for the first.
        i += len - 1;
    }
    return out;
}

// Writes port only on success. At most five digits are taken, so value cannot pass 99999 and
// overflow; the range check then turns away 65536 and above.
bool parsePort(QStringView text, std::int32_t& port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    std::int32_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > 65535)
        return false;
    port = value;
    return true;
}

std::int32_t defaultPort(const QString& scheme)
{
    if (scheme.compare(u"http", Qt::CaseInsensitive) == 0)
        return 80;
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0)
        return 443;
    if (scheme.compare(u"ftp", Qt::CaseInsensitive) == 0)
        return 21;
    return 0;
}

} // namespace

// Moves segments from in to out one at a time. For "/a/b/../c", out grows to "/a/b", the "/../"
// takes "/b" off again, and "/c" follows, giving "/a/c".
QString removeDotSegments(const QString& path)
{
    QStringView in(path);
    QString out;
    out.reserve(path.size());
    // Cuts off the last segment together with its slash. On an empty out it does nothing, so
    // "/../a" becomes "/a" and cannot climb above the root.
    auto dropLastSegment = [&out] {
        const qsizetype slash = out.lastIndexOf(u'/');
        out.truncate(slash < 0 ? 0 : slash);
    };
    while (!in.isEmpty()) {
        // The branches for "../", "./" and a bare "." or ".." match relative input only. After
        // "/./" and "/../" one slash is kept, so that the rest still starts a segment.
        if (in.startsWith(u"../")) {
            in = in.mid(3);
        } else if (in.startsWith(u"./")) {
            in = in.mid(2);
        } else if (in.startsWith(u"/./")) {
            in = in.mid(2);
        } else if (in == u"/.") {
            in = u"/";
        } else if (in.startsWith(u"/../")) {
            in = in.mid(3);
            dropLastSegment();
        } else if (in == u"/..") {
            in = u"/";
            dropLastSegment();
        } else if (in == u"." || in == u"..") {
            in = {};
        } else {
            // The search starts at 1 to pass over the segment's own leading slash. At least one
            // character is moved each time, so the loop ends, and empty segments ("//") are kept.
            qsizetype next = in.indexOf(u'/', 1);
            if (next < 0)
                next = in.size();
            out.append(in.left(next));
            in = in.mid(next);
        }
    }
    return out;
}

bool crackUrl(const QString& url, CrackedUrl& out)
{
    // Leading blanks never belong to a URL; trailing ones only go when there is no query or
    // fragment that might hold them.
    qsizetype begin = 0;
    qsizetype end = url.size();
    while (begin < end && url.at(begin).unicode() <= 0x20)
        ++begin;
    QStringView text = QStringView(url).mid(begin, end - begin);
    if (!text.contains(u'?') && !text.contains(u'#')) {
        while (!text.isEmpty() && text.back().unicode() <= 0x20)
            text.chop(1);
    }

    // Scheme.
    if (text.isEmpty() || !isSchemeStart(text.front()))
        return false;
    qsizetype colon = 1;
    while (colon < text.size() && isSchemeChar(text.at(colon)))
        ++colon;
    // Without a colon directly behind the scheme characters this is no URL: "example.com/a" stops
    // at the "/" and fails.
    if (colon >= text.size() || text.at(colon) != u':')
        return false;
    CrackedUrl result;
    result.scheme = text.left(colon).toString();
    if (result.scheme.compare(u"http", Qt::CaseInsensitive) == 0)
        result.kind = UrlScheme::Http;
    else if (result.scheme.compare(u"https", Qt::CaseInsensitive) == 0)
        result.kind = UrlScheme::Https;
    // FTP has no kind of its own but needs a host all the same; other schemes, such as "mailto:",
    // may go without one.
    const bool needsHost = result.kind != UrlScheme::Other
        || result.scheme.compare(u"ftp", Qt::CaseInsensitive) == 0;
    // Set before the authority is read, so that an explicit port overwrites it and a bare "host:"
    // keeps it.
    result.port = defaultPort(result.scheme);
    QStringView rest = text.mid(colon + 1);

    // Authority: [user[:password]@]host[:port].
    const bool hasAuthority = rest.startsWith(u"//");
    if (hasAuthority) {
        rest = rest.mid(2);
        qsizetype authEnd = 0;
        while (authEnd < rest.size() && rest.at(authEnd) != u'/' && rest.at(authEnd) != u'?'
               && rest.at(authEnd) != u'#')
            ++authEnd;
        QStringView authority = rest.left(authEnd);
        rest = rest.mid(authEnd);
        // The last "@" counts, so a password may contain one; the user info is dropped.
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0)
            authority = authority.mid(at + 1);
        QStringView host = authority;
        QStringView portText;
        bool hasPort = false;
        // The colons inside an IPv6 address are no port separator, so the port is sought behind
        // the "]": "[::1]:8080" gives "[::1]" and 8080.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return false;
            host = authority.left(close + 1);
            QStringView after = authority.mid(close + 1);
            if (!after.isEmpty()) {
                if (after.front() != u':')
                    return false;
                hasPort = true;
                portText = after.mid(1);
            }
        } else {
            const qsizetype portColon = authority.lastIndexOf(u':');
            if (portColon >= 0) {
                host = authority.left(portColon);
                hasPort = true;
                portText = authority.mid(portColon + 1);
            }
        }
        if (hasPort && !portText.isEmpty() && !parsePort(portText, result.port))
            return false;
        result.host = host.toString();
    } else if (needsHost) {
        return false;
    }
    if (needsHost && result.host.isEmpty())
        return false;

    // Object: the path is canonicalised, query and fragment stay as written.
    qsizetype pathEnd = 0;
    while (pathEnd < rest.size() && rest.at(pathEnd) != u'?' && rest.at(pathEnd) != u'#')
        ++pathEnd;
    QString path = rest.left(pathEnd).toString();
    if (hasAuthority && path.isEmpty())
        path = QStringLiteral("/");
    if (path.startsWith(u'/'))
        path = removeDotSegments(path);
    result.object = escapePath(path);
    result.object.append(rest.mid(pathEnd));

    // Measured after escaping, in UTF-16 units: one U+00E9 in the path counts six. Exactly
    // kMaxUrlPart is still accepted.
    if (result.host.size() > kMaxUrlPart || result.object.size() > kMaxUrlPart)
        return false;
    out = std::move(result);
    return true;
}

} // namespace addrlib
