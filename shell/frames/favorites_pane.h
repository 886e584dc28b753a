// The favourites panel of a News, Search or Library frame: made beside the frame's browser
// pane, which opens and closes its docking pane (Favorites Center) and stores the frame's
// setting.
#pragma once

namespace core {
class SettingInt;
}

namespace newsviews {
class CViewHistory;
class CViewWebBrowser;
}

namespace shell {

class BrowserModeFrame;

// Makes the panel as a pane view of the frame, tied to the browser pane; `favoritesPane` is the
// docking pane (32853, 32854, 32855) and `setting` the frame's favourites setting.
newsviews::CViewHistory* CreateFavoritesPanel(BrowserModeFrame& frame, newsviews::CViewWebBrowser* browser,
                                              int favoritesPane, core::SettingInt& setting);

} // namespace shell
