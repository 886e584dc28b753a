// SIGTERM through the program's own handler while a modal wait box is up: the box that refuses
// a reject but offers Cancel (the online client's "Processing") is ended with that Cancel, and
// the ordered shutdown runs once the box's loop has unwound.
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "shell/termination_signal.h"
#include "ui/basic_dialog.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

TEST(TerminationSignal, AWaitBoxIsCancelledAndTheOrderedShutdownRuns)
{
    static std::atomic<bool> closed{false};
    shell::InstallTerminationHandler({[] { return true; }, [] { return closed.load(); }, [] { closed = true; }});
    // Dialogs of later tests are not rejected.
    const auto remove = qScopeGuard([] { shell::RemoveTerminationHandler(); });

    coreui::CBasicDialog box;
    box.SetStyle(5);
    box.SetTitle(core::LoadText(32308));
    box.AddButton(core::IDC_BASICDIALOG_CANCEL, core::LoadText(3005));
    ASSERT_FALSE(box.CanCancel()); // the wait box refuses a plain reject
    QTimer::singleShot(200, [] { ::raise(SIGTERM); });
    // Should the box stay, its work ends after a while: then the answer is not Cancel.
    QTimer::singleShot(15000, &box, [&box] { box.handle().post(coreui::CBasicDialog::WM_BASICDIALOG_WORK_FINISHED); });
    EXPECT_EQ(box.DoModal(), core::IDC_BASICDIALOG_CANCEL);
    EXPECT_TRUE(QTest::qWaitFor([] { return closed.load(); }, 10000));
}
