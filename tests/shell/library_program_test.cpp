// The Library in the running program, offscreen in this process, with a page from a loopback
// nginx: the News frame's browser pane saves the page into a folder made by right-click, the
// Library frame lists and shows it (stored copy with its picture, Summary with its
// description), then Modify, Move, a folder rename, Export and Delete; a restart keeps the
// counts and the expanded folders (RPT.db read back with the sqlite3 tool and loaded as a start
// loads it).
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/views/dialog_bm03.h"
#include "library/views/dialog_bm04.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/sysinfo.h"
#include "platform/web/web_view.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/vovado_rer.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace libraryviews;

namespace {

// Gives the shared wait helper a default bound of 30 seconds, long enough for the page loads
// below. The page checks wrap the call in an assertion, so a timeout shows as a failure there,
// while ask() ignores the result and returns what it has.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    return testsupport::waitFor(done, ms);
}

// Runs the SQL in a separate sqlite3 process, so the answer is what another connection reads from
// the file and not what the running program holds in memory. A tool that cannot start or hangs
// yields a marker text that matches no expected result. Only the outer white space is trimmed, so
// several rows stay separated by newlines.
QString sqliteTool(const QString& db, const QString& sql)
{
    QProcess p;
    // The timeout command runs before the SQL and lets the tool wait up to 5 seconds for a lock,
    // since the program in this process may have the same database open.
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), db, sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Turns the callback of runInAppWorld into a return value by waiting until the callback has set
// the flag. Without an answer in 10 seconds the result is an invalid QVariant, which reads as
// false, 0 or an empty string, so the callers' comparisons fail instead of hanging.
QVariant ask(platform::web::WebView* view, const QString& js)
{
    QVariant answer;
    bool done = false;
    view->runInAppWorld(js, [&](const QVariant& v) {
        answer = v;
        done = true;
    });
    waitFor([&] { return done; }, 10000);
    return answer;
}

// Walks all levels of the picker's tree and returns the first item whose folder has this title.
// Items without a folder are passed over. The null result matters: the save dialog's runner uses
// it to decide whether the folder must still be made.
QTreeWidgetItem* pickerItem(QTreeWidget* tree, const QString& title)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (PickerFolderOf(*it) && PickerFolderOf(*it)->title == title)
            return *it;
    return nullptr;
}

// Fixture that serves a small page with one picture from nginx on a free loopback port and
// prepares a profile for the program. Where nginx is missing or does not start, the test is
// skipped and not failed.
class LibraryProgram : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        port = testsupport::freeLoopbackPort();
        QByteArray png;
        {
            QImage image(12, 9, QImage::Format_RGB32);
            // The width of 12 pixels comes back in the test as naturalWidth, which proves that the
            // stored picture was really decoded.
            image.fill(Qt::blue);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        ASSERT_TRUE(site.write("site/pic.png", png));
        // The title becomes the document's title and the suggested export name. The picture has a
        // relative address, and its id is what the scripts look up in the stored copy.
        ASSERT_TRUE(site.write("site/article.html", "<html><head><title>Clip article</title></head><body><p>Text</p>"
                                                    "<img id=\"pic\" src=\"pic.png\"></body></html>"));
        // The types block makes nginx send the page as text/html and the picture as image/png. The
        // port fills the first marker and the site's folder the second.
        const QString blocks = QStringLiteral("  types { text/html html; image/png png; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        // The helper can fail with fatal assertions of its own, which would end only the helper.
        // The wrapper ends SetUp too.
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        rptDb = core::RptDbPath();
        // Reports a LAN connection whatever the state of the machine's network, so the program
        // counts as online even on a host that has only loopback. The flags pointer may be null.
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
    }
    // Takes back the process-wide hooks before the base fixture cleans up. The runners capture
    // locals of the test body by reference, so they must not outlive it. GoogleTest also calls
    // this after a skip or a failed assertion.
    void TearDown() override
    {
        SetDialogRunner({});
        SetSavePathPicker({});
        platform::setNetworkAliveTest({});
        core::FreeSettingsPaths();
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }
    // Closes the window from inside a running event loop, as a user's close would come, and
    // expects the loop to end with 0. Afterwards the window may be gone or only hidden.
    // ExitInstance comes last, once the loop has returned.
    static void closeProgram(shell::VovadoRer& app)
    {
        shell::CMainFrame* window = app.GetMainWnd();
        EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
        EXPECT_FALSE(app.GetMainWnd() && app.GetMainWnd()->isVisible());
        EXPECT_EQ(app.ExitInstance(0), 0);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }

    // Declared before the server so that it is destroyed after it; members go in reverse order.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
    QString rptDb;
};

} // namespace

// One long scenario whose steps build on each other: two saved copies, one moved and one deleted,
// then the counts read back after the program object is gone.
TEST_F(LibraryProgram, SaveListShowEditAndRestartInTheRealProgram)
{
    {
        shell::VovadoRer app;
        ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
        shell::InstallZemtuSchemeHandler(); // shell/main.cpp's step
        shell::CMainFrame* window = app.GetMainWnd();
        ASSERT_TRUE(window);
        auto* news = qobject_cast<shell::CFrameRSS*>(window->GetFrame(shell::MODE_NEWS));
        auto* library = qobject_cast<shell::CFrameRPT*>(window->GetFrame(shell::MODE_LIBRARY));
        ASSERT_TRUE(news && library);
        CViewRptTree* tree = library->GetLibraryTreeView();
        CViewRptReport* list = library->GetDocumentListView();
        ASSERT_TRUE(tree && list);

        // The News frame's browser pane shows the loopback page.
        newsviews::CWebView* view = news->GetBrowserPane()->GetWebView();
        newsviews::NavigateRequest go;
        go.url = url("article.html");
        view->Navigate(go);
        ASSERT_TRUE(waitFor([&] { return view->LocationUrl() == url("article.html") && view->IsDocumentComplete(); }));

        // Save to My Clipped Documents, into a folder made by right-click in the dialog's tree.
        int saves = 0;
        // The runners capture this by reference, so a later assignment names the next folder
        // without a new runner.
        QString newFolderTitle = QStringLiteral("Clips");
        // Plays the user for each dialog the program opens. The save dialog can open the
        // folder-name dialog from within, so this runner is entered again while its BM03 branch is
        // still running. Clips is made only when the picker does not list it, so the second save
        // reuses the folder.
        SetDialogRunner([&](QDialog& dialog) -> int {
            if (auto* d = qobject_cast<CDialogBM01*>(&dialog)) {
                d->TitleEdit()->setText(newFolderTitle);
                d->OnOK();
                return 0;
            }
            if (auto* d = qobject_cast<CDialogBM03*>(&dialog)) {
                if (!pickerItem(d->Tree(), QStringLiteral("Clips")))
                    d->NewFolderUnder(d->Tree()->topLevelItem(0));
                EXPECT_TRUE(d->Tree()->currentItem());
                d->Tree()->setCurrentItem(pickerItem(d->Tree(), QStringLiteral("Clips")));
                d->OnOK();
                ++saves;
                return d->result();
            }
            return dialog.exec(); // the page-save dialog runs as it is
        });
        news->GetBrowserPane()->GetCommandBars()->Execute(newsviews::CViewWebBrowser::ID_SAVE_TO_LIBRARY);
        // Saving the same page again must add a second document and not replace the first; the
        // query below expects two equal rows.
        news->GetBrowserPane()->GetCommandBars()->Execute(newsviews::CViewWebBrowser::ID_SAVE_TO_LIBRARY);
        ASSERT_EQ(saves, 2);
        // The source column holds scheme and host without the port, while the address column keeps
        // the full URL. The single arg call fills both places of the marker.
        EXPECT_EQ(sqliteTool(rptDb, "SELECT doc_title || '|' || doc_Source || '|' || doc_htmlURL FROM RPTDocument ORDER BY doc_id;"),
                  QStringLiteral("Clip article|http://127.0.0.1|%1\nClip article|http://127.0.0.1|%1").arg(url("article.html")));

        // The Library tab: the folder's count and its rows.
        window->OnModeLibrary();
        // A plain pointer into the tree that the library root owns. It stays in use below for
        // lookups and must not be deleted here.
        library::BMFolders* clips = nullptr;
        for (const auto& entry : library->GetLibraryRoot()->folderMap())
            if (entry.second->title == QLatin1String("Clips"))
                clips = entry.second.get();
        ASSERT_TRUE(clips);
        EXPECT_EQ(tree->ItemOf(clips)->text(0), "Clips (2)");
        tree->Tree()->setCurrentItem(tree->ItemOf(clips));
        ASSERT_EQ(list->RowCount(), 2);

        // A click shows the stored copy with its picture.
        list->SelectRow(0);
        const int docId = list->FocusedDocumentId();
        // Fires the timer directly, so the test does not wait for its delay.
        list->FireSelectionTimer();
        platform::web::WebView* browser = library->GetBrowserPane()->GetWebView()->Browser();
        ASSERT_TRUE(waitFor([&] { return browser->url().toString() == shell::StorePageUrl(3, docId); }))
            << browser->url().toString().toStdString() << " " << library->GetBrowserPane()->GetWebView()->WindowText().toStdString();
        // The complete flag is also true for a picture that failed to load, so the width is
        // checked as well: a broken picture would give 0 and not 12.
        EXPECT_TRUE(waitFor([&] { return ask(browser, "document.getElementById('pic') && document.getElementById('pic').complete").toBool(); }));
        EXPECT_EQ(ask(browser, "document.getElementById('pic').naturalWidth").toInt(), 12);

        // Modify the summary; Summary shows it.
        SetDialogRunner([](QDialog& dialog) -> int {
            auto* d = qobject_cast<CDialogBM03*>(&dialog);
            EXPECT_TRUE(d);
            // The script in the summary would change the page's title if it ran. The checks want
            // the plain text visible and the title untouched.
            d->SummaryEdit()->setPlainText(QStringLiteral("my summary<script>document.title='script ran'</script>"));
            d->OnOK();
            return d->result();
        });
        list->OnModifyDocument();
        list->OnViewSummary();
        list->FireSelectionTimer();
        EXPECT_TRUE(waitFor([&] { return ask(browser, "document.body ? document.body.innerText : ''").toString().contains("my summary"); }))
            << ask(browser, "document.body ? document.body.innerText : ''").toString().toStdString();
        EXPECT_NE(ask(browser, "document.title").toString(), "script ran");
        list->OnViewFullPage();

        // A second folder, with a sub-folder, expanded; Move one document there; rename it.
        newFolderTitle = QStringLiteral("Other");
        SetDialogRunner([&](QDialog& dialog) -> int {
            auto* d = qobject_cast<CDialogBM01*>(&dialog);
            EXPECT_TRUE(d);
            d->TitleEdit()->setText(newFolderTitle);
            d->OnOK();
            return 0;
        });
        // Stands for the right-click that picks the folder a tree command works on, so it has to
        // precede each command.
        tree->SetCommandFolder(library->GetLibraryRoot());
        tree->OnNewFolder();
        library::BMFolders* other = nullptr;
        for (const auto& entry : library->GetLibraryRoot()->folderMap())
            if (entry.second->title == QLatin1String("Other"))
                other = entry.second.get();
        ASSERT_TRUE(other);
        newFolderTitle = QStringLiteral("inner");
        tree->SetCommandFolder(other);
        tree->OnNewFolder();
        // The expanded state set here is expected as 1 in folder_expand after the close. The
        // folder was given a child first, so that there is something to expand.
        tree->ItemOf(other)->setExpanded(true);
        tree->Tree()->setCurrentItem(tree->ItemOf(clips));
        list->SelectRow(0);
        // Both documents have the same title and address, so only the id can show which one
        // arrived in the other folder.
        const int moved = list->FocusedDocumentId();
        SetDialogRunner([&](QDialog& dialog) -> int {
            auto* d = qobject_cast<CDialogBM05*>(&dialog);
            EXPECT_TRUE(d);
            d->Tree()->setCurrentItem(pickerItem(d->Tree(), QStringLiteral("Other")));
            d->OnOK();
            return d->result();
        });
        list->OnMoveDocument();
        EXPECT_EQ(tree->ItemOf(clips)->text(0), "Clips (1)");
        EXPECT_EQ(tree->ItemOf(other)->text(0), "Other (1)");
        SetDialogRunner([](QDialog& dialog) -> int {
            auto* r = qobject_cast<coreui::CDialogRssRename*>(&dialog);
            EXPECT_TRUE(r);
            r->Edit()->setText(QStringLiteral("Archive"));
            r->OnOK();
            return 0;
        });
        tree->SetCommandFolder(other);
        tree->OnRenameFolder();
        // The rename keeps the folder object and its count: the same pointer still finds the item.
        EXPECT_EQ(tree->ItemOf(other)->text(0), "Archive (1)");

        // Export the moved document; Delete the one left in Clips.
        const QString out = home().path(QStringLiteral("export"));
        QDir().mkpath(out);
        // The picker returns a path without an extension, and the export is expected to write
        // Clip.html.
        SetSavePathPicker([&](QWidget*, const QString& name) {
            EXPECT_EQ(name, "Clip article");
            return out + QStringLiteral("/Clip");
        });
        tree->Tree()->setCurrentItem(tree->ItemOf(other));
        ASSERT_EQ(list->RowCount(), 1);
        EXPECT_EQ(list->DocIdOfRow(0), moved);
        list->SelectRow(0);
        list->OnExportDocuments();
        EXPECT_TRUE(QFileInfo(out + "/Clip.html").isFile());
        // Clips started with 2 documents, lost 1 to the move and now loses the last. The rename
        // runner is still set and accepts only that dialog, so export and delete must not send
        // another one through it.
        tree->Tree()->setCurrentItem(tree->ItemOf(clips));
        list->SelectRow(0);
        list->OnDeleteDocuments();
        EXPECT_EQ(list->RowCount(), 0);
        EXPECT_EQ(tree->ItemOf(clips)->text(0), "Clips (0)");
        EXPECT_EQ(sqliteTool(rptDb, "SELECT COUNT(*) FROM RPTDocument;"), "1");
        SetDialogRunner({});
        closeProgram(app);
    }
    // Read after the program object has been destroyed, so this is what the close left on disk.
    // The rows come in the order of creation, and Archive is the folder first made as Other.
    EXPECT_EQ(sqliteTool(rptDb, "SELECT folder_title || '|' || folder_tcnt || '|' || folder_expand FROM RPTFolder "
                             "WHERE folder_id > 1 ORDER BY folder_id;"),
              "Clips|0|0\nArchive|1|1\ninner|0|0");

    // A restart's load (the recount, then the tree) keeps the counts and the expanded folder.
    core::settings().root.GBMPATH = QFileInfo(rptDb).absolutePath();
    ASSERT_TRUE(library::RptRecountFolders());
    std::unique_ptr<library::BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    QStringList loaded;
    // The map holds the direct children of the root only, which is why inner, a child of Archive,
    // is not in the expected list.
    for (const auto& entry : root->folderMap())
        loaded << QStringLiteral("%1 %2 %3").arg(entry.second->title).arg(entry.second->docCount).arg(entry.second->expand);
    EXPECT_EQ(loaded, (QStringList{"Clips 0 0", "Archive 1 1"}));
}
