// Auto-hidden panes: a thin strip along a side of the frame with one tab per hidden pane, and
// the panel in which a hidden pane slides out over the other panes while the user works in it.
#pragma once

#include "shell/frames/docking_layout.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QToolBar>

class QMainWindow;
class QVBoxLayout;

namespace shell {

class DockingPane;
class PaneCaption;

// A tab of the strip; on the left and right strips its text runs from top to bottom.
class AutoHideTab : public QAbstractButton {
    Q_OBJECT

public:
    AutoHideTab(DockingPane* pane, Qt::Orientation orientation, QWidget* parent);
    DockingPane* pane() const { return m_pane; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DockingPane* m_pane;
    Qt::Orientation m_orientation;
};

class AutoHideStrip : public QToolBar {
    Q_OBJECT

public:
    AutoHideStrip(DockDirection side, QMainWindow* site);

    DockDirection side() const { return m_side; }
    void addPane(DockingPane* pane);
    void removePane(DockingPane* pane);
    AutoHideTab* tabFor(const DockingPane* pane) const;
    bool isEmpty() const { return m_tabs.isEmpty(); }
    void refreshTabs();

signals:
    void tabClicked(shell::DockingPane* pane);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DockDirection m_side;
    QList<AutoHideTab*> m_tabs;
};

class AutoHidePanel : public QFrame {
    Q_OBJECT

public:
    explicit AutoHidePanel(QMainWindow* site);
    ~AutoHidePanel() override;

    // Slides the pane out along `side`, over `area` (the frame inside its strips).
    void slideOut(DockingPane* pane, DockDirection side, const QSize& size, const QRect& area);
    // Gives the content back to its pane and hides.
    void slideIn();
    DockingPane* pane() const { return m_pane; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow* m_site;
    QPointer<DockingPane> m_pane;
    QPointer<QWidget> m_content;
    PaneCaption* m_caption = nullptr;
    QVBoxLayout* m_layout;
};

} // namespace shell
