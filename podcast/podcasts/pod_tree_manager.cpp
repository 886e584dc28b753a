/*
 * Carries out the podcast tree's commands on top of CTreeManager: adding feeds, downloads, media
 * info, removal, clean-up, pause and resume, OPML and the first start. Work on an episode goes to
 * its channel as a message whose number selects the action, sent with DeliverTask. Counts and
 * download lookups run as database tasks, and the caller reads the result from the task once the
 * wait is over. The panes are one shared pointer behind a lock; each user takes a copy and copes
 * with null, so the manager also runs without a window.
 */
#include "podcast/podcasts/pod_tree_manager.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "news/feed_reader_fetch.h"
#include "platform/paths.h"
#include "podcast/playlists/play_nodes.h"
#include "podcast/playlists/playlist_db.h"
#include "podcast/tree/opml_parser.h"
#include "setupkit/kavano.h"

#include <QFileInfo>

#include <functional>
#include <future>

namespace podcast {

namespace {

// One count on the database worker, waited for.
class CPodTree_QueryItemCounts : public core::CTaskItem {
public:
    CPodTree_QueryItemCounts(std::shared_ptr<CPodTreeDB> store, int kind) : m_store(std::move(store)), m_kind(kind)
    {
        SetKind(core::TASK_KIND_DATABASE);
    }
    int DoTask() override
    {
        int n = -1;
        switch (m_kind) {
        case 0: n = m_store->CountItems(); break;
        case 1: n = m_store->CountChannels(); break;
        case 2: n = m_store->CountDownloadedItems(); break;
        case 3: n = m_store->CountFolders(); break;
        default: break;
        }
        // A failed query and an unknown kind both leave a negative number here and become 0, so
        // callers of runCount see a failure as an empty table.
        count = n < 0 ? 0 : n;
        return core::TASK_STATE_FINISHED;
    }
    std::atomic<int> count{0};

private:
    std::shared_ptr<CPodTreeDB> m_store;
    int m_kind;
};

// Finds the channels that own the given download file ids. The result vector has no lock, so it
// may be read only after the wait for the task has ended.
class CPodTree_FindDownloading : public core::CTaskItem {
public:
    CPodTree_FindDownloading(std::shared_ptr<CPodTreeDB> store, std::vector<int> ids) : m_store(std::move(store)), m_ids(std::move(ids))
    {
        SetKind(core::TASK_KIND_DATABASE);
        SetName(QStringLiteral("CPodTreeManager->ConnectDownloadingFile"));
    }
    int DoTask() override
    {
        m_store->FindChannelsOfDownloads(m_ids, channels);
        return core::TASK_STATE_FINISHED;
    }
    std::vector<int> channels;

private:
    std::shared_ptr<CPodTreeDB> m_store;
    std::vector<int> m_ids;
};

} // namespace

QString DefaultPodcastListPath(const QString& languageCode)
{
    return platform::programDataFolder() + QStringLiteral("/config/POD_%1_Default.xml").arg(languageCode);
}

CPodTreeManager::CPodTreeManager() : CPodTreeManager(std::make_shared<CPodTreeDB>()) {}

CPodTreeManager::CPodTreeManager(std::shared_ptr<CPodTreeDB> store)
{
    SetStore(std::move(store));
}

CPodTreeManager::~CPodTreeManager() = default;

// Null when there is no store or it is of another type, so callers test the result before use.
std::shared_ptr<CPodTreeDB> CPodTreeManager::GetPodStore() const
{
    return std::dynamic_pointer_cast<CPodTreeDB>(GetStore());
}

void CPodTreeManager::SetPanes(std::shared_ptr<PodcastPanes> panes)
{
    std::lock_guard lock(m_panesLock);
    m_panes = std::move(panes);
}

// Returns a copy made under the lock. Calls on the panes then run outside it, and the object stays
// alive even if SetPanes replaces it meanwhile.
std::shared_ptr<PodcastPanes> CPodTreeManager::GetPanes() const
{
    std::lock_guard lock(m_panesLock);
    return m_panes;
}

// ---- factories ----

bool CPodTreeManager::SortAllTreeNode()
{
    if (!CTreeManager::SortAllTreeNode())
        return false;
    // The channels' counts are their rows' (the store counts them again at load); a folder's
    // are its children's, children first.
    const auto store = GetPodStore();
    // A std::function because the lambda calls itself. Channels end the recursion: their counts
    // are taken as right and just feed the folders above.
    std::function<void(const NodePtr&)> recount = [&](const NodePtr& node) {
        if (!node || node->IsChannel())
            return;
        // Depth first, so a parent adds up corrected numbers. If a subfolder holds 2 read of 5 but
        // its channels give 3 of 9, it becomes 3 of 9 before its parent is counted.
        for (const NodePtr& child : node->GetChildren())
            recount(child);
        int read = 0;
        int items = 0;
        node->GetCounts(read, items);
        // Unchanged folders stop here, which keeps a repeated sort from writing rows that are
        // already right.
        if (read == node->GetReadCount() && items == node->GetItemCount())
            return;
        node->SetCounts(read, items);
        if (auto* folder = dynamic_cast<CFolderNode*>(node.get()); folder && store)
            store->UpdateFolder(*folder);
    };
    recount(GetRoot());
    return true;
}

NodePtr CPodTreeManager::CreateRoot()
{
    auto root = std::make_shared<CPodFolder>();
    root->SetId(1);
    root->SetParentId(0);
    root->SetCounts(0, 0);
    root->SetExpanded(true);
    SetRoot(root);
    SetCurrentNode(root);
    SetCurrentNode(root);
    SetSelectedNode(root);
    return root;
}

NodePtr CPodTreeManager::NewFolderNode(const QString& title)
{
    auto f = std::make_shared<CPodFolder>();
    f->SetTitle(title);
    f->SetExpanded(true);
    return f;
}

ChannelPtr CPodTreeManager::NewChannelNode(const QString& title, const QString& link)
{
    auto c = std::make_shared<CPodChannel>();
    c->SetTitle(title);
    c->SetFeedUrl(link);
    return c;
}

// Builds a channel and probes its feed without attaching it to a folder; AppendChannel does that.
// A channel comes back even on failure, so the caller must look at result: -101 for a refused
// address, otherwise the probe's own value.
PodChannelPtr CPodTreeManager::AddChannel(const QString& feedUrl, int& result)
{
    // The static cast relies on NewChannelNode building a CPodChannel; returning another type
    // there would make this cast invalid.
    auto channel = std::static_pointer_cast<CPodChannel>(NewChannelNode(QString(), feedUrl.trimmed()));
    Adopt(channel);
    if (!news::IsHttpAddress(channel->GetFeedUrl())) {
        result = -101; // only http and https feeds become channels
        return channel;
    }
    // The result is read straight after delivery, so this message must stay one that is waited
    // for, unlike the one in UpdateItemMediaInfo.
    auto probe = MakeMsg<CMsgAppendChild>(self(), 4);
    CTreeNode::DeliverTask(channel, *probe);
    result = probe->result.load();
    // Only the placeholder title is replaced: by the feed's title or, when that is empty, by the
    // address. Any other title stays.
    if (result == 0 && channel->GetTitle() == QLatin1String("Default Node"))
        channel->SetTitle(channel->feedTitle.isEmpty() ? channel->GetFeedUrl() : channel->feedTitle);
    return channel;
}

bool CPodTreeManager::AppendChannel(const NodePtr& folder, const PodChannelPtr& channel)
{
    // The address is tested again because AddChannel hands back a channel even after -101; this
    // keeps such a channel out of the tree.
    if (!folder || folder->IsChannel() || !channel || !news::IsHttpAddress(channel->GetFeedUrl()))
        return false;
    return AppendChildNode(folder, channel);
}

// ---- episodes ----

void CPodTreeManager::DownloadItem(const ItemPtr& item)
{
    const ChannelPtr channel = item ? item->GetChannel() : nullptr;
    if (!channel)
        return;
    auto msg = MakeMsg<CMsgModify>(self(), 5);
    msg->item = item;
    CTreeNode::DeliverTask(channel, *msg);
}

void CPodTreeManager::DownloadItems(const std::vector<ItemPtr>& items)
{
    for (const ItemPtr& i : items)
        DownloadItem(i);
}

namespace {

// Names the busy mark. TryBeginCommand and both EndCommand calls must use the same number, or the
// mark is not cleared.
constexpr int kDownloadCommand = 101;

// The long command of a report's download: the items in order, then the busy mark goes.
class CPodTreeLongCmd : public CTreeLongCommand {
public:
    std::vector<ItemPtr> list;
    int DoTask() override
    {
        static_cast<CPodTreeManager*>(manager.get())->DownloadItems(list);
        manager->EndCommand(kDownloadCommand);
        return core::TASK_STATE_FINISHED;
    }
};

} // namespace

void CPodTreeManager::DownloadItemsCmd(const std::vector<ItemPtr>& items)
{
    // While one report download holds the mark, a second request is dropped, not queued.
    if (!TryBeginCommand(kDownloadCommand))
        return;
    auto cmd = std::make_shared<CPodTreeLongCmd>();
    cmd->manager = self();
    cmd->kind = kDownloadCommand;
    cmd->list = items;
    cmd->SetName(QStringLiteral("CViewPodcastReport->OnPodcastReportDownload"));
    // The mark has two exits: DoTask clears it after the last item, and this line clears it when
    // the task did not finish. Without this one, later requests would be turned away at
    // TryBeginCommand.
    if (cmd->ExecuteAndWait(-1) < core::TASK_STATE_FINISHED)
        EndCommand(kDownloadCommand); // never ran: the agent stops
    cmd->Release();
}

void CPodTreeManager::UpdateItemMediaInfo(const ItemPtr& item)
{
    const ChannelPtr channel = item ? item->GetChannel() : nullptr;
    if (!channel)
        return;
    // Sent without waiting and at low priority, so the caller goes on at once and must not expect
    // the media info to be there on return.
    auto msg = MakeMsg<CMsgModify>(self(), 6);
    msg->item = item;
    msg->async = true;
    msg->wait = false;
    msg->SetKind(2);
    msg->SetPriority(core::TASK_PRIORITY_LOW);
    CTreeNode::DeliverTask(channel, *msg);
}

bool CPodTreeManager::ReadMediaInfo(const ItemPtr& node)
{
    const auto item = std::dynamic_pointer_cast<CPodItem>(node);
    const auto reader = GetMediaInfoReader();
    if (!item || !reader)
        return false;
    QString path;
    if (!item->GetLocalFilePath(path))
        return false;
    // The reader works on local copies, so the item is not touched while the read is under way.
    qint64 duration = item->duration.load();
    int kind = item->mediaKind.load();
    // The reader answers within its bound; a late answer leaves the item as it was, a failed
    // read leaves the kind "other" and the duration as it was.
    const bool ok = reader->ReadMediaInfo(path, item->enclosureType, duration, kind, kMediaInfoWait);
    // Stored before the test of ok, because a failed read also sets the kind. After a late answer
    // the local still holds the value loaded above, so storing it changes nothing.
    item->mediaKind = kind;
    if (!ok)
        return false;
    item->duration = duration;
    return true;
}

bool CPodTreeManager::RemoveItem(const ItemPtr& item, int deleteFiles)
{
    auto* p = dynamic_cast<CPodItem*>(item.get());
    if (!p || !item->GetChannel())
        return false;
    const int s = p->GetDownloadState();
    // Both ends of the range are included: an episode in state 11 is refused, while one in state
    // 12 goes on to the base class.
    if (s >= POD_STATE_DOWNLOADING && s <= 11)
        return false;
    return CTreeManager::RemoveItem(item, deleteFiles);
}

PodItemPtr CPodTreeManager::FindPodItem(int channelId, int itemId)
{
    auto channel = std::dynamic_pointer_cast<CPodChannel>(FindChannel(channelId));
    // The episodes must be loaded before the search; otherwise a stored episode would look missing
    // and BindPlaylistEntry would unbind its entry.
    if (!channel || !channel->EnsureItemsLoaded(self(), core::TASK_PRIORITY_HIGH))
        return nullptr;
    return channel->FindPodItem(itemId);
}

bool CPodTreeManager::BindPlaylistEntry(const std::shared_ptr<CPlayItem>& entry)
{
    if (!entry)
        return false;
    PodItemPtr item = FindPodItem(entry->sourceChannelId.load(), entry->sourceItemId.load());
    if (!item) {
        // An entry whose episode is not found drops its old binding, so it does not go on pointing
        // at an earlier item.
        entry->Unbind();
        return false;
    }
    entry->Bind(entry, item);
    return true;
}

bool CPodTreeManager::IsNodeIdle(const NodePtr& node)
{
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 16);
    msg->direction = DIR_DOWN;
    CTreeNode::Dispatch(node, *msg);
    // Idle means result 0, while IsNodePlaying asks with another message and looks for exactly 1.
    // The two are separate questions, not opposites.
    return msg->result.load() == 0;
}

bool CPodTreeManager::IsNodePlaying(const NodePtr& node)
{
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 17);
    msg->direction = DIR_DOWN;
    CTreeNode::Dispatch(node, *msg);
    return msg->result.load() == 1;
}

void CPodTreeManager::RedrawItem(const ItemPtr& item)
{
    const ChannelPtr channel = item ? item->GetChannel() : nullptr;
    if (!channel)
        return;
    auto msg = MakeMsg<CMsgUpdateUI>(self(), 15);
    msg->item = item;
    CTreeNode::DeliverTask(channel, *msg);
}

// ---- counts ----

namespace {

// Without a store the answer is 0, and a task that did not run gives 0 too, since count starts
// there. The count is read before the task is released.
int runCount(const std::shared_ptr<CPodTreeDB>& store, int kind, const char* name)
{
    if (!store)
        return 0;
    auto task = std::make_shared<CPodTree_QueryItemCounts>(store, kind);
    task->SetName(QString::fromLatin1(name));
    task->ExecuteAndWait(-1);
    const int n = task->count.load();
    task->Release();
    return n;
}

} // namespace

int CPodTreeManager::GetItemCounts()
{
    return runCount(GetPodStore(), 0, "CPodTreeManager->GetItemCounts");
}

int CPodTreeManager::GetChannelCounts()
{
    return runCount(GetPodStore(), 1, "CPodTreeManager->GetChannelCounts");
}

int CPodTreeManager::GetDownloadCounts()
{
    return runCount(GetPodStore(), 2, "CPodTreeManager->GetDownloadCounts");
}

int CPodTreeManager::GetFolderCounts()
{
    return runCount(GetPodStore(), 3, "CPodTreeManager->GetChannelCounts");
}

// ---- clean-up ----

int CPodTreeManager::CleanNodeItems(const NodePtr& node, int days, int amount)
{
    // Both flags must be set before the base clean-up starts, because DeleteDownloadedFiles reads
    // PurgeDeletesFiles when it is called. Setting them on each run picks up changed settings.
    PurgeIncludesDownloaded() = core::settings().podcast.DLNEWS != 0;
    PurgeDeletesFiles() = core::settings().podcast.DLFILES != 0;
    return CTreeManager::CleanNodeItems(node, days, amount);
}

bool CPodTreeManager::DeleteDownloadedFiles(const std::vector<int>& fileIds, const std::vector<int>&)
{
    return DeleteDownloadRowsAndFiles(fileIds, PurgeDeletesFiles().load());
}

bool CPodTreeManager::LoadPlaylistReferences(std::vector<int>& ids)
{
    // Emptied first, so a false return for a missing or unopened file leaves no ids from an
    // earlier call.
    ids.clear();
    CPlaylistDB playlists = m_playlistPath.isEmpty() ? CPlaylistDB() : CPlaylistDB(m_playlistPath);
    if (!QFileInfo::exists(playlists.GetPath()))
        return false;
    if (!playlists.Connect())
        return false;
    const bool ok = playlists.LoadReferencedItemIds(ids);
    playlists.Close();
    return ok;
}

// ---- notices ----

void CPodTreeManager::NotifyNodeChanged(const NodePtr& node, bool send)
{
    if (!node || node == GetRoot())
        return;
    CTreeManager::NotifyNodeChanged(node, send);
}

void CPodTreeManager::UpdateBackground(const NodePtr& node, bool jobFlag)
{
    if (auto panes = GetPanes())
        panes->FrameUpdateStarted();
    CTreeManager::UpdateBackground(node, jobFlag);
}

void CPodTreeManager::PauseBackground(bool stopThread, bool skipDownloads)
{
    // One copy serves the whole pause, so the timer, the downloads and the playlist notice reach
    // the same panes even if SetPanes runs in between.
    const auto panes = GetPanes();
    if (panes)
        panes->ReportQueryTimer(false);
    if (!skipDownloads) {
        // Without stopThread the manager is just suspended; with it, the panes stop it.
        // ResumeBackground should get matching flags, as a stopped manager needs a start and a
        // suspended one a resume.
        if (!stopThread) {
            if (auto dm = GetDownloadManager())
                dm->SendAction(WM_DM_SUSPEND);
        } else if (panes && GetDownloadManager()) {
            panes->StopDownloadManager();
        }
    }
    if (panes)
        panes->PlaylistBackgroundPaused();
}

void CPodTreeManager::ResumeBackground(bool startThread, bool skipDownloads)
{
    const auto panes = GetPanes();
    if (panes)
        panes->ReportQueryTimer(true);
    if (!skipDownloads) {
        // The start does not ask for an existing download manager, as there may be none after a
        // stop. Without panes, startThread falls back to the resume action.
        if (startThread && panes) {
            panes->StartDownloadManager();
        } else if (auto dm = GetDownloadManager()) {
            dm->SendAction(WM_DM_RESUME);
        }
    }
    if (panes)
        panes->PlaylistBackgroundResumed();
}

void CPodTreeManager::PostPopupMessage(const QString& caption, const QString& text)
{
    if (auto panes = GetPanes())
        panes->PopupMessage(caption, text);
}

void CPodTreeManager::NotifyPlaylistSourceChanged(const std::vector<int>& itemIds)
{
    if (auto panes = GetPanes())
        panes->PlaylistSourceChanged(itemIds);
}

// ---- OPML ----

int CPodTreeManager::ImportOPMLFile(const QString& path, bool silent)
{
    return RunOpmlImport(self(), path, core::XML_MODE_FILE, silent);
}

int CPodTreeManager::ImportOPMLURL(const QString& url)
{
    return RunOpmlImport(self(), url, core::XML_MODE_ENCODING, false);
}

bool CPodTreeManager::ExportOPML(const QString& path)
{
    return RunOpmlExport(self(), path);
}

// ---- start-up ----

void CPodTreeManager::ConnectDownloadingFiles()
{
    const auto dm = GetDownloadManager();
    const auto store = GetPodStore();
    if (!dm || !store)
        return;
    std::vector<int> ids;
    dm->SendAction(WM_DM_GET_ACTIVE_IDS, ids);
    // With no active downloads, neither the database task nor the loading of channels is needed.
    if (ids.empty())
        return;
    auto task = std::make_shared<CPodTree_FindDownloading>(store, ids);
    task->ExecuteAndWait(-1);
    const std::vector<int> channels = task->channels;
    task->Release();
    // Loads the episodes of each channel that has a running download; an id with no channel in the
    // tree is skipped.
    for (int id : channels)
        if (ChannelPtr c = FindChannel(id))
            c->EnsureItemsLoaded(self(), core::TASK_PRIORITY_HIGH);
}

bool CPodTreeManager::LoadDefaultChannels()
{
    // The default list is for an empty tree. One folder and no channels still counts as empty and
    // goes on to the import; two folders, or a single channel, end it here.
    if (GetFolderCounts() > 1 || GetChannelCounts() > 0)
        return true;
    const int locale = Kavano_CheckDefaultChannel(Kavano_getDefaultChannel(core::StartupLocaleId()));
    const QString code = Kavano_getLanguageCode(Kavano_getDefaultChannelID(locale));
    QString path = DefaultPodcastListPath(code);
    // Only a few lists ship: a language without one gets the US English list, as the news
    // lists do.
    if (!QFileInfo::exists(path))
        path = DefaultPodcastListPath(Kavano_getLanguageCode(Kavano_getDefaultChannelID(1033)));
    // Having no list at all counts as success. Below, only a negative import result is a failure,
    // so an import that returns 0 still gives true.
    if (!QFileInfo::exists(path))
        return true;
    return ImportOPMLFile(path, true) >= 0;
}

} // namespace podcast
