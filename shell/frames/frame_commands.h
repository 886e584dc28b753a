// What the News, Library and Search frames share: the ids of their frame commands, the pane and
// toolbar toggles with their menu state, the test whether the browser already fills the frame,
// the full-window toggle, the "Web Browser" rule, the messages they send the main window, and
// their common base with the browser's flags and the commands of each frame's table.
#pragma once

#include "core/db_files.h"
#include "shell/main_window_messages.h"
#include "shell/frames/mode_frame.h"

#include <QList>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace core {
class SettingInt;
}

namespace newsviews {
class CViewWebBrowser;
}

namespace shell {

class CCommandBarsView;

// Commands of the mode frames (View menu, toolbars, accelerators).
enum FrameCommand : int {
    ID_VIEW_CHANNEL_TREE = 32786,
    ID_VIEW_WATCH_TREE = 32787,
    ID_VIEW_SCRAPBOOK = 32788,
    ID_VIEW_NEWS_LIST = 32789,
    ID_VIEW_SMART_SEARCH = 32790,
    ID_VIEW_KEYWORD_PROPOSITION = 32792,
    ID_VIEW_SEARCH_RESULT_LIST = 32794,
    ID_VIEW_DOCUMENT_LIST = 32795,
    ID_TOOLBAR_SCRAPBOOK = 32806,
    ID_TOOLBAR_RPT_VIEW_MODE = 32807,
    ID_TOOLBAR_DOCUMENT_FILTER = 32808,
    ID_VIEW_SEARCH_HISTORY = 32811,
    ID_TOOLBAR_RPT_BROWSER_TOOLS = 32821,
    ID_TOOLBAR_EDIT_TOOL = 32824,
    ID_TOOLBAR_CHANNEL_SUBSCRIPTION = 32825,
    ID_TOOLBAR_CHANNEL_WATCH = 32826,
    ID_TOOLBAR_RSS_VIEW_MODE = 32827,
    ID_TOOLBAR_NEWS_FILTER = 32828,
    ID_TOGGLE_FULL_WINDOW = 32847,
    ID_VIEW_WEB_BROWSER = 32850,
    ID_FORWARD_PAGE = 32857,
    ID_TOOLBAR_RSS_BROWSER_TOOLS = 32865,
    ID_TOOLBAR_SEARCH_TOOLS = 32867,
    ID_TOOLBAR_SEARCH_RESULT_FILTER = 32868,
    ID_TOOLBAR_SCH_BROWSER_TOOLS = 32870,
    ID_ACCEL_FULL_WINDOW = 33033, // F11
    ID_CLOSE_RESULT_TAB = 57602,  // Ctrl+W: the framework's close, on the selected result tab
    ID_ADDRESS_COPY = 33086,
    ID_ADDRESS_PASTE = 33087,
    ID_VIEW_TRY_OTHERS = 35262,
};

// The browser and favourites panes of a frame and what full window keeps open.
struct FullWindowPanes {
    QList<int> browsers;  // the browser (and in the Library frame the editor)
    int favorites = 0;
    QList<int> kept;      // panes left open in full window
};

bool IsPaneOpen(const BaseFrame& frame, int paneId);
// Shows the pane with focus when it is closed, else closes it.
void TogglePane(BaseFrame& frame, int paneId);
// Enabled and checkable, checked while the pane is open.
CommandState PaneToggleState(const BaseFrame& frame, int paneId);

// Flips the toolbar of that id in the view's command bars; nothing without the view or bar.
void ToggleViewToolBar(CCommandBarsView* view, int toolBarId);
// Checked while the toolbar shows; disabled while the view or its toolbar does not exist.
CommandState ViewToolBarState(CCommandBarsView* view, int toolBarId);

// At most one pane open and it is a browser, or at most two and they are a browser and the
// favourites panel.
bool BrowserFillsFrame(const BaseFrame& frame, const FullWindowPanes& panes);

// The "Web Browser" rule for one browser pane: ignored while the browser fills the frame;
// closed: shown, then the favourites state applied (layout action 103); open: closed with the
// favourites panel, unless those two are the only open panes.
void ToggleBrowserPane(BaseFrame& frame, const FullWindowPanes& panes, int browserId, bool favoritesFlag);

// The full-window toggle of the three frames, before the calling view flips its flag.
// `setting` is the frame's full-window setting (still the old state). Answers the flag the
// browser gets (the opposite of the setting), or the setting itself when nothing was done.
// `afterRestore` runs after the full-window layout was left (the Library frame's browse/edit).
int ToggleFullWindowLayout(BaseFrame& frame, const FullWindowPanes& panes, int setting,
                           const std::function<void()>& afterRestore = {});

// A frame's start-up step for one store: the table check; on failure the question (Continue or
// End) and, on Continue, the rebuild; then the read-only test with its message. False when the
// program must end. The question adds a line about the kept copy when the damaged file exists,
// as the rebuild renames it aside instead of deleting it.
bool PrepareFrameStore(core::DbStore store);
// Sets the splash progress (tenths of a percent) and redraws it, when the splash exists.
void AdvanceSplash(int progress);

// Sends (waiting) a message to the main window; 0 when there is none.
std::intptr_t SendToMainWindow(std::uint32_t id, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// The commands a frame maps straight to one pane each, and the toolbar commands of its views.
struct FrameCommandTable {
    struct PaneToggle {
        int command;
        int pane;
    };
    QList<PaneToggle> paneToggles;
    QList<int> toolBars;
};

// A flag of the frame's browser pane (full window, favourites shown): the pane keeps it once
// the frame bound it; until then, and without a pane, the frame does.
class BrowserPaneFlag {
public:
    enum Which { FullWindow, FavoritesShown };
    explicit BrowserPaneFlag(Which which) : m_which(which) {}
    BrowserPaneFlag(const BrowserPaneFlag&) = delete;
    // Hands the value kept so far to the pane, which keeps it from now on.
    void Bind(newsviews::CViewWebBrowser* pane);
    operator bool() const;
    BrowserPaneFlag& operator=(bool on);

private:
    Which m_which;
    bool m_value = false;
    QPointer<QObject> m_guard;
    newsviews::CViewWebBrowser* m_pane = nullptr;
};

// The base of the News, Library and Search frames: the browser's full-window and favourites
// flags, the commands of the frame's table, "Web Browser" on the first browser pane, the
// full-window command with the frame's setting, and the browser's address box.
class BrowserModeFrame : public ModeFrame {
    Q_OBJECT

public:
    ~BrowserModeFrame() override;
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;
    void ToggleFullWindow() override;
    // The layout reset of the three frames: full window left, the preset of the pane mode
    // loaded, the frame's rows setting, the captions again, then the frame's own last step.
    void ResetLayout(int paneMode) override;
    // The trees' root titles and the pane titles, in the UI language of the moment.
    void ReloadCaptions() override;
    // Forwards the page the browser pane shows by e-mail: web pages and our own pages as the
    // document shown, other documents as their file; nothing without a pane or page.
    void ForwardCurrentPage() override;

    // True when a store could not be used and the forced exit was asked for.
    bool LoadFailed() const { return m_loadFailed; }
    // The browser's full-window and favourites flags; the browser pane keeps them once bound.
    bool IsBrowserFullWindow() const { return m_browserFullWindow; }
    bool GetFavoritesFlag() const { return m_favoritesFlag; }
    void SetFavoritesFlag(bool on) { m_favoritesFlag = on; }

protected:
    // The tables live as long as the program; `fullWindowSetting` is the frame's entry of the
    // process-wide settings.
    BrowserModeFrame(QWidget* parent, const FullWindowPanes& panes, const FrameCommandTable& commands,
                     core::SettingInt& fullWindowSetting);

    // The full-window command (F11): the toggle, then the setting and the flag flipped.
    void RunFullWindowCommand();
    // The first steps of every layout reset: the main window recalculates its command bars, and
    // full window is left.
    void BeginLayoutReset();
    // Runs after the full-window layout was left.
    virtual void OnFullWindowLeft() {}
    // Loads the preset of a layout reset.
    virtual void LoadPresetLayout(int paneMode) { GetLayoutFilePath(paneMode); }
    // The last step of a layout reset; the base clears the favourites flag.
    virtual void OnLayoutReset() { m_favoritesFlag = false; }
    // Each captioned pane with its title.
    virtual QList<std::pair<int, QString>> PaneTitles() const = 0;
    virtual void ReloadRootTitles() {}

    // The frame's rows setting (1 after a reset to a pane mode other than the standard one);
    // none when null.
    core::SettingInt* m_rowsSetting = nullptr;

    // The frame's browser pane takes over both flags.
    // The frame's browser pane takes over both flags, and its Forward via Email runs the frame's
    // forwarding.
    void BindBrowserFlags(newsviews::CViewWebBrowser* pane);

    bool m_loadFailed = false;
    BrowserPaneFlag m_browserFullWindow{BrowserPaneFlag::FullWindow};
    BrowserPaneFlag m_favoritesFlag{BrowserPaneFlag::FavoritesShown};

private:
    QPointer<QObject> m_browserGuard;
    newsviews::CViewWebBrowser* m_browserPane = nullptr;
    const FullWindowPanes& m_panes;
    const FrameCommandTable& m_commands;
    core::SettingInt& m_fullWindowSetting;
};

} // namespace shell
