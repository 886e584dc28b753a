// The "Channel Subscription" pane of the News frame: the tree of news folders and channels with
// their unread and total counts. Choosing a node fills the news list; the toolbar and the
// context menus start refreshes, delete nodes and purge or preload their items. The frame owns
// the pane and the tree's nodes; the pane never owns a node. UI thread only, but for the
// refresh runs it starts, which reach it through RefreshViews.
#pragma once

#include "newsviews/news_list_sink.h"
#include "newsviews/rss_auto_updata_thread.h"
#include "platform/messages.h"
#include "ui/command_bars_view.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QTimer;
class QTreeWidgetItem;

namespace news {
class RSSChannels;
class RSSCommon;
class RSSFolders;
} // namespace news

namespace shell {
class CBlackTreeCtrl;
class CommandBar;
} // namespace shell

namespace newsviews {

// Messages of the pane.
enum NewsTreeMessage : std::uint32_t {
    WM_UPDATE_NODE_COUNTS = 0x0400 + 6,     // 1030: wParam the channel
    WM_SUBSCRIBE_FEED_URL = 0x0400 + 4609,  // 5633: wParam a QString* feed address
};

// Commands of the pane's toolbar and menus.
enum NewsTreeCommand : int {
    ID_RSS_NEW_CHANNEL = 32814,
    ID_RSS_EDIT_CHANNEL_LIST = 32816,
    ID_RSS_REFRESH = 32817,
    ID_RSS_SYNC = 33160,
    ID_RSS_EXPORT = 33162,
    ID_MENU_NEW_CHANNEL = 32887,
    ID_MENU_NEW_FOLDER = 32888,
    ID_MENU_EDIT_CHANNEL_LIST = 32889,
    ID_ROOT_REFRESH = 32974,
    ID_ROOT_REMOVE_ALL_NEWS = 32975,
    ID_ROOT_EDIT_CHANNEL_LIST = 32976,
    ID_ROOT_EDIT_CHANNEL_LIST2 = 32977,
    ID_FOLDER_REFRESH = 32892,
    ID_FOLDER_REMOVE_ALL_NEWS = 32893,
    ID_FOLDER_RENAME = 32894,
    ID_FOLDER_DELETE = 32891,
    ID_FOLDER_PRELOAD = 33158,
    ID_CHANNEL_REFRESH = 32896,
    ID_CHANNEL_REMOVE_ALL_NEWS = 32897,
    ID_CHANNEL_RENAME = 32898,
    ID_CHANNEL_PROPERTIES = 32899,
    ID_CHANNEL_DELETE = 32895,
    ID_CHANNEL_PRELOAD = 33155,
    ID_CHANNEL_SHARE = 9991,
};

inline constexpr int kNewsTreeControlId = 59648;

// The tooltip of a channel whose last refresh failed, from the fetch's code and its detail
// (HTTP status or client error); empty for a read feed.
QString FetchFailureText(int result, int detail);
inline constexpr int kChannelSubscriptionToolbar = 140;
inline constexpr int kSpinIntervalMs = 400;
inline constexpr int kGatherIntervalMs = 250;

class CViewRssTree : public shell::CCommandBarsView, public RefreshViews, public NewsTreeLink {
    Q_OBJECT

public:
    explicit CViewRssTree(QWidget* parent = nullptr);
    ~CViewRssTree() override;

    void CreateCommandBars() override;
    void LoadToolbarCaptions();

    // The frame's tree: fills the control from the root (the root's item selected).
    void SetNewsRoot(news::RSSFolders* root);
    news::RSSFolders* GetNewsRoot() const { return m_root; }
    void SetListSink(NewsListSink* list) { m_list = list; }
    void SetNoticeSink(std::shared_ptr<RefreshNoticeSink> notice) { m_notice = std::move(notice); }
    RefreshNoticeSink* GetNoticeSink() const { return m_notice.get(); }
    // The main window the runs report to, its refresh-all flag and its timer's re-arming.
    void SetMainWindow(platform::ReceiverHandle mainWindow, std::atomic<int>* refreshAllFlag,
                       std::function<void()> fullRefreshStarted);
    platform::ReceiverHandle MainWindowHandle() const { return m_mainWindow; }
    // The tray's reminder when a keyword watch overflows (any thread).
    void SetWatchOverflowReminder(std::function<void()> reminder) { m_watchOverflow = std::move(reminder); }
    // Tests and benches adjust every run set up here (fetch, network test, watch step).
    void SetRefreshSetupHook(std::function<void(CRssAutoUpdataThread::Setup&)> hook) { m_setupHook = std::move(hook); }

    shell::CBlackTreeCtrl* GetTreeCtrl() const { return m_tree; }
    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    news::RSSCommon* GetCurrentNode() const { return m_currentNode; }
    news::RSSCommon* GetMenuNode() const { return m_menuNode; }
    QTreeWidgetItem* ItemOf(const news::RSSCommon* node) const;

    // Loading a node into the list; the root shows its start page.
    void ShowSelectedNode(QTreeWidgetItem* item);
    void ShowSelectedNode() override;
    void ShowNodeStartPage(QTreeWidgetItem* item);

    // Refresh starts, within MAXTHREAD together with the add-channel workers; over it, the
    // "Error" box of string 6551. False when nothing started.
    bool StartFolderRefresh(news::RSSFolders* folder);
    bool StartChannelRefresh(news::RSSChannels* channel);
    // The main window's refresh of all channels (mode 0); no limit is checked there.
    std::shared_ptr<CRssAutoUpdataThread> StartRefreshAll(news::RSSFolders* root);
    CRssAutoUpdataThread::Setup MakeRefreshSetup(int mode);

    // The main window's shutdown: the spinner stops animating.
    void SetClosing() { m_closing.store(1); }
    int IsClosing() const { return m_closing.load(); }

    // Commands of the toolbar and menus, on the menu node (the selected node for the toolbar).
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The context menu of a node (228 root, 229 folder, 230 channel); the caller owns it.
    QMenu* CreateContextMenu(news::RSSCommon* node);
    void SetMenuNode(news::RSSCommon* node) { m_menuNode = node; }

    // The add-channel wizard with the address, into the current node's folder (5633, 32814).
    void SubscribeUrl(const QString& url);
    // The dialogs of the commands; each changes the model only on its confirmation.
    void NewFolder(news::RSSCommon* node);
    void RenameNode(news::RSSCommon* node);
    void ChannelProperties(news::RSSChannels* channel);
    void EditChannelList();

    // Tree edits after the store agreed: a new channel or folder's item (sorted in, parents
    // expanded, selected without loading the list), a move (false when the store refused it,
    // such as for a channel that a refresh holds; then nothing changed) and a new title.
    QTreeWidgetItem* InsertChannelItem(news::RSSChannels* channel, const QString& label);
    QTreeWidgetItem* InsertFolderItem(news::RSSFolders* folder, const QString& label);
    bool MoveChannelNode(news::RSSChannels* channel, news::RSSFolders* target);
    bool MoveFolderNode(news::RSSFolders* folder, news::RSSFolders* target);
    // A channel that a refresh or a purge holds is renamed once it is let go.
    void RenameChannelNode(news::RSSChannels* channel, const QString& title);
    void RenameFolderNode(news::RSSFolders* folder, const QString& title);
    // The folder a new channel goes to for this node: itself, its channel's folder, else none.
    static news::RSSFolders* TargetFolderOf(news::RSSCommon* node);
    // Relabels the folder and each of its ancestors below the root from the model.
    void RelabelChain(news::RSSFolders* folder);
    // Selects the node's item without loading the list.
    void SelectNodeItem(news::RSSCommon* node) { selectItem(ItemOf(node)); }

    void DeleteChannel(news::RSSChannels* channel);
    void DeleteFolder(news::RSSFolders* folder);
    // Removal of a channel's node after the confirmation; false when the store refused (the
    // channel is being refreshed) or failed.
    bool DeleteChannelNode(news::RSSChannels* channel);
    void RemoveAllNews(news::RSSCommon* node);
    void PreloadChannel(news::RSSChannels* channel);
    // 33158: every item not preloaded yet of the folder's channels, under a progress box.
    void PreloadFolder(news::RSSFolders* folder);
    // 33160: the node (a folder with everything under it, or a channel) to the mobile device.
    void SyncToDevice(news::RSSCommon* node);
    // Preloads the latest 10 items of every channel under the node and waits; false when the
    // network is down or the preload did not finish.
    bool PreloadForSync(news::RSSCommon* node);

    // RefreshViews
    QList<RefreshChannelRef> ChannelsInTreeOrder(news::RSSFolders* folder) override;
    void ChannelRefreshStarted(news::RSSChannels* channel) override;
    void ChannelRefreshEnded(news::RSSChannels* channel) override;
    void UpdateNodeCounts(news::RSSChannels* channel) override;
    void ReloadIfShowing(news::RSSChannels* channel) override;
    NewsListSink* ListSink() override { return m_list; }
    // WM_UPDATE_WATCH_COUNTS goes on to the keyword-watch pane, gathered like the counts.
    void SetWatchCountsSink(std::function<void()> sink) { m_watchCounts = std::move(sink); }
    void UpdateWatchCounts() override;
    // A refresh's counts, reloads, watch counts and list rows are gathered and drawn together
    // every kGatherIntervalMs, and at the end of each run.
    void RefreshCountsChanged(news::RSSChannels* channel) override;
    void AfterGatheredDrawn(std::function<void()> then) override;
    void DrawGathered() override;
    // How often gathered changes were drawn since the view was made (for tests).
    int GatheredDraws() const { return m_gatheredDraws; }

    // The spinner: channels whose icons spin now, and the image an item shows.
    int SpinningCount() const { return int(m_spinning.size()); }
    bool IsSpinnerRunning() const;
    int ItemImage(const news::RSSCommon* node) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onItemClicked(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void onContextMenu(const QPoint& pos);
    void onExpansion(QTreeWidgetItem* item, bool expanded);
    void onSpinTick();
    void setItemImage(QTreeWidgetItem* item, int image);
    static int spinImage(const news::RSSChannels& channel, int step);
    bool canStartRefresh() const;
    void startRun(CRssAutoUpdataThread::Setup setup);
    void postAncestors(news::RSSFolders* folder);
    // Where the list shows a node at or below `node`, or a folder above it.
    bool listShowsWithin(const news::RSSCommon* node) const;
    bool listShowsAbove(const news::RSSCommon* node) const;
    void selectItem(QTreeWidgetItem* item);

    shell::CBlackTreeCtrl* m_tree = nullptr;
    shell::CommandBar* m_toolbar = nullptr;
    std::unique_ptr<platform::Receiver> m_receiver;
    news::RSSFolders* m_root = nullptr;
    news::RSSCommon* m_currentNode = nullptr;
    news::RSSCommon* m_menuNode = nullptr;
    NewsListSink* m_list = nullptr;
    std::shared_ptr<RefreshNoticeSink> m_notice;
    platform::ReceiverHandle m_mainWindow;
    std::atomic<int>* m_refreshAllFlag = nullptr;
    std::function<void()> m_fullRefreshStarted;
    std::function<void(CRssAutoUpdataThread::Setup&)> m_setupHook;
    std::function<void()> m_watchOverflow;
    std::function<void()> m_watchCounts;
    int m_deleting = 0;
    bool m_loading = false;
    std::atomic<int> m_closing{0};
    // Spinner: the channels being refreshed (held by their runs) and the step each icon is at.
    QHash<news::RSSChannels*, int> m_spinning;
    QTimer* m_spinTimer = nullptr;
    // What the refreshes changed since the last draw: the channels to relabel (each held by
    // its run until the draw), a reload of the list, the watch counts, and the runs' releases.
    void gather();
    // The next draw of what was gathered, unless one is already due.
    void scheduleGather();
    QTimer* m_gatherTimer = nullptr;
    QList<news::RSSChannels*> m_gatheredCounts;
    QSet<news::RSSChannels*> m_gatheredSet;
    QSet<news::RSSChannels*> m_gatheredIcons;
    bool m_reloadGathered = false;
    bool m_watchCountsGathered = false;
    std::vector<std::function<void()>> m_afterDrawn;
    int m_gatheredDraws = 0;
    bool m_showingNode = false; // a node's load waits for the store
};

} // namespace newsviews
