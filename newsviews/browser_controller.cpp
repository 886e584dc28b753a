/*
 * Decides what the browser pane shows for an item, with one controller per frame kind and mode.
 * ShowItem picks an address (the live link, the stored copy or a local template page) and Navigate
 * queues it on the view. A template's address carries the item's id, and FillTemplatePage later
 * reads it back from the view's address to load the record through the database thread.
 * BrowserControllerSet owns the controllers, and its `current` is a plain pointer to one of them,
 * moved to the matching mode by OnBrowserBeforeNavigate as addresses change.
 */
#include "newsviews/browser_controller.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "news/preload_watch_records.h"
#include "newsviews/text_generator.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_status_bar.h"
#include "newsviews/web_view.h"
#include "platform/address_gate.h"
#include "platform/sysinfo.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "watch/watch_operations.h"

#include <QMetaObject>

namespace newsviews {

namespace {

// The status after which CRSSAllBrowserController::ShowItem clears the item's preload flag; other
// failures leave the flag set.
constexpr int kNoStoredCopy = -99;

// The stored copy of a news or watch item: true with its status 0 when there is one.
bool askStoredCopy(const news::RSSNews& item, int& status)
{
    status = 0;
    if (item.storeKind == news::RSS_STORE_NEWS) {
        news::RssNewsFileRecord record;
        record.newsId = item.id;
        // The address of `status` travels as an integer parameter for the action to write to, so
        // it must stay valid until the action has ended. Both the action's return value and the
        // record's own result have to report success.
        const bool ok = core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_GET_NEWS_FILE, &record,
                                                    reinterpret_cast<std::intptr_t>(&status)) == 1 &&
                        record.result;
        return ok;
    }
    if (item.storeKind == news::RSS_STORE_WATCH) {
        watch::WatchNewsFileRecord record;
        record.newsId = item.id;
        const bool ok = core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &record,
                                                    reinterpret_cast<std::intptr_t>(&status)) == 1 &&
                        record.result == 1;
        return ok;
    }
    return false;
}

void clearPreloaded(const news::RSSNews& item)
{
    if (item.storeKind == news::RSS_STORE_NEWS) {
        news::RssNewsPreloadRecord record;
        record.newsId = item.id;
        record.flag = 0;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_SET_NEWS_PRELOAD, &record);
    } else if (item.storeKind == news::RSS_STORE_WATCH) {
        news::WatchNewsPreloadRecord record;
        record.newsId = item.id;
        record.flag = 0;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_SET_NEWS_PRELOAD, &record);
    }
}

// Leaves `record` as it was when the id is missing, the type is neither 1 nor 2, or the query
// fails. With idName "newsid", "?newsid=42&type=2" loads watch item 42.
void loadItemFromUrl(const QString& url, const QString& idName, news::RSSNews& record)
{
    const QString id = news::GetUrlQueryValue(url, idName);
    if (id.isEmpty())
        return;
    const int itemId = id.toInt();
    const QString type = news::GetUrlQueryValue(url, QStringLiteral("type"));
    if (type == QLatin1String("1")) {
        news::RssNewsItemRecord r;
        r.newsId = itemId;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &r) == 1 && r.result)
            record = std::move(r.item);
    } else if (type == QLatin1String("2")) {
        news::WatchNewsItemRecord r;
        r.newsId = itemId;
        if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_WATCH_GET_NEWS_ITEM, &r) == 1 && r.result)
            record = std::move(r.item);
    }
}

} // namespace

bool IsNetworkDown()
{
    // Asked twice so that a single negative answer does not count as an outage; a positive first
    // answer skips the second call.
    return !platform::isNetworkAlive() && !platform::isNetworkAlive();
}

// Null without a browser or while it has no web view, so callers test the result before using it.
CWebView* CBrowserController::View() const
{
    return browser ? browser->GetWebView() : nullptr;
}

void CBrowserController::Activate()
{
    if (list.setViewMode)
        list.setViewMode(mode);
}

void CBrowserController::GoForward()
{
    if (CWebView* v = View())
        v->Browser()->goForwardSkipping();
}

void CBrowserController::GoBack()
{
    if (CWebView* v = View())
        v->Browser()->goBackSkipping();
}

void CBrowserController::Navigate(const QString& url, std::uint32_t flags)
{
    CWebView* v = View();
    if (!v)
        return;
    // Posted: the view navigates after the caller's own handling has ended.
    NavigateRequest request{url, flags, QString(), QString()};
    // The request is captured by value because the caller's strings may be gone when it runs.
    // Anything set on the view right after this call, such as its window text, is in place before
    // the navigation starts.
    QMetaObject::invokeMethod(v, [view = QPointer<CWebView>(v), request] {
        if (view)
            view->Navigate(request);
    }, Qt::QueuedConnection);
}

// Runs before the navigation is queued, to drop what was detected for the previous page. The
// template page modes also reset the tooltip; the full-page ones pass false.
void CBrowserController::BeginShowItem(bool resetDetectTooltip)
{
    if (CWebView* v = View())
        v->itemShown = true;
    if (browser) {
        browser->OnNoFeedsDetected();
        if (resetDetectTooltip)
            if (CWebStatusBar* bar = browser->GetStatusBar())
                bar->ResetDetectTooltip();
    }
}

void CBrowserController::ShowErrorPage()
{
    Navigate(shell::ErrorPageUrl(), kNavNoHistory);
}

int CRSSAllBrowserController::ShowItem(const news::RSSNews& item)
{
    // A link the browser may not show changes nothing; the view says it was refused.
    if (!item.isPreload && !platform::isBrowserAddress(item.link)) {
        Navigate(item.link);
        return 0;
    }
    BeginShowItem(false);
    CWebView* v = View();
    if (!v)
        return 0;
    // 1.
    if (!item.isPreload) {
        // Checked for live links alone, since a stored copy is read without the network.
        if (IsNetworkDown()) {
            ShowErrorPage();
            return 0;
        }
        v->SetWindowText(item.link);
        Navigate(item.link);
        return 0;
    }
    // 2-4. The stored copy is served on our scheme; a copy that cannot be had for another
    // reason than its absence shows the link rather than nothing.
    int status = 0;
    if (askStoredCopy(item, status)) {
        const QString url = shell::StorePageUrl(item.storeKind, item.id);
        v->SetWindowText(url);
        Navigate(url);
        return 0;
    }
    // The window text takes the link only if the browser may show it, but the navigation is asked
    // for regardless so that the view can report a refusal.
    if (platform::isBrowserAddress(item.link))
        v->SetWindowText(item.link);
    Navigate(item.link);
    // Only a copy known to be absent clears the flag; after another failure the item stays marked
    // and the copy is tried again next time.
    if (status == kNoStoredCopy)
        clearPreloaded(item);
    return 0;
}

int CRSSDesBrowserController::ShowItem(const news::RSSNews& item)
{
    BeginShowItem(true);
    // Only the template is loaded here; its address holds the id and store kind from which
    // FillTemplatePage gets the item.
    const QString url = BuildDescriptionPageUrl(item.id, item.storeKind);
    if (CWebView* v = View())
        v->SetWindowText(url);
    Navigate(url);
    return 0;
}

void CRSSDesBrowserController::FillTemplatePage()
{
    CWebView* v = View();
    if (!v)
        return;
    // The item comes from the address the view shows, not from the last ShowItem call, so a late
    // fill matches the page on screen. Addresses of other pages are ignored; a failed lookup fills
    // the page with an empty record.
    const QString url = v->LocationUrl();
    if (!IsTemplatePageUrl(url, kDescriptionPage))
        return;
    news::RSSNews record;
    LoadTemplateItem(url, record);
    FillViewFromNews(record, *this);
}

void CRSSDesBrowserController::ResetPageState()
{
    if (CWebView* v = View())
        v->paneNavigation = false;
}

int CRSSTextBrowserController::ShowItem(const news::RSSNews& item)
{
    BeginShowItem(true);
    CWebView* v = View();
    if (!v)
        return 0;
    if (item.isPreload) {
        // The window text names the stored copy while the view itself loads the text template, so
        // the two addresses differ on purpose.
        v->SetWindowText(shell::StorePageUrl(item.storeKind, item.id));
        Navigate(BuildTextPageUrl(item.id, item.storeKind));
        return 0;
    }
    if (IsNetworkDown()) {
        ShowErrorPage();
        return 0;
    }
    Navigate(BuildTextPageUrl(item.id, item.storeKind));
    return 0;
}

void CRSSTextBrowserController::FillTemplatePage()
{
    CWebView* v = View();
    if (!v)
        return;
    const QString url = v->LocationUrl();
    if (!IsTemplatePageUrl(url, kTextPage))
        return;
    news::RSSNews record;
    LoadTextTemplateItem(url, record);
    // The text is not filled in here: the generator receives the view and the record and carries
    // on from there.
    CTextGenerator::Post(v, record);
}

void CRSSTextBrowserController::ResetPageState()
{
    if (CWebView* v = View())
        v->paneNavigation = false;
}

int CSearchAllBrowserController::ShowItem(const news::RSSNews& item)
{
    if (!platform::isBrowserAddress(item.link)) {
        Navigate(item.link);
        return 0;
    }
    BeginShowItem(false);
    if (CWebView* v = View()) {
        v->SetWindowText(QString());
        v->SetWindowText(item.link);
    }
    Navigate(item.link);
    return 0;
}

void CLibraryAllBrowserController::Activate()
{
    // While the list reports state 2 its view mode is left alone; without a listState callback the
    // mode is set as usual.
    if (list.listState && list.listState() == 2)
        return;
    CBrowserController::Activate();
}

int CLibraryAllBrowserController::ShowItem(const news::RSSNews& item)
{
    BeginShowItem(false);
    CWebView* v = View();
    const QString path = library::RptDocumentFilesOf(item.FileFolder(), item.FileName(), item.FileType()).mainFile;
    if (!v || path.isEmpty())
        return 0;
    if (news::IsWebPageUrl(path)) {
        // Done before the navigation is queued, so the view already has this file's code page when
        // the page loads. Documents that are not web pages go to the openDocumentFile callback
        // below instead.
        v->DetectFileCharset(path);
        const QString url = shell::StorePageUrl(news::RSS_STORE_LIBRARY, item.id);
        v->SetWindowText(url);
        Navigate(url);
        return 0;
    }
    if (list.openDocumentFile)
        list.openDocumentFile(item);
    return 0;
}

void CLibraryDesBrowserController::Activate()
{
    if (list.listState && list.listState() == 2)
        return;
    CBrowserController::Activate();
}

int CLibraryDesBrowserController::ShowItem(const news::RSSNews& item)
{
    BeginShowItem(true);
    // This address has no type parameter, so it must be read with LoadLibraryTemplateItem; the
    // loader for news and watch items would find no type and load nothing.
    const QString url = BuildLibraryDescriptionPageUrl(item.id);
    if (CWebView* v = View())
        v->SetWindowText(url);
    Navigate(url);
    return 0;
}

void CLibraryDesBrowserController::FillTemplatePage()
{
    CWebView* v = View();
    if (!v)
        return;
    const QString url = v->LocationUrl();
    if (!IsTemplatePageUrl(url, kDescriptionPage))
        return;
    news::RSSNews record;
    LoadLibraryTemplateItem(url, record);
    FillViewFromNews(record, *this);
}

void CLibraryDesBrowserController::ResetPageState()
{
    if (CWebView* v = View())
        v->paneNavigation = false;
}

// Appends to the set, so it expects an empty one. The first controller added becomes current,
// which makes the order within each case matter. The controllers share the browser pointer without
// owning it, and each gets its own copy of the list callbacks.
void CreateBrowserControllers(BrowserControllerSet& set, ControllerListLinks list, CViewWebBrowser* browser)
{
    auto add = [&](std::unique_ptr<CBrowserController> c) {
        c->browser = browser;
        c->list = list;
        set.controllers.push_back(std::move(c));
    };
    switch (set.frameKind) {
    case 0:
        add(std::make_unique<CRSSAllBrowserController>());
        add(std::make_unique<CRSSDesBrowserController>());
        add(std::make_unique<CRSSTextBrowserController>());
        break;
    case 1:
        add(std::make_unique<CSearchAllBrowserController>());
        break;
    case 2:
        add(std::make_unique<CLibraryAllBrowserController>());
        add(std::make_unique<CLibraryDesBrowserController>());
        break;
    default:
        break;
    }
    if (!set.controllers.empty())
        set.current = set.controllers.front().get();
}

// When no controller has the mode, `current` stays as it is; a search frame, with its single
// controller, therefore keeps that one. Activate is left to the caller.
void SelectBrowserMode(int mode, BrowserControllerSet& set)
{
    for (const auto& controller : set.controllers)
        if (controller && controller->mode == mode) {
            set.current = controller.get();
            return;
        }
}

void DestroyBrowserControllers(BrowserControllerSet& set)
{
    // Cleared first because it points into the controllers destroyed on the next line.
    set.current = nullptr;
    set.controllers.clear();
}

void SelectBrowserModeByUrl(BrowserControllerSet& set, const QString& url)
{
    // The two templates are tested first, as the last branch would otherwise take them for full
    // pages. Blank pages, script addresses and the error page keep the present mode, so a failed
    // load does not switch the pane. Activate runs even if the mode did not change.
    if (IsTemplatePageUrl(url, kDescriptionPage))
        SelectBrowserMode(BROWSER_MODE_DESCRIPTION, set);
    else if (IsTemplatePageUrl(url, kTextPage))
        SelectBrowserMode(BROWSER_MODE_TEXT, set);
    else if (url != QLatin1String("about:blank") && !url.contains(QLatin1String("javascript:")) &&
             !IsTemplatePageUrl(url, kErrorPage))
        SelectBrowserMode(BROWSER_MODE_FULL_PAGE, set);
    if (set.current)
        set.current->Activate();
}

void OnBrowserBeforeNavigate(const QString& url, BrowserControllerSet& set)
{
    // The mode is chosen first so that the reset reaches the controller of the page about to load,
    // not that of the page being left.
    SelectBrowserModeByUrl(set, url);
    if (set.current)
        set.current->ResetPageState();
}

bool IsTemplatePageUrl(const QUrl& url, const char* fileName)
{
    // The address as our scheme's handler reads it: the config folder's file of that name.
    const shell::ZemtuRequest request = shell::MapZemtuRequest(url);
    // Both tests are needed: a page of another kind with the same file name is no template.
    return request.kind == shell::ZemtuRequest::Config && request.fileName == QLatin1String(fileName);
}

bool IsTemplatePageUrl(const QString& url, const char* fileName)
{
    return IsTemplatePageUrl(QUrl(url), fileName);
}

// Item 42 of store kind 1 gives "?newsid=42&type=1". The parameter names must stay the ones
// LoadTemplateItem looks up.
QString BuildDescriptionPageUrl(int itemId, int storeKind)
{
    return shell::ConfigPageUrl(QLatin1String(kDescriptionPage)) +
           QStringLiteral("?%1=%2&%3=%4").arg(QStringLiteral("newsid"), QString::number(itemId), QStringLiteral("type"), QString::number(storeKind));
}

// The id parameter is "id" here, not "newsid", and LoadTextTemplateItem relies on that.
QString BuildTextPageUrl(int itemId, int storeKind)
{
    return shell::ConfigPageUrl(QLatin1String(kTextPage)) +
           QStringLiteral("?%1=%2&%3=%4").arg(QStringLiteral("id"), QString::number(itemId), QStringLiteral("type"), QString::number(storeKind));
}

QString BuildLibraryDescriptionPageUrl(int documentId)
{
    return shell::ConfigPageUrl(QLatin1String(kDescriptionPage)) +
           QStringLiteral("?%1=%2").arg(QStringLiteral("newsid"), QString::number(documentId));
}

void LoadTemplateItem(const QString& templateUrl, news::RSSNews& record)
{
    loadItemFromUrl(templateUrl, QStringLiteral("newsid"), record);
}

void LoadTextTemplateItem(const QString& templateUrl, news::RSSNews& record)
{
    loadItemFromUrl(templateUrl, QStringLiteral("id"), record);
}

void LoadLibraryTemplateItem(const QString& templateUrl, news::RSSNews& record)
{
    const QString id = news::GetUrlQueryValue(templateUrl, QStringLiteral("newsid"));
    if (id.isEmpty())
        return;
    library::RptGetNewsItemRecord r;
    r.docId = id.toInt();
    // The action writes straight into the caller's record through this pointer, unlike the news
    // and watch loaders, which move a result over after checking it.
    r.item = &record;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &r);
}

void FillViewFromNews(const news::RSSNews& record, CBrowserController& controller)
{
    if (CWebView* v = controller.View())
        v->SetItemValues(record.title, record.description, record.link);
}

} // namespace newsviews
