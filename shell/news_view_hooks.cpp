#include "shell/news_view_hooks.h"

#include "newsviews/view_rss_tree.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "watch/views/dialog_watch04.h"

namespace shell {

namespace {

newsviews::CViewRssTree* newsTreeView(const CMainFrame* window)
{
    auto* frame = window ? qobject_cast<CFrameRSS*>(window->GetFrame(MODE_NEWS)) : nullptr;
    return frame ? frame->GetNewsTreeView() : nullptr;
}

} // namespace

void InstallNewsViewHooks(CMainFrame& window)
{
    CMainFrame::Hooks& hooks = window.hooks();
    // A watch dialog that fills a watch over the channel limit reminds through the tray.
    QPointer<CMainFrame> main(&window);
    watchviews::SetWatchOverflowReminder([main] {
        if (main)
            main->TrayIcon().ShowWatchPurgeReminder();
    });
    hooks.startRefreshAll = [](CMainFrame* owner, news::RSSFolders* root) {
        newsviews::CViewRssTree* tree = newsTreeView(owner);
        if (!tree || !root)
            return;
        // The run re-arms the window's timer when it really begins, from its own thread.
        QPointer<CMainFrame> guard(owner);
        tree->SetMainWindow(owner->handle(), &owner->FullRefreshFlag(), [guard, handle = owner->handle()] {
            if (platform::isUiThread()) {
                if (guard)
                    guard->FullRefreshStarted();
                return;
            }
            handle.post(CMainFrame::WM_FULL_REFRESH_STARTED);
        });
        tree->SetWatchOverflowReminder([guard] {
            if (guard)
                guard->TrayIcon().ShowWatchPurgeReminder();
        });
        tree->StartRefreshAll(root);
    };
    hooks.setTreeViewClosing = [&window] {
        if (newsviews::CViewRssTree* tree = newsTreeView(&window))
            tree->SetClosing();
    };
}

} // namespace shell
