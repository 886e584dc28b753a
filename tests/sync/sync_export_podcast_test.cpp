// The export of a podcast channel and a playlist into the sync data document, over Podcast.db,
// Playlist.db and Dmanager.db filled by the podcast tree, the playlist manager and the download
// store: the documents equal the golden files and pass xmllint; the filters of count, time,
// size and rating at their edges; the loaders of the files to copy; a playlist entry whose
// episode is gone.
#include "podcast/download/download_store.h"
#include "podcast/tree/msg_task.h"
#include "sync/sync_data_pack.h"
#include "sync/sync_export.h"
#include "tests/podcast/pod_fixture.h"
#include "tests/sync/adb_device.h"
#include "tests/sync/sync_command_host.h"
#include "tests/ui/dialog_driver.h"
#include "sync/views/sync_setup_dlg.h"
#include "sync/views/sync_start.h"
#include "core/module_version.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

using namespace devsync;

namespace podtest {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString golden(const char* name)
{
    return QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/sync/data/") + QLatin1String(name);
}

class SyncExportPodcast : public PodTest {
protected:
    void SetUp() override
    {
        PodTest::SetUp();
        ASSERT_TRUE(PrepareDownloadDB());
        podcasts = openPodcasts();
        auto folder = podcasts->NewFolderNode(QStringLiteral("Talk"));
        ASSERT_TRUE(podcasts->AppendChildNode(podcasts->GetRoot(), folder));
        channel = std::static_pointer_cast<CPodChannel>(podcasts->NewChannelNode(QStringLiteral("Show & <tell>"),
                                                                                  QStringLiteral("http://127.0.0.1/feed.xml")));
        channel->siteLink = QStringLiteral("http://127.0.0.1/show");
        channel->iTunesImage = QStringLiteral("http://127.0.0.1/cover.png");
        channel->newestItemTime = 1700000900; // the outline's time when no update time is set
        ASSERT_TRUE(podcasts->AppendChannel(folder, channel));
        ASSERT_TRUE(channel->AssignDownloadFolder(QStringLiteral("Show")));

        // Five episodes; the first two downloaded, with download records.
        auto batch = MakeMsg<CMsgBatchDB>(podcasts, 3);
        for (int i = 0; i < 5; ++i) {
            auto e = std::make_shared<CPodItem>();
            e->title = QStringLiteral("ep%1").arg(i);
            e->link = QStringLiteral("http://127.0.0.1/ep%1").arg(i);
            e->description = i == 0 ? QStringLiteral("<b>bold</b> ]]> end") : QStringLiteral("about %1").arg(i);
            e->lastUpdateTime = 1700000000 + 10 * i;
            e->createTime = 1690000000 + i;
            e->enclosureLink = QStringLiteral("http://127.0.0.1/ep%1.mp3").arg(i);
            e->enclosureType = QStringLiteral("audio/mpeg");
            e->enclosureLength = 1000 * (i + 1);
            e->favourite = i;
            if (i >= 3) {
                DownloadRecord r;
                r.file.file_title = QStringLiteral("ep%1.mp3").arg(i);
                r.file.file_link = e->enclosureLink;
                r.file.file_path = QStringLiteral("Show");
                ASSERT_TRUE(InsertDownloadFile(r));
                e->downloadFileId = r.file.file_id;
                e->downloadTime = 1700001000 + i;
            }
            batch->items.push_back(e);
        }
        CTreeNode::DeliverTask(channel, *batch);
        ASSERT_TRUE(batch->Succeeded());
        ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
        ASSERT_EQ(channel->GetItems().size(), 5u);
        podcasts->RecountUpward(channel, true);

        playlists = openPlaylists();
        playlists->SetPodcastManager(podcasts);
        playlist = std::static_pointer_cast<CPlayChannel>(playlists->GetChannels().at(0));
        std::vector<PodItemPtr> chosen;
        for (const char* name : {"ep4", "ep1", "ep3"})
            for (const ItemPtr& it : channel->GetItems())
                if (it->title == QLatin1String(name))
                    chosen.push_back(std::static_pointer_cast<CPodItem>(it));
        playlists->AddItems(chosen, playlist);

        paths.podcastDb = podPath();
        paths.playlistDb = playlistPath();
        paths.exportFile = m_home->path(QStringLiteral("syncData.xml"));
        exporter.SetSourcePaths(paths);
        exporter.SetDownloadStorePath(GetDownloadDBPath());
        pack.AddPodcastFolder(podcasts->GetRoot().get());
        pack.AddPlaylistFolder(playlists->GetRoot().get());
        ASSERT_EQ(pack.PodcastChannels().size(), 1u);
        ASSERT_EQ(pack.Playlists().size(), 1u);
    }
    SyncChannel& podcastRecord() { return *pack.PodcastChannels().front(); }
    SyncChannel& playlistRecord() { return *pack.Playlists().front(); }
    // The titles of the written items, in order, with the two counts.
    QString written(SyncChannel& source, int limit = 0, std::int64_t earliest = 0, int largest = 0, int rating = 0)
    {
        int content = 0, items = 0;
        if (!exporter.WriteDocument(paths.exportFile, source, content, items, limit, earliest, largest, rating, QString()))
            return QStringLiteral("failed: ") + exporter.LastError();
        platform::xml::Document d;
        if (!d.loadFile(paths.exportFile))
            return QStringLiteral("not loaded");
        QStringList titles;
        for (const platform::xml::Node& item : d.selectNodes(QStringLiteral("/opml/body/outline/item")))
            titles << item.selectSingleNode(QStringLiteral("title")).text();
        return QStringLiteral("%1 P:%2/T:%3").arg(titles.join(u','), QString::number(content), QString::number(items));
    }

    std::shared_ptr<CPodTreeManager> podcasts;
    PodChannelPtr channel;
    std::shared_ptr<CPlaylistManager> playlists;
    PlayChannelPtr playlist;
    SyncRegData paths;
    CZemtuSyncExport exporter;
    SyncDataPack pack;
};

} // namespace

TEST_F(SyncExportPodcast, PodcastAndPlaylistDocumentsHaveTheirShape)
{
    EXPECT_EQ(podcastRecord().GetParentName(), QStringLiteral("Talk"));
    EXPECT_EQ(podcastRecord().GetFilePath(), QStringLiteral("Show"));
    for (const auto& [name, source] : {std::pair<const char*, SyncChannel*>{"podcast.xml", &podcastRecord()},
                                       {"playlist.xml", &playlistRecord()}}) {
        SCOPED_TRACE(name);
        int content = 0, items = 0;
        ASSERT_TRUE(exporter.WriteDocument(paths.exportFile, *source, content, items, 0, 0, 0, 0, QString()))
            << exporter.LastError().toStdString();
        const QByteArray bytes = readAll(paths.exportFile);
        if (qEnvironmentVariableIsSet("ZEMTU_WRITE_GOLDEN")) {
            QFile g(golden(name));
            ASSERT_TRUE(g.open(QIODevice::WriteOnly));
            g.write(bytes);
        }
        EXPECT_EQ(bytes, readAll(golden(name)));
        const auto lint = platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), paths.exportFile});
        EXPECT_TRUE(lint.succeeded()) << lint.standardError.toStdString();
    }
}

TEST_F(SyncExportPodcast, FiltersAtTheirEdges)
{
    // ep4 is the newest (1700000040), ep0 the oldest (1700000000); ep3 and ep4 are downloaded.
    struct Case {
        const char* name;
        int limit;
        std::int64_t earliest;
        int largest;
        const char* expected;
    };
    const Case cases[] = {
        {"everything", 0, 0, 0, "ep4,ep3,ep2,ep1,ep0 P:2/T:5"},
        {"one", 1, 0, 0, "ep4 P:1/T:1"},
        {"the count exactly", 5, 0, 0, "ep4,ep3,ep2,ep1,ep0 P:2/T:5"},
        {"one past", 6, 0, 0, "ep4,ep3,ep2,ep1,ep0 P:2/T:5"},
        {"start equal to an episode's time", 0, 1700000020, 0, "ep4,ep3,ep2 P:2/T:3"},
        {"size equal to a file's size", 0, 0, 3000, "ep2,ep1,ep0 P:0/T:3"},
        {"all three", 2, 1700000010, 4000, "ep3,ep2 P:1/T:2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(podcastRecord(), c.limit, c.earliest, c.largest), QLatin1String(c.expected)) << c.name;

    // A playlist in its entries' order; a rating keeps those at or above it.
    EXPECT_EQ(written(playlistRecord()), QStringLiteral("ep4,ep1,ep3 P:0/T:3"));
    EXPECT_EQ(written(playlistRecord(), 0, 0, 0, 3), QStringLiteral("ep4,ep3 P:0/T:2"));
    EXPECT_EQ(written(playlistRecord(), 0, 0, 0, 4), QStringLiteral("ep4 P:0/T:1"));
}

TEST_F(SyncExportPodcast, LoadersGiveTheDownloadedFilesWithTheirNames)
{
    std::vector<std::unique_ptr<SyncPodcastItem>> files;
    ASSERT_TRUE(exporter.ExportPodcastItems(0, podPath(), podcastRecord(), files, 0, 0));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->GetTitle(), QStringLiteral("ep4"));
    EXPECT_EQ(files[0]->downloadTitle, QStringLiteral("ep4.mp3"));
    EXPECT_EQ(files[1]->downloadTitle, QStringLiteral("ep3.mp3"));
    EXPECT_EQ(files[0]->sourceChannelFilePath, QStringLiteral("Show"));
    // The limit counts episodes before the undownloaded ones are left out, as the document does.
    files.clear();
    ASSERT_TRUE(exporter.ExportPodcastItems(0, podPath(), podcastRecord(), files, 1, 0));
    EXPECT_EQ(files.size(), 1u);
    files.clear();
    ASSERT_TRUE(exporter.ExportPodcastItems(0, podPath(), podcastRecord(), files, 0, 1700000041));
    EXPECT_TRUE(files.empty());

    files.clear();
    ASSERT_TRUE(exporter.ExportPlaylistItems(playlistRecord(), playlistPath(), podPath(), files, 0));
    QStringList titles;
    for (const auto& f : files)
        titles << f->GetTitle() + QLatin1Char('/') + f->sourceChannelFilePath;
    EXPECT_EQ(titles, (QStringList{"ep4/Show", "ep1/Show", "ep3/Show"}));

    // An episode deleted from the store: its entry writes nothing, the others keep their order.
    ASSERT_EQ(sqlite(podPath(), QStringLiteral("DELETE FROM PodcastItem WHERE item_title='ep1'; SELECT changes();")), QStringLiteral("1"));
    EXPECT_EQ(written(playlistRecord()), QStringLiteral("ep4,ep3 P:0/T:2"));
    files.clear();
    ASSERT_TRUE(exporter.ExportPlaylistItems(playlistRecord(), playlistPath(), podPath(), files, 0));
    EXPECT_EQ(files.size(), 2u);

    // A missing store is a failure.
    files.clear();
    EXPECT_FALSE(exporter.ExportPodcastItems(0, m_home->path(QStringLiteral("none.db")), podcastRecord(), files, 0, 0));
    EXPECT_FALSE(QFile::exists(m_home->path(QStringLiteral("none.db"))));
}

// A whole sync of the podcast channel and the playlist to a fake Android device through the real
// adb client: the episodes byte for byte under their digest-named folder, each document
// answered, "SyncEnd" the last word, nothing left in the private temporary folder.
TEST_F(SyncExportPodcast, AWholeSyncCopiesEveryEpisodeAndEndsTheSession)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::AdbDevice device(m_home->path(QStringLiteral("device")));
    const QByteArray ep3(70000, '3'), ep4(40000, '4');
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep3.mp3"), ep3);
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep4.mp3"), ep4);
    paths.episodeFolder = filesRoot;

    ASSERT_EQ(synctest::RunSync(pack, paths, GetDownloadDBPath()), 0);

    const QString podcastFolder = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/");
    EXPECT_EQ(synctest::FileBytes(device.mapped(podcastFolder + QStringLiteral("ep3.mp3"))), ep3);
    EXPECT_EQ(synctest::FileBytes(device.mapped(podcastFolder + QStringLiteral("ep4.mp3"))), ep4);
    // The last document is on the device, its answer taken away.
    const QString data = device.mapped(QStringLiteral("/sdcard/Zemtu/Zemtu2/Temp/syncData.xml"));
    EXPECT_TRUE(QFile::exists(data));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral(".resp")));
    EXPECT_TRUE(QFile::exists(device.mapped(QStringLiteral("/sdcard/Zemtu/Zemtu2/Temp/syncDataTitle.xml"))));

    const QStringList words = device.words();
    EXPECT_EQ(words.count(QStringLiteral("SyncData")), 2) << words.join(u' ').toStdString();
    EXPECT_EQ(words.count(QStringLiteral("SyncFile")), 2); // ep4 and ep3; the playlist's are there already
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.last(), QStringLiteral("SyncEnd"));
    EXPECT_FALSE(words.contains(QStringLiteral("SyncCancel")));
    EXPECT_TRUE(device.server.refused().isEmpty()) << device.server.refused().join(u'\n').toStdString();
    EXPECT_EQ(synctest::FilesUnder(core::GetTempFolder() + QStringLiteral("DeviceSync")), QStringList());
}

// Outside names that reach the device shell: a channel folder and an episode file whose names
// are shell syntax are copied under those very names, and the shell runs nothing else.
TEST_F(SyncExportPodcast, HostileNamesReachTheDeviceAsNamesOnly)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::AdbDevice device(m_home->path(QStringLiteral("device")));
    const QString folder = QStringLiteral("x'; touch pwned; '");
    const auto quoted = [](QString text) { return text.replace(QLatin1Char('\''), QLatin1String("''")); };
    ASSERT_EQ(sqlite(podPath(), QStringLiteral("UPDATE PodcastChannel SET channel_filepath='%1', channel_title='%2'; SELECT changes();")
                                    .arg(quoted(folder), quoted(QStringLiteral("x'; touch /sdcard/pwned; '")))),
              QStringLiteral("1"));
    ASSERT_EQ(sqlite(GetDownloadDBPath(), QStringLiteral("UPDATE FileBody SET file_title='$(reboot).mp3' WHERE file_title='ep4.mp3'; "
                                                         "SELECT changes();")),
              QStringLiteral("1"));
    channel->SetTitle(QStringLiteral("x'; touch /sdcard/pwned; '"));
    channel->SetFolderName(folder);
    pack.DeleteAllChannels();
    pack.AddPodcastFolder(podcasts->GetRoot().get());
    pack.SetParam(SYNC_PARAM_PLAYLIST_NOT_SYNC, 1);
    ASSERT_EQ(pack.PodcastChannels().front()->GetFilePath(), folder);
    synctest::WriteFile(filesRoot + QLatin1Char('/') + folder + QStringLiteral("/$(reboot).mp3"), "evil");
    synctest::WriteFile(filesRoot + QLatin1Char('/') + folder + QStringLiteral("/ep3.mp3"), "three");
    paths.episodeFolder = filesRoot;

    ASSERT_EQ(synctest::RunSync(pack, paths, GetDownloadDBPath()), 0);

    const QString onDevice = QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/") + folder + QLatin1Char('/');
    EXPECT_EQ(synctest::FileBytes(device.mapped(onDevice + QStringLiteral("$(reboot).mp3"))), QByteArray("evil"));
    EXPECT_EQ(synctest::FileBytes(device.mapped(onDevice + QStringLiteral("ep3.mp3"))), QByteArray("three"));
    EXPECT_FALSE(QFile::exists(device.server.localPath(QStringLiteral("/sdcard/pwned"))));
    for (const QString& file : synctest::FilesUnder(device.server.localPath(QStringLiteral("/sdcard"))))
        EXPECT_FALSE(file.endsWith(QLatin1String("/pwned"))) << file.toStdString();
    EXPECT_TRUE(device.server.refused().isEmpty()) << device.server.refused().join(u'\n').toStdString();
    for (const QString& command : device.server.shellCommands())
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(rm|rm -rf|mkdir -p|rmdir|stat -c %s|ls -l|df|mv|cat|am broadcast -a) '")).match(command).hasMatch())
            << command.toStdString();
}

// The processers' failures end the run with their codes: a device without room for the
// channel's episodes above its reserve (19), a push that fails for want of room while df
// shows plenty, or a cable pulled half-way through an episode (21, naming the episode, saying
// why, and no half file under the episode's name), the user's cancel on the device (20). An
// episode that went in whole before the failed one still takes its name, and only it is counted.
// Each run that still reaches the device ends with "SyncCancel".
TEST_F(SyncExportPodcast, EpisodesThatDoNotFitOrDoNotArriveFailTheRun)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep3.mp3"), QByteArray(70000, '3'));
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep4.mp3"), QByteArray(40000, '4'));
    paths.episodeFolder = filesRoot;
    pack.SetParam(SYNC_PARAM_PLAYLIST_NOT_SYNC, 1);
    struct Case {
        const char* name;
        long long freeKb;
        bool failPush;
        bool cut;
        bool cancelOnDevice;
        int code;
        QString failed;
        const char* reason; // in the result's text
        const char* noRoomFor = nullptr;
        bool firstArrives = false; // ep4, copied before ep3
    };
    // The reserve is 10% of 8,000,000 KB; the two episodes need 108 KB more.
    const Case cases[] = {
        {"no room above the reserve", 800000 + 50, false, false, false, SYNC_ERROR_LACK_SPACE, QString(), ""},
        {"push refused", 4000000, true, false, false, SYNC_ERROR_TRANSFER, QStringLiteral("ep4"), "No space left on device"},
        {"cable pulled", 4000000, false, true, false, SYNC_ERROR_TRANSFER, QStringLiteral("ep4"), "adb push"},
        {"cancelled on the device", 4000000, false, false, true, SYNC_ERROR_CANCELLED, QString(), ""},
        {"no room for the second", 4000000, false, false, false, SYNC_ERROR_TRANSFER, QStringLiteral("ep3"), "No space left on device",
         "ep3.mp3", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synctest::AdbDevice device(m_home->path(QStringLiteral("device-%1").arg(++n)));
        device.server.freeKb = c.freeKb;
        device.server.failMediaPush = c.failPush;
        device.server.cancelled = c.cancelOnDevice;
        if (c.cut)
            device.server.cutDuringPush(QStringLiteral("ep4.mp3"));
        if (c.noRoomFor)
            device.server.refuseRoomFor(QLatin1String(c.noRoomFor));
        pack.resultCode = 0;
        pack.tally = {};
        pack.SetCancel(false);
        pack.SetFailedFile(QString());
        pack.SetFailureReason(QString());
        EXPECT_EQ(synctest::RunSync(pack, paths, GetDownloadDBPath()), c.code);
        EXPECT_EQ(pack.GetFailedFile(), c.failed);
        EXPECT_TRUE(pack.GetFailureReason().contains(QLatin1String(c.reason))) << pack.GetFailureReason().toStdString();
        if (!c.cut) {
            EXPECT_EQ(device.words().value(device.words().size() - 1), QStringLiteral("SyncCancel"));
        }
        EXPECT_EQ(synctest::FileBytes(device.mapped(QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/ep4.mp3"))),
                  c.firstArrives ? QByteArray(40000, '4') : QByteArray("<missing>"));
        EXPECT_EQ(pack.tally.episodes, c.firstArrives ? 1 : 0);
        // The episode after the failed one was not tried: the run stopped at once.
        EXPECT_FALSE(QFile::exists(device.mapped(QStringLiteral("/sdcard/Zemtu/Zemtu2/Podcast/Show/ep3.mp3"))));
        EXPECT_TRUE(synctest::ArrivedDocuments(device.server).isEmpty());
    }
}

} // namespace podtest

namespace podtest {

// The main window's "Sync to Zemtu Mobile" over the podcast tree and the playlist manager's
// tree: Cancel at the question copies nothing; "Setting" opens the Sync settings (here the
// lowest rating becomes 3) and asks again; then every podcast channel and every playlist, the
// playlist with its entries rated 3 or more. With every kind switched off it ends at once.
TEST_F(SyncExportPodcast, TheMainWindowsSyncTakesThePodcastsAndPlaylistsAsTheSettingsSay)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep3.mp3"), "3");
    synctest::WriteFile(filesRoot + QStringLiteral("/Show/ep4.mp3"), "4");
    paths.episodeFolder = filesRoot;
    synctest::SyncShaping shaping(&paths, GetDownloadDBPath());
    synctest::SyncCommandHost host;
    core::setDialogHost(&host);
    struct Restore {
        ~Restore() { core::setDialogHost(nullptr); }
    } restore;
    coreui::SyncSources sources;
    sources.podcastRoot = [this] { return podcasts->GetRoot(); };
    sources.playlistRoot = [this] { return playlists->GetRoot(); };
    const QString question = QStringLiteral("2|%1|%2\n\n%3\n\n%4").arg(LoadText(6775), LoadText(6773), LoadText(6774), LoadText(9985));

    {
        synctest::AdbDevice device(m_home->path(QStringLiteral("cancelled")));
        host.confirms = {core::IDC_BASICDIALOG_CANCEL};
        coreui::StartMainSync(nullptr, sources);
        EXPECT_EQ(host.seen(), QStringList{question});
        EXPECT_TRUE(device.words().isEmpty());
    }
    host.clear();
    synctest::AdbDevice device(m_home->path(QStringLiteral("device")));
    host.confirms = {3157, core::IDC_BASICDIALOG_OK};
    coreuitest::whenModal<coreui::CDialogSyncSetup>([](coreui::CDialogSyncSetup* d) {
        auto* rating = d->Page(4)->findChild<QComboBox*>(QStringLiteral("control_1225"));
        ASSERT_TRUE(rating);
        rating->setCurrentIndex(3); // "3+"
        emit rating->activated(3);
        d->findChild<QPushButton*>(QStringLiteral("button_1"))->click();
    });
    coreui::StartMainSync(nullptr, sources);
    // Asked again after the settings; the run ends with its result.
    ASSERT_EQ(host.seen().size(), 3);
    EXPECT_EQ(host.seen().at(1), question);
    EXPECT_TRUE(host.seen().at(2).startsWith(QStringLiteral("4|%1|%2").arg(LoadText(32212), LoadText(32221))))
        << host.seen().at(2).toStdString();
    EXPECT_EQ(core::settings().sync.GPLSSyncRating, 3);
    EXPECT_EQ(synctest::ArrivedDocuments(device.server),
              (QStringList{"podcast:Show & <tell>:5", "playlist:New Playlist:2"}));
    ASSERT_FALSE(device.words().isEmpty());
    EXPECT_EQ(device.words().last(), QStringLiteral("SyncEnd"));

    // Every kind switched off: nothing to sync, no session.
    core::SyncSettings& s = core::settings().sync;
    s.GRSSNotSync = s.GWCHNotSync = s.GPODNotSync = s.GPLSNotSync = s.GRPTNotSync = 1;
    synctest::AdbDevice idle(m_home->path(QStringLiteral("idle")));
    host.confirms = {core::IDC_BASICDIALOG_OK};
    SyncDataPack empty;
    coreui::FillMainSyncPack(empty, sources);
    EXPECT_EQ(empty.GetChannelCount(), 0);
    coreui::StartMainSync(nullptr, sources);
    EXPECT_TRUE(idle.words().isEmpty());
}

} // namespace podtest
