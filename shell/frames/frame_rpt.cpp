#include "shell/frames/frame_rpt.h"
#include "shell/frames/favorites_pane.h"
#include "newsviews/view_history.h"

#include "core/db_files.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "ui/custom_pane_theme.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/library_layout_manager.h"
#include "shell/main_window_messages.h"

namespace shell {

namespace {

using P = LibraryLayoutManager;

const FrameCommandTable& commands()
{
    // Toolbars 297, 221, 223, 144 and 398.
    static const FrameCommandTable table{
        {{ID_VIEW_SCRAPBOOK, P::PANE_FOLDER_TREE}, {ID_VIEW_DOCUMENT_LIST, P::PANE_DOCUMENT_LIST}},
        {ID_TOOLBAR_SCRAPBOOK, ID_TOOLBAR_RPT_VIEW_MODE, ID_TOOLBAR_DOCUMENT_FILTER, ID_TOOLBAR_RPT_BROWSER_TOOLS,
         ID_TOOLBAR_EDIT_TOOL}};
    return table;
}

} // namespace

CFrameRPT::CFrameRPT(QWidget* parent)
    : BrowserModeFrame(parent, Panes(), commands(), core::settings().general.RPTWebViewMax)
{
    SetLayoutManager(std::make_unique<LibraryLayoutManager>(GetDockingPaneManager()));
    m_rowsSetting = &core::settings().general.RPTMRows;
    m_favoritesFlag = int(core::settings().general.RPTFavorite) != 0;
}

CFrameRPT::~CFrameRPT()
{
    core::settings().interface_.DCCounter = GetDockingPaneManager()->paneCount();
    newsviews::DestroyBrowserControllers(m_controllers);
    FreeTrees();
}

const FullWindowPanes& CFrameRPT::Panes()
{
    static const FullWindowPanes panes{
        {P::PANE_BROWSER, P::PANE_EDITOR}, P::PANE_FAVORITES, {P::PANE_BROWSER, P::PANE_EDITOR}};
    return panes;
}

bool CFrameRPT::OnCreate()
{
    // 1-2.
    if (!BrowserModeFrame::OnCreate())
        return false;
    GetDockingPaneManager()->setTheme(std::make_unique<CCustomPaneTheme>());
    // 3.
    CreateBrowserPane();
    GetLayoutManager()->CreatePanes();
    GetLayoutFilePath(GetLayoutManager()->GetCurrentPaneMode());
    // 6. (The document list, editor, browser and library tree of steps 4, 5 and 8 join once
    // they exist.)
    m_browserFullWindow = int(core::settings().general.RPTWebViewMax) == 1;
    if (m_browser)
        m_browser->SetMaximised(m_browserFullWindow);
    // 7.
    GetLayoutManager()->OnPaneCommand(P::ACTION_FAVORITES_STATE, m_favoritesFlag ? 1 : 0);
    // 9.
    GetLayoutManager()->OnPaneCommand(P::ACTION_PANE_ICONS, P::PANE_BROWSER);
    ReloadCaptions();
    // 10.
    if (!LoadLibraryTree()) {
        m_loadFailed = true;
        SendToMainWindow(WM_FORCED_EXIT);
    }
    return true;
}

bool CFrameRPT::LoadLibraryTree()
{
    // 2-3.
    if (!PrepareFrameStore(core::DbStore::Library))
        return false;
    // 4.
    library::RptRecountFolders();
    // 5.
    m_root = library::LoadRptFolderTree();
    m_fromStore = m_root != nullptr;
    if (!m_root) {
        // No backup is restored here: the question says what does happen.
        const int answer = core::dialogHost().showBox(
            2, LoadText(6001), QStringLiteral("%1\n%2").arg(LoadText(6317), LoadText(30611)),
            {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3004)},
             core::DialogButton{core::IDC_BASICDIALOG_CANCEL, LoadText(3007)}});
        if (answer != core::IDC_BASICDIALOG_OK)
            return false;
        // The empty root becomes the registered one; registering loads the store into it
        // again, which leaves it empty after the same failure.
        m_root = std::make_unique<library::BMFolders>(true, 1);
        m_fromStore = library::RptLoadRootFolder(m_root.get());
    }
    // 6. Only a tree from the store tells which document files are still wanted.
    if (m_fromStore)
        library::SyncRptDocumentFiles();
    // 7.
    m_root->SetTitle(LoadText(1203));
    return true;
}

void CFrameRPT::FreeTrees()
{
    m_root.reset();
}

QWidget* CFrameRPT::AttachPaneContent(DockingPane* pane)
{
    // The favourites panel.
    if (pane && pane->id() == P::PANE_FAVORITES)
        return m_favoritesPanel;
    // The document list, editor, tree and favourites panel fill their panes once they exist.
    if (pane && pane->id() == P::PANE_BROWSER)
        return m_browser;
    return nullptr;
}

bool CFrameRPT::OnFrameCommand(int id)
{
    if (id != ID_VIEW_WEB_BROWSER)
        return BrowserModeFrame::OnFrameCommand(id);
    if (BrowserFillsFrame(*this, Panes()))
        return true;
    if (m_documentMode == DOCUMENT_MODE_BROWSE)
        ToggleBrowserPane(*this, Panes(), P::PANE_BROWSER, m_favoritesFlag);
    else if (m_documentMode == DOCUMENT_MODE_EDIT)
        TogglePane(*this, P::PANE_EDITOR);
    return true;
}

bool CFrameRPT::UpdateFrameCommand(int id, CommandState& state) const
{
    if (id != ID_VIEW_WEB_BROWSER)
        return BrowserModeFrame::UpdateFrameCommand(id, state);
    if (m_documentMode == DOCUMENT_MODE_EDIT)
        state = PaneToggleState(*this, P::PANE_EDITOR);
    else if (m_documentMode == DOCUMENT_MODE_BROWSE)
        state = PaneToggleState(*this, P::PANE_BROWSER);
    else
        state = CommandState{true, false, true};
    return true;
}

void CFrameRPT::OnFullWindowLeft()
{
    // The pane of the document mode in front again.
    if (m_documentMode == DOCUMENT_MODE_BROWSE)
        GetLayoutManager()->OnPaneCommand(P::ACTION_BROWSE, 0);
    else if (m_documentMode == DOCUMENT_MODE_EDIT)
        GetLayoutManager()->OnPaneCommand(P::ACTION_EDIT, 0);
}

void CFrameRPT::OnLayoutReset()
{
    if (m_documentMode == DOCUMENT_MODE_BROWSE) {
        GetLayoutManager()->OnPaneCommand(P::ACTION_BROWSE, 0);
        m_favoritesFlag = false;
    } else {
        GetLayoutManager()->OnPaneCommand(P::ACTION_EDIT, 0);
    }
}

void CFrameRPT::ReloadRootTitles()
{
    if (m_root)
        m_root->SetTitle(LoadText(1203));
}

QList<std::pair<int, QString>> CFrameRPT::PaneTitles() const
{
    return {{P::PANE_FOLDER_TREE, LoadText(1103)},
            {P::PANE_DOCUMENT_LIST, LoadText(2528)},
            {P::PANE_BROWSER, LoadText(2521)},
            {P::PANE_EDITOR, LoadText(2521)}};
}

void CFrameRPT::CreateBrowserPane()
{
    auto* browser = new newsviews::CViewWebBrowser(newsviews::FRAME_LIBRARY, this);
    BindBrowserFlags(browser);
    CreatePaneView(browser, this);
    newsviews::CViewWebBrowser::Links links;
    links.toggleFullWindow = [this] { RunFullWindowCommand(); };
    browser->SetLinks(std::move(links));
    m_controllers.frameKind = newsviews::FRAME_LIBRARY;
    newsviews::CreateBrowserControllers(m_controllers, {}, browser);
    browser->SetControllers(&m_controllers);
    m_browser = browser;
    // Favourites panel and the event page's once-per-run flag.
    m_favoritesPanel = CreateFavoritesPanel(*this, browser, P::PANE_FAVORITES, core::settings().general.RPTFavorite);
    browser->SetEventPageOnceFlag(&m_eventPageShown);
}

} // namespace shell
