#include "shell/sync_commands.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "podcast/tree/tree_manager.h"
#include "shell/frames/frame_podcast.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "sync/sync_data_pack.h"
#include "ui/active_mode.h"
#include "ui/sync_setup_dlg.h"
#include "ui/sync_start.h"

#include <QPointer>

namespace shell {

namespace {

constexpr int kProceed = core::IDC_BASICDIALOG_OK;
constexpr int kSetting = ID_MOBILE_SYNC_SETTINGS;

template <class T>
auto take(const std::function<T()>& source) -> T
{
    return source ? source() : T{};
}

} // namespace

SyncSources FrameSyncSources(CMainFrame& window)
{
    QPointer<CMainFrame> main(&window);
    SyncSources s;
    s.newsRoot = [main]() -> news::RSSFolders* { return main ? main->NewsTreeRoot() : nullptr; };
    s.watchRoot = [main]() -> watch::RSSWatch* {
        auto* frame = main ? qobject_cast<CFrameRSS*>(main->GetFrame(MODE_NEWS)) : nullptr;
        return frame ? frame->GetWatchRoot() : nullptr;
    };
    s.podcastRoot = [main]() -> podcast::NodePtr {
        auto* frame = main ? qobject_cast<CFramePodcast*>(main->GetFrame(MODE_PODCAST)) : nullptr;
        const podcast::PodManagerPtr manager = frame ? frame->GetTreeManager() : nullptr;
        return manager ? manager->GetRoot() : nullptr;
    };
    s.playlistRoot = [main]() -> podcast::NodePtr {
        return main && main->hooks().playlistTreeRoot ? main->hooks().playlistTreeRoot() : nullptr;
    };
    s.libraryRoot = [main]() -> library::BMFolders* {
        auto* frame = main ? qobject_cast<CFrameRPT*>(main->GetFrame(MODE_LIBRARY)) : nullptr;
        return frame ? frame->GetLibraryRoot() : nullptr;
    };
    return s;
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
    const QString kind = s.GRPTSyncKind.get();
    if (kind.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0)
        pack.SetTextParam(devsync::SYNC_PARAM_LIBRARY_KIND, kind);
    // The content, each kind unless it is switched off.
    if (s.GRSSNotSync == 0)
        pack.AddRssFolder(take(sources.newsRoot));
    if (s.GWCHNotSync == 0)
        pack.AddWatchChannels(take(sources.watchRoot));
    if (s.GPODNotSync == 0)
        pack.AddPodcastFolder(take(sources.podcastRoot).get());
    if (s.GPLSNotSync == 0)
        pack.AddPlaylistFolder(take(sources.playlistRoot).get());
    // The whole library, as its tree's "All" sync has it.
    if (s.GRPTNotSync == 0)
        pack.AddLibraryFolder(take(sources.libraryRoot), true);
}

void StartMainSync(CMainFrame* owner, const SyncSources& sources)
{
    // 1.
    const QString content = QStringLiteral("%1\n\n%2\n\n%3").arg(LoadText(6773), LoadText(6774), LoadText(9985));
    for (;;) {
        const int answer = core::dialogHost().showBox(
            2, LoadText(6775), content,
            {{kProceed, LoadText(3001)}, {kSetting, LoadText(6771)}, {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}});
        if (answer == kSetting) {
            coreui::CDialogSyncSetup dialog(owner);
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
    coreui::RunDeviceSync(pack);
}

void InstallSyncCommands(CMainFrame& window)
{
    CMainFrame* owner = &window;
    window.hooks().commands[ID_SYNC_TO_MOBILE] = [owner] { StartMainSync(owner, FrameSyncSources(*owner)); };
    window.hooks().commands[ID_MOBILE_SYNC_SETTINGS] = [owner] {
        coreui::CDialogSyncSetup dialog(owner);
        dialog.DoModal();
    };
}

} // namespace shell
