// Browser and system versions, the user-agent text and file extensions.
#include "addrlib/url_util.h"

#include "addrlib/version_parse.h"
#include "zemtu_build_info.h"

#include <sys/utsname.h>

namespace {

// These four stand in when a version text cannot be read. The narrow user-agent function puts them
// into its text, the wide one gives up instead.
constexpr std::int32_t kFallbackBrowserMajor = 6;
constexpr std::int32_t kFallbackBrowserMinor = 0;
constexpr std::int32_t kFallbackSystemMajor = 5;
constexpr std::int32_t kFallbackSystemMinor = 1;

// With all four fallback numbers the result is "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT
// 5.1)".
QByteArray userAgentText(std::int32_t browserMajor, std::int32_t browserMinor,
                         std::int32_t systemMajor, std::int32_t systemMinor)
{
    return QByteArrayLiteral("Mozilla/4.0 (compatible; MSIE ") + QByteArray::number(browserMajor) + '.'
        + QByteArray::number(browserMinor) + QByteArrayLiteral("; Windows NT ")
        + QByteArray::number(systemMajor) + '.' + QByteArray::number(systemMinor) + ')';
}

// One algorithm for wide and narrow text; the caller passes the five characters in the matching
// type. A text without any separator has no extension here, so a bare "a.txt" gives an empty
// result.
template <class Text, class Char>
Text fileExtension(const Text& url, Char slash, Char backslash, Char dot, Char question, Char hash)
{
    qsizetype sep = url.lastIndexOf(slash);
    // The backslash counts only when there is no "/" at all, as in "C:\dir\a.txt".
    if (sep < 0)
        sep = url.lastIndexOf(backslash);
    if (sep < 0)
        return Text();
    const qsizetype lastDot = url.lastIndexOf(dot);
    if (lastDot < sep)
        return Text();
    Text extension = url.mid(lastDot + 1);
    const qsizetype q = extension.indexOf(question);
    const qsizetype h = extension.indexOf(hash);
    qsizetype cut = q;
    // Takes the earlier of the two marks, where -1 means absent: "png#a?b" has "#" at 3 and "?" at
    // 5 and is cut to "png". With neither, cut stays -1 and nothing is truncated.
    if (cut < 0 || (h >= 0 && h < cut))
        cut = h;
    if (cut >= 0)
        extension.truncate(cut);
    return extension;
}

} // namespace

extern "C" {

int URLUtil_GetIEVersion(std::int32_t* major, std::int32_t* minor)
{
    // The browser here is the engine of the web views, recorded when the program was built.
    std::int32_t a = kFallbackBrowserMajor;
    std::int32_t b = kFallbackBrowserMinor;
    // parseMajorMinor needs both numbers and writes both or neither, so a half-read version never
    // mixes with a fallback.
    const bool ok = addrlib::parseMajorMinor(ZEMTU_CHROMIUM_VERSION, a, b);
    if (!ok) {
        a = kFallbackBrowserMajor;
        b = kFallbackBrowserMinor;
    }
    // Either pointer may be null when the caller wants just one number; the fallback is delivered
    // even when the result is 1.
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    return ok ? 0 : 1;
}

int URLUtil_GetOSVersion(std::int32_t* major, std::int32_t* minor)
{
    std::int32_t a = kFallbackSystemMajor;
    std::int32_t b = kFallbackSystemMinor;
    struct utsname names {};
    // The release text is read only after uname has succeeded; "6.1.0-18-amd64" gives 6 and 1.
    const bool ok = ::uname(&names) == 0 && addrlib::parseMajorMinor(names.release, a, b);
    if (!ok) {
        a = kFallbackSystemMajor;
        b = kFallbackSystemMinor;
    }
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    return ok ? 0 : 1;
}

int URLUtil_GetUserAgent(QString& text)
{
    std::int32_t browserMajor = 0, browserMinor = 0, systemMajor = 0, systemMinor = 0;
    // A non-zero result is passed on at once, before text is touched, so the caller's old text
    // survives a failure.
    if (const int result = URLUtil_GetIEVersion(&browserMajor, &browserMinor))
        return result;
    if (const int result = URLUtil_GetOSVersion(&systemMajor, &systemMinor))
        return result;
    text = QString::fromLatin1(userAgentText(browserMajor, browserMinor, systemMajor, systemMinor));
    return 0;
}

int URLUtil_GetUserAgentA(QByteArray& text)
{
    std::int32_t browserMajor = 0, browserMinor = 0, systemMajor = 0, systemMinor = 0;
    // The results can be ignored because both functions write their numbers on failure as well.
    URLUtil_GetIEVersion(&browserMajor, &browserMinor);
    URLUtil_GetOSVersion(&systemMajor, &systemMinor);
    text = userAgentText(browserMajor, browserMinor, systemMajor, systemMinor);
    return 0;
}

void URLUtil_GetFileExtension(const QString& url, QString& extension)
{
    extension.clear();
    extension = fileExtension(url, QChar(u'/'), QChar(u'\\'), QChar(u'.'), QChar(u'?'), QChar(u'#'));
}

void URLUtil_GetFileExtensionA(const QByteArray& url, QByteArray& extension)
{
    // UTF-8 continuation bytes are never ASCII, so a byte search cannot hit inside a character.
    extension.clear();
    extension = fileExtension(url, '/', '\\', '.', '?', '#');
}

} // extern "C"
