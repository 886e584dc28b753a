// The channel of both trees: the feed's data, the channel's items, and the skeleton of its
// update from the feed (lock, busy animation, stored items, fetch and parse by the derived
// class, one-transaction insert of the new items, trim to the maximum, notices).
#pragma once

#include "podcast/tree/tree_node.h"

#include <mutex>
#include <vector>

namespace podcast {

class ChannelNode : public CTreeNode {
public:
    ChannelNode();
    ~ChannelNode() override;

    ChannelPtr self() { return std::static_pointer_cast<ChannelNode>(shared_from_this()); }

    bool IsChannel() const override { return true; }
    // Loaded: counted from the items; else, and while an update's new rows are being stored
    // (memory takes them after the commit), the stored counts.
    void GetCounts(int& read, int& items) const override;
    // Counted and set under the counts lock, which the batch that stores new rows takes to set
    // its counts: a count is never set from items read before that.
    bool Recount() override;
    void CancelPendingTasks(CTreeManager* manager) override;
    bool OnModify(CMsgModify& msg) override;
    bool OnDelete(CMsgDelete& msg) override;
    bool OnUpdateUI(CMsgUpdateUI& msg) override;
    bool OnAccessDB(CMsgAccessDB& msg) override;
    bool OnBatchDB(CMsgBatchDB& msg) override;
    void CopyValues(CTreeNode& to) const override;

    virtual void BindItems();
    virtual bool UpdateFromFeed(CMsgModify& msg);
    virtual void QueueItemMerge(CMsgModify& msg);
    virtual void RefreshItemView(CMsgTask& msg);
    virtual bool RemoveItem(CMsgModify& msg);
    virtual bool ClearItems();
    // The derived class moves a parsed channel's new items here (code 3 of OnAppendChild).
    virtual void CollectNewItems(std::vector<ItemPtr>& parsed);
    virtual bool IsNewItem(const CItemNode& item) const;
    virtual bool EnsureItemsLoaded(const std::shared_ptr<CTreeManager>& manager, int priority);
    void UnloadItems();

    // ---- item vectors (under the channel's items lock; readers get snapshots) ----
    std::vector<ItemPtr> GetItems() const;
    std::vector<ItemPtr> GetNewItems() const;
    std::vector<int> GetRemovedIds() const;
    std::size_t ItemCountInMemory() const;
    bool ItemsLoaded() const;
    // Used by the store's load; false when the items were loaded meanwhile (then dropped).
    bool AdoptLoadedItems(std::vector<ItemPtr> items);
    void SetNewItems(std::vector<ItemPtr> items);
    ItemPtr FindItem(int itemId) const;

    // ---- feed data ----
    QString GetFeedUrl() const;
    void SetFeedUrl(const QString& url);
    QString feedTitle, siteLink, description, language, copyright;
    std::atomic<qint64> publicationTime{0};
    std::atomic<qint64> lastUpdateTime{0};
    std::atomic<qint64> newestItemTime{0};
    std::atomic<int> updateSetting{0};
    std::atomic<int> channelKind{0};
    std::atomic<int> timeToLive{0};

protected:
    // For channels whose items are kept in an order of their own (playlists).
    void AppendItems(const std::vector<ItemPtr>& items);
    void ReplaceItems(std::vector<ItemPtr> items);
    void EraseItem(const ItemPtr& item);

private:
    bool Trim(CMsgModify& msg);
    bool Purge(CMsgAccessDB& msg);
    // Under m_itemsLock: counted from the items when loaded, else the stored counts.
    void heldCountsLocked(int& read, int& items) const;

    std::mutex m_countsLock; // before m_itemsLock
    mutable std::mutex m_itemsLock;
    bool m_loaded = false;
    // Set while an update's batch stores rows that m_items does not hold yet.
    bool m_rowsAhead = false;
    std::vector<ItemPtr> m_items;
    std::vector<ItemPtr> m_newItems;
    std::vector<int> m_removedIds;
    QString m_feedUrl;
};

} // namespace podcast
