/*
 * Draws a pane's caption strip and turns mouse input on it into requests to the pane manager. The
 * button list is rebuilt on each call from the pane's options and the widget's current rectangle,
 * so painting and hit testing share one geometry. m_hot and m_pressed are indexes into that list,
 * -1 meaning none. A press only records an index; the release acts, and only over the same button.
 */
#include "shell/frames/pane_caption.h"

#include "shell/frames/docking_pane.h"
#include "shell/frames/docking_pane_manager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace shell {

PaneCaption::PaneCaption(DockingPane* pane, bool slidOut, QWidget* parent)
    : QWidget(parent ? parent : pane), m_pane(pane), m_slidOut(slidOut)
{
    // Without tracking, Qt sends moves only while a mouse button is held, and the hot button would
    // not follow a plain hover.
    setMouseTracking(true);
    // Qt no longer erases the background first, so the theme has to paint the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const DockingPaneTheme* PaneCaption::theme() const
{
    return m_pane->manager()->theme();
}

QSize PaneCaption::sizeHint() const
{
    return QSize(80, theme()->captionHeight());
}

QSize PaneCaption::minimumSizeHint() const
{
    return QSize(40, theme()->captionHeight());
}

QList<CaptionButton> PaneCaption::buttons() const
{
    QList<CaptionButton::Kind> kinds{CaptionButton::Close};
    if (m_slidOut)
        kinds.append(CaptionButton::Restore);
    else if (!(m_pane->options() & DockingPane::NoHideable))
        kinds.append(CaptionButton::AutoHide);
    const QList<QRect> rects = theme()->captionButtonRects(rect(), int(kinds.size()));
    QList<CaptionButton> out;
    for (int i = 0; i < kinds.size(); ++i) {
        CaptionButton b;
        b.kind = kinds[i];
        // value() gives a null rectangle when the theme returns too few; it contains no point, so
        // that button can't be hit.
        b.rect = rects.value(i);
        b.hot = i == m_hot;
        // A held button looks pressed only under the pointer: with m_pressed 0 and m_hot 1 or -1,
        // button 0 is drawn released.
        b.pressed = i == m_pressed && m_pressed == m_hot;
        out.append(b);
    }
    return out;
}

int PaneCaption::buttonAt(const QPoint& pos) const
{
    const QList<CaptionButton> bs = buttons();
    for (int i = 0; i < bs.size(); ++i)
        if (bs[i].rect.contains(pos))
            return i;
    return -1;
}

void PaneCaption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QWidget* focus = QApplication::focusWidget();
    const bool active = focus && m_pane->isAncestorOf(focus);
    theme()->drawCaption(&p, rect(), m_pane->title(), buttons(), active, this);
}

void PaneCaption::mousePressEvent(QMouseEvent* e)
{
    const int b = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : -1;
    if (b < 0) {
        e->ignore(); // the dock widget drags the pane
        return;
    }
    m_pressed = b;
    update();
}

void PaneCaption::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_pressed < 0) {
        e->ignore();
        return;
    }
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // Letting go anywhere else cancels the click.
    if (buttonAt(e->position().toPoint()) != pressed)
        return;
    const CaptionButton::Kind kind = buttons().value(pressed).kind;
    DockingPaneManager* manager = m_pane->manager();
    switch (kind) {
    case CaptionButton::Close: manager->requestClose(m_pane); break;
    case CaptionButton::AutoHide: manager->requestAutoHide(m_pane); break;
    case CaptionButton::Restore: manager->restorePane(m_pane); break;
    }
}

void PaneCaption::mouseMoveEvent(QMouseEvent* e)
{
    const int hot = buttonAt(e->position().toPoint());
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
    // With no caption button held, the move goes on to the parent, which needs it to drag the
    // pane.
    if (m_pressed < 0)
        e->ignore();
}

void PaneCaption::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept(); // no floating by double-click: panes of the frames do not float
}

void PaneCaption::leaveEvent(QEvent*)
{
    if (m_hot != -1) {
        m_hot = -1;
        update();
    }
}

} // namespace shell
