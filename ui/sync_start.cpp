/*
 * Puts the user interface's side of a device sync together: the question about the sync type, the
 * preloading of news items before it, and the sync run itself.
 */
#include "ui/sync_start.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "core/task_item.h"
#include "news/preload_batch.h"
#include "sync/sync_manager.h"

#include <memory>

namespace coreui {

QString SyncTypeText(const QString& nodeTitle)
{
    return core::LoadText(6779).replace(QLatin1String("%s"), nodeTitle);
}

int AskSyncType(const QString& content, const std::vector<std::pair<int, int>>& choices)
{
    std::vector<core::DialogButton> buttons;
    // Ids rise in the order of the choices, so the third one gets SYNC_TYPE_FIRST + 2 and an id
    // leads back to its index.
    int id = SYNC_TYPE_FIRST;
    for (const auto& [caption, note] : choices)
        buttons.push_back({id++, QStringLiteral("%1\n%2").arg(core::LoadText(caption), core::LoadText(note))});
    buttons.push_back({SYNC_TYPE_CANCEL, core::LoadText(3005)});
    return core::dialogHost().showBox(6, core::LoadText(6798), content, buttons);
}

bool PreloadItemsForSync(const news::RSSNewsList& items, const platform::ReceiverHandle& view)
{
    if (!core::IsNetworkUp()) {
        core::dialogHost().showBox(1, core::LoadText(6001), core::LoadText(9987));
        return false;
    }
    // The task receives the address of the caller's list, not a list of its own made here.
    auto task = std::make_shared<news::BatchPreloadDownTask>(&items, view);
    // Without a time limit: the preload tasks end by themselves (each fetch is bounded), and
    // the box's Cancel ends the batch.
    const int state = task->ExecuteAndWait(-1);
    task->Release();
    return state == core::TASK_STATE_FINISHED;
}

void RunDeviceSync(devsync::SyncDataPack& pack)
{
    devsync::SyncManager& manager = devsync::SyncManager::Instance();
    // The manager points to the caller's pack only while StartSync runs; clearing it afterwards
    // leaves no pointer to an object that may soon be gone.
    manager.pack = &pack;
    manager.StartSync();
    manager.pack = nullptr;
}

} // namespace coreui
