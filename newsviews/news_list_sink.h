// What the channel tree and the feed refresh need of the news list and of the refresh notice
// button, and what the list needs of the channel tree. The list view and the notice button
// implement the first two; the channel tree implements the third. Every call but
// RefreshNoticeSink's posts is made on the UI thread.
#pragma once

#include "news/rss_news.h"
#include "platform/messages.h"

#include <QList>
#include <QString>

namespace news {
class RSSChannels;
class RSSCommon;
} // namespace news

namespace newsviews {

// What the list shows: rows of a news node, rows of a watch node, rows of a filter result.
enum NewsListMode : int {
    NEWS_LIST_MODE_NEWS = 0,
    NEWS_LIST_MODE_WATCH = 1,
    NEWS_LIST_MODE_FILTER = 4,
};

// The news list as the channel tree and the refresh reach it (UI thread only).
class NewsListSink {
public:
    virtual ~NewsListSink() = default;

    // The node whose items the list shows (a folder, a channel, the watch root or a watch; null
    // for none). The list tests new rows against it (WM_NEWS_ITEMS_ADDED, WM_WATCH_ITEMS_ADDED).
    virtual void SetCurrentNode(news::RSSCommon* node) = 0;
    virtual news::RSSCommon* GetCurrentNode() const = 0;

    // Removes every row.
    virtual void RemoveAllRows() = 0;
    // The text shown while the list has no rows (LoadText(1310), LoadText(1317), ...).
    virtual void SetEmptyText(const QString& text) = 0;
    // One row per record, in list order; rows copy what they show.
    virtual void AddRows(const news::RSSNewsList& items) = 0;
    virtual void Redraw() = 0;

    // NewsListMode values.
    virtual void SetListMode(int mode) = 0;
    virtual int GetListMode() const = 0;

    // WM_SHOW_NODE_ITEMS (5144): the node just loaded becomes the listed node.
    virtual void ShowNodeItems(news::RSSCommon* node) = 0;

    // WM_NEWS_ITEMS_ADDED (1033) and WM_WATCH_ITEMS_ADDED (1064): rows of the items that belong
    // to the current node, skipping item ids already listed; nothing while the mode is
    // NEWS_LIST_MODE_FILTER; one redraw when a row was added. The records come by value; their
    // node pointers (channel, watch) are valid during the call only, rows keep ids.
    virtual void NewsItemsAdded(news::RSSNewsList items) = 0;
    virtual void WatchItemsAdded(news::RSSNewsList items) = 0;
    // The same from a refresh, which tells one channel at a time: the list may take the rows
    // now and draw them with later ones (DrawGatheredRows); at once by default.
    virtual void RefreshItemsAdded(news::RSSNewsList items, bool watchRows)
    {
        if (watchRows)
            WatchItemsAdded(std::move(items));
        else
            NewsItemsAdded(std::move(items));
    }
    // Whether rows wait to be drawn; DrawGatheredRows draws them.
    virtual bool HasGatheredRows() const { return false; }
    virtual void DrawGatheredRows() {}

    // After a rename of a channel: the Source column of every row of that channel (by channel
    // id) shows the new title, then one redraw.
    virtual void RenameChannelSource(int channelId, const QString& title) = 0;

    // The receiver told of finished preloads (WM_ITEM_PRELOADED, 5168), for the preload tasks
    // that the tree and the refresh start; an empty handle when none.
    virtual platform::ReceiverHandle PreloadReceiver() const { return {}; }

    // The browser pane after a purge of the listed node: it goes to "about:blank".
    virtual void BlankBrowser() {}
    // The browser pane's event page for the root folder (the tree's start page).
    virtual void ShowStartPage(news::RSSCommon* /*node*/) {}
    // The browser pane's share page (Share of a channel); false when there is none to show it.
    virtual bool ShowSharePage(const QString& /*query*/) { return false; }
};

// The refresh notice button as the refresh reaches it.
class RefreshNoticeSink {
public:
    virtual ~RefreshNoticeSink() = default;
    // WM_NOTICE_NEWS_UPDATED (5138): any thread; posted to the button on the UI thread. The
    // title and the count travel by value, never the channel, which may be gone by then.
    virtual void PostNewsUpdated(const QString& channelTitle, int count) = 0;

    // The channels a run brought news to, in the order stored, told once when the run ends:
    // one notice for them all rather than a pop-up per channel. Any thread.
    struct ChannelGrowth {
        QString title;
        int count = 0;
    };
    virtual void PostNewsSummary(const QList<ChannelGrowth>& channels)
    {
        for (const ChannelGrowth& c : channels)
            PostNewsUpdated(c.title, c.count);
    }
};

// The channel tree as the news list reaches it (UI thread only).
class NewsTreeLink {
public:
    virtual ~NewsTreeLink() = default;
    // WM_UPDATE_NODE_COUNTS (1030): relabels the channel from its counts and corrects every
    // ancestor folder by the change since its label was last drawn.
    virtual void UpdateNodeCounts(news::RSSChannels* channel) = 0;
    // Loads the tree's selected node into the list again (the empty filter).
    virtual void ShowSelectedNode() = 0;
};

} // namespace newsviews
