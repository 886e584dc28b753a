// Panes of the Library frame: folder tree, document list, browser, HTML editor (a tab beside
// the browser), favourites.
#pragma once

#include "shell/frames/layout_manager.h"

namespace shell {

class LibraryLayoutManager : public LayoutManager {
public:
    enum PaneId : int {
        PANE_DOCUMENT_LIST = 108,
        PANE_BROWSER = 147,
        PANE_EDITOR = 148,
        PANE_FOLDER_TREE = 1103,
        PANE_FAVORITES = 32855,
    };
    // Values 101 to 103 must equal the literals in LayoutManager::OnFavoritesCommand, and 112 and
    // 113 are taken by the base class.
    enum Action : int {
        ACTION_SHOW_FAVORITES = 101,
        ACTION_CLOSE_FAVORITES = 102,
        ACTION_FAVORITES_STATE = 103,
        ACTION_EDIT = 105,
        ACTION_BROWSE = 106,
        ACTION_PANE_ICONS = 109,
    };
    // The mode occupies bits 12 to 15 of the shared setting.
    static constexpr int kPaneModeShift = 12;

    explicit LibraryLayoutManager(DockingPaneManager* panes);
    ~LibraryLayoutManager() override;

    void CreatePanes() override;
    void OnPaneCommand(int action, int argument) override;
    virtual void FindPanes();

private:
    // FindPanes refills these five before each action other than the favourites ones; one is null
    // if its pane isn't found, hence the checks in OnPaneCommand.
    DockingPane* m_list = nullptr;
    DockingPane* m_browser = nullptr;
    DockingPane* m_editor = nullptr;
    DockingPane* m_tree = nullptr;
    DockingPane* m_favorites = nullptr;
};

} // namespace shell
