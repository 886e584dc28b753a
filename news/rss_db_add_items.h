// Adding a fetched feed's items to a channel of the news store (operation 1036): every item the
// channel does not hold yet is stored in one transaction and handed back as an RSSNews record.
#pragma once

#include "news/rss_news.h"

#include <vector>

namespace news {

class FeedItem;
class RSSChannels;

// 1036 WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS
struct RssAddNewsItemsRecord {
    RSSChannels* channel = nullptr;
    FeedItem* firstItem = nullptr; // the parsed chain, owned by the caller
    RSSNewsList list;              // out: the stored items, in feed order, with their ids
    std::vector<int> chainIndexes; // out: for each item of `list`, its place in the chain
    bool result = false;           // out
};

namespace RSSDB {

// Stores the items of the chain that the channel does not hold (same guid, or same link for an
// item without guid) and appends them to `out` once committed; the channel's times and counts
// change in memory only then. False for a missing or unopenable RSS.db and any failed statement.
bool AddNewsList(RSSNewsList& out, FeedItem* first, RSSChannels* channel);
// The same, with the channel's counts, times and publication date (already set on the node) in
// the same commit as its items (operation 1036 of a refresh). The row is written only where it
// differs, so a feed with nothing new writes nothing; its counts are read again all the same.
bool AddNewsListAndChannelRow(RSSNewsList& out, FeedItem* first, RSSChannels* channel,
                              std::vector<int>* chainIndexes = nullptr);

} // namespace RSSDB

// Registers the handler of operation 1036 (the program calls it once at start-up).
void RegisterAddNewsItemsOperation();

} // namespace news
