/*
 * Runs bulk preloads on a worker and asks the user before they start. One task turns a list of
 * selected items into single preload tasks, then polls the task agent by task kind until none is
 * left or the user cancels the box. The other walks a folder's channels, reads their items through
 * the database thread and posts a task per item without waiting for them to finish. The confirm
 * functions at the end fill a localised text and return the answer; calling them first is up to
 * the caller.
 */
#include "news/preload_batch.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/task_agent.h"
#include "news/news_operations.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"

#include <thread>

namespace news {

// With 8 posted and 2 remaining the result is (8 - 2) * 100 / 8 = 75; fractions are cut off. The
// product is formed in 64 bits so that a large batch cannot overflow int.
int BatchPreloadPercent(int posted, int remaining)
{
    if (posted <= 0 || remaining <= 0)
        return 100;
    return static_cast<int>((static_cast<std::int64_t>(posted) - remaining) * 100 / posted);
}

BatchPreloadDownTask::BatchPreloadDownTask(const RSSNewsList* items, platform::ReceiverHandle view)
    : m_items(items ? *items : RSSNewsList()), m_view(std::move(view))
{
    SetName(QStringLiteral("BatchPreloadDownTask"));
    GetProgressBox().SetStyle(7);
    GetProgressBox().SetTitle(LoadText(6796));
    GetProgressBox().SetContent(LoadText(6797));
}

bool BatchPreloadDownTask::UserCancelled() const
{
    const int result = GetDialogResult();
    return result == 2 || result == core::IDC_BASICDIALOG_CANCEL;
}

int BatchPreloadDownTask::DoTask()
{
    if (m_items.isEmpty())
        return core::TASK_STATE_CANCELLED;

    for (const RSSNews& record : m_items) {
        // Leaves the loop instead of returning, so that tasks already posted reach the cancel
        // request at the end.
        if (UserCancelled())
            break;
        if (record.isPreload)
            continue;
        std::shared_ptr<PreloadDownTask> task;
        if (record.storeKind == RSS_STORE_NEWS)
            task = std::make_shared<RSSPreloadDownTask>(record.id, m_view);
        else if (record.storeKind == RSS_STORE_WATCH)
            task = std::make_shared<WatchPreloadDownTask>(record.id, m_view);
        else
            continue;
        // Set before Post, since the count and cancel requests below find these tasks by this
        // kind; it replaces the one given in the task's constructor.
        task->SetKind(core::TASK_KIND_BATCH_PRELOAD);
        task->SetPriority(GetPriority());
        task->Post();
        ++m_posted;
    }

    while (!UserCancelled()) {
        core::QueryValue query;
        query.kind = core::TASK_KIND_BATCH_PRELOAD;
        const int asked = core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_COUNT, reinterpret_cast<platform::WParam>(&query));
        // An agent that no longer answers runs nothing more of ours.
        const int remaining = asked == 0 ? query.count : 0;
        if (auto window = GetProgressBox().window())
            window->setProgress(BatchPreloadPercent(m_posted.load(), remaining));
        if (remaining <= 0)
            break;
        std::this_thread::sleep_for(kPollInterval);
    }

    if (UserCancelled()) {
        core::QueryValue query;
        query.kind = core::TASK_KIND_BATCH_PRELOAD;
        query.includeRunning = 0;
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_CANCEL_KIND, reinterpret_cast<platform::WParam>(&query));
        return core::TASK_STATE_CANCELLED;
    }
    return core::TASK_STATE_FINISHED;
}

AddPreloadFolderTask::AddPreloadFolderTask(const RSSFolders* folder, platform::ReceiverHandle view)
    : m_channels(ChannelsInWalkOrder(folder)), m_view(std::move(view))
{
    SetName(QStringLiteral("AddPreloadFolderTask"));
    GetProgressBox().SetStyle(5);
    GetProgressBox().SetTitle(LoadText(6796));
    GetProgressBox().SetContent(LoadText(6797));
}

QList<RSSChannels*> AddPreloadFolderTask::ChannelsInWalkOrder(const RSSFolders* folder)
{
    // A folder's own channels, then each sub-folder in the same way; a stack, not recursion.
    QList<RSSChannels*> out;
    std::vector<const RSSFolders*> pending;
    if (folder)
        pending.push_back(folder);
    while (!pending.empty()) {
        const RSSFolders* f = pending.back();
        pending.pop_back();
        for (const auto& [id, channel] : f->channelMap())
            out.append(channel.get());
        const auto& children = f->folderMap();
        // Children are pushed in reverse so that the first is popped first: for a folder A with
        // sub-folders B and C, and D inside B, the order is A, B, D, C.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->second.get());
    }
    return out;
}

int AddPreloadFolderTask::DoTask()
{
    for (RSSChannels* channel : std::as_const(m_channels)) {
        RssChannelNewsRecord record;
        record.channel = channel;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CHANNEL_LOAD_NEWS_ITEMS, &record);
        for (const RSSNews& item : std::as_const(record.list)) {
            if (item.isPreload)
                continue;
            // Passing the item itself spares the constructor a database read; the task reads the
            // record again when it runs.
            std::make_shared<RSSPreloadDownTask>(item, m_view)->Post();
            ++m_posted;
        }
    }
    return core::TASK_STATE_FINISHED;
}

namespace {

bool confirm(const QString& text)
{
    return core::dialogHost().showBox(2, LoadText(4298), text) == core::IDC_BASICDIALOG_OK;
}

} // namespace

bool ConfirmPreloadSelectedNews(int count)
{
    return confirm(LoadText(4299).replace(QLatin1String("%d"), QString::number(count)));
}

bool ConfirmPreloadChannel(const QString& channelTitle)
{
    // Plain replacement, not formatting: a percent sign inside the title is inserted as it is.
    return confirm(LoadText(4300).replace(QLatin1String("%s"), channelTitle));
}

bool ConfirmPreloadWatch(const QString& watchTitle)
{
    return confirm(LoadText(4301).replace(QLatin1String("%s"), watchTitle));
}

bool ConfirmPreloadFolder(const QString& folderTitle)
{
    return confirm(LoadText(4302).replace(QLatin1String("%s"), folderTitle));
}

} // namespace news
