// What the main window reaches of the Podcast frame: the report's timer at the close, the
// subscription of a handed-over feed, the tray's refresh and the menu's New Channel.
#pragma once

namespace shell {

class CMainFrame;
void InstallPodcastFrameHooks(CMainFrame& window);

} // namespace shell
