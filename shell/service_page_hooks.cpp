/*
 * Gives the main window hooks that show service pages in the browser pane of a given mode. Each
 * hook looks the pane up at the time of the call, so frames may be made after the hooks are
 * installed, and a call that finds no pane does nothing.
 */
#include "shell/service_page_hooks.h"

#include "newsviews/view_web_browser.h"
#include "shell/frames/frame_podcast.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/frame_search.h"
#include "shell/main_frame.h"

#include <QPointer>

namespace shell {

newsviews::CViewWebBrowser* BrowserPaneOfMode(const CMainFrame& window, int mode)
{
    ModeFrame* frame = window.GetFrame(mode);
    // The casts also turn a missing frame into null.
    switch (mode) {
    case MODE_NEWS:
        if (auto* f = qobject_cast<CFrameRSS*>(frame))
            return f->GetBrowserPane();
        return nullptr;
    case MODE_SEARCH:
        if (auto* f = qobject_cast<CFrameSEARCH*>(frame))
            return f->GetBrowserPane();
        return nullptr;
    case MODE_PODCAST:
        // A podcast frame can exist before its content is created; until then it counts as having
        // no pane.
        if (auto* f = qobject_cast<CFramePodcast*>(frame))
            return f->IsCreated() ? f->GetBrowserPane() : nullptr;
        return nullptr;
    case MODE_LIBRARY:
        if (auto* f = qobject_cast<CFrameRPT*>(frame))
            return f->GetBrowserPane();
        return nullptr;
    default:
        return nullptr;
    }
}

void InstallServicePageHooks(CMainFrame& window)
{
    CMainFrame::Hooks& hooks = window.hooks();
    // Copied into every hook; it turns null when the window is destroyed, and the lookup then
    // yields no pane.
    QPointer<CMainFrame> main(&window);
    const auto pane = [main](int mode) { return main ? BrowserPaneOfMode(*main, mode) : nullptr; };
    hooks.showEventPage = [pane](int mode) {
        if (newsviews::CViewWebBrowser* b = pane(mode))
            b->ShowEventPage();
    };
    hooks.showTipsPage = [pane](int mode) {
        if (newsviews::CViewWebBrowser* b = pane(mode))
            b->ShowTipsPage();
    };
    hooks.openServiceHome = [pane](int mode) {
        if (newsviews::CViewWebBrowser* b = pane(mode))
            b->OpenServiceHome();
    };
    hooks.browse = [pane](int mode, const QString& url, const QByteArray& formBody) {
        newsviews::CViewWebBrowser* b = pane(mode);
        if (!b)
            return;
        // An empty form body means a plain navigation; anything else is posted.
        if (formBody.isEmpty())
            b->NavigateTo(url);
        else
            b->PostServicePage(url, formBody, false);
    };
}

} // namespace shell
