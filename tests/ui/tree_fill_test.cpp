/*
 * Checks how trees of news folders, watches and library folders are turned into QTreeWidget items
 * and kept in step with them. A fill call walks the nodes, makes a labelled and sorted item for
 * each, and records the link, so that a node leads to its item and back. Later calls use that link
 * to relabel, to carry changed counts upwards or to open parents. Pickers are the lighter form:
 * titles without counts, a preselected node and no recorded link. Nodes belong to the test and
 * items to the widget, so where a node would go before its tree, the test clears the tree first.
 */
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "library/views/tree_fill_library.h"
#include "watch/views/tree_fill_watch.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace coreui;
using news::RSSChannels;
using news::RSSFolders;

namespace {

// The parent takes ownership, so the plain pointer is fetched before the move and stays valid
// while the parent keeps the folder. The check makes sure that the parent accepted the given id
// and did not assign another, as later lookups use it.
RSSFolders* addFolder(RSSFolders* parent, int id, const QString& title, int read = 0, int total = 0, bool expand = false)
{
    auto f = std::make_unique<RSSFolders>();
    f->id = id;
    f->title = title;
    f->readCount = read;
    f->totalCount = total;
    f->expand = expand;
    RSSFolders* raw = f.get();
    EXPECT_EQ(parent->AddFolder(std::move(f)), id);
    return raw;
}

// Works like addFolder. The counts are passed as read and then total, whereas labels show unread
// and total: 5 and 12 here appear as (7/12).
RSSChannels* addChannel(RSSFolders* parent, int id, const QString& title, int read = 0, int total = 0, int kind = 0)
{
    auto c = std::make_unique<RSSChannels>();
    c->id = id;
    c->title = title;
    c->readCount = read;
    c->totalCount = total;
    c->channelKind = kind;
    RSSChannels* raw = c.get();
    EXPECT_EQ(parent->AddChannel(std::move(c)), id);
    return raw;
}

// Reads the labels in the order the tree holds them, so one comparison covers both the texts and
// the sorting.
QStringList childLabels(QTreeWidgetItem* item)
{
    QStringList labels;
    for (int i = 0; i < item->childCount(); ++i)
        labels << item->child(i)->text(0);
    return labels;
}

// Compares the image numbers stored in the items' data, which is simpler and more exact than
// comparing drawn icons.
QList<int> childImages(QTreeWidgetItem* item)
{
    QList<int> images;
    for (int i = 0; i < item->childCount(); ++i)
        images << item->child(i)->data(0, TreeImageRole).toInt();
    return images;
}

// The news tree of the sorting example: beta (folder), Alpha, gamma (kind 2), Delta (kind 1).
struct NewsTree {
    RSSFolders root{true};
    RSSFolders* beta;
    RSSChannels *alpha, *gamma, *delta;
    NewsTree()
    {
        root.title = QStringLiteral("Channels");
        root.expand = true;
        beta = addFolder(&root, 5, QStringLiteral("beta"), 1, 4);
        alpha = addChannel(&root, 1, QStringLiteral("Alpha"), 5, 12);
        gamma = addChannel(&root, 2, QStringLiteral("gamma"), 0, 3, 2);
        delta = addChannel(&root, 3, QStringLiteral("Delta"), 0, 0, 1);
        addChannel(beta, 4, QStringLiteral("inner"), 1, 4);
        // The root's counts are set by hand and are not the sum of the channels, which would be 6
        // of 19. A label of (16/23) therefore proves that the fill shows the root's own fields and
        // adds nothing up.
        root.readCount = 7;
        root.totalCount = 23;
    }
};

} // namespace

// The order goes by rank before title. Kind 2 precedes kind 1, both precede folders, and folders
// precede ordinary channels. That is why "beta" comes before "Alpha" although the alphabet says
// otherwise.
TEST(TreeFill, CompareTreeItemsPutsSpecialChannelsFirstThenKindThenTitle)
{
    NewsTree t;
    EXPECT_LT(CompareTreeItems(t.gamma, t.delta), 0);
    EXPECT_LT(CompareTreeItems(t.delta, t.beta), 0);
    EXPECT_LT(CompareTreeItems(t.beta, t.alpha), 0);
    // Swapping the arguments must swap the sign, or a sort that uses this comparison could give a
    // different order from run to run.
    EXPECT_GT(CompareTreeItems(t.alpha, t.gamma), 0);
    RSSChannels a, b;
    a.title = QStringLiteral("news");
    b.title = QStringLiteral("News");
    // Titles that differ in case alone count as equal, so neither has a fixed place before the
    // other.
    EXPECT_EQ(CompareTreeItems(&a, &b), 0);
}

TEST(TreeFill, MainNewsTreeIsSortedLabelledAndKnowsItsItems)
{
    NewsTree t;
    QTreeWidget tree;
    QTreeWidgetItem* rootItem = InsertRssFolderItem(&tree, &t.root, nullptr);
    ASSERT_NE(rootItem, nullptr);
    // The first number is unread, that is total minus read: 23 - 7 = 16.
    EXPECT_EQ(rootItem->text(0), QStringLiteral("Channels (16/23)")); // counts also for the root
    EXPECT_TRUE(rootItem->isExpanded());
    EXPECT_EQ(tree.currentItem(), rootItem);
    EXPECT_EQ(childLabels(rootItem), (QStringList{QStringLiteral("gamma (3/3)"), QStringLiteral("Delta (0/0)"),
                                                  QStringLiteral("beta (3/4)"), QStringLiteral("Alpha (7/12)")}));
    // Both special kinds share image 9, the folder has 0 and the ordinary channel 1. The list
    // follows the sorted order above.
    EXPECT_EQ(childImages(rootItem), (QList<int>{9, 9, 0, 1}));
    // The folder's expand flag was left false, and the item follows it. The lookup goes through
    // the common base type of folders and channels, and the same cast recurs in the tests below.
    EXPECT_FALSE(TreeItemOf(&tree, static_cast<news::RSSCommon*>(t.beta))->isExpanded());

    // Both directions: node -> item -> node.
    QTreeWidgetItem* alphaItem = TreeItemOf(&tree, static_cast<news::RSSCommon*>(t.alpha));
    ASSERT_NE(alphaItem, nullptr);
    EXPECT_EQ(RssNodeOf(alphaItem), t.alpha);
    // An item deleted by a view is forgotten, never left dangling.
    delete alphaItem;
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(t.alpha)), nullptr);

    // Renaming and relabelling keep the order after a new sort.
    t.beta->title = QStringLiteral("Zeta");
    // The channel "Alpha" is still among the nodes but its item has been deleted, so the relabel
    // has to pass over nodes without an item.
    RelabelRssFolderTree(&t.root, &tree);
    EXPECT_EQ(rootItem->text(0), QStringLiteral("Channels")); // relabelled root: title alone
    // Relabelling changes texts and is followed by a separate sort. "Zeta" keeps its place behind
    // the special channels because rank still outweighs the title.
    SortTreeChildren(&tree, rootItem);
    EXPECT_EQ(childLabels(rootItem), (QStringList{QStringLiteral("gamma (3/3)"), QStringLiteral("Delta (0/0)"),
                                                  QStringLiteral("Zeta (3/4)")}));
}

TEST(TreeFill, CountsGoUpToAncestorsAndComeOffAgain)
{
    RSSFolders root(true);
    root.title = QStringLiteral("Root");
    // One channel sits two folders deep, and all levels start with the same 3 read of 10. A wrong
    // step at any level then shows up as a different number.
    RSSFolders* outer = addFolder(&root, 1, QStringLiteral("outer"), 3, 10);
    RSSFolders* inner = addFolder(outer, 2, QStringLiteral("inner (old)"), 3, 10);
    RSSChannels* channel = addChannel(inner, 3, QStringLiteral("feed"), 3, 10);
    root.readCount = 3;
    root.totalCount = 10;
    QTreeWidget tree;
    QTreeWidgetItem* rootItem = InsertRssFolderItem(&tree, &root, nullptr);
    RelabelRssFolderTree(&root, &tree);

    channel->readCount = 5;
    channel->totalCount = 12;
    // The channel already holds the new counts, and the old ones are passed in. The difference, 5
    // - 3 = 2 read and 12 - 10 = 2 in total, is added to each ancestor, giving 5 of 12, shown as
    // (7/12). Calling this before the channel is updated would add nothing.
    AddCountsToAncestors(&tree, channel, 3, 10);
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(channel))->text(0), QStringLiteral("feed (7/12)"));
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(inner))->text(0), QStringLiteral("inner (old) (7/12)"));
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(outer))->text(0), QStringLiteral("outer (7/12)"));
    EXPECT_EQ(root.readCount, 5);
    EXPECT_EQ(root.totalCount, 12);
    EXPECT_EQ(rootItem->text(0), QStringLiteral("Root")); // the root's label does not change

    // The channel leaves: every former ancestor loses its counts; the title with a "(" of its
    // own survives the relabel.
    SubtractCountsFromAncestors(channel, &tree);
    // The channel's 5 and 12 are taken from ancestors that hold just those values, so they drop to
    // zero. The channel must still hang under its parents at this moment, as the way up leads
    // through them.
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(inner))->text(0), QStringLiteral("inner (old) (0/0)"));
    EXPECT_EQ(TreeItemOf(&tree, static_cast<news::RSSCommon*>(outer))->text(0), QStringLiteral("outer (0/0)"));
    EXPECT_EQ(root.totalCount, 0);
    EXPECT_EQ(rootItem->text(0), QStringLiteral("Root"));
}

TEST(TreeFill, FolderMovedUnderAnotherIsInsertedWithItsSubtree)
{
    RSSFolders root(true);
    root.title = QStringLiteral("Root");
    RSSFolders* target = addFolder(&root, 1, QStringLiteral("target"));
    QTreeWidget tree;
    InsertRssFolderItem(&tree, &root, nullptr);

    // This folder is not added to the target node; the call below gives it an item and nothing
    // more. It is also declared after the tree, so it would be destroyed first, and the items must
    // be cleared before that.
    RSSFolders loose;
    loose.title = QStringLiteral("moved");
    loose.expand = true;
    addChannel(&loose, 9, QStringLiteral("z"), 0, 2);
    addChannel(&loose, 8, QStringLiteral("a"), 0, 1);
    QTreeWidgetItem* item = InsertRssFolderUnder(&tree, target, &loose);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent(), TreeItemOf(&tree, static_cast<news::RSSCommon*>(target)));
    EXPECT_TRUE(item->isExpanded());
    // The channels were added as 9 and then 8, yet "a" with id 8 comes first, so the order of
    // adding does not decide.
    EXPECT_EQ(childLabels(item), (QStringList{QStringLiteral("a (1/1)"), QStringLiteral("z (2/2)")})); // map order
    tree.clear(); // items go before the loose nodes
}

TEST(TreeFill, PickersShowTitlesAndSelectTheGivenNode)
{
    NewsTree t;
    QTreeWidget folders;
    // The last argument is the node to preselect, and the result is the root's item. Labels carry
    // the bare title, without counts.
    QTreeWidgetItem* root = FillRssFolderPicker(&t.root, &folders, t.beta);
    EXPECT_EQ(root->text(0), QStringLiteral("Channels"));
    EXPECT_EQ(childLabels(root), QStringList{QStringLiteral("beta")}); // folders only
    EXPECT_EQ(folders.currentItem()->text(0), QStringLiteral("beta"));
    EXPECT_EQ(TreeItemOf(&folders, static_cast<news::RSSCommon*>(t.beta)), nullptr); // pickers record nothing

    QTreeWidget channels;
    root = FillRssChannelPicker(&t.root, &channels, nullptr);
    EXPECT_EQ(childLabels(root), (QStringList{QStringLiteral("gamma"), QStringLiteral("Delta"), QStringLiteral("beta"),
                                              QStringLiteral("Alpha")}));
    // Child 2 is "beta", whose own expand flag is false. The picker opens it regardless, so that
    // the channels inside can be seen and chosen.
    EXPECT_TRUE(root->child(2)->isExpanded());
    // A null node means no particular choice, and then the root is selected. This differs from a
    // node that cannot be found, tested next.
    EXPECT_EQ(channels.currentItem(), root);

    // A node that is not in the picker: nothing selected, not even the root.
    RSSFolders stranger;
    QTreeWidget other;
    root = FillRssFolderPicker(&t.root, &other, &stranger);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(other.currentItem(), nullptr);
    EXPECT_FALSE(root->isSelected());
}

TEST(TreeFill, ExpandTreeParentsSetsTheFoldersFlags)
{
    NewsTree t;
    // Both flags start out false, so the items are collapsed after the fill and whatever is open
    // later was opened by the call under test.
    t.beta->expand = false;
    t.root.expand = false;
    QTreeWidget tree;
    InsertRssFolderItem(&tree, &t.root, nullptr);
    QTreeWidgetItem* inner = TreeItemOf(&tree, static_cast<news::RSSCommon*>(t.beta->LookupChannel(4)));
    ExpandTreeParents(inner, &tree);
    EXPECT_TRUE(inner->parent()->isExpanded());
    // Opening the parents also writes the flag back into the folders, all the way up to the root.
    // A tree filled again from the same nodes would then come up in the same state.
    EXPECT_TRUE(t.beta->expand);
    EXPECT_TRUE(t.root.expand);
}

TEST(TreeFill, TruncateWithEllipsis)
{
    const QString ten = QStringLiteral("0123456789");
    EXPECT_EQ(TruncateWithEllipsis(ten, 10), ten);
    // The limit counts the characters kept, not the length of the result: a limit of 4 gives 4
    // characters plus three dots, 7 in all. A text exactly as long as the limit stays whole.
    EXPECT_EQ(TruncateWithEllipsis(ten, 4), QStringLiteral("0123..."));
    EXPECT_EQ(TruncateWithEllipsis(QString(), 0), QString());
}

// ---- watch and library trees, fed by stand-ins of their stores' nodes ----

namespace {

// The watch fill functions accept this type because it offers the members they read, such as the
// keywords, the two counts and the create flag. Renaming one of them here breaks the build, not a
// check.
struct FakeWatch : news::RSSCommon {
    FakeWatch(QStringList k, int read, int total) : RSSCommon(news::RSS_NODE_WATCH), keywords(std::move(k)), readCount(read), totalCount(total)
    {
        // The title is built from the member and not from the parameter, because the list has been
        // moved out of the parameter by then.
        title = keywords.join(QLatin1Char(';'));
    }
    QString JoinKeywords() const { return keywords.join(QLatin1Char(';')); }
    QStringList keywords;
    int readCount, totalCount;
    std::uint8_t createFlag = 0;
};

// The map is ordered by id, so watches are visited in id order. An alphabetical order in the tree
// can then come only from the sort.
struct FakeWatchRoot : news::RSSCommon {
    FakeWatchRoot() : RSSCommon(news::RSS_NODE_WATCH_ROOT) { title = QStringLiteral("Channel Watch"); }
    std::map<int, std::unique_ptr<FakeWatch>>& watchMap() { return watches; }
    std::map<int, std::unique_ptr<FakeWatch>> watches;
};

// Unlike the watch types this has no common base with the news nodes, so items for it must be
// linked through its own type. It owns its subfolders through the map.
struct FakeLibraryFolder {
    QString title;
    int docCount = 0;
    bool expand = false;
    std::map<int, std::unique_ptr<FakeLibraryFolder>> children;
    std::map<int, std::unique_ptr<FakeLibraryFolder>>& folderMap() { return children; }
    // The map takes ownership, and the returned pointer is valid as long as the entry is. Using an
    // id again would destroy the folder stored there before.
    FakeLibraryFolder* add(int id, const QString& t, int docs, bool open = false)
    {
        auto f = std::make_unique<FakeLibraryFolder>();
        f->title = t;
        f->docCount = docs;
        f->expand = open;
        return (children[id] = std::move(f)).get();
    }
};

} // namespace

TEST(TreeFill, WatchTreeLabelsKeywordsWithCountsAndSortsThem)
{
    FakeWatchRoot empty;
    QTreeWidget none;
    // With no watches there is no item to return, so the result is null, yet the root's item is
    // still created. Callers must check the result before using it.
    EXPECT_EQ(FillWatchTree(&none, &empty, 1), nullptr);
    EXPECT_EQ(none.topLevelItemCount(), 1);
    EXPECT_EQ(none.topLevelItem(0)->text(0), QStringLiteral("Channel Watch"));

    FakeWatchRoot root;
    root.watches[1] = std::make_unique<FakeWatch>(QStringList{QStringLiteral("zebra")}, 1, 3);
    root.watches[2] = std::make_unique<FakeWatch>(QStringList{QStringLiteral("Apple"), QStringLiteral("pie")}, 0, 2);
    QTreeWidget tree;
    QTreeWidgetItem* first = FillWatchTree(&tree, &root, 1);
    ASSERT_NE(first, nullptr);
    // The returned item is that of watch 1, although sorting puts it second. Its label shows 3 - 1
    // = 2 unread of 3.
    EXPECT_EQ(first->text(0), QStringLiteral("zebra (2/3)"));
    QTreeWidgetItem* rootItem = tree.topLevelItem(0);
    EXPECT_TRUE(rootItem->isExpanded());
    EXPECT_EQ(childLabels(rootItem), (QStringList{QStringLiteral("Apple;pie (2/2)"), QStringLiteral("zebra (2/3)")}));
    EXPECT_EQ(childImages(rootItem), (QList<int>{3, 3}));
    // Filling the tree marks the watch as created in the node itself, so the fill changes more
    // than the widget.
    EXPECT_EQ(root.watches[2]->createFlag, 1);

    root.watches[1]->readCount = 3;
    // Works on the item linked to the watch, so the pointer from the fill stays good and shows the
    // new text: 3 - 3 = 0 unread.
    RelabelWatchItem<FakeWatchRoot>(root.watches[1].get(), &tree);
    EXPECT_EQ(first->text(0), QStringLiteral("zebra (0/3)"));

    QTreeWidget picker;
    QTreeWidgetItem* pickRoot = FillWatchPicker(&root, &picker, root.watches[1].get());
    EXPECT_EQ(childLabels(pickRoot), (QStringList{QStringLiteral("Apple;pie"), QStringLiteral("zebra")}));
    EXPECT_EQ(picker.currentItem()->text(0), QStringLiteral("zebra"));
}

TEST(TreeFill, LibraryTreeSortsByLabelAndCountsDocuments)
{
    FakeLibraryFolder root;
    root.title = QStringLiteral("Scrapbook");
    root.docCount = 4;
    FakeLibraryFolder* work = root.add(1, QStringLiteral("work"), 3, true);
    root.add(2, QStringLiteral("Archive"), 1);
    work->add(3, QStringLiteral("b"), 0);
    work->add(4, QStringLiteral("A"), 2);
    QTreeWidget tree;
    QTreeWidgetItem* rootItem = FillLibraryTree(&tree, &root);
    EXPECT_EQ(rootItem->text(0), QStringLiteral("Scrapbook (4)"));
    EXPECT_TRUE(rootItem->isExpanded());
    // Case is ignored, so "Archive" precedes "work", and on the next level "A" precedes "b"
    // although it was added later. The number is the folder's own document count: "work" shows 3
    // while its subfolders hold 2.
    EXPECT_EQ(childLabels(rootItem), (QStringList{QStringLiteral("Archive (1)"), QStringLiteral("work (3)")}));
    QTreeWidgetItem* workItem = TreeItemOf(&tree, work);
    EXPECT_TRUE(workItem->isExpanded());
    EXPECT_EQ(childLabels(workItem), (QStringList{QStringLiteral("A (2)"), QStringLiteral("b (0)")}));
    EXPECT_EQ(LibraryFolderOf<FakeLibraryFolder>(workItem), work);
    EXPECT_LT(CompareTreeTitles(root.children[2].get(), work), 0);

    FakeLibraryFolder loose;
    loose.title = QStringLiteral("New");
    // The new item is put in its sorted place between the other two at once, without a separate
    // sort. The folder is not added to the root's map, so the caller has to do that where it is
    // wanted.
    InsertLibraryFolderUnder(&tree, &root, &loose);
    EXPECT_EQ(childLabels(rootItem), (QStringList{QStringLiteral("Archive (1)"), QStringLiteral("New (0)"), QStringLiteral("work (3)")}));
    loose.docCount = 5;
    RelabelLibraryFolderItem(&loose, &tree);
    EXPECT_EQ(TreeItemOf(&tree, &loose)->text(0), QStringLiteral("New (5)"));

    // Expanding up through library items sets no news flag.
    tree.collapseAll();
    // The starting item is "b", two levels down, so its parent "work" must open. The walk upwards
    // must not treat these nodes as news folders, as they have no such base.
    ExpandTreeParents(TreeItemOf(&tree, work->children[3].get()), &tree);
    EXPECT_TRUE(workItem->isExpanded());

    QTreeWidget picker;
    QTreeWidgetItem* pick = FillLibraryFolderPicker(&root, &picker, work->children[4].get());
    EXPECT_EQ(picker.currentItem()->text(0), QStringLiteral("A"));
    // Child 1 is "work", the parent of the selected "A". It has to be open, or the preselected
    // folder would be out of sight.
    EXPECT_TRUE(pick->child(1)->isExpanded());
    // The loose folder was declared after the tree and is destroyed before it, so the items linked
    // to it are removed while it still exists.
    tree.clear();
}
