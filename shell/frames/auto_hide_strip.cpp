/*
 * Collapses panes to tabs on a window edge and slides one pane at a time out over the frame. A
 * strip holds one tab per pane and only reports clicks through tabClicked; it never opens the
 * panel itself. The panel borrows the pane's content widget in slideOut and hands it back in
 * slideIn, so the two calls belong together. While a pane is out, an application-wide event filter
 * watches for presses that should close it.
 */
#include "shell/frames/auto_hide_strip.h"

#include "shell/frames/docking_pane.h"
#include "shell/frames/docking_pane_manager.h"
#include "shell/frames/pane_caption.h"
#include "ui/theme_looks.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace shell {

namespace {
Qt::ToolBarArea areaOf(DockDirection side)
{
    switch (side) {
    case DockDirection::Left: return Qt::LeftToolBarArea;
    case DockDirection::Right: return Qt::RightToolBarArea;
    case DockDirection::Top: return Qt::TopToolBarArea;
    case DockDirection::Bottom: return Qt::BottomToolBarArea;
    }
    return Qt::LeftToolBarArea;
}
} // namespace

// --- tab -----------------------------------------------------------------------------

AutoHideTab::AutoHideTab(DockingPane* pane, Qt::Orientation orientation, QWidget* parent)
    : QAbstractButton(parent), m_pane(pane), m_orientation(orientation)
{
    setCursor(Qt::PointingHandCursor);
    setText(pane->title());
    setIcon(pane->icon());
    setFocusPolicy(Qt::NoFocus);
}

QSize AutoHideTab::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Has to match paintEvent: 6 pixels on each side, plus 20 for a 16-pixel icon and its gap. A
    // 50-pixel title with an icon gives 82: the text starts at 26 and ends at 76.
    const int len = fm.horizontalAdvance(text()) + (icon().isNull() ? 12 : 32);
    const int thick = std::max(fm.height(), 16) + 8;
    return m_orientation == Qt::Vertical ? QSize(thick, len) : QSize(len, thick);
}

void AutoHideTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -2, -2);
    p.fillRect(r, underMouse() ? QColor(234, 242, 251) : QColor(245, 248, 255));
    p.setPen(QColor(140, 142, 155));
    p.drawRect(r);
    p.setPen(Qt::black);
    if (m_orientation == Qt::Vertical) {
        // Moving the origin to the right edge before the quarter turn makes the text read
        // downwards. In a tab 24 wide and 100 high, the drawing point (6, 0) lands at (24, 6), so
        // the text rectangle below swaps width and height.
        p.translate(width(), 0);
        p.rotate(90);
    }
    const QRect tr = m_orientation == Qt::Vertical ? QRect(0, 0, height(), width()) : rect();
    int x = tr.left() + 6;
    if (!icon().isNull()) {
        icon().paint(&p, QRect(x, (tr.height() - 16) / 2, 16, 16));
        x += 20;
    }
    p.drawText(QRect(x, 0, tr.width() - x, tr.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- strip ---------------------------------------------------------------------------

AutoHideStrip::AutoHideStrip(DockDirection side, QMainWindow* site) : QToolBar(site), m_side(side)
{
    setObjectName(QStringLiteral("autoHideStrip_%1").arg(dockDirectionName(side)));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Keeps the strip out of the main window's toolbar menu, since its visibility follows whether
    // it has tabs.
    toggleViewAction()->setVisible(false);
    setContentsMargins(0, 0, 0, 0);
    site->addToolBar(areaOf(side), this);
    hide();
}

void AutoHideStrip::addPane(DockingPane* pane)
{
    if (tabFor(pane))
        return;
    const bool vertical = m_side == DockDirection::Left || m_side == DockDirection::Right;
    auto* tab = new AutoHideTab(pane, vertical ? Qt::Vertical : Qt::Horizontal, this);
    connect(tab, &QAbstractButton::clicked, this, [this, tab] { emit tabClicked(tab->pane()); });
    addWidget(tab);
    m_tabs.append(tab);
    show();
}

void AutoHideStrip::removePane(DockingPane* pane)
{
    AutoHideTab* tab = tabFor(pane);
    if (!tab)
        return;
    // Leaves the list before deletion, so tabFor never meets a dangling pointer.
    m_tabs.removeOne(tab);
    delete tab;
    if (m_tabs.isEmpty())
        hide();
}

AutoHideTab* AutoHideStrip::tabFor(const DockingPane* pane) const
{
    for (AutoHideTab* t : m_tabs)
        if (t->pane() == pane)
            return t;
    return nullptr;
}

// Tabs copy title and icon when created, so this must run after a pane changes either. The size
// hint depends on both, hence updateGeometry.
void AutoHideStrip::refreshTabs()
{
    for (AutoHideTab* t : m_tabs) {
        t->setText(t->pane()->title());
        t->setIcon(t->pane()->icon());
        t->updateGeometry();
    }
}

void AutoHideStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(218, 221, 236));
}

// --- panel ---------------------------------------------------------------------------

AutoHidePanel::AutoHidePanel(QMainWindow* site) : QFrame(site), m_site(site)
{
    setObjectName(QStringLiteral("autoHidePanel"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_layout->setSpacing(0);
    hide();
}

AutoHidePanel::~AutoHidePanel()
{
    qApp->removeEventFilter(this);
}

void AutoHidePanel::slideOut(DockingPane* pane, DockDirection side, const QSize& size, const QRect& area)
{
    // The previous pane must get its content back before m_pane is overwritten.
    if (m_pane && m_pane != pane)
        slideIn();
    m_pane = pane;
    if (!m_caption || m_caption->property("paneId").toInt() != pane->id()) {
        delete m_caption;
        m_caption = new PaneCaption(pane, true, this);
        m_caption->setProperty("paneId", pane->id());
        m_layout->insertWidget(0, m_caption);
    }
    m_content = pane->content();
    // Adding to the layout reparents the content to this panel. A pane without content shows its
    // caption alone.
    if (m_content) {
        m_layout->addWidget(m_content);
        m_content->show();
    }
    QRect r = area;
    // A missing size falls back to 200. The inner max keeps the upper bound from dropping below
    // the lower one, which std::clamp requires: an area 150 wide gives 130, one 50 wide gives 60.
    const int w = std::clamp(size.width() > 0 ? size.width() : 200, 60, std::max(60, area.width() - 20));
    const int h = std::clamp(size.height() > 0 ? size.height() : 150, 40, std::max(40, area.height() - 20));
    switch (side) {
    case DockDirection::Left: r.setWidth(w); break;
    // QRect's right edge is inclusive, hence the + 1: for an area from 0 to 799 and a width of
    // 200, left becomes 600.
    case DockDirection::Right: r.setLeft(area.right() + 1 - w); break;
    case DockDirection::Top: r.setHeight(h); break;
    case DockDirection::Bottom: r.setTop(area.bottom() + 1 - h); break;
    }
    setGeometry(r);
    show();
    raise();
    // Installing again for the same pane doesn't double the filter; Qt just moves it to the front.
    qApp->installEventFilter(this);
}

void AutoHidePanel::slideIn()
{
    qApp->removeEventFilter(this);
    hide();
    // Content goes back only if the pane still names it as its own, so a widget set meanwhile
    // isn't replaced. Clearing both pointers makes a repeated call harmless.
    if (m_pane && m_content && m_pane->content() == m_content) {
        m_layout->removeWidget(m_content);
        m_pane->setWidget(m_content);
    }
    m_content = nullptr;
    m_pane = nullptr;
}

bool AutoHidePanel::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere else in the frame (the strip's tabs aside) slides the pane back in.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Popups and other top-level windows don't count as outside presses. Tabs are left out
        // because their click comes on release and should find the panel unchanged.
        if (w && w->window() == window() && !isAncestorOf(w) && w != this && !qobject_cast<AutoHideTab*>(w)) {
            DockingPaneManager* manager = m_pane ? m_pane->manager() : nullptr;
            if (manager)
                manager->slideInPane();
            else
                slideIn();
        }
    }
    // The press isn't consumed, so the widget under the mouse still receives it.
    return QFrame::eventFilter(watched, event);
}

} // namespace shell
