/*
 * Drives the login dialogs as a user would and checks what they show and hand back. A handler is
 * lined up with whenModal before the call that opens the dialog, because DoModal returns only once
 * the dialog has ended; the handler fills in fields, clicks a button and copies what it saw into
 * locals that are checked afterwards. The later tests put the same dialogs behind
 * DialogAuthPrompt, where a worker thread asks and the UI thread has to stay free to answer.
 * There, results are read only after the worker has been joined.
 */
#include "ui/auth_prompt_ui.h"
#include "ui/authenicate_dialog.h"
#include "ui/dialog_http_auth.h"
#include "ui/proxy_password_dialog.h"
#include "platform/messages.h"
#include "tests/ui/dialog_driver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <thread>

using namespace coreui;
using namespace coreuitest;
using namespace std::chrono_literals;

namespace {

// Finds an edit field by object name and gives null if there is none. The extra template keyword
// is needed because the type of d depends on D.
template <class D>
QLineEdit* edit(D* d, const char* name)
{
    return d->template findChild<QLineEdit*>(QLatin1String(name));
}

// A QPushButton's click() runs directly connected slots before it returns, so a caller can look at
// the dialog's state on the next line.
template <class D>
void click(D* d, const char* name)
{
    d->template findChild<QPushButton*>(QLatin1String(name))->click();
}

} // namespace

TEST(DialogHttpAuth, TrimsEntriesRefusesBlankUserAndReportsTheSaveBox)
{
    struct Case {
        QString user, password;
        bool untickSave;
        QString wantUser, wantPassword;
        bool wantSave;
    };
    // The first case has spaces around both entries and leaves the save box ticked; the second has
    // an empty password, which is accepted, and unticks the box.
    const QList<Case> cases = {
        {QStringLiteral("  ann "), QStringLiteral(" secret  "), false, QStringLiteral("ann"), QStringLiteral("secret"), true},
        {QStringLiteral("bob"), QString(), true, QStringLiteral("bob"), QString(), false},
    };
    for (const Case& c : cases) {
        CDialogHttpAuth dialog;
        dialog.SetUrl(QStringLiteral("https://example.org/feed"));
        bool blankKeptOpen = false;
        bool masked = false;
        whenModal<CDialogHttpAuth>([&](CDialogHttpAuth* d) {
            masked = edit(d, "password")->echoMode() == QLineEdit::Password;
            EXPECT_TRUE(d->findChild<QCheckBox*>(QStringLiteral("save"))->isChecked());
            // Three spaces count as no user name: OK must leave the dialog open, so the same
            // handler can go on to enter the real values and click OK again.
            edit(d, "userName")->setText(QStringLiteral("   "));
            click(d, "ok");
            blankKeptOpen = d->isVisible();
            edit(d, "userName")->setText(c.user);
            edit(d, "password")->setText(c.password);
            if (c.untickSave)
                d->findChild<QCheckBox*>(QStringLiteral("save"))->setChecked(false);
            click(d, "ok");
        });
        EXPECT_EQ(dialog.DoModal(), CDialogHttpAuth::IDOK_RESULT);
        EXPECT_TRUE(blankKeptOpen);
        // Starts as false, so this also fails if the handler never ran.
        EXPECT_TRUE(masked);
        EXPECT_EQ(dialog.GetUserName(), c.wantUser);
        EXPECT_EQ(dialog.GetPassword(), c.wantPassword);
        EXPECT_EQ(dialog.GetSaveFlag(), c.wantSave);
    }
}

TEST(DialogHttpAuth, CancelKeepsNothingAndLongAddressesAreCut)
{
    // The address part is 20 characters long and 35 more make 55, the longest address that is
    // still shown whole.
    const QString fiftyFive = QStringLiteral("https://example.org/") + QString(35, QLatin1Char('a'));
    ASSERT_EQ(fiftyFive.size(), 55);
    EXPECT_EQ(CDialogHttpAuth::ShownAddress(fiftyFive), fiftyFive);
    // With 56 characters the first 55 are kept and three dots added, which makes 58 characters in
    // all.
    EXPECT_EQ(CDialogHttpAuth::ShownAddress(fiftyFive + QLatin1Char('b')), fiftyFive + QStringLiteral("..."));
    // Cut once by the request and again here: no change.
    EXPECT_EQ(CDialogHttpAuth::ShownAddress(fiftyFive + QStringLiteral("...")), fiftyFive + QStringLiteral("..."));

    CDialogHttpAuth dialog;
    // Markup in an address must appear literally, so both the label's text format and its text are
    // checked.
    dialog.SetUrl(QStringLiteral("http://x.test/<b>bold</b>"));
    QString shown;
    whenModal<CDialogHttpAuth>([&](CDialogHttpAuth* d) {
        auto* address = d->findChild<QLabel*>(QStringLiteral("address"));
        EXPECT_EQ(address->textFormat(), Qt::PlainText);
        shown = address->text();
        // A name is typed before cancelling, so the empty GetUserName() below shows that cancel
        // drops the entry and not merely that nothing was entered.
        edit(d, "userName")->setText(QStringLiteral("ann"));
        click(d, "cancel");
    });
    EXPECT_EQ(dialog.DoModal(), CDialogHttpAuth::IDCANCEL_RESULT);
    EXPECT_EQ(shown, QStringLiteral("http://x.test/<b>bold</b>"));
    EXPECT_EQ(dialog.GetUserName(), QString());
    EXPECT_FALSE(dialog.GetSaveFlag());
}

TEST(AuthenicateDialog, FirstFormDefaultsAndSaveBox)
{
    CAuthenicateDialog dialog;
    QString caption, prompt;
    bool saveShown = false;
    whenModal<CAuthenicateDialog>([&](CAuthenicateDialog* d) {
        caption = d->windowTitle();
        prompt = d->findChild<QLabel*>(QStringLiteral("prompt"))->text();
        // isHidden() tells whether the box itself was hidden, whatever the state of its parent,
        // which isVisible() would mix in.
        saveShown = !d->findChild<QCheckBox*>(QStringLiteral("save"))->isHidden();
        edit(d, "account")->setText(QStringLiteral(" member "));
        edit(d, "password")->setText(QStringLiteral("pw"));
        d->findChild<QCheckBox*>(QStringLiteral("save"))->setChecked(false);
        click(d, "ok");
    });
    EXPECT_EQ(dialog.DoModal(), CAuthenicateDialog::IDOK_RESULT);
    EXPECT_EQ(caption, QStringLiteral("Authentication"));
    EXPECT_EQ(prompt, QStringLiteral("This channel requires ID validation, please enter your User Name and Password."));
    EXPECT_TRUE(saveShown);
    // The account comes back with its spaces, unlike the user name of CDialogHttpAuth, which is
    // trimmed.
    EXPECT_EQ(dialog.GetAccount(), QStringLiteral(" member "));
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("pw"));
    EXPECT_EQ(dialog.GetSaveFlag(), 0);
}

TEST(AuthenicateDialog, SecondFormStartsFilledMaskedWithoutSaveBox)
{
    // Given an account and a password, the dialog starts with both filled in and hides the save
    // box.
    CAuthenicateDialog dialog(QStringLiteral("ann"), QStringLiteral("stored-secret"));
    dialog.SetPrompt(QStringLiteral("https://example.org/"));
    dialog.SetAccountLabel(QStringLiteral("Account ID"));
    bool saveShown = true, masked = false;
    QString account, prompt;
    whenModal<CAuthenicateDialog>([&](CAuthenicateDialog* d) {
        saveShown = !d->findChild<QCheckBox*>(QStringLiteral("save"))->isHidden();
        masked = edit(d, "password")->echoMode() == QLineEdit::Password;
        account = edit(d, "account")->text();
        prompt = d->findChild<QLabel*>(QStringLiteral("prompt"))->text();
        EXPECT_EQ(edit(d, "password")->text(), QStringLiteral("stored-secret"));
        // The 13 characters of the stored password must show as 13 equal mask characters. The mask
        // character depends on the style, so it is taken from the displayed text itself.
        EXPECT_EQ(edit(d, "password")->displayText(), QString(13, edit(d, "password")->displayText().at(0)));
        click(d, "cancel");
    });
    EXPECT_EQ(dialog.DoModal(), CAuthenicateDialog::IDCANCEL_RESULT);
    EXPECT_FALSE(saveShown);
    EXPECT_TRUE(masked);
    EXPECT_EQ(account, QStringLiteral("ann"));
    EXPECT_EQ(prompt, QStringLiteral("https://example.org/"));
}

TEST(DialogAuthPrompt, WorkerQuestionsAreAskedOnTheUiThread)
{
    DialogAuthPrompt prompt;
    std::optional<core::SiteLoginAnswer> site;
    std::optional<core::ProxyLoginAnswer> proxy, cancelled;
    // Only this counter is read while the worker runs. The plain optionals are written by the
    // worker and read after join(), so they need no lock.
    std::atomic<int> step{0};
    QString serverShown, userShown;

    // Every answer is lined up first: the next question may come while the UI thread is
    // still handling the one before.
    whenModal<CDialogHttpAuth>([&](CDialogHttpAuth* d) {
        edit(d, "userName")->setText(QStringLiteral("ann"));
        edit(d, "password")->setText(QStringLiteral("pw"));
        click(d, "ok");
    });
    whenModal<CProxyPasswordDialog>([&](CProxyPasswordDialog* d) {
        serverShown = d->findChild<QLabel*>(QStringLiteral("server"))->text();
        // The name from the question is already in the field; the handler leaves it alone, and it
        // must come back in the answer.
        userShown = edit(d, "userName")->text();
        EXPECT_EQ(edit(d, "password")->echoMode(), QLineEdit::Password);
        edit(d, "password")->setText(QStringLiteral("proxypw"));
        click(d, "ok");
        // Both proxy questions open the same dialog type, so the handler for the second is lined
        // up only after the first has been answered.
        whenModal<CProxyPasswordDialog>([&](CProxyPasswordDialog* again) { click(again, "cancel"); });
    });
    std::thread worker([&] {
        site = prompt.askSiteLogin(QStringLiteral("https://example.org/"));
        core::ProxyLoginQuestion q;
        q.proxyServerName = QStringLiteral("squid/5.7");
        q.userName = QStringLiteral("proxyuser");
        proxy = prompt.askProxyLogin(q);
        cancelled = prompt.askProxyLogin(q);
        // Set last, so 3 means that all three questions have returned.
        step = 3;
    });
    // The UI thread has to keep handling events here, as the questions are shown on it; joining
    // straight away would leave the worker waiting for an answer that cannot come.
    ASSERT_TRUE(platform::waitUntil([&] { return step.load() == 3; }, 30s));
    worker.join();

    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->userName, QStringLiteral("ann"));
    EXPECT_EQ(site->password, QStringLiteral("pw"));
    EXPECT_TRUE(site->save);
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->userName, QStringLiteral("proxyuser"));
    EXPECT_EQ(proxy->password, QStringLiteral("proxypw"));
    EXPECT_EQ(serverShown, QStringLiteral("squid/5.7"));
    EXPECT_EQ(userShown, QStringLiteral("proxyuser"));
    // Cancel gives no answer at all, which a caller can tell from an answer with empty fields.
    EXPECT_FALSE(cancelled.has_value());
}

TEST(DialogAuthPrompt, ACancelledRequestClosesItsOpenQuestion)
{
    DialogAuthPrompt prompt;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    // Starts with a value, so finding it empty at the end proves that the call itself returned
    // nothing.
    std::optional<core::SiteLoginAnswer> site{core::SiteLoginAnswer{}};
    bool shown = false;
    // The question is answered by nobody: only the cancel can close it.
    whenModal<CDialogHttpAuth>([&](CDialogHttpAuth* d) {
        shown = true;
        edit(d, "userName")->setText(QStringLiteral("ann"));
        // Set while the dialog is open and a name is entered, so the cancel has to close a visible
        // question and discard what was typed. The flag is atomic because the worker's call
        // receives it while the UI thread writes it.
        cancelled = true;
    });
    std::thread worker([&] {
        site = prompt.askSiteLoginCancellable(QStringLiteral("https://example.org/"), cancelled);
        done = true;
    });
    ASSERT_TRUE(platform::waitUntil([&] { return done.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(site.has_value());

    // Already cancelled: no question at all.
    const auto proxy = prompt.askProxyLoginCancellable(core::ProxyLoginQuestion{}, cancelled);
    // The flag is still true from the first half. This call is made on the test's own thread with
    // no handler lined up, so an opened dialog would have nobody to answer it.
    EXPECT_FALSE(proxy.has_value());
}
