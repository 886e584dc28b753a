// A folder of the news tree: its child folders and channels (owned, keyed by database id or
// temporary key), its counts, the tree walks, and the folder operations that change the tree
// together with RSS.db. The tree has no lock: structural changes run on the database thread
// while the caller waits.
#pragma once

#include "core/sqlite_connection.h"
#include "news/rss_channels.h"
#include "news/rss_common.h"
#include "news/rss_news.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <map>
#include <memory>

namespace news {

struct NewsTextPools;

// What a purge really did: the items removed, and whether any request failed on the way.
struct CleanTally {
    int removed = 0;
    bool failed = false;
};

class RSSFolders : public RSSCommon {
public:
    using FolderMap = std::map<int, std::unique_ptr<RSSFolders>>;
    using ChannelMap = std::map<int, std::unique_ptr<RSSChannels>>;

    explicit RSSFolders(bool isRoot = false);
    ~RSSFolders() override;

    // Files the child under its id and sets its parent; -1 (the child left with the caller)
    // when that key is taken.
    int AddFolder(std::unique_ptr<RSSFolders>&& child);
    // Files the channel under its id, sets its parent and store kind 1; -1 as above.
    int AddChannel(std::unique_ptr<RSSChannels>&& channel);
    // A new channel under the next temporary key; answers the key.
    int CreateChannel();
    // Direct children, by id (a child filed under another key is found as well).
    RSSChannels* LookupChannel(int id) const;
    RSSFolders* LookupFolder(int id) const;
    // Iteration in map order. "Next" finds the given node itself, whatever key it is filed
    // under, and answers the entry after it; none after the last or for a stranger.
    RSSFolders* GetFirstFolder() const;
    RSSFolders* GetNextFolder(const RSSFolders* child) const;
    RSSChannels* GetFirstChannel() const;
    RSSChannels* GetNextChannel(const RSSChannels* channel) const;

    // The nearest folder from this one upwards with the root flag.
    RSSFolders* GetRoot();
    bool IsDescendantOf(const RSSFolders* other) const;
    bool IsAnyChannelUpdating() const;
    int GetChannelCount() const;
    void RecountNews();
    int RecountTotalNews();
    int RecountReadNews();
    // Memory only: deletes a child folder with its subtree and recounts from the root.
    bool DeleteChildFolder(int id);
    // Memory only: deletes every child; with files also the items' stored files and the
    // channels' old news files.
    void DeleteChildren(bool withFiles);
    void CollectFileNames(QHash<QString, RSSNews*>& itemNames, QHash<QString, RSSChannels*>& channelNames) const;
    // Anywhere under this folder.
    RSSChannels* FindChannel(int id) const;
    RSSChannels* FindChannelByXmlUrl(const QString& url) const;

    // Tree operations of the database thread. The tree changes only once RSS.db has.
    int AddNewFolder(const QString& folderTitle);
    int AddNewChannel(const QString& channelTitle, const QString& feedUrl, const QString& siteUrl);
    int moveFolderTo(int folderId, RSSFolders* target);
    int moveChannelTo(int channelId, RSSFolders* target);
    bool RemoveFolder(int folderId);
    bool RemoveChannel(int channelId);

    // Items of the whole subtree.
    bool LoadNews(RSSNewsList& list);
    bool LoadNewsRecursive(core::SQLiteConnection& db, RSSNewsList& list, NewsTextPools* pools = nullptr);
    int RemoveAllNews();
    bool FilterNews(const QString& text, RSSNewsList& list);
    // Purges every channel of the subtree that is not being refreshed, through the database
    // thread (1145 by age first, then 1146 by count); 0 means that kind is not asked for.
    // The walk stops at the first failed request: -1 then, and `tally` (when given) keeps the
    // number that did go and marks the failure.
    int CleanNews(int keep, int days, CleanTally* tally = nullptr);

    // Start-up: the root loaded from RSS.db, or none.
    static std::unique_ptr<RSSFolders> Create();
    void LoadChannelXmlFiles();

    const FolderMap& folderMap() const { return m_folders; }
    const ChannelMap& channelMap() const { return m_channels; }
    // Take a child out of its map (for moves); none when it is not filed here.
    std::unique_ptr<RSSFolders> TakeFolder(const RSSFolders* child);
    std::unique_ptr<RSSChannels> TakeChannel(const RSSChannels* channel);
    // Files every child under its id again (after its rows were written); a child without an
    // id, or whose id another child holds, gets a free key no id uses.
    void RekeyChildren();

    bool isRoot;
    int channelKeyCounter = 0;
    RSSFolders* parent = nullptr; // not owned
    std::atomic<int> readCount{0};
    std::atomic<int> totalCount{0};
    bool expand = false;
    int id = 0;

private:
    FolderMap m_folders;
    ChannelMap m_channels;
};

// The program-wide root of the news tree (RSSDB::LoadTree sets it); none when there is none.
RSSFolders* NewsTreeRoot();
void SetNewsTreeRoot(RSSFolders* root);

// The channel of the whole news tree whose feed URL is the text (exact comparison).
RSSChannels* FindRssChannelByXmlUrl(const QString& url);

} // namespace news
