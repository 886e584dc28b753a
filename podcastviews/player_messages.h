// The numbered messages of the player view, the hidden player and what they send on.
#pragma once

#include <cstdint>

namespace podcastviews {

enum PlayerMessage : std::uint32_t {
    WM_PLAYER_GET_PLAY_STATE = 10240,    // wParam: std::int32_t* for the state
    WM_PLAYER_GET_CURRENT_MEDIA = 10241, // wParam: CurrentMedia*
    WM_PLAYER_APPEND_ITEM = 10242,       // wParam: CPodItem*
    WM_PLAYER_CONTROL = 10243,           // wParam: CPodItem* or 0, lParam: PlayerOperation
    WM_PLAYER_OPEN_EXTERNAL = 10244,     // wParam: CPodItem*
    WM_PLAYER_MOVE_UP = 10245,           // wParam: entry index
    WM_PLAYER_MOVE_DOWN = 10246,         // wParam: entry index
    WM_PLAYER_REORDER = 10247,           // wParam: const std::map<int, int>* (new -> old position)
    WM_PLAYER_REMOVE_ITEM = 10248,       // wParam: entry index
    WM_PLAYER_CLEAR_PLAYLIST = 10249,
    WM_PLAYER_PLAYING = 10250,
    WM_PLAYER_STOPPED = 10251,
    WM_PLAYER_FULL_SCREEN = 10252,
};

enum PlayerOperation : int {
    PLAYER_STOP = 0,
    PLAYER_PLAY = 1,
    PLAYER_MARK_STARTED = 2,
    PLAYER_SELECT = 3,
    PLAYER_OPEN = 4,
    PLAYER_READ_DURATION = 5,
};

// To the playlist pane (all sent; each answers 0).
enum PlaylistPaneMessage : std::uint32_t {
    WM_PLAYLIST_ADD_PODITEMS = 9472,       // payload: std::vector<PodItemPtr>
    WM_PLAYLIST_PLAY_ITEM = 9473,          // payload: PodItemPtr; lParam 0 play now, 1 mark only
    WM_PLAYLIST_REDOWNLOAD_ITEMS = 9474,   // payload: std::vector<PodItemPtr>
    WM_PLAYLIST_PLAYER_PLAYING = 9475,
    WM_PLAYLIST_PLAYER_STOPPED = 9476,
    WM_PLAYLIST_BACKGROUND_PAUSED = 9477,
    WM_PLAYLIST_BACKGROUND_RESUMED = 9478,
    WM_PLAYLIST_PLAY_SELECTED = 9479,
    WM_PLAYLIST_SOURCE_CHANGED = 9480,     // payload: std::vector<int>, the ids of going episodes
    WM_PLAYLIST_RESET_SPLITTER = 9481,
    WM_PLAYLIST_DRAG_STATE = 9482,         // lParam 1 started, else ended
    WM_PLAYLIST_ITEM_RATED = 9483,         // payload: PlayItemPtr
};

// To the hidden player. lParam: a platform::Event* that is set when done (may be 0); a posted
// WM_MPL_READ_MEDIA_INFO carries a MediaInfoRequest as its payload instead.
enum HiddenPlayerMessage : std::uint32_t {
    WM_MPL_OPEN_LIBRARY_PLAYLIST = 9984,        // wParam: CTreeNode*
    WM_MPL_ADD_TO_LIBRARY_PLAYLIST = 9985,      // wParam: CPodItem* whose parent is the playlist
    WM_MPL_REMOVE_FROM_LIBRARY_PLAYLIST = 9986, // wParam: CPodItem* whose parent is the playlist
    WM_MPL_DELETE_LIBRARY_PLAYLIST = 9987,      // wParam: CTreeNode*
    WM_MPL_ADD_TO_PLAYCENTER = 9988,            // wParam: CPodItem*
    WM_MPL_READ_MEDIA_INFO = 9990,              // wParam: CPodItem* (sent) or 0 (posted request)
    WM_MPL_CLEAR_LIBRARY_PLAYLIST = 9991,       // wParam: CTreeNode* or 0
};

} // namespace podcastviews
