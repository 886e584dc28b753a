/*
 * Runs CBasicDialog in its numbered styles and checks titles, buttons, progress bars, results and
 * the rules for closing it. A handler lined up with whenModal acts on the box while DoModal
 * blocks. A box without buttons is ended by a two-step handshake: an accepted
 * WM_BASICDIALOG_ASK_CLOSE, then WM_CLOSE. The later tests let a worker thread do this, or ask
 * through BasicDialogHost, while the UI thread handles the messages; the last one runs a whole
 * progress task and then shuts the task agent down.
 */
#include "ui/basic_dialog.h"
#include "ui/basic_dialog_host.h"
#include "core/language_manager.h"
#include "core/task_agent.h"
#include "core/task_item.h"
#include "tests/ui/dialog_driver.h"

#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QThread>

#include <thread>

using coreui::CBasicDialog;
using namespace coreuitest;
using namespace std::chrono_literals;

namespace {

// A missing label and a hidden one both give an empty string, so a test can tell only that no text
// is shown.
QString labelText(QDialog* d, const char* name)
{
    auto* label = d->findChild<QLabel*>(QLatin1String(name));
    return label && !label->isHidden() ? label->text() : QString();
}

// Ends a box by the handshake a worker uses: ask, then WM_CLOSE (here on the UI thread, where
// sends are direct calls).
void closeByHandshake(CBasicDialog* d)
{
    // The box answers by writing through this pointer, so the byte must stay alive until send()
    // has returned.
    std::uint8_t flag = 0;
    d->handle().send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, 0, reinterpret_cast<platform::LParam>(&flag));
    // On failure this returns from the helper only, so WM_CLOSE is not sent to a box that has
    // refused.
    ASSERT_EQ(flag, 1);
    d->handle().send(CBasicDialog::WM_CLOSE);
}

struct StyleCase {
    int style;
    QString title;       // shown for an empty title
    QList<int> buttons;  // visible, in order
    int progressMaximum; // -1 no bar, 0 marquee, 100 position bar
};

} // namespace

TEST(BasicDialog, EachStyleShowsItsDefaultTitleButtonsAndBar)
{
    const QList<StyleCase> cases = {
        {0, QStringLiteral("Error"), {3001}, -1},
        {1, QStringLiteral("Error"), {3001}, -1},
        {2, QStringLiteral("Save Confirmation"), {3001, 3002}, -1},
        {3, QStringLiteral("Search"), {3001, 3002}, -1},
        {4, QString(), {3001}, -1},
        {5, QStringLiteral("Processing"), {}, 0},
        {6, QString(), {}, -1},
        {7, QString(), {3002}, 100},
        {42, QString(), {}, -1}, // no definition
    };
    for (const StyleCase& c : cases) {
        // Adds the style number to failure messages, which would otherwise not tell the rounds of
        // the loop apart.
        SCOPED_TRACE(c.style);
        CBasicDialog box;
        box.SetStyle(c.style);
        QList<int> shown;
        QString title;
        // Neither -1 (no bar) nor a real maximum, so a handler that never ran cannot pass for a
        // box without a bar.
        int maximum = -2;
        whenModal<CBasicDialog>([&](CBasicDialog* d) {
            shown = visibleButtonIds(d);
            title = d->windowTitle();
            maximum = d->progressBar() ? d->progressBar()->maximum() : -1;
            if (c.style == 5) {
                EXPECT_EQ(labelText(d, "content"), QStringLiteral("Processing...please wait for a moment."));
            }
            // Ends every style the same way, including 5, 6 and 42, which show no button to click.
            // As no button was pressed, DoModal reports the cancel result.
            closeByHandshake(d);
        });
        EXPECT_EQ(box.DoModal(), CBasicDialog::IDCANCEL_RESULT);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(maximum, c.progressMaximum);
    }
}

TEST(BasicDialog, CustomButtonsReplaceStandardOnesInOrderAndAnswerTheirId)
{
    CBasicDialog box;
    // Style 2 has 3001 and 3002 of its own; both must disappear once custom buttons are added.
    box.SetStyle(2);
    box.AddCustomButton(3005, QStringLiteral("All"));
    box.AddCustomButton(3007, QString()); // no caption: skipped
    box.AddCustomButton(3006, QStringLiteral("Selected Items"));
    QList<int> shown;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        shown = visibleButtonIds(d);
        d->button(3006)->click();
    });
    EXPECT_EQ(box.DoModal(), 3006);
    // 3007 is missing because its caption is empty, and the others keep the order in which they
    // were added.
    EXPECT_EQ(shown, (QList<int>{3005, 3006}));
    EXPECT_EQ(box.GetResult(), 3006);

    // Style 7 keeps its Cancel and puts custom buttons after it.
    CBasicDialog progress;
    progress.SetStyle(7);
    progress.AddCustomButton(5000, QStringLiteral("Stop"));
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        shown = visibleButtonIds(d);
        d->button(3002)->click();
    });
    EXPECT_EQ(progress.DoModal(), 3002);
    EXPECT_EQ(shown, (QList<int>{3002, 5000}));
}

TEST(BasicDialog, RadioButtonsOfStyleThreeReportTheChoice)
{
    CBasicDialog box;
    box.SetStyle(3);
    box.AddCustomRadioButton(4001, QStringLiteral("Web"));
    box.AddCustomRadioButton(4002, QStringLiteral("News"));
    // Style 3 takes radio buttons only: this push button must not appear, and 3001 and 3002 stay.
    box.AddCustomButton(4100, QStringLiteral("ignored push button"));
    QList<int> shown;
    bool firstChecked = false;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        shown = visibleButtonIds(d);
        // Radio buttons are found by the object name radio_ plus their id. The first one added
        // starts checked without being asked for.
        firstChecked = d->findChild<QRadioButton*>(QStringLiteral("radio_4001"))->isChecked();
        d->findChild<QRadioButton*>(QStringLiteral("radio_4002"))->click();
        // Choosing a radio button does not end the box; it takes a push button, whose id DoModal
        // returns.
        d->button(3001)->click();
    });
    EXPECT_EQ(box.DoModal(), 3001);
    EXPECT_TRUE(firstChecked);
    EXPECT_EQ(shown, (QList<int>{3001, 3002}));
    // Read after the box has closed, so the choice has to outlast the run.
    EXPECT_EQ(box.GetSelectedRadioButton(), 4002);
}

TEST(BasicDialog, ConvenienceBoxesSetTitleContentAndExtraButton)
{
    QString title, content;
    QList<int> shown;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        title = d->windowTitle();
        content = labelText(d, "content");
        shown = visibleButtonIds(d);
        d->button(3001)->click();
    });
    CBasicDialog::ErrorBox(6001, 0);
    EXPECT_EQ(title, QStringLiteral("Error"));
    // A content text id of 0 gives no content.
    EXPECT_EQ(content, QString());
    EXPECT_EQ(shown, QList<int>{3001});

    // An extra button without its text id is left out; with both it comes first.
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        shown = visibleButtonIds(d);
        d->button(3002)->click();
    });
    // The button id 7000 comes with text id 0, so the button is dropped and only the two standard
    // ones remain.
    EXPECT_EQ(CBasicDialog::ConfirmBox(6003, QStringLiteral("x"), 0, 0, 7000, 0), 3002);
    EXPECT_EQ(shown, (QList<int>{3001, 3002}));

    QString instruction, footer;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        shown = visibleButtonIds(d);
        instruction = labelText(d, "mainInstruction");
        footer = labelText(d, "footer");
        d->button(7000)->click();
    });
    // Now 7000 has text id 3040, so the button is shown, ahead of the standard ones, and its id is
    // the result.
    EXPECT_EQ(CBasicDialog::ConfirmBox(6003, QStringLiteral("x"), 6021, 6020, 7000, 3040), 7000);
    EXPECT_EQ(shown, (QList<int>{7000, 3001, 3002}));
    EXPECT_EQ(instruction, QStringLiteral("Account Management"));
    EXPECT_EQ(footer, QStringLiteral("Password Management"));

    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        title = d->windowTitle();
        content = labelText(d, "content");
        d->button(3001)->click();
    });
    // Without arguments the box uses default texts, which ask about deleting playlist items.
    EXPECT_EQ(CBasicDialog::ConfirmBox(), 3001);
    EXPECT_EQ(title, QStringLiteral("Playlist Item Deletion Confirmation"));
    EXPECT_EQ(content, QStringLiteral("Do you want to delete Playlist items?"));
}

TEST(BasicDialog, ContentIsShownAsPlainText)
{
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        auto* label = d->findChild<QLabel*>(QStringLiteral("content"));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The markup must arrive unchanged: read as rich text, it would be rendered instead of
        // shown.
        EXPECT_EQ(label->text(), QStringLiteral("<b>feed</b> & <img src=x>"));
        d->button(3001)->click();
    });
    CBasicDialog::InfoBox(QString(), QStringLiteral("<b>feed</b> & <img src=x>"));
}

TEST(BasicDialog, AskCloseActsOnlyOnAConstructedBoxWithWParamZero)
{
    CBasicDialog box;
    box.SetStyle(5);
    std::uint8_t flag = 0;
    // The handle can be used before DoModal, so a worker may ask too early. The flag stays 0,
    // which tells it that the box cannot be closed yet.
    box.handle().send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, 0, reinterpret_cast<platform::LParam>(&flag));
    EXPECT_EQ(flag, 0) << "not constructed yet";

    bool stillUpAfterEscape = false, stillUpAfterClose = false;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        std::uint8_t f = 0;
        // With a wParam other than 0 the request is ignored, even though the box is up.
        d->handle().send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, 1, reinterpret_cast<platform::LParam>(&f));
        EXPECT_EQ(f, 0);
        // Neither Escape nor a WM_CLOSE without an accepted request before it may close the box
        // while work is running.
        pressKey(d, Qt::Key_Escape);
        stillUpAfterEscape = d->isVisible();
        d->handle().send(CBasicDialog::WM_CLOSE);
        stillUpAfterClose = d->isVisible();
        closeByHandshake(d);
    });
    EXPECT_EQ(box.DoModal(), CBasicDialog::IDCANCEL_RESULT);
    EXPECT_TRUE(stillUpAfterEscape);
    EXPECT_TRUE(stillUpAfterClose);
}

// The marquee box has no buttons, so neither Return nor the keypad's Enter may end it through some
// default action.
TEST(BasicDialog, EnterInMarqueeBoxDoesNotCloseIt)
{
    CBasicDialog box;
    box.SetStyle(5);
    bool stillUp = false;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        pressKey(d, Qt::Key_Return);
        pressKey(d, Qt::Key_Enter);
        stillUp = d->isVisible();
        closeByHandshake(d);
    });
    box.DoModal();
    EXPECT_TRUE(stillUp);
}

TEST(BasicDialog, SetProgressMovesOnlyThePositionBar)
{
    int marquee = -1, position = -1;
    CBasicDialog running;
    running.SetStyle(5);
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        // A marquee bar has a maximum of 0 and no position to show, so the message must leave its
        // value at 0.
        d->handle().send(CBasicDialog::WM_BASICDIALOG_SET_PROGRESS, 50);
        marquee = d->progressBar()->value();
        closeByHandshake(d);
    });
    running.DoModal();
    EXPECT_EQ(marquee, 0);

    CBasicDialog bar;
    bar.SetStyle(7);
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        d->handle().send(CBasicDialog::WM_BASICDIALOG_SET_PROGRESS, 50);
        position = d->progressBar()->value();
        // A position beyond the range is held at the maximum: 1000 becomes 100.
        d->handle().send(CBasicDialog::WM_BASICDIALOG_SET_PROGRESS, 1000);
        EXPECT_EQ(d->progressBar()->value(), 100);
        d->button(3002)->click();
    });
    EXPECT_EQ(bar.DoModal(), 3002);
    EXPECT_EQ(position, 50);
}

TEST(BasicDialog, WorkerClosesRunningBoxByHandshake)
{
    CBasicDialog box;
    box.SetStyle(5);
    // Taken before the thread starts, so the worker reaches the box only by sending messages and
    // never touches the dialog object.
    const platform::ReceiverHandle handle = box.handle();
    std::atomic<int> flagSeen{-1};
    std::atomic<bool> uiThreadHandled{false};
    std::atomic<bool> modalSeen{false};
    std::thread worker([&] {
        // Until the box is up the handshake is refused; then the worker may close it.
        for (int i = 0; i < 500; ++i) {
            // A fresh flag for each try. With 500 tries and a pause of 10 ms after each refusal,
            // the worker keeps asking for at least five seconds before it gives up.
            std::uint8_t flag = 0;
            handle.send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, 0, reinterpret_cast<platform::LParam>(&flag));
            if (flag == 1) {
                flagSeen = 1;
                // The test's look at the box comes first, or a fast close could leave it unseen.
                for (int j = 0; j < 500 && !modalSeen; ++j)
                    std::this_thread::sleep_for(10ms);
                handle.send(CBasicDialog::WM_CLOSE);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        // The handler only looks; closing the box is left to the worker.
        uiThreadHandled = d->thread() == qApp->thread();
        modalSeen = true;
    }, 20s);
    EXPECT_EQ(box.DoModal(), CBasicDialog::IDCANCEL_RESULT);
    // Joined only after DoModal, whose event loop serves the worker's messages; joining earlier
    // would block the thread that has to answer them.
    worker.join();
    EXPECT_EQ(flagSeen.load(), 1);
    EXPECT_TRUE(uiThreadHandled.load());
}

// ---- the host ----

TEST(BasicDialogHost, WorkerQuestionIsShownOnTheUiThread)
{
    coreui::BasicDialogHost host;
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    bool onUiThread = false;
    QList<int> shown;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        onUiThread = QThread::currentThread() == qApp->thread();
        shown = visibleButtonIds(d);
        d->button(8002)->click();
    });
    std::thread worker([&] {
        // Blocks the worker until the box is answered and returns the id of the clicked button.
        // Style 2's own buttons give way to the two custom ones.
        answer = host.showBox(2, QStringLiteral("t"), QStringLiteral("c"),
                              {{8001, QStringLiteral("One")}, {8002, QStringLiteral("Two")}});
        done = true;
    });
    // Keeps the UI thread handling events, without which the worker's question could not be shown.
    EXPECT_TRUE(platform::waitUntil([&] { return done.load(); }, 20s));
    worker.join();
    EXPECT_EQ(answer.load(), 8002);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(shown, (QList<int>{8001, 8002}));
}

TEST(BasicDialogHost, ProgressBoxThatMissedTheHandshakeClosesWhenWorkIsOver)
{
    coreui::BasicDialogHost host;
    core::ProgressBox box;
    box.SetStyle(5);
    // The work is over before the box is run, so no worker is left to send the handshake. The box
    // has to end by itself, or the next call would never return.
    box.markWorkFinished();
    EXPECT_EQ(host.runProgressBox(box), CBasicDialog::IDCANCEL_RESULT);
    // The window pointer is cleared once the box has gone, so nobody can go on using it.
    EXPECT_EQ(box.window(), nullptr);
}

namespace {

// Waits up to 400 * 5 ms, about two seconds, for its box to appear, then sets position 40. If no
// window comes up, the task still finishes, but the position check in the test fails.
class SlowProgressTask : public core::CTaskProgressItem {
public:
    int DoTask() override
    {
        // The box must be up and take a position while the work runs.
        for (int i = 0; i < 400 && !GetProgressBox().window(); ++i)
            std::this_thread::sleep_for(5ms);
        if (auto w = GetProgressBox().window())
            w->setProgress(40);
        // Keeps the work going for a moment, so the position can be seen before the end of the
        // task closes the box.
        std::this_thread::sleep_for(50ms);
        return core::TASK_STATE_FINISHED;
    }
};

} // namespace

TEST(BasicDialogHost, ProgressTaskShowsItsBoxAndClosesItFromTheWorker)
{
    // The task is never handed a host, so this one has to stay in place for as long as the task
    // may open its box.
    coreui::ScopedDialogHost installed;
    auto task = std::make_shared<SlowProgressTask>();
    task->SetMinimumDisplay(false);
    // Style 7 has the position bar; in the marquee style 5 a position would have no effect.
    task->GetProgressBox().SetStyle(7);
    task->GetProgressBox().SetTitle(QStringLiteral("Compacting"));
    int seenPosition = -1;
    QString seenTitle;
    whenModal<CBasicDialog>([&](CBasicDialog* d) {
        seenTitle = d->windowTitle();
        // The position may be set before or after this handler runs, so the current value is read
        // first and later changes are followed through the signal.
        seenPosition = d->progressBar()->value();
        QObject::connect(d->progressBar(), &QProgressBar::valueChanged, [&](int v) { seenPosition = v; });
    }, 20s);
    EXPECT_EQ(task->ExecuteAndWait(-1), core::TASK_STATE_FINISHED);
    // Two separate results: the task finished, while its box reports cancel because it was closed
    // without a button.
    EXPECT_EQ(task->GetDialogResult(), CBasicDialog::IDCANCEL_RESULT);
    EXPECT_EQ(seenTitle, QStringLiteral("Compacting"));
    EXPECT_EQ(seenPosition, 40);
    task->Release();
    // Ends the task agent and waits for it, so it does not run on into the tests that follow.
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
}
