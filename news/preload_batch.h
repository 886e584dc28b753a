// Preloading many items under a progress box: one preload task per selected item that is not
// preloaded yet, posted to the task agent, with the box's bar following how many are left; and
// the same for every item of a folder's channels.
#pragma once

#include "core/task_item.h"
#include "news/rss_news.h"
#include "platform/messages.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>

namespace news {

class RSSChannels;
class RSSFolders;

// The percentage done of a batch: (posted - remaining) * 100 / posted, or 100 when nothing was
// posted or nothing remains.
int BatchPreloadPercent(int posted, int remaining);

class BatchPreloadDownTask : public core::CTaskProgressItem {
public:
    // Keeps its own copy of the list: the task runs on a worker after the caller has moved on.
    BatchPreloadDownTask(const RSSNewsList* items, platform::ReceiverHandle view);

    int DoTask() override;
    int postedCount() const { return m_posted.load(); }

    // How often the batch asks the task agent how many of its tasks remain.
    static constexpr std::chrono::milliseconds kPollInterval{500};

private:
    bool UserCancelled() const;

    RSSNewsList m_items;
    platform::ReceiverHandle m_view;
    std::atomic<int> m_posted{0};
};

// The folder preload of the channel tree: the items of the folder's channels, then those of its
// sub-folders, depth first; each item not preloaded yet gets a preload task that tells `view`.
// The channels are taken when the task is made (on the UI thread, which the box then holds).
class AddPreloadFolderTask : public core::CTaskProgressItem {
public:
    AddPreloadFolderTask(const RSSFolders* folder, platform::ReceiverHandle view);

    int DoTask() override;
    int postedCount() const { return m_posted.load(); }
    // The folder's channels in the order the task walks them.
    static QList<RSSChannels*> ChannelsInWalkOrder(const RSSFolders* folder);

private:
    QList<RSSChannels*> m_channels;
    platform::ReceiverHandle m_view;
    std::atomic<int> m_posted{0};
};

// The confirmations before a preload on the user's command; true when answered with OK.
bool ConfirmPreloadSelectedNews(int count);
bool ConfirmPreloadChannel(const QString& channelTitle);
bool ConfirmPreloadWatch(const QString& watchTitle);
bool ConfirmPreloadFolder(const QString& folderTitle);

} // namespace news
