/*
 * Checks the watch model in memory first, then its clean-up requests as they pass through a real
 * database thread. The model tests build a root on the stack, put watches into its map by id, and
 * walk, look up or erase them. The clean-up tests share a fixture that starts the thread,
 * registers handlers which note each request and give a scripted answer, and takes it all down
 * again. Handlers and test body run on different threads, so both take one mutex to reach the list
 * of calls.
 */
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "tests/core/task_test_support.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_operations.h"

#include <mutex>
#include <vector>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;

namespace {

// The map owns the watch, so the returned pointer is good until that entry is erased or the root
// goes. Adding the same id again destroys the earlier watch.
WatchChannels* addWatch(RSSWatch& root, int id, const QStringList& keywords = {})
{
    auto w = std::make_unique<WatchChannels>();
    w->id = id;
    w->parent = &root;
    w->keywords = keywords;
    WatchChannels* raw = w.get();
    root.watches[id] = std::move(w);
    return raw;
}

} // namespace

// A separator depends on text already written, not on a keyword's position: {"a", "", "b"} writes
// a, then a lone separator, then a separator and b. A separator inside a keyword is not escaped,
// so the joined text cannot be split back reliably.
TEST(WatchModel, JoinKeywordsPutsSeparatorsOnlyBetweenWhatWasWritten)
{
    const struct {
        QStringList keywords;
        QString joined;
    } cases[] = {
        {{"red", "green", "blue"}, "red;green;blue"},
        {{}, ""},
        {{"", "a"}, "a"},          // an empty first keyword leaves no trace
        {{"a", "", "b"}, "a;;b"},  // further on it keeps its separator
        {{"a;b"}, "a;b"},
    };
    for (const auto& c : cases) {
        WatchChannels w;
        EXPECT_TRUE(w.title.isNull());
        w.keywords = c.keywords;
        // Starting with other text shows that the result replaces what the caller passed in and is
        // not appended to it.
        QString out = QStringLiteral("old");
        EXPECT_EQ(w.JoinKeywords(out), c.joined) << c.keywords.join('|').toStdString();
        EXPECT_EQ(out, c.joined);
        EXPECT_EQ(w.title, c.joined);
        // Holds for the empty list too: a title joined from nothing is empty but no longer null,
        // unlike that of a new watch.
        EXPECT_FALSE(w.title.isNull());
        EXPECT_EQ(w.keywordText, c.joined);
    }
}

TEST(WatchModel, RootAndWatchStartAsDocumented)
{
    RSSWatch root;
    EXPECT_EQ(root.nodeKind, news::RSS_NODE_WATCH_ROOT);
    EXPECT_EQ(root.title, QStringLiteral("我的關鍵字"));
    EXPECT_EQ(root.rootFolderId, 0);
    EXPECT_EQ(root.GetFirstChannel(), nullptr);

    WatchChannels w;
    EXPECT_EQ(w.nodeKind, news::RSS_NODE_WATCH);
    EXPECT_EQ(w.id, 0);
    EXPECT_TRUE(w.showCounts);
    // Both values are seconds since the epoch; the tolerance allows for the clock moving on
    // between construction and this check.
    EXPECT_NEAR(double(w.creationDate), double(QDateTime::currentSecsSinceEpoch()), 5.0);
}

TEST(WatchModel, IterationVisitsEveryWatchOnceAndStopsForStrangers)
{
    RSSWatch root;
    WatchChannels* a = addWatch(root, 5);
    WatchChannels* b = addWatch(root, 2);
    WatchChannels* c = addWatch(root, 9);
    std::vector<WatchChannels*> seen;
    for (WatchChannels* w = root.GetFirstChannel(); w; w = root.GetNextChannel(w))
        seen.push_back(w);
    // Three visits together with the three finds below prove that no watch is skipped or repeated.
    // The order of the visits is left open.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), c), seen.end());

    WatchChannels stranger;
    stranger.id = 2; // the id of a watch in the map, but another object
    // The step goes by object identity, so a matching id is not enough to continue from.
    EXPECT_EQ(root.GetNextChannel(&stranger), nullptr);
    EXPECT_EQ(root.GetNextChannel(nullptr), nullptr);

    root.watches.erase(2);
    EXPECT_EQ(root.watches.size(), 2u);
    root.DeleteAllChannels();
    EXPECT_EQ(root.GetFirstChannel(), nullptr);
}

TEST(WatchModel, FindWatchChannelLooksInTheRootThatWasLoadedAndForgetsItWhenItGoes)
{
    EXPECT_EQ(watch::FindWatchChannel(1), nullptr); // no root
    {
        RSSWatch root;
        WatchChannels* w = addWatch(root, 4);
        watch::SetWatchRoot(&root);
        EXPECT_EQ(watch::FindWatchChannel(4), w);
        EXPECT_EQ(watch::FindWatchChannel(3), nullptr);
    }
    // The root withdraws itself when it is destroyed; otherwise the next look-up would read a dead
    // object.
    EXPECT_EQ(watch::WatchRoot(), nullptr);
    EXPECT_EQ(watch::FindWatchChannel(4), nullptr);

    // Another root going away leaves the loaded one in place.
    RSSWatch loaded;
    watch::SetWatchRoot(&loaded);
    { RSSWatch other; }
    EXPECT_EQ(watch::WatchRoot(), &loaded);
    watch::SetWatchRoot(nullptr);
}

namespace {

// The clean-up requests through the real database thread, answered by scripted handlers.
class WatchCleanUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::setDialogHost(&host);
        ASSERT_TRUE(core::CDbThread::Start());
        // Builds a handler that notes kind, watch id and limit, such as "age 1 30". The count goes
        // back in the record; the returned success only says that the request completed.
        auto record = [this](const char* kind, int answer) {
            return [this, kind, answer](const core::DbOperationArgs& args) {
                auto* r = args.record<watch::WatchCleanRecord>();
                std::lock_guard lock(mutex);
                calls.push_back(QStringLiteral("%1 %2 %3").arg(QLatin1String(kind)).arg(r->watch->id).arg(r->value));
                r->result = answer;
                return core::DbStoreAnswer::success();
            };
        };
        core::RegisterDbOperation(core::DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AGE, record("age", 2));
        core::RegisterDbOperation(core::DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, record("count", 3));
        core::RegisterDbOperation(core::DbOperation::WM_DB_SYNC_WATCH_CHANNELS, [this](const core::DbOperationArgs&) {
            std::lock_guard lock(mutex);
            calls.push_back(QStringLiteral("sync"));
            return core::DbStoreAnswer::success();
        });
    }
    void TearDown() override
    {
        // The thread has to end before the handlers are removed, because they capture this
        // fixture. The dialog host is cleared last, after the task agent has been waited for too.
        core::CDbThread::Quit();
        EXPECT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
        for (const auto& info : core::DbOperationCatalogue())
            core::UnregisterDbOperation(info.op);
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(20)));
        core::setDialogHost(nullptr);
    }
    // Polls for about two seconds at most, since the sync request can arrive after CleanNews has
    // returned. On a timeout it returns what was noted so far, and the caller's comparison then
    // shows what is absent.
    QStringList callsWhenSynced()
    {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(mutex);
                if (calls.contains(QStringLiteral("sync")))
                    return calls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex);
        return calls;
    }

    tasktest::ScriptedDialogHost host;
    std::mutex mutex;
    QStringList calls;
};

} // namespace

TEST_F(WatchCleanUp, NothingIsAskedWhenBothLimitsAreZero)
{
    RSSWatch root;
    addWatch(root, 1);
    EXPECT_EQ(root.CleanNews(0, 0), 0);
    EXPECT_EQ(root.watches.at(1)->CleanNews(0, 0), 0);
    // A request would arrive on another thread, so an empty list means something only after a
    // short wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();
}

TEST_F(WatchCleanUp, AgeGoesBeforeCountForEachWatchThenTheCountsAreRewritten)
{
    RSSWatch root;
    addWatch(root, 1);
    addWatch(root, 2);
    // The first limit is the count and the second the age. Each watch answers 2 for age and 3 for
    // count, so two watches give 10.
    EXPECT_EQ(root.CleanNews(10, 30), 2 * (2 + 3));
    const QStringList calls = callsWhenSynced();
    EXPECT_EQ(calls, (QStringList{"age 1 30", "count 1 10", "age 2 30", "count 2 10", "sync"}));
}

TEST_F(WatchCleanUp, ARequestThatDoesNotCompleteAddsNothingAndOnlyAllFailingAnswersMinusOne)
{
    // Takes the place of the fixture's count handler for this test; the age handler still answers
    // 2.
    core::RegisterDbOperation(core::DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, [](const core::DbOperationArgs&) -> core::DbStoreAnswer {
        throw std::runtime_error("refused");
    });
    RSSWatch root;
    WatchChannels* w = addWatch(root, 1);
    EXPECT_EQ(w->CleanNews(10, 0), -1);
    EXPECT_EQ(w->CleanNews(10, 30), 2); // the failed count request adds nothing
    addWatch(root, 2);
    // Simply adding the two failures would give -2, which is 4294967294 when read as an unsigned
    // 32-bit number.
    EXPECT_EQ(root.CleanNews(10, 0), -1); // both watches failed: no count of 4294967294 items
    EXPECT_EQ(w->CleanNewsByAge(30), 2);
}
