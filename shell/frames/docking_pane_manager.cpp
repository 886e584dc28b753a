/*
 * Keeps a docking layout held as data and the docks of a QMainWindow in step, in both directions.
 * Moving or reopening a pane runs in a fixed order: refreshModel reads the window's geometry into
 * m_model, the lists and the tree are edited, applyToWindow rebuilds the docks, and recalcLayout
 * asks the owner for missing content. Closing or hiding a docked pane takes out just that dock
 * instead of rebuilding. The flags on the panes mirror the closed and hidden lists and must change
 * together with them. Several guards hold back the reading while the window's geometry does not
 * yet reflect the model.
 */
#include "shell/frames/docking_pane_manager.h"

#include "shell/frames/auto_hide_strip.h"
#include "shell/frames/docking_pane.h"
#include "ui/shell_images.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QSet>
#include <QTabBar>
#include <QTimer>

namespace shell {

namespace {

Qt::Orientation orientationOf(DockDirection d)
{
    return (d == DockDirection::Left || d == DockDirection::Right) ? Qt::Horizontal : Qt::Vertical;
}

int extentAlong(const QSize& s, Qt::Orientation o)
{
    return o == Qt::Horizontal ? s.width() : s.height();
}

} // namespace

DockingPaneManager::DockingPaneManager(QMainWindow* site) : QObject(site), m_site(site)
{
    m_theme = std::make_unique<DockingPaneTheme>();
    m_theme->RefreshMetrics();
}

DockingPaneManager::~DockingPaneManager()
{
    if (m_site)
        m_site->removeEventFilter(this);
}

void DockingPaneManager::install()
{
    if (m_installed)
        return;
    m_site->setDockNestingEnabled(true);
    // This call replaces the whole option set, so the dock animation that Qt enables by default is
    // switched off too.
    m_site->setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    m_site->setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::South);
    // The panes fill the frame: no central widget.
    if (QWidget* central = m_site->centralWidget())
        central->hide();
    m_site->setStyleSheet(m_theme->frameStyleSheet());
    m_site->installEventFilter(this);
    m_panel = new AutoHidePanel(m_site);
    m_installed = true;
}

void DockingPaneManager::setTheme(std::unique_ptr<DockingPaneTheme> theme)
{
    // Null brings back the default theme. Before install() the theme is only stored, and install()
    // later puts its style sheet on the window.
    if (!theme)
        theme = std::make_unique<DockingPaneTheme>();
    m_theme = std::move(theme);
    m_theme->RefreshMetrics();
    if (m_installed)
        m_site->setStyleSheet(m_theme->frameStyleSheet());
    for (DockingPane* p : m_panes)
        if (QWidget* caption = p->titleBarWidget())
            caption->updateGeometry();
}

platform::MsgResult DockingPaneManager::notify(int code, DockingPaneNotification& data)
{
    // Without a handler the answer is 0, which the callers take as consent: they stop only on -1
    // or, for an action, on the cancel flag.
    return m_notify ? m_notify(code, data) : 0;
}

DockingPane* DockingPaneManager::findPane(int id) const
{
    for (DockingPane* p : m_panes)
        if (p->id() == id)
            return p;
    return nullptr;
}

ClosedPane* DockingPaneManager::closedEntry(int id)
{
    for (ClosedPane& c : m_model.closed)
        if (c.id == id)
            return &c;
    return nullptr;
}

HiddenPane* DockingPaneManager::hiddenEntry(int id)
{
    for (HiddenPane& h : m_model.hidden)
        if (h.id == id)
            return &h;
    return nullptr;
}

// Clears a pane's closed and hidden state in the lists, the flags and the strips, but leaves the
// docked tree alone. It invalidates pointers from closedEntry() and hiddenEntry(), so callers copy
// the recorded place before calling it. They also set a new closed flag only afterwards, since it
// resets both flags.
void DockingPaneManager::takeOutOfLists(int id)
{
    m_model.closed.removeIf([id](const ClosedPane& c) { return c.id == id; });
    m_model.hidden.removeIf([id](const HiddenPane& h) { return h.id == id; });
    if (DockingPane* p = findPane(id)) {
        if (p->m_autoHidden) {
            if (m_panel && m_panel->pane() == p)
                m_panel->slideIn();
            for (AutoHideStrip* s : m_strips)
                if (s)
                    s->removePane(p);
        }
        p->m_closed = false;
        p->m_autoHidden = false;
    }
}

// Serves the tree edits as their size source. A pane last seen at 200 by 600 answers 200 for
// horizontal and 600 for vertical; an unknown id answers 0, which a layout node reads as "not
// known".
int DockingPaneManager::extentOf(int paneId, Qt::Orientation o) const
{
    const DockingPane* p = findPane(paneId);
    return p ? extentAlong(p->lastSize(), o) : 0;
}

// --- making and moving panes ---------------------------------------------------------

DockingPane* DockingPaneManager::createPane(int id, const QSize& size, DockDirection direction, DockingPane* neighbour)
{
    // Id 0 is refused because the layout uses it for "no neighbour" and "no selection". An id
    // already in use is refused as well, since panes are looked up by id alone.
    if (id == 0 || findPane(id))
        return nullptr;
    auto* pane = new DockingPane(id, size, this, m_site);
    // Hidden before it joins m_panes, so that refreshModel() below skips it and the pane is not
    // captured before insertPane() gives it its place.
    pane->hide();
    m_panes.append(pane);
    refreshModel();
    layout_tree::insertPane(m_model, id, direction, neighbour ? neighbour->id() : 0,
                            extentAlong(size, orientationOf(direction)),
                            [this](int pid, Qt::Orientation o) { return extentOf(pid, o); });
    applyToWindow();
    return pane;
}

void DockingPaneManager::dockPane(DockingPane* pane, DockDirection direction, DockingPane* neighbour)
{
    if (!pane || pane == neighbour)
        return;
    // Reading the window first keeps what the user has dragged since the last change;
    // applyToWindow() rebuilds from the model alone and would otherwise undo it.
    refreshModel();
    takeOutOfLists(pane->id());
    layout_tree::insertPane(m_model, pane->id(), direction, neighbour ? neighbour->id() : 0,
                            extentAlong(pane->lastSize(), orientationOf(direction)),
                            [this](int pid, Qt::Orientation o) { return extentOf(pid, o); });
    applyToWindow();
    recalcLayout();
}

void DockingPaneManager::attachPane(DockingPane* pane, DockingPane* neighbour)
{
    if (!pane || !neighbour || pane == neighbour)
        return;
    refreshModel();
    takeOutOfLists(pane->id());
    // Attaching fails when the neighbour is closed or auto-hidden and so has no group in the tree.
    // insertPane() then finds no docked neighbour either and uses the right side of the frame.
    if (!layout_tree::attachPane(m_model, pane->id(), neighbour->id()))
        layout_tree::insertPane(m_model, pane->id(), DockDirection::Right, neighbour->id(),
                                extentAlong(pane->lastSize(), Qt::Horizontal));
    applyToWindow();
    recalcLayout();
}

// Brings a pane forward from whichever state it is in: an auto-hidden one slides out and stays
// hidden in the model, a closed one is docked again at its recorded place, and a docked one
// becomes the front tab of its group. Focus comes last because the handler may attach the content
// only during these steps.
void DockingPaneManager::showPane(DockingPane* pane, bool setFocus)
{
    if (!pane)
        return;
    if (pane->m_autoHidden) {
        slideOut(pane);
    } else if (pane->m_closed) {
        refreshModel();
        // The default place, the left side of the frame, stands if the pane has no closed entry.
        // The entry is copied because takeOutOfLists() erases it.
        PanePlace place;
        if (const ClosedPane* c = closedEntry(pane->id()))
            place = c->place;
        takeOutOfLists(pane->id());
        // A tab needs no extent of its own; the horizontal one is passed in case the group is gone
        // and the pane has to be docked at a side.
        const Qt::Orientation o = place.asTab ? Qt::Horizontal : orientationOf(place.direction);
        layout_tree::placePane(m_model, pane->id(), place, extentAlong(pane->lastSize(), o),
                               [this](int pid, Qt::Orientation ori) { return extentOf(pid, ori); });
        applyToWindow();
        recalcLayout();
    } else {
        // The choice is noted in the model too, because isPaneSelected() answers from there until
        // the window has been shown.
        if (LayoutNode* g = layout_tree::groupOf(m_model, pane->id()))
            g->selected = pane->id();
        pane->raise();
    }
    if (setFocus && pane->content())
        pane->content()->setFocus(Qt::OtherFocusReason);
}

void DockingPaneManager::closePane(DockingPane* pane)
{
    if (!pane || pane->m_closed)
        return;
    // A hidden pane is not in the tree, so nothing is removed there. The place it left when it was
    // hidden passes on to the closed entry, and reopening it docks it where it once stood.
    if (pane->m_autoHidden) {
        PanePlace place;
        if (const HiddenPane* h = hiddenEntry(pane->id()))
            place = h->place;
        takeOutOfLists(pane->id());
        m_model.closed.append({pane->id(), place});
        pane->m_closed = true;
        emit layoutChanged();
        return;
    }
    refreshModel();
    // Must come before the flag is set and the dock removed, since rememberSize() ignores closed
    // and invisible panes. refreshModel() records sizes as well, but returns early in several
    // states.
    pane->rememberSize();
    const PanePlace place = layout_tree::removePane(m_model, pane->id()).value_or(PanePlace());
    m_model.closed.append({pane->id(), place});
    pane->m_closed = true;
    // Qt hides the removed dock without deleting it and gives its room to the remaining ones, so
    // no rebuild is needed.
    m_site->removeDockWidget(pane);
    emit layoutChanged();
}

void DockingPaneManager::hidePane(DockingPane* pane)
{
    if (!pane || pane->m_closed || pane->m_autoHidden)
        return;
    refreshModel();
    pane->rememberSize();
    HiddenPane h;
    h.id = pane->id();
    // Side and size are taken while the pane still has its docked geometry; once the dock is
    // removed they could no longer be measured.
    h.side = nearestSide(pane);
    h.size = pane->lastSize();
    h.place = layout_tree::removePane(m_model, pane->id()).value_or(PanePlace());
    m_model.hidden.append(h);
    pane->m_autoHidden = true;
    m_site->removeDockWidget(pane);
    strip(h.side)->addPane(pane);
    emit layoutChanged();
}

// Docks an auto-hidden pane again at the place it left, unlike showPane(), which merely slides it
// out. Panes in another state are ignored.
void DockingPaneManager::restorePane(DockingPane* pane)
{
    if (!pane || !pane->m_autoHidden)
        return;
    refreshModel();
    PanePlace place;
    if (const HiddenPane* h = hiddenEntry(pane->id()))
        place = h->place;
    takeOutOfLists(pane->id());
    const Qt::Orientation o = place.asTab ? Qt::Horizontal : orientationOf(place.direction);
    layout_tree::placePane(m_model, pane->id(), place, extentAlong(pane->lastSize(), o),
                           [this](int pid, Qt::Orientation ori) { return extentOf(pid, ori); });
    applyToWindow();
    recalcLayout();
}

// --- the user's caption buttons ------------------------------------------------------

void DockingPaneManager::requestClose(DockingPane* pane)
{
    // The user's close is asked about twice: the action can be stopped by -1 or the cancel flag,
    // the closing itself only by -1. closePane() asks nothing, so code that calls it directly
    // bypasses both questions.
    DockingPaneNotification action{pane, PaneActionClosing, false};
    if (notify(PaneNotifyAction, action) == -1 || action.cancel)
        return;
    DockingPaneNotification closing{pane, 0, false};
    if (notify(PaneNotifyClosePane, closing) == -1)
        return;
    closePane(pane);
}

void DockingPaneManager::requestAutoHide(DockingPane* pane)
{
    DockingPaneNotification action{pane, PaneActionAutoHide, false};
    if (notify(PaneNotifyAction, action) == -1 || action.cancel)
        return;
    // Left to the manager, the whole tab group goes to the strip.
    refreshModel();
    // The group is copied into a list of panes first, because each hidePane() changes the tree
    // that the node belongs to.
    QList<DockingPane*> group{pane};
    if (const LayoutNode* g = layout_tree::groupOf(m_model, pane->id())) {
        group.clear();
        for (int id : g->panes)
            if (DockingPane* p = findPane(id))
                group.append(p);
    }
    for (DockingPane* p : group)
        hidePane(p);
}

void DockingPaneManager::slideInPane()
{
    if (m_panel)
        m_panel->slideIn();
}

// --- content and state ---------------------------------------------------------------

void DockingPaneManager::recalcLayout()
{
    // Asks the owner, through the notification, to supply content for open panes that have none,
    // auto-hidden ones included. Panes with content are passed over, so repeated calls do not ask
    // for them again.
    for (DockingPane* p : m_panes) {
        if (p->m_closed || p->content())
            continue;
        DockingPaneNotification data{p, 0, false};
        notify(PaneNotifyShowWindow, data);
    }
}

void DockingPaneManager::contentAttached(DockingPane* pane)
{
    // If the pane is currently slid out, the panel is slid in before the content is exchanged.
    if (m_panel && m_panel->pane() == pane)
        m_panel->slideIn();
    pane->setWidget(pane->content());
    // An explicit show is needed: a widget set on a visible dock does not appear by itself, and
    // attach() hides content it gives up, which may come back later.
    if (pane->content() && !pane->m_closed)
        pane->content()->show();
}

void DockingPaneManager::paneChanged(DockingPane* pane)
{
    // Only strips need telling, and only those with a tab for this pane; a docked pane's caption
    // is repainted by setTitle() itself.
    for (AutoHideStrip* s : m_strips)
        if (s && s->tabFor(pane))
            s->refreshTabs();
}

bool DockingPaneManager::isPaneSelected(const DockingPane* pane) const
{
    if (pane->m_closed)
        return false;
    if (pane->m_autoHidden)
        return m_panel && m_panel->pane() == pane && m_panel->isVisible();
    // The loop only finds out whether the pane shares its group with another open pane. The first
    // such pane decides the answer; with none, the pane is alone in its place and counts as
    // selected.
    for (QDockWidget* other : m_site->tabifiedDockWidgets(const_cast<DockingPane*>(pane))) {
        auto* op = qobject_cast<DockingPane*>(other);
        if (op && !op->m_closed) {
            // In a tab group the tabs behind the front one lie outside the frame.
            if (m_shown)
                return pane->geometry().intersects(m_site->rect());
            const LayoutNode* g = layout_tree::groupOf(const_cast<DockingLayout&>(m_model), pane->id());
            return g && g->selected == pane->id();
        }
    }
    return true;
}

void DockingPaneManager::setPaneIcons(const QList<int>& ids, const QImage& strip, const QColor& transparent)
{
    const QList<QIcon> icons = SplitIconStrip(strip, transparent);
    // Ids and icons are paired by position up to the shorter list. With ids 10, 20, 30 and two
    // icons, 10 and 20 get one each; an unknown id still uses up its icon.
    for (int i = 0; i < ids.size() && i < icons.size(); ++i)
        if (DockingPane* p = findPane(ids[i]))
            p->setIcon(icons[i]);
}

// --- layouts -------------------------------------------------------------------------

DockingLayout DockingPaneManager::layout()
{
    refreshModel();
    return m_model;
}

bool DockingPaneManager::applyLayout(const DockingLayout& wanted)
{
    // Everything is sorted out on a copy, so a refused layout leaves model and window untouched.
    // With panes 1 to 4, a layout that docks 1 and 9, hides 1 and 2 and closes 2 and 3 becomes: 1
    // docked, 2 hidden, 3 and 4 closed. Docked wins over hidden, hidden over closed, and panes not
    // mentioned end up closed.
    DockingLayout l = wanted;
    QSet<int> known;
    for (DockingPane* p : m_panes)
        known.insert(p->id());
    // Drop what the frame does not have.
    for (int id : l.dockedPanes())
        if (!known.contains(id))
            layout_tree::removePane(l, id);
    l.hidden.removeIf([&](const HiddenPane& h) { return !known.contains(h.id) || l.dockedPanes().contains(h.id); });
    l.closed.removeIf([&](const ClosedPane& c) { return !known.contains(c.id); });
    if (l.dockedPanes().isEmpty() && l.hidden.isEmpty())
        return false; // would leave no pane open
    QSet<int> placed;
    for (int id : l.dockedPanes())
        placed.insert(id);
    for (const HiddenPane& h : l.hidden)
        placed.insert(h.id);
    l.closed.removeIf([&](const ClosedPane& c) { return placed.contains(c.id); });
    for (const ClosedPane& c : l.closed)
        placed.insert(c.id);
    for (DockingPane* p : m_panes)
        if (!placed.contains(p->id()))
            l.closed.append({p->id(), PanePlace()});

    if (m_panel)
        m_panel->slideIn();
    // The strips are emptied of all panes before the model is replaced, then filled again below
    // from the new hidden list.
    for (AutoHideStrip* s : m_strips)
        if (s)
            for (DockingPane* p : m_panes)
                s->removePane(p);
    m_model = l;
    for (DockingPane* p : m_panes) {
        p->m_closed = closedEntry(p->id()) != nullptr;
        p->m_autoHidden = hiddenEntry(p->id()) != nullptr;
    }
    for (const HiddenPane& h : m_model.hidden) {
        DockingPane* p = findPane(h.id);
        // The pane is known to exist, as unknown ids were dropped above. A missing size in the
        // layout keeps the one the pane already had.
        p->m_lastSize = h.size.isValid() ? h.size : p->m_lastSize;
        strip(h.side)->addPane(p);
    }
    applyToWindow();
    recalcLayout();
    return true;
}

void DockingPaneManager::refreshModel(bool force)
{
    // In these states the window does not show what the model says: it is half rebuilt, waiting
    // for its sizes, or not on screen. The model then stays as it is and remains the source. Only
    // the tree is recaptured here; the hidden and closed lists are kept by the methods that edit
    // them.
    if (m_applying || m_sizesPending || !m_installed || !m_shown || !(force || m_site->isVisible()))
        return;
    // Pending layout work is carried out first so the geometry read below is current. A hidden
    // window is left alone, to keep the geometry of its last showing.
    if (QLayout* l = m_site->layout(); l && m_site->isVisible())
        l->activate();

    // Tab bars of the window name their dock widgets in their tab data.
    QHash<const QWidget*, QPair<QRect, int>> tabPlace; // dock -> (tab bar rect, index)
    // Direct children only, so that tab bars inside the panes' own content are not mistaken for
    // those of the dock groups.
    for (QTabBar* bar : m_site->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisibleTo(m_site))
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            // The pointer serves only as a lookup key for the panes below and is not dereferenced.
            const auto* w = reinterpret_cast<const QWidget*>(bar->tabData(i).value<quintptr>());
            tabPlace.insert(w, {bar->geometry(), i});
        }
    }

    QList<DockedPaneGeometry> docked;
    QHash<const DockingPane*, int> groupOf;
    int nextGroup = 1;
    for (DockingPane* p : m_panes) {
        // isHidden() tells whether the pane itself was hidden, not whether its window is. The
        // capture made while the window hides therefore still finds the docked panes.
        if (p->m_closed || p->m_autoHidden || p->isFloating()
            || m_site->dockWidgetArea(p) == Qt::NoDockWidgetArea || p->isHidden())
            continue;
        // Numbers start at 1, so 0 means "not numbered yet". The first pane met passes its number
        // to its tab companions: with 2 and 3 tabbed, pane 1 gets 1, pane 2 gets 2, and pane 3
        // finds 2 already entered.
        int group = groupOf.value(p, 0);
        if (!group) {
            group = nextGroup++;
            groupOf.insert(p, group);
            for (QDockWidget* other : m_site->tabifiedDockWidgets(p))
                if (auto* op = qobject_cast<DockingPane*>(other))
                    groupOf.insert(op, group);
        }
        DockedPaneGeometry g;
        g.id = p->id();
        g.group = group;
        g.current = p->geometry().intersects(m_site->rect());
        g.rect = p->geometry();
        auto tp = tabPlace.constFind(p);
        g.tabIndex = tp != tabPlace.constEnd() ? tp->second : int(docked.size());
        // The tab bar belongs to the group's area. A front pane of 200 by 280 with a bar of 200 by
        // 20 beneath it counts as 200 by 300; otherwise the bar would be missing from the group's
        // size.
        if (tp != tabPlace.constEnd() && g.current)
            g.rect = g.rect.united(tp->first);
        docked.append(g);
    }
    // Tabs behind the front one carry no useful rectangle: give them their group's.
    for (DockedPaneGeometry& g : docked)
        if (!g.current)
            for (const DockedPaneGeometry& front : docked)
                if (front.group == g.group && front.current)
                    g.rect = front.rect;
    m_model.root = captureTree(docked);
    for (DockingPane* p : m_panes)
        p->rememberSize();
}

void DockingPaneManager::buildNode(const LayoutNode& node)
{
    // Expects the node's first pane to be in the window already. For a row of 1, a column of 2
    // over 3, and 4, it splits 1 and 2, then 2 and 4 horizontally, and only then 2 and 3
    // vertically. Splitting the column first would put 4 beside 2 alone.
    if (!node.isSplit())
        return;
    // Siblings first, then each child's own splits: the window nests a split into the place
    // of the child's first pane.
    for (int i = 1; i < node.children.size(); ++i) {
        DockingPane* a = findPane(node.children[i - 1].firstPane());
        DockingPane* b = findPane(node.children[i].firstPane());
        if (a && b)
            m_site->splitDockWidget(a, b, node.orientation);
    }
    for (const LayoutNode& c : node.children)
        buildNode(c);
}

void DockingPaneManager::applySizes(const LayoutNode& node)
{
    if (!node.isSplit())
        return;
    QList<QDockWidget*> docks;
    QList<int> sizes;
    int known = 0, total = 0;
    for (const LayoutNode& c : node.children) {
        if (c.size > 0) {
            ++known;
            total += c.size;
        }
    }
    if (known > 0) {
        // Children of unknown size get the average of the known ones: 200, 0 and 400 become 200,
        // 300 and 400. If no size is known, Qt's own division stays.
        const int fallback = total / known;
        for (const LayoutNode& c : node.children) {
            // The first pane stands for its whole child, since resizing that dock along this
            // orientation resizes the split or group around it.
            if (DockingPane* p = findPane(c.firstPane())) {
                docks.append(p);
                sizes.append(c.size > 0 ? c.size : fallback);
            }
        }
        if (docks.size() > 1)
            m_site->resizeDocks(docks, sizes, node.orientation);
    }
    for (const LayoutNode& c : node.children)
        applySizes(c);
}

void DockingPaneManager::applyToWindow()
{
    // Keeps refreshModel() from capturing the half-built window if something calls it meanwhile.
    // The docks are rebuilt from nothing but the model, so it has to be up to date before this
    // call.
    m_applying = true;
    for (DockingPane* p : m_panes)
        if (m_site->dockWidgetArea(p) != Qt::NoDockWidgetArea || p->isVisibleTo(m_site))
            m_site->removeDockWidget(p);
    if (m_model.root) {
        const LayoutNode& root = *m_model.root;
        if (DockingPane* first = findPane(root.firstPane())) {
            m_site->addDockWidget(Qt::LeftDockWidgetArea, first, root.isSplit() ? root.orientation : Qt::Horizontal);
            buildNode(root);
            // Tab groups: the rest of each group joins its first pane, then the chosen one
            // comes to the front.
            std::function<void(const LayoutNode&)> tabs = [&](const LayoutNode& n) {
                if (n.isSplit()) {
                    for (const LayoutNode& c : n.children)
                        tabs(c);
                    return;
                }
                // An empty group yields id 0, which no pane can have, so it is skipped.
                DockingPane* lead = findPane(n.panes.value(0));
                if (!lead)
                    return;
                // Removing the docks above has hidden them, so each pane must be shown again.
                lead->show();
                for (int i = 1; i < n.panes.size(); ++i)
                    if (DockingPane* p = findPane(n.panes[i])) {
                        m_site->tabifyDockWidget(lead, p);
                        p->show();
                    }
            };
            tabs(root);
            std::function<void(const LayoutNode&)> raise = [&](const LayoutNode& n) {
                if (n.isSplit()) {
                    for (const LayoutNode& c : n.children)
                        raise(c);
                } else if (n.panes.size() > 1) {
                    // A selection of 0 stands for the first tab. Groups of one pane have nothing
                    // to raise.
                    if (DockingPane* p = findPane(n.selected ? n.selected : n.panes.first()))
                        p->raise();
                }
            };
            raise(root);
            applySizes(root);
        }
    }
    for (DockingPane* p : m_panes)
        if (p->m_closed || p->m_autoHidden)
            p->hide();
    if (m_site->isVisible()) {
        if (QLayout* l = m_site->layout())
            l->activate();
    } else {
        m_sizesPending = true; // against a window that has no size yet the sizes mean nothing
    }
    m_applying = false;
    // Sent only after the guard is lifted, so that a receiver calling layout() is not held back by
    // it.
    emit layoutChanged();
}

// --- auto-hide -----------------------------------------------------------------------

DockDirection DockingPaneManager::nearestSide(const DockingPane* pane) const
{
    const QRect r = pane->geometry();
    const QRect frame = m_site->rect();
    // Without a showing or a real rectangle there is nothing to measure, and the left side is
    // taken.
    if (!m_shown || r.isEmpty() || frame.isEmpty())
        return DockDirection::Left;
    const int left = r.left() - frame.left(), right = frame.right() - r.right();
    const int top = r.top() - frame.top(), bottom = frame.bottom() - r.bottom();
    // The smallest gap between pane and frame wins, ties going in the order left, right, top,
    // bottom. In a frame of 1000 by 800, a full-height pane 300 wide at x 700 has the gaps 700, 0,
    // 0 and 0, and so goes to the right.
    const int best = std::min({left, right, top, bottom});
    if (best == left)
        return DockDirection::Left;
    if (best == right)
        return DockDirection::Right;
    return best == top ? DockDirection::Top : DockDirection::Bottom;
}

AutoHideStrip* DockingPaneManager::strip(DockDirection side)
{
    // A reference into the array, indexed by the direction's number from 0 to 3, so the strip made
    // on first use is stored there. The window is passed as its parent.
    AutoHideStrip*& s = m_strips[int(side)];
    if (!s) {
        s = new AutoHideStrip(side, m_site);
        connect(s, &AutoHideStrip::tabClicked, this, [this](DockingPane* p) {
            // A second click on the tab of the pane already slid out slides it in again.
            if (m_panel && m_panel->pane() == p && m_panel->isVisible())
                m_panel->slideIn();
            else
                slideOut(p);
        });
    }
    return s;
}

QRect DockingPaneManager::panelArea() const
{
    QRect r = m_site->rect();
    for (const AutoHideStrip* s : m_strips) {
        if (!s || !s->isVisible())
            continue;
        // QRect's right() and bottom() are the last pixel inside, hence the steps of one: a left
        // strip covering columns 0 to 23 makes the area start at 24. Taking the larger or smaller
        // edge means a strip can only shrink the area.
        const QRect g = s->geometry();
        switch (s->side()) {
        case DockDirection::Left: r.setLeft(std::max(r.left(), g.right() + 1)); break;
        case DockDirection::Right: r.setRight(std::min(r.right(), g.left() - 1)); break;
        case DockDirection::Top: r.setTop(std::max(r.top(), g.bottom() + 1)); break;
        case DockDirection::Bottom: r.setBottom(std::min(r.bottom(), g.top() - 1)); break;
        }
    }
    return r;
}

void DockingPaneManager::slideOut(DockingPane* pane)
{
    const HiddenPane* h = hiddenEntry(pane->id());
    if (!h || !m_panel)
        return;
    // Content is requested before sliding out, so that an owner who creates it on demand can
    // attach it in time.
    if (!pane->content()) {
        DockingPaneNotification data{pane, 0, false};
        notify(PaneNotifyShowWindow, data);
    }
    m_panel->slideOut(pane, h->side, h->size, panelArea());
}

bool DockingPaneManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_site) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            recalcLayout();
            // The sizes wait for the next turn of the event loop, after the showing has been
            // handled. Until then m_sizesPending blocks refreshModel(), which would overwrite the
            // wanted sizes with provisional ones. The timer is tied to this object and lapses with
            // it.
            if (m_sizesPending)
                QTimer::singleShot(0, this, [this] {
                    // Checked again because an earlier timer may already have done the work. The
                    // tree is read only now, so changes made in between are included.
                    if (m_sizesPending && m_site->isVisible() && m_model.root) {
                        m_applying = true;
                        applySizes(*m_model.root);
                        if (QLayout* l = m_site->layout())
                            l->activate();
                        m_applying = false;
                    }
                    m_sizesPending = false;
                });
            break;
        case QEvent::Hide:
            // The geometry is still that of the last showing: keep it before it goes stale.
            refreshModel(true);
            break;
        default:
            break;
        }
    }
    // The base class answers false, so the window still receives the events watched here.
    return QObject::eventFilter(watched, event);
}

} // namespace shell
