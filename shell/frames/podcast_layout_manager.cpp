/*
 * Builds the Podcast frame's docked panes and moves the player pane when the player mode changes.
 * The pane mode is read on construction and written back on destruction. OnPaneCommand decides
 * whether a command changes the stored player mode or just the layout, and ApplyPlayerMode does
 * the docking.
 */
#include "shell/frames/podcast_layout_manager.h"

#include "shell/frames/docking_pane.h"

namespace shell {

PodcastLayoutManager::PodcastLayoutManager(DockingPaneManager* panes) : LayoutManager(panes)
{
    m_currentPaneMode = ReadPaneModeBits(kPaneModeShift);
}

PodcastLayoutManager::~PodcastLayoutManager()
{
    WritePaneModeBits(kPaneModeShift, m_currentPaneMode);
}

void PodcastLayoutManager::CreatePanes()
{
    using O = DockingPane::Option;
    // The order matters: items docks against the tree, the browser against items, and the player
    // against the browser.
    DockingPane* tree = CreatePane(PANE_TREE, 250, 120, DockDirection::Left, nullptr, O::NoFloatable);
    DockingPane* items = CreatePane(PANE_ITEMS, 500, 300, DockDirection::Right, tree, O::NoFloatable | O::NoCaption);
    CreatePane(PANE_PLAYLIST, 220, 150, DockDirection::Right, nullptr, O::NoFloatable);
    DockingPane* browser = CreatePane(PANE_BROWSER, 500, 500, DockDirection::Bottom, items, O::NoFloatable | O::NoCaption);
    DockingPane* player = CreatePane(PANE_PLAYER, 220, 64, DockDirection::Bottom, browser, O::NoFloatable | O::NoCaption);
    if (player)
        player->setMinTrackSize(QSize(220, 64));
}

void PodcastLayoutManager::ApplyPlayerMode(int mode)
{
    DockingPane* player = Pane(PANE_PLAYER);
    if (!player || player->isClosed())
        return;
    // PLAYER_DISABLED only clears the flag; the pane is closed here, the next time a mode is
    // applied.
    if (!m_playerEnabled) {
        m_panes->closePane(player);
        return;
    }
    DockingPane* browser = Pane(PANE_BROWSER);
    const bool browserOpen = browser && !browser->isClosed();
    if (mode == 1) {
        // Equal minimum and maximum heights fix the strip at 64, while its width may still vary.
        player->setMinTrackSize(QSize(220, 64));
        player->setMaxTrackSize(QSize(m_maxWidth, 64));
        m_panes->dockPane(player, DockDirection::Bottom, browserOpen ? browser : nullptr);
    } else if (mode == 2) {
        player->setMinTrackSize(QSize(220, 170));
        // The tab may take eight tenths of the height limit: 1080 * 8 / 10 gives 864.
        player->setMaxTrackSize(QSize(m_maxWidth, m_maxHeight * 8 / 10));
        if (browserOpen)
            m_panes->attachPane(player, browser);
        else
            m_panes->dockPane(player, DockDirection::Bottom, nullptr);
        m_panes->selectPane(player);
    }
}

void PodcastLayoutManager::OnPaneCommand(int action, int argument)
{
    switch (action) {
    case ACTION_PLAYER_MODE:
        if (argument == PLAYER_DISABLED) {
            m_playerEnabled = false;
        } else if (argument == PLAYER_REAPPLY) {
            ApplyPlayerMode(m_playerMode);
        } else if (argument != m_playerMode) {
            m_playerMode = argument;
            ApplyPlayerMode(m_playerMode);
        }
        break;
    case ACTION_APPLY_PLAYER_MODE:
        // Applied without being stored, so a later PLAYER_REAPPLY goes back to m_playerMode.
        ApplyPlayerMode(argument);
        break;
    default:
        OnCommonCommand(action);
        break;
    }
}

} // namespace shell
