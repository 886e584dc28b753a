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

} // namespace podtest
