/*
 * Holds the widget side of a single pane (caption, features, content, last docked size) and
 * reports changes of title, icon and content to the manager. Each change is stored on the pane
 * first and reported afterwards, because the manager reads it back from there. Whether the pane is
 * in front is answered by the manager, which also sets the closed and auto-hidden flags.
 */
#include "shell/frames/docking_pane.h"

#include "shell/frames/docking_pane_manager.h"
#include "shell/frames/pane_caption.h"

#include <QMainWindow>

namespace shell {

namespace {
// The title bar of a pane without caption: takes no room.
class EmptyTitleBar : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(0, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};
} // namespace

DockingPane::DockingPane(int id, const QSize& size, DockingPaneManager* manager, QMainWindow* site)
    : QDockWidget(site), m_id(id), m_createdSize(size), m_manager(manager)
{
    setObjectName(QStringLiteral("pane_%1").arg(id));
    setAllowedAreas(Qt::LeftDockWidgetArea); // the panes share one tree that fills the frame
    setTitleBarWidget(new PaneCaption(this));
    updateFeatures();
}

void DockingPane::setOptions(int options)
{
    m_options = options;
    QWidget* old = titleBarWidget();
    if (m_options & NoCaption) {
        setTitleBarWidget(new EmptyTitleBar(this));
    } else {
        setTitleBarWidget(new PaneCaption(this));
    }
    // The old title bar goes only after its successor is installed, so the dock is not left with a
    // deleted widget.
    delete old;
    updateFeatures();
}

void DockingPane::updateFeatures()
{
    DockWidgetFeatures f = DockWidgetMovable;
    if (!(m_options & NoFloatable))
        f |= DockWidgetFloatable;
    setFeatures(f);
}

void DockingPane::setTitle(const QString& title)
{
    setWindowTitle(title);
    if (QWidget* caption = titleBarWidget())
        caption->update();
    m_manager->paneChanged(this);
}

void DockingPane::setIcon(const QIcon& icon)
{
    setWindowIcon(icon);
    m_manager->paneChanged(this);
}

void DockingPane::attach(QWidget* content)
{
    if (content == m_content)
        return;
    // Content that has meanwhile moved to another parent is left visible there.
    if (m_content && m_content->parentWidget() == this)
        m_content->hide();
    m_content = content;
    m_manager->contentAttached(this);
}

bool DockingPane::isSelected() const
{
    return m_manager->isPaneSelected(this);
}

void DockingPane::setMinTrackSize(const QSize& size)
{
    setMinimumSize(size);
}

void DockingPane::setMaxTrackSize(const QSize& size)
{
    setMaximumSize(size);
}

void DockingPane::rememberSize()
{
    // Sizes of closed, hidden or invisible panes are ignored, so lastSize() keeps the docked one
    // for a later return.
    if (!m_closed && !m_autoHidden && isVisible() && width() > 0 && height() > 0)
        m_lastSize = size();
}

} // namespace shell
