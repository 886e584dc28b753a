#include "shell/frames/frame_search.h"
#include "shell/frames/favorites_pane.h"
#include "newsviews/view_history.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "library/views/dialog_bm03.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/smart_search.h"
#include "newsviews/web_view.h"
#include "search/search_history_db.h"
#include "search/search_request.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_history.h"
#include "shell/forward_by_email.h"
#include "shell/main_frame.h"
#include "ui/child_view.h"
#include "ui/custom_pane_theme.h"
#include "shell/frames/docking_pane.h"
#include "shell/main_window_messages.h"
#include "shell/frames/search_layout_manager.h"

#include <QUrl>

namespace shell {

namespace {

using P = SearchLayoutManager;

// The input panels that "Smart Search" cycles, and the hidden-panel codes it keeps.
constexpr int kHiddenBasic = 0;
constexpr int kHiddenNews = 3;
constexpr int kHiddenBlog = 4;
constexpr int kHiddenFeed = 5;

const FrameCommandTable& commands()
{
    // Toolbars 225, 226 and 144.
    static const FrameCommandTable table{
        {{ID_VIEW_SEARCH_RESULT_LIST, P::PANE_RESULTS},
         {ID_VIEW_KEYWORD_PROPOSITION, P::PANE_PROPOSALS},
         {ID_VIEW_SEARCH_HISTORY, P::PANE_HISTORY}},
        {ID_TOOLBAR_SEARCH_TOOLS, ID_TOOLBAR_SEARCH_RESULT_FILTER, ID_TOOLBAR_SCH_BROWSER_TOOLS}};
    return table;
}

} // namespace

CFrameSEARCH::CFrameSEARCH(QWidget* parent)
    : BrowserModeFrame(parent, Panes(), commands(), core::settings().general.SCHWebViewMax)
{
    SetLayoutManager(std::make_unique<SearchLayoutManager>(GetDockingPaneManager()));
    m_favoritesFlag = int(core::settings().general.SearchHistoryFavorite) != 0;
}

CFrameSEARCH::~CFrameSEARCH()
{
    // A smart search after the frame has gone has no target: it must not count as run.
    newsviews::SetSmartSearchSink({});
    newsviews::DestroyBrowserControllers(m_controllers);
    core::settings().interface_.MSCounter = GetDockingPaneManager()->paneCount();
}

const FullWindowPanes& CFrameSEARCH::Panes()
{
    static const FullWindowPanes panes{{P::PANE_BROWSER}, P::PANE_FAVORITES, {P::PANE_BROWSER}};
    return panes;
}

bool CFrameSEARCH::OnCreate()
{
    // 1.
    if (!BrowserModeFrame::OnCreate())
        return false;
    // 2. The client view lies under the panes, which fill the frame.
    m_clientView = new CChildView(this);
    m_clientView->setObjectName(QStringLiteral("ClientView"));
    m_clientView->setGeometry(QRect());
    m_clientView->lower();
    // 3.
    GetDockingPaneManager()->setTheme(std::make_unique<CCustomPaneTheme>());
    // 4.
    CreateBrowserPane();
    CreateSearchWorkspace();
    GetLayoutManager()->CreatePanes();
    GetLayoutFilePath(GetLayoutManager()->GetCurrentPaneMode());
    // 8. (The input panels, result reports, browser and side windows of steps 5 to 7 and 9
    // join once they exist.)
    m_browserFullWindow = int(core::settings().general.SCHWebViewMax) == 1;
    if (m_browser)
        m_browser->SetMaximised(m_browserFullWindow);
    // 10.
    GetLayoutManager()->OnPaneCommand(P::ACTION_FAVORITES_STATE, m_favoritesFlag ? 1 : 0);
    GetLayoutManager()->OnPaneCommand(P::ACTION_PANE_ICONS, P::PANE_BASIC_SEARCH);
    ReloadCaptions();
    // 11. A repair that can't make the file usable has asked for the forced exit itself.
    if (!search::SearchHistoryDB::CheckTables()) {
        // What a repair set aside and brought back is told, as after the other stores' repairs.
        const bool repaired = core::RunReportedRepair({core::SearchHistoryDbPath()},
                                                      [] { return search::SearchHistoryDB::CreateTables(); });
        core::ShowDbRepairReport();
        if (!repaired) {
            m_loadFailed = true;
            return true;
        }
    }
    // 12.
    const QString readOnly = core::GetReadOnlySearchHistoryDbFile();
    if (!readOnly.isEmpty()) {
        core::ShowReadOnlyDataMessage(readOnly);
        m_loadFailed = true;
        SendToMainWindow(WM_FORCED_EXIT);
    }
    // The panels, history and result texts once the history store is usable.
    m_workspaceReady = !m_loadFailed;
    if (m_workspaceReady)
        m_workspace->ReloadAll();
    // 13.
    return true;
}

void CFrameSEARCH::focusInEvent(QFocusEvent* event)
{
    BrowserModeFrame::focusInEvent(event);
    if (m_clientView)
        m_clientView->setFocus(Qt::OtherFocusReason);
}

QWidget* CFrameSEARCH::AttachPaneContent(DockingPane* pane)
{
    // The favourites panel.
    if (pane && pane->id() == P::PANE_FAVORITES)
        return m_favoritesPanel;
    // The input panels, result reports, side windows and favourites fill their panes once they
    // exist.
    if (pane && pane->id() == P::PANE_BROWSER)
        return m_browser;
    if (pane && m_workspace)
        return m_workspace->PaneWidget(pane->id());
    return nullptr;
}

void CFrameSEARCH::OnSmartSearch()
{
    DockingPaneManager* m = GetDockingPaneManager();
    auto pane = [m](int id) { return m->findPane(id); };
    auto open = [this](int id) { return IsPaneOpen(*this, id); };
    // 1-2. Hide the panel that shows, remembering which it was.
    if (open(P::PANE_BASIC_SEARCH)) {
        m->closePane(pane(P::PANE_BASIC_SEARCH));
        m_hiddenInputPanel = kHiddenBasic;
    } else if (open(P::PANE_NEWS_SEARCH)) {
        m->closePane(pane(P::PANE_NEWS_SEARCH));
        m_hiddenInputPanel = kHiddenNews;
    } else if (open(P::PANE_BLOG_SEARCH)) {
        m->closePane(pane(P::PANE_BLOG_SEARCH));
        m_hiddenInputPanel = kHiddenBlog;
    } else if (open(P::PANE_FEED_SEARCH)) {
        m->closePane(pane(P::PANE_FEED_SEARCH));
        m_hiddenInputPanel = kHiddenFeed;
    } else {
        // 3. None showed: bring the remembered one back.
        switch (m_hiddenInputPanel) {
        case kHiddenFeed: m->selectPane(pane(P::PANE_FEED_SEARCH)); break;
        case kHiddenNews: m->selectPane(pane(P::PANE_NEWS_SEARCH)); break;
        case kHiddenBlog: m->selectPane(pane(P::PANE_BLOG_SEARCH)); break;
        default:
            m->selectPane(pane(P::PANE_BASIC_SEARCH));
            if (m_relatedOption && m_relatedOption() == 1 && !open(P::PANE_RELATED))
                m->selectPane(pane(P::PANE_RELATED));
            break;
        }
        m_hiddenInputPanel = kHiddenBasic;
    }
}

bool CFrameSEARCH::OnFrameCommand(int id)
{
    switch (id) {
    case ID_VIEW_SMART_SEARCH: OnSmartSearch(); return true;
    case ID_VIEW_TRY_OTHERS:
        if (IsPaneOpen(*this, P::PANE_BASIC_SEARCH))
            TogglePane(*this, P::PANE_RELATED);
        return true;
    case ID_CLOSE_RESULT_TAB:
        // Only a result tab of its own: the first tab is the search itself, which a key does not end.
        if (searchviews::CViewSearchReports* reports = m_workspace ? m_workspace->Reports() : nullptr)
            reports->CloseTab(reports->Tabs()->currentIndex());
        return true;
    default:
        return BrowserModeFrame::OnFrameCommand(id);
    }
}

bool CFrameSEARCH::UpdateFrameCommand(int id, CommandState& state) const
{
    switch (id) {
    case ID_VIEW_SMART_SEARCH:
        state = CommandState{true, false, true};
        for (int p : {int(P::PANE_BASIC_SEARCH), int(P::PANE_NEWS_SEARCH), int(P::PANE_BLOG_SEARCH),
                      int(P::PANE_FEED_SEARCH)})
            state.checked = state.checked || IsPaneOpen(*this, p);
        return true;
    case ID_VIEW_TRY_OTHERS:
        state = PaneToggleState(*this, P::PANE_RELATED);
        state.enabled = IsPaneOpen(*this, P::PANE_BASIC_SEARCH);
        return true;
    case ID_CLOSE_RESULT_TAB: {
        searchviews::CViewSearchReports* reports = m_workspace ? m_workspace->Reports() : nullptr;
        state.enabled = reports && reports->Tabs()->currentIndex() > 0;
        return true;
    }
    default:
        return BrowserModeFrame::UpdateFrameCommand(id, state);
    }
}

void CFrameSEARCH::LoadPresetLayout(int paneMode)
{
    GetLayoutManager()->OnPaneCommand(P::ACTION_REMEMBER_INPUT_PANE, 0);
    GetLayoutFilePath(paneMode);
    GetLayoutManager()->OnPaneCommand(P::ACTION_RESTORE_INPUT_PANE, 0);
}

QList<std::pair<int, QString>> CFrameSEARCH::PaneTitles() const
{
    const QString input = LoadText(1433);
    return {{P::PANE_BASIC_SEARCH, input},       {P::PANE_NEWS_SEARCH, input},
            {P::PANE_BLOG_SEARCH, input},        {P::PANE_FEED_SEARCH, input},
            {P::PANE_RELATED, LoadText(1439)},   {P::PANE_PROPOSALS, LoadText(1107)},
            {P::PANE_HISTORY, LoadText(1108)},   {P::PANE_RESULTS, LoadText(2526)},
            {P::PANE_BROWSER, LoadText(2521)}};
}

void CFrameSEARCH::CreateBrowserPane()
{
    auto* browser = new newsviews::CViewWebBrowser(newsviews::FRAME_SEARCH, this);
    BindBrowserFlags(browser);
    CreatePaneView(browser, this);
    newsviews::CViewWebBrowser::Links links;
    links.toggleFullWindow = [this] { RunFullWindowCommand(); };
    links.searchQueries = [this] {
        if (!m_workspace)
            return newsviews::SearchQueryWords{};
        return newsviews::SearchQueryWords{m_workspace->CurrentQuery(), m_workspace->FirstQuery(),
                                           m_workspace->CurrentWords()};
    };
    // Find with no selection starts from the current query.
    links.searchQuery = [] { return search::GetSearchRequest().m_strQuery; };
    // Save to My Clipped Documents: the page shown, as it stands, with its own title.
    QPointer<newsviews::CViewWebBrowser> savePane(browser);
    links.saveToLibrary = [this, savePane] {
        newsviews::CWebView* view = savePane ? savePane->GetWebView() : nullptr;
        if (!view)
            return;
        const QString address = view->LocationUrl();
        // A page without a host (our own pages, about:blank) is nothing to fetch again.
        if (!QUrl(address).isLocalFile() && !search::IsWebAddress(address))
            return;
        libraryviews::SaveToLibrary(this, libraryviews::SaveBranch::Search, address, newsviews::GetDocumentTitle(view),
                                    QString(), QString(), QString(), QString(), true);
    };
    browser->SetLinks(std::move(links));
    m_controllers.frameKind = newsviews::FRAME_SEARCH;
    newsviews::CreateBrowserControllers(m_controllers, {}, browser);
    browser->SetControllers(&m_controllers);
    m_browser = browser;
    // Favourites panel and the event page's once-per-run flag.
    m_favoritesPanel = CreateFavoritesPanel(*this, browser, P::PANE_FAVORITES, core::settings().general.SearchHistoryFavorite);
    browser->SetEventPageOnceFlag(&m_eventPageShown);
}

void CFrameSEARCH::ReloadRootTitles()
{
    // Layout reset and UI-language change: the panels, the history tree, the result texts.
    if (m_workspace && m_workspaceReady)
        m_workspace->ReloadAll();
}

void CFrameSEARCH::CreateSearchWorkspace()
{
    m_workspace = new searchviews::SearchWorkspace(this);
    searchviews::SearchWorkspaceHooks& h = m_workspace->Hooks();
    h.isPaneOpen = [this](int id) { return IsPaneOpen(*this, id); };
    h.showPane = [this](int id) {
        if (DockingPane* p = GetDockingPaneManager()->findPane(id))
            GetDockingPaneManager()->selectPane(p);
    };
    h.closePane = [this](int id) {
        if (DockingPane* p = GetDockingPaneManager()->findPane(id))
            GetDockingPaneManager()->closePane(p);
    };
    h.showItem = [this](const QString& url, const QString& title, const QString& description) {
        if (!m_controllers.current || !search::IsWebAddress(url))
            return;
        news::RSSNews item;
        item.SetLink(url);
        item.SetTitle(title);
        item.SetDescription(description);
        m_controllers.current->ShowItem(item);
    };
    // Command 293: the focused result into the library, its link kept as it stands.
    h.saveToLibrary = [this](const QString& url, const QString& title, const QString& description,
                             const QString& site) {
        if (!search::IsWebAddress(url))
            return;
        libraryviews::SaveToLibrary(this, libraryviews::SaveBranch::Search, url, title, description, site, QString(),
                                    QString(), true);
    };
    h.forwardByEmail = [](const QString& url, const QString& title, const QString& extension) {
        ForwardPageByEmail(url, title, extension, false);
    };
    h.switchToNews = [this] {
        if (auto* main = qobject_cast<CMainFrame*>(window()))
            main->OnModeNews();
    };
    h.subscribeNewsUrl = [this](const QString& url) {
        if (auto* main = qobject_cast<CMainFrame*>(window()))
            if (main->hooks().subscribeNewsUrl)
                main->hooks().subscribeNewsUrl(url);
    };
    SetRelatedSearchOption([] { return search::GetSearchRequest().m_bRelatedPaneOpen; });
    // Share waits in the browser pane for the member-service host.
    h.showSharePage = [this](const QString& query) {
        if (m_browser)
            m_browser->ShowSharePage(query);
    };
    // Smart search from any frame's page: this frame comes to the front with the text in its
    // open input panels.
    newsviews::SetSmartSearchSink([frame = QPointer<CFrameSEARCH>(this)](const QString& text) {
        if (!frame || !frame->m_workspace)
            return;
        if (auto* main = qobject_cast<CMainFrame*>(frame->window()))
            main->OnModeSearch();
        frame->m_workspace->PutSmartSearchText(text);
    });
}

} // namespace shell
