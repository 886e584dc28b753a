// The base of the program's browser views: the browser control filling the view, the code
// page of a shown page file, the fill of our templates' marker elements, the text page's two
// fills and its generated text, and the document queries the panes and the main window use.
#pragma once

#include "platform/web/web_view.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace newsviews {

class CBaseWebView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kControlId = 0xE900;

    explicit CBaseWebView(QWidget* parent = nullptr);
    ~CBaseWebView() override;

    // The browser control, made when first asked for; until then (at most until the window
    // holding the view has been painted once it is shown) the view is a blank placeholder.
    platform::web::WebView* Browser() const;
    bool HasBrowser() const { return m_browser != nullptr; }

    // Sets the code page from a page file; answers whether it had to be guessed.
    bool DetectFileCharset(const QString& path);
    int GetCodePage() const { return m_codePage; }
    bool IsCharsetPending() const { return m_charsetPending; }
    QString GuessedCharsetFile() const { return m_guessedCharsetFile; }

    // Each element whose id is a key gets the value as its inner HTML; the view's title becomes
    // the document's. `done` gets false when there was no document to fill.
    void FillTemplateMarkers(const QMap<QString, QString>& markers, std::function<void(bool)> done = {});
    // The text template: the font-size caption, the title and the generated text (then
    // dropped), or the waiting message.
    void FillTextPage(std::function<void(bool)> done = {});
    void FillWaitingPage(std::function<void(bool)> done = {});
    void SetGeneratedText(const QString& text) { m_generatedText = text; }
    bool HasGeneratedText() const { return m_generatedText.has_value(); }

    // The text size of our item pages: the "TFS" cookie (0 smallest to 4 largest, 2 medium)
    // that the program keeps on the origin of its local pages, applied to the shown template.
    static int TextSizeStep();
    void ApplyTextSize();

    // "Refresh" and "Stop" as the shown document allows them now.
    bool QueryCommandEnabled(const QString& command) const;

    QString GetTitle() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }
    int GetPageState() const { return m_pageState; }
    void SetPageState(int state) { m_pageState = state; }

protected:
    // The browser control was just made (never from a constructor of this class or a derived one).
    virtual void BrowserCreated(platform::web::WebView* browser);
    void showEvent(QShowEvent* event) override;

    bool m_charsetPending = false;
    int m_codePage = 65001;
    QString m_title;
    QString m_description;
    QString m_link;
    std::optional<QString> m_generatedText;
    int m_pageState = 0;
    QString m_guessedCharsetFile;

private:
    void createBrowser();

    platform::web::WebView* m_browser = nullptr;
    bool m_creationAsked = false;
};

// The outer HTML of the document element; empty when there is none.
void GetDocumentOuterHtml(CBaseWebView* view, std::function<void(const QString&)> done);
// The document's title as text.
QString GetDocumentTitle(const CBaseWebView* view);
// Reloads the page, bypassing every cache.
void RefreshBrowserCompletely(CBaseWebView* view);

} // namespace newsviews
