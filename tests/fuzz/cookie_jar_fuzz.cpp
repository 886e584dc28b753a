// Set-Cookie texts, cookie-file lines and expiry dates from outside: the first line of the
// input is a URL, the rest a Set-Cookie text and cookie-file lines.
#include "platform/cookie_jar.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = text.indexOf('\n');
    const QString url = nl < 0 ? QStringLiteral("http://www.example.com/a/b") : text.left(nl);
    const QString rest = nl < 0 ? text : text.mid(nl + 1);

    platform::CookieJar jar(QString{}); // memory only
    jar.setCookie(url, rest);
    jar.applyNetscapeLines(rest.split('\n'));
    platform::parseCookieDate(rest);
    jar.cookiesForUrl(url);

    // Whatever got in must be one well-formed line of the cookie file that reads back the same.
    for (const QString& line : jar.netscapeLines()) {
        if (line.contains('\n') || line.contains('\r'))
            std::abort();
        const auto back = platform::Cookie::fromNetscapeLine(line);
        if (!back || back->toNetscapeLine() != line)
            std::abort();
    }
    return 0;
}
