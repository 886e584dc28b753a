// Panes of the News frame: channel tree, news list, browser, keyword-watch tree, favourites.
#pragma once

#include "shell/frames/layout_manager.h"

namespace shell {

class RssLayoutManager : public LayoutManager {
public:
    enum PaneId : int {
        PANE_NEWS_LIST = 106,
        PANE_BROWSER = 145,
        PANE_CHANNEL_TREE = 1101,
        PANE_WATCH_TREE = 1102,
        PANE_FAVORITES = 32853,
    };
    enum Action : int { ACTION_SHOW_FAVORITES = 101, ACTION_CLOSE_FAVORITES = 102, ACTION_FAVORITES_STATE = 103 };
    static constexpr int kPaneModeShift = 0;

    explicit RssLayoutManager(DockingPaneManager* panes);
    ~RssLayoutManager() override;

    void CreatePanes() override;
    void OnPaneCommand(int action, int argument) override;
};

} // namespace shell
