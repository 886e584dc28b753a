// What the main window asks of the news views: the refresh of all channels (timer, start-up,
// tray) and the channel tree's closing flag at shutdown. Installed before the window's creation.
#pragma once

namespace shell {

class CMainFrame;

void InstallNewsViewHooks(CMainFrame& window);

} // namespace shell
