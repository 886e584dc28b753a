// The News workspace's frame: channel tree, keyword-watch tree, news list, browser and
// favourites in docking panes. At its creation it checks and loads the watch and news stores,
// offers to rebuild a damaged store, and ends the program in order when a store can't be used.
// It holds the two tree roots until the main window frees them.
#pragma once

#include "shell/frame_commands.h"

#include <memory>

namespace news {
class RSSFolders;
}
namespace watch {
class RSSWatch;
}

namespace shell {

class CFrameRSS : public ModeFrame {
    Q_OBJECT

public:
    explicit CFrameRSS(QWidget* parent = nullptr);
    ~CFrameRSS() override;

    int ModeCode() const override { return MODE_NEWS; }
    int MenuResourceId() const override { return 129; }
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;
    void ResetLayout(int paneMode) override;
    void ToggleFullWindow() override;
    void ForwardCurrentPage() override;
    void ReloadCaptions() override;
    void FreeTrees() override;

    QWidget* AttachPaneContent(DockingPane* pane) override;

    news::RSSFolders* GetNewsRoot() const { return m_newsRoot.get(); }
    watch::RSSWatch* GetWatchRoot() const { return m_watchRoot.get(); }
    // Whether the trees came from the stores (false: the frame went on with an empty root).
    bool NewsTreeFromStore() const { return m_newsFromStore; }
    bool WatchTreeFromStore() const { return m_watchFromStore; }
    // True when a store could not be used and the forced exit was asked for.
    bool LoadFailed() const { return m_loadFailed; }

    // The browser's full-window and favourites flags, kept here while there is no browser view.
    bool IsBrowserFullWindow() const { return m_browserFullWindow; }
    bool GetFavoritesFlag() const { return m_favoritesFlag; }
    void SetFavoritesFlag(bool on) { m_favoritesFlag = on; }

    static const FullWindowPanes& Panes();

protected:
    bool OnCreate() override;

private:
    bool LoadWatchTree();
    bool LoadNewsTree();
    // The browser's own full-window command: the frame's toggle, then the flag and setting.
    void RunBrowserFullWindowCommand();

    std::unique_ptr<news::RSSFolders> m_newsRoot;
    std::unique_ptr<watch::RSSWatch> m_watchRoot;
    bool m_newsFromStore = false;
    bool m_watchFromStore = false;
    bool m_loadFailed = false;
    bool m_browserFullWindow = false;
    bool m_favoritesFlag = false;
};

} // namespace shell
