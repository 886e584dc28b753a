/*
 * Runs the main window: it builds the bars and the four mode frames, switches between them, and
 * looks after language, timed refresh, placement and hiding in the tray. Create fixes the order:
 * bars, databases, the News frame, the refresh at start, then the other frames. Tabs, menus and
 * tray all send command ids to OnCommand, while UpdateCommand decides their state by a matching
 * chain of tests. Other components plug in through m_hooks, and a hook may be empty. A mode whose
 * frame is missing stays disabled throughout.
 */
#include "shell/main_frame.h"

#include "core/module_version.h"
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/internet_cookies.h"
#include "core/language_manager.h"
#include "core/schema_upgrade.h"
#include "core/settings.h"
#include "ui/dialog_proxy_srv01.h"
#include "newsviews/password_maint_dialog.h"
#include "ui/splash_wnd.h"
#include "platform/registry.h"
#include "ui/command_bars.h"
#include "ui/dock_bar.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frm_close_thread.h"
#include "shell/main_menu_manager.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "shell/news_subscribe_commands.h"
#include "ui/toolbar_background_theme.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace shell {

namespace reg = platform::registry;

namespace {

// Process-wide and atomic, so other threads can read these flags without touching the window.
std::atomic<bool> g_applicationClosing{false};
std::atomic<bool> g_compressAtExit{false};
std::atomic<bool> g_oldDatabase{false};
CMainFrame* g_instance = nullptr; // UI thread only

constexpr int kTabWidth = 169;
constexpr int kTabHeight = 50;
constexpr int kMenuBarHeight = 22;
// The tab strip resources by mode (they differ only in the active tab's look).
int tabResourceOfMode(int mode)
{
    // News and "no active frame" (mode 0) share the default strip, the one createCommandBars
    // starts with.
    switch (mode) {
    case 2: return 368;
    case 3: return 369;
    case 4: return 370;
    default: return 367;
    }
}

// A mode's view command and its tab command give the same number. 0 means the id is no mode
// command, so callers use the result as the test itself.
int modeOfCommand(int id)
{
    switch (id) {
    case ID_VIEW_NEWS: case ID_TAB_NEWS: return 1;
    case ID_VIEW_PODCAST: case ID_TAB_PODCAST: return 2;
    case ID_VIEW_SEARCH: case ID_TAB_SEARCH: return 3;
    case ID_VIEW_LIBRARY: case ID_TAB_LIBRARY: return 4;
    default: return 0;
    }
}

// The placement record: show command (1 normal, 3 maximised) and the normal rectangle.
constexpr quint32 kPlacementMagic = 0x5A575031; // "ZWP1"

QByteArray placementBytes(int showCommand, const QRect& normal)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned so the bytes keep one layout under later Qt releases;
    // readPlacement must use the same one.
    out.setVersion(QDataStream::Qt_6_4);
    out << kPlacementMagic << qint32(showCommand) << normal;
    return bytes;
}

bool readPlacement(const QByteArray& bytes, int& showCommand, QRect& normal)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 show = 0;
    in >> magic >> show >> normal;
    // Empty or cut-off bytes show up in the stream status, foreign ones in the magic. On false,
    // showCommand is untouched but `normal` may already have been overwritten.
    if (in.status() != QDataStream::Ok || magic != kPlacementMagic)
        return false;
    showCommand = show;
    return true;
}

QIcon programIcon()
{
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    // The program's mark when no icon was installed: a round "Z".
    QPixmap pm(32, 32);
    // A new pixmap has undefined contents, so the corners outside the circle must be cleared
    // first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 102, 204));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}

} // namespace

// ---- process-wide values ----

bool CMainFrame::IsApplicationClosing() { return g_applicationClosing.load(); }
void CMainFrame::SetApplicationClosing(bool on) { g_applicationClosing.store(on); }
void CMainFrame::SetCompressAtExit(bool on) { g_compressAtExit.store(on); }
bool CMainFrame::CompressAtExit() { return g_compressAtExit.load(); }
bool CMainFrame::IsOldDatabase() { return g_oldDatabase.load(); }
CMainFrame* CMainFrame::Instance() { return g_instance; }

// ---- construction ----

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("CMainFrame"));
    // _Exit runs no destructors and no atexit handlers, so the stdio buffers are flushed by hand
    // first.
    m_exitAction = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_receiver->registerName(QString::fromLatin1(MainWindowReceiverName));
    // Database failures reported before the window existed come now (handled once it runs).
    core::DeliverKeptDbReports();
    m_refreshTimer = new QTimer(this);
    // The root is read when the timer fires, so a timed refresh uses the one last given to
    // StartRefreshAll or set at start.
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { StartRefreshAll(m_refreshRoot); });
    m_progressTimer = new QTimer(this);
    // One start gives one display, of whatever m_progressPending holds at the time it fires.
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { showRefreshProgress(m_progressPending); });
    m_trayIcon.SetMainWindow(this);
    m_trayIcon.SetCommandTarget([this](int id) { OnCommand(id); });
    g_instance = this;
    installActiveModeSource(); // main_frame_mode_source.cpp
}

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    // Waited for first, so the thread has ended before the trees, the image folder and the members
    // go.
    if (m_closeThread)
        m_closeThread->Join();
    // A window whose Create did not get as far as its frames leaves the trees and the image folder
    // alone.
    if (m_created) {
        // The window's destruction: the frames' trees and the news image cache go.
        freeFrameTrees();
        const QString images = core::settings().root.GNEWSIMGPATH;
        if (!images.isEmpty())
            core::DeleteFolderTree(images);
    }
    removeActiveModeSource();
    // If a later window has already taken over g_instance, its pointer and its key table must
    // survive this destructor.
    if (g_instance == this) {
        g_instance = nullptr;
        // The key table came with this window: a later one installs it again.
        CommandBars::SetStandardKeys({});
    }
}

platform::ReceiverHandle CMainFrame::handle() const
{
    return m_receiver->handle();
}

QString CMainFrame::CommandBarsProfile() const
{
    return QStringLiteral("Interface\\CommandBars\\%1").arg(QStringLiteral("CMainFrame"));
}

bool CMainFrame::SaveState(const QString& profile)
{
    return CmdBarLayoutManager::SaveState(profile);
}

bool CMainFrame::Create(FrameFactory factory)
{
    if (m_created)
        return true;

    // 2. The old-database flag (the splash's upgrade look).
    const int version = core::GetDbVersion();
    // Versions below 8 count as old, except -1: 7 sets the flag, 8 and -1 do not. It is read
    // before UpgradeDatabases and not computed again in Create, so it still tells of an old
    // database after the upgrade.
    g_oldDatabase.store(version < 8 && version != -1);

    // 3. The splash over this window.
    coreui::CSplashWnd::ShowSplashScreen(this, g_oldDatabase.load());

    // 4 to 8. The command bars and their state.
    if (!createCommandBars())
        return false;
    LoadState(CommandBarsProfile());
    installKeys();

    // 9. Folders and the news database's check and upgrade.
    core::CreateDirectoryPath(core::settings().root.GSHISTORYPATH);
    core::CreateDirectoryPath(core::settings().root.GBMPATH);
    core::CheckRssDb();
    core::UpgradeDatabases();

    // 10. The mode frames.
    m_pages = new QStackedWidget(this);
    setCentralWidget(m_pages);
    if (!factory)
        factory = DefaultFrameFactory();
    // A mode exists exactly when its m_frames entry is set. A null from the factory or a failed
    // Create leaves the entry empty, and GetFrame, the tabs and the menu states all go by that.
    const auto makeFrame = [this, &factory](int mode) {
        ModeFrame* frame = factory(mode, m_pages);
        if (!frame)
            return;
        frame->setParent(m_pages);
        // The Podcast frame loads its tree and joins the downloads when it is first shown:
        // a user who never opens it pays nothing for it.
        if (mode == MODE_PODCAST && !frame->IsCreated()) {
            // Stored without Create: switchMode calls it at the first visit and drops the frame if
            // it fails then.
            m_frames[mode] = frame;
            m_pages->addWidget(frame);
            return;
        }
        if (!frame->IsCreated() && !frame->Create()) {
            delete frame; // a frame that fails is simply absent
            return;
        }
        m_frames[mode] = frame;
        m_pages->addWidget(frame);
    };
    makeFrame(MODE_NEWS);
    // The refresh at start (15) needs the News frame alone, its tree, views and store: it fetches
    // and stores while the other frames are made, and its first requests wait for none of them.
    startRefreshAtStart();
    for (int mode : {MODE_PODCAST, MODE_SEARCH, MODE_LIBRARY})
        makeFrame(mode);
    m_created = true;

    // 11. The News mode.
    OnModeNews();
    // switchMode returns early without a News frame, so when there is no page at all the bars are
    // built here.
    if (!GetActiveFrame())
        RefreshCommandBars();

    // 13. The current UI language's command: menus and captions in it.
    OnLanguageCommand(core::GetLanguageCommandId(core::CurrentUILanguage()));

    // 16, 17.
    coreui::CSplashWnd::StartTimer(100);
    InitTextSizeCookie();
    // Installed on the application, the filter sees events for widgets in dialogs and frames too.
    // The destructor must remove it again.
    qApp->installEventFilter(this);
    return true;
}

void CMainFrame::startRefreshAtStart()
{
    // 15. Automatic refresh.
    if (core::settings().rss.UPTALL != 0) {
        StartRefreshAll(NewsTreeRoot());
    } else {
        m_lastFullRefresh = QDateTime::currentSecsSinceEpoch();
        m_refreshRoot = NewsTreeRoot();
        armRefreshTimer();
    }
}

bool CMainFrame::createCommandBars()
{
    m_commandBars = new CommandBars(this);

    // The banner with the menu bar and the mode tabs.
    m_dockBar = new DockBar;
    m_dockBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_menuBar = new QMenuBar;
    m_menuBar->setObjectName(QStringLiteral("Menu Bar"));
    // A native menu bar would leave the window on platforms with a global menu; this one has to
    // sit in the banner.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setProperty("barId", int(BAR_MENU));
    m_menuBar->setFixedHeight(kMenuBarHeight);
    m_menuBar->setContextMenuPolicy(Qt::PreventContextMenu);

    m_tabBar = new CommandBar(QStringLiteral("Tab Buttons"), m_commandBars, m_dockBar);
    m_tabBar->setObjectName(QStringLiteral("Tab Buttons"));
    m_tabBar->SetBarID(BAR_TAB_BUTTONS);
    m_tabBar->SetToolBarID(367);
    m_tabBar->setMovable(false);
    m_tabBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_tabBar->setIconSize(QSize(32, 32));
    m_tabBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        int id;
        QString text;
        QStyle::StandardPixmap icon;
    } tabs[] = {
        {ID_TAB_NEWS, LoadText(2550), QStyle::SP_FileDialogInfoView},
        {ID_TAB_PODCAST, LoadText(33110), QStyle::SP_MediaPlay},
        {ID_TAB_SEARCH, LoadText(2551), QStyle::SP_FileDialogContentsView},
        {ID_TAB_LIBRARY, LoadText(30863), QStyle::SP_DirOpenIcon},
    };
    for (const auto& tab : tabs) {
        QAction* a = m_tabBar->AddButton(tab.id, tab.text, style()->standardIcon(tab.icon));
        a->setCheckable(true);
        // The same 169 x 50 is given to the paint theme below, so the two have to change together.
        if (QWidget* w = m_tabBar->widgetForAction(a))
            w->setFixedSize(kTabWidth, kTabHeight);
        // `tab` refers to a local array that is gone by the time the action fires, so the id is
        // copied.
        const int id = tab.id;
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }

    // The paint theme of the bars, for 169 x 50 tab buttons.
    auto* theme = CToolBarBackgroundTheme::Current();
    // The theme is shared by the process: one already set is reused, and its banner and callback
    // are pointed at this window.
    if (!theme) {
        theme = new CToolBarBackgroundTheme(kTabWidth, kTabHeight);
        CToolBarBackgroundTheme::SetCurrent(theme);
    }
    theme->SetDockBarWindow(m_dockBar);
    theme->SetMenuBarHeight(kMenuBarHeight);
    // The theme calls back after every paint of the banner: the button moves only when its place
    // changed.
    theme->SetDockBarPainted([guard = QPointer<CMainFrame>(this)](QWidget* bar) {
        // The theme can outlive this window, so the callback checks the guarded pointer before
        // using it, and ignores other banners.
        if (guard && bar == guard->m_dockBar)
            guard->relayoutTipButton();
    });

    m_dockBar->addBar(m_menuBar);
    m_dockBar->addBar(m_tabBar, Qt::AlignLeft);
    // The banner takes the place of the usual menu bar, and QMainWindow owns it from here on.
    setMenuWidget(m_dockBar);

    // The tip button, placed into the banner by WM_RELAYOUT_TIP_BUTTON.
    m_tipBar = new CommandBar(QStringLiteral("Tip Button"), m_commandBars, m_dockBar);
    m_tipBar->setObjectName(QStringLiteral("Tip Button"));
    m_tipBar->SetBarID(BAR_TIP_BUTTON);
    m_tipBar->SetToolBarID(422);
    m_tipBar->setMovable(false);
    m_tipBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_tipBar->setIconSize(QSize(16, 16));
    QAction* tip = m_tipBar->AddButton(ID_TIP_BUTTON, LoadText(4159), style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    connect(tip, &QAction::triggered, this, [this] { OnCommand(ID_TIP_BUTTON); });
    // Must match the size used in relayoutTipButton, which compares whole rectangles.
    m_tipBar->setFixedSize(25, 16);
    m_dockBar->installEventFilter(this); // every resize of the banner re-places the button
    relayoutTipButton();
    return true;
}

void CMainFrame::relayoutTipButton()
{
    if (!m_tipBar || !m_dockBar || !m_menuBar)
        return;
    // 27 to 2 pixels left of the banner's right edge, at the menu bar's top.
    const QRect place(m_dockBar->width() - 27, m_menuBar->y(), 25, 16);
    // Placing the button can repaint the banner, and that paint calls back here; stopping when
    // nothing changed ends the circle. isVisibleTo ignores whether the window itself is shown yet,
    // so the test also works during Create.
    if (m_tipBar->geometry() == place && m_tipBar->isVisibleTo(m_dockBar))
        return;
    m_tipBar->setGeometry(place);
    m_tipBar->raise();
    m_tipBar->show();
    ++m_tipPlacements;
}

// ---- modes ----

ModeFrame* CMainFrame::GetFrame(int modeCode) const
{
    // Valid codes are 1 to 4. Anything else, such as the 0 of modeOfCommand, gives null like an
    // absent frame.
    if (modeCode < 1 || modeCode > 4)
        return nullptr;
    return m_frames[modeCode].data();
}

ModeFrame* CMainFrame::GetActiveFrame() const
{
    if (!m_pages)
        return nullptr;
    return qobject_cast<ModeFrame*>(m_pages->currentWidget());
}

unsigned CMainFrame::GetActiveModeCode() const
{
    ModeFrame* frame = GetActiveFrame();
    if (!frame)
        return 0;
    // The mode is not stored but found from the page on show, so the two cannot disagree.
    for (int mode = 1; mode <= 4; ++mode) {
        if (m_frames[mode] == frame)
            return unsigned(mode);
    }
    return 0;
}

void CMainFrame::OnModeNews() { switchMode(1); }
void CMainFrame::OnModePodcast() { switchMode(2); }
void CMainFrame::OnModeSearch() { switchMode(3); }
void CMainFrame::OnModeLibrary() { switchMode(4); }

void CMainFrame::switchMode(int modeCode)
{
    ModeFrame* frame = GetFrame(modeCode);
    if (!frame || !m_pages)
        return; // an absent frame has no mode to switch to
    // This is where a frame stored without Create is made. On failure its entry is cleared before
    // the bars are refreshed, so that its tab and menu entry come out disabled; the page shown
    // before stays.
    if (!frame->IsCreated() && !frame->Create()) {
        m_frames[modeCode] = nullptr; // a frame that fails is simply absent
        frame->deleteLater();
        RefreshCommandBars();
        return;
    }
    // 1, 2. Activate and rebuild the bars.
    m_pages->setCurrentWidget(frame);
    // Must follow the page change, because tabs and menu are built for the frame GetActiveFrame
    // returns.
    RefreshCommandBars();
    // 3. The event page of the Podcast, Search and Library frames.
    if (modeCode != 1 && m_hooks.showEventPage)
        m_hooks.showEventPage(modeCode);
    // 4. The find-in-page dialogs follow the mode (the Podcast frame has none here).
    for (int mode : {1, 3, 4}) {
        // Hides the dialogs of the other modes and shows those of the new one; going to mode 2
        // hides all three sets.
        if (ModeFrame* f = GetFrame(mode))
            f->ShowFindDialogs(mode == modeCode);
    }
}

void CMainFrame::updateTabButtons()
{
    const int active = int(GetActiveModeCode());
    m_tabBar->SetToolBarID(tabResourceOfMode(active));
    const std::pair<int, QString> tabs[] = {{ID_TAB_NEWS, LoadText(2550)},
                                            {ID_TAB_PODCAST, LoadText(33110)},
                                            {ID_TAB_SEARCH, LoadText(2551)},
                                            {ID_TAB_LIBRARY, LoadText(30863)}};
    for (const auto& [id, caption] : tabs) {
        if (QAction* a = m_tabBar->FindControl(id)) {
            const int mode = modeOfCommand(id);
            a->setText(caption);
            // Clicking a checkable tab toggles it by itself, so a click on the active tab would
            // uncheck it. Setting the state on every refresh puts that right.
            a->setChecked(mode == active);
            a->setEnabled(GetFrame(mode) != nullptr);
            // A workspace this version does not have says so rather than looking broken.
            a->setToolTip(GetFrame(mode) || id != ID_TAB_PODCAST ? caption : LoadText(31430));
        }
    }
    m_tabBar->update();
}

void CMainFrame::RefreshCommandBars()
{
    if (!m_menuBar || !m_tabBar)
        return;
    // The tab strip, from the loaded translation.
    core::ApplyTranslationResources();
    updateTabButtons();
    core::RestoreProgramResources();

    // The menu bar for the active frame.
    MenuResource menu;
    MainMenuManager::Facts facts;
    // Set first, because the next fact depends on it: without a Podcast frame the player counts as
    // available and the hook is not asked.
    facts.podcastFrameExists = GetFrame(2) != nullptr;
    // Asked only when it matters: the answer makes the players.
    facts.mediaPlayerAvailable =
        !facts.podcastFrameExists || !m_hooks.podcastHasMediaPlayer || m_hooks.podcastHasMediaPlayer();
    facts.libraryDisplayMode = m_hooks.libraryDisplayMode ? m_hooks.libraryDisplayMode() : 0;
    MenuHandlers handlers;
    // Menu entries come back through the same two functions as tabs and tray, so an id needs
    // handling in one place only.
    handlers.command = [this](int id) { OnCommand(id); };
    handlers.update = [this](int id, CommandState& state) { UpdateCommand(id, state); };
    handlers.popupOpening = [this](QMenu* popup) { OnInitCommandsPopup(popup); };
    MainMenuManager manager(GetActiveFrame(), menu, m_menuBar);
    // If the main window's own menu cannot be loaded either, the menu bar is not cleared here.
    if (!manager.Build(facts, handlers)) {
        // No active frame: the main window's own menu.
        if (auto own = LoadMenuResource(IDR_MAINFRAME)) {
            ClearMenuBar(m_menuBar);
            for (const MenuItem& top : std::as_const(own->items))
                PopulateMenu(m_menuBar->addMenu(top.text), top.items, handlers);
        }
    }
    m_dockBar->updateGeometry();
    m_dockBar->update();
    relayoutTipButton();
}

void CMainFrame::ResetFrameLayouts(int paneMode)
{
    // Only the active frame is laid out anew. OnCommand passes 0 for standard and reset, 1 for
    // side by side and 2 for simple.
    if (ModeFrame* frame = GetActiveFrame())
        frame->ResetLayout(paneMode);
}

// ---- commands ----

bool CMainFrame::OnCommand(int id)
{
    // The first stage to claim an id ends the search: modes, languages, the window's own ids,
    // subscriptions, the news store, shell commands, and last the active frame. UpdateCommand asks
    // in the same order; a new stage belongs in both, or an entry's state and its action come from
    // different places. False means nobody took the id.
    if (const int mode = modeOfCommand(id)) {
        switchMode(mode);
        return true;
    }
    if (id >= ID_LANGUAGE_FIRST && id <= ID_LANGUAGE_LAST) {
        OnLanguageCommand(id);
        return true;
    }
    switch (id) {
    case ID_APP_EXIT:
        // Leaves through the close event, like closing the window by its title bar, instead of
        // ending the program here.
        close();
        return true;
    case ID_LAYOUT_SIMPLE:
        ResetFrameLayouts(2);
        return true;
    case ID_LAYOUT_STANDARD:
    case ID_LAYOUT_RESET_DEFAULT:
        ResetFrameLayouts(0);
        return true;
    case ID_LAYOUT_SIDE_BY_SIDE:
        ResetFrameLayouts(1);
        return true;
    case ID_TRAY_HIDE_SHOW:
        OnHideShow();
        return true;
    case ID_TRAY_REFRESH:
        StartRefreshAll(NewsTreeRoot());
        if (GetFrame(2) && m_hooks.updatePodcastChannels)
            m_hooks.updatePodcastChannels();
        return true;
    case ID_PASSWORD_MANAGEMENT: {
        coreui::CPasswordMaintDialog dialog(this);
        dialog.DoModal();
        return true;
    }
    case ID_LAN_SETTINGS: {
        coreui::CDialogProxySrv01 dialog(this);
        dialog.DoModal();
        return true;
    }
    case 33326:
        return true; // does nothing
    default:
        break;
    }
    if (RunNewsSubscribeCommand(*this, id))
        return true;
    // The news store's commands reach the News frame whichever frame is shown.
    if (CFrameRSS::IsNewsStoreCommand(id)) {
        ModeFrame* news = GetFrame(MODE_NEWS);
        // The search ends here even without a News frame: the active frame is not offered a news
        // store command.
        return news && news->OnFrameCommand(id);
    }
    if (onShellCommand(id))
        return true;
    if (ModeFrame* frame = GetActiveFrame())
        return frame->OnFrameCommand(id);
    return false;
}

void CMainFrame::UpdateCommand(int id, CommandState& state) const
{
    if (const int mode = modeOfCommand(id)) {
        // The active mode's entry is disabled, and so is a mode whose frame is absent.
        state.enabled = GetFrame(mode) != nullptr && int(GetActiveModeCode()) != mode;
        return;
    }
    if (id >= ID_LANGUAGE_FIRST && id <= ID_LANGUAGE_LAST) {
        const int langId = core::GetLanguageFromCommandId(id);
        const auto& map = core::GetLanguageManager().GetLanguageMap();
        // An id without a language, or one whose pack is not in the map, is disabled and therefore
        // also unchecked.
        state.enabled = langId != 0 && map.contains(langId);
        state.checkable = true;
        state.checked = state.enabled && langId == core::GetLanguageManager().GetCurrentLanguage();
        return;
    }
    switch (id) {
    case ID_APP_EXIT:
    case ID_TRAY_HIDE_SHOW:
    case ID_PASSWORD_MANAGEMENT:
    case ID_LAN_SETTINGS:
        state.enabled = true;
        return;
    case ID_LAYOUT_SIMPLE:
    case ID_LAYOUT_STANDARD:
    case ID_LAYOUT_SIDE_BY_SIDE:
    case ID_LAYOUT_RESET_DEFAULT:
        state.enabled = GetActiveFrame() != nullptr;
        return;
    case ID_TRAY_REFRESH:
        // Without this hook StartRefreshAll only remembers the root, so the entry would start
        // nothing.
        state.enabled = bool(m_hooks.startRefreshAll);
        return;
    case ID_LANGUAGE_NOT_FOUND:
        state.enabled = false;
        return;
    default:
        break;
    }
    if (IsNewsSubscribeCommand(id)) {
        state.enabled = NewsSubscribeCommandEnabled(*this, id);
        return;
    }
    if (CFrameRSS::IsNewsStoreCommand(id)) {
        ModeFrame* news = GetFrame(MODE_NEWS);
        // The frame's return value says whether it knows the command, and state.enabled whether it
        // can run now; both must hold.
        state.enabled = news && news->UpdateFrameCommand(id, state) && state.enabled;
        return;
    }
    if (updateShellCommand(id, state))
        return;
    // A frame that does not know the id answers false, and the entry falls through to disabled.
    if (ModeFrame* frame = GetActiveFrame(); frame && frame->UpdateFrameCommand(id, state))
        return;
    // Commands whose component has not come yet.
    state.enabled = false;
}

// ---- language ----

void CMainFrame::OnLanguageCommand(int id)
{
    const int langId = core::GetLanguageFromCommandId(id);
    core::CLanguageManger& manager = core::GetLanguageManager();
    const auto& map = manager.GetLanguageMap();
    // An id with no known pack skips the loading but still redraws every caption below, which is
    // how Create gets its first captions when no pack matches. A pack that fails to load returns
    // before anything is redrawn.
    if (langId != 0 && map.contains(langId)) {
        if (!manager.LoadTranslation(map.value(langId).path))
            return; // the current language stays
    }
    RefreshCommandBars();
    // RefreshCommandBars renews the tab captions but not this tooltip, so it is done here.
    if (QAction* tip = m_tipBar ? m_tipBar->FindControl(ID_TIP_BUTTON) : nullptr)
        tip->setToolTip(LoadText(4159));
    // Hidden frames are included, or they would show the old language at the next switch. That
    // covers a Podcast frame whose Create has not run yet.
    for (int mode = 1; mode <= 4; ++mode) {
        if (ModeFrame* frame = GetFrame(mode))
            frame->ReloadCaptions();
    }
}

void CMainFrame::OnInitCommandsPopup(QMenu* popup)
{
    // Popups are recognised by the id of their first entry. A null popup gives an empty list and
    // is ignored below.
    const QList<QAction*> actions = popup ? popup->actions() : QList<QAction*>();
    if (!actions.isEmpty() && MenuActionId(actions.first()) == ID_SKIN_FIRST) {
        fillSkinsPopup(popup);
        return;
    }
    if (actions.isEmpty() || MenuActionId(actions.first()) != ID_LANGUAGE_NOT_FOUND)
        return;
    // Kept and at most hidden, because its id in first place is what marks this popup the next
    // time it opens.
    QAction* placeholder = actions.first();
    // 1. Everything but the placeholder goes.
    for (int i = 1; i < actions.size(); ++i) {
        // removeAction only detaches the entry, so it is deleted separately. `actions` is a copy,
        // so the indexes do not shift.
        popup->removeAction(actions[i]);
        delete actions[i];
    }
    // 2, 3. The packs found, sorted by display name.
    core::CLanguageManger& manager = core::GetLanguageManager();
    manager.ScanTranslations();
    const auto& map = manager.GetLanguageMap();
    for (int langId : manager.GetLanguageList()) {
        if (!map.contains(langId))
            continue;
        const core::LANGUAGE_DLL entry = map.value(langId);
        const QString name = core::GetLanguageDisplayName(langId);
        // A pack without a display name is shown with its language number and file name.
        const QString caption = name.isEmpty()
            ? LoadText(31618).arg(langId) + QFileInfo(entry.path).fileName()
            : name;
        auto* action = new QAction(caption, popup);
        action->setData(entry.commandId);
        action->setProperty("libraryPath", entry.path);
        const int commandId = entry.commandId;
        connect(action, &QAction::triggered, this, [this, commandId] { OnCommand(commandId); });
        QAction* before = nullptr;
        const QList<QAction*> now = popup->actions();
        // Starts after the placeholder and stops at the first entry that sorts later. With Dansk
        // and Svenska present, Norsk stops at Svenska and goes before it; when nothing sorts
        // later, `before` stays null and the entry is appended. An empty name sorts ahead of the
        // others.
        for (int i = 1; i < now.size(); ++i) {
            if (now[i]->text().compare(name) > 0) {
                before = now[i];
                break;
            }
        }
        popup->insertAction(before, action);
    }
    // 4. The placeholder only when nothing was found.
    placeholder->setVisible(map.isEmpty());
}

// ---- refresh of all channels ----

void CMainFrame::StartRefreshAll(news::RSSFolders* root)
{
    // Remembered even when no hook is installed, since the refresh timer passes this root on
    // later.
    m_refreshRoot = root;
    if (m_hooks.startRefreshAll)
        m_hooks.startRefreshAll(this, root);
}

void CMainFrame::FullRefreshStarted()
{
    // A QTimer may only be started and stopped in its own thread, so a call from elsewhere becomes
    // a message to this window and changes nothing itself.
    if (!platform::isUiThread()) {
        handle().post(WM_FULL_REFRESH_STARTED);
        return;
    }
    // The interval counts from the start of the latest full refresh.
    stopRefreshTimer();
    // With an interval of 30 minutes and a refresh by hand at 10:20, the next timed one comes at
    // 10:50, whatever the timer had left.
    m_lastFullRefresh = QDateTime::currentSecsSinceEpoch();
    armRefreshTimer();
}

void CMainFrame::stopRefreshTimer()
{
    m_refreshTimer->stop();
}

void CMainFrame::armRefreshTimer()
{
    const int minutes = core::settings().rss.AUTOUPT;
    // The timer repeats by itself. A setting below 1 does not start it, which leaves timed refresh
    // off.
    if (minutes >= 1)
        m_refreshTimer->start(std::chrono::minutes(minutes));
}

bool CMainFrame::IsRefreshTimerArmed() const
{
    return m_refreshTimer->isActive();
}

int CMainFrame::RefreshTimerInterval() const
{
    return m_refreshTimer->interval();
}

// ---- placement ----

QString CMainFrame::PlacementKey()
{
    return QStringLiteral("Software\\Zemtu\\Zemtu2\\Settings");
}

void CMainFrame::RestoreWindowPlacement()
{
    int show = 3; // maximised when nothing was saved
    QRect normal;
    if (auto key = reg::Key::open(reg::Root::CurrentUser, PlacementKey())) {
        QByteArray bytes;
        // setGeometry comes before the window is shown, so a maximised window has this rectangle
        // to return to. The other branch sets `show` back to 3 because readPlacement may have
        // changed it before the rectangle proved invalid.
        if (key->readBinary(QStringLiteral("Window Position"), bytes) && readPlacement(bytes, show, normal)
            && normal.isValid())
            setGeometry(normal);
        else
            show = 3;
    }
    // A window saved minimised comes back normal.
    if (show == 3)
        showMaximized();
    else
        showNormal();
}

bool CMainFrame::SaveWindowPlacement()
{
    // While minimised or hidden the window is judged by m_maximised, its last state on screen: a
    // maximised window hidden in the tray is saved as 3. Everything else is saved as 1, so a
    // minimised state is not recorded.
    const int show = (isMaximized() || (isMinimized() && m_maximised) || (!isVisible() && m_maximised)) ? 3 : 1;
    QRect normal = normalGeometry();
    // normalGeometry can be empty, for instance before the window was first shown; the current
    // geometry stands in.
    if (!normal.isValid())
        normal = geometry();
    auto key = reg::Key::create(reg::Root::CurrentUser, PlacementKey());
    return key && key->writeBinary(QStringLiteral("Window Position"), placementBytes(show, normal));
}

// ---- text size cookie ----

void CMainFrame::InitTextSizeCookie()
{
    const QString url = QStringLiteral("file:///");
    QString value;
    // A cookie already present wins, even an empty one, as only a null value counts as missing.
    // The setting merely supplies the first value.
    if (core::GetInternetCookie(QStringLiteral("TFS"), value, url) && !value.isNull())
        return;
    core::SetInternetCookie(QStringLiteral("TFS"), QString::number(int(core::settings().general.FontSize)), url, 365);
}

void CMainFrame::SaveTextSizeCookie()
{
    QString value;
    if (core::GetInternetCookie(QStringLiteral("TFS"), value, QStringLiteral("file:///")) && !value.isNull()) {
        bool ok = false;
        // Here the cookie is the source and the setting the copy: " 3 " gives 3, while text that
        // is no number leaves the setting as it was.
        const int size = value.trimmed().toInt(&ok);
        if (ok)
            core::settings().general.FontSize = size;
    }
}

// ---- sizing, hide and show ----

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Returns before m_maximised is updated, so the flag keeps the state from before minimising,
    // which SaveWindowPlacement relies on.
    if (isMinimized()) {
        onMinimised();
        return;
    }
    if (m_hiddenInTray)
        return; // hiding to the tray keeps the flag
    m_maximised = isMaximized();
}

void CMainFrame::onMinimised()
{
    for (int mode : {1, 3, 4}) {
        if (ModeFrame* f = GetFrame(mode))
            f->ShowFindDialogs(false);
    }
}

void CMainFrame::OnHideShow()
{
    if (m_hiddenInTray) {
        // Cleared before the restore, so that changeEvent records window states again.
        m_hiddenInTray = false;
        CMyTrayIcon::RestoreMainWindow(this, m_maximised);
        return;
    }
    onMinimised();
    const bool maximised = m_maximised;
    // Set before hide(), so that changeEvent leaves m_maximised alone. Together with the copy put
    // back afterwards, this keeps the state the next restore needs.
    m_hiddenInTray = true;
    hide();
    m_maximised = maximised;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Once Create has finished, banner events arrive through its own filter and the application's;
    // the second call finds the button in place and returns.
    if (watched == m_dockBar && type == QEvent::Resize)
        relayoutTipButton();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::KeyPress;
    // 1. While the splash is up, a press hides it and is swallowed.
    if (press && coreui::CSplashWnd::Instance())
        return coreui::CSplashWnd::PreTranslateAppMessage(event);
    // 2. No bar context menu on the banner's bars.
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // Climbs from the clicked widget and swallows the press if the banner is among its
        // parents. An object that is no widget casts to null and skips the loop.
        for (QWidget* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            if (w == m_dockBar)
                return true;
            if (w == this)
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::CreateTrayIcon()
{
    if (!m_trayIcon.Create(core::ProductTitle(), this, programIcon(), IDR_MENU_TRAY, ID_TRAY_HIDE_SHOW))
        return false;
    // Reached only when the icon was created. What the user picks there comes to OnCommand through
    // the target set in the constructor.
    m_trayIcon.SetAnimationIcons(CMyTrayIcon::MakeAnimationIcons(programIcon()));
    return true;
}

} // namespace shell
