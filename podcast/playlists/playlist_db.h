// Playlist.db: the playlist tree's folders, playlists and entries (PlaylistFolder,
// PlaylistChannel, PlaylistItem). Entries refer to episodes of Podcast.db by id.
#pragma once

#include "podcast/playlists/play_nodes.h"
#include "podcast/tree/tree_db.h"

#include <vector>

namespace podcast {

// Implements the storage hooks that the shared tree code calls through CTreeDB, so that code can
// load and save playlists without knowing their concrete types. LoadReferencedItemIds is the one
// public query added to that interface.
class CPlaylistDB : public CTreeDB {
public:
    CPlaylistDB(); // "Playlist.db" in GPODPATH
    // Explicit, so a plain QString is never turned into a database object by an implicit
    // conversion.
    explicit CPlaylistDB(const QString& path);

    bool OpenDatabase() override;
    bool CreateTables() override;

    // Folders come back in a map, which iterates by ascending key. Channels come back in a vector
    // and keep the order in which they were loaded.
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
    bool LoadChannelItems(ChannelNode& channel, std::vector<ItemPtr>& out) override;
    bool UpdateItem(CItemNode& item) override;
    bool DeleteItem(CItemNode& item) override;
    int CountItems() override;
    int CountChannels() override;
    // The distinct episode ids that playlists hold, ascending.
    bool LoadReferencedItemIds(std::vector<int>& ids);

    // The three factories return base pointers. A caller that needs playlist fields has to cast
    // down, as the manager does with dynamic_pointer_cast.
    NodePtr CreateFolderNode() override;
    NodePtr CreateChannelNode() override;
    ItemPtr CreateItemNode() override;

protected:
    QString DescribeSalvage(const core::SalvageResult& result) const override;
    QStringList CreateFolderTableSql() const override;
    QStringList CreateChannelTableSql() const override;
    QStringList CreateItemTableSql() const override;

private:
    int count(const QString& sql);
};

} // namespace podcast
