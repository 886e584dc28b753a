// The mode strip's painters ask which mode is active: the main window answers while it lives.
#include "ui/active_mode.h"
#include "shell/main_frame.h"

namespace shell {

void CMainFrame::installActiveModeSource()
{
    SetActiveModeSource([this] { return GetActiveModeCode(); });
}

void CMainFrame::removeActiveModeSource()
{
    SetActiveModeSource({});
}

} // namespace shell
