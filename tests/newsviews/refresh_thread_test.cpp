// The feed refresh against a scripted loopback server: the order of stores, labels, list rows
// and notices, known items, the cap, notices off, a busy channel, bad feeds, the stop, the
// refresh's hold on its channel while the tree deletes, moves and renames nodes, watches deleted
// and added while a feed is read, and a refresh killed mid-way.
#include "core/db_files.h"
#include "core/db_operations.h"
#include "core/schema_watch.h"
#include "core/web_request.h"
#include "news/feed_reader_fetch.h"
#include "newsviews/feed_prefetcher.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/rss_auto_updata_thread.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"
#include "watch/watch_operations.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

#include <set>

#include <QScopeGuard>

#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace viewstest;

namespace {

using Refresh = NewsViewsTest;

QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

int requestsFor(const testsupport::LoopbackHttpServer& server, const std::string& path)
{
    int n = 0;
    for (const auto& r : server.requests())
        n += r.path == path;
    return n;
}

// The file change counter of a database's header: it moves with every commit that writes.
QByteArray changeCounter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
        return {};
    return f.read(4);
}

// A port that takes connections into its backlog and never answers them.
class SilentPort {
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

TEST_F(Refresh, AFullRunStoresAndReportsChannelByChannelInTreeOrder)
{
    const int f = insertFolder(QStringLiteral("F"), 1);
    const int b = insertChannel(QStringLiteral("b"), f, feedUrl("/b.xml"));
    const int a = insertChannel(QStringLiteral("a"), f, feedUrl("/a.xml"));
    const int c = insertChannel(QStringLiteral("c"), 1, feedUrl("/c.xml"));
    // Dated feeds: a feed without a date of its own takes the time it was read, and a second
    // run a second later would write that into the channel's row.
    const auto dated = [](std::string xml) {
        const std::string link = "<link>http://example.com/</link>";
        return xml.replace(xml.find(link), link.size(), link + "<pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate>");
    };
    server.on("GET", "/a.xml", feedResponse(dated(rssFeed("A", "a", 2))));
    server.on("GET", "/b.xml", feedResponse(dated(rssFeed("B", "b", 3))));
    server.on("GET", "/c.xml", feedResponse(dated(rssFeed("C", "c", 1))));
    makeView();

    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));

    // Each channel's rows come whole as it is stored; the notice keeps the tree's order (folders
    // first, then by title), whatever order the fetches finished in.
    QList<QStringList> added = list.added;
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (QList<QStringList>{{"a1", "a2"}, {"b1", "b2", "b3"}, {"c1"}}));
    EXPECT_EQ(notice->notices(), (QStringList{"a:2", "b:3", "c:1"}));
    EXPECT_EQ(newsCount(a), 2);
    EXPECT_EQ(newsCount(b), 3);
    EXPECT_EQ(newsCount(c), 1);
    EXPECT_EQ(label(channel(a)), QStringLiteral("a (2/2)"));
    EXPECT_EQ(label(folder(f)), QStringLiteral("F (5/5)"));
    EXPECT_EQ(label(channel(c)), QStringLiteral("c (1/1)"));
    // Icons back, spinner off, the tray told, the timer re-armed once, the flag down.
    EXPECT_EQ(view->ItemImage(channel(a)), newsviews::NEWS_IMAGE_CHANNEL);
    EXPECT_FALSE(view->IsSpinnerRunning());
    // The tray's start and stop, with the run's progress between: one report a channel, then
    // its end.
    std::vector<std::uint32_t> messages;
    for (const auto& [id, w] : mainWindow.messages())
        messages.push_back(id);
    using namespace newsviews;
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{WM_TRAY_ANIMATION_START, WM_REFRESH_PROGRESS, WM_REFRESH_PROGRESS,
                                                    WM_REFRESH_PROGRESS, WM_TRAY_ANIMATION_STOP, WM_REFRESH_PROGRESS}));
    EXPECT_EQ(fullRefreshStarts.load(), 1);
    EXPECT_EQ(refreshAllFlag.load(), 0);
    EXPECT_FALSE(channel(a)->updating.load());

    // Nothing new on the server: every feed fetched again, counts sent, empty additions, no
    // notice, and not a byte written.
    const QByteArray written = changeCounter(rssDb());
    ASSERT_EQ(written.size(), 4);
    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(changeCounter(rssDb()), written);
    EXPECT_EQ(requestsFor(server, "/a.xml"), 2);
    ASSERT_EQ(list.added.size(), 6);
    EXPECT_TRUE(list.added[3].isEmpty() && list.added[4].isEmpty() && list.added[5].isEmpty());
    EXPECT_EQ(notice->notices().size(), 3);
    EXPECT_EQ(newsCount(a), 2);
    EXPECT_EQ(label(folder(f)), QStringLiteral("F (5/5)"));
}

// The run's channels are listed as it starts: its requests go out while the UI thread is busy
// (as at the program's start, while the frames the refresh does not need are made).
TEST_F(Refresh, ItsRequestsGoOutWhileTheUiThreadIsBusy)
{
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 2)));
    makeView();

    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (requestsFor(server, "/a.xml") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requestsFor(server, "/a.xml"), 1);
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 2);
}

// A feed that has not answered holds back no channel after it: theirs are stored, counted and
// listed while it is awaited, and the run's notice, once it has answered too, keeps the tree's
// order.
TEST_F(Refresh, ASlowFeedHoldsBackNoOtherChannel)
{
    const int f = insertFolder(QStringLiteral("F"), 1);
    const int a = insertChannel(QStringLiteral("a"), f, feedUrl("/slow.xml"));
    const int b = insertChannel(QStringLiteral("b"), f, feedUrl("/b.xml"));
    const int c = insertChannel(QStringLiteral("c"), 1, feedUrl("/c.xml"));
    // The slow feed answers once the test opens its gate; the server's thread may outlive a
    // failed test's locals, so the gate is shared.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    server.on("GET", "/slow.xml", [gate](const testsupport::RecordedRequest&) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
        return feedResponse(rssFeed("A", "a", 2));
    });
    const auto open = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    };
    const auto openAtEnd = qScopeGuard(open);
    server.on("GET", "/b.xml", feedResponse(rssFeed("B", "b", 3)));
    server.on("GET", "/c.xml", feedResponse(rssFeed("C", "c", 1)));
    makeView();

    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(platform::waitUntil(
        [&] { return label(channel(b)) == QStringLiteral("b (3/3)") && label(channel(c)) == QStringLiteral("c (1/1)"); },
        std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(b), 3);
    EXPECT_EQ(newsCount(c), 1);
    EXPECT_EQ(newsCount(a), 0);
    EXPECT_EQ(label(folder(f)), QStringLiteral("F (3/3)"));
    EXPECT_EQ(core::RefreshThreadCount(), 1);
    EXPECT_TRUE(channel(a)->updating.load()) << "the awaited channel is held";
    EXPECT_FALSE(channel(b)->updating.load());
    EXPECT_TRUE(notice->notices().isEmpty()) << "told once, when the run ends";

    open();
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 2);
    EXPECT_EQ(label(folder(f)), QStringLiteral("F (5/5)"));
    EXPECT_EQ(notice->notices(), (QStringList{"a:2", "b:3", "c:1"}));
    EXPECT_EQ(list.added.size(), 3);
    EXPECT_EQ(list.added.last(), (QStringList{"a1", "a2"}));
    EXPECT_FALSE(channel(a)->updating.load());
}

TEST_F(Refresh, OnlyOneFullRunAtATimeAndNoneWithoutNetwork)
{
    insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 1)));
    makeView();
    refreshAllFlag = 1; // another full run is active
    view->StartRefreshAll(root.get());
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(10)));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(fullRefreshStarts.load(), 0);

    refreshAllFlag = 0;
    networkUp = false;
    view->StartRefreshAll(root.get());
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(10)));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(fullRefreshStarts.load(), 0);
    EXPECT_TRUE(mainWindow.failures().empty()); // a full run reports nothing
}

TEST_F(Refresh, AChannelAtItsLimitIsCappedReloadedAndNotNoticed)
{
    core::settings().rss.MAXAMT = 5;
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 5)));
    makeView();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(notice->notices(), QStringList{"a:5"});
    view->ShowSelectedNode(view->ItemOf(channel(a)));

    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "n", 5, 1, 2025)));
    list.log.clear();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 5);
    EXPECT_EQ(notice->notices(), QStringList{"a:5"});
    // The list loaded the channel again instead of taking rows.
    EXPECT_TRUE(list.log.contains(QStringLiteral("clear")));
    EXPECT_TRUE(list.log.contains(QStringLiteral("show")));
    EXPECT_EQ(list.added.size(), 1);
    EXPECT_EQ(label(channel(a)), QStringLiteral("a (5/5)"));
}

// A server that keeps versions of a feed answers 304 to the validators of its current one; one
// that ignores them answers 200 every time; a broken one answers 304 even to a plain request.
TEST_F(Refresh, AnUnchangedFeedAnswers304AndKeepsItsItemsReadStateAndValidators)
{
    std::atomic<int> version{1};
    const auto versioned = [&](const testsupport::RecordedRequest& r) {
        const std::string etag = "\"v" + std::to_string(version.load()) + "\"";
        const std::string modified = "Wed, 0" + std::to_string(version.load()) + " Jan 2025 10:00:00 GMT";
        testsupport::ScriptedResponse answer;
        if (r.header("if-none-match") == etag) {
            answer.status = 304;
            return answer;
        }
        answer = feedResponse(rssFeed("V", "v", 2 + version.load()));
        answer.headers = {{"ETag", etag}, {"Last-Modified", modified}};
        return answer;
    };
    server.on("GET", "/v.xml", versioned);
    server.on("GET", "/moved.xml", versioned);
    testsupport::ScriptedResponse ignoring = feedResponse(rssFeed("P", "p", 2));
    ignoring.headers = {{"ETag", "\"p\""}};
    server.on("GET", "/plain.xml", ignoring);
    testsupport::ScriptedResponse wrong;
    wrong.status = 304;
    server.on("GET", "/wrong.xml", wrong);
    const int v = insertChannel(QStringLiteral("v"), 1, feedUrl("/v.xml"));
    const int p = insertChannel(QStringLiteral("p"), 1, feedUrl("/plain.xml"));
    const int w = insertChannel(QStringLiteral("w"), 1, feedUrl("/wrong.xml"));
    makeView();
    const auto validators = [&] {
        return dbtest::rawQuery(pagesDb(), QStringLiteral("SELECT channel_id, feed_url, etag, last_modified FROM "
                                                          "FeedValidators ORDER BY channel_id"));
    };
    const auto lastRequest = [&](const std::string& path) {
        testsupport::RecordedRequest last;
        for (const auto& r : server.requests())
            if (r.path == path)
                last = r;
        return last;
    };
    const auto refreshAll = [&] {
        server.clearRequests();
        list.added.clear();
        ASSERT_TRUE(view->StartRefreshAll(root.get()));
        ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    };

    // The first run is plain and keeps the validators of what it stored; the 304 to a plain
    // request is a bad feed, as before, and keeps none.
    refreshAll();
    EXPECT_TRUE(lastRequest("/v.xml").header("if-none-match").empty());
    EXPECT_EQ(newsCount(v), 3);
    EXPECT_EQ(newsCount(p), 2);
    EXPECT_EQ(newsCount(w), 0);
    EXPECT_EQ(channel(w)->lastFetchResult.load(), -1);
    EXPECT_EQ(validators(), QStringLiteral("%1|%2|\"v1\"|Wed, 01 Jan 2025 10:00:00 GMT\n%3|%4|\"p\"|")
                                .arg(v)
                                .arg(feedUrl("/v.xml"))
                                .arg(p)
                                .arg(feedUrl("/plain.xml")));

    // Nothing changed: the 304 leaves the items and their read state, clears a failure left on
    // the channel, and the list is told of no new item.
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSNews SET news_isRead=1 WHERE news_title='v1'")), SQLITE_OK);
    channel(v)->lastFetchResult.store(-4);
    const std::int64_t pubDate = channel(v)->pubDate;
    refreshAll();
    const testsupport::RecordedRequest second = lastRequest("/v.xml");
    EXPECT_EQ(second.header("if-none-match"), "\"v1\"");
    EXPECT_EQ(second.header("if-modified-since"), "Wed, 01 Jan 2025 10:00:00 GMT");
    EXPECT_EQ(newsCount(v), 3);
    EXPECT_EQ(q(QStringLiteral("SELECT news_title FROM RSSNews WHERE news_isRead=1")), QStringLiteral("v1"));
    EXPECT_EQ(channel(v)->lastFetchResult.load(), 0);
    EXPECT_EQ(channel(v)->lastFeedItems.load(), 3);
    EXPECT_EQ(channel(v)->pubDate, pubDate);
    EXPECT_EQ(list.added, (QList<QStringList>{{}, {}, {}}));
    EXPECT_EQ(notice->notices(), (QStringList{"p:2", "v:3"}));
    // The server that ignores the validators is read and found known; the broken one is asked
    // plainly again.
    EXPECT_EQ(lastRequest("/plain.xml").header("if-none-match"), "\"p\"");
    EXPECT_EQ(newsCount(p), 2);
    EXPECT_TRUE(lastRequest("/wrong.xml").header("if-none-match").empty());
    EXPECT_EQ(channel(w)->lastFetchResult.load(), -1);

    // A new version: read and stored, with its validators.
    version = 2;
    refreshAll();
    EXPECT_EQ(newsCount(v), 4);
    EXPECT_EQ(validators().split('\n').value(0),
              QStringLiteral("%1|%2|\"v2\"|Wed, 02 Jan 2025 10:00:00 GMT").arg(v).arg(feedUrl("/v.xml")));

    // A channel whose address changed asks its new address plainly.
    channel(v)->xmlUrl = feedUrl("/moved.xml");
    refreshAll();
    EXPECT_TRUE(lastRequest("/moved.xml").header("if-none-match").empty());
    EXPECT_EQ(validators().split('\n').value(0),
              QStringLiteral("%1|%2|\"v2\"|Wed, 02 Jan 2025 10:00:00 GMT").arg(v).arg(feedUrl("/moved.xml")));
}

TEST_F(Refresh, AFeedWhoseStoreFailsKeepsNoValidators)
{
    testsupport::ScriptedResponse tagged = feedResponse(rssFeed("A", "a", 2));
    tagged.headers = {{"ETag", "\"a\""}};
    server.on("GET", "/a.xml", tagged);
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    makeView();
    const auto kept = [&] { return qp(QStringLiteral("SELECT channel_id || etag FROM FeedValidators")); };
    // RSS.db refuses the items; RSSFile.db, where the validators go, still takes writes.
    const QString rss = rssDb();
    news::store::SetOpenPathMapper([rss](const QString& path) {
        return path == rss ? QStringLiteral("file:") + path + QStringLiteral("?mode=ro") : path;
    });
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 0);
    EXPECT_EQ(qp(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='FeedValidators'")), QStringLiteral("0"));

    news::store::SetOpenPathMapper(nullptr);
    resetFlags();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 2);
    EXPECT_EQ(kept(), QStringLiteral("%1\"a\"").arg(a));
}

// A store that refuses one channel's items does not end the walk: the next channel is still
// fetched and stored, and the refused one's sign says its items could not be stored.
TEST_F(Refresh, AChannelTheStoreRefusesIsMarkedAndTheWalkGoesOn)
{
    const int f = insertFolder(QStringLiteral("F"), 1);
    const int a = insertChannel(QStringLiteral("a"), f, feedUrl("/a.xml"));
    const int b = insertChannel(QStringLiteral("b"), f, feedUrl("/b.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 3)));
    server.on("GET", "/b.xml", feedResponse(rssFeed("B", "b", 2)));
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON RSSNews WHEN NEW.news_channelid = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                       .arg(a)),
              SQLITE_OK);
    makeView();
    ASSERT_TRUE(view->StartFolderRefresh(folder(f)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 0);
    EXPECT_EQ(newsCount(b), 2);
    EXPECT_EQ(channel(a)->lastFetchResult.load(), news::FEED_STORE_FAILED);
    EXPECT_EQ(channel(b)->lastFetchResult.load(), 0);
    EXPECT_EQ(newsviews::FetchFailureText(channel(a)->lastFetchResult.load(), 0), LoadText(31000).arg(LoadText(31008)));
}

TEST_F(Refresh, NoNoticeWhenNoticesAreOff)
{
    core::settings().rss.UPTNOTIFY = 0;
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 3)));
    makeView();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(newsCount(a), 3);
    EXPECT_TRUE(notice->notices().isEmpty());
}

TEST_F(Refresh, AChannelAlreadyBeingRefreshedEndsTheFolderWalk)
{
    const int f = insertFolder(QStringLiteral("F"), 1);
    const int a = insertChannel(QStringLiteral("a"), f, feedUrl("/a.xml"));
    insertChannel(QStringLiteral("b"), f, feedUrl("/b.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 1)));
    server.on("GET", "/b.xml", feedResponse(rssFeed("B", "b", 1)));
    makeView();
    ASSERT_TRUE(channel(a)->updating.TryClaimRefresh());
    ASSERT_TRUE(view->StartFolderRefresh(folder(f)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    channel(a)->updating.ReleaseRefresh();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), 0);
    EXPECT_TRUE(list.added.isEmpty());
    EXPECT_TRUE(mainWindow.failures().empty());
}

// 404, a slow answer, not XML, a body over the cap, a server that never answers, a refused
// connection: one channel on its own shows the main window's message of its code; inside a
// folder the walk goes on; what the channel holds stays.
TEST_F(Refresh, BadFeedsReportAloneAndAreSteppedOverInAWalk)
{
    core::settings().general.RequestDeadline = 2;
    news::SetMaxFeedBodyBytesForTesting(4000);
    SilentPort silent;
    // Port 1: nothing listens there, and no other test's server can take it meanwhile.
    const QString refused = QStringLiteral("http://127.0.0.1:1/x.xml");
    struct Case {
        const char* name;
        QString url;
        int code;
    };
    testsupport::ScriptedResponse notFound;
    notFound.status = 404;
    server.on("GET", "/404.xml", notFound);
    testsupport::ScriptedResponse slow = feedResponse(rssFeed("S", "s", 1));
    slow.delayMs = 3500;
    server.on("GET", "/slow.xml", slow);
    testsupport::ScriptedResponse html;
    html.contentType = "text/html";
    html.body = "<html><body><p>not a feed</body>";
    server.on("GET", "/html.xml", html);
    server.on("GET", "/big.xml", feedResponse(rssFeed("Big", "big", 200)));
    server.on("GET", "/good.xml", feedResponse(rssFeed("G", "g", 2)));
    const Case cases[] = {
        {"404", feedUrl("/404.xml"), -3},
        {"time-out", feedUrl("/slow.xml"), -4},
        {"not XML", feedUrl("/html.xml"), -1},
        {"over the cap", feedUrl("/big.xml"), -1},
        {"never answers", QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(silent.port()), -4},
        {"refused", refused, -2},
    };
    const int f = insertFolder(QStringLiteral("F"), 1);
    std::vector<int> bad;
    for (const Case& c : cases) {
        const int id = insertChannel(QStringLiteral("bad %1").arg(QString::fromLatin1(c.name)), f, c.url);
        insertNews(id, item(QStringLiteral("kept 1"), c.url + QStringLiteral("#1")));
        insertNews(id, item(QStringLiteral("kept 2"), c.url + QStringLiteral("#2")));
        bad.push_back(id);
    }
    const int good = insertChannel(QStringLiteral("z good"), f, feedUrl("/good.xml"));
    makeView();

    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const size_t before = mainWindow.failures().size();
        ASSERT_TRUE(view->StartChannelRefresh(channel(bad[i])));
        ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
        const auto failures = mainWindow.failures();
        ASSERT_EQ(failures.size(), before + 1);
        EXPECT_EQ(failures.back(), cases[i].code);
        // The box names its channel and keeps the cause.
        EXPECT_EQ(mainWindow.failedChannels().back().channelTitle, QStringLiteral("bad %1").arg(QString::fromLatin1(cases[i].name)));
        if (cases[i].code == -3) {
            EXPECT_EQ(mainWindow.failedChannels().back().detail, 404);
        }
        EXPECT_EQ(newsCount(bad[i]), 2);
        EXPECT_FALSE(channel(bad[i])->updating.load());
        EXPECT_EQ(view->ItemImage(channel(bad[i])), newsviews::NEWS_IMAGE_CHANNEL);
    }

    // The folder walks past every bad feed to the good one and reports nothing.
    const size_t before = mainWindow.failures().size();
    ASSERT_TRUE(view->StartFolderRefresh(folder(f)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(30)));
    EXPECT_EQ(mainWindow.failures().size(), before);
    EXPECT_EQ(newsCount(good), 2);
    for (int id : bad)
        EXPECT_EQ(newsCount(id), 2);
    news::SetMaxFeedBodyBytesForTesting(0);
}

TEST_F(Refresh, AStopEndsARunInAFetchWithinASecond)
{
    const int f = insertFolder(QStringLiteral("Science"), 1);
    insertChannel(QStringLiteral("Astronomy daily"), f, feedUrl("/quick.xml"));
    const int a = insertChannel(QStringLiteral("Physics news"), f, feedUrl("/slow.xml"));
    insertChannel(QStringLiteral("World headlines"), 1, feedUrl("/quick.xml"));
    server.on("GET", "/quick.xml", feedResponse(rssFeed("Q", "q", 4)));
    testsupport::ScriptedResponse slow = feedResponse(rssFeed("S", "s", 1));
    slow.delayMs = 3000;
    server.on("GET", "/slow.xml", slow);
    makeView();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(platform::waitUntil([&] { return requestsFor(server, "/slow.xml") == 1; }, std::chrono::seconds(10)));
    // Mid-refresh: the channel's icon spins (for a person to look at). The run tells the tree
    // through the UI thread's queue, which may not have come to it when the request arrives.
    const auto spinning = [&] {
        return view->IsSpinnerRunning() && view->ItemImage(channel(a)) >= newsviews::NEWS_IMAGE_SPIN_FIRST;
    };
    ASSERT_TRUE(platform::waitUntil(spinning, std::chrono::seconds(10)));
    view->GetTreeCtrl()->expandAll();
    view->show();
    // The render shows the icon a step into its turn.
    const int firstImage = view->ItemImage(channel(a));
    EXPECT_TRUE(platform::waitUntil([&] { return view->ItemImage(channel(a)) != firstImage; }, std::chrono::seconds(10)));
    EXPECT_TRUE(spinning());
    EXPECT_TRUE(view->grab().save(renderPath(QStringLiteral("tree_mid_refresh"))));

    QElapsedTimer timer;
    timer.start();
    core::StopRefreshThreads();
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(5)));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(channel(a)->updating.load());
    EXPECT_EQ(newsCount(a), 0);
}

// A stop cancels the transfers in flight, not only the walk's wait: every fetch of a folder
// whose server holds its answers returns within the bound, and the channels keep what they held.
TEST_F(Refresh, AStopCancelsTheTransfersInFlightAndKeepsTheStoredItems)
{
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    const auto fetchAll = newsviews::FeedPrefetcher::DefaultFetch();
    fetch = [&](const QString& url, news::FeedChannel& feed, bool allowPrompt,
                const std::shared_ptr<core::CancelToken>& cancel) {
        ++started;
        const int result = fetchAll(url, feed, allowPrompt, cancel);
        ++ended;
        return result;
    };
    testsupport::ScriptedResponse held = feedResponse(rssFeed("H", "h", 3));
    held.delayMs = 4000;
    server.on("GET", "/held.xml", held);
    const int f = insertFolder(QStringLiteral("Held"), 1);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        const QString url = feedUrl("/held.xml") + QStringLiteral("?%1").arg(i);
        const int id = insertChannel(QStringLiteral("held %1").arg(i), f, url);
        insertNews(id, item(QStringLiteral("kept 1"), url + QStringLiteral("#1")));
        insertNews(id, item(QStringLiteral("kept 2"), url + QStringLiteral("#2")));
        ids.push_back(id);
    }
    makeView();
    ASSERT_TRUE(view->StartFolderRefresh(folder(f)));
    ASSERT_TRUE(platform::waitUntil([&] { return requestsFor(server, "/held.xml") == 3; }, std::chrono::seconds(10)));

    QElapsedTimer timer;
    timer.start();
    core::StopRefreshThreads();
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(5)));
    ASSERT_TRUE(platform::waitUntil([&] { return ended.load() == started.load(); }, std::chrono::seconds(5)));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(started.load(), 3);
    for (int id : ids) {
        EXPECT_EQ(newsCount(id), 2);
        EXPECT_FALSE(channel(id)->updating.load());
    }
}

// The prefetcher's own stop cancels its transfers; a token cancelled before the start keeps
// the fetch from reaching the server.
TEST_F(Refresh, APrefetcherStopOrAnEarlyCancelEndsItsFetches)
{
    std::atomic<int> ended{0};
    const auto fetchAll = newsviews::FeedPrefetcher::DefaultFetch();
    const auto counted = [&](const QString& url, news::FeedChannel& feed, bool allowPrompt,
                             const std::shared_ptr<core::CancelToken>& cancel) {
        const int result = fetchAll(url, feed, allowPrompt, cancel);
        ++ended;
        return result;
    };
    testsupport::ScriptedResponse held = feedResponse(rssFeed("H", "h", 3));
    held.delayMs = 4000;
    server.on("GET", "/held.xml", held);
    const QList<QString> urls{feedUrl("/held.xml") + QStringLiteral("?a"), feedUrl("/held.xml") + QStringLiteral("?b")};

    auto fetcher = std::make_unique<newsviews::FeedPrefetcher>(urls, 2, 2, false, counted);
    ASSERT_TRUE(platform::waitUntil([&] { return requestsFor(server, "/held.xml") == 2; }, std::chrono::seconds(10)));
    QElapsedTimer timer;
    timer.start();
    fetcher.reset();
    ASSERT_TRUE(platform::waitUntil([&] { return ended.load() == 2; }, std::chrono::seconds(5)));
    EXPECT_LT(timer.elapsed(), 2000);

    server.clearRequests();
    auto early = std::make_shared<core::CancelToken>();
    early->Cancel();
    news::FeedChannel unread;
    EXPECT_EQ(news::ParseFeedFromUrl(urls[0], unread, false, early), news::FEED_FETCH_NOT_A_FEED);
    EXPECT_EQ(requestsFor(server, "/held.xml"), 0);
    EXPECT_EQ(unread.FirstItem(), nullptr);
}

namespace {

// The tree's views for a run, but what the run leaves to be done after the gathered draw is
// kept until the test draws: the channel's hold must last until then.
class UndrawnViews : public QObject, public newsviews::RefreshViews {
public:
    explicit UndrawnViews(newsviews::CViewRssTree* tree, newsviews::NewsListSink* list) : m_tree(tree), m_list(list) {}
    QList<newsviews::RefreshChannelRef> ChannelsInTreeOrder(RSSFolders* folder) override
    {
        return static_cast<newsviews::RefreshViews*>(m_tree)->ChannelsInTreeOrder(folder);
    }
    void ChannelRefreshStarted(RSSChannels*) override {}
    void ChannelRefreshEnded(RSSChannels* channel) override { heldAtEnd.push_back(channel->updating.load()); }
    void UpdateNodeCounts(RSSChannels*) override {}
    void ReloadIfShowing(RSSChannels*) override {}
    newsviews::NewsListSink* ListSink() override { return m_list; }
    void AfterGatheredDrawn(std::function<void()> then) override { undrawn.push_back(std::move(then)); }
    void draw()
    {
        for (auto& then : std::exchange(undrawn, {}))
            then();
    }

    std::vector<bool> heldAtEnd;
    std::vector<std::function<void()>> undrawn;

private:
    newsviews::CViewRssTree* m_tree;
    newsviews::NewsListSink* m_list;
};

} // namespace

// A channel's run holds it until the views have drawn what they gathered of it, through the
// database thread's release and the store worker's alike: a removal until then is refused and
// frees nothing that the views' gathered calls still name.
TEST_F(Refresh, AChannelStaysHeldUntilTheViewsHaveDrawnWhatTheyGatheredOfIt)
{
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    makeView();
    for (const bool wholeTree : {false, true}) {
        SCOPED_TRACE(wholeTree ? "a full refresh, copies on the store worker" : "a channel's refresh");
        // New items each run, so that the full run's release goes through the worker.
        server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", wholeTree ? 5 : 3)));
        UndrawnViews views(view, &list);
        view->SetRefreshSetupHook([&views](newsviews::CRssAutoUpdataThread::Setup& setup) {
            setup.views = &views;
            setup.viewsGuard = &views;
        });
        RSSChannels* c = channel(a);
        ASSERT_TRUE(wholeTree ? bool(view->StartRefreshAll(root.get())) : view->StartChannelRefresh(c));
        ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
        EXPECT_EQ(newsCount(a), wholeTree ? 5 : 3);
        EXPECT_EQ(views.heldAtEnd, std::vector<bool>{true});
        ASSERT_EQ(views.undrawn.size(), 1u);
        ASSERT_TRUE(c->updating.load()) << "let go before the views drew";

        news::RssRemoveNodeRecord remove{c->parent, a, false};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_REMOVE_CHANNEL_ITEM, &remove);
        EXPECT_FALSE(remove.result);
        ASSERT_EQ(channel(a), c);
        views.draw();
        EXPECT_FALSE(c->updating.load());
    }
    EXPECT_TRUE(view->DeleteChannelNode(channel(a)));
    EXPECT_EQ(channel(a), nullptr);
}

// Under a sanitizer build this shows that no channel is freed or moved under a refresh: the
// tree deletes and moves channels and folders while slow feeds are being fetched.
TEST_F(Refresh, DeletesAndMovesWhileSlowFeedsAreFetchedTouchNoHeldChannel)
{
    testsupport::ScriptedResponse slow = feedResponse(rssFeed("S", "s", 3));
    slow.delayMs = 150;
    server.on("GET", "/slow.xml", slow);
    const int target = insertFolder(QStringLiteral("target"), 1);
    std::vector<int> folders;
    std::vector<int> channels;
    for (int i = 0; i < 6; ++i) {
        const int f = insertFolder(QStringLiteral("f%1").arg(i), 1);
        folders.push_back(f);
        for (int j = 0; j < 4; ++j)
            channels.push_back(insertChannel(QStringLiteral("c%1_%2").arg(i).arg(j), f,
                                             feedUrl("/slow.xml") + QStringLiteral("?%1_%2").arg(i).arg(j)));
    }
    makeView();
    ASSERT_TRUE(view->StartRefreshAll(root.get()));

    // While the run goes: every channel and folder is tried in turn; each change either wins
    // or leaves the node as it was.
    int removed = 0;
    int refused = 0;
    for (size_t k = 0; k < channels.size() && core::RefreshThreadCount() > 0; ++k) {
        RSSChannels* c = root->FindChannel(channels[k]);
        if (!c)
            continue;
        if (k % 3 == 0) {
            news::RssMoveNodeRecord move{c->parent, folder(target), c->id, 0};
            core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_MOVE_CHANNEL_TO, &move);
            (move.result > 0 ? removed : refused)++;
        } else if (view->DeleteChannelNode(c)) {
            ++removed;
        } else {
            ++refused;
        }
        platform::waitUntil([] { return false; }, std::chrono::milliseconds(40));
    }
    for (int f : folders) {
        if (RSSFolders* node = folder(f)) {
            news::RssRemoveNodeRecord remove{root.get(), f, false};
            core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_REMOVE_FOLDER_ITEM, &remove);
            if (remove.result)
                delete view->ItemOf(node);
        }
    }
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(60)));
    EXPECT_GT(removed, 0);
    // Whatever is left is whole: each remaining channel's items are stored under it.
    std::function<void(RSSFolders*)> check = [&](RSSFolders* f) {
        for (const auto& [key, c] : f->channelMap()) {
            EXPECT_FALSE(c->updating.load());
            EXPECT_EQ(c->parent, f);
        }
        for (const auto& [key, child] : f->folderMap())
            check(child.get());
    };
    check(root.get());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid NOT IN (SELECT channel_id FROM RSSChannel)")), 0);
}

namespace {

// A feed of `count` items whose titles the two watches of the kill test share out.
std::string wordFeed(int channel, int count)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>K" +
                      std::to_string(channel) + "</title><link>http://example.com/</link>";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(channel) + "-" + std::to_string(i);
        xml += "<item><title>" + std::string(i % 3 == 0 ? "Kernel" : i % 3 == 1 ? "Budget" : "Weather") + " story " + n +
               "</title><link>http://example.com/k/" + n + "</link><guid>k" + n + "</guid><description>" +
               std::string(300, 'x') + "</description></item>";
    }
    return xml + "</channel></rss>";
}

} // namespace

// The child half of the kill test below: refreshes every channel of the store it is pointed at,
// with its keyword watches, until it ends or is killed.
TEST_F(Refresh, ChildOfTheKillTestRefreshesItsStore)
{
    const QString store = qEnvironmentVariable("REFRESH_KILL_STORE");
    if (store.isEmpty())
        GTEST_SKIP() << "only as the child of the kill test";
    core::settings().root.GRSSPATH = store;
    watch::RegisterWatchOperations();
    // Killed at the given store of watch copies, right after the news store took the items.
    const int killAtCopies = qEnvironmentVariableIntValue("REFRESH_KILL_BEFORE_COPIES");
    if (killAtCopies > 0) {
        const auto op = core::DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS;
        core::RegisterDbOperation(op, [store = core::FindDbStoreHandler(op), calls = std::make_shared<int>(0),
                                       killAtCopies](const core::DbOperationArgs& args) {
            if (++*calls == killAtCopies)
                ::raise(SIGKILL);
            return store(args);
        });
    }
    std::unique_ptr<watch::RSSWatch> watches = watch::RSSWatch::Create();
    ASSERT_TRUE(watches);
    makeView();
    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    EXPECT_TRUE(waitRunsEnded(std::chrono::minutes(2)));
    storetest::StopDbThread();
    watch::SetWatchRoot(nullptr);
}

// A refresh killed with SIGKILL at four moments, one of them between a channel's items and its
// watch copies, then let run to its end: each time RSS.db and Watch.db are sound, every channel
// holds all of its feed or none of it, with the counts of its row and of each watch's row those
// of the items and copies stored (they commit together), nothing stored before a kill is gone
// after it or stored twice later, and every item stored before the refresh began that matches a
// watch has its copy there (the next refresh matches what a killed one left).
TEST_F(Refresh, AKilledRefreshKeepsWhatItStoredWithCountsToMatch)
{
    constexpr int kChannels = 40;
    constexpr int kItems = 20;
    // A run that is to be killed gets no answer to the feeds of a few channels not stored yet
    // until its kill: it cannot end first, however late the kill comes on a loaded machine, and
    // each run after it still finds channels to store.
    struct HeldAnswer {
        std::mutex mutex;
        std::condition_variable released;
        std::set<std::string> paths;
    };
    auto held = std::make_shared<HeldAnswer>();
    std::vector<int> ids;
    for (int c = 0; c < kChannels; ++c) {
        testsupport::ScriptedResponse r = feedResponse(wordFeed(c, kItems));
        r.delayMs = 120;
        const std::string path = "/k" + std::to_string(c) + ".xml";
        server.on("GET", path, [r, held, path](const testsupport::RecordedRequest&) {
            std::unique_lock lock(held->mutex);
            held->released.wait_for(lock, std::chrono::seconds(120), [&] { return !held->paths.count(path); });
            return r;
        });
        ids.push_back(insertChannel(QStringLiteral("k%1").arg(c, 2, 10, QLatin1Char('0')), 1, feedUrl(path)));
    }
    const auto holdAnswers = [held](std::set<std::string> paths) {
        {
            std::lock_guard lock(held->mutex);
            held->paths = std::move(paths);
        }
        held->released.notify_all();
    };
    const auto releaseAtEnd = qScopeGuard([holdAnswers] { holdAnswers({}); });
    // The feeds of the last `n` channels not stored yet.
    const auto feedsToHold = [&](int n) {
        std::set<std::string> paths;
        for (int c = kChannels - 1; c >= 0 && int(paths.size()) < n; --c) {
            if (newsCount(ids[std::size_t(c)]) == 0)
                paths.insert("/k" + std::to_string(c) + ".xml");
        }
        return paths;
    };
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("kernel")}), 1);
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("budget")}), 1);
    const QString watchDb = core::WatchDbPath();

    // Killed from outside once the run has stored `killAtItems` items of its own: a threshold of
    // the store's whole count may be passed already when a run begins (the kill before it landed
    // late), and a run killed before it stores has not yet matched what the one before left.
    auto runChild = [&](int killAtItems, int killAtCopies = 0, std::set<std::string> heldFeeds = {}) {
        const int atStart = count(QStringLiteral("SELECT COUNT(*) FROM RSSNews"));
        holdAnswers(std::move(heldFeeds));
        const auto release = qScopeGuard([&] { holdAnswers({}); });
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REFRESH_KILL_STORE"), rssFolder());
        if (killAtCopies > 0)
            env.insert(QStringLiteral("REFRESH_KILL_BEFORE_COPIES"), QString::number(killAtCopies));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=Refresh.ChildOfTheKillTestRefreshesItsStore")});
        EXPECT_TRUE(child.waitForStarted(5000));
        if (killAtCopies > 0) {
            EXPECT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the refresh ended before the kill";
            return;
        }
        if (killAtItems <= 0) {
            EXPECT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
            return;
        }
        // Read-only looks at the count while the child writes, then the kill.
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(rssDb()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 50);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && child.state() != QProcess::NotRunning) {
            sqlite3_stmt* st = nullptr;
            int n = 0;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM RSSNews", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            if (n - atStart >= killAtItems)
                break;
            child.waitForFinished(2);
        }
        sqlite3_close(db);
        EXPECT_NE(child.state(), QProcess::NotRunning) << "the refresh ended before the kill";
        // An ended child has no id: a kill of 0 would hit the whole process group.
        if (child.state() != QProcess::NotRunning && child.processId() > 0)
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(5000);
    };
    // The items up to this id that a watch's keyword names, each with its copy in that watch.
    auto everyMatchHasItsCopy = [&](qint64 upTo) {
        for (const auto& [word, keywords] : {std::pair{"Kernel", "kernel;"}, std::pair{"Budget", "budget;"}}) {
            const QStringList items =
                q(QStringLiteral("SELECT news_htmlURL FROM RSSNews WHERE news_id <= %1 AND news_title LIKE '%2 %'")
                      .arg(QString::number(upTo), QLatin1String(word)))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QStringList copies =
                dbtest::rawQuery(watchDb, QStringLiteral("SELECT news_htmlURL FROM WatchNews JOIN WatchChannel ON "
                                                         "news_channelid=channel_id WHERE channel_title='%1'")
                                              .arg(keywords))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QSet<QString> copied(copies.begin(), copies.end());
            int missing = 0;
            for (const QString& link : items)
                missing += !copied.contains(link);
            EXPECT_EQ(missing, 0) << word << ": " << missing << " of " << items.size() << " items have no copy";
        }
    };
    qint64 storedBefore = 0; // the last item stored when the run began
    auto check = [&](const char* moment) {
        SCOPED_TRACE(moment);
        // A kill mid-commit leaves a hot journal: the next open rolls it back, as at the next start.
        ASSERT_EQ(exec(QStringLiteral("PRAGMA schema_version")), SQLITE_OK);
        ASSERT_EQ(dbtest::rawExec(watchDb, QStringLiteral("PRAGMA schema_version")), SQLITE_OK);
        EXPECT_EQ(q(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        for (int id : ids) {
            const int n = newsCount(id);
            EXPECT_TRUE(n == 0 || n == kItems) << "channel " << id << " holds " << n;
            EXPECT_EQ(count(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(id)), n);
        }
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT news_guid) FROM RSSNews")), 0);
        for (const QString& row : dbtest::rawQuery(watchDb, QStringLiteral("SELECT channel_id, channel_tcnt FROM WatchChannel"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = row.split(QLatin1Char('|'));
            ASSERT_EQ(f.size(), 2);
            EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(f[0])),
                      f[1]);
        }
        EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT news_channelid || news_htmlURL) "
                                                           "FROM WatchNews")),
                  QStringLiteral("0"));
        everyMatchHasItsCopy(storedBefore);
        storedBefore = q(QStringLiteral("SELECT IFNULL(MAX(news_id), 0) FROM RSSNews")).toLongLong();
    };

    int before = 0;
    struct Kill {
        double share; // of the items still to store, at least one
        int atCopies;
        int held; // channels whose feeds wait for the kill: the runs after it need theirs
        const char* moment;
    };
    const Kill kills[] = {{0, 0, 6, "killed after the first store"},
                          {0, 3, 3, "killed between a channel's items and their copies"},
                          {1.0 / 3, 0, 2, "killed a third of the way"},
                          {3.0 / 4, 0, 1, "killed late"}};
    for (const Kill& kill : kills) {
        // Reachable with the answers held.
        std::set<std::string> heldFeeds = feedsToHold(kill.held);
        const int left = kChannels * kItems - before;
        const int reachable = left - int(heldFeeds.size()) * kItems;
        ASSERT_GE(reachable, kill.atCopies > 0 ? kill.atCopies * kItems : 1) << kill.moment;
        runChild(kill.atCopies > 0 ? 0 : std::max(1, std::min(int(kill.share * left), reachable)), kill.atCopies,
                 std::move(heldFeeds));
        check(kill.moment);
        const int now = count(QStringLiteral("SELECT COUNT(*) FROM RSSNews"));
        // A kill from outside comes after the run stored: it matched the earlier run's items first.
        if (kill.atCopies > 0)
            EXPECT_GE(now, before) << kill.moment;
        else
            EXPECT_GT(now, before) << kill.moment;
        before = now;
    }
    runChild(0);
    check("run to its end");
    everyMatchHasItsCopy(std::numeric_limits<qint64>::max());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), kChannels * kItems);
    EXPECT_GT(dbtest::rawQuery(watchDb, QStringLiteral("SELECT COUNT(*) FROM WatchNews")).toInt(), 0);
}

// The keyword matching is done by the walk over the whole feed; the copies are those of the
// items the store took: none for the items it held already, one for an item the feed repeats.
TEST_F(Refresh, WatchCopiesFollowTheItemsStoredNotTheFeed)
{
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("kernel")}), 1);
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("story"), QStringLiteral("kernel")}), 1);
    watch::RegisterWatchOperations();
    std::unique_ptr<watch::RSSWatch> watches = watch::RSSWatch::Create();
    ASSERT_TRUE(watches);
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    auto body = std::make_shared<std::string>(rssFeed("A", "Kernel story ", 3));
    auto served = std::make_shared<std::atomic<int>>(0);
    server.on("GET", "/a.xml", [body, served](const testsupport::RecordedRequest&) {
        ++*served;
        return feedResponse(*body);
    });
    makeView();
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));

    // Items 1 to 6, item 5 twice.
    std::string again = rssFeed("A", "Kernel story ", 6);
    const std::string four = "<item><title>Kernel story 5</title>";
    const std::size_t at = again.find(four);
    ASSERT_NE(at, std::string::npos);
    again.insert(again.find("</channel>"), again.substr(at, again.find("</item>", at) + 7 - at));
    *body = again;
    // The first run lets the channel go on the UI thread.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    EXPECT_EQ(served->load(), 2);
    EXPECT_EQ(newsCount(a), 6) << notice->notices().join(",").toStdString();

    const QString watchDb = core::WatchDbPath();
    const auto copies = [&](const QString& keywords) {
        return dbtest::rawQuery(watchDb, QStringLiteral("SELECT group_concat(news_title, ',') FROM (SELECT news_title FROM "
                                                        "WatchNews JOIN WatchChannel ON news_channelid=channel_id WHERE "
                                                        "channel_title='%1' ORDER BY news_id)")
                                             .arg(keywords));
    };
    const QString all = QStringLiteral("Kernel story 1,Kernel story 2,Kernel story 3,Kernel story 4,Kernel story 5,"
                                       "Kernel story 6");
    EXPECT_EQ(copies(QStringLiteral("kernel;")), all);
    // Each once, though both keywords match.
    EXPECT_EQ(copies(QStringLiteral("story;kernel;")), all);
    EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("SELECT group_concat(channel_tcnt, ',') FROM (SELECT channel_tcnt "
                                                       "FROM WatchChannel ORDER BY channel_id)")),
              QStringLiteral("6,6"));
    storetest::StopDbThread();
    watch::SetWatchRoot(nullptr);
}

// The walk matches a feed with the watches as they are when it has read it; the store takes the
// copies later, on the database thread, where the watches are added and deleted. A watch
// deleted in between gets no copy, and one added in between gets the items it matches.
TEST_F(Refresh, AWatchDeletedOrAddedWhileAFeedIsReadGetsNoCopyOrItsCopies)
{
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("kernel")}), 1);
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("story")}), 1);
    watch::RegisterWatchOperations();
    std::unique_ptr<watch::RSSWatch> watches = watch::RSSWatch::Create();
    ASSERT_TRUE(watches);
    const int gone = watches->GetFirstChannel()->id;
    const int a = insertChannel(QStringLiteral("a"), 1, feedUrl("/a.xml"));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "Kernel story ", 3)));
    makeView();

    // Once the feed is read, the database thread is held until the walk has matched it; then
    // the first watch goes and a new one comes, before the channel's items are stored.
    std::atomic<int> added{0};
    const newsviews::FeedPrefetcher::FetchFunction read = newsviews::FeedPrefetcher::DefaultFetch();
    fetch = [&](const QString& url, news::FeedChannel& feed, bool allowPrompt,
                const std::shared_ptr<core::CancelToken>& cancel) {
        const int result = read(url, feed, allowPrompt, cancel);
        core::CDbThread::PostJob([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            watch::WatchDB::DeleteWatch(watches.get(), gone);
            if (watch::WatchChannels* w = watch::WatchDB::AddWatch(watches.get(), {QStringLiteral("kernel")}))
                added = w->id;
        });
        return result;
    };
    ASSERT_TRUE(view->StartChannelRefresh(channel(a)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    ASSERT_EQ(newsCount(a), 3);
    ASSERT_GT(added.load(), 0);

    const QString watchDb = core::WatchDbPath();
    const auto copiesIn = [&](int watchId) {
        return dbtest::rawQuery(watchDb, QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(watchId))
            .toInt();
    };
    EXPECT_EQ(copiesIn(gone), 0);
    EXPECT_EQ(copiesIn(added), 3);
    EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid NOT IN "
                                                       "(SELECT channel_id FROM WatchChannel)")),
              QStringLiteral("0"));
    EXPECT_EQ(dbtest::rawQuery(watchDb, QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(added)),
              QStringLiteral("3"));
    EXPECT_EQ(list.watchAdded, QList<int>{6}); // the new watch's and the story watch's
    storetest::StopDbThread();
    watch::SetWatchRoot(nullptr);
}

// The refresh reads a channel's title on its own threads while it holds the channel: a rename
// meanwhile waits until the refresh has let the channel go, and then lands whole.
TEST_F(Refresh, ARenameWaitsForTheChannelsRefreshToLetItGo)
{
    testsupport::ScriptedResponse slow = feedResponse(rssFeed("A", "a", 3));
    slow.delayMs = 400;
    server.on("GET", "/a.xml", slow);
    const int a = insertChannel(QStringLiteral("old name"), 1, feedUrl("/a.xml"));
    makeView();
    RSSChannels* c = channel(a);
    ASSERT_TRUE(view->StartChannelRefresh(c));
    ASSERT_TRUE(platform::waitUntil([&] { return c->updating.load(); }, std::chrono::seconds(5)));

    view->RenameChannelNode(c, QStringLiteral("new name"));
    EXPECT_EQ(c->title, QStringLiteral("old name"));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    ASSERT_TRUE(platform::waitUntil([&] { return c->title == QStringLiteral("new name"); }, std::chrono::seconds(5)));
    EXPECT_EQ(notice->notices(), QStringList{QStringLiteral("old name:3")});
    EXPECT_TRUE(label(c).startsWith(QStringLiteral("new name"))) << label(c).toStdString();
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel WHERE channel_id=%1").arg(a)), QStringLiteral("new name"));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(a)), QStringLiteral("3"));
}

// A store worker far slower than the database thread: the walk waits for it instead of letting
// the channels' items pile up for their watch copies, and every channel is still stored and
// handed to the watches.
TEST_F(Refresh, TheWalkWaitsForAStoreWorkerFarBehindWithTheWatchCopies)
{
    server.on("GET", "/w.xml", feedResponse(rssFeed("W", "w", 2)));
    constexpr int kChannels = 200;
    std::vector<int> ids;
    for (int i = 0; i < kChannels; ++i)
        ids.push_back(insertChannel(QStringLiteral("w%1").arg(i), 1, feedUrl("/w.xml") + QStringLiteral("?%1").arg(i)));
    makeView();
    std::atomic<int> fetched{0}, matched{0}, mostBehind{0};
    view->SetRefreshSetupHook([&](newsviews::CRssAutoUpdataThread::Setup& setup) {
        setup.commitWindowChannels = 10;
        setup.fetch = [&fetched, inner = newsviews::FeedPrefetcher::DefaultFetch()](
                          const QString& url, news::FeedChannel& feed, bool prompt,
                          const std::shared_ptr<core::CancelToken>& cancel) {
            const int result = inner(url, feed, prompt, cancel);
            ++fetched;
            return result;
        };
        setup.watchMatcher = [&](const news::RSSNewsList&, const watch::WatchDB::PrematchedWatches*,
                                 newsviews::WatchCopies&) {
            const int behind = fetched.load() - matched.load();
            int most = mostBehind.load();
            while (behind > most && !mostBehind.compare_exchange_weak(most, behind)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++matched;
            return true;
        };
    });
    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(60)));
    EXPECT_EQ(matched.load(), kChannels);
    EXPECT_EQ(fetched.load(), kChannels);
    for (int id : {ids.front(), ids[kChannels / 2], ids.back()})
        EXPECT_EQ(newsCount(id), 2);
    // Two commit windows' worth of channels waiting for their copies, the feeds fetched ahead
    // and the stores queued: far from all of them.
    EXPECT_LT(mostBehind.load(), 100) << "channels fetched and not yet handed to the watches";
}

// Off-line readable mode: each new item's page is fetched once.
TEST_F(Refresh, OfflineModeFetchesEachNewItemsPageOnce)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>P</title><link>http://example.com/</link>";
    testsupport::ScriptedResponse page;
    page.contentType = "text/html";
    page.body = "<html><body>page</body></html>";
    testsupport::ScriptedResponse head = page;
    head.body.clear();
    for (int i = 1; i <= 3; ++i) {
        const std::string path = "/p" + std::to_string(i);
        server.on("GET", path, page);
        server.on("HEAD", path, head);
        xml += "<item><title>p" + std::to_string(i) + "</title><link>" + server.url(path) + "</link></item>";
    }
    server.on("GET", "/p.xml", feedResponse(xml + "</channel></rss>"));
    const int c = insertChannel(QStringLiteral("P"), 1, feedUrl("/p.xml"));
    core::settings().rss.PRELOAD = 1;
    makeView();
    ASSERT_TRUE(view->StartChannelRefresh(channel(c)));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
    const auto preloaded = [&] {
        return q(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1")).toInt() == 3;
    };
    EXPECT_TRUE(platform::waitUntil(preloaded, std::chrono::seconds(20)));
    core::settings().rss.PRELOAD = 0;
    for (int i = 1; i <= 3; ++i) {
        int gets = 0;
        for (const auto& r : server.requests())
            gets += r.method == "GET" && r.path == "/p" + std::to_string(i);
        EXPECT_EQ(gets, 1) << i;
    }
}
