// The docking panes of one frame (a QMainWindow): makes, docks, tabs, closes and auto-hides them
// by pane id, tells the frame about them through numbered notifications, and captures and
// applies the frame's docking layout. All panes share one tree that fills the frame (the frame
// has no central widget); panes hidden to the frame's sides live on strips of our own.
#pragma once

#include "platform/messages.h"
#include "shell/frames/docking_layout.h"
#include "ui/docking_pane_theme.h"

#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QMainWindow;

namespace shell {

class AutoHidePanel;
class AutoHideStrip;
class DockingPane;

// Notification codes of the docking panes (the wParam of the frame's docking notification).
enum DockingPaneNotify : int {
    PaneNotifyShowWindow = 1, // a pane is about to show and has no content yet
    PaneNotifyClosePane = 3,  // the user is closing a pane; -1 refuses
    PaneNotifyAction = 4,     // a pane action; -1 refuses, `cancel` skips the manager's own handling
};

// Actions of PaneNotifyAction.
enum DockingPaneAction : int {
    PaneActionClosing = 2,
    PaneActionAutoHide = 18, // the auto-hide button of the pane's caption was pressed
};

struct DockingPaneNotification {
    DockingPane* pane = nullptr;
    int action = 0;
    bool cancel = false;
};

class DockingPaneManager : public QObject {
    Q_OBJECT

public:
    using NotifyHandler = std::function<platform::MsgResult(int code, DockingPaneNotification& data)>;

    explicit DockingPaneManager(QMainWindow* site);
    ~DockingPaneManager() override;

    // Sets the panes up in the frame window; until then layouts are neither loaded nor saved.
    void install();
    bool isInstalled() const { return m_installed; }
    QMainWindow* site() const { return m_site; }

    void setTheme(std::unique_ptr<DockingPaneTheme> theme);
    const DockingPaneTheme* theme() const { return m_theme.get(); }
    void setNotifyHandler(NotifyHandler handler) { m_notify = std::move(handler); }

    // Makes a pane and docks it beside the neighbour (or at the frame's side).
    DockingPane* createPane(int id, const QSize& size, DockDirection direction, DockingPane* neighbour = nullptr);
    // Moves a pane beside a neighbour or to the frame's side; the pane is open afterwards.
    void dockPane(DockingPane* pane, DockDirection direction, DockingPane* neighbour = nullptr);
    // Puts a pane as a tab into the neighbour's group; it becomes the tab in front.
    void attachPane(DockingPane* pane, DockingPane* neighbour);
    // Opens a closed pane at its last place, slides out a hidden one, brings its tab to the front.
    void showPane(DockingPane* pane, bool setFocus = true);
    void selectPane(DockingPane* pane) { showPane(pane, false); }
    void closePane(DockingPane* pane);
    // Hides a docked pane to the strip of its side.
    void hidePane(DockingPane* pane);
    // Puts an auto-hidden pane back into the frame at its place.
    void restorePane(DockingPane* pane);

    DockingPane* findPane(int id) const;
    QList<DockingPane*> panes() const { return m_panes; }
    int paneCount() const { return int(m_panes.size()); }

    // The layout now shown; and applying one (false when it places none of the panes, which
    // leaves everything as it was). Panes the layout does not name are closed.
    DockingLayout layout();
    bool applyLayout(const DockingLayout& layout);

    // Asks the frame for the content of every open pane that has none (PaneNotifyShowWindow).
    void recalcLayout();

    // Icons of panes from a strip of 16-pixel icons, in the order of the ids.
    void setPaneIcons(const QList<int>& ids, const QImage& strip, const QColor& transparent);

    // What the caption buttons do: ask the frame, then act.
    void requestClose(DockingPane* pane);
    void requestAutoHide(DockingPane* pane);
    void slideInPane();

    // Called by the panes.
    void paneChanged(DockingPane* pane);
    void contentAttached(DockingPane* pane);
    bool isPaneSelected(const DockingPane* pane) const;

signals:
    void layoutChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::MsgResult notify(int code, DockingPaneNotification& data);
    // Reads the docked tree back from the window while its geometry is current.
    void refreshModel(bool force = false);
    // Rebuilds the window's docks from the model.
    void applyToWindow();
    void buildNode(const LayoutNode& node);
    void applySizes(const LayoutNode& node);
    int extentOf(int paneId, Qt::Orientation o) const;
    DockDirection nearestSide(const DockingPane* pane) const;
    AutoHideStrip* strip(DockDirection side);
    QRect panelArea() const;
    void slideOut(DockingPane* pane);
    ClosedPane* closedEntry(int id);
    HiddenPane* hiddenEntry(int id);
    void takeOutOfLists(int id);

    QMainWindow* m_site;
    std::unique_ptr<DockingPaneTheme> m_theme;
    NotifyHandler m_notify;
    QList<DockingPane*> m_panes;
    DockingLayout m_model;
    AutoHideStrip* m_strips[4] = {};
    AutoHidePanel* m_panel = nullptr;
    bool m_installed = false;
    bool m_shown = false;   // the window has shown its panes at least once
    bool m_applying = false;
    bool m_sizesPending = false; // sizes wait for the window's first real geometry
};

} // namespace shell
