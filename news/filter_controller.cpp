/*
 * Decides which items of a freshly read feed are new and reduces the fetched channel to them.
 * Execute fixes the order: the subclass's Prepare fills the parsed and stored summaries,
 * CompareTimes collects the candidates in m_newItems, and FindNewItems carries that choice over to
 * the real channel. The news filter compares by date and by the stored channel's known items, the
 * podcast filter by date alone. m_newItems is never cleared, so an object serves for one run.
 */
#include "news/filter_controller.h"

#include "news/feed_channel.h"
#include "news/rss_channels.h"

#include <QSet>

namespace news {

CFilterController::~CFilterController() = default;

// A hook between comparing and filtering: a non-zero answer from an override skips FindNewItems
// and becomes the result of Execute.
int CFilterController::BeforeFind()
{
    return 0;
}

bool CFilterController::IsKnownItem(const QString&, const QString&)
{
    return false;
}

int CFilterController::Execute()
{
    Prepare();
    const int r = CompareTimes();
    if (r != 0)
        return r;
    const int h = BeforeFind();
    if (h == 0)
        FindNewItems();
    return h;
}

int CFilterController::CompareTimes()
{
    if (!m_parsed || !m_stored)
        return 1;
    // Equal publication times pass, so a feed that did not change its own date is still searched
    // for new items.
    if (m_parsed->pubDate < m_stored->pubDate)
        return 2;
    if (m_parsed->items.isEmpty())
        return 1;
    m_newItems.reserve(m_parsed->items.size());
    for (const FilterItemInfo& item : m_parsed->items) {
        // The date must be strictly later: with lastNewsTime 100, an item dated 100 is dropped and
        // one dated 101 goes on. An undated item skips this test, but not IsKnownItem.
        if ((item.undated || item.date > m_stored->lastNewsTime) && !IsKnownItem(item.title, item.link))
            m_newItems.append(item);
    }
    return 0;
}

CRSSFilterController::~CRSSFilterController() = default;

std::unique_ptr<FilterChannelInfo> CRSSFilterController::FeedSummary(const FeedChannel& fetched)
{
    auto parsed = std::make_unique<FilterChannelInfo>();
    parsed->title = fetched.title;
    parsed->siteUrl = fetched.link;
    parsed->pubDate = fetched.pubDate;
    parsed->items.reserve(fetched.ItemCount());
    // `undated` is not filled in and stays false, so the news filter judges every item by its
    // date.
    for (const FeedItem* item = fetched.FirstItem(); item; item = item->Next())
        parsed->items.append({item->title, item->link, item->guid, item->date, item->secondTime});
    return parsed;
}

void CRSSFilterController::Prepare()
{
    // The summary made ahead is moved out and used once. It must describe the fetched feed as it
    // is now, since FindNewItems compares its item count with the number of new items.
    m_parsed = m_summary ? std::move(m_summary) : FeedSummary(m_fetched);

    m_stored = std::make_unique<FilterChannelInfo>();
    m_stored->id = m_channel.id;
    m_stored->title = m_channel.title;
    m_stored->siteUrl = m_channel.htmlUrl;
    m_stored->feedUrl = m_channel.xmlUrl;
    m_stored->lastUpdateTime = m_channel.lastUpdateTime;
    m_stored->lastNewsTime = m_channel.lastNewsTime;
    m_stored->pubDate = m_channel.pubDate;
}

void CRSSFilterController::FindNewItems()
{
    // Every parsed item new (a channel's first read): the sets below would hold each item's own
    // guid and link, so the feed keeps every item that has either.
    if (m_parsed && m_newItems.size() == m_parsed->items.size()) {
        m_fetched.KeepItems([](const FeedItem& item) { return !item.guid.isEmpty() || !item.link.isEmpty(); });
        return;
    }
    QSet<QString> guids;
    QSet<QString> links;
    for (const FilterItemInfo& n : m_newItems) {
        if (!n.guid.isEmpty())
            guids.insert(n.guid);
        if (!n.link.isEmpty())
            links.insert(n.link);
    }
    // A match on either guid or link is enough, so an item that was not a candidate also stays
    // when it shares its link with a new one. Empty values never match, and an item with neither
    // is removed.
    m_fetched.KeepItems([&](const FeedItem& item) {
        return (!item.guid.isEmpty() && guids.contains(item.guid)) || (!item.link.isEmpty() && links.contains(item.link));
    });
}

bool CRSSFilterController::IsKnownItem(const QString& title, const QString& link)
{
    return m_channel.HasNews(title, link);
}

CChannelFilter::~CChannelFilter() = default;

void CChannelFilter::Prepare()
{
    const FilterChannelInfo fresh = m_fresh.FilterSummary();
    m_parsed = std::make_unique<FilterChannelInfo>();
    m_parsed->title = fresh.title;
    m_parsed->siteUrl = fresh.siteUrl;
    m_parsed->pubDate = fresh.pubDate;
    m_parsed->items = m_fresh.FilterItems();

    FilterChannelInfo stored = m_storedChannel.FilterSummary();
    // Only the stored channel's times are compared, so its items are dropped.
    stored.items.clear();
    m_stored = std::make_unique<FilterChannelInfo>(std::move(stored));
}

void CChannelFilter::FindNewItems()
{
    const QList<FilterItemInfo> items = m_fresh.FilterItems();
    std::int64_t latest = m_fresh.LastNewsTime();
    bool later = false;
    // Raises `latest` to the newest dated item seen. Starting from 100, items dated 90, 120 and
    // 110 leave 120; undated items are passed over.
    auto note = [&](const FilterItemInfo& item) {
        if (!item.undated && item.date > latest) {
            latest = item.date;
            later = true;
        }
    };
    // Every item new (a channel's first update, a feed of new episodes only): each one matches
    // itself, so all stay, without the sets.
    if (m_newItems.size() == items.size()) {
        for (const FilterItemInfo& item : items)
            note(item);
        if (later)
            m_fresh.SetLastNewsTime(latest);
        return;
    }
    // Unlike the news filter, empty guids and links take part: two items without guid match.
    QSet<QString> guids;
    QSet<QString> links;
    guids.reserve(m_newItems.size());
    links.reserve(m_newItems.size());
    for (const FilterItemInfo& n : m_newItems) {
        guids.insert(n.guid);
        links.insert(n.link);
    }
    // One flag for each item, in the order of `items`, because KeepFilterItems matches them by
    // position.
    QList<bool> keep;
    keep.reserve(items.size());
    for (const FilterItemInfo& item : items) {
        const bool isNew = guids.contains(item.guid) || links.contains(item.link);
        keep.append(isNew);
        if (isNew)
            note(item);
    }
    if (later)
        m_fresh.SetLastNewsTime(latest);
    m_fresh.KeepFilterItems(keep);
}

bool IsLaterTime(std::int64_t time, std::uint32_t low, std::uint32_t high)
{
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const std::int64_t other = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    return time > other;
}

} // namespace news
