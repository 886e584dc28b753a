// The page of the HTML editor: its own off-the-record profile whose handler of our scheme
// serves exactly the documents handed to it for editing (zemtu://edit/<n>/<file>, with the
// files of the document's resource folder beside it), in the document's own code page. The
// page's scripts never run; our code runs in the application world only, and the bridge to
// the program is registered there alone.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace newsviews {

// The editor's profile (one per process): no local file access, no windows by script.
QWebEngineProfile* htmlEditProfile();

// Makes a document editable at a new address of the editor's scheme: the main file and the
// files below its resource folder, served with the charset named (empty: none). Answers the
// address of the main file.
QUrl RegisterEditedDocument(const QString& mainFile, const QString& resourceFolder, const QString& charset);
// An empty page in design mode for a new document.
QUrl NewDocumentUrl();
// True for an address of the editor's scheme.
bool IsEditedDocumentUrl(const QUrl& url);

class HtmlEditPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit HtmlEditPage(QObject* parent = nullptr);

    // The program's own navigation (the only way the main frame moves), through the gate of
    // platform/address_gate.h: a refused address is not loaded.
    void navigate(const QUrl& url);
    void load(const QUrl&) = delete;
    void setUrl(const QUrl&) = delete;

    // Where a new window's address goes: by default http and https open in the desktop's
    // browser; nothing else opens.
    std::function<void(const QUrl& url)> openNewWindow;
    // Asked before each navigation of the main frame that the rules let through.
    std::function<bool(const QUrl& url)> beforeNavigate;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Our loads not yet started; a later one may overtake an earlier one.
    QList<QUrl> m_expected;
};

} // namespace newsviews
