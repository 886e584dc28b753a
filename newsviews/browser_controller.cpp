#include "newsviews/browser_controller.h"

namespace newsviews {

void SelectBrowserMode(int mode, BrowserControllerSet& set)
{
    for (const auto& controller : set.controllers)
        if (controller && controller->mode == mode) {
            set.current = controller.get();
            return;
        }
}

void DestroyBrowserControllers(BrowserControllerSet& set)
{
    set.current = nullptr;
    set.controllers.clear();
}

} // namespace newsviews
