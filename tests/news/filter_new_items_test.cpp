// The new-item filters of the news refresh (fetched feed against the stored channel) and of the
// podcast update (through the podcast channel's interface).
#include "news/feed_channel.h"
#include "news/filter_controller.h"
#include "news/rss_channels.h"

#include <gtest/gtest.h>

using news::FeedChannel;
using news::FeedItem;
using news::FilterChannelInfo;
using news::FilterItemInfo;

namespace {

void addItem(FeedChannel& ch, const QString& title, const QString& link, const QString& guid, qint64 date)
{
    auto item = std::make_unique<FeedItem>();
    item->title = title;
    item->link = link;
    item->guid = guid;
    item->date = date;
    ch.AppendItem(std::move(item));
}

QStringList linksOf(const FeedChannel& ch)
{
    QStringList out;
    for (const FeedItem* i = ch.FirstItem(); i; i = i->Next())
        out << i->link;
    return out;
}

class NewItemFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        stored.pubDate = 1000;
        stored.lastNewsTime = 500;
        fetched.pubDate = 1000;
    }
    int run()
    {
        news::CRSSFilterController filter(fetched, stored);
        return filter.Execute();
    }
    FeedChannel fetched;
    news::RSSChannels stored;
};

} // namespace

TEST_F(NewItemFilter, OlderFeedAndEmptyFeed)
{
    EXPECT_EQ(run(), 1); // no items
    addItem(fetched, "a", "http://x/a", "", 900);
    fetched.pubDate = 999;
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(fetched.ItemCount(), 1); // left whole
    fetched.pubDate = 1000;            // the same date runs normally
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fetched.ItemCount(), 1);
}

TEST_F(NewItemFilter, NewByDateAndUnknown)
{
    addItem(fetched, "at", "http://x/at", "", 500);        // exactly the last new-item time
    addItem(fetched, "after", "http://x/after", "", 501);  // one second later
    addItem(fetched, "Known", "HTTP://X/KNOWN", "", 900);  // held, in another letter case
    addItem(fetched, "noguid", "http://x/dup", "", 900);
    addItem(fetched, "noguid2", "http://x/dup", "", 100);  // old, but shares a new item's link
    const int key = stored.CreateNews();
    stored.LookupNews(key)->title = QStringLiteral("known");
    stored.LookupNews(key)->link = QStringLiteral("http://x/known");

    news::CRSSFilterController filter(fetched, stored);
    EXPECT_EQ(filter.Execute(), 0);
    EXPECT_EQ(filter.newItems().size(), 2);
    EXPECT_EQ(linksOf(fetched), (QStringList{"http://x/after", "http://x/dup", "http://x/dup"}));
}

TEST_F(NewItemFilter, GuidMatchesAndEmptyGuidsDoNot)
{
    addItem(fetched, "n", "", "g1", 900);      // new, no link
    addItem(fetched, "same guid", "", "g1", 1); // kept by guid
    addItem(fetched, "no guid", "", "", 1);     // empty guid and link: never matched
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fetched.ItemCount(), 2);
}

// A first read, where every item is new: the same items stay as when some are known.
TEST_F(NewItemFilter, EveryItemNewKeepsThoseWithAGuidOrALink)
{
    addItem(fetched, "a", "http://x/a", "", 900);
    addItem(fetched, "b", "", "g2", 901);
    addItem(fetched, "nothing", "", "", 902); // new, yet nothing to keep it by
    addItem(fetched, "c", "http://x/c", "g3", 903);
    news::CRSSFilterController filter(fetched, stored);
    EXPECT_EQ(filter.Execute(), 0);
    EXPECT_EQ(filter.newItems().size(), 4);
    EXPECT_EQ(linksOf(fetched), (QStringList{"http://x/a", "", "http://x/c"}));
    EXPECT_EQ(fetched.FirstItem()->Next()->guid, QStringLiteral("g2"));
}

// The feed's summary made ahead (on the fetcher's thread) filters as the one the filter makes.
TEST_F(NewItemFilter, SummaryMadeAheadFiltersAlike)
{
    const int key = stored.CreateNews();
    stored.LookupNews(key)->title = QStringLiteral("known");
    stored.LookupNews(key)->link = QStringLiteral("http://x/known");
    struct Outcome {
        int answer;
        QStringList newLinks;
        QStringList kept;
    };
    for (const qint64 pubDate : {qint64(999), qint64(1000)}) {
        const auto filtered = [&](bool ahead) {
            FeedChannel feed;
            feed.pubDate = pubDate;
            addItem(feed, "at", "http://x/at", "", 500);
            addItem(feed, "after", "http://x/after", "g1", 501);
            addItem(feed, "Known", "HTTP://X/KNOWN", "", 900);
            addItem(feed, "noguid2", "http://x/after", "", 100);
            addItem(feed, "same guid", "", "g1", 1);
            news::CRSSFilterController filter(feed, stored,
                                              ahead ? news::CRSSFilterController::FeedSummary(feed) : nullptr);
            Outcome out{filter.Execute(), {}, linksOf(feed)};
            for (const FilterItemInfo& n : filter.newItems())
                out.newLinks << n.link;
            return out;
        };
        const Outcome own = filtered(false);
        const Outcome ahead = filtered(true);
        EXPECT_EQ(ahead.answer, own.answer) << pubDate;
        EXPECT_EQ(ahead.newLinks, own.newLinks) << pubDate;
        EXPECT_EQ(ahead.kept, own.kept) << pubDate;
    }
}

TEST(FilterTimes, LaterThanTwoWords)
{
    EXPECT_TRUE(news::IsLaterTime(0x100000001LL, 0, 1));
    EXPECT_FALSE(news::IsLaterTime(0x100000000LL, 0, 1));
    EXPECT_TRUE(news::IsLaterTime(5000000000LL, 705032703u, 1)); // 4999999999
}

namespace {

// A podcast channel as the podcast store would adapt it.
class FakePodcastChannel : public news::PodcastFilterChannel {
public:
    FilterChannelInfo info;
    QList<FilterItemInfo> items;
    FilterChannelInfo FilterSummary() const override { return info; }
    QList<FilterItemInfo> FilterItems() const override { return items; }
    void KeepFilterItems(const QList<bool>& keep) override
    {
        QList<FilterItemInfo> kept;
        for (int i = 0; i < items.size(); ++i) {
            if (keep.value(i))
                kept.append(items[i]);
        }
        items = kept;
    }
    std::int64_t LastNewsTime() const override { return info.lastNewsTime; }
    void SetLastNewsTime(std::int64_t time) override { info.lastNewsTime = time; }
};

} // namespace

TEST(PodcastFilter, EmptyGuidsMatchEachOtherAndTheTimeAdvances)
{
    FakePodcastChannel stored;
    stored.info.lastNewsTime = 500;
    stored.info.pubDate = 10;
    FakePodcastChannel fresh;
    fresh.info.pubDate = 10;
    fresh.info.lastNewsTime = 500;
    fresh.items = {{"new", "http://p/1", "", 900, 0}, {"old", "http://p/2", "", 100, 0}, {"old guid", "http://p/3", "g", 100, 0}};

    news::CChannelFilter filter(stored, fresh);
    EXPECT_EQ(filter.Execute(), 0);
    ASSERT_EQ(fresh.items.size(), 2); // the new one and the other without guid
    EXPECT_EQ(fresh.items[0].title, "new");
    EXPECT_EQ(fresh.items[1].title, "old");
    EXPECT_EQ(fresh.info.lastNewsTime, 900);

    FakePodcastChannel older;
    older.info.pubDate = 5;
    older.items = fresh.items;
    news::CChannelFilter second(stored, older);
    EXPECT_EQ(second.Execute(), 2);
    EXPECT_EQ(older.items.size(), 2);
}

// Every item new: all stay, in order, and the time moves to the latest of them.
TEST(PodcastFilter, AllNewItemsStay)
{
    FakePodcastChannel stored;
    stored.info.lastNewsTime = 50;
    FakePodcastChannel fresh;
    fresh.info.lastNewsTime = 50;
    fresh.items = {{"a", "http://p/1", "", 300, 0}, {"b", "http://p/1", "", 900, 0}, {"c", "http://p/3", "g", 200, 0}};
    news::CChannelFilter filter(stored, fresh);
    EXPECT_EQ(filter.Execute(), 0);
    ASSERT_EQ(fresh.items.size(), 3);
    EXPECT_EQ(fresh.items[0].title, "a");
    EXPECT_EQ(fresh.items[2].title, "c");
    EXPECT_EQ(fresh.info.lastNewsTime, 900);
}

// An item whose date could not be read carries the moment of reading, which may fall in the
// second of the stored newest time or before a newest time in the future: it is new whatever its
// time, and only the dates that were read move the newest time.
TEST(PodcastFilter, UndatedItemsAreNotJudgedByTheClock)
{
    FakePodcastChannel stored;
    stored.info.lastNewsTime = 5000;
    FakePodcastChannel fresh;
    fresh.info.lastNewsTime = 5000;
    fresh.items = {{"same second", "http://p/1", "g1", 5000, 0, true},
                   {"behind", "http://p/2", "g2", 4000, 0, true},
                   {"read, old", "http://p/3", "g3", 4000, 0, false},
                   {"read, new", "http://p/4", "g4", 6000, 0, false}};
    news::CChannelFilter filter(stored, fresh);
    EXPECT_EQ(filter.Execute(), 0);
    QStringList kept;
    for (const FilterItemInfo& i : fresh.items)
        kept << i.title;
    EXPECT_EQ(kept, (QStringList{"same second", "behind", "read, new"}));
    EXPECT_EQ(fresh.info.lastNewsTime, 6000);

    // Undated items alone take every item and leave the time where it was.
    FakePodcastChannel undated;
    undated.info.lastNewsTime = 5000;
    undated.items = {{"a", "http://p/5", "g5", 9000, 0, true}, {"b", "http://p/6", "g6", 10, 0, true}};
    news::CChannelFilter second(stored, undated);
    EXPECT_EQ(second.Execute(), 0);
    EXPECT_EQ(undated.items.size(), 2);
    EXPECT_EQ(undated.info.lastNewsTime, 5000);
}

TEST(NewItemFilterDates, AFeedWithoutDateIsNeverOlder)
{
    FeedChannel fetched; // its date is the fetch time
    addItem(fetched, "a", "http://x/a", "", fetched.pubDate);
    news::RSSChannels stored;
    stored.pubDate = fetched.pubDate - 3600;
    news::CRSSFilterController filter(fetched, stored);
    EXPECT_EQ(filter.Execute(), 0);
}
