// Panes of the Podcast frame: podcast tree, item list, playlist, browser and the media player,
// whose pane follows the player mode (a strip below the browser, or a tab beside it).
#pragma once

#include "shell/frames/layout_manager.h"

namespace shell {

class PodcastLayoutManager : public LayoutManager {
public:
    enum PaneId : int {
        PANE_BROWSER = 1,
        PANE_TREE = 501,
        PANE_ITEMS = 510,
        PANE_PLAYER = 511,
        PANE_PLAYLIST = 591,
    };
    enum Action : int { ACTION_PLAYER_MODE = 110, ACTION_APPLY_PLAYER_MODE = 111 };
    static constexpr int PLAYER_DISABLED = -2;
    static constexpr int PLAYER_REAPPLY = -1;
    static constexpr int kPaneModeShift = 4;

    explicit PodcastLayoutManager(DockingPaneManager* panes);
    ~PodcastLayoutManager() override;

    void CreatePanes() override;
    void OnPaneCommand(int action, int argument) override;

    int GetPlayerMode() const { return m_playerMode; }
    bool IsPlayerEnabled() const { return m_playerEnabled; }
    // Largest size the player may take (the main window passes its client size).
    void SetPlayerSizeLimits(int width, int height)
    {
        m_maxWidth = width;
        m_maxHeight = height;
    }
    int GetPlayerMaxWidth() const { return m_maxWidth; }
    int GetPlayerMaxHeight() const { return m_maxHeight; }

private:
    void ApplyPlayerMode(int mode);

    int m_playerMode = 1;
    bool m_playerEnabled = true;
    int m_maxWidth = 1920;
    int m_maxHeight = 1080;
};

} // namespace shell
