// The base of every pane view that has toolbars of its own: a plain child window (a
// QMainWindow without a frame) that hosts a command-bar set, with the view's content filling
// the rest. Each view's bar state is kept under "Interface\CommandBars\<frame>\<view>", and the
// state it had when first created under the same profile with "_default".
//
// A view: derives from CCommandBarsView under its own class name, makes its bars in
// CreateCommandBars (GetCommandBars()->Add(...)) and its content with SetInnerControl; the
// frame creates it with CreatePaneView.
#pragma once

#include "ui/cmd_bar_layout_manager.h"

#include <QMainWindow>
#include <QPointer>

namespace shell {

class CommandBar;
class CommandBars;

class CCommandBarsView : public QMainWindow, public CmdBarLayoutManager {
    Q_OBJECT

public:
    explicit CCommandBarsView(QWidget* parent = nullptr);
    ~CCommandBarsView() override;

    CommandBars* GetCommandBars() override { return m_commandBars; }

    QWidget* GetOwnerFrame() const { return m_ownerFrame; }
    void SetOwnerFrame(QWidget* frame);
    // The control that fills the pane (list views); the focus goes on to it.
    QWidget* GetInnerControl() const { return m_innerControl; }
    void SetInnerControl(QWidget* control);

    // Brings every toolbar back and the state the view had when created ("_default").
    virtual void ReloadCommandBars();
    // Saves the user's bar state; runs once, when the view or its frame goes.
    virtual void OnDestroyView();
    virtual void CreateCommandBars() = 0;

    // "CViewRssTree": the view's class name, which names its profiles.
    QString GetRuntimeClassName() const;
    // "Interface\CommandBars\<frame class>\<view class>".
    QString GetPaneProfile() const;

private:
    friend void CreatePaneView(CCommandBarsView* view, QWidget* frame);

    CommandBars* m_commandBars;
    QPointer<QWidget> m_ownerFrame;
    QPointer<QWidget> m_innerControl;
    mutable QString m_className;
    mutable QString m_frameClassName;
    bool m_destroyed = false;
};

void LoadPaneCommandBars(CCommandBarsView* view);
void SavePaneCommandBars(CCommandBarsView* view);
void LoadPaneDefaultCommandBars(CCommandBarsView* view);
void SavePaneDefaultCommandBars(CCommandBarsView* view);

// Creates a pane view inside a mode frame: the frame becomes its owner, its bars are made, that
// state is saved as its default, then the user's last state (when present) replaces it.
void CreatePaneView(CCommandBarsView* view, QWidget* frame);

// Puts the second toolbar beside the first in the first one's dock row (one under the other when
// the first stands vertically).
void PlaceViewPopup(CommandBar* first, CCommandBarsView* view, CommandBar* second);

} // namespace shell
