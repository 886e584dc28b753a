// The program's one top-level window: the banner with the menu bar and the four mode tabs, the
// tip button, the four mode frames as pages that fill the client area (one active at a time),
// the tray icon, the automatic refresh timer, the numbered messages that workers, frames, the
// data layer and a second start send it ("Zemtu2"), its menu commands, its placement, and the
// ordered shutdown when it closes.
#pragma once

#include "platform/messages.h"
#include "ui/cmd_bar_layout_manager.h"
#include "shell/frames/mode_frame.h"
#include "shell/my_tray_icon.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class QMenuBar;
class QStackedWidget;
class QTimer;

namespace podcast {
class CTreeNode;
}
namespace newsviews {
struct RefreshFailure;
}
namespace news {
class RSSFolders;
}

namespace core {
struct CompactionPeers;
}

namespace shell {

class CFrameSEARCH;
class CommandBar;
class CommandBars;
class DockBar;
class CMainFrmCloseThread;

// An account record of WM_FEED_AUTHENTICATE.
struct FeedAccount {
    QString userName;
    QString password;
    std::int32_t saveFlag = 0;
    std::int32_t id = 0;
};

class CMainFrame : public QMainWindow, public CmdBarLayoutManager {
    Q_OBJECT

public:
    // Makes the mode frame of a mode code (1 News, 2 Podcast, 3 Search, 4 Library); null when
    // that frame does not exist (yet). The frame is created (BaseFrame::Create) by the window.
    using FrameFactory = std::function<ModeFrame*(int modeCode, QWidget* parent)>;

    // What the window asks of components that come with the views; an empty hook is skipped.
    struct Hooks {
        // Starts a refresh of all channels below the root (the news views' refresh thread); the
        // thread calls FullRefreshStarted when it really begins.
        std::function<void(CMainFrame* owner, news::RSSFolders* root)> startRefreshAll;
        // The news tree root, when it is not the News frame's own.
        std::function<news::RSSFolders*()> newsTreeRoot;
        // The podcast tree manager's update of all channels (the tray's Refresh).
        std::function<void()> updatePodcastChannels;
        // The Library frame's document list display mode (the View menu's toolbar entries).
        std::function<int()> libraryDisplayMode;
        // Whether the Podcast frame has a media player.
        std::function<bool()> podcastHasMediaPlayer;
        // The Library editor's save offer before the close.
        // The library editor's save question; false: the edits stayed (the save failed or was
        // cancelled), so what asked must not go on.
        std::function<bool()> confirmLibraryEditorSave;
        // Hand-off targets: the news tree view's and the podcast tree view's subscribe, the OPML
        // download dialogs, the handed-off document and the backup import.
        std::function<void(const QString& url)> subscribeNewsUrl;
        std::function<void(const QString& url)> subscribePodcastUrl;
        std::function<void(const QString& url)> importNewsOpmlUrl;
        std::function<void(const QString& url)> importPodcastOpmlUrl;
        // The browser status bars' buttons after a redraw (WM_REDRAW_ALL).
        std::function<void()> placeStatusBarButtons;
        // Steps of the ordered stops that belong to later components.
        std::function<void()> setTreeViewClosing;       // the channel tree view's closing flag
        std::function<void()> closeRefreshNotice;       // WM_NOTICE_CLOSE to the notice button
        std::function<void()> releaseLocaleTable;       // in place of Kavano_ReleaseLCIDTable
        std::function<void()> deleteMetaSearchConfig;   // when the Search frame exists
        std::function<void()> stopPodcastReportTimer;   // WM_REPORT_QUERY_TIMER with 0
        // The purge sheet's Podcast page (newsviews::PurgeContext::purgePodcasts).
        std::function<int(bool, int, int, bool, bool)> purgePodcasts;
        // Quits the download manager thread and waits for it (bounded); false when none runs.
        std::function<bool(std::chrono::milliseconds bound)> stopDownloadManager;
        // The player view and the downloads that a database compaction pauses and resumes.
        std::function<void(core::CompactionPeers& peers)> podcastCompactionPeers;
        std::function<void()> deletePreloadBookkeeping; // PreloadInfoCenter's listeners go

        // Menu commands whose component comes later, by command id; a command without an entry
        // is disabled.
        std::map<int, std::function<void()>> commands;
        // The save dialog of an OPML export (CExportOpmlDlg) for the whole tree or the selected
        // item; kind 0 news, 1 podcasts. Without it the export commands are disabled.
        std::function<void(CMainFrame* owner, bool wholeTree, int kind)> exportOpml;
        // The active mode's browser pane: the tips page, the service's home page, and a page
        // opened by address (with a form body: posted).
        std::function<void(int mode)> showTipsPage;
        std::function<void(int mode)> openServiceHome;
        std::function<void(int mode, const QString& url, const QByteArray& formBody)> browse;
        // A mode switch to the Podcast, Search or Library frame: its browser pane's event page.
        std::function<void(int mode)> showEventPage;
        // The News frame's tree view shows a folder the window added below the root.
        std::function<void(news::RSSFolders* folder)> insertNewsFolder;
        // The root of the playlist manager's tree, for the device sync of everything (none
        // while no playlist pane holds a manager).
        std::function<std::shared_ptr<podcast::CTreeNode>()> playlistTreeRoot;
    };

    // Bounds of the shutdown's waits; tests make them small.
    struct ShutdownBounds {
        int addChannelRounds = 50;
        int refreshRounds = 150;
        std::chrono::milliseconds round{100};
        std::chrono::milliseconds threadWait{10000}; // database thread, downloads, task agent
        std::chrono::milliseconds startDelay{1000};  // the dialog is on screen by then
        std::chrono::milliseconds afterDownloads{300};
    };

    // Ours: a refresh thread's start of a full refresh, handed to the UI thread.
    static constexpr std::uint32_t WM_FULL_REFRESH_STARTED = 0x8000 + 1028;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The program's frames: News, Search and Library.
    static FrameFactory DefaultFrameFactory();

    // The window's creation (WM_CREATE); false when the command bars cannot be made. Without a
    // factory the program's own frames are made.
    bool Create(FrameFactory factory = {});
    bool IsCreated() const { return m_created; }

    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    Hooks& hooks() { return m_hooks; }
    void SetShutdownBounds(const ShutdownBounds& bounds) { m_bounds = bounds; }
    // The process end of the forced exit; tests replace it.
    void SetExitAction(std::function<void(int code)> action) { m_exitAction = std::move(action); }

    platform::ReceiverHandle handle() const;
    // The numbered messages of the window (also reached through handle()).
    platform::MsgResult OnMessage(const platform::Message& message);
    // A menu, tab, tip-button or tray command; false when nothing handles the id.
    bool OnCommand(int id);
    // The state of a command's entry (update handlers).
    void UpdateCommand(int id, CommandState& state) const;

    // The export question of File > Export (news 0, podcasts 1): nothing on Cancel, else the
    // save dialog for the whole tree or the selected item.
    void ExportChannelsToOpml(int kind);
    // Help > User Guide: "internalcode=..&language_os=..&language_gui=..", the values only with
    // the user's consent (SendUsageData) and over https.
    static QByteArray UserGuideFormBody(const QString& url);
    // Registers the document type and lets zemtuconfig confirm it (command 33159).
    void OnRegisterDocumentType();
    // The backup question: answers true when the user chose to import.
    static bool AskBackupImport(const QString& title, int folders, int feeds, int skipped);
    // The quick guide, modal to the window; its "show again" answer goes to GQUICKGUIDE when it
    // closes.
    void ShowQuickGuide();
    QDialog* QuickGuide() const { return m_quickGuide; }
    // Skins: the files of the "styles" folders, the load of one by name, the pop-up's fill.
    static QStringList ScanSkins();
    bool LoadSkin(const QString& name, bool fullPath);
    const QStringList& SkinList() const { return m_skins; }

    // Modes.
    void OnModeNews();
    void OnModePodcast();
    void OnModeSearch();
    void OnModeLibrary();
    // 1 to 4 for the active frame, 0 when none.
    unsigned GetActiveModeCode() const;
    ModeFrame* GetFrame(int modeCode) const;
    ModeFrame* GetActiveFrame() const;
    CFrameSEARCH* GetSearchFrame() const;
    // The News frame's news tree root; null when there is none.
    news::RSSFolders* NewsTreeRoot() const;
    void RefreshCommandBars();
    void ResetFrameLayouts(int paneMode);

    // Language commands 35200 to 35234 (also the start-up and the hand-off).
    void OnLanguageCommand(int id);
    // Fills the Language pop-up as it opens.
    void OnInitCommandsPopup(QMenu* popup);

    // Refresh of all channels and its timer.
    void StartRefreshAll(news::RSSFolders* root);
    // The refresh thread's start of a full refresh: re-arms the timer from now. Any thread.
    void FullRefreshStarted();
    std::atomic<int>& FullRefreshFlag() { return m_fullRefresh; }
    bool IsRefreshTimerArmed() const;
    int RefreshTimerInterval() const;
    std::int64_t LastFullRefresh() const { return m_lastFullRefresh; }

    // Placement ("Window Position" of "Settings").
    void RestoreWindowPlacement();
    bool SaveWindowPlacement();
    static QString PlacementKey();
    bool IsMaximisedFlag() const { return m_maximised; }

    // The item views' text size cookie ("TFS" of "file:///").
    void InitTextSizeCookie();
    void SaveTextSizeCookie();

    // Tray: the icon in the notification area with the product title, menu 352, default
    // command 33028 and its animation frames; false where the desktop has none.
    bool CreateTrayIcon();
    CMyTrayIcon& TrayIcon() { return m_trayIcon; }
    int TrayAnimationCount() const { return m_trayAnimationCount; }
    bool IsHiddenInTray() const { return m_hiddenInTray; }
    void OnHideShow();

    // Close and shutdown.
    bool IsClosing() const { return m_closing; }
    // False when the window must stay (the library editor kept unsaved edits).
    bool OnClose();
    void AskCompressDatabase();
    // Whether the close offers the compaction: GUSECOUNT a positive multiple of
    // ReorganizeCount, or the options sheet asked for it.
    static bool ShouldOfferCompaction(int useCount, int reorganizeCount, bool requested);
    void ShutdownWorkers();
    void OnForcedExit();
    // How many closing threads were started (one per run).
    int ClosingThreadsStarted() const { return m_closeThreadsStarted; }

    // The bars.
    QMenuBar* MenuBar() const { return m_menuBar; }
    CommandBar* TabBar() const { return m_tabBar; }
    CommandBar* TipBar() const { return m_tipBar; }
    DockBar* TopDockBar() const { return m_dockBar; }
    QStackedWidget* FramePages() const { return m_pages; }
    // How often the tip button was moved (it moves only when its place changes).
    int TipButtonPlacements() const { return m_tipPlacements; }

    // CmdBarLayoutManager
    CommandBars* GetCommandBars() override { return m_commandBars; }
    bool SaveState(const QString& profile) override;
    QString CommandBarsProfile() const;

    // The cached account of WM_FEED_AUTHENTICATE (tests).
    bool HasCachedAccount() const { return m_hasCachedAccount; }

    // The process-wide flag that the program is closing (read by the browser views).
    static bool IsApplicationClosing();
    static void SetApplicationClosing(bool on);
    // The options sheet's one-off request to compact at this exit (not stored).
    static void SetCompressAtExit(bool on);
    static bool CompressAtExit();
    // The news database predates schema version 8 (the splash's upgrade look).
    static bool IsOldDatabase();

    // The main window while it exists.
    static CMainFrame* Instance();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The bars' context menu is never shown.
    QMenu* createPopupMenu() override { return nullptr; }

private:
    friend class CMainFrmCloseThread;

    bool createCommandBars();
    void startRefreshAtStart(); // the refresh at start, or the timer of the automatic one
    // The standard keys of the window's own commands (and the table for the panes).
    void installKeys();
    void createFrames();
    void switchMode(int modeCode);
    void armRefreshTimer();
    void updateTabButtons();
    void onMinimised();
    void relayoutTipButton();
    void stopRefreshTimer();
    void installActiveModeSource();
    void removeActiveModeSource();

    // Message handlers (main_frame_messages.cpp).
    platform::MsgResult onTrayAnimationStart();
    platform::MsgResult onTrayAnimationStop();
    platform::MsgResult onRefreshFailed(platform::WParam result, const newsviews::RefreshFailure* failure);
    platform::MsgResult onKillHungThread(platform::WParam worker);
    platform::MsgResult onFeedAuthenticate(platform::WParam w, platform::LParam l);
    platform::MsgResult onHandoffText(std::uint32_t id, platform::WParam w, platform::LParam l);
    platform::MsgResult onDataAccessFailed(platform::WParam kind);
    platform::MsgResult onDataAccessTimeout();
    platform::MsgResult onSwitchMode(platform::WParam mode);
    platform::MsgResult onSwitchLanguage(platform::WParam langId);
    platform::MsgResult onImportBackup(platform::WParam document);
    platform::MsgResult onCopyData(const platform::Message& message);
    void onRefreshProgress(const platform::Message& message);

    // The commands of main_frame_commands.cpp; false when the id is none of them.
    bool onShellCommand(int id);
    bool updateShellCommand(int id, CommandState& state) const;
    void fillSkinsPopup(QMenu* popup);
    void onSkinCommand(int id);

    // Closing (main_frame_close.cpp).
    void stopAllWorkers();
    void freeFrameTrees();

    std::unique_ptr<platform::Receiver> m_receiver;
    Hooks m_hooks;
    ShutdownBounds m_bounds;
    std::function<void(int)> m_exitAction;

    CommandBars* m_commandBars = nullptr;
    DockBar* m_dockBar = nullptr;
    QMenuBar* m_menuBar = nullptr;
    CommandBar* m_tabBar = nullptr;
    CommandBar* m_tipBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPointer<ModeFrame> m_frames[5]; // by mode code; [0] unused

    std::atomic<int> m_fullRefresh{0};
    QTimer* m_refreshTimer = nullptr;
    news::RSSFolders* m_refreshRoot = nullptr;
    std::int64_t m_lastFullRefresh = 0;

    int m_trayAnimationCount = 0;
    // The running refreshes' progress, by run; the latest report is the one shown.
    struct ShownProgress {
        int done = 0;
        int total = 0;
    };
    std::map<std::uint64_t, ShownProgress> m_refreshProgress;
    QString m_progressText; // what the News status bar shows of it; empty: nothing
    // A run reports each channel it takes: the bar shows the latest a few times a second.
    void showRefreshProgress(const QString& text);
    QTimer* m_progressTimer = nullptr;
    QString m_progressPending;
    std::int64_t m_progressShownAt = 0; // ms since 1970
    bool m_hiddenInTray = false;
    bool m_maximised = true;
    bool m_closing = false;
    bool m_created = false;
    bool m_shutdownRunning = false;
    bool m_forcedExit = false;
    int m_closeThreadsStarted = 0;
    int m_tipPlacements = 0;
    QStringList m_skins;
    QPointer<QDialog> m_quickGuide;
    CMyTrayIcon m_trayIcon;

    bool m_hasCachedAccount = false;
    FeedAccount m_cachedAccount;

    std::unique_ptr<CMainFrmCloseThread> m_closeThread;
};

} // namespace shell
