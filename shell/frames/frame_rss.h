// The News workspace's frame: channel tree, keyword-watch tree, news list, browser and
// favourites in docking panes. At its creation it checks and loads the watch and news stores,
// offers to rebuild a damaged store, and ends the program in order when a store can't be used.
// It holds the two tree roots until the main window frees them.
#pragma once

#include "newsviews/browser_controller.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/web_status_bar.h"
#include "shell/frames/frame_commands.h"

#include <QPointer>

#include <memory>

namespace news {
class RSSFolders;
}
namespace watch {
class RSSWatch;
}
namespace newsviews {
class CViewRssTree;
class CViewHistory;
class CViewWebBrowser;
struct PurgeContext;
}
namespace watchviews {
class CViewWatchTree;
}

namespace shell {

class CFrameRSS : public BrowserModeFrame {
    Q_OBJECT

public:
    explicit CFrameRSS(QWidget* parent = nullptr);
    ~CFrameRSS() override;

    int ModeCode() const override { return MODE_NEWS; }
    int MenuResourceId() const override { return 129; }
    void FreeTrees() override;

    QWidget* AttachPaneContent(DockingPane* pane) override;

    news::RSSFolders* GetNewsRoot() const { return m_newsRoot.get(); }
    watch::RSSWatch* GetWatchRoot() const { return m_watchRoot.get(); }
    // Whether the trees came from the stores (false: the frame went on with an empty root).
    bool NewsTreeFromStore() const { return m_newsFromStore; }
    bool WatchTreeFromStore() const { return m_watchFromStore; }

    static const FullWindowPanes& Panes();

    // The news list pane, the browser pane (pane 145) with its status bar and notice button, and
    // the item controllers that show the list's selected item in it.
    newsviews::CViewRssReport* GetNewsListView() const { return m_newsList; }
    newsviews::CWebStatusBar* GetWebStatusBar() const { return m_statusBar; }
    newsviews::CRssRefreshButton* GetRefreshButton() const;
    newsviews::BrowserControllerSet& GetBrowserControllers() { return m_controllers; }
    newsviews::CViewWebBrowser* GetBrowserPane() const { return m_browser; }
    // The "Channel Subscription" pane's view (made at creation).
    newsviews::CViewRssTree* GetNewsTreeView() const { return m_newsTreeView; }
    // The "Channel Watch" pane's view (made at creation).
    watchviews::CViewWatchTree* GetWatchTreeView() const { return m_watchTreeView; }

    // The news store's commands of the main menu (the watch list, the purges, the statistics);
    // the main window hands them here whichever frame is shown.
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;
    static bool IsNewsStoreCommand(int id);
    newsviews::PurgeContext MakePurgeContext();

protected:
    bool OnCreate() override;
    QList<std::pair<int, QString>> PaneTitles() const override;
    void ReloadRootTitles() override;

private:
    bool LoadWatchTree();
    bool LoadNewsTree();

    std::unique_ptr<news::RSSFolders> m_newsRoot;
    std::unique_ptr<watch::RSSWatch> m_watchRoot;
    bool m_newsFromStore = false;
    bool m_watchFromStore = false;

    void CreateListAndStatusBar();
    newsviews::BrowserControllerSet m_controllers;
    QPointer<newsviews::CViewRssReport> m_newsList;
    QPointer<QWidget> m_browserPane;
    QPointer<newsviews::CWebStatusBar> m_statusBar;
    QPointer<newsviews::CViewWebBrowser> m_browser;
    // The favourites panel beside the browser pane.
    QPointer<newsviews::CViewHistory> m_favoritesPanel;
    newsviews::CViewRssTree* m_newsTreeView = nullptr;
    watchviews::CViewWatchTree* m_watchTreeView = nullptr;
};

} // namespace shell
