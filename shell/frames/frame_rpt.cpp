/*
 * Builds and runs the library workspace: folder tree, document list, browser and editor in docking
 * panes around one library root. OnCreate makes the browser, then the group that links the library
 * views, then the editor, and has the layout manager place them before the store is loaded and the
 * tree filled. The document list owns the document mode, and the web browser command, its state
 * and the layout handlers ask it each time which pane they mean. The group points at the root and
 * the views refer to the group, so teardown takes the views first, then the group, then the root.
 */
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
#include "library/views/library_editor_link.h"
#include "library/views/library_views.h"
#include "shell/forward_by_email.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "library/rpt_document_sync.h"
#include "library/rpt_folder_store.h"
#include "ui/custom_pane_theme.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/library_layout_manager.h"
#include "shell/main_window_messages.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bar_combo_boxes.h"

namespace shell {

namespace {

using P = LibraryLayoutManager;

// The web browser command is not in this table because its pane depends on the document mode;
// OnFrameCommand and UpdateFrameCommand pick it out before the base class sees it.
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
    // Keeps the address of the setting, not a copy of its value, so the setting has to outlive the
    // frame.
    m_rowsSetting = &core::settings().general.RPTMRows;
    m_favoritesFlag = int(core::settings().general.RPTFavorite) != 0;
}

// Member destructors and the deletion of Qt children would run only after this body, with the
// group gone before the views that refer to it, so the order is spelled out here by hand.
CFrameRPT::~CFrameRPT()
{
    core::settings().interface_.DCCounter = GetDockingPaneManager()->paneCount();
    // The editor and the library panes go before the browser controllers and the group they reach.
    m_editor.reset();
    // The group does not exist if OnCreate failed early. Deleting a view that is already gone is
    // harmless, as its pointer is then null.
    if (m_views) {
        m_views->editor = nullptr;
        delete m_views->list.data();
        delete m_views->tree.data();
    }
    newsviews::DestroyBrowserControllers(m_controllers);
    m_views.reset();
    // With the group gone both view getters return null, so this call only frees the root.
    FreeTrees();
}

// Static because the constructor passes the result to the base class before any member of this
// frame exists. The table is built on the first call and lives until the program ends.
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
    // The group copies m_browser, and the editor factory takes the group, so browser, library
    // panes and editor must be made in this order, and all of them before CreatePanes.
    CreateLibraryPanes();
    CreateEditorPane();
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
        // The frame itself was created, so the result is still true; the flag and the posted exit
        // carry the failure, and the tree stays unfilled.
        m_loadFailed = true;
        SendToMainWindow(WM_FORCED_EXIT);
        return true;
    }
    // 8. The folder tree from the model; the root is listed first.
    m_views->root = m_root.get();
    if (libraryviews::CViewRptTree* tree = GetLibraryTreeView()) {
        // Fill has to come first, since ItemOf can find the root's item only once the tree has
        // one.
        tree->Fill(m_root.get());
        if (QTreeWidgetItem* rootItem = tree->ItemOf(m_root.get()))
            tree->Tree()->setCurrentItem(rootItem);
    }
    return true;
}

// Returns false in two cases: the store could not be prepared, or the user declined to go on with
// an empty library. In both cases m_root stays null.
bool CFrameRPT::LoadLibraryTree()
{
    // 2-3.
    if (!PrepareFrameStore(core::DbStore::Library))
        return false;
    // A repaired or new RPT.db names none of the files it lost: they come back as documents
    // before the tree is counted and loaded.
    library::RecoverRptDocumentFiles();
    // 4.
    library::RptRecountFolders();
    // 5.
    m_root = library::LoadRptFolderTree();
    // Recorded before the fallback below puts an empty root in place, after which a non-null
    // m_root no longer proves that the store was read.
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
        // This second attempt can still succeed; the flag then turns true and the file sync below
        // runs as after a normal load.
        m_fromStore = library::RptLoadRootFolder(m_root.get());
    }
    // 6. Only a tree from the store tells which document files are still wanted.
    if (m_fromStore)
        library::SyncRptDocumentFiles();
    // 7.
    m_root->SetTitle(LoadText(1203));
    return true;
}

// Takes the nodes away from the group, the tree and the list before the root that owns them is
// freed. Each step tests for null, so it can run before the views exist, after they are gone, or
// twice.
void CFrameRPT::FreeTrees()
{
    if (m_views)
        m_views->root = nullptr;
    if (libraryviews::CViewRptTree* tree = GetLibraryTreeView())
        if (tree->Tree())
            tree->Tree()->clear();
    if (libraryviews::CViewRptReport* list = GetDocumentListView()) {
        list->RemoveAllRows();
        list->SetListedFolder(nullptr);
        list->OnShowNodeItems(nullptr);
    }
    m_root.reset();
}

// Without a list the answer is browse mode, so the commands and layout handlers fall back on the
// browser pane while the list is not yet made or already deleted.
int CFrameRPT::GetDocumentMode() const
{
    libraryviews::CViewRptReport* list = GetDocumentListView();
    return list ? list->PaneState() : DOCUMENT_MODE_BROWSE;
}

// A mode set while there is no list is dropped, not remembered.
void CFrameRPT::SetDocumentMode(int mode)
{
    if (libraryviews::CViewRptReport* list = GetDocumentListView())
        list->SetPaneState(mode);
}

libraryviews::CViewRptTree* CFrameRPT::GetLibraryTreeView() const { return m_views ? m_views->tree.data() : nullptr; }

libraryviews::CViewRptReport* CFrameRPT::GetDocumentListView() const
{
    return m_views ? m_views->list.data() : nullptr;
}

QWidget* CFrameRPT::AttachPaneContent(DockingPane* pane)
{
    // Each pane's view, once it exists.
    if (!pane)
        return nullptr;
    switch (pane->id()) {
    case P::PANE_BROWSER: return m_browser;
    case P::PANE_FAVORITES: return m_favoritesPanel;
    case P::PANE_DOCUMENT_LIST: return GetDocumentListView();
    case P::PANE_FOLDER_TREE: return GetLibraryTreeView();
    case P::PANE_EDITOR: return m_editor ? m_editor->PaneWidget() : nullptr;
    default: return nullptr;
    }
}

bool CFrameRPT::OnFrameCommand(int id)
{
    if (id != ID_VIEW_WEB_BROWSER)
        return BrowserModeFrame::OnFrameCommand(id);
    // While the browser or editor fills the frame the command counts as handled but toggles
    // nothing.
    if (BrowserFillsFrame(*this, Panes()))
        return true;
    if (GetDocumentMode() == DOCUMENT_MODE_BROWSE)
        ToggleBrowserPane(*this, Panes(), P::PANE_BROWSER, m_favoritesFlag);
    else if (GetDocumentMode() == DOCUMENT_MODE_EDIT)
        TogglePane(*this, P::PANE_EDITOR);
    return true;
}

bool CFrameRPT::UpdateFrameCommand(int id, CommandState& state) const
{
    if (id != ID_VIEW_WEB_BROWSER)
        return BrowserModeFrame::UpdateFrameCommand(id, state);
    // Must choose the pane by the same modes as OnFrameCommand, or the command would show the
    // state of one pane and toggle another. A mode that is neither 1 nor 2 gets a fixed state that
    // depends on no pane.
    if (GetDocumentMode() == DOCUMENT_MODE_EDIT)
        state = PaneToggleState(*this, P::PANE_EDITOR);
    else if (GetDocumentMode() == DOCUMENT_MODE_BROWSE)
        state = PaneToggleState(*this, P::PANE_BROWSER);
    else
        state = CommandState{true, false, true};
    return true;
}

void CFrameRPT::OnFullWindowLeft()
{
    // The pane of the document mode in front again.
    if (GetDocumentMode() == DOCUMENT_MODE_BROWSE)
        GetLayoutManager()->OnPaneCommand(P::ACTION_BROWSE, 0);
    else if (GetDocumentMode() == DOCUMENT_MODE_EDIT)
        GetLayoutManager()->OnPaneCommand(P::ACTION_EDIT, 0);
}

void CFrameRPT::OnLayoutReset()
{
    if (GetDocumentMode() == DOCUMENT_MODE_BROWSE) {
        GetLayoutManager()->OnPaneCommand(P::ACTION_BROWSE, 0);
        // Only browse mode clears the favourites flag. Any other mode takes the edit branch and
        // leaves the flag as it was.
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

void CFrameRPT::ReloadCaptions()
{
    BrowserModeFrame::ReloadCaptions();
    if (m_editor)
        m_editor->ReloadCaptions();
}

// Browser and editor share text 2521, so both tabs bear the same title. The favourites pane gets
// no title from here.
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
    // The list is looked up at each call instead of captured, because CreateLibraryPanes makes it
    // only after this method has run.
    links.filterKeywords = [this]() -> QString {
        libraryviews::CViewRptReport* list = GetDocumentListView();
        return list && list->FilterBox() ? list->FilterBox()->currentText() : QString();
    };
    browser->SetLinks(std::move(links));
    m_controllers.frameKind = newsviews::FRAME_LIBRARY;
    newsviews::ControllerListLinks listLinks;
    listLinks.setViewMode = [this](int mode) {
        if (libraryviews::CViewRptReport* list = GetDocumentListView())
            list->SetViewMode(mode);
    };
    listLinks.listState = [this] { return GetDocumentMode(); };
    listLinks.openDocumentFile = [this](const news::RSSNews& item) {
        if (libraryviews::CViewRptReport* list = GetDocumentListView())
            list->OnOpenExternal(item);
    };
    // The controllers live in the frame and the browser gets only their address, so the destructor
    // has to release them explicitly.
    newsviews::CreateBrowserControllers(m_controllers, listLinks, browser);
    browser->SetControllers(&m_controllers);
    m_browser = browser;
    // Favourites panel and the event page's once-per-run flag.
    m_favoritesPanel = CreateFavoritesPanel(*this, browser, P::PANE_FAVORITES, core::settings().general.RPTFavorite);
    // The browser gets the flag's address, so the count of showings belongs to this frame and not
    // to the browser view.
    browser->SetEventPageOnceFlag(&m_eventPageShown);
}

void CFrameRPT::CreateLibraryPanes()
{
    // The group is filled before the tree and the list are built, since both constructors take a
    // reference to it.
    m_views = std::make_unique<libraryviews::CLibraryViews>();
    m_views->frame = this;
    m_views->browser = m_browser;
    m_views->browserGuard = m_browser.data();
    m_views->controllers = &m_controllers;
    m_views->paneCommand = [this](int command) { GetLayoutManager()->OnPaneCommand(command, 0); };
    m_views->favoritesOpen = [this] { return bool(m_favoritesFlag); };
    m_views->toggleFullWindow = [this] { RunFullWindowCommand(); };
    // The final true marks the path as a local file; the news frame passes the same argument by
    // the name localFile.
    m_views->forwardDocument = [](const QString& path, const QString& title, const QString& fileType) {
        ForwardPageByEmail(path, title, fileType, true);
    };
    auto* tree = new libraryviews::CViewRptTree(*m_views, this);
    CreatePaneView(tree, this);
    m_views->tree = tree;
    auto* list = new libraryviews::CViewRptReport(*m_views, this);
    CreatePaneView(list, this);
    m_views->list = list;
}

// Pane 148: the HTML editor (made by the installed factory; none: Edit does nothing).
void CFrameRPT::CreateEditorPane()
{
    // With no factory m_editor stays null, the group's editor pointer is null too, and
    // AttachPaneContent gives the editor pane no content.
    const auto& factory = libraryviews::GetLibraryEditorFactory();
    if (factory && m_views)
        m_editor = factory(*m_views, this);
    if (m_views)
        m_views->editor = m_editor.get();
}

} // namespace shell
