// The folder chooser and its confirm button.
#include "ui/control_id.h"
#include "ui/dir_button.h"
#include "ui/get_dir_dlg.h"
#include "tests/ui/ui_fixtures.h"
#include "tests/support/temp_home.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

using namespace shell;
using namespace shelltest;

namespace {

// Checks the folder chooser: what it shows at the start and after a change of folder, and what it
// returns when confirmed, rejected or closed. runWith() queues its action before exec(), so the
// action runs inside the dialog's own modal loop, and the tests read the result from the dialog
// after exec() has returned. The last test works on the confirm button alone, with a receiver in
// the place of the dialog.
class FolderChooserTest : public TempHomeTest {
protected:
    QString folder(const QString& name)
    {
        const QString path = home().path(name);
        QDir().mkpath(path);
        // Returned in absolute form because the tests compare it as text with the folder the
        // dialog reports.
        return QDir(path).absolutePath();
    }

    // Runs the chooser modally and lets `act` work on it once it is up.
    static int runWith(CGetDirDlg& dlg, std::function<void(CGetDirDlg&)> act)
    {
        // A zero timer fires once exec() runs its event loop. The dialog is the context object, so
        // the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dlg, [&dlg, act] {
            settle();
            act(dlg);
            // An action that leaves the dialog open would keep exec() from returning. After a
            // confirmation the dialog is already hidden, so its result is not overwritten by a
            // reject.
            if (dlg.isVisible())
                dlg.reject();
        });
        return dlg.exec();
    }
};

} // namespace

TEST_F(FolderChooserTest, StartsInTheFolderWithItsNameInTheLockedNameBox)
{
    const QString start = folder(QStringLiteral("data/Zemtu"));
    CGetDirDlg dlg(QStringLiteral("*.*|All Files (*.*)||"), start);
    EXPECT_EQ(QDir(dlg.directory()).absolutePath(), start);
    ASSERT_NE(dlg.GetNameBox(), nullptr);
    EXPECT_TRUE(dlg.GetNameBox()->isReadOnly());
    EXPECT_EQ(dlg.GetNameBox()->text(), QStringLiteral("Zemtu"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("Storage Path :"));
    EXPECT_TRUE(dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->isHidden());
    EXPECT_TRUE(dlg.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->isHidden());
    ASSERT_NE(dlg.GetConfirmButton(), nullptr);
    EXPECT_EQ(controlId(dlg.GetConfirmButton()), 33025);
    EXPECT_EQ(dlg.GetConfirmButton()->text(), QStringLiteral("OK"));
    // The dialog has already released its button. A button made on its own starts with the flag
    // set and ignores clicks, as the last test shows.
    EXPECT_FALSE(dlg.GetConfirmButton()->GetDisabledFlag());

    // Walking into another folder shows its name.
    const QString inner = folder(QStringLiteral("data/Zemtu/Podcasts"));
    dlg.setDirectory(inner);
    // Emitted by hand, so the check does not depend on setDirectory() raising the signal itself.
    emit dlg.directoryEntered(inner);
    EXPECT_EQ(dlg.GetNameBox()->text(), QStringLiteral("Podcasts"));

    CGetDirDlg cleared(QString(), start);
    // The root has no last component, so the whole path serves as its name. Below the root a
    // trailing slash is ignored, which makes "/data/x/" give "x".
    EXPECT_EQ(CGetDirDlg::FolderDisplayName(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(CGetDirDlg::FolderDisplayName(QStringLiteral("/data/x/")), QStringLiteral("x"));
    // The text before the first bar becomes the label and the second part goes into brackets after
    // it. The closing bars add no further filter.
    EXPECT_EQ(CGetDirDlg::NameFiltersOf(QStringLiteral("*.*|All Files (*.*)||")), QStringList{QStringLiteral("*.* (All Files (*.*))")});
}

TEST_F(FolderChooserTest, ConfirmingWithThePressOfTheButtonChoosesTheFolderShown)
{
    const QString start = folder(QStringLiteral("store"));
    CGetDirDlg dlg(QString(), start);
    runWith(dlg, [](CGetDirDlg& d) {
        // The confirm button stands exactly where the hidden OK button is, also after a resize.
        d.resize(700, 450);
        settle();
        // A failed ASSERT leaves only this lambda. runWith() then rejects the dialog, so the test
        // still ends.
        ASSERT_NE(d.GetOkButton(), nullptr);
        EXPECT_TRUE(d.GetOkButton()->isHidden());
        EXPECT_EQ(d.GetConfirmButton()->geometry(), d.GetOkButton()->geometry());
        EXPECT_TRUE(d.GetConfirmButton()->isVisible());
        QTest::mousePress(d.GetConfirmButton(), Qt::LeftButton); // no release needed
    });
    EXPECT_EQ(dlg.GetResult(), CGetDirDlg::RESULT_CONFIRMED);
    EXPECT_EQ(dlg.GetFolder(), start);
    // GetPath() appends the folder's own name to the folder, so the chosen "store" gives
    // ".../store/store". Code that wants the chosen folder itself has to use GetFolder().
    EXPECT_EQ(dlg.GetPath(), start + QStringLiteral("/store"));
}

TEST_F(FolderChooserTest, ConfirmingTheRootGivesTheRoot)
{
    CGetDirDlg dlg(QString(), QStringLiteral("/"));
    EXPECT_EQ(dlg.GetNameBox()->text(), QStringLiteral("/"));
    // The space key confirms as well as the mouse. The root must come back as "/", neither empty
    // nor with a doubled slash.
    runWith(dlg, [](CGetDirDlg& d) { QTest::keyClick(d.GetConfirmButton(), Qt::Key_Space); });
    EXPECT_EQ(dlg.GetResult(), CGetDirDlg::RESULT_CONFIRMED);
    EXPECT_EQ(dlg.GetFolder(), QStringLiteral("/"));
}

TEST_F(FolderChooserTest, CancelLeavesNoChoice)
{
    CGetDirDlg dlg(QString(), folder(QStringLiteral("a")));
    runWith(dlg, [](CGetDirDlg& d) { d.reject(); });
    EXPECT_EQ(dlg.GetResult(), 0);
    EXPECT_TRUE(dlg.GetFolder().isEmpty());
    CGetDirDlg closed(QString(), folder(QStringLiteral("b")));
    // Closing the window counts as a cancel, like reject(), and leaves the result at 0.
    runWith(closed, [](CGetDirDlg& d) { d.close(); });
    EXPECT_EQ(closed.GetResult(), 0);
}

TEST(DirButton, ConfirmsOnceAndOnlyOnceSetUp)
{
    int confirmations = 0;
    platform::Receiver owner([&](const platform::Message& m) {
        // Both parameters must be zero as well, so a message with other values would not count as
        // a confirmation.
        if (m.id == CDirButton::WM_DIRBUTTON_CLICKED && m.wParam == 0 && m.lParam == 0)
            ++confirmations;
        return 1;
    });
    CDirButton button(QStringLiteral("OK"));
    button.SetOwner(owner.handle());
    button.resize(80, 24);
    QTest::mouseClick(&button, Qt::LeftButton); // still being set up
    EXPECT_EQ(confirmations, 0);
    button.SetDisabledFlag(false);
    // Press here and release elsewhere: one confirmation, on the press.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // The button is 80 pixels wide, so x = 300 lies well outside it. The release adds nothing to
    // the confirmation the press has already sent.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_EQ(confirmations, 1);
    QTest::mouseClick(&button, Qt::LeftButton);
    // A click is a press and a release, yet the count rises only from 1 to 2.
    EXPECT_EQ(confirmations, 2);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(confirmations, 3);
}
