// Cookies of the user's cookie jar by URL, including "file:" URLs of local pages (kept on the
// local origin of our URL scheme), and the start of the registration tool.
#pragma once

#include <QString>

class QObject;

namespace core {

// "file:///c:\pages\a.htm" becomes "file:///C:/pages/a.htm": the drive letter upper-cased,
// backslashes turned into slashes.
void NormalizeCookieURL(QString& url);

// Sets "name = value; expires = <now + days>" for the URL and saves the jar.
bool SetInternetCookie(const QString& name, const QString& value, const QString& url, int days);
// All cookies of the URL ("a=1; b=2"); false, and `out` empty, when there are none or they do
// not fit in 1024 characters.
bool GetCookieString(QString& out, const QString& url);
// The value of the cookie `name` of the URL; `value` is left as it was when there is none.
// Answers GetCookieString's result.
bool GetInternetCookie(const QString& name, QString& value, const QString& url);

// The expiry text of a cookie set now for `days` days: "Wed,01-Jan-2025 12:00:00 GMT".
QString CookieExpiryText(int days);

// Starts the registration tool with "/s". A registration per user needs no administrator
// rights here, so nothing asks for them; true when the program started.
bool RunElevated(QObject* ownerWindow, const QString& programPath);

} // namespace core
