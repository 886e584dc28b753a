/*
 * Lets the user put together the keyword list of one watch and writes it to the store when OK is
 * pressed. The list widget holds the working copy, so nothing reaches the store before OnOK. Mode,
 * watch id and pane must be set before DoModal, because OnInitDialog picks its texts and rows from
 * them. OnOK takes either the add or the replace path, refills the pane, and closes the dialog
 * last. An overflow reminder, held for the whole process, is called on the same path.
 */
#include "watch/views/dialog_watch04.h"

#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "watch/rss_watch.h"
#include "watch/views/view_watch_tree.h"
#include "watch/watch_db.h"
#include "watch/watch_operations.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <functional>

namespace watchviews {

using core::CDbThread;
using core::DbOperation;

namespace {

// Built on first use, so a reminder can be installed from a static initialiser without depending
// on the order of initialisation.
std::function<void()>& overflowReminder()
{
    static std::function<void()> reminder;
    return reminder;
}
std::atomic<bool> g_reminded{false};

} // namespace

void SetWatchOverflowReminder(std::function<void()> reminder)
{
    overflowReminder() = std::move(reminder);
}

// A limit of 0 or less turns the check off. With MAXAMT 500, a total of 500 does nothing and 501
// calls the reminder. The flag is tested after the limit, so totals within it don't use up the one
// call.
void RemindIfWatchOverflows(int watchTotal)
{
    const int limit = core::settings().rss.MAXAMT;
    if (limit > 0 && watchTotal > limit && !g_reminded.exchange(true) && overflowReminder())
        overflowReminder()();
}

CDialogWatch04::CDialogWatch04(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDialogWatch04"));
    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    m_prompt = new QLabel(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit1048"));
    m_add = new QPushButton(QStringLiteral("-->"), this);
    m_add->setObjectName(QStringLiteral("button257"));
    m_remove = new QPushButton(QStringLiteral("X"), this);
    m_remove->setObjectName(QStringLiteral("button258"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list1047"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("button1049"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("button1050"));

    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_edit, 1);
    middle->addLayout(buttons);
    middle->addWidget(m_list, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_ok);
    bottom->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addWidget(m_prompt);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    m_edit->setAlignment(Qt::AlignTop);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAddKeyword(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveKeywords(); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { OnAddKeyword(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel has nothing to undo: the edits so far live in the list widget alone.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 260);
}

CDialogWatch04::~CDialogWatch04() = default;

int CDialogWatch04::DoModal()
{
    OnInitDialog();
    return CViewWatchTree::RunDialog(*this);
}

void CDialogWatch04::OnInitDialog()
{
    const bool isNew = m_mode == MODE_NEW;
    setWindowTitle(LoadText(isNew ? 4201 : 4205));
    m_description->setText(LoadText(isNew ? 4202 : 4206));
    m_prompt->setText(LoadText(isNew ? 4203 : 4207));
    m_ok->setText(LoadText(3001));
    m_cancel->setText(LoadText(3005));
    m_add->setToolTip(LoadText(5068));
    m_remove->setToolTip(LoadText(5069));
    m_list->setToolTip(LoadText(1051));
    // Starting from an empty list keeps a second DoModal on the same object from showing the rows
    // twice.
    m_list->clear();
    m_widest = 0;
    if (isNew) {
        m_ok->setEnabled(false);
    } else if (watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr) {
        if (watch::WatchPtr w = root->Find(m_watchId)) {
            const QFontMetrics metrics(font());
            for (const QString& k : w->Keywords()) {
                m_list->addItem(k);
                m_widest = std::max(m_widest, metrics.horizontalAdvance(k));
            }
        }
        m_ok->setEnabled(m_list->count() > 0);
    }
    m_edit->setFocus();
}

QStringList CDialogWatch04::Keywords() const
{
    QStringList list;
    for (int i = 0; i < m_list->count(); ++i)
        list << m_list->item(i)->text();
    return list;
}

void CDialogWatch04::OnAddKeyword()
{
    // 1.
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty())
        return;
    // 2. The sum of the lengths, without separators.
    qsizetype sum = text.size();
    // The new text counts together with the rows already there: 70 characters in the list plus 10
    // typed make 80 and pass, plus 11 are refused. After a refusal the text stays in the edit, so
    // it can be shortened.
    for (const QString& k : Keywords())
        sum += k.size();
    if (sum > kMaxKeywordLength) {
        core::dialogHost().showBox(0, LoadText(6001), LoadText(9990), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
        return;
    }
    // 3.
    m_list->addItem(text);
    m_widest = std::max(m_widest, QFontMetrics(font()).horizontalAdvance(text));
    m_edit->clear();
    m_edit->setFocus();
    m_ok->setEnabled(true);
}

void CDialogWatch04::OnRemoveKeywords()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // Deleting an item also takes it out of the widget. The loop runs over the list that
    // selectedItems() returned, not over the widget's own rows, so the removals don't disturb it.
    for (QListWidgetItem* item : selected)
        delete item;
    if (m_list->count() == 0)
        m_ok->setEnabled(false);
}

void CDialogWatch04::failed(int textId)
{
    core::dialogHost().showBox(0, LoadText(6001), LoadText(textId), {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
    m_edit->setFocus();
}

// Leaves the new id in m_watchId, where finish and GetWatchId pick it up.
bool CDialogWatch04::storeNew(const QStringList& keywords)
{
    watch::WatchAddRecord record;
    record.root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    record.keywords = keywords;
    // Without a root the operation is not started. A missing root, an answer other than 1 and a
    // record without a watch end in the same message.
    if (!record.root || CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &record) != 1 ||
        !record.watch) {
        failed(4090);
        return false;
    }
    m_watchId = record.watch->id;
    return true;
}

// Replaces rather than merges: the old keywords are removed, the new list is added, and after that
// the watch's counts are read again.
bool CDialogWatch04::storeModified(const QStringList& keywords)
{
    watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    watch::WatchPtr w = root ? root->Find(m_watchId) : nullptr;
    if (!w) {
        failed(4091);
        return false;
    }
    // Copied before the removal empties the watch's list; the restore below has no other source.
    const QStringList before = w->Keywords();
    // The list empties only once the rows are gone.
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_REMOVE_WK_ITEM, w.get());
    if (!w->Keywords().isEmpty()) {
        failed(4091);
        return false;
    }
    watch::WatchKeywordsRecord record;
    record.watch = w.get();
    record.keywords = keywords;
    if (CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_WK_ITEM, &record) != 1 || record.result < 0) {
        // The old keywords go back, so the watch is not left without any.
        watch::WatchKeywordsRecord restore;
        restore.watch = w.get();
        restore.keywords = before;
        CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_WK_ITEM, &restore);
        failed(4091);
        return false;
    }
    CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_COPY_RSS_NEWS, w.get());
    int read = 0;
    int total = 0;
    // If the counts can't be read, the watch keeps the ones it had.
    if (watch::WatchDB::GetCounts(w.get(), read, total)) {
        w->readCount = read;
        w->totalCount = total;
    }
    return true;
}

// Looks the watch up by id, which is what both store paths leave behind, and does nothing more if
// it is gone.
void CDialogWatch04::finish(int watchId)
{
    // Show-counts 1, so later refreshes keep relabelling the watches.
    if (m_pane)
        m_pane->RefillTree(1);
    watch::RSSWatch* root = m_pane ? m_pane->GetWatchRoot() : nullptr;
    if (watch::WatchPtr w = root ? root->Find(watchId) : nullptr) {
        CDbThread::DoDbAction(DbOperation::WM_DB_UPDATE_WATCH_CHANNEL, w.get());
        RemindIfWatchOverflows(w->totalCount.load());
    }
}

// A false answer leaves the dialog open with its rows untouched, so the user can try again. finish
// runs before accept, so the pane is already refilled when DoModal returns.
bool CDialogWatch04::OnOK()
{
    // 1.
    const QStringList keywords = Keywords();
    // OK is disabled for an empty list, but OnOK is public and can be called without the button.
    if (keywords.isEmpty()) {
        m_edit->setFocus();
        return false;
    }
    // 2-4.
    if (m_mode == MODE_NEW ? !storeNew(keywords) : !storeModified(keywords))
        return false;
    finish(m_watchId);
    // 5.
    accept();
    return true;
}

} // namespace watchviews
