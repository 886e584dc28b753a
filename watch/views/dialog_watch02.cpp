/*
 * Runs a modal dialog that lists the watches in a tree and lets the user add, change or delete
 * them. DoModal fills the captions and the picker before it runs the dialog, and the button
 * handlers then work through m_pane, which owns the edit dialog, the deletion and the main tree.
 * The picker is a second view of the same store, so it is refilled after an accepted edit and
 * loses one item after a deletion. Without a pane the picker stays empty and the handlers do
 * nothing.
 */
#include "watch/views/dialog_watch02.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "newsviews/news_tree_images.h"
#include "ui/color_button.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_fill.h"
#include "watch/views/tree_fill_watch_store.h"
#include "watch/rss_watch.h"
#include "watch/views/dialog_watch04.h"
#include "watch/views/view_watch_tree.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace watchviews {

namespace {

// Replaces the first "%s" only and does not scan the inserted value, so a title that itself
// contains "%s" appears as written. Text without the placeholder comes back unchanged.
QString fillFirst(QString text, const QString& value)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

} // namespace

CDialogWatch02::CDialogWatch02(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogWatch02"));
    m_picker = new QTreeWidget(this);
    m_picker->setObjectName(QStringLiteral("tree237"));
    m_picker->setHeaderHidden(true);
    m_picker->setIconSize(QSize(16, 16));
    m_add = new shell::CColorButton(QString(), this);
    m_add->setObjectName(QStringLiteral("button257"));
    m_delete = new shell::CColorButton(QString(), this);
    m_delete->setObjectName(QStringLiteral("button258"));
    m_modify = new shell::CColorButton(QString(), this);
    m_modify->setObjectName(QStringLiteral("button259"));
    m_exit = new shell::CColorButton(QString(), this);
    m_exit->setObjectName(QStringLiteral("button260"));

    auto* side = new QVBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_delete);
    side->addWidget(m_modify);
    side->addStretch(1);
    side->addWidget(m_exit);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_picker, 1);
    layout->addLayout(side);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { OnModify(); });
    // Leaving by reject discards nothing, because additions, changes and deletions take effect as
    // their handlers run.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_picker, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    resize(420, 320);
}

CDialogWatch02::~CDialogWatch02() = default;

int CDialogWatch02::DoModal()
{
    OnInitDialog();
    return CViewWatchTree::RunDialog(*this);
}

void CDialogWatch02::OnInitDialog()
{
    // Texts and tree are loaded here rather than in the constructor, so each DoModal starts from
    // current data.
    setWindowTitle(LoadText(4043));
    m_add->setText(LoadText(3009));
    m_exit->setText(LoadText(3006));
    m_delete->setText(LoadText(3011));
    m_modify->setText(LoadText(3038));
    m_picker->clear();
    // The pane's images: 2 the root, 3 a watch.
    coreui::SetTreeImageList(m_picker, newsviews::NewsTreeImages());
    watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    if (root) {
        int selectedId = 0;
        m_pane->SelectedNode(&selectedId);
        watch::WatchPtr select = selectedId > 0 ? root->Find(selectedId) : nullptr;
        coreui::FillWatchPicker(root, m_picker, select.get());
    }
    updateButtons();
    m_picker->setFocus();
}

// Answers the watch's id, 0 for a node of another kind such as the root, and -1 for an item
// without a node. The kind check must precede the static_cast, which is valid for watch nodes
// alone.
int CDialogWatch02::IdOfItem(const QTreeWidgetItem* item) const
{
    news::RSSCommon* node = coreui::RssNodeOf(item);
    if (!node)
        return -1;
    if (node->nodeKind != news::RSS_NODE_WATCH)
        return 0;
    return static_cast<watch::WatchChannels*>(node)->id;
}

// Id 0 gives the root item, in line with IdOfItem. Other ids are searched among its children,
// since sorting gives them an order of their own; an unknown id or an empty picker gives null.
QTreeWidgetItem* CDialogWatch02::PickerItemOf(int watchId) const
{
    QTreeWidgetItem* rootItem = m_picker->topLevelItemCount() ? m_picker->topLevelItem(0) : nullptr;
    if (!rootItem || watchId == 0)
        return rootItem;
    for (int i = 0; i < rootItem->childCount(); ++i)
        if (IdOfItem(rootItem->child(i)) == watchId)
            return rootItem->child(i);
    return nullptr;
}

void CDialogWatch02::updateButtons()
{
    const bool watchSelected = IdOfItem(m_picker->currentItem()) > 0;
    m_delete->setEnabled(watchSelected);
    m_modify->setEnabled(watchSelected);
}

// Rebuilds the picker from a snapshot of the store. The item made current is the first of the
// snapshot, noted before sorting, so it need not be the top row, nor the watch just edited. With
// no watches the root is selected.
void CDialogWatch02::refillPicker()
{
    watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    m_picker->setUpdatesEnabled(false);
    m_picker->clear();
    if (root) {
        QTreeWidgetItem* rootItem = coreui::AddRssTreeItem(m_picker, nullptr, root, root->title, coreui::TREE_IMAGE_WATCH_ROOT);
        QTreeWidgetItem* first = nullptr;
        for (const watch::WatchPtr& w : root->Snapshot()) {
            QTreeWidgetItem* item = coreui::AddRssTreeItem(m_picker, rootItem, w.get(), w->Keywords().join(QLatin1Char(';')),
                                                           coreui::TREE_IMAGE_WATCH);
            if (!first)
                first = item;
        }
        coreui::SortTreeChildren(m_picker, rootItem);
        rootItem->setExpanded(true);
        m_picker->setCurrentItem(first ? first : rootItem);
    }
    m_picker->setUpdatesEnabled(true);
    updateButtons();
}

void CDialogWatch02::OnAdd()
{
    if (!m_pane)
        return;
    if (m_pane->RunWatchDialog(0) == QDialog::Accepted)
        refillPicker();
}

void CDialogWatch02::OnModify()
{
    // The root (0) and an item without a node (-1) are both turned away here, the same test that
    // disables the button.
    const int id = IdOfItem(m_picker->currentItem());
    if (id <= 0 || !m_pane)
        return;
    if (m_pane->RunWatchDialog(id) == QDialog::Accepted) {
        refillPicker();
        m_picker->setFocus();
    }
}

void CDialogWatch02::OnDelete()
{
    QTreeWidgetItem* item = m_picker->currentItem();
    const int id = IdOfItem(item);
    watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    watch::WatchPtr w = id > 0 && root ? root->Find(id) : nullptr;
    if (!w)
        return;
    // The pane's selection is read before the deletion and the tree rebuild can change it. If
    // watch 7 is shown and 5 is deleted, 7 is shown again, provided it still has an item; if 7
    // itself is deleted, the root is shown.
    int shownWatch = 0;
    const int shown = m_pane->SelectedNode(&shownWatch);
    const QString title = w->Title();
    // Gives up this function's hold on the watch before the message box and the deletion; from
    // here on only the copied id and title are used.
    w.reset();
    if (core::dialogHost().showBox(2, LoadText(6003), fillFirst(LoadText(6101), title),
                                   {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                    {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}}) != core::IDC_BASICDIALOG_OK)
        return;
    // 1. A watch the store kept stays in both trees.
    if (!m_pane->DeleteWatchNode(id))
        return;
    // 2.
    m_pane->RefillTree(1);
    // 3.
    m_picker->setUpdatesEnabled(false);
    // Destroying the item also takes it out of the picker, so the other rows keep their order
    // without a refill.
    delete item;
    m_picker->setUpdatesEnabled(true);
    // 4. Selecting shows the item in the news list.
    if (shown == newsviews::WatchPaneLink::SELECTED_WATCH && shownWatch != id && m_pane->ItemOfWatch(shownWatch))
        m_pane->ShowWatch(shownWatch);
    else
        m_pane->ShowRoot();
    updateButtons();
}

} // namespace watchviews
