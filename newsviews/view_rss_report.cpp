/*
 * Lists the news or watch items of the chosen tree node, has the focused one shown in the browser
 * and carries out commands on the selected rows. New items come in by message or direct call and
 * pass through newRows, which drops duplicates and items of other nodes; insertRows then adds them
 * with the selection kept. A change of focus starts a short timer, and only the row where the
 * focus rests is read and shown. Commands that need the whole item read it by id through readItem.
 * Library, mail, watch and page actions go through optional callbacks in m_links, which may be
 * unset.
 */
#include "newsviews/view_rss_report.h"
#include "newsviews/member_service_link.h"
#include "core/shared_utils.h"
#include "addrlib/url_util.h"
#include "core/document_type.h"

#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "news/news_operations.h"
#include "news/preload_batch.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/browser_controller.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"
#include "platform/desktop.h"
#include "ui/base_report_control.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars.h"
#include "watch/rss_watch.h"
#include "watch/watch_operations.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QTimerEvent>
#include <QToolButton>

#include <algorithm>

namespace newsviews {

namespace {
// The preload mark's column: its icon and a little room.
constexpr int kPreloadColumnWidth = 20;
} // namespace

using core::CDbThread;
using core::DbOperation;
using M = RssReportModel;

namespace {

// Each change of focus restarts this wait, so running through the list with a held arrow key reads
// only the row where it stops.
constexpr int kSelectionDelayMs = 300;

// Rows hold the id of their node instead of a pointer, so the channel is looked up at each use.
// Callers must be ready for null, which also stands for a missing tree or an id of 0 or below.
news::RSSChannels* findChannel(int id)
{
    news::RSSFolders* root = news::NewsTreeRoot();
    return root && id > 0 ? root->FindChannel(id) : nullptr;
}

// Row write-backs of a channel and of its folders below the root.
void postChannelAndAncestors(news::RSSChannels* channel)
{
    // The writes are queued without waiting. For a channel in folder B inside folder A, the
    // channel, B and A are posted in that order, and the walk ends at the root.
    CDbThread::DoDbActionAsync(DbOperation::WM_DB_UPDATE_RSS_CHANNEL, channel);
    for (news::RSSFolders* f = channel->parent; f && !f->isRoot; f = f->parent)
        CDbThread::DoDbActionAsync(DbOperation::WM_DB_UPDATE_RSS_FOLDER, f);
}

int nextViewMode(int mode)
{
    // Full page, summary, text only, full page.
    switch (mode) {
    case 1: return 3;
    case 3: return 2;
    default: return 1;
    }
}

// A mode's bar button and its entry in the drop-down menus lead to the same mode. 0 means that the
// id is no view-mode command.
int modeOfCommand(int id)
{
    switch (id) {
    case CViewRssReport::ID_VIEW_FULL_PAGE:
    case CViewRssReport::ID_MENU_FULL_PAGE: return 1;
    case CViewRssReport::ID_VIEW_SUMMARY:
    case CViewRssReport::ID_MENU_SUMMARY: return 3;
    case CViewRssReport::ID_VIEW_TEXT_ONLY:
    case CViewRssReport::ID_MENU_TEXT_ONLY: return 2;
    default: return 0;
    }
}

int modeChangeStateOf(int mode)
{
    return mode == 1 ? 5 : (mode == 3 ? 3 : 1);
}

// The list's report control: the empty text painted over an empty list.
class NewsReportControl : public shell::BaseReportControl {
public:
    explicit NewsReportControl(CViewRssReport* view) : BaseReportControl(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent* e) override
    {
        BaseReportControl::paintEvent(e);
        // The top-level rows are the date groups while grouping is on and the items otherwise.
        if (model() && model()->rowCount() == 0 && !m_view->GetEmptyText().isEmpty()) {
            QPainter p(viewport());
            p.setPen(QColor(90, 90, 90));
            p.drawText(viewport()->rect().adjusted(8, 12, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       m_view->GetEmptyText());
        }
    }

private:
    CViewRssReport* m_view;
};

} // namespace

CViewRssReport::CViewRssReport(QWidget* parent) : CCommandBarsView(parent)
{
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return OnMessage(m); });
    m_model = new RssReportModel(this);
    m_report = new NewsReportControl(this);
    m_report->setObjectName(QStringLiteral("NewsReport"));
    m_report->SetReportName(QStringLiteral("CViewRssReport"));
    // Must come before the header calls below, whose sections exist only once there is a model,
    // and before selectionModel() is connected, because setModel installs a new selection model.
    m_report->setModel(m_model);
    m_report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_report->setContextMenuPolicy(Qt::CustomContextMenu);
    m_report->setExpandsOnDoubleClick(false);
    // The user can't fold the date groups: they are opened in code after each model reset, and a
    // double click shows the item instead.
    m_report->setItemsExpandable(false);
    // Brings the list's key presses to eventFilter, which handles the Delete key.
    m_report->installEventFilter(this);
    QHeaderView* header = m_report->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(M::COL_PRELOAD, QHeaderView::Fixed);
    header->setSectionResizeMode(M::COL_READ, QHeaderView::Fixed);
    m_report->setColumnWidth(M::COL_PRELOAD, kPreloadColumnWidth);
    m_report->setColumnWidth(M::COL_READ, 20);
    m_report->setColumnWidth(M::COL_TITLE, 300);
    m_report->setColumnWidth(M::COL_TIME, 125);
    m_report->setColumnWidth(M::COL_SOURCE, 100);
    m_report->setColumnHidden(M::COL_DATE, true);
    header->setSectionResizeMode(M::COL_TITLE, QHeaderView::Stretch);
    SetInnerControl(m_report);

    connect(m_report->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ShowFocusedItem(); });
    // A double click on the row that is already current changes no focus, so it needs its own
    // connection to show the item again.
    connect(m_report, &QAbstractItemView::doubleClicked, this, [this] { ShowFocusedItem(); });
    connect(m_report, &QWidget::customContextMenuRequested, this, &CViewRssReport::showContextMenu);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Only the date groups have rows below them. expandAll would keep an expanded mark (a
        // persistent index) for every row, 30,000 of them after a large refresh.
        for (int g = 0; g < m_model->GroupCount(); ++g) {
            // The tree view forgets expanded rows and spans at a reset. Its own reset handler was
            // connected earlier by setModel and has already run here, so both can be set again for
            // the new groups.
            m_report->expand(m_model->index(g, 0));
            m_report->setFirstColumnSpanned(g, QModelIndex(), true);
        }
    });

    m_emptyText = LoadText(1317);
    applyGrouping();
    applyMultiLines();
}

CViewRssReport::~CViewRssReport()
{
    // Ended first, so that OnMessage can't be called while the members it uses are being
    // destroyed.
    m_receiver.reset();
}

platform::ReceiverHandle CViewRssReport::handle() const
{
    // Preload tasks are given this handle instead of a pointer to the view. It is empty once the
    // receiver is gone.
    return m_receiver ? m_receiver->handle() : platform::ReceiverHandle();
}

void CViewRssReport::CreateCommandBars()
{
    shell::CommandBars* bars = GetCommandBars();
    // The view-mode bar.
    m_modeBar = bars->Add(LoadText(1052), Qt::TopToolBarArea, ID_TOOLBAR_VIEW_MODE);
    m_modeBar->setIconSize(QSize(16, 16));
    m_modeBar->AddLabel(ID_VIEW_MODE_LABEL, LoadText(1003));
    const struct {
        int id;
        int mode;
    } buttons[] = {{ID_VIEW_FULL_PAGE, 1}, {ID_VIEW_SUMMARY, 3}, {ID_VIEW_TEXT_ONLY, 2}};
    for (const auto& b : buttons) {
        auto* button = new QToolButton(m_modeBar);
        // The command id in digits serves as the name by which LoadToolbarCaptions and
        // checkModeButtons find the button again.
        button->setObjectName(QString::number(b.id));
        // A click toggles the check by itself. The command it runs ends in checkModeButtons, which
        // sets all three buttons to match m_viewMode again.
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        // The drop-down offers the two other modes.
        auto* menu = new QMenu(button);
        const struct {
            int id;
            int mode;
            int text;
        } entries[] = {{ID_MENU_FULL_PAGE, 1, 5075}, {ID_MENU_SUMMARY, 3, 5076}, {ID_MENU_TEXT_ONLY, 2, 5077}};
        for (const auto& e : entries)
            if (e.mode != b.mode) {
                QAction* a = menu->addAction(LoadText(e.text));
                a->setData(e.id);
                // Copied into a local so that the lambda holds the value: the table it comes from
                // is gone when the menu is used.
                const int id = e.id;
                connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
            }
        button->setMenu(menu);
        const int id = b.id;
        connect(button, &QToolButton::clicked, this, [this, id] { OnCommand(id); });
        m_modeBar->AddWidgetControl(b.id, button);
    }
    QAction* group = m_modeBar->AddButton(ID_GROUP_BY, LoadText(5044));
    group->setCheckable(true);
    QAction* lines = m_modeBar->AddButton(ID_MULTI_LINES, LoadText(5043));
    lines->setCheckable(true);

    // The filter bar beside it.
    m_filterBar = bars->Add(LoadText(1052), Qt::TopToolBarArea, ID_TOOLBAR_NEWS_FILTER);
    m_filterBar->AddLabel(ID_FILTER_LABEL, QString());
    m_filter = new shell::CComboFilterRss(ID_FILTER_BOX, m_filterBar);
    m_filter->setMinimumWidth(130);
    m_filter->setMaximumWidth(130);
    m_filterBar->AddWidgetControl(ID_FILTER_BOX, m_filter);
    m_filterBar->AddButton(ID_FILTER_START, LoadText(5050));
    // The box reports through this signal, so the handler for the bars below leaves its id out.
    // Otherwise one entry could run the filter twice.
    connect(m_filter, &shell::CommandBarComboBox::executed, this, [this](int) { OnCommand(ID_FILTER_BOX); });
    connect(bars, &shell::CommandBars::commandExecuted, this, [this](int id) {
        if (id != ID_FILTER_BOX)
            OnCommand(id);
    });
    // The mode buttons were made without text and get their captions and tips here.
    LoadToolbarCaptions();
    checkModeButtons();
}

// Puts the texts on whatever bars exist, then on the column headers and the empty list, and lists
// the node again. It can run before the bars are made.
void CViewRssReport::LoadToolbarCaptions()
{
    if (m_modeBar) {
        m_modeBar->setWindowTitle(LoadText(1052));
        if (QAction* a = m_modeBar->FindControl(ID_VIEW_MODE_LABEL))
            a->setText(LoadText(1003));
        const struct {
            int id;
            int caption;
            int tip;
        } modes[] = {{ID_VIEW_FULL_PAGE, 3018, 5014}, {ID_VIEW_SUMMARY, 3019, 5015}, {ID_VIEW_TEXT_ONLY, 3020, 5016}};
        for (const auto& m : modes)
            if (auto* b = m_modeBar->findChild<QToolButton*>(QString::number(m.id))) {
                b->setText(LoadText(m.caption));
                b->setToolTip(LoadText(m.tip));
            }
        if (QAction* a = m_modeBar->FindControl(ID_GROUP_BY)) {
            a->setText(LoadText(5044));
            a->setToolTip(LoadText(5044));
        }
        if (QAction* a = m_modeBar->FindControl(ID_MULTI_LINES)) {
            a->setText(LoadText(5043));
            a->setToolTip(LoadText(5043));
        }
    }
    if (m_filterBar) {
        m_filterBar->setWindowTitle(LoadText(1052));
        if (m_filter) {
            m_filter->lineEdit()->setPlaceholderText(LoadText(1008));
            m_filter->setToolTip(LoadText(5011));
        }
        if (QAction* a = m_filterBar->FindControl(ID_FILTER_START))
            a->setToolTip(LoadText(5050));
    }
    // Emitting the model's signal makes the header view ask for the column titles again.
    m_model->headerDataChanged(Qt::Horizontal, 0, M::COLUMN_COUNT - 1);
    // The empty text of the current node.
    if (m_currentNode && m_currentNode->nodeKind == news::RSS_NODE_FOLDER)
        m_emptyText = static_cast<news::RSSFolders*>(m_currentNode)->isRoot ? LoadText(1317) : LoadText(1310);
    else if (m_currentNode && m_currentNode->nodeKind == news::RSS_NODE_WATCH_ROOT)
        m_emptyText = LoadText(1318);
    else
        m_emptyText = LoadText(1310);
    // Called directly instead of being posted, so the node has been listed again before the
    // repaint below.
    OnMessage(platform::Message{WM_SHOW_NODE_ITEMS, reinterpret_cast<platform::WParam>(m_listedNode), 0, {}});
    m_report->viewport()->update();
}

void CViewRssReport::RecalcLayout()
{
    // The filter bar is placed in relation to the mode bar, so nothing is done until both exist.
    if (m_modeBar && m_filterBar)
        shell::PlaceViewPopup(m_modeBar, this, m_filterBar);
}

void CViewRssReport::SetCurrentNode(news::RSSCommon* node)
{
    // Rows gathered for another node are not this one's.
    if (node != m_currentNode) {
        // New items are matched against m_currentNode when they are gathered, not when they are
        // drawn, so they have to go as soon as the node changes.
        m_gatheredRows.clear();
        m_gatheredIds.clear();
    }
    m_currentNode = node;
}

void CViewRssReport::RemoveAllRows()
{
    m_gatheredRows.clear();
    m_gatheredIds.clear();
    // A pending show would refer to a row that is about to go, so the timer and its item id are
    // cleared with the rows.
    m_timer.stop();
    m_timerItemId = 0;
    m_model->Clear();
}

void CViewRssReport::SetEmptyText(const QString& text)
{
    m_emptyText = text;
    m_report->viewport()->update();
}

void CViewRssReport::AddRows(const news::RSSNewsList& items)
{
    // The tree's load waits for the store in a loop that lets the refresh hand new items to the
    // list meanwhile: an item already listed keeps its one row.
    std::vector<std::unique_ptr<CRssRecord>> rows;
    rows.reserve(std::size_t(items.size()));
    // The new rows enter the model only after the loop, so HasItem can't see repeats within the
    // batch. With ids 5, 7, 5 the second 5 is stopped by this set.
    QSet<int> taken;
    for (const news::RSSNews& item : items) {
        if (m_model->HasItem(item.id) || taken.contains(item.id))
            continue;
        taken.insert(item.id);
        rows.push_back(std::make_unique<CRssRecord>(item));
    }
    m_model->AddRecords(std::move(rows));
}

void CViewRssReport::Redraw()
{
    m_report->Populate();
    m_report->viewport()->update();
}

// Decides whether a newly arrived item is listed now. A watch item must come from exactly the
// shown watch node. A news item must come from the shown channel or from a channel somewhere below
// the shown folder. While the root is shown, no new item is taken.
bool CViewRssReport::belongsToShownNode(const news::RSSNews& item, bool watchRow) const
{
    if (!m_currentNode)
        return false;
    if (watchRow)
        return m_currentNode->nodeKind == news::RSS_NODE_WATCH && item.watch
            && static_cast<const news::RSSCommon*>(item.watch) == m_currentNode;
    if (!item.channel)
        return false;
    if (m_currentNode == item.channel)
        return true;
    if (m_currentNode->nodeKind != news::RSS_NODE_FOLDER)
        return false;
    const auto* folder = static_cast<const news::RSSFolders*>(m_currentNode);
    // The root is ruled out before the containment test, so selecting it never fills the list with
    // the items of every channel.
    return !folder->isRoot && item.channel->IsInFolder(folder);
}

std::vector<std::unique_ptr<CRssRecord>> CViewRssReport::newRows(const news::RSSNewsList& items, bool watchRows) const
{
    std::vector<std::unique_ptr<CRssRecord>> rows;
    // The list holds the matches of a filter text then, and new items haven't been compared with
    // that text.
    if (m_listMode == NEWS_LIST_MODE_FILTER)
        return rows;
    QSet<int> taken;
    for (const news::RSSNews& item : items) {
        // An item is skipped if it belongs elsewhere, is listed already, came earlier in this
        // batch, or waits among the gathered rows.
        if (!belongsToShownNode(item, watchRows) || m_model->HasItem(item.id) || taken.contains(item.id) ||
            m_gatheredIds.contains(item.id))
            continue;
        taken.insert(item.id);
        auto row = std::make_unique<CRssRecord>(item);
        // A channel's items come together: its rows share one copy of its name.
        if (!rows.empty() && rows.back()->source == row->source)
            row->source = rows.back()->source;
        rows.push_back(std::move(row));
    }
    return rows;
}

void CViewRssReport::addNewRows(news::RSSNewsList items, bool watchRows)
{
    insertRows(newRows(items, watchRows));
}

// Only collects rows, without touching the model. DrawGatheredRows adds them in one step, which
// saves a selection restore and a redraw for each batch.
void CViewRssReport::RefreshItemsAdded(news::RSSNewsList items, bool watchRows)
{
    // The records' node pointers are valid during this call only: the rows are made now.
    for (auto& row : newRows(items, watchRows)) {
        m_gatheredIds.insert(row->itemId);
        m_gatheredRows.push_back(std::move(row));
    }
}

void CViewRssReport::DrawGatheredRows()
{
    // The members are emptied before anything is decided, so rows that arrive under a filter are
    // dropped and not kept for a later draw.
    std::vector<std::unique_ptr<CRssRecord>> rows = std::exchange(m_gatheredRows, {});
    m_gatheredIds.clear();
    // A filter or a load since they were taken may have listed them.
    if (m_listMode == NEWS_LIST_MODE_FILTER)
        return;
    // The gathered ids were checked against the list when they came in, but the list may have
    // grown since, so they are checked again to keep one row per item.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](const auto& r) { return m_model->HasItem(r->itemId); }),
               rows.end());
    insertRows(std::move(rows));
}

void CViewRssReport::insertRows(std::vector<std::unique_ptr<CRssRecord>> rows)
{
    if (rows.empty())
        return;
    // The selection and the focus are remembered as item ids, because the positions may shift when
    // records are added. Both must be read before AddRecords; a focus of 0 stands for none.
    const QList<int> selected = selectedIds();
    const CRssRecord* focused = focusedRecord();
    const int focusedId = focused ? focused->itemId : 0;
    m_model->AddRecords(std::move(rows));
    restoreSelection(selected, focusedId);
    Redraw();
}

void CViewRssReport::NewsItemsAdded(news::RSSNewsList items)
{
    addNewRows(std::move(items), false);
}

void CViewRssReport::WatchItemsAdded(news::RSSNewsList items)
{
    addNewRows(std::move(items), true);
}

// Every row carries the channel's name as text, so a new title has to be written into each listed
// row. The node kind is compared as well as the id, so a watch row with the same number keeps its
// source.
void CViewRssReport::RenameChannelSource(int channelId, const QString& title)
{
    bool changed = false;
    for (int i = 0; i < m_model->RecordCount(); ++i) {
        CRssRecord* r = m_model->RecordAt(i);
        if (r->nodeKind == news::RSS_NODE_CHANNEL && r->nodeId == channelId) {
            r->source = title;
            m_model->RowChanged(i);
            changed = true;
        }
    }
    if (changed)
        Redraw();
}

void CViewRssReport::BlankBrowser()
{
    if (m_links.blankBrowser)
        m_links.blankBrowser();
}

// Returns false, with nothing shown, when the callback is unset or there is no member-service
// host.
bool CViewRssReport::ShowSharePage(const QString& query)
{
    if (!m_links.showSharePage || !HasMemberServiceHost())
        return false;
    m_links.showSharePage(query);
    return true;
}

void CViewRssReport::ShowStartPage(news::RSSCommon* node)
{
    if (m_links.showStartPage)
        m_links.showStartPage(node);
}

platform::MsgResult CViewRssReport::OnMessage(const platform::Message& m)
{
    switch (m.id) {
    case WM_NEWS_ITEM_ADDED:
        // A message whose payload isn't of the expected type gives null here and is ignored.
        if (const auto* item = m.data<news::RSSNews>())
            addNewRows({*item}, false);
        return 0;
    case WM_NEWS_ITEMS_ADDED:
        if (const auto* list = m.data<news::RSSNewsList>())
            NewsItemsAdded(*list);
        return 0;
    case WM_WATCH_ITEMS_ADDED:
        if (const auto* list = m.data<news::RSSNewsList>())
            WatchItemsAdded(*list);
        return 0;
    case WM_MARK_SELECTED_READ:
        MarkSelectedRead();
        return 0;
    case WM_SHOW_SELECTED_ITEM:
        ShowFocusedItem();
        return 0;
    case WM_SHOW_NODE_ITEMS:
        // The node travels as a bare pointer, so it must still exist when the message is handled.
        ShowNodeItems(reinterpret_cast<news::RSSCommon*>(m.wParam));
        return 0;
    case WM_ITEM_PRELOADED: {
        // The item may have left the list by the time its preload ends. No record is found then,
        // and the message has no effect.
        const int position = m_model->PositionOf(int(m.wParam));
        if (CRssRecord* r = m_model->RecordAt(position)) {
            r->preloaded = true;
            m_model->RowChanged(position);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Used twice: the context menu greys its entries by it, and OnCommand refuses what it denies.
// Commands that depend on a callback are enabled only while that callback is set.
bool CViewRssReport::IsCommandEnabled(int id) const
{
    switch (id) {
    // The library's save dialog and the mail forwarding live in the frame.
    case ID_NEWS_SAVE:
    case ID_WATCH_SAVE:
        return bool(m_links.saveToLibrary);
    case ID_NEWS_FORWARD:
    case ID_WATCH_FORWARD:
        return bool(m_links.forwardByEmail);
    // Share needs the online client's member-service host.
    case ID_SHARE:
        return bool(m_links.showSharePage) && HasMemberServiceHost();
    default:
        return true;
    }
}

bool CViewRssReport::OnCommand(int id)
{
    // A disabled command still counts as handled, so the caller doesn't look for another handler.
    if (!IsCommandEnabled(id))
        return true;
    switch (id) {
    case ID_VIEW_FULL_PAGE:
    case ID_VIEW_SUMMARY:
    case ID_VIEW_TEXT_ONLY:
    case ID_MENU_FULL_PAGE:
    case ID_MENU_SUMMARY:
    case ID_MENU_TEXT_ONLY:
        selectViewMode(id);
        return true;
    case ID_GROUP_BY:
        // Only a stored 1 means grouped, so any other value switches to 1.
        core::settings().rss.VIEWINGROUP = int(core::settings().rss.VIEWINGROUP) == 1 ? 0 : 1;
        applyGrouping();
        return true;
    case ID_MULTI_LINES:
        core::settings().general.RSSMRows = int(core::settings().general.RSSMRows) == 1 ? 0 : 1;
        applyMultiLines();
        return true;
    case ID_FILTER_BOX:
    case ID_FILTER_START:
        RunFilter();
        return true;
    case ID_NEWS_DELETE:
    case ID_WATCH_DELETE:
        DeleteSelectedRows();
        return true;
    case ID_PRELOAD:
        PreloadSelectedRows();
        return true;
    case ID_NEWS_OPEN_LINKS:
    case ID_WATCH_OPEN_LINKS:
        OpenSelectedLinks();
        return true;
    case ID_NEWS_SAVE:
    case ID_WATCH_SAVE:
        SaveFocusedToLibrary();
        return true;
    case ID_NEWS_FORWARD:
    case ID_WATCH_FORWARD:
        ForwardFocusedItem();
        return true;
    case ID_SHARE: {
        // The focused row's item, as a "Link".
        const CRssRecord* row = focusedRecord();
        news::RSSNews item;
        if (!row || !readItem(*row, item))
            return true;
        QString query;
        core::BuildRecommendQuery(query, QStringLiteral("Link"), item.link, item.title, item.Description());
        // The callback isn't tested here, because IsCommandEnabled has already required it for
        // this command.
        m_links.showSharePage(query);
        return true;
    }
    // Labels and the two ids without an action are reported as handled, though nothing is done.
    case ID_VIEW_MODE_LABEL:
    case ID_FILTER_LABEL:
    case ID_NO_ACTION_1:
    case ID_NO_ACTION_2:
        return true;
    default:
        return false;
    }
}

void CViewRssReport::SaveFocusedToLibrary()
{
    const CRssRecord* focused = focusedRecord();
    if (!focused || !m_links.saveToLibrary)
        return;
    const CRssRecord row = *focused; // the dialog runs modally; the list may change meanwhile
    news::RSSNews item;
    if (!readItem(row, item))
        return;
    // The name in the row goes first; the item's own source is used only when the row has none.
    const QString source = row.source.isEmpty() ? item.source.toString() : row.source;
    // The page saver takes the page as a full page while the dialog runs.
    const int mode = std::exchange(m_viewMode, 1);
    // The view may be destroyed while the dialog runs. The guarded pointer is null then, and the
    // old mode isn't written back.
    QPointer<CViewRssReport> self(this);
    m_links.saveToLibrary(item, source);
    if (self)
        self->m_viewMode = mode;
}

void CViewRssReport::ForwardFocusedItem()
{
    const CRssRecord* focused = focusedRecord();
    if (!focused || !m_links.forwardByEmail)
        return;
    // A copy, so that the row's data doesn't depend on the list staying unchanged during the reads
    // below.
    const CRssRecord row = *focused;
    news::RSSNews item;
    if (!readItem(row, item))
        return;
    // A preloaded item goes as its stored page, written out to a file of the temporary folder.
    if (item.isPreload) {
        QString path;
        if (row.storeKind == news::RSS_STORE_WATCH) {
            watch::WatchNewsFileRecord record;
            record.newsId = row.itemId;
            if (CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_GET_NEWS_FILE, &record) == 1 && record.result == 1)
                path = record.path;
        } else {
            news::RssNewsFileRecord record;
            record.newsId = row.itemId;
            if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_FILE, &record) == 1 && record.result)
                path = record.path;
        }
        // When no stored page is found, the method goes on and sends the item's address instead.
        if (!path.isEmpty()) {
            m_links.forwardByEmail(path, item.title, QStringLiteral("html"), true);
            return;
        }
    }
    // Otherwise its address, as a document of its type or else a web page.
    QString extension;
    URLUtil_GetFileExtension(item.link, extension);
    // Lower case, so that an address ending in ".PDF" is looked up as "pdf". An extension that is
    // no known document type is sent as "html".
    extension = extension.toLower();
    if (core::GetDocumentType(extension) < 0)
        extension = QStringLiteral("html");
    m_links.forwardByEmail(item.link, item.title, extension, false);
}

// Choosing another mode switches to it, while choosing the active one moves to the next. With mode
// 3 active, its own command leads through nextViewMode(3) to 2, and repeating that from mode 2
// leads to 1.
void CViewRssReport::selectViewMode(int commandId)
{
    int mode = modeOfCommand(commandId);
    if (mode == m_viewMode)
        mode = nextViewMode(mode);
    m_viewMode = mode;
    m_modeChangeState = modeChangeStateOf(mode);
    // This only starts the selection timer. The item is read and shown after the delay, when
    // SelectBrowserMode below has already run.
    OnMessage(platform::Message{WM_SHOW_SELECTED_ITEM, 0, 0, {}});
    if (m_controllers)
        SelectBrowserMode(mode, *m_controllers);
    checkModeButtons();
}

// Records the mode and marks its button, but unlike selectViewMode it neither switches the browser
// mode nor shows the item again.
void CViewRssReport::SetViewMode(int mode)
{
    m_viewMode = mode;
    checkModeButtons();
}

void CViewRssReport::checkModeButtons()
{
    if (!m_modeBar)
        return;
    const struct {
        int id;
        int mode;
    } buttons[] = {{ID_VIEW_FULL_PAGE, 1}, {ID_VIEW_SUMMARY, 3}, {ID_VIEW_TEXT_ONLY, 2}};
    for (const auto& b : buttons)
        if (auto* button = m_modeBar->findChild<QToolButton*>(QString::number(b.id)))
            button->setChecked(b.mode == m_viewMode);
}

// Applies the grouping setting to the model and the view, and keeps the selection by item id,
// since regrouping moves the rows. With an indentation of 20 the preload column widens from 20 to
// 60 while grouped.
void CViewRssReport::applyGrouping()
{
    const bool grouped = int(core::settings().rss.VIEWINGROUP) == 1;
    const QList<int> selected = selectedIds();
    const CRssRecord* focused = focusedRecord();
    const int focusedId = focused ? focused->itemId : 0;
    m_model->SetGrouped(grouped);
    m_report->setRootIsDecorated(grouped);
    // A grouped row's first cell starts after the tree's indentation, once for the groups'
    // marks and once for its level: the column widens by both, so that the preload mark keeps
    // its room.
    m_report->setColumnWidth(M::COL_PRELOAD, kPreloadColumnWidth + (grouped ? 2 * m_report->indentation() : 0));
    restoreSelection(selected, focusedId);
    if (m_modeBar)
        if (QAction* a = m_modeBar->FindControl(ID_GROUP_BY))
            a->setChecked(grouped);
}

// Only a stored 1 turns the preview on. The model and the report control are both told, and the
// Title column is hidden for as long as it lasts.
void CViewRssReport::applyMultiLines()
{
    const bool on = int(core::settings().general.RSSMRows) == 1;
    m_model->SetPreview(on);
    m_report->EnablePreviewMode(on);
    m_report->setColumnHidden(M::COL_TITLE, on);
    // Without the Title column the last one takes the room the title had.
    m_report->header()->setStretchLastSection(on);
    if (m_modeBar)
        if (QAction* a = m_modeBar->FindControl(ID_MULTI_LINES))
            a->setChecked(on);
}

QList<int> CViewRssReport::selectedPositions() const
{
    QList<int> out;
    for (const QModelIndex& i : m_report->selectionModel()->selectedRows(0)) {
        const int p = m_model->PositionOf(i);
        // Date group rows have no record position and are left out, so a selected group heading
        // doesn't count as an item.
        if (p >= 0)
            out.append(p);
    }
    // Qt returns the rows in no promised order. DeleteSelectedRows relies on the ascending order:
    // it reverses the list and takes the last entry as the lowest position.
    std::sort(out.begin(), out.end());
    return out;
}

QList<int> CViewRssReport::selectedIds() const
{
    QList<int> ids;
    for (int p : selectedPositions())
        ids.append(m_model->RecordAt(p)->itemId);
    return ids;
}

void CViewRssReport::restoreSelection(const QList<int>& ids, int focusedId)
{
    QItemSelectionModel* sel = m_report->selectionModel();
    // Without the block, setting the current row would emit currentChanged and have the same item
    // loaded again. The view doesn't hear of the new selection either, which is why the viewport
    // is updated at the end.
    const QSignalBlocker block(sel);
    QItemSelection selection;
    for (int id : ids) {
        const QModelIndex i = m_model->IndexOf(m_model->PositionOf(id));
        // Ids that are no longer listed are skipped. The range runs to the last column, so that
        // the whole row counts as selected.
        if (i.isValid())
            selection.select(i, i.siblingAtColumn(M::COLUMN_COUNT - 1));
    }
    sel->select(selection, QItemSelectionModel::ClearAndSelect);
    const QModelIndex focus = m_model->IndexOf(m_model->PositionOf(focusedId));
    // NoUpdate moves the focus without changing the selection that was just restored.
    if (focus.isValid())
        sel->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
    m_report->viewport()->update();
}

// Null when nothing is current or when the current row is a date group, so callers must test it.
CRssRecord* CViewRssReport::focusedRecord() const
{
    return m_model->RecordOf(m_report->currentIndex());
}

// Makes the item's row current and selects it, alone or in addition to the others. The signals
// aren't blocked as in restoreSelection, so a change of row goes on to show the item. False means
// that the item isn't listed.
bool CViewRssReport::SelectItem(int itemId, bool add)
{
    const QModelIndex i = m_model->IndexOf(m_model->PositionOf(itemId));
    if (!i.isValid())
        return false;
    m_report->selectionModel()->setCurrentIndex(
        i, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
    return true;
}

void CViewRssReport::ShowFocusedItem()
{
    // 1.
    const CRssRecord* row = focusedRecord();
    // The earlier wait is cancelled before the row is examined, so moving to a date group also
    // stops the previous item from being shown.
    m_timer.stop();
    m_timerItemId = 0;
    if (!row || (row->nodeKind != news::RSS_NODE_CHANNEL && row->nodeKind != news::RSS_NODE_WATCH))
        return;
    m_timerItemId = row->itemId;
    m_timer.start(kSelectionDelayMs, this);
}

void CViewRssReport::timerEvent(QTimerEvent* e)
{
    // The base class may run timers of its own, so theirs are passed on.
    if (e->timerId() != m_timer.timerId()) {
        CCommandBarsView::timerEvent(e);
        return;
    }
    onSelectionSettled();
}

// Fetches the full item of a row from the store it came from: watch items through the callback,
// news items by a database call that is waited for. A missing watch callback counts as a failed
// read.
bool CViewRssReport::readItem(const CRssRecord& row, news::RSSNews& out) const
{
    if (row.storeKind == news::RSS_STORE_WATCH)
        return m_links.loadWatchItem && m_links.loadWatchItem(row.itemId, out);
    news::RssNewsItemRecord record;
    record.newsId = row.itemId;
    // Two conditions: the database action itself must succeed, and the record must report that the
    // item was read.
    const bool ok = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_GET_NEWS_ITEM, &record) == 1 && record.result;
    // The output is replaced even when the read failed, so callers that need a real item must
    // check the result.
    out = std::move(record.item);
    return ok;
}

// The second half of ShowFocusedItem, run when the delay is over. A basic timer keeps firing until
// it is stopped, so stopping it first makes it a single shot.
void CViewRssReport::onSelectionSettled()
{
    // 2.
    m_timer.stop();
    const int id = std::exchange(m_timerItemId, 0);
    // The id is looked up again, because rows may have moved or gone during the delay. If the item
    // is no longer listed, nothing is shown.
    const int position = m_model->PositionOf(id);
    const CRssRecord* row = m_model->RecordAt(position);
    if (!row)
        return;
    // A copy, so that the row doesn't have to outlive the read below.
    const CRssRecord copy = *row;
    news::RSSNews item;
    readItem(copy, item); // an item that can't be read shows an empty record
    if (m_links.clearItemView)
        m_links.clearItemView();
    if (m_controllers && m_controllers->current)
        m_controllers->current->ShowItem(item);
}

// Works on the current row alone, even when several are selected. The row, its node's counts and
// the store are all updated here.
void CViewRssReport::MarkSelectedRead()
{
    const int position = m_model->PositionOf(m_report->currentIndex());
    CRssRecord* row = m_model->RecordAt(position);
    // Rows already read are left alone, so that showing an item twice doesn't raise the read count
    // twice.
    if (!row || row->read)
        return;
    if (row->nodeKind == news::RSS_NODE_CHANNEL) {
        // The write is queued without waiting, and the row and the counts change at once.
        CDbThread::DoDbActionAsync(DbOperation::WM_DB_RSS_SET_NEWS_READ, platform::WParam(row->itemId));
        row->read = true;
        m_model->RowChanged(position);
        // The channel may no longer be in the tree. The row is still marked as read then, and only
        // the counts are left out.
        if (news::RSSChannels* channel = findChannel(row->nodeId)) {
            channel->readCount += 1;
            if (m_tree)
                m_tree->UpdateNodeCounts(channel);
            Redraw();
            postChannelAndAncestors(channel);
        } else {
            Redraw();
        }
    } else if (row->nodeKind == news::RSS_NODE_WATCH) {
        CDbThread::DoDbActionAsync(DbOperation::WM_DB_WATCH_SET_NEWS_READ, platform::WParam(row->itemId));
        row->read = true;
        m_model->RowChanged(position);
        if (m_links.watchItemRead)
            m_links.watchItemRead(row->nodeId);
        Redraw();
    }
}

void CViewRssReport::DeleteSelectedRows()
{
    // 1. The selected rows, last to first, and their ids.
    QList<int> positions = selectedPositions();
    if (positions.isEmpty())
        return;
    // From last to first, because removing position 7 leaves position 3 where it was. It also puts
    // the lowest position at the end, where firstRemoved is taken from.
    std::reverse(positions.begin(), positions.end());
    QList<int> ids;
    bool watchRows = false;
    for (int p : positions) {
        const CRssRecord* r = m_model->RecordAt(p);
        ids.append(r->itemId);
        watchRows = watchRows || r->storeKind == news::RSS_STORE_WATCH;
    }
    // 4 first: the rows and counts go only once the store has let the items go, so a failed
    // removal leaves the list, the counts and the store as they were.
    bool removed = false;
    if (watchRows) {
        // Without the callback nothing counts as removed, and the rows stay.
        removed = m_links.removeWatchItems && m_links.removeWatchItems(ids);
    } else {
        news::RssRemoveNewsRecord record;
        record.newsIds = ids;
        removed = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_REMOVE_NEWS_ITEMS, &record) == 1 && record.result;
    }
    if (!removed)
        return;
    // 2. The counts of each node, one relabel per node.
    QMap<int, std::pair<int, int>> channelChanges; // read removed, total removed
    QMap<int, std::pair<int, int>> watchChanges;
    for (int p : positions) {
        // The records are read for the counts before RemoveRows, as they are gone afterwards. If
        // three rows of one channel go and two of them were read, its entry becomes 2 and 3, and
        // the channel loses 2 from its read count and 3 from its total.
        const CRssRecord* r = m_model->RecordAt(p);
        auto& change = r->nodeKind == news::RSS_NODE_WATCH ? watchChanges[r->nodeId] : channelChanges[r->nodeId];
        change.first += r->read ? 1 : 0;
        change.second += 1;
    }
    // Remembered before the removal, as the place where the focus should land.
    const int firstRemoved = positions.back();
    m_model->RemoveRows(positions);
    for (auto it = channelChanges.cbegin(); it != channelChanges.cend(); ++it) {
        news::RSSChannels* channel = findChannel(it.key());
        if (!channel)
            continue;
        channel->readCount -= it.value().first;
        channel->totalCount -= it.value().second;
        if (m_tree)
            m_tree->UpdateNodeCounts(channel);
        postChannelAndAncestors(channel);
    }
    // Watch nodes aren't looked up here: their changes are handed on by node id, the read items
    // first and then the total.
    for (auto it = watchChanges.cbegin(); it != watchChanges.cend(); ++it)
        if (m_links.watchCountsChanged)
            m_links.watchCountsChanged(it.key(), it.value().first, it.value().second);
    // 3.
    Redraw();
    if (m_model->RecordCount() > 0) {
        // The row that moved up into the first gap gets the focus, or the last row if the end was
        // removed. When positions 8 and 9 of ten rows go, eight rows are left, and min(8, 7) picks
        // position 7.
        const int focus = std::min(firstRemoved, m_model->RecordCount() - 1);
        SelectItem(m_model->RecordAt(focus)->itemId);
    } else {
        // With no row left to select, the page of the deleted item would otherwise stay in the
        // browser.
        BlankBrowser();
    }
}

// Replaces the list with the matches of the filter text within the listed node. An empty text ends
// the filter by loading the node again.
void CViewRssReport::RunFilter()
{
    if (!m_filter)
        return;
    // 1.
    const QString text = m_filter->currentText().trimmed();
    // 2.
    if (text.isEmpty()) {
        // News nodes are loaded again through the tree, and other nodes through the watch
        // callback.
        if (m_listedNode && (m_listedNode->nodeKind == news::RSS_NODE_FOLDER || m_listedNode->nodeKind == news::RSS_NODE_CHANNEL)) {
            if (m_tree)
                m_tree->ShowSelectedNode();
        } else if (m_listedNode && m_links.reloadWatchNode) {
            m_links.reloadWatchNode(m_listedNode);
        }
        return;
    }
    // 3.
    shell::AddComboBoxItemIfAbsent(text, m_filter);
    // The old rows must go before the matches are added, since AddRows skips items that are still
    // listed. This also drops the gathered rows and a pending show.
    RemoveAllRows();
    // Set before the search, so that this text stands in the list if nothing matches.
    SetEmptyText(LoadText(1314));
    news::RSSNewsList found;
    if (m_listedNode && m_listedNode->nodeKind == news::RSS_NODE_FOLDER) {
        news::RssFolderFilterRecord record;
        record.folder = static_cast<news::RSSFolders*>(m_listedNode);
        record.text = text;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_FOLDER_FILTER_NEWS, &record);
        found = std::move(record.list);
    } else if (m_listedNode && m_listedNode->nodeKind == news::RSS_NODE_CHANNEL) {
        news::RssChannelFilterRecord record;
        record.channel = static_cast<news::RSSChannels*>(m_listedNode);
        record.text = text;
        CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_FILTER_NEWS, &record);
        found = std::move(record.list);
    } else if (m_listedNode && m_links.filterWatchNode) {
        m_links.filterWatchNode(m_listedNode, text, found);
    }
    AddRows(found);
    // From here on newRows and DrawGatheredRows add nothing, so the list keeps to the matches.
    m_listMode = NEWS_LIST_MODE_FILTER;
    Redraw();
}

void CViewRssReport::OpenSelectedLinks()
{
    for (int p : selectedPositions()) {
        const CRssRecord row = *m_model->RecordAt(p);
        news::RSSNews item;
        // An item that can't be read is passed over, and the remaining links still open.
        if (!readItem(row, item))
            continue;
        // Links come from feeds: only web addresses are handed to the desktop.
        platform::desktop::openWebLink(item.link);
    }
}

void CViewRssReport::PreloadSelectedRows()
{
    const QList<int> positions = selectedPositions();
    if (positions.isEmpty() || !news::ConfirmPreloadSelectedNews(int(positions.size())))
        return;
    for (int p : positions) {
        const CRssRecord* r = m_model->RecordAt(p);
        // Each row gets a task of its own, chosen by the store it came from and given this view's
        // handle. WM_ITEM_PRELOADED later marks the row by item id, so the row may move in the
        // meantime.
        std::shared_ptr<news::PreloadDownTask> task;
        if (r->storeKind == news::RSS_STORE_WATCH)
            task = std::make_shared<news::WatchPreloadDownTask>(r->itemId, handle());
        else
            task = std::make_shared<news::RSSPreloadDownTask>(r->itemId, handle());
        task->Post();
    }
}

// Returns null when no item is selected. The caller owns the menu; its entries carry their command
// id as data and run through OnCommand like the toolbar buttons.
std::unique_ptr<QMenu> CViewRssReport::BuildContextMenu()
{
    const int selected = int(selectedPositions().size());
    if (selected == 0)
        return nullptr;
    // The shown node decides which set of command ids the menu uses, the watch ones or the news
    // ones.
    const bool watch = m_currentNode && m_currentNode->nodeKind == news::RSS_NODE_WATCH;
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](int id, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        a->setEnabled(IsCommandEnabled(id));
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return a;
    };
    add(watch ? ID_WATCH_SAVE : ID_NEWS_SAVE, LoadText(293));
    add(ID_PRELOAD, LoadText(6796));
    add(watch ? ID_WATCH_FORWARD : ID_NEWS_FORWARD, LoadText(294));
    add(watch ? ID_WATCH_OPEN_LINKS : ID_NEWS_OPEN_LINKS,
        watch ? LoadText(99) : LoadText(31604));
    menu->addSeparator();
    add(watch ? ID_WATCH_DELETE : ID_NEWS_DELETE, shell::CommandBars::TextWithStandardKey(ID_NEWS_DELETE, LoadText(3011)));
    // "Share" at position 4, for one row only.
    QAction* share = new QAction(LoadText(9991), menu.get());
    share->setData(int(ID_SHARE));
    share->setEnabled(IsCommandEnabled(ID_SHARE) && selected == 1);
    connect(share, &QAction::triggered, this, [this] { OnCommand(ID_SHARE); });
    // The actions so far are save, preload, forward, open, the separator and delete. Index 4 is
    // the separator, so Share goes in front of it as the last entry of the first block.
    menu->insertAction(menu->actions().value(4), share);
    return menu;
}

void CViewRssReport::showContextMenu(const QPoint& at)
{
    m_report->setFocus();
    const QModelIndex hit = m_report->indexAt(at);
    // Empty space and date group headings open no menu.
    if (!hit.isValid() || m_model->PositionOf(hit) < 0)
        return;
    // With two or more rows selected the selection is kept, so the menu applies to all of them.
    // Otherwise the clicked row becomes the selected one first.
    if (selectedPositions().size() <= 1)
        m_report->selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (std::unique_ptr<QMenu> menu = BuildContextMenu()) {
        // popup() returns while the menu is still open, so the unique pointer must give it up. The
        // menu deletes itself when it closes.
        QMenu* shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(m_report->viewport()->mapToGlobal(at));
    }
}

// Turns the Delete key in the list into the delete command of the shown node's kind. The key is
// consumed whenever a node is shown, even a watch root, where no command runs; without a node it
// goes on to the base class.
bool CViewRssReport::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_report && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Delete && m_currentNode) {
            const int kind = m_currentNode->nodeKind;
            if (kind == news::RSS_NODE_FOLDER || kind == news::RSS_NODE_CHANNEL)
                OnCommand(ID_NEWS_DELETE);
            else if (kind == news::RSS_NODE_WATCH)
                OnCommand(ID_WATCH_DELETE);
            return true;
        }
    }
    return CCommandBarsView::eventFilter(watched, e);
}

} // namespace newsviews
