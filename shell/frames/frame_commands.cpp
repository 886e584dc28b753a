/*
 * Carries out the commands that frames with a browser pane share: opening and closing docking
 * panes, flipping toolbars, full window, layout resets and forwarding the shown page. A command id
 * is looked up in the frame's tables first and in a fixed switch after that, and the menu state is
 * answered in the same order. Free functions do the pane and toolbar work on the frame they are
 * given, while the frame class adds the setting and two flags. Once bound, those flags live in the
 * browser pane, with the frame's own copy as the fallback when the pane is destroyed.
 */
#include "shell/frames/frame_commands.h"

#include "addrlib/url_util.h"
#include "core/document_type.h"
#include "news/feed_channel.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/web/web_scheme.h"
#include "shell/forward_by_email.h"

#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "core/splash_host.h"
#include "platform/messages.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/layout_manager.h"
#include "shell/main_window_messages.h"

#include <QUrl>

namespace shell {

namespace {

// Layout action 103 of every frame's manager: show or close the favourites panel.
constexpr int kFavoritesStateAction = 103;

DockingPane* paneOf(const BaseFrame& frame, int paneId)
{
    return frame.GetDockingPaneManager()->findPane(paneId);
}

int openPaneCount(const BaseFrame& frame)
{
    int open = 0;
    for (const DockingPane* p : frame.GetDockingPaneManager()->panes())
        if (!p->isClosed())
            ++open;
    return open;
}

} // namespace

bool IsPaneOpen(const BaseFrame& frame, int paneId)
{
    // An id without a pane counts as not open, so its menu entry is merely unticked.
    const DockingPane* p = paneOf(frame, paneId);
    return p && !p->isClosed();
}

// Showing is unconditional, but closing needs a second open pane: with two open the call closes
// one, and a further call on the last one does nothing.
void TogglePane(BaseFrame& frame, int paneId)
{
    DockingPane* p = paneOf(frame, paneId);
    if (!p)
        return;
    if (p->isClosed()) {
        frame.GetDockingPaneManager()->showPane(p, true);
        return;
    }
    // As for the user's close: the frame never ends up without an open pane.
    if (openPaneCount(frame) <= 1)
        return;
    frame.GetDockingPaneManager()->closePane(p);
}

CommandState PaneToggleState(const BaseFrame& frame, int paneId)
{
    CommandState s;
    s.checkable = true;
    s.checked = IsPaneOpen(frame, paneId);
    return s;
}

void ToggleViewToolBar(CCommandBarsView* view, int toolBarId)
{
    if (!view || !view->GetCommandBars())
        return;
    // isHidden() looks at the bar's own state. isVisible() would also be false while a parent is
    // hidden, for example in a closed pane, and the flip would then go the wrong way.
    if (CommandBar* bar = view->GetCommandBars()->GetToolBar(toolBarId))
        bar->setVisible(bar->isHidden());
}

CommandState ViewToolBarState(CCommandBarsView* view, int toolBarId)
{
    CommandState s;
    s.checkable = true;
    CommandBar* bar = view && view->GetCommandBars() ? view->GetCommandBars()->GetToolBar(toolBarId) : nullptr;
    s.enabled = bar != nullptr;
    s.checked = bar && !bar->isHidden();
    return s;
}

// An open browser is required first, so when the test for one pane holds, that pane must be the
// browser. With two panes the second has to be the favourites panel: browser and favourites give
// true, browser and news list give false.
bool BrowserFillsFrame(const BaseFrame& frame, const FullWindowPanes& panes)
{
    bool browserOpen = false;
    for (int id : panes.browsers)
        browserOpen = browserOpen || IsPaneOpen(frame, id);
    if (!browserOpen)
        return false;
    if (frame.AnyPaneClosed(1))
        return true;
    return frame.AnyPaneClosed(2) && IsPaneOpen(frame, panes.favorites);
}

void ToggleBrowserPane(BaseFrame& frame, const FullWindowPanes& panes, int browserId, bool favoritesFlag)
{
    if (BrowserFillsFrame(frame, panes))
        return;
    DockingPaneManager* m = frame.GetDockingPaneManager();
    DockingPane* browser = paneOf(frame, browserId);
    if (!browser)
        return;
    if (browser->isClosed()) {
        // The browser is shown before the layout action runs, as the favourites panel takes its
        // place beside it.
        m->showPane(browser, true);
        if (LayoutManager* lm = frame.GetLayoutManager())
            lm->OnPaneCommand(kFavoritesStateAction, favoritesFlag ? 1 : 0);
        return;
    }
    // The test at the top let through only layouts in which some pane besides these two is open,
    // so closing both does not empty the frame. This relies on browserId being one of
    // panes.browsers.
    m->closePane(browser);
    m->closePane(paneOf(frame, panes.favorites));
}

// The setting, not the panes, decides the direction. With 0 the layout is saved, all but the kept
// panes are closed and the answer is 1; with 1 the saved layout is restored, afterRestore runs and
// the answer is 0. The setting itself is left for the caller to change.
int ToggleFullWindowLayout(BaseFrame& frame, const FullWindowPanes& panes, int setting,
                           const std::function<void()>& afterRestore)
{
    // 1. Nothing to enter when the browser already has the frame to itself.
    if (BrowserFillsFrame(frame, panes) && setting == 0)
        return setting;
    // 2.
    const bool favoritesOpen = IsPaneOpen(frame, panes.favorites);
    if (setting != 0) {
        // 3. Leaving full window.
        frame.RestoreFullWinLayout();
        if (afterRestore)
            afterRestore();
    } else {
        // 4. Entering it.
        frame.SaveFullWinLayout();
        frame.ClosePanes(panes.kept);
    }
    // 6. The favourites panel comes back beside the browser when it was open.
    if (LayoutManager* lm = frame.GetLayoutManager())
        lm->OnPaneCommand(kFavoritesStateAction, favoritesOpen ? 1 : 0);
    // 5. The flag the browser gets.
    return setting == 0 ? 1 : 0;
}

bool PrepareFrameStore(core::DbStore store)
{
    // The check, the question, the repair with its report, the read-only test: core's.
    return core::PrepareStoreAtStartup(store);
}

void AdvanceSplash(int progress)
{
    if (core::SplashHost* splash = core::splashHost()) {
        splash->SetProgress(progress);
        splash->RedrawProgress();
    }
}

std::intptr_t SendToMainWindow(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Looked up anew for each message, so no handle to a destroyed window is kept. A result of 0
    // can mean a missing window or a reply of 0.
    const platform::ReceiverHandle mainWindow = platform::findReceiver(QLatin1String(MainWindowReceiverName));
    if (!mainWindow)
        return 0;
    return mainWindow.send(id, wParam, lParam);
}

void BrowserPaneFlag::Bind(newsviews::CViewWebBrowser* pane)
{
    // Read before the pointers change: afterwards the conversion would answer with the new pane's
    // state, and the value kept so far would be lost. The assignment at the end then pushes it
    // into the pane. With a null pane it just stays here.
    const bool value = *this;
    m_pane = pane;
    m_guard = pane;
    *this = value;
}

BrowserPaneFlag::operator bool() const
{
    // m_pane is a raw pointer and may be used only while m_guard, which Qt clears when the pane is
    // destroyed, is still set. After that the last value assigned through this flag counts.
    if (m_guard && m_pane)
        return m_which == FullWindow ? m_pane->IsMaximised() : m_pane->GetFavoritesShown();
    return m_value;
}

BrowserPaneFlag& BrowserPaneFlag::operator=(bool on)
{
    // Stored even when a pane is bound, so that there is a value to fall back on once the pane is
    // gone.
    m_value = on;
    if (m_guard && m_pane) {
        if (m_which == FullWindow)
            m_pane->SetMaximised(on);
        else
            m_pane->SetFavoritesShown(on);
    }
    return *this;
}

void BrowserModeFrame::BindBrowserFlags(newsviews::CViewWebBrowser* pane)
{
    m_browserFullWindow.Bind(pane);
    m_favoritesFlag.Bind(pane);
    m_browserGuard = pane;
    m_browserPane = pane;
    if (!pane)
        return;
    // Both callbacks capture this frame, so the destructor has to replace them if the pane is
    // still alive.
    pane->SetForwardCurrentPage([this] { ForwardCurrentPage(); });
    pane->SetFavoritesPaneQuery([this] { return m_panes.favorites != 0 && IsPaneOpen(*this, m_panes.favorites); });
}

BrowserModeFrame::~BrowserModeFrame()
{
    // The base destroys the views after this part of the frame is gone: the browser pane keeps
    // the favourites panel's last state and no callback into this frame.
    if (auto* pane = m_browserGuard ? m_browserPane : nullptr) {
        // Taken now, while the docking panes still exist; the callback below holds only the
        // resulting bool.
        const bool open = m_panes.favorites != 0 && IsPaneOpen(*this, m_panes.favorites);
        pane->SetFavoritesPaneQuery([open] { return open; });
        pane->SetForwardCurrentPage({});
    }
}

void BrowserModeFrame::ForwardCurrentPage()
{
    newsviews::CWebView* view = m_browserGuard && m_browserPane ? m_browserPane->GetWebView() : nullptr;
    if (!view)
        return;
    const QUrl url = view->Browser()->url();
    const QString address = url.toString();
    // 1.
    if (address.isEmpty() || address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return;
    // Our own pages (item pages, stored copies, documents) go as the document shown.
    if (platform::web::isZemtuUrl(url)) {
        ForwardViewByEmail(view, true);
        return;
    }
    QString extension;
    // An extension without a known document type is treated as html, so outside the Search frame
    // such a page is sent as the view shows it rather than as a file.
    URLUtil_GetFileExtension(address, extension);
    extension = extension.toLower();
    if (core::GetDocumentType(extension) < 0)
        extension = QStringLiteral("html");
    // The Search frame chooses by the address alone; here the extension is only passed along with
    // the page.
    if (m_browserPane->FrameKind() == newsviews::FRAME_SEARCH) {
        // 2-3.
        if (address.startsWith(QLatin1String("file:")) || news::IsWebPageUrl(address))
            ForwardViewByEmail(view, false);
        else
            ForwardPageByEmail(address, QStringLiteral("forward"), extension, false);
        return;
    }
    // 2-5.
    const bool local = url.isLocalFile();
    // Other frames choose by the extension. If pdf is a known type, a local a.pdf goes out by its
    // file path with the local flag set, and one on a web server by its address with the flag off.
    if (extension != QLatin1String("html"))
        ForwardPageByEmail(local ? url.toLocalFile() : address, QStringLiteral("forward"), extension, local);
    else
        ForwardViewByEmail(view, local);
}

namespace {

// The toolbar a View -> Toolbar entry shows and hides, by the id its view gave it; 0 for a
// toolbar no view of this version has.
int toolBarOfCommand(int command)
{
    switch (command) {
    case ID_TOOLBAR_CHANNEL_SUBSCRIPTION: return 140; // channel tree
    case ID_TOOLBAR_CHANNEL_WATCH: return 142;        // watch tree
    case ID_TOOLBAR_RSS_VIEW_MODE: return 214;        // news list
    case ID_TOOLBAR_NEWS_FILTER: return 217;          // news list
    // The three commands share one bar id because each frame looks only among its own views.
    case ID_TOOLBAR_RSS_BROWSER_TOOLS:
    case ID_TOOLBAR_SCH_BROWSER_TOOLS:
    case ID_TOOLBAR_RPT_BROWSER_TOOLS: return newsviews::CViewWebBrowser::ID_TOOLBAR_BROWSER;
    case ID_TOOLBAR_SCRAPBOOK: return 297;        // library tree
    case ID_TOOLBAR_RPT_VIEW_MODE: return 221;    // document list
    case ID_TOOLBAR_DOCUMENT_FILTER: return 223;  // document list
    case ID_TOOLBAR_EDIT_TOOL: return 398;        // library editor
    // With 0 no view is found, so the toggle does nothing and the menu entry is disabled.
    // ID_TOOLBAR_SEARCH_TOOLS, for one, ends here.
    default: return 0;
    }
}

// The frame's view that holds the toolbar of a View -> Toolbar entry.
CCommandBarsView* viewWithToolBar(const QWidget& frame, int command)
{
    const int barId = toolBarOfCommand(command);
    if (barId == 0)
        return nullptr;
    // Searched on each call, as views may be made after the frame. The first view holding the id
    // wins, so toolbar ids must be unique within a frame.
    for (CCommandBarsView* view : frame.findChildren<CCommandBarsView*>()) {
        if (view->GetCommandBars() && view->GetCommandBars()->GetToolBar(barId))
            return view;
    }
    return nullptr;
}

} // namespace

BrowserModeFrame::BrowserModeFrame(QWidget* parent, const FullWindowPanes& panes,
                                   const FrameCommandTable& commands, core::SettingInt& fullWindowSetting)
    : ModeFrame(parent), m_panes(panes), m_commands(commands), m_fullWindowSetting(fullWindowSetting)
{
}

bool BrowserModeFrame::OnFrameCommand(int id)
{
    // The tables come before the switch, so an entry here overrides a fixed command with the same
    // id. True means the command was taken, even if it changed nothing.
    for (const FrameCommandTable::PaneToggle& t : m_commands.paneToggles) {
        if (t.command == id) {
            TogglePane(*this, t.pane);
            return true;
        }
    }
    // A toolbar whose view is not made yet: nothing to flip.
    if (m_commands.toolBars.contains(id)) {
        ToggleViewToolBar(viewWithToolBar(*this, id), toolBarOfCommand(id));
        return true;
    }
    switch (id) {
    case ID_VIEW_WEB_BROWSER:
        // Needs at least one entry in browsers; the first is the browser, and an editor listed
        // after it is not touched.
        ToggleBrowserPane(*this, m_panes, m_panes.browsers.front(), m_favoritesFlag);
        return true;
    case ID_ACCEL_FULL_WINDOW:
    case ID_TOGGLE_FULL_WINDOW:
        RunFullWindowCommand();
        return true;
    case ID_ADDRESS_COPY:
    case ID_ADDRESS_PASTE:
        return true; // the browser's address box
    default:
        return false;
    }
}

bool BrowserModeFrame::UpdateFrameCommand(int id, CommandState& state) const
{
    // Keep this order the same as in OnFrameCommand, or an entry could show the state of one
    // command and run another.
    for (const FrameCommandTable::PaneToggle& t : m_commands.paneToggles) {
        if (t.command == id) {
            state = PaneToggleState(*this, t.pane);
            return true;
        }
    }
    if (m_commands.toolBars.contains(id)) {
        state = ViewToolBarState(viewWithToolBar(*this, id), toolBarOfCommand(id));
        return true;
    }
    switch (id) {
    case ID_VIEW_WEB_BROWSER:
        state = PaneToggleState(*this, m_panes.browsers.front());
        return true;
    case ID_ADDRESS_COPY:
    case ID_ADDRESS_PASTE:
        state = CommandState{false, false, false};
        return true;
    default:
        return false;
    }
}

// The toggle must run first because it reads the setting as the old state. Starting from 0 it
// enters full window, and only then do the setting become 1 and the flag true.
void BrowserModeFrame::RunFullWindowCommand()
{
    ToggleFullWindow();
    const int now = int(m_fullWindowSetting) == 0 ? 1 : 0;
    m_fullWindowSetting = now;
    m_browserFullWindow = now != 0;
}

void BrowserModeFrame::ToggleFullWindow()
{
    // Leaves the setting as it was; RunFullWindowCommand flips it afterwards.
    m_browserFullWindow =
        ToggleFullWindowLayout(*this, m_panes, int(m_fullWindowSetting), [this] { OnFullWindowLeft(); }) != 0;
}

// Full window is left before the preset loads, since leaving it restores the saved layout and
// would otherwise replace the preset. The pane mode for the rows setting is read after loading,
// when it is the new one.
void BrowserModeFrame::ResetLayout(int paneMode)
{
    // 1-2.
    BeginLayoutReset();
    // 3-5.
    LoadPresetLayout(paneMode);
    // 6.
    if (m_rowsSetting)
        *m_rowsSetting = GetLayoutManager()->GetCurrentPaneMode() != 0 ? 1 : 0;
    // 7.
    ReloadCaptions();
    // 8. (The views relay and redraw their bars once they exist.)
    OnLayoutReset();
}

void BrowserModeFrame::ReloadCaptions()
{
    ReloadRootTitles();
    DockingPaneManager* m = GetDockingPaneManager();
    // Titles for ids that have no pane in this frame are skipped.
    for (const auto& [id, title] : PaneTitles())
        if (DockingPane* p = m->findPane(id))
            p->setTitle(title);
}

// The browser's flag decides whether to leave full window, but RunFullWindowCommand takes its
// direction from the setting. The two must agree: flag on with setting 1 leaves, while setting 0
// would enter.
void BrowserModeFrame::BeginLayoutReset()
{
    // 1.
    SendToMainWindow(WM_RECALC_COMMAND_BARS);
    // 2.
    if (m_browserFullWindow)
        RunFullWindowCommand();
}

} // namespace shell
