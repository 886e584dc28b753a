// The meta-search workspace's frame: the five search input panels stacked as tabs of one group,
// the result reports, keyword proposals, related searches, search history, browser and
// favourites in docking panes. At its creation it makes sure the search-history store has its
// tables and ends the program in order when that store is read-only.
#pragma once

#include "newsviews/browser_controller.h"
#include "newsviews/view_web_browser.h"
#include "shell/frames/frame_commands.h"

#include <QPointer>

#include <functional>

namespace newsviews {
class CViewHistory;
class CViewWebBrowser;
}
namespace searchviews {
class SearchWorkspace;
}

namespace shell {

class CChildView;

class CFrameSEARCH : public BrowserModeFrame {
    Q_OBJECT

public:
    explicit CFrameSEARCH(QWidget* parent = nullptr);
    ~CFrameSEARCH() override;

    int ModeCode() const override { return MODE_SEARCH; }
    int MenuResourceId() const override { return 130; }
    // "Smart Search" and the related searches' toggle; the rest are the shared commands.
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;

    QWidget* AttachPaneContent(DockingPane* pane) override;

    CChildView* GetClientView() const { return m_clientView; }
    // Which input panel "Smart Search" closed last: 0 basic, 3 news, 4 blog, 5 feed.
    int GetHiddenInputPanel() const { return m_hiddenInputPanel; }

    // The first option of the search request: 1 asks for the related searches beside the basic
    // panel. The search request answers it once it exists; until then it is off.
    void SetRelatedSearchOption(std::function<int()> option) { m_relatedOption = std::move(option); }

    static const FullWindowPanes& Panes();

    // The browser pane and the item controllers that show the selected item in it.
    newsviews::CViewWebBrowser* GetBrowserPane() const { return m_browser; }
    newsviews::BrowserControllerSet& GetBrowserControllers() { return m_controllers; }

    // The input panels, result tabs and side panes; its hooks reach the library and mail.
    searchviews::SearchWorkspace* GetWorkspace() const { return m_workspace; }

protected:
    bool OnCreate() override;
    // The input panel in front before is in front again.
    void LoadPresetLayout(int paneMode) override;
    QList<std::pair<int, QString>> PaneTitles() const override;
    void ReloadRootTitles() override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void OnSmartSearch();

    CChildView* m_clientView = nullptr;
    std::function<int()> m_relatedOption;
    int m_hiddenInputPanel = 0;
    void CreateBrowserPane();
    newsviews::BrowserControllerSet m_controllers;
    QPointer<newsviews::CViewWebBrowser> m_browser;
    // The favourites panel beside the browser pane.
    QPointer<newsviews::CViewHistory> m_favoritesPanel;
    // The event page shows once per run in this frame.
    bool m_eventPageShown = false;
    void CreateSearchWorkspace();
    searchviews::SearchWorkspace* m_workspace = nullptr;
    bool m_workspaceReady = false;
};

} // namespace shell
