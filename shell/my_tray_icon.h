// The program's icon in the notification area: its menu (Hide / Show, Refresh, Exit), the
// animation while feeds are fetched, a left click that brings a hidden or minimised main window
// back and otherwise shows the status balloon (page preloading, episode downloads, the playing
// episode), the watch purge reminder and the restore of the main window when a second program
// start announces itself. The state works without a notification area
// (offscreen, desktops without one); only Create needs one.
#pragma once

#include "news/preload_info_center.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace shell {

class CMyTrayIcon : public QObject, public news::PreloadShower {
    Q_OBJECT

public:
    // The mouse and balloon notifications, by their system numbers.
    enum TrayNotification : int {
        WM_CONTEXTMENU = 0x007B,
        WM_LBUTTONUP = 0x0202,
        WM_LBUTTONDBLCLK = 0x0203,
        WM_RBUTTONUP = 0x0205,
        NIN_SELECT = 0x0400,
        NIN_BALLOONTIMEOUT = 0x0404,   // 1028
        NIN_BALLOONUSERCLICK = 0x0405, // 1029
    };
    static constexpr int kAnimationStepMs = 400;
    static constexpr int kBalloonTimeoutMs = 30000;

    explicit CMyTrayIcon(QObject* parent = nullptr);
    ~CMyTrayIcon() override;

    // The icon in the notification area with its tooltip, owner window, menu and default
    // command; false where the desktop has no notification area.
    bool Create(const QString& toolTip, QWidget* mainWindow, const QIcon& icon, int menuId, int defaultCommand);
    bool HasWindow() const { return m_shown; }
    // The toolkit's icon behind it once Create ran (there even without a notification area, so
    // that its clicks and its menu work the same everywhere).
    QSystemTrayIcon* SystemTrayIcon() const { return m_tray.get(); }
    QString ToolTip() const { return m_toolTip; }
    // Where the chosen menu commands and the default command go (the main window's commands).
    void SetCommandTarget(std::function<void(int id)> target) { m_commandTarget = std::move(target); }
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }

    // Animation: frames stepping every `stepMs`; the normal icon again when it stops.
    void SetAnimationIcons(const QList<QIcon>& icons) { m_animationIcons = icons; }
    // Seven frames made from the icon (tinted copies).
    static QList<QIcon> MakeAnimationIcons(const QIcon& base);
    void StartAnimation(int stepMs = kAnimationStepMs);
    void StopAnimation();
    bool IsAnimating() const;
    int AnimationFrame() const { return m_frame; }

    // The icon's notifications; answers 0 when the notification was ignored.
    int OnTrayNotification(int iconId, int message);

    // Counters of the background work; any thread.
    void ShowPreloadProgress(std::int32_t total, std::int32_t waiting, std::int32_t completed,
                             std::int32_t failed) override;
    void SetDownloadStatus(int count, float speed);
    void SetNowPlaying(const QString& title);

    void ShowWatchPurgeReminder();
    // Nothing for an empty text; an empty title takes the tooltip.
    void ShowBalloon(const QString& text, const QString& title = QString());
    void ShowStatusBalloon();
    QString StatusBalloonText() const;
    bool IsBalloonShowing() const { return m_balloonShowing.load(); }

    void SetIgnoreInput(bool on) { m_ignoreInput.store(on); }
    bool IgnoreInput() const { return m_ignoreInput.load(); }

    // A second program start: restores the main window when it is hidden in the tray
    // (neither minimised nor visible) through the Hide/Show command.
    void OnSingleInstanceMessage();
    // Shows the window again (maximised when it was), activates it and brings it forward.
    static void RestoreMainWindow(QWidget* window, bool maximised);

    // The menu of the icon, as it would open now (rebuilt in the UI language on each opening).
    QMenu* ContextMenu() const { return m_menu.get(); }

    // In place of the process-wide preload bookkeeping (news::PreloadInfoCenter), for tests.
    using ListenerHook = std::function<void(news::PreloadShower*)>;
    static void SetPreloadListenerHooks(ListenerHook add, ListenerHook remove);

signals:
    void balloonShown(const QString& text, const QString& title);

private:
    void refreshBalloonLater();
    // A click on the icon: a hidden or minimised main window comes back; true when it did.
    bool restoreOnClick();
    void prepareMenu();
    void setShownIcon(const QIcon& icon);

    QString m_toolTip;
    QIcon m_icon;
    int m_menuId = 0;
    int m_defaultCommand = 0;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_shown = false;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QWidget> m_mainWindow;
    std::function<void(int)> m_commandTarget;

    QList<QIcon> m_animationIcons;
    QTimer* m_animationTimer;
    QTimer* m_balloonTimer;
    int m_frame = 0;

    std::atomic<bool> m_balloonShowing{false};
    std::atomic<bool> m_ignoreInput{false};
    mutable std::mutex m_countersMutex;
    std::int32_t m_preloadTotal = 0;
    std::int32_t m_preloadWaiting = 0;
    std::int32_t m_preloadCompleted = 0;
    std::int32_t m_preloadFailed = 0;
    int m_downloadsRunning = 0;
    float m_downloadSpeed = 0;
    QString m_nowPlaying;
    std::atomic<bool> m_purgeReminderPending{true};
};

} // namespace shell
