// What decides what the browser pane of a frame shows for a selected item: one controller per
// display mode (1 full page, 2 text, 3 description), one of them current. The lists hand the
// selected item to the current controller; the item view tells the set about every navigation
// and asks the current controller to fill a template page once it has loaded. Controllers never
// navigate from inside the browser's events: their navigations are posted to the view.
#pragma once

#include "news/rss_news.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace newsviews {

class CViewWebBrowser;
class CWebView;

enum BrowserMode : int {
    BROWSER_MODE_FULL_PAGE = 1,
    BROWSER_MODE_TEXT = 2,
    BROWSER_MODE_DESCRIPTION = 3,
};

// What a controller reaches of its list view: the view mode it sets when it becomes current,
// the library list's state (2 keeps the mode), and the list's document opener.
struct ControllerListLinks {
    std::function<void(int mode)> setViewMode;
    std::function<int()> listState;
    std::function<void(const news::RSSNews& item)> openDocumentFile; // WM_OPEN_DOCUMENT_FILE
};

class CBrowserController {
public:
    explicit CBrowserController(int displayMode) : mode(displayMode) {}
    virtual ~CBrowserController() = default;

    virtual void Activate();
    virtual void GoForward();
    virtual void GoBack();
    virtual void FillTemplatePage() {}
    virtual void ResetPageState() {}
    // The caller owns the record; a controller copies what it keeps.
    virtual int ShowItem(const news::RSSNews& item) = 0;

    // Posts the navigation to the item view; returns at once.
    void Navigate(const QString& url, std::uint32_t flags = 0);

    CWebView* View() const;

    const int mode;
    QPointer<CViewWebBrowser> browser;
    ControllerListLinks list;

protected:
    // The common start of every ShowItem.
    void BeginShowItem(bool resetDetectTooltip);
    // The error page, kept out of the history; the window text stays.
    void ShowErrorPage();
};

// A frame's controllers (news 0, search 1, library 2), owned by the set.
struct BrowserControllerSet {
    CBrowserController* current = nullptr;
    std::vector<std::unique_ptr<CBrowserController>> controllers;
    int frameKind = 0;
};

class CRSSAllBrowserController : public CBrowserController {
public:
    CRSSAllBrowserController() : CBrowserController(BROWSER_MODE_FULL_PAGE) {}
    int ShowItem(const news::RSSNews& item) override;
};

class CRSSDesBrowserController : public CBrowserController {
public:
    CRSSDesBrowserController() : CBrowserController(BROWSER_MODE_DESCRIPTION) {}
    void FillTemplatePage() override;
    void ResetPageState() override;
    int ShowItem(const news::RSSNews& item) override;
};

class CRSSTextBrowserController : public CBrowserController {
public:
    CRSSTextBrowserController() : CBrowserController(BROWSER_MODE_TEXT) {}
    void FillTemplatePage() override;
    void ResetPageState() override;
    int ShowItem(const news::RSSNews& item) override;
};

class CSearchAllBrowserController : public CBrowserController {
public:
    CSearchAllBrowserController() : CBrowserController(BROWSER_MODE_FULL_PAGE) {}
    void Activate() override {}
    // The result's address travels in the record's link.
    int ShowItem(const news::RSSNews& item) override;
};

class CLibraryAllBrowserController : public CBrowserController {
public:
    CLibraryAllBrowserController() : CBrowserController(BROWSER_MODE_FULL_PAGE) {}
    void Activate() override;
    int ShowItem(const news::RSSNews& item) override;
};

class CLibraryDesBrowserController : public CBrowserController {
public:
    CLibraryDesBrowserController() : CBrowserController(BROWSER_MODE_DESCRIPTION) {}
    void Activate() override;
    void FillTemplatePage() override;
    void ResetPageState() override;
    int ShowItem(const news::RSSNews& item) override;
};

// Fills the set by its frame kind; the first controller becomes current.
void CreateBrowserControllers(BrowserControllerSet& set, ControllerListLinks list, CViewWebBrowser* browser);
void DestroyBrowserControllers(BrowserControllerSet& set);
// The first controller of that mode becomes current; without one the current one stays.
void SelectBrowserMode(int mode, BrowserControllerSet& set);
// The mode of the page about to be shown, then its controller's Activate.
void SelectBrowserModeByUrl(BrowserControllerSet& set, const QString& url);
void OnBrowserBeforeNavigate(const QString& url, BrowserControllerSet& set);

// The item templates of the config folder: an item's description, its text view.
inline constexpr const char* kDescriptionPage = "HtmlPage01.htm";
inline constexpr const char* kTextPage = "HtmlPage02.htm";
// Our page for an address that could not be reached: it shows in whatever mode the pane is in.
inline constexpr const char* kErrorPage = "dnserror.htm";

// True only for our own template of that name (zemtu://config/<file>, whatever its query): a web
// page that merely bears the name is never filled with item data.
bool IsTemplatePageUrl(const QUrl& url, const char* fileName);
bool IsTemplatePageUrl(const QString& url, const char* fileName);

QString BuildDescriptionPageUrl(int itemId, int storeKind);
QString BuildTextPageUrl(int itemId, int storeKind);
QString BuildLibraryDescriptionPageUrl(int documentId);
// The item a template URL names, read from its store; empty when it names none.
void LoadTemplateItem(const QString& templateUrl, news::RSSNews& record);
void LoadTextTemplateItem(const QString& templateUrl, news::RSSNews& record);
void LoadLibraryTemplateItem(const QString& templateUrl, news::RSSNews& record);
void FillViewFromNews(const news::RSSNews& record, CBrowserController& controller);

// The network test of the controllers: down when the test fails twice in a row.
bool IsNetworkDown();

} // namespace newsviews
