/*
 * Hosts the browser control of a view, which is built on demand: Browser() makes it at the first
 * request, and showEvent asks for it once the window is drawn. Template pages are filled through
 * FillTemplateMarkers, which hands marker values to the control and applies the reader's text size
 * when the fill succeeds. DetectFileCharset sets the view's code page by trying the page's own
 * declaration, then the user's locale, then a probe of the bytes. The free functions at the end
 * accept a null view.
 */
#include "newsviews/base_web_view.h"

#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/cookie_jar.h"
#include "setupkit/kavano.h"
#include "ui/after_first_paint.h"
#include "ui/safe_html.h"

#include <QFile>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineHistory>

namespace newsviews {

CBaseWebView::CBaseWebView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The placeholder looks like the blank page that replaces it.
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
    setAutoFillBackground(true);
}

// Const, yet it may create the control, so that queries on a const view such as GetDocumentTitle
// work; the result is not null.
platform::web::WebView* CBaseWebView::Browser() const
{
    if (!m_browser)
        const_cast<CBaseWebView*>(this)->createBrowser();
    return m_browser;
}

void CBaseWebView::createBrowser()
{
    // The first control starts the browser engine, the program's heaviest start.
    m_browser = new platform::web::WebView(this);
    m_browser->setObjectName(QStringLiteral("WebView"));
    layout()->addWidget(m_browser);
    // Called after m_browser is set, so an override that calls Browser() gets this control instead
    // of creating a second one.
    BrowserCreated(m_browser);
}

void CBaseWebView::BrowserCreated(platform::web::WebView*) {}

void CBaseWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A shown view gets its control once its window is drawn: the engine never delays the
    // first window, and views of workspaces never shown cost nothing.
    if (m_browser || m_creationAsked)
        return;
    // Set before the request is queued: a second show event ahead of the first paint must not ask
    // again.
    m_creationAsked = true;
    QPointer<CBaseWebView> self(this);
    coreui::RunAfterFirstPaint(this, [self] {
        if (self)
            self->Browser();
    });
}

CBaseWebView::~CBaseWebView()
{
    // Tests the member, because Browser() would start the engine just to tear it down. The control
    // is a child that QWidget's destructor deletes after this class's members are gone, so its
    // signals are cut off here.
    if (m_browser) {
        m_browser->dropPendingAnswers();
        QObject::disconnect(m_browser, nullptr, this, nullptr);
        QObject::disconnect(m_browser->webPage(), nullptr, this, nullptr);
    }
}

bool CBaseWebView::DetectFileCharset(const QString& path)
{
    // 1-2.
    m_charsetPending = false;
    m_guessedCharsetFile.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return m_charsetPending;
    // 3-4.
    const QByteArray bytes = file.readAll();
    const QByteArray zeroed = bytes + '\0';
    int codePage = ContentSaver_HtmlEncoding(zeroed.constData());
    // 5. Undeclared: the code page of the user's locale.
    if (codePage == -1) {
        codePage = Kavano_getCodePage(int(core::StartupLocaleId()));
        // The locale lookup's 0 becomes -1 so that the probe below runs; a result such as 1252
        // would skip it.
        if (codePage == 0)
            codePage = -1;
        m_charsetPending = true;
        m_guessedCharsetFile = path;
    }
    // 6. No code page for the locale either: the bytes themselves are probed.
    if (codePage == -1) {
        codePage = platform::codepage::ProbeCodePage(bytes, platform::codepage::WebViewProbeList());
        m_charsetPending = true;
        m_guessedCharsetFile = path;
    }
    m_codePage = codePage;
    return m_charsetPending;
}

void CBaseWebView::FillTemplateMarkers(const QMap<QString, QString>& markers, std::function<void(bool)> done)
{
    QPointer<CBaseWebView> self(this);
    // The view may be gone when the answer comes, so it is tested before use; `done` is called
    // either way.
    Browser()->fillMarkers(markers, m_title, [self, done = std::move(done)](bool ok) {
        if (self && ok)
            self->ApplyTextSize();
        if (done)
            done(ok);
    });
}

void CBaseWebView::FillTextPage(std::function<void(bool)> done)
{
    // 1-2.
    m_pageState = 2;
    QMap<QString, QString> markers;
    markers.insert(QStringLiteral("ZT_FontSize"), shell::EscapeHtml(LoadText(5066)));
    markers.insert(QStringLiteral("ZT_Title01"), shell::EscapeHtml(m_title));
    if (m_generatedText)
        markers.insert(QStringLiteral("ZT_Text1"), *m_generatedText);
    // 3-4.
    m_generatedText.reset();
    FillTemplateMarkers(markers, std::move(done));
}

void CBaseWebView::FillWaitingPage(std::function<void(bool)> done)
{
    FillTemplateMarkers({{QStringLiteral("ZT_Waiting01"), shell::EscapeHtml(LoadText(4172))}}, std::move(done));
}

// With cookies "a=1; TFS=3" the second pair is trimmed to "TFS=3" and gives 3. "TFS=9" is passed
// over and the result falls back to 2, which keeps the index in ApplyTextSize within its five
// entries.
int CBaseWebView::TextSizeStep()
{
    const QString cookies = platform::CookieJar::global().cookiesForUrl(platform::CookieJar::localOrigin() + QLatin1Char('/'));
    for (const QString& pair : cookies.split(QLatin1Char(';'))) {
        const QString p = pair.trimmed();
        if (p.startsWith(QLatin1String("TFS="))) {
            bool ok = false;
            const int step = p.mid(4).toInt(&ok);
            if (ok && step >= 0 && step <= 4)
                return step;
        }
    }
    return 2;
}

void CBaseWebView::ApplyTextSize()
{
    static const int percent[] = {70, 85, 100, 120, 150};
    Browser()->runInAppWorld(QStringLiteral("if (document.documentElement) document.documentElement.style.fontSize = '%1%';")
                                 .arg(percent[TextSizeStep()]));
}

// Reads m_browser directly so that a mere state query does not start the engine.
bool CBaseWebView::QueryCommandEnabled(const QString& command) const
{
    if (!m_browser) // blank so far
        return false;
    const QUrl url = m_browser->url();
    if (url.isEmpty() || url.toString() == QLatin1String("about:blank"))
        return false;
    if (command == QLatin1String("Refresh"))
        return true;
    if (command == QLatin1String("Stop"))
        return m_browser->webPage()->isLoading();
    return false;
}

void GetDocumentOuterHtml(CBaseWebView* view, std::function<void(const QString&)> done)
{
    if (!view) {
        done(QString());
        return;
    }
    view->Browser()->outerHtml(std::move(done));
}

QString GetDocumentTitle(const CBaseWebView* view)
{
    return view ? view->Browser()->title() : QString();
}

void RefreshBrowserCompletely(CBaseWebView* view)
{
    if (view)
        view->Browser()->triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
}

} // namespace newsviews
