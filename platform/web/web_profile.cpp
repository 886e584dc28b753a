#include "platform/web/web_profile.h"

#include "platform/cookie_jar.h"
#include "platform/web/engine_switches.h"
#include "platform/web/web_scheme.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlSchemeHandler>

namespace platform::web {

namespace {

QPointer<QWebEngineUrlSchemeHandler>& handlerSlot()
{
    static QPointer<QWebEngineUrlSchemeHandler> handler;
    return handler;
}

QPointer<QWebEngineProfile>& profileSlot()
{
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

QNetworkCookie toNetworkCookie(const Cookie& c)
{
    QNetworkCookie out(c.name.toUtf8(), c.value.toUtf8());
    out.setDomain(c.includeSubdomains ? QLatin1Char('.') + c.domain : c.domain);
    out.setPath(c.path);
    out.setSecure(c.secure);
    out.setHttpOnly(c.httpOnly);
    if (!c.isSession())
        out.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
    return out;
}

void mirrorCookieJar(QWebEngineProfile* profile)
{
    QWebEngineCookieStore* store = profile->cookieStore();
    for (const QString& line : CookieJar::global().netscapeLines()) {
        const std::optional<Cookie> cookie = Cookie::fromNetscapeLine(line);
        if (!cookie)
            continue;
        const QString scheme = cookie->secure ? QStringLiteral("https") : QStringLiteral("http");
        store->setCookie(toNetworkCookie(*cookie), QUrl(scheme + QStringLiteral("://") + cookie->domain + cookie->path));
    }
    // Cookies the pages set go back into the user's jar, so the transfers outside the browser
    // see them too.
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, profile, [](const QNetworkCookie& cookie) {
        QString domain = cookie.domain();
        const bool sub = domain.startsWith(QLatin1Char('.'));
        if (sub)
            domain.remove(0, 1);
        if (domain.isEmpty())
            return;
        const QString url = (cookie.isSecure() ? QStringLiteral("https://") : QStringLiteral("http://")) + domain +
                            (cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        QString raw = QString::fromUtf8(cookie.toRawForm(QNetworkCookie::Full));
        if (!sub) // a host-only cookie keeps no domain attribute
            raw.remove(QRegularExpression(QStringLiteral(";\\s*domain=[^;]*"), QRegularExpression::CaseInsensitiveOption));
        CookieJar::global().setCookie(url, raw);
    });
}

} // namespace

QWebEngineProfile* webProfile()
{
    QPointer<QWebEngineProfile>& profile = profileSlot();
    if (profile)
        return profile;
    // Off the record: the pages we show are stored by the program itself, never by the engine.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Off the record the engine caches answers in this process's memory, up to 50 MB on most
    // machines; the pages we show are mostly files of our own, so a little suffices.
    profile->setHttpCacheMaximumSize(kMemoryCacheBytes);
    applyUserAgent(profile);
    mirrorCookieJar(profile);
    if (handlerSlot())
        profile->installUrlSchemeHandler(kScheme, handlerSlot());
    return profile;
}

void setSchemeHandler(QWebEngineUrlSchemeHandler* handler)
{
    // The engine starts with the first page that needs the profile, not with the handler: a
    // profile made later installs the handler itself.
    QWebEngineProfile* profile = profileSlot();
    if (profile && handlerSlot())
        profile->removeUrlSchemeHandler(handlerSlot());
    handlerSlot() = handler;
    if (profile && handler)
        profile->installUrlSchemeHandler(kScheme, handler);
}

} // namespace platform::web
