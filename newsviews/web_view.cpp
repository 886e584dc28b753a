/*
 * Runs a browser pane that shows web pages and local template pages, which scripts fill after they
 * load. A main-frame navigation passes onBeforeNavigate, which marks the document incomplete;
 * onDocumentComplete then chooses the fill by the page's address, and most paths end in
 * finishDocument. The item's values and templateData are set by LoadTemplatePage or SetItemValues,
 * and a successful fill clears the flag. Script answers come later, so callbacks that use the view
 * hold a QPointer and give up when it is gone. Keyword and find highlights share one word list,
 * marked again after a page or fill is done.
 */
#include "newsviews/web_view.h"

#include "core/language_manager.h"
#include "core/settings.h"
#include "platform/address_gate.h"
#include "platform/paths.h"
#include "news/feed_channel.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "newsviews/podcast_page.h"
#include "podcast/podcasts/pod_nodes.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "ui/safe_html.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace newsviews {

namespace {

bool isBlank(const QString& url)
{
    return url.isEmpty() || url == QLatin1String("about:blank");
}

// Keeps the first place of each word, because a word's index chooses its colour: "rss feed rss"
// gives rss 0 and feed 1. The comparison is case-sensitive, so HighlightKeywords lowers the text
// first.
QStringList distinctWords(const QString& text)
{
    QStringList out;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!out.contains(w))
            out.append(w);
    return out;
}

} // namespace

QString RefusedAddressText(const QString& address)
{
    // An address can be a whole script or page: its start says enough.
    constexpr qsizetype kShown = 80;
    QString shown = platform::engineAddressText(address);
    // A 200-character text becomes its first 80 characters and an ellipsis, 81 in all.
    if (shown.size() > kShown)
        shown = shown.left(kShown) + QChar(0x2026);
    return LoadText(31104).arg(shown);
}

CWebView::CWebView(int frameKind, QWidget* parent) : CBaseWebView(parent), m_frameKind(frameKind)
{
    // FillPodcastTemplate builds its marker texts from these captions, so they are read before a
    // page can complete.
    if (frameKind == FRAME_PODCAST)
        m_captions.Load();
    // Ctrl+F opens the find bar (not in the podcast frame, where it is only swallowed); Ctrl+N
    // opens no window.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (m_frameKind == FRAME_PODCAST)
            return;
        const QString text = Browser()->selectionText();
        // An open bar takes the selection directly, since OpenFindDialog would merely focus it and
        // ignore the text.
        if (IsFindDialogOpen())
            m_find->SetSearchText(text);
        else
            OpenFindDialog(text);
    });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
}

// Sets up the new control before its first navigation, so that the blank page already finds the
// hooks and signals in place. Work kept by WhenBrowserCreated runs last, on a control that is
// fully connected.
void CWebView::BrowserCreated(platform::web::WebView* b)
{
    // A refused address gets our own page (onLoadFailed), not the engine's.
    b->webPage()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    b->webPage()->beforeNavigate = [this](const QUrl& url, bool mainFrame) { return onBeforeNavigate(url, mainFrame); };
    connect(b, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        onNavigateComplete(url);
        emit historyChanged();
    });
    // A load's end names its address: the end of a load that another navigation replaced is
    // not the end of the shown document.
    connect(b->webPage(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        // Failure is handled before the address comparison, because an address that failed to load
        // need not have become the browser's own.
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            onLoadFailed(info.url(), int(info.errorDomain()), info.errorCode());
        if (info.url() != Browser()->url())
            return;
        onDocumentComplete(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        emit historyChanged();
    });
    connect(b, &QWebEngineView::loadProgress, this, [this](int p) { emit progressChanged(p, 100); });
    connect(b->webPage(), &platform::web::WebPage::addressRefused, this,
            [this](const QUrl& url) { emit statusText(RefusedAddressText(QUrl::fromPercentEncoding(url.toEncoded()))); });
    connect(b->webPage(), &QWebEnginePage::linkHovered, this, [this](const QString& link) {
        if (!isBlank(m_windowText))
            emit statusText(link);
    });
    b->extendContextMenu = [this](QMenu* menu, bool) {
        // Set as the menu opens, because a navigation chosen from it can land on an item template;
        // onBeforeNavigate then hides the browser until the page is ready.
        paneNavigation = true;
        AddContextCommands(menu);
    };
    // A new control starts on a blank page, as the pane's view always has.
    b->navigate(QUrl(QStringLiteral("about:blank")));
    // The member is emptied before the call, so the work runs once even if it leads back into this
    // view.
    if (std::function<void()> work = std::exchange(m_whenCreated, {}))
        work();
}

// Runs the work at once when the control exists, otherwise keeps it for BrowserCreated. There is
// one slot: a second call before then replaces the first work, and an empty function cancels it.
void CWebView::WhenBrowserCreated(std::function<void()> work)
{
    if (HasBrowser()) {
        if (work)
            work();
        return;
    }
    m_whenCreated = std::move(work);
}

void CWebView::AddContextCommands(QMenu* menu)
{
    if (m_frameKind != FRAME_PODCAST) {
        QAction* find = menu->addAction(LoadText(6029) + QStringLiteral("(&F)"));
        find->setData(int(ID_FIND_SELECTION));
        connect(find, &QAction::triggered, this, [this] { OnFindSelection(); });
    }
    menu->addSeparator();
    QAction* smart = menu->addAction(LoadText(6023));
    smart->setData(int(ID_SMART_SEARCH));
    // Greyed without a smart search link; OnSmartSearch tests the link again when it runs.
    smart->setEnabled(bool(m_links.smartSearch));
    connect(smart, &QAction::triggered, this, [this] { OnSmartSearch(); });
}

// Does the same as Ctrl+F, without the podcast test, as AddContextCommands leaves the command out
// in that frame.
void CWebView::OnFindSelection()
{
    const QString text = Browser()->selectionText();
    if (IsFindDialogOpen())
        m_find->SetSearchText(text);
    else
        OpenFindDialog(text);
}

void CWebView::OnSmartSearch()
{
    if (m_links.smartSearch)
        m_links.smartSearch(Browser()->selectionText());
}

CWebView::~CWebView()
{
    // The page goes after this view's members: its last answers and signals must not reach them.
    m_alive->store(false);
    if (!HasBrowser())
        return;
    Browser()->dropPendingAnswers();
    // Qt would cut these connections in the QObject base destructor, after this class's members
    // are gone. The connected lambdas use those members, so the connections of both the view and
    // its page are cut here.
    QObject::disconnect(Browser(), nullptr, this, nullptr);
    QObject::disconnect(Browser()->webPage(), nullptr, this, nullptr);
}

QString CWebView::LocationUrl() const
{
    // The control still to come shows the blank page it starts on.
    if (!HasBrowser())
        return QStringLiteral("about:blank");
    return Browser()->url().toString();
}

void CWebView::Navigate(const NavigateRequest& request)
{
    // Read as the engine reads it; a refused address leaves the shown page as it is, even a
    // page still loading.
    const QUrl url = platform::engineAddress(request.url);
    if (!platform::web::WebPage::mayLoad(url)) {
        Browser()->navigate(url);
        return;
    }
    if (Browser()->webPage()->isLoading())
        Browser()->stop();
    // The address is named before the navigation starts, the same order as in LoadTemplatePage and
    // onLoadFailed.
    if (request.flags & kNavNoHistory)
        Browser()->keepOutOfHistory(url);
    Browser()->navigate(url);
}

// Stores the title and generated text in any case, but fills the page only while the view still
// shows the text page the call was made for. The rest happens in the fill's answer, once the new
// text is in the document.
void CWebView::OpenLocalPage(const QString& url, const QString& title, const QString& text)
{
    // 1.
    SetTitle(title);
    SetGeneratedText(text);
    // 2-3. Another item may be shown by now.
    auto lastPart = [](QString u) {
        // Reduces a path or an address to its file name, so that both forms compare equal:
        // a\b\page.htm and a/b/Page.htm differ only in case. Without a slash lastIndexOf gives -1
        // and the whole string is kept.
        u.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return u.mid(u.lastIndexOf(QLatin1Char('/')) + 1);
    };
    if (lastPart(url).compare(lastPart(LocationUrl()), Qt::CaseInsensitive) != 0 || !IsTemplatePageUrl(LocationUrl(), kTextPage))
        return;
    // 4.
    if (m_frameKind != FRAME_NEWS)
        return;
    QPointer<CWebView> self(this);
    FillTextPage([self](bool) {
        if (!self)
            return;
        if (self->m_links.markSelectedRead)
            self->m_links.markSelectedRead();
        self->moveModeChangeState(1, 2);
        // Search and highlights start again after the fill, because they must work on the new
        // text, not on the waiting page.
        if (self->IsFindDialogOpen())
            self->m_find->ResetSearch();
        self->HighlightKeywords();
        // Ends the ban that onDocumentComplete set while the waiting page was shown.
        self->saveAllowed = true;
    });
}

void CWebView::SetItemValues(const QString& title, const QString& description, const QString& link)
{
    m_title = title;
    m_description = description;
    m_link = link;
    // Set before the test below: if the template is still loading, onDocumentComplete finds the
    // flag and does the fill instead.
    templateData = true;
    // The store read that brought the values waits in a nested loop, in which the template may
    // already have completed: then it is filled now.
    const QUrl location = Browser()->url();
    if (IsDocumentComplete() && IsTemplatePageUrl(location, kDescriptionPage))
        fillDescriptionNow(location);
}

// Reached from SetItemValues or onDocumentComplete, whichever is second to have both the values
// and a complete template.
void CWebView::fillDescriptionNow(const QUrl& location)
{
    QPointer<CWebView> self(this);
    FillDescriptionTemplate([self, location](bool ok) {
        if (!self)
            return;
        // Comes before the test of ok, so that a failed fill does not leave the browser hidden.
        self->revealBrowser();
        if (!ok) {
            self->reloadOnceAfterFailedFill(location);
            return;
        }
        // Forgetting the address lets a later failure on the same page have its one reload again.
        self->m_reloadedAfterFailedFill = QUrl();
        self->moveModeChangeState(3, 4);
        self->HighlightKeywords();
        if (self->IsFindDialogOpen())
            self->m_find->ResetSearch();
    });
}

// Fills in two passes: FillTemplateMarkers sets the title, link and font caption, then a script
// inserts the description. templateData is cleared in the second answer, so after a failed first
// pass the values still count as waiting when the page reloads.
void CWebView::FillDescriptionTemplate(std::function<void(bool)> done)
{
    // A description of nothing but spaces is replaced by a language text, which is escaped as
    // plain text; a real one is markup and goes through CleanDescriptionHtml.
    const QString description = m_description.trimmed().isEmpty() ? shell::EscapeHtml(LoadText(1319))
                                                                   : shell::CleanDescriptionHtml(m_description);
    QMap<QString, QString> markers{
        {QStringLiteral("ZT_FontSize"), shell::EscapeHtml(LoadText(5066))},
        {QStringLiteral("ZT_Title01"), shell::EscapeHtml(m_title)},
        {QStringLiteral("ZT_Link01"), shell::SafeLinkHtml(m_link)},
    };
    QPointer<CWebView> self(this);
    FillTemplateMarkers(markers, [self, description, done = std::move(done)](bool ok) {
        if (!self)
            return;
        if (!ok) {
            if (done)
                done(false);
            return;
        }
        // The description goes between the template's own first 69 and last 7 characters of
        // the marker.
        QMap<QString, QString> des{{QStringLiteral("d"), description}};
        // With 100 characters in the marker, 0 to 68 and 93 to 99 stay around the description;
        // with 72 the tail is just the last 3, as Math.max keeps it from overlapping the head;
        // with 69 or fewer there is no tail. The text is encoded as a one-element JSON array whose
        // brackets are cut off, leaving a quoted string for the script.
        const QString script =
            QStringLiteral("(function (d) { var e = document.querySelectorAll('[id=\"ZT_Des01\"]');"
                           " for (var i = 0; i < e.length; i++) { var h = e[i].innerHTML;"
                           "  e[i].innerHTML = h.substring(0, 69) + d + (h.length > 69 ? h.substring(Math.max(69, h.length - 7)) : ''); }"
                           " return true; })(%1)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{description}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
        self->Browser()->runInAppWorld(script, [self, done](const QVariant&) {
            if (!self)
                return;
            self->templateData = false;
            if (done)
                done(true);
        });
    });
}

// Works in two scripts: the first reads the image sources, then files are copied beside the page,
// and the second points the images at the copies and returns the whole document's HTML to done.
// Images that cannot be copied keep their source.
void CWebView::CacheItemImages(const QString& pagePath, std::function<void(const QString&)> done)
{
    // Cuts a five-character ending, so news/12.html gives the folder news/12. A path of five
    // characters or fewer gives an empty target: nothing is copied, but done still receives the
    // HTML.
    const QString target = pagePath.left(qMax<qsizetype>(0, pagePath.size() - 5));
    const bool firstOnly = m_links.viewMode && m_links.viewMode() == BROWSER_MODE_DESCRIPTION;
    const QString config = QDir(platform::programDataFolder()).filePath(QStringLiteral("config"));
    const QString root = platform::fromStoredPath(core::settings().root.GGLOBALPATH.get());
    // An unset root stays an empty folder name, which the loop skips, instead of becoming a path
    // relative to the working directory.
    const QString leadFolder = root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("Zemtu2/Temp/NewsImg"));
    QPointer<CWebView> self(this);
    // getAttribute gives the source as written, not resolved against the page. An image without
    // one yields an empty string, so positions in the list still match document.images.
    Browser()->runInAppWorld(
        QStringLiteral("Array.prototype.map.call(document.images, function (i) { return i.getAttribute('src') || ''; })"),
        [self, target, firstOnly, config, leadFolder, done = std::move(done)](const QVariant& v) {
            if (!self)
                return;
            const QStringList sources = v.toStringList();
            QJsonObject changed;
            for (int i = 0; i < sources.size() && !(firstOnly && i > 0); ++i) {
                // Takes the last part and then decodes it: img/a%20b.png gives "a b.png".
                QString name = sources[i].mid(sources[i].lastIndexOf(QLatin1Char('/')) + 1);
                name = QUrl::fromPercentEncoding(name.toUtf8());
                // Tested after decoding, because decoding can bring in separators: ..%2Fx becomes
                // ../x and is skipped. The length is counted in UTF-8 bytes, so 255 characters can
                // already be too many.
                const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
                                   !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                                   name.toUtf8().size() <= 255 &&
                                   std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
                if (!plain || target.isEmpty())
                    continue;
                // The first image comes from the config folder, the later ones from the NewsImg
                // folder.
                const QString folder = i == 0 ? config : leadFolder;
                if (folder.isEmpty())
                    continue;
                const QFileInfo source(QDir(folder).filePath(name));
                if (source.isSymLink() || !source.isFile())
                    continue;
                const QString copy = QDir(target).filePath(name);
                // QFile::copy does not overwrite, so an earlier copy is removed first. It does not
                // create folders either: the target must exist, or the image keeps its old source.
                QFile::remove(copy);
                if (QFile::copy(source.filePath(), copy))
                    changed.insert(QString::number(i), QUrl::fromLocalFile(copy).toString());
            }
            // The keys are the image positions from the first script. The document may have
            // changed since, so each position is tested before its source is set.
            const QString script =
                QStringLiteral("(function (c) { for (var k in c) if (document.images[k]) document.images[k].setAttribute('src', c[k]);"
                               " return document.documentElement ? document.documentElement.outerHTML : ''; })(%1)")
                    .arg(QString::fromUtf8(QJsonDocument(changed).toJson(QJsonDocument::Compact)));
            self->Browser()->runInAppWorld(script, [done](const QVariant& html) {
                if (done)
                    done(html.toString());
            });
        });
}

bool CWebView::onBeforeNavigate(const QUrl& url, bool mainFrame)
{
    // Frames inside the page pass before any state is touched, so their loads neither raise the
    // serial nor mark the shown document incomplete.
    if (!mainFrame)
        return true;
    // 1.
    QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    decoded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Leaves before the serial is raised, so this address does not cancel an error page waiting in
    // onLoadFailed.
    if (decoded.indexOf(QLatin1String("cnnBreakingNewsBanner")) > 0)
        return false;
    const QString text = url.toString();
    // onLoadFailed remembers this number and drops its error page when another navigation has
    // begun meanwhile.
    ++m_navigationSerial;
    // 2.
    if (!isBlank(text))
        emit navigateBegin();
    // 3. Back and Forward onto an item template: the browser stays out of sight until the page
    // is ready, so the template never shows unfilled.
    if (paneNavigation && (text.contains(QLatin1String(kDescriptionPage)) || text.contains(QLatin1String(kTextPage)))) {
        m_hiddenForTemplate = true;
        Browser()->setVisible(false);
    }
    // 4.
    if (m_controllers && m_frameKind != FRAME_PODCAST)
        OnBrowserBeforeNavigate(text, *m_controllers);
    // 5-6.
    setDocumentComplete(false);
    if (IsFindDialogOpen())
        m_find->EnableButtons(false);
    return true;
}

// Runs on a change of address, which can come before the document is complete. The podcast frame
// is left out; its pages are filled from onDocumentComplete.
void CWebView::onNavigateComplete(const QUrl&)
{
    if (m_controllers && m_controllers->current && m_frameKind != FRAME_PODCAST)
        m_controllers->current->FillTemplatePage();
}

// The state is kept twice, in the member and behind a pointer, so changes go through here to keep
// the two equal.
void CWebView::setDocumentComplete(bool on)
{
    m_documentComplete.store(on);
    m_documentCompleteShared->store(on);
}

void CWebView::reloadOnceAfterFailedFill(const QUrl& url)
{
    // A fill that cannot reach the document reloads it, once: a template that never fills
    // would otherwise reload forever.
    if (m_reloadedAfterFailedFill == url)
        return;
    // Noted before the reload, whose own fill may end here again: the first failure stores the
    // address and reloads, the second finds it stored and stops, and a successful fill clears it.
    m_reloadedAfterFailedFill = url;
    RefreshBrowserCompletely(this);
}

// Treats a successful and a failed load alike, going by the address now shown. The order matters:
// the complete flag is set first, because later steps and SetItemValues rely on it, and the
// branches that return early skip finishDocument.
void CWebView::onDocumentComplete(bool)
{
    const QUrl location = Browser()->url();
    const QString url = location.toString();
    // A browser kept out of sight shows again now, or once a description template is filled.
    const bool fillFirst = templateData && IsTemplatePageUrl(location, kDescriptionPage);
    // The guard covers the early returns below. When a description fill is due, fillDescriptionNow
    // shows the browser in its answer instead.
    const auto reveal = qScopeGuard([this, fillFirst] {
        if (!fillFirst)
            revealBrowser();
    });
    // 1-2.
    setDocumentComplete(true);
    saveAllowed = true;
    if (!m_windowText.isEmpty() && news::IsWebPageUrl(m_windowText)) {
        refreshEnabled = QueryCommandEnabled(QStringLiteral("Refresh"));
        stopEnabled = QueryCommandEnabled(QStringLiteral("Stop"));
    }
    // 3.
    if (m_frameKind == FRAME_NEWS && m_links.modeChangeState && m_links.modeChangeState() == 6 && IsNetworkDown()) {
        emit documentComplete();
        return;
    }
    // 4. The podcast pages finish once their fill answered.
    if (m_frameKind == FRAME_PODCAST) {
        const bool episodePage = IsTemplatePageUrl(location, kPodcastEpisodePage);
        // Another page in the podcast frame, such as the blank one, has no markers to fill and
        // ends here.
        if (!episodePage && !IsTemplatePageUrl(location, kPodcastChannelPage))
            return;
        if (currentPodItem && m_links.markEpisodeRead)
            m_links.markEpisodeRead(currentPodItem.get());
        QPointer<CWebView> self(this);
        FillPodcastTemplate(episodePage ? POD_FILL_EPISODE : POD_FILL_CHANNEL, [self, location](bool ok) {
            if (!self)
                return;
            if (!ok) {
                self->reloadOnceAfterFailedFill(location);
                return;
            }
            self->m_reloadedAfterFailedFill = QUrl();
            self->finishDocument(location.toString());
        });
        return;
    }
    if (m_frameKind != FRAME_PODCAST && IsTemplatePageUrl(location, kErrorPage))
        fillErrorPage(location);
    // 5.
    if (templateData) {
        // Values are waiting but a different page has completed, for example the blank start page.
        // They stay for the template still to come.
        if (!IsTemplatePageUrl(location, kDescriptionPage))
            return;
        fillDescriptionNow(location);
    } else if (m_frameKind == FRAME_NEWS) {
        // 6.
        const bool textPage = IsTemplatePageUrl(location, kTextPage);
        if (textPage) {
            // A placeholder until OpenLocalPage brings the text; saving is off so that the
            // placeholder is not what gets saved.
            FillWaitingPage();
            saveAllowed = false;
        }
        if (m_links.viewMode && m_links.viewMode() == BROWSER_MODE_FULL_PAGE) {
            // itemShown is cleared after the first full page, so pages reached from there do not
            // start feed detection until it is set again.
            if (itemShown)
                DetectFeeds(url);
            itemShown = false;
            // The text page is marked read in OpenLocalPage, after its real text is in place.
            if (!textPage && m_links.markSelectedRead)
                m_links.markSelectedRead();
        }
    } else if (m_frameKind == FRAME_SEARCH) {
        if (itemShown)
            DetectFeeds(url);
        itemShown = false;
    }
    finishDocument(url);
}

void CWebView::onLoadFailed(const QUrl& url, int domain, int code)
{
    // A server's own answer (an HTTP error) is shown as it came; a stopped or replaced load is
    // no failure.
    constexpr int kAborted = -3;
    if (domain == QWebEngineLoadingInfo::NoErrorDomain || domain == QWebEngineLoadingInfo::HttpErrorDomain ||
        code == kAborted || m_frameKind == FRAME_PODCAST)
        return;
    const QString scheme = url.scheme();
    // The same three schemes that FailedAddressOf accepts when it reads the address back.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file"))
        return;
    QUrl error(shell::ErrorPageUrl());
    QUrlQuery query;
    // The whole address is encoded again, so that its own separators do not split the query:
    // ?x=1&y=2 becomes %3Fx%3D1%26y%3D2. FailedAddressOf removes this layer.
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded))));
    error.setQuery(query);
    QPointer<CWebView> self(this);
    const int serial = m_navigationSerial;
    // Out of the engine's report: a navigation started inside it may be dropped.
    QTimer::singleShot(0, this, [self, error, serial] {
        if (!self || self->m_navigationSerial != serial)
            return;
        self->Browser()->keepOutOfHistory(error);
        self->Browser()->navigate(error);
    });
}

// Reads back the address that onLoadFailed put into the error page's query. The result is empty
// for another page, a malformed address or a scheme outside the three, and fillErrorPage then
// shows no retry link.
QString FailedAddressOf(const QUrl& location)
{
    if (!IsTemplatePageUrl(location, kErrorPage))
        return QString();
    // The query value is taken still encoded and decoded exactly once, which gives the address in
    // the encoded form onLoadFailed started from. A second decoding would turn %2520 into a space
    // instead of %20.
    const QString failed = QUrl::fromPercentEncoding(QUrlQuery(location).queryItemValue(QStringLiteral("url"), QUrl::FullyEncoded).toLatin1());
    const QUrl address(failed, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")))
        return QString();
    return address.toString();
}

// Puts the texts into the error page, with another message and no retry link when the failed
// address cannot be read. The script uses textContent, so the address appears as text and not as
// markup.
void CWebView::fillErrorPage(const QUrl& location)
{
    const QUrl address(FailedAddressOf(location));
    const bool retry = !address.isEmpty();
    QJsonObject texts;
    texts.insert(QStringLiteral("heading"), LoadText(31100));
    texts.insert(QStringLiteral("message"), LoadText(retry ? 31101 : 31103));
    texts.insert(QStringLiteral("address"), retry ? address.toString() : QString());
    texts.insert(QStringLiteral("retry"), LoadText(31102));
    // The link takes the encoded address, while the visible one above is in readable form.
    texts.insert(QStringLiteral("href"), retry ? QString::fromLatin1(address.toEncoded()) : QString());
    const QString script = QStringLiteral(
        "(function(t){function put(id,text){var e=document.getElementById(id);if(e)e.textContent=text;}"
        "document.title=t.heading;put('heading',t.heading);put('message',t.message);put('address',t.address);"
        "var a=document.getElementById('retry');if(a){if(t.href){a.textContent=t.retry;a.setAttribute('href',t.href);}"
        "else a.parentNode.removeChild(a);}return true;})(%1)")
                               .arg(QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)));
    Browser()->runInAppWorld(script);
}

void CWebView::revealBrowser()
{
    // Acts only on a browser that onBeforeNavigate hid, so it does not show one hidden for another
    // reason.
    if (!m_hiddenForTemplate)
        return;
    m_hiddenForTemplate = false;
    Browser()->setVisible(true);
}

// The common end of a document, called directly or from the podcast fill's answer. A blank page
// sends no documentComplete but still sends navigationDone.
void CWebView::finishDocument(const QString& url)
{
    // 7.
    if (!isBlank(url))
        emit documentComplete();
    // 8. (3 to 4 when the description fill answers.)
    moveModeChangeState(5, 6);
    // 9-10.
    if (IsFindDialogOpen())
        m_find->ResetSearch();
    HighlightKeywords();
    emit navigationDone();
}

// Changes the state only when it is still the expected one, so a late answer cannot overwrite a
// newer state. In state 3, for example, the 5 to 6 step of finishDocument does nothing and the
// description fill makes it 4.
void CWebView::moveModeChangeState(int from, int to)
{
    if (m_links.modeChangeState && m_links.setModeChangeState && m_links.modeChangeState() == from)
        m_links.setModeChangeState(to);
}

bool CWebView::LoadTemplatePage(const QString& title, const QString& description, const QString& link, bool channelPage)
{
    // channelPage counts only in the podcast frame; the other frames use the description page.
    const char* file = m_frameKind != FRAME_PODCAST ? kDescriptionPage : channelPage ? kPodcastChannelPage : kPodcastEpisodePage;
    m_title = title;
    m_description = description;
    m_link = link;
    // The values and this flag are set before the navigation, so that onDocumentComplete finds
    // them however soon the template completes.
    templateData = true;
    SetPageState(0);
    if (Browser()->webPage()->isLoading())
        Browser()->stop();
    const QUrl url(shell::ConfigPageUrl(QString::fromLatin1(file)));
    m_windowText = url.toString();
    Browser()->keepOutOfHistory(url);
    Browser()->navigate(url);
    return true;
}

void CWebView::FillPodcastTemplate(int kind, std::function<void(bool)> done)
{
    // 1.
    if (!currentPodItem && !currentPodChannel) {
        if (done)
            done(false);
        return;
    }
    // An episode without an enclosure overrides the kind asked for, and this is also the kind
    // remembered below.
    if (currentPodItem && currentPodItem->GetDownloadState() == podcast::POD_STATE_NO_ENCLOSURE)
        kind = POD_FILL_NO_ENCLOSURE;
    // 2. Only DIV and SPAN markers are ours to fill.
    QJsonObject map;
    const QMap<QString, QString> html = PodcastMarkerHtml(kind, currentPodItem.get(), currentPodChannel.get(), m_captions);
    for (auto it = html.cbegin(); it != html.cend(); ++it)
        map.insert(it.key(), it.value());
    // hasOwnProperty keeps an id such as "constructor" from matching something every object
    // inherits. The script returns false while there is no body, which makes onDocumentComplete
    // reload the page once.
    const QString script =
        QStringLiteral("(function (m) { if (!document.documentElement || !document.body) return false;"
                       " var ids = document.querySelectorAll('div[id], span[id]');"
                       " for (var i = 0; i < ids.length; i++)"
                       "  if (Object.prototype.hasOwnProperty.call(m, ids[i].id)) ids[i].innerHTML = m[ids[i].id];"
                       " return true; })(%1)")
            .arg(QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
    QPointer<CWebView> self(this);
    Browser()->runInAppWorld(script, [self, kind, done = std::move(done)](const QVariant& v) {
        if (!self)
            return;
        const bool ok = v.toBool();
        if (ok) {
            // 3.
            self->templateData = false;
            // POD_FILL_ALL is not remembered, so the last specific kind stays on record.
            if (kind != POD_FILL_ALL)
                self->lastPodcastFillKind = kind;
            self->ApplyTextSize();
        }
        if (done)
            done(ok);
    });
}

// Reads the page's HTML and passes it to the detectFeeds link. While the view lives, done gets an
// answer on every path, false if detection did not run; in that case neither feed signal is sent.
void CWebView::DetectFeeds(const QString& url, std::function<void(bool)> done)
{
    if (m_frameKind != FRAME_NEWS && m_frameKind != FRAME_SEARCH) {
        if (done)
            done(false);
        return;
    }
    QPointer<CWebView> self(this);
    GetDocumentOuterHtml(this, [self, url, done = std::move(done)](const QString& html) {
        if (!self)
            return;
        bool found = false;
        // The view may show another page by now: the answer belongs to the page it was asked for.
        if (!html.isEmpty() && self->m_links.detectFeeds && self->LocationUrl() == url) {
            found = self->m_links.detectFeeds(url, html);
            if (found)
                emit self->feedsDetected();
            else
                emit self->noFeedsDetected();
        }
        if (done)
            done(found);
    });
}

void CWebView::ClearDetectedFeeds()
{
    if (m_frameKind != FRAME_NEWS && m_frameKind != FRAME_SEARCH)
        return;
    // The same link is called with an empty address and page, and noFeedsDetected follows whatever
    // it returns.
    if (m_links.detectFeeds)
        m_links.detectFeeds(QString(), QString());
    emit noFeedsDetected();
}

QString CWebView::HighlightColour(int index)
{
    static const char* const colours[] = {"#FFFF00", "#80FF00", "#00FFFF", "#0080FF", "#FF80FF",
                                          "#0000FF", "#F000F0", "#8000FF", "#FF8000", "#C0C0C0"};
    // Ten colours, 0 to 9; the eleventh word and those after it share the first, #FFFF00.
    return QString::fromLatin1(index >= 0 && index < 10 ? colours[index] : colours[0]);
}

// Marks the keywords and, if the find bar asks for it, its words. Keywords come first so that
// their colours do not depend on the search: keywords "rss feed" with search "feed news" give rss
// 0, feed 1 and news 2.
void CWebView::HighlightKeywords()
{
    const bool on = m_links.highlightOn && m_links.highlightOn();
    const QString keywords = on && m_links.keywords ? m_links.keywords().toLower() : QString();
    QString find;
    if (IsFindDialogOpen() && m_find->IsHighlightOn()) {
        // Uses m_findWords from the previous run, so it must come before that list is replaced
        // below.
        ClearFindHighlights();
        find = m_find->SearchText().toLower();
    }
    const QString all = keywords.trimmed().isEmpty() ? find : keywords + QLatin1Char(' ') + find;
    if (all.trimmed().isEmpty())
        return;
    // Spans are taken away exactly before the words are marked again.
    for (const QString& w : std::as_const(m_highlightWords))
        Browser()->removeHighlight(w);
    m_highlightWords = distinctWords(all);
    m_keywordWords = distinctWords(keywords);
    m_findWords = distinctWords(find);
    for (int i = 0; i < m_highlightWords.size(); ++i)
        Browser()->highlightWord(m_highlightWords[i], HighlightColour(i));
}

// Removing a search word also unmarks a keyword of the same spelling, so the keywords are marked
// again. Their indexes match those in HighlightKeywords, so they keep their colours.
void CWebView::ClearFindHighlights()
{
    for (const QString& w : std::as_const(m_findWords))
        Browser()->removeHighlight(w);
    if (m_links.highlightOn && m_links.highlightOn())
        for (int i = 0; i < m_keywordWords.size(); ++i)
            Browser()->highlightWord(m_keywordWords[i], HighlightColour(i));
}

// The mirror of ClearFindHighlights: search words that were also keywords are marked again, with
// colours counted from the first search word.
void CWebView::ClearKeywordHighlights()
{
    for (const QString& w : std::as_const(m_keywordWords))
        Browser()->removeHighlight(w);
    if (IsFindDialogOpen() && m_find->IsHighlightOn())
        for (int i = 0; i < m_findWords.size(); ++i)
            Browser()->highlightWord(m_findWords[i], HighlightColour(i));
}

void CWebView::OpenFindDialog(const QString& text)
{
    if (IsFindDialogOpen()) {
        m_find->activateWindow();
        m_find->setFocus();
        return;
    }
    // Made on first use and kept afterwards, so closing and reopening the bar uses the same
    // object.
    if (!m_find)
        m_find = std::make_unique<CDialogWebViewFindNext>(this);
    QString seed = text;
    // Without a selection the search frame starts from its own query.
    if (seed.isEmpty() && m_frameKind == FRAME_SEARCH && m_links.searchQuery)
        seed = m_links.searchQuery();
    m_find->SetSearchText(seed);
    m_find->show();
}

void CWebView::FindBarSearch(const QString& text, bool backward, std::function<void(bool found)> done)
{
    Browser()->findText(text, backward, std::move(done));
}

void CWebView::FindBarClear()
{
    Browser()->clearFind();
}

// Switching off removes the search words but leaves the keywords marked.
void CWebView::FindBarHighlight(bool on)
{
    if (on)
        HighlightKeywords();
    else
        ClearFindHighlights();
}

// Null until the bar is first opened. The view keeps ownership, and the bar returned may be
// hidden.
CDialogWebViewFindNext* CWebView::FindDialog() const
{
    return m_find.get();
}

bool CWebView::IsFindDialogOpen() const
{
    return m_find && m_find->isVisible();
}

void CWebView::keyPressEvent(QKeyEvent* e)
{
    CBaseWebView::keyPressEvent(e);
}

bool CWebView::eventFilter(QObject* watched, QEvent* e)
{
    return CBaseWebView::eventFilter(watched, e);
}

} // namespace newsviews
