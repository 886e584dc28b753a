// The online client's windows: the account dialog (save box cleared), the export question, the
// alert and information boxes with each message, and the wait box whose Cancel stops a slow
// exchange without freezing the window. Each is rendered into the build's renders folder.
#include "tests/sync/online/online_fixture.h"

#include "core/language_manager.h"
#include "tests/ui/dialog_driver.h"
#include "ui/authenicate_dialog.h"
#include "ui/basic_dialog.h"
#include "sync/views/online_prompts_ui.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using coreuitest::whenModal;
using namespace onlinetest;

namespace {

// Opens the online client's real windows, answers them from handlers and checks both what they
// showed and what the caller got back. A handler is armed with whenModal before the call that
// opens the box, since that call returns only once the box is closed. The handler copies titles,
// texts and states into locals of the test, which are mostly checked afterwards. The tests of
// single boxes call OnlinePromptsUi directly; the wait box is reached through
// OnlineManager::PushChannel against the loopback service of OnlineTest.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    // mkpath also succeeds when the folder is already there, so no separate first-time step is
    // needed.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

void render(QWidget* w, const QString& name)
{
    // An expectation, not an assertion: a picture that can't be written fails the test, but the
    // handler still goes on to close its box.
    EXPECT_TRUE(w->grab().save(renderPath(name))) << name.toStdString();
}

QString visibleText(QWidget* w)
{
    QStringList texts;
    // isHidden is true only for a label hidden explicitly, so a text counts even while its window
    // is not on screen.
    for (QLabel* label : w->findChildren<QLabel*>())
        if (!label->isHidden())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

} // namespace

TEST(OnlineWindows, AccountDialogStartsWithTheSaveBoxClearedAndTheServiceTexts)
{
    coreui::OnlinePromptsUi ui;
    // Both start at the value the checks below reject, so a handler that never ran can't pass
    // unnoticed.
    bool saveChecked = true, masked = false;
    QString prompt, offered;
    whenModal<coreui::CAuthenicateDialog>([&](coreui::CAuthenicateDialog* d) {
        auto* save = d->findChild<QCheckBox*>(QStringLiteral("save"));
        saveChecked = save->isChecked();
        EXPECT_FALSE(save->isHidden());
        EXPECT_EQ(save->text(), QStringLiteral("Save my Account ID and Password"));
        prompt = d->findChild<QLabel*>(QStringLiteral("prompt"))->text();
        auto* password = d->findChild<QLineEdit*>(QStringLiteral("password"));
        masked = password->echoMode() == QLineEdit::Password;
        offered = d->findChild<QLineEdit*>(QStringLiteral("account"))->text();
        render(d, QStringLiteral("online_account_dialog"));
        // The account field is left as offered. Through the reference arguments password goes from
        // "stored" to "typed" and save from 0 to 1.
        password->setText(QStringLiteral("typed"));
        save->setChecked(true);
        d->accept();
    });
    QString account = QStringLiteral("reader"), password = QStringLiteral("stored");
    std::int32_t save = 0;
    EXPECT_TRUE(ui.askAccount(LoadText(32300), LoadText(32301), LoadText(32302), account, password, save));
    EXPECT_FALSE(saveChecked);
    EXPECT_TRUE(masked);
    EXPECT_EQ(prompt, QStringLiteral("Please enter Zemtu member service account ID and password."));
    EXPECT_EQ(offered, QStringLiteral("reader"));
    EXPECT_EQ(password, QStringLiteral("typed"));
    EXPECT_EQ(save, 1);

    // Rejecting must come back as false although account and password still hold usable values
    // from the first pass.
    whenModal<coreui::CAuthenicateDialog>([](coreui::CAuthenicateDialog* d) { d->reject(); });
    EXPECT_FALSE(ui.askAccount(LoadText(32300), LoadText(32301), LoadText(32302), account, password, save));
}

TEST(OnlineWindows, ExportQuestionOffersAllSelectedAndCancel)
{
    coreui::OnlinePromptsUi ui;
    struct Case {
        int click;
        int answer;
    };
    // Each pair clicks a button by its id and expects that same id as the answer: clicking 3006
    // must return 3006.
    for (const Case& c : {Case{3005, 3005}, Case{3006, 3006}, Case{2, 2}}) {
        QString text;
        whenModal<coreui::CBasicDialog>([&](coreui::CBasicDialog* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Export News Channel"));
            text = visibleText(d);
            // One picture is enough; the other passes would only write over the same file.
            if (c.click == 3005)
                render(d, QStringLiteral("online_export_question"));
            d->button(c.click)->click();
        });
        EXPECT_EQ(ui.askExportScope(), c.answer);
        EXPECT_TRUE(text.contains(QStringLiteral("Export Options"))) << text.toStdString();
    }
}

TEST(OnlineWindows, EachMessageShowsInItsBox)
{
    coreui::OnlinePromptsUi ui;
    struct Case {
        int kind;
        QString text;
        const char* name;
    };
    // The name becomes the render's file name, so it must differ from case to case or a later
    // picture replaces an earlier one.
    const QList<Case> cases = {
        {online::OnlinePrompts::MESSAGE_WARNING, LoadText(32303), "online_alert_out_of_date"},
        {online::OnlinePrompts::MESSAGE_WARNING, LoadText(32304), "online_alert_try_later"},
        {online::OnlinePrompts::MESSAGE_WARNING, LoadText(32305), "online_alert_online_unreachable"},
        {online::OnlinePrompts::MESSAGE_WARNING, LoadText(9987), "online_alert_no_connection"},
        {online::OnlinePrompts::MESSAGE_WARNING, QStringLiteral("wrong account or password"), "online_alert_service_message"},
        {online::OnlinePrompts::MESSAGE_INFORMATION, QStringLiteral("Your channels are online."), "online_information"},
    };
    for (const Case& c : cases) {
        QString title, text;
        whenModal<coreui::CBasicDialog>([&](coreui::CBasicDialog* d) {
            title = d->windowTitle();
            text = visibleText(d);
            render(d, QString::fromLatin1(c.name));
            // Closes the box without a button; showMessage returns nothing, so the code given here
            // is not checked.
            d->done(0);
        });
        ui.showMessage(c.kind, c.kind == online::OnlinePrompts::MESSAGE_WARNING ? LoadText(6016) : LoadText(32306), c.text);
        EXPECT_EQ(title, c.kind == online::OnlinePrompts::MESSAGE_WARNING ? QStringLiteral("Warning") : QStringLiteral("Information"));
        EXPECT_TRUE(text.contains(c.text)) << c.name;
    }
}

// A suite of its own, because googletest does not allow TEST and TEST_F under one suite name.
class OnlineWaitBox : public OnlineTest {};

TEST_F(OnlineWaitBox, CancelOfTheWaitBoxStopsASlowExchangeAndTheWindowKeepsPainting)
{
    // SetUp installed the scripted prompts, so the real windows have to take over before the
    // exchange starts.
    coreui::ScopedOnlinePrompts windows;
    core::settings().general.SendUsageData = 1;
    online::SetMemberServiceHost(QString::fromStdString(member->hostPort())); // one exchange, one box
    testsupport::MemberPage slow;
    slow.body = testsupport::LoopbackMemberService::answer("INFO");
    // The answer is held back for twice the 4000 ms allowed below, so a push that waited for it
    // would fail the time check.
    slow.delayMs = 8000;
    member->setPage("/remoting/pushChannel.cmd", slow);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool hadCancel = false;
    whenModal<coreui::CBasicDialog>([&](coreui::CBasicDialog* d) {
        // Another box is just dismissed and leaves hadCancel false, so it can't be taken for the
        // wait box.
        if (d->objectName() != QLatin1String("OnlineWaitBox")) {
            d->done(0);
            return;
        }
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Zemtu Online"));
        hadCancel = d->button(core::IDC_BASICDIALOG_CANCEL) != nullptr;
        render(d, QStringLiteral("online_wait_box"));
        // The delay gives the 20 ms ticker room for about 400 / 20 = 20 ticks, well above the 5
        // the last check asks to exceed. With d as context the click is dropped if the box is
        // destroyed first.
        QTimer::singleShot(400, d, [d] { d->button(core::IDC_BASICDIALOG_CANCEL)->click(); });
    });
    QElapsedTimer clock;
    clock.start();
    // PushChannel returns only after the exchange has ended, so the handler's click is what lets
    // this line finish early; 5 is the result expected of a cancelled push.
    EXPECT_EQ(online::OnlineManager::PushChannel(QStringLiteral("t"), QStringLiteral("https://a.example/rss")), 5);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(hadCancel);
    EXPECT_GT(ticks, 5); // the UI thread ran its timers while the exchange waited
}
