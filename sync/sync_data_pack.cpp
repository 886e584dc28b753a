/*
 * Collects what a sync run is to transfer. The Add methods walk the news, podcast, playlist and
 * library trees and the watch list, and copy each chosen node into a SyncChannel record, which
 * AddChannel files in the list of its kind. ApplySyncSettings puts the filters into a map from
 * number to text, where a missing number means the filter is off. The lock covers the cancel flag
 * alone, so lists and parameters must be filled before another thread reads them.
 */
#include "sync/sync_data_pack.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "library/bm_folders.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "podcast/playlists/play_nodes.h"
#include "podcast/podcasts/pod_nodes.h"
#include "podcast/tree/tree_node.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

#include <QDateTime>

namespace devsync {

namespace {

// Keeps the low 32 bits. A time past 2147483647 turns negative, and the exporter gets it back by
// reading the value as unsigned: 2147483648 is stored as -2147483648 and written as 2147483648
// again.
int low32(std::int64_t time)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(time)));
}

} // namespace

SyncDataPack::List* SyncDataPack::listOf(int kind)
{
    switch (kind) {
    case SYNC_KIND_NEWS_CHANNEL:
        return &m_news;
    case SYNC_KIND_WATCH:
        return &m_watches;
    case SYNC_KIND_PODCAST_CHANNEL:
        return &m_podcasts;
    case SYNC_KIND_PLAYLIST:
        return &m_playlists;
    case SYNC_KIND_LIBRARY_FOLDER:
        return &m_library;
    default:
        return nullptr;
    }
}

int SyncDataPack::GetChannelCount() const
{
    return int(m_news.size() + m_watches.size() + m_podcasts.size() + m_playlists.size() + m_library.size());
}

// The record is passed by value, so a refused one is destroyed here and the caller does not get it
// back.
bool SyncDataPack::AddChannel(std::unique_ptr<SyncChannel> record)
{
    if (!record)
        return false;
    List* list = listOf(record->GetKind());
    if (!list)
        return false;
    list->push_back(std::move(record));
    return true;
}

void SyncDataPack::SetParam(int number, int value)
{
    // Numbers are kept as text so that both sorts of parameter share one map; GetIntParam parses
    // them back.
    m_params[number] = QString::number(value);
}

void SyncDataPack::SetTextParam(int number, const QString& text)
{
    m_params[number] = text;
}

QString SyncDataPack::GetTextParam(int number)
{
    // Reading a number that was never set creates an empty entry, after which HasParam answers
    // true. Ask HasParam first where the difference matters.
    return m_params[number];
}

int SyncDataPack::GetIntParam(int number)
{
    // Missing or non-numeric text gives 0, the same as a stored 0.
    return m_params[number].toInt();
}

// Optional filters are set when switched on and are not removed when off, so this expects a pack
// that does not yet hold parameters of that content kind.
void SyncDataPack::ApplySyncSettings(int contentKind, std::int64_t now)
{
    const core::SyncSettings& s = core::settings().sync;
    if (now == 0)
        now = QDateTime::currentSecsSinceEpoch();
    // Three days take 259200 seconds off before GetDayStart is applied. The 64-bit product matters
    // for large settings: from 24856 days on it would no longer fit an int.
    const auto startOf = [now](int days) { return low32(core::GetDayStart(now - std::int64_t(days) * 86400)); };
    switch (contentKind) {
    case SYNC_CONTENT_NEWS:
        SetParam(SYNC_PARAM_NEWS_NOT_SYNC, s.GRSSNotSync);
        SetParam(SYNC_PARAM_NEWS_COUNT, s.GRSSSyncCount);
        if (s.GRSSIsSyncDay != 0)
            SetParam(SYNC_PARAM_NEWS_START, startOf(s.GRSSSyncDay));
        break;
    case SYNC_CONTENT_WATCH:
        SetParam(SYNC_PARAM_WATCH_NOT_SYNC, s.GWCHNotSync);
        SetParam(SYNC_PARAM_WATCH_COUNT, s.GWCHSyncCount);
        if (s.GWCHIsSyncDay != 0)
            SetParam(SYNC_PARAM_WATCH_START, startOf(s.GWCHSyncDay));
        break;
    case SYNC_CONTENT_PODCAST:
        SetParam(SYNC_PARAM_PODCAST_NOT_SYNC, s.GPODNotSync);
        SetParam(SYNC_PARAM_PODCAST_COUNT, s.GPODSyncCount);
        if (s.GPODIsSyncDay != 0)
            SetParam(SYNC_PARAM_PODCAST_START, startOf(s.GPODSyncDay));
        // The setting is scaled by 1024, so 500 becomes 512000. The product must fit an int, which
        // holds for settings up to 2097151.
        if (s.GPODIsSyncSize != 0)
            SetParam(SYNC_PARAM_PODCAST_SIZE, int(s.GPODSyncSize) * 1024);
        break;
    case SYNC_CONTENT_PLAYLIST:
        SetParam(SYNC_PARAM_PLAYLIST_NOT_SYNC, s.GPLSNotSync);
        SetParam(SYNC_PARAM_PLAYLIST_RATING, s.GPLSSyncRating);
        break;
    case SYNC_CONTENT_LIBRARY: {
        SetParam(SYNC_PARAM_LIBRARY_NOT_SYNC, s.GRPTNotSync);
        const QString kind = s.GRPTSyncKind.get();
        // "all" in any letter case leaves the parameter unset. It then reads as an empty text,
        // which WriteLibraryDocuments takes as no filter.
        if (kind.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0)
            SetTextParam(SYNC_PARAM_LIBRARY_KIND, kind);
        break;
    }
    default:
        break;
    }
}

void SyncDataPack::SetCancel(bool cancel)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancel.store(cancel);
}

bool SyncDataPack::IsCancelled() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cancel.load();
}

void SyncDataPack::DeleteAllChannels()
{
    for (List* list : {&m_news, &m_watches, &m_podcasts, &m_playlists, &m_library})
        DeleteChannels(*list);
}

// Subfolders come before the folder's own channels. A folder gets no record itself; its title
// survives only as the parent name of its channels.
void SyncDataPack::AddRssFolder(const news::RSSFolders* folder)
{
    if (!folder)
        return;
    for (const auto& [key, child] : folder->folderMap())
        AddRssFolder(child.get());
    for (const auto& [key, channel] : folder->channelMap())
        AddRssChannel(channel.get());
}

void SyncDataPack::AddRssChannel(const news::RSSChannels* channel)
{
    if (!channel)
        return;
    auto record = std::make_unique<SyncChannel>(SYNC_KIND_NEWS_CHANNEL);
    record->SetId(channel->id);
    record->SetTitle(channel->title);
    // The database helper takes a non-const channel, hence the cast.
    record->SetReadCount(news::RSSDB::GetReadCount(const_cast<news::RSSChannels*>(channel)));
    record->SetItemCount(channel->totalCount.load());
    record->SetXmlUrl(channel->xmlUrl);
    record->SetHtmlUrl(channel->htmlUrl);
    record->SetPubDate(low32(channel->pubDate));
    record->SetLastUpdateTime(low32(channel->lastUpdateTime.load()));
    record->SetLastNewsTime(low32(channel->lastNewsTime.load()));
    record->SetDescription(channel->description);
    // Without a titled parent the record keeps its default parent name.
    if (channel->parent && !channel->parent->title.isEmpty())
        record->SetParentName(channel->parent->title);
    AddChannel(std::move(record));
}

void SyncDataPack::AddWatchChannels(const watch::RSSWatch* root)
{
    if (!root)
        return;
    for (const auto& watch : root->Snapshot())
        AddWatchChannel(watch.get());
}

void SyncDataPack::AddWatchChannel(watch::WatchChannels* watch)
{
    if (!watch)
        return;
    auto record = std::make_unique<SyncChannel>(SYNC_KIND_WATCH);
    record->SetId(watch->id);
    // The joined keywords stand in for a title. No item count, address or time is set for a watch.
    record->SetTitle(watch->JoinKeywords());
    record->SetReadCount(watch::WatchDB::GetReadCount(watch));
    AddChannel(std::move(record));
}

// Descends through the folders and records channels in child order, skipping nodes of other kinds.
// A channel node that is not a CPodChannel makes the cast give null, which AddPodcastChannel
// ignores.
void SyncDataPack::AddPodcastFolder(const podcast::CTreeNode* node)
{
    if (!node)
        return;
    for (const auto& child : node->GetChildren()) {
        if (child->GetKind() == podcast::NODE_FOLDER)
            AddPodcastFolder(child.get());
        else if (child->GetKind() == podcast::NODE_CHANNEL)
            AddPodcastChannel(dynamic_cast<const podcast::CPodChannel*>(child.get()));
    }
}

void SyncDataPack::AddPodcastChannel(const podcast::CPodChannel* channel)
{
    if (!channel)
        return;
    auto record = std::make_unique<SyncChannel>(SYNC_KIND_PODCAST_CHANNEL);
    record->SetId(channel->GetId());
    record->SetTitle(channel->GetTitle());
    record->SetReadCount(channel->GetReadCount());
    record->SetItemCount(channel->GetItemCount());
    record->SetXmlUrl(channel->GetFeedUrl());
    record->SetHtmlUrl(channel->siteLink);
    record->SetPubDate(low32(channel->publicationTime.load()));
    record->SetLastUpdateTime(low32(channel->lastUpdateTime.load()));
    record->SetLastNewsTime(low32(channel->newestItemTime.load()));
    record->SetDescription(channel->description);
    record->SetChannelKind(channel->channelKind.load());
    record->SetParentId(channel->GetParentId());
    // The parent id above is stored for any parent, but the name only when the parent is a folder.
    if (const auto parent = channel->GetParent(); parent && parent->GetKind() == podcast::NODE_FOLDER)
        record->SetParentName(parent->GetTitle());
    // The exporter writes this as channel_filepath and also attaches it to the episodes listed by
    // ExportPodcastItems.
    record->SetFilePath(channel->GetFolderName());
    record->SetSourceId(channel->sourceChannelId.load());
    record->SetITunesAuthor(channel->iTunesAuthor);
    record->SetITunesImage(channel->iTunesImage);
    AddChannel(std::move(record));
}

// The same walk as for podcasts; here the cast to CPlayChannel lets only playlists through.
void SyncDataPack::AddPlaylistFolder(const podcast::CTreeNode* node)
{
    if (!node)
        return;
    for (const auto& child : node->GetChildren()) {
        if (child->GetKind() == podcast::NODE_CHANNEL)
            AddPlaylist(dynamic_cast<const podcast::CPlayChannel*>(child.get()));
        else if (child->GetKind() == podcast::NODE_FOLDER)
            AddPlaylistFolder(child.get());
    }
}

void SyncDataPack::AddPlaylist(const podcast::CPlayChannel* playlist)
{
    if (!playlist)
        return;
    auto record = std::make_unique<SyncChannel>(SYNC_KIND_PLAYLIST);
    record->SetId(playlist->GetId());
    record->SetTitle(playlist->GetTitle());
    record->SetDescription(playlist->description);
    record->SetParentId(playlist->GetParentId());
    AddChannel(std::move(record));
}

// The folder's record goes in before those of its subfolders, the reverse of the news tree. With
// withSubFolders false only this folder is added; otherwise the recursion takes the whole subtree.
void SyncDataPack::AddLibraryFolder(const library::BMFolders* folder, bool withSubFolders)
{
    if (!folder)
        return;
    auto record = std::make_unique<SyncChannel>(SYNC_KIND_LIBRARY_FOLDER);
    record->SetId(folder->folderId);
    if (!folder->title.isEmpty())
        record->SetTitle(folder->title);
    record->SetReadCount(folder->readCount);
    record->SetItemCount(folder->docCount);
    AddChannel(std::move(record));
    if (withSubFolders)
        for (const auto& [key, child] : folder->folderMap())
            AddLibraryFolder(child.get(), true);
}

} // namespace devsync
