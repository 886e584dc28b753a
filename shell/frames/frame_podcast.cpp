/*
 * Builds the podcast workspace: makes the tree, episode list, browser, playlist and player views,
 * docks them, and links them through callbacks and messages so that they need not know the frame.
 * OnCreate fixes the order: views first, then panes, then links, then the tree's data, and last
 * the downloads and the update timer. From then on the tree manager reports back through Panes,
 * which queues most of its calls to the UI thread. The views' callbacks end in the browser page,
 * the player's layout or a message to another pane. Automatic updates run as a cycle of a
 * single-shot timer, an update, and a half-second watch that arms the timer again once no job is
 * left.
 */
#include "shell/frames/frame_podcast.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "newsviews/podcast_page.h"
#include "podcastviews/playlist_report.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/desktop.h"
#include "podcast/download/dmanager_thread.h"
#include "podcastviews/player_link.h"
#include "podcastviews/player_messages.h"
#include "podcastviews/podcast_player_panel.h"
#include "podcastviews/view_media_play.h"
#include "podcastviews/view_simple_playlist.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "shell/frames/docking_pane.h"
#include "shell/frames/frame_commands.h"
#include "newsviews/rss_refresh_button.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/podcast_layout_manager.h"
#include "shell/main_frame.h"
#include "shell/podcast_services.h"
#include "ui/child_view.h"
#include "ui/command_bars.h"
#include "ui/custom_pane_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace shell {

using P = PodcastLayoutManager;

namespace {

// The program's player view while the podcast services live.
podcastviews::CViewMediaPlay* playerView()
{
    // Null when no services live, so callers test the result at each use instead of keeping the
    // pointer.
    PodcastServices* services = PodcastServices::Current();
    return services ? services->playerView() : nullptr;
}

} // namespace

// What the tree manager tells the frame's panes, from any thread.
struct CFramePodcast::Panes : podcast::PodcastPanes {
    // Cleared by the frame's destructor; the struct itself is shared with the tree manager and may
    // outlive the frame.
    QPointer<CFramePodcast> frame;
    void later(std::function<void(CFramePodcast&)> call)
    {
        // The queued call takes its own copy of the pointer, not this struct. The test for null
        // runs when the call does, on the application's thread, so a call that arrives after the
        // frame has gone is dropped.
        QPointer<CFramePodcast> f = frame;
        QMetaObject::invokeMethod(
            qApp, [f, call = std::move(call)] {
                if (f)
                    call(*f);
            },
            Qt::QueuedConnection);
    }
    void ReportQueryTimer(bool on) override
    {
        later([on](CFramePodcast& f) {
            if (f.m_report)
                f.m_report->OnQueryTimer(on);
        });
    }
    void FrameUpdateStarted() override
    {
        later([](CFramePodcast& f) { f.OnUpdateStarted(); });
    }
    void StartDownloadManager() override
    {
        // Queued like the others, and the services are looked up only when the call runs, since
        // they may have ended by then.
        later([](CFramePodcast&) {
            if (PodcastServices* s = PodcastServices::Current())
                s->StartDownloads();
        });
    }
    void StopDownloadManager() override
    {
        // Unlike the start, this runs at once in the caller's thread, so the stop has been passed
        // on before the caller goes further.
        if (PodcastServices* s = PodcastServices::Current())
            s->StopDownloads();
    }
    // The playlist pane is told on the UI thread, and the tree's worker waits for it: the
    // entries and the player's list are gone before the episodes and their files go.
    platform::ReceiverHandle playlistPane;
    void PlaylistSourceChanged(const std::vector<int>& itemIds) override
    {
        // The ids are copied into a shared vector that belongs to the message, so it does not
        // depend on the caller's list.
        playlistPane.send(podcastviews::WM_PLAYLIST_SOURCE_CHANGED, 0, 0, std::make_shared<std::vector<int>>(itemIds));
    }
    void PlaylistBackgroundPaused() override { playlistPane.send(podcastviews::WM_PLAYLIST_BACKGROUND_PAUSED); }
    void PlaylistBackgroundResumed() override { playlistPane.send(podcastviews::WM_PLAYLIST_BACKGROUND_RESUMED); }
};

CFramePodcast::CFramePodcast(QWidget* parent) : ModeFrame(parent)
{
    // Must be set before OnCreate, which asks the layout manager to make the panes.
    SetLayoutManager(std::make_unique<PodcastLayoutManager>(GetDockingPaneManager()));
}

CFramePodcast::~CFramePodcast()
{
    // The tree manager shares m_panes, so calls it makes from here on are queued with a null frame
    // and do nothing.
    if (m_panes)
        m_panes->frame = nullptr;
    // The player view is the program's and may have gone before this frame; a frame that was
    // never made asked for none, and its going makes none.
    PodcastServices* services = PodcastServices::Current();
    // PlayersMade is asked first because asking for the view could make the players. The empty
    // peers drop the links that OnCreate set, whose handle and panel belong to views deleted
    // below.
    if (podcastviews::CViewMediaPlay* player = services && services->PlayersMade() ? services->playerView() : nullptr)
        player->SetPeers({});
    // The report and the playlists go before the tree pane, whose manager may still tell them
    // things.
    delete m_report.data();
    delete m_playerPanel.data();
    delete m_playlist.data();
    delete m_tree.data();
}

// Null before CreateViews has made the tree view and after that view has gone, so the timers and
// the reconnect test for it.
podcast::PodManagerPtr CFramePodcast::GetTreeManager() const
{
    return m_tree ? m_tree->GetTreeManager() : nullptr;
}

// Only a failure of the base class stops the creation. The steps after it depend on their order:
// each uses the views, panes or links made before it.
bool CFramePodcast::OnCreate()
{
    // 1.
    if (!ModeFrame::OnCreate())
        return false;
    // 2. The client view lies under the panes.
    m_clientView = new CChildView(this);
    m_clientView->setObjectName(QStringLiteral("ClientView"));
    // An empty rectangle, so the view takes no room; it is there to receive the focus in
    // focusInEvent.
    m_clientView->setGeometry(QRect());
    m_clientView->lower();
    // 3, 4. The players are the program's, kept while the services live; the first frame's
    // asking makes them.
    GetDockingPaneManager()->setTheme(std::make_unique<CCustomPaneTheme>());
    PodcastServices* services = PodcastServices::Current();
    // True means that there is a player to show. It must be known before the panes are made,
    // because AttachPaneContent reads it to choose the player pane's content.
    m_hiddenPlayer = services && services->hiddenPlayer() != nullptr;
    // 6. The views come before the panes, which take them in as they are made.
    CreateViews();
    GetLayoutManager()->CreatePanes();
    if (!m_hiddenPlayer)
        GetLayoutManager()->OnPaneCommand(P::ACTION_PLAYER_MODE, P::PLAYER_DISABLED);
    // 5.
    GetLayoutFilePath(GetLayoutManager()->GetCurrentPaneMode());
    // Titles are set by looking the panes up by id, so this has to follow CreatePanes.
    ReloadCaptions();

    // 7. The links between the panes.
    m_panes = std::make_shared<Panes>();
    m_panes->frame = this;
    m_panes->playlistPane = m_playlist->handle();
    podcast::PodManagerPtr manager = m_tree->GetTreeManager();
    // Handed over only when the frame and the playlist handle are filled in, since the manager may
    // call from another thread as soon as it has the object.
    manager->SetPanes(m_panes);
    m_playlist->SetPodcastManager(manager);
    if (services)
        m_playlist->SetPlayer(services->playerLink());
    if (podcastviews::CViewMediaPlay* player = playerView()) {
        // The current peers are read, changed and written back, so that fields set elsewhere, such
        // as setNowPlaying, are kept.
        podcastviews::PlayerViewPeers peers = player->Peers();
        QPointer<CFramePodcast> self(this);
        peers.frameTreeItemChanged = [self] {
            if (self)
                self->OnTreeItemChanged(1);
        };
        peers.playlistPane = m_playlist->handle();
        QPointer<podcastviews::CPodcastPlayerPanel> panel = m_playerPanel;
        peers.fullScreen = [panel] { return panel && panel->EnterFullScreen(); };
        player->SetPeers(std::move(peers));
        if (m_hiddenPlayer && m_playerPanel)
            m_playerPanel->SetView(player);
    }

    // 9. The first time, the language's default podcast list.
    auto& s = core::settings().podcast;
    // Read into a local first: the setting is cleared before LoadTree, which still needs the old
    // value.
    const bool firstRun = int(s.FIRSTRUN) == 1;
    if (firstRun)
        s.FIRSTRUN = 0;
    m_tree->LoadTree(firstRun);
    // 10.
    m_playlist->Initialize();
    // 11-13. The download manager runs from the start; now it learns the episodes it serves.
    if (services && !podcast::GetDManagerThread())
        services->StartDownloads();
    manager->ConnectDownloadingFiles();
    // The stored downloads name no episode: each unfinished episode tells the manager it is
    // theirs, so that the start-all below can tell the tree how they go.
    for (const auto& channel : manager->GetChannels())
        for (const auto& i : channel->GetItems())
            if (auto item = std::dynamic_pointer_cast<podcast::CPodItem>(i))
                if (item->downloadFileId.load() > 0 && item->downloadTime.load() == 0)
                    item->QueryDownloadState();
    // With any other value, the unfinished downloads are still tied to their episodes above but
    // are not started here.
    if (int(s.AUTODL) == 1)
        if (auto dm = podcast::GetDManagerThread())
            dm->SendAction(podcast::WM_DM_START_ALL);
    // 15.
    m_updateTimer = new QTimer(this);
    // Single shot, so that a period never runs on during an update: each new one is armed only
    // after the last update's jobs have ended.
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, &CFramePodcast::onUpdateTimer);
    m_updateWatch = new QTimer(this);
    m_updateWatch->setInterval(500);
    connect(m_updateWatch, &QTimer::timeout, this, [this] {
        // Polled twice a second. While jobs remain the watch goes on; at a count of zero, or with
        // no manager left, it stops itself and arms the next period.
        const auto m = GetTreeManager();
        if (m && m->UpdateJobCount() > 0)
            return;
        m_updateWatch->stop();
        ArmUpdateTimer();
    });
    // An update at the start takes the selected node, or the root if none is selected. The timer
    // is not armed in this branch: OnUpdateStarted starts the watch, which arms it later, even if
    // there was no node to update.
    if (int(s.UPTALL) == 1) {
        if (podcast::NodePtr node = manager->GetSelectedNode() ? manager->GetSelectedNode() : manager->GetRoot())
            manager->UpdateChannelsCmd(node, true);
        OnUpdateStarted();
    } else {
        ArmUpdateTimer();
    }
    return true;
}

// Makes all five views before it sets any link, then gives each view its callbacks. The panes do
// not exist yet and take the views through AttachPaneContent.
void CFramePodcast::CreateViews()
{
    // The item report.
    m_report = new podcastviews::CViewPodcastReport(this);
    CreatePaneView(m_report, this);
    // The tree pane.
    m_tree = new podcastviews::CViewPodcastTree(this);
    CreatePaneView(m_tree, this);
    // The browser pane.
    m_browser = new newsviews::CViewWebBrowser(newsviews::FRAME_PODCAST, this);
    CreatePaneView(m_browser, this);
    // The playlist pane and the player's panel.
    m_playlist = new podcastviews::CViewSimplePlaylist(this);
    CreatePaneView(m_playlist, this);
    m_playerPanel = new podcastviews::CPodcastPlayerPanel(this);
    CreatePaneView(m_playerPanel, this);

    // The callbacks hold this guarded pointer instead of the frame itself, so one that is called
    // after the frame has gone does nothing.
    QPointer<CFramePodcast> self(this);
    m_playerPanel->toggleLayout = [self] {
        if (self)
            self->ToggleCompactLayout();
    };
    m_playerPanel->layoutCompact = [self] { return self && self->m_compact; };
    podcastviews::CViewSimplePlaylist::FrameLinks listLinks;
    // Without a player the handle keeps its default value.
    if (podcastviews::CViewMediaPlay* view = playerView(); view && view->HasPlayer())
        listLinks.player = view->handle();
    listLinks.showItem = [self](const podcast::PodItemPtr& item) {
        if (self)
            self->ShowItemInBrowser(item);
    };
    listLinks.openWith = [self](const podcast::PodItemPtr& item) {
        if (self)
            self->OpenItemWith(item);
    };
    // Turns the media kind into the layout's mode: 2 for video, 1 for anything else.
    listLinks.frameItemChanged = [self](int kind) {
        if (self)
            self->OnTreeItemChanged(kind == podcast::MEDIA_VIDEO ? 2 : 1);
    };
    listLinks.frameShowItem = [self](const podcast::PodItemPtr& item, int kind) {
        if (self)
            self->OnShowItem(item, kind);
    };
    // The text goes out through the player's peers, read at each call, so a setNowPlaying that is
    // set after this frame was made is used too.
    listLinks.trayText = [](const QString& text) {
        if (podcastviews::CViewMediaPlay* view = playerView(); view && view->Peers().setNowPlaying)
            view->Peers().setNowPlaying(text);
    };
    listLinks.openFolder = [](const QString& folder) { platform::desktop::openLocalFile(folder); };
    m_playlist->SetFrameLinks(std::move(listLinks));
    podcastviews::CViewPodcastTree::FrameLinks treeLinks;
    treeLinks.showNodeInBrowser = [self](const podcast::NodePtr& node) {
        if (self)
            self->ShowNodeInBrowser(node);
    };
    if (CMainFrame* main = CMainFrame::Instance())
        treeLinks.mainWindow = main->handle();
    // Share goes through the browser pane's share page, under the news Share's consent and
    // https rules.
    const auto sharePage = [self](const QString& query) {
        if (self && self->m_browser)
            self->m_browser->ShowSharePage(query);
    };
    treeLinks.showSharePage = sharePage;
    // The main window's notice button sits in the news frame's status bar; looked up each time,
    // since a new skin makes it anew.
    treeLinks.newEpisodes = [](const QString& title, int count) {
        // If the main window, the news frame or its button is absent, the notice is dropped.
        CMainFrame* main = CMainFrame::Instance();
        auto* news = main ? qobject_cast<CFrameRSS*>(main->GetFrame(MODE_NEWS)) : nullptr;
        if (newsviews::CRssRefreshButton* button = news ? news->GetRefreshButton() : nullptr)
            button->PostPodcastUpdated(title, count);
    };
    m_tree->SetFrameLinks(std::move(treeLinks));
    m_tree->SetReport(m_report);

    podcastviews::CViewPodcastReport::FrameLinks reportLinks;
    reportLinks.showItem = [self](const podcast::PodItemPtr& item) {
        if (self)
            self->ShowItemInBrowser(item);
    };
    reportLinks.reshow = [self](const podcast::PodItemPtr& item, int kind) {
        if (self)
            self->OnShowItem(item, kind);
    };
    reportLinks.openWith = [self](const podcast::PodItemPtr& item) {
        if (self)
            self->OpenItemWith(item);
    };
    // Without a player, openExternal and playNow both stay empty.
    if (playerView() && playerView()->HasPlayer()) {
        reportLinks.openExternal = [](const podcast::PodItemPtr& item) {
            // The message carries a bare address and no share of the episode; the caller's pointer
            // has to keep it alive while the message is handled. The play message below passes the
            // shared pointer itself.
            if (podcastviews::CViewMediaPlay* view = playerView())
                view->handle().send(podcastviews::WM_PLAYER_OPEN_EXTERNAL, platform::WParam(item.get()));
        };
        reportLinks.playNow = [self](const podcast::PodItemPtr& item) {
            if (self && self->m_playlist && item)
                self->m_playlist->handle().send(podcastviews::WM_PLAYLIST_PLAY_ITEM, 0, 0, item);
        };
    }
    reportLinks.addToPlaylist = [self](std::vector<podcast::PodItemPtr> items) {
        if (self && self->m_playlist)
            self->m_playlist->handle().send(podcastviews::WM_PLAYLIST_ADD_PODITEMS, 0, 0,
                                            std::make_shared<std::vector<podcast::PodItemPtr>>(std::move(items)));
    };
    reportLinks.showSharePage = sharePage;
    reportLinks.dragState = [self](bool started) {
        if (self && self->m_playlist)
            self->m_playlist->handle().send(podcastviews::WM_PLAYLIST_DRAG_STATE, 0, started ? 1 : 0);
    };
    m_report->SetFrameLinks(std::move(reportLinks));
}

// Gives a pane the view that belongs in it. Null leaves the pane without content: for an unknown
// id, a missing pane, or the player's pane when there is no player.
QWidget* CFramePodcast::AttachPaneContent(DockingPane* pane)
{
    if (!pane)
        return nullptr;
    switch (pane->id()) {
    case P::PANE_BROWSER: return m_browser;
    case P::PANE_TREE: return m_tree;
    case P::PANE_ITEMS: return m_report;
    case P::PANE_PLAYER: return m_hiddenPlayer ? static_cast<QWidget*>(m_playerPanel.data()) : nullptr;
    case P::PANE_PLAYLIST: return m_playlist;
    default: return nullptr;
    }
}

// Called for its effects as much as its result: OnCreate and ResetLayout use it to bring in a pane
// mode's layout. The base class goes first; then the player's mode is applied again and the
// playlist's splitter reset, whether or not the base succeeded.
bool CFramePodcast::GetLayoutFilePath(int paneMode)
{
    const bool ok = ModeFrame::GetLayoutFilePath(paneMode);
    GetLayoutManager()->OnPaneCommand(P::ACTION_PLAYER_MODE, P::PLAYER_REAPPLY);
    if (m_playlist)
        m_playlist->handle().send(podcastviews::WM_PLAYLIST_RESET_SPLITTER);
    return ok;
}

bool CFramePodcast::LoadClassLayout()
{
    const bool ok = ModeFrame::LoadClassLayout();
    // As in GetLayoutFilePath, the player's mode is applied again on top of the layout just
    // loaded.
    GetLayoutManager()->OnPaneCommand(P::ACTION_PLAYER_MODE, P::PLAYER_REAPPLY);
    return ok;
}

void CFramePodcast::focusInEvent(QFocusEvent* event)
{
    // The frame does not keep the focus but passes it on to the client view.
    ModeFrame::focusInEvent(event);
    if (m_clientView)
        m_clientView->setFocus(Qt::OtherFocusReason);
}

void CFramePodcast::ReloadCaptions()
{
    DockingPaneManager* m = GetDockingPaneManager();
    const std::pair<int, int> titles[] = {{P::PANE_TREE, 1101},
                                          {P::PANE_ITEMS, 1452},
                                          {P::PANE_PLAYER, 32702},
                                          {P::PANE_BROWSER, 1109},
                                          {P::PANE_PLAYLIST, 33140}};
    // A pane that the docking manager does not find is skipped. The views below are tested too,
    // because each may be gone on its own.
    for (const auto& [id, text] : titles)
        if (DockingPane* pane = m->findPane(id))
            pane->setTitle(LoadText(text));
    if (m_tree)
        m_tree->ReloadCaptions();
    if (m_report)
        m_report->ReloadCaptions();
    if (m_browser)
        m_browser->LoadToolbarCaptions();
    if (m_playlist)
        m_playlist->LoadCaptions();
    if (m_playerPanel)
        m_playerPanel->LoadCaptions();
}

// The compact layout is left before the pane mode's layout is fetched; otherwise m_compact would
// stay true over a full layout, and the next toggle would restore instead of closing panes.
void CFramePodcast::ResetLayout(int paneMode)
{
    ShowClosedPanes();
    if (m_compact)
        ToggleCompactLayout();
    GetLayoutFilePath(paneMode);
    ReloadCaptions();
}

void CFramePodcast::ToggleCompactLayout()
{
    DockingPaneManager* m = GetDockingPaneManager();
    DockingPane* player = m->findPane(P::PANE_PLAYER);
    bool someClosed = false;
    for (DockingPane* p : m->panes())
        if (p->isClosed())
            someClosed = true;
    // With some pane closed and the player open, the full layout is not made compact. Leaving the
    // compact layout, where the other panes are closed, must not be stopped by this, hence the
    // test of m_compact.
    if (someClosed && player && !player->isClosed() && !m_compact)
        return;
    if (m_compact)
        RestoreFullWinLayout();
    else if (SaveFullWinLayout())
        ClosePanes({P::PANE_PLAYER}); // the list names the panes that stay: the player alone
    else
        return;
    // Changed only after a restore or a successful save; a failed save returned above with the
    // layout untouched. The captions follow the change, because the panel asks layoutCompact,
    // which reads this flag.
    m_compact = !m_compact;
    if (m_playerPanel)
        m_playerPanel->LoadCaptions();
}

void CFramePodcast::OnTreeItemChanged(int mode)
{
    // Without a player the layout stays in the disabled mode that OnCreate set.
    if (!m_hiddenPlayer)
        return;
    GetLayoutManager()->OnPaneCommand(P::ACTION_PLAYER_MODE, mode);
}

// Only stops the two timers, so no automatic update begins by itself; the views and the tree
// manager stay until the destructor.
void CFramePodcast::FreeTrees()
{
    if (m_updateTimer)
        m_updateTimer->stop();
    if (m_updateWatch)
        m_updateWatch->stop();
}

// Answers yes or no, not a number: two open panes give true, one or none gives false.
bool CFramePodcast::CountOpenPanes() const
{
    int open = 0;
    for (DockingPane* p : GetDockingPaneManager()->panes())
        if (!p->isClosed())
            ++open;
    return open > 1;
}

void CFramePodcast::togglePane(int paneId)
{
    TogglePane(*this, paneId);
}

// True means that the id belongs to this frame, and false leaves it to the caller.
// UpdateFrameCommand knows the same ids, so a new command needs a case in both.
bool CFramePodcast::OnFrameCommand(int id)
{
    switch (id) {
    case ID_VIEW_POD_TREE: togglePane(P::PANE_TREE); return true;
    case ID_VIEW_POD_ITEMS: togglePane(P::PANE_ITEMS); return true;
    case ID_VIEW_POD_BROWSER: togglePane(P::PANE_BROWSER); return true;
    case ID_VIEW_POD_PLAYLIST: togglePane(P::PANE_PLAYLIST); return true;
    case ID_VIEW_POD_PLAYER: togglePane(P::PANE_PLAYER); return true;
    case ID_TOOLBAR_POD_TREE: ToggleViewToolBar(m_tree, podcastviews::CViewPodcastTree::ID_TOOLBAR); return true;
    case ID_TOOLBAR_POD_ITEMS: ToggleViewToolBar(m_report, podcastviews::CViewPodcastReport::ID_TOOLBAR); return true;
    // One command switches both of the playlist's bars; UpdateFrameCommand takes its state from
    // the first alone.
    case ID_TOOLBAR_POD_PLAYLIST:
        ToggleViewToolBar(m_playlist, podcastviews::CViewSimplePlaylist::ID_TOOLBAR);
        ToggleViewToolBar(m_playlist, podcastviews::CViewSimplePlaylist::ID_FILTER_TOOLBAR);
        return true;
    default: return false;
    }
}

bool CFramePodcast::UpdateFrameCommand(int id, CommandState& state) const
{
    switch (id) {
    case ID_VIEW_POD_TREE: state = PaneToggleState(*this, P::PANE_TREE); return true;
    case ID_VIEW_POD_ITEMS: state = PaneToggleState(*this, P::PANE_ITEMS); return true;
    case ID_VIEW_POD_BROWSER: state = PaneToggleState(*this, P::PANE_BROWSER); return true;
    case ID_VIEW_POD_PLAYLIST: state = PaneToggleState(*this, P::PANE_PLAYLIST); return true;
    case ID_VIEW_POD_PLAYER:
        state = PaneToggleState(*this, P::PANE_PLAYER);
        // Overrides the general pane state, so the command is disabled when there is no player to
        // show.
        state.enabled = m_hiddenPlayer;
        return true;
    case ID_TOOLBAR_POD_TREE:
        state = ViewToolBarState(m_tree, podcastviews::CViewPodcastTree::ID_TOOLBAR);
        return true;
    case ID_TOOLBAR_POD_ITEMS:
        state = ViewToolBarState(m_report, podcastviews::CViewPodcastReport::ID_TOOLBAR);
        return true;
    case ID_TOOLBAR_POD_PLAYLIST:
        state = ViewToolBarState(m_playlist, podcastviews::CViewSimplePlaylist::ID_TOOLBAR);
        return true;
    default:
        return false;
    }
}

// ---- the browser pane ----

void CFramePodcast::ShowNodeInBrowser(const podcast::NodePtr& node)
{
    newsviews::CWebView* view = m_browser ? m_browser->GetWebView() : nullptr;
    // Only channels have a page here; for another kind of node the browser keeps what it shows.
    auto channel = std::dynamic_pointer_cast<podcast::CPodChannel>(node);
    if (!view || !channel)
        return;
    view->currentPodItem.reset();
    view->currentPodChannel = channel;
    view->LoadTemplatePage(channel->feedTitle.isEmpty() ? channel->GetTitle() : channel->feedTitle,
                           channel->description, channel->GetFeedUrl(), true);
    // Forgetting the last episode and the start page lets a later ShowItemInBrowser replace the
    // channel's page, whether it brings that same episode or none.
    m_lastShown.reset();
    m_startPage = false;
}

void CFramePodcast::ShowItemInBrowser(const podcast::PodItemPtr& item)
{
    newsviews::CWebView* view = m_browser ? m_browser->GetWebView() : nullptr;
    if (!view)
        return;
    // Saves a reload when the same episode is chosen again. Both tests are needed: the view may
    // have moved on to another page while m_lastShown still names this episode.
    if (item && item == m_lastShown && view->currentPodItem == item)
        return;
    m_lastShown = item;
    if (item) {
        view->currentPodItem = item;
        view->currentPodChannel = std::dynamic_pointer_cast<podcast::CPodChannel>(item->GetChannel());
        view->LoadTemplatePage(item->title, item->description, item->enclosureLink, false);
        m_startPage = false;
        return;
    }
    // No episode means the event page, loaded once. After an episode m_startPage is false, so the
    // first null loads the page and sets it; a second null finds it set and both current pointers
    // empty, and does nothing.
    if (!m_startPage || view->currentPodItem || view->currentPodChannel) {
        view->currentPodItem.reset();
        view->currentPodChannel.reset();
        m_browser->ShowEventPage();
        m_startPage = true;
    }
}

void CFramePodcast::OnShowItem(const podcast::PodItemPtr& item, int kind)
{
    // Repaints both lists whatever the browser shows; the page itself is filled again below only
    // if it is this episode's.
    if (kind == newsviews::POD_FILL_RATING) {
        // A rating set in one list shows in the other at once.
        if (m_report && m_report->Report())
            m_report->Report()->viewport()->update();
        if (m_playlist && m_playlist->Report())
            m_playlist->Report()->viewport()->update();
    }
    newsviews::CWebView* view = m_browser ? m_browser->GetWebView() : nullptr;
    if (!view || !item || view->currentPodItem != item)
        return;
    view->FillPodcastTemplate(kind);
}

// ---- episodes outside ----

void CFramePodcast::OpenItemWith(const podcast::PodItemPtr& item)
{
    if (!item)
        return;
    // A negative state opens nothing and shows no message. From zero up to just below
    // POD_STATE_DOWNLOADED the feed's link is used, and from there on the local file.
    const int s = item->GetDownloadState();
    if (s < 0)
        return;
    bool opened = false;
    if (s < podcast::POD_STATE_DOWNLOADED) {
        // A link from the feed: a web link to a media file only.
        const QString scheme = QUrl(item->enclosureLink).scheme().toLower();
        // The link is text from the feed, so its scheme is checked before the desktop gets it:
        // "HTTPS" passes after lowering, while "file" or "ftp" ends in the message box, as does a
        // type that is not media.
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && podcastviews::IsMediaEnclosure(item->enclosureType))
            opened = platform::desktop::openWebLink(item->enclosureLink);
        else {
            core::dialogHost().showBox(0, LoadText(6001), LoadText(32006), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            return;
        }
    } else {
        QString path;
        // The episode must give a path, an ordinary file must exist there, and its type must count
        // as media, judged here with the path as well. The first test that fails leads to the
        // message.
        if (!item->GetLocalFilePath(path) || !QFileInfo(path).isFile()
            || !podcastviews::IsMediaEnclosure(item->enclosureType, path)) {
            core::dialogHost().showBox(0, LoadText(6001), LoadText(32005), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            return;
        }
        opened = platform::desktop::openLocalFile(path);
    }
    // Reached from both branches: the link or file was accepted, but the desktop could not open
    // it.
    if (!opened)
        core::dialogHost().showBox(0, LoadText(6001), LoadText(6576), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

void CFramePodcast::PlayInPlayer(const podcast::PodItemPtr& item)
{
    podcastviews::CViewMediaPlay* view = playerView();
    if (!view || !item)
        return;
    const platform::ReceiverHandle player = view->handle();
    // The episode is opened first and then played; the second message names no episode and acts on
    // the one just opened.
    player.send(podcastviews::WM_PLAYER_CONTROL, platform::WParam(item.get()), podcastviews::PLAYER_OPEN);
    player.send(podcastviews::WM_PLAYER_CONTROL, 0, podcastviews::PLAYER_PLAY);
    // Played from now on; the playlist pane will follow the player's own states.
    item->playTime = QDateTime::currentSecsSinceEpoch();
    // playTime is set before this, so the saved record and the redrawn row both have the new time.
    if (auto manager = GetTreeManager()) {
        manager->SaveTreeItemAsync(item);
        manager->RedrawItem(item);
    }
    OnShowItem(item, newsviews::POD_FILL_PLAY_STATE);
}

// ---- automatic update ----

void CFramePodcast::ArmUpdateTimer()
{
    if (!m_updateTimer)
        return;
    // Zero or less means no automatic update. As OnUpdateStarted has stopped the timer by the time
    // an update ends, it then stays off.
    const int minutes = int(core::settings().podcast.AUTOUPT);
    if (minutes <= 0)
        return; // a timer already armed keeps running
    m_updateTimer->stop();
    // Minutes to milliseconds: 30 gives 1,800,000. The product fits an int up to 35,791 minutes.
    m_updateTimer->start(minutes * 60000);
}

// False during an update too, since OnUpdateStarted stops the timer until the watch arms it again.
bool CFramePodcast::IsUpdateTimerArmed() const
{
    return m_updateTimer && m_updateTimer->isActive();
}

// In milliseconds. A stopped timer keeps its interval, so this gives the last period armed and
// does not show that the timer is running.
int CFramePodcast::UpdateTimerInterval() const
{
    return m_updateTimer ? m_updateTimer->interval() : 0;
}

void CFramePodcast::OnUpdateStarted()
{
    // The next period counts from the end of this update.
    if (m_updateTimer)
        m_updateTimer->stop();
    // An update can be reported twice, by the timer's own path and by the tree manager through
    // Panes; a watch already running is left alone.
    if (m_updateWatch && !m_updateWatch->isActive())
        m_updateWatch->start();
}

void CFramePodcast::onUpdateTimer()
{
    const auto manager = GetTreeManager();
    if (!manager)
        return;
    // Without a root nothing is updated, but the watch still starts below, so the next period is
    // armed all the same.
    if (podcast::NodePtr root = manager->GetRoot())
        manager->UpdateChannelsCmd(root, true);
    OnUpdateStarted();
}

// The tree's store is connected again before the download manager resumes, and the report's query
// timer is turned on last. Each part is skipped if its object is gone.
void CFramePodcast::ReconnectDatabases()
{
    if (const auto manager = GetTreeManager())
        manager->ReconnectStore();
    if (auto dm = podcast::GetDManagerThread())
        dm->SendAction(podcast::WM_DM_RESUME);
    if (m_report)
        m_report->OnQueryTimer(true);
}

} // namespace shell
