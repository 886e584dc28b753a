// A browser page with our rules: every address the program loads passes one gate
// (platform/address_gate.h: http, https, our scheme, about:blank), and main-frame navigations
// follow the same rule (mailto goes to the mail client); a web page cannot take the view onto
// our scheme; a page on our scheme runs no script of its own and cannot move itself elsewhere
// (meta refresh, script, form); new windows open in the desktop's browser.
#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

#include <functional>

namespace platform::web {

class WebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit WebPage(QObject* parent = nullptr);

    // Loads an address as the program's own navigation (allowed even from a page on our
    // scheme). An address the gate refuses is not loaded at all: nothing is requested, no
    // script runs, the page stays as it was and addressRefused tells why. Answers whether it
    // was loaded.
    bool navigate(const QUrl& url);
    bool navigate(const QWebEngineHttpRequest& request);
    // The engine's own loads go around the gate: only navigate loads.
    void load(const QUrl&) = delete;
    void load(const QWebEngineHttpRequest&) = delete;
    void setUrl(const QUrl&) = delete;
    void setHtml(const QString&, const QUrl& = QUrl()) = delete;
    void setContent(const QByteArray&, const QString& = QString(), const QUrl& = QUrl()) = delete;

    // True for an address the gate lets through.
    static bool mayLoad(const QUrl& url);

    // Asked before every navigation that passed the rules; false cancels it.
    std::function<bool(const QUrl& url, bool mainFrame)> beforeNavigate;
    // Where a new window's address goes; the default opens web links in the desktop's browser.
    std::function<void(const QUrl& url)> openNewWindow;

signals:
    void consoleMessage(int level, const QString& message, int line, const QString& source);
    // Every navigation refused, whatever the reason.
    void navigationRefused(const QUrl& url);
    // An address refused because the gate does not let it through; for the status bar.
    void addressRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QUrl m_expected;
};

} // namespace platform::web
