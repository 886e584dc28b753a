/*
 * Builds the modal dialogs for managing subscribed channels: channel properties, the tree editor,
 * new folder and move. Each picker is filled from the folder tree under the news root, and the
 * selected item is mapped back to its node before anything is done with it. Renames, moves and
 * deletions go through CViewRssTree, and the editor then updates its own copy of the tree from the
 * nodes. Only the new-folder dialog sends a record to the store itself, and it inserts the tree
 * item after the store has answered. The new-folder and move dialogs report success through a
 * confirmed flag, which DoModal turns into 0 or 2.
 */
#include "newsviews/dialog_rss_channels.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "news/news_operations.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/view_rss_tree.h"
#include "platform/registry.h"
#include "newsviews/dialog_rss_rename.h"
#include "ui/tree_combo_box.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace newsviews {

using core::CDbThread;
using core::DbOperation;
namespace reg = platform::registry;

namespace {

// The control number goes into both a property and the object name, so 143 gives "static143" and
// the widget can be found either way.
QLabel* label(QWidget* parent, int controlId)
{
    auto* l = new QLabel(parent);
    l->setProperty("controlId", controlId);
    l->setObjectName(QStringLiteral("static%1").arg(controlId));
    return l;
}

QPushButton* button(QWidget* parent, int controlId, const QString& text = QString())
{
    auto* b = new QPushButton(text, parent);
    b->setProperty("controlId", controlId);
    b->setObjectName(QStringLiteral("button%1").arg(controlId));
    return b;
}

QTreeWidget* pickerTree(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("tree237"));
    tree->setProperty("controlId", 237);
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(16, 16));
    coreui::SetTreeImageList(tree, NewsTreeImages());
    return tree;
}

// The kind tag is checked before the static_cast, because a node pointer may stand for a folder or
// a channel. Null and channels both give null, so callers can use the result as the test.
news::RSSFolders* asFolder(news::RSSCommon* node)
{
    return node && node->nodeKind == news::RSS_NODE_FOLDER ? static_cast<news::RSSFolders*>(node) : nullptr;
}

news::RSSChannels* asChannel(news::RSSCommon* node)
{
    return node && node->nodeKind == news::RSS_NODE_CHANNEL ? static_cast<news::RSSChannels*>(node) : nullptr;
}

// Gives null when the current item is not a folder, so callers must check before using it.
news::RSSFolders* selectedFolder(const QTreeWidget* tree)
{
    return asFolder(coreui::RssNodeOf(tree->currentItem()));
}

// The class name is the last part of the key, so each dialog keeps its own placement. Changing the
// string passed in loses the placement stored under the old one.
QString placementKey(const QString& className)
{
    return QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface\\") + className;
}

} // namespace

void SetChannelPropertiesCaptions(QDialog* dialog, QLabel* address, QLabel* title, QLabel* folder,
                                  QPushButton* finish, QPushButton* cancel)
{
    dialog->setWindowTitle(LoadText(4224));
    address->setText(LoadText(4225));
    title->setText(LoadText(4226));
    folder->setText(LoadText(4227));
    finish->setText(LoadText(3002));
    cancel->setText(LoadText(3005));
}

void SetMoveDialogCaptions(QDialog* dialog, QLabel* prompt, QPushButton* ok, QPushButton* cancel)
{
    dialog->setWindowTitle(LoadText(4041));
    prompt->setText(LoadText(4042));
    ok->setText(LoadText(3001));
    cancel->setText(LoadText(3005));
}

// Call this after the constructor's resize: a stored placement then replaces the default size,
// while a missing key or an empty value leaves that default in place.
void RestoreDialogPlacement(QDialog* dialog, const QString& className)
{
    auto key = reg::Key::open(reg::Root::CurrentUser, placementKey(className));
    QByteArray bytes;
    if (key && key->readBinary(QStringLiteral("WindowPlacement"), bytes) && !bytes.isEmpty())
        dialog->restoreGeometry(bytes);
}

// The bytes are Qt's own geometry format, which only restoreGeometry reads back. If the key cannot
// be created, the placement is silently not kept.
void SaveDialogPlacement(const QDialog* dialog, const QString& className)
{
    if (auto key = reg::Key::create(reg::Root::CurrentUser, placementKey(className)))
        key->writeBinary(QStringLiteral("WindowPlacement"), dialog->saveGeometry());
}

// ---- Channel Properties ----

CDialogRss03::CDialogRss03(CViewRssTree* tree, news::RSSChannels* channel, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_channel(channel)
{
    setObjectName(QStringLiteral("CDialogRss03"));
    QLabel* addressLabel = label(this, 143);
    QLabel* titleLabel = label(this, 234);
    QLabel* folderLabel = label(this, 235);
    QPushButton* finish = button(this, 159);
    QPushButton* cancel = button(this, 241);
    finish->setDefault(true);
    SetChannelPropertiesCaptions(this, addressLabel, titleLabel, folderLabel, finish, cancel);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("edit238"));
    // OnFinish never reads this box; the address is shown for information only.
    m_address->setReadOnly(true);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("edit244"));
    m_picker = new shell::CTreeComboBox(this);
    m_picker->setObjectName(QStringLiteral("picker245"));

    auto* grid = new QGridLayout;
    grid->addWidget(addressLabel, 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(titleLabel, 1, 0);
    grid->addWidget(m_title, 1, 1);
    grid->addWidget(folderLabel, 2, 0);
    grid->addWidget(m_picker, 2, 1);
    grid->setColumnStretch(1, 1);
    // How much of the feed the channel keeps, once a refresh has read it: a cap cuts silently.
    m_feedLength = new QLabel(this);
    m_feedLength->setObjectName(QStringLiteral("static31010"));
    m_feedLength->setWordWrap(true);
    m_feedLength->setText(FeedLengthText(m_channel));
    // An empty text means there is no feed count to show, and hiding the label keeps the grid from
    // leaving a blank row.
    m_feedLength->setVisible(!m_feedLength->text().isEmpty());
    grid->addWidget(m_feedLength, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(finish);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(480, sizeHint().height());
    connect(finish, &QPushButton::clicked, this, [this] { OnFinish(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A null channel is allowed: the boxes stay empty and OnFinish then closes the dialog without
    // changing anything.
    if (m_channel) {
        m_address->setText(m_channel->xmlUrl);
        m_title->setText(m_channel->title);
    }
    coreui::SetTreeImageList(m_picker->GetTree(), NewsTreeImages());
    if (m_tree && m_tree->GetNewsRoot())
        coreui::FillRssFolderPicker(m_tree->GetNewsRoot(), m_picker->GetTree(), m_channel ? m_channel->parent : nullptr);
    m_picker->UpdateText();
    m_title->selectAll();
    m_title->setFocus();
}

CDialogRss03::~CDialogRss03() = default;

// A null channel is treated as a count of -1, so the early return covers it and the code below may
// dereference the pointer. With 50 feed items, 30 kept and a cap of 30, the text receives 50, 30
// and 30; a cap of 0 or less puts text 3102 in the third place.
QString FeedLengthText(const news::RSSChannels* channel)
{
    const int feedItems = channel ? channel->lastFeedItems.load() : -1;
    if (feedItems < 0)
        return QString();
    const int capacity = core::settings().rss.MAXAMT;
    return LoadText(31010).arg(QString::number(feedItems), QString::number(channel->totalCount.load()),
                               capacity > 0 ? QString::number(capacity) : LoadText(3102));
}

// Works out the title and the folder first, then applies each one only if it differs, so pressing
// Finish on an untouched dialog sends neither a rename nor a move.
void CDialogRss03::OnFinish()
{
    if (!m_channel || !m_tree) {
        accept();
        return;
    }
    // 1. An emptied box keeps the title.
    const QString current = m_channel->title.trimmed();
    QString title = m_title->text().trimmed();
    if (title.isEmpty())
        title = current;
    // Compared before the cut to 80 characters below. An existing title of 100 characters that the
    // user left alone therefore counts as unchanged and is not shortened.
    const bool changed = title != current;
    // 2.
    news::RSSFolders* newFolder = asFolder(coreui::RssNodeOf(m_picker->GetTree()->currentItem()));
    // A picker with no folder selected, or still on this folder, skips the move in step 5.
    news::RSSFolders* oldFolder = m_channel->parent;
    // 3.
    title = coreui::TruncateWithEllipsis(title, 80);
    // 4.
    if (changed)
        m_tree->RenameChannelNode(m_channel, title);
    // 5. The store refuses a channel that a refresh holds; it then stays where it is.
    if (newFolder && newFolder != oldFolder)
        m_tree->MoveChannelNode(m_channel, newFolder);
    // 6.
    accept();
}

// ---- Edit My Subscribed Channels ----

CDialogRss04::CDialogRss04(CViewRssTree* tree, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("CDialogRss04"));
    setWindowTitle(LoadText(4040));
    m_treeCtrl = pickerTree(this);
    m_add = button(this, 257, LoadText(3009));
    m_exit = button(this, 260, LoadText(3006));
    m_move = button(this, 32941, LoadText(3010));
    m_delete = button(this, 258, LoadText(3011));
    m_rename = button(this, 259, LoadText(3017));
    auto* side = new QVBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_move);
    side->addWidget(m_delete);
    side->addWidget(m_rename);
    side->addStretch(1);
    side->addWidget(m_exit);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_treeCtrl, 1);
    layout->addLayout(side);
    resize(420, 360);
    // Comes after the default resize so that a stored placement wins.
    RestoreDialogPlacement(this, QStringLiteral("CDialogRss04"));

    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_move, &QPushButton::clicked, this, [this] { OnMove(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_treeCtrl, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });

    // Starts on the node selected in the main tree, so the buttons act on what the user was
    // looking at.
    Refill(m_tree ? m_tree->GetCurrentNode() : nullptr);
    m_treeCtrl->setFocus();
}

CDialogRss04::~CDialogRss04() = default;

// Accept, reject and closing the window all end in done, so saving here covers every way out.
void CDialogRss04::done(int result)
{
    SaveDialogPlacement(this, QStringLiteral("CDialogRss04"));
    QDialog::done(result);
}

news::RSSCommon* CDialogRss04::SelectedNode() const
{
    return coreui::RssNodeOf(m_treeCtrl->currentItem());
}

// Takes a node and not an item, because clear deletes the items while the nodes live in the news
// tree.
void CDialogRss04::Refill(news::RSSCommon* select)
{
    m_treeCtrl->setUpdatesEnabled(false);
    m_treeCtrl->clear();
    if (m_tree && m_tree->GetNewsRoot())
        coreui::FillRssChannelPicker(m_tree->GetNewsRoot(), m_treeCtrl, select);
    m_treeCtrl->setUpdatesEnabled(true);
    // Called directly so that the buttons are right even when the tree ends up empty or the fill
    // changes no current item.
    OnSelectionChanged();
}

void CDialogRss04::OnSelectionChanged()
{
    // The root can be neither moved, deleted nor renamed.
    news::RSSCommon* node = SelectedNode();
    // asFolder gives null for a channel, so channels pass the first half of the test. With nothing
    // selected, node is null and all three buttons go off.
    const bool editable = node && (!asFolder(node) || !asFolder(node)->isRoot);
    m_move->setEnabled(editable);
    m_delete->setEnabled(editable);
    m_rename->setEnabled(editable);
}

void CDialogRss04::OnAdd()
{
    news::RSSCommon* node = SelectedNode();
    news::RSSFolders* parent = CViewRssTree::TargetFolderOf(node);
    // The parent is only the folder offered first; the user may pick another one in the dialog. On
    // success the main tree already has the new folder, so only this picker needs refilling.
    CDialogRss06 dialog(this, parent, m_tree);
    if (dialog.DoModal() == 0 && dialog.CreatedFolder())
        Refill(dialog.CreatedFolder());
}

void CDialogRss04::OnMove()
{
    news::RSSCommon* node = SelectedNode();
    if (!node || !m_tree)
        return;
    // Stays null when the user cancels or the chooser gives nothing, and then no move is made. A
    // set m_moveChooser stands in for the modal dialog.
    news::RSSFolders* target = nullptr;
    if (m_moveChooser) {
        target = m_moveChooser(node);
    } else {
        CDialogRssMove chooser(node, m_tree->GetNewsRoot(), this);
        if (chooser.DoModal() == 0)
            target = chooser.Destination();
    }
    if (!target)
        return;
    if (news::RSSChannels* channel = asChannel(node))
        m_tree->MoveChannelNode(channel, target);
    else if (news::RSSFolders* folder = asFolder(node))
        m_tree->MoveFolderNode(folder, target);
    // Runs whether or not the move went through, so the picker shows where the node really is now.
    Refill(node);
}

void CDialogRss04::OnDelete()
{
    news::RSSCommon* node = SelectedNode();
    if (!node || !m_tree)
        return;
    // The tree's own deletions: the same question, refusals and selection rules.
    if (news::RSSChannels* channel = asChannel(node)) {
        // Read before the deletion, since the channel must not be asked for its parent afterwards.
        news::RSSFolders* parent = channel->parent;
        m_tree->DeleteChannel(channel);
        // An item still found in the main tree means the deletion was declined or refused, and the
        // channel stays selected. Otherwise the selection falls back to its parent.
        Refill(m_tree->ItemOf(channel) ? static_cast<news::RSSCommon*>(channel) : parent);
    } else if (news::RSSFolders* folder = asFolder(node)) {
        if (folder->isRoot)
            return;
        news::RSSFolders* parent = folder->parent;
        m_tree->DeleteFolder(folder);
        Refill(m_tree->ItemOf(folder) ? static_cast<news::RSSCommon*>(folder) : parent);
    }
}

void CDialogRss04::OnRename()
{
    news::RSSCommon* node = SelectedNode();
    if (!node || !m_tree || (asFolder(node) && asFolder(node)->isRoot))
        return;
    QString title;
    if (m_renameAsk) {
        title = m_renameAsk(node->title);
    } else {
        coreui::CDialogRssRename dialog(node->title, this);
        if (dialog.DoModal() == coreui::CDialogRssRename::kConfirmed)
            title = dialog.Title();
    }
    // Covers both a cancelled dialog and an empty answer, so a node never gets an empty title from
    // here.
    if (title.isEmpty())
        return;
    if (news::RSSChannels* channel = asChannel(node))
        m_tree->RenameChannelNode(channel, title);
    else if (news::RSSFolders* folder = asFolder(node))
        m_tree->RenameFolderNode(folder, title);
    if (QTreeWidgetItem* item = m_treeCtrl->currentItem()) {
        // Takes the title from the node and not the typed text, so the picker shows what the
        // rename really left there.
        item->setText(0, node->title);
        // The new title may sort elsewhere among its siblings. Sorting them in place, without a
        // Refill, keeps the items and their expanded state.
        coreui::SortTreeChildren(m_treeCtrl, item->parent());
    }
}

// ---- New Folder ----

CDialogRss06::CDialogRss06(QWidget* parent, news::RSSFolders* initialFolder, CViewRssTree* tree)
    : QDialog(parent), m_tree(tree), m_initial(initialFolder)
{
    setObjectName(QStringLiteral("CDialogRss06"));
    setWindowTitle(LoadText(4219));
    setWindowIcon(QIcon(NewsTreeImages().value(0)));
    QLabel* nameLabel = label(this, 234);
    nameLabel->setText(LoadText(4220));
    QLabel* placeLabel = label(this, 235);
    placeLabel->setText(LoadText(4221));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edit236"));
    m_treeCtrl = pickerTree(this);
    m_add = button(this, 1, LoadText(3009));
    m_add->setDefault(true);
    QPushButton* cancel = button(this, 2, LoadText(3005));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(m_name);
    layout->addWidget(placeLabel);
    layout->addWidget(m_treeCtrl, 1);
    layout->addLayout(buttons);
    resize(360, 380);
    RestoreDialogPlacement(this, QStringLiteral("CDialogRss06"));
    // The dialog closes only when OnAdd succeeds; after a refusal it stays open with the typed
    // name still there.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (OnAdd())
            done(0);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });

    // Without a tree view the root is reached from the initial folder. With neither, the picker
    // stays empty and OnAdd finds no parent.
    news::RSSFolders* root = m_tree ? m_tree->GetNewsRoot() : (m_initial ? m_initial->GetRoot() : nullptr);
    if (root)
        coreui::FillRssFolderPicker(root, m_treeCtrl, m_initial ? m_initial : root);
    m_treeCtrl->horizontalScrollBar()->setValue(0);
    m_name->setFocus();
}

CDialogRss06::~CDialogRss06() = default;

void CDialogRss06::done(int result)
{
    SaveDialogPlacement(this, QStringLiteral("CDialogRss06"));
    QDialog::done(result);
}

// The result of exec is not used, because Escape ends a QDialog with Rejected, which is 0, the
// same value a successful add passes to done. Only m_confirmed tells the two apart.
int CDialogRss06::DoModal()
{
    m_confirmed = false;
    exec();
    return m_confirmed ? 0 : 2;
}

bool CDialogRss06::OnAdd()
{
    // 1, 2.
    const QString typed = m_name->text().trimmed();
    // A name of nothing but spaces is refused as well, because the text is trimmed first.
    if (typed.isEmpty())
        return false;
    const QString name = coreui::TruncateWithEllipsis(typed, 80);
    // 3.
    news::RSSFolders* parent = selectedFolder(m_treeCtrl);
    if (!parent)
        return false;
    // 4. A folder the store refused has no node, and the tree receives nothing.
    news::RssAddFolderRecord record;
    record.parent = parent;
    record.title = name;
    // The record lives on the stack and its result is read on the next line, so this call must
    // have finished the work when it returns.
    CDbThread::DoDbAction(DbOperation::WM_DB_RSS_ADD_FOLDER_ITEM, &record);
    // The store answers with an id, not a pointer. A result of 0 or less, or an id the parent does
    // not know, leaves folder null and counts as a refusal.
    news::RSSFolders* folder = record.result > 0 ? parent->LookupFolder(record.result) : nullptr;
    if (!folder) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(30702), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return false;
    }
    // 5.
    if (m_tree)
        m_tree->InsertFolderItem(folder, coreui::CountsLabel(name, 0, 0));
    // 6.
    m_created = folder;
    // Set only after the folder exists, so DoModal cannot report 0 for a failed attempt.
    m_confirmed = true;
    return true;
}

// ---- Move ----

CDialogRssMove::CDialogRssMove(news::RSSCommon* node, news::RSSFolders* root, QWidget* parent)
    : QDialog(parent), m_node(node)
{
    setObjectName(QStringLiteral("CDialogRssMove"));
    QLabel* prompt = label(this, 143);
    m_treeCtrl = pickerTree(this);
    m_ok = button(this, 1);
    m_ok->setDefault(true);
    QPushButton* cancel = button(this, 2);
    SetMoveDialogCaptions(this, prompt, m_ok, cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_treeCtrl, 1);
    layout->addLayout(buttons);
    resize(340, 380);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (OnOK())
            done(0);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(m_treeCtrl, &QTreeWidget::currentItemChanged, this, [this] { onSelectionChanged(); });
    if (root)
        coreui::FillRssFolderPicker(root, m_treeCtrl, nullptr);
    // Sets the OK button for the starting state, also when there was no root and nothing was
    // filled.
    onSelectionChanged();
}

CDialogRssMove::~CDialogRssMove() = default;

int CDialogRssMove::DoModal()
{
    // Cleared on each run so that an earlier confirmation does not count for this one. As in the
    // new-folder dialog, the flag and not the exec result decides.
    m_confirmed = false;
    exec();
    return m_confirmed ? 0 : 2;
}

// A channel may go to any folder but the one it is in. A folder may not go to itself, below itself
// or to its present parent, since that would make a loop or change nothing.
bool CDialogRssMove::IsValidDestination(const news::RSSCommon* node, const news::RSSFolders* destination)
{
    if (!destination)
        return false;
    if (node && node->nodeKind == news::RSS_NODE_CHANNEL)
        return static_cast<const news::RSSChannels*>(node)->parent != destination;
    if (node && node->nodeKind == news::RSS_NODE_FOLDER) {
        const auto* folder = static_cast<const news::RSSFolders*>(node);
        // Walks up from the destination looking for the moved folder. If A holds B and B holds C,
        // moving A into C visits C, B, then A and is refused; moving C into A visits A and the
        // folders above it, finds no C, and is allowed because C's parent is B.
        for (const news::RSSFolders* f = destination; f; f = f->parent) {
            if (f == folder)
                return false; // itself or below itself
            // Tested after the comparison, so the root itself is still compared before the walk
            // stops.
            if (f->isRoot)
                break;
        }
        return destination != folder->parent;
    }
    return true;
}

void CDialogRssMove::onSelectionChanged()
{
    // With no folder selected the destination is null, which is not valid, so OK is disabled too.
    m_ok->setEnabled(IsValidDestination(m_node, selectedFolder(m_treeCtrl)));
}

// Checks the destination again without relying on the button's state. m_destination is set only
// past that check, so read it after DoModal has given 0.
bool CDialogRssMove::OnOK()
{
    news::RSSFolders* destination = selectedFolder(m_treeCtrl);
    if (!IsValidDestination(m_node, destination))
        return false;
    m_destination = destination;
    m_confirmed = true;
    return true;
}

} // namespace newsviews
