#include "newsviews/task_clean_news.h"

#include "core/db_files.h"
#include "core/db_thread.h"
#include "news/news_operations.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "news/store_support.h"

#include <QHash>

#include <vector>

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

// Holds every channel of the tree for the purge; none when a refresh holds one of them.
bool claimAll(const news::RSSFolders& folder, std::vector<news::RSSChannels*>& held)
{
    for (const auto& [key, channel] : folder.channelMap()) {
        if (!channel->updating.TryClaimChange())
            return false;
        held.push_back(channel.get());
    }
    for (const auto& [key, child] : folder.folderMap()) {
        if (!claimAll(*child, held))
            return false;
    }
    return true;
}

// The stored items, -1 when they can't be counted.
int storedItems()
{
    int count = -1;
    core::CDbThread::RunJob([&count] {
        news::store::SQLiteConnection db;
        if (!news::store::OpenQuiet(db, core::RssDbPath()))
            return;
        try {
            count = static_cast<int>(news::store::CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSNews")));
        } catch (const news::store::Failure&) {
        }
    });
    return count;
}

void setCounts(news::RSSFolders& folder, const QHash<int, std::pair<int, int>>& counts)
{
    for (const auto& [key, channel] : folder.channelMap()) {
        const auto it = counts.constFind(channel->id);
        channel->readCount = it == counts.cend() ? 0 : it->first;
        channel->totalCount = it == counts.cend() ? 0 : it->second;
    }
    for (const auto& [key, child] : folder.folderMap())
        setCounts(*child, counts);
}

// Every channel's counts from the store in one query, then the folders'.
void recountFromStore(news::RSSFolders& root)
{
    QHash<int, std::pair<int, int>> counts;
    bool read = false;
    core::CDbThread::RunJob([&] {
        news::store::SQLiteConnection db;
        if (!news::store::OpenQuiet(db, core::RssDbPath()))
            return;
        core::SQLiteResultSet rs;
        try {
            news::store::Run(db, QStringLiteral("SELECT news_channelid AS c, SUM(news_isRead<>0) AS r, COUNT(*) AS t "
                                                "FROM RSSNews GROUP BY news_channelid"),
                             rs);
        } catch (const news::store::Failure&) {
            return;
        }
        for (int row = 0; row < rs.rowCount(); ++row)
            counts.insert(rs.value(row, "c").toInt(), {rs.value(row, "r").toInt(), rs.value(row, "t").toInt()});
        read = true;
    });
    if (read)
        setCounts(root, counts);
    root.RecountNews();
}

// The whole tree at once, through the store's own purges, when no channel is being refreshed;
// false (nothing done) when one is. The number that went is what the store holds less.
bool cleanWholeStore(news::RSSFolders& root, int count, int days, news::CleanTally& tally)
{
    std::vector<news::RSSChannels*> held;
    const bool all = claimAll(root, held);
    const auto release = [&held] {
        for (news::RSSChannels* c : held)
            c->updating.ReleaseChange();
    };
    if (!all) {
        release();
        return false;
    }
    const int before = storedItems();
    int answered = 0;
    const auto run = [&](auto purge) {
        int result = -1;
        core::CDbThread::RunJob([&] { result = purge(); });
        if (result < 0)
            tally.failed = true;
        else
            answered += result;
    };
    if (days != 0)
        run([days] { return news::RSSDB::CleanNewsByAge(days); });
    if (count != 0 && !tally.failed)
        run([count] { return news::RSSDB::CleanNewsByCount(count); });
    const int after = storedItems();
    // A store purge that failed part-way may have committed some of its work.
    tally.removed = before >= 0 && after >= 0 ? before - after : answered;
    recountFromStore(root);
    release();
    return true;
}

} // namespace

int CTaskCleanRSSNews::DoTask()
{
    news::CleanTally tally;
    switch (mode) {
    case CLEAN_MODE_ALL:
        if (root && (count != 0 || days != 0) && !cleanWholeStore(*root, count, days, tally))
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
