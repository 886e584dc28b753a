// Playlists over a real podcast tree: entries bound by (channel id, item id) and weak
// reference, left unbound (never dangling) by trims, purges, clears and unloads; the player's
// messages in the order they are sent; positions 0..n-1 in Playlist.db after every change.
#include "tests/podcast/pod_fixture.h"

namespace podtest {

namespace {

class RecordingPlayer : public PlayerLink {
public:
    std::vector<std::string> log;
    void ClearPlaylist() override { log.push_back("clear"); }
    void AppendItem(const PodItemPtr& item) override { log.push_back("append " + item->title.toStdString()); }
    void Control(const PodItemPtr& item, int op) override
    {
        log.push_back("control " + item->title.toStdString() + " " + std::to_string(op));
    }
    void MoveUp(int n) override { log.push_back("up " + std::to_string(n)); }
    void MoveDown(int n) override { log.push_back("down " + std::to_string(n)); }
    void RemoveItem(int n) override { log.push_back("remove " + std::to_string(n)); }
    void Reorder(const std::map<int, int>&) override { log.push_back("reorder"); }
};

class RecordingPanes : public PlaylistPanes {
public:
    std::vector<int> selected;
    std::vector<std::string> log;
    std::vector<int> SelectedReportRows() const override { return selected; }
    void SetPlaylistIcon(const PlayChannelPtr& p, bool on) override
    {
        log.push_back((on ? "playing " : "normal ") + p->GetTitle().toStdString());
    }
};

// The podcast tree's notice of going episodes reaches the playlist manager, as the pane does.
class SourcePanes : public PodcastPanes {
public:
    std::weak_ptr<CPlaylistManager> playlists;
    void PlaylistSourceChanged(const std::vector<int>& ids) override
    {
        if (auto p = playlists.lock())
            p->RemoveSourceItems(ids);
    }
};

} // namespace

class Playlists : public PodTest {
protected:
    void SetUp() override
    {
        PodTest::SetUp();
        podcasts = openPodcasts();
        channel = std::static_pointer_cast<CPodChannel>(podcasts->NewChannelNode(QStringLiteral("Show"), QStringLiteral("http://127.0.0.1/f")));
        ASSERT_TRUE(podcasts->AppendChannel(podcasts->GetRoot(), channel));
        // Ten episodes, oldest first.
        auto batch = MakeMsg<CMsgBatchDB>(podcasts, 3);
        std::vector<ItemPtr> items;
        for (int i = 0; i < 10; ++i) {
            auto e = std::make_shared<CPodItem>();
            e->title = QStringLiteral("ep%1").arg(i);
            e->link = QStringLiteral("http://127.0.0.1/%1").arg(i);
            e->lastUpdateTime = 1000 + i;
            e->enclosureLength = Q_INT64_C(3000000000); // 3 GB each: totals are 64-bit
            e->favourite = i % 3;
            items.push_back(e);
        }
        batch->items = items;
        CTreeNode::DeliverTask(channel, *batch);
        ASSERT_TRUE(batch->Succeeded());
        ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
        ASSERT_EQ(channel->GetItems().size(), 10u);
        podcasts->RecountUpward(channel, true);
        playlists = openPlaylists();
        playlists->SetPodcastManager(podcasts);
        player = std::make_shared<RecordingPlayer>();
        panes = std::make_shared<RecordingPanes>();
        playlists->SetPlayer(player);
        playlists->SetPanes(panes);
        auto source = std::make_shared<SourcePanes>();
        source->playlists = playlists;
        podcasts->SetPanes(source);
        first = std::static_pointer_cast<CPlayChannel>(playlists->GetChannels().at(0));
        second = playlists->NewPlaylist(QStringLiteral("It's mine"), QString(), 3);
        NodePtr defaultFolder;
        for (const NodePtr& f : playlists->GetFolders())
            if (f->GetId() == 2)
                defaultFolder = f;
        ASSERT_TRUE(defaultFolder);
        ASSERT_TRUE(playlists->AppendChildNode(defaultFolder, second));
    }
    std::vector<PodItemPtr> episodes(std::initializer_list<int> which)
    {
        std::vector<PodItemPtr> out;
        const auto items = channel->GetItems();
        for (int i : which)
            for (const ItemPtr& it : items)
                if (it->title == QStringLiteral("ep%1").arg(i))
                    out.push_back(std::static_pointer_cast<CPodItem>(it));
        return out;
    }
    // The stored positions of a playlist, in order.
    QString positions(const PlayChannelPtr& p)
    {
        return sqlite(playlistPath(), QStringLiteral("SELECT group_concat(item_sort_order, ',') FROM (SELECT item_sort_order FROM "
                                                     "PlaylistItem WHERE item_channelid=%1 ORDER BY item_sort_order)").arg(p->GetId()));
    }
    QString titles(const PlayChannelPtr& p)
    {
        QStringList out;
        for (const PlayItemPtr& e : p->GetEntries()) {
            const PodItemPtr i = e->GetPodItem();
            out << (i ? i->title : QStringLiteral("-"));
        }
        return out.join(QLatin1Char(','));
    }

    std::shared_ptr<CPodTreeManager> podcasts;
    PodChannelPtr channel;
    std::shared_ptr<CPlaylistManager> playlists;
    std::shared_ptr<RecordingPlayer> player;
    std::shared_ptr<RecordingPanes> panes;
    PlayChannelPtr first;
    PlayChannelPtr second;
};

TEST_F(Playlists, EntriesPlayerMessagesAndPositions)
{
    playlists->AddItems(episodes({0, 1, 2, 3}), first);
    EXPECT_EQ(titles(first), QStringLiteral("ep0,ep1,ep2,ep3"));
    EXPECT_EQ(positions(first), QStringLiteral("0,1,2,3"));
    EXPECT_EQ(first->totalSize.load(), Q_INT64_C(12000000000));
    // What it holds already changes nothing and sends nothing.
    playlists->AddItems(episodes({1, 2}), first);
    EXPECT_EQ(first->GetEntries().size(), 4u);
    EXPECT_TRUE(player->log.empty());

    // Play with the second row selected.
    panes->selected = {1};
    playlists->PlayPlaylist(first);
    EXPECT_EQ(player->log, (std::vector<std::string>{"clear", "append ep0", "append ep1", "append ep2", "append ep3", "control ep1 3"}));
    player->log.clear();
    // Adding to the playing playlist tells the player first.
    playlists->AddItems(episodes({4, 5}), first);
    EXPECT_EQ(player->log, (std::vector<std::string>{"append ep4", "append ep5"}));
    EXPECT_EQ(positions(first), QStringLiteral("0,1,2,3,4,5"));

    // A move on the selected playing playlist, repeated in the player, stored.
    player->log.clear();
    playlists->SetSelectedNode(first);
    playlists->MoveItemUp(2);
    playlists->MoveItemDown(4);
    playlists->MoveItemUp(0); // outside: nothing but the player's own guard
    EXPECT_EQ(titles(first), QStringLiteral("ep0,ep2,ep1,ep3,ep5,ep4"));
    EXPECT_EQ(positions(first), QStringLiteral("0,1,2,3,4,5"));
    EXPECT_EQ(player->log, (std::vector<std::string>{"up 2", "down 4", "up 0"}));

    // An episode in two playlists, one playing, goes: both lose it, only the playing one tells
    // the player, both stay 0..n-1.
    playlists->AddItems(episodes({2, 7}), second);
    player->log.clear();
    auto ep2 = episodes({2}).front();
    ASSERT_EQ(ep2->GetPlaylistReferences().size(), 2u);
    ASSERT_TRUE(podcasts->RemoveItem(ep2));
    EXPECT_EQ(player->log, (std::vector<std::string>{"remove 1"}));
    EXPECT_EQ(titles(first), QStringLiteral("ep0,ep1,ep3,ep5,ep4"));
    EXPECT_EQ(titles(second), QStringLiteral("ep7"));
    EXPECT_EQ(positions(first), QStringLiteral("0,1,2,3,4"));
    EXPECT_EQ(positions(second), QStringLiteral("0"));

    // Stop: the mark goes, the player is cleared.
    player->log.clear();
    playlists->StopPlaylist(first);
    EXPECT_EQ(player->log, (std::vector<std::string>{"clear"}));
    EXPECT_FALSE(first->playing.load());
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT channel_title FROM PlaylistChannel ORDER BY channel_id")),
              QStringLiteral("New Playlist\nIt's mine"));
}

TEST_F(Playlists, StoredPositionsRenumberedAtLoad)
{
    playlists->AddItems(episodes({0, 1, 2}), first);
    const auto stmt = QStringLiteral("UPDATE PlaylistItem SET item_sort_order = CASE item_sort_order WHEN 0 THEN 5 WHEN 1 THEN 5 ELSE 9 END");
    ASSERT_TRUE(platform::runProcess(QStringLiteral("sqlite3"), {playlistPath(), stmt}).succeeded());
    auto again = openPlaylists();
    again->SetPodcastManager(podcasts);
    auto p = std::static_pointer_cast<CPlayChannel>(again->FindChannel(first->GetId()));
    ASSERT_TRUE(p);
    std::vector<int> pos;
    for (const PlayItemPtr& e : p->GetEntries())
        pos.push_back(e->position.load());
    EXPECT_EQ(pos, (std::vector<int>{0, 1, 2}));
    // Loaded entries are unbound until asked for, then bound through the podcast tree.
    EXPECT_FALSE(p->GetEntries().front()->GetPodItem());
    EXPECT_TRUE(again->NotifyTreeItemRefresh(p->GetEntries().front()));
    EXPECT_TRUE(p->GetEntries().front()->GetPodItem());
}

// Episodes that sit in two playlists go by a trim, a purge, a clear and an unload: the entries
// stay, unbound, and nothing reads freed memory (run under ASan).
TEST_F(Playlists, EpisodesGoEntriesStayUnbound)
{
    playlists->AddItems(episodes({0, 1, 2, 3}), first);
    playlists->AddItems(episodes({0, 1, 8, 9}), second);
    // A trim to the newest 6 removes ep0..ep3 from the channel.
    core::settings().podcast.MAXAMT = 6;
    PurgeIncludesDownloaded() = false;
    auto trim = MakeMsg<CMsgModify>(podcasts, 11);
    CTreeNode::DeliverTask(channel, *trim);
    EXPECT_EQ(channel->GetItems().size(), 6u);
    playlists->RefreshPanes(first);
    EXPECT_EQ(titles(first), QStringLiteral("-,-,-,-"));
    EXPECT_EQ(titles(second), QStringLiteral("-,-,ep8,ep9"));
    EXPECT_EQ(first->totalSize.load(), 0);
    // ep8 goes by itself: its entry leaves the playlist, the store and ep8's list of entries;
    // ep9 keeps its one entry and the positions close up.
    const PodItemPtr ep8 = episodes({8}).front();
    const PodItemPtr ep9 = episodes({9}).front();
    ASSERT_EQ(ep8->GetPlaylistReferences().size(), 1u);
    player->log.clear();
    playlists->PlayPlaylist(second);
    player->log.clear();
    EXPECT_EQ(playlists->RemoveSourceItems({ep8->itemId.load()}), 0); // the selected one is not `second`
    EXPECT_TRUE(ep8->GetPlaylistReferences().empty());
    ASSERT_EQ(ep9->GetPlaylistReferences().size(), 1u);
    EXPECT_EQ(ep9->GetPlaylistReferences().front()->GetChannel(), second);
    EXPECT_EQ(player->log, std::vector<std::string>{"remove 2"}) << "the playing list loses ep8's place";
    for (const PlayChannelPtr& p : {first, second})
        for (const PlayItemPtr& e : p->GetEntries())
            EXPECT_NE(e->sourceItemId.load(), ep8->itemId.load());
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistItem WHERE item_source_id=%1")
                                         .arg(ep8->itemId.load())),
              QStringLiteral("0"));
    EXPECT_EQ(positions(second), QStringLiteral("0,1,2"));
    const int ep9Id = ep9->itemId.load();

    // A binding request for a gone episode leaves the entry unbound.
    EXPECT_FALSE(playlists->NotifyTreeItemRefresh(first->GetEntries().front()));
    // A purge by amount of the rest but two.
    EXPECT_GE(podcasts->PurgeNodeItems(channel, 0, 2), 1);
    // Unload and clear: the entries hold nothing that could dangle.
    podcasts->UnloadAllItems();
    for (const PlayItemPtr& e : second->GetEntries()) {
        if (PodItemPtr i = e->GetPodItem()) {
            EXPECT_FALSE(i->title.isEmpty());
        }
    }
    // The clear takes ep9 too, through the podcast tree's notice: every playlist forgets it.
    ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
    ASSERT_TRUE(podcasts->ClearNode(channel));
    for (const PlayChannelPtr& p : {first, second})
        for (const PlayItemPtr& e : p->GetEntries())
            EXPECT_NE(e->sourceItemId.load(), ep9Id);
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistItem WHERE item_source_id=%1").arg(ep9Id)),
              QStringLiteral("0"));
    playlists->PlayPlaylist(second);
    playlists->ExportToPlayerLibrary(second);
    playlists->RefreshPanes(second);
    EXPECT_EQ(second->totalSize.load(), 0);
}

// A clear or a delete of a channel whose episodes are not in memory still takes their entries
// out of every playlist and of Playlist.db.
TEST_F(Playlists, AClearOrDeleteWithTheEpisodesUnloadedEmptiesTheirEntries)
{
    playlists->AddItems(episodes({1, 2}), first);
    playlists->AddItems(episodes({2, 3}), second);
    ASSERT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistItem")), QStringLiteral("4"));
    podcasts->UnloadAllItems();
    ASSERT_TRUE(podcasts->ClearNode(channel));
    EXPECT_TRUE(first->GetEntries().empty());
    EXPECT_TRUE(second->GetEntries().empty());
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistItem")), QStringLiteral("0"));

    // The same for a delete: new episodes, in a playlist, unloaded, then the channel goes.
    auto batch = MakeMsg<CMsgBatchDB>(podcasts, 3);
    for (int i = 0; i < 2; ++i) {
        auto e = std::make_shared<CPodItem>();
        e->title = QStringLiteral("late%1").arg(i);
        e->link = QStringLiteral("http://127.0.0.1/late%1").arg(i);
        e->lastUpdateTime = 5000 + i;
        batch->items.push_back(e);
    }
    CTreeNode::DeliverTask(channel, *batch);
    ASSERT_TRUE(batch->Succeeded());
    podcasts->UnloadAllItems(); // read back from the store
    ASSERT_TRUE(channel->EnsureItemsLoaded(podcasts, core::TASK_PRIORITY_HIGH));
    std::vector<PodItemPtr> late;
    for (const ItemPtr& i : channel->GetItems())
        late.push_back(std::static_pointer_cast<CPodItem>(i));
    ASSERT_EQ(late.size(), 2u);
    playlists->AddItems(late, second);
    late.clear();
    podcasts->UnloadAllItems();
    podcasts->SetSelectedNode(podcasts->GetRoot()); // a delete moves the selection off the node
    ASSERT_TRUE(podcasts->RemoveNode(channel));
    EXPECT_TRUE(second->GetEntries().empty());
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistItem")), QStringLiteral("0"));
}

TEST_F(Playlists, FilterCopiesMatchingEntries)
{
    playlists->AddItems(episodes({0, 1, 2}), first);
    playlists->AddItems(episodes({2, 3}), second);
    auto filter = std::make_shared<CPlaylistFilterManager>();
    filter->ApplyFilter(QStringLiteral("EP2"), *playlists);
    ASSERT_TRUE(filter->GetDefaultFolder());
    const auto copies = filter->GetChannels();
    ASSERT_EQ(copies.size(), 2u);
    for (const ChannelPtr& c : copies) {
        auto p = std::static_pointer_cast<CPlayChannel>(c);
        EXPECT_TRUE(p->filterCopy.load());
        EXPECT_EQ(titles(p), QStringLiteral("ep2"));
    }
    filter->ApplyFilter(QStringLiteral("nothing"), *playlists);
    EXPECT_TRUE(filter->GetChannels().empty());
    EXPECT_EQ(filter->GetRoot()->GetChildren().size(), 1u);
    // The filter never writes.
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM PlaylistChannel")), QStringLiteral("2"));
    filter->Close();
}

} // namespace podtest
