// The base of the four mode frames: a QMainWindow whose docking panes (DockingPaneManager) its
// layout manager creates, with the frame's own layout and its full-window layout kept in the
// registry, the preset layouts of the three pane modes read from the layout files of the
// program-data folder, and the rule that the last open pane can't be closed.
//
// A frame: derives from BaseFrame under its own class name (the name keys its layouts), creates
// its layout manager in its constructor (SetLayoutManager), and in OnCreate calls the base
// first, then the manager's CreatePanes and GetLayoutFilePath with the manager's pane mode, then
// makes its views (CreatePaneView); AttachPaneContent answers the view of each pane id.
#pragma once

#include "platform/messages.h"
#include "shell/frames/docking_pane_manager.h"
#include "ui/pane_view_owner.h"

#include <QMainWindow>

#include <memory>

namespace shell {

class DockingPane;
class LayoutManager;

class BaseFrame : public QMainWindow, public PaneViewOwner {
    Q_OBJECT

public:
    explicit BaseFrame(QWidget* parent = nullptr);
    ~BaseFrame() override;

    // Runs OnCreate once (the window's creation); false when the frame could not be created.
    bool Create();
    bool IsCreated() const { return m_created; }

    DockingPaneManager* GetDockingPaneManager() const { return m_paneManager; }
    LayoutManager* GetLayoutManager() const { return m_layoutManager.get(); }
    // A manager already present is deleted first (writing its pane mode back).
    void SetLayoutManager(std::unique_ptr<LayoutManager> manager);

    virtual void ShowClosedPanes();
    // Loads the preset layout of a pane mode; on success it becomes the manager's pane mode.
    virtual bool GetLayoutFilePath(int paneMode);
    virtual bool LoadClassLayout();
    virtual bool SaveClassLayout();
    // The window that fills a pane; the base has none.
    virtual QWidget* AttachPaneContent(DockingPane* pane);
    virtual void RestoreFullWinLayout();
    virtual bool LoadFullWinLayout();
    virtual bool SaveFullWinLayout();
    // Closes every pane that is neither in the list nor auto-hidden.
    virtual void ClosePanes(const QList<int>& keep);
    // True when at most n panes are open.
    virtual bool AnyPaneClosed(int n) const;
    // Empty profile: the registry ("DockingPaneLayouts\<section>"); else the layout file.
    virtual bool SaveLayout(const QString& section, const QString& profile);
    virtual bool LoadLayout(const QString& section, const QString& profile);
    // Profile of the frame's own layouts; empty selects the registry.
    virtual QString GetCommandBarsName() const;

    // The docking notification (WM_USER+9901): the code, the pane and its action.
    virtual platform::MsgResult OnDockingPaneNotify(int code, DockingPaneNotification& data);

    // The frame's class name ("CFrameRSS"), which names its layout sections.
    QString GetRuntimeClassName() const override;
    // "<program data>/config/Layout/<mode name>.layout".
    static QString PresetLayoutPath(int paneMode);
    // Registry key of a docking layout section.
    static QString LayoutRegistryKey(const QString& section);
    // Layouts written and applied by all frames of the process so far (the benchmark's counts).
    static int LayoutWrites();
    static int LayoutApplies();

    static constexpr std::uint32_t WM_DOCKINGPANE_NOTIFY = 0x0400 + 9901; // 10925

protected:
    // The frame's own creation steps; the base sets the docking panes up. Subclasses call it
    // first.
    virtual bool OnCreate();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DockingPaneManager* m_paneManager;
    std::unique_ptr<LayoutManager> m_layoutManager;
    mutable QString m_className;
    bool m_created = false;
    bool m_creating = false;
};

} // namespace shell
