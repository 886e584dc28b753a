// The browser control of our views: a QWebEngineView on a WebPage of the shared profile, with
// the document queries and edits the views need. Our own code runs in the application's script
// world only, never beside a page's scripts; every answer comes back on the UI thread.
#pragma once

#include "platform/web/web_page.h"

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QWebEngineView>

class QMenu;

#include <functional>
#include <memory>

namespace platform::web {

class WebView : public QWebEngineView {
    Q_OBJECT

public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Answers still owed by the engine are dropped from now on: the engine runs pending callbacks
    // with empty results while the page goes, which is after the owner's own members went.
    // Owners call it first thing in their destructor; the view's own destructor calls it too.
    void dropPendingAnswers();

    WebPage* webPage() const { return m_page; }

    // Loads an address as the program's own navigation, through the page's gate
    // (WebPage::navigate); false when it was refused.
    bool navigate(const QUrl& url);
    // The view's own loads would go around the gate.
    void load(const QUrl&) = delete;
    void load(const QWebEngineHttpRequest&) = delete;
    void setUrl(const QUrl&) = delete;
    void setHtml(const QString&, const QUrl& = QUrl()) = delete;
    void setContent(const QByteArray&, const QString& = QString(), const QUrl& = QUrl()) = delete;
    // Back and Forward, passing over the entries of pages that were meant to stay out of the
    // history (the error page, for one).
    void goBackSkipping();
    void goForwardSkipping();
    void keepOutOfHistory(const QUrl& url) { m_noHistory.insert(url); }
    bool canGoBackSkipping() const;
    bool canGoForwardSkipping() const;

    void runInAppWorld(const QString& script, std::function<void(const QVariant&)> done = {});

    // Every element whose id is a key gets the value as its inner HTML (the values are HTML
    // that the caller made safe); the title goes in as text. Answers false without a document
    // or without any element.
    void fillMarkers(const QMap<QString, QString>& markerHtml, const QString& title, std::function<void(bool)> done);

    // Marks each occurrence of the word (letter case ignored) with a span of that background
    // colour; removal takes away exactly the spans it added, the page's own formatting stays.
    void highlightWord(const QString& word, const QString& colour, std::function<void()> done = {});
    void removeHighlight(const QString& word, std::function<void()> done = {});
    // The number of highlight spans of a word in the page (for the find bar and the tests).
    void countHighlights(const QString& word, std::function<void(int)> done);

    // Selects the next (or previous) match, wrapping around; answers whether one was found.
    void findText(const QString& text, bool backward, std::function<void(bool found)> done);
    void clearFind();

    // The page's selection, read without the clipboard.
    QString selectionText() const;
    void outerHtml(std::function<void(const QString&)> done);

    // Lets the owner add its commands to the engine's context menu for a selection (true) or a
    // link (false); other menus stay the engine's own.
    std::function<void(QMenu* menu, bool selection)> extendContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    WebPage* m_page = nullptr;
    QSet<QUrl> m_noHistory;
    std::shared_ptr<bool> m_answersWanted = std::make_shared<bool>(true);
};

} // namespace platform::web
