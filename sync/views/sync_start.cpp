/*
 * Carries a sync command from its question to the end of the device run. The main window's way
 * asks until the user goes on or cancels, then fills a local pack from the Sync settings and the
 * given trees and lends it to the one sync manager. The settings are read after the question, so
 * changes made from its "Setting" button count for the same sync. The type question and the
 * preload are separate steps that views take before they run their own pack.
 */
#include "sync/views/sync_start.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/task_item.h"
#include "news/preload_batch.h"
#include "podcast/playlists/playlist_manager.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcast/tree/tree_node.h"
#include "sync/sync_manager.h"
#include "sync/views/sync_setup_dlg.h"

#include <memory>

namespace coreui {

namespace {

constexpr int kProceed = core::IDC_BASICDIALOG_OK;
constexpr int kSetting = 3157; // the main window's "Mobile Sync Settings"

// Calling an empty std::function throws, so an empty source yields T{} instead: a null pointer,
// raw or shared, for the sources used here.
template <class T>
auto take(const std::function<T()>& source) -> T
{
    return source ? source() : T{};
}

// Loads a manager's tree from its store once, on the first call, and keeps it.
template <class Manager>
std::function<std::shared_ptr<podcast::CTreeNode>()> storeRoot()
{
    // The outer shared_ptr is a slot that copies of the returned function share, so a tree loaded
    // through one copy serves the others.
    auto loaded = std::make_shared<std::shared_ptr<Manager>>();
    return [loaded]() -> std::shared_ptr<podcast::CTreeNode> {
        if (!*loaded) {
            // The manager enters the slot after both Connect and CreateRoot succeed; a failed load
            // gives null and leaves the slot empty, so the next call tries again.
            auto manager = std::make_shared<Manager>();
            if (!manager->GetStore()->Connect() || !manager->CreateRoot())
                return nullptr;
            manager->SortAllTreeNode();
            *loaded = manager;
        }
        return (*loaded)->GetRoot();
    };
}

} // namespace

std::function<std::shared_ptr<podcast::CTreeNode>()> PodcastStoreRoot()
{
    return storeRoot<podcast::CPodTreeManager>();
}

std::function<std::shared_ptr<podcast::CTreeNode>()> PlaylistStoreRoot()
{
    return storeRoot<podcast::CPlaylistManager>();
}

QString SyncTypeText(const QString& nodeTitle)
{
    return core::LoadText(6779).replace(QLatin1String("%s"), nodeTitle);
}

int AskSyncType(const QString& content, const std::vector<std::pair<int, int>>& choices)
{
    std::vector<core::DialogButton> buttons;
    int id = SYNC_TYPE_FIRST;
    // Ids follow the order of the choices: two of them get 3005 and 3006. The two-argument arg()
    // fills both places in one pass, so a "%2" inside a caption stays as it is.
    for (const auto& [caption, note] : choices)
        buttons.push_back({id++, QStringLiteral("%1\n%2").arg(core::LoadText(caption), core::LoadText(note))});
    // 3005 is a text id here; the button answers 2, while the answer 3005 belongs to the first
    // choice.
    buttons.push_back({SYNC_TYPE_CANCEL, core::LoadText(3005)});
    return core::dialogHost().showBox(6, core::LoadText(6798), content, buttons);
}

bool PreloadItemsForSync(const news::RSSNewsList& items, const platform::ReceiverHandle& view)
{
    if (!core::IsNetworkUp()) {
        core::dialogHost().showBox(1, core::LoadText(6001), core::LoadText(9987));
        return false;
    }
    // The task gets the address of the caller's list, which must therefore stay alive and
    // unchanged until ExecuteAndWait returns.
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
    // The manager only borrows the pack. The pointer is cleared after the run because the pack may
    // be a local, as in StartMainSync.
    manager.pack = &pack;
    manager.StartSync();
    manager.pack = nullptr;
}

void FillMainSyncPack(devsync::SyncDataPack& pack, const SyncSources& sources)
{
    const core::SyncSettings& s = core::settings().sync;
    // The filters.
    pack.ApplySyncSettings(devsync::SYNC_CONTENT_NEWS);
    pack.ApplySyncSettings(devsync::SYNC_CONTENT_WATCH);
    pack.ApplySyncSettings(devsync::SYNC_CONTENT_PODCAST);
    pack.SetParam(devsync::SYNC_PARAM_PLAYLIST_NOT_SYNC, s.GPLSNotSync);
    pack.SetParam(devsync::SYNC_PARAM_PLAYLIST_RATING, s.GPLSSyncRating);
    pack.SetParam(devsync::SYNC_PARAM_LIBRARY_NOT_SYNC, s.GRPTNotSync);
    // "all" in upper or lower case sets no kind parameter; another kind is passed on as written.
    const QString kind = s.GRPTSyncKind.get();
    if (kind.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0)
        pack.SetTextParam(devsync::SYNC_PARAM_LIBRARY_KIND, kind);
    // The content, each kind unless it is switched off.
    if (s.GRSSNotSync == 0)
        pack.AddRssFolder(take(sources.newsRoot));
    if (s.GWCHNotSync == 0)
        pack.AddWatchChannels(take(sources.watchRoot));
    // The source is called only when its kind is switched on, so switched-off podcasts do not make
    // PodcastStoreRoot load its store.
    if (s.GPODNotSync == 0)
        pack.AddPodcastFolder(take(sources.podcastRoot).get());
    if (s.GPLSNotSync == 0)
        pack.AddPlaylistFolder(take(sources.playlistRoot).get());
    // The whole library, as its tree's "All" sync has it.
    if (s.GRPTNotSync == 0)
        pack.AddLibraryFolder(take(sources.libraryRoot), true);
}

void StartMainSync(QWidget* owner, const SyncSources& sources)
{
    // 1.
    const QString content = QStringLiteral("%1\n\n%2\n\n%3").arg(core::LoadText(6773), core::LoadText(6774), core::LoadText(9985));
    for (;;) {
        const int answer = core::dialogHost().showBox(
            2, core::LoadText(6775), content,
            {{kProceed, core::LoadText(3001)}, {kSetting, core::LoadText(6771)}, {core::IDC_BASICDIALOG_CANCEL, core::LoadText(3005)}});
        if (answer == kSetting) {
            CDialogSyncSetup dialog(owner);
            dialog.DoModal();
            continue;
        }
        if (answer != kProceed)
            return; // Cancel (2 or 3002), or the box closed
        break;
    }
    // 2.-4.
    devsync::SyncDataPack pack;
    FillMainSyncPack(pack, sources);
    RunDeviceSync(pack);
}

} // namespace coreui
