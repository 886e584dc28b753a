// The docking layout as data: its XML form, the tree edits and capturing a tree from rectangles.
#include "shell/frames/docking_layout.h"

#include <gtest/gtest.h>

using namespace shell;
using L = LayoutNode;

namespace {

// News layout as its layout manager makes it: [1101 / 1102] | [106 / 145].
DockingLayout newsLayout()
{
    // The last number of a node is its extent along the split it stands in: the columns are 250
    // and 750 wide, while 1101 and 1102 are 300 and 200 high.
    DockingLayout l;
    l.root = L::split(Qt::Horizontal, {L::split(Qt::Vertical, {L::tabs(1101, 300), L::tabs(1102, 200)}, 250),
                                       L::split(Qt::Vertical, {L::tabs(106, 200), L::tabs(145, 300)}, 750)});
    // A closed pane remembers where to return: to the left of 145, and not as a tab, which is what
    // the last value says.
    l.closed = {{32853, {145, DockDirection::Left, false}}};
    return l;
}

} // namespace

TEST(DockingLayoutXml, RoundTripKeepsTreeTabsHiddenAndClosed)
{
    DockingLayout l = newsLayout();
    // A reference into the layout, so the lines below change l itself: 1200 becomes a second tab
    // beside 1102 and the selected one.
    LayoutNode& left = l.root->children[0];
    left.children[1].panes.append(1200);
    left.children[1].selected = 1200;
    l.hidden = {{1300, DockDirection::Right, QSize(220, 400), {145, DockDirection::Bottom, false}}};
    const auto back = DockingLayout::fromText(l.toText());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, l);
    // contains() also covers hidden and closed panes, which dockedPanes() leaves out.
    EXPECT_TRUE(back->contains(1300));
    EXPECT_TRUE(back->contains(32853));
}

TEST(DockingLayoutXml, BadOrEmptyTextGivesNoLayout)
{
    // In turn: no text, broken XML, a wrong root element, a layout that places nothing, and a pane
    // id that is not a number.
    for (const char* text : {"", "<DockingPaneLayout", "<Other/>", "<DockingPaneLayout version=\"1\"/>",
                             "<DockingPaneLayout><Docked><Split><Pane id=\"x\"/></Split></Docked></DockingPaneLayout>"})
        EXPECT_FALSE(DockingLayout::fromText(QString::fromLatin1(text)).has_value()) << text;
}

TEST(DockingLayoutXml, ReadingNormalisesTheTree)
{
    // A split of one child is the child; a split inside a split of its orientation merges; a pane
    // named twice counts once.
    const auto l = DockingLayout::fromText(QStringLiteral(
        "<DockingPaneLayout><Docked><Split orientation='horizontal'>"
        "<Split orientation='vertical' size='100'><Pane id='1'/></Split>"
        "<Split orientation='horizontal'><Pane id='2' size='5'/><Pane id='3'/><Pane id='2'/></Split>"
        "</Split></Docked></DockingPaneLayout>"));
    ASSERT_TRUE(l.has_value());
    ASSERT_TRUE(l->root->isSplit());
    // Pane 1 replaces its one-child split, the inner horizontal split hands 2 and 3 up to the
    // outer one, and the second 2 is dropped. That leaves three children.
    EXPECT_EQ(l->root->children.size(), 3);
    // The pane had no size of its own and takes the 100 of the split it replaces.
    EXPECT_EQ(l->root->children[0], L::tabs(1, 100));
    EXPECT_EQ(l->dockedPanes(), (QList<int>{1, 2, 3}));
}

TEST(DockingLayoutTree, InsertBesideNeighbourOrFrameSide)
{
    struct Case {
        DockDirection dir;
        // 0 stands for the frame itself, so the pane goes along a whole side of it.
        int neighbour;
        QList<int> expectedOrder;
        // True when the direction runs across the split holding the neighbour. The neighbour is
        // then replaced by a new split of both, while otherwise the pane just joins the existing
        // split.
        bool wrapsNeighbour;
    };
    const QList<Case> cases = {
        {DockDirection::Left, 145, {1101, 1102, 106, 9, 145}, true},  // 145 becomes [9 | 145]
        {DockDirection::Bottom, 106, {1101, 1102, 106, 9, 145}, false}, // into the vertical split after 106
        {DockDirection::Top, 106, {1101, 1102, 9, 106, 145}, false},
        {DockDirection::Left, 0, {9, 1101, 1102, 106, 145}, false},   // the frame's left side
        {DockDirection::Bottom, 0, {1101, 1102, 106, 145, 9}, false}, // below everything
    };
    for (const Case& c : cases) {
        DockingLayout l = newsLayout();
        layout_tree::insertPane(l, 9, c.dir, c.neighbour, 170);
        EXPECT_EQ(l.dockedPanes(), c.expectedOrder) << int(c.dir) << " " << c.neighbour;
        if (c.wrapsNeighbour) {
            // The place where 145 stood: second in the right column.
            const LayoutNode& wrapped = l.root->children[1].children[1];
            EXPECT_TRUE(wrapped.isSplit());
            EXPECT_EQ(wrapped.orientation, Qt::Horizontal);
            EXPECT_EQ(wrapped.size, 300); // the neighbour's place keeps its extent
        }
    }
}

TEST(DockingLayoutTree, RemoveCollapsesAndReportsThePlace)
{
    DockingLayout l = newsLayout();
    const auto place = layout_tree::removePane(l, 1102);
    ASSERT_TRUE(place.has_value());
    // The place is told by a neighbour from the same split: 1102 stood below 1101. The split then
    // collapses, and 1101 takes over its width of 250 instead of keeping its own height of 300.
    EXPECT_EQ(*place, (PanePlace{1101, DockDirection::Bottom, false}));
    // [1101] alone is no split any more, and keeps the column's width.
    EXPECT_EQ(l.root->children[0], L::tabs(1101, 250));

    // Putting it back at that place restores the column.
    layout_tree::placePane(l, 1102, *place, 200);
    // The pane is back below 1101, so the split that had collapsed is built again.
    EXPECT_EQ(l.root->children[0].paneIds(), (QList<int>{1101, 1102}));

    // The first of a split returns before its follower.
    EXPECT_EQ(*layout_tree::removePane(l, 106), (PanePlace{145, DockDirection::Top, false}));
    // An id that is not in the tree gives no place, so the result must be checked before it is
    // used.
    EXPECT_FALSE(layout_tree::removePane(l, 4711).has_value());
}

TEST(DockingLayoutTree, TabsAttachAndLeave)
{
    DockingLayout l = newsLayout();
    // Attaching moves the pane: 1102 leaves its own node, joins the group of 1101 and becomes the
    // selected tab.
    EXPECT_TRUE(layout_tree::attachPane(l, 1102, 1101));
    // Points into the tree and may not outlive the next edit, which is why the group is looked up
    // again after the removal.
    const LayoutNode* g = layout_tree::groupOf(l, 1101);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->panes, (QList<int>{1101, 1102}));
    EXPECT_EQ(g->selected, 1102);
    EXPECT_FALSE(layout_tree::attachPane(l, 7, 4711)); // no such neighbour

    const auto place = layout_tree::removePane(l, 1102);
    // The last value is true because the pane was a tab, so placing it again would rejoin the
    // group and not split it.
    EXPECT_EQ(*place, (PanePlace{1101, DockDirection::Left, true}));
    EXPECT_EQ(layout_tree::groupOf(l, 1101)->selected, 1101);
}

TEST(DockingLayoutTree, PlaceWhoseNeighbourIsGoneFallsBackToTheFrameSide)
{
    DockingLayout l = newsLayout();
    layout_tree::placePane(l, 32853, {4711, DockDirection::Right, false}, 170);
    EXPECT_EQ(l.dockedPanes().last(), 32853);
    DockingLayout empty;
    // With no tree at all even a tab place can't be honoured, and the pane becomes the only one.
    layout_tree::placePane(empty, 5, {145, DockDirection::Left, true}, 100);
    EXPECT_EQ(empty.dockedPanes(), QList<int>{5});
}

TEST(DockingLayoutCapture, RebuildsSplitsAndTabsFromRectangles)
{
    // Two columns; the right one has the list above a tab group of browser and editor.
    const QList<DockedPaneGeometry> panes = {
        {1103, QRect(0, 0, 250, 700), 1, 0, true},
        {108, QRect(255, 0, 745, 200), 2, 0, true},
        {147, QRect(255, 205, 745, 495), 3, 0, false},
        {148, QRect(255, 205, 745, 495), 3, 1, true},
    };
    // Panes of one group number share a rectangle and become one tab node. The 5 pixel gaps
    // between rectangles mark the splits: 250 to 255 parts the columns, 200 to 205 the two rows on
    // the right.
    const auto tree = captureTree(panes);
    ASSERT_TRUE(tree.has_value());
    const LayoutNode expected =
        L::split(Qt::Horizontal, {L::tabs(1103, 250),
                                  L::split(Qt::Vertical, {L::tabs(108, 200), [] {
                                               // tabs() makes a node with one pane, so the second
                                               // tab and the selection are added by hand. The
                                               // selection is 148, the one flagged as current.
                                               LayoutNode t = L::tabs(147, 495);
                                               t.panes = {147, 148};
                                               t.selected = 148;
                                               return t;
                                           }()},
                                           745)});
    EXPECT_EQ(*tree, expected);
    EXPECT_FALSE(captureTree({}).has_value());
}

TEST(DockingLayoutCapture, NestedRowsInsideColumns)
{
    // [1105 / [1108 | [1107 / 5]]] | [110 / 146]
    const QList<DockedPaneGeometry> panes = {
        {1105, QRect(0, 0, 340, 260), 1, 0, true},   {1108, QRect(0, 265, 170, 240), 2, 0, true},
        {1107, QRect(175, 265, 165, 118), 3, 0, true}, {5, QRect(175, 388, 165, 117), 4, 0, true},
        {110, QRect(345, 0, 655, 250), 5, 0, true},  {146, QRect(345, 255, 655, 250), 6, 0, true},
    };
    // Only the gap at x 340 to 345 runs through the full height, as the row gaps left and right
    // lie at 260 and 250 and don't meet. The left column is then cut at y 260, its lower part at x
    // 170, and the last piece at y 383.
    const auto tree = captureTree(panes);
    ASSERT_TRUE(tree.has_value());
    ASSERT_TRUE(tree->isSplit());
    EXPECT_EQ(tree->orientation, Qt::Horizontal);
    EXPECT_EQ(tree->paneIds(), (QList<int>{1105, 1108, 1107, 5, 110, 146}));
    // The lower part of the left column, [1108 | [1107 / 5]]. Orientations must alternate on the
    // way down, as a split of the same orientation would have been merged into its parent.
    const LayoutNode& lower = tree->children[0].children[1];
    EXPECT_EQ(lower.orientation, Qt::Horizontal);
    EXPECT_EQ(lower.children[1].orientation, Qt::Vertical);
}
