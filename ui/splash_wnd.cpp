/*
 * Shows, paints and closes the single start-up splash, with an animated progress line in upgrade
 * mode. The window and g_splash belong to the UI thread; other threads read and write the atomics
 * or post work to the UI thread. ShowSplashScreen loads the picture, creates the window, resets
 * the progress and then registers the host adapter through which start-up code calls in. The close
 * timer, a click or key press caught by the application-wide event filter, and HideSplashScreen
 * all end in closeSplash. Painting on screen and Render share paintAll, so both give the same
 * picture.
 */
#include "ui/splash_wnd.h"

#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/splash_host.h"
#include "ui/ui_thread.h"
#include "platform/messages.h"
#include "platform/paths.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <atomic>

namespace coreui {

namespace {

// UI thread only.
QPointer<CSplashWnd> g_splash;
// What workers may touch: never the window, which the UI thread may be deleting meanwhile.
std::atomic<bool> g_splashShown{false};
// Tenths of a percent; SetProgress keeps it within 0 to 1000.
std::atomic<int> g_progress{0};
// Empty means the default folder. Read and written only with g_imageFolderMutex held.
QString g_imageFolder;
QMutex g_imageFolderMutex;

QFont splashFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// Core's start-up code reaches the splash through this. It lives as long as the process, so a
// worker still holding it after the splash went only finds no splash.
struct HostAdapter : core::SplashHost {
    void HideSplashScreen() override { CSplashWnd::HideSplashScreen(); }
    int GetProgress() const override { return CSplashWnd::GetProgress(); }
    void SetProgress(int progress) override { CSplashWnd::SetProgress(progress); }
    void RedrawProgress() override { CSplashWnd::RedrawProgress(); }
};

HostAdapter g_host;

} // namespace

void CSplashWnd::SetImageFolder(const QString& folder)
{
    QMutexLocker lock(&g_imageFolderMutex);
    g_imageFolder = folder;
}

QString CSplashWnd::ImageFolder()
{
    QMutexLocker lock(&g_imageFolderMutex);
    return g_imageFolder.isEmpty() ? platform::joinPath(platform::programDataFolder(), QStringLiteral("images"))
                                   : g_imageFolder;
}

CSplashWnd::CSplashWnd(QWidget* parent, bool upgradeMode, QImage picture)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_upgradeMode(upgradeMode)
    , m_picture(std::move(picture))
{
    setObjectName(QStringLiteral("CSplashWnd"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    const QString version = core::GetProgramVersion();
    m_versionText = version.isEmpty() ? QString() : QStringLiteral("Version ") + version;

    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, [] { closeSplash(); });
    if (m_upgradeMode) {
        const QString folder = ImageFolder();
        // Files count from 1 and indexes from 0, so m_frames[0] comes from splash_upgrade_1.png. A
        // file that fails to load leaves a null frame, which DrawProgressStep skips.
        for (int i = 0; i < kFrameCount; ++i)
            m_frames[i].load(platform::joinPath(folder, QStringLiteral("splash_upgrade_%1.png").arg(i + 1)));
        // The frame follows the clock, so a repaint while start-up keeps the UI thread busy
        // shows the right one as well.
        m_animationClock.start();
        m_animationTimer.setInterval(kFrameStepMs);
        connect(&m_animationTimer, &QTimer::timeout, this, [this] { update(); });
        m_animationTimer.start();
    }
}

CSplashWnd::~CSplashWnd()
{
    // Deleted without closeSplash (with its parent): workers must not see it any longer.
    if (g_splash.data() == this) {
        // closeSplash empties g_splash before the deferred deletion, so a splash closed that way
        // skips this branch and cannot unregister a newer one.
        g_splashShown.store(false);
        core::setSplashHost(nullptr);
    }
}

bool CSplashWnd::ShowSplashScreen(QWidget* parent, bool upgradeMode)
{
    if (g_splash)
        return false;
    QImage picture(platform::joinPath(ImageFolder(), QStringLiteral("splash.png")));
    if (picture.isNull())
        return false; // start-up goes on without a splash
    auto* splash = new CSplashWnd(parent, upgradeMode, std::move(picture));
    splash->setFixedSize(splash->m_picture.size());
    QRect area;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        splash->move(area.center() - splash->rect().center());
    g_splash = splash;
    // Reset before the flag goes up: in the other order a worker could see the splash, store its
    // progress and have it overwritten with 0.
    g_progress.store(0);
    g_splashShown.store(true);
    core::setSplashHost(&g_host);
    qApp->installEventFilter(splash);
    splash->show();
    splash->raise();
    // Paints at once instead of waiting for the event loop, which start-up may keep from running
    // for a while.
    splash->repaint();
    return true;
}

CSplashWnd* CSplashWnd::Instance()
{
    return g_splash.data();
}

void CSplashWnd::StartTimer(int milliseconds)
{
    if (g_splash)
        g_splash->m_closeTimer.start(std::max(milliseconds, 0));
}

bool CSplashWnd::PreTranslateAppMessage(QEvent* event)
{
    if (!g_splash || !event)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
        closeSplash();
        return true;
    default:
        return false;
    }
}

bool CSplashWnd::eventFilter(QObject*, QEvent* event)
{
    return PreTranslateAppMessage(event);
}

// Shuts the workers out first, then empties g_splash, so a nested or repeated call finds no splash
// and returns. Hiding makes the window vanish now, although its deletion waits for the event loop.
void CSplashWnd::closeSplash()
{
    CSplashWnd* splash = g_splash.data();
    if (!splash)
        return;
    core::setSplashHost(nullptr);
    g_splashShown.store(false);
    g_splash = nullptr;
    qApp->removeEventFilter(splash);
    splash->m_animationTimer.stop();
    splash->m_closeTimer.stop();
    splash->hide();
    QWidget* owner = splash->parentWidget();
    // It may be closing from inside one of its own handlers.
    splash->deleteLater();
    if (owner)
        owner->update();
}

void CSplashWnd::HideSplashScreen()
{
    if (!g_splashShown.load())
        return;
    // closeSplash looks at g_splash again on the UI thread, as the splash may have gone since the
    // flag was read.
    runOnUiThread([] { closeSplash(); });
}

int CSplashWnd::GetProgress()
{
    return g_splashShown.load() ? g_progress.load() : -1;
}

void CSplashWnd::SetProgress(int progress)
{
    // A value written just as the splash goes is harmless: the next splash starts at 0.
    if (g_splashShown.load())
        g_progress.store(std::clamp(progress, 0, 1000));
}

void CSplashWnd::RedrawProgress()
{
    if (!g_splashShown.load())
        return;
    if (platform::isUiThread()) {
        // repaint() draws before returning, so the line advances even while the caller keeps the
        // UI thread busy.
        if (g_splash)
            g_splash->repaint();
        return;
    }
    // From a worker: the UI thread paints when it gets to it.
    QMetaObject::invokeMethod(qApp, [] {
        if (g_splash)
            g_splash->update();
    }, Qt::QueuedConnection);
}

QString CSplashWnd::ProgressLine(int progress)
{
    // For 424 the value is 42.4 and the line ends in "(42%)". The temporary byte array lives until
    // the whole expression is done, so constData() stays valid.
    return QString::asprintf("%s (%.0f%%)", LoadText(1400).toUtf8().constData(), progress / 10.0);
}

int CSplashWnd::currentStep() const
{
    if (!m_animationClock.isValid())
        return 0;
    // A full cycle takes 1200 ms: at 1500 ms, 1500 / 200 is 7 and 7 % 6 gives frame 1.
    return int((m_animationClock.elapsed() / kFrameStepMs) % kFrameCount);
}

void CSplashWnd::DrawProgressStep(QPainter& painter, int step) const
{
    const int w = m_picture.width();
    const int h = m_picture.height();
    // Leaves 20 pixels free at the top, right and bottom: a picture of 600 by 300 gives x 192, y
    // 20, width 388 and height 260.
    const QRect under(kFrameX, 20, w - 212, h - 40);
    painter.drawImage(under.topLeft(), m_picture, under);
    const QImage& frame = m_frames[std::clamp(step, 0, kFrameCount - 1)];
    if (!frame.isNull())
        painter.drawImage(QPoint(kFrameX, 0), frame);
    painter.setFont(splashFont());
    painter.setPen(Qt::white);
    const QString line = ProgressLine(g_progress.load());
    const int textWidth = QFontMetrics(painter.font()).horizontalAdvance(line);
    // Centres the line on x = 320 with a spare pixel on each side: a width of 100 gives a box from
    // 269 that is 102 wide.
    painter.drawText(QRect(320 - textWidth / 2 - 1, 270, textWidth + 2, QFontMetrics(painter.font()).height()),
                     Qt::AlignHCenter | Qt::AlignTop, line);
}

void CSplashWnd::paintAll(QPainter& painter) const
{
    // Source mode copies the picture's alpha instead of blending it, which keeps its transparent
    // parts transparent. The text and frames need blending, hence the switch back.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(splashFont());
    painter.setPen(Qt::white);
    const QFontMetrics metrics(painter.font());
    painter.drawText(QPoint(40, 165 + metrics.ascent()), m_versionText);
    if (m_upgradeMode)
        DrawProgressStep(painter, currentStep());
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintAll(painter);
}

QImage CSplashWnd::Render() const
{
    QImage image(m_picture.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAll(painter);
    return image;
}

} // namespace coreui
