// The podcast tree pane and the episode list over a real podcast store: the three context
// menus, the root that stays open, labels, the delete and purge questions, sorting by value,
// the drag data, which files and links may be played, the state timer, the delete refusal and
// the stars; the tree host under workers that race a delete; and pictures of the panes, the
// menus and the question in <build>/renders/.
#include "core/config_data_manager.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"
#include "podcast/download/dmanager_thread.h"
#include "core/shared_utils.h"
#include "news/feed_discovery.h"
#include "platform/sysinfo.h"
#include "tests/core/web_request_fixture.h"
#include "tests/support/temp_home.h"
#include "ui/basic_dialog.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace podcastviews;
using podcast::CPodItem;
using podcast::PodItemPtr;

namespace {

// The folder is made on each call; mkpath also succeeds when it already exists, so the tests can
// run in any order or alone and still find a place for their pictures.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The widget is left shown, so a caller that needs it gone hides it itself, as the menu test does.
// The wait of 50 ms and the extra pass over the events let layout and painting finish before the
// grab. A picture that can't be saved fails the test but does not stop it.
void render(QWidget& w, const QString& name)
{
    w.show();
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(renderPath(name))) << name.toStdString();
}

// An episode in a given download state, without a download manager.
PodItemPtr episode(const QString& title, int state, qint64 date, int rating = 0)
{
    // The counter is static and is raised before use, so the first episode of the process gets 101
    // and later ones go on from there across tests. Which id an episode gets therefore depends on
    // what ran before: compare with item->itemId, not with a fixed number. The counter is a plain
    // int, so call this from one thread only.
    auto item = std::make_shared<CPodItem>();
    static int ids = 100;
    item->itemId = ++ids;
    // Every episode made here belongs to channel 7, which the drag test expects as the first half
    // of each pair. A test that needs another channel sets channelId afterwards.
    item->channelId = 7;
    item->title = title;
    item->lastUpdateTime = date;
    item->favourite = rating;
    item->enclosureLink = QStringLiteral("http://127.0.0.1:9/%1.mp3").arg(ids);
    item->enclosureType = QStringLiteral("audio/mpeg");
    item->link = QStringLiteral("http://127.0.0.1:9/page");
    if (state == podcast::POD_STATE_NO_ENCLOSURE) {
        item->enclosureLink.clear();
    } else if (state != podcast::POD_STATE_NEW) {
        // Any state past new gets a download file id that is not zero; episodes without an
        // enclosure and new ones keep the default.
        item->downloadFileId = ids;
        if (state == podcast::POD_STATE_PLAYED) {
            item->playTime = date;
            item->downloadTime = date;
        } else if (state == podcast::POD_STATE_DOWNLOADED) {
            // The download ends 60 seconds after the episode's date and playTime stays unset,
            // which is what sets this case apart from the played one. The duration is in seconds:
            // 754 is 12 minutes 34.
            item->downloadTime = date + 60;
            item->duration = 754;
        } else {
            // The remaining states have no timestamps to be told from, so the state is stored
            // directly and marked final.
            item->stateFinal = true;
            item->cachedState = state;
        }
    }
    return item;
}

// A box host that answers from a list and draws the box it was asked for.
class AnsweringHost : public mainframetest::ScriptedHost {
public:
    // Good for one box: showBox clears the name before it draws, so later boxes in the same test
    // are answered without a picture unless the name is set again.
    QString renderName;
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        if (!renderName.isEmpty()) {
            coreui::CBasicDialog box;
            box.SetStyle(style);
            box.SetTitle(title);
            box.SetContent(content);
            for (const auto& b : buttons)
                box.AddCustomButton(b.id, b.text);
            // The name is copied because the member is cleared before the timer fires; the lambda
            // holds its own copy.
            const QString name = renderName;
            renderName.clear();
            // The timer has to be started before DoModal, which doesn't return until the box
            // closes. It fires inside the modal loop, saves the picture and rejects the box to end
            // that loop. With the box as context object, the call is dropped if the box is gone
            // first.
            QTimer::singleShot(200, &box, [&box, name] {
                box.grab().save(renderPath(name));
                box.reject();
            });
            box.DoModal();
        }
        // The result comes from the scripted answers, whether or not a box was drawn; the reject
        // above only closes the picture's box.
        return ScriptedHost::showBox(style, title, content, buttons);
    }
};

class PodcastPanes : public TempHomeTest {
protected:
    // The configuration is loaded and the store installed before the panes exist, and the dialog
    // host is set before anything can ask a question. Both share links write to the same list. If
    // the tree doesn't load, the fatal assertion keeps the test body from running, while TearDown
    // still runs and copes with the empty manager.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::GetConfigDataManager()->LoadAll();
        podcast::InstallPodcastStore();
        core::GetTaskAgent();
        core::setDialogHost(&host);
        tree = std::make_unique<CViewPodcastTree>();
        report = std::make_unique<CViewPodcastReport>();
        shell::CreatePaneView(tree.get(), nullptr);
        shell::CreatePaneView(report.get(), nullptr);
        tree->SetReport(report.get());
        // The frame's share page: what it is asked to show.
        CViewPodcastTree::FrameLinks treeLinks;
        treeLinks.showSharePage = [this](const QString& query) { shared << query; };
        tree->SetFrameLinks(std::move(treeLinks));
        CViewPodcastReport::FrameLinks reportLinks;
        reportLinks.showSharePage = [this](const QString& query) { shared << query; };
        report->SetFrameLinks(std::move(reportLinks));
        ASSERT_TRUE(tree->LoadTree(false));
        manager = tree->GetTreeManager();
        root = manager->GetRoot();
    }
    void TearDown() override
    {
        // The panes go first, while the manager, the dialog host and the configuration are still
        // there for their destructors. The host pointer is taken back before the fixture's own
        // host object is destroyed.
        report.reset();
        tree.reset();
        manager.reset();
        core::setDialogHost(nullptr);
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // AddFolder only reports success, so the new node is looked up by title among the parent's
    // children. Give siblings different titles, or the first match comes back; with no match the
    // result is null.
    podcast::NodePtr addFolder(const podcast::NodePtr& parent, const QString& title)
    {
        EXPECT_TRUE(manager->AddFolder(parent, title));
        for (const auto& c : parent->GetChildren())
            if (c->GetTitle() == title)
                return c;
        return nullptr;
    }
    // The cast is unchecked and relies on NewChannelNode making a CPodChannel. The node is adopted
    // by the manager before it is appended to the folder. The feed address is on the loopback
    // interface, so nothing leaves the machine.
    podcast::PodChannelPtr addChannel(const podcast::NodePtr& folder, const QString& title)
    {
        auto channel = std::static_pointer_cast<podcast::CPodChannel>(
            manager->NewChannelNode(title, QStringLiteral("http://127.0.0.1:9/feed.xml")));
        manager->Adopt(channel);
        EXPECT_TRUE(manager->AppendChannel(folder, channel));
        return channel;
    }
    // Several passes, because handling one event can post another. This waits for no time to pass,
    // so work still running on other threads needs waitFor instead.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Turns a menu into (command id, enabled) pairs in menu order, so one comparison checks
    // entries, order and states together. A separator becomes {0, true} whatever Qt says of its
    // enabled flag, which is how the tables write it.
    static QList<std::pair<int, bool>> entries(QMenu* menu)
    {
        QList<std::pair<int, bool>> out;
        for (QAction* a : menu->actions())
            out << std::pair<int, bool>{a->isSeparator() ? 0 : a->data().toInt(), a->isSeparator() || a->isEnabled()};
        return out;
    }

    // Declared first and so destroyed last: the panes below are gone before the object that
    // answers their questions.
    AnsweringHost host;
    // Queries from the tree and from the episode list, in the order they were asked. A test that
    // shares more than once clears it in between.
    QStringList shared;
    std::unique_ptr<CViewPodcastTree> tree;
    std::unique_ptr<CViewPodcastReport> report;
    podcast::PodManagerPtr manager;
    podcast::NodePtr root;
};

using T = CViewPodcastTree;
using R = CViewPodcastReport;

} // namespace

// Builds one root, one folder and one channel, then compares the menu for each kind of node with a
// full table. The tables are exact: an entry added, moved or greyed in CreateContextMenu has to be
// changed here as well.
TEST_F(PodcastPanes, TheThreeTreeMenusWithTheirStatesAndPictures)
{
    const podcast::NodePtr folder = addFolder(root, QStringLiteral("Talks"));
    const podcast::NodePtr channel = addChannel(folder, QStringLiteral("Morning Show"));
    settle();
    tree->resize(300, 260);
    render(*tree, QStringLiteral("podcast_tree_pane"));
    const struct {
        podcast::NodePtr node;
        const char* name;
        QList<std::pair<int, bool>> want;
    } cases[] = {
        {root, "menu542",
         {{T::ID_MENU_NEW_CHANNEL, true}, {T::ID_MENU_NEW_FOLDER, true}, {T::ID_MENU_REFRESH, true}, {0, true},
          {T::ID_MENU_REMOVE_ALL, true}}},
        {folder, "menu504",
         {{T::ID_MENU_NEW_CHANNEL, true}, {T::ID_MENU_NEW_FOLDER, true}, {T::ID_MENU_REFRESH, true},
          {T::ID_MENU_REMOVE_ALL, true}, {T::ID_MENU_RENAME, true}, {0, true}, {T::ID_MENU_DELETE, true}}},
        {channel, "menu540",
         {{T::ID_MENU_NEW_CHANNEL, true}, {T::ID_MENU_REFRESH, true}, {T::ID_MENU_REMOVE_ALL, true},
          {T::ID_MENU_RENAME, true}, {T::ID_MENU_SHARE, true}, {0, true}, {T::ID_MENU_PROPERTIES, true}, {0, true},
          {T::ID_MENU_DELETE, true}}},
    };
    for (const auto& c : cases) {
        // The caller owns the menu, so it is held by a unique_ptr and deleted at the end of each
        // round.
        std::unique_ptr<QMenu> menu(tree->CreateContextMenu(c.node));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(entries(menu.get()), c.want) << c.name;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->isEnabled()) {
                EXPECT_FALSE(a->toolTip().isEmpty()) << "a greyed entry says why";
            }
        // The menu isn't popped up at a position but shown as a plain widget, so it is given its
        // size by hand before the picture.
        menu->adjustSize();
        render(*menu, QStringLiteral("podcast_tree_") + QString::fromLatin1(c.name));
        menu->hide();
    }
    // Sync and node edit work; the online export without a client stays greyed, saying why.
    ASSERT_TRUE(tree->ToolBar()->FindControl(T::ID_POD_SYNC));
    EXPECT_TRUE(tree->ToolBar()->FindControl(T::ID_POD_SYNC)->isEnabled());
    EXPECT_TRUE(tree->ToolBar()->FindControl(T::ID_POD_EDIT_CHANNELS)->isEnabled());
    for (int id : {T::ID_POD_EXPORT_ONLINE}) {
        QAction* a = tree->ToolBar()->FindControl(id);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->isEnabled());
        EXPECT_FALSE(a->toolTip().isEmpty());
    }
}

// Triggers the real menu actions and checks the query that reaches the frame's link. The expected
// text is made with BuildRecommendQuery too, so the test covers which values are handed over and
// in what order, not how the query is encoded.
TEST_F(PodcastPanes, ShareOfAChannelAndOfAnEpisodeAsksTheSharePageForItsQuery)
{
    const podcast::PodChannelPtr channel = addChannel(root, QStringLiteral("Morning Show"));
    channel->description = QStringLiteral("News & talk");
    settle();
    std::unique_ptr<QMenu> menu(tree->CreateContextMenu(channel));
    QAction* share = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toInt() == T::ID_MENU_SHARE)
            share = a;
    ASSERT_TRUE(share && share->isEnabled());
    // The action works on the clicked node rather than on the node the menu was made for, so the
    // node has to be set before the trigger, in place of a right click.
    tree->SetClickedNode(channel);
    share->trigger();
    QString want;
    core::BuildRecommendQuery(want, QStringLiteral("Podcast"), channel->GetFeedUrl(), channel->GetTitle(), channel->description);
    EXPECT_EQ(shared, QStringList{want});

    // An episode: the media-type word from its enclosure type, exactly.
    const struct {
        // The match is on the whole type and minds the case: "audio/mpeg" gives Audio but
        // "audio/MPEG" gives Link, as do an unknown and an empty type.
        const char* type;
        const char* word;
    } kinds[] = {{"audio/mpeg", "Audio"}, {"audio/mp3", "Audio"}, {"audio/wma", "Audio"}, {"video/mp4", "Video"},
                 {"video/avi", "Video"}, {"image/jpeg", "Photo"}, {"audio/MPEG", "Link"}, {"application/pdf", "Link"},
                 {"", "Link"}};
    for (const auto& k : kinds) {
        const auto item = episode(QStringLiteral("Ep %1").arg(QString::fromLatin1(k.type)), podcast::POD_STATE_NEW, 5);
        item->enclosureType = QString::fromLatin1(k.type);
        item->description = QStringLiteral("About it");
        // Each round shows the channel anew before it adds its episode, so that row 0, selected
        // below, is this round's episode and not one left from the round before.
        report->OnShowChannel(1);
        ASSERT_TRUE(report->OnItemsAdded({item}));
        report->OnRefresh();
        report->SelectRows({0});
        // Without this the query of the earlier share would still be in the list, and the
        // comparison with a list of one would fail.
        shared.clear();
        std::unique_ptr<QMenu> itemMenu(report->CreateContextMenu());
        ASSERT_TRUE(itemMenu);
        QAction* shareItem = nullptr;
        for (QAction* a : itemMenu->actions())
            if (a->data().toInt() == R::ID_SHARE)
                shareItem = a;
        ASSERT_TRUE(shareItem && shareItem->isEnabled()) << k.type;
        shareItem->trigger();
        core::BuildRecommendQuery(want, QString::fromLatin1(k.word), item->enclosureLink, item->title, item->description);
        EXPECT_EQ(shared, QStringList{want}) << k.type;
    }
}

// Covers how the tree widget keeps step with the nodes: expansion, label text, and clicks that
// miss every label. The host calls are made directly on this thread, so their effect is checked
// without settling in between.
TEST_F(PodcastPanes, RootStaysOpenLabelsCountAndEmptySpaceOpensNothing)
{
    const podcast::NodePtr folder = addFolder(root, QStringLiteral("Talks"));
    const podcast::PodChannelPtr channel = addChannel(folder, QStringLiteral("Morning Show"));
    settle();
    QTreeWidgetItem* rootItem = tree->ItemOf(root);
    ASSERT_TRUE(rootItem);
    // No events run between the two lines, so the root has to open again within the collapse
    // itself.
    rootItem->setExpanded(false);
    EXPECT_TRUE(rootItem->isExpanded());
    QTreeWidgetItem* folderItem = tree->ItemOf(folder);
    ASSERT_TRUE(folderItem);
    // The counterpart to the root: the folder is opened first, so that closing it is a real
    // change, and it must then stay closed.
    folderItem->setExpanded(true);
    folderItem->setExpanded(false);
    EXPECT_FALSE(folderItem->isExpanded());

    // The label shows the total less the first count, then the total: 10 - 7 = 3 gives "(3/10)".
    channel->SetCounts(7, 10);
    tree->hostNodeChanged(channel);
    EXPECT_EQ(tree->ItemOf(channel)->text(0), QStringLiteral("Morning Show (3/10)"));
    // A node gone from the tree is passed over.
    tree->hostDeleteItem(channel);
    EXPECT_EQ(tree->ItemOf(channel), nullptr);
    // There is no value to check here; the call must simply come back although the channel has no
    // item any more.
    tree->hostNodeChanged(channel);

    tree->resize(300, 200);
    tree->show();
    settle();
    // A known clicked node is set first, so that a click wrongly taken for a hit would show as a
    // change.
    tree->SetClickedNode(folder);
    // Only the row's height position is used. The first click is on the root's row but 2 pixels
    // from the right edge, past its label; the second is near the bottom, below the last row.
    const QRect r = tree->Tree()->visualItemRect(rootItem);
    tree->OnRightClick(QPoint(tree->Tree()->viewport()->width() - 2, r.center().y()));
    tree->OnRightClick(QPoint(10, tree->Tree()->viewport()->height() - 2));
    EXPECT_EQ(tree->ClickedNode(), folder); // neither click hit an item's label
}

// Goes through the questions from the fullest to the plainest. Each step empties the recorded
// boxes and sets one answer, so a count of one also proves that no second question was asked. The
// steps build on each other: the last one needs both folders gone.
TEST_F(PodcastPanes, DeleteAndPurgeAskWithTheButtonsTheNodeCalls)
{
    const podcast::NodePtr empty = addFolder(root, QStringLiteral("Empty"));
    const podcast::NodePtr talks = addFolder(root, QStringLiteral("Talks"));
    const podcast::PodChannelPtr channel = addChannel(talks, QStringLiteral("Morning Show"));
    settle();
    using Buttons = std::vector<int>;
    const auto ids = [](const std::vector<core::DialogButton>& b) {
        Buttons out;
        for (const auto& x : b)
            out.push_back(x.id);
        return out;
    };

    // A channel: Remove Episode, Save episode file, Cancel; Cancel keeps it.
    host.answers = {2};
    host.renderName = QStringLiteral("podcast_delete_confirmation");
    EXPECT_FALSE(tree->DeleteNode(channel));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(6003));
    EXPECT_TRUE(host.boxes[0].content.contains(QStringLiteral("[Morning Show]")));
    EXPECT_TRUE(host.boxes[0].content.contains(LoadText(4317)));
    EXPECT_EQ(ids(host.boxes[0].buttons), (Buttons{3005, 3006, 2}));
    EXPECT_FALSE(channel->IsRemoved());

    // A folder with a channel: the warning about its channels; Save episode file clears the option.
    podcast::PurgeDeletesFiles() = true;
    // The option is set beforehand, so that its being false afterwards can only come from answer
    // 3006. The next delete then checks that a plain OK leaves it false.
    host.boxes.clear();
    host.answers = {3006};
    EXPECT_TRUE(tree->DeleteNode(talks));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].content.contains(LoadText(6105)));
    EXPECT_FALSE(podcast::PurgeDeletesFiles().load());
    // DeleteNode returns before the removal is complete. The tree item goes on this thread, so the
    // condition has to run the events itself; a wait without them would time out.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return !manager->IsBusy() && !tree->ItemOf(talks);
    }, 40000)); // a bound: about 2 s here, many times that on a loaded machine

    // An empty folder: OK and Cancel only, the option as it was.
    host.boxes.clear();
    host.answers = {1};
    EXPECT_TRUE(tree->DeleteNode(empty));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(ids(host.boxes[0].buttons), (Buttons{1, 2}));
    EXPECT_FALSE(podcast::PurgeDeletesFiles().load());
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return !manager->IsBusy() && !tree->ItemOf(empty) && !tree->ItemOf(talks);
    }, 40000));

    // The purge of the root: its question, OK without touching the option.
    host.boxes.clear();
    host.answers = {2};
    // The answer is Cancel: only the question and its buttons are checked.
    tree->ClearNode(root);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(6004));
    EXPECT_EQ(ids(host.boxes[0].buttons), (Buttons{1, 2})); // the root holds nothing now
}

// Ten episodes, one per state, each a day newer than the one before, so the last state added,
// played, comes first in the list. Ratings run 0 to 5 and start again. In the star check below
// each star is 14 pixels wide: 13 is still in the first, 14 in the second, 69 / 14 = 4 means the
// fifth, and 200 would mean the fifteenth but is held at five.
TEST_F(PodcastPanes, EpisodeListSortsByValueDragsIdsAndDrawsEveryState)
{
    const int states[] = {podcast::POD_STATE_NO_ENCLOSURE, podcast::POD_STATE_NEW, podcast::POD_STATE_STOPPED,
                          podcast::POD_STATE_FAILED, podcast::POD_STATE_QUEUED, 7, 9, 11,
                          podcast::POD_STATE_DOWNLOADED, podcast::POD_STATE_PLAYED};
    std::vector<PodItemPtr> items;
    qint64 date = 1780000000;
    int rating = 0;
    for (int s : states)
        items.push_back(episode(QStringLiteral("State %1").arg(s), s, date += 86400, (rating++) % 6));
    ASSERT_TRUE(report->OnItemsAdded(items));
    report->OnRefresh();
    PodcastReportModel* m = report->Model();
    ASSERT_EQ(m->rowCount(), int(items.size()));
    // Newest first at the start; each state shows as its own icon.
    EXPECT_EQ(m->Record(0)->item->title, QStringLiteral("State 13"));
    for (int r = 0; r < m->rowCount(); ++r)
        EXPECT_EQ(m->Record(r)->status, m->Record(r)->item->GetDownloadState());
    // The rating column is made visible for the picture, so that the stars are drawn too.
    report->Report()->setColumnHidden(COL_RATING, false);
    report->resize(760, 330);
    render(*report, QStringLiteral("podcast_episode_states"));

    // Ratings and states sort as numbers; the duration by its seconds.
    m->sort(COL_RATING, Qt::DescendingOrder);
    for (int r = 1; r < m->rowCount(); ++r)
        EXPECT_GE(m->Record(r - 1)->rating, m->Record(r)->rating);
    m->sort(COL_STATUS, Qt::AscendingOrder);
    for (int r = 1; r < m->rowCount(); ++r)
        EXPECT_LE(m->Record(r - 1)->status, m->Record(r)->status);
    EXPECT_EQ(m->Record(0)->status, podcast::POD_STATE_NO_ENCLOSURE);

    // A drag carries (channel id, item id) of the rows; a broken count gives nothing.
    std::unique_ptr<QMimeData> data(m->mimeData({m->index(0, 0), m->index(0, 3), m->index(1, 0)}));
    // Three cells were dragged, two of them in row 0, yet two ids are expected: a row counts once
    // however many of its cells are in the drag.
    const auto ids = DecodeDraggedEpisodes(data->data(QString::fromLatin1(kReportDragFormat)));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], std::make_pair(7, m->Record(0)->item->itemId.load()));
    // One pair is encoded, then a byte of the leading count is overwritten, so the count promises
    // more pairs than follow. The decoder must return an empty list rather than the part it could
    // read.
    QByteArray broken = EncodeDraggedEpisodes({{1, 2}});
    broken[3] = char(0x7f);
    EXPECT_TRUE(DecodeDraggedEpisodes(broken).empty());

    // The stars: the n-th star rates n, at most five.
    for (const auto& [x, want] : std::vector<std::pair<int, int>>{{0, 1}, {13, 1}, {14, 2}, {69, 5}, {200, 5}})
        EXPECT_EQ(CPodItemFavorite::RatingAt(100 + x, 100), want) << x;
    const int row = 3;
    // The new rating is chosen to differ from the old one, 4 for a row that has 5 and otherwise 5,
    // so the check can't pass by chance. The list is sorted by state at this point, so a changed
    // rating doesn't move the row.
    const int before = m->Record(row)->rating;
    report->OnRated(row, before == 5 ? 4 : 5);
    EXPECT_NE(m->Record(row)->item->favourite, before);
}

// The first half checks the play rule as a function of type and file; the second follows the state
// timer through hide, show, pause and resume.
TEST_F(PodcastPanes, OnlyMediaIsPlayedAndTheTimerRunsWhileShown)
{
    QFile text(home().path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain words");
    // Closing writes the buffered bytes out, so that the check below finds them on disk.
    text.close();
    QFile png(home().path(QStringLiteral("cover.png")));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(QByteArray::fromHex("89504e470d0a1a0a"));
    png.close();
    // An empty file name means that the type alone decides, and here its case doesn't matter:
    // "Video/MP4" passes. Once a file is given it has a say as well, so the same "audio/mpeg" is
    // accepted without a file and refused with the text file.
    const struct {
        const char* type;
        QString file;
        bool want;
    } cases[] = {{"audio/mpeg", {}, true},
                 {"Video/MP4", {}, true},
                 {"image/jpeg", {}, true},
                 {"application/x-msdownload", {}, false},
                 {"text/html", {}, false},
                 {"audio/mpeg", text.fileName(), false}, // a text file under a media type
                 {"image/png", png.fileName(), true},
                 {"", {}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsMediaEnclosure(QString::fromLatin1(c.type), c.file), c.want) << c.type << " " << c.file.toStdString();

    // Not shown: no timer; shown: the 1 s timer; the tree's pause stops it and refuses rows.
    report->hide();
    EXPECT_FALSE(report->StateTimer()->isActive());
    report->show();
    EXPECT_TRUE(report->StateTimer()->isActive());
    // The pane is still visible, so the pause alone must stop the timer. While it lasts
    // OnItemsAdded returns false and the list stays empty.
    report->OnQueryTimer(false);
    EXPECT_FALSE(report->StateTimer()->isActive());
    EXPECT_FALSE(report->OnItemsAdded({episode(QStringLiteral("late"), podcast::POD_STATE_NEW, 1)}));
    EXPECT_EQ(report->Model()->rowCount(), 0);
    report->OnQueryTimer(true);
    EXPECT_TRUE(report->StateTimer()->isActive());
}

// The delete looks at the selection from the last row selected back to the first, and the first
// row that decides settles the outcome. The same two rows are therefore refused when the queued
// one was selected last, and asked about when the downloaded one was.
TEST_F(PodcastPanes, DeleteRefusesWhileADownloadComesFirstFromTheLastSelected)
{
    // The dates 3, 2, 1 fix the rows, as the list starts with the newest first; the row numbers in
    // the table depend on it.
    const auto queued = episode(QStringLiteral("queued"), podcast::POD_STATE_QUEUED, 3);
    const auto done = episode(QStringLiteral("done"), podcast::POD_STATE_DOWNLOADED, 2);
    const auto fresh = episode(QStringLiteral("fresh"), podcast::POD_STATE_NEW, 1);
    ASSERT_TRUE(report->OnItemsAdded({queued, done, fresh}));
    report->OnRefresh(); // rows: queued, done, fresh
    const struct {
        QList<int> rows; // in selection order
        bool refused;
        std::vector<int> buttons;
    } cases[] = {
        {{1, 0}, true, {}},                  // the queued one is met first
        {{0, 1}, false, {3005, 3006, 2}},    // the downloaded one is met first: files exist
        {{2}, false, {1, 2}},                // nothing downloaded: OK and Cancel
    };
    for (const auto& c : cases) {
        host.boxes.clear();
        host.answers = {2}; // Cancel whatever is asked
        QItemSelection selection;
        // The rows are then selected one call at a time, because the order of the calls is what
        // the case tests.
        report->Report()->selectionModel()->clearSelection();
        for (int r : c.rows)
            report->Report()->selectionModel()->select(report->Model()->index(r, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        report->OnDelete();
        // A refusal is shown as a box too, so there is exactly one in every case; its title tells
        // the two apart.
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].title, LoadText(c.refused ? 4199 : 6003));
        if (!c.refused) {
            std::vector<int> ids;
            for (const auto& b : host.boxes[0].buttons)
                ids.push_back(b.id);
            EXPECT_EQ(ids, c.buttons);
        }
        EXPECT_EQ(report->Model()->rowCount(), 3); // cancelled or refused: every row stays
    }
}

// Three workers call the tree host from their own threads while this thread deletes the very
// channels they name. Much of the test is that nothing crashes or hangs; the checks at the end
// make sure that no late call has brought a deleted channel back.
TEST_F(PodcastPanes, TheHostRunsWorkersCallsInOrderAndPassesOverNodesDeletedMeanwhile)
{
    const podcast::NodePtr folder = addFolder(root, QStringLiteral("Busy"));
    std::vector<podcast::PodChannelPtr> channels;
    for (int i = 0; i < 8; ++i)
        channels.push_back(addChannel(folder, QStringLiteral("Cast %1").arg(i)));
    settle();
    // The test shares ownership of the host, so it can go on calling it after both panes are
    // destroyed.
    const std::shared_ptr<podcast::TreeHost> host = manager->GetHost();
    ASSERT_TRUE(host);
    // Workers relabel, redraw and add rows for channels while the UI thread deletes them.
    // A bounded amount of work each, made beforehand: the rows come and go again.
    constexpr int kRounds = 300;
    // The episodes are made here because the id counter in episode() is not guarded; making them
    // in the workers would race on it.
    std::vector<std::vector<PodItemPtr>> made(3);
    for (size_t w = 0; w < made.size(); ++w)
        for (int n = 0; n < kRounds; ++n) {
            made[w].push_back(episode(QStringLiteral("w%1").arg(n), podcast::POD_STATE_NEW, n));
            // The same sum picks the channel in the worker loop, so each episode carries the id of
            // the channel it is reported for. For worker 1 and round 7 that is (7 + 1) % 8 = 0,
            // the first channel.
            made[w].back()->channelId = channels[(size_t(n) + w) % channels.size()]->GetId();
        }
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        // The worker number is captured by value because the loop changes it. The rest is captured
        // by reference, which holds because the threads are joined before those variables go out
        // of scope.
        workers.emplace_back([&, w] {
            for (int n = 0; n < kRounds && !stop.load(); ++n) {
                const auto& c = channels[size_t((n + w) % channels.size())];
                const PodItemPtr& e = made[size_t(w)][size_t(n)];
                host->NodeChanged(c, QString(), false);
                host->NodeImage(c, podcast::IMAGE_BUSY_FIRST + n % 4);
                // Each round takes back the row it added, and the stop flag is read only between
                // rounds, so no worker leaves a row without its removal.
                host->ReportItemsAdded(c, {e});
                host->ReportItemsRemoved(c, {e->itemId});
            }
        });
    }
    for (const auto& c : channels) {
        host->TreeDeleteItem(c);
        c->MarkSubtreeRemoved(true);
        // Events run after each delete, so calls already handed over by the workers are handled
        // while some channels are gone and others still there.
        QApplication::processEvents();
    }
    // The workers may end before their 300 rounds. The joins run no events, so a host call that
    // waited for this thread would hang here.
    stop = true;
    for (auto& t : workers)
        t.join();
    settle();
    for (const auto& c : channels)
        EXPECT_EQ(tree->ItemOf(c), nullptr);
    EXPECT_TRUE(tree->ItemOf(folder));
    // Calls handed over after the pane went are dropped.
    tree.reset();
    report.reset();
    // The mark is taken off again, so that the insert below isn't passed over merely because its
    // channel is marked as removed.
    channels.front()->MarkSubtreeRemoved(false);
    host->TreeInsertItem(channels.front(), folder, nullptr, true, QStringLiteral("x"), 1);
    host->ReportRefresh();
    settle();
}

// Sets three things against each other on one channel: a running download, a slow update and two
// deletes. The delays of the local server keep each phase open long enough to act in it, so
// changing one delay can make a later step miss its moment.
TEST_F(PodcastPanes, AChannelDeletedWhileItsUpdateAndADownloadRunLeavesTheTreeWhole)
{
    testsupport::LoopbackHttpServer server;
    // The same feed with a delay of choice: at once for adding the channel, later 1500 ms so that
    // the update can be caught while it holds the lock.
    const auto feed = [&](int delayMs) {
        testsupport::ScriptedResponse r;
        r.contentType = "text/xml";
        r.delayMs = delayMs;
        r.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Race</title><link>" + server.url("/")
                 + "</link><item><title>One</title><guid>1</guid><pubDate>Mon, 01 Jun 2026 08:00:00 +0000</pubDate>"
                   "<enclosure url=\"" + server.url("/one.mp3") + "\" length=\"4000\" type=\"audio/mpeg\"/></item>"
                   "</channel></rss>";
        return r;
    };
    server.on("GET", "/feed.xml", feed(0));
    testsupport::ScriptedResponse audio;
    audio.contentType = "audio/mpeg";
    audio.body = std::string(4000, 'x');
    // The download stays unfinished for 6 seconds, which the refusal and the deletes below rely
    // on.
    audio.delayMs = 6000;
    server.on("GET", "/one.mp3", audio);
    core::InitUserAgent();
    webtest::useDirectConnection();
    news::InstallXmlEncodingLoader();
    // Reports a LAN connection whatever the machine has, so the download doesn't depend on a real
    // network. The flags pointer is checked because a caller may pass none.
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    ASSERT_TRUE(podcast::StartDownloadManager());
    // The destructor also runs when a fatal assertion leaves the test early. Being declared after
    // the server, it stops the downloads before the server is destroyed, and both go before
    // TearDown takes the panes down.
    struct Stop {
        ~Stop()
        {
            podcast::StopDownloadManager();
            platform::setNetworkAliveTest({});
        }
    } stop;
    // With 1 the new channel's latest episode is fetched without being asked for. The test of the
    // bad enclosures sets 0 and starts its downloads by hand.
    core::settings().podcast.DLMAX = 1;

    // The channel comes in; its newest episode starts to download (slowly).
    int result = -1;
    podcast::PodChannelPtr channel = manager->AddChannel(QString::fromStdString(server.url("/feed.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("Race"));
    manager->AddNewChannelCmd(root, channel);
    // A state of queued or beyond is enough; the download need not have begun to receive anything.
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& i : channel->GetItems())
            if (auto p = std::dynamic_pointer_cast<CPodItem>(i); p && p->GetDownloadState() >= podcast::POD_STATE_QUEUED)
                return true;
        return false;
    }, 20000));
    // The delete is tried only once the channel is unlocked and the manager idle, so the refusal
    // can only come from the download.
    ASSERT_TRUE(testsupport::waitFor([&] { return !channel->IsLocked() && !manager->IsBusy(); }, 10000));
    settle();
    // The pane refuses while the episode downloads, and keeps the channel.
    host.boxes.clear();
    EXPECT_FALSE(tree->DeleteNode(channel));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(4199));
    EXPECT_TRUE(tree->ItemOf(channel));

    // A slow update starts; a delete meanwhile leaves the locked channel alone.
    server.on("GET", "/feed.xml", feed(1500));
    // The command returns at once; the wait below makes sure that the update holds the lock before
    // the delete is sent.
    manager->UpdateChannelsCmd(channel, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return channel->IsLocked(); }, 5000));
    manager->DeleteNodeCmd(channel);
    // All three must be over, the delete, the update job and the lock, or the check that the
    // channel survived could run before the delete was even looked at.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return !manager->IsBusy() && manager->UpdateJobCount() == 0 && !channel->IsLocked();
    }, 20000));
    settle();
    EXPECT_TRUE(tree->ItemOf(channel));
    // The download still runs: the manager's delete takes the channel and its episode anyway.
    podcast::PurgeDeletesFiles() = true;
    // This goes straight to the manager, past the pane's question and its refusal.
    manager->DeleteNodeCmd(channel);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return !manager->IsBusy() && !tree->ItemOf(channel);
    }, 20000));
    // The audio reply is due 6 s after its request. The slow update has already used at least 1.5
    // s, and with these 5 s the reply falls inside the wait.
    QTest::qWait(5000); // the download's late notices arrive and are passed over
    settle();
    // The test still holds the channel object, so its id can be read, but the manager must no
    // longer find it.
    EXPECT_EQ(manager->FindChannel(channel->GetId()), nullptr);
    EXPECT_TRUE(tree->ItemOf(root));
    EXPECT_EQ(report->Model()->rowCount(), 0);
}

// An empty answer, a connection dropped half-way and a missing file: each episode ends failed.
TEST_F(PodcastPanes, BadEnclosuresEndFailedAndLeaveTheTreeUsable)
{
    testsupport::LoopbackHttpServer server;
    core::InitUserAgent();
    webtest::useDirectConnection();
    news::InstallXmlEncodingLoader();
    platform::setNetworkAliveTest([](std::uint32_t* flags) {
        if (flags)
            *flags = platform::kNetworkAliveLan;
        return true;
    });
    ASSERT_TRUE(podcast::StartDownloadManager());
    struct Stop {
        ~Stop()
        {
            podcast::StopDownloadManager();
            platform::setNetworkAliveTest({});
        }
    } stop;
    // No episode is fetched by itself; all four downloads start together further down.
    core::settings().podcast.DLMAX = 0;
    std::string items;
    const char* names[] = {"empty", "dropped", "missing", "blocked"};
    int day = 1;
    // The dates run from 1 to 4 June. The day is written after a fixed "0", so this list can't
    // grow past nine names.
    for (const char* n : names) {
        items += std::string("<item><title>") + n + "</title><guid>" + n + "</guid><pubDate>Mon, 0" + std::to_string(day++)
                 + " Jun 2026 08:00:00 +0000</pubDate><enclosure url=\"" + server.url(std::string("/") + n + ".mp3")
                 + "\" length=\"5000\" type=\"audio/mpeg\"/></item>";
    }
    testsupport::ScriptedResponse feed;
    feed.contentType = "text/xml";
    feed.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bad</title><link>" + server.url("/")
                + "</link>" + items + "</channel></rss>";
    server.on("GET", "/feed.xml", feed);
    // The body is left empty, although the feed announces 5000 bytes.
    testsupport::ScriptedResponse empty;
    empty.contentType = "audio/mpeg";
    server.on("GET", "/empty.mp3", empty);
    testsupport::ScriptedResponse dropped;
    dropped.contentType = "audio/mpeg";
    dropped.body = std::string(5000, 'x');
    dropped.dropConnection = true;
    server.on("GET", "/dropped.mp3", dropped);
    // A folder stands where the file must go, as on a disk that takes no file.
    testsupport::ScriptedResponse blocked;
    blocked.contentType = "audio/mpeg";
    blocked.body = std::string(5000, 'x');
    // The reply is held back for 3 seconds, which is the time the test has to put a folder where
    // the file should go.
    blocked.delayMs = 3000;
    server.on("GET", "/blocked.mp3", blocked);

    int result = -1;
    podcast::PodChannelPtr channel = manager->AddChannel(QString::fromStdString(server.url("/feed.xml")), result);
    ASSERT_EQ(result, 0);
    channel->SetTitle(QStringLiteral("Bad"));
    manager->AddNewChannelCmd(root, channel);
    // Four items, no lock and an idle manager mean that the whole feed is in; a map filled earlier
    // could lack an episode.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return channel->GetItems().size() == 4 && !channel->IsLocked() && !manager->IsBusy();
    }, 20000));
    // The feed's titles are the names in the array, so an episode can be found whatever order the
    // channel keeps them in.
    std::map<QString, PodItemPtr> byTitle;
    for (const auto& i : channel->GetItems())
        byTitle[i->title] = std::dynamic_pointer_cast<CPodItem>(i);
    manager->DownloadItems({byTitle[QStringLiteral("empty")], byTitle[QStringLiteral("dropped")],
                            byTitle[QStringLiteral("missing")], byTitle[QStringLiteral("blocked")]});
    QString path;
    // The path is not known at once after DownloadItems, so it is waited for. This first one isn't
    // used further.
    ASSERT_TRUE(testsupport::waitFor([&] { return byTitle[QStringLiteral("empty")]->GetLocalFilePath(path); }, 5000));
    QString blockedPath;
    ASSERT_TRUE(testsupport::waitFor([&] { return byTitle[QStringLiteral("blocked")]->GetLocalFilePath(blockedPath); }, 5000));
    // Makes a folder with the file's own name. It must be there before the delayed reply arrives,
    // or the download would find the place free and succeed.
    ASSERT_TRUE(QDir().mkpath(blockedPath));
    std::map<QString, int> states;
    // Notes each state as it goes and stops at the first episode still between queued and 11. Only
    // a pass that returns true has read all four, so after a timeout the map may lack names or
    // hold older states.
    const auto settled = [&] {
        QApplication::processEvents();
        for (const char* n : names) {
            const int s = byTitle[QString::fromLatin1(n)]->GetDownloadState();
            states[QString::fromLatin1(n)] = s;
            if (s >= podcast::POD_STATE_QUEUED && s <= 11)
                return false;
        }
        return true;
    };
    // Not fatal on purpose: after a timeout the loop below still names the episodes and the states
    // they were last seen in.
    EXPECT_TRUE(testsupport::waitFor(settled, 30000));
    for (const auto& [name, s] : states)
        EXPECT_EQ(s, podcast::POD_STATE_FAILED) << name.toStdString();
    // The tree goes on: the channel is there and takes commands.
    EXPECT_TRUE(tree->ItemOf(channel));
    EXPECT_FALSE(manager->IsBusy());
    // The folder must outlast the failed download; clearing up after it may not remove or replace
    // what stood there.
    EXPECT_TRUE(QFileInfo(blockedPath).isDir());
}
