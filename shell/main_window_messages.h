// The numbered messages the main window ("Zemtu2") receives, by their fixed numbers: workers,
// the frames, the data layer and a second start send or post them through platform/messages.
#pragma once

#include "ui/active_mode.h" // the mode codes

#include <cstdint>

namespace shell {

enum MainWindowMessage : std::uint32_t {
    WM_TRAY_ANIMATION_START = 0x0400 + 4,             // 1028
    WM_TRAY_ANIMATION_STOP = 0x0400 + 5,              // 1029
    WM_REFRESH_FAILED = 0x0400 + 11,                  // 1035
    WM_KILL_HUNG_THREAD = 0x0400 + 19,                // 1043
    WM_RECALC_COMMAND_BARS = 0x0400 + 20,             // 1044
    WM_FEED_AUTHENTICATE = 0x0400 + 22,               // 1046
    WM_HANDOFF_OPEN_DOCUMENT = 0x0400 + 23,           // 1047
    WM_HANDOFF_OPEN_URL = 0x0400 + 24,                // 1048
    WM_HANDOFF_IMPORT_OPML_URL = 0x0400 + 26,         // 1050
    WM_HANDOFF_IMPORT_BACKUP = 0x0400 + 28,           // 1052
    WM_HANDOFF_SUBSCRIBE_NEWS_URL = 0x0400 + 33,      // 1057
    WM_HANDOFF_SUBSCRIBE_PODCAST_URL = 0x0400 + 34,   // 1058
    WM_HANDOFF_IMPORT_NEWS_OPML_URL = 0x0400 + 35,    // 1059
    WM_HANDOFF_IMPORT_PODCAST_OPML_URL = 0x0400 + 36, // 1060
    WM_HANDOFF_SWITCH_MODE = 0x0400 + 37,             // 1061
    WM_HANDOFF_SWITCH_LANGUAGE = 0x0400 + 38,         // 1062
    WM_APPLY_BAR_THEME = 0x0400 + 100,                // 1124
    WM_APPLY_PANE_THEME = 0x0400 + 101,               // 1125
    WM_REDRAW_ALL = 0x0400 + 102,                     // 1126
    WM_RELAYOUT_TIP_BUTTON = 0x0400 + 289,            // 1313
    WM_FORCED_EXIT = 0x0400 + 4100,                   // 5124
    WM_COLORSTATIC_CLICKED = 0x0400 + 4113,           // 5137
    WM_DATA_ACCESS_FAILED = 0x0400 + 4128,            // 5152
    WM_DATA_ACCESS_TIMEOUT = 0x0400 + 4129,           // 5153
    // Stand-in for the registered "Zemtu2SingleInstance" message, broadcast by a second
    // start; no fixed WM_USER number uses it.
    WM_SINGLE_INSTANCE = 0xC000 + 1,
    // A command (WM_COMMAND) sent to the main window: wParam is the command id.
    WM_COMMAND = 0x0111,
    WM_CLOSE = 0x0010,
    // A skin file name for the window (the skin dialog): the payload is a QString.
    WM_COPYDATA = 0x004A,
};

// The name the main window registers its receiver under; FindWindow("Zemtu2") finds it.
inline constexpr const char* MainWindowReceiverName = "Zemtu2";

} // namespace shell
