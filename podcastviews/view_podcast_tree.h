// The "Channel Subscription" pane of the Podcast workspace: the podcast tree in a tree control,
// its toolbar and context menus, the confirmations before deleting and purging, and the tree
// manager it owns. The manager's notices reach it from any thread and are run on the UI thread
// in order; each carries the node itself, so a node gone meanwhile is passed over.
#pragma once

#include "platform/messages.h"
#include "podcast/podcasts/pod_tree_manager.h"
#include "podcastviews/ui_queue.h"
#include "ui/command_bars_view.h"

#include <QIcon>
#include <QPointer>

#include <functional>
#include <memory>
#include <unordered_map>

class QDialog;
class QMenu;
class QTreeWidgetItem;

namespace shell {
class CBlackTreeCtrl;
class CommandBar;
}

namespace podcastviews {

class CViewPodcastReport;
class PodTreeHost;

class CViewPodcastTree : public shell::CCommandBarsView {
    Q_OBJECT

public:
    enum Command : int {
        ID_POD_NEW_CHANNEL = 32814,
        ID_POD_EDIT_CHANNELS = 32816,
        ID_POD_REFRESH = 32817,
        ID_POD_SYNC = 33160,
        ID_POD_EXPORT_ONLINE = 33162,
        ID_POD_LABEL = 32878,
        ID_MENU_NEW_CHANNEL = 33307,
        ID_MENU_NEW_FOLDER = 33308,
        ID_MENU_REFRESH = 33309,
        ID_MENU_REMOVE_ALL = 33310,
        ID_MENU_DELETE = 33311,
        ID_MENU_RENAME = 33315,
        ID_MENU_PROPERTIES = 32899,
        ID_MENU_SHARE = 9991,
        ID_MAIN_NEW_CHANNEL = 33132,
    };
    enum : int { ID_TOOLBAR = 140, kTreeControlId = 59648 };

    // Messages of the tree manager (also what the main window sends).
    enum Message : std::uint32_t {
        WM_TREE_NODE_CHANGED = 9216,
        WM_TREE_NODE_IMAGE = 9217,
        WM_TREE_ITEM_CHANGED = 9218,
        WM_TREE_SHOW_ITEM = 9219,
        WM_POD_SUBSCRIBE_URL = 9220,
        WM_TREE_ITEM_REFRESH = 9221,
    };

    // What the frame gives the pane.
    struct FrameLinks {
        std::function<void(const podcast::NodePtr&)> showNodeInBrowser;
        platform::ReceiverHandle mainWindow;
        platform::ReceiverHandle hiddenPlayer;
        // The notice of an update's new episodes (channel title, count), on the UI thread.
        std::function<void(const QString&, int)> newEpisodes;
        // The browser pane's share page for a recommend query; empty: Share is off.
        std::function<void(const QString&)> showSharePage;
    };

    explicit CViewPodcastTree(QWidget* parent = nullptr);
    ~CViewPodcastTree() override;

    void CreateCommandBars() override;
    void SetFrameLinks(FrameLinks links);
    // The item report the manager fills (before LoadTree).
    void SetReport(CViewPodcastReport* report);

    // Loads the tree from Podcast.db; the first run imports the language's default list first.
    // False when the store could not be connected (the tree stays empty).
    bool LoadTree(bool firstRun);
    const podcast::PodManagerPtr& GetTreeManager() const { return m_manager; }
    shell::CBlackTreeCtrl* Tree() const { return m_tree; }
    shell::CommandBar* ToolBar() const { return m_toolbar; }
    void ReloadCaptions();

    // Commands (the clicked node for the menus, the selected node for the toolbar).
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    void AddChannel(podcast::NodePtr node, const QString& feedUrl);
    void UpdateNode(const podcast::NodePtr& node);
    bool DeleteNode(const podcast::NodePtr& node);
    // 33160: the node (a folder with everything under it, or a channel) to the mobile device.
    void SyncToDevice(const podcast::NodePtr& node);
    void ClearNode(const podcast::NodePtr& node);
    void RenameNode(const podcast::NodePtr& node);
    // WM_POD_SUBSCRIBE_URL.
    void SubscribeUrl(const QString& url) { AddChannel(m_manager->GetSelectedNode(), url); }

    // The context menu of a node (542 root, 504 folder, 540 channel); the caller owns it.
    QMenu* CreateContextMenu(const podcast::NodePtr& node);
    // The right click at a point of the tree control: the clicked item and its menu.
    void OnRightClick(const QPoint& pos);
    podcast::NodePtr ClickedNode() const { return m_clicked.lock(); }
    void SetClickedNode(const podcast::NodePtr& node) { m_clicked = node; }

    // The tree item of a node and the node of an item (none when gone).
    QTreeWidgetItem* ItemOf(const podcast::NodePtr& node) const;
    podcast::NodePtr NodeOf(QTreeWidgetItem* item) const;

    void NewFolder(const podcast::NodePtr& folder);
    // The clicked channel's share page (media type "Podcast", its feed, title and description).
    void ShareChannel(const podcast::NodePtr& node);
    void EditProperties(const podcast::NodePtr& channel);
    // The node edit dialog from a node (also for the main window).
    void EditNode(const podcast::NodePtr& node);
    // The podcast OPML: the whole tree or the selected node written to a file; a file or an
    // address imported under a folder (with the progress box; the caller tells a failure).
    bool ExportOpml(const QString& path, bool wholeTree);
    int ImportOpml(const QString& source, const podcast::NodePtr& folder);
    // Runs the pane's modal dialogs (rename); tests replace it.
    using DialogRunner = std::function<int(QDialog&)>;
    static void SetDialogRunner(DialogRunner runner);

    // ---- what the host runs on the UI thread ----
    void hostInsertItem(const podcast::NodePtr& node, const podcast::NodePtr& parent, const podcast::NodePtr& after,
                        bool atEnd, const QString& text, int image);
    void hostDeleteItem(const podcast::NodePtr& node);
    void hostDeleteAll();
    void hostSetExpanded(const podcast::NodePtr& node, bool on);
    void hostSelectItem(const podcast::NodePtr& node);
    void hostSortChildren(const podcast::NodePtr& node);
    void hostEnsureVisible(const podcast::NodePtr& node);
    void hostNodeChanged(const podcast::NodePtr& node);
    void hostNodeImage(const podcast::NodePtr& node, int image);

    static QIcon TreeIcon(int image);

private:
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onExpansion(QTreeWidgetItem* item, bool expanded);
    bool busyRemoving() const;
    int ask(int titleId, const QString& main, const QString& second, bool withFiles);

    shell::CBlackTreeCtrl* m_tree = nullptr;
    shell::CommandBar* m_toolbar = nullptr;
    podcast::PodManagerPtr m_manager;
    std::shared_ptr<PodTreeHost> m_host;
    FrameLinks m_links;
    std::weak_ptr<podcast::CTreeNode> m_clicked;
    struct Entry {
        std::weak_ptr<podcast::CTreeNode> node;
        QTreeWidgetItem* item = nullptr;
    };
    std::unordered_map<const podcast::CTreeNode*, Entry> m_items;
    bool m_quiet = false; // the pane itself changes the control: no commands from its signals
    bool m_fromManager = false;
};

// The tree host of the podcast tree: every call of the manager, from whatever thread, runs on
// the UI thread in order, against the pane and the report while they exist.
class PodTreeHost : public podcast::TreeHost {
public:
    PodTreeHost(CViewPodcastTree* tree);
    void SetReport(CViewPodcastReport* report);
    UiQueue& queue() { return m_queue; }

    bool HasTreeControl() const override { return true; }
    void TreeSetRedraw(bool on) override;
    void TreeInsertItem(const podcast::NodePtr& node, const podcast::NodePtr& parent, const podcast::NodePtr& after,
                        bool atEnd, const QString& text, int image) override;
    void TreeDeleteItem(const podcast::NodePtr& node) override;
    void TreeDeleteAllItems() override;
    void TreeSetExpanded(const podcast::NodePtr& node, bool expanded) override;
    void TreeSelectItem(const podcast::NodePtr& node) override;
    void TreeSortChildren(const podcast::NodePtr& node) override;
    void TreeEnsureVisible(const podcast::NodePtr& node) override;
    void NodeChanged(const podcast::NodePtr& node, const QString& label, bool send) override;
    void NodeImage(const podcast::NodePtr& node, int image) override;
    void ReportShowChannel(int mode) override;
    void ReportItemsAdded(const podcast::ChannelPtr& channel, const std::vector<podcast::ItemPtr>& items) override;
    void ReportNewItems(const podcast::ChannelPtr& channel, const std::vector<podcast::ItemPtr>& items) override;
    void ReportItemsRemoved(const podcast::ChannelPtr& channel, const std::vector<int>& itemIds) override;
    void ReportRefresh() override;
    bool HasMainWindow() const override { return true; }
    void TrayAnimationStart() override;
    void TrayAnimationStop() override;
    void RefreshFailed(int result) override;
    void NewItemCount(const podcast::ChannelPtr& channel, int count) override;

    void SetMainWindow(platform::ReceiverHandle window) { m_mainWindow = std::move(window); }
    void SetNewEpisodesNotice(std::function<void(const QString&, int)> notice) { m_newEpisodes = std::move(notice); }

private:
    QPointer<CViewPodcastTree> m_tree;
    QPointer<CViewPodcastReport> m_report;
    std::mutex m_reportLock;
    platform::ReceiverHandle m_mainWindow;
    std::function<void(const QString&, int)> m_newEpisodes;
    UiQueue m_queue;
};

} // namespace podcastviews
