// An episode's download state as the download manager reports it, its local file, a second
// download of a downloaded episode, and the media attributes after a download.
#include "podcast/podcasts/pod_paths.h"
#include "podcast/download/dmanager_thread.h"
#include "podcast/download/download_store.h"
#include "tests/podcast/pod_fixture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/server_process.h"

namespace podtest {

namespace {

// A reader with a fixed answer of 61 and MEDIA_AUDIO, or a refusal when answer is false.
class FakeMediaInfo : public MediaInfoReader {
public:
    bool answer = true;
    std::chrono::milliseconds askedLimit{0};
    bool ReadMediaInfo(const QString&, const QString&, qint64& duration, int& kind, std::chrono::milliseconds limit) override
    {
        // Stored before the early return, so a refused read also shows which limit it was given.
        askedLimit = limit;
        if (!answer)
            return false;
        duration = 61;
        kind = MEDIA_AUDIO;
        return true;
    }
};

// Joins caption and text with "|", so one comparison covers both.
class PopupPanes : public PodcastPanes {
public:
    std::vector<QString> popups;
    void PopupMessage(const QString& caption, const QString& text) override { popups.push_back(caption + QLatin1Char('|') + text); }
};

} // namespace

class PodItems : public PodTest {
protected:
    // Leaves each test with a channel under the root and one stored episode. The enclosure address
    // carries a query on purpose: the file name expected later is ep.mp3 without it.
    void SetUp() override
    {
        PodTest::SetUp();
        m = openPodcasts();
        channel = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("Show"), QStringLiteral("http://127.0.0.1/f")));
        ASSERT_TRUE(m->AppendChannel(m->GetRoot(), channel));
        item = std::make_shared<CPodItem>();
        item->title = QStringLiteral("Ep");
        item->link = QStringLiteral("http://127.0.0.1/ep");
        item->enclosureLink = QStringLiteral("http://127.0.0.1/media/ep.mp3?token=1");
        item->enclosureLength = 1000;
        // The episode is stored through a batch message delivered to the channel, not set in the
        // tree by hand. It has to have its itemId by the time of the lookup below.
        auto batch = MakeMsg<CMsgBatchDB>(m, 3);
        batch->items = {item};
        CTreeNode::DeliverTask(channel, *batch);
        ASSERT_TRUE(channel->EnsureItemsLoaded(m, core::TASK_PRIORITY_HIGH));
        // From here on item is the object the loaded channel holds, so what a test changes in it
        // is what the manager works with.
        item = channel->FindPodItem(item->itemId.load());
        ASSERT_TRUE(item);
    }
    // A channel of its own with these episodes stored and loaded.
    PodChannelPtr addChannel(const std::vector<ItemPtr>& episodes)
    {
        auto show = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("Other"), QStringLiteral("http://127.0.0.1/g")));
        EXPECT_TRUE(m->AppendChannel(m->GetRoot(), show));
        auto batch = MakeMsg<CMsgBatchDB>(m, 3);
        batch->items = episodes;
        // Asks for the counts to go with the batch; the single-episode batch in SetUp leaves this
        // flag alone.
        batch->withCounts = true;
        CTreeNode::DeliverTask(show, *batch);
        EXPECT_TRUE(show->EnsureItemsLoaded(m, core::TASK_PRIORITY_HIGH));
        return show;
    }
    std::shared_ptr<CPodTreeManager> m;
    PodChannelPtr channel;
    PodItemPtr item;
};

TEST_F(PodItems, StatesFromTheDownloadManager)
{
    EXPECT_EQ(item->GetDownloadState(), POD_STATE_NEW);
    // The recording manager answers the add with its first id and DL_QUEUED, and the episode keeps
    // that id for the queries below.
    m->DownloadItem(item);
    const int id = item->downloadFileId.load();
    ASSERT_GT(id, 0);
    struct Row {
        int state;
        quint64 length, received;
        int expected;
        bool path, url;
    };
    // While downloading, the expected state follows the share received: 150 of 1000 is 15 percent
    // and gives 7, 450 is 45 percent and gives 9, and 5000 of 1000 is held at 11. With a length of
    // 0 there is no share to work out, so 5000 bytes still give 7. The path is known from the
    // queue on, but the URL is given at 45 percent and not at 15.
    const std::vector<Row> rows = {
        {DL_QUEUED, 1000, 0, POD_STATE_QUEUED, true, false},
        {DL_DOWNLOADING, 1000, 150, 7, true, false},
        {DL_DOWNLOADING, 1000, 450, 9, true, true},
        {DL_DOWNLOADING, 1000, 5000, 11, true, true}, // more than announced stays "downloading"
        {DL_DOWNLOADING, 0, 5000, 7, true, false},
        {DL_FINISHED, 1000, 1000, POD_STATE_DOWNLOADED, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        downloads->setState(id, r.state, r.length, r.received);
        // A final state is not asked about again, so the flag is cleared to make each row reach
        // the download manager.
        item->stateFinal = false;
        EXPECT_EQ(item->GetDownloadState(), r.expected);
        QString path, url;
        EXPECT_EQ(item->GetLocalFilePath(path), r.path);
        EXPECT_EQ(item->GetLocalFileURL(url), r.url);
    }
    // The record's stored names are those of a safe path inside the channel folder.
    DownloadFile record = item->GetDownloadRecord();
    // The address ends in ep.mp3?token=1, and the query is no part of the stored name.
    EXPECT_EQ(record.LocalPath(), filesRoot + QLatin1Char('/') + channel->GetFolderName() + QStringLiteral("/ep.mp3"));
    // Finished is final: the manager is not asked again.
    const auto asked = downloads->calls(WM_DM_GET_FILE).size();
    // The last row was finished and stateFinal is not cleared here, so one more query would raise
    // the count.
    item->GetDownloadState();
    EXPECT_EQ(downloads->calls(WM_DM_GET_FILE).size(), asked);
}

TEST_F(PodItems, MediaInfoAfterTheDownloadAndASecondDownload)
{
    auto panes = std::make_shared<PopupPanes>();
    m->SetPanes(panes);
    auto media = std::make_shared<FakeMediaInfo>();
    SetMediaInfoReader(media);
    m->DownloadItem(item);
    // 990 bytes received against 1000 announced, so the two sizes can be told apart in the check
    // of enclosureLength below.
    downloads->setState(item->downloadFileId.load(), DL_FINISHED, 1000, 990);
    // The recording manager fetches nothing, so the file is put by hand where the episode's path
    // leads.
    testsupport::writeFile(EpisodeFilePath(channel->GetFolderName(), QStringLiteral("ep.mp3")), "audio");

    // The reader cannot answer: the item keeps its fields.
    media->answer = false;
    // One message serves both rounds: it is delivered first with a reader that refuses, then with
    // one that answers.
    auto read = MakeMsg<CMsgModify>(m, 6);
    read->item = item;
    CTreeNode::DeliverTask(channel, *read);
    EXPECT_EQ(media->askedLimit, kMediaInfoWait);
    EXPECT_EQ(item->mediaKind.load(), MEDIA_UNKNOWN);
    // Time and size do not wait for the reader: both are set although it refused. The 990 comes
    // from the download record, as the file on disk has only the 5 bytes of "audio".
    EXPECT_GT(item->downloadTime.load(), 0);
    EXPECT_EQ(item->enclosureLength.load(), 990);
    // It answers.
    item->downloadTime = 0;
    media->answer = true;
    CTreeNode::DeliverTask(channel, *read);
    EXPECT_EQ(item->duration.load(), 61);
    EXPECT_EQ(item->mediaKind.load(), MEDIA_AUDIO);
    // The query has no WHERE, so it also shows that the store holds just this one episode; a
    // second row would add a line.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT item_duration, item_type FROM PodcastItem")), QStringLiteral("61|1"));
    ASSERT_FALSE(panes->popups.empty());
    EXPECT_EQ(panes->popups.back(), QStringLiteral("Download Completed|Ep"));

    // Downloading it again deletes the old file first and takes a new download id.
    const int old = item->downloadFileId.load();
    const QString file = EpisodeFilePath(channel->GetFolderName(), QStringLiteral("ep.mp3"));
    ASSERT_TRUE(QFileInfo::exists(file));
    m->DownloadItem(item);
    // The recording manager only forgets its record on a removal, so the file itself must have
    // been deleted on the way through DownloadItem.
    EXPECT_FALSE(QFileInfo::exists(file));
    // The recorder counts ids upwards and does not give one out twice, so an equal id would mean
    // that no new add was made.
    EXPECT_NE(item->downloadFileId.load(), old);
    EXPECT_EQ(downloads->calls(WM_DM_REMOVE_FILE).size(), 1u);

    // A downloading episode is not removed; media kinds by type.
    downloads->setState(item->downloadFileId.load(), DL_DOWNLOADING, 1000, 300);
    // The second download is now at 300 of 1000. Without clearing the flag the episode could
    // answer from an earlier state instead of the running one.
    item->stateFinal = false;
    EXPECT_FALSE(m->RemoveItem(item));
    // Still images count as MEDIA_VIDEO; a type that is neither sound nor picture, such as a PDF,
    // is MEDIA_OTHER.
    for (const auto& [type, kind] : std::vector<std::pair<QString, int>>{{QStringLiteral("image/jpeg"), MEDIA_VIDEO},
                                                                         {QStringLiteral("application/pdf"), MEDIA_OTHER},
                                                                         {QStringLiteral("audio/mpeg"), MEDIA_AUDIO}}) {
        item->enclosureType = type;
        item->DetectMediaType();
        EXPECT_EQ(item->mediaKind.load(), kind) << type.toStdString();
    }
}

// Refusal is checked at the download manager's door: an address with a scheme that is not allowed
// must not lead to an add message at all.
TEST_F(PodItems, UnsafeEnclosuresNeverReachDownloads)
{
    for (const QString& link : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"), QStringLiteral("mms://x/y")}) {
        item->enclosureLink = link;
        m->DownloadItem(item);
    }
    EXPECT_TRUE(downloads->calls(WM_DM_ADD_FILE).empty());
    // An ftp address is accepted. Its %2e%2e stands for "..", a step up to the parent folder, and
    // must leave no trace in the name: the title is the last segment alone. The three refused
    // links added nothing, so this is the only add.
    item->enclosureLink = QStringLiteral("ftp://127.0.0.1/pub/%2e%2e/ep.mp3");
    m->DownloadItem(item);
    const auto added = downloads->calls(WM_DM_ADD_FILE);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].file.file_title, QStringLiteral("ep.mp3"));
}

// Episodes whose download rows Dmanager.db no longer holds go by a trim and a purge like any other.
TEST_F(PodItems, StaleDownloadIdsHoldBackNoTrimOrPurge)
{
    // Dmanager.db is made with its tables, but no row is put in for the ids 900 to 903 that the
    // episodes below carry.
    ASSERT_TRUE(PrepareDownloadDB());
    InstallDownloadStore();
    std::vector<ItemPtr> episodes;
    for (int i = 0; i < 4; ++i) {
        auto e = std::make_shared<CPodItem>();
        e->title = QStringLiteral("Ep%1").arg(i);
        e->link = QStringLiteral("http://127.0.0.1/ep%1").arg(i);
        e->downloadFileId = 900 + i;
        episodes.push_back(e);
    }
    auto show = addChannel(episodes);
    // Makes sure the ids reached the store; otherwise the counts below would prove nothing about
    // stale ids.
    ASSERT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastItem WHERE item_download_fileid >= 900")), QStringLiteral("4"));

    // With a limit of 2 the trim takes two of the four episodes. The purge then takes one of the
    // two left, so one row remains in the store.
    core::settings().podcast.MAXAMT = 2;
    auto trim = MakeMsg<CMsgModify>(m, 11);
    CTreeNode::DeliverTask(show, *trim);
    EXPECT_EQ(show->GetItems().size(), 2u);
    EXPECT_EQ(m->PurgeNodeItems(show, 0, 1), 1);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastItem WHERE item_download_fileid >= 900")), QStringLiteral("1"));
}

// Two enclosures of one file name from different folders, through the real download manager.
class PodNginxItems : public PodItems {
protected:
    void SetUp() override
    {
        PodItems::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be looked for here before going on.
        if (HasFatalFailure() || IsSkipped())
            return;
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        port = testsupport::freeLoopbackPort();
        // The two files differ in length and in their bytes, so a mixed-up or overwritten download
        // shows in its content.
        ASSERT_TRUE(site.write(QStringLiteral("www/a/ep.mp3"), QByteArray(20000, 'a')));
        ASSERT_TRUE(site.write(QStringLiteral("www/b/ep.mp3"), QByteArray(30000, 'b')));
        const QString blocks = QStringLiteral("  server { listen 127.0.0.1:%1; root %2; access_log off; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("www")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        ASSERT_TRUE(StartDownloadManager());
    }
    // GoogleTest runs TearDown after a skipped or failed SetUp as well, so these stops also run
    // when the manager or nginx was not started. Downloads stop first, before the base class ends
    // the task agent and drops the home; the server they read from goes last.
    void TearDown() override
    {
        StopDownloadManager();
        PodItems::TearDown();
        nginx.stop();
    }
    // The path must begin with a slash, as it follows the port directly.
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)); }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
};

TEST_F(PodNginxItems, EnclosuresOfOneNameGetFilesOfTheirOwn)
{
    std::vector<ItemPtr> episodes;
    for (const char* path : {"/a/ep.mp3", "/b/ep.mp3"}) {
        auto e = std::make_shared<CPodItem>();
        e->title = QString::fromLatin1(path);
        // Both episodes share one page link; the title and the enclosure tell them apart.
        e->link = QStringLiteral("http://127.0.0.1/page");
        e->enclosureLink = url(path);
        episodes.push_back(e);
    }
    auto show = addChannel(episodes);
    ASSERT_EQ(show->GetItems().size(), 2u);
    PodItemPtr item = std::static_pointer_cast<CPodItem>(show->GetItems()[0]);
    PodItemPtr second = std::static_pointer_cast<CPodItem>(show->GetItems()[1]);
    // The order in which the channel lists its episodes is not relied on; after the swap, item is
    // the one from /a.
    if (item->enclosureLink.endsWith(QLatin1String("/b/ep.mp3")))
        std::swap(item, second);

    m->DownloadItem(item);
    m->DownloadItem(second);
    for (const PodItemPtr& i : {item, second})
        ASSERT_TRUE(tasktest::waitFor([&] {
            // Cleared on each poll, so the state is asked for afresh until the download is done or
            // 20 seconds have passed.
            i->stateFinal = false;
            return i->GetDownloadState() == POD_STATE_DOWNLOADED;
        }, 20s)) << i->title.toStdString();
    QString first, other;
    ASSERT_TRUE(item->GetLocalFilePath(first));
    ASSERT_TRUE(second->GetLocalFilePath(other));
    EXPECT_NE(first, other);
    EXPECT_EQ(testsupport::readFile(first), QByteArray(20000, 'a'));
    EXPECT_EQ(testsupport::readFile(other), QByteArray(30000, 'b'));

    // Removing one episode leaves the other's file.
    EXPECT_TRUE(m->RemoveItem(item));
    // Removing the episode deletes its own file, although the other enclosure has the same name on
    // the server.
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(testsupport::readFile(other), QByteArray(30000, 'b'));
}

} // namespace podtest
