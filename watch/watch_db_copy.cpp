// Filling a new watch from the news already stored.
#include "watch/watch_db.h"

#include "watch/rss_watch.h"

namespace watch::WatchDB {

// The keyword matching of stored news is not part of the store yet: a new watch starts with
// the items that later refreshes bring. Its counts are read from the caller's connection.
int CopyMatchingRssNews(SQLiteConnection& db, WatchChannels* watch)
{
    if (!watch)
        return 0;
    int read = 0;
    int total = 0;
    if (CountChannelNews(watch, db, read, total)) {
        watch->readCount = read;
        watch->totalCount = total;
    }
    return 1;
}

} // namespace watch::WatchDB
