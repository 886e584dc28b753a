// The podcast tree's main path over a loopback feed: probe, subscribe, update with the new-item
// filter, the automatic download of the newest episode, the same feed again, and the store as
// the sqlite3 tool reads it; the failing feeds; a cancelled update stopping its request.
#include "news/feed_reader_fetch.h"
#include "tests/podcast/pod_fixture.h"
#include "tests/support/loopback_http.h"

#include <QElapsedTimer>

#include <set>

namespace podtest {

namespace {

std::string fileText(const char* name)
{
    return testsupport::readFile(dataFile(name)).toStdString();
}

testsupport::ScriptedResponse xml(const std::string& body, int delayMs = 0)
{
    testsupport::ScriptedResponse r;
    r.contentType = "application/rss+xml";
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

void update(const std::shared_ptr<CPodTreeManager>& m, const ChannelPtr& channel)
{
    auto msg = MakeMsg<CMsgModify>(m, 3);
    CTreeNode::DeliverTask(channel, *msg);
}

// (id, title, enclosure) of the channel's rows and of its items in memory.
std::set<QString> rowsOf(const QString& out)
{
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {lines.begin(), lines.end()};
}

} // namespace

class PodUpdate : public PodTest {};

TEST_F(PodUpdate, ProbeSubscribeUpdateDownloadAndStoreAgree)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/feed.xml", xml(fileText("itunes.xml")));
    const QString url = QString::fromStdString(server.url("/feed.xml"));
    auto m = openPodcasts();

    int result = 1;
    PodChannelPtr channel = m->AddChannel(url, result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(channel->feedTitle, QStringLiteral("Night & Day \u2013 Radio"));
    EXPECT_EQ(channel->GetItems().size(), 0u); // the probe keeps no episode
    channel->SetTitle(channel->feedTitle);
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    ASSERT_GT(channel->GetId(), 0);

    update(m, channel);
    EXPECT_EQ(channel->GetItems().size(), 5u);
    // DLMAX 1: the newest episode with an enclosure goes to the download manager.
    const auto added = downloads->calls(WM_DM_ADD_FILE);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].file.file_link, QStringLiteral("http://127.0.0.1/media/e1.mp3?x=1"));
    EXPECT_EQ(added[0].file.file_title, QStringLiteral("e1.mp3"));
    EXPECT_EQ(added[0].file.file_path, channel->GetFolderName());
    EXPECT_EQ(added[0].file.ownerChannelId, channel->GetId());
    EXPECT_TRUE(QFileInfo(filesRoot + QLatin1Char('/') + channel->GetFolderName()).isDir());
    PodItemPtr first;
    for (const ItemPtr& i : channel->GetItems())
        if (static_cast<CPodItem&>(*i).enclosureLink.endsWith(QStringLiteral("e1.mp3?x=1")))
            first = std::static_pointer_cast<CPodItem>(i);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->downloadFileId.load(), added[0].file.file_id);
    EXPECT_EQ(first->GetDownloadState(), POD_STATE_QUEUED);
    EXPECT_EQ(added[0].file.ownerItemId, first->itemId.load());

    // The same feed again adds nothing.
    update(m, channel);
    EXPECT_EQ(channel->GetItems().size(), 5u);
    EXPECT_EQ(downloads->calls(WM_DM_ADD_FILE).size(), 1u);

    // The file is sound and holds what memory holds.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    std::set<QString> memory;
    for (const ItemPtr& i : channel->GetItems())
        memory.insert(QStringLiteral("%1|%2|%3|%4").arg(i->itemId.load()).arg(i->title, static_cast<CPodItem&>(*i).enclosureLink)
                          .arg(static_cast<CPodItem&>(*i).downloadFileId.load()));
    EXPECT_EQ(rowsOf(sqlite(podPath(), QStringLiteral("SELECT item_id, item_title, item_enclosure_link, item_download_fileid FROM "
                                                      "PodcastItem WHERE item_channelid=%1").arg(channel->GetId()))),
              memory);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_iTunesAuthor, channel_filepath FROM PodcastChannel")),
              QStringLiteral("Jane Host|%1").arg(channel->GetFolderName()));

    // A fresh load of the tree finds the same.
    auto again = openPodcasts();
    ChannelPtr stored = again->FindChannel(channel->GetId());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->EnsureItemsLoaded(again, core::TASK_PRIORITY_HIGH));
    EXPECT_EQ(stored->GetItems().size(), 5u);
}

TEST_F(PodUpdate, DlmaxTwoSkipsTheNewestWithoutEnclosure)
{
    core::settings().podcast.DLMAX = 2;
    std::string feed = "<rss version=\"2.0\"><channel><title>T</title>";
    for (int i = 1; i <= 5; ++i) {
        feed += "<item><title>e" + std::to_string(i) + "</title><link>http://127.0.0.1/e" + std::to_string(i) +
                "</link><pubDate>Mon, 0" + std::to_string(i) + " Dec 2026 10:00:00 GMT</pubDate>";
        if (i != 5)
            feed += "<enclosure url=\"http://127.0.0.1/e" + std::to_string(i) + ".mp3\" length=\"1\" type=\"audio/mpeg\"/>";
        feed += "</item>";
    }
    feed += "</channel></rss>";
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/f.xml", xml(feed));
    auto m = openPodcasts();
    int result = 0;
    auto channel = m->AddChannel(QString::fromStdString(server.url("/f.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("T"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    update(m, channel);
    const auto added = downloads->calls(WM_DM_ADD_FILE);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].file.file_link, QStringLiteral("http://127.0.0.1/e4.mp3"));
    EXPECT_EQ(added[1].file.file_link, QStringLiteral("http://127.0.0.1/e3.mp3"));
}

// A feed that lists an episode twice keeps the first: matched by enclosure, else by guid, else
// by link, each kind apart from the others (a guid that reads as another's enclosure is no match).
TEST_F(PodUpdate, AnEpisodeListedTwiceIsStoredOnce)
{
    const std::string item = "<item><title>%T</title><link>%L</link>%G%E<pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate></item>";
    auto make = [&](const std::string& title, const std::string& link, const std::string& guid, const std::string& enclosure) {
        std::string s = item;
        auto put = [&s](const std::string& key, const std::string& value) { s.replace(s.find(key), key.size(), value); };
        put("%T", title);
        put("%L", link);
        put("%G", guid.empty() ? "" : "<guid>" + guid + "</guid>");
        put("%E", enclosure.empty() ? "" : "<enclosure url=\"" + enclosure + "\" length=\"1\" type=\"audio/mpeg\"/>");
        return s;
    };
    const std::string a = "http://127.0.0.1/m/a.mp3";
    const std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Twice</title>" +
                             make("one", "http://127.0.0.1/1", "g1", a) + make("one again", "http://127.0.0.1/2", "g2", a) +
                             make("two", "http://127.0.0.1/3", "G", "") + make("two again", "http://127.0.0.1/4", "G", "") +
                             make("three", "http://127.0.0.1/5", "", "") + make("three again", "http://127.0.0.1/5", "", "") +
                             make("four", "http://127.0.0.1/6", a, "") + "</channel></rss>";
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/twice.xml", xml(feed));
    auto m = openPodcasts();
    int result = 1;
    auto channel = m->AddChannel(QString::fromStdString(server.url("/twice.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("Twice"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    update(m, channel);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT item_title FROM PodcastItem ORDER BY item_id")),
              QStringLiteral("one\ntwo\nthree\nfour"));
    update(m, channel);
    EXPECT_EQ(channel->GetItems().size(), 4u);
}

// Each failing feed: a negative result for the probe, and an update that changes nothing.
TEST_F(PodUpdate, FailingFeedsChangeNothing)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/good.xml", xml(fileText("itunes.xml")));
    server.on("GET", "/text", xml("this is not xml <"));
    server.on("GET", "/upper.xml", xml(fileText("upper_root.xml")));
    server.on("GET", "/slow.xml", xml(fileText("itunes.xml"), 4000));
    server.on("GET", "/big.xml", xml(fileText("itunes.xml")));
    auto m = openPodcasts();
    int result = 0;
    auto channel = m->AddChannel(QString::fromStdString(server.url("/good.xml")), result);
    channel->SetTitle(QStringLiteral("Good"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    update(m, channel);
    ASSERT_EQ(channel->GetItems().size(), 5u);
    const QString before = sqlite(podPath(), QStringLiteral("SELECT * FROM PodcastItem ORDER BY item_id"));
    const int savedDeadline = core::settings().general.RequestDeadline;
    core::settings().general.RequestDeadline = 1;

    const std::vector<std::pair<const char*, int>> cases = {
        {"/missing.xml", -3}, {"/text", -1}, {"/upper.xml", -102}, {"/slow.xml", -4}, {"/big.xml", -1}};
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        news::SetMaxFeedBodyBytesForTesting(std::string(path) == "/big.xml" ? 200 : 0);
        const QString url = QString::fromStdString(server.url(path));
        m->AddChannel(url, result);
        EXPECT_EQ(result, expected);
        channel->SetFeedUrl(url);
        update(m, channel);
        EXPECT_EQ(channel->GetItems().size(), 5u);
        EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT * FROM PodcastItem ORDER BY item_id")), before);
    }
    news::SetMaxFeedBodyBytesForTesting(0);
    core::settings().general.RequestDeadline = savedDeadline;
    // Other schemes never become channels.
    m->AddChannel(QStringLiteral("file://") + dataFile("itunes.xml"), result);
    EXPECT_LT(result, 0);
}

TEST_F(PodUpdate, CancelStopsTheRequest)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/good.xml", xml(fileText("itunes.xml")));
    server.on("GET", "/slow.xml", xml(fileText("itunes.xml"), 8000));
    auto m = openPodcasts();
    int result = 0;
    auto channel = m->AddChannel(QString::fromStdString(server.url("/good.xml")), result);
    channel->SetTitle(QStringLiteral("Slow"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    channel->SetFeedUrl(QString::fromStdString(server.url("/slow.xml")));
    QElapsedTimer timer;
    timer.start();
    m->UpdateBackground(channel, false);
    ASSERT_TRUE(tasktest::waitFor([&] { return server.requests().size() >= 2; }, 5s));
    m->CancelUpdates();
    ASSERT_TRUE(tasktest::waitFor([&] { return m->UpdateJobCount() == 0; }, 5s));
    EXPECT_LT(timer.elapsed(), 4000); // well before the server would have answered
    EXPECT_TRUE(channel->GetItems().empty());
    EXPECT_FALSE(channel->IsLocked());
}

namespace {

// A store whose channel writes fail while `failChannelWrites` is set; the writes are counted.
class ChannelWriteFails : public CPodTreeDB {
public:
    using CPodTreeDB::CPodTreeDB;
    bool UpdateChannel(ChannelNode& channel) override
    {
        ++channelWrites;
        return !failChannelWrites && CPodTreeDB::UpdateChannel(channel);
    }
    std::atomic<bool> failChannelWrites{false};
    std::atomic<int> channelWrites{0};
};

} // namespace

// The new rows and the channel's row (count, newest item time) are one transaction: a failure
// after the rows (here the channel write) leaves rows, count and time as they were, and a good
// update stores them all, the channel's row written once (no transaction of its own after).
TEST_F(PodUpdate, NewRowsAndTheChannelCountCommitTogether)
{
    core::settings().podcast.DLMAX = 0; // no download hand-off, whose item and channel saves are its own
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/feed.xml", xml(fileText("itunes.xml")));
    auto store = std::make_shared<ChannelWriteFails>(podPath());
    auto m = std::make_shared<CPodTreeManager>(store);
    m->SetPlaylistDbPath(playlistPath());
    m->CreateRoot();
    ASSERT_TRUE(store->Connect());
    ASSERT_TRUE(m->SortAllTreeNode());
    int result = 1;
    PodChannelPtr channel = m->AddChannel(QString::fromStdString(server.url("/feed.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("Radio"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    const QString counts = QStringLiteral(
        "SELECT channel_tcnt, (SELECT COUNT(*) FROM PodcastItem), channel_lastPNewsTime FROM PodcastChannel");
    const QString before = sqlite(podPath(), counts);
    const qint64 newestBefore = channel->newestItemTime.load();

    store->failChannelWrites = true;
    update(m, channel);
    EXPECT_EQ(sqlite(podPath(), counts), before);
    EXPECT_EQ(channel->GetItemCount(), 0);
    EXPECT_TRUE(channel->GetItems().empty());
    EXPECT_EQ(channel->newestItemTime.load(), newestBefore);

    store->failChannelWrites = false;
    const int writes = store->channelWrites;
    update(m, channel);
    EXPECT_GT(channel->newestItemTime.load(), 0);
    EXPECT_EQ(sqlite(podPath(), counts), QStringLiteral("5|5|%1").arg(channel->newestItemTime.load()));
    EXPECT_EQ(channel->GetItemCount(), 5);
    EXPECT_EQ(store->channelWrites - writes, 1);
    m->Close();
}

// A stored count that disagrees with the rows (a write cut short) is counted again at load and
// stored, for the channel and the folders above it.
TEST_F(PodUpdate, CountsThatDisagreeWithTheRowsAreRecountedAtLoad)
{
    {
        CPodTreeDB pod(podPath());
        ASSERT_TRUE(pod.Connect());
        pod.Close();
    }
    sqlite(podPath(), QStringLiteral(
        "INSERT INTO PodcastFolder VALUES (2, 'Shows', 0, 1, 1, 1, 1);"
        "UPDATE PodcastFolder SET folder_tcnt=1 WHERE folder_id=1;"
        "INSERT INTO PodcastChannel (channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
        "channel_parentid, channel_kind) VALUES (5, 'Talk', 0, 1, 'http://127.0.0.1/talk.xml', 2, 0),"
        "(6, 'Right', 1, 2, 'http://127.0.0.1/right.xml', 1, 0);"
        "INSERT INTO PodcastItem (item_title, item_htmlURL, item_createTime, item_channelid, item_isRead, "
        "item_isPreload, item_type, item_enclosure_link) VALUES "
        "('a', 'l1', 1, 5, 1, 0, 0, 'e1'), ('b', 'l2', 2, 5, 0, 0, 0, 'e2'), ('c', 'l3', 3, 5, 0, 0, 0, 'e3'),"
        "('d', 'l4', 4, 6, 1, 0, 0, 'e4'), ('e', 'l5', 5, 6, 0, 0, 0, 'e5');"));
    auto m = openPodcasts();
    std::map<int, std::pair<int, int>> shown;
    std::vector<NodePtr> nodes;
    m->GetRoot()->CollectSubtree(nodes);
    for (const NodePtr& n : nodes)
        shown[n->IsChannel() ? n->GetId() : -n->GetId()] = {n->GetReadCount(), n->GetItemCount()};
    EXPECT_EQ(shown[5], std::make_pair(1, 3));
    EXPECT_EQ(shown[6], std::make_pair(1, 2));
    EXPECT_EQ(shown[-2], std::make_pair(1, 3));
    EXPECT_EQ(shown[-1], std::make_pair(2, 5));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_id, channel_rcnt, channel_tcnt FROM PodcastChannel ORDER BY channel_id")),
              QStringLiteral("5|1|3\n6|1|2"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_id, folder_rcnt, folder_tcnt FROM PodcastFolder ORDER BY folder_id")),
              QStringLiteral("1|2|5\n2|1|3"));
}

// Ten rounds of "one more episode whose date cannot be read, then an update", run back to back
// so that several fall in one second, behind an episode dated far ahead (the newest time then
// lies in the future): every round takes its episode, and only the date that was read is the
// channel's newest time. One round's episode has no date at all.
TEST_F(PodUpdate, EpisodesWithoutAReadableDateAreTakenWhateverTheClock)
{
    std::mutex lock;
    std::string items = "<item><title>ahead</title><link>http://127.0.0.1/ahead</link>"
                        "<pubDate>Fri, 01 Jan 2100 10:00:00 GMT</pubDate></item>";
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/u.xml", [&](const testsupport::RecordedRequest&) {
        std::lock_guard l(lock);
        return xml("<rss version=\"2.0\"><channel><title>U</title>" + items + "</channel></rss>");
    });
    auto m = openPodcasts();
    int result = 1;
    auto channel = m->AddChannel(QString::fromStdString(server.url("/u.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("U"));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
    update(m, channel);
    ASSERT_EQ(channel->GetItems().size(), 1u);
    const qint64 ahead = 4102480800; // 2100-01-01 10:00:00 UTC
    EXPECT_EQ(channel->newestItemTime.load(), ahead);

    for (int k = 1; k <= 10; ++k) {
        const std::string n = std::to_string(k);
        const std::string date = k == 5 ? "" : "<pubDate>Mon, 0" + std::to_string(10 + k) + " Jun 2026</pubDate>";
        {
            std::lock_guard l(lock);
            items = "<item><title>e" + n + "</title><link>http://127.0.0.1/e" + n + "</link>" + date + "</item>" + items;
        }
        const std::size_t fetches = server.requests().size();
        update(m, channel);
        EXPECT_EQ(server.requests().size(), fetches + 1);
        EXPECT_EQ(channel->GetItems().size(), static_cast<std::size_t>(k + 1)) << "round " << k;
    }
    EXPECT_EQ(channel->newestItemTime.load(), ahead);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT item_htmlURL) FROM PodcastItem")),
              QStringLiteral("11|11"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_lastPNewsTime FROM PodcastChannel")), QString::number(ahead));
    // Held episodes stay held, dated or not.
    update(m, channel);
    EXPECT_EQ(channel->GetItems().size(), 11u);
}

} // namespace podtest
