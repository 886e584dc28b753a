// The Library frame's HTML editor in the main window: its pane's factory, and the save question
// before the window closes or leaves the Library mode.
#pragma once

namespace shell {

class CMainFrame;

void InstallLibraryEditorHooks(CMainFrame& window);

} // namespace shell
