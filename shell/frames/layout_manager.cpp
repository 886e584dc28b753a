/*
 * Supplies what the mode frames' layout managers share: pane creation and lookup, the pane mode
 * setting, and the actions a derived OnPaneCommand can hand down. A layout load is bracketed by
 * two actions: 112 records which panes are closed or hidden, 113 compares the panes with that
 * record and then empties it. The handlers return whether the action was theirs, so a caller can
 * try one after another.
 */
#include "shell/frames/layout_manager.h"

#include "core/settings.h"
#include "shell/frames/docking_pane.h"

#include <mutex>

namespace shell {

namespace {
// The four managers share one setting; its read-modify-write is guarded as a whole.
std::mutex& paneModeLock()
{
    // Not recursive: code holding this lock must not call ReadPaneModeBits or WritePaneModeBits,
    // which take it themselves.
    static std::mutex m;
    return m;
}
} // namespace

LayoutManager::LayoutManager(DockingPaneManager* panes) : m_panes(panes) {}

LayoutManager::~LayoutManager() = default;

QString LayoutManager::GetPaneModeName(int mode)
{
    switch (mode) {
    case PANE_MODE_STANDARD: return QStringLiteral("Standard");
    case PANE_MODE_SIDE_BY_SIDE: return QStringLiteral("SideBySide");
    case PANE_MODE_SIMPLE: return QStringLiteral("Simple");
    default: return QString();
    }
}

int LayoutManager::ReadPaneModeBits(int shift)
{
    std::lock_guard<std::mutex> lock(paneModeLock());
    return (int(core::settings().general.PaneMode) >> shift) & 0xF;
}

void LayoutManager::WritePaneModeBits(int shift, int mode)
{
    std::lock_guard<std::mutex> lock(paneModeLock());
    const unsigned old = unsigned(int(core::settings().general.PaneMode));
    // Clears this frame's four bits before setting them, so the other frames' modes survive. With
    // 0x2100 stored, shift 12 and mode 1, clearing leaves 0x0100 and the result is 0x1100.
    const unsigned value = (old & ~(0xFu << shift)) | ((unsigned(mode) & 0xFu) << shift);
    core::settings().general.PaneMode = int(value);
}

DockingPane* LayoutManager::Pane(int id) const
{
    return m_panes ? m_panes->findPane(id) : nullptr;
}

DockingPane* LayoutManager::CreatePane(int id, int width, int height, DockDirection direction,
                                       DockingPane* neighbour, int options)
{
    DockingPane* p = m_panes->createPane(id, QSize(width, height), direction, neighbour);
    if (p)
        p->setOptions(options);
    return p;
}

void LayoutManager::RememberPaneStates()
{
    m_closedRecord.clear();
    m_hiddenRecord.clear();
    for (const DockingPane* p : m_panes->panes()) {
        m_closedRecord[p->id()] = p->isClosed();
        m_hiddenRecord[p->id()] = p->isAutoHidden();
    }
}

void LayoutManager::ReapplyPaneStates()
{
    for (DockingPane* p : m_panes->panes()) {
        auto closed = m_closedRecord.find(p->id());
        auto hidden = m_hiddenRecord.find(p->id());
        // A pane missing from the record counts as neither closed nor hidden, so it is shown if
        // the layout left it closed.
        const bool wasClosed = closed != m_closedRecord.end() && closed->second;
        const bool wasHidden = hidden != m_hiddenRecord.end() && hidden->second;
        if (!wasClosed && p->isClosed()) {
            // A pane recorded as hidden is shown first and then hidden, since it has to leave the
            // closed state.
            m_panes->showPane(p, true);
            if (wasHidden)
                m_panes->hidePane(p);
        }
        if (wasClosed && p->isAutoHidden())
            m_panes->closePane(p);
    }
    m_closedRecord.clear();
    m_hiddenRecord.clear();
}

bool LayoutManager::OnFavoritesCommand(int action, int argument, int favoritesPane, int browserPane)
{
    enum { SHOW = 101, CLOSE = 102, STATE = 103 };
    // Action 103 is turned into 101 for a nonzero argument and 102 for zero, so one path below
    // serves all three.
    if (action == STATE)
        action = argument ? SHOW : CLOSE;
    if (action != SHOW && action != CLOSE)
        return false;
    if (DockingPane* fav = Pane(favoritesPane)) {
        if (action == SHOW)
            m_panes->dockPane(fav, DockDirection::Left, Pane(browserPane));
        else
            m_panes->closePane(fav);
    }
    // True even when the pane wasn't found: the action was still a favourites one.
    return true;
}

bool LayoutManager::OnCommonCommand(int action)
{
    if (action == ACTION_REMEMBER_PANES) {
        RememberPaneStates();
        return true;
    }
    if (action == ACTION_REAPPLY_PANES) {
        ReapplyPaneStates();
        return true;
    }
    return false;
}

} // namespace shell
