/*
 * Fills a table with the stored accounts and lets the user edit or delete the selected one.
 * DoModal has OnInitDialog set the texts and rows, then runs the event loop. A row keeps its
 * account's id in the user data of the first cell, and OnModify and OnDelete use that id to reach
 * the store through the database thread. After a write the account is read again, so the table
 * follows the store and not the request.
 */
#include "newsviews/password_maint_dialog.h"

#include "core/credential_store.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "ui/authenicate_dialog.h"
#include "ui/basic_dialog.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace coreui {

namespace {

// The channel a feed account names: by channel id (the stored form), else by feed address.
std::optional<QString> channelTitleForTag(const QString& tag)
{
    news::RSSChannels* channel = nullptr;
    bool isId = false;
    const int id = tag.toInt(&isId);
    // A tag that parses as a whole number is looked up by id and is not tried as an address
    // afterwards: "42" asks the folder tree for channel 42, while an "http" address fails to parse
    // and goes to the address search.
    if (isId) {
        if (news::RSSFolders* root = news::NewsTreeRoot())
            channel = root->FindChannel(id);
    } else {
        channel = news::FindRssChannelByXmlUrl(tag);
    }
    if (!channel)
        return std::nullopt;
    return channel->title;
}

// The flags leave out ItemIsEditable, so a cell can be selected but not typed into. The table
// takes ownership of the item once it is set.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Replaces the first "%s" and inserts the argument as it is, so a "%s" inside an account's
// description is not expanded again. "Delete %s?" with "News" gives "Delete News?"; a text without
// the mark comes back unchanged.
QString fillPercentS(QString text, const QString& argument)
{
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, argument);
    return text;
}

} // namespace

// Builds the controls and connections without rows and, apart from the Close button, without
// texts; OnInitDialog supplies these and must run before the dialog is shown.
CPasswordMaintDialog::CPasswordMaintDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CPasswordMaintDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    // OnInitDialog finds the group by this name and uses the result directly, so the two strings
    // must change together.
    group->setObjectName(QStringLiteral("accountGroup"));
    auto* groupLayout = new QHBoxLayout(group);

    m_list = new QTableWidget(0, 3, group);
    m_list->setObjectName(QStringLiteral("accounts"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setStretchLastSection(true);
    groupLayout->addWidget(m_list, 1);

    auto* side = new QVBoxLayout;
    m_modify = new QPushButton(group);
    m_modify->setObjectName(QStringLiteral("modify"));
    m_delete = new QPushButton(group);
    m_delete->setObjectName(QStringLiteral("delete"));
    side->addWidget(m_modify);
    side->addWidget(m_delete);
    side->addStretch(1);
    groupLayout->addLayout(side);
    layout->addWidget(group, 1);

    auto* buttons = new QDialogButtonBox(this);
    // The accept role makes a click emit the box's accepted signal, which is what ends the dialog.
    QPushButton* close = buttons->addButton(LoadText(3008), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    connect(m_modify, &QPushButton::clicked, this, &CPasswordMaintDialog::OnModify);
    connect(m_delete, &QPushButton::clicked, this, &CPasswordMaintDialog::OnDelete);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, &CPasswordMaintDialog::updateButtons);
}

CPasswordMaintDialog::~CPasswordMaintDialog() = default;

std::optional<QPair<QString, QString>> CPasswordMaintDialog::RowTexts(const core::RSSAuthInfo& account)
{
    switch (account.type) {
    case core::AUTH_TYPE_MEMBER:
        return QPair<QString, QString>(LoadText(31610), account.tag);
    // A feed account shows its channel's title in place of the stored tag. When no channel
    // matches, the empty result makes OnInitDialog leave the account out of the table.
    case core::AUTH_TYPE_FEED:
        if (std::optional<QString> title = channelTitleForTag(account.tag))
            return QPair<QString, QString>(LoadText(31611), *title);
        return std::nullopt;
    case core::AUTH_TYPE_WEB:
        return QPair<QString, QString>(LoadText(31612), account.tag);
    case core::AUTH_TYPE_PROXY:
        return QPair<QString, QString>(LoadText(31613), account.tag);
    default:
        return std::nullopt;
    }
}

// Appends rows without clearing the table, so it expects an empty one: one DoModal for each dialog
// object.
bool CPasswordMaintDialog::OnInitDialog()
{
    setWindowTitle(LoadText(6020));
    findChild<QGroupBox*>(QStringLiteral("accountGroup"))->setTitle(LoadText(6021));
    m_list->setHorizontalHeaderLabels({LoadText(4093), LoadText(4094), LoadText(4095)});
    m_list->setColumnWidth(ColumnType, 130);
    m_list->setColumnWidth(ColumnDescription, 300);
    m_list->setColumnWidth(ColumnUserName, 130);
    m_modify->setText(LoadText(3038));
    m_delete->setText(LoadText(3040));

    QList<core::RSSAuthInfo> accounts;
    // The request points at the local list, which is read right after the call, so this relies on
    // DoDbAction returning once the work is done.
    core::RSSAuthListRequest request{&accounts, core::AUTH_TYPE_ALL};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEMS, &request);

    for (const core::RSSAuthInfo& account : std::as_const(accounts)) {
        const std::optional<QPair<QString, QString>> texts = RowTexts(account);
        if (!texts)
            continue;
        // Skipped accounts leave no gap in the table, so a row number is not an index into the
        // account list. That is why the id is stored in the row's first cell.
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        QTableWidgetItem* first = cell(texts->first);
        first->setData(Qt::UserRole, account.id);
        m_list->setItem(row, ColumnType, first);
        m_list->setItem(row, ColumnDescription, cell(texts->second));
        m_list->setItem(row, ColumnUserName, cell(account.userName));
    }
    if (m_list->rowCount() > 0)
        m_list->selectRow(0);
    // An empty table never emits a selection change, so the buttons need this call to be disabled.
    updateButtons();
    m_list->setFocus();

    // Widens the dialog to the columns plus two button widths. With a header of 560 (130 + 300 +
    // 130) and a button hint of 80 that is at least 720. The height of 0 leaves the hint's own
    // height in force.
    resize(sizeHint().expandedTo(QSize(m_list->horizontalHeader()->length() + m_modify->sizeHint().width() * 2, 0)));
    return true;
}

int CPasswordMaintDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// Selection is by single whole rows, so the selected cells share one row and the first is enough.
// The answer is -1 when nothing is selected.
int CPasswordMaintDialog::selectedRow() const
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void CPasswordMaintDialog::updateButtons()
{
    const bool any = selectedRow() >= 0;
    m_modify->setEnabled(any);
    m_delete->setEnabled(any);
}

// The struct travels both ways: its id tells the database thread what to look for, and the same
// struct receives the result. The range check counts on the account types lying between MEMBER and
// PROXY.
std::optional<core::RSSAuthInfo> CPasswordMaintDialog::readAccount(int id)
{
    core::RSSAuthInfo account;
    account.id = id;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &account);
    // A read that finds nothing leaves the type unset.
    if (account.type < core::AUTH_TYPE_MEMBER || account.type > core::AUTH_TYPE_PROXY)
        return std::nullopt;
    return account;
}

void CPasswordMaintDialog::OnModify()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const int id = m_list->item(row, ColumnType)->data(Qt::UserRole).toInt();
    if (id < 1)
        return;
    // Reads the account afresh because the table does not hold the password, which the edit dialog
    // needs as its starting value.
    std::optional<core::RSSAuthInfo> account = readAccount(id);
    if (!account)
        return;

    CAuthenicateDialog dialog(account->userName, account->password, this);
    dialog.SetPrompt(m_list->item(row, ColumnDescription)->text());
    if (dialog.DoModal() != CAuthenicateDialog::IDOK_RESULT)
        return;
    account->SetUserName(dialog.GetAccount());
    account->SetPassword(dialog.GetPassword());
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, &*account);

    // The row shows what the store holds now, so a failed write is not shown as done.
    if (std::optional<core::RSSAuthInfo> stored = readAccount(id))
        m_list->item(row, ColumnUserName)->setText(stored->userName);
}

void CPasswordMaintDialog::OnDelete()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    CBasicDialog confirm(this);
    confirm.SetStyle(2);
    confirm.SetTitle(LoadText(6003));
    confirm.SetContent(fillPercentS(LoadText(6133), m_list->item(row, ColumnDescription)->text()));
    if (confirm.DoModal() != CBasicDialog::IDOK_BUTTON)
        return;

    // A row without a positive id has nothing to delete in the store and is just taken out of the
    // table.
    const int id = m_list->item(row, ColumnType)->data(Qt::UserRole).toInt();
    if (id > 0) {
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_DEL_ITEM, platform::WParam(id));
        // An account the store still holds keeps its row.
        if (readAccount(id))
            return;
    }
    m_list->removeRow(row);
    if (m_list->rowCount() == 0)
        updateButtons();
}

} // namespace coreui
