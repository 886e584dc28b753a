// The browser pane's favourites centre button and the online service's pages: the event page,
// tips, the service home, the share page and pages the main window asks for.
#include "newsviews/view_web_browser.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "news/rss_common.h"
#include "newsviews/member_service_link.h"
#include "newsviews/web_view.h"
#include "core/module_version.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "ui/command_bars.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QWebEngineHttpRequest>

#include <mutex>

namespace newsviews {

namespace {

// Guards g_memberHost only while the function is stored or copied. Readers copy it under the lock
// and call the copy after release, because std::mutex is not recursive: a host function that came
// back into this code under the lock would block itself.
std::mutex g_hostLock;
std::function<QString()> g_memberHost;

bool consentGiven()
{
    return core::settings().general.SendUsageData != 0;
}

// The scheme and host are both required, so an address built from a setting that lacks its scheme
// fails here as well as a plain http one.
bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty();
}

QString serviceDomain()
{
    return core::settings().root.GSRVDOMAIN.get();
}

// Plain text replacement, not printf formatting. The domain setting has to bring its own scheme,
// since nothing is put in front of it; with a bare host name the result fails the callers' isHttps
// test.
QString servicePage(const char* format)
{
    return QString::fromLatin1(format).replace(QLatin1String("%s"), serviceDomain());
}

// Network test: down only when asked twice and both say so.
bool networkUp()
{
    return core::IsNetworkUp() || core::IsNetworkUp();
}

} // namespace

void SetMemberServiceHost(std::function<QString()> host)
{
    std::lock_guard lock(g_hostLock);
    g_memberHost = std::move(host);
}

bool HasMemberServiceHost()
{
    std::function<QString()> host;
    {
        std::lock_guard lock(g_hostLock);
        host = g_memberHost;
    }
    // The function is tested before it is called, because calling an empty std::function throws.
    return host && !host().isEmpty();
}

// Returns an empty string when no host function is set or it gives no name; ShowSharePage takes
// that as the sign to do nothing. The path is appended as it is, so it must start with its own
// slash.
QString BuildServiceUrl(const QString& path, bool tls)
{
    std::function<QString()> host;
    {
        std::lock_guard lock(g_hostLock);
        host = g_memberHost;
    }
    const QString name = host ? host() : QString();
    if (name.isEmpty())
        return {};
    return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + name + path;
}

// ---- favourites centre ----

void CViewWebBrowser::SetFavoritesLinks(FavoritesLinks links)
{
    m_favoritesLinks = std::move(links);
    UpdateCommandStates();
}

void CViewWebBrowser::OnFavoritesCenter()
{
    // Both links are needed, one to read the state and one to change it; a frame that gave only
    // one gets no toggle.
    if (m_frameKind == FRAME_PODCAST || !m_favoritesLinks.isOpen || !m_favoritesLinks.setOpen)
        return;
    // The new state comes from the frame's own answer, not from m_favoritesShown, so a pane opened
    // or closed by other means still toggles the right way. The flag is set before setOpen runs,
    // so code called from there already sees the new value.
    const bool open = !m_favoritesLinks.isOpen();
    m_favoritesShown = open;
    m_favoritesLinks.setOpen(open);
    UpdateCommandStates();
}

// ---- service pages ----

QString CViewWebBrowser::GuiTabOfFrame(int frameKind)
{
    switch (frameKind) {
    case FRAME_SEARCH: return QStringLiteral("MS");
    case FRAME_PODCAST: return QStringLiteral("PC");
    case FRAME_LIBRARY: return QStringLiteral("DC");
    default: return QStringLiteral("RR");
    }
}

// Builds an application/x-www-form-urlencoded body. Values are percent-encoded, so a title such as
// "A & B" becomes "A%20%26%20B" and its ampersand cannot start another field; the names are
// written as they are and must need no encoding.
QByteArray CViewWebBrowser::BuildServiceForm(const QString& rssTitle, bool serviceHome) const
{
    QByteArray form;
    const auto add = [&form](const char* name, const QString& value) {
        if (!form.isEmpty())
            form += '&';
        form += name;
        form += '=';
        form += QUrl::toPercentEncoding(value);
    };
    const QString internal = core::GetInstallationCode();
    const QString bundle = core::GetBundleCode();
    const QString os = core::GetOSLanguageParam();
    const QString gui = core::GetUILanguageParam();
    const QString tab = GuiTabOfFrame(m_frameKind);
    // The home form has its own field order, with bundlecode second, and ignores rssTitle.
    if (serviceHome) {
        add("internalcode", internal);
        add("bundlecode", bundle);
        add("language_os", os);
        add("language_gui", gui);
        add("guitab", tab);
        return form;
    }
    add("internalcode", internal);
    add("language_os", os);
    add("language_gui", gui);
    add("guitab", tab);
    // Sent even when the title is empty, as "rsstitle=", which happens for the tips page and for
    // an event page without a node.
    add("rsstitle", rssTitle);
    add("bundlecode", bundle);
    add("usecount", QString::number(int(core::settings().root.GUSECOUNT)));
    return form;
}

QString CViewWebBrowser::OfflinePageText(int frameKind)
{
    switch (frameKind) {
    case FRAME_SEARCH: return LoadText(31406);
    case FRAME_LIBRARY: return LoadText(31407);
    case FRAME_PODCAST: return LoadText(31408);
    default: return LoadText(31405);
    }
}

QString CViewWebBrowser::WriteOfflinePage(int frameKind, int reasonText)
{
    // The card of the config folder, filled with the pack's texts for this frame and reason.
    QFile source(platform::joinPath(platform::programDataFolder(), QStringLiteral("config/ad.htm")));
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    QString page = QString::fromUtf8(source.readAll());
    page.replace(QLatin1String("{{TITLE}}"), LoadText(4401).toHtmlEscaped());
    page.replace(QLatin1String("{{FRAME}}"), OfflinePageText(frameKind).toHtmlEscaped());
    page.replace(QLatin1String("{{REASON}}"), LoadText(reasonText).toHtmlEscaped());
    // Each pair of frame and reason has its own file, for example offline_MS_31411.htm for the
    // search frame without consent. A later call for the same pair rewrites it.
    const QString name = QStringLiteral("offline_%1_%2.htm").arg(GuiTabOfFrame(frameKind), QString::number(reasonText));
    QSaveFile file(core::GetTempFolder() + name);
    // QSaveFile replaces the target only in commit(), so a failed write leaves an earlier card of
    // that name intact. The empty result makes showOfflinePage fall back to the unfilled card.
    if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit())
        return QString();
    return shell::TempPageUrl(name);
}

void CViewWebBrowser::showOfflinePage(bool noHistory, int reasonText)
{
    if (!m_webView)
        return;
    const QString generated = WriteOfflinePage(m_frameKind, reasonText);
    const QUrl url(generated.isEmpty() ? shell::ConfigPageUrl(QStringLiteral("ad.htm")) : generated);
    // Registered before navigate() and with the very same address, so the entry is already known
    // when the load starts. The same order is kept in navigateService and PostServicePage.
    if (noHistory)
        m_webView->Browser()->keepOutOfHistory(url);
    m_webView->Browser()->navigate(url);
}

// An empty form means a plain request, anything else a POST. Neither consent nor https is tested
// here, so callers must have settled both before they pass a form.
void CViewWebBrowser::navigateService(const QUrl& url, const QByteArray& form, bool noHistory)
{
    if (!m_webView)
        return;
    if (noHistory)
        m_webView->Browser()->keepOutOfHistory(url);
    if (form.isEmpty()) {
        m_webView->Browser()->navigate(url);
        return;
    }
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setPostData(form);
    m_webView->Browser()->webPage()->navigate(request);
}

void CViewWebBrowser::ShowEventPage(const news::RSSCommon* node)
{
    if (!m_webView)
        return;
    // 1. Once per run outside the news frame.
    if (m_eventPageShown) {
        // The flag is set before anything is loaded, so a showing that ends in an offline card
        // also uses up the run's one chance. A missing view returns earlier and leaves the flag
        // alone.
        if (*m_eventPageShown)
            return;
        *m_eventPageShown = true;
    }
    // 2-4.
    EnterFullPageMode();
    const QString nodeTitle = node ? node->title : QString();
    if (!m_webView->HasBrowser()) {
        // The start's page waits for the pane's control, which comes once the window is drawn
        // (or at once, when anything else asks for it first).
        QPointer<CViewWebBrowser> self(this);
        // The callback may run much later, so it holds a copy of the title instead of the node
        // pointer, and a QPointer that turns null if the pane is destroyed meanwhile.
        m_webView->WhenBrowserCreated([self, nodeTitle] {
            if (self)
                self->loadEventPage(nodeTitle);
        });
        return;
    }
    loadEventPage(nodeTitle);
}

// The refusals are tested in a fixed order, network, consent, https, and the first that applies
// picks the card's reason: offline and without consent, the user reads about the network.
void CViewWebBrowser::loadEventPage(const QString& nodeTitle)
{
    if (m_webView->Browser()->webPage()->isLoading())
        m_webView->Browser()->stop();
    m_webView->paneNavigation = false;
    m_webView->itemShown = true;
    OnNoFeedsDetected();
    // 5.
    if (!networkUp()) {
        showOfflinePage(true, OFFLINE_NO_NETWORK);
        return;
    }
    // The page exists to carry the installation's codes: without consent, or without https,
    // nothing is posted.
    const QUrl url(servicePage("%s/newtopics/showevent.jsp"));
    if (!consentGiven()) {
        showOfflinePage(true, OFFLINE_NO_CONSENT);
        return;
    }
    if (!isHttps(url)) {
        showOfflinePage(true, OFFLINE_NO_SERVICE);
        return;
    }
    // 7. Not again while a page of the service site shows.
    if (m_webView->LocationUrl().contains(serviceDomain()))
        return;
    // 6.
    navigateService(url, BuildServiceForm(nodeTitle, false), true);
}

void CViewWebBrowser::ShowTipsPage()
{
    if (!m_webView)
        return;
    EnterFullPageMode();
    if (m_webView->Browser()->webPage()->isLoading())
        m_webView->Browser()->stop();
    m_webView->paneNavigation = false;
    m_webView->itemShown = true;
    OnNoFeedsDetected();
    const QUrl url(servicePage("%s/newtopics/tipsevent.jsp"));
    if (!networkUp()) {
        showOfflinePage(true, OFFLINE_NO_NETWORK);
        return;
    }
    if (!isHttps(url)) {
        showOfflinePage(true, OFFLINE_NO_SERVICE);
        return;
    }
    // Without consent the tips page still opens, but as a plain request, since navigateService
    // takes an empty form that way. Unlike the event page it stays in the history.
    navigateService(url, consentGiven() ? BuildServiceForm(QString(), false) : QByteArray(), false);
}

// Network and https are tested here although PostServicePage follows with tests of its own: there
// a dead network leads to the error page instead of the card, and a plain http address would pass
// when the form is empty.
void CViewWebBrowser::OnServiceHome()
{
    if (!m_webView)
        return;
    // 1-2.
    EnterFullPageMode();
    if (!networkUp()) {
        showOfflinePage(false, OFFLINE_NO_NETWORK);
        return;
    }
    // 3.
    const QString url = servicePage("%s/svchome.jsp");
    if (!isHttps(QUrl(url))) {
        showOfflinePage(false, OFFLINE_NO_SERVICE);
        return;
    }
    PostServicePage(url, consentGiven() ? BuildServiceForm(QString(), true) : QByteArray(), false);
}

void CViewWebBrowser::OpenServiceHome()
{
    NavigateTo(serviceDomain());
}

void CViewWebBrowser::NavigateTo(const QString& url)
{
    if (!m_webView)
        return;
    const QUrl address(url);
    // Tested before EnterFullPageMode, so a refused address leaves the pane's mode and its current
    // page untouched.
    if (!platform::desktop::isWebLink(address.toString()))
        return;
    EnterFullPageMode();
    m_webView->paneNavigation = false;
    m_webView->Browser()->navigate(address);
}

void CViewWebBrowser::PostServicePage(const QString& url, const QByteArray& form, bool openOutside)
{
    if (!m_webView)
        return;
    // 1-3.
    EnterFullPageMode();
    // A load in progress is stopped only when the new page will take its place; a page opened
    // outside leaves it running.
    if (!openOutside && m_webView->Browser()->webPage()->isLoading())
        m_webView->Browser()->stop();
    m_webView->paneNavigation = false;
    // 4.
    if (!networkUp()) {
        const QUrl error(shell::ErrorPageUrl());
        m_webView->Browser()->keepOutOfHistory(error);
        m_webView->Browser()->navigate(error);
        return;
    }
    // Forms go over https only.
    const QUrl address(url);
    // This also holds for openOutside, although the form is not sent there: a filled form with an
    // address that is not https shows the card and opens nothing.
    if (!form.isEmpty() && !isHttps(address)) {
        showOfflinePage(false, OFFLINE_NO_SERVICE);
        return;
    }
    // 6. The desktop's browser gets the bare address: a form in a query would land in its
    // history and in server logs.
    if (openOutside) {
        platform::desktop::openWebLink(address.toString(QUrl::FullyEncoded));
        return;
    }
    navigateService(address, form, false);
}

// The query becomes the POST body unchanged, so it must already be encoded as name=value pairs; an
// empty one turns the call into a plain request. Asking for tls gives the https address that
// PostServicePage demands for a form.
void CViewWebBrowser::ShowSharePage(const QString& query)
{
    const QString url = BuildServiceUrl(QStringLiteral("/share/share.jsp"), true);
    if (url.isEmpty())
        return;
    PostServicePage(url, query.toUtf8(), false);
}

} // namespace newsviews
