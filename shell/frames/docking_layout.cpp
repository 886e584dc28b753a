/*
 * Turns a docking layout into XML and back, edits its tree of splits and tab groups, and rebuilds
 * such a tree from the rectangles of the docked panes. A node's size is its extent along the split
 * that holds it, and 0 stands for no size; pane id 0 stands for no pane. The reader merges nested
 * splits of one orientation, so a loaded tree can be compared with a captured one by operator==.
 * The edits in layout_tree change the docked tree in place and leave the hidden and closed lists
 * to the caller. They work through pointers into the tree, which the next edit can make stale.
 */
#include "shell/frames/docking_layout.h"

#include <algorithm>
#include <limits>

namespace shell {

namespace xml = platform::xml;

// These words are the stored form of a direction, so changing one makes saved layouts read back
// with the default side. A value outside the enum gives an empty string.
QString dockDirectionName(DockDirection d)
{
    switch (d) {
    case DockDirection::Left: return QStringLiteral("left");
    case DockDirection::Right: return QStringLiteral("right");
    case DockDirection::Top: return QStringLiteral("top");
    case DockDirection::Bottom: return QStringLiteral("bottom");
    }
    return QString();
}

// Tries the four names in turn, ignoring case. Unknown or missing text gives nullopt, which the
// XML reader turns into Left.
std::optional<DockDirection> dockDirectionFromName(const QString& name)
{
    for (DockDirection d : {DockDirection::Left, DockDirection::Right, DockDirection::Top, DockDirection::Bottom})
        if (name.compare(dockDirectionName(d), Qt::CaseInsensitive) == 0)
            return d;
    return std::nullopt;
}

// --- nodes ---------------------------------------------------------------------------

LayoutNode LayoutNode::tabs(int paneId, int size)
{
    LayoutNode n;
    n.kind = Kind::Tabs;
    n.panes = {paneId};
    n.selected = paneId;
    n.size = size;
    return n;
}

// Takes the children as they are: nothing is merged or collapsed here, so a caller can pass an
// empty list and fill it afterwards, as build does.
LayoutNode LayoutNode::split(Qt::Orientation o, QList<LayoutNode> children, int size)
{
    LayoutNode n;
    n.kind = Kind::Split;
    n.orientation = o;
    n.children = std::move(children);
    n.size = size;
    return n;
}

// Searches depth first, so for a split this is the leftmost or topmost pane. It serves as the
// neighbour id when a place has to refer to a whole subtree. An id of 0 means that no pane was
// found.
int LayoutNode::firstPane() const
{
    if (kind == Kind::Tabs)
        return panes.isEmpty() ? 0 : panes.first();
    for (const LayoutNode& c : children)
        if (int id = c.firstPane())
            return id;
    return 0;
}

QList<int> LayoutNode::paneIds() const
{
    if (kind == Kind::Tabs)
        return panes;
    QList<int> ids;
    for (const LayoutNode& c : children)
        ids += c.paneIds();
    return ids;
}

// Sizes and the selected tab count too, so moving a splitter or changing tabs makes a layout
// different. Fields that belong to the other kind of node are ignored.
bool LayoutNode::operator==(const LayoutNode& o) const
{
    if (kind != o.kind || size != o.size)
        return false;
    if (kind == Kind::Tabs)
        return panes == o.panes && selected == o.selected;
    return orientation == o.orientation && children == o.children;
}

bool DockingLayout::contains(int paneId) const
{
    if (root && root->paneIds().contains(paneId))
        return true;
    return std::any_of(hidden.begin(), hidden.end(), [&](const HiddenPane& h) { return h.id == paneId; })
        || std::any_of(closed.begin(), closed.end(), [&](const ClosedPane& c) { return c.id == paneId; });
}

// --- XML -----------------------------------------------------------------------------

namespace {

const QString kLayoutElement = QStringLiteral("DockingPaneLayout");

QString orientationName(Qt::Orientation o)
{
    return o == Qt::Horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
}

// A tab place is written without its direction, which then reads back as Left. Neighbour 0, the
// frame's side, is expressed by leaving the attribute out.
void writePlace(xml::Node e, const PanePlace& place)
{
    if (place.neighbour)
        e.setAttribute(QStringLiteral("neighbour"), QString::number(place.neighbour));
    if (place.asTab)
        e.setAttribute(QStringLiteral("tab"), QStringLiteral("1"));
    else
        e.setAttribute(QStringLiteral("direction"), dockDirectionName(place.direction));
}

PanePlace readPlace(const xml::Node& e)
{
    PanePlace p;
    p.neighbour = e.attribute(QStringLiteral("neighbour")).toInt();
    // A tab needs a group to join: without a neighbour the place is read as a direction instead.
    p.asTab = e.attribute(QStringLiteral("tab")) == QLatin1String("1") && p.neighbour != 0;
    p.direction = dockDirectionFromName(e.attribute(QStringLiteral("direction"))).value_or(DockDirection::Left);
    return p;
}

// Recurses through the children in order, since their order is their position on screen. A size of
// 0 is left out, and readNode gives 0 back for the missing attribute.
void writeNode(xml::Document& doc, xml::Node parent, const LayoutNode& n)
{
    xml::Node e;
    if (n.kind == LayoutNode::Kind::Split) {
        e = doc.createElement(QStringLiteral("Split"));
        e.setAttribute(QStringLiteral("orientation"), orientationName(n.orientation));
        if (n.size > 0)
            e.setAttribute(QStringLiteral("size"), QString::number(n.size));
        for (const LayoutNode& c : n.children)
            writeNode(doc, e, c);
    } else if (n.panes.size() == 1) {
        // A group of one pane is written as the pane itself: easier to read and to author.
        e = doc.createElement(QStringLiteral("Pane"));
        e.setAttribute(QStringLiteral("id"), QString::number(n.panes.first()));
        if (n.size > 0)
            e.setAttribute(QStringLiteral("size"), QString::number(n.size));
    } else {
        e = doc.createElement(QStringLiteral("Tabs"));
        if (n.size > 0)
            e.setAttribute(QStringLiteral("size"), QString::number(n.size));
        if (n.selected)
            e.setAttribute(QStringLiteral("selected"), QString::number(n.selected));
        for (int id : n.panes) {
            xml::Node p = doc.createElement(QStringLiteral("Pane"));
            p.setAttribute(QStringLiteral("id"), QString::number(id));
            e.appendChild(p);
        }
    }
    parent.appendChild(e);
}

// Returns nullopt for an element that yields no pane, and the caller then skips just that element.
// `seen` is shared by the whole layout, so an id that turns up twice keeps its first place.
std::optional<LayoutNode> readNode(const xml::Node& e, QList<int>& seen, int depth)
{
    // Bounds the recursion on a deeply nested file: the root is depth 0, and whatever lies below
    // depth 64 is dropped.
    if (depth > 64)
        return std::nullopt;
    const QString name = e.nodeName();
    LayoutNode n;
    // Missing or non-numeric text converts to 0, and a negative number is raised to 0, so both
    // mean no size.
    n.size = std::max(0, e.attribute(QStringLiteral("size")).toInt());
    // Claims an id for this layout, or returns 0 when it is missing, not a number, zero or already
    // taken.
    auto takeId = [&seen](const xml::Node& p) -> int {
        bool ok = false;
        const int id = p.attribute(QStringLiteral("id")).toInt(&ok);
        if (!ok || id == 0 || seen.contains(id))
            return 0;
        seen.append(id);
        return id;
    };
    if (name == QLatin1String("Pane")) {
        const int id = takeId(e);
        if (!id)
            return std::nullopt;
        n.kind = LayoutNode::Kind::Tabs;
        n.panes = {id};
        n.selected = id;
        return n;
    }
    if (name == QLatin1String("Tabs")) {
        n.kind = LayoutNode::Kind::Tabs;
        for (const xml::Node& p : e.childNodes())
            if (p.type() == xml::NodeType::Element && p.nodeName() == QLatin1String("Pane"))
                if (int id = takeId(p))
                    n.panes.append(id);
        if (n.panes.isEmpty())
            return std::nullopt;
        const int sel = e.attribute(QStringLiteral("selected")).toInt();
        // The selected pane must be in the group. With panes 3 and 4 and selected 7, pane 3 is
        // chosen.
        n.selected = n.panes.contains(sel) ? sel : n.panes.first();
        return n;
    }
    if (name == QLatin1String("Split")) {
        n.kind = LayoutNode::Kind::Split;
        n.orientation = e.attribute(QStringLiteral("orientation")).compare(QLatin1String("vertical"), Qt::CaseInsensitive) == 0
                            ? Qt::Vertical
                            : Qt::Horizontal;
        for (const xml::Node& c : e.childNodes()) {
            if (c.type() != xml::NodeType::Element)
                continue;
            if (auto child = readNode(c, seen, depth + 1))
                n.children.append(*child);
        }
        if (n.children.isEmpty())
            return std::nullopt;
        // A split of one child is no split, so the child takes its place. The child's own size
        // wins and the split's fills in when there is none; tidy prefers the split's size instead.
        if (n.children.size() == 1) {
            LayoutNode only = n.children.first();
            if (only.size == 0)
                only.size = n.size;
            return only;
        }
        return n;
    }
    return std::nullopt;
}

// Looks at direct children only and returns the first match. The empty node returned otherwise
// tests as false, which callers use as "not there".
xml::Node childElement(const xml::Node& parent, const QString& name)
{
    for (const xml::Node& c : parent.childNodes())
        if (c.type() == xml::NodeType::Element && c.nodeName() == name)
            return c;
    return xml::Node();
}

// Merges splits that sit directly in a split of the same orientation (the docking window does
// the same), so that the tree read from a file matches the one captured from the window.
void normalise(LayoutNode& n)
{
    if (!n.isSplit())
        return;
    // Each child is flattened before it is merged, so one pass handles any nesting: horizontal [1,
    // horizontal [2, 3]] becomes horizontal [1, 2, 3]. The merged split's own size is lost, while
    // its children keep theirs.
    QList<LayoutNode> flat;
    for (LayoutNode& c : n.children) {
        normalise(c);
        if (c.isSplit() && c.orientation == n.orientation)
            flat += c.children;
        else
            flat.append(c);
    }
    n.children = flat;
}

} // namespace

void DockingLayout::writeXml(xml::Document& doc, xml::Node parent) const
{
    // Removes earlier layouts under this parent first; readXml takes the first one it finds and
    // would otherwise return the old state.
    while (xml::Node old = childElement(parent, kLayoutElement))
        parent.removeChild(old);
    xml::Node top = doc.createElement(kLayoutElement);
    top.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
    if (root) {
        xml::Node docked = doc.createElement(QStringLiteral("Docked"));
        writeNode(doc, docked, *root);
        top.appendChild(docked);
    }
    if (!hidden.isEmpty()) {
        xml::Node e = doc.createElement(QStringLiteral("Hidden"));
        for (const HiddenPane& h : hidden) {
            xml::Node p = doc.createElement(QStringLiteral("Pane"));
            p.setAttribute(QStringLiteral("id"), QString::number(h.id));
            p.setAttribute(QStringLiteral("side"), dockDirectionName(h.side));
            // A default QSize is -1 by -1 and not valid, so a pane without a remembered size gets
            // no width or height, and readXml leaves its size at that default.
            if (h.size.isValid()) {
                p.setAttribute(QStringLiteral("width"), QString::number(h.size.width()));
                p.setAttribute(QStringLiteral("height"), QString::number(h.size.height()));
            }
            writePlace(p, h.place);
            e.appendChild(p);
        }
        top.appendChild(e);
    }
    if (!closed.isEmpty()) {
        xml::Node e = doc.createElement(QStringLiteral("Closed"));
        for (const ClosedPane& c : closed) {
            xml::Node p = doc.createElement(QStringLiteral("Pane"));
            p.setAttribute(QStringLiteral("id"), QString::number(c.id));
            writePlace(p, c.place);
            e.appendChild(p);
        }
        top.appendChild(e);
    }
    parent.appendChild(top);
}

// Reads docked, then hidden, then closed panes, all against one `seen` list. A pane listed in two
// sections therefore stays in the earlier one: docked beats hidden, and hidden beats closed.
std::optional<DockingLayout> DockingLayout::readXml(const xml::Node& parent)
{
    const xml::Node top = childElement(parent, kLayoutElement);
    if (!top)
        return std::nullopt;
    DockingLayout layout;
    QList<int> seen;
    if (xml::Node docked = childElement(top, QStringLiteral("Docked"))) {
        for (const xml::Node& c : docked.childNodes()) {
            if (c.type() != xml::NodeType::Element)
                continue;
            // The first usable element becomes the root and the rest are ignored. Merging comes
            // after reading because collapsing a one-child split can bring a split directly under
            // another of the same orientation.
            if (auto n = readNode(c, seen, 0)) {
                normalise(*n);
                layout.root = *n;
                break;
            }
        }
    }
    if (xml::Node e = childElement(top, QStringLiteral("Hidden"))) {
        for (const xml::Node& p : e.childNodes()) {
            if (p.type() != xml::NodeType::Element || p.nodeName() != QLatin1String("Pane"))
                continue;
            const int id = p.attribute(QStringLiteral("id")).toInt();
            if (id == 0 || seen.contains(id))
                continue;
            seen.append(id);
            HiddenPane h;
            h.id = id;
            h.side = dockDirectionFromName(p.attribute(QStringLiteral("side"))).value_or(DockDirection::Left);
            const int w = p.attribute(QStringLiteral("width")).toInt();
            const int hgt = p.attribute(QStringLiteral("height")).toInt();
            if (w > 0 && hgt > 0)
                h.size = QSize(w, hgt);
            h.place = readPlace(p);
            layout.hidden.append(h);
        }
    }
    if (xml::Node e = childElement(top, QStringLiteral("Closed"))) {
        for (const xml::Node& p : e.childNodes()) {
            if (p.type() != xml::NodeType::Element || p.nodeName() != QLatin1String("Pane"))
                continue;
            const int id = p.attribute(QStringLiteral("id")).toInt();
            if (id == 0 || seen.contains(id))
                continue;
            seen.append(id);
            layout.closed.append({id, readPlace(p)});
        }
    }
    // A layout without a single pane counts as no layout, so the caller keeps what it has rather
    // than applying an empty one.
    if (seen.isEmpty())
        return std::nullopt;
    return layout;
}

// writeXml needs a parent to append to, so a temporary holder is made, and only the layout element
// inside it is returned. fromText puts the same kind of wrapper back before parsing.
QString DockingLayout::toText() const
{
    xml::Document doc;
    xml::Node holder = doc.createElement(QStringLiteral("Layout"));
    doc.appendChild(holder);
    writeXml(doc, holder);
    return childElement(holder, kLayoutElement).xml();
}

std::optional<DockingLayout> DockingLayout::fromText(const QString& text)
{
    xml::Document doc;
    if (text.isEmpty() || !doc.loadXml(QStringLiteral("<Layout>") + text + QStringLiteral("</Layout>")))
        return std::nullopt;
    return readXml(doc.documentElement());
}

// --- tree edits ----------------------------------------------------------------------

namespace layout_tree {

namespace {

// Panes to the left or right of each other share a horizontal split; those above or below share a
// vertical one.
Qt::Orientation orientationOf(DockDirection d)
{
    return (d == DockDirection::Left || d == DockDirection::Right) ? Qt::Horizontal : Qt::Vertical;
}

bool before(DockDirection d)
{
    return d == DockDirection::Left || d == DockDirection::Top;
}

// Path of child indices from the root to the tab group holding the pane.
bool findPath(const LayoutNode& n, int paneId, QList<int>& path)
{
    // On success `path` leads to the group, and it is empty when the root itself is that group. In
    // [1, [2, tabs 3 and 4]], pane 4 gives path 1, 1. On failure each step is taken back, leaving
    // `path` as it came.
    if (!n.isSplit())
        return n.panes.contains(paneId);
    for (int i = 0; i < n.children.size(); ++i) {
        path.append(i);
        if (findPath(n.children[i], paneId, path))
            return true;
        path.removeLast();
    }
    return false;
}

// Uses the non-const index operator, which detaches shared QList data, so a change through the
// returned pointer affects this tree alone. Adding or removing children can leave the pointer
// dangling.
LayoutNode* nodeAt(LayoutNode& root, const QList<int>& path)
{
    LayoutNode* n = &root;
    for (int i : path)
        n = &n->children[i];
    return n;
}

// Collapses a split left with one child into that child, keeping the split's size, and
// merges a child split of the parent's orientation into the parent.
void tidy(LayoutNode& n)
{
    if (!n.isSplit())
        return;
    // Children go first, so a split that collapses here can still be merged one level up. Removing
    // 4 from horizontal [1, vertical [horizontal [2, 3], 4]] turns the vertical split into
    // horizontal [2, 3], and the root then becomes [1, 2, 3].
    for (LayoutNode& c : n.children)
        tidy(c);
    QList<LayoutNode> flat;
    for (LayoutNode& c : n.children) {
        if (c.isSplit() && c.children.isEmpty())
            continue;
        if (c.isSplit() && c.orientation == n.orientation)
            flat += c.children;
        else
            flat.append(c);
    }
    n.children = flat;
    if (n.children.size() == 1) {
        const int size = n.size;
        // The child is copied out before the assignment because it lives inside the node being
        // overwritten. It takes over the split's slot in the parent, hence the split's size.
        LayoutNode only = n.children.first();
        n = only;
        if (size > 0)
            n.size = size;
    }
}

} // namespace

// Null when the pane is not docked, even if it is in the hidden or closed list. Fetch the pointer
// again after any edit of the tree.
LayoutNode* groupOf(DockingLayout& layout, int paneId)
{
    if (!layout.root)
        return nullptr;
    QList<int> path;
    if (!findPath(*layout.root, paneId, path))
        return nullptr;
    return nodeAt(*layout.root, path);
}

// Takes the pane out of the docked tree and returns where it was, in the form placePane accepts to
// put it back. The place is worked out before the removal, while the siblings are still there.
// Nullopt means the pane was not docked and nothing changed.
std::optional<PanePlace> removePane(DockingLayout& layout, int paneId)
{
    if (!layout.root)
        return std::nullopt;
    QList<int> path;
    if (!findPath(*layout.root, paneId, path))
        return std::nullopt;
    LayoutNode* group = nodeAt(*layout.root, path);
    PanePlace place;
    if (group->panes.size() > 1) {
        const int idx = group->panes.indexOf(paneId);
        group->panes.removeAt(idx);
        place.asTab = true;
        // Names the tab before the removed one, or the new first tab. From 5, 6, 7, removing 6
        // gives 5, and removing 5 gives 6.
        place.neighbour = group->panes.value(std::max(0, idx - 1));
        if (group->selected == paneId)
            group->selected = group->panes.value(std::max(0, idx - 1));
        return place;
    }
    if (path.isEmpty()) {
        layout.root.reset();
        return place; // the frame's left side
    }
    const int idx = path.takeLast();
    LayoutNode* parent = nodeAt(*layout.root, path);
    const bool isHorizontal = parent->orientation == Qt::Horizontal;
    // The place is relative to a sibling: in horizontal [1, 2, 3], pane 2 is right of 1, and pane
    // 1 is left of 2. If the sibling is a split, its first pane stands for it.
    if (idx > 0) {
        place.neighbour = parent->children[idx - 1].firstPane();
        place.direction = isHorizontal ? DockDirection::Right : DockDirection::Bottom;
    } else {
        place.neighbour = parent->children.size() > 1 ? parent->children[1].firstPane() : 0;
        place.direction = isHorizontal ? DockDirection::Left : DockDirection::Top;
    }
    parent->children.removeAt(idx);
    // Restores the tree's shape after the removal. It may move or replace nodes, so `group` and
    // `parent` must not be used past this point.
    tidy(*layout.root);
    return place;
}

// Docks the pane beside `neighbour`, or along the frame's side when that is 0 or not docked.
// `extent` becomes the new pane's size, except that it has no effect on how existing siblings are
// sized.
void insertPane(DockingLayout& layout, int paneId, DockDirection direction, int neighbour, int extent,
                const ExtentOf& extentOf)
{
    // Removing first keeps the pane from appearing twice, and it must come before the path search
    // because it can reshape the tree.
    removePane(layout, paneId);
    const Qt::Orientation o = orientationOf(direction);
    LayoutNode pane = LayoutNode::tabs(paneId, extent);
    if (!layout.root) {
        layout.root = pane;
        return;
    }
    QList<int> path;
    LayoutNode* target = nullptr;
    if (neighbour && findPath(*layout.root, neighbour, path))
        target = nodeAt(*layout.root, path);
    else
        path.clear(); // the frame's side: beside the whole tree

    if (target && !path.isEmpty()) {
        QList<int> parentPath = path;
        const int idx = parentPath.takeLast();
        LayoutNode* parent = nodeAt(*layout.root, parentPath);
        // A split that already runs the right way just gains a sibling: adding 3 right of 1 in
        // horizontal [1, 2] gives [1, 3, 2].
        if (parent->orientation == o) {
            parent->children.insert(before(direction) ? idx : idx + 1, pane);
            return;
        }
        target = &parent->children[idx];
    } else {
        target = &*layout.root;
        if (target->isSplit() && target->orientation == o) {
            if (before(direction))
                target->children.prepend(pane);
            else
                target->children.append(pane);
            return;
        }
    }
    // Wrap the target in a new split of the wanted orientation.
    LayoutNode old = *target;
    // The new split inherits the target's slot and so its size. The target is now measured along
    // the other axis, so its old number no longer applies: a group gets a fresh one from extentOf,
    // while a split, or a missing callback, gets 0.
    const int outerSize = old.size;
    old.size = (extentOf && !old.isSplit()) ? extentOf(old.firstPane(), o) : 0;
    QList<LayoutNode> children = before(direction) ? QList<LayoutNode>{pane, old} : QList<LayoutNode>{old, pane};
    *target = LayoutNode::split(o, children, outerSize);
}

bool attachPane(DockingLayout& layout, int paneId, int neighbour)
{
    if (paneId == neighbour)
        return false;
    // The neighbour is checked before the pane is removed, so a failed call leaves the layout
    // unchanged.
    LayoutNode* group = groupOf(layout, neighbour);
    if (!group)
        return false;
    removePane(layout, paneId);
    group = groupOf(layout, neighbour); // the tree may have changed shape
    if (!group)
        return false;
    group->panes.append(paneId);
    group->selected = paneId;
    return true;
}

// Puts a pane back at a remembered place even if the neighbour has gone. A tab whose group is no
// longer docked goes to the right side of the frame, and any other place keeps its direction but
// applies to the whole frame.
void placePane(DockingLayout& layout, int paneId, const PanePlace& place, int extent, const ExtentOf& extentOf)
{
    if (place.asTab && attachPane(layout, paneId, place.neighbour))
        return;
    const bool neighbourDocked = place.neighbour && groupOf(layout, place.neighbour);
    insertPane(layout, paneId, place.asTab ? DockDirection::Right : place.direction,
               neighbourDocked ? place.neighbour : 0, extent, extentOf);
}

} // namespace layout_tree

// --- capture -------------------------------------------------------------------------

namespace {

struct Group {
    QRect rect;
    QList<DockedPaneGeometry> tabs;
};

// QRect's right and bottom are inclusive: a rectangle at 0 with width 100 ends at 99. The strict
// comparison in slices depends on this.
int start(const QRect& r, Qt::Orientation o) { return o == Qt::Horizontal ? r.left() : r.top(); }
int end(const QRect& r, Qt::Orientation o) { return o == Qt::Horizontal ? r.right() : r.bottom(); }

// Splits the groups into slices along `o` wherever a straight line crosses no group.
QList<QList<Group>> slices(QList<Group> groups, Qt::Orientation o)
{
    std::sort(groups.begin(), groups.end(), [o](const Group& a, const Group& b) {
        return start(a.rect, o) < start(b.rect, o);
    });
    QList<QList<Group>> out;
    // The farthest end met so far, not the last one, since an earlier group can reach past a later
    // one. Spans 0-99, 50-199 and 200-299 give two slices: the first two together, then the third.
    int reach = std::numeric_limits<int>::min();
    for (const Group& g : groups) {
        if (out.isEmpty() || start(g.rect, o) > reach)
            out.append(QList<Group>());
        out.last().append(g);
        reach = std::max(reach, end(g.rect, o));
    }
    return out;
}

QRect bounds(const QList<Group>& groups)
{
    QRect r;
    for (const Group& g : groups)
        r = r.united(g.rect);
    return r;
}

// Cuts the groups into slices, then each slice across the other way, until single groups remain. A
// full-height pane A beside B above C gives horizontal [A, vertical [B, C]], where A carries its
// width, and B and C their heights.
LayoutNode build(const QList<Group>& groups, Qt::Orientation parent, int depth)
{
    const int extent = [&] {
        const QRect b = bounds(groups);
        return parent == Qt::Horizontal ? b.width() : b.height();
    }();
    if (groups.size() == 1) {
        LayoutNode n;
        n.kind = LayoutNode::Kind::Tabs;
        QList<DockedPaneGeometry> tabs = groups.first().tabs;
        std::sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a.tabIndex < b.tabIndex; });
        for (const auto& t : tabs) {
            n.panes.append(t.id);
            if (t.current)
                n.selected = t.id;
        }
        // Without a current tab the first in tab order is selected, so a captured group has a
        // selection as a loaded one does.
        if (!n.selected)
            n.selected = n.panes.first();
        n.size = extent;
        return n;
    }
    // Prefer the cut across the parent's orientation, as the window nests them.
    const Qt::Orientation first = parent == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
    for (Qt::Orientation o : {first, parent}) {
        const QList<QList<Group>> parts = slices(groups, o);
        // Fewer than two slices means no straight cut this way, so the other orientation is tried.
        // Past depth 64 both are refused and the side-by-side fallback ends the recursion.
        if (parts.size() < 2 || depth > 64)
            continue;
        LayoutNode n = LayoutNode::split(o, {}, extent);
        for (const QList<Group>& part : parts)
            n.children.append(build(part, o, depth + 1));
        return n;
    }
    // Not a clean partition (overlapping rectangles): keep them side by side in reading order.
    LayoutNode n = LayoutNode::split(Qt::Horizontal, {}, extent);
    QList<Group> sorted = groups;
    std::sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) { return a.rect.left() < b.rect.left(); });
    for (const Group& g : sorted)
        n.children.append(build({g}, Qt::Horizontal, depth + 1));
    return n;
}

} // namespace

std::optional<LayoutNode> captureTree(const QList<DockedPaneGeometry>& panes)
{
    if (panes.isEmpty())
        return std::nullopt;
    QMap<int, Group> byGroup;
    for (const DockedPaneGeometry& p : panes) {
        Group& g = byGroup[p.group];
        // Tabs of a group share one area, so the current tab's rectangle is used, and the first
        // one's only until a current tab turns up.
        if (g.tabs.isEmpty() || p.current)
            g.rect = p.rect;
        g.tabs.append(p);
    }
    const QList<Group> groups = byGroup.values();
    // The root is sized by the window; its own extent means nothing. Columns first.
    LayoutNode root = build(groups, Qt::Vertical, 0);
    // A root size of 0 is not written and reads back as 0, so it causes no difference between a
    // saved and a captured tree.
    root.size = 0;
    return root;
}

} // namespace shell
