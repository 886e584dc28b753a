#include "newsviews/task_clean_news.h"

#include "core/db_thread.h"
#include "news/news_operations.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"

namespace newsviews {

namespace {

// One channel, age first, then count; the channel is held for the purge, so one that a refresh
// holds is left alone.
void cleanChannel(news::RSSChannels& channel, int count, int days, news::CleanTally& tally)
{
    if (!channel.updating.TryClaimChange())
        return;
    const auto add = [&](int answer) {
        if (answer < 0)
            tally.failed = true;
        else
            tally.removed += answer;
    };
    if (days != 0)
        add(channel.RequestCleanByAge(days));
    if (count != 0 && !tally.failed)
        add(channel.RequestCleanByCount(count));
    channel.updating.ReleaseChange();
}

} // namespace

int CTaskCleanRSSNews::DoTask()
{
    news::CleanTally tally;
    switch (mode) {
    case CLEAN_MODE_ALL:
        if (root)
            root->CleanNews(count, days, &tally);
        break;
    case CLEAN_MODE_FOLDER:
        if (folder)
            folder->CleanNews(count, days, &tally);
        break;
    case CLEAN_MODE_CHANNEL:
        if (channel && (count != 0 || days != 0)) {
            cleanChannel(*channel, count, days, tally);
            if (news::RSSFolders* top = channel->parent ? channel->parent->GetRoot() : nullptr)
                top->RecountNews();
        }
        break;
    default:
        break;
    }
    removed = tally.removed;
    failed = tally.failed;
    result = failed ? -1 : removed;
    return core::TASK_STATE_FINISHED;
}

int CTaskCleanWatchNews::DoTask()
{
    news::CleanTally tally;
    if (mode == CLEAN_MODE_ALL && root)
        root->CleanNews(count, days, &tally);
    else if (mode == CLEAN_MODE_FOLDER && watch)
        watch->CleanNews(count, days, &tally);
    removed = tally.removed;
    failed = tally.failed;
    result = failed ? -1 : removed;
    return core::TASK_STATE_FINISHED;
}

} // namespace newsviews
