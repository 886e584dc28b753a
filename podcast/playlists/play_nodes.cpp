/*
 * Keeps a playlist's entries, their order and their ties to episodes. An entry holds its episode
 * weakly and registers with it, so both sides must be undone together. The order lives in each
 * entry's position: renumbering derives it from the item vector, while sorting rebuilds the vector
 * from it.
 */
#include "podcast/playlists/play_nodes.h"

#include "podcast/tree/msg_task.h"
#include "podcast/tree/tree_manager.h"

#include <algorithm>

namespace podcast {

// ---- CPlayItem ----

CPlayItem::CPlayItem() = default;

CPlayItem::~CPlayItem()
{
    if (const PodItemPtr item = GetPodItem())
        item->RemovePlaylistReference(this);
}

PodItemPtr CPlayItem::GetPodItem() const
{
    std::lock_guard lock(m_bindLock);
    return m_podItem.lock();
}

void CPlayItem::Bind(const std::shared_ptr<CPlayItem>& self, const PodItemPtr& item)
{
    {
        std::lock_guard lock(m_bindLock);
        m_podItem = item;
    }
    // Registered after the bind lock is released, so the episode's own code never runs under it;
    // Unbind keeps the same order.
    if (item && self)
        item->AddPlaylistReference(self);
}

void CPlayItem::Unbind()
{
    PodItemPtr old;
    {
        std::lock_guard lock(m_bindLock);
        old = m_podItem.lock();
        m_podItem.reset();
    }
    if (old)
        old->RemovePlaylistReference(this);
}

// ---- CPlayChannel ----

std::vector<PlayItemPtr> CPlayChannel::GetEntries() const
{
    std::vector<PlayItemPtr> out;
    for (const ItemPtr& i : GetItems())
        if (auto e = std::dynamic_pointer_cast<CPlayItem>(i))
            out.push_back(std::move(e));
    return out;
}

bool CPlayChannel::OnAppendChild(CMsgAppendChild& msg)
{
    // A refusal by the base class counts only for codes 1 and 2; code 6 goes on to take over the
    // items, each tied to this playlist before it is appended.
    if (!CTreeNode::OnAppendChild(msg) && (msg.code == 1 || msg.code == 2))
        return false;
    if (msg.code != 6)
        return true;
    SetNewItems({});
    const ChannelPtr me = self();
    for (const ItemPtr& i : msg.items) {
        i->channelId = GetId();
        i->channel = me;
    }
    AppendItems(msg.items);
    msg.items.clear();
    return true;
}

void CPlayChannel::BindItems()
{
    ChannelNode::BindItems();
    RenumberEntries();
}

// Closes gaps and remembers the old places: positions 0, 2, 5 become 0, 1, 2 with previous 0, 2,
// 5. An entry still at -1 gets its new position as the previous one too.
void CPlayChannel::RenumberEntries()
{
    int counter = 0;
    for (const PlayItemPtr& e : GetEntries()) {
        const int old = e->position.load();
        e->previousPosition = old == -1 ? counter : old;
        e->position = counter++;
    }
}

// The cast is unchecked, so the vector may hold nothing but CPlayItem. Entries with equal
// positions keep their order.
void CPlayChannel::SortEntries()
{
    std::vector<ItemPtr> items = GetItems();
    std::stable_sort(items.begin(), items.end(), [](const ItemPtr& a, const ItemPtr& b) {
        return static_cast<const CPlayItem&>(*a).position.load() < static_cast<const CPlayItem&>(*b).position.load();
    });
    ReplaceItems(std::move(items));
}

bool CPlayChannel::SwapEntries(int from, int to, const std::shared_ptr<CTreeManager>& manager)
{
    const std::vector<PlayItemPtr> entries = GetEntries();
    const int count = static_cast<int>(entries.size());
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return false;
    // Matches by position, not by index, so the positions must already run from 0 without gaps.
    // Each entry is saved after its change; without a manager the swap stays in memory.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const PlayItemPtr& e = *it;
        const int p = e->position.load();
        if (p != from && p != to)
            continue;
        e->previousPosition = p;
        e->position = p == from ? to : from;
        if (manager)
            manager->SaveTreeItem(e);
    }
    SortEntries();
    return true;
}

// Maps each current position to the one before it.
std::map<int, int> CPlayChannel::GetPositionMap() const
{
    std::map<int, int> map;
    for (const PlayItemPtr& e : GetEntries())
        map[e->position.load()] = e->previousPosition.load();
    return map;
}

// Compares the source item id alone; null pointers are dropped too, and the rest keep their order.
void CPlayChannel::RemovePresentItems(std::vector<PodItemPtr>& items) const
{
    std::vector<int> held;
    for (const PlayItemPtr& e : GetEntries())
        held.push_back(e->sourceItemId.load());
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&held](const PodItemPtr& i) {
                                   return !i || std::find(held.begin(), held.end(), i->itemId.load()) != held.end();
                               }),
                items.end());
}

} // namespace podcast
