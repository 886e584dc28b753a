/*
 * Carries podcast episodes from a feed to files on disk and clears them away again. Messages drive
 * the channel: an append message fetches the feed, filters it against the held channel and keeps
 * the unseen episodes as new items; a view refresh then asks the tree manager to download the
 * newest of them; modify messages start one download or record its end. An episode's download
 * state is worked out on demand from its own atomics first and from the download manager when
 * those do not settle it. The record exchanged with that manager sits behind a mutex and is passed
 * around as copies. On removal, playlists are told and downloads dropped before the base class
 * handler runs.
 */
#include "podcast/podcasts/pod_nodes.h"

#include "core/language_manager.h"
#include "core/safe_file_names.h"
#include "core/settings.h"
#include "news/feed_reader_fetch.h"
#include "news/filter_controller.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/playlists/play_nodes.h"
#include "podcast/podcasts/pod_paths.h"
#include "podcast/podcasts/podcast_feed_parser.h"
#include "podcast/tree/tree_manager.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace podcast {

// Returned by reference so that callers can set the option as well as read it. It starts as true,
// and removesFiles consults it when a message leaves the choice to the option.
std::atomic<bool>& PurgeDeletesFiles()
{
    static std::atomic<bool> on{true};
    return on;
}

std::atomic<bool>& PurgeIncludesDownloaded()
{
    static std::atomic<bool> on{true};
    return on;
}

namespace {

// Downloads go out over http, https and ftp only.
bool isDownloadableLink(const QString& link)
{
    // An empty or relative link has no scheme, so it fails this test as well.
    const QString scheme = QUrl(link.trimmed()).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

// A folder name made safe for the disk: the safe base name with every dot as "_" too.
QString cleanFolderName(const QString& name)
{
    // Dots go after the base name step: "v1.2" ends as "v1_2". HasDownloadFolder sends stored
    // names through here again, so a name that was cleaned once has to come out unchanged, or the
    // channel would lose sight of its folder.
    QString n = core::MakeSafeBaseName(name, QStringLiteral("Channel"));
    n.replace(QLatin1Char('.'), QLatin1Char('_'));
    return n;
}

// ---- the new-item filter's view of a channel ----

class StoredFilterChannel : public news::PodcastFilterChannel {
public:
    // Holds a reference, so the channel must outlive this view. OnAppendChild builds it on the
    // stack for one filter run.
    explicit StoredFilterChannel(const CPodChannel& c) : m_c(c) {}
    news::FilterChannelInfo FilterSummary() const override
    {
        news::FilterChannelInfo info;
        info.id = m_c.GetId();
        info.title = m_c.GetTitle();
        info.siteUrl = m_c.siteLink;
        info.feedUrl = m_c.GetFeedUrl();
        info.lastUpdateTime = m_c.lastUpdateTime.load();
        info.lastNewsTime = m_c.newestItemTime.load();
        info.pubDate = m_c.publicationTime.load();
        return info;
    }
    // The held side gives the filter a summary and a newest time but no items, and its two setters
    // do nothing. The filter therefore cannot alter the held channel through this view.
    QList<news::FilterItemInfo> FilterItems() const override { return {}; }
    void KeepFilterItems(const QList<bool>&) override {}
    std::int64_t LastNewsTime() const override { return m_c.newestItemTime.load(); }
    void SetLastNewsTime(std::int64_t) override {}

private:
    const CPodChannel& m_c;
};

// The fresh side of the filter, and the one it may change. Both the channel and the item vector
// are references, so what the filter drops or sets here is what OnAppendChild goes on to copy and
// collect.
class ParsedFilterChannel : public news::PodcastFilterChannel {
public:
    ParsedFilterChannel(CPodChannel& c, std::vector<ItemPtr>& items) : m_c(c), m_items(items) {}
    news::FilterChannelInfo FilterSummary() const override
    {
        news::FilterChannelInfo info;
        info.title = m_c.feedTitle;
        info.siteUrl = m_c.siteLink;
        info.pubDate = m_c.publicationTime.load();
        info.lastNewsTime = m_c.newestItemTime.load();
        return info;
    }
    // The filter asks twice while the items stay as they are: the list is made once.
    QList<news::FilterItemInfo> FilterItems() const override
    {
        if (m_infoValid)
            return m_info;
        m_info.clear();
        m_info.reserve(static_cast<qsizetype>(m_items.size()));
        for (const ItemPtr& i : m_items)
            m_info.append({i->title, i->link, i->guid, i->lastUpdateTime, i->createTime, i->undated});
        m_infoValid = true;
        return m_info;
    }
    void KeepFilterItems(const QList<bool>& keep) override
    {
        // Flags match items by position in the list FilterItems gave out. An item without a flag
        // is dropped: with three items and flags {true, false}, just the first stays. The cached
        // list is discarded afterwards because the positions have moved.
        std::vector<ItemPtr> kept;
        for (std::size_t k = 0; k < m_items.size(); ++k)
            if (k < static_cast<std::size_t>(keep.size()) && keep[static_cast<qsizetype>(k)])
                kept.push_back(m_items[k]);
        m_items.swap(kept);
        m_infoValid = false;
        m_info.clear();
    }
    std::int64_t LastNewsTime() const override { return m_c.newestItemTime.load(); }
    void SetLastNewsTime(std::int64_t time) override { m_c.newestItemTime = time; }

private:
    CPodChannel& m_c;
    std::vector<ItemPtr>& m_items;
    mutable QList<news::FilterItemInfo> m_info;
    mutable bool m_infoValid = false;
};

// A held episode matches a parsed one by enclosure, else by guid, else by link.
bool sameEpisode(const CPodItem& held, const CPodItem& parsed)
{
    // The held episode alone picks the key, and the later keys are not tried after a mismatch. If
    // the held one has enclosure "a.mp3" and guid "7", a parsed one with "b.mp3" and guid "7" is a
    // different episode.
    if (!held.enclosureLink.isEmpty())
        return held.enclosureLink == parsed.enclosureLink;
    if (!held.guid.isEmpty())
        return held.guid == parsed.guid;
    return held.link == parsed.link;
}

} // namespace

// ---- CPodItem ----

CPodItem::CPodItem() = default;

CPodItem::~CPodItem() = default;

void CPodItem::CopyValues(CItemNode& to) const
{
    CItemNode::CopyValues(to);
    // A target that is not an episode gets the base values and nothing more.
    auto* p = dynamic_cast<CPodItem*>(&to);
    if (!p)
        return;
    // The id travels, but the download record, cachedState, stateFinal and the playlist references
    // do not. The copy has to build its own record through EnsureDownloadFile.
    p->downloadFileId = downloadFileId.load();
    p->mediaKind = mediaKind.load();
    p->playing = playing.load();
    p->downloadTime = downloadTime.load();
    p->duration = duration.load();
    p->playTime = playTime.load();
    p->enclosureLink = enclosureLink;
    p->enclosureLength = enclosureLength.load();
    p->enclosureType = enclosureType;
}

bool CPodItem::HasDownloadRecord() const
{
    std::lock_guard lock(m_recordLock);
    return m_record != nullptr;
}

DownloadFile CPodItem::GetDownloadRecord() const
{
    std::lock_guard lock(m_recordLock);
    // Hands out a copy, so the caller can read it without the lock. Changes made to it count only
    // after SetDownloadRecord.
    return m_record ? *m_record : DownloadFile();
}

void CPodItem::SetDownloadRecord(const DownloadFile& record)
{
    std::lock_guard lock(m_recordLock);
    m_record = std::make_unique<DownloadFile>(record);
}

int CPodItem::sendRecord(DmMessage message, DownloadFile* answer)
{
    // Without a manager this leaves before a record is created and before `answer` is touched, so
    // the caller's own value survives.
    const auto dm = GetDownloadManager();
    if (!dm)
        return -1;
    DownloadFile record;
    {
        std::lock_guard lock(m_recordLock);
        if (!m_record)
            m_record = std::make_unique<DownloadFile>();
        record = *m_record;
    }
    // Sent from a copy with the lock released; holding it here would block other users of the
    // record and of the playlist references for as long as the manager takes.
    const int result = dm->SendAction(message, record);
    if (answer)
        *answer = record;
    std::lock_guard lock(m_recordLock);
    // DropDownload may have reset the record while the message was out. The answer is then not
    // stored, so a dropped record does not come back.
    if (m_record)
        *m_record = record;
    return result;
}

void CPodItem::EnsureDownloadFile()
{
    // Builds or refreshes the record from the ids kept on the item, so that the manager can be
    // asked about a download whose record does not exist yet. An id of 0 means no download, and no
    // record is made.
    const int id = downloadFileId.load();
    if (id == 0)
        return;
    std::lock_guard lock(m_recordLock);
    if (!m_record)
        m_record = std::make_unique<DownloadFile>();
    m_record->file_id = id;
    m_record->ownerItemId = itemId.load();
    m_record->ownerChannelId = channelId.load();
}

// The first matching test wins, so their order is the rule: an id of 0 outranks all else, then
// playing, played and downloaded. With an id, a downloadTime and a playTime of 90 the state is
// PLAYED, and setting `playing` turns it into PLAYING. The manager is asked only when none of
// these applies and no final state is cached.
int CPodItem::GetDownloadState()
{
    int s;
    if (downloadFileId.load() == 0)
        s = enclosureLink.isEmpty() ? POD_STATE_NO_ENCLOSURE : POD_STATE_NEW;
    else if (playing.load())
        s = POD_STATE_PLAYING;
    else if (playTime.load() > 0)
        s = POD_STATE_PLAYED;
    else if (downloadTime.load() > 0)
        s = POD_STATE_DOWNLOADED;
    else if (stateFinal.load())
        s = cachedState.load();
    else
        s = QueryDownloadState();
    // Once stateFinal is set, this value answers later calls without the manager. Code that starts
    // a new download must clear stateFinal, as StartItemDownload does.
    cachedState = s;
    return s;
}

int CPodItem::QueryDownloadState()
{
    EnsureDownloadFile();
    // Without a manager's answer nothing is known, and nothing becomes final.
    DownloadFile r;
    if (sendRecord(WM_DM_GET_FILE, &r) < 0)
        return POD_STATE_UNKNOWN;
    // Stopped, finished and failed are marked final and are not asked about again. Queued and
    // downloading keep changing, so they stay open and the next call asks anew.
    switch (r.state) {
    case DL_STOPPED:
        stateFinal = true;
        return POD_STATE_STOPPED;
    case DL_DOWNLOADING: {
        // A length of 0 means the size is not known; it would also be a division by zero below.
        if (r.file_length == 0)
            return POD_STATE_DOWNLOADING;
        // More bytes than announced stay "downloading", never a state of its own.
        const quint64 steps = r.file_downlength * 100 / r.file_length / 20;
        // Integer division counts whole 20 % steps: 45 of 100 bytes gives 2, so state 9. At 100 of
        // 100 the quotient is 5, and the cap of 4 holds the state at 11, just below
        // POD_STATE_DOWNLOADED.
        return POD_STATE_DOWNLOADING + static_cast<int>(std::min<quint64>(steps, 4));
    }
    case DL_FINISHED:
        stateFinal = true;
        return POD_STATE_DOWNLOADED;
    case DL_QUEUED:
        return POD_STATE_QUEUED;
    case DL_FAILED:
        stateFinal = true;
        return POD_STATE_FAILED;
    default:
        return POD_STATE_UNKNOWN;
    }
}

// Takes the text after the last slash and cuts it at the question mark: "host/a/ep.mp3?x=1" gives
// "ep.mp3". A link that ends in a slash gives an empty name and still returns true, so callers
// need a fallback name.
bool CPodItem::GetEnclosureFileName(QString& name)
{
    if (GetDownloadState() < 0 || enclosureLink.isEmpty())
        return false;
    const qsizetype slash = enclosureLink.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    QString tail = enclosureLink.mid(slash + 1);
    const qsizetype query = tail.indexOf(QLatin1Char('?'));
    if (query >= 0)
        tail.truncate(query);
    name = tail;
    return true;
}

bool CPodItem::GetLocalFilePath(QString& path)
{
    if (GetDownloadState() < POD_STATE_STOPPED || downloadFileId.load() == 0)
        return false;
    EnsureDownloadFile();
    // Starts from the held record so that `r` still has usable names if the manager goes away and
    // sendRecord returns without an answer.
    DownloadFile r = GetDownloadRecord();
    sendRecord(WM_DM_GET_FILE, &r);
    // The stored names are checked: the path lies inside the channel's folder or is none.
    path = r.LocalPath();
    return !path.isEmpty();
}

bool CPodItem::GetLocalFileURL(QString& url)
{
    // State 8 is the first full 20 % step. Of 100 announced bytes, 19 received is still state 7
    // and refused, while 20 is state 8 and accepted.
    if (GetDownloadState() < 8)
        return false;
    QString path;
    if (!GetLocalFilePath(path))
        return false;
    url = QUrl::fromLocalFile(path).toString();
    return true;
}

bool CPodItem::HasLocalFile()
{
    QString path;
    // The record can name a file that is no longer there, so the disk is checked as well.
    return GetLocalFilePath(path) && QFileInfo(path).isFile();
}

void CPodItem::StopDownload()
{
    const int s = GetDownloadState();
    // States 6 to 11 are the queued and running ones, 11 being the last 20 % step. OnUpdateUI
    // tests the same range, so the two have to change together.
    if (s >= POD_STATE_QUEUED && s <= 11)
        sendRecord(WM_DM_STOP_FILE);
}

void CPodItem::ResumeDownload()
{
    const int s = GetDownloadState();
    if (s == POD_STATE_STOPPED || s == POD_STATE_FAILED)
        sendRecord(WM_DM_RESUME_FILE);
}

// The order matters: the transfer is stopped first, then the path is read while the record still
// exists, and only then is the manager told to forget the file. An episode without a local path
// returns early and keeps its id and record.
void CPodItem::DropDownload(int mode)
{
    StopDownload();
    QString path;
    if (!GetLocalFilePath(path))
        return;
    sendRecord(WM_DM_REMOVE_FILE);
    if (mode == 1 || mode == 2)
        RemoveEpisodeFile(path, mode == 2);
    {
        std::lock_guard lock(m_recordLock);
        m_record.reset();
    }
    // With the id at 0, GetDownloadState reports NEW or NO_ENCLOSURE, whatever play and download
    // times are still set.
    downloadFileId = 0;
}

// Forgets what was learned about the download. With dropRecord false the id stays, so the next
// GetDownloadState asks the manager again; with true the episode counts as not downloaded. The
// file on disk is not touched, that is DropDownload's part.
void CPodItem::ResetDownloadInfo(bool dropRecord)
{
    cachedState = 0;
    stateFinal = false;
    downloadTime = 0;
    playTime = 0;
    playing = false;
    duration = 0;
    favourite = 0;
    mediaKind = MEDIA_UNKNOWN;
    if (dropRecord) {
        {
            std::lock_guard lock(m_recordLock);
            m_record.reset();
        }
        downloadFileId = 0;
    }
}

void CPodItem::DetectMediaType()
{
    // Only the part before the slash counts, so "Audio/mpeg" becomes "audio". Images are grouped
    // with video, and an empty type ends as MEDIA_OTHER, not MEDIA_UNKNOWN.
    const QString kind = enclosureType.section(QLatin1Char('/'), 0, 0).trimmed().toLower();
    if (kind == QLatin1String("video") || kind == QLatin1String("image"))
        mediaKind = MEDIA_VIDEO;
    else if (kind == QLatin1String("audio"))
        mediaKind = MEDIA_AUDIO;
    else
        mediaKind = MEDIA_OTHER;
}

bool CPodItem::MatchesKeyword(const QString& keyword) const
{
    // An empty keyword matches every episode, because every string contains the empty one.
    const QString k = keyword.toLower();
    return title.toLower().contains(k) || description.toLower().contains(k);
}

std::vector<std::shared_ptr<CPlayItem>> CPodItem::GetPlaylistReferences() const
{
    std::vector<std::shared_ptr<CPlayItem>> out;
    // m_recordLock guards the references too. The result holds strong pointers, which keep the
    // entries alive while the caller works through them.
    std::lock_guard lock(m_recordLock);
    for (const auto& w : m_references)
        if (auto e = w.lock())
            out.push_back(std::move(e));
    return out;
}

void CPodItem::AddPlaylistReference(const std::shared_ptr<CPlayItem>& entry)
{
    std::lock_guard lock(m_recordLock);
    // Adding an entry a second time changes nothing, so one removal is enough.
    for (const auto& w : m_references)
        if (w.lock() == entry)
            return;
    m_references.push_back(entry);
}

void CPodItem::RemovePlaylistReference(const CPlayItem* entry)
{
    std::lock_guard lock(m_recordLock);
    // An entry being destroyed is already expired: expired references go with it.
    m_references.erase(std::remove_if(m_references.begin(), m_references.end(),
                                      [entry](const std::weak_ptr<CPlayItem>& w) {
                                          const auto e = w.lock();
                                          return !e || e.get() == entry;
                                      }),
                       m_references.end());
}

// ---- CPodChannel ----

CPodChannel::CPodChannel() = default;

CPodChannel::~CPodChannel() = default;

QString CPodChannel::GetFolderName() const
{
    std::lock_guard lock(m_lock);
    return m_folderName;
}

void CPodChannel::SetFolderName(const QString& name)
{
    std::lock_guard lock(m_lock);
    m_folderName = name;
}

PodItemPtr CPodChannel::FindPodItem(int itemId) const
{
    // Gives null both when the id is not found and when the node is not an episode.
    return std::dynamic_pointer_cast<CPodItem>(FindItem(itemId));
}

void CPodChannel::CopyValues(CTreeNode& to) const
{
    ChannelNode::CopyValues(to);
    auto* c = dynamic_cast<CPodChannel*>(&to);
    if (!c)
        return;
    // The copy remembers where it came from by id and by weak pointer, so it does not keep the
    // original alive. shared_from_this requires that the original is already owned by a
    // shared_ptr.
    c->sourceChannelId = GetId();
    c->SetFolderName(GetFolderName());
    c->iTunesAuthor = iTunesAuthor;
    c->iTunesImage = iTunesImage;
    c->sourceChannel = std::static_pointer_cast<CPodChannel>(std::const_pointer_cast<CTreeNode>(shared_from_this()));
}

void CPodChannel::CopyFeedValues(const CPodChannel& parsed)
{
    feedTitle = parsed.feedTitle;
    siteLink = parsed.siteLink;
    description = parsed.description;
    language = parsed.language;
    copyright = parsed.copyright;
    publicationTime = parsed.publicationTime.load();
    lastUpdateTime = parsed.lastUpdateTime.load();
    timeToLive = parsed.timeToLive.load();
    iTunesAuthor = parsed.iTunesAuthor;
    iTunesImage = parsed.iTunesImage;
    // The newest time only moves forward: with 200 held and 150 parsed it stays at 200. A feed
    // that withdraws its latest episode thus does not set the mark back.
    if (parsed.newestItemTime.load() > newestItemTime.load())
        newestItemTime = parsed.newestItemTime.load();
}

// Returns 0 on success. `parsed` and `items` are filled only then, so callers must check the
// result before they use `parsed`.
int CPodChannel::LoadFeed(bool askForCredentials, const std::shared_ptr<CMsgTask>& update,
                          std::shared_ptr<CPodChannel>& parsed, std::vector<ItemPtr>& items)
{
    const QString url = GetFeedUrl();
    // Feeds are fetched over http and https only.
    if (!news::IsHttpAddress(url))
        return -101;
    PodcastFeedParser reader(core::XML_MODE_ENCODING);
    reader.setAskForCredentials(askForCredentials);
    // The lambda captures the shared pointer by value, which keeps the task alive for as long as
    // the reader may ask it.
    if (update)
        reader.setCancelCheck([update] { return update->IsCancelled(); });
    const int result = reader.Load(url);
    lastFetchDetail = result != 0 ? reader.fetchDetail() : 0;
    if (result != 0)
        return result;
    parsed = reader.channel;
    // The time of this fetch, which CopyFeedValues later carries over to the held channel.
    parsed->lastUpdateTime = QDateTime::currentSecsSinceEpoch();
    items.assign(reader.items.begin(), reader.items.end());
    return 0;
}

// Codes 1 and 2 depend on the base handler's answer; codes 3 and 4 read the feed whatever it
// returned. Code 3 is the full refresh that collects episodes, code 4 takes over the feed's values
// alone. For both, msg.result holds LoadFeed's result and the method returns false when it is not
// 0.
bool CPodChannel::OnAppendChild(CMsgAppendChild& msg)
{
    if (!CTreeNode::OnAppendChild(msg) && (msg.code == 1 || msg.code == 2))
        return false;
    if (msg.code != 3 && msg.code != 4)
        return true;
    // Cleared before the fetch, so a failed one does not leave the previous refresh's new items
    // behind.
    SetNewItems({});
    std::shared_ptr<CPodChannel> parsed;
    std::vector<ItemPtr> items;
    if (msg.code == 4) {
        // The probe: the feed's values only.
        UnloadItems();
        msg.result = LoadFeed(false, nullptr, parsed, items);
        if (msg.result.load() != 0)
            return false;
        CopyFeedValues(*parsed);
        return true;
    }
    // Credentials may be asked for only when singleUpdate is set, and the update task can cancel
    // the read. The probe above passes neither.
    msg.result = LoadFeed(msg.singleUpdate, msg.update, parsed, items);
    if (msg.result.load() != 0)
        return false;
    {
        // `stored` reads this channel live, so the filter has to run before CopyFeedValues
        // overwrites the held times with the parsed ones.
        StoredFilterChannel stored(*this);
        ParsedFilterChannel fresh(*parsed, items);
        news::CChannelFilter filter(stored, fresh);
        filter.Execute();
    }
    CopyFeedValues(*parsed);
    CollectNewItems(items);
    BindItems();
    return true;
}

// Applies sameEpisode to each held episode in turn. CollectNewItems applies the same rule through
// sets, so a change to the matching must be made in both.
bool CPodChannel::IsNewItem(const CItemNode& item) const
{
    const auto* parsed = dynamic_cast<const CPodItem*>(&item);
    if (!parsed)
        return false;
    for (const ItemPtr& i : GetItems()) {
        if (const auto* held = dynamic_cast<const CPodItem*>(i.get()); held && sameEpisode(*held, *parsed))
            return false;
    }
    return true;
}

void CPodChannel::CollectNewItems(std::vector<ItemPtr>& parsed)
{
    // Held episodes and the ones taken so far, each by the key it matches on: its enclosure,
    // else its guid, else its link (one set a key, so that no key text is made).
    QSet<QString> heldEnclosures, heldGuids, heldLinks;
    for (const ItemPtr& i : GetItems()) {
        const auto* h = dynamic_cast<const CPodItem*>(i.get());
        if (!h)
            continue;
        // Each held episode goes into just one set, under the key sameEpisode would choose for it.
        // Looking a parsed episode up in all three sets therefore gives the same answer as
        // comparing it with every held one.
        if (!h->enclosureLink.isEmpty())
            heldEnclosures.insert(h->enclosureLink);
        else if (!h->guid.isEmpty())
            heldGuids.insert(h->guid);
        else
            heldLinks.insert(h->link);
    }
    QSet<QString> takenEnclosures, takenGuids, takenLinks;
    takenEnclosures.reserve(static_cast<qsizetype>(parsed.size()));
    std::vector<ItemPtr> fresh;
    fresh.reserve(parsed.size());
    for (ItemPtr& i : parsed) {
        const auto* p = dynamic_cast<const CPodItem*>(i.get());
        if (!p || heldEnclosures.contains(p->enclosureLink) || heldGuids.contains(p->guid) || heldLinks.contains(p->link))
            continue;
        // One feed may list an episode twice: the first one counts.
        QSet<QString>& taken = !p->enclosureLink.isEmpty() ? takenEnclosures : !p->guid.isEmpty() ? takenGuids : takenLinks;
        // Among the parsed episodes, each one's own first non-empty value is the key, picked by
        // the same tests as the set. Two entries without an enclosure that share guid "7" meet in
        // takenGuids, and the second is left out.
        const QString& key = !p->enclosureLink.isEmpty() ? p->enclosureLink : !p->guid.isEmpty() ? p->guid : p->link;
        // A set that did not grow already had the key, which spares a separate lookup before the
        // insert.
        const qsizetype before = taken.size();
        taken.insert(key);
        if (taken.size() != before)
            fresh.push_back(std::move(i));
    }
    // The episodes taken were moved out and left null pointers behind, so the vector is emptied
    // before the caller can use it.
    parsed.clear();
    SetNewItems(std::move(fresh));
}

void CPodChannel::RefreshItemView(CMsgTask& msg)
{
    CTreeManager* m = msg.manager.get();
    // The most downloads one refresh may start by itself; 0 or less starts none.
    const int n = core::settings().podcast.DLMAX;
    std::vector<ItemPtr> fresh = GetNewItems();
    if (m && n > 0 && !fresh.empty()) {
        // Newest first, on a local copy of the list. The sort is stable, so episodes with equal
        // times keep their feed order.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const ItemPtr& a, const ItemPtr& b) { return a->lastUpdateTime > b->lastUpdateTime; });
        int handed = 0;
        for (const ItemPtr& i : fresh) {
            auto* p = static_cast<CPodItem*>(i.get());
            if (p->GetDownloadState() == POD_STATE_NO_ENCLOSURE || !isDownloadableLink(p->enclosureLink))
                continue;
            m->DownloadItem(i);
            // Skipped episodes do not use up the limit: with a limit of 2 and no enclosure on the
            // newest, the second and third are handed over.
            if (++handed >= n)
                break;
        }
    }
    ChannelNode::RefreshItemView(msg);
}

void CPodChannel::QueueItemMerge(CMsgModify& msg)
{
    CTreeManager* m = msg.manager.get();
    if (!m)
        return;
    const NodePtr me = shared_from_this();
    // A busy or playing channel queues no merge on this call.
    if (m->IsNodeIdle(me) && !m->IsNodePlaying(me))
        ChannelNode::QueueItemMerge(msg);
}

namespace {
// The choice a removing message carries, else the process-wide option.
bool removesFiles(const CMsgTask& msg)
{
    // Any value other than FILES_KEEP and FILES_AS_OPTION means that the files go.
    return msg.deleteFiles == FILES_AS_OPTION ? PurgeDeletesFiles().load() : msg.deleteFiles != FILES_KEEP;
}
} // namespace

void CPodChannel::ReleaseItems(const std::vector<ItemPtr>& items, CTreeManager* manager, bool removeFiles)
{
    if (items.empty())
        return;
    std::vector<int> ids;
    for (const ItemPtr& i : items)
        ids.push_back(i->itemId.load());
    // Told before the first download is dropped, while the episodes still have their records and
    // files.
    if (manager)
        manager->NotifyPlaylistSourceChanged(ids);
    // Removed episodes go to the trash (2) or keep their file (0). StartItemDownload deletes
    // outright (1), as it is about to fetch the file again.
    const int mode = removeFiles ? 2 : 0;
    for (const ItemPtr& i : items) {
        auto* p = static_cast<CPodItem*>(i.get());
        // States below STOPPED have no known download to drop. The cast above relies on this
        // channel holding only CPodItem objects.
        if (p->GetDownloadState() >= POD_STATE_STOPPED)
            p->DropDownload(mode);
    }
}

bool CPodChannel::RemoveItem(CMsgModify& msg)
{
    if (msg.item) {
        SetLocked(true);
        ReleaseItems({msg.item}, msg.manager.get(), removesFiles(msg));
        SetLocked(false);
    }
    return ChannelNode::RemoveItem(msg);
}

bool CPodChannel::ClearItems()
{
    return ChannelNode::ClearItems();
}

bool CPodChannel::OnModify(CMsgModify& msg)
{
    if (msg.code == 8 && msg.manager) {
        // A clear: the playlists and the download manager first.
        SetLocked(true);
        ReleaseItems(GetItems(), msg.manager.get(), removesFiles(msg));
        SetLocked(false);
    }
    if (!ChannelNode::OnModify(msg))
        return false;
    // Reached only if the base handler accepted the message. Code 5 starts the download of
    // msg.item, code 6 records its end.
    if (msg.code == 5)
        StartItemDownload(msg);
    else if (msg.code == 6)
        ReadItemMediaInfo(msg);
    return true;
}

bool CPodChannel::OnDelete(CMsgDelete& msg)
{
    // Read once, so the episode files and the folder get the same treatment even if the
    // process-wide option changes meanwhile.
    const bool removeFiles = removesFiles(msg);
    ReleaseItems(GetItems(), msg.manager.get(), removeFiles);
    const bool ok = ChannelNode::OnDelete(msg);
    const QString folder = GetDownloadFolder();
    // Comes after the episodes' own files are dropped. A channel without a folder name has an
    // empty path, which must not reach the removal.
    if (!folder.isEmpty() && removeFiles)
        RemoveChannelFolder(folder, true);
    return ok;
}

bool CPodChannel::OnUpdateUI(CMsgUpdateUI& msg)
{
    ChannelNode::OnUpdateUI(msg);
    CTreeManager* m = msg.manager.get();
    if (!m)
        return true;
    switch (msg.code) {
    case 15: {
        if (!msg.item || !EnsureItemsLoaded(msg.manager, core::TASK_PRIORITY_HIGH))
            return false;
        auto* p = dynamic_cast<CPodItem*>(msg.item.get());
        // exchange reads and clears the wish in one step, so a single request starts a single
        // download even if two messages arrive together.
        if (p && p->downloadWanted.exchange(false))
            m->DownloadItem(msg.item);
        else
            m->SaveTreeItemAsync(msg.item);
        break;
    }
    case 16:
    case 17: {
        if (!EnsureItemsLoaded(msg.manager, core::TASK_PRIORITY_HIGH))
            return false;
        // 0 means no hit in this channel. Code 16 looks for a queued or running download and
        // answers -1, code 17 looks for a playing episode and answers 1; the first hit also
        // cancels the message and ends the scan.
        msg.result = 0;
        for (const ItemPtr& i : GetItems()) {
            const int s = static_cast<CPodItem*>(i.get())->GetDownloadState();
            if (msg.code == 16 && s >= POD_STATE_QUEUED && s <= 11) {
                msg.result = -1;
                msg.Cancel();
                break;
            }
            if (msg.code == 17 && s == POD_STATE_PLAYING) {
                msg.result = 1;
                msg.Cancel();
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// ---- the download folder ----

QString CPodChannel::GetDownloadFolder() const
{
    const QString name = GetFolderName();
    // No name gives an empty path, not the root folder that all channels share.
    return name.isEmpty() ? QString() : ChannelFolderPath(name);
}

// More than a query: it writes the cleaned name back. A symbolic link is refused even if it leads
// to a directory, since isDir follows links and files could end up outside the root.
bool CPodChannel::HasDownloadFolder()
{
    const QString name = GetFolderName();
    if (name.isEmpty())
        return false;
    // A name read from the store is cleaned before it is used.
    SetFolderName(cleanFolderName(name));
    const QString folder = GetDownloadFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();
}

// Tries up to three names. For the title "News" and id 7 these are "News", then the cleaned form
// of "News(7)", then "Channel_7".
QString CPodChannel::MakeDownloadFolderName(const QString& name) const
{
    const QString root = PodcastFilesRoot();
    auto taken = [&root](const QString& n) { return QFileInfo::exists(root + QLatin1Char('/') + n); };
    QString n = cleanFolderName(name);
    if (!taken(n))
        return n;
    n = cleanFolderName(name + QStringLiteral("(%1)").arg(GetId()));
    if (!taken(n))
        return n;
    return QStringLiteral("Channel_%1").arg(GetId());
}

bool CPodChannel::AssignDownloadFolder(const QString& title)
{
    try {
        // Set first because GetDownloadFolder builds the path from it. If the directory cannot be
        // made the name stays, but HasDownloadFolder looks for a real directory, so the next
        // EnsureDownloadFolder tries again.
        SetFolderName(MakeDownloadFolderName(title));
        const QString folder = GetDownloadFolder();
        if (folder.isEmpty())
            return false;
        if (!platform::makePrivatePath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return true;
    } catch (...) {
        return false;
    }
}

bool CPodChannel::EnsureDownloadFolder(const std::shared_ptr<CTreeManager>& manager)
{
    if (HasDownloadFolder())
        return true;
    if (!AssignDownloadFolder(GetTitle()))
        return false;
    // A newly assigned name is saved at once so that the stored channel points to the folder just
    // made. Without a manager the folder alone counts as success.
    return !manager || manager->SaveTreeNode(shared_from_this());
}

// ---- one download ----

void CPodChannel::StartItemDownload(CMsgModify& msg)
{
    auto item = std::dynamic_pointer_cast<CPodItem>(msg.item);
    if (!item || !item->GetChannel() || !msg.manager)
        return;
    EnsureDownloadFolder(msg.manager);
    int s = item->GetDownloadState();
    // Covers downloaded, played and playing. The old file is deleted and the id cleared, so the
    // state read again is NEW and the code below adds a fresh download instead of resuming.
    if (s >= POD_STATE_DOWNLOADED) {
        item->DropDownload(1);
        item->ResetDownloadInfo(true);
        s = item->GetDownloadState();
    }
    const QString link = NewPreDownloadAction(item->enclosureLink)->Run(item->enclosureLink).trimmed();
    // The check is on the link the pre-download action returned, since that is the one handed to
    // the manager.
    if (!isDownloadableLink(link))
        return;
    if (!item->HasDownloadRecord())
        item->SetDownloadRecord(DownloadFile());
    const auto dm = GetDownloadManager();
    if (!dm)
        return;
    DownloadFile record = item->GetDownloadRecord();
    // A stopped or failed download goes on under its existing record and id; the other states get
    // a newly set up record.
    if (s == POD_STATE_STOPPED || s == POD_STATE_FAILED) {
        dm->SendAction(WM_DM_RESUME_FILE, record);
        item->SetDownloadRecord(record);
    } else {
        QString name;
        // `name` may stay empty; item 42 then falls back to "episode_42".
        item->GetEnclosureFileName(name);
        record.ownerChannelId = GetId();
        record.ownerItemId = item->itemId.load();
        // Two enclosures of one name ("a/ep.mp3", "b/ep.mp3") must not share a file.
        SetupDownloadFile(record, link, GetFolderName(),
                          core::MakeSafeBaseName(name, QStringLiteral("episode_%1").arg(item->itemId.load())));
        // A negative length would wrap to a huge unsigned value, so it becomes 0, which
        // QueryDownloadState treats as unknown.
        record.file_length = static_cast<quint64>(std::max<qint64>(0, item->enclosureLength.load()));
        std::lock_guard handOver(item->HandOverLock());
        dm->SendAction(WM_DM_ADD_FILE, record);
        item->SetDownloadRecord(record);
        // Without a positive id the item keeps the one it had. With a new one, stateFinal is
        // cleared so that an earlier final state does not hide this download's progress.
        if (record.file_id > 0) {
            item->downloadFileId = record.file_id;
            item->stateFinal = false;
        }
    }
    msg.manager->SaveTreeItem(item);
}

void CPodChannel::ReadItemMediaInfo(CMsgModify& msg)
{
    auto item = std::dynamic_pointer_cast<CPodItem>(msg.item);
    CTreeManager* m = msg.manager.get();
    if (!item || !m)
        return;
    // A download that ended while it was being handed over is read once the item has its id.
    { std::lock_guard handedOver(item->HandOverLock()); }
    // Messages about a download that did not finish, or one already played, end here.
    if (item->GetDownloadState() != POD_STATE_DOWNLOADED)
        return;
    // From here on GetDownloadState can tell that the episode is downloaded without asking the
    // manager.
    item->downloadTime = QDateTime::currentSecsSinceEpoch();
    if (!item->HasDownloadRecord())
        item->SetDownloadRecord(DownloadFile());
    // The bytes received replace the length the feed announced, which need not be right.
    item->enclosureLength = static_cast<qint64>(item->GetDownloadRecord().file_downlength);
    m->ReadMediaInfo(item);
    m->SaveTreeItem(item);
    if (core::settings().rss.UPTNOTIFY == 1)
        m->PostPopupMessage(LoadText(5074), item->title);
}

} // namespace podcast
