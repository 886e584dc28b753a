/*
 * Fills the main window's hooks and command table with the actions that need the Podcast frame,
 * its tree or its download report. The functions outlive the call that installs them, so they copy
 * small lookup helpers instead of holding a frame or tree pointer. Each lookup says whether the
 * frame may be opened: user commands and hand-overs pass true, while the timer stop, the purge and
 * the channel update pass false and do nothing without a created frame. The OPML functions go into
 * a separate process-wide hook set.
 */
#include "shell/podcast_frame_hooks.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "newsviews/opml_file_dialogs.h"
#include "newsviews/purge_runner.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/download/dmanager_thread.h"
#include "podcastviews/dialog_download.h"
#include "podcastviews/dialog_pod_dir.h"
#include "podcastviews/podcast_dialogs.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "shell/frames/frame_podcast.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"

#include <QPointer>

namespace shell {

namespace {

void importFailedBox()
{
    core::dialogHost().showBox(0, LoadText(6001), LoadText(6011), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

// The import of a podcast OPML file or address into a folder the user chooses. True when it
// imported or the user cancelled; false after a failure, which the caller tells.
bool importInto(podcastviews::CViewPodcastTree* tree, const QString& source, QWidget* parent)
{
    // A blank source counts as a failure, not as a cancel, so the caller reports it.
    if (!tree || source.trimmed().isEmpty())
        return false;
    const podcast::PodManagerPtr& manager = tree->GetTreeManager();
    // Checked before the chooser opens, so the user is not asked for a folder when the import
    // cannot start.
    if (manager->IsBusy())
        return false;
    podcastviews::CDialogPodImportNode chooser(manager, manager->GetSelectedNode(), parent);
    // Answers true although nothing was imported: the user ended it, and false would bring up the
    // caller's failure box.
    if (podcastviews::RunPodDialog(chooser) != QDialog::Accepted || !chooser.ChosenFolder())
        return true;
    // Only a negative result is a failure. With 0 the function answers true and no box appears.
    return tree->ImportOpml(source.trimmed(), chooser.ChosenFolder()) >= 0;
}

} // namespace

void InstallPodcastFrameHooks(CMainFrame& window)
{
    // Turns null when the window is destroyed, so a function called after that finds no frame
    // instead of a dangling pointer.
    QPointer<CMainFrame> main(&window);
    // The frame as it is; `open` shows it first (making it when it was never shown).
    const auto frame = [main](bool open) -> CFramePodcast* {
        if (!main)
            return nullptr;
        // Has to come before GetFrame, since it may be what makes the frame.
        if (open)
            main->OnModePodcast();
        auto* f = qobject_cast<CFramePodcast*>(main->GetFrame(MODE_PODCAST));
        // A frame object that exists but is not created yet counts as no frame, so callers need no
        // check of their own.
        return f && f->IsCreated() ? f : nullptr;
    };
    CMainFrame::Hooks& hooks = window.hooks();
    hooks.stopPodcastReportTimer = [frame] {
        if (CFramePodcast* f = frame(false))
            if (f->GetReportView())
                f->GetReportView()->OnQueryTimer(false);
    };
    hooks.purgePodcasts = [frame](bool selectedScope, int days, int count, bool withDownloaded, bool deleteFiles) {
        CFramePodcast* f = frame(false);
        // A copy of the shared pointer, which keeps the manager alive until the purge command
        // returns.
        const podcast::PodManagerPtr manager = f ? f->GetTreeManager() : nullptr;
        if (!manager)
            return int(newsviews::PURGE_NOT_RUN);
        // Both scopes refuse in the same way: a message box, then PURGE_REFUSED. The PURGE_NOT_RUN
        // answers show no box here.
        const auto busyDownloading = [] {
            core::dialogHost().showBox(0, LoadText(4199), LoadText(4256), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
            return int(newsviews::PURGE_REFUSED);
        };
        podcast::NodePtr node;
        // For the selected scope only the chosen node has to be idle, so downloads elsewhere do
        // not stop the purge. A missing or locked node ends it without a box.
        if (selectedScope) {
            node = manager->GetSelectedNode();
            if (!node || node->IsLocked())
                return int(newsviews::PURGE_NOT_RUN);
            if (!manager->IsNodeIdle(node))
                return busyDownloading();
        } else {
            // Starts at 0 and is filled in by the download manager. Without a manager thread it
            // stays 0, and the purge of the whole tree goes ahead; with one running download, 1 >
            // 0 refuses it.
            int running = 0;
            if (auto dm = podcast::GetDManagerThread())
                dm->SendAction(podcast::WM_DM_COUNT_RUNNING, running);
            if (running > 0)
                return busyDownloading();
            node = manager->GetRoot();
        }
        // Both calls give access to settings outside this function. They are written on each run
        // before CleanItemsCmd, so that the choices of an earlier purge do not carry over.
        podcast::PurgeIncludesDownloaded() = withDownloaded;
        podcast::PurgeDeletesFiles() = deleteFiles;
        manager->CleanItemsCmd(node, days, count);
        return int(newsviews::PURGE_DONE);
    };
    hooks.subscribePodcastUrl = [frame](const QString& url) {
        if (CFramePodcast* f = frame(true))
            if (f->GetTreeView())
                f->GetTreeView()->SubscribeUrl(url);
    };
    // Leaves the frame closed if it was never made, so a refresh does not bring the podcast view
    // up. From the root down it needs frame, manager and root, and skips quietly if one is absent.
    hooks.updatePodcastChannels = [frame] {
        if (CFramePodcast* f = frame(false))
            if (auto manager = f->GetTreeManager())
                if (auto root = manager->GetRoot())
                    manager->UpdateChannelsCmd(root, true);
    };
    // The OPML dialogs and the main window's hand-offs of the podcast tree.
    const auto treeView = [frame](bool open) -> podcastviews::CViewPodcastTree* {
        CFramePodcast* f = frame(open);
        return f ? f->GetTreeView() : nullptr;
    };
    // Extends the current hook set instead of replacing it, which keeps the default podcast finder
    // that InstallOnlineServices puts there, whichever of the two runs first.
    newsviews::PodcastOpmlHooks opml = newsviews::GetPodcastOpmlHooks();
    opml.exportOpml = [treeView](const QString& path, bool wholeTree) {
        podcastviews::CViewPodcastTree* tree = treeView(true);
        return tree && tree->ExportOpml(path, wholeTree);
    };
    opml.importOpml = [treeView](const QString& source, QWidget* parent) {
        return importInto(treeView(true), source, parent);
    };
    newsviews::SetPodcastOpmlHooks(opml);
    // Shared by the hand-over of an address and the menu command, which passes an empty one. A
    // busy manager ends it without a message.
    const auto downloadOpml = [treeView, main](const QString& url) {
        podcastviews::CViewPodcastTree* tree = treeView(true);
        if (!tree || tree->GetTreeManager()->IsBusy())
            return;
        podcastviews::CDialogPodDownloadOPML dialog(tree->GetTreeManager(), url, main);
        podcastviews::RunPodDialog(dialog);
    };
    hooks.importPodcastOpmlUrl = downloadOpml;
    hooks.commands[ID_IMPORT_PODCAST_OPML_URL] = [downloadOpml] { downloadOpml(QString()); };
    hooks.commands[ID_IMPORT_PODCAST_OPML_FILE] = [treeView, main] {
        podcastviews::CViewPodcastTree* tree = treeView(true);
        if (!tree)
            return;
        QString path;
        {
            newsviews::CImportOpmlDlg files(main);
            if (files.DoModal() != QDialog::Accepted)
                return;
            path = files.GetPathName();
        }
        // An empty path ends the command quietly. Otherwise the box appears only when importInto
        // answers false, for example with a busy manager; a cancelled folder chooser answers true
        // and stays silent.
        if (!path.isEmpty() && !importInto(tree, path, main))
            importFailedBox();
    };
    hooks.commands[ID_IMPORT_PODCAST_DEFAULT] = [treeView, main] {
        // Called to open the frame and to make sure its tree exists; the dialog itself gets no
        // tree, only the 1 where the news command passes 0.
        if (!treeView(true))
            return;
        newsviews::CInOpmlListDlg dialog(main, 1, nullptr);
        dialog.exec();
    };
    hooks.commands[ID_EDIT_PODCAST_CHANNELS] = [treeView] {
        // The selection is read after the frame was opened, so it is the tree's current node at
        // that moment.
        if (podcastviews::CViewPodcastTree* tree = treeView(true))
            tree->EditNode(tree->GetTreeManager()->GetSelectedNode());
    };
    hooks.commands[ID_DATA_PODCAST] = [treeView, main] {
        podcastviews::CViewPodcastTree* tree = treeView(true);
        if (!tree)
            return;
        podcastviews::CDialogPodDir dialog(tree->GetTreeManager(), main);
        podcastviews::RunPodDialog(dialog);
    };
    hooks.commands[ID_DOWNLOAD_MANAGER] = [frame] {
        if (CFramePodcast* f = frame(true))
            if (f->GetReportView())
                f->GetReportView()->OnDownloadManager();
    };
    // The tree view defines this id and carries the command out; the main window's entry opens the
    // frame and passes the id on.
    hooks.commands[podcastviews::CViewPodcastTree::ID_MAIN_NEW_CHANNEL] = [frame] {
        if (CFramePodcast* f = frame(true))
            if (f->GetTreeView())
                f->GetTreeView()->OnCommand(podcastviews::CViewPodcastTree::ID_MAIN_NEW_CHANNEL);
    };
}

} // namespace shell
