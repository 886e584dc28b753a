/*
 * Stores and reads cookies in the global jar, and starts a program detached with the argument
 * "/s". Setting and getting both normalize the address first, so the two spellings of a file
 * address meet at the same text. A set cookie is saved at once, and a read loads the jar again
 * before looking.
 */
#include "core/internet_cookies.h"

#include "core/settings.h"
#include "platform/cookie_jar.h"
#include "platform/process.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace core {

namespace {

// The global jar on the current data root.
platform::CookieJar& jar()
{
    platform::CookieJar::setDataRoot(settings().root.GGLOBALPATH);
    return platform::CookieJar::global();
}

constexpr qsizetype kCookieBufferChars = 1024;

} // namespace

void NormalizeCookieURL(QString& url)
{
    if (url.startsWith(QLatin1String("file:///"))) {
        if (url.size() > 8)
            url[8] = url[8].toUpper();
    } else if (url.startsWith(QLatin1String("file://"))) {
        if (url.size() > 7)
            url[7] = url[7].toUpper();
    }
    url.replace('\\', '/');
}

QString CookieExpiryText(int days)
{
    // qint64 keeps the product from overflowing: 30000 days are 2592000000 seconds, more than a
    // 32-bit int holds. The C locale keeps day and month names English, as in "Fri,02-Jan-1970
    // 00:00:00 GMT".
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(
        platform::CookieJar::now() + qint64(days) * 86400, QTimeZone::utc());
    return QLocale::c().toString(expiry, QStringLiteral("ddd,dd-MMM-yyyy hh:mm:ss 'GMT'"));
}

bool SetInternetCookie(const QString& name, const QString& value, const QString& url, int days)
{
    QString u = url;
    NormalizeCookieURL(u);
    const QString data = QStringLiteral("%1 = %2; expires = %3").arg(name, value, CookieExpiryText(days));
    platform::CookieJar& j = jar();
    return j.setCookie(u, data) && j.save();
}

bool GetCookieString(QString& out, const QString& url)
{
    QString u = url;
    NormalizeCookieURL(u);
    platform::CookieJar& j = jar();
    j.load(); // other processes may have changed the file
    const QString s = j.cookiesForUrl(u);
    // At most 1023 characters are handed out; a longer text fails as a whole and is not cut.
    if (s.isEmpty() || s.size() >= kCookieBufferChars) {
        out.clear();
        return false;
    }
    out = s;
    return true;
}

bool GetInternetCookie(const QString& name, QString& value, const QString& url)
{
    QString cookies;
    const bool ok = GetCookieString(cookies, url);
    if (!ok)
        return false;
    // The cookie whose name is exactly `name`; its value is everything after the first "=".
    const QStringList pieces = cookies.split(';');
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed() != name)
            continue;
        value = piece.mid(eq + 1).trimmed();
        break;
    }
    // True means that the address has cookies; when none is called `name`, `value` keeps what it
    // held.
    return ok;
}

bool RunElevated(QObject* /*ownerWindow*/, const QString& programPath)
{
    return platform::startDetachedProcess(programPath, {QStringLiteral("/s")});
}

} // namespace core
