/*
 * Builds and runs the news workspace: channel tree, watch tree, news list and browser with its
 * status bar, over one news root and one watch root. OnCreate makes the views and wires them
 * together, lets the layout manager place them, and then loads the watch store and the news store;
 * if either can't be used, it asks the main window to exit. The views reach one another through
 * small callbacks that hold guarded pointers, so a call after a view is gone does nothing or
 * returns a default. The frame owns both roots, and FreeTrees detaches the tree views before it
 * releases them. The purge, monitoring and data commands need both roots.
 */
#include "shell/frames/frame_rss.h"

#include "newsviews/rss_tree_state.h"
#include "shell/frames/favorites_pane.h"
#include "newsviews/view_history.h"

#include "core/db_files.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "library/views/dialog_bm03.h"
#include "news/news_startup.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "ui/command_bar_combo_boxes.h"
#include "newsviews/web_status_bar.h"
#include "newsviews/dialog_clear_news.h"
#include "newsviews/dialog_purge_properties.h"
#include "newsviews/purge_runner.h"
#include "newsviews/rss_info_dlg.h"
#include "ui/custom_pane_theme.h"
#include "watch/views/dialog_watch04.h"
#include "watch/views/view_watch_tree.h"
#include "shell/frames/docking_pane.h"
#include "shell/forward_by_email.h"
#include "shell/main_window_messages.h"
#include "shell/frames/rss_layout_manager.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "ui/shell_images.h"
#include "watch/rss_watch.h"

#include <QUrl>

namespace shell {

namespace {

using P = RssLayoutManager;

// Continue or End after a store that passed its check did not load.
bool askContinueEmpty(const QString& first, const QString& second)
{
    // The two texts are shown on separate lines of one message. Any answer other than OK counts as
    // End, not just the Cancel button.
    return core::dialogHost().showBox(2, LoadText(6001), QStringLiteral("%1\n%2").arg(first, second),
                                      {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3004)},
                                       core::DialogButton{core::IDC_BASICDIALOG_CANCEL, LoadText(3007)}}) ==
           core::IDC_BASICDIALOG_OK;
}

// Holds only commands that map straight to a pane or toolbar. The news store's commands open
// dialogs instead and are handled in OnFrameCommand.
const FrameCommandTable& commands()
{
    // Toolbars 140, 142, 214, 217 and 144.
    static const FrameCommandTable table{
        {{ID_VIEW_CHANNEL_TREE, P::PANE_CHANNEL_TREE},
         {ID_VIEW_WATCH_TREE, P::PANE_WATCH_TREE},
         {ID_VIEW_NEWS_LIST, P::PANE_NEWS_LIST}},
        {ID_TOOLBAR_CHANNEL_SUBSCRIPTION, ID_TOOLBAR_CHANNEL_WATCH, ID_TOOLBAR_RSS_VIEW_MODE, ID_TOOLBAR_NEWS_FILTER,
         ID_TOOLBAR_RSS_BROWSER_TOOLS}};
    return table;
}

// The refresh's notices go to the button by its handle: a refresh that outlives the button
// posts into nothing.
class NoticeByHandle : public newsviews::RefreshNoticeSink {
public:
    // Keeps the handle alone and no pointer to the button, so no notice here has to touch a button
    // object that may be gone.
    explicit NoticeByHandle(platform::ReceiverHandle button) : m_button(std::move(button)) {}
    void PostNewsUpdated(const QString& channelTitle, int count) override
    {
        newsviews::CRssRefreshButton::PostNewsUpdated(m_button, channelTitle, count);
    }
    void PostNewsSummary(const QList<ChannelGrowth>& channels) override
    {
        newsviews::CRssRefreshButton::PostNewsSummary(m_button, channels);
    }

private:
    platform::ReceiverHandle m_button;
};

} // namespace

CFrameRSS::CFrameRSS(QWidget* parent)
    : BrowserModeFrame(parent, Panes(), commands(), core::settings().general.RSSWebViewMax)
{
    SetLayoutManager(std::make_unique<RssLayoutManager>(GetDockingPaneManager()));
    m_rowsSetting = &core::settings().general.RSSMRows;
    m_favoritesFlag = int(core::settings().general.RSSFavorite) != 0;
}

// The tree views are not deleted here as in the library frame, so FreeTrees must take the nodes
// away from them before the roots go.
CFrameRSS::~CFrameRSS()
{
    // The count is taken first, while the pane manager still holds its panes.
    core::settings().interface_.RRCounter = GetDockingPaneManager()->paneCount();
    newsviews::DestroyBrowserControllers(m_controllers);
    FreeTrees();
}

const FullWindowPanes& CFrameRSS::Panes()
{
    static const FullWindowPanes panes{{P::PANE_BROWSER}, P::PANE_FAVORITES, {P::PANE_BROWSER}};
    return panes;
}

bool CFrameRSS::OnCreate()
{
    // 1-2. The panes fill the frame, painted in the frame's own look.
    if (!BrowserModeFrame::OnCreate())
        return false;
    GetDockingPaneManager()->setTheme(std::make_unique<CCustomPaneTheme>());
    // 3-5. The pane views first, so the panes find them when they show: the channel tree, the
    // news list and the browser pane's status bar.
    m_newsTreeView = new newsviews::CViewRssTree(this);
    CreatePaneView(m_newsTreeView, this);
    m_watchTreeView = new watchviews::CViewWatchTree(this);
    CreatePaneView(m_watchTreeView, this);
    // Needs the channel tree made above: it connects the tree to the list and to the notice button
    // without testing for null.
    CreateListAndStatusBar();
    GetLayoutManager()->CreatePanes();
    GetLayoutFilePath(GetLayoutManager()->GetCurrentPaneMode());
    // 6. (The other pane views of steps 4, 5 and 7 join once they exist.)
    m_browserFullWindow = int(core::settings().general.RSSWebViewMax) == 1;
    if (m_browser)
        m_browser->SetMaximised(m_browserFullWindow);
    // 8.
    GetLayoutManager()->OnPaneCommand(P::ACTION_FAVORITES_STATE, m_favoritesFlag ? 1 : 0);
    // 9.
    GetDockingPaneManager()->setPaneIcons({P::PANE_NEWS_LIST, P::PANE_CHANNEL_TREE, P::PANE_WATCH_TREE, P::PANE_BROWSER},
                                          LoadImageResource(IDB_PANE_ICONS_NEWS), QColor(255, 0, 255));
    ReloadCaptions();
    // 10. A store that can't be used ends the program in order; the frame itself exists.
    if (!LoadWatchTree() || !LoadNewsTree()) {
        // Reached when either load fails. The watch store goes first, and its failure skips the
        // news store, so m_newsRoot then stays null and one exit request covers both cases.
        m_loadFailed = true;
        SendToMainWindow(WM_FORCED_EXIT);
    }
    return true;
}

// Loads the watch root, or puts an empty one in its place if the user agrees, then connects it to
// the watch pane. It runs before LoadNewsTree and after the views exist, because the pane's links
// come from the news list.
bool CFrameRSS::LoadWatchTree()
{
    // 2-3.
    if (!PrepareFrameStore(core::DbStore::Watch))
        return false;
    // 4.
    m_watchRoot = watch::RSSWatch::Create();
    m_watchFromStore = m_watchRoot != nullptr;
    if (!m_watchRoot) {
        // No backup is restored here: the question says what does happen.
        if (!askContinueEmpty(LoadText(6303), LoadText(30611)))
            return false;
        m_watchRoot = std::make_unique<watch::RSSWatch>();
        // The empty root is made here by hand, so it also has to be registered here for code that
        // asks for the program's watch root.
        watch::SetWatchRoot(m_watchRoot.get());
    }
    // 5.
    m_watchRoot->SetTitle(LoadText(1201));
    // The watch pane shows the root and its watches, relabelled by every refresh.
    if (m_watchTreeView) {
        m_watchTreeView->SetModel(m_watchRoot.get(), m_newsList);
        m_watchTreeView->UpdateTexts();
        if (m_newsList)
            m_watchTreeView->FillListLinks(m_newsList->GetLinks());
        if (m_newsTreeView) {
            // The sink is kept by the channel tree and may be called after the watch pane is gone,
            // so it captures a guarded pointer and tests it on each call.
            QPointer<watchviews::CViewWatchTree> pane(m_watchTreeView);
            m_newsTreeView->SetWatchCountsSink([pane] {
                if (pane)
                    pane->UpdateWatchCounts();
            });
        }
    }
    AdvanceSplash(350);
    return true;
}

// Loads the news root or, with the user's consent, starts an empty one, then hands it to the
// channel tree. On false m_newsRoot stays null and OnCreate sends the exit request.
bool CFrameRSS::LoadNewsTree()
{
    // 2-3.
    if (!PrepareFrameStore(core::DbStore::News))
        return false;
    // 4. The caller asks for the forced exit once.
    if (!core::CheckPodcastDataAtStartup())
        return false;
    // 5.
    m_newsRoot = news::RSSFolders::Create();
    // Decides below whether orphaned files are cleaned up. An empty root accepted after a failed
    // load names no files, so a clean-up based on it would take every stored file for an orphan.
    m_newsFromStore = m_newsRoot != nullptr;
    if (m_newsRoot) {
        // The recount comes first so that SyncFolders works on a tree whose counts are already
        // renewed.
        m_newsRoot->RecountNews();
        news::RSSDB::SyncFolders(m_newsRoot.get());
    } else {
        // The failed load left the program-wide root pointing at the tree it discarded.
        news::SetNewsTreeRoot(nullptr);
        // No backup is restored here: the question says what does happen.
        if (!askContinueEmpty(LoadText(6309), LoadText(30611)))
            return false;
        m_newsRoot = std::make_unique<news::RSSFolders>(true);
        // A root not read from the store has no saved values, so its id and expanded state are set
        // by hand before it is registered program-wide.
        m_newsRoot->id = 1;
        m_newsRoot->expand = true;
        news::SetNewsTreeRoot(m_newsRoot.get());
    }
    // 6. Only a tree that came from the store names the files worth keeping.
    m_newsRoot->SetTitle(LoadText(1202));
    // Set for both kinds of root, loaded or empty, and before the channel files are read into the
    // tree.
    m_newsRoot->isRoot = true;
    m_newsRoot->LoadChannelXmlFiles();
    if (m_newsFromStore)
        news::CleanOrphanNewsFiles(m_newsRoot.get());
    // 7. The channel tree shows the tree, its root selected.
    if (m_newsTreeView) {
        // The order matters: the view must have its nodes before ItemOf can find the root's item,
        // and the saved state is restored last, on a filled tree.
        m_newsTreeView->SetNewsRoot(m_newsRoot.get());
        m_newsTreeView->ShowSelectedNode(m_newsTreeView->ItemOf(m_newsRoot.get()));
        newsviews::RestoreNewsTreeState(m_newsTreeView, m_newsList);
    }
    AdvanceSplash(1000);
    return true;
}

// The views let go of the nodes first, then the program-wide pointer, then the roots themselves
// are freed. Null tests make a second call harmless, such as the destructor's after an earlier
// one. Afterwards UpdateFrameCommand finds no roots and disables the store's commands.
void CFrameRSS::FreeTrees()
{
    if (m_watchTreeView)
        m_watchTreeView->SetModel(nullptr, nullptr);
    if (m_newsTreeView)
        m_newsTreeView->SetNewsRoot(nullptr);
    // The program-wide root is cleared only if it is this frame's tree; a root registered by other
    // code stays.
    if (m_newsRoot && news::NewsTreeRoot() == m_newsRoot.get())
        news::SetNewsTreeRoot(nullptr);
    m_newsRoot.reset();
    m_watchRoot.reset();
}

QWidget* CFrameRSS::AttachPaneContent(DockingPane* pane)
{
    // The watch tree, the browser view and the favourites panel fill their panes once they exist.
    if (!pane)
        return nullptr;
    switch (pane->id()) {
    case P::PANE_CHANNEL_TREE: return m_newsTreeView;
    case P::PANE_WATCH_TREE: return m_watchTreeView;
    case P::PANE_NEWS_LIST: return m_newsList;
    // The same object as m_browser; CreateListAndStatusBar sets both.
    case P::PANE_BROWSER: return m_browserPane;
    case P::PANE_FAVORITES: return m_favoritesPanel;
    default: return nullptr;
    }
}

// Asks the status bar on each call because the bar may replace its button when it places its
// buttons again. Callers should not keep the result.
newsviews::CRssRefreshButton* CFrameRSS::GetRefreshButton() const
{
    return m_statusBar ? m_statusBar->RefreshButton() : nullptr;
}

// Makes the list first and the browser second, then joins them with callbacks in both directions,
// and last connects the channel tree, the refresh notices and the main window's hooks.
void CFrameRSS::CreateListAndStatusBar()
{
    auto* list = new newsviews::CViewRssReport(this);
    CreatePaneView(list, this);
    list->SetControllers(&m_controllers);
    m_newsList = list;

    // The browser pane: the item view with its status bar, and the item controllers.
    auto* browser = new newsviews::CViewWebBrowser(newsviews::FRAME_NEWS, this);
    BindBrowserFlags(browser);
    CreatePaneView(browser, this);
    // The browser's callbacks capture this guarded pointer; it turns null when the list is
    // destroyed. They then report view mode 1, change state 0 and an empty filter, and the setters
    // do nothing.
    QPointer<newsviews::CViewRssReport> listRef(list);
    newsviews::CViewWebBrowser::Links links;
    links.viewMode = [listRef] { return listRef ? listRef->GetViewMode() : 1; };
    links.setViewMode = [listRef](int mode) {
        if (listRef)
            listRef->SetViewMode(mode);
    };
    links.filterKeywords = [listRef] {
        return listRef && listRef->GetFilterBox() ? listRef->GetFilterBox()->currentText() : QString();
    };
    links.markSelectedRead = [listRef] {
        if (listRef)
            listRef->MarkSelectedRead();
    };
    links.toggleFullWindow = [this] { RunFullWindowCommand(); };
    links.modeChangeState = [listRef] { return listRef ? listRef->GetModeChangeState() : 0; };
    links.setModeChangeState = [listRef](int state) {
        if (listRef)
            listRef->SetModeChangeState(state);
    };
    // Save to My Clipped Documents: the page shown, or in the text and description modes the
    // item view's own page.
    QPointer<newsviews::CViewWebBrowser> savePane(browser);
    links.saveToLibrary = [this, listRef, savePane] {
        newsviews::CWebView* view = savePane ? savePane->GetWebView() : nullptr;
        if (!view)
            return;
        const int mode = listRef ? listRef->GetViewMode() : 1;
        const bool itemPage = mode == 2 || mode == 3;
        // In modes 2 and 3 the item view's own text is the link if it has one. For example, mode 3
        // with a text saves that text, while mode 3 with an empty text, or mode 1, saves the
        // address of the page shown.
        const QString link = itemPage && !view->WindowText().isEmpty() ? view->WindowText() : view->LocationUrl();
        // The save may call back after this function has returned, so the callback holds a guarded
        // pointer instead of the local one.
        QPointer<newsviews::CWebView> viewRef(view);
        libraryviews::SaveToLibrary(
            this, itemPage ? libraryviews::SaveBranch::NewsItemView : libraryviews::SaveBranch::NewsFullPage, link,
            newsviews::GetDocumentTitle(view), QString(), QString(), QString(), QString(), !itemPage,
            [viewRef](const QString& path, std::function<void(bool, const QString&)> done) {
                // The waiting save still gets its answer when the view has gone; without this call
                // it would never learn that the images can't be cached.
                if (!viewRef) {
                    done(false, QString());
                    return;
                }
                // A null string means failure. An empty string that is not null still counts as
                // success.
                viewRef->CacheItemImages(path, [done](const QString& html) { done(!html.isNull(), html); });
            });
    };
    browser->SetLinks(std::move(links));
    m_controllers.frameKind = 0;
    newsviews::ControllerListLinks listLinks;
    listLinks.setViewMode = [listRef](int mode) {
        if (listRef)
            listRef->SetViewMode(mode);
    };
    newsviews::CreateBrowserControllers(m_controllers, listLinks, browser);
    browser->SetControllers(&m_controllers);
    // The list's callbacks may be called when the browser is gone, so they hold it through this
    // guard, as the browser's callbacks hold the list.
    QPointer<newsviews::CViewWebBrowser> browserRef(browser);
    newsviews::CViewRssReport::Links reportLinks;
    reportLinks.blankBrowser = [browserRef] {
        // A view whose control is still to come is blank already.
        if (browserRef && browserRef->GetWebView() && browserRef->GetWebView()->HasBrowser())
            browserRef->GetWebView()->Browser()->navigate(QUrl(QStringLiteral("about:blank")));
    };
    reportLinks.clearItemView = [browserRef] {
        if (browserRef && browserRef->GetWebView()) {
            // Once the text is empty, a save in mode 2 or 3 falls back on the page address.
            browserRef->GetWebView()->SetWindowText(QString());
            browserRef->GetWebView()->paneNavigation = false;
        }
    };
    // The root's start page (tree and watch pane): the event page.
    reportLinks.showStartPage = [browserRef](news::RSSCommon* node) {
        if (browserRef)
            browserRef->ShowEventPage(node);
    };
    reportLinks.showSharePage = [browserRef](const QString& query) {
        if (browserRef)
            browserRef->ShowSharePage(query);
    };
    // The list's "Save to My Clipped Documents": the selected item as a full page.
    reportLinks.saveToLibrary = [this](const news::RSSNews& item, const QString& source) {
        // Unlike the browser pane's save, this ignores the view mode and needs no web view: the
        // link and texts come from the item itself.
        libraryviews::SaveToLibrary(this, libraryviews::SaveBranch::NewsFullPage, item.link, item.title,
                                    item.Description(), source, item.Author(), item.Subject(), true);
    };
    reportLinks.forwardByEmail = [](const QString& pathOrUrl, const QString& title, const QString& extension,
                                    bool localFile) { ForwardPageByEmail(pathOrUrl, title, extension, localFile); };
    list->SetLinks(std::move(reportLinks));
    m_favoritesPanel = CreateFavoritesPanel(*this, browser, P::PANE_FAVORITES, core::settings().general.RSSFavorite);
    auto* bar = browser->GetStatusBar();
    m_browser = browser;
    m_browserPane = browser;
    m_statusBar = bar;

    // The tree and the refresh reach the list and the notice button through their interfaces;
    // refresh threads may outlive the button, so they post through its handle.
    m_newsTreeView->SetListSink(list);
    // Tree and list now know each other, so both must exist before this point.
    list->SetTreeLink(m_newsTreeView);
    // The status bar must already have its refresh button, as the handle is taken from it
    // directly. The sink is shared, so a refresh still running can keep using its own after the
    // tree gets a new one.
    m_newsTreeView->SetNoticeSink(std::make_shared<NoticeByHandle>(bar->RefreshButton()->handle()));

    // Without a main window the hooks stay unset and the rest of the frame works as usual. The
    // hooks belong to the main window and may be called after the bar is gone, hence the guarded
    // pointers.
    if (CMainFrame* main = CMainFrame::Instance()) {
        QPointer<newsviews::CWebStatusBar> target(bar);
        main->hooks().closeRefreshNotice = [target] {
            if (target && target->RefreshButton())
                target->RefreshButton()->OnMessage(platform::Message{newsviews::WM_NOTICE_CLOSE, 0, 0, {}});
        };
        main->hooks().placeStatusBarButtons = [target, tree = QPointer<newsviews::CViewRssTree>(m_newsTreeView)] {
            if (!target)
                return;
            // Kept only to compare addresses and never dereferenced, since placing the buttons may
            // have destroyed the old one.
            newsviews::CRssRefreshButton* before = target->RefreshButton();
            target->OnMessage(platform::Message{newsviews::WM_STATUSBAR_PLACE_DETECT_BUTTON, 0, 0, {}});
            target->OnMessage(platform::Message{newsviews::WM_STATUSBAR_PLACE_REFRESH_BUTTON, 0, 0, {}});
            // A notice button made anew (after a new skin) is where the refresh notices go now.
            if (tree && target->RefreshButton() && target->RefreshButton() != before)
                tree->SetNoticeSink(std::make_shared<NoticeByHandle>(target->RefreshButton()->handle()));
        };
    }
}

// Each root and view is tested on its own, because a language change can come when a store was not
// loaded or after FreeTrees.
void CFrameRSS::ReloadRootTitles()
{
    if (m_newsRoot)
        m_newsRoot->SetTitle(LoadText(1202));
    if (m_newsTreeView)
        m_newsTreeView->LoadToolbarCaptions();
    if (m_watchRoot)
        m_watchRoot->SetTitle(LoadText(1201));
    if (m_watchTreeView)
        m_watchTreeView->UpdateTexts();
}

// ---- the news store's commands ----

bool CFrameRSS::IsNewsStoreCommand(int id)
{
    // Must name the same commands as the cases in OnFrameCommand. One missing here would be run by
    // this frame while the base class decides whether it is enabled.
    switch (id) {
    case ID_EDIT_MONITORED_CHANNELS:
    case ID_PURGE_DATA:
    case ID_PURGE_RSS_NEWS:
    case ID_PURGE_WATCH_NEWS:
    case ID_DATA_NEWS:
        return true;
    default:
        return false;
    }
}

// Built afresh for each dialog so that it carries the current roots. The pointers are borrowed:
// the context must not be used after FreeTrees. Without a main window purgePodcasts keeps its
// default.
newsviews::PurgeContext CFrameRSS::MakePurgeContext()
{
    newsviews::PurgeContext context;
    context.newsTree = m_newsTreeView;
    context.newsRoot = m_newsRoot.get();
    context.watchPane = m_watchTreeView;
    context.watchRoot = m_watchRoot.get();
    if (CMainFrame* main = CMainFrame::Instance())
        context.purgePodcasts = main->hooks().purgePodcasts;
    return context;
}

bool CFrameRSS::OnFrameCommand(int id)
{
    switch (id) {
    case ID_EDIT_MONITORED_CHANNELS:
        if (m_watchTreeView)
            m_watchTreeView->OnEditWatches();
        return true;
    case ID_PURGE_DATA: {
        // The dialogs live on the stack and DoModal returns only when they close, so the context
        // they were given is used only within this call.
        newsviews::CDialogPurgeProperties sheet(this);
        sheet.SetContext(MakePurgeContext());
        sheet.DoModal();
        return true;
    }
    case ID_PURGE_RSS_NEWS: {
        newsviews::CDialogRss11 dialog(this);
        dialog.SetContext(MakePurgeContext());
        dialog.DoModal();
        return true;
    }
    case ID_PURGE_WATCH_NEWS: {
        newsviews::CDialogRss12 dialog(this);
        dialog.SetContext(MakePurgeContext());
        dialog.DoModal();
        return true;
    }
    case ID_DATA_NEWS: {
        newsviews::CrssInfoDlg dialog(this);
        dialog.DoModal();
        return true;
    }
    default:
        return BrowserModeFrame::OnFrameCommand(id);
    }
}

bool CFrameRSS::UpdateFrameCommand(int id, CommandState& state) const
{
    if (IsNewsStoreCommand(id)) {
        // Both roots are needed because the purge context passes on the two together. If only the
        // watch root loaded, these commands stay disabled.
        state.enabled = m_newsRoot != nullptr && m_watchRoot != nullptr;
        return true;
    }
    return BrowserModeFrame::UpdateFrameCommand(id, state);
}

// The favourites pane has no entry, so it gets no title from this list.
QList<std::pair<int, QString>> CFrameRSS::PaneTitles() const
{
    return {{P::PANE_CHANNEL_TREE, LoadText(1101)},
            {P::PANE_WATCH_TREE, LoadText(1102)},
            {P::PANE_NEWS_LIST, LoadText(2520)},
            {P::PANE_BROWSER, LoadText(2521)}};
}

} // namespace shell
