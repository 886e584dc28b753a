/*
 * Keeps the program's icon in the system tray, with its animation, context menu and status
 * balloon. Create makes the icon and turns Qt's tray signals into message codes for
 * OnTrayNotification, which decides whether a click restores the window or opens the balloon. Menu
 * choices and hide/show requests leave through m_commandTarget. Preload, download and playback
 * figures may arrive on worker threads; they are stored under m_countersMutex, and an open balloon
 * is redrawn through a queued call on the UI thread.
 */
#include "shell/my_tray_icon.h"

#include "core/language_manager.h"
#include "shell/main_menu_manager.h"
#include "shell/menu_resources.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace shell {

namespace {

// Optional replacements for registering with and leaving news::PreloadInfoCenter, shared by all
// tray icons; the mutex guards both functions.
struct ListenerHooks {
    std::mutex mutex;
    CMyTrayIcon::ListenerHook add;
    CMyTrayIcon::ListenerHook remove;
};

ListenerHooks& listenerHooks()
{
    static ListenerHooks hooks;
    return hooks;
}

} // namespace

// Install the hooks before constructing an icon: the constructor reads add once and the destructor
// reads remove, so a change in between would pair different hooks.
void CMyTrayIcon::SetPreloadListenerHooks(ListenerHook add, ListenerHook remove)
{
    std::lock_guard lock(listenerHooks().mutex);
    listenerHooks().add = std::move(add);
    listenerHooks().remove = std::move(remove);
}

// Registering as a listener comes last because the first report can arrive during that call, when
// the timers and counters must already exist.
CMyTrayIcon::CMyTrayIcon(QObject* parent)
    : QObject(parent), m_animationTimer(new QTimer(this)), m_balloonTimer(new QTimer(this))
{
    connect(m_animationTimer, &QTimer::timeout, this, [this] {
        // Also keeps the modulo below from dividing by zero; with seven icons, frame 6 is followed
        // by frame 0.
        if (m_animationIcons.isEmpty())
            return;
        m_frame = (m_frame + 1) % int(m_animationIcons.size());
        setShownIcon(m_animationIcons.at(m_frame));
    });
    // The balloon's own time-out.
    m_balloonTimer->setSingleShot(true);
    // The expiry takes the same path as a click on the balloon, so the showing flag is cleared in
    // one place.
    connect(m_balloonTimer, &QTimer::timeout, this, [this] { OnTrayNotification(0, NIN_BALLOONTIMEOUT); });

    // The hook is copied under the lock and called outside it, so a hook that itself sets the
    // hooks does not deadlock.
    ListenerHook add;
    {
        std::lock_guard lock(listenerHooks().mutex);
        add = listenerHooks().add;
    }
    // The bookkeeping reports the counters at once.
    if (add)
        add(this);
    else
        news::PreloadInfoCenter::GetInstance().AddListener(this);
}

CMyTrayIcon::~CMyTrayIcon()
{
    // Leave the bookkeeping before going: it must never call a listener that is gone.
    removed.store(true);
    ListenerHook remove;
    {
        std::lock_guard lock(listenerHooks().mutex);
        remove = listenerHooks().remove;
    }
    if (remove)
        remove(this);
    else
        news::PreloadInfoCenter::GetInstance().RemoveListeners(false);
    if (m_tray)
        m_tray->hide();
}

// Returns whether the icon is on show. A repeated call updates the remembered values, which later
// menu fills, balloons and StopAnimation use, but makes no second tray icon and leaves the
// existing one's tooltip and picture as they are.
bool CMyTrayIcon::Create(const QString& toolTip, QWidget* mainWindow, const QIcon& icon, int menuId,
                         int defaultCommand)
{
    m_toolTip = toolTip;
    m_mainWindow = mainWindow;
    m_icon = icon;
    m_menuId = menuId;
    m_defaultCommand = defaultCommand;
    if (m_tray)
        return m_shown;

    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(toolTip);
    if (!m_menu)
        m_menu = std::make_unique<QMenu>();
    // Refilled at each opening, so the entries follow the current language and m_ignoreInput.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { prepareMenu(); });
    m_tray->setContextMenu(m_menu.get());
    prepareMenu();
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            OnTrayNotification(0, WM_LBUTTONUP);
            break;
        case QSystemTrayIcon::DoubleClick:
            OnTrayNotification(0, WM_LBUTTONDBLCLK);
            break;
        default:
            break; // the context menu opens by itself (prepareMenu)
        }
    });
    connect(m_tray.get(), &QSystemTrayIcon::messageClicked, this,
            [this] { OnTrayNotification(0, NIN_BALLOONUSERCLICK); });
    // Without a system tray m_shown is left unset; ShowBalloon then skips the tray message but
    // still emits balloonShown.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    m_shown = true;
    return true;
}

// Returns the frames without storing them. An icon that yields no pixmap gives seven fully
// transparent frames.
QList<QIcon> CMyTrayIcon::MakeAnimationIcons(const QIcon& base)
{
    // Seven frames: the icon under a tint that walks round the colour wheel.
    QList<QIcon> frames;
    const QPixmap source = base.pixmap(32, 32);
    for (int i = 0; i < 7; ++i) {
        QPixmap frame(32, 32);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        if (!source.isNull())
            p.drawPixmap(0, 0, source);
        // SourceAtop paints only where the icon already has pixels, so its transparent parts stay
        // transparent instead of becoming a coloured square.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Integer division gives the hues 0, 51, 102, 154, 205, 257 and 308.
        QColor tint = QColor::fromHsv((i * 360 / 7) % 360, 200, 255);
        // 110 of 255 is about 43 percent, so the icon remains recognisable under the tint.
        tint.setAlpha(110);
        p.fillRect(frame.rect(), tint);
        // The painter must let go of the pixmap before the pixmap is copied into an icon.
        p.end();
        frames.append(QIcon(frame));
    }
    return frames;
}

// Shows the first frame at once instead of after one step. Calling it during an animation starts
// over from frame 0 with the new step.
void CMyTrayIcon::StartAnimation(int stepMs)
{
    m_frame = 0;
    if (!m_animationIcons.isEmpty())
        setShownIcon(m_animationIcons.first());
    m_animationTimer->start(stepMs);
}

void CMyTrayIcon::StopAnimation()
{
    m_animationTimer->stop();
    m_frame = 0;
    setShownIcon(m_icon);
}

bool CMyTrayIcon::IsAnimating() const
{
    return m_animationTimer->isActive();
}

// Does nothing before Create, so the animation may be started or stopped without a tray icon.
void CMyTrayIcon::setShownIcon(const QIcon& icon)
{
    if (m_tray)
        m_tray->setIcon(icon);
}

// Answers 1 when the message was handled and 0 when it was ignored.
int CMyTrayIcon::OnTrayNotification(int iconId, int message)
{
    Q_UNUSED(iconId);
    // 1. Closing, or a double click: nothing (the default command never runs from a click).
    if (m_ignoreInput.load() || message == WM_LBUTTONDBLCLK)
        return 0;
    switch (message) {
    // These codes refill the menu but do not open it.
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        prepareMenu();
        return 1;
    case WM_LBUTTONUP:
        // A click brings a window hidden in the tray (or minimised) back; on a window in
        // view it tells what runs in the background.
        if (restoreOnClick())
            return 1;
        // Set before the balloon is shown, because ShowBalloon starts the time-out only while this
        // flag is on.
        m_balloonShowing.store(true);
        ShowStatusBalloon();
        return 1;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONUSERCLICK:
        // From here on counter changes no longer bring the balloon back.
        m_balloonShowing.store(false);
        m_balloonTimer->stop();
        return 1;
    default:
        return 0;
    }
}

void CMyTrayIcon::prepareMenu()
{
    // A right-click code can get here before Create; Create then keeps the menu made here.
    if (!m_menu)
        m_menu = std::make_unique<QMenu>();
    m_menu->clear();
    if (m_ignoreInput.load())
        return; // an empty menu: clicks do nothing once the close has begun
    // The menu in the loaded translation, then the program's own resources again.
    core::ApplyTranslationResources();
    // LoadMenuResource copies the texts as it builds, so it has to run between the two resource
    // calls. Restoring comes before the check below so that the early return does not skip it.
    auto resource = LoadMenuResource(m_menuId != 0 ? m_menuId : int(IDR_MENU_TRAY));
    core::RestoreProgramResources();
    if (!resource || resource->items.isEmpty())
        return;
    // No update handler is set, so updateMenu returns at once and the tray entries stay enabled.
    MenuHandlers handlers;
    handlers.command = [this](int id) {
        if (m_commandTarget)
            m_commandTarget(id);
    };
    PopulateMenu(m_menu.get(), resource->items.first().items, handlers);
    for (QAction* action : m_menu->actions()) {
        // Separators have no data and read as id 0, so a default command of 0 must not be compared
        // with them.
        if (MenuActionId(action) == m_defaultCommand && m_defaultCommand != 0) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            m_menu->setDefaultAction(action);
        }
    }
}

// All four figures change under one lock, so the balloon text cannot mix two reports. The text
// itself uses only the waiting and completed figures.
void CMyTrayIcon::ShowPreloadProgress(std::int32_t total, std::int32_t waiting, std::int32_t completed,
                                      std::int32_t failed)
{
    {
        std::lock_guard lock(m_countersMutex);
        m_preloadTotal = total;
        m_preloadWaiting = waiting;
        m_preloadCompleted = completed;
        m_preloadFailed = failed;
    }
    refreshBalloonLater();
}

void CMyTrayIcon::SetDownloadStatus(int count, float speed)
{
    {
        std::lock_guard lock(m_countersMutex);
        // Repeated idle reports cause no redraw. The first 0 and 0 after activity still passes, so
        // the download section disappears from an open balloon.
        if (m_downloadsRunning == 0 && m_downloadSpeed == 0 && count == 0 && speed == 0)
            return;
        m_downloadsRunning = count;
        m_downloadSpeed = speed;
    }
    refreshBalloonLater();
}

void CMyTrayIcon::SetNowPlaying(const QString& title)
{
    {
        std::lock_guard lock(m_countersMutex);
        m_nowPlaying = title;
    }
    refreshBalloonLater();
}

void CMyTrayIcon::refreshBalloonLater()
{
    if (!m_balloonShowing.load())
        return;
    // Counters change on worker threads; the balloon is shown from the UI thread.
    QMetaObject::invokeMethod(this, [this] {
        // Checked again because the balloon may have closed while the call was queued.
        if (m_balloonShowing.load())
            ShowStatusBalloon();
    }, Qt::QueuedConnection);
}

// Takes m_countersMutex itself, so it must not be called with that lock held. With 3 waiting, 5
// completed and nothing else active, the text is the preload section alone.
QString CMyTrayIcon::StatusBalloonText() const
{
    std::lock_guard lock(m_countersMutex);
    QStringList sections;
    // Depends on the waiting figure alone: once it is 0 the section goes, whatever the completed
    // figure is.
    if (m_preloadWaiting != 0) {
        sections << QStringLiteral("%1\n   %2 %3\n   %4 %5")
                        .arg(LoadText(4298), LoadText(4305), QString::number(m_preloadWaiting), LoadText(4306),
                             QString::number(m_preloadCompleted));
    }
    if (m_downloadsRunning != 0 || m_downloadSpeed != 0) {
        // The speed is shown without decimals, so 12.6 appears as 13.
        sections << QStringLiteral("%1\n   %2 %3\n   %4 %5")
                        .arg(LoadText(33120), LoadText(33125) + LoadText(33146), QString::number(m_downloadsRunning),
                             LoadText(4151) + LoadText(33146), QString::number(double(m_downloadSpeed), 'f', 0));
    }
    // Both texts go into one arg call, so a title that contains "%1" is shown as it is.
    if (!m_nowPlaying.isEmpty())
        sections << QStringLiteral("%1\n   %2").arg(LoadText(33129), m_nowPlaying);
    if (sections.isEmpty())
        return LoadText(6026);
    return sections.join(QLatin1Char('\n'));
}

void CMyTrayIcon::ShowStatusBalloon()
{
    ShowBalloon(StatusBalloonText(), m_toolTip);
}

// May be called from any thread; off the UI thread it queues itself with copies of both strings.
// An empty title falls back to the tooltip, and an empty text shows nothing.
void CMyTrayIcon::ShowBalloon(const QString& text, const QString& title)
{
    if (text.isEmpty())
        return;
    if (QThread::currentThread() != thread()) {
        // The reminder comes from refresh workers; the balloon is the UI thread's.
        QMetaObject::invokeMethod(this, [this, text, title] { ShowBalloon(text, title); }, Qt::QueuedConnection);
        return;
    }
    const QString shownTitle = title.isEmpty() ? m_toolTip : title;
    if (m_tray && m_shown)
        m_tray->showMessage(shownTitle, text, QSystemTrayIcon::Information, kBalloonTimeoutMs);
    // Each redraw restarts the full time-out. A balloon shown while the flag is off, such as the
    // purge reminder, does not start this timer.
    if (m_balloonShowing.load())
        m_balloonTimer->start(kBalloonTimeoutMs);
    emit balloonShown(text, shownTitle);
}

void CMyTrayIcon::ShowWatchPurgeReminder()
{
    // The exchange reads and clears the flag in one step, so two callers cannot both show the same
    // reminder.
    if (!m_purgeReminderPending.exchange(false))
        return;
    ShowBalloon(LoadText(9995), m_toolTip);
}

// Answers true when the click was spent on the window; false lets the caller show the status
// balloon.
bool CMyTrayIcon::restoreOnClick()
{
    QWidget* window = m_mainWindow;
    if (!window)
        return false;
    if (!window->isVisible()) {
        // The window's own Hide / Show keeps its hidden-in-tray state right.
        if (m_commandTarget)
            m_commandTarget(ID_TRAY_HIDE_SHOW);
        // Counts as handled even without a command target, so no balloon opens for a hidden
        // window.
        return true;
    }
    if (window->isMinimized()) {
        // Clears only the minimised bit, so a window that was maximised comes back maximised.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        return true;
    }
    return false;
}

// Acts only on a window that is hidden and not minimised; the hide/show command is not sent for
// one already in view.
void CMyTrayIcon::OnSingleInstanceMessage()
{
    QWidget* window = m_mainWindow;
    if (!window || window->isMinimized() || window->isVisible())
        return;
    if (m_commandTarget)
        m_commandTarget(ID_TRAY_HIDE_SHOW);
}

void CMyTrayIcon::RestoreMainWindow(QWidget* window, bool maximised)
{
    if (!window)
        return;
    // Desktops here draw no caption animation from the tray; the window simply comes back.
    if (maximised)
        window->showMaximized();
    else
        window->showNormal();
    window->update();
    // Raising changes the stacking order only; activateWindow is what asks for the keyboard focus.
    window->raise();
    window->activateWindow();
}

} // namespace shell
