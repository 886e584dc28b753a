#include "platform/web/web_scheme.h"

#include <QWebEngineUrlScheme>

#include <algorithm>

namespace platform::web {

void registerZemtuScheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so that its pages may show https images without warnings; deliberately neither
    // LocalScheme nor LocalAccessAllowed: stored pages must not reach the file system.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool isZemtuUrl(const QUrl& url)
{
    return url.scheme().compare(QLatin1String(kScheme), Qt::CaseInsensitive) == 0;
}

bool isOwnSchemeRequest(const QUrl& initiator)
{
    return initiator.isEmpty() || isZemtuUrl(initiator);
}

QString zemtuCsp()
{
    return QStringLiteral("default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
                          "child-src 'none'; worker-src 'none'; connect-src 'none'; form-action 'none'; "
                          "base-uri 'none'; img-src zemtu: http: https: data:; "
                          "style-src zemtu: http: https: 'unsafe-inline'; font-src zemtu: http: https: data:; "
                          "media-src zemtu: http: https:");
}

QString storedPageCsp(const QUrl& folder)
{
    // A source with a path ending in "/" matches that folder and everything below it. Only the
    // address's own characters go in: a policy cannot be widened through it.
    QString own = folder.toString(QUrl::FullyEncoded);
    const bool plain = std::none_of(own.cbegin(), own.cend(), [](QChar c) {
        return c.unicode() <= 0x20 || c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('\'') ||
               c == QLatin1Char('"') || c.unicode() >= 0x7F;
    });
    if (!plain || !isZemtuUrl(folder) || !own.endsWith(QLatin1Char('/')))
        own = QStringLiteral("'none'");
    return QStringLiteral("default-src 'none'; script-src 'none'; object-src 'none'; frame-src %1; "
                          "child-src %1; worker-src 'none'; connect-src 'none'; form-action 'none'; "
                          "base-uri 'none'; manifest-src 'none'; img-src %1 data:; style-src %1 'unsafe-inline'; "
                          "font-src %1 data:; media-src %1")
        .arg(own);
}

QString cspMeta(const QString& policy)
{
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">").arg(policy.toHtmlEscaped());
}

QString zemtuCspMeta()
{
    return cspMeta(zemtuCsp());
}

QByteArray servedHtml(const QString& html)
{
    return servedHtml(html, zemtuCsp());
}

QByteArray servedHtml(const QString& html, const QString& policy)
{
    // After a doctype only: a meta before <html> is moved into the head by the parser and still
    // comes before anything of the page.
    qsizetype at = 0;
    if (html.startsWith(QChar(0xFEFF)))
        at = 1;
    qsizetype p = at;
    while (p < html.size() && html[p].isSpace())
        ++p;
    if (html.mid(p, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
        const qsizetype end = html.indexOf(QLatin1Char('>'), p);
        if (end >= 0)
            at = end + 1;
    }
    QString out = html.left(at);
    out += QStringLiteral("<meta charset=\"utf-8\">");
    out += cspMeta(policy);
    out += html.mid(at);
    return out.toUtf8();
}

} // namespace platform::web
