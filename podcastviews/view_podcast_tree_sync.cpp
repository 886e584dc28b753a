// The podcast tree's device sync: the sync-type question, the pack of the node and its run.
#include "podcastviews/view_podcast_tree.h"

#include "core/shared_utils.h"
#include "podcast/podcasts/pod_nodes.h"
#include "sync/views/sync_start.h"

#include <ctime>

namespace podcastviews {

void CViewPodcastTree::SyncToDevice(const podcast::NodePtr& node)
{
    if (!node)
        return;
    // 1.
    const int answer = coreui::AskSyncType(coreui::SyncTypeText(node->GetTitle()), {{32711, 32712}, {6787, 6788}});
    // 2.
    devsync::SyncDataPack pack;
    // The first answer sets the podcast start parameter to the beginning of the current day, and
    // the second takes over the podcast sync settings. A cancelled question gives neither value,
    // so the method returns before the node is packed or a sync is run.
    if (answer == coreui::SYNC_TYPE_FIRST)
        pack.SetParam(devsync::SYNC_PARAM_PODCAST_START, int(core::GetDayStart(std::time(nullptr))));
    else if (answer == coreui::SYNC_TYPE_SECOND)
        pack.ApplySyncSettings(devsync::SYNC_CONTENT_PODCAST);
    else
        return;
    // 3.
    if (node->GetKind() == podcast::NODE_FOLDER)
        pack.AddPodcastFolder(node.get());
    else
        pack.AddPodcastChannel(dynamic_cast<const podcast::CPodChannel*>(node.get()));
    // Runs last, because the pack needs both its parameters and the node by then.
    coreui::RunDeviceSync(pack);
}

} // namespace podcastviews
