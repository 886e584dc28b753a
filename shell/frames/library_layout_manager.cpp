/*
 * Builds the Library frame's five panes and switches between its browser and its editor, which
 * share one tab group at creation. The pane mode is read from the setting when the manager is
 * constructed and kept in memory until its destruction. Favourites actions go to the base class
 * first; the others look the panes up by id before acting on them.
 */
#include "shell/frames/library_layout_manager.h"

#include "ui/command_bars.h"
#include "shell/frames/docking_pane.h"
#include "ui/shell_images.h"

namespace shell {

LibraryLayoutManager::LibraryLayoutManager(DockingPaneManager* panes) : LayoutManager(panes)
{
    m_currentPaneMode = ReadPaneModeBits(kPaneModeShift);
}

LibraryLayoutManager::~LibraryLayoutManager()
{
    // A mode set through SetCurrentPaneMode reaches the setting only here, so core::settings()
    // must still be usable at this point.
    WritePaneModeBits(kPaneModeShift, m_currentPaneMode);
}

void LibraryLayoutManager::FindPanes()
{
    m_list = Pane(PANE_DOCUMENT_LIST);
    m_browser = Pane(PANE_BROWSER);
    m_editor = Pane(PANE_EDITOR);
    m_tree = Pane(PANE_FOLDER_TREE);
    m_favorites = Pane(PANE_FAVORITES);
}

void LibraryLayoutManager::CreatePanes()
{
    using O = DockingPane::Option;
    DockingPane* tree = CreatePane(PANE_FOLDER_TREE, 250, 120, DockDirection::Left, nullptr, O::NoFloatable);
    DockingPane* list = CreatePane(PANE_DOCUMENT_LIST, 500, 200, DockDirection::Right, tree, O::NoFloatable | O::NoCaption);
    DockingPane* browser = CreatePane(PANE_BROWSER, 500, 500, DockDirection::Bottom, list, O::NoFloatable | O::NoCaption);
    DockingPane* editor = CreatePane(PANE_EDITOR, 500, 500, DockDirection::Bottom, list, O::NoFloatable | O::NoCaption);
    CreatePane(PANE_FAVORITES, 200, 200, DockDirection::Left, browser, O::NoHideable | O::NoFloatable | O::NoCaption);
    // The editor joins the browser's group and is then closed, so the frame starts with the
    // browser; ACTION_EDIT brings the editor up.
    m_panes->attachPane(editor, browser);
    m_panes->closePane(editor);
}

void LibraryLayoutManager::OnPaneCommand(int action, int argument)
{
    if (OnFavoritesCommand(action, argument, PANE_FAVORITES, PANE_BROWSER))
        return;
    FindPanes();
    switch (action) {
    case ACTION_EDIT:
        if (m_editor)
            m_panes->showPane(m_editor, true);
        if (m_browser)
            m_panes->closePane(m_browser);
        if (m_favorites)
            m_panes->closePane(m_favorites);
        // Only the standard mode docks the editor again, below the document list; the other modes
        // leave it where showPane put it.
        if (m_currentPaneMode == PANE_MODE_STANDARD && m_editor)
            m_panes->dockPane(m_editor, DockDirection::Bottom, m_list);
        break;
    case ACTION_BROWSE:
        if (m_browser)
            m_panes->showPane(m_browser, true);
        if (m_editor)
            m_panes->closePane(m_editor);
        break;
    case ACTION_PANE_ICONS:
        m_panes->setPaneIcons({PANE_DOCUMENT_LIST, PANE_FOLDER_TREE, PANE_BROWSER},
                              LoadImageResource(IDB_PANE_ICONS_LIBRARY), QColor(255, 0, 255));
        // Here the argument is the id of the editor's icon in the command bar images.
        if (m_editor)
            m_editor->setIcon(CommandBarImages::instance().icon(argument));
        break;
    default:
        // Actions 112 and 113 end here; an unknown action is ignored, as the result is dropped.
        OnCommonCommand(action);
        break;
    }
}

} // namespace shell
