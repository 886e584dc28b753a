// The main window's device sync: File > "Sync to Zemtu Mobile" (3156), which copies every
// kind of content the Sync settings do not switch off, and Tools > "Mobile Sync Settings"
// (3157), installed as entries of its command table.
#pragma once

#include <functional>
#include <memory>

namespace devsync {
class SyncDataPack;
}
namespace library {
class BMFolders;
}
namespace news {
class RSSFolders;
}
namespace podcast {
class CTreeNode;
}
namespace watch {
class RSSWatch;
}

namespace shell {

class CMainFrame;

// Where the sync of everything takes its trees from; an empty source adds nothing.
struct SyncSources {
    std::function<news::RSSFolders*()> newsRoot;
    std::function<watch::RSSWatch*()> watchRoot;
    std::function<std::shared_ptr<podcast::CTreeNode>()> podcastRoot;
    std::function<std::shared_ptr<podcast::CTreeNode>()> playlistRoot;
    std::function<library::BMFolders*()> libraryRoot;
};

// The sources of the window's frames (and its playlist hook).
SyncSources FrameSyncSources(CMainFrame& window);
// The Sync settings as filter parameters, and each kind they do not switch off.
void FillMainSyncPack(devsync::SyncDataPack& pack, const SyncSources& sources);
// 3156: the confirmation (its "Setting" opens the settings and asks again), then the sync.
void StartMainSync(CMainFrame* owner, const SyncSources& sources);

void InstallSyncCommands(CMainFrame& window);

} // namespace shell
