// The watch model shared by threads: edits, deletions and inserts race against matching,
// iteration and look-ups. Run under ThreadSanitizer by `make tsan-watch`.
#include "news/rss_channels.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_keyword_matcher.h"

#include <atomic>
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
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::vector<WatchPtr> snapshot = root.Snapshot();
                std::vector<QStringList> keywords;
                for (const WatchPtr& w : snapshot) {
                    keywords.push_back(w->Keywords());
                    (void)w->KeywordText();
                    (void)w->Title();
                    (void)w->totalCount.load();
                }
                const auto matches = watch::MatchItemsToWatches(keywords, items);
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
        stop = true;
    });
    editor.join();
    for (auto& t : readers)
        t.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_GE(root.Count(), 20u);
}

// The matching of new items on one thread, with the store, while another edits and deletes
// watches: a deleted watch is skipped or finished, never freed under the matching.
class WatchStoreStress : public WatchStoreTest {};

TEST_F(WatchStoreStress, MatchingNewItemsWhileWatchesAreDeleted)
{
    RSSWatch root;
    watch::SetWatchRoot(&root);
    for (int i = 0; i < 8; ++i) {
        const int id = insertWatch(QStringLiteral("alpha;"), {QStringLiteral("alpha")});
        addToRoot(root, id, {QStringLiteral("alpha")});
    }
    news::RSSChannels channel;
    channel.id = 1;
    channel.title = QStringLiteral("c");
    news::RSSNewsList items = someItems(10);
    for (news::RSSNews& item : items)
        item.channel = &channel;

    std::atomic<bool> done{false};
    std::thread matcher([&] {
        for (int round = 0; round < 4; ++round) {
            news::RSSNewsList result;
            EXPECT_EQ(watch::WatchDB::AddMatchingNewsList(items, result, nullptr), 1);
            for (news::RSSNews& item : items)
                item.link += QLatin1Char('x'); // new links next round
        }
        done = true;
    });
    int removed = 0;
    while (!done.load()) {
        const std::vector<WatchPtr> snapshot = root.Snapshot();
        if (!snapshot.empty() && removed < 6) {
            root.Remove(snapshot.front()->id);
            ++removed;
        }
        for (const WatchPtr& w : root.Snapshot())
            w->ReplaceKeywords({QStringLiteral("alpha"), QStringLiteral("beta")});
        std::this_thread::yield();
    }
    matcher.join();
    EXPECT_GE(root.Count(), 2u);
}
