/*
 * Shows playlists as list items and turns clicks, menu commands, renames and drops into calls on
 * the playlist manager. An item stores the playlist's id and no pointer, so ItemOf and PlaylistOf
 * translate between the two and yield null once either side has gone. Selection runs through
 * SelectPlaylist, which records m_selectedId and then has the manager refresh the report;
 * playSelected takes no argument, so selecting must come before playing. A rename opens an editor
 * widget over the item, which reports back once through EndRename. A drop passes the same
 * dropAllowed test as the hover before its ids go to dropEpisodes.
 */
#include "podcastviews/playlist_task_panel.h"

#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/text_helpers.h"
#include "podcastviews/view_podcast_report.h"
#include "ui/shell_images.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>

namespace podcastviews {

using podcast::PlayChannelPtr;

namespace {
// Item data slot for the playlist id. PlaylistOf looks the id up in the manager each time, so an
// item never keeps a removed playlist alive.
constexpr int kPlaylistIdRole = Qt::UserRole + 1;

// The strip is cut into icons on the first call and kept for the rest of the run.
const QList<QIcon>& icons()
{
    static const QList<QIcon> list = shell::SplitIconStrip(shell::LoadImageResource(shell::IDB_PLAYLIST_ICONS));
    return list;
}
} // namespace

// An index outside the strip gives an empty icon instead of reading past the list. SetPlaylistIcon
// may ask for an index in the second dozen, so the bound is the strip's real size and not
// kIconCount.
QIcon CPlaylistTaskPanel::PlaylistIcon(int index)
{
    const QList<QIcon>& list = icons();
    return index >= 0 && index < list.size() ? list[index] : QIcon();
}

// ---- the title editor ----

CPlaylistEditItem::CPlaylistEditItem(CPlaylistTaskPanel* panel, QListWidgetItem* item)
    : QLineEdit(panel->viewport()), m_panel(panel), m_playlistId(item->data(kPlaylistIdRole).toInt())
{
    setObjectName(QStringLiteral("PlaylistEditItem"));
    // The limit is set before the text, so a stored title longer than 50 characters is already cut
    // when it appears in the box.
    setMaxLength(CPlaylistTaskPanel::kMaxTitle);
    setText(item->text());
    // visualItemRect answers in viewport coordinates, which is why the editor is a child of the
    // viewport and not of the panel itself.
    const QRect r = panel->visualItemRect(item);
    const int left = r.left() + panel->iconSize().width() + 8;
    // The box is centred on the row: with a font height of 16 it is 24 high and starts 10 + 2 = 12
    // above the centre. The width never falls below 60, so a narrow panel still leaves room to
    // type.
    setGeometry(left, r.center().y() - (fontMetrics().height() + 4) / 2 - 2, std::max(60, r.right() - left),
                fontMetrics().height() + 8);
    selectAll();
    show();
    setFocus(Qt::OtherFocusReason);
}

void CPlaylistEditItem::keyPressEvent(QKeyEvent* event)
{
    // m_cancel has to be set before finish(), which passes it on to EndRename.
    if (event->key() == Qt::Key_Escape) {
        m_cancel = true;
        finish();
        return;
    }
    // Enter is consumed here and does not reach the base class, so finish() is the one way the
    // edit ends.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_cancel = false;
        finish();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Losing the focus counts as accepting, because m_cancel is still false unless Escape was pressed
// first.
void CPlaylistEditItem::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    finish();
}

void CPlaylistEditItem::finish()
{
    // Hiding a focused editor makes it lose the focus, which calls finish() again from
    // focusOutEvent. The flag is raised before any other work so that the title is reported once.
    if (m_done)
        return;
    m_done = true;
    if (m_panel)
        m_panel->EndRename(m_playlistId, text(), m_cancel);
    hide();
    // Deletion is deferred because this runs inside the editor's own key or focus handler. Until
    // it happens the panel's m_editor stays set, and BeginRename refuses a second editor.
    deleteLater();
}

// ---- the panel ----

CPlaylistTaskPanel::CPlaylistTaskPanel(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("PlaylistTaskPanel"));
    setViewMode(QListView::ListMode);
    setIconSize(QSize(32, 32));
    setSpacing(2);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The panel takes drops but starts no drags of its own, so its rows cannot be reordered by
    // hand.
    setAcceptDrops(true);
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setMouseTracking(true);
    // The panel's own background.
    setStyleSheet(QStringLiteral("QListWidget#PlaylistTaskPanel { background: rgb(245, 248, 255); border: none; }"));
    connect(this, &QListWidget::itemClicked, this, &CPlaylistTaskPanel::onClicked);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = itemAt(pos);
        if (passive || !item)
            return;
        // The item is selected before the menu opens, because the play command acts on the
        // selected playlist.
        onClicked(item);
        // CreateContextMenu hands over ownership, so the menu is freed here and does not pile up
        // as a child of the panel.
        std::unique_ptr<QMenu> menu(CreateContextMenu(PlaylistOf(item)));
        if (!menu)
            return;
        QAction* chosen = menu->exec(viewport()->mapToGlobal(pos));
        if (chosen)
            OnCommand(chosen->data().toInt(), PlaylistOf(item));
    });
}

QString CPlaylistTaskPanel::GroupCaption() const
{
    return LoadText(32407);
}

// Sets the manager and rebuilds the list, whereas SetManager leaves the rows as they are. A null
// manager results in an empty list.
void CPlaylistTaskPanel::Initialize(podcast::CPlaylistManager* manager)
{
    m_manager = manager;
    Fill();
}

// Rebuilds the rows from the first child of the root, in that folder's order. Without a manager,
// root or folder the list stays empty.
void CPlaylistTaskPanel::Fill()
{
    clear();
    m_defaultFolder = m_manager && m_manager->GetRoot() ? m_manager->GetRoot()->GetFirstChild() : nullptr;
    if (!m_defaultFolder)
        return;
    PlayChannelPtr first;
    for (const podcast::NodePtr& n : m_defaultFolder->GetChildren()) {
        // Children that are not playlists get no row.
        auto p = std::dynamic_pointer_cast<podcast::CPlayChannel>(n);
        if (!p)
            continue;
        if (!first)
            first = p;
        AddPlaylistEntry(p);
        m_manager->RefreshPanes(p);
    }
    // A passive panel shows its rows but selects nothing, so it leaves the report alone.
    if (!passive && first)
        SelectPlaylist(first, true);
}

// Appends at the end whatever the folder's order is; InsertPlaylistEntry moves the row afterwards.
void CPlaylistTaskPanel::AddPlaylistEntry(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    // Passing the list as parent both appends the item and gives the list ownership.
    auto* item = new QListWidgetItem(playlist->GetTitle(), this);
    item->setData(kPlaylistIdRole, playlist->GetId());
    // The icon is set through ItemOf, which finds the row by id, so the id must be stored first.
    SetPlaylistIcon(playlist);
}

// Adds the row and then moves it in front of its next sibling. The playlist must already be in the
// folder, since its position comes from its parent; without a parent nothing is added.
void CPlaylistTaskPanel::InsertPlaylistEntry(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    const podcast::NodePtr parent = playlist->GetParent();
    if (!parent)
        return;
    AddPlaylistEntry(playlist);
    // The panel follows the folder's order.
    if (const podcast::NodePtr next = parent->GetNextChild(playlist.get())) {
        if (QListWidgetItem* at = ItemOf(next->GetId())) {
            const int to = row(at);
            // The new item is the last row, so taking it does not shift the target. With rows A,
            // B, D and a new C before D, C is taken from row 3 and put in at row 2. If the sibling
            // has no row, C stays last.
            QListWidgetItem* mine = takeItem(count() - 1);
            insertItem(to, mine);
        }
    }
}

// Brings the caption and position of an existing row in line with the folder. Rows are taken to
// match the sibling index, as Fill creates them in that order.
void CPlaylistTaskPanel::UpdatePlaylistEntry(const PlayChannelPtr& playlist)
{
    if (!playlist || !playlist->GetParent())
        return;
    QListWidgetItem* item = ItemOf(playlist->GetId());
    if (!item)
        return;
    item->setText(playlist->GetTitle());
    const std::vector<podcast::NodePtr> siblings = playlist->GetParent()->GetChildren();
    // A playlist not found among the siblings gives their count as index, and the comparison with
    // count() then normally leaves the row where it is.
    const int index = int(std::find(siblings.begin(), siblings.end(), playlist) - siblings.begin());
    if (index < count() && index != row(item)) {
        // Taking an item out moves the current row to a neighbour, so it is remembered and
        // restored.
        const bool wasCurrent = currentItem() == item;
        QListWidgetItem* taken = takeItem(row(item));
        insertItem(index, taken);
        if (wasCurrent)
            setCurrentItem(taken);
    }
}

// Creates a playlist, puts it in the folder and selects it. The order matters: InsertPlaylistEntry
// needs the parent that AppendChildNode sets, and a refused append leaves no row behind.
void CPlaylistTaskPanel::AddPlaylist(const QString& title, const QString& description, int icon)
{
    if (!m_manager || !m_defaultFolder)
        return;
    const PlayChannelPtr playlist = m_manager->NewPlaylist(title.left(kMaxTitle), description, icon);
    if (!m_manager->AppendChildNode(m_defaultFolder, playlist))
        return;
    InsertPlaylistEntry(playlist);
    m_manager->RefreshPanes(playlist);
    SelectPlaylist(playlist, true);
}

// Makes the playlist current in the list and in the report. The row may be missing without
// stopping the rest.
void CPlaylistTaskPanel::SelectPlaylist(const PlayChannelPtr& playlist, bool /*refresh*/)
{
    if (!playlist || !m_manager)
        return;
    if (QListWidgetItem* item = ItemOf(playlist->GetId()))
        setCurrentItem(item);
    if (auto panes = m_manager->GetPanes())
        panes->ClearReportSort();
    // The id is stored before the refresh, so code that asks for the selected playlist during it
    // gets the new one.
    m_selectedId = playlist->GetId();
    // On the UI thread at once: the report shows it before this returns.
    m_manager->RefreshAfterChange(playlist);
}

// The strip holds the plain icons first and the playing ones kIconCount later: icon 3 is drawn
// from index 3 when idle and from 15 while playing.
void CPlaylistTaskPanel::SetPlaylistIcon(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    if (QListWidgetItem* item = ItemOf(playlist->GetId()))
        item->setIcon(PlaylistIcon(playlist->iconId.load() + (playlist->playing.load() ? kIconCount : 0)));
}

void CPlaylistTaskPanel::UpdatePlaylistTooltip(const PlayChannelPtr& playlist)
{
    if (!playlist)
        return;
    QListWidgetItem* item = ItemOf(playlist->GetId());
    if (!item)
        return;
    const int n = int(playlist->GetEntries().size());
    const qint64 total = playlist->totalSize.load();
    QString tip;
    // A playlist with no entries or no known size gets an empty text, which also clears an earlier
    // tooltip.
    if (n > 0 && total > 0) {
        tip = LoadText(4148) + QStringLiteral("%1 \r\n").arg(n) + LoadText(4319) + LoadText(33146)
              + QStringLiteral("%1 \r\n").arg(core::FormatDecimalNumber(playlist->averageRating.load())) + LoadText(33135)
              + LoadText(33146) + QStringLiteral("%1 MB").arg(core::FormatBytesAsMegabytes(std::uint64_t(total), 3));
    }
    item->setToolTip(tip);
}

void CPlaylistTaskPanel::UpdateAllTooltips()
{
    if (!m_manager)
        return;
    const std::vector<podcast::ChannelPtr> channels = m_manager->GetChannels();
    // Channels that are not playlists become null in the cast, and UpdatePlaylistTooltip skips
    // them.
    for (auto c = channels.rbegin(); c != channels.rend(); ++c)
        UpdatePlaylistTooltip(std::dynamic_pointer_cast<podcast::CPlayChannel>(*c));
}

// A linear search over the rows; null when no row carries the id.
QListWidgetItem* CPlaylistTaskPanel::ItemOf(int playlistId) const
{
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(kPlaylistIdRole).toInt() == playlistId)
            return item(i);
    return nullptr;
}

// Null for a null item, for an id the manager no longer finds and for a channel that is not a
// playlist.
PlayChannelPtr CPlaylistTaskPanel::PlaylistOf(const QListWidgetItem* item) const
{
    if (!item || !m_manager)
        return nullptr;
    return std::dynamic_pointer_cast<podcast::CPlayChannel>(m_manager->FindChannel(item->data(kPlaylistIdRole).toInt()));
}

// Follows m_selectedId and not the list's current row, so moving the highlight alone does not
// change the answer.
PlayChannelPtr CPlaylistTaskPanel::SelectedPlaylist() const
{
    return PlaylistOf(ItemOf(m_selectedId));
}

void CPlaylistTaskPanel::onClicked(QListWidgetItem* item)
{
    if (passive)
        return;
    if (const PlayChannelPtr p = PlaylistOf(item))
        SelectPlaylist(p, true);
}

// The base class handles the event first. The playlist under the pointer is then selected, because
// playSelected is not told which one to play.
void CPlaylistTaskPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    QListWidgetItem* item = itemAt(event->position().toPoint());
    if (passive || !item)
        return;
    onClicked(item);
    if (playSelected)
        playSelected();
}

// Returns null without a playlist or manager. In filter mode the menu keeps just the play and copy
// commands.
QMenu* CPlaylistTaskPanel::CreateContextMenu(const PlayChannelPtr& playlist)
{
    if (!playlist || !m_manager)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu34524"));
    // The action's data carries the command id, which the caller reads back and passes to
    // OnCommand.
    const auto add = [&](int id, int text) {
        QAction* a = menu->addAction(LoadText(text));
        a->setData(id);
    };
    const bool filter = m_manager->filterMode;
    add(ID_PLAY, 32021);
    if (!filter) {
        add(ID_RENAME, 3017);
        add(ID_CHANGE_ICON, 32405);
    }
    add(ID_COPY_TO_LIBRARY, 32406);
    if (!filter) {
        menu->addSeparator();
        add(ID_DELETE, 3011);
    }
    return menu;
}

// Filter mode is tested again here, since a command can arrive without passing through the menu.
void CPlaylistTaskPanel::OnCommand(int id, const PlayChannelPtr& playlist)
{
    if (!playlist || !m_manager)
        return;
    const bool filter = m_manager->filterMode;
    switch (id) {
    case ID_PLAY:
        if (playSelected)
            playSelected();
        return;
    case ID_RENAME:
        if (!filter)
            BeginRename(playlist);
        return;
    case ID_CHANGE_ICON: {
        if (filter || !changeIconPrompt)
            return;
        QString title = playlist->GetTitle();
        int icon = playlist->iconId.load();
        if (!changeIconPrompt(this, title, icon))
            return;
        // Limits the choice to 0 to 11, so 12 becomes 11. A larger value would reach into the
        // playing half of the strip.
        playlist->iconId = std::clamp(icon, 0, kIconCount - 1);
        SetPlaylistIcon(playlist);
        m_manager->SaveTreeNode(playlist);
        return;
    }
    case ID_COPY_TO_LIBRARY:
        if (copyToLibrary)
            copyToLibrary(playlist);
        return;
    case ID_DELETE:
        if (!filter)
            DeletePlaylist(playlist);
        return;
    default:
        return;
    }
}

void CPlaylistTaskPanel::BeginRename(const PlayChannelPtr& playlist)
{
    QListWidgetItem* item = playlist ? ItemOf(playlist->GetId()) : nullptr;
    // One editor at a time; m_editor turns null by itself when the old one is deleted.
    if (!item || m_editor)
        return;
    // Scrolling comes first because the editor reads the row's position once, when it is built.
    scrollToItem(item);
    m_editor = new CPlaylistEditItem(this, item);
}

// The editor passes an id and no item, so a row or playlist that went away during the edit just
// ends the rename.
void CPlaylistTaskPanel::EndRename(int playlistId, const QString& text, bool cancelled)
{
    QListWidgetItem* item = ItemOf(playlistId);
    const PlayChannelPtr playlist = PlaylistOf(item);
    if (!item || !playlist || !m_manager)
        return;
    // Escape and blanks keep the caption the item still shows.
    const QString typed = text.trimmed();
    // Typed blanks around a title are removed before the cut to 50 characters.
    const QString title = cancelled || typed.isEmpty() ? item->text() : typed.left(kMaxTitle);
    item->setText(title);
    m_manager->RenameNode(playlist, title);
    SetPlaylistIcon(playlist);
}

void CPlaylistTaskPanel::DeletePlaylist(const PlayChannelPtr& playlist)
{
    QListWidgetItem* item = playlist ? ItemOf(playlist->GetId()) : nullptr;
    if (!item || !m_manager)
        return;
    const int answer = core::dialogHost().showBox(6, LoadText(4292), LoadText(4294).replace(QLatin1String("%s"), playlist->GetTitle()),
                                                  {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                                   {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}});
    if (answer != core::IDC_BASICDIALOG_OK)
        return;
    const int at = row(item);
    PlayChannelPtr next;
    // The neighbour is picked while the rows are intact: the one below, or the one above for the
    // last row. With three rows, deleting row 2 leads to row 1. The qualifier is needed because
    // the local item hides the method.
    if (count() >= 2)
        next = PlaylistOf(this->item(at + 1 < count() ? at + 1 : at - 1));
    // Playback stops before the playlist leaves the tree.
    m_manager->StopPlaylist(playlist);
    // takeItem gives up the list's ownership, so the item has to be deleted here.
    delete takeItem(at);
    m_manager->RemoveNode(playlist);
    if (next) {
        SelectPlaylist(next, true);
    } else {
        // Nothing is left to select, so the id goes back to 0 and the report is told to show
        // channel 0.
        m_selectedId = 0;
        if (auto panes = m_manager->GetPanes())
            panes->ReportShowChannel(0);
    }
}

// ---- drops ----

bool CPlaylistTaskPanel::dropAllowed(const QMimeData* data, QListWidgetItem* item) const
{
    // The manager's drag kind is set only while one of the reports is dragging, so DRAG_NONE
    // refuses anything else.
    if (!m_manager || m_manager->filterMode || m_manager->dragKind == podcast::CPlaylistManager::DRAG_NONE || !item)
        return false;
    if (!data)
        return true; // the kind alone decides while the drag only passes
    ReportDrag drag;
    // The payload must decode, carry this program's token and agree with the kind in flight, so
    // data from another running copy is refused.
    return DecodeReportDrag(data->data(QString::fromLatin1(kReportDragFormat)), drag) && drag.source == ReportDragToken()
           && drag.kind == m_manager->dragKind;
}

// Returns 1 for a possible copy and 0 for a refusal. Dragged episodes select the playlist they
// pass over, while dragged entries leave the selection alone until the drop.
int CPlaylistTaskPanel::OnDragOver(const QMimeData* data, const QPoint& point)
{
    QListWidgetItem* item = itemAt(point);
    if (!dropAllowed(data, item))
        return 0;
    if (m_manager->dragKind == podcast::CPlaylistManager::DRAG_PODITEMS) {
        const PlayChannelPtr p = PlaylistOf(item);
        // Move events keep coming over the same row, so the playlist is selected just when it
        // differs.
        if (p && p->GetId() != m_selectedId)
            SelectPlaylist(p, true);
    }
    return 1;
}

// Unlike the hover test, a drop needs the data itself, because the ids are read from it.
void CPlaylistTaskPanel::OnDrop(const QMimeData* data, const QPoint& point)
{
    QListWidgetItem* item = itemAt(point);
    if (!data || !dropAllowed(data, item))
        return;
    const PlayChannelPtr target = PlaylistOf(item);
    if (!target)
        return;
    ReportDrag drag;
    // The result is not tested because dropAllowed has just decoded the same bytes successfully.
    DecodeReportDrag(data->data(QString::fromLatin1(kReportDragFormat)), drag);
    // Episodes from the item report, or entries of the entry report (copied, not moved): the
    // ids are looked up again, so what went meanwhile is not added.
    if (m_manager->dragKind == podcast::CPlaylistManager::DRAG_ENTRIES || target->GetId() != m_selectedId)
        SelectPlaylist(target, true);
    if (dropEpisodes)
        dropEpisodes(target, drag.ids);
}

void CPlaylistTaskPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that may still reach a playlist is taken in; the move decides per item.
    if (m_manager && !m_manager->filterMode && m_manager->dragKind != podcast::CPlaylistManager::DRAG_NONE
        && event->mimeData()->hasFormat(QString::fromLatin1(kReportDragFormat)))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The base class is not called, so the list's own item dragging plays no part. An ignored move
// tells Qt that no drop is possible at this point.
void CPlaylistTaskPanel::dragMoveEvent(QDragMoveEvent* event)
{
    if (OnDragOver(event->mimeData(), event->position().toPoint())) {
        // The action is fixed to copy, so the source has no reason to remove what it dragged.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CPlaylistTaskPanel::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void CPlaylistTaskPanel::dropEvent(QDropEvent* event)
{
    const bool ours = event->source() != nullptr; // a drag of another program has no source here
    if (ours)
        OnDrop(event->mimeData(), event->position().toPoint());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace podcastviews
