// Builds the main window's menu bar for the active mode frame: loads the frame's menu, removes
// what does not apply to this frame or installation (the Skins pop-up, "Contact Us", the
// toolbar entries the frame has not, the media player entry without a player), installs it in
// the menu bar and gives the "Reset Screen Layout" pop-up its icon. One is made on the stack
// for each rebuild.
#pragma once

#include "shell/menu_resources.h"
#include "shell/frames/mode_frame.h"

#include <functional>

class QMenu;
class QMenuBar;

namespace shell {

// What the menus built from a resource report to their owner.
struct MenuHandlers {
    std::function<void(int id)> command;                  // an entry was chosen
    std::function<void(int id, CommandState& state)> update; // an entry's state, as its pop-up opens
    std::function<void(QMenu* popup)> popupOpening;       // a pop-up opens (fills Language)
};

// Menu entries as Qt actions: the command id is the action's data.
int MenuActionId(const QAction* action);
// Fills a menu with the entries (pop-ups become sub-menus), wired to the handlers.
void PopulateMenu(QMenu* menu, const QList<MenuItem>& items, const MenuHandlers& handlers);
// Empties the menu bar: its actions go, and the menus it made go with them (later, since the
// rebuild may run inside one of their own signals).
void ClearMenuBar(QMenuBar* menuBar);

class MainMenuManager {
public:
    // What the build asks of the other frames.
    struct Facts {
        bool podcastFrameExists = false;
        bool mediaPlayerAvailable = true;
        // The Library frame's document list display mode (1 and 3 show documents read-only).
        int libraryDisplayMode = 0;
    };

    MainMenuManager(ModeFrame* activeFrame, MenuResource& menu, QMenuBar* menuBar);
    virtual ~MainMenuManager();

    // Loads, adjusts and installs the menu; false when the frame's class has no menu.
    bool Build(const Facts& facts, const MenuHandlers& handlers);

    // The menu resource of a mode (129 News, 130 Search, 131 Library, 132 Podcast), 0 for none.
    static int MenuResourceOfMode(int modeCode);
    // Steps 1 to 5 of the build on a menu: what the menu bar then receives.
    static bool AdjustMenu(int modeCode, MenuResource& menu, const Facts& facts);

private:
    ModeFrame* m_frame;
    MenuResource& m_menu;
    QMenuBar* m_menuBar;
};

} // namespace shell
