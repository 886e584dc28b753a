// The item view inside every browser pane: shows web pages, stored copies and our item
// templates, fills the templates with an item's data, tells the frame's item controllers about
// every navigation, reports progress and navigation to its pane, highlights the filter and find
// words and opens the find bar.
#pragma once

#include "newsviews/base_web_view.h"
#include "newsviews/browser_controller.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "newsviews/web_string.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace podcast {
class CPodItem;
class CPodChannel;
}
namespace newsviews {

class CDialogWebViewFindNext;
}
class QMenu;
namespace newsviews {

// One navigation of a controller, as the browser's Navigate takes it.
struct NavigateRequest {
    QString url;
    std::uint32_t flags = 0; // 2: the page stays out of the history
    QString targetFrame;
    QString headers;
};
inline constexpr std::uint32_t kNavNoHistory = 2;

// Frame kinds of the pane and the view.
enum FrameKind : int { FRAME_NEWS = 0, FRAME_SEARCH = 1, FRAME_LIBRARY = 2, FRAME_PODCAST = 3 };

class CWebView : public CBaseWebView, public FindBarOwner {
    Q_OBJECT

public:
    // What the view reads of its neighbours; each may be left empty.
    struct Links {
        std::function<int()> viewMode;          // the item list's view mode (1, 2, 3)
        std::function<void()> markSelectedRead; // WM_MARK_SELECTED_READ to the list
        std::function<QString()> keywords;      // the pane's filter or search words
        std::function<bool()> highlightOn;      // the pane's highlighting switch
        std::function<void(const QString&)> smartSearch; // command 6024 with the selection
        // The frame's feed-detection button: looks for the feeds the page announces.
        std::function<bool(const QString& url, const QString& html)> detectFeeds;
        // The mode-change state of the frame's item list (1 text, 3 summary, 5 full page asked;
        // the view moves them to 2, 4 and 6).
        std::function<int()> modeChangeState;
        std::function<void(int)> setModeChangeState;
        // WM_MARK_SELECTED_READ with the episode, to the podcast list.
        std::function<void(podcast::CPodItem*)> markEpisodeRead;
        // The search frame's current query: the find bar starts from it when nothing is selected.
        std::function<QString()> searchQuery;
    };
    enum Command : int { ID_SMART_SEARCH = 6024, ID_FIND_SELECTION = 6028 };

    // The commands the view adds to the engine's menu of a selection or a link.
    void AddContextCommands(QMenu* menu);
    // 6028 and 6024 with the page's selection.
    void OnFindSelection();
    void OnSmartSearch();

    explicit CWebView(int frameKind, QWidget* parent = nullptr);
    ~CWebView() override;

    // Work that needs the control (the pane's start page): run once it exists, after its blank
    // page was asked for; a later call replaces an earlier one still waiting.
    void WhenBrowserCreated(std::function<void()> work);

    int FrameKindOf() const { return m_frameKind; }
    void SetControllers(BrowserControllerSet* set) { m_controllers = set; }
    BrowserControllerSet* GetControllers() const { return m_controllers; }
    void SetLinks(Links links) { m_links = std::move(links); }

    // WM_BROWSER_NAVIGATE: stops a busy browser, then navigates.
    void Navigate(const NavigateRequest& request);
    // WM_BROWSER_OPEN_LOCAL_PAGE: a generated text page for the template at `url`.
    void OpenLocalPage(const QString& url, const QString& title, const QString& text);

    // WM_CACHE_ITEM_IMAGES: the page's images copied beside a page being saved (`pagePath`
    // without its last five characters is their folder), their addresses pointed at the
    // copies; `done` gets the page's HTML after the change. Only plain file names are taken,
    // and only regular files of the config folder (the first image) or of the lead-image folder.
    void CacheItemImages(const QString& pagePath, std::function<void(const QString& html)> done);

    // Title, description and link of an item for the description template.
    void SetItemValues(const QString& title, const QString& description, const QString& link);
    void FillDescriptionTemplate(std::function<void(bool)> done = {});

    // Podcast pages. The episode or channel is set by the podcast frame before the page loads;
    // the page itself always comes from our config folder over our scheme.
    std::shared_ptr<podcast::CPodItem> currentPodItem;
    std::shared_ptr<podcast::CPodChannel> currentPodChannel;
    int lastPodcastFillKind = 0;
    CWebString& Captions() { return m_captions; }
    bool LoadTemplatePage(const QString& title, const QString& description, const QString& link, bool channelPage);
    // Fills the podcast markers of the shown page; false without an episode, a channel or a
    // document.
    void FillPodcastTemplate(int kind, std::function<void(bool)> done = {});

    // Hands the shown document to the frame's feed-detection button; `done` gets whether it
    // announced a feed (false without a document or outside the News and Search frames).
    void DetectFeeds(const QString& url, std::function<void(bool)> done = {});
    void ClearDetectedFeeds();

    // The address the pane shows for the current item.
    QString WindowText() const { return m_windowText; }
    void SetWindowText(const QString& text) { m_windowText = text; }
    QString LocationUrl() const;

    // Flags of the item road.
    bool templateData = false;
    bool itemShown = false;
    bool paneNavigation = false;
    bool goingBack = false;
    bool saveAllowed = true;
    bool refreshEnabled = false;
    bool stopEnabled = false;
    bool IsDocumentComplete() const { return m_documentComplete.load(); }
    // Shared with the text generator on its worker: the view's completion and life.
    std::shared_ptr<std::atomic<bool>> DocumentCompleteFlag() const { return m_documentCompleteShared; }
    std::shared_ptr<std::atomic<bool>> AliveFlag() const { return m_alive; }

    // Highlighting.
    void HighlightKeywords();
    void ClearFindHighlights();
    void ClearKeywordHighlights();
    QStringList HighlightWords() const { return m_highlightWords; }
    QStringList KeywordWords() const { return m_keywordWords; }
    QStringList FindWords() const { return m_findWords; }
    static QString HighlightColour(int index);

    // The find bar.
    void OpenFindDialog(const QString& text);
    CDialogWebViewFindNext* FindDialog() const;
    // FindBarOwner: the engine's find in the shown page; the find words' highlighting.
    void FindBarSearch(const QString& text, bool backward, std::function<void(bool found)> done) override;
    void FindBarClear() override;
    void FindBarHighlight(bool on) override;
    bool IsFindDialogOpen() const;

signals:
    void navigateBegin();
    void documentComplete();
    void progressChanged(int progress, int maximum);
    void statusText(const QString& text);
    void navigationDone();
    void historyChanged();
    // WM_FEEDS_DETECTED and WM_NO_FEEDS_DETECTED to the pane.
    void feedsDetected();
    void noFeedsDetected();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

protected:
    void BrowserCreated(platform::web::WebView* browser) override;

private:
    std::function<void()> m_whenCreated;
    bool onBeforeNavigate(const QUrl& url, bool mainFrame);
    void onNavigateComplete(const QUrl& url);
    void onDocumentComplete(bool ok);
    void setDocumentComplete(bool on);
    void revealBrowser();
    void reloadOnceAfterFailedFill(const QUrl& url);
    void fillDescriptionNow(const QUrl& location);
    void moveModeChangeState(int from, int to);
    void finishDocument(const QString& url);
    // A load the network refused: our own page with the address and a retry, in place of the
    // engine's.
    void onLoadFailed(const QUrl& url, int domain, int code);
    void fillErrorPage(const QUrl& location);

    int m_frameKind;
    BrowserControllerSet* m_controllers = nullptr;
    Links m_links;
    QString m_windowText;
    std::atomic<bool> m_documentComplete{false};
    std::shared_ptr<std::atomic<bool>> m_documentCompleteShared = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    QUrl m_reloadedAfterFailedFill;
    int m_navigationSerial = 0;
    QStringList m_highlightWords;
    QStringList m_keywordWords;
    QStringList m_findWords;
    std::unique_ptr<CDialogWebViewFindNext> m_find;
    CWebString m_captions;
    bool m_hiddenForTemplate = false;
};

// The address that our error page at `location` stands for; empty for any other page.
QString FailedAddressOf(const QUrl& location);
// The status bar's text for an address that the browser gate refused (its start only).
QString RefusedAddressText(const QString& address);

} // namespace newsviews
