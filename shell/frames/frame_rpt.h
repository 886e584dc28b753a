// The Library workspace's frame: folder tree, document list, browser, HTML editor (a tab beside
// the browser) and favourites in docking panes. At its creation it checks and loads the library
// store, offers to rebuild damaged store files, and ends the program in order when the store
// can't be used. It holds the library root until the main window frees it.
#pragma once

#include "newsviews/browser_controller.h"
#include "newsviews/view_web_browser.h"
#include "shell/frames/frame_commands.h"

#include <QPointer>

#include <memory>

namespace library {
class BMFolders;
}

namespace newsviews {
class CViewHistory;
class CViewWebBrowser;
}
namespace libraryviews {
class CLibraryViews;
class CViewRptReport;
class CViewRptTree;
class LibraryEditorLink;
} // namespace libraryviews

namespace shell {

class CFrameRPT : public BrowserModeFrame {
    Q_OBJECT

public:
    // The document list's modes: the selected document read-only in the browser, or in the editor.
    enum DocumentMode : int { DOCUMENT_MODE_BROWSE = 1, DOCUMENT_MODE_EDIT = 2 };

    explicit CFrameRPT(QWidget* parent = nullptr);
    ~CFrameRPT() override;

    int ModeCode() const override { return MODE_LIBRARY; }
    int MenuResourceId() const override { return 131; }
    // "Web Browser" follows the document mode; the rest are the shared commands. In edit mode
    // F11 goes to the editor, whose command is the same toggle.
    bool OnFrameCommand(int id) override;
    bool UpdateFrameCommand(int id, CommandState& state) const override;
    void FreeTrees() override;

    QWidget* AttachPaneContent(DockingPane* pane) override;

    library::BMFolders* GetLibraryRoot() const { return m_root.get(); }
    bool LibraryTreeFromStore() const { return m_fromStore; }

    // The document list holds the mode (its pane state); the frame's commands follow it.
    int GetDocumentMode() const;
    void SetDocumentMode(int mode);

    // The editor shares the browser's full-window setting.
    bool IsEditorFullWindow() const { return IsBrowserFullWindow(); }

    static const FullWindowPanes& Panes();

    // The browser pane and the item controllers that show the selected item in it.
    newsviews::CViewWebBrowser* GetBrowserPane() const { return m_browser; }
    newsviews::BrowserControllerSet& GetBrowserControllers() { return m_controllers; }

    // The library panes: folder tree (1103), document list (108), the editor (148, none until
    // an editor is installed) and the group that links them.
    libraryviews::CViewRptTree* GetLibraryTreeView() const;
    libraryviews::CViewRptReport* GetDocumentListView() const;
    libraryviews::LibraryEditorLink* GetEditor() const { return m_editor.get(); }
    libraryviews::CLibraryViews* GetLibraryViews() const { return m_views.get(); }

protected:
    bool OnCreate() override;
    void OnFullWindowLeft() override;
    // The document mode's panes again.
    void OnLayoutReset() override;
    QList<std::pair<int, QString>> PaneTitles() const override;
    void ReloadRootTitles() override;
    // The language changed: also the editor pane's texts.
    void ReloadCaptions() override;

private:
    bool LoadLibraryTree();

    std::unique_ptr<library::BMFolders> m_root;
    bool m_fromStore = false;
    void CreateBrowserPane();
    void CreateLibraryPanes();
    void CreateEditorPane();
    std::unique_ptr<libraryviews::CLibraryViews> m_views;
    std::unique_ptr<libraryviews::LibraryEditorLink> m_editor;
    newsviews::BrowserControllerSet m_controllers;
    QPointer<newsviews::CViewWebBrowser> m_browser;
    // The favourites panel beside the browser pane.
    QPointer<newsviews::CViewHistory> m_favoritesPanel;
    // The event page shows once per run in this frame.
    bool m_eventPageShown = false;
};

} // namespace shell
