/*
 * Exercises the in-memory tree of folders, channels and news items: lookups by id or temporary
 * key, sibling walks, recounts, deletion and the files tied to nodes. Parents own their children,
 * so tests hand nodes over as unique_ptr and work on through raw pointers from lookups, which last
 * only as long as the node stays in the tree. Folder counts are sums over the channels below,
 * refreshed by a recount. The file tests point GRSSPATH into a temporary home and delete real
 * files there.
 */
#include "core/settings.h"
#include "news/rss_folders.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

using news::RSSChannels;
using news::RSSFolders;

namespace {

// The id is set before the node is handed to AddFolder, so the parent files it under that id and
// LookupFolder can find it.
std::unique_ptr<RSSFolders> folderWithId(int id)
{
    auto f = std::make_unique<RSSFolders>(false);
    f->id = id;
    return f;
}

// The constructor's 0 is the temporary key; the node is found by the id set here. The counts
// default to zero for tests that look only at identity.
std::unique_ptr<RSSChannels> channelWithId(int id, int read = 0, int total = 0)
{
    auto c = std::make_unique<RSSChannels>(0);
    c->id = id;
    c->readCount = read;
    c->totalCount = total;
    return c;
}

// root(1) -> a(2) -> b(3); channels 10 in a, 11 in b, 12 in root.
struct SmallTree {
    SmallTree() : root(true)
    {
        root.id = 1;
        root.AddFolder(folderWithId(2));
        a = root.LookupFolder(2);
        a->AddFolder(folderWithId(3));
        b = a->LookupFolder(3);
        a->AddChannel(channelWithId(10, 1, 4));
        b->AddChannel(channelWithId(11, 2, 5));
        root.AddChannel(channelWithId(12, 0, 3));
    }
    RSSFolders root;
    // Both pointers borrow nodes owned by root. Deleting folder 3 ends b, and root.DeleteChildren
    // ends both.
    RSSFolders* a = nullptr;
    RSSFolders* b = nullptr;
};

} // namespace

TEST(NewsTree, NewNodesHaveTheirDefaults)
{
    RSSFolders folder(false);
    EXPECT_EQ(folder.title, QString::fromUtf8("新資料夾"));
    EXPECT_EQ(folder.nodeKind, news::RSS_NODE_FOLDER);
    EXPECT_EQ(folder.id, 0);
    RSSChannels channel(4);
    EXPECT_EQ(channel.nodeKind, news::RSS_NODE_CHANNEL);
    EXPECT_EQ(channel.temporaryKey, 4);
    EXPECT_TRUE(channel.description.isEmpty());
    // An empty QString need not be null: description starts empty but non-null, while SetTitle
    // below keeps a null title null.
    EXPECT_FALSE(channel.description.isNull());
    EXPECT_GT(channel.createTime, 0);
    channel.SetTitle(QString());
    EXPECT_TRUE(channel.title.isNull());
}

TEST(NewsTree, RecountSumsTheSubtree)
{
    SmallTree t;
    t.root.RecountNews();
    // Totals are 4 + 5 + 3 = 12 and read counts 1 + 2 + 0 = 3. Folder a gets 4 + 5 = 9 because b
    // lies inside it.
    EXPECT_EQ(t.root.totalCount, 12);
    EXPECT_EQ(t.root.readCount, 3);
    EXPECT_EQ(t.a->totalCount, 9);
    EXPECT_EQ(t.b->readCount, 2);
    EXPECT_EQ(t.root.RecountTotalNews(), 12);
    EXPECT_EQ(t.a->RecountReadNews(), 3);
    // Root holds only channel 12 directly, so a result of 3 shows that the count covers the whole
    // subtree.
    EXPECT_EQ(t.root.GetChannelCount(), 3);
}

TEST(NewsTree, NextLookupsFindNodesByIdentityWhateverTheirKey)
{
    RSSFolders folder(false);
    // Keys come from a counter in the folder, and LookupChannel accepts them as it does ids.
    const int k1 = folder.CreateChannel();
    const int k2 = folder.CreateChannel();
    const int k3 = folder.CreateChannel();
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(k3, 3);
    RSSChannels* first = folder.LookupChannel(k1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->storeKind, news::RSS_STORE_NEWS);
    EXPECT_EQ(first->parent, &folder);
    // Only temporary keys (ids 0): the walk visits all three, then ends.
    std::vector<RSSChannels*> seen;
    for (RSSChannels* c = folder.GetFirstChannel(); c; c = folder.GetNextChannel(c))
        seen.push_back(c);
    EXPECT_EQ(seen, (std::vector<RSSChannels*>{first, folder.LookupChannel(k2), folder.LookupChannel(k3)}));

    RSSChannels stranger(0);
    // A channel that is not in the folder ends the walk instead of starting it again from the
    // first one.
    EXPECT_EQ(folder.GetNextChannel(&stranger), nullptr);

    // Items made by CreateNews carry keys, not ids.
    RSSChannels* channel = folder.LookupChannel(k2);
    channel->CreateNews();
    channel->CreateNews();
    EXPECT_EQ(channel->totalCount, 2);
    news::RSSNews* item = channel->LookupNews(1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->channel, channel);
    EXPECT_EQ(item->storeKind, news::RSS_STORE_NEWS);
    EXPECT_EQ(channel->GetNextNews(item), channel->LookupNews(2));
    EXPECT_EQ(channel->GetNextNews(channel->LookupNews(2)), nullptr);
}

TEST(NewsTree, HasNewsIgnoresCaseAndItemsWithoutTitleOrLink)
{
    RSSChannels channel(0);
    channel.storeKind = news::RSS_STORE_NEWS;
    channel.LookupNews(channel.CreateNews())->title = "Title";
    news::RSSNews* full = channel.LookupNews(channel.CreateNews());
    full->title = "Hello World";
    full->link = "HTTP://Example.com/A";
    EXPECT_TRUE(channel.HasNews("hello world", "http://example.com/a"));
    // The first item has this title but no link, so even a null link in the query must not match
    // it.
    EXPECT_FALSE(channel.HasNews("Title", QString()));
    // Title and link must both match; the same title with another link is a different item.
    EXPECT_FALSE(channel.HasNews("Hello World", "http://example.com/b"));
}

TEST(NewsTree, IsInFolderAndIsDescendantOf)
{
    SmallTree t;
    RSSChannels* inB = t.b->LookupChannel(11);
    EXPECT_TRUE(inB->IsInFolder(&t.root));
    EXPECT_TRUE(inB->IsInFolder(t.a));
    EXPECT_TRUE(inB->IsInFolder(t.b));
    EXPECT_FALSE(t.a->LookupChannel(10)->IsInFolder(t.b));
    // The channel still hangs below root, but a different store kind alone is enough to make
    // IsInFolder false.
    inB->storeKind = news::RSS_STORE_WATCH;
    EXPECT_FALSE(inB->IsInFolder(&t.root));

    EXPECT_TRUE(t.b->IsDescendantOf(t.a));
    EXPECT_FALSE(t.a->IsDescendantOf(t.b));
    EXPECT_FALSE(t.a->IsDescendantOf(t.a));
    // Root is the exception to the rule above: it counts as its own descendant, while folder a
    // does not.
    EXPECT_TRUE(t.root.IsDescendantOf(&t.root));
    EXPECT_FALSE(t.root.IsDescendantOf(t.a));
    EXPECT_EQ(t.b->GetRoot(), &t.root);
}

TEST(NewsTree, FindChannelAndFeedUrlLookup)
{
    SmallTree t;
    EXPECT_EQ(t.root.FindChannel(11), t.b->LookupChannel(11));
    EXPECT_EQ(t.root.FindChannel(99), nullptr);
    t.b->LookupChannel(11)->xmlUrl = "http://Feeds.example/rss";
    EXPECT_EQ(t.root.FindChannelByXmlUrl("http://Feeds.example/rss"), t.b->LookupChannel(11));
    // Feed URLs are compared with case, unlike the titles and links in HasNews.
    EXPECT_EQ(t.root.FindChannelByXmlUrl("http://feeds.example/rss"), nullptr);
    // Channels 10 and 12 were never given a URL, yet a null query must not match them.
    EXPECT_EQ(t.root.FindChannelByXmlUrl(QString()), nullptr);
    news::SetNewsTreeRoot(&t.root);
    EXPECT_EQ(news::FindRssChannelByXmlUrl("http://Feeds.example/rss"), t.b->LookupChannel(11));
    // The root pointer is program-wide and t is local, so it is unset before the tree goes away.
    news::SetNewsTreeRoot(nullptr);
}

TEST(NewsTree, DeleteChildFolderRecountsFromTheRoot)
{
    SmallTree t;
    t.root.RecountNews();
    EXPECT_FALSE(t.root.DeleteChildFolder(3)); // not a direct child
    EXPECT_TRUE(t.a->DeleteChildFolder(3));
    // Folder b takes the 5 items of channel 11 with it, so 12 becomes 7. The delete was called on
    // a, so the recount has to reach up to root.
    EXPECT_EQ(t.root.totalCount, 7);
    EXPECT_EQ(t.a->LookupFolder(3), nullptr);
}

TEST(NewsTree, AddingUnderATakenKeyLeavesTheNodeWithTheCaller)
{
    RSSFolders folder(false);
    folder.AddChannel(channelWithId(5));
    auto second = channelWithId(5);
    // std::move is only a cast, so the caller keeps the node if AddChannel leaves its argument
    // untouched on refusal. Taking the pointer by value would destroy the node here.
    EXPECT_EQ(folder.AddChannel(std::move(second)), -1);
    ASSERT_TRUE(second);
    EXPECT_EQ(folder.GetChannelCount(), 1);
}

TEST(NewsTree, DestroyingTheRootClearsTheProgramWideRoot)
{
    auto root = std::make_unique<RSSFolders>(true);
    news::SetNewsTreeRoot(root.get());
    // The destructor must unset the global pointer, or NewsTreeRoot would return a freed tree.
    root.reset();
    EXPECT_EQ(news::NewsTreeRoot(), nullptr);
}

class NewsTreeFiles : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The base SetUp runs first because the path is taken from the home it prepares.
        core::settings().root.GRSSPATH = home().path(QStringLiteral("RSS"));
    }
};

TEST_F(NewsTreeFiles, ClearNewsWithFilesDeletesStoredFilesAndZeroesCounts)
{
    const QString rss = core::settings().root.GRSSPATH;
    RSSChannels channel(0);
    channel.storeKind = news::RSS_STORE_NEWS;
    news::RSSNews* item = channel.LookupNews(channel.CreateNews());
    // Folder, name and type combine under GRSSPATH, with the backslash treated as a separator, to
    // give RSS/News/f1.htm.
    item->extras().fileFolder = "\\News";
    item->extras().fileName = "f1";
    item->extras().fileType = "htm";
    ASSERT_TRUE(testsupport::writeFile(rss + "/News/f1.htm", "x"));
    channel.readCount = 1;
    // With false the items go, but the counts and the stored file stay.
    channel.ClearNews(false);
    EXPECT_EQ(channel.totalCount, 1);
    EXPECT_EQ(channel.readCount, 1);
    EXPECT_TRUE(QFile::exists(rss + "/News/f1.htm"));

    item = channel.LookupNews(channel.CreateNews());
    EXPECT_EQ(item->key, 1); // the key counter starts again
    // ClearNews finds files through the items it removes, so the new item must name the same file
    // again for true to delete it.
    item->extras().fileFolder = "\\News";
    item->extras().fileName = "f1";
    item->extras().fileType = "htm";
    channel.ClearNews(true);
    EXPECT_EQ(channel.totalCount, 0);
    EXPECT_EQ(channel.readCount, 0);
    EXPECT_FALSE(QFile::exists(rss + "/News/f1.htm"));
}

TEST_F(NewsTreeFiles, DeleteChildrenWithFilesDeletesTheChannelsNewsFiles)
{
    const QString rss = core::settings().root.GRSSPATH;
    ASSERT_TRUE(testsupport::writeFile(rss + "/News/Channels/c1.xml", "x"));
    ASSERT_TRUE(testsupport::writeFile(rss + "/News/Channels/c1.xml.bak", "x"));
    SmallTree t;
    RSSChannels* channel = t.b->LookupChannel(11);
    channel->newsFileFolder = "\\News\\Channels";
    channel->newsFileName = "c1";
    // This channel has only a temporary key, which moves root's key counter to 1 so that the final
    // check can see it reset.
    t.root.CreateChannel();
    // The deletion must reach channel 11 two folders down and remove both its .xml file and the
    // .bak copy. The pointers a, b and channel are invalid from here on.
    t.root.DeleteChildren(true);
    EXPECT_FALSE(QFile::exists(rss + "/News/Channels/c1.xml"));
    EXPECT_FALSE(QFile::exists(rss + "/News/Channels/c1.xml.bak"));
    EXPECT_EQ(t.root.GetChannelCount(), 0);
    EXPECT_EQ(t.root.GetFirstFolder(), nullptr);
    EXPECT_EQ(t.root.channelKeyCounter, 0);
}
