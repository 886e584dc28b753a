// The keyword-watch pane of the News frame: the watch root and its watches, each labelled with
// its unread and total counts. Choosing a watch fills the shared news list with its items; the
// toolbar and the context menus create, edit, delete, empty and preload watches.
//
// The frame owns the pane and the watch root; the pane keeps the shown and the context watch
// by id, never by pointer, so deleting a watch leaves nothing dangling here. UI thread only.
#pragma once

#include "news/rss_news.h"
#include "newsviews/news_list_sink.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/watch_pane_link.h"
#include "platform/messages.h"
#include "ui/command_bars_view.h"

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QTreeWidgetItem;

namespace shell {
class CBlackTreeCtrl;
class CommandBar;
} // namespace shell
namespace watch {
class RSSWatch;
class WatchChannels;
} // namespace watch

namespace watchviews {

enum WatchTreeMessage : std::uint32_t {
    WM_UPDATE_NODE_COUNTS = 0x0400 + 6,   // 1030: wParam the watch's id
    WM_NEWS_ITEM_ADDED = 0x0400 + 8,      // 1032
    WM_UPDATE_WATCH_COUNTS = 0x0400 + 17, // 1041
};

enum WatchTreeCommand : int {
    ID_WATCH_NEW = 32818,
    ID_WATCH_EDIT = 32820,
    ID_WATCH_SYNC = 33160,
    ID_WATCH_ROOT_NEW = 32900,
    ID_WATCH_EDIT_MENU = 32901,
    ID_WATCH_DELETE = 32903,
    ID_WATCH_REMOVE_ALL = 32904,
    ID_WATCH_MODIFY = 32905,
    ID_WATCH_ROOT_REMOVE_ALL = 32978,
    ID_WATCH_PRELOAD = 33157,
};

inline constexpr int kWatchTreeControlId = 59648;
inline constexpr int kChannelWatchToolbar = 142;
// The ids the pane keeps for "no node" and for the root.
inline constexpr int kNoNode = -1;
inline constexpr int kRootNode = 0;

class CViewWatchTree : public shell::CCommandBarsView, public newsviews::WatchPaneLink {
    Q_OBJECT

public:
    explicit CViewWatchTree(QWidget* parent = nullptr);
    ~CViewWatchTree() override;

    void CreateCommandBars() override;
    void UpdateTexts();

    // The frame's model and list; fills the tree (show-counts 1) with the root selected.
    void SetModel(watch::RSSWatch* root, newsviews::NewsListSink* list);
    watch::RSSWatch* GetWatchRoot() const { return m_root; }
    // The list's watch side (items read, filtered, removed, counts changed).
    void FillListLinks(newsviews::CViewRssReport::Links& links);

    // Rebuilds the tree from the model, keeping the selected node (the root when it is gone).
    void RefillTree(std::uint8_t showCounts);

    shell::CBlackTreeCtrl* GetTreeCtrl() const { return m_tree; }
    QTreeWidgetItem* ItemOfWatch(int watchId) const;
    QTreeWidgetItem* RootItem() const;
    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);

    // Shows a tree item: a watch's items, or the root summary.
    void ShowItemNews(QTreeWidgetItem* item);
    int GetShownId() const { return m_shownId; }
    int GetContextId() const { return m_contextId; }
    void SetContextId(int id) { m_contextId = id; }

    // Commands of the toolbar and menus, on the context node.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    // Menu 231 for the root, 232 for a watch; the caller owns it.
    QMenu* CreateContextMenu(int nodeId);

    void OnEditWatches();
    // CDialogWatch04 in new (watchId 0) or modify mode; its answer.
    int RunWatchDialog(int watchId);
    // Removes the watch through the store and its item from the tree; false when the store
    // kept it (the item stays).
    bool DeleteWatchNode(int watchId);
    void DeleteWatch(int watchId);
    void RemoveAllWatchNews(int watchId);
    void RemoveAllNews();
    void PreloadWatch(int watchId);
    // 33160: the selected watch, or every watch for the root, to the mobile device.
    void SyncToDevice(int nodeId);
    // Preloads the latest 10 items of the node (of each watch for the root) and waits; false
    // when the network is down or the preload did not finish.
    bool PreloadForSync(int nodeId);
    // Appends the newest `limit` items of the watch, or of every watch for the root.
    void CollectLatestNews(int nodeId, news::RSSNewsList& items, int limit);
    // WM_UPDATE_WATCH_COUNTS: relabels every watch whose show-counts flag is set.
    void UpdateWatchCounts();

    // WatchPaneLink
    int SelectedNode(int* watchId) const override;
    void ShowWatch(int watchId) override;
    void ShowRoot() override;
    void RelabelWatch(int watchId) override;
    void RelabelAllWatches() override;

    // The modal dialogs' seam: tests answer them instead of a user.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    static void SetDialogRunner(DialogRunner runner);
    static int RunDialog(QDialog& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOfItem(const QTreeWidgetItem* item) const;
    std::shared_ptr<watch::WatchChannels> watchOf(int id) const;
    void onContextMenu(const QPoint& pos);
    void onItemClicked(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void showRootSummary();
    void selectItem(QTreeWidgetItem* item);
    bool listShowsNode(int id) const;
    void relabel(watch::WatchChannels* watch);

    shell::CBlackTreeCtrl* m_tree = nullptr;
    shell::CommandBar* m_toolbar = nullptr;
    std::unique_ptr<platform::Receiver> m_receiver;
    watch::RSSWatch* m_root = nullptr;
    newsviews::NewsListSink* m_list = nullptr;
    int m_shownId = kNoNode;
    int m_contextId = kNoNode;
    bool m_loading = false;
};

} // namespace watchviews
