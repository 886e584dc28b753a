// The player's pane of the Podcast workspace: a one-row toolbar (maximise or restore the
// player's layout, full screen) over the video of what the program's player plays.
#pragma once

#include "platform/media/media_player.h"
#include "platform/messages.h"
#include "ui/command_bars_view.h"

#include <QPointer>

#include <functional>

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
    shell::CommandBar* ToolBar() const { return m_toolbar; }

    // The frame's compact layout: toggled by 34543; the tooltip follows whether it is on.
    std::function<void()> toggleLayout;
    std::function<bool()> layoutCompact;
    void OnCommand(int id);
    void LoadCaptions();
    // WM_PLAYER_FULL_SCREEN: the video fills the screen until Escape or a double click.
    bool EnterFullScreen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    shell::CommandBar* m_toolbar = nullptr;
    QVideoWidget* m_video = nullptr;
    platform::ReceiverHandle m_viewHandle;
    QPointer<platform::media::PlayList> m_list;
};

} // namespace podcastviews
