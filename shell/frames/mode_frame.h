// What the main window asks of every mode frame (News, Search, Library, and Podcast once it
// lands): its mode, its commands and their menu state, the layout reset, the full-window
// toggle, page forwarding, the caption reload after a language change, and freeing the trees it
// loaded when the main window goes.
#pragma once

#include "shell/frames/base_frame.h"

namespace shell {

// The state a command's entry shows (the update handler of a menu entry or toolbar button).
struct CommandState {
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
};

class ModeFrame : public BaseFrame {
    Q_OBJECT

public:
    explicit ModeFrame(QWidget* parent = nullptr) : BaseFrame(parent) {}

    // 1 News, 2 Podcast, 3 Search, 4 Library.
    virtual int ModeCode() const = 0;
    // The frame's menu resource (129 News, 130 Search, 131 Library, 132 Podcast).
    virtual int MenuResourceId() const = 0;

    // A command of the frame's own (pane and toolbar toggles, F11, copy and paste); false
    // when the frame does not handle that id.
    virtual bool OnFrameCommand(int id) { Q_UNUSED(id); return false; }
    // The state of a command of the frame's own; false when the frame does not handle it.
    virtual bool UpdateFrameCommand(int id, CommandState& state) const
    {
        Q_UNUSED(id); Q_UNUSED(state); return false;
    }

    // Resets the docking layout to a pane mode (0 standard, 1 side by side, 2 simple).
    virtual void ResetLayout(int paneMode) = 0;
    virtual void ToggleFullWindow() {}
    virtual void ForwardCurrentPage() {}
    // Root and pane titles from the string table after a UI language change.
    virtual void ReloadCaptions() {}
    // Frees the trees the frame loaded (the main window's destruction and the forced exit).
    virtual void FreeTrees() {}
    // Hides, shows again or closes the frame's find-in-page dialogs (mode switch, minimise).
    virtual void ShowFindDialogs(bool show) { Q_UNUSED(show); }
};

} // namespace shell
