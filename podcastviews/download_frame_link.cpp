/*
 * Turns each call of the download manager into a small job queued on the application object's
 * thread, where the item is looked up and changed or saved. The public methods only choose the
 * kind of job; later does the posting, and nothing is reported back to the caller.
 */
#include "podcastviews/download_frame_link.h"

#include "podcast/podcasts/pod_nodes.h"
#include "podcast/podcasts/pod_tree_manager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace podcastviews {

// The job carries ids and a copy of the manager function, not pointers to the item or to this
// link. An item deleted before the job runs is simply not found, and the job ends without effect.
void TreeDownloadFrameLink::later(Call call, int channelId, int itemId)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !m_manager)
        return;
    QMetaObject::invokeMethod(
        app,
        [manager = m_manager, call, channelId, itemId] {
            const std::shared_ptr<podcast::CPodTreeManager> tree = manager();
            if (!tree)
                return;
            const podcast::PodItemPtr item = tree->FindPodItem(channelId, itemId);
            if (!item)
                return;
            switch (call) {
            case Call::Media:
                tree->UpdateItemMediaInfo(item);
                break;
            case Call::Reset:
                item->ResetDownloadInfo(false);
                break;
            case Call::Drop:
                item->ResetDownloadInfo(true);
                break;
            case Call::Save:
                tree->SaveTreeItemAsync(item);
                break;
            }
        },
        Qt::QueuedConnection);
}

void TreeDownloadFrameLink::UpdateItemMediaInfo(int channelId, int itemId)
{
    later(Call::Media, channelId, itemId);
}

void TreeDownloadFrameLink::ResetDownloadInfo(int channelId, int itemId, bool dropRecord)
{
    later(dropRecord ? Call::Drop : Call::Reset, channelId, itemId);
}

void TreeDownloadFrameLink::SaveTreeItem(int channelId, int itemId)
{
    later(Call::Save, channelId, itemId);
}

} // namespace podcastviews
