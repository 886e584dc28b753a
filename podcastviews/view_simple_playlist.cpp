/*
 * Runs the playlist pane: a panel of playlists above a report with the selected one's entries,
 * with a toolbar, a filter bar and menus. One manager holds the stored playlists and a second the
 * filter result; m_current points at the one being shown, and adding, dropping and deleting
 * entries is refused in filter mode. Managers call back through PaneLink, other panes send
 * messages to Handle, and the player is driven by messages through m_links. CreateCommandBars has
 * to run before Initialize, which uses the panel and the report without a check. Two modal
 * dialogs, for a playlist's icon and for a copy target, can be replaced by prompts.
 */
#include "podcastviews/view_simple_playlist.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "platform/media/media_attributes.h"
#include "podcastviews/playlist_report.h"
#include "podcastviews/playlist_task_panel.h"
#include "podcastviews/view_media_play.h"
#include "podcastviews/view_podcast_report.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars.h"
#include "sync/views/sync_start.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace podcastviews {

using podcast::PlayChannelPtr;
using podcast::PlayItemPtr;
using podcast::PodItemPtr;

namespace {

int runModal(QDialog& dialog)
{
    return dialog.exec();
}

} // namespace

// Title and icon are both input and output. They are written only after the dialog was accepted,
// so a cancel leaves the caller's values alone. With newPlaylist false the title is merely shown,
// and just the icon comes back changed.
bool RunPlaylistIconDialog(QWidget* parent, bool newPlaylist, QString& title, int& icon)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PlaylistIconSelect"));
    dialog.setWindowTitle(LoadText(newPlaylist ? 4290 : 32405));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(LoadText(32410), &dialog));
    auto* name = new QLineEdit(title.left(CPlaylistTaskPanel::kMaxTitle), &dialog);
    name->setMaxLength(CPlaylistTaskPanel::kMaxTitle);
    // A changed icon keeps the playlist's name.
    name->setEnabled(newPlaylist);
    layout->addWidget(name);
    layout->addWidget(new QLabel(LoadText(32411), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setMovement(QListView::Static);
    for (int i = 0; i < CPlaylistTaskPanel::kIconCount; ++i)
        list->addItem(new QListWidgetItem(CPlaylistTaskPanel::PlaylistIcon(i), QString()));
    // An icon outside the range is pulled to the nearest row: -1 selects row 0, and kIconCount
    // selects the last icon.
    list->setCurrentRow(newPlaylist ? 0 : std::clamp(icon, 0, CPlaylistTaskPanel::kIconCount - 1));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(LoadText(newPlaylist ? 3009 : 3001), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, name, newPlaylist] {
        // A new playlist needs a name: the dialog stays with the focus in the edit.
        if (newPlaylist && name->text().trimmed().isEmpty()) {
            name->setFocus();
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    name->setFocus();
    name->selectAll();
    if (runModal(dialog) != QDialog::Accepted)
        return false;
    if (newPlaylist)
        title = name->text().left(CPlaylistTaskPanel::kMaxTitle);
    // currentRow is -1 when no row is current; the maximum turns that into icon 0, so the caller
    // never gets a negative index.
    icon = std::max(0, list->currentRow());
    return true;
}

// Returns the id of the chosen playlist, or 0 when there is nothing to copy to. That covers a
// cancel, no current row and a manager without another playlist; in the last case the count is
// tested first, so the dialog is built but not shown.
int RunPlaylistCopyDialog(QWidget* parent, podcast::CPlaylistManager& manager, int focusedId)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PlaylistItemCopy"));
    dialog.setWindowTitle(LoadText(32402));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(LoadText(32412), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setIconSize(QSize(32, 32));
    // The entries go to another playlist: the one they are in is not offered.
    for (const podcast::ChannelPtr& c : manager.GetChannels()) {
        auto p = std::dynamic_pointer_cast<podcast::CPlayChannel>(c);
        if (!p || p->GetId() == focusedId)
            continue;
        auto* item = new QListWidgetItem(CPlaylistTaskPanel::PlaylistIcon(p->iconId.load()), p->GetTitle(), list);
        // Channels can be skipped above, so a row number does not tell which playlist it stands
        // for. The id travels with the row instead.
        item->setData(Qt::UserRole, p->GetId());
    }
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(LoadText(3001), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
    buttons->addButton(LoadText(3005), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (list->count() == 0 || runModal(dialog) != QDialog::Accepted || !list->currentItem())
        return 0;
    return list->currentItem()->data(Qt::UserRole).toInt();
}

namespace {

// Holds the one replacement prompt shared by all panes of this class. It starts empty, and callers
// take an empty prompt as the sign to run the built-in dialog, so setting an empty function brings
// that dialog back. The reference lets the setter assign to it.
CViewSimplePlaylist::PlaylistPrompt& playlistPrompt()
{
    static CViewSimplePlaylist::PlaylistPrompt prompt;
    return prompt;
}

CViewSimplePlaylist::CopyTargetPrompt& copyTargetPrompt()
{
    static CViewSimplePlaylist::CopyTargetPrompt prompt;
    return prompt;
}

int alert(int title, int text)
{
    return core::dialogHost().showBox(1, LoadText(title), LoadText(text), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

// Any result other than the OK button counts as a refusal.
bool confirm(int title, const QString& text)
{
    return core::dialogHost().showBox(6, LoadText(title), text,
                                      {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                       {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}})
           == core::IDC_BASICDIALOG_OK;
}

} // namespace

void CViewSimplePlaylist::SetPlaylistPrompt(PlaylistPrompt prompt)
{
    playlistPrompt() = std::move(prompt);
}

void CViewSimplePlaylist::SetCopyTargetPrompt(CopyTargetPrompt prompt)
{
    copyTargetPrompt() = std::move(prompt);
}

// What the managers tell the panes (UI thread only: the managers run there).
struct CViewSimplePlaylist::PaneLink : podcast::PlaylistPanes {
    // The pane's destructor sets this to null before it closes the managers. Notices that arrive
    // while they close then do nothing or return an empty value, which is why the methods test it
    // first.
    QPointer<CViewSimplePlaylist> pane;

    // The task panel shows this playlist itself (a filter copy shares its source's id).
    bool shown(const PlayChannelPtr& p) const
    {
        // Finds the panel's item by id and then compares the object itself. If stored playlist 7
        // is on show and its filter copy, also 7, reports a change, the lookup gives the stored
        // object, the comparison fails and the notice is dropped.
        return pane && pane->m_panel && p && pane->m_panel->PlaylistOf(pane->m_panel->ItemOf(p->GetId())) == p;
    }
    bool HasTaskPanel() const override { return pane && pane->m_panel; }
    void SetPlaylistIcon(const PlayChannelPtr& p, bool) override
    {
        if (shown(p))
            pane->m_panel->SetPlaylistIcon(p);
    }
    void UpdatePlaylistTooltip(const PlayChannelPtr& p) override
    {
        if (shown(p))
            pane->m_panel->UpdatePlaylistTooltip(p);
    }
    void UpdatePlaylistEntry(const PlayChannelPtr& p) override
    {
        if (shown(p))
            pane->m_panel->UpdatePlaylistEntry(p);
    }
    void ClearReportSort() override
    {
        if (pane && pane->m_report)
            pane->m_report->ClearSort();
    }
    std::vector<int> SelectedReportRows() const override
    {
        return pane && pane->m_report ? pane->m_report->SelectedRows() : std::vector<int>();
    }
    void ReportShowChannel(int code) override
    {
        if (pane && pane->m_report)
            pane->m_report->OnShowChannel(code);
    }
    void ReportItemsAdded(const PlayChannelPtr& p, const std::vector<podcast::ItemPtr>& items) override
    {
        // Only the shown manager's selected playlist fills the report.
        if (pane && pane->m_report && pane->m_current && pane->m_current->GetSelectedChannel() == p)
            pane->m_report->OnItemsAdded(items);
    }
    void ReportRefresh(int firstNewRow) override
    {
        if (pane && pane->m_report)
            pane->m_report->OnRefresh(firstNewRow);
    }
    void FrameNodeChanged() override
    {
        if (pane && pane->m_links.showItem)
            pane->m_links.showItem(nullptr);
    }
    void TreeItemChanged(const PodItemPtr& item) override
    {
        if (pane)
            pane->treeItemChanged(item);
    }
};

CViewSimplePlaylist::CViewSimplePlaylist(QWidget* parent) : CCommandBarsView(parent)
{
    setObjectName(QStringLiteral("CViewSimplePlaylist"));
    m_playlists = std::make_shared<podcast::CPlaylistManager>();
    m_filter = std::make_shared<podcast::CPlaylistFilterManager>();
    m_filter->active = false;
    // A plain pointer into one of the two managers owned above; it owns nothing and is switched
    // only between them.
    m_current = m_playlists.get();
    m_link = std::make_shared<PaneLink>();
    // The link gets its pane before the managers get the link, so a notice sent from SetPanes on
    // would already find it. The panel and the report do not exist yet at this point, hence the
    // separate tests for them in PaneLink.
    m_link->pane = this;
    m_playlists->SetPanes(m_link);
    m_filter->SetPanes(m_link);
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) { return Handle(m); });
}

CViewSimplePlaylist::~CViewSimplePlaylist()
{
    // The order matters. The receiver goes first, so Handle is not entered during the teardown,
    // and the link is cut next, so notices from the closing managers find no pane. The report and
    // the panel are child widgets that Qt deletes after this class's members, so they must drop
    // their manager pointers here. Only then are the managers closed.
    m_receiver.reset();
    m_link->pane = nullptr;
    if (m_report)
        m_report->SetManager(nullptr);
    if (m_panel)
        m_panel->SetManager(nullptr);
    m_filter->ClearPlayingMark();
    m_filter->Close();
    m_playlists->SetPlayer(nullptr);
    m_playlists->Close();
}

platform::ReceiverHandle CViewSimplePlaylist::handle() const
{
    return m_receiver->handle();
}

void CViewSimplePlaylist::SetPodcastManager(const podcast::PodManagerPtr& manager)
{
    // Kept as a weak reference here: code in this class that needs the podcast manager locks it
    // first and does without when it is gone.
    m_podcasts = manager;
    m_playlists->SetPodcastManager(manager);
    m_filter->SetPodcastManager(manager);
}

void CViewSimplePlaylist::SetPlayer(std::shared_ptr<podcast::PlayerLink> player)
{
    // The first call copies the pointer and the second moves it. Swapped round, the stored
    // playlists' manager would be handed an empty player.
    m_playlists->SetPlayer(player);
    m_filter->SetPlayer(std::move(player));
}

void CViewSimplePlaylist::CreateCommandBars()
{
    m_toolbar = GetCommandBars()->Add(LoadText(33140), Qt::TopToolBarArea, ID_TOOLBAR, shell::BAR_TREE_PANE);
    m_toolbar->setObjectName(QStringLiteral("PlaylistToolBar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Buttons start without text; LoadCaptions at the end of this method fills them in, and does
    // so again after a language change.
    for (int id : {ID_ADD_PLAYLIST, ID_SHOW_ALL, ID_PLAY_PLAYLIST, ID_SYNC})
        m_toolbar->AddButton(id, QString());
    m_filterBar = GetCommandBars()->Add(LoadText(4312), Qt::TopToolBarArea, ID_FILTER_TOOLBAR, shell::BAR_TREE_PANE);
    m_filterBar->setObjectName(QStringLiteral("PlaylistFilterToolBar"));
    m_filterBar->AddLabel(ID_FILTER_LABEL, QString());
    auto* box = new shell::CComboFilterRss(ID_FILTER_BOX, m_filterBar);
    box->setObjectName(QStringLiteral("PlaylistFilterBox"));
    box->setMinimumWidth(130);
    box->setMaximumWidth(130);
    m_filterBox = box;
    m_filterBar->AddWidgetControl(ID_FILTER_BOX, box);
    connect(box, &shell::CommandBarComboBox::executed, this, [this](int) { OnCommand(ID_FILTER_BOX); });
    m_filterBar->AddButton(ID_START_FILTER, QString());
    shell::PlaceViewPopup(m_toolbar, this, m_filterBar);
    connect(GetCommandBars(), &shell::CommandBars::commandExecuted, this, [this](int id) { OnCommand(id); });

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("PlaylistSplitter"));
    m_panel = new CPlaylistTaskPanel(m_splitter);
    m_report = new CPlaylistReport(m_splitter);
    m_splitter->addWidget(m_panel);
    m_splitter->addWidget(m_report);
    m_splitter->setChildrenCollapsible(false);
    SetInnerControl(m_splitter);
    ResetSplitter();

    // Goes through the pane's own receiver, where Handle turns the message into ID_PLAY_PLAYLIST.
    // Playing from the panel therefore takes the same way as the toolbar button.
    m_panel->playSelected = [this] { handle().send(WM_PLAYLIST_PLAY_SELECTED); };
    m_panel->dropEpisodes = [this](const PlayChannelPtr& p, const std::vector<std::pair<int, int>>& ids) { DropEpisodes(p, ids); };
    m_panel->changeIconPrompt = [this](QWidget* parent, QString& title, int& icon) {
        const PlaylistPrompt& prompt = playlistPrompt();
        return prompt ? prompt(parent, false, title, icon) : RunPlaylistIconDialog(parent, false, title, icon);
    };
    m_panel->copyToLibrary = [this](const PlayChannelPtr& p) {
        if (m_current)
            m_current->ExportToPlayerLibrary(p);
    };
    m_report->dropHandler = [this](const QMimeData* data, int row, bool fromHere) { return DropOnReport(data, row, fromHere); };
    // Keeps the state of a drag that starts in the report. The filter box is off meanwhile, so the
    // shown manager cannot be switched from there in mid-drag. The list of dragged episodes is
    // emptied at the start and at the end, and filled from the selected rows at the start only.
    m_report->dragState = [this](bool started) {
        // Only the stored playlists' entries are dragged out.
        m_filterBox->setEnabled(!started);
        m_playlists->dragKind = started ? podcast::CPlaylistManager::DRAG_ENTRIES : podcast::CPlaylistManager::DRAG_NONE;
        m_playlists->draggedItems.clear();
        if (started)
            for (int r : m_report->SelectedRows())
                if (const auto* row = m_report->Model()->At(r))
                    m_playlists->draggedItems.push_back(row->record->item);
    };
    m_report->rated = [this](int row, int rating) {
        RateRow(row, rating);
        m_report->Model()->RowsChanged();
    };
    // ID_DELETE is disabled in filter mode, so OnCommand would return without a word. The key
    // shows a message instead.
    m_report->deleteKey = [this] {
        if (m_filterMode)
            alert(4293, 4296);
        else
            OnCommand(ID_DELETE);
    };
    connect(m_report, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid())
            OnCommand(ID_PLAY);
    });
    connect(m_report, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        if (const auto* row = m_report->Model()->At(i.row()); row && m_links.showItem)
            m_links.showItem(row->record->item);
    });
    connect(m_report, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_report->setFocus();
        if (!m_report->indexAt(pos).isValid() || !m_report->currentIndex().isValid())
            return;
        // The menu is created as a child of the pane, so without the owning pointer one more would
        // pile up with every right click. The chosen action belongs to the menu, and its command
        // id is read while the menu still exists.
        std::unique_ptr<QMenu> menu(CreateReportMenu());
        if (QAction* a = menu->exec(m_report->viewport()->mapToGlobal(pos)))
            OnCommand(a->data().toInt());
    });
    m_report->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_report->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        std::unique_ptr<QMenu> menu(CreateColumnMenu());
        if (QAction* a = menu->exec(m_report->header()->mapToGlobal(pos)))
            OnCommand(a->data().toInt());
    });
    LoadCaptions();
}

void CViewSimplePlaylist::ReloadCommandBars()
{
    if (m_report)
        m_report->RestoreColumnMask();
    CCommandBarsView::ReloadCommandBars();
}

void CViewSimplePlaylist::ResetSplitter()
{
    if (m_splitter)
        m_splitter->setSizes({kTopRowHeight, kBottomRowHeight});
}

void CViewSimplePlaylist::LoadCaptions()
{
    const std::pair<int, int> captions[] = {{ID_ADD_PLAYLIST, 4290}, {ID_SHOW_ALL, 5079}, {ID_PLAY_PLAYLIST, 4137},
                                            {ID_START_FILTER, 5050}, {ID_SYNC, 6798}};
    for (const auto& [id, text] : captions) {
        // One table serves both bars: an id the main toolbar does not know, such as
        // ID_START_FILTER, is looked up in the filter bar. Missing controls are passed over, so
        // the method can run before the bars exist.
        QAction* a = m_toolbar ? m_toolbar->FindControl(id) : nullptr;
        if (!a && m_filterBar)
            a = m_filterBar->FindControl(id);
        if (a) {
            a->setText(LoadText(text));
            a->setToolTip(LoadText(text));
        }
    }
    if (m_filterBox) {
        m_filterBox->setToolTip(LoadText(5011));
        m_filterBox->lineEdit()->setPlaceholderText(LoadText(4312));
    }
    if (QAction* label = m_filterBar ? m_filterBar->FindControl(ID_FILTER_LABEL) : nullptr)
        label->setText(LoadText(4312));
    if (m_report)
        m_report->LoadCaptions();
    if (m_panel)
        m_panel->UpdateAllTooltips();
    updateToolbar();
}

// Stops at the first step that fails and returns false, before the panel and the report have been
// given the manager. A manager without a store skips the connection and goes on.
bool CViewSimplePlaylist::Initialize()
{
    // 1, 2.
    if (m_playlists->GetStore() && !m_playlists->GetStore()->Connect())
        return false;
    // 3.
    if (!m_playlists->CreateRoot())
        return false;
    if (!m_playlists->SortAllTreeNode())
        return false;
    // 5.
    m_panel->Initialize(m_playlists.get());
    m_report->Initialize(m_playlists.get());
    // A detail column the report already shows wins over the pane's own choice. The result is read
    // back into m_detailCommand, so the check mark in the report's menu agrees with the column on
    // screen.
    m_report->ShowDetailColumn(m_report->VisibleDetailCommand() ? m_report->VisibleDetailCommand() : m_detailCommand);
    m_detailCommand = m_report->VisibleDetailCommand();
    // 6.
    m_current = m_playlists.get();
    updateToolbar();
    return true;
}

// ---- the toolbar and the menus ----

void CViewSimplePlaylist::updateToolbar()
{
    // These states repeat the rules of IsCommandEnabled for the four buttons; a change in one
    // place needs the same change in the other.
    const auto set = [this](int id, bool on) {
        if (QAction* a = m_toolbar ? m_toolbar->FindControl(id) : nullptr)
            a->setEnabled(on);
    };
    set(ID_ADD_PLAYLIST, !m_filterMode);
    set(ID_SHOW_ALL, m_filterMode);
    set(ID_PLAY_PLAYLIST, true);
    set(ID_SYNC, !m_filterMode);
}

// Asked when a menu is built and again by OnCommand, so a command that arrives by message, key or
// double click is held to the same rules as a menu entry. Ids not listed are allowed.
bool CViewSimplePlaylist::IsCommandEnabled(int id) const
{
    const std::vector<int> rows = m_report ? m_report->SelectedRows() : std::vector<int>();
    const int focused = m_report && m_report->currentIndex().isValid() ? m_report->currentIndex().row() : -1;
    const int count = m_report ? m_report->Model()->rowCount() : 0;
    switch (id) {
    case ID_ADD_PLAYLIST: return !m_filterMode;
    case ID_SHOW_ALL: return m_filterMode;
    case ID_SYNC: return !m_filterMode;
    case ID_PLAY:
    case ID_OPEN_DIRECTORY: return rows.size() <= 1;
    // Moving works on the focused row and is refused for a larger selection. Of five rows, row 0
    // cannot go up and row 4 cannot go down, since 4 < 5 - 1 is false. Without a focused row the
    // index is -1 and both are off.
    case ID_MOVE_UP: return !m_filterMode && rows.size() <= 1 && focused > 0;
    case ID_MOVE_DOWN: return !m_filterMode && rows.size() <= 1 && focused >= 0 && focused < count - 1;
    case ID_DELETE: return !m_filterMode;
    default: return true;
    }
}

// The caller has to delete the menu. Each action carries its command id as data, and its enabled
// state is the one at the time of building, so a menu must not be kept for later use.
QMenu* CViewSimplePlaylist::CreateReportMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu34525"));
    const auto add = [&](QMenu* m, int id, int text) {
        QAction* a = m->addAction(LoadText(text));
        a->setData(id);
        a->setEnabled(IsCommandEnabled(id));
        return a;
    };
    add(menu, ID_PLAY, 32021);
    if (!m_filterMode) {
        add(menu, ID_MOVE_UP, 32400);
        add(menu, ID_MOVE_DOWN, 32401);
    }
    add(menu, ID_COPY_TO, 32402);
    add(menu, ID_OPEN_DIRECTORY, 32023);
    // Clearing a rating is offered only while the rating column is visible.
    if (m_report && !m_report->isColumnHidden(COL_RATING))
        add(menu, ID_CLEAR_RATING, 32403);
    if (!m_filterMode) {
        menu->addSeparator();
        add(menu, ID_DELETE, 3011);
    }
    menu->addSeparator();
    QMenu* details = menu->addMenu(LoadText(32404));
    auto* group = new QActionGroup(details);
    const std::pair<int, int> columns[] = {{ID_DETAIL_DATE, 1320}, {ID_DETAIL_SOURCE, 1303}, {ID_DETAIL_DURATION, 33138},
                                           {ID_DETAIL_DOWNLOAD_TIME, 4175}, {ID_DETAIL_RATING, 4319}};
    for (const auto& [id, text] : columns) {
        QAction* a = add(details, id, text);
        a->setCheckable(true);
        a->setChecked(id == m_detailCommand);
        group->addAction(a);
    }
    return menu;
}

QMenu* CViewSimplePlaylist::CreateColumnMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu34538"));
    auto* group = new QActionGroup(menu);
    // Read from the report rather than from m_detailCommand, so the mark follows the column shown
    // at this moment. The action group is exclusive by default and keeps a single entry checked.
    const int visible = m_report ? m_report->VisibleDetailCommand() : 0;
    const std::pair<int, int> columns[] = {{ID_DETAIL_DATE, 1320}, {ID_DETAIL_SOURCE, 1303}, {ID_DETAIL_DURATION, 33138},
                                           {ID_DETAIL_DOWNLOAD_TIME, 4175}, {ID_DETAIL_RATING, 4319}};
    for (const auto& [id, text] : columns) {
        QAction* a = menu->addAction(LoadText(text));
        a->setData(id);
        a->setCheckable(true);
        a->setChecked(id == visible);
        group->addAction(a);
    }
    return menu;
}

// Goes by the current index, not by the selection, so it can give an episode while no row is
// selected. The result is null without a valid current row.
PodItemPtr CViewSimplePlaylist::focusedEpisode() const
{
    if (!m_report || !m_report->currentIndex().isValid())
        return nullptr;
    const auto* row = m_report->Model()->At(m_report->currentIndex().row());
    return row ? row->record->item : nullptr;
}

void CViewSimplePlaylist::SyncSelectedPlaylist(const PlayChannelPtr& playlist)
{
    // An empty or missing playlist returns before the question is put. Of the answers, the first
    // packs the playlist with no parameter, the second adds the rating parameter, and anything
    // else counts as a cancel.
    if (!playlist || playlist->GetItems().empty())
        return;
    const int answer = coreui::AskSyncType(coreui::SyncTypeText(playlist->GetTitle()), {{6768, 6791}, {4157, 6790}});
    devsync::SyncDataPack pack;
    if (answer == coreui::SYNC_TYPE_SECOND)
        pack.SetParam(devsync::SYNC_PARAM_PLAYLIST_RATING, 1); // rated entries only
    else if (answer != coreui::SYNC_TYPE_FIRST)
        return;
    pack.AddPlaylist(playlist.get());
    coreui::RunDeviceSync(pack);
}

void CViewSimplePlaylist::OnCommand(int id)
{
    if (!IsCommandEnabled(id) || !m_current)
        return;
    // Comes from the shown manager, so in filter mode this is a playlist of the filter result. It
    // is null when none is selected; the cases that use it test it or hand it to a method that
    // does.
    const PlayChannelPtr playlist = m_current->GetSelectedChannel();
    switch (id) {
    case ID_ADD_PLAYLIST: {
        // With three playlists in the panel the suggested title ends in 4 and the suggested icon
        // is 3 modulo kIconCount, so the icons start again after the last one. A replacement
        // prompt may return any number, hence the clamp before the playlist is added.
        QString title = QStringLiteral("%1 %2").arg(LoadText(4311), QString::number(m_panel->count() + 1));
        int icon = m_panel->count() % CPlaylistTaskPanel::kIconCount;
        const PlaylistPrompt& prompt = playlistPrompt();
        if (prompt ? prompt(this, true, title, icon) : RunPlaylistIconDialog(this, true, title, icon))
            m_panel->AddPlaylist(title, QString(), std::clamp(icon, 0, CPlaylistTaskPanel::kIconCount - 1));
        return;
    }
    case ID_SHOW_ALL:
        if (m_filterBox)
            m_filterBox->setEditText(QString());
        ApplyFilterText(QString());
        return;
    case ID_PLAY_PLAYLIST:
        PlaySelectedPlaylist();
        return;
    case ID_SYNC:
        SyncSelectedPlaylist(playlist);
        return;
    case ID_FILTER_BOX:
    case ID_START_FILTER:
        if (m_filterBox)
            ApplyFilterText(m_filterBox->currentText());
        return;
    case ID_PLAY: {
        const std::vector<int> rows = m_report->SelectedRows();
        if (rows.size() != 1)
            return;
        // If another playlist is playing, or none, the whole shown list is started. If it is the
        // playing one already, the player only has to jump to the focused entry, once its file has
        // passed CheckPlayable.
        if (!playlist || playlist != m_current->GetPlayingPlaylist()) {
            PlaySelectedPlaylist();
            return;
        }
        const PodItemPtr item = focusedEpisode();
        if (item && item->GetDownloadState() >= podcast::POD_STATE_DOWNLOADED && CheckPlayable(item, true) == 1)
            m_links.player.send(WM_PLAYER_CONTROL, platform::WParam(item.get()), PLAYER_SELECT);
        return;
    }
    case ID_MOVE_UP:
    case ID_MOVE_DOWN: {
        // Read before the move, because the refresh may change the focused row. Row 3 moved up is
        // focused again as row 2, moved down as row 4. IsCommandEnabled has already ruled out the
        // first row going up and the last going down.
        const int n = m_report->currentIndex().row();
        if (!playlist || n < 0)
            return;
        if (id == ID_MOVE_UP)
            m_current->MoveItemUp(n);
        else
            m_current->MoveItemDown(n);
        m_current->RefreshAfterChange(playlist);
        const int to = id == ID_MOVE_UP ? n - 1 : n + 1;
        m_report->setCurrentIndex(m_report->Model()->index(to, 0));
        return;
    }
    case ID_COPY_TO:
        copySelectedTo();
        return;
    case ID_OPEN_DIRECTORY: {
        const PodItemPtr item = focusedEpisode();
        if (!item || !m_links.openFolder)
            return;
        QString path;
        // Both conditions have to hold for the file's own folder to open. Otherwise the download
        // folder of the episode's channel is used, and an episode whose channel is not a
        // CPodChannel opens nothing.
        if (item->GetDownloadState() >= 7 && item->GetLocalFilePath(path))
            m_links.openFolder(QFileInfo(path).absolutePath());
        else if (auto channel = std::dynamic_pointer_cast<podcast::CPodChannel>(item->GetChannel()))
            m_links.openFolder(channel->GetDownloadFolder());
        return;
    }
    case ID_DELETE:
        DeleteSelectedEntries();
        return;
    case ID_CLEAR_RATING: {
        // The rows are collected before the first rating is cleared, because RateRow can refresh
        // the panes through OnItemRated.
        const std::vector<int> rows = m_report->SelectedRows();
        for (auto r = rows.rbegin(); r != rows.rend(); ++r)
            RateRow(*r, 0);
        m_report->Model()->RowsChanged();
        m_report->Populate();
        return;
    }
    case ID_DETAIL_DATE:
    case ID_DETAIL_SOURCE:
    case ID_DETAIL_DURATION:
    case ID_DETAIL_DOWNLOAD_TIME:
    case ID_DETAIL_RATING:
        m_detailCommand = id;
        m_report->ShowDetailColumn(id);
        return;
    default:
        return;
    }
}

void CViewSimplePlaylist::copySelectedTo()
{
    std::vector<PodItemPtr> items;
    for (int r : m_report->SelectedRows())
        if (const auto* row = m_report->Model()->At(r))
            items.push_back(row->record->item);
    // What is copied are the episodes, not the entries: the target playlist gets them through
    // AddItems, and the source keeps its own.
    if (items.empty())
        return;
    const CopyTargetPrompt& prompt = copyTargetPrompt();
    // The targets come from the stored playlists in filter mode too. The built-in dialog gives 0
    // on a cancel, and the null check below then ends the copy; this relies on no playlist having
    // the id 0.
    const int target = prompt ? prompt(this, *m_playlists, m_panel->SelectedPlaylistId())
                              : RunPlaylistCopyDialog(this, *m_playlists, m_panel->SelectedPlaylistId());
    auto playlist = std::dynamic_pointer_cast<podcast::CPlayChannel>(m_playlists->FindChannel(target));
    if (!playlist)
        return;
    // The filter result may hold a copy of the target under the same id. It gets the episodes as
    // well, so the list on screen does not fall behind the stored one, which is filled in both
    // modes.
    if (m_filterMode)
        if (auto copy = std::dynamic_pointer_cast<podcast::CPlayChannel>(m_filter->FindChannel(target)))
            m_filter->AddItems(items, copy);
    m_playlists->AddItems(items, playlist);
}

// ---- deleting entries ----

void CViewSimplePlaylist::DeleteSelectedEntries()
{
    const std::vector<int> rows = m_report->SelectedRows();
    const PlayChannelPtr playlist = m_playlists->GetSelectedChannel();
    if (rows.empty() || m_filterMode)
        return;
    // The row to focus afterwards. With rows 2, 3 and 5 selected this is 5 - 3 + 1 = 3, which is
    // where the old row 6 stands once three rows above it are gone. It needs the selected rows in
    // ascending order.
    const int target = rows.back() - int(rows.size()) + 1;
    if (!confirm(4291, LoadText(4295)))
        return;
    std::vector<PlayItemPtr> entries;
    std::vector<int> positions;
    // Entries and positions are all gathered before anything is removed, since the removal changes
    // the very rows and positions read here. If the playing episode is among them, its mark is
    // dropped at once.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
        const auto* row = m_report->Model()->At(*r);
        if (!row)
            continue;
        entries.push_back(row->entry);
        positions.push_back(row->entry->position.load());
        if (row->record->item == m_playingEpisode)
            forgetPlaying();
    }
    if (playlist && !entries.empty()) {
        // The player first, by the positions the entries had.
        std::sort(positions.rbegin(), positions.rend());
        m_playlists->RemoveFromPlayer(playlist, positions);
        for (const PlayItemPtr& e : entries)
            m_playlists->RemoveItem(e);
        // Renumbered before the save, so that the store receives the new positions and not those
        // from before the removal.
        playlist->RenumberEntries();
        m_playlists->SaveAllEntries(playlist);
        if (playlist == m_playlists->GetPlayingPlaylist() && playlist->GetEntries().empty())
            m_playlists->ClearPlayingMark();
        m_playlists->RefreshAfterChange(playlist);
    }
    showFocusedRow(target);
}

// A row outside the report falls back to the last one: row 3 of two remaining rows becomes row 1.
// An empty report has no row to focus, so the item display is sent null instead.
void CViewSimplePlaylist::showFocusedRow(int row)
{
    const int count = m_report->Model()->rowCount();
    if (count == 0) {
        if (m_links.showItem)
            m_links.showItem(nullptr);
        return;
    }
    const int r = row >= 0 && row < count ? row : count - 1;
    m_report->setCurrentIndex(m_report->Model()->index(r, 0));
    if (m_links.showItem)
        m_links.showItem(m_report->Model()->At(r)->record->item);
}

void CViewSimplePlaylist::forgetPlaying()
{
    // The flags live in the episodes, which other lists share. They must be cleared before the
    // pointers are dropped, as the pane cannot reach the episodes afterwards.
    if (m_playingEpisode)
        m_playingEpisode->playing = false;
    if (m_singleEpisode)
        m_singleEpisode->playing = false;
    m_playingEpisode.reset();
    m_singleEpisode.reset();
}

void CViewSimplePlaylist::treeItemChanged(const PodItemPtr& item)
{
    if (!item)
        return;
    if (auto podcasts = m_podcasts.lock()) {
        // downloadWanted is a request used once, set by CheckPlayable and OnRedownloadItems. It is
        // cleared before the download is started, so a further change of the same episode does not
        // start it again. Without a podcast manager the flag stays set and nothing is saved.
        if (item->downloadWanted.load()) {
            item->downloadWanted = false;
            podcasts->DownloadItems({item});
        }
        podcasts->SaveTreeItemAsync(item);
        podcasts->RedrawItem(item);
    }
}

// ---- playing ----

int CViewSimplePlaylist::CheckPlayable(const PodItemPtr& item, bool asking)
{
    // The results are 1 for playable, 0 for no episode, -99 for a local file with neither sound
    // nor picture, and -100 for a missing local file. FilterPlayable sorts by these numbers. With
    // asking false no box is shown.
    if (!item)
        return 0;
    if (item->HasLocalFile()) {
        // A kind that is already known spares opening the file.
        if (item->mediaKind.load() == podcast::MEDIA_AUDIO || item->mediaKind.load() == podcast::MEDIA_VIDEO)
            return 1;
        // The attributes read from the file itself.
        QString path;
        item->GetLocalFilePath(path);
        const auto a = platform::media::ReadMediaAttributes(path, std::chrono::milliseconds(3000));
        if (a.ok && (a.hasAudio || a.hasVideo)) {
            // A file with both tracks counts as video. The kind stays in the episode, so the next
            // check of it ends at the test above without reading the file again.
            item->mediaKind = a.hasVideo ? podcast::MEDIA_VIDEO : podcast::MEDIA_AUDIO;
            item->duration = platform::media::StoredDuration(a.duration, item->duration.load());
            m_current->NotifyTreeItemChanged(item);
            return 1;
        }
        if (asking) {
            // With a player linked the box has its own title and one more line of text. Accepting
            // hands the file to openWith if the frame supplied it; the result is -99 either way,
            // because this pane cannot play the file.
            const bool player = bool(m_links.player);
            const QString text = player ? QStringLiteral("%1\n%2").arg(LoadText(4185), LoadText(4186))
                                        : LoadText(32715) + QLatin1Char('\n') + LoadText(4186);
            if (confirm(player ? 4184 : 6001, player ? text + QLatin1Char('\n') + LoadText(4187) : text) && m_links.openWith)
                m_links.openWith(item);
        }
        return -99;
    }
    // Accepting only requests the download. The file is not there yet, so the answer is still -100
    // and the caller must not go on to play it.
    if (asking && confirm(4181, QStringLiteral("%1\n%2").arg(LoadText(4182), LoadText(4183)))) {
        item->downloadWanted = true;
        treeItemChanged(item);
    }
    return -100;
}

void CViewSimplePlaylist::FilterPlayable(std::vector<PodItemPtr> in, std::vector<PodItemPtr>& out)
{
    if (in.empty())
        return;
    // A single episode is asked about by CheckPlayable itself. For several, CheckPlayable stays
    // silent and the failures are gathered: of five episodes with two missing and one unsupported,
    // two reach the output, and the user gets one question about the missing files and one notice,
    // if those five include two playable and one not downloaded.
    const bool asking = in.size() == 1;
    std::vector<PodItemPtr> missing, unsupported;
    for (const PodItemPtr& item : in) {
        // Episodes that were not downloaded are left out without a message. The rest keep their
        // order in the output.
        if (!item || item->GetDownloadState() < podcast::POD_STATE_DOWNLOADED)
            continue;
        switch (CheckPlayable(item, asking)) {
        case 1: out.push_back(item); break;
        case -100: missing.push_back(item); break;
        case -99: unsupported.push_back(item); break;
        default: break;
        }
    }
    if (asking)
        return;
    if (!missing.empty() && confirm(4181, QStringLiteral("%1\n%2").arg(LoadText(4188), LoadText(4189))))
        OnRedownloadItems(missing);
    if (!unsupported.empty())
        alert(4184, 32714);
}

void CViewSimplePlaylist::PlaySelectedPlaylist()
{
    const PlayChannelPtr playlist = m_current ? m_current->GetSelectedChannel() : nullptr;
    if (!playlist || playlist->GetEntries().empty())
        return;
    std::vector<PodItemPtr> episodes;
    // An entry whose episode cannot be found is passed over, so this list can be shorter than the
    // playlist and its indexes are not player places.
    for (const PlayItemPtr& e : playlist->GetEntries())
        if (PodItemPtr i = m_current->NotifyTreeItemRefresh(e))
            episodes.push_back(i);
    // What played before (a single episode, another list) is no longer the playing one; the
    // list's first entry becomes it when the player starts it.
    if (m_playingEpisode)
        m_playingEpisode->playing = false;
    m_playingEpisode.reset();
    // The old manager's mark has to go before m_playingManager is replaced below; afterwards
    // nothing here would lead back to it.
    if (m_playingManager)
        m_playingManager->ClearPlayingMark();
    m_singleMode = false;
    m_playingManager = m_current;
    // Every entry gets its place in the player, so the places stay the entries' positions; the
    // player passes over a file that is gone without opening it.
    m_current->PlayPlaylist(playlist);
    PodItemPtr first;
    for (const PodItemPtr& i : episodes)
        if (i->HasLocalFile()) {
            first = i;
            break;
        }
    // Without a chosen row the list starts at its first entry that has its file.
    CurrentMedia media;
    // A result other than 0 means the player reports no current medium. Only then is the first
    // entry with a file selected, so a medium the player already has from PlayPlaylist is left
    // alone.
    if (first && m_links.player && m_links.player.send(WM_PLAYER_GET_CURRENT_MEDIA, platform::WParam(&media)) != 0)
        m_links.player.send(WM_PLAYER_CONTROL, platform::WParam(first.get()), PLAYER_SELECT);
    // Then the user hears once of the entries that cannot play.
    if (episodes.size() > 1) {
        // The filtered list is thrown away: the call is made for its question and its notice, and
        // what the player was given does not change.
        std::vector<PodItemPtr> playable;
        FilterPlayable(episodes, playable);
    }
    m_report->RefreshRowStates();
}

void CViewSimplePlaylist::MarkPlaying(const PodItemPtr& item, bool open)
{
    // 1.
    if (!item || item->GetDownloadState() < podcast::POD_STATE_DOWNLOADED || !m_links.player)
        return;
    // 2.
    if (m_links.frameItemChanged)
        m_links.frameItemChanged(item->mediaKind.load());
    // 3.
    if (open) {
        // Opening applies to an episode played by itself. With open false the player already has
        // the medium, and the method merely records it and tells the panes.
        m_singleEpisode = item;
        m_links.player.send(WM_PLAYER_CONTROL, platform::WParam(item.get()), PLAYER_OPEN);
    }
    // 4.
    const PodItemPtr previous = m_playingEpisode;
    // previous is a copy of the pointer, so the old episode can still be reported below after the
    // member has been overwritten. Marking the same episode again neither clears its flag nor
    // reports it twice.
    if (previous && previous != item)
        previous->playing = false;
    m_playingEpisode = item;
    item->playing = true;
    item->playTime = QDateTime::currentSecsSinceEpoch();
    // 5.
    if (previous && previous != item)
        m_current->NotifyTreeItemChanged(previous);
    // 6.
    m_links.player.send(WM_PLAYER_CONTROL, platform::WParam(item.get()), PLAYER_READ_DURATION);
    // Reported after the flag and the play time were set, so that whoever handles the notice finds
    // the new values.
    m_current->NotifyTreeItemChanged(item);
    if (m_links.frameShowItem)
        m_links.frameShowItem(item, 4);
}

// ---- the messages ----

void CViewSimplePlaylist::OnAddPodItems(std::vector<PodItemPtr> items)
{
    // A filter result takes no new entries, so the user gets a message before any file is checked.
    if (m_filterMode) {
        alert(4293, 4296);
        return;
    }
    if (items.empty())
        return;
    const PlayChannelPtr playlist = m_playlists->GetSelectedChannel();
    if (!playlist)
        return;
    std::vector<PodItemPtr> accepted;
    FilterPlayable(std::move(items), accepted);
    m_playlists->AddItems(std::move(accepted), playlist);
}

void CViewSimplePlaylist::OnPlayItem(const PodItemPtr& item, int mode)
{
    if (!item)
        return;
    // Mode 0 means the episode is to be opened here by itself, after its file was checked. Other
    // modes only mark what the player is playing. m_singleMode remembers the difference for
    // OnPlayerPlaying and OnSourceChanged.
    if (mode == 0) {
        if (CheckPlayable(item, true) != 1)
            return;
        m_current->ClearPlayingMark();
        m_playingManager = m_current;
        // The player starts it once it is ready (the sink's play request).
        MarkPlaying(item, true);
        m_singleMode = true;
    } else {
        MarkPlaying(item, false);
        m_singleMode = false;
    }
    m_report->RefreshRowStates();
}

void CViewSimplePlaylist::OnRedownloadItems(std::vector<PodItemPtr> items)
{
    // The download itself is started by treeItemChanged, which finds the flag set just before.
    // Null items are skipped.
    for (auto i = items.rbegin(); i != items.rend(); ++i) {
        if (!*i)
            continue;
        (*i)->downloadWanted = true;
        treeItemChanged(*i);
    }
    items.clear();
}

void CViewSimplePlaylist::OnPlayerPlaying()
{
    if (!m_links.player || !m_current)
        return;
    CurrentMedia media;
    // The player fills the local structure through the pointer and answers 0 on success. Without a
    // valid medium the marks stay as they are.
    if (m_links.player.send(WM_PLAYER_GET_CURRENT_MEDIA, platform::WParam(&media)) != 0 || !media.valid)
        return;
    bool marked = false;
    if (m_playingManager)
        if (const PlayChannelPtr playing = m_playingManager->GetPlayingPlaylist()) {
            for (const PlayItemPtr& e : playing->GetEntries()) {
                const PodItemPtr item = m_current->NotifyTreeItemRefresh(e);
                QString path;
                if (!item || !item->GetLocalFilePath(path))
                    continue;
                // The player names its medium by address, so the entry is found by comparing that
                // address with each local file. The first match ends the search, which means that
                // of two entries with the same file the upper one is taken.
                if (platform::media::SameMedia(media.url, QUrl::fromLocalFile(path))) {
                    if (m_links.trayText)
                        m_links.trayText(item->title);
                    MarkPlaying(item, false);
                    marked = true;
                    break;
                }
            }
        }
    // Falls back to the episode opened by itself when no entry of the playing list matched, or
    // when there is no such list.
    if (!marked && m_singleMode && m_singleEpisode) {
        if (m_links.trayText)
            m_links.trayText(m_singleEpisode->title);
        MarkPlaying(m_singleEpisode, false);
    }
    m_report->RefreshRowStates();
}

void CViewSimplePlaylist::OnPlayerStopped()
{
    if (m_links.frameItemChanged)
        m_links.frameItemChanged(1);
    m_report->RefreshRowStates();
}

void CViewSimplePlaylist::OnBackgroundPaused()
{
    // Leaving filter mode first puts m_current back on the stored playlists and shows them again,
    // before their marks are cleared and their items unloaded.
    if (m_filterMode)
        ApplyFilterText(QString());
    if (m_links.player)
        m_links.player.send(WM_PLAYER_CLEAR_PLAYLIST);
    m_playlists->ClearPlayingMark();
    m_playlists->UnloadAllItems();
    forgetPlaying();
}

void CViewSimplePlaylist::OnBackgroundResumed()
{
    if (const PlayChannelPtr p = m_playlists->GetSelectedChannel())
        m_playlists->RefreshAfterChange(p);
}

void CViewSimplePlaylist::OnSourceChanged(const std::vector<int>& itemIds)
{
    std::vector<int> ids;
    for (auto i = itemIds.rbegin(); i != itemIds.rend(); ++i) {
        ids.push_back(*i);
        // forgetPlaying empties m_playingEpisode, so this can hold for one id at most and later
        // rounds fail the null test. The player is cleared here only if it was playing a single
        // episode.
        if (m_playingEpisode && m_playingEpisode->itemId.load() == *i) {
            forgetPlaying();
            if (m_singleMode && m_links.player)
                m_links.player.send(WM_PLAYER_CLEAR_PLAYLIST);
        }
    }
    if (ids.empty())
        return;
    // The filter result is left before the entries are removed, since the removal works on the
    // stored playlists and would not be seen in the copies. The refresh follows only if something
    // was removed.
    if (m_filterMode)
        ApplyFilterText(QString());
    if (m_playlists->RemoveSourceItems(ids) > 0)
        if (const PlayChannelPtr p = m_playlists->GetSelectedChannel())
            m_playlists->RefreshAfterChange(p);
}

void CViewSimplePlaylist::OnDragState(bool started)
{
    if (m_filterBox)
        m_filterBox->setEnabled(!started);
    // Marks a drag of episodes, as opposed to the report's own drag of entries. Its end also
    // empties the list of dragged episodes.
    m_playlists->dragKind = started ? podcast::CPlaylistManager::DRAG_PODITEMS : podcast::CPlaylistManager::DRAG_NONE;
    if (!started)
        m_playlists->draggedItems.clear();
}

void CViewSimplePlaylist::RateRow(int r, int rating)
{
    const auto* row = m_report->Model()->At(r);
    if (!row)
        return;
    const PodItemPtr& item = row->record->item;
    // The rating is written to the episode and to the row's record, so both hold the same value
    // when the panes are refreshed.
    item->favourite = rating;
    row->record->rating = rating;
    if (auto podcasts = m_podcasts.lock())
        podcasts->SaveTreeItemAsync(item);
    treeItemChanged(item);
    if (m_links.frameShowItem)
        m_links.frameShowItem(item, 5); // the browser pane and the episode list show it too
    OnItemRated(row->entry);
}

void CViewSimplePlaylist::OnItemRated(const PlayItemPtr& entry)
{
    const PodItemPtr item = entry ? m_current->NotifyTreeItemRefresh(entry) : nullptr;
    if (!item)
        return;
    for (const PlayItemPtr& ref : item->GetPlaylistReferences()) {
        auto p = std::dynamic_pointer_cast<podcast::CPlayChannel>(ref->GetChannel());
        // An episode can stand in several playlists, and its references lead to them. Only those
        // of the shown kind are refreshed: filter copies in filter mode, stored playlists
        // otherwise.
        if (p && p->filterCopy.load() == m_filterMode)
            m_current->RefreshPanes(p);
    }
}

// A message without its data is ignored, and the answer is 0 in every case, so a sender cannot
// tell from it whether anything was done. The payload casts are not checked at run time: the
// sender must supply the type that belongs to the message.
platform::MsgResult CViewSimplePlaylist::Handle(const platform::Message& msg)
{
    switch (msg.id) {
    case WM_PLAYLIST_ADD_PODITEMS:
        if (auto* items = msg.data<std::vector<PodItemPtr>>())
            OnAddPodItems(*items);
        return 0;
    case WM_PLAYLIST_PLAY_ITEM:
        if (msg.payload)
            OnPlayItem(std::static_pointer_cast<podcast::CPodItem>(msg.payload), int(msg.lParam));
        return 0;
    case WM_PLAYLIST_REDOWNLOAD_ITEMS:
        if (auto* items = msg.data<std::vector<PodItemPtr>>())
            OnRedownloadItems(*items);
        return 0;
    case WM_PLAYLIST_PLAYER_PLAYING: OnPlayerPlaying(); return 0;
    case WM_PLAYLIST_PLAYER_STOPPED: OnPlayerStopped(); return 0;
    case WM_PLAYLIST_BACKGROUND_PAUSED: OnBackgroundPaused(); return 0;
    case WM_PLAYLIST_BACKGROUND_RESUMED: OnBackgroundResumed(); return 0;
    case WM_PLAYLIST_PLAY_SELECTED: OnCommand(ID_PLAY_PLAYLIST); return 0;
    case WM_PLAYLIST_SOURCE_CHANGED:
        if (auto* ids = msg.data<std::vector<int>>())
            OnSourceChanged(*ids);
        return 0;
    case WM_PLAYLIST_RESET_SPLITTER: ResetSplitter(); return 0;
    case WM_PLAYLIST_DRAG_STATE: OnDragState(msg.lParam == 1); return 0;
    case WM_PLAYLIST_ITEM_RATED:
        if (msg.payload)
            OnItemRated(std::static_pointer_cast<podcast::CPlayItem>(msg.payload));
        return 0;
    default:
        return 0;
    }
}

// ---- filter mode ----

void CViewSimplePlaylist::ApplyFilterText(const QString& text)
{
    if (!m_filterBox)
        return;
    // Text made of blanks alone trims to nothing and so ends filter mode like an empty box.
    const QString keyword = text.trimmed();
    if (!keyword.isEmpty()) {
        shell::AddComboBoxItemIfAbsent(keyword, m_filterBox);
        // The result must be ready before the switch, because setFilterMode fills the panel from
        // it. The switch is made even if filter mode is already on, which is how a second keyword
        // replaces the first result on screen.
        m_filter->ApplyFilter(keyword, *m_playlists);
        setFilterMode(true);
        return;
    }
    m_filterBox->setCurrentIndex(-1);
    if (m_filterMode)
        setFilterMode(false);
}

void CViewSimplePlaylist::setFilterMode(bool on)
{
    m_filterMode = on;
    // The flags and m_current change before the panel and the report are given their manager, so
    // callbacks during the refill already see the new mode. The panel is filled last, and if that
    // leaves no playlist selected the report is told once more.
    m_playlists->active = !on;
    m_filter->active = on;
    m_current = on ? static_cast<podcast::CPlaylistManager*>(m_filter.get()) : m_playlists.get();
    updateToolbar();
    m_panel->SetManager(m_current);
    m_report->SetManager(m_current);
    m_report->OnShowChannel(1);
    m_panel->Fill();
    if (!m_panel->SelectedPlaylist())
        m_report->OnShowChannel(0);
}

// ---- drops ----

PodItemPtr CViewSimplePlaylist::findEpisode(int channelId, int itemId) const
{
    const auto podcasts = m_podcasts.lock();
    return podcasts ? podcasts->FindPodItem(channelId, itemId) : nullptr;
}

bool CViewSimplePlaylist::DropOnReport(const QMimeData* data, int row, bool fromReport)
{
    if (!data)
        return false;
    ReportDrag drag;
    // Another program's data, or data that is not a drag of ours: refused.
    if (!DecodeReportDrag(data->data(QString::fromLatin1(kReportDragFormat)), drag) || drag.source != ReportDragToken())
        return false;
    if (m_filterMode) {
        alert(4293, 4296);
        return false;
    }
    const PlayChannelPtr playlist = m_playlists->GetSelectedChannel();
    if (!playlist || drag.ids.empty())
        return false;
    // Entries dragged within the report are moved, not added. Entries arriving from elsewhere fail
    // the next test, which lets only episodes through.
    if (fromReport && drag.kind == podcast::CPlaylistManager::DRAG_ENTRIES) {
        return moveRowsTo(playlist, drag.ids, row);
    }
    if (drag.kind != podcast::CPlaylistManager::DRAG_PODITEMS)
        return false;
    std::vector<PodItemPtr> episodes;
    for (const auto& [channel, item] : drag.ids)
        if (PodItemPtr e = findEpisode(channel, item))
            episodes.push_back(e);
    std::vector<PodItemPtr> accepted;
    FilterPlayable(std::move(episodes), accepted);
    // Takes out the episodes the playlist already holds, so a drop makes no duplicates. If none is
    // left the drop is refused.
    playlist->RemovePresentItems(accepted);
    if (accepted.empty())
        return false;
    insertAt(playlist, std::move(accepted), row);
    return true;
}

bool CViewSimplePlaylist::DropEpisodes(const PlayChannelPtr& playlist, const std::vector<std::pair<int, int>>& ids)
{
    if (m_filterMode || !playlist)
        return false;
    std::vector<PodItemPtr> episodes;
    for (const auto& [channel, item] : ids)
        if (PodItemPtr e = findEpisode(channel, item))
            episodes.push_back(e);
    std::vector<PodItemPtr> accepted;
    FilterPlayable(std::move(episodes), accepted);
    // Whether the drop took effect is read from the number of entries: with four before and four
    // after, the answer is false.
    const std::size_t before = playlist->GetEntries().size();
    m_playlists->AddItems(std::move(accepted), playlist);
    return playlist->GetEntries().size() != before;
}

void CViewSimplePlaylist::insertAt(const PlayChannelPtr& playlist, std::vector<PodItemPtr> items, int row)
{
    const std::vector<PlayItemPtr> entries = playlist->GetEntries();
    const int n = int(entries.size());
    // A negative row or one past the end means the end of the list. Dropping two episodes on row 3
    // of five entries moves positions 3 and 4 to 5 and 6, and the new entries take 3 and 4.
    const int first = row < 0 || row > n ? n : row;
    const int k = int(items.size());
    // Who follows the drop place moves down by the number dropped.
    for (const PlayItemPtr& e : entries)
        if (e->position.load() >= first) {
            e->previousPosition = e->position.load();
            e->position = e->position.load() + k;
        }
    std::vector<PlayItemPtr> fresh;
    for (int i = 0; i < k; ++i) {
        PlayItemPtr e = m_playlists->NewPlayItem(items[size_t(i)]);
        e->position = first + i;
        e->previousPosition = first + i;
        fresh.push_back(e);
    }
    // The player is told -1 for an append and the row otherwise.
    m_playlists->AppendToPlayingPlaylist(first == n ? -1 : first, items);
    m_playlists->InsertItems(std::move(fresh), playlist);
    m_playlists->SaveAllEntries(playlist);
    // Set before the refresh, which is where the panes learn the first new row.
    m_playlists->firstNewRow = first;
    m_playlists->RefreshAfterChange(playlist);
}

bool CViewSimplePlaylist::moveRowsTo(const PlayChannelPtr& playlist, const std::vector<std::pair<int, int>>& ids, int row)
{
    const std::vector<PlayItemPtr> entries = playlist->GetEntries();
    // Entries are recognised by the pair of source channel and source episode, so the order of the
    // dragged ids plays no part: the moved ones keep their order in the playlist.
    const std::set<std::pair<int, int>> moving(ids.begin(), ids.end());
    std::vector<PlayItemPtr> moved, rest;
    int insertAt = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        const PlayItemPtr& e = entries[size_t(i)];
        if (moving.count({e->sourceChannelId.load(), e->sourceItemId.load()})) {
            moved.push_back(e);
        } else {
            // Counts the staying entries above the drop row. For A B C D E with B and D dropped on
            // row 4, A and C are counted, so the place is 2 among A C E and the result is A C B D
            // E. A negative row counts all that stay and so means the end.
            if (row < 0 || i < row)
                ++insertAt;
            rest.push_back(e);
        }
    }
    if (moved.empty())
        return false;
    std::vector<PlayItemPtr> order(rest.begin(), rest.begin() + insertAt);
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), rest.begin() + insertAt, rest.end());
    // The new order goes to the entries first; the player and then the panes follow it.
    ApplyEntryOrder(*m_playlists, playlist, order);
    m_playlists->SyncPlayerOrder(playlist);
    m_playlists->RefreshAfterChange(playlist);
    return true;
}

} // namespace podcastviews
