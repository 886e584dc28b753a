/*
 * Builds and tears down the records of a sync: a channel numbers and owns each item added.
 */
#include "sync/sync_records.h"

namespace devsync {

SyncChannel::~SyncChannel()
{
    while (!m_items.empty())
        m_items.pop_back(); // last to first
}

SyncCommon* SyncChannel::AddItem(std::unique_ptr<SyncCommon> item)
{
    if (!item)
        return nullptr;
    if (item->GetId() == -1)
        item->SetId(m_nextItemNumber);
    // Keeps the counter above this id: after an item numbered 7, the next one without an id gets
    // 8.
    if (m_nextItemNumber <= item->GetId())
        m_nextItemNumber = item->GetId() + 1;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

std::unique_ptr<SyncPlaylistItem> MakeSyncPlaylistItem()
{
    auto item = std::make_unique<SyncPlaylistItem>();
    item->SetKind(SYNC_KIND_PLAYLIST_ITEM);
    return item;
}

} // namespace devsync
