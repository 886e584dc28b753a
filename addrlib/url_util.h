// URL utility library: splits and normalises URLs, undoes percent escapes and character
// references, and answers the browser and system versions and the user-agent text.
// Wide strings are QString (UTF-16), narrow strings QByteArray (UTF-8, the "ANSI" code page
// here). Outputs are written into the strings the caller passes; an output that a rule leaves
// alone keeps what it held. The names are plain C names, so hosts can bind them by name.
#pragma once

#include "addrlib/addrlib_global.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" {

// Splits a URL. base is "http://host" or "https://host" for those schemes (never a port) and
// is not written for other schemes; directory is the object up to its last "/" (not written
// when it has none), file the rest; port is the explicit one or the scheme's default.
// A text that cannot be split empties server and file and sets the port to 0.
ADDRLIB_EXPORT int URLUtil_Parse(const QString& url, QByteArray& base, QByteArray& server,
                                 QByteArray& directory, QByteArray& file, std::int32_t* port);
ADDRLIB_EXPORT int URLUtil_ParseA(const QByteArray& url, QByteArray& base, QByteArray& server,
                                  QByteArray& directory, QByteArray& file, std::int32_t* port);

// "&amp;" becomes "&" (one pass), then the URL is percent-decoded in place.
ADDRLIB_EXPORT int URLUtil_NormalizeURL(QString& url);
ADDRLIB_EXPORT int URLUtil_NormalizeURLA(QByteArray& url);

// Removes "/../" and "/./" segments, a fragment behind the last "/" and doubled slashes.
ADDRLIB_EXPORT int URLUtil_URLPathDecode(const QByteArray& input, QByteArray& output);

// Percent decoding appended to output: "+" is a blank, escapes of 1..126 become their
// character, %00 vanishes, higher escapes stay as they are.
ADDRLIB_EXPORT int URLUtil_Decode(const QString& input, QString& output);
ADDRLIB_EXPORT int URLUtil_DecodeA(const QByteArray& input, QByteArray& output);

// output = input with every blank as "%20".
ADDRLIB_EXPORT int URLUtil_URLEncode(const QByteArray& input, QByteArray& output);

// Replaces named (HTML 4 Latin-1, special, hellip, trade, apos) and numeric character
// references in place: the named pass first, then the numeric pass.
ADDRLIB_EXPORT int URLUtil_EscapeXmlEntity(QString& text);

// Deletes every unit below U+0020 in place.
ADDRLIB_EXPORT int URLUtil_RemoveInvisibleChars(QString& text);

// The browser engine's version (0), or 6.0 and 1 when it is unknown.
ADDRLIB_EXPORT int URLUtil_GetIEVersion(std::int32_t* major, std::int32_t* minor);
// The kernel's major.minor version (0), or 5.1 and 1 when it cannot be read.
ADDRLIB_EXPORT int URLUtil_GetOSVersion(std::int32_t* major, std::int32_t* minor);

// "Mozilla/4.0 (compatible; MSIE %d.%d; Windows NT %d.%d)". The wide form writes only when
// both versions are known (else answers the failed query's 1); the narrow form always writes,
// with the fallback numbers.
ADDRLIB_EXPORT int URLUtil_GetUserAgent(QString& text);
ADDRLIB_EXPORT int URLUtil_GetUserAgentA(QByteArray& text);

// The extension of the last path segment without its dot, cut at "?" or "#"; empty when none.
ADDRLIB_EXPORT void URLUtil_GetFileExtension(const QString& url, QString& extension);
ADDRLIB_EXPORT void URLUtil_GetFileExtensionA(const QByteArray& url, QByteArray& extension);

} // extern "C"
