/*
 * Clears news from channels or watches, then brings the labels and the stored rows in line and
 * tells the user the result. PurgeChannelNews and PurgeWatchNews take the same path: settle the
 * scope, run a clean-up task and wait for it, refresh the tree or pane, have the rows written on
 * the database thread, report. A refused scope or a task that does not finish leaves that path
 * early, before labels or rows are touched.
 */
#include "newsviews/purge_runner.h"

#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "news/store_support.h"
#include "newsviews/task_clean_news.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/watch_pane_link.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

namespace newsviews {

namespace {

QString withCount(QString text, int count)
{
    // The count is never negative here: a failed purge shows what did go.
    return text.replace(QLatin1String("%u"), QString::number(count < 0 ? 0 : count));
}

// The box's answer is not looked at, so the Cancel button makes no difference to the caller.
void errorBox(int style, int titleId, int textId, bool withCancel)
{
    std::vector<core::DialogButton> buttons{{core::IDC_BASICDIALOG_OK, LoadText(3001)}};
    if (withCancel)
        buttons.push_back({core::IDC_BASICDIALOG_CANCEL, LoadText(3005)});
    core::dialogHost().showBox(style, LoadText(titleId), LoadText(textId), buttons);
}

// The result box, or the failure box with the number that really went.
void reportOutcome(bool failed, int removed, int resultTitle, int resultText, int failTitle, int failText)
{
    if (failed)
        core::dialogHost().showBox(0, LoadText(failTitle), withCount(LoadText(failText), removed),
                                   {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
    else
        core::dialogHost().showBox(4, LoadText(resultTitle), withCount(LoadText(resultText), removed),
                                   {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

// Writes the channels first, then the subfolders by recursion, then the folder itself; the folder
// with id 1 gets no row update. It opens no transaction of its own, so the whole subtree belongs
// to the caller's.
void writeRows(news::store::SQLiteConnection& db, news::RSSFolders* folder)
{
    for (const auto& [key, channel] : folder->channelMap())
        news::RSSDB::UpdateChannelRow(channel.get(), db);
    for (const auto& [key, child] : folder->folderMap())
        writeRows(db, child.get());
    if (folder->id != 1)
        news::RSSDB::UpdateFolderRow(folder, db);
}

void writeChannelAndAncestors(news::RSSChannels* channel)
{
    // The job captures the raw channel pointer, so the channel has to stay alive until the job has
    // run.
    core::CDbThread::RunJob([channel] {
        news::store::SQLiteConnection db;
        if (!news::store::OpenQuiet(db, core::RssDbPath()))
            return;
        try {
            news::store::Transaction t(db);
            news::RSSDB::UpdateChannelRow(channel, db);
            // Climbs from the channel's folder through the parents and stops at the root, whose
            // row is not written.
            for (news::RSSFolders* f = channel->parent; f && !f->isRoot; f = f->parent)
                news::RSSDB::UpdateFolderRow(f, db);
            t.TryCommit();
        } catch (const news::store::Failure&) {
        }
    });
}

} // namespace

// Writes a folder's whole subtree in one transaction; null is accepted and does nothing. A
// database that does not open or a write that throws ends the job quietly, and the caller gets no
// result.
void WriteBackFolderRows(news::RSSFolders* folder)
{
    if (!folder)
        return;
    core::CDbThread::RunJob([folder] {
        news::store::SQLiteConnection db;
        if (!news::store::OpenQuiet(db, core::RssDbPath()))
            return;
        try {
            news::store::Transaction t(db);
            writeRows(db, folder);
            t.TryCommit();
        } catch (const news::store::Failure&) {
        }
    });
}

// The count goes to removedOut once the task has finished, also when it failed part-way. After
// PURGE_REFUSED or PURGE_NOT_RUN the caller's variable is unchanged.
int PurgeChannelNews(const PurgeContext& context, bool selectedScope, int days, int count, int* removedOut)
{
    CViewRssTree* tree = context.newsTree;
    auto task = std::make_shared<CTaskCleanRSSNews>();
    task->SetName(QStringLiteral("CDialogRss11::ClearingNews"));
    task->days = days;
    task->count = count;
    task->root = context.newsRoot;

    QTreeWidgetItem* item = nullptr;
    news::RSSChannels* channel = nullptr;
    news::RSSFolders* folder = nullptr;
    if (selectedScope) {
        item = tree && tree->GetTreeCtrl() ? tree->GetTreeCtrl()->currentItem() : nullptr;
        news::RSSCommon* node = coreui::RssNodeOf(item);
        // The node kind is checked before each cast, because the static casts do no checking of
        // their own.
        if (node && node->nodeKind == news::RSS_NODE_CHANNEL) {
            channel = static_cast<news::RSSChannels*>(node);
            if (channel->storeKind != news::RSS_STORE_NEWS) {
                errorBox(2, 6009, 6540, true);
                return PURGE_REFUSED;
            }
            task->mode = CLEAN_MODE_CHANNEL;
            task->channel = channel;
        } else if (node && node->nodeKind == news::RSS_NODE_FOLDER) {
            folder = static_cast<news::RSSFolders*>(node);
            task->mode = CLEAN_MODE_FOLDER;
            task->folder = folder;
        } else {
            errorBox(2, 6009, 6541, true);
            return PURGE_REFUSED;
        }
    } else {
        task->mode = CLEAN_MODE_ALL;
        // Using the root as the folder lets the later steps treat the whole tree like a selected
        // folder. The task itself goes by its mode, and its folder field is not set here.
        folder = context.newsRoot;
    }
    // The hook runs once the scope is set and before the task starts, so what it changes in the
    // task takes effect.
    if (context.newsTaskHook)
        context.newsTaskHook(*task);
    const int state = task->ExecuteAndWait(-1);
    // The shared pointer still holds the task after this, so its failed flag and removed count can
    // be read below.
    task->Release();
    // Finishing is not the same as succeeding: a finished task may carry the failed flag. It then
    // still goes through the label and row updates and ends as PURGE_FAILED.
    if (state != core::TASK_STATE_FINISHED)
        return PURGE_NOT_RUN;

    // The labels follow the recounted model, also after a failure part-way.
    if (tree) {
        // Relabels from the root and not just the purged branch, so the folders above it are
        // refreshed as well.
        if (news::RSSFolders* root = tree->GetNewsRoot())
            coreui::RelabelRssFolderTree(root, tree->GetTreeCtrl());
        if (channel) {
            tree->ShowSelectedNode(tree->ItemOf(channel));
        } else if (folder) {
            QTreeWidgetItem* shown = tree->ItemOf(folder);
            tree->ShowSelectedNode(shown);
        }
    }
    // A single channel needs its own row and those of its ancestors; otherwise the folder's
    // subtree is written. The folder is null when the context has no news root, which
    // WriteBackFolderRows accepts.
    if (channel)
        writeChannelAndAncestors(channel);
    else
        WriteBackFolderRows(folder);

    if (removedOut)
        *removedOut = task->removed;
    reportOutcome(task->failed, task->removed, 4069, 4070, 6009, 4088);
    return task->failed ? PURGE_FAILED : PURGE_DONE;
}

// Follows PurgeChannelNews, but the selected scope is one watch, run under the folder mode.
int PurgeWatchNews(const PurgeContext& context, bool selectedScope, int days, int count, int* removedOut)
{
    auto task = std::make_shared<CTaskCleanWatchNews>();
    task->SetName(QStringLiteral("CDialogRss12::ClearingWatchNews"));
    task->days = days;
    task->count = count;
    task->root = context.watchRoot;
    int watchId = 0;
    if (selectedScope) {
        const int selected = context.watchPane ? context.watchPane->SelectedNode(&watchId)
                                               : int(WatchPaneLink::SELECTED_NONE);
        watch::WatchPtr watch = selected == WatchPaneLink::SELECTED_WATCH && context.watchRoot
                                    ? context.watchRoot->Find(watchId)
                                    : nullptr;
        // Reached without a watch in several ways: no pane, something other than a watch selected,
        // no watch root, or an id the root does not find.
        if (!watch) {
            errorBox(0, 6010, 6544, false);
            return PURGE_REFUSED;
        }
        task->mode = CLEAN_MODE_FOLDER;
        task->watch = std::move(watch);
    } else {
        task->mode = CLEAN_MODE_ALL;
    }
    if (context.watchTaskHook)
        context.watchTaskHook(*task);
    const int state = task->ExecuteAndWait(-1);
    task->Release();
    if (state != core::TASK_STATE_FINISHED)
        return PURGE_NOT_RUN;

    if (context.watchPane) {
        // watchId was filled in by the pane when the scope was settled, so it is valid in folder
        // mode; for the whole root it stays 0 and is not used.
        if (task->mode == CLEAN_MODE_FOLDER) {
            context.watchPane->ShowWatch(watchId);
            context.watchPane->RelabelWatch(watchId);
        } else {
            context.watchPane->ShowRoot();
            context.watchPane->RelabelAllWatches();
        }
    }
    // The whole-root clean-up writes the rows itself.
    if (task->mode == CLEAN_MODE_FOLDER)
        core::CDbThread::DoDbActionAsync(core::DbOperation::WM_DB_SYNC_WATCH_CHANNELS, platform::WParam(0));

    if (removedOut)
        *removedOut = task->removed;
    reportOutcome(task->failed, task->removed, 4071, 4072, 6010, 4089);
    return task->failed ? PURGE_FAILED : PURGE_DONE;
}

} // namespace newsviews
