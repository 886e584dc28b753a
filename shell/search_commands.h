// The main window's commands of the Search workspace: 32927, the contents of My Search Results.
#pragma once

namespace shell {

class CMainFrame;

void InstallSearchCommands(CMainFrame& window);

} // namespace shell
