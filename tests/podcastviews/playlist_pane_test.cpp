// The playlist pane over the real stores, the real player and episode files made by sox and
// ffmpeg: "Add to Playlist" and drops from the item report add entries, drops inside the report
// and header sorts reorder them, and after every step Playlist.db (read by the sqlite3 tool),
// the entries in memory and the player's list hold one order; a list plays to its end with the
// playing mark and the tray following, a file deleted after it was added is passed over, a
// going episode leaves every playlist and the player, filter mode writes nothing, drops that
// are not ours are refused, and the task panel renames in place. Pictures in <build>/renders/.
#include "tests/podcast/pod_fixture.h"
#include "tests/podcastviews/media_fixture.h"

#include "core/language_manager.h"
#include "podcastviews/player_link.h"
#include "podcastviews/playlist_report.h"
#include "podcastviews/playlist_task_panel.h"
#include "podcastviews/podcast_player_panel.h"
#include "podcastviews/view_media_play.h"
#include "podcastviews/view_simple_playlist.h"
#include "tests/support/event_wait.h"
#include "tests/sync/adb_device.h"
#include "ui/command_bars.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <thread>

using namespace podcastviews;
using namespace podtest;

namespace {

bool waitFor(const std::function<bool()>& done, int ms)
{
    return testsupport::waitFor(done, ms);
}

// Saving a picture does not make folders, so the folder is made here. mkpath also succeeds when it
// already exists.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Boxes answered by their default button, their titles kept.
class RecordingHost : public tasktest::ScriptedDialogHost {
public:
    std::vector<QString> titles;
    int answer = -1; // -1: the default button
    // The title is kept before the answer is chosen, so both ways of answering are recorded.
    // Titles pile up from SetUp on, and a test that counts them clears the vector first.
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        titles.push_back(title);
        return answer >= 0 ? answer : ScriptedDialogHost::showBox(style, title, content, buttons);
    }
};

// Builds the data a drag from one of the reports carries: the kind, the token of the source and
// one pair of channel id and item id per episode. Another token makes it look like the drag of
// another program. The caller owns the result. No item may be null, and each must belong to a
// channel.
QMimeData* dragData(const std::vector<PodItemPtr>& items, int kind, quint64 token = ReportDragToken())
{
    ReportDrag drag;
    drag.kind = kind;
    drag.source = token;
    for (const PodItemPtr& i : items)
        drag.ids.emplace_back(i->GetChannel()->GetId(), i->itemId.load());
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kReportDragFormat), EncodeReportDrag(drag));
    return data;
}

} // namespace

// Sets up one channel with six episodes, five of them with a file, and a player view and a
// playlist pane that know each other. The tests act on the pane and then compare the places that
// hold the order.
class PlaylistPane : public PodTest {
protected:
    void SetUp() override
    {
        // The tools are looked for before PodTest::SetUp, so a skip here leaves nothing of the
        // base fixture set up.
        if (!mediatest::haveTool("sox") || !mediatest::haveTool("ffmpeg") || !mediatest::haveTool("sqlite3"))
            GTEST_SKIP() << "sox, ffmpeg and sqlite3 make and read the test's files";
        PodTest::SetUp();
        // Message boxes go to the recorder from here on, so no step of a test waits for a person.
        core::setDialogHost(&host);
        podcasts = openPodcasts();
        channel = std::static_pointer_cast<CPodChannel>(
            podcasts->NewChannelNode(QStringLiteral("Loopback Cast"), QStringLiteral("http://127.0.0.1:9/feed.xml")));
        // The same folder name is used for the files on disk and for the file_path of their
        // download entries below.
        channel->SetFolderName(QStringLiteral("Loopback"));
        ASSERT_TRUE(podcasts->AppendChannel(podcasts->GetRoot(), channel));
        const QString folder = filesRoot + QStringLiteral("/Loopback");
        QDir().mkpath(folder);
        // One file of each kind; "new" is not downloaded.
        const char* names[] = {"alpha.wav", "bravo.mp3", "charlie.ogg", "delta.m4a", "echo.mp4", "new.mp3"};
        // The episodes reach the channel as one batch and are then loaded. The code below looks
        // them up by title in the channel and does not rely on the objects made here.
        auto batch = MakeMsg<CMsgBatchDB>(podcasts, 3);
        int n = 0;
        for (const char* name : names) {
            auto e = std::make_shared<CPodItem>();
            // The title is the part before the dot, so the file alpha.wav belongs to the episode
            // alpha. playerList relies on this when its names are compared with titles.
            e->title = QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0);
            e->link = QStringLiteral("http://127.0.0.1:9/%1").arg(n);
            // n is raised here, after the link has used it, so link and time share a number: alpha
            // has 0 and 1000, bravo 1 and 1001.
            e->lastUpdateTime = 1000 + n++;
            e->enclosureLink = QStringLiteral("http://127.0.0.1:9/media/") + QLatin1String(name);
            e->enclosureType = QString::fromLatin1(name).endsWith(QLatin1String("mp4")) ? QStringLiteral("video/mp4")
                                                                                         : QStringLiteral("audio/mpeg");
            batch->items.push_back(e);
        }
        CTreeNode::DeliverTask(channel, *batch);
        ASSERT_TRUE(batch->Succeeded());
        ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
        for (const char* name : names) {
            const QString file = QString::fromLatin1(name);
            const PodItemPtr item = episode(file.section(QLatin1Char('.'), 0, 0));
            ASSERT_TRUE(item) << name;
            item->enclosureLength = 1000000;
            // "new" gets no file and no download id, which is what makes it the episode that is
            // not downloaded.
            if (file.startsWith(QLatin1String("new")))
                continue;
            const QString path = folder + QLatin1Char('/') + file;
            // Short media keep the tests that play a list to its end quick: 0.6 seconds for a
            // sound, 1.5 for the video.
            ASSERT_TRUE(file.endsWith(QLatin1String("mp4")) ? mediatest::makeVideo(path, 1.5) : mediatest::makeTone(path, 0.6))
                << name;
            DownloadFile f;
            f.file_path = QStringLiteral("Loopback");
            f.file_title = file;
            // Must run before the next line, which takes the id from f to tie the episode to its
            // download entry.
            downloads->SendAction(WM_DM_ADD_FILE, f);
            item->downloadFileId = f.file_id;
            item->downloadTime = 2000;
        }

        PlayerViewPeers peers;
        // Empty texts are left out, so that a cleared tray line does not count as an episode in
        // the tests that look at tray.
        peers.setNowPlaying = [this](const QString& t) {
            if (!t.isEmpty())
                tray.push_back(t);
        };
        // View and pane need each other. The view is made first without a pane, then the pane, and
        // then the view's peers are copied, given the pane's handle and set again. Working on a
        // copy keeps setNowPlaying.
        view = std::make_unique<CViewMediaPlay>(std::move(peers));
        pane = std::make_unique<CViewSimplePlaylist>();
        shell::CreatePaneView(pane.get(), nullptr);
        PlayerViewPeers again = view->Peers();
        again.playlistPane = pane->handle();
        view->SetPeers(std::move(again));
        pane->SetPodcastManager(podcasts);
        // The link holds a bare pointer to the view and no hidden player. TearDown therefore has
        // to destroy the pane before the view.
        pane->SetPlayer(std::make_shared<ViewPlayerLink>(view.get(), nullptr));
        CViewSimplePlaylist::FrameLinks links;
        // Without a player the handle stays unset, and the tests of orders and stores still run.
        if (view->HasPlayer())
            links.player = view->handle();
        links.frameItemChanged = [this](int kind) { layouts.push_back(kind); };
        // Writes into the same vector as the view's own function above, so tray holds the texts of
        // both in the order they came.
        links.trayText = [this](const QString& t) { tray.push_back(t); };
        pane->SetFrameLinks(std::move(links));
        ASSERT_TRUE(pane->Initialize());
        pane->resize(420, 520);
        pane->show();
        QTest::qWait(20);
        playlist = pane->PlaylistManager()->GetSelectedChannel();
        ASSERT_TRUE(playlist) << "the new store's default playlist is shown";
    }
    // The prompt is static and would stay in place for the next test. The pane goes before the
    // view it drives, and this fixture's references to the channel and the tree are dropped before
    // the base fixture ends.
    void TearDown() override
    {
        CViewSimplePlaylist::SetPlaylistPrompt({});
        pane.reset();
        view.reset();
        channel.reset();
        podcasts.reset();
        if (!IsSkipped())
            PodTest::TearDown();
    }
    // Finds an episode among the channel's present items and gives null when there is none with
    // that title, which includes an episode that has been removed.
    PodItemPtr episode(const QString& title) const
    {
        for (const ItemPtr& i : channel->GetItems())
            if (i->title == title)
                return std::static_pointer_cast<CPodItem>(i);
        return nullptr;
    }
    // Keeps the order of the titles. A title without an episode becomes a null entry, which
    // dragData cannot take, so the titles must be those made in SetUp.
    std::vector<PodItemPtr> episodes(const QStringList& titles) const
    {
        std::vector<PodItemPtr> out;
        for (const QString& t : titles)
            out.push_back(episode(t));
        return out;
    }
    // The order of one playlist in the store, in memory (entries by position) and in the player.
    QString stored(const PlayChannelPtr& p) const
    {
        // group_concat joins rows as they come, so the inner query sorts first. The result is a
        // list of item ids, turned into titles below so that it can be compared with the other
        // orders.
        const QString ids = sqlite(playlistPath(), QStringLiteral("SELECT group_concat(item_source_id, ',') FROM (SELECT "
                                                                  "item_source_id FROM PlaylistItem WHERE item_channelid=%1 "
                                                                  "ORDER BY item_sort_order)")
                                                       .arg(p->GetId()));
        QStringList titles;
        // An empty playlist gives an empty string, and SkipEmptyParts then yields no id at all. An
        // id that has no item in the channel adds nothing to the result.
        for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
            for (const ItemPtr& i : channel->GetItems())
                if (QString::number(i->itemId.load()) == id)
                    titles << i->title;
        return titles.join(QLatin1Char(','));
    }
    // The stored sort numbers, "0,1,2" for three entries. A number that was skipped or used twice,
    // which an order of titles would hide, shows up here.
    QString positions(const PlayChannelPtr& p) const
    {
        return sqlite(playlistPath(), QStringLiteral("SELECT group_concat(item_sort_order, ',') FROM (SELECT item_sort_order "
                                                     "FROM PlaylistItem WHERE item_channelid=%1 ORDER BY item_sort_order)")
                                          .arg(p->GetId()));
    }
    static QString memory(const PlayChannelPtr& p)
    {
        QStringList titles;
        int expect = 0;
        for (const PlayItemPtr& e : p->GetEntries()) {
            // Entries must be numbered from 0 without holes. Otherwise the answer is "gap", which
            // matches no expected order and fails the comparison.
            if (e->position.load() != expect++)
                return QStringLiteral("gap");
            const PodItemPtr i = e->GetPodItem();
            titles << (i ? i->title : QStringLiteral("-"));
        }
        return titles.join(QLatin1Char(','));
    }
    // The rows as the report's model holds them from top to bottom, which covers what is shown and
    // not just what is stored.
    QString reportRows() const
    {
        QStringList titles;
        for (const auto& r : pane->Report()->Model()->Rows())
            titles << r.record->item->title;
        return titles.join(QLatin1Char(','));
    }
    // The player knows files and not episodes. Their base names equal the titles made in SetUp, so
    // the result compares directly with the other orders. Without a player it is empty.
    QString playerList() const
    {
        QStringList names;
        platform::media::PlayList* list = view->playList();
        for (int i = 0; list && i < list->count(); ++i)
            names << QFileInfo(list->entry(i).toLocalFile()).completeBaseName();
        return names.join(QLatin1Char(','));
    }
    // Compares the order in the store, in memory and in the report with the wanted one, and the
    // player's list as well while the playlist is playing. step names the moment in a failure.
    void expectOneOrder(const QString& want, const char* step)
    {
        EXPECT_EQ(stored(playlist), want) << step;
        EXPECT_EQ(memory(playlist), want) << step;
        EXPECT_EQ(reportRows(), want) << step;
        QStringList n;
        // One number per title: "alpha,bravo" has one comma and gives "0,1". An empty text would
        // still give "0", which is why the comparison below treats it apart.
        for (int i = 0; i < want.count(QLatin1Char(',')) + 1; ++i)
            n << QString::number(i);
        EXPECT_EQ(positions(playlist), want.isEmpty() ? QString() : n.join(QLatin1Char(','))) << step;
        // The player is given the entries of the playlist that plays, so its list says nothing
        // about one that is not playing.
        if (view->HasPlayer() && playlist->playing.load()) {
            EXPECT_EQ(playerList(), want) << step;
        }
    }
    // A drop of episodes from the item report. The pane has to know of the drag while the data
    // lands, so the state is switched on before and off after. Row -1 means the end. The answer
    // tells whether anything was taken.
    bool drop(const std::vector<PodItemPtr>& items, int row)
    {
        pane->OnDragState(true);
        std::unique_ptr<QMimeData> data(dragData(items, CPlaylistManager::DRAG_PODITEMS));
        const bool taken = pane->DropOnReport(data.get(), row, false);
        pane->OnDragState(false);
        return taken;
    }

    RecordingHost host;
    std::shared_ptr<CPodTreeManager> podcasts;
    PodChannelPtr channel;
    std::unique_ptr<CViewMediaPlay> view;
    std::unique_ptr<CViewSimplePlaylist> pane;
    // The default playlist of the new store. It stays the first one when a test adds another.
    PlayChannelPtr playlist;
    std::vector<QString> tray;
    // The kinds the pane asks the frame for: 2 for the large player layout, 1 when the layout goes
    // back.
    std::vector<int> layouts;
};

TEST_F(PlaylistPane, AddsDropsReordersAndSortsInOneOrderEverywhere)
{
    // "Add to Playlist" (the report's message): a not downloaded episode is passed over.
    pane->handle().send(WM_PLAYLIST_ADD_PODITEMS, 0, 0,
                        std::make_shared<std::vector<PodItemPtr>>(episodes({QStringLiteral("alpha"), QStringLiteral("new"),
                                                                            QStringLiteral("bravo")})));
    expectOneOrder(QStringLiteral("alpha,bravo"), "added");
    // Play it, then drop one row before the first row: the player takes it at that place.
    pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
    // From here on expectOneOrder compares the player's list too, since it does so while this flag
    // is set.
    EXPECT_TRUE(playlist->playing.load());
    EXPECT_TRUE(drop(episodes({QStringLiteral("charlie")}), 0));
    expectOneOrder(QStringLiteral("charlie,alpha,bravo"), "dropped at the top");
    EXPECT_TRUE(drop(episodes({QStringLiteral("delta")}), -1));
    expectOneOrder(QStringLiteral("charlie,alpha,bravo,delta"), "dropped at the end");
    // What the playlist holds already, or what is not downloaded, changes nothing.
    EXPECT_FALSE(drop(episodes({QStringLiteral("alpha"), QStringLiteral("new")}), 1));
    expectOneOrder(QStringLiteral("charlie,alpha,bravo,delta"), "nothing new");

    // A move inside the report: bravo before charlie.
    {
        // Entries of the report itself are sent as DRAG_ENTRIES, and the true passed to
        // DropOnReport marks the drop as a move inside the report. The same episode sent as
        // DRAG_PODITEMS would be refused, as the playlist already holds it.
        std::unique_ptr<QMimeData> data(dragData(episodes({QStringLiteral("bravo")}), CPlaylistManager::DRAG_ENTRIES));
        EXPECT_TRUE(pane->DropOnReport(data.get(), 0, true));
    }
    expectOneOrder(QStringLiteral("bravo,charlie,alpha,delta"), "moved inside");
    // Move Down on the first row.
    pane->Report()->setCurrentIndex(pane->Report()->Model()->index(0, 0));
    // The command works on the current row, which is bravo at row 0, and changes its place with
    // charlie.
    pane->OnCommand(CViewSimplePlaylist::ID_MOVE_DOWN);
    expectOneOrder(QStringLiteral("charlie,bravo,alpha,delta"), "moved down");
    // A click on the Title header sorts, and the sorted order is the playlist's.
    pane->Report()->SortRows(COL_TITLE, Qt::AscendingOrder);
    expectOneOrder(QStringLiteral("alpha,bravo,charlie,delta"), "sorted by title");
    pane->Report()->SortRows(COL_TITLE, Qt::DescendingOrder);
    expectOneOrder(QStringLiteral("delta,charlie,bravo,alpha"), "sorted the other way");
    // The player's list read through its own messages.
    if (view->HasPlayer()) {
        CurrentMedia media;
        view->handle().send(WM_PLAYER_GET_CURRENT_MEDIA, platform::WParam(&media));
        // Sent straight to the player and not through the pane, so the player's list departs from
        // the playlist for a moment. The second, equal message swaps the two back, and the steps
        // below start from one order again.
        view->handle().send(WM_PLAYER_MOVE_DOWN, 0);
        EXPECT_EQ(playerList(), QStringLiteral("charlie,delta,bravo,alpha"));
        view->handle().send(WM_PLAYER_MOVE_DOWN, 0);
        EXPECT_EQ(playerList(), QStringLiteral("delta,charlie,bravo,alpha"));
    }

    // Onto a playlist of the task panel: a second playlist gets echo by a drag from the item
    // report and bravo by a drag of entries.
    CViewSimplePlaylist::SetPlaylistPrompt([](QWidget*, bool, QString& title, int& icon) {
        // Stands in for the dialog: title and icon are handed back through the references, and
        // true means that OK was pressed.
        title = QStringLiteral("Evening");
        icon = 4;
        return true;
    });
    pane->OnCommand(CViewSimplePlaylist::ID_ADD_PLAYLIST);
    const PlayChannelPtr evening = pane->PlaylistManager()->GetSelectedChannel();
    ASSERT_TRUE(evening && evening != playlist);
    EXPECT_EQ(evening->GetTitle(), QStringLiteral("Evening"));
    CPlaylistTaskPanel* panel = pane->TaskPanel();
    // The new playlist was selected when it was made. Going back to the first one means that the
    // drag over "Evening" below really has to change the selection.
    panel->SelectPlaylist(playlist, true);
    QTest::qWait(20);
    // The place is read after the events have run, so that the panel has laid out the item that
    // was just added.
    const QPoint onEvening = panel->visualItemRect(panel->ItemOf(evening->GetId())).center();
    pane->OnDragState(true);
    {
        std::unique_ptr<QMimeData> data(dragData(episodes({QStringLiteral("echo")}), CPlaylistManager::DRAG_PODITEMS));
        // 1 means that the panel would take the drop. It needs the drag state set above: without
        // it the answer is 0, as the next test shows.
        EXPECT_EQ(panel->OnDragOver(data.get(), onEvening), 1);
        EXPECT_EQ(pane->PlaylistManager()->GetSelectedChannel(), evening) << "the playlist under the drag is shown";
        panel->OnDrop(data.get(), onEvening);
    }
    pane->OnDragState(false);
    EXPECT_EQ(memory(evening), QStringLiteral("echo"));
    // Being dragged over has selected "Evening", and the rows to be dragged next belong to the
    // first playlist.
    panel->SelectPlaylist(playlist, true);
    // The order is now delta, charlie, bravo, alpha, so row 2 is bravo, the same episode that the
    // drag data below names.
    pane->Report()->selectionModel()->select(pane->Report()->Model()->index(2, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pane->Report()->dragState(true);
    {
        std::unique_ptr<QMimeData> data(dragData(episodes({QStringLiteral("bravo")}), CPlaylistManager::DRAG_ENTRIES));
        panel->OnDrop(data.get(), onEvening);
    }
    pane->Report()->dragState(false);
    EXPECT_EQ(stored(evening), QStringLiteral("echo,bravo"));
    EXPECT_EQ(stored(playlist), QStringLiteral("delta,charlie,bravo,alpha")) << "entries are copied, not moved";
    // Both drags have ended by now, so the manager must have forgotten what kind was in flight.
    EXPECT_EQ(pane->PlaylistManager()->dragKind, CPlaylistManager::DRAG_NONE);
}

TEST_F(PlaylistPane, DropsThatAreNotOursOrComeInFilterModeChangeNothing)
{
    pane->OnAddPodItems(episodes({QStringLiteral("alpha")}));
    const QString before = stored(playlist);
    // With a drag marked as running, the refusals below must come from the data and not from the
    // lack of a drag.
    pane->OnDragState(true);
    // Another program's drag (another token), data of no drag of ours, a broken count.
    std::unique_ptr<QMimeData> foreign(dragData(episodes({QStringLiteral("bravo")}), 1, ReportDragToken() + 1));
    EXPECT_FALSE(pane->DropOnReport(foreign.get(), 0, false));
    QMimeData junk;
    junk.setData(QString::fromLatin1(kReportDragFormat), QByteArray("not a drag"));
    EXPECT_FALSE(pane->DropOnReport(&junk, 0, false));
    // Two pairs of ids are encoded and the last three bytes cut off, so the second pair is
    // incomplete. The decoder has to refuse the whole and not use the pair that is still intact.
    QByteArray cut = EncodeReportDrag({1, ReportDragToken(), {{1, 2}, {3, 4}}});
    cut.chop(3);
    junk.setData(QString::fromLatin1(kReportDragFormat), cut);
    EXPECT_FALSE(pane->DropOnReport(&junk, 0, false));
    QMimeData text;
    text.setText(QStringLiteral("alpha"));
    EXPECT_FALSE(pane->DropOnReport(&text, 0, false));
    const QPoint onFirst = pane->TaskPanel()->visualItemRect(pane->TaskPanel()->item(0)).center();
    EXPECT_EQ(pane->TaskPanel()->OnDragOver(foreign.get(), onFirst), 0);
    // The drop is sent although the panel has just refused the drag, so OnDrop has to check the
    // data itself.
    pane->TaskPanel()->OnDrop(foreign.get(), onFirst);
    pane->OnDragState(false);
    // Without a drag of ours in flight the panel takes nothing either.
    std::unique_ptr<QMimeData> ours(dragData(episodes({QStringLiteral("bravo")}), 1));
    EXPECT_EQ(pane->TaskPanel()->OnDragOver(ours.get(), onFirst), 0);
    // One comparison at the end covers all the refusals above: a single accepted one would have
    // changed the stored order.
    EXPECT_EQ(stored(playlist), before);
    {
        // The panel's whole menu outside filter mode, for a person to look at.
        std::unique_ptr<QMenu> menu(pane->TaskPanel()->CreateContextMenu(pane->TaskPanel()->SelectedPlaylist()));
        // popup returns at once, where exec would block the test until the menu closed. The short
        // wait lets the menu be drawn before it is grabbed.
        menu->popup(QPoint(0, 0));
        QTest::qWait(50);
        EXPECT_TRUE(menu->grab().save(renderPath(QStringLiteral("playlist_task_panel_menu"))));
        menu->hide();
    }

    // Filter mode: copies only, the alert for adds, drops and sorts, and nothing stored changes.
    pane->OnAddPodItems(episodes({QStringLiteral("bravo"), QStringLiteral("charlie")}));
    const QString all = stored(playlist);
    // Blanks around the keyword and its capitals must not matter: "  BRA " still finds bravo.
    pane->FilterBox()->setEditText(QStringLiteral("  BRA "));
    pane->OnCommand(CViewSimplePlaylist::ID_START_FILTER);
    ASSERT_TRUE(pane->FilterMode());
    // The pane now works on a manager of its own for the copies, which is why the changes tried
    // below cannot reach the stored playlists.
    EXPECT_EQ(pane->CurrentManager(), pane->FilterManager());
    EXPECT_EQ(reportRows(), QStringLiteral("bravo"));
    EXPECT_FALSE(pane->IsCommandEnabled(CViewSimplePlaylist::ID_ADD_PLAYLIST));
    EXPECT_TRUE(pane->IsCommandEnabled(CViewSimplePlaylist::ID_SHOW_ALL));
    EXPECT_FALSE(pane->IsCommandEnabled(CViewSimplePlaylist::ID_DELETE));
    {
        // A current row is set so that the menu is built for an entry and its texts are not absent
        // merely for want of one.
        pane->Report()->setCurrentIndex(pane->Report()->Model()->index(0, 0));
        std::unique_ptr<QMenu> menu(pane->CreateReportMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        EXPECT_FALSE(texts.contains(LoadText(3011)));
        EXPECT_FALSE(texts.contains(LoadText(32400)));
        std::unique_ptr<QMenu> panelMenu(pane->TaskPanel()->CreateContextMenu(pane->TaskPanel()->SelectedPlaylist()));
        QStringList panelTexts;
        for (QAction* a : panelMenu->actions())
            if (!a->isSeparator())
                panelTexts << a->text();
        // The whole list is compared, without the separators, so a further command that appeared
        // in filter mode would fail here.
        EXPECT_EQ(panelTexts, (QStringList{LoadText(32021), LoadText(32406)}));
        // The entry report in filter mode, and the panel's menu, for a person to look at.
        pane->resize(640, 520); // wide enough for the keyword box
        pane->show();
        QTest::qWait(50);
        EXPECT_TRUE(pane->grab().save(renderPath(QStringLiteral("playlist_filter_mode"))));
        panelMenu->popup(QPoint(0, 0));
        QTest::qWait(50);
        EXPECT_TRUE(panelMenu->grab().save(renderPath(QStringLiteral("playlist_task_panel_menu_filter_mode"))));
        panelMenu->hide();
    }
    // Cleared so that the three titles expected below belong to the add, the drop and the sort,
    // one alert for each.
    host.titles.clear();
    pane->OnAddPodItems(episodes({QStringLiteral("delta")}));
    EXPECT_TRUE(drop(episodes({QStringLiteral("delta")}), 0) == false);
    pane->Report()->SortRows(COL_TITLE, Qt::DescendingOrder);
    EXPECT_EQ(host.titles, (std::vector<QString>(3, LoadText(4293))));
    EXPECT_EQ(stored(playlist), all);
    // The store still has the one playlist channel: the copy shown by the filter has not been
    // written as a second one.
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistChannel")), QStringLiteral("1"));
    // Show All Playlists ends it.
    pane->OnCommand(CViewSimplePlaylist::ID_SHOW_ALL);
    EXPECT_FALSE(pane->FilterMode());
    EXPECT_EQ(reportRows(), all);
}

TEST_F(PlaylistPane, AListPlaysToItsEndInOrderPassingOverAGoneFile)
{
    if (!view->HasPlayer())
        GTEST_SKIP() << "no player";
    pane->OnAddPodItems(episodes({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie"),
                                  QStringLiteral("delta")}));
    // charlie's file goes after it was added.
    QString gone;
    // The path has to be asked for while the file still exists. It is kept, because the addresses
    // that reached the player are compared with it at the end.
    ASSERT_TRUE(episode(QStringLiteral("charlie"))->GetLocalFilePath(gone));
    ASSERT_TRUE(QFile::remove(gone));
    std::vector<QString> marks;
    std::vector<QUrl> reached;
    // Notes which episode the pane marks at the moment the list reports playing. A report that
    // comes while the pane marks no episode is left out.
    QObject::connect(view->playList(), &platform::media::PlayList::playStateChanged, view->playList(), [&](int state) {
        if (state == platform::media::PlayPlaying && pane->PlayingEpisode())
            marks.push_back(pane->PlayingEpisode()->title);
    });
    // The list can replace its media player, and a connection to the old one would then hear
    // nothing more. So the connection is made by a function that runs now and again at each
    // playerRenewed.
    const auto watch = [&] {
        QObject::connect(view->playList()->player(), &QMediaPlayer::sourceChanged, view->playList(),
                         [&](const QUrl& u) { reached.push_back(u); });
    };
    watch();
    QObject::connect(view->playList(), &platform::media::PlayList::playerRenewed, view->playList(), watch);
    host.titles.clear();
    pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
    // The box is answered by its default button, and the playlist is started all the same, with
    // charlie's entry still in its place.
    EXPECT_EQ(host.titles, std::vector<QString>{LoadText(4181)}) << "one question about the gone file";
    EXPECT_EQ(playerList(), QStringLiteral("alpha,bravo,charlie,delta")) << "one place per entry";
    // The stopped state alone would also hold before the first entry starts, so three tray texts
    // are asked for as well.
    ASSERT_TRUE(waitFor([&] { return tray.size() >= 3 && view->playList()->playState() == platform::media::PlayStopped; },
                        30000));
    // Three texts for four entries: charlie is passed over without being announced as playing.
    EXPECT_EQ(tray, (std::vector<QString>{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("delta")}));
    for (const QUrl& u : reached)
        EXPECT_NE(u.toLocalFile(), gone) << "a gone file never reaches the pipeline";
    EXPECT_TRUE(std::find(marks.begin(), marks.end(), QStringLiteral("alpha")) != marks.end());
}

TEST_F(PlaylistPane, AGoingEpisodeLeavesEveryPlaylistAndThePlayer)
{
    pane->OnAddPodItems(episodes({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")}));
    // The icon is left as the pane proposed it, and only the name is given.
    CViewSimplePlaylist::SetPlaylistPrompt([](QWidget*, bool, QString& title, int&) {
        title = QStringLiteral("Second");
        return true;
    });
    pane->OnCommand(CViewSimplePlaylist::ID_ADD_PLAYLIST);
    const PlayChannelPtr second = pane->PlaylistManager()->GetSelectedChannel();
    // Adds go to the playlist that is selected, now "Second". bravo is in both playlists, so its
    // removal has to clear two of them.
    pane->OnAddPodItems(episodes({QStringLiteral("bravo"), QStringLiteral("delta")}));
    pane->TaskPanel()->SelectPlaylist(playlist, true);
    pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
    // The podcast tree deletes bravo from a worker, as its delete command does; the tree's
    // notice reaches the pane on the UI thread while the worker waits.
    const PodItemPtr bravo = episode(QStringLiteral("bravo"));
    // Passes the tree's notice on as the pane's message. It is called on the worker thread, so it
    // touches nothing but the handle, and the ids travel in a vector of their own.
    struct Relay : PodcastPanes {
        platform::ReceiverHandle pane;
        void PlaylistSourceChanged(const std::vector<int>& ids) override
        {
            pane.send(WM_PLAYLIST_SOURCE_CHANGED, 0, 0, std::make_shared<std::vector<int>>(ids));
        }
    };
    auto relay = std::make_shared<Relay>();
    relay->pane = pane->handle();
    podcasts->SetPanes(relay);
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        podcasts->RemoveItem(bravo);
        done = true;
    });
    // The wait has to let events run. A plain join here would block the thread that must answer
    // the worker's message, and both would wait for each other.
    ASSERT_TRUE(waitFor([&] { return done.load(); }, 20000));
    worker.join();
    expectOneOrder(QStringLiteral("alpha,charlie"), "after the delete");
    EXPECT_EQ(stored(second), QStringLiteral("delta"));
    // delta was second behind bravo. Its stored number has moved from 1 to 0 and left no hole.
    EXPECT_EQ(positions(second), QStringLiteral("0"));
    if (view->HasPlayer()) {
        EXPECT_EQ(playerList(), QStringLiteral("alpha,charlie"));
    }
    // The relay holds the pane's handle, so the tree has to let go of it before TearDown destroys
    // the pane.
    podcasts->SetPanes(nullptr);
}

TEST_F(PlaylistPane, TheTaskPanelRenamesInPlaceAndShowsTotals)
{
    pane->OnAddPodItems(episodes({QStringLiteral("alpha"), QStringLiteral("bravo")}));
    CPlaylistTaskPanel* panel = pane->TaskPanel();
    QListWidgetItem* item = panel->ItemOf(playlist->GetId());
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->toolTip().startsWith(LoadText(4148) + QStringLiteral("2 \r\n"))) << item->toolTip().toStdString();
    EXPECT_TRUE(item->toolTip().contains(LoadText(33135))) << item->toolTip().toStdString();
    EXPECT_EQ(panel->iconSize(), QSize(32, 32));
    EXPECT_FALSE(item->icon().isNull());
    pane->show();
    const QString old = playlist->GetTitle();
    // The order of the cases matters: the first two expect the old title, so they must run before
    // a case that changes it. Escape gives up the edit, a name of blanks is not taken, 60 letters
    // are cut to 50, and blanks around a name are dropped.
    const struct {
        QString typed;
        int key;
        QString want;
    } cases[] = {{QStringLiteral("Morning"), Qt::Key_Escape, old},
                 {QStringLiteral("    "), Qt::Key_Return, old},
                 {QString(60, QLatin1Char('x')), Qt::Key_Return, QString(50, QLatin1Char('x'))},
                 {QStringLiteral("  Morning  "), Qt::Key_Return, QStringLiteral("Morning")}};
    for (const auto& c : cases) {
        panel->OnCommand(CPlaylistTaskPanel::ID_RENAME, playlist);
        ASSERT_TRUE(panel->Editor());
        // The editor is emptied first, so that the typed keys make up the whole name and are not
        // added to the old one.
        panel->Editor()->setText(QString());
        QTest::keyClicks(panel->Editor(), c.typed);
        QTest::keyClick(panel->Editor(), Qt::Key(c.key));
        // Lets the panel finish closing the editor before the results are read and the next case
        // opens a new one.
        QCoreApplication::processEvents();
        EXPECT_EQ(playlist->GetTitle(), c.want) << c.typed.toStdString();
        EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT channel_title FROM PlaylistChannel WHERE channel_id=%1")
                                             .arg(playlist->GetId())),
                  c.want);
        // The title has to agree in memory, in the store and on the panel, also in the cases where
        // nothing was changed.
        EXPECT_EQ(item->text(), c.want);
        QTest::qWait(10);
    }
}

// The pane while its playlist plays and the player panel with a video frame.
TEST_F(PlaylistPane, PicturesOfAPlayingPlaylistAndOfTheVideo)
{
    if (!view->HasPlayer())
        GTEST_SKIP() << "no player";
    // echo, the video, comes first, so the first layout asked for is the one for a video.
    pane->OnAddPodItems(episodes({QStringLiteral("echo"), QStringLiteral("alpha"), QStringLiteral("bravo")}));
    CPodcastPlayerPanel panel;
    shell::CreatePaneView(&panel, nullptr);
    panel.SetView(view.get());
    panel.resize(320, 260);
    panel.show();
    pane->show();
    // Drops what SetUp caused, so that front() below is the first request made by this play.
    layouts.clear();
    pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
    ASSERT_TRUE(waitFor([&] { return !tray.empty(); }, 10000));
    EXPECT_EQ(tray.front(), QStringLiteral("echo"));
    EXPECT_EQ(layouts.front(), 2) << "a video asks for the player's large layout";
    // A frame of the video: not one colour. The widget draws into a window of its own, which the
    // offscreen platform does not let a widget grab read, so the frame comes from the widget's sink.
    QImage frame;
    // The sink has no frame until the video is under way, so it is asked again until one comes.
    // Each fourth pixel in both directions is enough to tell a picture: more than 8 colours rule
    // out a blank or plain frame.
    ASSERT_TRUE(waitFor([&] {
        QVideoSink* sink = panel.VideoWidget()->videoSink();
        frame = sink ? sink->videoFrame().toImage() : QImage();
        if (frame.isNull())
            return false;
        std::set<QRgb> colours;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4)
                colours.insert(frame.pixel(x, y));
        return colours.size() > 8;
    }, 10000));
    // The grab shows the panel without the video. The frame from the sink is painted into its
    // place by hand, to give a picture of the panel as a user sees it.
    QPixmap picture = panel.grab();
    {
        QPainter painter(&picture);
        // The video widget's own corner is turned into the panel's coordinates, because the
        // painter works on a picture of the whole panel.
        const QRect place(panel.VideoWidget()->mapTo(&panel, QPoint(0, 0)), panel.VideoWidget()->size());
        painter.fillRect(place, Qt::black);
        // The aspect ratio is kept, so the frame may be smaller than the widget. It is centred,
        // and the black fill shows as bars at its sides.
        const QImage scaled = frame.scaled(place.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(place.center() - scaled.rect().center(), scaled);
    }
    EXPECT_TRUE(picture.save(renderPath(QStringLiteral("player_panel_video"))));
    // Brings the marks of the rows up to date, so that the picture shows which episode is playing.
    pane->Report()->RefreshRowStates();
    EXPECT_TRUE(pane->grab().save(renderPath(QStringLiteral("playlist_pane_playing"))));
    // When the list ends the layout goes back.
    ASSERT_TRUE(waitFor([&] { return view->playList()->playState() == platform::media::PlayStopped && tray.size() >= 3; }, 30000));
    EXPECT_EQ(layouts.back(), 1);
    // The panel is local to this test while the view lives until TearDown, so the two are parted
    // before the panel is destroyed.
    panel.SetView(nullptr);
}

// A channel removed while its episodes play and while a drag of them is in flight: what the
// drag holds is kept alive, the entries leave, nothing freed is used (run under ASan).
TEST_F(PlaylistPane, AChannelGoesWhileItsEpisodesPlayAndADragIsInFlight)
{
    pane->OnAddPodItems(episodes({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")}));
    pane->OnCommand(CViewSimplePlaylist::ID_PLAY_PLAYLIST);
    // With the rows selected, the start of the drag makes the pane's manager take hold of their
    // episodes. The loop over draggedItems below looks at them after the channel is gone.
    pane->Report()->selectAll();
    pane->Report()->dragState(true);
    // Built before the removal, because the ids are read from episodes that are still in the
    // channel. delta is not in the playlist, so the data names both a held and an unheld episode.
    std::unique_ptr<QMimeData> data(dragData(episodes({QStringLiteral("alpha"), QStringLiteral("delta")}),
                                             CPlaylistManager::DRAG_ENTRIES));
    std::unique_ptr<QMimeData> episodeDrag(dragData(episodes({QStringLiteral("alpha")}), CPlaylistManager::DRAG_PODITEMS));
    struct Relay : PodcastPanes {
        platform::ReceiverHandle pane;
        void PlaylistSourceChanged(const std::vector<int>& ids) override
        {
            pane.send(WM_PLAYLIST_SOURCE_CHANGED, 0, 0, std::make_shared<std::vector<int>>(ids));
        }
    };
    auto relay = std::make_shared<Relay>();
    relay->pane = pane->handle();
    podcasts->SetPanes(relay);
    std::atomic<bool> done{false};
    const PodChannelPtr gone = channel;
    std::thread worker([&] {
        // Removes the channel node with its episodes from the worker. The notice comes back
        // through the relay, so the test's thread has to keep handling events meanwhile.
        podcasts->RemoveNode(gone);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_TRUE(playlist->GetEntries().empty());
    // The playing mark has to go with the last entry, since nothing is left to play.
    EXPECT_FALSE(playlist->playing.load());
    // The drop lands after the channel went: the held episodes are whole, the ids find nothing.
    const QPoint onFirst = pane->TaskPanel()->visualItemRect(pane->TaskPanel()->item(0)).center();
    pane->TaskPanel()->OnDrop(data.get(), onFirst);
    // The title is read to touch the object itself, which a memory checker would report if it had
    // been freed.
    for (const PodItemPtr& i : pane->PlaylistManager()->draggedItems)
        EXPECT_FALSE(i->title.isEmpty());
    pane->Report()->dragState(false);
    // Neither kind of drop is taken once its ids lead to no episode, whether it comes as entries
    // or as episodes.
    EXPECT_FALSE(pane->DropOnReport(data.get(), 0, true));
    EXPECT_FALSE(pane->DropOnReport(episodeDrag.get(), 0, false));
    // Runs what is still queued from the removal while the checks are in force, so that a late use
    // of a removed object happens inside this test.
    QCoreApplication::processEvents();
    podcasts->SetPanes(nullptr);
}

// Sync to Zemtu Mobile of the shown playlist against a device behind the real adb client: "All"
// sends every entry, "By Rating" the rated ones, Cancel nothing; filter mode offers no sync.
TEST_F(PlaylistPane, SyncSendsThePlaylistAllOrRated)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    EXPECT_TRUE(drop(episodes({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")}), -1));
    // bravo is the one episode with a rating, so the choice by rating has to give a playlist of
    // one.
    episode(QStringLiteral("bravo"))->favourite = 4;
    ASSERT_TRUE(podcasts->GetStore()->UpdateItem(*episode(QStringLiteral("bravo")))); // the export reads the store
    synctest::SyncShaping shaping;
    QAction* action = pane->ToolBar()->FindControl(CViewSimplePlaylist::ID_SYNC);
    ASSERT_TRUE(action);
    const QString title = playlist->GetTitle();
    // The answer is the button the recorder presses. A document is noted as playlist, title and
    // number of entries: 3005 sends all 3, 3006 the 1 rated entry, and 2, the cancel, nothing.
    const struct {
        int answer;
        QStringList documents;
    } cases[] = {
        {3005, {QStringLiteral("playlist:%1:3").arg(title)}},
        {3006, {QStringLiteral("playlist:%1:1").arg(title)}},
        {2, {}},
    };
    int run = 0;
    for (const auto& c : cases) {
        // A device with a folder of its own for each turn, so that documents from the turn before
        // cannot be counted again.
        synctest::AdbDevice device(m_home->path(QStringLiteral("device%1").arg(++run)));
        host.answer = c.answer;
        host.titles.clear();
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        // Nothing is waited for after the trigger, so the sync has to be complete when the action
        // returns.
        EXPECT_EQ(synctest::ArrivedDocuments(device.server), c.documents) << c.answer;
        ASSERT_FALSE(host.titles.empty());
        EXPECT_EQ(host.titles.front(), LoadText(6798));
    }
    // Back to the default button, so the last forced answer does not reach a later box.
    host.answer = -1;
    // A filter text starts filter mode without the command, and an empty one ends it. The button
    // has to follow both ways.
    pane->ApplyFilterText(QStringLiteral("bra"));
    EXPECT_FALSE(action->isEnabled());
    pane->ApplyFilterText(QString());
    EXPECT_TRUE(action->isEnabled());
}

// The playlist dialogs as a user meets them: a new playlist needs a name, cut to 50 characters;
// a changed icon keeps the name; the copy dialog offers the other playlists only.
TEST_F(PlaylistPane, PlaylistDialogsTakeANameAnIconAndACopyTarget)
{
    struct Step {
        QString type;        // text typed into the name edit (null: left alone)
        int icon;            // the icon clicked
        bool expectStillOpen; // after OK
    };
    // Answers the modal dialog: each step types, picks and presses OK; renders the first.
    const auto drive = [](const QString& renderName, std::vector<Step> steps, bool& nameEnabled) {
        QTimer::singleShot(50, [=, &nameEnabled]() mutable {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            auto* name = dialog->findChild<QLineEdit*>();
            auto* list = dialog->findChild<QListWidget*>();
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
            ASSERT_TRUE(ok && list);
            // The copy dialog has no name edit. name is then null and nameEnabled keeps its former
            // value.
            if (name)
                nameEnabled = name->isEnabled();
            if (!renderName.isEmpty())
                dialog->grab().save(renderPath(renderName));
            for (const Step& s : steps) {
                // A null string means that the name is left alone, while a string of blanks is
                // really typed. The two must not be confused when a step is written.
                if (name && !s.type.isNull()) {
                    name->clear();
                    QTest::keyClicks(name, s.type);
                }
                if (s.icon >= 0)
                    list->setCurrentRow(s.icon);
                ok->click();
                QApplication::processEvents();
                // Looked at after each OK: a refused name leaves the dialog visible for the next
                // step, an accepted one closes it.
                EXPECT_EQ(dialog->isVisible(), s.expectStillOpen);
            }
        });
    };
    bool nameEnabled = false;
    QString title = QStringLiteral("New Playlist 2");
    int icon = 0;
    // Two steps: three blanks are refused and the dialog stays open, then 60 letters are accepted
    // and come back as 50.
    drive(QStringLiteral("playlist_dialog_new"), {{QStringLiteral("   "), 3, true}, {QString(60, QLatin1Char('x')), 3, false}},
          nameEnabled);
    EXPECT_TRUE(RunPlaylistIconDialog(pane.get(), true, title, icon));
    EXPECT_TRUE(nameEnabled);
    EXPECT_EQ(title, QString(50, QLatin1Char('x')));
    EXPECT_EQ(icon, 3);

    // The other mode of the same dialog: the name is shown but cannot be edited, and just the icon
    // changes, here from 5 to 7.
    title = QStringLiteral("Keep");
    icon = 5;
    drive(QStringLiteral("playlist_dialog_icon"), {{QString(), 7, false}}, nameEnabled);
    EXPECT_TRUE(RunPlaylistIconDialog(pane.get(), false, title, icon));
    EXPECT_FALSE(nameEnabled);
    EXPECT_EQ(title, QStringLiteral("Keep"));
    EXPECT_EQ(icon, 7);

    // Only one playlist: nothing to copy to, and no dialog.
    EXPECT_EQ(RunPlaylistCopyDialog(pane.get(), *pane->PlaylistManager(), playlist->GetId()), 0);
    pane->TaskPanel()->AddPlaylist(QStringLiteral("Second"), QString(), 2);
    QApplication::processEvents();
    int second = 0;
    // The id of the new playlist is looked up by title. 0 is the copy dialog's answer for no
    // target, so the lookup must give more than that to make the last comparison mean something.
    for (const auto& c : pane->PlaylistManager()->GetChannels())
        if (c->GetTitle() == QLatin1String("Second"))
            second = c->GetId();
    ASSERT_GT(second, 0);
    // The step's icon number picks a row in whatever list the dialog has. Row 0 has to be
    // "Second", because the playlist copied from is not offered.
    drive(QStringLiteral("playlist_dialog_copy"), {{QString(), 0, false}}, nameEnabled);
    EXPECT_EQ(RunPlaylistCopyDialog(pane.get(), *pane->PlaylistManager(), playlist->GetId()), second);
}
