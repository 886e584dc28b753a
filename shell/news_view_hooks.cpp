#include "shell/news_view_hooks.h"

#include "newsviews/view_rss_tree.h"
// The export's save dialog comes with the channel dialogs; until then File > Export stays off.
#if __has_include("newsviews/opml_file_dialogs.h")
#include "newsviews/opml_file_dialogs.h"
#define ZEMTU_HAVE_EXPORT_OPML_DIALOG 1
#endif
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "shell/news_subscribe_commands.h"
#include "newsviews/detect_rss_button.h"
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
    hooks.insertNewsFolder = [&window](news::RSSFolders* folder) {
        newsviews::CViewRssTree* view = newsTreeView(&window);
        QTreeWidget* tree = view ? view->GetTreeCtrl() : nullptr;
        if (tree && folder)
            coreui::InsertRssFolderItem(tree, folder, tree->topLevelItem(0));
    };
#ifdef ZEMTU_HAVE_EXPORT_OPML_DIALOG
    hooks.exportOpml = [&window](CMainFrame* owner, bool wholeTree, int kind) {
        newsviews::CViewRssTree* view = newsTreeView(&window);
        newsviews::CExportOpmlDlg dialog(owner, owner->NewsTreeRoot(), view ? view->GetCurrentNode() : nullptr, kind == 1,
                                         wholeTree);
        if (dialog.DoModal() == QDialog::Accepted)
            dialog.ExportToSelectedPath(); // shows its own messages
    };
#endif
    // Hand-overs of a feed or OPML address, and the browser's feed button: their dialogs.
    hooks.subscribeNewsUrl = [&window](const QString& url) { SubscribeNewsUrl(window, url); };
    hooks.importNewsOpmlUrl = [&window](const QString& url) { ImportNewsOpmlUrl(window, url); };
    QPointer<CMainFrame> guard(&window);
    CDetectRssButton::SetAddChannelHook([guard](const QString& url) {
        if (guard)
            SubscribeNewsUrl(*guard, url);
    });
    hooks.setTreeViewClosing = [&window] {
        if (newsviews::CViewRssTree* tree = newsTreeView(&window))
            tree->SetClosing();
    };
}

} // namespace shell
