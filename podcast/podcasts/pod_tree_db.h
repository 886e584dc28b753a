// Podcast.db: the podcast tree's folders, channels and episodes (PodcastFolder,
// PodcastChannel, PodcastItem), with its check and repair at connection. The sync export and
// the playlist store read these tables too, so their names and columns are a contract.
#pragma once

#include "podcast/podcasts/pod_nodes.h"
#include "podcast/tree/tree_db.h"

#include <vector>

namespace podcast {

class CPodTreeDB : public CTreeDB {
public:
    // The file "Podcast.db" in GPODPATH; another path for tests and the checks.
    CPodTreeDB();
    explicit CPodTreeDB(const QString& path);

    // Every table and every column must answer; code 38 for a read-only file.
    bool OpenDatabase() override;
    // The bad table is set aside and made anew; rows that would lose their parent are moved
    // aside beside it (never deleted).
    bool CreateTables() override;

    bool LoadFolders(std::map<int, NodePtr>& folders) override;
    bool LoadChannels(std::vector<NodePtr>& channels) override;
    bool InsertFolder(CFolderNode& folder) override;
    bool UpdateFolder(CFolderNode& folder) override;
    bool InsertChannel(ChannelNode& channel) override;
    bool UpdateChannel(ChannelNode& channel) override;
    bool DeleteFolder(CFolderNode& folder) override;
    bool DeleteChannel(ChannelNode& channel) override;
    bool DeleteChannelItems(ChannelNode& channel) override;
    bool InsertItem(CItemNode& item) override;
    bool InsertItems(const std::vector<ItemPtr>& items) override;
    bool LoadChannelItems(ChannelNode& channel, std::vector<ItemPtr>& out) override;
    bool ReadItemRow(const core::SQLiteResultSet& rs, int row, CPodItem& item);
    bool UpdateItem(CItemNode& item) override;
    bool DeleteItem(CItemNode& item) override;
    int CountItems() override;
    int CountChannels() override;
    int CountFolders();
    int CountDownloadedItems();
    int SelectItemsOlderThan(int days, ChannelNode& channel, const std::vector<int>& references,
                             std::vector<int>& downloadFileIds, std::vector<int>& removedIds) override;
    int SelectOldestItems(int amount, ChannelNode& channel, const std::vector<int>& references,
                          std::vector<int>& downloadFileIds, std::vector<int>& removedIds) override;
    bool FindChannelsOfDownloads(std::vector<int> fileIds, std::vector<int>& channelIds);

    NodePtr CreateFolderNode() override;
    NodePtr CreateChannelNode() override;
    ItemPtr CreateItemNode() override;

    static QStringList FolderColumns();
    static QStringList ChannelColumns();
    static QStringList ItemColumns();

protected:
    void PrepareStatements() override;
    QStringList CreateFolderTableSql() const override;
    QStringList CreateChannelTableSql() const override;
    QStringList CreateItemTableSql() const override;

private:
    // Channel counts that disagree with the channel's rows are set from the rows and stored.
    void recountChannels(std::vector<NodePtr>& channels);
    // The first value of a query; -1 when it fails.
    int count(const QString& sql, const std::vector<core::SQLiteVariant>& params = {});
    // The episode's row, its link as stored (kept in the item); its id from the insert.
    bool insertRow(CPodItem& item, const QString& link);
    int deleteSelected(const QString& select, const std::vector<int>& references, std::vector<int>& downloadFileIds,
                       std::vector<int>& removedIds);
};

} // namespace podcast
