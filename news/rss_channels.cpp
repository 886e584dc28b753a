/*
 * Keeps a channel's items in a map that owns them, ordered by a key counted up from 1. Creation
 * files an item there and hands back its key, and lookups and stepping return plain pointers that
 * stay valid until the map is cleared. Clearing restarts the keys, so a key kept from before can
 * then name another item.
 */
#include "news/rss_channels.h"

#include "news/rss_folders.h"

#include <QDateTime>

namespace news {

RSSChannels::RSSChannels(int key)
    : RSSCommon(RSS_NODE_CHANNEL), temporaryKey(key), createTime(QDateTime::currentSecsSinceEpoch())
{
}

RSSChannels::~RSSChannels()
{
    // Stored files outlive the channel object.
    ClearNews(false);
}

int RSSChannels::CreateNews()
{
    int key = ++newsKeyCounter;
    while (m_news.count(key))
        key = ++newsKeyCounter;
    auto item = std::make_unique<RSSNews>(key);
    item->channel = this;
    item->storeKind = (storeKind == RSS_STORE_NEWS || storeKind == RSS_STORE_WATCH) ? storeKind : RSS_STORE_NONE;
    m_news.emplace(key, std::move(item));
    totalCount += 1;
    return key;
}

RSSNews* RSSChannels::LookupNews(int key) const
{
    auto it = m_news.find(key);
    return it == m_news.end() ? nullptr : it->second.get();
}

RSSNews* RSSChannels::GetNextNews(const RSSNews* item) const
{
    if (!item)
        return nullptr;
    auto it = m_news.end();
    // Key and id are only quick guesses at the map position. The pointer test confirms them, since
    // an id of 3 may equal another item's key 3; failing both, the whole map is scanned.
    for (int key : {item->key, item->id}) {
        auto found = m_news.find(key);
        if (found != m_news.end() && found->second.get() == item) {
            it = found;
            break;
        }
    }
    if (it == m_news.end())
        it = std::find_if(m_news.begin(), m_news.end(), [item](const auto& e) { return e.second.get() == item; });
    if (it == m_news.end() || ++it == m_news.end())
        return nullptr;
    return it->second.get();
}

bool RSSChannels::HasNews(const QString& newsTitle, const QString& newsLink) const
{
    for (const auto& [key, item] : m_news) {
        if (item->title.isEmpty() || item->link.isEmpty())
            continue;
        if (item->title.compare(newsTitle, Qt::CaseInsensitive) == 0 &&
            item->link.compare(newsLink, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool RSSChannels::IsInFolder(const RSSFolders* folder) const
{
    if (storeKind == RSS_STORE_WATCH || !folder)
        return false;
    if (folder->isRoot)
        return true;
    for (const RSSFolders* f = parent; f && !f->isRoot; f = f->parent) {
        if (f->id == folder->id)
            return true;
    }
    return false;
}

void RSSChannels::ClearNews(bool withFiles)
{
    if (withFiles) {
        // Must precede the clear, which destroys the records that delete their files.
        for (const auto& [key, item] : m_news)
            item->DeleteStoredFile();
    }
    m_news.clear();
    newsKeyCounter = 0;
    if (withFiles) {
        readCount = 0;
        totalCount = 0;
    }
}

void RSSChannels::CollectFileNames(QHash<QString, RSSNews*>& names) const
{
    for (const auto& [key, item] : m_news) {
        // For a file name that occurs twice, the item with the higher key replaces the earlier
        // one.
        if (!item->FileName().isEmpty())
            names.insert(item->FileName(), item.get());
    }
}

} // namespace news
