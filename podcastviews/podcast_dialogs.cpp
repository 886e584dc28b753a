/*
 * Builds the dialogs that add, save, move, import and edit podcast channels and folders. Their
 * folder trees share one helper: FillDialogTree has the manager fill a QTreeWidget through a
 * DialogTreeHost, and FolderOf turns the picked item back into a folder on accept. Some dialogs
 * just hold the answer for their caller, while the property, OPML and node editing dialogs call
 * the manager themselves. Dialogs opened from another dialog go through RunPodDialog, so a runner
 * can take the place of exec(). The sharing client and the OPML export sit in slots under one
 * lock.
 */
#include "podcastviews/podcast_dialogs.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/feed_failure_text.h"
#include "podcastviews/view_podcast_tree.h"
#include "ui/tree_combo_box.h"
#include "ui/tree_fill.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace podcastviews {

using podcast::NodePtr;

namespace {

// Item data slot for a weak node reference, read back by NodeOf.
constexpr int kNodeRole = Qt::UserRole + 0x611;
// Length passed to TruncateWithEllipsis for channel and folder titles before they are stored.
constexpr int kTitleLimit = 80;

using NodeRef = std::weak_ptr<podcast::CTreeNode>;

// Guards the sharing client and the export function; the accessors below take it around their
// slots.
std::mutex g_sharingLock;
// A static inside a function is built at first use, so setting the client early does not depend on
// the order in which globals are constructed. Callers must hold g_sharingLock.
std::shared_ptr<OnlinePodcastSharing>& sharingSlot()
{
    static std::shared_ptr<OnlinePodcastSharing> client;
    return client;
}

// Same arrangement as sharingSlot, under the same lock.
OnlineOpmlExport& exportSlot()
{
    static OnlineOpmlExport slot;
    return slot;
}

// Holds an empty function until a runner is set, which RunPodDialog reads as a request for plain
// exec().
PodDialogRunner& runnerSlot()
{
    static PodDialogRunner runner;
    return runner;
}

void errorBox(int titleId, const QString& text)
{
    core::dialogHost().showBox(0, LoadText(titleId), text, {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
}

QPushButton* button(QWidget* parent, int textId)
{
    auto* b = new QPushButton(LoadText(textId), parent);
    // In a QDialog, push buttons are auto-default and may take the Enter key when focused. Turning
    // that off leaves Enter to the one button each dialog marks as default.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, int textId)
{
    auto* l = new QLabel(LoadText(textId), parent);
    l->setWordWrap(true);
    return l;
}

QTreeWidget* dialogTree(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setMinimumSize(260, 200);
    return tree;
}

// The folder a dialog starts on: the manager's selected node, or its folder, or the root.
NodePtr startFolder(const podcast::PodManagerPtr& manager)
{
    if (!manager)
        return nullptr;
    NodePtr node = manager->GetSelectedNode();
    // A channel cannot hold children, so its folder stands in for it. If that is null too, the
    // return below falls back to the root.
    if (node && node->IsChannel())
        node = node->GetParent();
    return node ? node : manager->GetRoot();
}

// The manager's selected folder before a dialog shows its tree; the old one becomes the
// previous node.
void selectFolder(const podcast::PodManagerPtr& manager, const NodePtr& folder)
{
    // A null folder leaves the manager's selection as it was.
    if (manager && folder)
        manager->SetSelectedNode(folder);
}

} // namespace

void SetOnlinePodcastSharing(std::shared_ptr<OnlinePodcastSharing> client)
{
    std::lock_guard lock(g_sharingLock);
    sharingSlot() = std::move(client);
}

// Hands out a shared pointer, so a caller can go on using the client after another one has been
// set.
std::shared_ptr<OnlinePodcastSharing> OnlinePodcastSharingClient()
{
    std::lock_guard lock(g_sharingLock);
    return sharingSlot();
}

void SetOnlineOpmlExport(OnlineOpmlExport exportOnline)
{
    std::lock_guard lock(g_sharingLock);
    exportSlot() = std::move(exportOnline);
}

// The function is copied out under the lock and called by the receiver after the lock is released,
// so a long export does not block the setters.
OnlineOpmlExport OnlineOpmlExportClient()
{
    std::lock_guard lock(g_sharingLock);
    return exportSlot();
}

void SetPodDialogRunner(PodDialogRunner runner)
{
    runnerSlot() = std::move(runner);
}

// Result codes are passed through unchanged. Callers compare with the value their dialog uses,
// which is 0 for CDialogPodMoveNode.
int RunPodDialog(QDialog& dialog)
{
    if (runnerSlot())
        return runnerSlot()(dialog);
    return dialog.exec();
}

int CheckFeedUrlText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return -1;
    return 1;
}

// The cause text wins, and the codes below are consulted when there is none. A code unknown to
// both yields just the line break.
QString AddChannelErrorText(int result, int detail)
{
    // A 404 and a refused certificate are told as what they are.
    QString text = newsviews::FeedFailureCauseText(result, detail);
    if (text.isEmpty()) {
        switch (result) {
        case -1:
        case -101:
        case -102:
        case -103: text = LoadText(6537); break;
        case -2: text = LoadText(6539); break;
        case -4: text = LoadText(6519); break;
        default: break;
        }
    }
    return text + QLatin1Char('\n');
}

// Codes without a case of their own get the general text 6542. CDialogPodDownloadOPML relies on
// this when it passes -101.
QString DownloadOpmlErrorText(int result)
{
    switch (result) {
    case -1: return LoadText(6573);
    case -2: return LoadText(6575);
    case -3: return LoadText(6574);
    case -4: return LoadText(6519);
    default: return LoadText(6542);
    }
}

// ---- the tree of a dialog ----

void DialogTreeHost::TreeInsertItem(const NodePtr& node, const NodePtr& parent, const NodePtr& after, bool atEnd,
                                    const QString& text, int image)
{
    // Creates the item, places it and registers it in m_items, which the other methods use to find
    // it again.
    if (!m_tree || !node)
        return;
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setIcon(0, CViewPodcastTree::TreeIcon(image));
    // The reference is weak, so an open dialog does not keep a deleted node alive; NodeOf then
    // returns null.
    item->setData(0, kNodeRole, QVariant::fromValue(NodeRef(node)));
    // A parent that has no item in this tree puts the node at the top level.
    QTreeWidgetItem* parentItem = parent ? ItemOf(parent) : nullptr;
    QTreeWidgetItem* afterItem = after ? ItemOf(after) : nullptr;
    if (parentItem) {
        // A known predecessor decides the place, so after index 2 means 3. Otherwise atEnd chooses
        // between last and first. A predecessor under another parent has index -1 here, and -1 + 1
        // = 0 puts the item first.
        const int at = afterItem ? parentItem->indexOfChild(afterItem) + 1 : (atEnd ? parentItem->childCount() : 0);
        parentItem->insertChild(at, item);
    } else {
        const int at = afterItem ? m_tree->indexOfTopLevelItem(afterItem) + 1 : (atEnd ? m_tree->topLevelItemCount() : 0);
        m_tree->insertTopLevelItem(at, item);
    }
    // The key is the node's address. The entry has to go together with the item, or ItemOf would
    // return a dangling pointer.
    m_items[node.get()] = item;
}

// Removes a node's item together with everything below it.
void DialogTreeHost::TreeDeleteItem(const NodePtr& node)
{
    QTreeWidgetItem* item = ItemOf(node);
    if (!item)
        return;
    // Qt deletes the children along with the item, so their map entries are erased as well. This
    // has to happen before the delete, because the test walks up from each mapped item through its
    // parents.
    for (auto it = m_items.begin(); it != m_items.end();) {
        QTreeWidgetItem* other = it->second;
        bool below = false;
        for (QTreeWidgetItem* p = other; p; p = p->parent())
            below = below || p == item;
        it = below ? m_items.erase(it) : std::next(it);
    }
    delete item;
}

void DialogTreeHost::TreeDeleteAllItems()
{
    if (!m_tree)
        return;
    // The widget and the map are emptied together, since the map points at the items being
    // destroyed.
    m_tree->clear();
    m_items.clear();
}

void DialogTreeHost::TreeSetExpanded(const NodePtr& node, bool expanded)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setExpanded(expanded);
}

// A null node, or one without an item in this tree, leaves the current item unchanged.
void DialogTreeHost::TreeSelectItem(const NodePtr& node)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        m_tree->setCurrentItem(item);
}

// Sorts by the displayed text, and the order affects that node's direct children.
void DialogTreeHost::TreeSortChildren(const NodePtr& node)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        item->sortChildren(0, Qt::AscendingOrder);
}

void DialogTreeHost::TreeEnsureVisible(const NodePtr& node)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        m_tree->scrollToItem(item);
}

// Takes over the new label and does not re-sort, so the item keeps its place.
void DialogTreeHost::NodeChanged(const NodePtr& node, const QString& label, bool)
{
    if (QTreeWidgetItem* item = ItemOf(node))
        item->setText(0, label);
}

// Null for a node that was not put into this tree, which the callers above treat as nothing to do.
QTreeWidgetItem* DialogTreeHost::ItemOf(const NodePtr& node) const
{
    if (!node || !m_tree)
        return nullptr;
    const auto it = m_items.find(node.get());
    return it == m_items.end() ? nullptr : it->second;
}

// Null for no item and for a node that has been destroyed since the tree was filled.
NodePtr DialogTreeHost::NodeOf(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    return item->data(0, kNodeRole).value<NodeRef>().lock();
}

// Picking a channel counts as picking the folder it lies in. Dialogs that need a destination use
// this, so their trees may contain channels.
NodePtr DialogTreeHost::FolderOf(QTreeWidgetItem* item)
{
    NodePtr node = NodeOf(item);
    if (node && node->IsChannel())
        node = node->GetParent();
    return node;
}

// The dialogs that ask for a folder pass 1 as kindLimit and the node editor passes 2. The caller
// keeps the returned host, as it is what maps nodes to items. A null manager gives a usable host
// over an empty tree.
std::shared_ptr<DialogTreeHost> FillDialogTree(const podcast::PodManagerPtr& manager, QTreeWidget* tree,
                                               unsigned kindLimit)
{
    auto host = std::make_shared<DialogTreeHost>(tree);
    if (manager)
        manager->FillTreeCtrl(host, kindLimit);
    return host;
}

// ---- the probe task ----

CTaskCreateNewChannel::CTaskCreateNewChannel(podcast::PodManagerPtr manager, QString feedUrl)
    : m_manager(std::move(manager)), m_url(std::move(feedUrl))
{
    SetKind(2);
    SetName(QStringLiteral("CDialogPodcastAddChannel->CreateNewChannel"));
    // The progress box shows the address being probed while the caller waits.
    GetProgressBox().SetTitle(LoadText(4209));
    GetProgressBox().SetContent(m_url);
}

// Runs the probe and leaves its outcome in two members for the waiting dialog. The task counts as
// finished even when the feed failed, so success must be read from result.
int CTaskCreateNewChannel::DoTask()
{
    // Remains the result when there is no manager; otherwise AddChannel overwrites it through the
    // reference.
    int r = -100;
    if (m_manager)
        channel = m_manager->AddChannel(m_url, r);
    result = r;
    return core::TASK_STATE_FINISHED;
}

// ---- add channel ----

CDialogPodcastAddChannel::CDialogPodcastAddChannel(podcast::PodManagerPtr manager, const QString& feedUrl,
                                                   QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager))
{
    setObjectName(QStringLiteral("CDialogPodcastAddChannel"));
    setWindowTitle(LoadText(4209));
    setSizeGripEnabled(true);
    m_url = new QLineEdit(feedUrl.trimmed(), this);
    m_url->setMinimumWidth(380);
    m_next = button(this, 3015);
    m_next->setDefault(true);
    QPushButton* cancel = button(this, 3005);
    m_shareBox = new QCheckBox(LoadText(6134), this);
    m_shareBox->setObjectName(QStringLiteral("1070"));
    // Nothing is offered to the service unless the user asks for it, only with a client, and
    // only with the consent to send (without it the report would be dropped without a word, so
    // the box says why it cannot be ticked).
    m_shareBox->setChecked(false);
    // Consent is read once, when the dialog is built, so a change made while it is open does not
    // alter the box.
    const bool consent = core::settings().general.SendUsageData != 0;
    m_shareBox->setEnabled(OnlinePodcastSharingClient() != nullptr && consent);
    if (!consent)
        m_shareBox->setToolTip(LoadText(6135));
    // Mirrors the tick into m_share, so the choice can be read without going through the widget.
    connect(m_shareBox, &QCheckBox::toggled, this, [this](bool on) { m_share = on; });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 32500));
    layout->addWidget(m_url);
    layout->addSpacing(8);
    layout->addWidget(label(this, 4211));
    layout->addWidget(label(this, 31423));
    layout->addWidget(label(this, 4214));
    layout->addStretch(1);
    layout->addWidget(m_shareBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_next, &QPushButton::clicked, this, &CDialogPodcastAddChannel::OnNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_url->setFocus();
    m_url->selectAll();
}

CDialogPodcastAddChannel::~CDialogPodcastAddChannel() = default;

// Each time the window becomes active the address field is handed to TakeClipboardAddress, so an
// address copied elsewhere can be picked up on return. The base class sees the event first and its
// answer is what is returned.
bool CDialogPodcastAddChannel::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        newsviews::CDialogRss01::TakeClipboardAddress(m_url);
    return handled;
}

// Checks the address, probes it through a waiting task and closes with the channel on success. On
// failure the dialog stays open with the text selected for correction.
void CDialogPodcastAddChannel::OnNext()
{
    const QString url = m_url->text().trimmed();
    const int check = CheckFeedUrlText(url);
    // A blank field is not treated as a mistake, so no box appears.
    if (check == 0)
        return;
    if (check < 0) {
        errorBox(6001, LoadText(6537));
        m_url->setFocus();
        m_url->selectAll();
        return;
    }
    // 1.
    m_next->setEnabled(false);
    auto task = std::make_shared<CTaskCreateNewChannel>(m_manager, url);
    task->ExecuteAndWait(-1);
    const int result = task->result.load();
    // The channel is copied out of the task before Release gives the task up.
    podcast::PodChannelPtr channel = task->channel;
    task->Release();
    // 2.
    if (result >= 0 && channel) {
        m_channel = channel;
        accept();
        return;
    }
    // 3.
    if (result < 0)
        errorBox(6001, AddChannelErrorText(result, channel ? channel->lastFetchDetail.load() : 0));
    m_url->setFocus();
    m_url->selectAll();
    m_next->setEnabled(true);
}

// ---- save channel ----

CDialogPodcastSaveChannel::CDialogPodcastSaveChannel(podcast::PodManagerPtr manager, podcast::PodChannelPtr channel,
                                                     QWidget* parent)
    : QDialog(parent), m_channel(std::move(channel))
{
    setObjectName(QStringLiteral("CDialogPodcastSaveChannel"));
    setWindowTitle(LoadText(4209) + QLatin1Char(' ') + LoadText(33110));
    auto* url = new QLineEdit(m_channel ? m_channel->GetFeedUrl() : QString(), this);
    url->setObjectName(QStringLiteral("236"));
    url->setReadOnly(true);
    url->setMinimumWidth(360);
    // The title from the feed is offered first, then the channel's own. With no channel the field
    // is empty.
    m_title = new QLineEdit(m_channel ? (m_channel->feedTitle.isEmpty() ? m_channel->GetTitle() : m_channel->feedTitle)
                                      : QString(),
                            this);
    m_title->setObjectName(QStringLiteral("238"));
    m_combo = new shell::CTreeComboBox(this);
    m_combo->setObjectName(QStringLiteral("1129"));
    // The tree lives inside the combo box, so the host fills that one and the dialog has no
    // separate tree.
    m_host = FillDialogTree(manager, m_combo->GetTree(), 1);
    m_host->TreeSelectItem(startFolder(manager));
    // The selection was made by code, so the combo's text is refreshed explicitly to show it.
    m_combo->UpdateText();

    auto* grid = new QGridLayout;
    grid->addWidget(label(this, 4216), 0, 0);
    grid->addWidget(url, 0, 1);
    grid->addWidget(label(this, 4217), 1, 0);
    grid->addWidget(m_title, 1, 1);
    grid->addWidget(label(this, 4218), 2, 0);
    grid->addWidget(m_combo, 2, 1);
    auto* finish = button(this, 3002);
    finish->setDefault(true);
    auto* cancel = button(this, 3005);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(finish);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(finish, &QPushButton::clicked, this, &CDialogPodcastSaveChannel::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_title->setFocus();
    m_title->selectAll();
}

CDialogPodcastSaveChannel::~CDialogPodcastSaveChannel() = default;

// Keeps the chosen folder for the caller and writes the title straight into the channel. Without a
// folder the dialog stays open and the channel is untouched.
void CDialogPodcastSaveChannel::accept()
{
    m_folder = DialogTreeHost::FolderOf(m_combo->GetTree()->currentItem());
    if (!m_folder)
        return;
    if (m_channel) {
        // Cut to the limit of 80 before the blank test, so the text tested is the text that is
        // stored.
        const QString title = coreui::TruncateWithEllipsis(m_title->text(), kTitleLimit);
        // A title left empty keeps the one the feed gave.
        if (!title.trimmed().isEmpty())
            m_channel->SetTitle(title);
    }
    QDialog::accept();
}

// ---- add folder ----

CDialogPodcastAddFolder::CDialogPodcastAddFolder(podcast::PodManagerPtr manager, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogPodcastAddFolder"));
    setWindowTitle(LoadText(4219));
    setSizeGripEnabled(true);
    m_tree = dialogTree(this);
    m_tree->setObjectName(QStringLiteral("236"));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("237"));
    m_host = FillDialogTree(manager, m_tree, 1);
    // Opens on the manager's selected folder. CDialogPodNodeEdit::begin sets that selection just
    // before it shows this dialog.
    m_host->TreeSelectItem(startFolder(manager));
    auto* add = button(this, 3009);
    add->setDefault(true);
    auto* cancel = button(this, 3005);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 4220));
    layout->addWidget(m_title);
    layout->addWidget(label(this, 4221));
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &CDialogPodcastAddFolder::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_title->setFocus();
}

CDialogPodcastAddFolder::~CDialogPodcastAddFolder() = default;

// Needs both a title and a folder, and otherwise stays open without a message. Nothing is created
// here: OnAdd reads the two values and calls AddFolder.
void CDialogPodcastAddFolder::accept()
{
    const QString title = m_title->text().trimmed();
    if (title.isEmpty())
        return;
    NodePtr parent = DialogTreeHost::FolderOf(m_tree->currentItem());
    if (!parent)
        return;
    m_result = coreui::TruncateWithEllipsis(title, kTitleLimit);
    m_parent = parent;
    QDialog::accept();
}

// ---- import folder ----

CDialogPodImportNode::CDialogPodImportNode(podcast::PodManagerPtr manager, const NodePtr& selected, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogPodImportNode"));
    setWindowTitle(LoadText(32502));
    m_tree = dialogTree(this);
    // The starting folder is the given node, the parent if that node is a channel, or the root if
    // neither exists.
    NodePtr folder = selected;
    if (folder && folder->IsChannel())
        folder = folder->GetParent();
    if (!folder && manager)
        folder = manager->GetRoot();
    // The manager's selection is moved before the tree is filled, so both start on the same
    // folder.
    selectFolder(manager, folder);
    m_host = FillDialogTree(manager, m_tree, 1);
    m_host->TreeSelectItem(folder);
    auto* ok = button(this, 3001);
    ok->setDefault(true);
    auto* cancel = button(this, 3005);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 4221));
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDialogPodImportNode::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDialogPodImportNode::~CDialogPodImportNode() = default;

// The folder is only remembered; the caller makes it the import target.
void CDialogPodImportNode::accept()
{
    m_folder = DialogTreeHost::FolderOf(m_tree->currentItem());
    if (!m_folder)
        return;
    QDialog::accept();
}

// ---- move ----

CDialogPodMoveNode::CDialogPodMoveNode(podcast::PodManagerPtr manager, NodePtr node, QWidget* parent)
    : QDialog(parent), m_node(std::move(node))
{
    setObjectName(QStringLiteral("CDialogPodMoveNode"));
    setWindowTitle(LoadText(3010));
    m_tree = dialogTree(this);
    m_tree->setObjectName(QStringLiteral("237"));
    m_host = FillDialogTree(manager, m_tree, 1);
    m_ok = button(this, 3001);
    m_ok->setDefault(true);
    auto* cancel = button(this, 3005);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 4221));
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    // Connected before the first selection below, so a change of the current item already updates
    // the OK button.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CDialogPodMoveNode::onSelection);
    connect(m_ok, &QPushButton::clicked, this, &CDialogPodMoveNode::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (m_node)
        m_host->TreeSelectItem(m_node->GetParent());
    // Called directly because no signal comes when the selection did not change, for instance
    // without a node. At the start the node's own parent is selected, so OK is disabled.
    onSelection();
}

CDialogPodMoveNode::~CDialogPodMoveNode() = default;

// OK is enabled for a folder that is neither the node, nor its present parent, nor anything below
// the node.
void CDialogPodMoveNode::onSelection()
{
    const NodePtr target = DialogTreeHost::NodeOf(m_tree->currentItem());
    bool ok = target && m_node && target != m_node && target != m_node->GetParent() && !target->IsChannel();
    // Nor into a folder below the node itself.
    for (NodePtr p = target; ok && p; p = p->GetParent())
        ok = p != m_node;
    m_ok->setEnabled(ok);
}

void CDialogPodMoveNode::accept()
{
    // Repeats the button's state as a guard, as accept() can also be called without the button.
    if (!m_ok->isEnabled())
        return;
    // NodeOf is enough here, because onSelection has already ruled out channels.
    m_folder = DialogTreeHost::NodeOf(m_tree->currentItem());
    // A cancel also ends with 0, so the result code does not tell the two apart. OnMove goes by
    // the chosen folder, which is set just above.
    done(0);
}

// ---- edit the subscribed channels ----

CDialogPodNodeEdit::CDialogPodNodeEdit(podcast::PodManagerPtr manager, NodePtr start,
                                       std::function<bool(const NodePtr&)> deleteNode, QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager)), m_start(std::move(start)), m_delete(std::move(deleteNode))
{
    setObjectName(QStringLiteral("CDialogPodNodeEdit"));
    setWindowTitle(LoadText(5008));
    setSizeGripEnabled(true);
    m_tree = dialogTree(this);
    m_tree->setObjectName(QStringLiteral("237"));
    m_tree->setMinimumSize(320, 300);
    auto* side = new QVBoxLayout;
    // Pairs of button id and text id. The id becomes the object name and the key in m_buttons,
    // through which the handlers and onSelection reach the button.
    const std::pair<int, int> buttons[] = {{257, 3009}, {32941, 3010}, {258, 3011}, {259, 3017}};
    for (const auto& [id, text] : buttons) {
        QPushButton* b = button(this, text);
        b->setObjectName(QString::number(id));
        m_buttons[id] = b;
        side->addWidget(b);
    }
    side->addStretch(1);
    QPushButton* exit = button(this, 3006);
    exit->setObjectName(QStringLiteral("260"));
    m_buttons[260] = exit;
    side->addWidget(exit);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(side);
    connect(m_buttons[257], &QPushButton::clicked, this, &CDialogPodNodeEdit::OnAdd);
    connect(m_buttons[32941], &QPushButton::clicked, this, &CDialogPodNodeEdit::OnMove);
    connect(m_buttons[258], &QPushButton::clicked, this, &CDialogPodNodeEdit::OnDelete);
    connect(m_buttons[259], &QPushButton::clicked, this, &CDialogPodNodeEdit::OnRename);
    // Closing always accepts, since each change has been applied by the time its handler returns.
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CDialogPodNodeEdit::onSelection);
    Refill();
}

CDialogPodNodeEdit::~CDialogPodNodeEdit() = default;

// Null for an id that has no button.
QPushButton* CDialogPodNodeEdit::Button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

// Rebuilds the tree and puts the selection back. The first call finds nothing selected and uses
// the start node, or the root if there is none.
void CDialogPodNodeEdit::Refill()
{
    // Read before the tree is refilled, because the items are replaced.
    NodePtr keep = selectedNode();
    if (!keep)
        keep = m_start ? m_start : (m_manager ? m_manager->GetRoot() : nullptr);
    // Each fill gets a new host, so its map of nodes to items starts empty.
    m_host.reset();
    m_host = FillDialogTree(m_manager, m_tree, 2);
    // A node removed in the meantime cannot be selected again, so the root takes its place.
    m_host->TreeSelectItem(keep && !keep->IsRemoved() ? keep : (m_manager ? m_manager->GetRoot() : nullptr));
    onSelection();
}

NodePtr CDialogPodNodeEdit::selectedNode() const
{
    return m_tree ? DialogTreeHost::NodeOf(m_tree->currentItem()) : nullptr;
}

// Move, delete and rename need a node other than the root. Adding stays available, as the root can
// receive folders.
void CDialogPodNodeEdit::onSelection()
{
    const NodePtr node = selectedNode();
    const bool root = !node || node->IsRoot();
    for (int id : {32941, 258, 259})
        m_buttons[id]->setEnabled(!root);
}

// Common start of the four commands. It refuses while the manager is busy and otherwise makes the
// tree's current folder the manager's selection, which the add dialog then opens on.
bool CDialogPodNodeEdit::begin()
{
    if (!m_manager || m_manager->IsBusy())
        return false;
    selectFolder(m_manager, DialogTreeHost::FolderOf(m_tree->currentItem()));
    return true;
}

void CDialogPodNodeEdit::OnAdd()
{
    if (!begin())
        return;
    CDialogPodcastAddFolder dialog(m_manager, this);
    if (RunPodDialog(dialog) != QDialog::Accepted || !dialog.ParentFolder())
        return;
    // A refused folder leaves the tree as it is, so a refill happens just when there is something
    // new to show.
    if (m_manager->AddFolder(dialog.ParentFolder(), dialog.FolderTitle())) {
        // The new folder is the manager's current node: show it selected.
        const NodePtr added = m_manager->GetCurrentNode();
        Refill();
        if (added)
            m_host->TreeSelectItem(added);
    }
}

// The root and locked nodes cannot be moved. The buttons cover the root alone, so the lock is
// tested here.
void CDialogPodNodeEdit::OnMove()
{
    if (!begin())
        return;
    const NodePtr node = selectedNode();
    if (!node || node->IsRoot() || node->IsLocked())
        return;
    CDialogPodMoveNode dialog(m_manager, node, this);
    if (RunPodDialog(dialog) != 0)
        return;
    const NodePtr folder = dialog.ChosenFolder();
    // A cancelled dialog arrives here with a null folder, which ends the move.
    if (!folder || folder == node->GetParent())
        return;
    if (m_manager->MoveNode(node, folder))
        Refill();
}

// The work, including any question to the user, is left to the callback given at construction;
// without one the command does nothing.
void CDialogPodNodeEdit::OnDelete()
{
    if (!begin())
        return;
    const NodePtr node = selectedNode();
    if (!node || node->IsRoot() || node->IsLocked() || !m_delete)
        return;
    // Just the one branch is taken out, so the rest of the tree keeps its expanded state. The
    // local pointer holds the node, so its address still works as the map key after the deletion.
    if (m_delete(node))
        m_host->TreeDeleteItem(node);
}

void CDialogPodNodeEdit::OnRename()
{
    if (!begin())
        return;
    const NodePtr node = selectedNode();
    if (!node || node->IsRoot())
        return;
    coreui::CDialogRssRename dialog(node->GetTitle(), this);
    RunPodDialog(dialog);
    // The dialog's own flag decides, not the result of running it. An unchanged title skips the
    // manager call.
    if (!dialog.Confirmed() || dialog.Title() == node->GetTitle())
        return;
    if (!m_manager->RenameNode(node, dialog.Title()))
        return;
    if (QTreeWidgetItem* item = m_host->ItemOf(node)) {
        // A channel's label also carries its read and total counts, so setting the bare title
        // would drop them; a folder shows its title alone.
        item->setText(0, node->IsChannel() ? coreui::CountsLabel(node->GetTitle(), node->GetReadCount(),
                                                                  node->GetItemCount())
                                           : node->GetTitle());
        // The new name may belong elsewhere among its siblings, so they are sorted again.
        // Top-level items keep their order.
        if (item->parent())
            item->parent()->sortChildren(0, Qt::AscendingOrder);
    }
}

// ---- channel properties ----

CDialogPodProperty::CDialogPodProperty(podcast::PodManagerPtr manager, podcast::ChannelPtr channel, QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager)), m_channel(std::move(channel))
{
    setObjectName(QStringLiteral("CDialogPodProperty"));
    setWindowTitle(LoadText(32012));
    setSizeGripEnabled(true);
    auto* url = new QLineEdit(m_channel ? m_channel->GetFeedUrl() : QString(), this);
    url->setObjectName(QStringLiteral("238"));
    url->setReadOnly(true);
    url->setMinimumWidth(360);
    m_title = new QLineEdit(m_channel ? m_channel->GetTitle() : QString(), this);
    m_title->setObjectName(QStringLiteral("244"));
    m_combo = new shell::CTreeComboBox(this);
    m_host = FillDialogTree(m_manager, m_combo->GetTree(), 1);
    if (m_channel)
        m_host->TreeSelectItem(m_channel->GetParent());
    // Shows the channel's present folder in the closed combo, after the selection made by code
    // above.
    m_combo->UpdateText();
    auto* grid = new QGridLayout;
    grid->addWidget(label(this, 4225), 0, 0);
    grid->addWidget(url, 0, 1);
    grid->addWidget(label(this, 4226), 1, 0);
    grid->addWidget(m_title, 1, 1);
    grid->addWidget(label(this, 4227), 2, 0);
    grid->addWidget(m_combo, 2, 1);
    auto* ok = button(this, 3001);
    ok->setObjectName(QStringLiteral("159"));
    ok->setDefault(true);
    auto* cancel = button(this, 3005);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDialogPodProperty::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDialogPodProperty::~CDialogPodProperty() = default;

// Writes title and folder in one manager call. Without a channel, manager or folder it returns and
// the dialog stays open.
void CDialogPodProperty::accept()
{
    if (!m_channel || !m_manager)
        return;
    QString title = m_title->text().trimmed();
    // Clearing the field means keeping the present title, not storing an empty one.
    if (title.isEmpty())
        title = m_channel->GetTitle();
    title = coreui::TruncateWithEllipsis(title, kTitleLimit);
    const NodePtr folder = DialogTreeHost::FolderOf(m_combo->GetTree()->currentItem());
    if (!folder)
        return;
    // An unchanged folder is passed on as null, so a plain rename does not count as a move. With a
    // new title in the same folder the call gets the title and null.
    const bool moved = folder != m_channel->GetParent();
    // Nothing changed: nothing written.
    if (moved || title != m_channel->GetTitle())
        m_manager->ChangeNodePropertyCmd(m_channel, title, moved ? folder : nullptr);
    QDialog::accept();
}

// ---- OPML from an address ----

CDialogPodDownloadOPML::CDialogPodDownloadOPML(podcast::PodManagerPtr manager, const QString& url, QWidget* parent)
    : QDialog(parent), m_manager(std::move(manager))
{
    setObjectName(QStringLiteral("CDialogPodDownloadOPML"));
    setWindowTitle(LoadText(31420));
    setSizeGripEnabled(true);
    m_url = new QLineEdit(url.trimmed(), this);
    m_url->setMinimumWidth(380);
    m_next = button(this, 3015);
    m_next->setObjectName(QStringLiteral("159"));
    m_next->setDefault(true);
    QPushButton* cancel = button(this, 3005);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label(this, 4250));
    layout->addWidget(m_url);
    layout->addSpacing(8);
    layout->addWidget(label(this, 4251));
    layout->addWidget(label(this, 31421));
    layout->addWidget(label(this, 31422));
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_next, &QPushButton::clicked, this, &CDialogPodDownloadOPML::OnNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_url->setFocus();
    m_url->selectAll();
}

CDialogPodDownloadOPML::~CDialogPodDownloadOPML() = default;

// Works like the add dialog: activation hands the address field to TakeClipboardAddress after the
// base class has run.
bool CDialogPodDownloadOPML::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        newsviews::CDialogRss01::TakeClipboardAddress(m_url);
    return handled;
}

// Checks the address, asks for a target folder and imports into it. Any failure leaves the dialog
// open for another try.
void CDialogPodDownloadOPML::OnNext()
{
    const QString url = m_url->text().trimmed();
    const int check = CheckFeedUrlText(url);
    if (check == 0 || !m_manager)
        return;
    if (check < 0) {
        errorBox(6001, LoadText(6537));
        m_url->setFocus();
        m_url->selectAll();
        return;
    }
    NodePtr folder;
    // A chooser function, when set, answers in place of the folder dialog.
    if (m_chooser) {
        folder = m_chooser();
    } else {
        CDialogPodImportNode chooser(m_manager, m_manager->GetSelectedNode(), this);
        if (RunPodDialog(chooser) == QDialog::Accepted)
            folder = chooser.ChosenFolder();
    }
    // Cancelling the folder choice returns to the address with the Next button still enabled, as
    // it is disabled further down.
    if (!folder)
        return;
    m_next->setEnabled(false);
    // ImportOPMLURL receives just the address, so the target folder must be made the manager's
    // current node beforehand.
    m_manager->SetCurrentNode(folder);
    m_result = m_manager->ImportOPMLURL(url);
    // Zero or more is success. The value stays in m_result after the dialog closes, and also after
    // a failure.
    if (m_result >= 0) {
        accept();
        return;
    }
    // The address passed the check above, so the fetch's -1 means an answer that did not load
    // as XML: the format is at fault, not the address.
    errorBox(6011, DownloadOpmlErrorText(m_result == -1 ? -101 : m_result));
    m_url->setFocus();
    m_url->selectAll();
    // Enabled again on failure alone, since success has already closed the dialog.
    m_next->setEnabled(true);
}

} // namespace podcastviews
