/*
 * Keeps a channel's items and counts in step with its stored rows and handles the tree's messages
 * for a channel: change, delete, view, store access and batch. An update runs from OnModify into
 * UpdateFromFeed, which loads the stored items, has the derived class fill the new-item list,
 * stores that list through a batch message that returns in OnBatchDB, and adds the rows to m_items
 * only after the commit. Messages sent from here often come back to the same channel on another
 * worker, so no items lock is held across a delivery. The item lists, the loaded flag and
 * m_rowsAhead share m_itemsLock; where both are needed, m_countsLock is taken first.
 */
#include "podcast/tree/channel_node.h"

#include "core/settings.h"
#include "podcast/tree/msg_task.h"
#include "podcast/tree/tree_manager.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace podcast {

namespace {

// Sleeps in short slices so that a cancel ends the pause at once.
void pause(const CMsgTask& msg, std::chrono::milliseconds total)
{
    using namespace std::chrono;
    // The steady clock keeps the length of the pause independent of changes to the system time. A
    // cancel is noticed after at most about one slice of 20 ms.
    const auto end = steady_clock::now() + total;
    while (!msg.IsCancelled() && steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(20));
}

// Thrown for the planned ends of an update (cancel, busy channel, failed load, parse or store). A
// type of its own lets UpdateFromFeed catch these and still run its closing steps; the text goes
// only to the debug log.
struct UpdateEnd : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

ChannelNode::ChannelNode() : CTreeNode(NODE_CHANNEL) {}

ChannelNode::~ChannelNode() = default;

// ---- item vectors ----

std::vector<ItemPtr> ChannelNode::GetItems() const
{
    // The copy holds shared pointers, so a caller can walk it without the lock even while items
    // are erased. It may be out of date by then, but its items stay alive.
    std::lock_guard lock(m_itemsLock);
    return m_items;
}

std::vector<ItemPtr> ChannelNode::GetNewItems() const
{
    std::lock_guard lock(m_itemsLock);
    return m_newItems;
}

std::vector<int> ChannelNode::GetRemovedIds() const
{
    std::lock_guard lock(m_itemsLock);
    return m_removedIds;
}

std::size_t ChannelNode::ItemCountInMemory() const
{
    std::lock_guard lock(m_itemsLock);
    return m_items.size();
}

bool ChannelNode::ItemsLoaded() const
{
    std::lock_guard lock(m_itemsLock);
    return m_loaded;
}

bool ChannelNode::AdoptLoadedItems(std::vector<ItemPtr> items)
{
    {
        std::lock_guard lock(m_itemsLock);
        // Flag and list are tested and changed under one hold of the lock, so of two loads running
        // at once only the first one merges its rows.
        if (m_loaded)
            return false; // another thread's load came first
        // Items already in memory go behind the stored ones: stored 1, 2 and held 3 become 1, 2,
        // 3.
        items.insert(items.end(), m_items.begin(), m_items.end());
        m_items = std::move(items);
        m_loaded = true;
    }
    // Called after the block has ended because BindItems takes m_itemsLock itself, and a
    // std::mutex must not be locked twice by one thread.
    BindItems();
    return true;
}

void ChannelNode::SetNewItems(std::vector<ItemPtr> items)
{
    std::lock_guard lock(m_itemsLock);
    m_newItems = std::move(items);
}

ItemPtr ChannelNode::FindItem(int itemId) const
{
    std::lock_guard lock(m_itemsLock);
    for (const ItemPtr& i : m_items) {
        if (i->itemId.load() == itemId)
            return i;
    }
    return nullptr;
}

void ChannelNode::AppendItems(const std::vector<ItemPtr>& items)
{
    std::lock_guard lock(m_itemsLock);
    m_items.insert(m_items.end(), items.begin(), items.end());
    // The items also join the new-item list, so views asking for new items see them without a feed
    // update.
    m_newItems.insert(m_newItems.end(), items.begin(), items.end());
}

void ChannelNode::ReplaceItems(std::vector<ItemPtr> items)
{
    std::lock_guard lock(m_itemsLock);
    m_items = std::move(items);
}

// Matches by pointer, not by id or guid: the caller must pass the very object the channel holds,
// and another object for the same row stays. An item in neither list changes nothing.
void ChannelNode::EraseItem(const ItemPtr& item)
{
    std::lock_guard lock(m_itemsLock);
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
    m_newItems.erase(std::remove(m_newItems.begin(), m_newItems.end(), item), m_newItems.end());
}

QString ChannelNode::GetFeedUrl() const
{
    std::lock_guard lock(m_lock);
    return m_feedUrl;
}

void ChannelNode::SetFeedUrl(const QString& url)
{
    std::lock_guard lock(m_lock);
    m_feedUrl = url;
}

// Adds to the two numbers instead of setting them, so a caller can sum several nodes in one pair.
// The caller must hold m_itemsLock.
void ChannelNode::heldCountsLocked(int& read, int& items) const
{
    if (!m_loaded) {
        read += GetReadCount();
        items += GetItemCount();
        return;
    }
    items += static_cast<int>(m_items.size());
    read += static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const ItemPtr& i) { return i->read.load(); }));
}

void ChannelNode::GetCounts(int& read, int& items) const
{
    std::lock_guard lock(m_itemsLock);
    // The batch has set the counts of the rows it stores; the items follow after its commit.
    if (m_rowsAhead) {
        read += GetReadCount();
        items += GetItemCount();
        return;
    }
    heldCountsLocked(read, items);
}

bool ChannelNode::Recount()
{
    std::lock_guard lock(m_countsLock);
    return CTreeNode::Recount();
}

void ChannelNode::CopyValues(CTreeNode& to) const
{
    // A target that is not a channel gets only the base values. Items, the loaded flag and the
    // new-item list are not copied.
    CTreeNode::CopyValues(to);
    auto* c = dynamic_cast<ChannelNode*>(&to);
    if (!c)
        return;
    c->feedTitle = feedTitle;
    c->siteLink = siteLink;
    // The getter returns a copy and frees this node's lock before the setter takes the target's,
    // so two node locks are never held together here.
    c->SetFeedUrl(GetFeedUrl());
    c->description = description;
    c->language = language;
    c->copyright = copyright;
    c->publicationTime = publicationTime.load();
    c->lastUpdateTime = lastUpdateTime.load();
    c->newestItemTime = newestItemTime.load();
    c->updateSetting = updateSetting.load();
    c->channelKind = channelKind.load();
    c->timeToLive = timeToLive.load();
}

void ChannelNode::BindItems()
{
    // Sets the back pointer and the channel id in both lists. Needed again when the channel's id
    // changes after its items were attached, as the items hold a copy of that id.
    const ChannelPtr me = self();
    std::lock_guard lock(m_itemsLock);
    for (auto* list : {&m_items, &m_newItems}) {
        for (const ItemPtr& i : *list) {
            i->channel = me;
            i->channelId = GetId();
        }
    }
}

void ChannelNode::UnloadItems()
{
    std::lock_guard lock(m_itemsLock);
    // With the flag down, counts come from the stored numbers again and the next EnsureItemsLoaded
    // reads the rows anew.
    m_loaded = false;
    m_items.clear();
    m_newItems.clear();
}

bool ChannelNode::ClearItems()
{
    // Unlike UnloadItems this leaves m_loaded as it is, so a loaded channel counts as empty
    // afterwards instead of being read again. The rows in the store are not touched here.
    SetLocked(true);
    {
        std::lock_guard lock(m_itemsLock);
        m_items.clear();
        m_newItems.clear();
    }
    SetLocked(false);
    return true;
}

void ChannelNode::CollectNewItems(std::vector<ItemPtr>& parsed)
{
    std::vector<ItemPtr> fresh;
    for (ItemPtr& i : parsed) {
        // IsNewItem takes m_itemsLock, so this loop must run without it. Moving leaves null
        // pointers behind in the parsed list, which is why it is emptied below. The result
        // replaces the list of the previous update.
        if (IsNewItem(*i))
            fresh.push_back(std::move(i));
    }
    parsed.clear();
    SetNewItems(std::move(fresh));
}

bool ChannelNode::IsNewItem(const CItemNode& item) const
{
    // With newestItemTime 1000, an item of time 1001 is new at once, one of 999 is not, and one of
    // 1000 is new only if no held item matches it. The match uses the guid, or the link when the
    // item has no guid. The stored items must be loaded first, or the items at the limit would be
    // taken as new again.
    if (item.lastUpdateTime > newestItemTime.load())
        return true;
    std::lock_guard lock(m_itemsLock);
    return std::none_of(m_items.begin(), m_items.end(), [&](const ItemPtr& i) {
        return !item.guid.isEmpty() ? i->guid == item.guid : i->link == item.link;
    }) && item.lastUpdateTime >= newestItemTime.load();
}

void ChannelNode::CancelPendingTasks(CTreeManager* manager)
{
    // TakePendingTasks hands the list over, so the loop works on its own copy. With a manager each
    // cancelled task is reported as finished, so that whoever counts on its end learns of it;
    // without one it is only released.
    for (const auto& t : TakePendingTasks()) {
        t->Cancel();
        if (manager)
            manager->UpdateFinished(t);
        else
            t->Release();
    }
}

bool ChannelNode::EnsureItemsLoaded(const std::shared_ptr<CTreeManager>& manager, int priority)
{
    // The load returns to this channel as store access code 4, which adopts the rows. The recount
    // follows because a loaded channel counts its items instead of using the stored numbers.
    if (ItemsLoaded())
        return true;
    auto load = MakeMsg<CMsgAccessDB>(manager, 4);
    load->SetPriority(priority);
    DeliverTask(shared_from_this(), *load);
    if (!load->Succeeded())
        return false;
    manager->RecountUpward(shared_from_this(), false);
    return true;
}

bool ChannelNode::RemoveItem(CMsgModify& msg)
{
    if (!msg.item)
        return false;
    SetLocked(true);
    bool removed = false;
    {
        // The search runs on a snapshot, so m_itemsLock is free while the delete message is
        // delivered. An item the channel does not hold never reaches the store.
        const auto items = GetItems();
        const bool held = std::find(items.begin(), items.end(), msg.item) != items.end();
        if (!held) {
            qDebug() << "Item not found in channel.";
        } else {
            // The row first: memory follows only what the store has done.
            auto del = MakeMsg<CMsgAccessDB>(msg.manager, 6);
            del->item = msg.item;
            DeliverTask(shared_from_this(), *del);
            if (del->Succeeded()) {
                EraseItem(msg.item);
                removed = true;
            }
        }
    }
    SetLocked(false);
    return removed;
}

void ChannelNode::QueueItemMerge(CMsgModify& msg)
{
    if (msg.IsCancelled() || !msg.manager)
        return;
    auto trim = MakeMsg<CMsgModify>(msg.manager, 11);
    // Sent as a waited copy of kind 2: on a worker of that kind it runs in place, elsewhere the
    // caller blocks until the trim is over. UpdateFromFeed relies on this when it recounts right
    // after.
    trim->SetKind(2);
    trim->async = true;
    trim->wait = true;
    DeliverTask(shared_from_this(), *trim);
}

void ChannelNode::RefreshItemView(CMsgTask& msg)
{
    auto ui = MakeMsg<CMsgUpdateUI>(msg.manager, 8);
    ui->channel = self();
    // Going upward, the notice reaches the channel first and then each ancestor, so a view showing
    // a parent folder can react too.
    ui->direction = DIR_UP;
    Dispatch(shared_from_this(), *ui);
}

// ---- handlers ----

bool ChannelNode::OnModify(CMsgModify& msg)
{
    CTreeNode::OnModify(msg);
    // These codes use the manager in their branch or are meaningless without it; lacking one they
    // are skipped and still count as handled.
    const bool needsManager = msg.code == 3 || msg.code == 7 || msg.code == 8 || msg.code == 11;
    if (needsManager && !msg.manager)
        return true;
    switch (msg.code) {
    case 3:
        UpdateFromFeed(msg);
        break;
    case 4:
        BindItems();
        break;
    case 7:
        // False marks the message as failed and leaves the counts alone, as nothing was removed.
        if (!RemoveItem(msg))
            return false;
        msg.manager->RecountUpward(shared_from_this(), false);
        break;
    case 8:
        ClearItems();
        break;
    case 10:
        UnloadItems();
        break;
    case 11:
        return Trim(msg);
    default:
        break;
    }
    return true;
}

bool ChannelNode::OnDelete(CMsgDelete& msg)
{
    CTreeNode::OnDelete(msg);
    if (!msg.manager)
        return false;
    // The tree entry goes first, and the flag is cleared even without a host, so a second delete
    // message does not ask for the removal again.
    if (HasTreeItem()) {
        if (auto host = msg.manager->GetHost())
            host->TreeDeleteItem(shared_from_this());
        SetHasTreeItem(false);
    }
    ClearItems();
    return true;
}

bool ChannelNode::OnUpdateUI(CMsgUpdateUI& msg)
{
    CTreeNode::OnUpdateUI(msg);
    CTreeManager* m = msg.manager.get();
    if (!m)
        return true;
    NodePtr me = shared_from_this();
    try {
        switch (msg.code) {
        case 1:
            if (m->HasTreeControl()) {
                if (auto host = m->GetHost())
                    host->TreeInsertItem(me, GetParent(), nullptr, true, GetTitle(), IMAGE_CHANNEL);
                SetHasTreeItem(true);
            }
            break;
        case 2:
            if (!msg.noNotify)
                m->NotifyNodeChanged(me, true);
            if (m->HasTreeControl() && m->GetCurrentNode() == me)
                if (auto host = m->GetHost())
                    host->TreeSelectItem(me);
            break;
        case 6: {
            // The items must be in memory before the view is told of them, since it reads them
            // from the channel.
            if (!EnsureItemsLoaded(msg.manager, core::TASK_PRIORITY_HIGH))
                return false;
            m->NotifyItemsAdded(self());
            // fetch_add returns the old value, so the count is added once more to get the new
            // total. Channels of 600 and 500 items give 600, then 1100: the second one passes the
            // limit, refreshes the report, sets the total back to 0 and pauses briefly.
            const int total = msg.runningTotal.fetch_add(static_cast<int>(ItemCountInMemory())) +
                              static_cast<int>(ItemCountInMemory());
            if (total >= 1001) {
                msg.runningTotal = 0;
                m->NotifyReportRefresh();
                pause(msg, std::chrono::milliseconds(100));
            }
            break;
        }
        case 11:
            // The exchange returns the former value, so of two messages for the same item only the
            // first saves it and recounts.
            if (msg.item && !msg.item->read.exchange(true)) {
                m->SaveTreeItemAsync(msg.item);
                m->RecountUpward(me, false);
            }
            break;
        case 18:
            if (msg.carried)
                m->UpdateFinished(msg.carried);
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return true;
}

bool ChannelNode::OnAccessDB(CMsgAccessDB& msg)
{
    const auto store = msg.manager ? msg.manager->GetStore() : nullptr;
    if (!store)
        return false;
    switch (msg.code) {
    case 1:
        // A channel that does not know its parent's id takes it now, so the row written next
        // carries it. The parent must therefore have its own id already.
        if (GetParentId() == 0)
            if (NodePtr p = GetParent())
                SetParentId(p->GetId());
        return store->InsertChannel(*this);
    case 2:
        return store->UpdateChannel(*this);
    case 3:
        return store->DeleteChannel(*this) && store->DeleteChannelItems(*this);
    case 4: {
        std::vector<ItemPtr> items;
        if (!store->LoadChannelItems(*this, items))
            return false;
        // The result is not needed: when another load came first, the items are in memory all the
        // same.
        AdoptLoadedItems(std::move(items));
        return true;
    }
    case 5:
        return msg.item && store->UpdateItem(*msg.item);
    case 6:
        return msg.item && store->DeleteItem(*msg.item);
    case 7:
        return msg.item && store->InsertItem(*msg.item);
    case 8:
        SetCounts(0, 0);
        return store->DeleteChannelItems(*this);
    case 9:
        return Purge(msg);
    default:
        return true;
    }
}

bool ChannelNode::Purge(CMsgAccessDB& msg)
{
    const auto store = msg.manager->GetStore();
    int total = 0;
    int items = GetItemCount();
    // Books one selection: a negative number means the store failed and ends the purge, otherwise
    // it is taken off the item count and added to the total. With 120 items, 15 by age and 5 by
    // amount leave 100 and a total of 20.
    auto step = [&](int n) {
        if (n < 0)
            return false;
        items -= n;
        total += n;
        return true;
    };
    bool ok = true;
    if (msg.days >= 1)
        ok = step(store->SelectItemsOlderThan(msg.days, *this, msg.references, msg.downloadFileIds, msg.removedIds));
    if (ok && msg.amount >= 1)
        ok = step(store->SelectOldestItems(msg.amount, *this, msg.references, msg.downloadFileIds, msg.removedIds));
    if (!ok) {
        msg.Cancel();
        return false;
    }
    // The selections do not tell how many of the removed items were read, so the read count is
    // only capped: 110 read of 120 becomes 100 when 100 items remain.
    int read = GetReadCount();
    if (items < 0) {
        items = 0;
        read = 0;
    }
    if (read > items)
        read = items;
    SetCounts(read, items);
    msg.result += total;
    return true;
}

bool ChannelNode::OnBatchDB(CMsgBatchDB& msg)
{
    if (!CTreeNode::OnBatchDB(msg))
        return false;
    const auto store = msg.manager->GetStore();
    switch (msg.code) {
    case 2: // a channel's own removal: its row and its items
        return store->DeleteChannel(*this) && store->DeleteChannelItems(*this);
    case 3: {
        // Without items of its own the message stands for the channel's current new-item list. The
        // channel id is set on each row before the insert because the rows are written with it.
        const std::vector<ItemPtr> rows = msg.items.empty() ? GetNewItems() : msg.items;
        for (const ItemPtr& i : rows)
            i->channelId = GetId();
        // Throwing and returning false both roll the batch back; the throw only gives the log a
        // more exact text.
        if (!store->InsertItems(rows))
            throw std::runtime_error("BATCH_INSERT_ITEMS Error!");
        if (!msg.withCounts)
            return true;
        // The counts go with the rows: written after the commit, a kill between the two would
        // leave the stored count behind its rows. A rollback puts the counts in memory back.
        {
            // The new rows are not in m_items yet, so they are added to the held counts by hand:
            // 40 items with 12 read and 3 new ones with 1 read give 43 and 13. The counts lock is
            // free again before the channel's row is written.
            std::lock_guard counts(m_countsLock);
            int read = 0;
            int items = 0;
            {
                std::lock_guard lock(m_itemsLock);
                heldCountsLocked(read, items);
            }
            for (const ItemPtr& i : rows) {
                ++items;
                if (i->read.load())
                    ++read;
            }
            SetCounts(read, items);
        }
        return store->UpdateChannel(*this);
    }
    case 4: // a channel's clear: counts 0 (put back on a rollback), items gone, row saved
        SetCounts(0, 0);
        return store->DeleteChannelItems(*this) && store->UpdateChannel(*this);
    case 6:
        // Works on a snapshot so that m_itemsLock is not held during the store calls.
        for (const ItemPtr& i : GetItems()) {
            if (!store->UpdateItem(*i))
                throw std::runtime_error("BATCH_UPDATE_ALL_ITEMS Error!");
        }
        return true;
    case 7:
        for (const ItemPtr& i : msg.items) {
            if (!store->UpdateItem(*i))
                throw std::runtime_error("BATCH_UPDATE_NEW_ITEMS Error!");
        }
        return true;
    default:
        return true;
    }
}

// ---- the update ----

bool ChannelNode::UpdateFromFeed(CMsgModify& msg)
{
    // Each planned failure jumps to the one catch below, so the tray, the lock chain and the
    // closing notice are dealt with in one place. Needs a manager, which OnModify has checked.
    const auto m = msg.manager;
    const auto host = m->GetHost();
    // Asked once and kept, so that start and stop of the animation stay paired even if the main
    // window goes away during the update.
    const bool tray = host && host->HasMainWindow();
    // The message must be owned by a shared pointer, as shared_from_this throws otherwise. The
    // fetch and the closing notice both carry it.
    const auto updateMsg = std::static_pointer_cast<CMsgTask>(msg.shared_from_this());
    const ChannelPtr me = self();
    if (tray)
        host->TrayAnimationStart();
    std::vector<NodePtr> chain;
    bool ok = false;
    try {
        // 2, 3: the channel and its ancestors, one count each.
        if (msg.IsCancelled())
            throw UpdateEnd("Terminate update.");
        if (!m->TryLockForUpdate(me, chain))
            throw UpdateEnd("Channel already locking.");

        // 4: the busy animation, on a worker of its own.
        auto anim = MakeMsg<CMsgUpdateUI>(m, 13);
        anim->async = true;
        anim->wait = false;
        anim->SetKind(msg.GetKind() == 12 ? 11 : 13);
        DeliverTask(me, *anim);

        // What the feed's reading changes before the rows are in: put back when they do not
        // commit, so that the next update does not take the feed for one already read.
        const qint64 publishedBefore = publicationTime.load();
        const qint64 updatedBefore = lastUpdateTime.load();
        const qint64 newestBefore = newestItemTime.load();

        // 5, 6: the stored items, then the derived class's fetch and parse.
        if (!EnsureItemsLoaded(m, core::TASK_PRIORITY_LOW))
            throw UpdateEnd("Load items from db fail.");
        auto fetch = MakeMsg<CMsgAppendChild>(m, 3);
        fetch->singleUpdate = msg.job && !msg.job->jobFlag && msg.job->node.get() == this;
        fetch->update = updateMsg;
        // Called directly rather than delivered, so the fetch runs on this thread and its result
        // and the new-item list are ready on return.
        OnAppendChild(*fetch);
        if (fetch->result.load() < 0) {
            // The negative code is passed on so that the sender can tell a feed error from a
            // cancel.
            msg.result = fetch->result.load();
            throw UpdateEnd("Parse Channel feed error.");
        }
        if (msg.IsCancelled())
            throw UpdateEnd("Terminate update.");

        // 8: the trim, when the stored and the new items pass the maximum.
        const std::vector<ItemPtr> fresh = GetNewItems();
        const int max = core::settings().podcast.MAXAMT;
        // With a maximum of 100, 98 stored and 3 new items make 101 and ask for a trim; 2 new ones
        // do not. A maximum of 0 or less turns trimming off.
        const bool trim = max > 0 && static_cast<std::size_t>(max) < ItemCountInMemory() + fresh.size();

        // 9: the new rows in one transaction; memory follows only a commit.
        if (!fresh.empty()) {
            // The newest item time goes into the channel's row with its rows and counts; put
            // back below when they do not commit.
            qint64 newest = newestItemTime.load();
            for (const ItemPtr& i : fresh) {
                // Items without a date of their own must not raise the limit, or later items with
                // real but earlier dates would be rejected by IsNewItem.
                if (!i->undated)
                    newest = std::max(newest, i->lastUpdateTime);
            }
            newestItemTime = newest;
            auto batch = MakeMsg<CMsgBatchDB>(m, 3);
            batch->items = fresh;
            batch->withCounts = true;
            batch->SetPriority(core::TASK_PRIORITY_LOW);
            // From the batch's counts until the items are in memory, a recount elsewhere (a
            // selection loading the items, an item marked read) keeps the stored counts: counted
            // from memory, the new rows would be missing from them.
            {
                std::lock_guard lock(m_itemsLock);
                m_rowsAhead = true;
            }
            DeliverTask(me, *batch);
            if (!batch->Succeeded()) {
                {
                    std::lock_guard lock(m_itemsLock);
                    m_rowsAhead = false;
                }
                SetNewItems({});
                publicationTime = publishedBefore;
                lastUpdateTime = updatedBefore;
                newestItemTime = newestBefore;
                throw UpdateEnd("BATCH_INSERT_ITEMS Error!");
            }
            {
                // Rows and flag change under one hold of the lock, so no count can see the flag
                // down while the rows are still missing from m_items.
                std::lock_guard lock(m_itemsLock);
                for (const ItemPtr& i : fresh) {
                    i->channel = me;
                    i->channelId = GetId();
                }
                m_items.insert(m_items.end(), fresh.begin(), fresh.end());
                m_rowsAhead = false;
            }
            // The rows are in: from here on a cancel no longer leaves memory behind the store.
            if (!trim)
                RefreshItemView(msg);
            // The channel's row (values, counts, newest time) committed with its rows: it is only
            // shown anew, where saving it again would cost a transaction of its own. The folders'
            // counts are saved here.
            m->NotifyNodeChanged(me, false);
            if (const NodePtr parent = GetParent())
                m->RecountUpward(parent, true);
            if (core::settings().rss.UPTNOTIFY == 1)
                m->NotifyNewItemCount(me, static_cast<int>(fresh.size()));
        }

        // 10: the trim.
        if (trim) {
            // The view is not refreshed above in this case because Trim does it once the surplus
            // is gone. The merge is waited for, so the recount sees the trimmed list.
            QueueItemMerge(msg);
            m->RecountUpward(me, true);
        }
        pause(msg, std::chrono::milliseconds(500));
        // A cancel during the last pause still makes the result false, though the rows stay
        // stored.
        ok = !msg.IsCancelled();
    } catch (const UpdateEnd& e) {
        qDebug().noquote() << "channel update ended:" << e.what();
    }
    if (tray)
        host->TrayAnimationStop();
    // The chain is unlocked before the closing notice, so whoever reacts to the end finds the
    // channel free for another update.
    CTreeManager::UnlockChain(chain);
    auto done = MakeMsg<CMsgUpdateUI>(m, 18);
    // Notice 18 comes back in OnUpdateUI, which reports the carried update to the manager. It is
    // sent after success and after each planned end alike.
    done->carried = updateMsg;
    done->async = true;
    done->wait = true;
    done->SetKind(2);
    DeliverTask(me, *done);
    return ok;
}

bool ChannelNode::Trim(CMsgModify& msg)
{
    // Without a maximum there is nothing to do; the return stands before the background work is
    // paused, so no resume is owed.
    const int max = core::settings().podcast.MAXAMT;
    if (max < 1)
        return false;
    const auto m = msg.manager;
    // Paused here and resumed near the end; an early return added between the two would have to
    // resume as well.
    m->PauseBackground(false, true);
    auto purge = MakeMsg<CMsgBatchDB>(m, 5);
    purge->amount = max;
    purge->wantOutput = true;
    purge->SetPriority(core::TASK_PRIORITY_LOW);
    DeliverTask(shared_from_this(), *purge);
    if (purge->Succeeded() && !purge->output.empty()) {
        {
            // The ids are published before the notice, so a view can ask for them while the items
            // themselves are still in memory. The lock ends with the block because the notice may
            // lead back to this channel.
            std::lock_guard lock(m_itemsLock);
            m_removedIds = purge->output;
        }
        auto ui = MakeMsg<CMsgUpdateUI>(m, 9);
        ui->channel = self();
        ui->direction = DIR_UP;
        Dispatch(shared_from_this(), *ui);
        std::vector<ItemPtr> aside; // freed once the last reader lets go
        // Declared after the list of items set aside, so it is released before that list: the
        // items are destroyed without the lock held.
        std::lock_guard lock(m_itemsLock);
        while (!m_removedIds.empty()) {
            const int id = m_removedIds.back();
            m_removedIds.pop_back();
            // Ids are compared, not pointers, since the batch reports rows. An id that is in
            // neither list is simply used up.
            auto byId = [id](const ItemPtr& i) { return i->itemId.load() == id; };
            auto it = std::find_if(m_items.begin(), m_items.end(), byId);
            if (it != m_items.end()) {
                aside.push_back(*it);
                m_items.erase(it);
            }
            auto nt = std::find_if(m_newItems.begin(), m_newItems.end(), byId);
            if (nt != m_newItems.end())
                m_newItems.erase(nt);
        }
    }
    m->ResumeBackground(false, true);
    // Makes up for the refresh that UpdateFromFeed left out. If the trim removed all new items,
    // there is nothing to show.
    if (!GetNewItems().empty())
        RefreshItemView(msg);
    return true;
}

} // namespace podcast
