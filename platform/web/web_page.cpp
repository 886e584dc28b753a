#include "platform/web/web_page.h"

#include "platform/address_gate.h"
#include "platform/desktop.h"
#include "platform/web/web_profile.h"
#include "platform/web/web_scheme.h"

#include <QWebEngineSettings>

namespace platform::web {

namespace {

// Takes the address of a window a page asked for and closes at once.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(webProfile(), parent), m_open(std::move(open))
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_done) {
            m_done = true;
            if (m_open)
                m_open(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_open;
    bool m_done = false;
};

} // namespace

WebPage::WebPage(QObject* parent) : QWebEnginePage(webProfile(), parent)
{
    openNewWindow = [](const QUrl& url) {
        const QString text = url.toString(QUrl::FullyEncoded);
        if (platform::desktop::isWebLink(text))
            platform::desktop::openWebLink(text);
    };
}

bool WebPage::mayLoad(const QUrl& url)
{
    return platform::isBrowserAddress(url);
}

bool WebPage::navigate(const QUrl& url)
{
    // Checked before the engine sees the address: a javascript: address never comes to
    // acceptNavigationRequest, it runs in the shown document.
    if (!mayLoad(url)) {
        emit navigationRefused(url);
        emit addressRefused(url);
        return false;
    }
    m_expected = url;
    QWebEnginePage::load(url);
    return true;
}

bool WebPage::navigate(const QWebEngineHttpRequest& request)
{
    if (!mayLoad(request.url())) {
        emit navigationRefused(request.url());
        emit addressRefused(request.url());
        return false;
    }
    m_expected = request.url();
    QWebEnginePage::load(request);
    return true;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    const bool toOurs = isZemtuUrl(url);
    if (isMainFrame) {
        const bool ours = m_expected.isValid() && url == m_expected;
        m_expected = QUrl();
        const bool blank = url.toString() == QLatin1String("about:blank");
        if (scheme == QLatin1String("mailto")) {
            if (type == NavigationTypeLinkClicked)
                platform::desktop::openMailLink(url.toString(QUrl::FullyEncoded));
            emit navigationRefused(url);
            return false;
        }
        // The gate's rule, for what a page starts as well.
        if (!mayLoad(url)) {
            emit navigationRefused(url);
            emit addressRefused(url);
            return false;
        }
        if (blank && !ours) {
            emit navigationRefused(url);
            return false;
        }
        // Our pages are the program's to open (its loads come as typed): a web page does not
        // lead the view there (a link, a form, a script, a redirect), except by Back, Forward
        // and Reload, whose pages were once opened rightly. Our scheme never redirects.
        if (toOurs && !ours &&
            (type == NavigationTypeRedirect ||
             (!isZemtuUrl(this->url()) && type != NavigationTypeTyped && type != NavigationTypeBackForward &&
              type != NavigationTypeReload))) {
            emit navigationRefused(url);
            return false;
        }
        // A page on our scheme may be left by the user (a link, the address box, Back), never by
        // itself.
        if (!ours && isZemtuUrl(this->url()) && type != NavigationTypeLinkClicked &&
            type != NavigationTypeTyped && type != NavigationTypeBackForward && type != NavigationTypeReload) {
            emit navigationRefused(url);
            return false;
        }
        if (beforeNavigate && !beforeNavigate(url, true))
            return false;
        // Our pages carry item data: their own script never runs. Set before the document
        // commits, so it governs the page being loaded.
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !toOurs && !blank);
        return true;
    }
    // A frame may show what the gate lets through, and what a page makes of its own inside it
    // (data:, blob:, about:srcdoc), which has no origin of ours or of the shown page's.
    const bool inner = scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
                       url.toString() == QLatin1String("about:srcdoc");
    if (!inner && !mayLoad(url)) {
        emit navigationRefused(url);
        return false;
    }
    if (beforeNavigate && !beforeNavigate(url, false))
        return false;
    return true;
}

QWebEnginePage* WebPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(openNewWindow, this);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                       const QString& sourceID)
{
    emit consoleMessage(int(level), message, lineNumber, sourceID);
}

} // namespace platform::web
