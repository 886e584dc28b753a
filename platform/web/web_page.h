// A browser page with our rules: main-frame navigations only to http, https, ftp and our scheme
// (mailto goes to the mail client); a page on our scheme runs no script of its own and cannot
// move itself elsewhere (meta refresh, script, form); new windows open in the desktop's browser.
#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace platform::web {

class WebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit WebPage(QObject* parent = nullptr);

    // Loads an address as the program's own navigation (allowed even from a page on our
    // scheme).
    void navigate(const QUrl& url);

    // Asked before every navigation that passed the rules; false cancels it.
    std::function<bool(const QUrl& url, bool mainFrame)> beforeNavigate;
    // Where a new window's address goes; the default opens web links in the desktop's browser.
    std::function<void(const QUrl& url)> openNewWindow;

    // True for a scheme a main frame may show.
    static bool isAllowedMainFrameScheme(const QString& scheme);

signals:
    void consoleMessage(int level, const QString& message, int line, const QString& source);
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QUrl m_expected;
};

} // namespace platform::web
