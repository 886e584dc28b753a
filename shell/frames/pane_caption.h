// The caption of a docking pane: its title and its buttons (close, and auto-hide unless the pane
// can't be hidden), painted by the pane theme. Presses outside the buttons pass to the pane, so
// the caption also drags the pane to a new place.
#pragma once

#include "ui/docking_pane_theme.h"

#include <QWidget>

namespace shell {

class DockingPane;

class PaneCaption : public QWidget {
    Q_OBJECT

public:
    // `slidOut`: the caption of an auto-hidden pane shown from its side strip; its pin puts
    // the pane back into the frame.
    explicit PaneCaption(DockingPane* pane, bool slidOut = false, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QList<CaptionButton> buttons() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    const DockingPaneTheme* theme() const;
    int buttonAt(const QPoint& pos) const;

    DockingPane* m_pane;
    bool m_slidOut;
    int m_hot = -1;
    int m_pressed = -1;
};

} // namespace shell
