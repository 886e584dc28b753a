/*
 * Keeps one folder level of the news tree in two ordered maps that own the child folders and the
 * channels, with plain parent pointers leading back up. Nodes may be filed under a key that
 * differs from their id, so searches test the node as well as the key, and RekeyChildren brings
 * the two together later. Counts, searches and deletions recurse through child folders, while
 * lookups, stepping and detaching stay on one level. The program-wide root is a bare atomic
 * pointer beside the tree, which the folder's destructor withdraws.
 */
#include "news/rss_folders.h"

#include "news/store_paths.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <vector>

namespace news {

namespace {

// Does not own the folder. The pointer is atomic, but the tree behind it is not guarded by it.
std::atomic<RSSFolders*> g_newsRoot{nullptr};

// The entry of a map that holds this node: under its id, under its temporary key, or
// anywhere (a node renumbered after it was filed).
template <class Map, class Node>
typename Map::const_iterator findEntry(const Map& map, const Node* node, int primaryKey, int secondaryKey)
{
    if (!node)
        return map.end();
    // The pointer comparison decides, not the key: with a node now numbered 40 but filed under 5,
    // key 40 misses or holds another node, and key 5 or the full scan finds it.
    for (int key : {primaryKey, secondaryKey}) {
        auto it = map.find(key);
        if (it != map.end() && it->second.get() == node)
            return it;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.get() == node)
            return it;
    }
    return map.end();
}

// A child by its id, or a child not written yet (id 0) by the key it is filed under; a key
// that another child's id only happens to equal does not count.
template <class Map>
auto lookupById(const Map& map, int id) -> decltype(map.begin()->second.get())
{
    auto it = map.find(id);
    if (it != map.end() && it->second->id == id)
        return it->second.get();
    // With key 3 holding a child of id 0 and key 7 holding a child of id 3, a request for 3 passes
    // over the first and answers the second.
    for (const auto& [key, node] : map) {
        if (node->id == id)
            return node.get();
    }
    return it != map.end() && it->second->id == 0 ? it->second.get() : nullptr;
}

} // namespace

RSSFolders* NewsTreeRoot()
{
    return g_newsRoot.load();
}

void SetNewsTreeRoot(RSSFolders* root)
{
    g_newsRoot.store(root);
}

RSSChannels* FindRssChannelByXmlUrl(const QString& url)
{
    // Read once, so the pointer tested is the pointer used even if the root is replaced in
    // between.
    RSSFolders* root = NewsTreeRoot();
    return root ? root->FindChannelByXmlUrl(url) : nullptr;
}

RSSFolders::RSSFolders(bool root) : RSSCommon(RSS_NODE_FOLDER), isRoot(root)
{
    title = QStringLiteral("新資料夾");
}

RSSFolders::~RSSFolders()
{
    RSSFolders* self = this;
    // Withdraws the root only when it is this folder; destroying any other folder leaves it set.
    // The copy is needed because a failed exchange writes the current root into its first
    // argument.
    g_newsRoot.compare_exchange_strong(self, nullptr);
    DeleteChildren(false);
}

int RSSFolders::AddFolder(std::unique_ptr<RSSFolders>&& child)
{
    // Tested before anything is moved, so on -1 the caller's pointer still owns the child and a
    // failed move can file it back where it was.
    if (!child || m_folders.count(child->id))
        return -1;
    // Copied first, because the pointer is empty once it has been moved into the map.
    const int key = child->id;
    child->parent = this;
    m_folders.emplace(key, std::move(child));
    return key;
}

int RSSFolders::AddChannel(std::unique_ptr<RSSChannels>&& channel)
{
    if (!channel || m_channels.count(channel->id))
        return -1;
    const int key = channel->id;
    channel->parent = this;
    channel->storeKind = RSS_STORE_NEWS;
    m_channels.emplace(key, std::move(channel));
    return key;
}

int RSSFolders::CreateChannel()
{
    // Ids and temporary keys share one map, so taken numbers are skipped: with the counter at 0
    // and keys 1 and 2 in use, the new channel gets 3.
    int key = ++channelKeyCounter;
    while (m_channels.count(key))
        key = ++channelKeyCounter;
    auto channel = std::make_unique<RSSChannels>(key);
    channel->parent = this;
    channel->storeKind = RSS_STORE_NEWS;
    m_channels.emplace(key, std::move(channel));
    return key;
}

RSSChannels* RSSFolders::LookupChannel(int channelId) const
{
    return lookupById(m_channels, channelId);
}

RSSFolders* RSSFolders::LookupFolder(int folderId) const
{
    return lookupById(m_folders, folderId);
}

RSSFolders* RSSFolders::GetFirstFolder() const
{
    return m_folders.empty() ? nullptr : m_folders.begin()->second.get();
}

RSSFolders* RSSFolders::GetNextFolder(const RSSFolders* child) const
{
    auto it = findEntry(m_folders, child, child ? child->id : 0, child ? child->id : 0);
    // The order of the tests matters: the iterator advances only after it is known not to be the
    // end.
    if (it == m_folders.end() || ++it == m_folders.end())
        return nullptr;
    return it->second.get();
}

RSSChannels* RSSFolders::GetFirstChannel() const
{
    return m_channels.empty() ? nullptr : m_channels.begin()->second.get();
}

RSSChannels* RSSFolders::GetNextChannel(const RSSChannels* channel) const
{
    auto it = findEntry(m_channels, channel, channel ? channel->id : 0, channel ? channel->temporaryKey : 0);
    if (it == m_channels.end() || ++it == m_channels.end())
        return nullptr;
    return it->second.get();
}

std::unique_ptr<RSSFolders> RSSFolders::TakeFolder(const RSSFolders* child)
{
    auto it = findEntry(m_folders, child, child ? child->id : 0, child ? child->id : 0);
    if (it == m_folders.end())
        return nullptr;
    // Extracting unlinks the entry without destroying the node, so raw pointers to it stay valid
    // while the returned owner lives.
    auto node = std::move(m_folders.extract(it).mapped());
    node->parent = nullptr;
    return node;
}

std::unique_ptr<RSSChannels> RSSFolders::TakeChannel(const RSSChannels* channel)
{
    auto it = findEntry(m_channels, channel, channel ? channel->id : 0, channel ? channel->temporaryKey : 0);
    if (it == m_channels.end())
        return nullptr;
    auto node = std::move(m_channels.extract(it).mapped());
    node->parent = nullptr;
    return node;
}

void RSSFolders::RekeyChildren()
{
    // Total: every child whose key is not its id comes out first, then all go back under their
    // ids, so a new id that equals another child's temporary key cannot block the move.
    auto rekey = [](auto& map) {
        using Map = std::decay_t<decltype(map)>;
        std::vector<typename Map::node_type> moved;
        for (auto it = map.begin(); it != map.end();) {
            // Key and id are copied and the iterator stepped on before the extraction, which
            // invalidates the iterator to the entry taken out.
            const int key = it->first;
            const int nodeId = it->second->id;
            ++it;
            if (nodeId != key)
                moved.push_back(map.extract(key));
        }
        // Starts from the highest key or id in play, so each increment gives an unused key. Keys
        // 1, 2 and 5 with ids 7, 0 and 5: the first two come out, spare becomes 7, the first child
        // goes to 7 and the one without an id to 8.
        int spare = 0;
        for (const auto& handle : moved)
            spare = std::max({spare, handle.key(), handle.mapped()->id});
        if (!map.empty())
            spare = std::max(spare, map.rbegin()->first);
        // Children with an id first; one without (not written yet) takes a key no id holds.
        std::stable_partition(moved.begin(), moved.end(), [](const auto& h) { return h.mapped()->id != 0; });
        for (auto& handle : moved) {
            const int nodeId = handle.mapped()->id;
            handle.key() = nodeId != 0 && !map.count(nodeId) ? nodeId : ++spare;
            map.insert(std::move(handle));
        }
    };
    rekey(m_folders);
    rekey(m_channels);
}

RSSFolders* RSSFolders::GetRoot()
{
    // Starts with this folder, so a root answers itself; a detached subtree without a root flag
    // gives null.
    for (RSSFolders* f = this; f; f = f->parent) {
        if (f->isRoot)
            return f;
    }
    return nullptr;
}

bool RSSFolders::IsDescendantOf(const RSSFolders* other) const
{
    if (!other)
        return false;
    // A root counts as ancestor of every folder, itself included, without checking that the two
    // are linked. Below it the walk starts at the parent, so an ordinary folder is not its own
    // descendant.
    if (other->isRoot)
        return true;
    if (isRoot)
        return false;
    for (const RSSFolders* f = parent; f && !f->isRoot; f = f->parent) {
        if (f == other)
            return true;
    }
    return false;
}

bool RSSFolders::IsAnyChannelUpdating() const
{
    for (const auto& [key, channel] : m_channels) {
        if (channel->updating.load())
            return true;
    }
    for (const auto& [key, folder] : m_folders) {
        if (folder->IsAnyChannelUpdating())
            return true;
    }
    return false;
}

int RSSFolders::GetChannelCount() const
{
    int count = static_cast<int>(m_channels.size());
    for (const auto& [key, folder] : m_folders)
        count += folder->GetChannelCount();
    return count;
}

void RSSFolders::RecountNews()
{
    // Summed in locals and stored at the end, so another thread reading a count never sees a
    // half-made sum. Channel counts are taken as they stand: a child folder with 2 of 5 read and a
    // channel with 1 of 3 give 3 of 8.
    int read = 0;
    int total = 0;
    for (const auto& [key, folder] : m_folders) {
        folder->RecountNews();
        read += folder->readCount;
        total += folder->totalCount;
    }
    for (const auto& [key, channel] : m_channels) {
        read += channel->readCount;
        total += channel->totalCount;
    }
    readCount = read;
    totalCount = total;
}

int RSSFolders::RecountTotalNews()
{
    // Refreshes the totals of the whole subtree but leaves the read counts untouched.
    int total = 0;
    for (const auto& [key, folder] : m_folders)
        total += folder->RecountTotalNews();
    for (const auto& [key, channel] : m_channels)
        total += channel->totalCount;
    totalCount = total;
    return total;
}

int RSSFolders::RecountReadNews()
{
    int read = 0;
    for (const auto& [key, folder] : m_folders)
        read += folder->RecountReadNews();
    for (const auto& [key, channel] : m_channels)
        read += channel->readCount;
    readCount = read;
    return read;
}

bool RSSFolders::DeleteChildFolder(int folderId)
{
    RSSFolders* child = LookupFolder(folderId);
    if (!child)
        return false;
    // The subtree is gone before the recount, so its items no longer count in the folders above.
    TakeFolder(child).reset();
    if (RSSFolders* root = GetRoot())
        root->RecountNews();
    return true;
}

void RSSFolders::DeleteChildren(bool withFiles)
{
    // Must come before the clear: the child's destructor deletes its children without files, so
    // their stored files would stay on disk.
    for (auto& [key, folder] : m_folders)
        folder->DeleteChildren(withFiles);
    m_folders.clear();
    if (withFiles) {
        const QString rss = RssFolder();
        for (auto& [key, channel] : m_channels) {
            channel->ClearNews(true);
            if (channel->newsFileName.isEmpty())
                continue;
            const QString file = JoinStorePath(rss, channel->newsFileFolder, channel->newsFileName, QStringLiteral("xml"));
            // A path outside the RSS folder is left on disk, while the channel itself still goes.
            if (IsInsideFolder(file, rss)) {
                QFile::remove(file);
                QFile::remove(file + QStringLiteral(".bak"));
            }
        }
    }
    m_channels.clear();
    // Temporary keys can start at 1 again because the map is now empty. The folder's own counts
    // keep their old values until a recount.
    channelKeyCounter = 0;
}

void RSSFolders::CollectFileNames(QHash<QString, RSSNews*>& itemNames, QHash<QString, RSSChannels*>& channelNames) const
{
    // Child folders go first and an insert replaces an equal key, so for a shared file name this
    // folder's own channel wins. The hashes hold bare pointers, valid only while the tree keeps
    // those nodes.
    for (const auto& [key, folder] : m_folders)
        folder->CollectFileNames(itemNames, channelNames);
    for (const auto& [key, channel] : m_channels) {
        if (!channel->newsFileName.isEmpty())
            channelNames.insert(channel->newsFileName, channel.get());
        channel->CollectFileNames(itemNames);
    }
}

RSSChannels* RSSFolders::FindChannel(int channelId) const
{
    // Unlike LookupChannel, this does not accept an unwritten channel by its key; only the id
    // counts. Own channels are searched before child folders.
    auto it = m_channels.find(channelId);
    if (it != m_channels.end() && it->second->id == channelId)
        return it->second.get();
    for (const auto& [key, channel] : m_channels) {
        if (channel->id == channelId)
            return channel.get();
    }
    for (const auto& [key, folder] : m_folders) {
        if (RSSChannels* found = folder->FindChannel(channelId))
            return found;
    }
    return nullptr;
}

RSSChannels* RSSFolders::FindChannelByXmlUrl(const QString& url) const
{
    // An empty text matches nothing, so channels without a feed URL are not found by it.
    if (url.isEmpty())
        return nullptr;
    for (const auto& [key, channel] : m_channels) {
        if (!channel->xmlUrl.isEmpty() && channel->xmlUrl == url)
            return channel.get();
    }
    for (const auto& [key, folder] : m_folders) {
        if (RSSChannels* found = folder->FindChannelByXmlUrl(url))
            return found;
    }
    return nullptr;
}

} // namespace news
