/*
 * Creates the favourites panel and hands the browser pane two callbacks through which it works the
 * panel's docking pane. One callback reports whether that pane is open. The other records the wish
 * in the frame's flag and in the setting, then has the layout manager open or close the pane.
 */
#include "shell/frames/favorites_pane.h"

#include "core/settings.h"
#include "newsviews/view_history.h"
#include "newsviews/view_web_browser.h"
#include "shell/frames/frame_commands.h"
#include "shell/frames/layout_manager.h"

#include <QPointer>

namespace shell {

namespace {

// Layout manager pane commands of the favourites pane.
constexpr int kOpenFavorites = 101;
constexpr int kCloseFavorites = 102;

} // namespace

newsviews::CViewHistory* CreateFavoritesPanel(BrowserModeFrame& frame, newsviews::CViewWebBrowser* browser,
                                              int favoritesPane, core::SettingInt& setting)
{
    auto* panel = new newsviews::CViewHistory(&frame);
    panel->setObjectName(QStringLiteral("CViewHistory"));
    panel->SetBrowserPane(browser);
    CreatePaneView(panel, &frame);
    if (!browser)
        return panel;
    // The browser pane keeps the callbacks and may outlive the frame, so they hold a guarded
    // pointer: once the frame is gone, isOpen answers false and setOpen does nothing.
    QPointer<BrowserModeFrame> owner(&frame);
    newsviews::CViewWebBrowser::FavoritesLinks links;
    links.isOpen = [owner, favoritesPane] { return owner && IsPaneOpen(*owner, favoritesPane); };
    links.setOpen = [owner, &setting](bool open) {
        if (!owner)
            return;
        owner->SetFavoritesFlag(open);
        setting = open ? 1 : 0;
        if (LayoutManager* lm = owner->GetLayoutManager())
            lm->OnPaneCommand(open ? kOpenFavorites : kCloseFavorites, 0);
    };
    browser->SetFavoritesLinks(std::move(links));
    return panel;
}

} // namespace shell
