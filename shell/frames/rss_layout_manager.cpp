/*
 * Lays out the News frame's panes, loading the pane mode on construction and writing it back on
 * destruction. Commands go to the shared favourites handler first and to the common one if it
 * declines.
 */
#include "shell/frames/rss_layout_manager.h"

#include "shell/frames/docking_pane.h"

namespace shell {

RssLayoutManager::RssLayoutManager(DockingPaneManager* panes) : LayoutManager(panes)
{
    m_currentPaneMode = ReadPaneModeBits(kPaneModeShift);
}

RssLayoutManager::~RssLayoutManager()
{
    WritePaneModeBits(kPaneModeShift, m_currentPaneMode);
}

void RssLayoutManager::CreatePanes()
{
    using O = DockingPane::Option;
    // Tree and list come first because the later panes dock against them or against the browser
    // below the list.
    DockingPane* tree = CreatePane(PANE_CHANNEL_TREE, 250, 120, DockDirection::Left, nullptr, O::NoFloatable);
    DockingPane* list = CreatePane(PANE_NEWS_LIST, 500, 200, DockDirection::Right, tree, O::NoFloatable | O::NoCaption);
    DockingPane* browser = CreatePane(PANE_BROWSER, 500, 300, DockDirection::Bottom, list, O::NoFloatable | O::NoCaption);
    CreatePane(PANE_WATCH_TREE, 250, 120, DockDirection::Bottom, tree, O::NoFloatable);
    DockingPane* fav = CreatePane(PANE_FAVORITES, 170, 120, DockDirection::Left, browser,
                                  O::NoHideable | O::NoFloatable | O::NoCaption);
    // Favourites gets its place left of the browser but starts closed.
    m_panes->closePane(fav);
}

void RssLayoutManager::OnPaneCommand(int action, int argument)
{
    if (!OnFavoritesCommand(action, argument, PANE_FAVORITES, PANE_BROWSER))
        OnCommonCommand(action);
}

} // namespace shell
