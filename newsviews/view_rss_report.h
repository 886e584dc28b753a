// The "RSS News List" pane of the News frame: the items of the node chosen in the channel tree or
// the watch tree, one row per item, newest first, flat or grouped by day, one or two lines a
// row. 300 ms after the selection settles the item goes to the frame's current item
// controller. It marks items read, deletes, preloads, forwards and shares them, opens their
// links, filters the list by text, and takes new rows from the refresh.
#pragma once

#include "newsviews/news_list_sink.h"
#include "platform/messages.h"
#include "ui/command_bars_view.h"

#include <QBasicTimer>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace shell {
class BaseReportControl;
class CComboFilterRss;
class CommandBar;
}

namespace newsviews {

class CRssRecord;
class RssReportModel;
struct BrowserControllerSet;

class CViewRssReport : public shell::CCommandBarsView, public NewsListSink {
    Q_OBJECT

public:
    enum Message : std::uint32_t {
        WM_NEWS_ITEM_ADDED = 0x0400 + 8,        // 1032: payload RSSNews
        WM_NEWS_ITEMS_ADDED = 0x0400 + 9,       // 1033: payload RSSNewsList
        WM_WATCH_ITEMS_ADDED = 0x0400 + 40,     // 1064: payload RSSNewsList
        WM_MARK_SELECTED_READ = 0x0400 + 4102,  // 5126
        WM_SHOW_SELECTED_ITEM = 0x0400 + 4103,  // 5127
        WM_SHOW_NODE_ITEMS = 0x0400 + 4120,     // 5144: wParam the node
        WM_ITEM_PRELOADED = 0x0400 + 4144,      // 5168: wParam the item id
    };
    enum Command : int {
        ID_VIEW_MODE_LABEL = 32878,
        ID_VIEW_FULL_PAGE = 32879,
        ID_VIEW_SUMMARY = 32885,
        ID_VIEW_TEXT_ONLY = 32881,
        ID_GROUP_BY = 33060,
        ID_MULTI_LINES = 35267,
        ID_FILTER_LABEL = 32882,
        ID_FILTER_BOX = 32883,
        ID_FILTER_START = 32884,
        ID_NEWS_SAVE = 284,
        ID_NEWS_FORWARD = 285,
        ID_NEWS_OPEN_LINKS = 286,
        ID_NEWS_DELETE = 283,
        ID_WATCH_SAVE = 289,
        ID_WATCH_FORWARD = 290,
        ID_WATCH_OPEN_LINKS = 291,
        ID_WATCH_DELETE = 288,
        ID_PRELOAD = 33153,
        ID_SHARE = 9991,
        ID_MENU_FULL_PAGE = 5075,
        ID_MENU_SUMMARY = 5076,
        ID_MENU_TEXT_ONLY = 5077,
        ID_NO_ACTION_1 = 33004,
        ID_NO_ACTION_2 = 33005,
    };
    enum ToolbarId : int { ID_TOOLBAR_VIEW_MODE = 214, ID_TOOLBAR_NEWS_FILTER = 217 };

    // What the list reaches beyond the channel tree; each may be left empty.
    struct Links {
        std::function<void()> blankBrowser;                      // the browser pane to "about:blank"
        std::function<void(news::RSSCommon* node)> showStartPage; // the root's event page
        std::function<void()> clearItemView;                     // item view text and event-page flag
        // The watch pane's side: its tree reloads a watch node; its store's item read, filter,
        // removal (true only when every row went) and count change.
        std::function<void(news::RSSCommon* node)> reloadWatchNode;
        std::function<bool(int itemId, news::RSSNews& out)> loadWatchItem;
        std::function<bool(news::RSSCommon* node, const QString& text, news::RSSNewsList& out)> filterWatchNode;
        std::function<bool(const QList<int>& itemIds)> removeWatchItems;
        std::function<void(int watchId, int readRemoved, int totalRemoved)> watchCountsChanged;
        std::function<void(int watchId)> watchItemRead;
        // Share (9991): the browser pane's share page with the query.
        std::function<void(const QString& query)> showSharePage;
        // Save to My Clipped Documents (284, 289): the focused row's item and its source (the
        // channel's title); the view mode reads 1 while it runs.
        std::function<void(const news::RSSNews& item, const QString& source)> saveToLibrary;
        // Forward via Email (285, 290): the item's stored page (a local file) or its address,
        // with the item's title and the file type, to the frame's forwarding.
        std::function<void(const QString& pathOrUrl, const QString& title, const QString& extension, bool localFile)>
            forwardByEmail;
    };

    explicit CViewRssReport(QWidget* parent = nullptr);
    ~CViewRssReport() override;

    void CreateCommandBars() override;
    void LoadToolbarCaptions();
    void RecalcLayout();

    void SetTreeLink(NewsTreeLink* tree) { m_tree = tree; }
    void SetControllers(BrowserControllerSet* controllers) { m_controllers = controllers; }
    void SetLinks(Links links) { m_links = std::move(links); }
    Links& GetLinks() { return m_links; }

    // NewsListSink.
    void SetCurrentNode(news::RSSCommon* node) override;
    news::RSSCommon* GetCurrentNode() const override { return m_currentNode; }
    void RemoveAllRows() override;
    void SetEmptyText(const QString& text) override;
    void AddRows(const news::RSSNewsList& items) override;
    void Redraw() override;
    void SetListMode(int mode) override { m_listMode = mode; }
    int GetListMode() const override { return m_listMode; }
    void ShowNodeItems(news::RSSCommon* node) override { m_listedNode = node; }
    void NewsItemsAdded(news::RSSNewsList items) override;
    void WatchItemsAdded(news::RSSNewsList items) override;
    // A refresh's rows are taken at once and drawn together when the channel tree draws what
    // it gathered.
    void RefreshItemsAdded(news::RSSNewsList items, bool watchRows) override;
    bool HasGatheredRows() const override { return !m_gatheredRows.empty(); }
    void DrawGatheredRows() override;
    void RenameChannelSource(int channelId, const QString& title) override;
    platform::ReceiverHandle PreloadReceiver() const override { return handle(); }
    void BlankBrowser() override;
    void ShowStartPage(news::RSSCommon* node) override;
    bool ShowSharePage(const QString& query) override;

    platform::ReceiverHandle handle() const;
    platform::MsgResult OnMessage(const platform::Message& message);
    // A command of the pane's bars or menus; false when it has none of that id.
    bool OnCommand(int id);
    // Whether a command can run now (commands whose dialogs are not part of the program yet
    // cannot).
    bool IsCommandEnabled(int id) const;

    // View mode: 1 full page, 2 text only, 3 summary; the controllers set it when they become
    // current.
    int GetViewMode() const { return m_viewMode; }
    // Also the mode a page shown in the pane switched to: the buttons show it.
    void SetViewMode(int mode);
    int GetModeChangeState() const { return m_modeChangeState; }
    // The item view advances it once the page of the mode was shown (1 to 2, 3 to 4, 5 to 6).
    void SetModeChangeState(int state) { m_modeChangeState = state; }
    news::RSSCommon* GetListedNode() const { return m_listedNode; }
    QString GetEmptyText() const { return m_emptyText; }

    shell::BaseReportControl* GetReportCtrl() const { return m_report; }
    RssReportModel* GetModel() const { return m_model; }
    shell::CComboFilterRss* GetFilterBox() const { return m_filter; }
    // The context menu of the selected rows; none unless a row is selected.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Selects the row of an item (the focused row then); false when it is not listed.
    bool SelectItem(int itemId, bool add = false);
    // The item id whose display the pending 300 ms timer waits for, 0 when none.
    int PendingItemId() const { return m_timerItemId; }

    // Command bodies.
    void DeleteSelectedRows();
    void RunFilter();
    void OpenSelectedLinks();
    // 284, 289: the focused row's item through the frame's save link.
    void SaveFocusedToLibrary();
    // 285, 290: the focused row's stored page when it was preloaded, else its link.
    void ForwardFocusedItem();
    void PreloadSelectedRows();
    void MarkSelectedRead();
    void ShowFocusedItem();

protected:
    void timerEvent(QTimerEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void addNewRows(news::RSSNewsList items, bool watchRows);
    // The rows of the items that belong to the shown node and are not listed yet.
    std::vector<std::unique_ptr<CRssRecord>> newRows(const news::RSSNewsList& items, bool watchRows) const;
    void insertRows(std::vector<std::unique_ptr<CRssRecord>> rows);
    bool belongsToShownNode(const news::RSSNews& item, bool watchRow) const;
    QList<int> selectedPositions() const;
    CRssRecord* focusedRecord() const;
    bool readItem(const CRssRecord& row, news::RSSNews& out) const;
    void onSelectionSettled();
    void selectViewMode(int commandId);
    void applyGrouping();
    void applyMultiLines();
    void checkModeButtons();
    void showContextMenu(const QPoint& at);
    void restoreSelection(const QList<int>& ids, int focusedId);
    QList<int> selectedIds() const;

    std::unique_ptr<platform::Receiver> m_receiver;
    shell::BaseReportControl* m_report = nullptr;
    RssReportModel* m_model = nullptr;
    shell::CommandBar* m_modeBar = nullptr;
    shell::CommandBar* m_filterBar = nullptr;
    shell::CComboFilterRss* m_filter = nullptr;
    NewsTreeLink* m_tree = nullptr;
    BrowserControllerSet* m_controllers = nullptr;
    Links m_links;
    news::RSSCommon* m_listedNode = nullptr;
    // A refresh's rows of the shown node, not drawn yet.
    std::vector<std::unique_ptr<CRssRecord>> m_gatheredRows;
    QSet<int> m_gatheredIds;
    news::RSSCommon* m_currentNode = nullptr;
    int m_listMode = NEWS_LIST_MODE_NEWS;
    int m_viewMode = 1;
    int m_modeChangeState = 5;
    QBasicTimer m_timer;
    int m_timerItemId = 0;
    QString m_emptyText;
};

} // namespace newsviews
