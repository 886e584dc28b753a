// The main window's device sync: File > "Sync to Zemtu Mobile" (3156), which copies every
// kind of content the Sync settings do not switch off, and Tools > "Mobile Sync Settings"
// (3157), installed as entries of its command table.
#pragma once

#include "sync/views/sync_start.h"

namespace shell {

class CMainFrame;

// The sources of the window's frames (and its playlist hook).
coreui::SyncSources FrameSyncSources(CMainFrame& window);

void InstallSyncCommands(CMainFrame& window);

} // namespace shell
