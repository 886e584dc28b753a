/*
 * Runs the account dialog through its modal loop on top of a store fixture, then checks its rows,
 * its buttons and what the store holds afterwards. A test registers a callback with whenModal
 * before the call that opens the dialog, because DoModal and a click that opens a nested box
 * return only after that box has closed. The callback copies widget state into locals and closes
 * the dialog, and most expectations run on those locals once DoModal is back. Callbacks for nested
 * boxes are registered inside the outer one, right before the click that opens them.
 */
#include "ui/authenicate_dialog.h"
#include "ui/basic_dialog.h"
#include "newsviews/password_maint_dialog.h"
#include "news/rss_channels.h"
#include "news/rss_folders.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/store_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace coreui;
using namespace coreuitest;

namespace {

// Reads the cells in column order so that a row can be compared with a string list.
// QTableWidget::item gives null for a cell that was not set, so the row needs an item in each
// column.
QStringList rowTexts(QTableWidget* list, int row)
{
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts << list->item(row, c)->text();
    return texts;
}

// Looks the button up by object name. Callers use the result without a null check, so the name has
// to match one in the dialog.
QPushButton* button(QDialog* d, const char* name)
{
    return d->findChild<QPushButton*>(QLatin1String(name));
}

class PasswordMaint : public CredentialStoreTest {
protected:
    void TearDown() override
    {
        // The tree root is a global pointer and one test sets it to a local of its body. That
        // local is gone when TearDown runs, so the pointer is cleared before the base class tears
        // down.
        news::SetNewsTreeRoot(nullptr);
        CredentialStoreTest::TearDown();
    }
};

} // namespace

TEST_F(PasswordMaint, EmptyStoreListsNothingAndDisablesButtons)
{
    CPasswordMaintDialog dialog;
    // The start values are the opposite of what is expected, so the test also fails if the
    // callback does not run.
    int rows = -1;
    bool modify = true, remove = true;
    QString title;
    whenModal<CPasswordMaintDialog>([&](CPasswordMaintDialog* d) {
        rows = d->accountList()->rowCount();
        modify = button(d, "modify")->isEnabled();
        remove = button(d, "delete")->isEnabled();
        title = d->windowTitle();
        button(d, "close")->click();
    });
    dialog.DoModal();
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(modify);
    EXPECT_FALSE(remove);
    EXPECT_EQ(title, QStringLiteral("Password Management"));
}

TEST_F(PasswordMaint, ListsAccountsByTypeAndSkipsFeedsWithoutChannel)
{
    news::RSSFolders root(true);
    auto channel = std::make_unique<news::RSSChannels>();
    channel->id = 7;
    channel->title = QStringLiteral("Daily Feed");
    root.AddChannel(std::move(channel));
    news::SetNewsTreeRoot(&root);

    // Id 99 matches no channel in the tree, so this account must get no row. The accounts are
    // added as feed, member, feed, web, proxy, while the rows are expected as member, feed, web,
    // proxy; insertion order would fail the test.
    addAccount(core::AUTH_TYPE_FEED, QStringLiteral("99"), QStringLiteral("gone"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_MEMBER, QStringLiteral("member.example"), QStringLiteral("m"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_FEED, QStringLiteral("7"), QStringLiteral("f"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://example.org/"), QStringLiteral("w"), QStringLiteral("x"));
    addAccount(core::AUTH_TYPE_PROXY, QStringLiteral("Proxy"), QStringLiteral("p"), QStringLiteral("secret"));

    CPasswordMaintDialog dialog;
    QList<QStringList> rows;
    int selected = -1;
    whenModal<CPasswordMaintDialog>([&](CPasswordMaintDialog* d) {
        for (int r = 0; r < d->accountList()->rowCount(); ++r)
            rows << rowTexts(d->accountList(), r);
        // Nothing has been clicked yet, so row 0 must have been selected by the dialog itself,
        // which is also why the modify button is enabled.
        selected = d->accountList()->currentRow();
        EXPECT_TRUE(button(d, "modify")->isEnabled());
        button(d, "close")->click();
    });
    dialog.DoModal();
    // Five accounts less the feed without a channel make 4. A fatal assertion is needed because
    // the rows are indexed below.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Zemtu程式帳號"), QStringLiteral("member.example"), QStringLiteral("m")}));
    // The store holds "7" for this feed; the row shows the title of the channel with that id
    // instead.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("RSS Feed"), QStringLiteral("Daily Feed"), QStringLiteral("f")}));
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("Web account"), QStringLiteral("https://example.org/"), QStringLiteral("w")}));
    EXPECT_EQ(rows[3], (QStringList{QStringLiteral("Proxy account"), QStringLiteral("Proxy"), QStringLiteral("p")}));
    for (const QStringList& r : rows)
        EXPECT_FALSE(r.join(QLatin1Char('|')).contains(QStringLiteral("secret"))); // never in clear
    EXPECT_EQ(selected, 0);
}

TEST_F(PasswordMaint, ModifyWritesTheNewLoginAndCancelChangesNothing)
{
    const int web = addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://example.org/"), QStringLiteral("old"), QStringLiteral("oldpw"));

    CPasswordMaintDialog dialog;
    QString startUser, startPassword, prompt;
    bool saveHidden = false;
    QString afterCancel, afterOk;
    whenModal<CPasswordMaintDialog>([&](CPasswordMaintDialog* d) {
        // Cancelled first.
        whenModal<CAuthenicateDialog>([&](CAuthenicateDialog* a) {
            // A changed name is typed before cancelling, so that a dialog which wrote it anyway
            // would show up in the row.
            a->findChild<QLineEdit*>(QStringLiteral("account"))->setText(QStringLiteral("nobody"));
            a->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
        button(d, "modify")->click();
        afterCancel = d->accountList()->item(0, 2)->text();
        // Then confirmed.
        whenModal<CAuthenicateDialog>([&](CAuthenicateDialog* a) {
            // The fields are read before they are overwritten. Finding "old" here also shows that
            // the cancelled "nobody" was not kept.
            startUser = a->findChild<QLineEdit*>(QStringLiteral("account"))->text();
            auto* pw = a->findChild<QLineEdit*>(QStringLiteral("password"));
            startPassword = pw->text();
            EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
            prompt = a->findChild<QLabel*>(QStringLiteral("prompt"))->text();
            saveHidden = a->findChild<QWidget*>(QStringLiteral("save"))->isHidden();
            a->findChild<QLineEdit*>(QStringLiteral("account"))->setText(QStringLiteral("new"));
            pw->setText(QStringLiteral("newpw"));
            a->findChild<QPushButton*>(QStringLiteral("ok"))->click();
        });
        button(d, "modify")->click();
        afterOk = d->accountList()->item(0, 2)->text();
        button(d, "close")->click();
    });
    dialog.DoModal();
    EXPECT_EQ(afterCancel, QStringLiteral("old"));
    EXPECT_EQ(startUser, QStringLiteral("old"));
    EXPECT_EQ(startPassword, QStringLiteral("oldpw"));
    EXPECT_EQ(prompt, QStringLiteral("https://example.org/"));
    EXPECT_TRUE(saveHidden);
    EXPECT_EQ(afterOk, QStringLiteral("new"));
    // Read back by the id from addAccount: the change must reach the store under the same account,
    // not just the table.
    const core::RSSAuthInfo stored = account(web);
    EXPECT_EQ(stored.userName, QStringLiteral("new"));
    EXPECT_EQ(stored.password, QStringLiteral("newpw"));
}

TEST_F(PasswordMaint, DeleteAsksFirstAndDisablesButtonsAfterTheLastRow)
{
    const int a = addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://a.example/"), QStringLiteral("a"), QStringLiteral("1"));
    const int b = addAccount(core::AUTH_TYPE_PROXY, QStringLiteral("Proxy"), QStringLiteral("b"), QStringLiteral("2"));

    CPasswordMaintDialog dialog;
    QString question, questionTitle;
    int rowsAfterCancel = -1, rowsAfterFirst = -1;
    bool enabledAtEnd = true;
    whenModal<CPasswordMaintDialog>([&](CPasswordMaintDialog* d) {
        whenModal<CBasicDialog>([&](CBasicDialog* box) {
            question = box->findChild<QLabel*>(QStringLiteral("content"))->text();
            questionTitle = box->windowTitle();
            // Button 3002 is the one that must leave both rows in place; 3001 below goes through
            // with the deletion.
            box->button(3002)->click();
        });
        button(d, "delete")->click();
        rowsAfterCancel = d->accountList()->rowCount();

        whenModal<CBasicDialog>([](CBasicDialog* box) { box->button(3001)->click(); });
        button(d, "delete")->click();
        rowsAfterFirst = d->accountList()->rowCount();

        // Selects the remaining row explicitly, so the second deletion does not depend on where
        // the selection went after the first.
        d->accountList()->selectRow(0);
        whenModal<CBasicDialog>([](CBasicDialog* box) { box->button(3001)->click(); });
        button(d, "delete")->click();
        enabledAtEnd = button(d, "modify")->isEnabled() || button(d, "delete")->isEnabled();
        button(d, "close")->click();
    });
    dialog.DoModal();
    EXPECT_EQ(questionTitle, QStringLiteral("Delete Confirmation"));
    // The address is that of the web account, which is listed before the proxy and is therefore
    // the row selected at the start.
    EXPECT_EQ(question, QStringLiteral("Do you want to remove account of [https://a.example/] ?"));
    EXPECT_EQ(rowsAfterCancel, 2);
    EXPECT_EQ(rowsAfterFirst, 1);
    EXPECT_FALSE(enabledAtEnd);
    EXPECT_EQ(account(a).type, core::AUTH_TYPE_NONE);
    EXPECT_EQ(account(b).type, core::AUTH_TYPE_NONE);
    EXPECT_TRUE(allAccounts().isEmpty());
}

TEST_F(PasswordMaint, AccountTheStoreCouldNotDeleteKeepsItsRow)
{
    addAccount(core::AUTH_TYPE_WEB, QStringLiteral("https://a.example/"), QStringLiteral("a"), QStringLiteral("1"));
    CPasswordMaintDialog dialog;
    int rows = -1;
    whenModal<CPasswordMaintDialog>([&](CPasswordMaintDialog* d) {
        // The delete operation fails: its handler is gone.
        core::UnregisterDbOperation(core::DbOperation::WM_DB_RSS_AUTH_DEL_ITEM);
        // The handler is removed while the dialog is already open, so the list was filled normally
        // and just the deletion fails. The question is still confirmed.
        whenModal<CBasicDialog>([](CBasicDialog* box) { box->button(3001)->click(); });
        button(d, "delete")->click();
        rows = d->accountList()->rowCount();
        button(d, "close")->click();
    });
    dialog.DoModal();
    // The row has to stay because the account is still in the store; list and store must agree
    // after a failure.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(allAccounts().size(), 1);
}
