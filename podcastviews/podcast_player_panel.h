// The player's pane of the Podcast workspace: a one-row toolbar (maximise or restore the
// player's layout, full screen) over the video of what the program's player plays, and under it
// the transport: play or pause, stop, the position with elapsed and total time, mute and volume.
// Where the panel has the focus, Space plays or pauses, Left and Right seek by five seconds, Up
// and Down set the volume, M mutes and S stops.
#pragma once

#include "platform/media/media_player.h"
#include "platform/messages.h"
#include "ui/command_bars_view.h"

#include <QPointer>

#include <functional>

class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace shell {
class CommandBar;
}

namespace podcastviews {

class CViewMediaPlay;

class CPodcastPlayerPanel : public shell::CCommandBarsView {
    Q_OBJECT

public:
    enum Command : int { ID_TOGGLE_LAYOUT = 34543, ID_FULL_SCREEN = 34544 };
    enum : int { ID_TOOLBAR = 34512, kViewId = 59648 };

    explicit CPodcastPlayerPanel(QWidget* parent = nullptr);
    ~CPodcastPlayerPanel() override;

    void CreateCommandBars() override;
    // The program's player view: its video comes here while the panel lives (the view may go
    // first; the panel keeps no pointer to it).
    void SetView(CViewMediaPlay* view);
    QVideoWidget* VideoWidget() const { return m_video; }
    QToolButton* PlayButton() const { return m_play; }
    QToolButton* StopButton() const { return m_stop; }
    QToolButton* MuteButton() const { return m_mute; }
    QSlider* PositionSlider() const { return m_position; }
    QSlider* VolumeSlider() const { return m_volume; }
    QLabel* TimeLabel() const { return m_time; }
    // "elapsed / total", minutes and seconds (hours once an hour is passed).
    static QString FormatTimes(qint64 elapsedMs, qint64 totalMs);
    shell::CommandBar* ToolBar() const { return m_toolbar; }

    // The frame's compact layout: toggled by 34543; the tooltip follows whether it is on.
    std::function<void()> toggleLayout;
    std::function<bool()> layoutCompact;
    void OnCommand(int id);
    void LoadCaptions();
    // WM_PLAYER_FULL_SCREEN: the video fills the screen until Escape or a double click.
    bool EnterFullScreen();
    // The transport, as its buttons and keys do it.
    void PlayOrPause();
    void Stop();
    void SeekBy(qint64 ms);
    void SetVolumePercent(int percent);
    void ToggleMute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createTransport();
    void connectList();
    void showState();
    void showTimes();

    shell::CommandBar* m_toolbar = nullptr;
    QVideoWidget* m_video = nullptr;
    QWidget* m_body = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_mute = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_time = nullptr;
    QList<QMetaObject::Connection> m_listConnections;
    platform::ReceiverHandle m_viewHandle;
    QPointer<platform::media::PlayList> m_list;
};

} // namespace podcastviews
