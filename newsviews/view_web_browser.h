// The browser pane of the News, Search and Library frames: its "IE Toolbar" (navigation, the
// address box, keyword highlighting, find; the buttons of later features stay disabled), the
// item view that fills it and the status bar under the view. It receives the view's progress,
// status text and navigation reports and passes them to its status bar, address box and bar.
#pragma once

#include "newsviews/browser_controller.h"
#include "newsviews/smart_search.h"
#include "platform/messages.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars_view.h"

#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QPrinter;
class QResizeEvent;

namespace shell {
class CommandBar;
}

namespace news {
class RSSCommon;
}

namespace newsviews {

class CWebStatusBar;
class CWebView;

class CViewWebBrowser : public shell::CCommandBarsView, public shell::AddressBoxWebView {
    Q_OBJECT

public:
    enum Command : int {
        ID_TOGGLE_FULL_WINDOW = 32847,
        ID_BACK = 32830,
        ID_FORWARD = 32831,
        ID_FAVORITES_CENTER = 32810,
        ID_SERVICE_HOME = 32834,
        ID_URL_LABEL = 33016,
        ID_ADDRESS = 32862,
        ID_REFRESH = 32833,
        ID_GO = 33017,
        ID_STOP = 32832,
        ID_SAVE_TO_LIBRARY = 32856,
        ID_FORWARD_EMAIL = 32857,
        ID_PRINT = 32858,
        ID_HIGHLIGHT = 33058,
        ID_FIND = 33139,
    };
    enum ToolbarId : int { ID_TOOLBAR_BROWSER = 144 };

    // What the pane reads of its frame; each may be left empty.
    struct Links {
        std::function<int()> viewMode;                // the frame's item display mode
        std::function<void(int mode)> setViewMode;    // full page after the user's own navigation
        std::function<QString()> filterKeywords;      // the news or library filter box
        std::function<QString()> searchKeywords;      // the search frame's words, as they are
        std::function<SearchQueryWords()> searchQueries; // or its result views' queries and words
        std::function<void()> toggleFullWindow;       // the frame's full-window toggle
        std::function<void()> markSelectedRead;       // to the news list
        std::function<void(const QString&)> smartSearch; // the selection to the search frame
        std::function<int()> modeChangeState;          // the item list's mode-change state
        std::function<void(int)> setModeChangeState;
        std::function<void()> saveToLibrary;          // 32856: the page shown, into the library
        std::function<QString()> searchQuery;         // the search frame's current query (find's seed)
    };

    explicit CViewWebBrowser(int frameKind, QWidget* parent = nullptr);
    ~CViewWebBrowser() override;

    void CreateCommandBars() override;
    void LoadToolbarCaptions();

    void SetLinks(Links links);
    // Forward via Email: the frame's forwarding of the shown page.
    void SetForwardCurrentPage(std::function<void()> forward) { m_forwardCurrentPage = std::move(forward); UpdateCommandStates(); }
    void OnForwardByEmail();
    void SetControllers(BrowserControllerSet* set);

    int FrameKind() const { return m_frameKind; }
    CWebView* GetWebView() const;
    CWebStatusBar* GetStatusBar() const;
    shell::CComboUrlAddress* GetAddressBox() const { return m_address; }
    shell::CommandBar* GetToolBar() const { return m_toolBar; }

    // The flags that the pane keeps for its frame.
    bool IsMaximised() const { return m_maximised; }
    void SetMaximised(bool on) { m_maximised = on; }
    bool GetFavoritesShown() const { return m_favoritesShown; }
    void SetFavoritesShown(bool on) { m_favoritesShown = on; }
    bool IsHighlightOn() const { return m_highlightOn; }

    QString GetFilterKeywords() const;
    QString GetSearchKeywords() const;

    // Commands.
    void OnBack();
    void OnForward();
    void OnGoToAddress();
    void OnRefresh();
    void OnStop();
    void OnFind();
    void OnHighlightColor();
    // Print (32858): the page shown goes to the printer the print dialog prepared. The page is
    // printed in the background; the printer lives until the engine is done with it.
    void OnPrint();
    bool IsPrinting() const { return bool(m_printer); }
    // The print dialog: prepares the printer and answers whether to print. Tests put their own
    // in its place (empty restores the dialog).
    using PrintDialogRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void SetPrintDialogRunner(PrintDialogRunner runner);
    void OnToggleFullWindow();
    void EnterFullPageMode();
    // WM_FEEDS_DETECTED: the detect-feed button lit, enabled, its notice shown.
    void OnFeedsDetected();
    // WM_NO_FEEDS_DETECTED: the detect-feed button off.
    void OnNoFeedsDetected();
    // Enabled state of a toolbar command now.
    bool IsCommandEnabled(int id) const;
    void UpdateCommandStates();

    // ---- Favourites centre and the online service's pages (view_web_browser_service.cpp) ----
    // The frame's favourites docking pane: whether it is open, and opening or closing it (the
    // frame also stores its setting).
    struct FavoritesLinks {
        std::function<bool()> isOpen;
        std::function<void(bool open)> setOpen;
    };
    void SetFavoritesLinks(FavoritesLinks links);
    // Button 32810 and WM_OPEN_FAVORITES_CENTER: opens or closes the frame's favourites pane.
    void OnFavoritesCenter();
    // The frame's once-per-run flag of the event page (search, podcast and library frames); the
    // news frame has none and shows the page on every call.
    void SetEventPageOnceFlag(bool* shownThisRun) { m_eventPageShown = shownThisRun; }
    // The card shown in place of the service's page: this frame's text and why the page is
    // not shown (the reason is the pack's text id).
    enum OfflineReason : int { OFFLINE_NO_NETWORK = 31410, OFFLINE_NO_CONSENT = 31411, OFFLINE_NO_SERVICE = 31412 };
    static QString OfflinePageText(int frameKind);
    // The card filled for the frame and the reason, as a page of zemtu://temp/; empty when it
    // cannot be written.
    static QString WriteOfflinePage(int frameKind, int reasonText);
    // The service pages. Installation codes, languages and titles are posted only with the
    // user's consent (SendUsageData) and only over https; otherwise the offline page shows or
    // the page is opened without a form.
    void ShowEventPage(const news::RSSCommon* node = nullptr);
    void ShowTipsPage();
    void OnServiceHome();
    void OpenServiceHome();
    void NavigateTo(const QString& url);
    void PostServicePage(const QString& url, const QByteArray& form, bool openOutside);
    // The share page on the member-service host (Share 9991); nothing while the online client
    // has not given the host.
    void ShowSharePage(const QString& query);
    // "RR", "MS", "PC", "DC".
    static QString GuiTabOfFrame(int frameKind);
    // The form of the event and tips pages, or of the service home (no rsstitle, no usecount).
    QByteArray BuildServiceForm(const QString& rssTitle, bool serviceHome) const;
    // ---- address box and pane close ----
    // The address box's menu 411: Copy and Paste, each enabled as the box and clipboard allow.
    enum AddressMenuCommand : int { ID_ADDRESS_COPY = 33086, ID_ADDRESS_PASTE = 33087 };
    std::unique_ptr<QMenu> BuildAddressMenu();
    // Gives the address box what the other toolbar controls leave of `width` (the pane's own
    // width when it has one).
    void FitAddressBox(int width);
    static constexpr int kMinAddressWidth = 200;
    // Whether the frame's favourites pane is open, read when the pane goes.
    void SetFavoritesPaneQuery(std::function<bool()> query) { m_favoritesPaneOpen = std::move(query); }
    // Stores the favourites state into the frame's setting, then the bars' state.
    void OnDestroyView() override;

    // AddressBoxWebView.
    void MarkNavigatingOnOwnBehalf() override;
    platform::ReceiverHandle ReportTarget() const override;

private:
    void onNavigateBegin();
    void onDocumentComplete();
    void showUrl(const QString& url);
    bool inFullPageMode() const;

    int m_frameKind;
    Links m_links;
    BrowserControllerSet* m_controllers = nullptr;
    QPointer<CWebView> m_webView;
    QPointer<CWebStatusBar> m_statusBar;
    shell::CommandBar* m_toolBar = nullptr;
    QPointer<shell::CComboUrlAddress> m_address;
    bool m_maximised = false;
    bool m_favoritesShown = false;
    bool m_highlightOn = true;
    std::unique_ptr<platform::Receiver> m_receiver;
    // Favourites centre and service pages.
    void showOfflinePage(bool noHistory, int reasonText);
    void loadEventPage(const QString& nodeTitle);
    void navigateService(const QUrl& url, const QByteArray& form, bool noHistory);
    FavoritesLinks m_favoritesLinks;
    bool* m_eventPageShown = nullptr;
    std::function<void()> m_forwardCurrentPage;
    std::function<bool()> m_favoritesPaneOpen;
    std::unique_ptr<QPrinter> m_printer;

protected:
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace newsviews
