/*
 * Builds the Search frame's panes, with the input panels as tabs around the basic search pane, and
 * handles the frame's commands. Favourites commands are tried first, then the frame's own, and the
 * rest go to the common handler. One command remembers the selected input pane and another brings
 * it back, through m_rememberedInputPane, where 0 means none.
 */
#include "shell/frames/search_layout_manager.h"

#include "ui/command_bars.h"
#include "shell/frames/docking_pane.h"
#include "ui/shell_images.h"

namespace shell {

SearchLayoutManager::SearchLayoutManager(DockingPaneManager* panes) : LayoutManager(panes)
{
    m_currentPaneMode = ReadPaneModeBits(kPaneModeShift);
}

SearchLayoutManager::~SearchLayoutManager()
{
    WritePaneModeBits(kPaneModeShift, m_currentPaneMode);
}

void SearchLayoutManager::CreatePanes()
{
    using O = DockingPane::Option;
    const int panel = O::NoFloatable;
    DockingPane* basic = CreatePane(PANE_BASIC_SEARCH, 200, 200, DockDirection::Left, nullptr, panel);
    DockingPane* results = CreatePane(PANE_RESULTS, 500, 400, DockDirection::Right, basic, O::NoFloatable | O::NoCaption);
    DockingPane* history = CreatePane(PANE_HISTORY, 170, 180, DockDirection::Bottom, basic, panel);
    DockingPane* proposals = CreatePane(PANE_PROPOSALS, 170, 180, DockDirection::Right, history, panel);
    CreatePane(PANE_RELATED, 170, 180, DockDirection::Bottom, proposals, panel);
    DockingPane* news = CreatePane(PANE_NEWS_SEARCH, 200, 200, DockDirection::Bottom, basic, panel);
    DockingPane* blog = CreatePane(PANE_BLOG_SEARCH, 200, 200, DockDirection::Bottom, basic, panel);
    DockingPane* feed = CreatePane(PANE_FEED_SEARCH, 200, 200, DockDirection::Bottom, basic, panel);
    DockingPane* browser = CreatePane(PANE_BROWSER, 500, 500, DockDirection::Bottom, results, O::NoFloatable | O::NoCaption);
    CreatePane(PANE_FAVORITES, 150, 200, DockDirection::Left, browser, O::NoHideable | O::NoFloatable | O::NoCaption);
    DockingPane* advanced = CreatePane(PANE_ADVANCED_SEARCH, 170, 200, DockDirection::Bottom, basic, panel);
    // CreatePane docked these four below the basic pane; attaching turns them into tabs of its
    // group, and closing them leaves it as the only input panel open at the start.
    for (DockingPane* p : {advanced, news, blog, feed}) {
        m_panes->attachPane(p, basic);
        m_panes->closePane(p);
    }
    // Selected last, so that the basic pane is in front whatever the attaching and closing did to
    // the selection.
    m_panes->selectPane(basic);
}

void SearchLayoutManager::OnPaneCommand(int action, int argument)
{
    if (OnFavoritesCommand(action, argument, PANE_FAVORITES, PANE_BROWSER))
        return;
    switch (action) {
    case ACTION_REMEMBER_INPUT_PANE:
        // The first selected pane in this order wins. Advanced search is not among the candidates,
        // and when none is selected the earlier value stays.
        for (int id : {PANE_BASIC_SEARCH, PANE_NEWS_SEARCH, PANE_BLOG_SEARCH, PANE_FEED_SEARCH}) {
            DockingPane* p = Pane(id);
            if (p && p->isSelected()) {
                m_rememberedInputPane = id;
                break;
            }
        }
        break;
    case ACTION_RESTORE_INPUT_PANE:
        // The basic pane needs no restoring. With 2 remembered, the news search pane is selected
        // and the basic and related panes are closed.
        if (m_rememberedInputPane && m_rememberedInputPane != PANE_BASIC_SEARCH) {
            if (DockingPane* p = Pane(m_rememberedInputPane)) {
                m_panes->selectPane(p);
                if (DockingPane* basic = Pane(PANE_BASIC_SEARCH))
                    m_panes->closePane(basic);
                if (DockingPane* related = Pane(PANE_RELATED))
                    m_panes->closePane(related);
            }
        }
        // Cleared even when nothing was restored, so a second restore without a new remember does
        // nothing.
        m_rememberedInputPane = 0;
        break;
    case ACTION_PANE_ICONS: {
        m_panes->setPaneIcons({PANE_RESULTS, PANE_BASIC_SEARCH, PANE_ADVANCED_SEARCH, PANE_PROPOSALS, PANE_HISTORY,
                               PANE_RELATED, PANE_BROWSER},
                              LoadImageResource(IDB_PANE_ICONS_SEARCH), QColor(255, 255, 255));
        const QIcon icon = CommandBarImages::instance().icon(argument);
        // CreatePanes makes no pane for the last two ids, so the null check is needed here.
        for (int id : {PANE_NEWS_SEARCH, PANE_BLOG_SEARCH, PANE_FEED_SEARCH, PANE_EXTRA_1, PANE_EXTRA_2})
            if (DockingPane* p = Pane(id))
                p->setIcon(icon);
        break;
    }
    default:
        OnCommonCommand(action);
        break;
    }
}

} // namespace shell
