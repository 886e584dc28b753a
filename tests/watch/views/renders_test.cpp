// Pictures of the watch pane (a watch shown, the root summary, both context menus), the watch
// dialogs in both modes, every page of the purge sheet, the single purge dialogs, the
// statistics dialog, and the purge result and failure boxes, written into <build>/renders/ for
// a person to look at. Run: test_watchviews --gtest_filter=WatchRenders.*
#include "newsviews/dialog_clear_news.h"
#include "newsviews/dialog_purge_properties.h"
#include "newsviews/rss_info_dlg.h"
#include "newsviews/view_rss_report.h"
#include "tests/watch/views/watch_views_fixture.h"
#include "ui/basic_dialog.h"
#include "watch/views/dialog_watch02.h"
#include "watch/views/dialog_watch04.h"

#include "core/language_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace watchviewstest;

namespace {

// The folder is made on each call because saving a picture does not create missing directories and
// would just return false. mkpath also succeeds when the folder is already there. The .png suffix
// picks the image format, since save() is given none.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The wait runs the event loop for 50 ms so that layout and painting are done before the grab.
// Only the saving is checked, no pixels are compared, and the widget is still visible when this
// returns.
void shoot(QWidget& w, const QString& name)
{
    w.show();
    QTest::qWait(50);
    EXPECT_TRUE(w.grab().save(renderPath(name))) << name.toStdString();
}

// A box as the program shows it: run, photographed once it is up, then closed.
void shootBox(int style, const QString& title, const QString& text, const QString& name)
{
    coreui::CBasicDialog box;
    box.SetStyle(style);
    box.SetTitle(title);
    box.SetContent(text);
    box.AddCustomButton(core::IDC_BASICDIALOG_OK, LoadText(3001));
    // The timer has to be armed before DoModal, which does not return until the box is closed. It
    // fires inside the box's own event loop, and done(0) ends that loop; without it the run would
    // wait for a person to click.
    QTimer::singleShot(200, &box, [&box, name] {
        EXPECT_TRUE(box.grab().save(renderPath(name))) << name.toStdString();
        box.done(0);
    });
    box.DoModal();
}

class WatchRenders : public WatchViewsTest {};

} // namespace

TEST_F(WatchRenders, PaneDialogsAndBoxes)
{
    // Read count 1 and total 3 match the three items below, of which the first is read. Labels
    // show total minus read, so this one reads "solar (2/3)".
    const int solar = insertWatch("solar;", {"solar"}, 1, 3);
    for (int i = 1; i <= 3; ++i)
        insertItem(solar, QStringLiteral("http://127.0.0.1:9/s%1").arg(i), i == 1);
    // These two watches have counts but no items: tide with 2 read of 2 shows as (0/2).
    insertWatch("wind;farm;", {"wind", "farm"}, 0, 0);
    insertWatch("tide;", {"tide"}, 2, 2);

    // The pane beside the shared news list.
    QWidget window;
    auto* split = new QSplitter(&window);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    root = watch::RSSWatch::Create();
    ASSERT_TRUE(root);
    root->SetTitle("My Monitored Channels");
    // Pane and list start without a parent; the splitter adopts them in addWidget and would delete
    // them along with the window.
    pane = new watchviews::CViewWatchTree();
    shell::CreatePaneView(pane, nullptr);
    auto* list = new newsviews::CViewRssReport();
    shell::CreatePaneView(list, nullptr);
    split->addWidget(pane);
    split->addWidget(list);
    pane->SetModel(root.get(), list);
    pane->FillListLinks(list->GetLinks());
    window.resize(900, 360);
    pane->ShowWatch(solar);
    shoot(window, "watch_pane_watch");
    pane->ShowRoot();
    shoot(window, "watch_pane_root_summary");
    for (int node : {watchviews::kRootNode, solar}) {
        std::unique_ptr<QMenu> menu(pane->CreateContextMenu(node));
        // popup() returns at once, where exec() would block until the menu closed, so the menu can
        // be grabbed here.
        menu->popup(QPoint(10, 10));
        QTest::qWait(50);
        EXPECT_TRUE(menu->grab().save(renderPath(node == 0 ? "watch_menu_231_root" : "watch_menu_232_watch")));
        menu->close();
    }

    watchviews::CDialogWatch04 created;
    created.SetPane(pane);
    created.OnInitDialog();
    created.KeywordEdit()->setText("solar");
    created.OnAddKeyword();
    // The second keyword is typed but not added, so the picture shows one listed keyword and one
    // still in the edit field.
    created.KeywordEdit()->setText("wind");
    shoot(created, "dialog_watch04_new");
    watchviews::CDialogWatch04 modified;
    modified.SetPane(pane);
    // Mode and watch id go in before OnInitDialog, which fills the keyword list from them.
    modified.SetMode(watchviews::CDialogWatch04::MODE_MODIFY);
    modified.SetWatchId(solar);
    modified.OnInitDialog();
    shoot(modified, "dialog_watch04_modify");
    watchviews::CDialogWatch02 manage;
    manage.SetPane(pane);
    manage.OnInitDialog();
    shoot(manage, "dialog_watch02");

    newsviews::CDialogPurgeProperties sheet;
    sheet.OnInitDialog();
    sheet.ChannelPage()->byDays->setChecked(true);
    for (int page = 0; page < 3; ++page) {
        sheet.Tabs()->setCurrentIndex(page);
        shoot(sheet, QStringLiteral("purge_sheet_page%1").arg(page + 1));
    }
    newsviews::CDialogRss11 rss;
    rss.OnInitDialog();
    rss.OnCondition(true);
    shoot(rss, "dialog_rss11");
    newsviews::CDialogRss12 watchPurge;
    watchPurge.OnInitDialog();
    shoot(watchPurge, "dialog_rss12");

    newsviews::CrssInfoDlg info;
    info.OnInitDialog();
    // The folder size comes from a worker, so the picture waits for it to end. The further 50 ms
    // lets results still queued for the dialog arrive before the grab.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !info.Worker() || info.Worker()->HasEnded(); }, 5000));
    QTest::qWait(50);
    shoot(info, "rss_info_dialog");
    info.done(0);

    shootBox(4, LoadText(4069), LoadText(4070).replace("%u", "1200"), "purge_result_box");
    shootBox(0, LoadText(6009), LoadText(4088).replace("%u", "200"), "purge_failure_box");
    shootBox(0, LoadText(6010), LoadText(4089).replace("%u", "12"), "watch_purge_failure_box");

    delete pane; // before the window that holds it
    // Deleting a child widget takes it out of the splitter, so the window will not delete it a
    // second time. The fixture owns this pointer and outlives the test body, so it must not keep
    // the old address.
    pane = nullptr;
    delete list;
}
