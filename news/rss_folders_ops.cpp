// The folder operations that change the tree together with RSS.db, and the folder-wide news
// operations. RSS.db changes first; the tree follows only once the change has committed.
#include "news/rss_folders.h"

#include "core/db_files.h"
#include "core/sqlite_execute.h"
#include "news/rss_db.h"
#include "news/store_support.h"
#include "platform/memory.h"
#include "platform/sysinfo.h"

#include <sqlite3.h>

#include <algorithm>

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace news {

using namespace news::store;

namespace {

// RSS.db, with RSSFile.db attached when it exists (the channels' pages go with their rows).
bool openForRemoval(SQLiteConnection& db)
{
    if (!OpenQuiet(db, core::RssDbPath()))
        return false;
    return !core::FileExists(core::RssFileDbPath()) || AttachPagesQuiet(db);
}

// Lists from this size on are worth the memory hint.
constexpr qsizetype kLargeList = 20'000;

// The page cache of a whole-tree load (KiB): it reads every row once, so beyond the b-trees'
// upper pages a larger cache only fills with leaves it will not read again.
constexpr int kLoadCacheKiB = 256;

// A damaged count must not ask for an absurd block up front.
constexpr qint64 kMaxReservedItems = 4'000'000;

// The stored item counts of a subtree's channels.
qint64 storedItems(const RSSFolders& folder)
{
    qint64 n = 0;
    for (const auto& [key, child] : folder.folderMap())
        n += storedItems(*child);
    for (const auto& [key, channel] : folder.channelMap())
        n += std::max(0, channel->totalCount.load());
    return n;
}

// The connection's page cache setting (PRAGMA cache_size), 0 when it cannot be read.
int cacheSetting(SQLiteConnection& db)
{
    sqlite3_stmt* st = nullptr;
    int value = 0;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA main.cache_size;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

void setCache(SQLiteConnection& db, int setting)
{
    const QByteArray sql = "PRAGMA main.cache_size=" + QByteArray::number(setting) + ";";
    sqlite3_exec(db.handle(), sql.constData(), nullptr, nullptr, nullptr);
}

// The whole-tree load's small cache; answers the setting to go back to (0: none was changed).
int shrinkCache(SQLiteConnection& db)
{
    const int before = cacheSetting(db);
    if (before >= -kLoadCacheKiB) // already as small, or counted in pages
        return 0;
    setCache(db, -kLoadCacheKiB);
    return before;
}

// A subtree's channels in the order a load lists them: child folders first, then its own.
void channelsInLoadOrder(const RSSFolders& folder, std::vector<RSSChannels*>& out)
{
    for (const auto& [key, child] : folder.folderMap())
        channelsInLoadOrder(*child, out);
    for (const auto& [key, channel] : folder.channelMap())
        out.push_back(channel.get());
}

// Items from which a part of a split load pays for its connection and thread, in time and in
// the memory each extra connection takes (about 0.2 MB).
constexpr qint64 kItemsPerPart = 16'000;
constexpr unsigned kMaxParts = 4;
// The page cache of a part's own connection (KiB).
constexpr int kPartCacheKiB = 64;

// True when the connection's read transaction holds its lock on a rollback-journal file: no
// commit can then come before it ends, so another connection that gets its own read lock sees
// the same rows (a write-ahead log would give it a later snapshot).
bool holdsRollbackRead(SQLiteConnection& db)
{
    sqlite3_stmt* st = nullptr;
    bool rollback = false;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA main.journal_mode;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        rollback = mode && qstricmp(mode, "wal") != 0;
    }
    sqlite3_finalize(st);
    return rollback && sqlite3_exec(db.handle(), "PRAGMA main.schema_version;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One contiguous run of channels and the records they fill.
struct LoadPart {
    std::size_t first = 0, end = 0;  // channel indexes
    qsizetype offset = 0, items = 0; // records
    bool ok = false;
};

// Reads a part's channels into their records on a connection that holds its read lock; false
// when a channel's rows are not as many as its stored count says, or a query fails.
bool readPart(sqlite3* db, const std::vector<RSSChannels*>& channels, const std::vector<qsizetype>& counts,
              const LoadPart& part, RSSNews* records)
{
    const QByteArray sql = RSSDB::ChannelListSql().toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    NewsTextPools pools(part.items);
    const core::SQLiteRow row(st);
    RSSNews* next = records + part.offset;
    bool ok = true;
    for (std::size_t i = part.first; ok && i < part.end; ++i) {
        RSSChannels* channel = channels[i];
        const ItemText source(channel->title); // one block that all the channel's records share
        RSSNews* const end = next + counts[i];
        // Bound as text, as every other load binds it.
        const QByteArray id = QByteArray::number(channel->id);
        sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW && next < end)
            RSSDB::ReadListRow(row, *next++, channel, source, &pools);
        ok = rc == SQLITE_DONE && next == end;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

// A part on a connection of its own, read-only, which takes its read lock without waiting: a
// writer queued for the main connection's lock keeps new readers out, and waiting for it would
// wait for this load itself.
bool readPartOnOwnConnection(const QByteArray& path, const std::vector<RSSChannels*>& channels,
                             const std::vector<qsizetype>& counts, const LoadPart& part, RSSNews* records)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    if (ok) {
        // Each connection's cache and statement memory adds to the load's peak: a part's reads
        // need little more than the b-trees' upper pages.
        sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
        const QByteArray setup = "PRAGMA main.cache_size=-" + QByteArray::number(kPartCacheKiB) +
                                 "; BEGIN DEFERRED; PRAGMA main.schema_version;";
        ok = sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             readPart(db, channels, counts, part, records);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return ok;
}

// The whole-tree load split over threads, each part of the channels on its own connection
// and into its own place in the list, which comes out as the one-connection load makes it.
// The stored counts place the parts; false, with the list emptied, when the split cannot be
// made or a count was wrong (the caller then loads on its one connection). `db` holds the
// read transaction that keeps the rows as they are.
bool loadSplit(SQLiteConnection& db, const RSSFolders& folder, RSSNewsList& list, qsizetype expected)
{
    const unsigned cores = unsigned(platform::usableProcessorCount());
    const unsigned parts = unsigned(std::min<qint64>({kMaxParts, cores, expected / kItemsPerPart}));
    // The file the connection has open (none for one in memory, which no other could share).
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (parts < 2 || !file || !*file || !holdsRollbackRead(db))
        return false;
    const QByteArray path(file);
    std::vector<RSSChannels*> channels;
    channelsInLoadOrder(folder, channels);
    // Read once: a count that changes meanwhile must not move a part's place.
    std::vector<qsizetype> counts;
    counts.reserve(channels.size());
    qint64 total = 0;
    for (RSSChannels* channel : channels)
        total += counts.emplace_back(std::max(0, channel->totalCount.load()));
    if (total != expected)
        return false;
    // Contiguous runs of about equal items.
    std::vector<LoadPart> split;
    {
        LoadPart part;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            part.items += counts[i];
            part.end = i + 1;
            if (split.size() + 1 < parts && part.offset + part.items >= total * qint64(split.size() + 1) / parts) {
                split.push_back(part);
                part = LoadPart{part.end, part.end, part.offset + part.items, 0};
            }
        }
        split.push_back(part);
    }
    for (qsizetype i = 0; i < expected; ++i)
        list.emplaceBack(RSSNews::FromRow{});
    RSSNews* records = list.data();
    std::vector<std::thread> threads;
    threads.reserve(split.size() - 1);
    try {
        for (std::size_t p = 1; p < split.size(); ++p) {
            LoadPart& part = split[p];
            threads.emplace_back([&path, &channels, &counts, &part, records] {
                part.ok = readPartOnOwnConnection(path, channels, counts, part, records);
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the parts left out stay not done.
    }
    // The part read here needs no larger cache than the others.
    const int cache = cacheSetting(db);
    if (cache < -kPartCacheKiB)
        setCache(db, -kPartCacheKiB);
    split[0].ok = readPart(db.handle(), channels, counts, split[0], records);
    if (cache < -kPartCacheKiB)
        setCache(db, cache);
    for (std::thread& t : threads)
        t.join();
    const bool ok = std::all_of(split.begin(), split.end(), [](const LoadPart& part) { return part.ok; });
    if (!ok)
        list.clear();
    return ok;
}

void recountFromRoot(RSSFolders* folder)
{
    if (RSSFolders* root = folder->GetRoot())
        root->RecountNews();
}

// The hold of a removal or move on every channel of a subtree: all of them or none, so a
// refresh that holds one of them makes the change fail instead of freeing its channel. The
// holds go when this does, unless the channels themselves went (Dismiss).
class SubtreeClaim {
public:
    explicit SubtreeClaim(const RSSFolders& folder) { m_ok = claim(folder); }
    explicit SubtreeClaim(RSSChannels& channel) { m_ok = claimOne(channel); }
    ~SubtreeClaim()
    {
        for (RSSChannels* channel : m_held)
            channel->updating.ReleaseChange();
    }
    SubtreeClaim(const SubtreeClaim&) = delete;
    SubtreeClaim& operator=(const SubtreeClaim&) = delete;

    bool ok() const { return m_ok; }
    // The channels were freed with their node: nothing left to release.
    void Dismiss() { m_held.clear(); }

private:
    bool claimOne(RSSChannels& channel)
    {
        if (!channel.updating.TryClaimChange())
            return false;
        m_held.push_back(&channel);
        return true;
    }
    bool claim(const RSSFolders& folder)
    {
        for (const auto& [key, channel] : folder.channelMap()) {
            if (!claimOne(*channel))
                return false;
        }
        for (const auto& [key, child] : folder.folderMap()) {
            if (!claim(*child))
                return false;
        }
        return true;
    }

    std::vector<RSSChannels*> m_held;
    bool m_ok = false;
};

} // namespace

int RSSFolders::AddNewFolder(const QString& folderTitle)
{
    auto folder = std::make_unique<RSSFolders>(false);
    folder->SetTitle(folderTitle);
    folder->parent = this;
    if (!RSSDB::AddFolder(folder.get(), id))
        return -1;
    const int newId = folder->id;
    return AddFolder(std::move(folder)) < 0 ? -1 : newId;
}

int RSSFolders::AddNewChannel(const QString& channelTitle, const QString& feedUrl, const QString& siteUrl)
{
    if (channelTitle.isEmpty() || feedUrl.isEmpty())
        return -1;
    auto channel = std::make_unique<RSSChannels>(0);
    channel->SetTitle(channelTitle);
    channel->SetXmlUrl(feedUrl);
    channel->SetHtmlUrl(siteUrl);
    channel->parent = this;
    channel->storeKind = nodeKind == RSS_NODE_FOLDER ? RSS_STORE_NEWS : RSS_STORE_WATCH;
    if (!RSSDB::AddChannel(channel.get(), id))
        return -1;
    const int newId = channel->id;
    return AddChannel(std::move(channel)) < 0 ? -1 : newId;
}

int RSSFolders::moveFolderTo(int folderId, RSSFolders* target)
{
    RSSFolders* folder = LookupFolder(folderId);
    if (!folder || !target || target == this)
        return -1;
    for (const RSSFolders* f = target; f && !f->isRoot; f = f->parent) {
        if (f == folder)
            return -1; // into itself or its own subtree
    }
    // The row and the tree move together or not at all.
    if (target->folderMap().count(folder->id))
        return -1;
    // Not while a channel below it is being refreshed.
    SubtreeClaim claim(*folder);
    if (!claim.ok())
        return -1;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        SQLiteResultSet rs;
        Run(db, QStringLiteral("UPDATE RSSFolder SET folder_parentid=%1 WHERE folder_id=%2").arg(QString::number(target->id),
            QString::number(folder->id)),
            rs);
    } catch (const Failure&) {
        return -1;
    }
    db.Close();
    std::unique_ptr<RSSFolders> node = TakeFolder(folder);
    if (!node)
        return 0;
    if (target->AddFolder(std::move(node)) < 0) {
        AddFolder(std::move(node));
        return -1;
    }
    recountFromRoot(target);
    return folderId;
}

int RSSFolders::moveChannelTo(int channelId, RSSFolders* target)
{
    RSSChannels* channel = LookupChannel(channelId);
    if (!channel || !target || target == this)
        return -1;
    // The row and the tree move together or not at all.
    if (target->channelMap().count(channel->id))
        return -1;
    // Not while it is being refreshed.
    SubtreeClaim claim(*channel);
    if (!claim.ok())
        return -1;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        SQLiteResultSet rs;
        Run(db,
            QStringLiteral("UPDATE RSSChannel SET channel_parentid=%1 WHERE channel_id=%2").arg(QString::number(target->id),
                QString::number(channel->id)),
            rs);
    } catch (const Failure&) {
        return -1;
    }
    db.Close();
    std::unique_ptr<RSSChannels> node = TakeChannel(channel);
    if (!node)
        return -1;
    if (target->AddChannel(std::move(node)) < 0) {
        AddChannel(std::move(node));
        return -1;
    }
    recountFromRoot(target);
    return channelId;
}

bool RSSFolders::RemoveFolder(int folderId)
{
    if (folderId <= 1)
        return false;
    // Not while a channel below it is being refreshed: the refresh holds its channel.
    RSSFolders* held = LookupFolder(folderId);
    std::optional<SubtreeClaim> claim;
    if (held) {
        claim.emplace(*held);
        if (!claim->ok())
            return false;
    }
    SQLiteConnection db;
    if (!openForRemoval(db))
        return false;
    try {
        Transaction t(db);
        if (!RSSDB::DeleteFolderRows(db, folderId) || !t.TryCommit())
            return false;
    } catch (const Failure&) {
        return false;
    }
    db.Close();
    if (RSSFolders* folder = LookupFolder(folderId)) {
        if (claim)
            claim->Dismiss();
        TakeFolder(folder).reset();
        if (RSSFolders* root = GetRoot()) {
            root->RecountTotalNews();
            root->RecountReadNews();
        }
    }
    return true;
}

bool RSSFolders::RemoveChannel(int channelId)
{
    RSSChannels* channel = LookupChannel(channelId);
    if (!channel)
        return false;
    // Not while it is being refreshed: the refresh holds it across its store.
    SubtreeClaim claim(*channel);
    if (!claim.ok())
        return false;
    SQLiteConnection db;
    if (!openForRemoval(db))
        return false;
    try {
        Transaction t(db);
        if (!RSSDB::DeleteChannelRows(db, channel->id) || !t.TryCommit())
            return false;
    } catch (const Failure&) {
        return false;
    }
    db.Close();
    claim.Dismiss();
    TakeChannel(channel).reset();
    recountFromRoot(this);
    return true;
}

bool RSSFolders::LoadNews(RSSNewsList& list)
{
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "rss.db file is not exist!", "connect rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    list.clear();
    // One allocation for the whole list: the stored counts say how many items come (a wrong
    // count costs only a regrowth).
    const qsizetype expected = static_cast<qsizetype>(std::min(storedItems(*this), kMaxReservedItems));
    list.reserve(expected);
    const bool large = expected >= kLargeList;
    if (large)
        platform::adviseHugePages(list.constData(), std::size_t(list.capacity()) * sizeof(RSSNews));
    // Not inside a caller's transaction: a smaller cache could spill its changes mid-way.
    const int cache = large && sqlite3_get_autocommit(db.handle()) ? shrinkCache(db) : 0;
    // One read transaction for the whole load: the statements share one lock and one view of
    // the file, instead of locking, checking for a hot journal and unlocking a thousand times.
    const bool ownRead = sqlite3_get_autocommit(db.handle()) &&
                         sqlite3_exec(db.handle(), "BEGIN DEFERRED;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Split only outside a caller's transaction: other connections would not see its changes.
    bool loaded = large && ownRead && loadSplit(db, *this, list, expected);
    if (!loaded) {
        std::optional<NewsTextPools> pools;
        if (large)
            pools.emplace(expected);
        loaded = LoadNewsRecursive(db, list, pools ? &*pools : nullptr); // "Load news failed"
    }
    if (ownRead && sqlite3_exec(db.handle(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    if (cache != 0)
        setCache(db, cache);
    return loaded;
}

bool RSSFolders::LoadNewsRecursive(SQLiteConnection& db, RSSNewsList& list, NewsTextPools* pools)
{
    for (const auto& [key, folder] : m_folders) {
        if (!folder->LoadNewsRecursive(db, list, pools))
            return false; // "load child folder failed!"
    }
    for (const auto& [key, channel] : m_channels) {
        if (!RSSDB::LoadNews(db, channel.get(), list, 0, pools))
            return false; // "load child channel failed!"
    }
    return true;
}

int RSSFolders::RemoveAllNews()
{
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "rss.db file is not exist!", "connect rss.db failed!");
        AttachPagesOrFail(db, "rssfile.db file is not exist!", "connect rssfile.db failed!");
    } catch (const Failure&) {
        return -1;
    }
    TreeChanges after;
    int result = -1;
    try {
        Transaction t(db);
        result = RSSDB::RemoveFolderNews(db, this, 0, db, after);
        if (result >= 0 && !t.TryCommit())
            result = -1;
    } catch (const Failure&) {
        result = -1;
    }
    if (result >= 0)
        after.apply();
    return result;
}

bool RSSFolders::FilterNews(const QString& text, RSSNewsList& list)
{
    if (text.isEmpty())
        return false; // "The filter string is null"
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "connect rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    return RSSDB::FilterChildNodes(db, this, text, list); // "filter news failed"
}

namespace {

// The purge of one subtree; the counts are redone once, by the caller. Each channel is held
// for its purge (the refresh's claim), so one being refreshed is skipped and none starts
// refreshing under it. False at the first failed request; `tally` has what went before it.
bool cleanSubtree(RSSFolders& folder, int keep, int days, CleanTally& tally)
{
    for (const auto& [key, child] : folder.folderMap()) {
        if (!cleanSubtree(*child, keep, days, tally))
            return false;
    }
    for (const auto& [key, channel] : folder.channelMap()) {
        SubtreeClaim hold(*channel);
        if (!hold.ok())
            continue; // being refreshed (or changed): left alone
        if (days != 0) {
            const int removed = channel->RequestCleanByAge(days);
            if (removed < 0)
                return false;
            tally.removed += removed;
        }
        if (keep != 0) {
            const int removed = channel->RequestCleanByCount(keep);
            if (removed < 0)
                return false;
            tally.removed += removed;
        }
    }
    return true;
}

} // namespace

int RSSFolders::CleanNews(int keep, int days, CleanTally* tally)
{
    CleanTally own;
    CleanTally& t = tally ? *tally : own;
    t = CleanTally{};
    if (keep == 0 && days == 0)
        return 0;
    t.failed = !cleanSubtree(*this, keep, days, t);
    // Once for the whole walk, not at every level of it; also after a failure part-way, since
    // the channels purged before it have changed.
    recountFromRoot(this);
    return t.failed ? -1 : t.removed;
}

} // namespace news
