// The layout manager of a mode frame: creates the frame's panes with their fixed ids, sizes and
// places, keeps the frame's pane mode (the preset last applied, packed four bits a frame into the
// PaneMode setting) and carries out the small pane actions the frame and its views ask for.
#pragma once

#include "shell/frames/docking_pane_manager.h"

#include <QMap>
#include <QString>

namespace shell {

class DockingPane;

class LayoutManager {
public:
    // Actions common to all frames.
    static constexpr int ACTION_REMEMBER_PANES = 112; // record which panes are closed or hidden
    static constexpr int ACTION_REAPPLY_PANES = 113;  // put that record back after a layout load

    // Pane modes.
    enum PaneMode { PANE_MODE_STANDARD = 0, PANE_MODE_SIDE_BY_SIDE = 1, PANE_MODE_SIMPLE = 2 };

    explicit LayoutManager(DockingPaneManager* panes);
    virtual ~LayoutManager();
    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    virtual void OnPaneCommand(int action, int argument) = 0;
    virtual void CreatePanes() = 0;

    static QString GetPaneModeName(int mode); // "Standard", "SideBySide", "Simple", else ""
    int GetCurrentPaneMode() const { return m_currentPaneMode; }
    void SetCurrentPaneMode(int mode) { m_currentPaneMode = mode; }

    DockingPaneManager* GetDockingPaneManager() const { return m_panes; }

    // The four bits of one frame in the PaneMode setting (shift 0 News, 4 Podcast, 8 Search,
    // 12 Library).
    static int ReadPaneModeBits(int shift);
    static void WritePaneModeBits(int shift, int mode);

protected:
    // Actions 112 and 113.
    void RememberPaneStates();
    void ReapplyPaneStates();
    // Handles 112 and 113; false for any other action.
    bool OnCommonCommand(int action);
    // The favourites actions of the frames that have a favourites pane: 101 docks it left of the
    // browser, 102 closes it, 103 does one or the other by the argument. False for any other.
    bool OnFavoritesCommand(int action, int argument, int favoritesPane, int browserPane);

    DockingPane* Pane(int id) const;
    // Creates a pane with its options.
    DockingPane* CreatePane(int id, int width, int height, DockDirection direction, DockingPane* neighbour,
                            int options);

    DockingPaneManager* m_panes;
    int m_currentPaneMode = 0;
    std::map<int, bool> m_closedRecord;
    std::map<int, bool> m_hiddenRecord;
};

} // namespace shell
