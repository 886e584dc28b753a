// The quick guide's slide and page turns, and pictures of the about box, the IPR notice, the
// guide and the two questions a start or a hand-off can ask.
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/settings.h"
#include "shell/about_dlg.h"
#include "shell/main_frame.h"
#include "shell/quick_guide_dlg.h"
#include "shell/update_check.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"
#include "ui/basic_dialog.h"
#include "ui/basic_dialog_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace shell;

namespace {

// Gives the file name for a picture and creates its folder first, because saving an image does not
// create missing directories. The mkpath result is not checked here: if the folder can't be made,
// the save that follows returns false and the calling test fails there.
QString shotPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Saves the next modal dialog of the class as it shows, then closes it.
template <class D>
void shootWhenUp(const QString& name, bool* shot)
{
    // Call this before the code that opens the dialog. A modal dialog holds up its caller in an
    // event loop of its own, and this timer keeps ticking inside that loop. The lambda keeps the
    // shot pointer, so the caller's flag must outlive the poll.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, shot] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            // The timer stops before qWait, since qWait runs the event loop and a live timer would
            // enter this lambda again and take a second picture.
            poll->stop();
            poll->deleteLater();
            QTest::qWait(30);
            *shot = d->grab().save(shotPath(name));
            // Rejecting ends the dialog's loop, so the blocked caller goes on with the answer for
            // a closed dialog. The tests below check that answer.
            d->reject();
        }
    });
    poll->start(20);
}

} // namespace

TEST(QuickGuideSlide, StepRectanglesPerDirection)
{
    // Direction 2 moves the old page out to the left and brings the new one in from the right;
    // direction 1 is the mirror image. At step 8 the shift is 8 * 51 = 408, which leaves 772 - 408
    // = 364 columns of the old page. In each case the two target widths add up to 772, so the
    // slide leaves no gap.
    struct Case {
        int step, direction;
        QRect oldSource, oldTarget, newSource, newTarget;
    } cases[] = {
        // 772 / 15 = 51 pixels a step.
        {1, 2, {51, 0, 721, 548}, {0, 0, 721, 548}, {0, 0, 51, 548}, {721, 0, 51, 548}},
        {1, 1, {0, 0, 721, 548}, {51, 0, 721, 548}, {721, 0, 51, 548}, {0, 0, 51, 548}},
        {8, 2, {408, 0, 364, 548}, {0, 0, 364, 548}, {0, 0, 408, 548}, {364, 0, 408, 548}},
        // The last step leaves the remainder of the division: the whole page follows it.
        {15, 1, {0, 0, 7, 548}, {765, 0, 7, 548}, {7, 0, 765, 548}, {0, 0, 765, 548}},
    };
    for (const Case& c : cases) {
        const SlidePieces p = QuickGuideSlideStep(772, 548, c.step, c.direction);
        EXPECT_EQ(p.oldSource, c.oldSource) << c.step << " " << c.direction;
        EXPECT_EQ(p.oldTarget, c.oldTarget) << c.step << " " << c.direction;
        EXPECT_EQ(p.newSource, c.newSource) << c.step << " " << c.direction;
        EXPECT_EQ(p.newTarget, c.newTarget) << c.step << " " << c.direction;
    }
}

TEST_F(TempHomeTest, GuidePagesTurnRoundAndSlideOnlyOnATurn)
{
    CDialogQuickGuide guide;
    guide.show();
    QTest::qWait(30);
    EXPECT_EQ(guide.size(), QSize(772, 548)) << "the page picture's size";
    // The box is labelled; its square stays centred 18 pixels from the left edge.
    EXPECT_EQ(guide.CheckBox()->text(), LoadText(30950));
    // The style reports the square in the check box's own coordinates, so the box's x is added
    // below to measure from the guide's edge. The tolerance of 1 allows for a centre that falls
    // between two pixels.
    QStyleOptionButton option;
    option.initFrom(guide.CheckBox());
    const QRect box = guide.CheckBox()->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, guide.CheckBox());
    EXPECT_NEAR(guide.CheckBox()->x() + box.center().x(), 18, 1);
    EXPECT_LE(guide.CheckBox()->geometry().right(), guide.width());
    // Going back from page 0 wraps to page 3, and going on from there wraps to 0. The step count
    // adds up over turns, so 15 after the first turn also shows that opening the guide drew no
    // slide.
    guide.OnPrevious();
    EXPECT_EQ(guide.CurrentPage(), 3);
    EXPECT_EQ(guide.SlideStepsDrawn(), 15);
    guide.OnNext();
    EXPECT_EQ(guide.CurrentPage(), 0);
    EXPECT_EQ(guide.SlideStepsDrawn(), 30);
    guide.repaint(); // uncovered: the page at once
    EXPECT_EQ(guide.SlideStepsDrawn(), 30);
    guide.SetPainting(true);
    guide.OnNext();
    EXPECT_EQ(guide.CurrentPage(), 0) << "a turn while drawing is ignored";
    guide.SetPainting(false);

    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(guide.RenderPage(page).save(shotPath(QStringLiteral("quick_guide_page%1").arg(page))));
    // Step 8 in direction 2 shifts by 408 columns. Column 10 therefore shows the old page's column
    // 10 + 408 = 418, and column 400 lies in the new page, which starts at 364, so it shows 400 -
    // 364 = 36.
    const QImage mid = guide.RenderSlide(0, 1, 2, 8);
    EXPECT_TRUE(mid.save(shotPath(QStringLiteral("quick_guide_slide"))));
    // Mid-slide: the old page's right part on the left, the new page's left part on the right.
    EXPECT_EQ(mid.pixel(10, 300), guide.RenderPage(0).pixel(418, 300));
    EXPECT_EQ(mid.pixel(400, 300), guide.RenderPage(1).pixel(36, 300));

    guide.CheckBox()->setChecked(true);
    guide.reject();
    EXPECT_FALSE(guide.ShowAgain());
}

TEST_F(TempHomeTest, TheGuideOpensOverTheMiddleOfTheWindowAndItsTickKeepsItAway)
{
    CMainFrame window;
    window.setGeometry(400, 250, 1200, 900);
    window.show();
    QTest::qWait(30);
    window.ShowQuickGuide();
    auto* guide = qobject_cast<CDialogQuickGuide*>(window.QuickGuide());
    ASSERT_TRUE(guide);
    QTest::qWait(30);
    // Frames are compared, not client areas, so that title bars count on both sides. A few pixels
    // are allowed for rounding.
    const QPoint offset = guide->frameGeometry().center() - window.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    // The user ticks the box with the mouse and closes the guide.
    QTest::mouseClick(guide->CheckBox(), Qt::LeftButton, {}, QPoint(8, guide->CheckBox()->height() / 2));
    EXPECT_TRUE(guide->CheckBox()->isChecked());
    guide->reject();
    // Closing with reject stores the tick too; 0 keeps the guide away at the next start.
    EXPECT_EQ(core::settings().root.GQUICKGUIDE, 0);
}

TEST_F(TempHomeTest, TheGuidesAnswerIsStoredForTheNextStart)
{
    CMainFrame window;
    // The order matters: the first round stores 0, so the second shows that the guide still opens
    // on request and that an unticked box sets the value back to 1.
    for (bool check : {true, false}) {
        window.ShowQuickGuide();
        auto* guide = qobject_cast<CDialogQuickGuide*>(window.QuickGuide());
        ASSERT_TRUE(guide);
        EXPECT_TRUE(guide->isVisible());
        guide->CheckBox()->setChecked(check);
        guide->accept();
        EXPECT_EQ(core::settings().root.GQUICKGUIDE, check ? 0 : 1);
        // No event loop runs between the rounds, so deferred deletes are sent by hand. Without
        // this the closed guide would still be there for the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window.QuickGuide());
    }
}

TEST_F(TempHomeTest, TheAboutBoxTitleAndVersionLineShowOneVersion)
{
    const QString version = core::GetProgramVersion();
    const QString title = core::ProductTitle();
    ASSERT_TRUE(title.startsWith(QLatin1String("Zemtu v")));
    // The prefix "Zemtu v" has 7 characters, so mid(7) leaves the short version. The added dot
    // makes it end on a whole number: a title with 2.5 fits 2.5.1 but not 2.50.1.
    EXPECT_TRUE(version.startsWith(title.mid(7) + QLatin1Char('.'))) << qPrintable(version) << " " << qPrintable(title);
    CAboutDlg about;
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    // The list is searched for a whole label text, so a label that merely contains the version
    // does not pass.
    EXPECT_TRUE(texts.contains(QStringLiteral("Zemtu v") + version)) << qPrintable(texts.join(QLatin1Char('|')));
}

TEST_F(TempHomeTest, PicturesOfTheAboutBoxNoticeAndQuestions)
{
    core::settings().root.GSRVDOMAIN = QStringLiteral("https://www.zemtu.example");
    {
        CAboutDlg about;
        about.show();
        QTest::qWait(30);
        EXPECT_TRUE(about.grab().save(shotPath(QStringLiteral("about_box"))));
        bool shot = false;
        shootWhenUp<CIPRDlg>(QStringLiteral("ipr_notice"), &shot);
        about.OnIprNotice();
        EXPECT_TRUE(shot);
    }
    coreui::ScopedDialogHost realBoxes;
    {
        bool shot = false;
        shootWhenUp<coreui::CBasicDialog>(QStringLiteral("backup_question"), &shot);
        EXPECT_FALSE(CMainFrame::AskBackupImport(QStringLiteral("<b>Work</b> feeds"), 2, 5, 1)) << "closed: No";
        EXPECT_TRUE(shot);
    }
    {
        testsupport::LoopbackHttpServer server;
        server.on("GET", "/check", testsupport::ScriptedResponse{200, "text/plain", {}, "1,2.6.0"});
        const QString ini = home().path(QStringLiteral("settings.ini"));
        // The check address points to the loopback server, so the request stays on this machine.
        // The server object has to live until CheckForUpdate returns.
        testsupport::writeFile(ini, "[UPDATEINFO]\nurl_test=" + QByteArray::fromStdString(server.url("/check")) + "\n");
        UpdateCheckEnvironment env;
        env.settingsPath = ini;
        env.codes = [] { return std::make_pair(QStringLiteral("IC"), QStringLiteral("BC")); };
        bool shot = false;
        shootWhenUp<coreui::CBasicDialog>(QStringLiteral("update_question"), &shot);
        EXPECT_EQ(CheckForUpdate(env), UpdateOutcome::Continue) << "closed: no update";
        EXPECT_TRUE(shot);
    }
}
