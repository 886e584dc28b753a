// What the main window asks of the browser panes for the online service's pages: the event page
// on a mode switch, the tips page (33302), the service home (33039) and pages opened by address
// (with a form: posted). Installed before the window's creation.
#pragma once

namespace newsviews {
class CViewWebBrowser;
}

namespace shell {

class CMainFrame;

// The browser pane of a mode (1 News, 3 Search, 4 Library); null for others or without the frame.
newsviews::CViewWebBrowser* BrowserPaneOfMode(const CMainFrame& window, int mode);
void InstallServicePageHooks(CMainFrame& window);

} // namespace shell
