#include "platform/web/web_page.h"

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

bool WebPage::isAllowedMainFrameScheme(const QString& scheme)
{
    const QString s = scheme.toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp") ||
           s == QLatin1String(kScheme);
}

void WebPage::navigate(const QUrl& url)
{
    m_expected = url;
    load(url);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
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
        if (!(blank && ours) && !isAllowedMainFrameScheme(scheme)) {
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
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !isZemtuUrl(url) && !blank);
        return true;
    }
    if (scheme == QLatin1String("javascript") || scheme == QLatin1String("file")) {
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
