// The docking layout of a frame as data: one tree of splits and tab groups that fills the
// frame, the panes hidden to the side strips and the closed panes with the place they come
// back to. The docking manager applies it to a QMainWindow and captures it back; the layout
// files and the registry keep it in a readable XML form.
#pragma once

#include "platform/xml.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace shell {

// Sides and directions (left 0, right 1, top 2, bottom 3).
enum class DockDirection { Left = 0, Right = 1, Top = 2, Bottom = 3 };

QString dockDirectionName(DockDirection d);
std::optional<DockDirection> dockDirectionFromName(const QString& name);

struct LayoutNode {
    enum class Kind { Split, Tabs };
    Kind kind = Kind::Tabs;
    Qt::Orientation orientation = Qt::Horizontal; // Split: how the children stand
    int size = 0;              // extent along the parent split's orientation; 0 = not known
    QList<LayoutNode> children; // Split
    QList<int> panes;           // Tabs, in tab order
    int selected = 0;           // Tabs: the pane in front (0 = the first)

    static LayoutNode tabs(int paneId, int size = 0);
    static LayoutNode split(Qt::Orientation o, QList<LayoutNode> children, int size = 0);

    bool isSplit() const { return kind == Kind::Split; }
    int firstPane() const;           // 0 for an empty node
    QList<int> paneIds() const;      // every pane below, in order
    bool operator==(const LayoutNode& other) const;
};

// Where a closed or hidden pane returns: beside a neighbour (or the frame's side when
// neighbour is 0), or as a tab of a neighbour's group.
struct PanePlace {
    int neighbour = 0;
    DockDirection direction = DockDirection::Left;
    bool asTab = false;
    bool operator==(const PanePlace& other) const = default;
};

struct HiddenPane {
    int id = 0;
    DockDirection side = DockDirection::Left; // the side strip that holds it
    QSize size;                               // the size it slides out with
    PanePlace place;
    bool operator==(const HiddenPane& other) const = default;
};

struct ClosedPane {
    int id = 0;
    PanePlace place;
    bool operator==(const ClosedPane& other) const = default;
};

struct DockingLayout {
    std::optional<LayoutNode> root; // none: no docked pane
    QList<HiddenPane> hidden;
    QList<ClosedPane> closed;

    bool isEmpty() const { return !root && hidden.isEmpty() && closed.isEmpty(); }
    QList<int> dockedPanes() const { return root ? root->paneIds() : QList<int>(); }
    bool contains(int paneId) const;
    bool operator==(const DockingLayout& other) const = default;

    // The element "DockingPaneLayout" below `parent`, replacing an earlier one.
    void writeXml(platform::xml::Document& doc, platform::xml::Node parent) const;
    // Reads the "DockingPaneLayout" element below `parent`; none when there is none or it
    // is malformed (a layout that names no pane at all counts as none).
    static std::optional<DockingLayout> readXml(const platform::xml::Node& parent);

    // The layout as the text of its element (the registry form) and back.
    QString toText() const;
    static std::optional<DockingLayout> fromText(const QString& text);
};

// Tree edits. Each keeps the tree normal: no empty tab group, no split with fewer than two
// children, no split directly inside a split of the same orientation.
namespace layout_tree {

// Removes a pane from the docked tree; answers the place it leaves (its neighbour).
std::optional<PanePlace> removePane(DockingLayout& layout, int paneId);
// The extent of a pane along an orientation, for sizing a node that a new split wraps.
using ExtentOf = std::function<int(int paneId, Qt::Orientation o)>;

// Docks a pane (not in the tree) beside a neighbour, or at the frame's side when the
// neighbour is 0 or not docked. `extent` is its size along the split.
void insertPane(DockingLayout& layout, int paneId, DockDirection direction, int neighbour, int extent,
                const ExtentOf& extentOf = {});
// Puts a pane (not in the tree) as a tab into the neighbour's group; answers false when the
// neighbour is not docked.
bool attachPane(DockingLayout& layout, int paneId, int neighbour);
// Docks a pane at its recorded place; a place whose neighbour is gone falls back to the
// frame's side in the same direction.
void placePane(DockingLayout& layout, int paneId, const PanePlace& place, int extent,
               const ExtentOf& extentOf = {});
// The tab group holding a pane, null when it is not docked.
LayoutNode* groupOf(DockingLayout& layout, int paneId);

} // namespace layout_tree

// One docked pane as the window shows it, for capturing the tree back from geometry.
struct DockedPaneGeometry {
    int id = 0;
    QRect rect;          // in the frame's coordinates; tabs of one group share it
    int group = 0;       // panes with the same group number are tabs of one group
    int tabIndex = 0;    // order within the group
    bool current = false; // the tab in front
};

// Rebuilds the split tree from the rectangles of the docked panes (the docks of one area
// always form a guillotine partition). Answers none for an empty list.
std::optional<LayoutNode> captureTree(const QList<DockedPaneGeometry>& panes);

} // namespace shell
