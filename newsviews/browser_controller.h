// What decides what the browser pane of a frame shows for a selected item: one controller per
// display mode (1 full page, 2 text, 3 description), one of them current. The lists hand the
// selected item to the current controller; a frame without controllers simply shows nothing.
#pragma once

#include "news/rss_news.h"

#include <memory>
#include <vector>

namespace newsviews {

enum BrowserMode : int {
    BROWSER_MODE_FULL_PAGE = 1,
    BROWSER_MODE_TEXT = 2,
    BROWSER_MODE_DESCRIPTION = 3,
};

class CBrowserController {
public:
    explicit CBrowserController(int displayMode) : mode(displayMode) {}
    virtual ~CBrowserController() = default;

    virtual void Activate() {}
    virtual void GoForward() {}
    virtual void GoBack() {}
    virtual void FillTemplatePage() {}
    virtual void ResetPageState() {}
    // The caller owns the record; a controller copies what it keeps.
    virtual int ShowItem(const news::RSSNews& item) = 0;

    const int mode;
};

// A frame's controllers (news 0, search 1, library 2), owned by the set.
struct BrowserControllerSet {
    CBrowserController* current = nullptr;
    std::vector<std::unique_ptr<CBrowserController>> controllers;
    int frameKind = 0;
};

// The first controller of that mode becomes current; without one the current one stays.
void SelectBrowserMode(int mode, BrowserControllerSet& set);
void DestroyBrowserControllers(BrowserControllerSet& set);

} // namespace newsviews
