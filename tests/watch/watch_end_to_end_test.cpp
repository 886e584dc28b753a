// A refresh's road through the keyword watches with the real database thread: a loopback server
// serves a feed and its pages, the news store adds the items, the watches take their copies,
// the watch preload stores a page, the page is extracted, a channel rename reaches every watch,
// and the sqlite3 tool finds both files sound with no row naming a missing watch or item.
#include "core/db_thread.h"
#include "core/shared_utils.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/news_operations.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/rss_db_add_items.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "tests/core/task_test_support.h"
#include "tests/support/loopback_http.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_operations.h"

#include <QFile>
#include <QProcess>

using namespace watchtest;
using core::CDbThread;
using core::DbOperation;

namespace {

QString sqliteTool(const QString& file, const QString& sql)
{
    // Runs outside the program's own connections, so the answer comes from what has really reached
    // the file.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(20000))
        return QStringLiteral("<sqlite3 did not finish>");
    // Error text is appended to the output, so a failed query cannot equal an expected "ok" or
    // "0".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Joins the news store, the watch store, a local HTTP server and a message thread standing in for
// the view. The root is created inside the test, after the thread runs, and released in TearDown.
class WatchEndToEnd : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        core::InitUserAgent();
        // Reports the network as reachable whatever the machine's state, since the server is
        // local.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        core::setDialogHost(&host);
        news::RegisterNewsOperations();
        news::RegisterAddNewsItemsOperation();
        watch::RegisterWatchOperations();
        ASSERT_TRUE(CDbThread::Start());
        // Gives the preload task a live window handle to send to; each message is answered with 0.
        view.start([](const platform::Message&) { return platform::MsgResult(0); });
    }
    void TearDown() override
    {
        // The thread stops first, because its requests use the root, the dialog host and the
        // rename hook that are taken away below.
        storetest::StopDbThread();
        // The hook, the network test and the dialog host are global and would otherwise reach into
        // the next test.
        news::RSSDB::SetRenameSourceChannelHook(nullptr);
        platform::setNetworkAliveTest(nullptr);
        core::setDialogHost(nullptr);
        root.reset();
        WatchStoreTest::TearDown();
    }

    tasktest::ScriptedDialogHost host;
    tasktest::FakeMainWindow mainWindow;
    platform::MessageThread view;
    testsupport::LoopbackHttpServer server;
    std::unique_ptr<watch::RSSWatch> root;
};

} // namespace

TEST_F(WatchEndToEnd, AFeedsItemsReachTheWatchesWithTheirPages)
{
    // Each item tests a different match. The first has the word in its title, and the second has
    // it in its description and both city keywords in its title. The third has it only inside an
    // image tag's attribute, which must not count as text.
    const std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Loop</title>"
                             "<link>" + server.url("/") + "</link><description>d</description>"
                             "<item><title>Kernel release</title><link>" + server.url("/p1") + "</link>"
                             "<description>&lt;p&gt;notes&lt;/p&gt;</description></item>"
                             "<item><title>City council budget</title><link>" + server.url("/p2") + "</link>"
                             "<description>the kernel of it</description></item>"
                             "<item><title>Nothing here</title><link>" + server.url("/p3") + "</link>"
                             "<description>&lt;img src=\"kernel.png\"&gt;</description></item>"
                             "</channel></rss>";
    testsupport::ScriptedResponse rss;
    rss.contentType = "application/rss+xml";
    rss.body = feed;
    server.on("GET", "/feed.xml", rss);
    testsupport::ScriptedResponse page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><body>Kernel page text</body></html>";
    server.on("GET", "/p1", page);
    server.on("GET", "/p2", page);

    // Two watches, made through the database thread before the news arrive.
    root = watch::RSSWatch::Create();
    ASSERT_TRUE(root);
    watch::WatchAddRecord add;
    add.root = root.get();
    // Each add fills in the record's watch pointer, so it is copied out before the record is used
    // again for the second watch.
    add.keywords = {"kernel"};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &add), 1);
    ASSERT_TRUE(add.watch);
    watch::WatchChannels* kernel = add.watch;
    // Two keywords that both occur in one title must still give that item a single copy in this
    // watch.
    add.keywords = {"budget", "council"};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &add), 1);
    ASSERT_TRUE(add.watch);
    watch::WatchChannels* city = add.watch;

    // The news store fetches, parses and stores the channel's items.
    const int channelId = insertRow(core::RssDbPath(),
                                    QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                                                   "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, "
                                                   "channel_parentid, channel_setUtime, channel_desc, channel_kind) VALUES "
                                                   "('Loop', 0, 0, '%1', '', 0, 0, 0, 1, 0, '', 0)")
                                        .arg(QString::fromStdString(server.url("/feed.xml"))));
    news::RSSChannels channel;
    channel.id = channelId;
    channel.title = QStringLiteral("Loop");
    channel.xmlUrl = QString::fromStdString(server.url("/feed.xml"));
    platform::xml::Document document;
    news::XmlFetchOptions options;
    // The fetch is made from the test itself, without going through the database thread.
    options.useDbThread = false;
    ASSERT_EQ(news::FetchXmlDocument(channel.xmlUrl, document, options).result, 1);
    news::FeedChannel parsed;
    ASSERT_EQ(news::ReadFeedDocument(document, parsed), 0);
    news::RssAddNewsItemsRecord stored;
    stored.channel = &channel;
    stored.firstItem = parsed.FirstItem();
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, &stored), 1);
    ASSERT_TRUE(stored.result);
    // All three items are stored as news; the choice by keyword comes only with the watches.
    ASSERT_EQ(stored.list.size(), 3);

    // The watches take their copies; one record per copy, naming its watch.
    watch::WatchAddNewsItemsRecord match;
    // The record points at the stored list and does not own it; the list stays alive because the
    // request is synchronous.
    match.items = &stored.list;
    match.shownWatch = city;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS, &match), 1);
    ASSERT_EQ(match.answer, 1);
    // Two copies for the kernel watch and one for the city watch make three. The council item
    // appears twice because it matches both watches.
    ASSERT_EQ(match.result.size(), 3);
    QStringList copies;
    for (const news::RSSNews& r : match.result)
        copies << QStringLiteral("%1 %2").arg(r.watch == kernel ? "kernel" : r.watch == city ? "city" : "?", r.title);
    // Sorted because the order of the copies is not part of what is checked.
    copies.sort();
    EXPECT_EQ(copies, (QStringList{"city City council budget", "kernel City council budget", "kernel Kernel release"}));
    EXPECT_EQ(match.grown.size(), 2u);
    EXPECT_EQ(kernel->totalCount.load(), 2);
    ASSERT_EQ(CDbThread::DoDbActionAsync(DbOperation::WM_DB_SYNC_WATCH_CHANNELS, platform::WParam(0)), 1);

    // The watch preload stores the first copy's page; 1058 writes it to the temporary folder.
    int copyId = 0;
    // The copy has its own id in the watch store, so it is looked up by watch and title, not taken
    // from the news item.
    for (const news::RSSNews& r : match.result)
        if (r.watch == kernel && r.title == "Kernel release")
            copyId = r.id;
    // Stops here if no copy was found, as the preload and the page requests below depend on the
    // id.
    ASSERT_GT(copyId, 0);
    auto task = std::make_shared<news::WatchPreloadDownTask>(copyId, view.handle());
    EXPECT_EQ(task->ExecuteAndWait(60), core::TASK_STATE_FINISHED);
    task->Release();
    // The mark on the item must agree with the page that has just been stored.
    EXPECT_EQ(q(QStringLiteral("SELECT news_isPreload FROM WatchNews WHERE news_id=%1").arg(copyId)), "1");
    watch::WatchNewsFileRecord file;
    file.newsId = copyId;
    int status = 0;
    // The address of status travels as an integer argument. The variable must live until the
    // request returns, which the synchronous call ensures.
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &file, reinterpret_cast<std::intptr_t>(&status)), 1);
    ASSERT_EQ(file.result, 1);
    QFile extracted(file.path);
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_TRUE(extracted.readAll().contains("Kernel page text"));

    // A page that is not there answers -99 to the sender.
    watch::WatchNewsFileRecord missing;
    // An id well past the few rows stored, so no page can belong to it. The status is set back to
    // 0 first, to show that the -99 comes from this request.
    missing.newsId = copyId + 1000;
    status = 0;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &missing, reinterpret_cast<std::intptr_t>(&status)), 0);
    EXPECT_EQ(status, -99);

    // A channel rename reaches every watch.
    channel.title = QStringLiteral("Renamed loop");
    // The rename is made in the news store alone. DISTINCT gives one line only if every copy took
    // the new title.
    EXPECT_TRUE(news::RSSDB::UpdateChannel(&channel));
    EXPECT_EQ(q("SELECT DISTINCT source_channel_title FROM WatchNews"), "Renamed loop");

    // Deleting a watch takes its rows and pages.
    watch::WatchRemoveRecord remove;
    remove.root = root.get();
    // The id is copied while the watch exists. After the removal the kernel pointer must not be
    // used again.
    remove.watchId = kernel->id;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_CHANNEL_ITEM, &remove), 1);
    EXPECT_TRUE(remove.result);

    // From here on only the files are judged: each must be intact, and no item, keyword or page
    // may refer to a row that is gone.
    EXPECT_EQ(sqliteTool(watchDb(), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(sqliteTool(pagesDb(), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(sqliteTool(watchDb(), "SELECT COUNT(*) FROM WatchNews WHERE news_channelid NOT IN (SELECT channel_id FROM WatchChannel);"), "0");
    EXPECT_EQ(sqliteTool(watchDb(), "SELECT COUNT(*) FROM WatchKeys WHERE channel_id NOT IN (SELECT channel_id FROM WatchChannel);"), "0");
    // Pages and items are in different files, so the item database is attached to compare them in
    // one query.
    EXPECT_EQ(sqliteTool(pagesDb(), QStringLiteral("ATTACH '%1' AS w; SELECT COUNT(*) FROM WatchFile WHERE news_id NOT IN "
                                                "(SELECT news_id FROM w.WatchNews);").arg(watchDb())),
              "0");
    // The kernel watch took its two copies along, which leaves the city watch's one.
    EXPECT_EQ(sqliteTool(watchDb(), "SELECT COUNT(*) FROM WatchNews;"), "1");
    EXPECT_TRUE(host.notices().empty());
}
