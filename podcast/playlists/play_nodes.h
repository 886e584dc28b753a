// The playlist tree's nodes: folders, playlists (CPlayChannel) and entries (CPlayItem). An
// entry names its episode by (source channel id, source item id) and holds it by weak
// reference once bound, so an episode that goes leaves its entries unbound, never dangling.
#pragma once

#include "podcast/podcasts/pod_nodes.h"
#include "podcast/tree/channel_node.h"

#include <map>
#include <memory>
#include <vector>

namespace podcast {

class CPlayFolder : public CFolderNode {};

class CPlayItem : public CItemNode {
public:
    CPlayItem();
    ~CPlayItem() override;

    // The episode, or nullptr while unbound (or once the episode is gone).
    PodItemPtr GetPodItem() const;
    // Binds to the episode and registers with it.
    void Bind(const std::shared_ptr<CPlayItem>& self, const PodItemPtr& item);
    void Unbind();

    std::atomic<int> position{-1};
    std::atomic<int> previousPosition{-1};
    std::atomic<int> sourceChannelId{0};
    std::atomic<int> sourceItemId{0};

private:
    mutable std::mutex m_bindLock;
    std::weak_ptr<CPodItem> m_podItem;
};

using PlayItemPtr = std::shared_ptr<CPlayItem>;

class CPlayChannel : public ChannelNode {
public:
    void GetCounts(int& /*read*/, int& /*items*/) const override {}
    bool OnAppendChild(CMsgAppendChild& msg) override;
    void BindItems() override;
    void CollectNewItems(std::vector<ItemPtr>& /*parsed*/) override {}
    bool IsNewItem(const CItemNode& /*item*/) const override { return true; }

    std::vector<PlayItemPtr> GetEntries() const;
    void RenumberEntries();
    void SortEntries();
    // Swaps the entries at two positions and saves both rows; nothing unless both lie in
    // 0..count-1 and differ.
    bool SwapEntries(int from, int to, const std::shared_ptr<CTreeManager>& manager);
    std::map<int, int> GetPositionMap() const;
    // Drops from `items` every episode this playlist already holds.
    void RemovePresentItems(std::vector<PodItemPtr>& items) const;
    // Takes an entry out of the item vector (its row is the caller's).
    void TakeEntry(const PlayItemPtr& entry) { EraseItem(entry); }

    std::atomic<int> iconId{0};
    std::atomic<int> sortOrder{0};
    std::atomic<bool> playing{false};
    std::atomic<qint64> totalSize{0}; // bytes; 64-bit (a playlist passes 2 GB)
    std::atomic<double> averageRating{0.0};
    std::atomic<bool> filterCopy{false};
};

using PlayChannelPtr = std::shared_ptr<CPlayChannel>;

} // namespace podcast
