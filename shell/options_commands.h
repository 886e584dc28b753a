// The main window's settings dialogs: Tools > Options (33305), the search properties (32782)
// and the theme control (33055), installed as entries of its command table.
#pragma once

namespace shell {

class CMainFrame;

void InstallOptionsCommands(CMainFrame& window);

} // namespace shell
