// What the main window asks of the library views: the document list's display mode, the
// library information box (32780), the import (33079) and the folder editing (32776).
// Installed before the window's creation.
#pragma once

namespace shell {

class CMainFrame;

void InstallLibraryViewHooks(CMainFrame& window);

} // namespace shell
