// The items a refresh stored whose watch copies may be missing. A channel's items commit to
// RSS.db and their copies to Watch.db one after the other; a refresh killed between the two, or
// stopped there, leaves items without copies. A mark in the RSS folder, set before a refresh
// stores anything and cleared once everything it stored is matched, tells the next refresh
// where to begin matching again.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "platform/paths.h"
#include "watch/rss_watch.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

namespace watch::WatchDB {

using news::RSSNews;
using news::RSSNewsList;
using news::store::Columns;
using news::store::Failure;

namespace {

// Items read and matched at a time.
constexpr int kBatch = 500;

struct StoreState {
    std::mutex mutex;
    int live = 0;           // refreshes between their begin and end
    bool unmatched = false; // one of them left stored items unmatched
};

StoreState& storeState()
{
    static StoreState state;
    return state;
}

bool readMark(const QString& path, qint64& last)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    last = file.readAll().trimmed().toLongLong(&ok);
    return ok && last >= 0;
}

// Durable before the refresh stores anything: the copies of its last window commit after their
// items, and a power cut between the two leaves only this mark to say so. The folder is synced
// for the rename.
bool writeMark(const QString& path, qint64 last)
{
    QSaveFile file(path);
    if (!platform::openPrivateFile(file, QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(last));
    if (!file.commit())
        return false;
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// The highest id RSS.db ever gave an item (ids are never given again), or -1.
qint64 lastNewsId()
{
    SQLiteConnection db;
    if (!news::store::OpenQuiet(db, core::RssDbPath()))
        return -1;
    try {
        return news::store::CountOf(db, QStringLiteral("SELECT MAX(IFNULL((SELECT seq FROM sqlite_sequence WHERE "
                                                       "name='RSSNews'), 0), IFNULL((SELECT MAX(news_id) FROM RSSNews), 0))"));
    } catch (const Failure&) {
        return -1;
    }
}

bool anyWatch()
{
    RSSWatch* root = WatchRoot();
    return root && root->Count() > 0;
}

} // namespace

QString PendingMatchMarkPath()
{
    return core::RssDbFolder() + QStringLiteral("/WatchMatch.mark");
}

int MatchStoredNewsAfter(qint64 lastId)
{
    if (!anyWatch())
        return 0;
    SQLiteConnection rss;
    if (!news::store::OpenQuiet(rss, core::RssDbPath()))
        return -1;
    // Each item names its channel by the row's id and title: the copies need nothing else of
    // it, and the tree's nodes stay with the threads that hold them.
    std::map<int, std::unique_ptr<news::RSSChannels>> channels;
    int stored = 0;
    try {
        for (;;) {
            core::SQLiteResultSet rows;
            news::store::Run(rss,
                             QStringLiteral("SELECT n.*, c.channel_title AS source_title FROM RSSNews n JOIN RSSChannel c "
                                            "ON c.channel_id = n.news_channelid WHERE n.news_id > ? ORDER BY n.news_id "
                                            "LIMIT ?"),
                             rows, {core::SQLiteVariant(lastId), core::SQLiteVariant(kBatch)});
            if (rows.rowCount() == 0)
                break;
            const Columns c(rows);
            RSSNewsList items;
            items.reserve(rows.rowCount());
            for (int i = 0; i < rows.rowCount(); ++i) {
                RSSNews item(RSSNews::FromRow{});
                news::RSSDB::ReadNewsRow(c, i, item);
                item.extras().guid = c.text(i, "news_guid");
                item.extras().author = c.text(i, "news_author");
                item.extras().subject = c.text(i, "news_subject");
                item.extras().commentsLink = c.text(i, "news_comments_link");
                item.SetCommentsCount(c.integer(i, "news_comments_cnt"));
                const int channelId = c.integer(i, "news_channelid");
                std::unique_ptr<news::RSSChannels>& channel = channels[channelId];
                if (!channel) {
                    channel = std::make_unique<news::RSSChannels>();
                    channel->id = channelId;
                    channel->title = c.text(i, "source_title");
                }
                item.channel = channel.get();
                item.source = channel->title;
                lastId = item.id;
                items.append(std::move(item));
            }
            RSSNewsList copies;
            if (AddMatchingNewsList(items, copies, nullptr) != 1)
                return -1;
            stored += int(copies.size());
        }
    } catch (const Failure&) {
        return -1;
    }
    return stored;
}

int BeginRefreshStores()
{
    StoreState& state = storeState();
    std::lock_guard lock(state.mutex);
    const QString mark = PendingMatchMarkPath();
    int stored = 0;
    if (state.live == 0) {
        // No refresh of ours is under way: a mark is what an earlier one left.
        qint64 last = 0;
        if (readMark(mark, last)) {
            // An RSS.db made anew since gives ids below the mark: nothing there to go by.
            const qint64 now = lastNewsId();
            stored = now < 0 ? -1 : now >= last ? MatchStoredNewsAfter(last) : 0;
            if (stored >= 0)
                QFile::remove(mark);
        } else {
            QFile::remove(mark); // unreadable
        }
        // A catch-up that failed keeps the mark for the next refresh.
        state.unmatched = stored < 0;
    }
    // Without watches there are no copies to miss; one added meanwhile fills itself from the
    // stored news.
    if (anyWatch() && !QFile::exists(mark)) {
        const qint64 last = lastNewsId();
        if (last >= 0)
            writeMark(mark, last);
    }
    ++state.live;
    return stored;
}

void EndRefreshStores(bool everythingMatched)
{
    StoreState& state = storeState();
    std::lock_guard lock(state.mutex);
    if (!everythingMatched)
        state.unmatched = true;
    if (state.live > 0 && --state.live == 0 && !state.unmatched)
        QFile::remove(PendingMatchMarkPath());
}

} // namespace watch::WatchDB
