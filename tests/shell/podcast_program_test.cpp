// The Podcast workspace in the running program, offscreen in this process, against a loopback
// nginx that serves a podcast feed with three MP3 and one M4A episodes made by sox and ffmpeg:
// the tab makes the frame, the first run brings the default list, New Channel subscribes the
// feed, the newest episode downloads by itself, Download Episode fetches another (the files
// equal the served ones), Play plays a downloaded one in the embedded player and marks it
// played, three episodes make a playlist (Add to Playlist and drags onto the task panel and the
// entry report) that plays to its end in order and keeps one order in Playlist.db, memory and the
// player, Delete removes the file, the row and its entry, and a restart shows it all again and
// resumes an interrupted download from where it stopped (nginx logs the Range).
#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "core/task_item.h"
#include "platform/media/media_player.h"
#include "platform/sysinfo.h"
#include "podcast/download/dmanager_thread.h"
#include "newsviews/opml_file_dialogs.h"
#include "podcastviews/playlist_report.h"
#include "podcastviews/playlist_task_panel.h"
#include "podcastviews/podcast_dialogs.h"
#include "podcastviews/view_media_play.h"
#include "podcastviews/view_simple_playlist.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "shell/frames/frame_podcast.h"
#include "shell/main_frame.h"
#include "shell/podcast_services.h"
#include "shell/vovado_rer.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <set>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QMimeData>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

using namespace podcastviews;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    return testsupport::waitFor(done, ms);
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a library whose path holds `part` is mapped into this process.
bool mapped(const char* part)
{
    return readFile(QStringLiteral("/proc/self/maps")).contains(part);
}

// What the stores wrote to their error log, for a failure's message.
std::string dbErrors()
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find \"$HOME\" -name DBError.log -exec tail -n 20 {} +")});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().toStdString();
}

QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& prefix)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).startsWith(prefix))
            return *it;
    return nullptr;
}

class PodcastProgram : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        for (const char* tool : {"nginx", "sox", "ffmpeg"})
            if (testsupport::findProgram(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        port = testsupport::freeLoopbackPort();
        ASSERT_TRUE(site.makeWritableFolder(QStringLiteral("logs")));
        // Three MP3 and one M4A episode; the oldest is long enough to be cut off mid-way.
        const QString media = site.path(QStringLiteral("media"));
        QDir().mkpath(media);
        ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                media + QStringLiteral("/ep1.mp3"), QStringLiteral("synth"),
                                                QStringLiteral("40"), QStringLiteral("sine"), QStringLiteral("440")}));
        for (const QString& name : {QStringLiteral("ep2"), QStringLiteral("ep4")})
            ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                                    media + u'/' + name + QStringLiteral(".mp3"), QStringLiteral("synth"),
                                                    QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("660")}));
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("sine=frequency=550:duration=3"), QStringLiteral("-c:a"),
                                                   QStringLiteral("aac"), media + QStringLiteral("/ep3.m4a")}));
        QFile::setPermissions(media, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                         | QFileDevice::ExeGroup);
        for (const QString& f : QDir(media).entryList(QDir::Files))
            QFile::setPermissions(media + u'/' + f, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadOther | QFileDevice::ReadGroup);
        QString items;
        const struct {
            const char* name;
            const char* type;
            const char* date;
        } episodes[] = {{"ep1.mp3", "audio/mpeg", "Mon, 01 Jun 2026 08:00:00 +0000"},
                        {"ep2.mp3", "audio/mpeg", "Tue, 02 Jun 2026 08:00:00 +0000"},
                        {"ep3.m4a", "audio/mp4", "Wed, 03 Jun 2026 08:00:00 +0000"},
                        {"ep4.mp3", "audio/mpeg", "Thu, 04 Jun 2026 08:00:00 +0000"}};
        int n = 0;
        for (const auto& e : episodes) {
            ++n;
            const QString file = QString::fromLatin1(e.name);
            items += QStringLiteral("<item><title>Episode %1</title><link>%2</link><guid>ep-%1</guid><pubDate>%3</pubDate>"
                                    "<description>Number %1</description>"
                                    "<enclosure url=\"%4\" length=\"%5\" type=\"%6\"/></item>\n")
                         .arg(QString::number(n), url(QStringLiteral("page%1.html").arg(n)), QString::fromLatin1(e.date),
                              url(QStringLiteral("media/") + file),
                              QString::number(QFileInfo(media + u'/' + file).size()), QString::fromLatin1(e.type));
        }
        ASSERT_TRUE(site.write(QStringLiteral("feed.xml"),
                               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                                              "<title>Loopback Cast</title><link>%1</link><description>Four sounds"
                                              "</description>\n%2</channel></rss>\n")
                                   .arg(url(QString()), items)
                                   .toUtf8()));
        ASSERT_TRUE(site.write(QStringLiteral("notxml.xml"), "this is { not xml"));
        ASSERT_TRUE(site.write(QStringLiteral("list.opml"),
                               "<opml version=\"2.0\"><head><title>Handed Over</title></head><body>"
                               "<outline type=\"rss\" title=\"Other Cast\" xmlUrl=\"http://127.0.0.1/other.xml\"/>"
                               "</body></opml>"));
        // The long episode comes slowly, so a close can cut it off.
        const QString blocks =
            QStringLiteral("  types { text/xml xml; audio/mpeg mp3; audio/mp4 m4a; }\n"
                           "  log_format ranges '$request_uri $http_range $status';\n"
                           "  server { listen 127.0.0.1:%1; root %2; access_log %2/logs/ranges.log ranges;\n"
                           "    location = /media/ep1.mp3 { limit_rate 60k; }\n"
                           "    location = /media/ep3.m4a { limit_rate 16k; }\n"
                           "    location /media/ { limit_rate 400k; } }\n")
                .arg(port)
                .arg(site.path());
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        auto& p = core::settings().podcast;
        p.UPTALL = 0;
        p.AUTOUPT = 0;
        ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        // The add dialog takes the next address and probes it; the save dialog finishes.
        podcastviews::SetPodDialogRunner([this](QDialog& d) {
            if (auto* add = qobject_cast<podcastviews::CDialogPodcastAddChannel*>(&d)) {
                add->UrlEdit()->setText(nextAddress);
                add->OnNext();
            } else if (auto* save = qobject_cast<podcastviews::CDialogPodcastSaveChannel*>(&d)) {
                save->accept();
            } else if (auto* opml = qobject_cast<podcastviews::CDialogPodDownloadOPML*>(&d)) {
                opml->OnNext();
            } else if (auto* node = qobject_cast<podcastviews::CDialogPodImportNode*>(&d)) {
                node->accept();
            }
            return d.result();
        });
    }
    void TearDown() override
    {
        podcastviews::SetPodDialogRunner({});
        core::setDialogHost(nullptr);
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    static void closeProgram(shell::VovadoRer& app)
    {
        shell::CMainFrame* window = app.GetMainWnd();
        EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
        EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
        EXPECT_EQ(app.ExitInstance(0), 0);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    QString served(const QString& name) const { return site.path(QStringLiteral("media/") + name); }

    // The Podcast tab: the frame, made as it first opens.
    static shell::CFramePodcast* openTab(shell::VovadoRer& app)
    {
        shell::CMainFrame* window = app.GetMainWnd();
        window->OnModePodcast();
        auto* frame = qobject_cast<shell::CFramePodcast*>(window->GetFrame(shell::MODE_PODCAST));
        return frame && frame->IsCreated() ? frame : nullptr;
    }
    static int rowOf(CViewPodcastReport* report, const QString& title)
    {
        for (int r = 0; r < report->Model()->rowCount(); ++r)
            if (report->Model()->Record(r)->item->title == title)
                return r;
        return -1;
    }
    static podcast::PodItemPtr episode(CViewPodcastReport* report, const QString& title)
    {
        const int r = rowOf(report, title);
        return r < 0 ? nullptr : report->Model()->Record(r)->item;
    }
    static int stateOf(CViewPodcastReport* report, const QString& title)
    {
        report->OnTimer();
        const int r = rowOf(report, title);
        return r < 0 ? -100 : report->Model()->Record(r)->status;
    }
    static bool selectChannel(shell::CFramePodcast* frame, const QString& prefix)
    {
        QTreeWidgetItem* item = treeItem(frame->GetTreeView()->Tree(), prefix);
        if (!item)
            return false;
        frame->GetTreeView()->Tree()->setCurrentItem(item);
        return true;
    }

    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    mainframetest::ScriptedHost host;
    QString nextAddress;
    int port = 0;
};

} // namespace

TEST_F(PodcastProgram, SubscribeDownloadPlayDeleteAndRestartInTheRealProgram)
{
    QString ep1Path, ep2Path, ep4Path, podcastDb;
    // A library stays mapped once a test before this one in the process loaded it: the start
    // can only be judged when it was not.
    const bool mediaMappedBefore = mapped("/plugins/multimedia/");
    const bool avformatMappedBefore = mapped("/libavformat.so");
    {
        shell::VovadoRer app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
        core::setDialogHost(&host); // the program's own host is in place from the start-up on
        shell::CMainFrame* window = app.GetMainWnd();
        ASSERT_TRUE(window);
        // Nothing of the workspace is made before its tab opens, not even the players with the
        // media back end they load, nor the media attribute reader's libavformat; the downloads
        // run already.
        ASSERT_TRUE(window->GetFrame(shell::MODE_PODCAST));
        EXPECT_FALSE(window->GetFrame(shell::MODE_PODCAST)->IsCreated());
        EXPECT_TRUE(podcast::GetDManagerThread());
        EXPECT_FALSE(shell::PodcastServices::Current()->PlayersMade());
        EXPECT_FALSE(!mediaMappedBefore && mapped("/plugins/multimedia/"));
        EXPECT_FALSE(!avformatMappedBefore && mapped("/libavformat.so"));
        shell::CFramePodcast* frame = openTab(app);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(shell::PodcastServices::Current()->PlayersMade());
        EXPECT_EQ(window->GetActiveModeCode(), unsigned(shell::MODE_PODCAST));
        CViewPodcastTree* tree = frame->GetTreeView();
        CViewPodcastReport* report = frame->GetReportView();
        ASSERT_TRUE(tree && report);

        // The first run's default list (US English for this profile) and the root's title.
        EXPECT_EQ(int(core::settings().podcast.FIRSTRUN), 0);
        ASSERT_TRUE(tree->Tree()->topLevelItem(0));
        EXPECT_EQ(tree->Tree()->topLevelItem(0)->text(0), LoadText(1422));
        EXPECT_TRUE(treeItem(tree->Tree(), QStringLiteral("News")));

        // A feed that is not XML and a missing one: a clear message, nothing subscribed.
        const int channelsBefore = tree->GetTreeManager()->GetChannelCounts();
        for (const QString& bad : {url(QStringLiteral("notxml.xml")), url(QStringLiteral("missing.xml"))}) {
            host.boxes.clear();
            nextAddress = bad;
            tree->SetClickedNode(tree->GetTreeManager()->GetRoot());
            tree->OnCommand(CViewPodcastTree::ID_MENU_NEW_CHANNEL);
            ASSERT_EQ(host.boxes.size(), 1u) << bad.toStdString();
            EXPECT_EQ(host.boxes[0].content, podcastviews::AddChannelErrorText(bad.contains(QLatin1String("missing")) ? -3 : -1))
                << host.boxes[0].content.toStdString();
        }
        EXPECT_EQ(tree->GetTreeManager()->GetChannelCounts(), channelsBefore);

        // New Channel with the feed's address, offered (as the menu offers it) once the tree's
        // earlier commands have ended: a busy manager drops a new command.
        ASSERT_TRUE(waitFor([&] { return !tree->GetTreeManager()->IsBusy(); }));
        host.boxes.clear();
        nextAddress = url(QStringLiteral("feed.xml"));
        tree->SetClickedNode(tree->GetTreeManager()->GetRoot());
        tree->OnCommand(CViewPodcastTree::ID_MENU_NEW_CHANNEL);
        EXPECT_TRUE(host.boxes.empty());
        // The subscription's own update has run when its four rows are stored and no update
        // job runs or waits; a selection can end the busy state while the add command still
        // runs, so neither the busy state nor the row's text tells that.
        const auto manager = tree->GetTreeManager();
        podcastDb = core::settings().root.GPODPATH.get() + QStringLiteral("/Podcast.db");
        podcast::ChannelPtr subscribed;
        QByteArray storedRows;
        QElapsedTimer asked;
        const bool updated = waitFor([&] {
            if (!subscribed)
                for (const auto& c : manager->GetChannels())
                    if (c->GetFeedUrl() == url(QStringLiteral("feed.xml")) && c->GetId() > 0)
                        subscribed = c;
            if (!subscribed || (asked.isValid() && asked.elapsed() < 100))
                return false; // one reader process at a time, not one per event
            asked.start();
            QProcess q;
            q.start(QStringLiteral("sqlite3"), {podcastDb, QStringLiteral("SELECT COUNT(*) FROM PodcastItem WHERE item_channelid=%1")
                                                              .arg(subscribed->GetId())});
            q.waitForFinished(10000);
            storedRows = q.readAllStandardOutput().trimmed();
            return storedRows == "4" && manager->UpdateJobCount() == 0 && manager->WaitingUpdateCount() == 0;
        });
        ASSERT_TRUE(updated) << dbErrors() << " channel " << (subscribed ? subscribed->GetId() : 0) << ", stored rows "
                             << storedRows.toStdString() << ", update jobs " << manager->UpdateJobCount() << ", waiting "
                             << manager->WaitingUpdateCount();
        EXPECT_EQ(subscribed->GetItemCount(), 4);
        ASSERT_TRUE(waitFor([&] { return treeItem(tree->Tree(), QStringLiteral("Loopback Cast (4/4)")); }))
            << " row: "
            << (treeItem(tree->Tree(), QStringLiteral("Loopback")) ? treeItem(tree->Tree(), QStringLiteral("Loopback"))->text(0).toStdString()
                                                                   : "none");

        // The podcast OPML of the main window: File > Export writes the tree, and an OPML address
        // handed over imports behind its progress box, with no box of its own.
        {
            const QString exported = site.path(QStringLiteral("export.opml"));
            const auto& opml = newsviews::GetPodcastOpmlHooks();
            ASSERT_TRUE(bool(opml.exportOpml));
            ASSERT_TRUE(opml.exportOpml(exported, true));
            QFile file(exported);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains(("xmlUrl=\"" + url(QStringLiteral("feed.xml"))).toUtf8()));
            ASSERT_TRUE(window->hooks().importPodcastOpmlUrl);
            host.boxes.clear();
            const int channels = tree->GetTreeManager()->GetChannelCounts();
            window->hooks().importPodcastOpmlUrl(url(QStringLiteral("list.opml")));
            EXPECT_TRUE(host.boxes.empty());
            EXPECT_EQ(tree->GetTreeManager()->GetChannelCounts(), channels + 1);
            EXPECT_TRUE(waitFor([&] { return treeItem(tree->Tree(), QStringLiteral("Handed Over")); }));
        }

        // The episode list: four rows with date and state; the newest downloads by itself. The
        // rows come unsorted and the report's refresh sorts them, so the order is read after it.
        bool sortedFour = false;
        const QMetaObject::Connection sorted = QObject::connect(report->Model(), &QAbstractItemModel::layoutChanged, [&] {
            sortedFour = sortedFour || report->Model()->rowCount() == 4;
        });
        ASSERT_TRUE(selectChannel(frame, QStringLiteral("Loopback Cast")));
        ASSERT_TRUE(waitFor([&] { return sortedFour; }));
        QObject::disconnect(sorted);
        ASSERT_EQ(report->Model()->rowCount(), 4);
        EXPECT_EQ(report->Model()->Record(0)->item->title, QStringLiteral("Episode 4")); // newest first
        EXPECT_FALSE(report->Model()->data(report->Model()->index(0, COL_DATE), Qt::DisplayRole).toString().isEmpty());
        {
            // The workspace with the channel chosen, for a person to look at.
            window->resize(1280, 800);
            QTest::qWait(300);
            QDir().mkpath(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders"));
            EXPECT_TRUE(frame->grab().save(QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders/podcast_workspace.png")));
        }
        EXPECT_EQ(report->Model()->data(report->Model()->index(0, COL_SOURCE), Qt::DisplayRole).toString(),
                  QStringLiteral("Loopback Cast"));
        ASSERT_TRUE(waitFor([&] { return stateOf(report, QStringLiteral("Episode 4")) == podcast::POD_STATE_DOWNLOADED; }));
        EXPECT_EQ(stateOf(report, QStringLiteral("Episode 2")), podcast::POD_STATE_NEW);
        ASSERT_TRUE(episode(report, QStringLiteral("Episode 4"))->GetLocalFilePath(ep4Path));
        EXPECT_EQ(readFile(ep4Path), readFile(served(QStringLiteral("ep4.mp3"))));
        EXPECT_TRUE(ep4Path.startsWith(core::settings().root.GPODFILEPATH.get())) << ep4Path.toStdString();
        EXPECT_TRUE(waitFor([&] {
            report->OnTimer();
            return !report->Model()->data(report->Model()->index(0, COL_DOWNLOAD_TIME), Qt::DisplayRole).toString().isEmpty();
        }));

        // Download Episode on the M4A: the state moves through the download states to 12.
        report->SelectRows({rowOf(report, QStringLiteral("Episode 3"))});
        report->OnCommand(CViewPodcastReport::ID_DOWNLOAD);
        std::set<int> seen;
        ASSERT_TRUE(waitFor([&] {
            seen.insert(stateOf(report, QStringLiteral("Episode 3")));
            return seen.count(podcast::POD_STATE_DOWNLOADED) > 0;
        }));
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int s) { return s >= 6 && s <= 11; }));
        QString ep3Path;
        ASSERT_TRUE(episode(report, QStringLiteral("Episode 3"))->GetLocalFilePath(ep3Path));
        EXPECT_EQ(readFile(ep3Path), readFile(served(QStringLiteral("ep3.m4a"))));

        // Episode 2 too; then Play on Episode 4 plays it in the embedded player and marks it played.
        report->SelectRows({rowOf(report, QStringLiteral("Episode 2"))});
        report->OnCommand(CViewPodcastReport::ID_DOWNLOAD);
        ASSERT_TRUE(waitFor([&] { return stateOf(report, QStringLiteral("Episode 2")) == podcast::POD_STATE_DOWNLOADED; }));
        ASSERT_TRUE(episode(report, QStringLiteral("Episode 2"))->GetLocalFilePath(ep2Path));
        report->SelectRows({rowOf(report, QStringLiteral("Episode 4"))});
        report->OnCommand(CViewPodcastReport::ID_PLAY);
        CViewMediaPlay* player = shell::PodcastServices::Current()->playerView();
        if (player && player->HasPlayer()) {
            ASSERT_GE(player->playList()->count(), 1);
            ASSERT_GE(player->playList()->current(), 0);
            EXPECT_EQ(QFileInfo(player->playList()->entry(player->playList()->current()).toLocalFile()).canonicalFilePath(),
                      QFileInfo(ep4Path).canonicalFilePath());
            // Played from now on, and playing while it plays.
            EXPECT_GE(stateOf(report, QStringLiteral("Episode 4")), podcast::POD_STATE_PLAYED);
            EXPECT_GT(episode(report, QStringLiteral("Episode 4"))->playTime.load(), 0);
        }

        // A playlist of the three downloaded episodes: Episode 4 by "Add to Playlist", Episode 3 by a
        // drag from the episode list onto the playlist in the task panel, Episode 2 by a drag onto
        // the top of the entry report. Playlist.db, the entries and the player agree after each.
        CViewSimplePlaylist* pane = frame->GetPlaylistPane();
        ASSERT_TRUE(pane);
        const podcast::PlayChannelPtr playlist = pane->PlaylistManager()->GetSelectedChannel();
        ASSERT_TRUE(playlist);
        const QString playlistDb = core::settings().root.GPODPATH.get() + QStringLiteral("/Playlist.db");
        const auto storedTitles = [&] {
            QProcess q;
            q.start(QStringLiteral("sqlite3"),
                    {playlistDb, QStringLiteral("SELECT item_source_id FROM PlaylistItem WHERE item_channelid=%1 ORDER BY "
                                                "item_sort_order")
                                     .arg(playlist->GetId())});
            q.waitForFinished(10000);
            QStringList titles;
            for (const QString& id : QString::fromUtf8(q.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                for (int r = 0; r < report->Model()->rowCount(); ++r)
                    if (QString::number(report->Model()->Record(r)->item->itemId.load()) == id.trimmed())
                        titles << report->Model()->Record(r)->item->title.section(QLatin1Char(' '), 1);
            return titles.join(QLatin1Char(','));
        };
        const auto memoryTitles = [&] {
            QStringList titles;
            for (const auto& e : playlist->GetEntries())
                titles << (e->GetPodItem() ? e->GetPodItem()->title.section(QLatin1Char(' '), 1) : QStringLiteral("-"));
            return titles.join(QLatin1Char(','));
        };
        report->SelectRows({rowOf(report, QStringLiteral("Episode 4"))});
        report->OnCommand(CViewPodcastReport::ID_ADD_TO_PLAYLIST);
        EXPECT_EQ(storedTitles(), QStringLiteral("4"));
        report->SelectRows({rowOf(report, QStringLiteral("Episode 3"))});
        {
            std::unique_ptr<QMimeData> data(report->Model()->mimeData(report->Report()->selectionModel()->selectedIndexes()));
            report->Report()->dragState(true); // what the report's drag tells the pane
            CPlaylistTaskPanel* panel = pane->TaskPanel();
            const QPoint at = panel->visualItemRect(panel->ItemOf(playlist->GetId())).center();
            EXPECT_EQ(panel->OnDragOver(data.get(), at), 1);
            panel->OnDrop(data.get(), at);
            report->Report()->dragState(false);
        }
        EXPECT_EQ(storedTitles(), QStringLiteral("4,3"));
        report->SelectRows({rowOf(report, QStringLiteral("Episode 2"))});
        {
            std::unique_ptr<QMimeData> data(report->Model()->mimeData(report->Report()->selectionModel()->selectedIndexes()));
            report->Report()->dragState(true);
            EXPECT_TRUE(pane->Report()->dropHandler(data.get(), 0, false));
            report->Report()->dragState(false);
        }
        EXPECT_EQ(storedTitles(), QStringLiteral("2,4,3"));
        EXPECT_EQ(memoryTitles(), QStringLiteral("2,4,3"));
        if (player && player->HasPlayer()) {
            // Play: all three to the end in the entries' order, the tray and the mark following.
            std::vector<QString> playing;
            std::vector<QString> trayTexts;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, pane, [&] {
                if (pane->PlayingEpisode() && (playing.empty() || playing.back() != pane->PlayingEpisode()->title))
                    playing.push_back(pane->PlayingEpisode()->title);
                // Until the player reports the list's first entry playing, the tray still names
                // what played before; the list's texts start with that report.
                if (playing.empty())
                    return;
                const QString text = window->TrayIcon().StatusBalloonText();
                for (const QString& t : {QStringLiteral("Episode 2"), QStringLiteral("Episode 4"), QStringLiteral("Episode 3")})
                    if (text.contains(t) && (trayTexts.empty() || trayTexts.back() != t))
                        trayTexts.push_back(t);
            });
            tick.start(50);
            pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
            ASSERT_EQ(player->playList()->count(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(QFileInfo(player->playList()->entry(i).toLocalFile()).fileName(),
                          QFileInfo(i == 0 ? ep2Path : i == 1 ? ep4Path : ep3Path).fileName());
            ASSERT_TRUE(waitFor([&] { return playing.size() >= 3 && player->playList()->playState() == platform::media::PlayStopped; },
                                60000));
            tick.stop();
            EXPECT_EQ(playing, (std::vector<QString>{QStringLiteral("Episode 2"), QStringLiteral("Episode 4"),
                                                     QStringLiteral("Episode 3")}));
            EXPECT_EQ(trayTexts, (std::vector<QString>{QStringLiteral("Episode 2"), QStringLiteral("Episode 4"),
                                                       QStringLiteral("Episode 3")}));
            // Reorder by a header click while it plays again: store, memory and the player agree.
            pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
            pane->Report()->SortRows(COL_TITLE, Qt::DescendingOrder);
            EXPECT_EQ(storedTitles(), QStringLiteral("4,3,2"));
            EXPECT_EQ(memoryTitles(), QStringLiteral("4,3,2"));
            EXPECT_EQ(QFileInfo(player->playList()->entry(0).toLocalFile()).fileName(), QFileInfo(ep4Path).fileName());
            EXPECT_EQ(QFileInfo(player->playList()->entry(2).toLocalFile()).fileName(), QFileInfo(ep2Path).fileName());
        }

        // Delete Episode 3 with its file: the row and the file go.
        host.boxes.clear();
        host.answers = {3005};
        report->SelectRows({rowOf(report, QStringLiteral("Episode 3"))});
        report->OnCommand(CViewPodcastReport::ID_DELETE);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].title, LoadText(6003));
        EXPECT_EQ(rowOf(report, QStringLiteral("Episode 3")), -1);
        ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(ep3Path); }));
        // Its entry left the playlist, the store and the player's list before its file went.
        EXPECT_EQ(storedTitles(), player && player->HasPlayer() ? QStringLiteral("4,2") : QStringLiteral("2,4"));
        EXPECT_EQ(memoryTitles(), storedTitles());
        if (player && player->HasPlayer()) {
            EXPECT_EQ(player->playList()->count(), 2);
            for (int i = 0; i < player->playList()->count(); ++i)
                EXPECT_NE(QFileInfo(player->playList()->entry(i).toLocalFile()).fileName(), QFileInfo(ep3Path).fileName());
        }
        // Episodes 4 and 2 were shown, so read; Episode 1 is not.
        ASSERT_TRUE(waitFor([&] { return treeItem(tree->Tree(), QStringLiteral("Loopback Cast (1/3)")) != nullptr; }))
            << treeItem(tree->Tree(), QStringLiteral("Loopback"))->text(0).toStdString();

        // The long episode starts; the close cuts it off.
        report->SelectRows({rowOf(report, QStringLiteral("Episode 1"))});
        report->OnCommand(CViewPodcastReport::ID_DOWNLOAD);
        ASSERT_TRUE(waitFor([&] {
            const podcast::DownloadFile r = episode(report, QStringLiteral("Episode 1"))->GetDownloadRecord();
            return stateOf(report, QStringLiteral("Episode 1")) >= 7 && r.file_downlength > 20000;
        }));
        ASSERT_TRUE(episode(report, QStringLiteral("Episode 1"))->GetLocalFilePath(ep1Path));
        ASSERT_TRUE(waitFor([&] { return treeItem(tree->Tree(), QStringLiteral("Loopback Cast (0/3)")) != nullptr; }));
        closeProgram(app);
    }
    const QString log = QString::fromUtf8(readFile(site.path(QStringLiteral("logs/ranges.log"))));
    EXPECT_FALSE(log.contains(QStringLiteral("/media/ep1.mp3 bytes=")));

    // The restart: the program itself, started in the Podcast workspace (in a runtime folder of
    // its own: this process keeps its instance marks), resumes the cut-off download where it
    // stopped, and ends on SIGTERM through its ordered shutdown.
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = home().runtimeDir() + QStringLiteral("-second");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(site.path(QStringLiteral("logs/program.log")));
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zemtu"),
                      {QStringLiteral("/t"), QStringLiteral("podcast")});
        ASSERT_TRUE(program.waitForStarted(30000));
        const QByteArray wanted = readFile(served(QStringLiteral("ep1.mp3")));
        EXPECT_TRUE(waitFor([&] { return readFile(ep1Path) == wanted; }, 120000))
            << readFile(site.path(QStringLiteral("logs/program.log"))).toStdString() << dbErrors()
            << QFileInfo(ep1Path).size() << " of " << wanted.size();
        // The finished download's episode row is written back (after the manager's own row).
        QElapsedTimer asked;
        QByteArray answer;
        EXPECT_TRUE(waitFor([&] {
            if (asked.isValid() && asked.elapsed() < 100)
                return false; // one reader process at a time, not one per event
            asked.start();
            QProcess q;
            q.start(QStringLiteral("sqlite3"), {podcastDb, QStringLiteral("SELECT item_downloadTime FROM PodcastItem WHERE "
                                                                         "item_title='Episode 1'")});
            q.waitForFinished(10000);
            answer = q.readAllStandardOutput().trimmed() + q.readAllStandardError();
            return answer.toLongLong() > 0;
        })) << answer.toStdString() << podcastDb.toStdString();
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(60000));
    }
    const QString log2 = QString::fromUtf8(readFile(site.path(QStringLiteral("logs/ranges.log"))));
    EXPECT_TRUE(log2.contains(QStringLiteral("/media/ep1.mp3 bytes="))) << log2.toStdString();

    // And what a start loads: the channel with its counts, the three episodes as they were left.
    core::GetConfigDataManager()->LoadAll();
    auto manager = std::make_shared<podcast::CPodTreeManager>();
    ASSERT_TRUE(manager->GetStore()->Connect());
    ASSERT_TRUE(manager->CreateRoot());
    manager->SortAllTreeNode();
    podcast::ChannelPtr cast;
    for (const auto& c : manager->GetChannels())
        if (c->GetTitle() == QLatin1String("Loopback Cast"))
            cast = c;
    ASSERT_TRUE(cast);
    EXPECT_EQ(podcast::NodeLabel(*cast), QStringLiteral("Loopback Cast (0/3)"));
    EXPECT_GE(manager->GetChannelCounts(), 2); // with the default list's
    ASSERT_TRUE(cast->EnsureItemsLoaded(manager, core::TASK_PRIORITY_HIGH));
    std::map<QString, podcast::PodItemPtr> loaded;
    for (const auto& i : cast->GetItems())
        loaded[i->title] = std::dynamic_pointer_cast<podcast::CPodItem>(i);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_FALSE(loaded.count(QStringLiteral("Episode 3")));
    EXPECT_GT(loaded[QStringLiteral("Episode 4")]->playTime.load(), 0);
    EXPECT_GT(loaded[QStringLiteral("Episode 2")]->downloadTime.load(), 0);
    EXPECT_GT(loaded[QStringLiteral("Episode 1")]->downloadTime.load(), 0);
    manager->Close();
    EXPECT_EQ(readFile(ep2Path), readFile(served(QStringLiteral("ep2.mp3"))));
}
