// What the sync commands of the views and the main window share: the sync-type question, the
// preload of the latest items before a sync, and the run of a filled pack through the one
// sync manager.
#pragma once

#include "news/rss_news.h"
#include "platform/messages.h"
#include "sync/sync_data_pack.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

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

namespace coreui {

// Answers of the sync-type question.
enum SyncTypeAnswer : int {
    SYNC_TYPE_FIRST = 3005,  // "Today's News", "By Selection"
    SYNC_TYPE_SECOND = 3006, // "Preload News" (news) or "By Setting" (podcasts), "All"
    SYNC_TYPE_THIRD = 3007,  // "By Setting"
    SYNC_TYPE_CANCEL = 2,
};

// The command-link question titled "Sync to Zemtu Mobile": `content` above the choices, each a
// caption and its note (text ids), ids 3005, 3006, ... in order, then Cancel (2). The clicked id.
int AskSyncType(const QString& content, const std::vector<std::pair<int, int>>& choices);
// "Please select sync type\n[<title>]".
QString SyncTypeText(const QString& nodeTitle);

// Preloads the pages of the items through the batch preload under its progress box and waits
// for it; false (and nothing preloaded) when the network is down, which an alert says, or when
// the preload did not finish.
bool PreloadItemsForSync(const news::RSSNewsList& items, const platform::ReceiverHandle& view);

// Makes the pack the sync manager's and runs the sync; returns when it has ended (at once for
// a pack without records).
void RunDeviceSync(devsync::SyncDataPack& pack);

// Where the main window's sync of everything takes its trees from; an empty source adds
// nothing.
struct SyncSources {
    std::function<news::RSSFolders*()> newsRoot;
    std::function<watch::RSSWatch*()> watchRoot;
    std::function<std::shared_ptr<podcast::CTreeNode>()> podcastRoot;
    std::function<std::shared_ptr<podcast::CTreeNode>()> playlistRoot;
    std::function<library::BMFolders*()> libraryRoot;
};
// The podcast tree and the playlists as their stores hold them, for a sync from a window whose
// Podcast workspace was never opened; each source keeps what it loaded for its own life.
std::function<std::shared_ptr<podcast::CTreeNode>()> PodcastStoreRoot();
std::function<std::shared_ptr<podcast::CTreeNode>()> PlaylistStoreRoot();
// The Sync settings as filter parameters, and each kind of content they do not switch off.
void FillMainSyncPack(devsync::SyncDataPack& pack, const SyncSources& sources);
// "Sync to Zemtu Mobile" of the main window: the confirmation (its "Setting" opens the Sync
// settings and asks again), then the sync of everything.
void StartMainSync(QWidget* owner, const SyncSources& sources);

} // namespace coreui
