// One docking pane of a frame: a QDockWidget with a fixed pane id, option flags, its own caption
// and its content window. Panes are made and moved only by their DockingPaneManager.
#pragma once

#include <QDockWidget>
#include <QIcon>
#include <QPointer>
#include <QSize>

class QMainWindow;

namespace shell {

class DockingPaneManager;

class DockingPane : public QDockWidget {
    Q_OBJECT

public:
    // Option flags, as the layout files and frames number them.
    enum Option : int { NoHideable = 2, NoFloatable = 4, NoCaption = 8 };

    int id() const { return m_id; }
    int options() const { return m_options; }
    void setOptions(int options);

    QString title() const { return windowTitle(); }
    void setTitle(const QString& title);
    QIcon icon() const { return windowIcon(); }
    void setIcon(const QIcon& icon);

    // The window that fills the pane (the frame's view); the pane does not delete a window
    // that it gives up for another.
    void attach(QWidget* content);
    QWidget* content() const { return m_content; }

    bool isClosed() const { return m_closed; }
    bool isAutoHidden() const { return m_autoHidden; }
    // Open and the tab in front of its group (or the pane slid out of its strip).
    bool isSelected() const;

    // The size the pane was created with, and the last size it had while docked.
    QSize createdSize() const { return m_createdSize; }
    QSize lastSize() const { return m_lastSize.isValid() ? m_lastSize : m_createdSize; }

    // Smallest and largest size the user can give the pane.
    void setMinTrackSize(const QSize& size);
    void setMaxTrackSize(const QSize& size);

    DockingPaneManager* manager() const { return m_manager; }

private:
    friend class DockingPaneManager;
    DockingPane(int id, const QSize& size, DockingPaneManager* manager, QMainWindow* site);
    void updateFeatures();
    void rememberSize();

    int m_id;
    int m_options = 0;
    QSize m_createdSize;
    QSize m_lastSize;
    QPointer<QWidget> m_content;
    DockingPaneManager* m_manager;
    bool m_closed = false;
    bool m_autoHidden = false;
};

} // namespace shell
