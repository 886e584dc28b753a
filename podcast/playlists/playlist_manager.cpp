/*
 * Builds playlists out of podcast episodes, stores their order and keeps the player's own list in
 * step with the playlist being played. Additions travel as an append message to the playlist node,
 * then as a batch message for the database, and end in RefreshPanes, which recomputes the totals.
 * Entries reach their episodes through NotifyTreeItemRefresh, which binds them on demand with the
 * podcast manager. m_playing decides whether a change also goes to the player, and filterMode
 * keeps changes out of the database. Player, panes and podcast manager are set from outside and
 * tested before use, so the tree also works without them.
 */
#include "podcast/playlists/playlist_manager.h"

#include "podcast/podcasts/pod_tree_manager.h"

#include <algorithm>

namespace podcast {

CPlaylistManager::CPlaylistManager() : CPlaylistManager(std::make_shared<CPlaylistDB>()) {}

// The filter manager passes a null store here, which leaves its tree without a database.
CPlaylistManager::CPlaylistManager(std::shared_ptr<CPlaylistDB> store)
{
    SetStore(std::move(store));
}

CPlaylistManager::~CPlaylistManager() = default;

// ---- tree ----

NodePtr CPlaylistManager::CreateRoot()
{
    auto root = std::make_shared<CPlayFolder>();
    root->SetId(1);
    root->SetParentId(0);
    root->SetTitle(QStringLiteral("All Playlist"));
    root->SetExpanded(true);
    SetRoot(root);
    // The new root is both current and selected, so neither still refers to a node of an earlier
    // tree.
    SetCurrentNode(root);
    SetSelectedNode(root);
    return root;
}

NodePtr CPlaylistManager::NewFolderNode(const QString& title)
{
    auto f = std::make_shared<CPlayFolder>();
    f->SetTitle(title);
    return f;
}

// The link argument of the base signature is ignored, because a playlist is created from its title
// alone.
ChannelPtr CPlaylistManager::NewChannelNode(const QString& title, const QString&)
{
    auto c = std::make_shared<CPlayChannel>();
    c->SetTitle(title);
    return c;
}

bool CPlaylistManager::SortAllTreeNode()
{
    if (!CTreeManager::SortAllTreeNode())
        return false;
    // Every playlist's entries at once, bound where their episodes exist.
    for (const ChannelPtr& c : GetChannels()) {
        auto load = MakeMsg<CMsgAccessDB>(self(), 4);
        // The load must be synchronous: the loop below reads the entries at once and would
        // otherwise miss those not loaded yet.
        load->async = false;
        CTreeNode::DeliverTask(c, *load);
        if (auto p = std::dynamic_pointer_cast<CPlayChannel>(c))
            for (const PlayItemPtr& e : p->GetEntries())
                NotifyTreeItemRefresh(e);
    }
    return true;
}

bool CPlaylistManager::RenameNode(const NodePtr& node, const QString& title)
{
    if (!CTreeManager::RenameNode(node, title))
        return false;
    // Folders can be renamed too, but only a playlist has an entry in the pane to update.
    if (auto p = std::dynamic_pointer_cast<CPlayChannel>(node); p && m_panes)
        m_panes->UpdatePlaylistEntry(p);
    return true;
}

bool CPlaylistManager::RemoveItem(const ItemPtr& item, int deleteFiles)
{
    // The base deletes the row; the entry then unregisters from its episode as it goes.
    return CTreeManager::RemoveItem(item, deleteFiles);
}

PlayChannelPtr CPlaylistManager::GetSelectedChannel() const
{
    // The cast gives null when nothing is selected or when the selected node is not a playlist, so
    // callers have to test the result.
    return std::dynamic_pointer_cast<CPlayChannel>(GetSelectedNode());
}

// ---- entries ----

PlayChannelPtr CPlaylistManager::NewPlaylist(const QString& title, const QString& description, int iconId)
{
    auto p = std::make_shared<CPlayChannel>();
    p->SetTitle(title);
    p->description = description;
    p->iconId = iconId;
    // Nothing of it is stored yet: what is added lives in memory first, and a later load must
    // not bring its rows in a second time.
    p->AdoptLoadedItems({});
    return p;
}

PlayItemPtr CPlaylistManager::NewPlayItem(const PodItemPtr& item)
{
    auto e = std::make_shared<CPlayItem>();
    const ChannelPtr channel = item->GetChannel();
    // An episode without a channel object still carries the stored channel id, which is used
    // instead. The episode itself must not be null.
    e->sourceChannelId = channel ? channel->GetId() : item->channelId.load();
    e->sourceItemId = item->itemId.load();
    e->Bind(e, item);
    return e;
}

void CPlaylistManager::AddItems(std::vector<PodItemPtr> items, const PlayChannelPtr& playlist)
{
    if (items.empty() || !playlist)
        return;
    // New entries are numbered from the current count, which relies on existing positions running
    // from 0 to n - 1. With 3 entries and 2 new episodes, the new positions are 3 and 4 and
    // firstNewRow becomes 3.
    const int n = static_cast<int>(playlist->GetEntries().size());
    if (m_panes)
        m_panes->ClearReportSort();
    // Edits the list in place and may leave it empty, hence the second test. The list was passed
    // by value, so the caller's own copy is unchanged.
    playlist->RemovePresentItems(items);
    if (items.empty())
        return;
    if (playlist == m_playing)
        AppendToPlayer(items);
    auto append = MakeMsg<CMsgAppendChild>(self(), 6);
    int position = n;
    for (const PodItemPtr& i : items) {
        PlayItemPtr e = NewPlayItem(i);
        // Both positions start out equal, so a new entry does not look as if it had been moved.
        e->position = position;
        e->previousPosition = position;
        ++position;
        append->items.push_back(e);
    }
    CTreeNode::DeliverTask(playlist, *append);
    // A virtual call: the filter manager's version skips the database and only refreshes the
    // totals.
    SavePlaylist(playlist);
    if (GetSelectedNode() == playlist && active) {
        // Reselected: the report is filled again and shows the first new row.
        firstNewRow = n;
        if (m_panes) {
            m_panes->ReportShowChannel(1);
            m_panes->ReportItemsAdded(playlist, playlist->GetItems());
        }
        NotifyReportRefresh();
    }
}

// Takes finished entries with the positions they already have. Unlike AddItems it drops no
// episodes already present and does not tell the player, so the caller has to number the entries
// and update the player itself.
void CPlaylistManager::InsertItems(std::vector<PlayItemPtr> entries, const PlayChannelPtr& playlist)
{
    if (entries.empty() || !playlist)
        return;
    auto append = MakeMsg<CMsgAppendChild>(self(), 6);
    append->items.assign(entries.begin(), entries.end());
    CTreeNode::DeliverTask(playlist, *append);
    SavePlaylist(playlist);
}

void CPlaylistManager::SavePlaylist(const NodePtr& node)
{
    auto batch = MakeMsg<CMsgBatchDB>(self(), 3);
    CTreeNode::DeliverTask(node, *batch);
    if (auto p = std::dynamic_pointer_cast<CPlayChannel>(node))
        RefreshPanes(p);
}

void CPlaylistManager::SaveEntries(std::vector<PlayItemPtr>& entries, const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    // Sorting comes before the batch and the refresh, so both work on entries in their new order.
    playlist->SortEntries();
    if (!filterMode) {
        auto batch = MakeMsg<CMsgBatchDB>(self(), 7);
        batch->items.assign(entries.begin(), entries.end());
        CTreeNode::DeliverTask(playlist, *batch);
    }
    // The caller's list is emptied in filter mode as well, though nothing was written. Only a null
    // playlist leaves it untouched.
    entries.clear();
    RefreshPanes(playlist);
}

void CPlaylistManager::SaveAllEntries(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    playlist->SortEntries();
    if (!filterMode) {
        // No entries are attached here, unlike in SaveEntries: the batch addresses the playlist as
        // a whole.
        auto batch = MakeMsg<CMsgBatchDB>(self(), 6);
        CTreeNode::DeliverTask(playlist, *batch);
    }
    RefreshPanes(playlist);
}

PodItemPtr CPlaylistManager::NotifyTreeItemRefresh(const PlayItemPtr& entry)
{
    if (!entry)
        return nullptr;
    // An entry that is already bound returns here without a call into the podcast tree, which
    // keeps repeated calls from loops cheap.
    if (PodItemPtr item = entry->GetPodItem())
        return item;
    // A synchronous call into the podcast tree: bound (or known gone) when it returns.
    if (auto podcasts = m_podcasts.lock())
        podcasts->BindPlaylistEntry(entry);
    return entry->GetPodItem();
}

void CPlaylistManager::NotifyTreeItemChanged(const PodItemPtr& item)
{
    if (m_panes && item)
        m_panes->TreeItemChanged(item);
}

void CPlaylistManager::NotifyReportChannel(int mode)
{
    if (m_panes)
        m_panes->ReportShowChannel(mode);
}

void CPlaylistManager::NotifyItemsAdded(const ChannelPtr& channel)
{
    auto playlist = std::dynamic_pointer_cast<CPlayChannel>(channel);
    if (m_panes && playlist)
        m_panes->ReportItemsAdded(playlist, playlist->GetItems());
}

void CPlaylistManager::NotifyReportRefresh()
{
    if (m_panes)
        m_panes->ReportRefresh(firstNewRow);
    // The row counts for one refresh only. It is reset even without panes, so a later refresh
    // cannot use an old row.
    firstNewRow = 0;
}

// ---- player ----

void CPlaylistManager::ClearPlayingMark()
{
    // The local pointer keeps the playlist alive and fixed until the end, whatever happens to
    // m_playing during the calls below.
    const PlayChannelPtr playing = m_playing;
    if (!playing)
        return;
    playing->playing = false;
    if (m_panes)
        m_panes->SetPlaylistIcon(playing, false);
    for (const PlayItemPtr& e : playing->GetEntries())
        if (PodItemPtr i = NotifyTreeItemRefresh(e))
            i->playing = false;
    m_playing.reset();
}

void CPlaylistManager::PlayPlaylist(const PlayChannelPtr& playlist)
{
    if (!m_panes || !playlist || !m_player)
        return;
    // A copy of the list, so the sort below leaves the playlist's own order alone. An empty
    // playlist returns before the current one loses its mark.
    std::vector<PlayItemPtr> entries = playlist->GetEntries();
    if (entries.empty())
        return;
    // Has to run before m_playing changes, or the previous playlist would keep its icon and its
    // episodes their playing flag.
    ClearPlayingMark();
    m_playing = playlist;
    playlist->playing = true;
    m_panes->SetPlaylistIcon(playlist, true);
    m_player->ClearPlaylist();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PlayItemPtr& a, const PlayItemPtr& b) { return a->position.load() < b->position.load(); });
    // Entries whose episode cannot be bound are left out of the player's list.
    for (const PlayItemPtr& e : entries)
        if (PodItemPtr i = NotifyTreeItemRefresh(e))
            m_player->AppendItem(i);
    const std::vector<int> rows = m_panes->SelectedReportRows();
    // The last selected row picks the episode, as an index into the entries sorted by position.
    // With rows 1 and 4 selected among 6 entries it is entries[4]. If the last row is 0 or past
    // the end, no control call is sent.
    if (!rows.empty() && rows.back() > 0 && rows.back() < static_cast<int>(entries.size()))
        if (PodItemPtr i = NotifyTreeItemRefresh(entries[static_cast<std::size_t>(rows.back())]))
            m_player->Control(i, 3);
}

void CPlaylistManager::StopPlaylist(const PlayChannelPtr& playlist)
{
    if (!m_player || !playlist || playlist != m_playing)
        return;
    ClearPlayingMark();
    m_player->ClearPlaylist();
    if (m_panes)
        m_panes->FrameNodeChanged();
}

void CPlaylistManager::ExportToPlayerLibrary(const PlayChannelPtr& playlist)
{
    if (!m_player || !playlist || !m_player->HasHiddenPlayer())
        return;
    const std::vector<PlayItemPtr> entries = playlist->GetEntries();
    if (entries.empty())
        return;
    const QString title = playlist->GetTitle();
    // Cleared first, so exporting the same title again replaces the list and does not add to it.
    m_player->ClearLibraryPlaylist(title);
    for (const PlayItemPtr& e : entries) {
        const PodItemPtr source = NotifyTreeItemRefresh(e);
        if (!source)
            continue;
        // The player gets a copy because its channel id is changed to the playlist's, which must
        // not happen to the real episode. The ids are set after CopyValues, so that call cannot
        // overwrite them.
        auto copy = std::make_shared<CPodItem>();
        source->CopyValues(*copy);
        copy->channelId = playlist->GetId();
        copy->itemId = source->itemId.load();
        m_player->AddToLibraryPlaylist(title, copy);
    }
}

void CPlaylistManager::AppendToPlayer(const std::vector<PodItemPtr>& items)
{
    if (!m_player)
        return;
    for (const PodItemPtr& i : items)
        m_player->AppendItem(i);
}

void CPlaylistManager::AppendToPlayingPlaylist(int position, const std::vector<PodItemPtr>& items)
{
    // The playing playlist must also be the selected one, since the position refers to the list
    // being shown. A position of -1 appends at the end.
    if (m_player && m_playing && GetSelectedChannel() == m_playing)
        m_player->AppendItems(items, position);
}

void CPlaylistManager::MoveItemUp(int position)
{
    const PlayChannelPtr p = GetSelectedChannel();
    if (!m_player || !p)
        return;
    if (p == m_playing)
        m_player->MoveUp(position);
    // Positions only match the visible rows while the report is unsorted, so a column sort is
    // dropped before the swap.
    if (m_panes)
        m_panes->ClearReportSort();
    // Moving position 4 up swaps entries 4 and 3. In filter mode no manager is passed along, as
    // the copies have no rows to update.
    p->SwapEntries(position, position - 1, filterMode ? nullptr : self());
}

void CPlaylistManager::MoveItemDown(int position)
{
    const PlayChannelPtr p = GetSelectedChannel();
    if (!m_player || !p)
        return;
    if (p == m_playing)
        m_player->MoveDown(position);
    if (m_panes)
        m_panes->ClearReportSort();
    p->SwapEntries(position, position + 1, filterMode ? nullptr : self());
}

void CPlaylistManager::RemoveFromPlayer(const PlayChannelPtr& playlist, const std::vector<int>& positions)
{
    if (!m_player || !playlist || playlist != m_playing)
        return;
    // Positions should come in descending order, because each removal shifts the later ones down.
    // For 5 and 2, removing 5 first leaves 2 valid, while removing 2 first would turn 5 into 4.
    for (int p : positions)
        m_player->RemoveItem(p);
}

void CPlaylistManager::SyncPlayerOrder(const PlayChannelPtr& playlist)
{
    if (m_player && playlist && playlist == m_playing)
        m_player->Reorder(playlist->GetPositionMap());
}

int CPlaylistManager::RemoveSourceItems(const std::vector<int>& itemIds)
{
    int fromSelected = 0;
    const std::vector<ChannelPtr> channels = GetChannels();
    for (auto c = channels.rbegin(); c != channels.rend(); ++c) {
        auto playlist = std::dynamic_pointer_cast<CPlayChannel>(*c);
        if (!playlist)
            continue;
        std::vector<PlayItemPtr> gone;
        std::vector<int> positions;
        // Works on a copy of the list, so removing entries further down does not disturb the
        // iteration. Walking from the back collects the later entries first, which suits
        // RemoveFromPlayer.
        const std::vector<PlayItemPtr> entries = playlist->GetEntries();
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (std::find(itemIds.begin(), itemIds.end(), (*e)->sourceItemId.load()) == itemIds.end())
                continue;
            gone.push_back(*e);
            if (playlist == m_playing)
                positions.push_back((*e)->position.load());
        }
        // The player is told while the collected positions still match its list, before the
        // entries go and are renumbered.
        if (!positions.empty())
            RemoveFromPlayer(playlist, positions);
        if (gone.empty())
            continue;
        for (const PlayItemPtr& e : gone) {
            // Filter copies are only taken out of memory. In the real tree the base method also
            // deletes the stored row.
            if (filterMode)
                playlist->TakeEntry(e);
            else
                CTreeManager::RemoveItem(e);
            // A row or a drag may still hold the entry: the episode forgets it now all the same.
            e->Unbind();
        }
        // Closes the gaps left by the removed entries before saving: positions 0, 2 and 3 become
        // 0, 1 and 2.
        playlist->RenumberEntries();
        SaveAllEntries(playlist);
        // Only losses from the selected playlist are counted: if it loses 2 entries and another
        // loses 3, the result is 2.
        if (GetSelectedNode() == playlist)
            fromSelected += static_cast<int>(gone.size());
        // A playlist that has just run empty cannot stay marked as playing.
        if (playlist == m_playing && playlist->GetEntries().empty())
            ClearPlayingMark();
    }
    return fromSelected;
}

void CPlaylistManager::RefreshPanes(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    const std::vector<PlayItemPtr> entries = playlist->GetEntries();
    qint64 total = 0;
    double sum = 0;
    for (const PlayItemPtr& e : entries) {
        if (PodItemPtr i = NotifyTreeItemRefresh(e)) {
            total += i->enclosureLength.load();
            sum += i->favourite;
        }
    }
    playlist->totalSize = total;
    // Entries without a bound episode add nothing to the sum but still count in the divisor:
    // ratings 5 and 4 plus one unbound entry give 9 / 3 = 3. An empty playlist gets 0, which
    // avoids dividing by zero.
    playlist->averageRating = entries.empty() ? 0.0 : sum / static_cast<double>(entries.size());
    if (m_panes && m_panes->HasTaskPanel())
        m_panes->UpdatePlaylistTooltip(playlist);
}

// ---- filter ----

void CPlaylistManager::ApplyFilter(const QString& keyword, CPlaylistManager& playlists)
{
    // The old filter tree is dropped whole and rebuilt for each keyword. The mark is cleared
    // before Close, while the playing entries can still be reached, and without a task panel the
    // tree then stays closed.
    ClearPlayingMark();
    Close();
    m_defaultFolder.reset();
    if (!playlists.m_panes || !playlists.m_panes->HasTaskPanel())
        return;
    m_panes = playlists.m_panes;
    m_podcasts = playlists.m_podcasts;
    // Virtual: on the filter manager this also creates the default folder that receives the copies
    // below.
    CreateRoot();
    for (const ChannelPtr& c : playlists.GetChannels()) {
        auto source = std::dynamic_pointer_cast<CPlayChannel>(c);
        if (!source)
            continue;
        std::vector<PodItemPtr> taken;
        for (const PlayItemPtr& e : source->GetEntries()) {
            // Binding goes through the source manager, since the entries belong to its tree.
            // Episodes that cannot be bound never match.
            if (PodItemPtr i = playlists.NotifyTreeItemRefresh(e); i && i->MatchesKeyword(keyword))
                taken.push_back(i);
        }
        if (taken.empty())
            continue;
        PlayChannelPtr copy = NewPlaylist(source->GetTitle(), source->description, source->iconId.load());
        // The copy keeps the id of its source, so both trees refer to the same playlist by one id.
        copy->SetId(source->GetId());
        copy->filterCopy = true;
        if (m_defaultFolder)
            AppendNodeNoSave(m_defaultFolder, copy);
        // Numbers the matches from 0 again: matches at source positions 2, 5 and 7 become 0, 1 and
        // 2. Nothing goes to the player, because m_playing was reset above.
        AddItems(std::move(taken), copy);
    }
}

// ---- the filter manager ----

CPlaylistFilterManager::CPlaylistFilterManager() : CPlaylistManager(nullptr)
{
    // The shared methods test this flag before sending batches, so edits to the copies stay in
    // memory.
    filterMode = true;
}

NodePtr CPlaylistFilterManager::CreateRoot()
{
    NodePtr root = CPlaylistManager::CreateRoot();
    // No store: the folder exists in memory only.
    AddFolderNoSave(root, QStringLiteral("Default"));
    // The root is new and has just been given this one folder, so its first child is the default
    // folder.
    m_defaultFolder = root->GetFirstChild();
    SetCurrentNode(root);
    return root;
}

void CPlaylistFilterManager::SavePlaylist(const NodePtr& node)
{
    // The totals and tooltip are still updated, but no batch message is sent because there is no
    // store to write to.
    if (auto p = std::dynamic_pointer_cast<CPlayChannel>(node))
        RefreshPanes(p);
}

} // namespace podcast
