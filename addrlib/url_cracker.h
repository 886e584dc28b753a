// Canonicalises a URL the way a browser does before it is used (unsafe characters in the path
// escaped, dot segments resolved, query and fragment untouched) and cracks it into scheme,
// host, port and object (the path with everything behind it).
#pragma once

#include <QString>

#include <cstdint>

namespace addrlib {

// Longest host and longest object that a URL may have to be split.
constexpr qsizetype kMaxUrlPart = 2084;

enum class UrlScheme { Http, Https, Other };

struct CrackedUrl {
    QString scheme;          // as written, without ":"
    UrlScheme kind = UrlScheme::Other;
    QString host;            // without user info and port; IPv6 keeps its brackets
    std::int32_t port = 0;   // explicit, else the scheme's default (0 when it has none)
    QString object;          // canonical path + query + fragment
};

// False when the text is no URL (no scheme, an HTTP(S)/FTP URL without host, a bad port) or
// when host or object is longer than kMaxUrlPart.
bool crackUrl(const QString& url, CrackedUrl& out);

// RFC 3986 dot-segment removal on an absolute path.
QString removeDotSegments(const QString& path);

} // namespace addrlib
