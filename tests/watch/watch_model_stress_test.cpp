// The watch model shared by threads: edits, deletions and inserts race against matching,
// iteration and look-ups. Run under ThreadSanitizer by `make tsan-watch`.
#include "news/rss_channels.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_keyword_matcher.h"
#include "core/db_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
using watch::WatchPtr;

namespace {

news::RSSNewsList someItems(int n)
{
    news::RSSNewsList items;
    for (int i = 0; i < n; ++i) {
        news::RSSNews item;
        item.title = QStringLiteral("alpha %1 beta").arg(i);
        item.description = QStringLiteral("<p>gamma %1</p>").arg(i % 7);
        item.link = QStringLiteral("http://x/%1").arg(i);
        items.append(item);
    }
    return items;
}

} // namespace

TEST(WatchModelStress, EditsRaceMatchingAndIteration)
{
    RSSWatch root;
    for (int id = 1; id <= 20; ++id) {
        auto w = std::make_shared<WatchChannels>();
        w->id = id;
        w->keywords = {QStringLiteral("alpha"), QString::number(id)};
        root.Insert(std::move(w));
    }
    const news::RSSNewsList items = someItems(40);
    // One reader's list is long enough to be split among the matcher's helpers, which the
    // other readers' calls and the kept automaton race with.
    const news::RSSNewsList many = someItems(1200);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            while (!stop.load()) {
                const std::vector<WatchPtr> snapshot = root.Snapshot();
                std::vector<QStringList> keywords;
                for (const WatchPtr& w : snapshot) {
                    keywords.push_back(w->Keywords());
                    (void)w->KeywordText();
                    (void)w->Title();
                    (void)w->totalCount.load();
                }
                const auto matches = watch::MatchItemsToWatches(keywords, r == 2 ? many : items);
                EXPECT_EQ(matches.size(), snapshot.size());
                for (int id = 1; id <= 30; ++id) {
                    if (WatchPtr w = root.Find(id))
                        (void)w->Keywords();
                }
                ++rounds;
            }
        });
    }
    // The interface thread's side: keyword edits, counts, new watches and deletions.
    std::thread editor([&] {
        for (int i = 0; i < 400; ++i) {
            const int id = 1 + i % 20;
            if (WatchPtr w = root.Find(id)) {
                w->ReplaceKeywords({QStringLiteral("beta"), QString::number(i)});
                w->AppendKeywords({QStringLiteral("gamma")});
                w->JoinKeywords();
                w->totalCount = i;
            }
            if (i % 10 == 0) {
                WatchPtr gone = root.Remove(id);
                auto again = std::make_shared<WatchChannels>();
                again->id = id;
                again->keywords = {QStringLiteral("alpha")};
                root.Insert(std::move(again));
            }
            if (i % 50 == 0) {
                auto extra = std::make_shared<WatchChannels>();
                extra->id = 21 + i / 50;
                root.Insert(std::move(extra));
            }
        }
        // On a loaded machine the edits can end before a reader was scheduled at all: the race
        // needs at least one whole round beside them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rounds.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stop = true;
    });
    editor.join();
    for (auto& t : readers)
        t.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_GE(root.Count(), 20u);
}

// A refresh's matching against watches that the user deletes and edits meanwhile: the walk
// matches on its own thread, then the store takes the copies on the database thread, where the
// watches are deleted too. A deleted watch gets no copy (none is left without its watch row),
// every copy reported names a watch that the report keeps alive, and each remaining watch's
// counts are those of its rows.
class WatchStoreStress : public WatchStoreTest {
protected:
    void TearDown() override
    {
        storetest::StopDbThread();
        WatchStoreTest::TearDown();
    }
};

TEST_F(WatchStoreStress, MatchingNewItemsWhileWatchesAreDeleted)
{
    constexpr int kWatches = 8;
    constexpr int kDeleted = 6;
    RSSWatch root;
    watch::SetWatchRoot(&root);
    for (int i = 0; i < kWatches; ++i) {
        const int id = insertWatch(QStringLiteral("alpha;"), {QStringLiteral("alpha")});
        addToRoot(root, id, {QStringLiteral("alpha")});
    }
    ASSERT_TRUE(core::CDbThread::Start());
    news::RSSChannels channel;
    channel.id = 1;
    channel.title = QStringLiteral("c");
    news::RSSNewsList items = someItems(10);
    for (news::RSSNews& item : items)
        item.channel = &channel;

    std::atomic<int> matchedRound{0};
    std::atomic<bool> done{false};
    std::atomic<int> copiesReported{0};
    std::thread walk([&] {
        for (int round = 1; round <= 40; ++round) {
            // The walk's matching, on its own thread, against the watches as they are now.
            auto matched = std::make_unique<watch::WatchDB::PrematchedWatches>();
            matched->watches = root.Snapshot();
            for (const WatchPtr& w : matched->watches)
                matched->keywords.push_back(w->Keywords());
            matched->matches = watch::MatchItemsToWatches(matched->keywords, items);
            matchedRound = round;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            news::RSSNewsList result;
            std::vector<WatchPtr> grown;
            int answer = 0;
            core::CDbThread::RunJob([&] {
                answer = watch::WatchDB::AddMatchingNewsList(items, result, nullptr, &grown, matched.get());
            });
            matched.reset();
            EXPECT_EQ(answer, 1);
            for (const news::RSSNews& copy : result) {
                const bool held = std::any_of(grown.begin(), grown.end(), [&](const WatchPtr& w) { return w.get() == copy.watch; });
                EXPECT_TRUE(held);
                if (held) {
                    EXPECT_GT(copy.watch->id, 0);
                }
            }
            copiesReported += int(result.size());
            for (news::RSSNews& item : items)
                item.link = item.link.toString() + QLatin1Char('x'); // new links next round
        }
        done = true;
    });
    // The user's side: a watch deleted as soon as the walk has matched, keywords edited.
    int removed = 0;
    int seenRound = 0;
    while (!done.load()) {
        const int round = matchedRound.load();
        if (round != seenRound && removed < kDeleted) {
            seenRound = round;
            const std::vector<WatchPtr> snapshot = root.Snapshot();
            bool deleted = false;
            core::CDbThread::RunJob([&] { deleted = watch::WatchDB::DeleteWatch(&root, snapshot.front()->id); });
            EXPECT_TRUE(deleted);
            removed += deleted;
        }
        for (const WatchPtr& w : root.Snapshot())
            w->ReplaceKeywords({QStringLiteral("alpha"), QStringLiteral("beta")});
        std::this_thread::yield();
    }
    walk.join();
    EXPECT_EQ(removed, kDeleted);
    EXPECT_EQ(root.Count(), std::size_t(kWatches - kDeleted));
    EXPECT_GT(copiesReported.load(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid NOT IN (SELECT channel_id FROM "
                                   "WatchChannel)")),
              0);
    for (const WatchPtr& w : root.Snapshot()) {
        const int rows = count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(w->id));
        EXPECT_EQ(rows, 40 * int(items.size())) << "watch " << w->id;
        EXPECT_EQ(w->totalCount.load(), rows);
        EXPECT_EQ(count(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(w->id)), rows);
    }
}
