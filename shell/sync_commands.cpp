/*
 * Supplies the device sync with the roots of the content trees and registers the window's two sync
 * commands. The sources are functions that look up the frames when called, so they reflect what is
 * open at that moment. News, watch and library yield null without the window or their frame, while
 * podcasts and playlists fall back to their stores.
 */
#include "shell/sync_commands.h"

#include "podcast/tree/tree_manager.h"
#include "shell/frames/frame_podcast.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "ui/active_mode.h"
#include "sync/views/sync_setup_dlg.h"
#include "sync/views/sync_start.h"

#include <QPointer>

namespace shell {

coreui::SyncSources FrameSyncSources(CMainFrame& window)
{
    // Each source holds this guarded pointer, so one called after the window is gone finds null
    // instead of a dangling address.
    QPointer<CMainFrame> main(&window);
    coreui::SyncSources s;
    s.newsRoot = [main]() -> news::RSSFolders* { return main ? main->NewsTreeRoot() : nullptr; };
    s.watchRoot = [main]() -> watch::RSSWatch* {
        auto* frame = main ? qobject_cast<CFrameRSS*>(main->GetFrame(MODE_NEWS)) : nullptr;
        return frame ? frame->GetWatchRoot() : nullptr;
    };
    // The Podcast workspace's trees once it was opened, else the trees its stores hold: the
    // sync of everything must not depend on which tabs were shown.
    s.podcastRoot = [main, fromStore = coreui::PodcastStoreRoot()]() -> podcast::NodePtr {
        auto* frame = main ? qobject_cast<CFramePodcast*>(main->GetFrame(MODE_PODCAST)) : nullptr;
        const podcast::PodManagerPtr manager = frame ? frame->GetTreeManager() : nullptr;
        // A frame whose manager has no root yet also falls back to the store; fromStore is
        // prepared with the sources but called only here.
        return manager && manager->GetRoot() ? manager->GetRoot() : fromStore();
    };
    s.playlistRoot = [main, fromStore = coreui::PlaylistStoreRoot()]() -> podcast::NodePtr {
        // The hook, when set, decides alone: its result is returned even if null, with no fallback
        // to the pane or the store.
        if (main && main->hooks().playlistTreeRoot)
            return main->hooks().playlistTreeRoot();
        auto* frame = main ? qobject_cast<CFramePodcast*>(main->GetFrame(MODE_PODCAST)) : nullptr;
        podcastviews::CViewSimplePlaylist* pane = frame ? frame->GetPlaylistPane() : nullptr;
        // The pane, its manager and its root must all be present, otherwise the store's tree is
        // used.
        return pane && pane->PlaylistManager() && pane->PlaylistManager()->GetRoot() ? pane->PlaylistManager()->GetRoot()
                                                                                     : fromStore();
    };
    s.libraryRoot = [main]() -> library::BMFolders* {
        auto* frame = main ? qobject_cast<CFrameRPT*>(main->GetFrame(MODE_LIBRARY)) : nullptr;
        return frame ? frame->GetLibraryRoot() : nullptr;
    };
    return s;
}

void InstallSyncCommands(CMainFrame& window)
{
    CMainFrame* owner = &window;
    // The sources are built anew for each sync started.
    window.hooks().commands[ID_SYNC_TO_MOBILE] = [owner] { coreui::StartMainSync(owner, FrameSyncSources(*owner)); };
    window.hooks().commands[ID_MOBILE_SYNC_SETTINGS] = [owner] {
        coreui::CDialogSyncSetup dialog(owner);
        dialog.DoModal();
    };
}

} // namespace shell
