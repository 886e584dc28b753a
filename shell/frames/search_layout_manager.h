// Panes of the Search frame: the five input panels as tabs of one group, the result reports,
// history, keyword proposals, related searches, browser and favourites.
#pragma once

#include "shell/frames/layout_manager.h"

namespace shell {

class SearchLayoutManager : public LayoutManager {
public:
    enum PaneId : int {
        PANE_NEWS_SEARCH = 2,
        PANE_BLOG_SEARCH = 3,
        PANE_FEED_SEARCH = 4,
        PANE_RELATED = 5,
        PANE_RESULTS = 110,
        PANE_BROWSER = 146,
        PANE_BASIC_SEARCH = 1105,
        PANE_ADVANCED_SEARCH = 1106,
        PANE_PROPOSALS = 1107,
        PANE_HISTORY = 1108,
        PANE_FAVORITES = 32854,
        PANE_EXTRA_1 = 35263, // icons only
        PANE_EXTRA_2 = 35264,
    };
    enum Action : int {
        ACTION_SHOW_FAVORITES = 101,
        ACTION_CLOSE_FAVORITES = 102,
        ACTION_FAVORITES_STATE = 103,
        ACTION_REMEMBER_INPUT_PANE = 107,
        ACTION_RESTORE_INPUT_PANE = 108,
        ACTION_PANE_ICONS = 109,
    };
    static constexpr int kPaneModeShift = 8;

    explicit SearchLayoutManager(DockingPaneManager* panes);
    ~SearchLayoutManager() override;

    void CreatePanes() override;
    void OnPaneCommand(int action, int argument) override;
    int GetRememberedInputPane() const { return m_rememberedInputPane; }

private:
    int m_rememberedInputPane = 0;
};

} // namespace shell
