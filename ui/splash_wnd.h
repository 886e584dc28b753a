// The start-up splash: a borderless picture with the program version; while the news database
// is upgraded, an animation and a progress line ("Upgrading Database (42%)") that the upgrade
// code advances. It goes on a short timer, at the first click or key press, or before start-up
// shows a dialog. One splash at most per process; all operations act on it and do nothing when
// there is none.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

namespace coreui {

class CSplashWnd : public QWidget {
    Q_OBJECT

public:
    // Where the pictures are: "images" of the program-data folder unless set.
    static void SetImageFolder(const QString& folder);
    static QString ImageFolder();

    // Creates and shows the splash (in upgrade mode with the animation and progress line);
    // false when one exists already or its picture cannot be loaded.
    static bool ShowSplashScreen(QWidget* parent, bool upgradeMode = false);
    // Closes the splash after `milliseconds` (0: as soon as the event loop runs).
    static void StartTimer(int milliseconds);
    // A mouse-button or key press closes the splash and is swallowed (true).
    static bool PreTranslateAppMessage(QEvent* event);
    // Any thread.
    static void HideSplashScreen();
    static void RedrawProgress();
    // Tenths of a percent, -1 when there is no splash. Any thread.
    static int GetProgress();
    static void SetProgress(int progress);

    // The splash while it exists.
    static CSplashWnd* Instance();

    // "Version " and the program version.
    QString VersionText() const { return m_versionText; }
    bool IsUpgradeMode() const { return m_upgradeMode; }
    // The progress line for a progress value: string 1400 and the percentage.
    static QString ProgressLine(int progress);
    // The splash as it is drawn now.
    QImage Render() const;

    // Pictures of the splash: the picture's size is the window's.
    static constexpr int kFrameCount = 6;
    static constexpr int kFrameX = 192;
    static constexpr int kFrameStepMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSplashWnd(QWidget* parent, bool upgradeMode, QImage picture);
    ~CSplashWnd() override;
    static void closeSplash();
    void DrawProgressStep(QPainter& painter, int step) const;
    void paintAll(QPainter& painter) const;
    int currentStep() const;

    QString m_versionText;
    bool m_upgradeMode = false;
    QImage m_picture;
    std::array<QImage, kFrameCount> m_frames;
    QTimer m_closeTimer;
    QTimer m_animationTimer;
    QElapsedTimer m_animationClock;
};

} // namespace coreui
