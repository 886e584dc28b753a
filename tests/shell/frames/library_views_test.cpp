// The Library frame's views over a real RPT.db and database thread: the view-mode table of the
// document list, the folder tree with its dialogs, the document commands, saving pages from a
// loopback nginx, imports and exports, the information box, and stored pages shown through our
// URL scheme without scripts or file access.
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"
#include "library/views/bm_import_export.h"
#include "library/views/bm_info_dlg.h"
#include "library/views/dialog_bm03.h"
#include "library/views/dialog_bm04.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_editor_link.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "platform/web/web_page.h"
#include "platform/web/web_view.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/frame_search.h"
#include "search/views/search_workspace.h"
#include "newsviews/view_rss_report.h"
#include "tests/shell/frames/frame_fixtures.h"
#include "shell/forward_by_email.h"
#include "ui/document_icons.h"
#include "tests/shell/fake_mail_desktop.h"
#include "tests/support/fake_program.h"
#include "tests/support/nginx_server.h"
#include "tests/support/render_checks.h"
#include "tests/support/store_test.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "ui/black_tree_ctrl.h"
#include "newsviews/dialog_rss_rename.h"
#include "library/views/tree_fill_library.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"

#include <algorithm>

#include <QHeaderView>
#include <QTest>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QCryptographicHash>
#include <QImage>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace shell;
using namespace frametest;
using library::BMFolders;
using namespace libraryviews;

namespace {

using testsupport::waitFor;

// Runs the sqlite3 command-line tool as a separate process, so an expectation sees what has been
// committed to the file and not what the program holds in memory. Columns are joined with '|'
// inside the SQL where a test wants several. A statement that fails yields whatever reached
// standard output, usually nothing, because standard error is not looked at; an expected value
// should therefore not be empty without a reason.
QString sqliteTool(const QString& db, const QString& sql)
{
    QProcess p;
    // The timeout makes the tool wait up to five seconds for a lock. The database thread may be
    // writing at the same moment, and without the wait the read could fail with "database is
    // locked" and come back empty.
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), db, sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    // Trimming drops the line end that sqlite3 prints after a row, so a single value can be
    // compared directly, such as "2" for a count.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The editor's side as the views use it: leaving Edit mode puts the list back, as the editor does.
class FakeEditor : public LibraryEditorLink {
public:
    // Keeps a reference to the views that created it, so the editor must not be used after they
    // are gone.
    explicit FakeEditor(LibraryViewsLink& views) : m_views(views) {}
    QWidget* PaneWidget() override { return &widget; }
    void LoadDocument(const news::RSSNews& document) override { loaded.append(document.id); }
    bool SaveEditedDocumentFirst() override { return true; }
    // Counts the call even when the list is not in Edit mode, then blanks the browser first so
    // that the page of the previous state does not stay visible during the switch. Showing the
    // selected item comes last because it depends on the pane state and view mode set before it.
    void ExitEditMode() override
    {
        ++exits;
        m_views.BlankBrowser();
        // The state, the mode and the pane command are changed together and only when the pane is
        // in another state. A call that arrives in browser state leaves the mode as it is, so a
        // list in Summary is not pushed to Full Page.
        if (m_views.PaneState() != PANE_STATE_BROWSER) {
            m_views.SetPaneState(PANE_STATE_BROWSER);
            m_views.SetViewMode(VIEW_MODE_FULL_PAGE);
            m_views.PaneCommand(PANE_COMMAND_BROWSE);
        }
        m_views.ShowSelectedItem();
    }
    // Stands for a user who agrees: Edit mode is left first and the answer is yes, so the command
    // that asked goes on with the list already back in browser state.
    bool ConfirmSaveChanges() override
    {
        ExitEditMode();
        return true;
    }
    QString EditedPageAddress() const override { return address; }
    bool HoldsNewPage() const override { return false; }
    bool IsModified() const override { return false; }
    void ClearModified() override {}
    void ClearDocument() override { address.clear(); }
    void ShowWebWindow(bool) override {}

    QWidget widget;
    // Ids of the documents handed to the editor, in the order of loading; the last one is the
    // document being edited.
    QList<int> loaded;
    int exits = 0;
    QString address;

private:
    LibraryViewsLink& m_views;
};

// Base fixture of the tests here. The frame, the folder tree and the list are the real ones;
// dialogs, the save path picker and the editor are replaced through hooks. Tests act on the views,
// then compare three places that must agree: the objects in memory, the visible labels and rows,
// and the rows in the database file.
class LibraryViewsTest : public FrameStoreTest {
protected:
    // The order matters: the database has to exist and the library operations have to be
    // registered before the thread starts, so that the first request finds both. An assertion that
    // fails here ends the setup, and googletest then skips the test body.
    void SetUp() override
    {
        FrameStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRptDb());
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        InstallZemtuSchemeHandler();
    }
    // The hooks are cleared first because they outlive the test while their lambdas capture the
    // fixture or locals of the test. The frame goes before the database thread stops, since its
    // views send their work to that thread. From frame.reset() on, the tree, list and editor
    // pointers are dangling.
    void TearDown() override
    {
        SetDialogRunner({});
        SetSavePathPicker({});
        SetLibraryEditorFactory({});
        frame.reset();
        storetest::StopDbThread();
        FrameStoreTest::TearDown();
    }
    // Builds the frame and fetches its views. It is a step of its own and not part of SetUp, so a
    // test can choose whether there is an editor; the factory has to be set before the frame is
    // made. A failed assertion in here returns from this helper alone, and the calling test
    // carries on.
    void makeLibrary(bool withEditor = false)
    {
        if (withEditor)
            SetLibraryEditorFactory([this](LibraryViewsLink& views, QWidget*) {
                // Ownership passes to the views with the return value. The raw pointer is kept so
                // that a test can look at what was loaded, and it is valid only while the views
                // keep the editor.
                auto e = std::make_unique<FakeEditor>(views);
                editor = e.get();
                return std::unique_ptr<LibraryEditorLink>(std::move(e));
            });
        frame = makeFrame<CFrameRPT>();
        ASSERT_TRUE(frame->GetLibraryViews());
        tree = frame->GetLibraryTreeView();
        list = frame->GetDocumentListView();
        ASSERT_TRUE(tree && list);
    }
    BMFolders* root() const { return frame->GetLibraryRoot(); }
    QString rptDb() const { return core::RptDbPath(); }
    QString documents() const { return core::RptDbFolder() + QStringLiteral("/Documents"); }
    // Adds a folder without the dialog: the database thread stores it and puts the new id into the
    // record, the child is looked up by that id, and its tree item is inserted by hand. The result
    // can be read on the next line because the action is finished when DoDbAction returns. Returns
    // null if the parent has no child with that id.
    BMFolders* addFolder(BMFolders* parent, const QString& title)
    {
        library::RptAddFolderRecord r{parent, title, -1};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &r);
        BMFolders* f = parent->FindChild(r.result);
        if (f)
            coreui::InsertLibraryFolderUnder(static_cast<QTreeWidget*>(tree->Tree()), parent, f);
        return f;
    }
    // A stored document with its main file (and a picture in its resource folder for html).
    int addDocument(BMFolders* folder, const QString& title, const QString& type, const QByteArray& body = "<html><body>page</body></html>")
    {
        news::RSSNews r;
        r.storeKind = news::RSS_STORE_LIBRARY;
        r.SaveContentAsFile(QStringLiteral("http://example.com/%1.%2").arg(title, type), type);
        r.title = title;
        r.source = QStringLiteral("http://example.com");
        // Makes the times distinct within a folder, so that sorting by date has one possible
        // result. With the count at 0, 1 and 2 the documents get 1700000000, 1700000001 and
        // 1700000002, and the one added last is the newest.
        r.updateTime = 1700000000 + folder->docCount;
        const library::RptDocumentFiles files = library::RptDocumentFilesOf(r.FileFolder(), r.FileName(), r.FileType());
        EXPECT_TRUE(testsupport::writeFile(files.mainFile, body));
        library::RptAddNewsItemRecord add{folder, &r, false};
        // Goes through the same database operation as the program, which also keeps the folder's
        // document count. The tree label is not touched by this call, hence the relabel below.
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
        EXPECT_TRUE(add.result);
        if (tree)
            tree->OnFolderRelabel(folder);
        return r.id;
    }
    // Selecting the item is not enough: Qt signals a change of the current item only if it really
    // changes, so a folder that is already current would not be listed again. The direct call
    // fills the list in both cases.
    void listFolder(BMFolders* folder)
    {
        tree->Tree()->setCurrentItem(tree->ItemOf(folder));
        tree->ShowFolderDocuments(tree->ItemOf(folder));
    }
    // Finds the row by document id because row numbers shift with sorting, filtering and deletion.
    // Gives -1 for a document that is not listed, which some tests use as proof that it is gone.
    int rowOf(int docId) const
    {
        for (int row = 0; row < list->RowCount(); ++row)
            if (list->DocIdOfRow(row) == docId)
                return row;
        return -1;
    }
    // The text includes the document count, as in "one (4)". A folder without a tree item gives a
    // marker instead of a crash, so the failed comparison shows what happened.
    QString labelOf(BMFolders* folder) const
    {
        QTreeWidgetItem* item = tree->ItemOf(folder);
        return item ? item->text(0) : QStringLiteral("<none>");
    }
    // Names of the files and folders directly under Documents. Comparing the list before and after
    // a failed save shows that neither a main file nor a resource folder was left behind; the
    // contents are not compared.
    QStringList documentEntries() const
    {
        return QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Owns the views; the three pointers below are borrowed from it and stay null until
    // makeLibrary has run.
    std::unique_ptr<CFrameRPT> frame;
    CViewRptTree* tree = nullptr;
    CViewRptReport* list = nullptr;
    FakeEditor* editor = nullptr;
};

} // namespace

// ---- view modes ----

TEST_F(LibraryViewsTest, ViewModeButtonsStepThroughTheTable)
{
    makeLibrary(true);
    const int html = addDocument(root(), QStringLiteral("page"), QStringLiteral("html"));
    // Differs from the first document in the case of its type alone, which is what the row for it
    // in the table tests.
    const int upper = addDocument(root(), QStringLiteral("upper"), QStringLiteral("HTML"));
    listFolder(root());
    ASSERT_EQ(list->RowCount(), 2);
    const auto state = [&] { return std::pair<int, int>(list->PaneState(), list->ViewMode()); };
    using S = std::pair<int, int>;
    struct Step {
        int focus;   // document focused before the command
        int command; // command id
        S expected;
    };
    // The rows form one sequence: each starts from the state that the row before it left, so they
    // can't be reordered or removed one by one. A pair is pane state and view mode. For example,
    // Summary pressed in {1, 3} gives {2, 5}, and Full Page pressed there gives {1, 1}.
    const Step steps[] = {
        {html, ID_RPT_VIEW_FULL_PAGE, S{1, 3}},  // Full Page pressed in Full Page: Summary
        {html, ID_RPT_VIEW_FULL_PAGE, S{1, 1}},  // Summary -> Full Page
        {html, ID_RPT_VIEW_SUMMARY, S{1, 3}},
        {html, ID_RPT_VIEW_SUMMARY, S{2, 5}},    // Summary pressed in Summary: Edit for html
        {html, ID_RPT_VIEW_FULL_PAGE, S{1, 1}},  // editor left
        {html, ID_RPT_VIEW_EDIT, S{2, 5}},
        {html, ID_RPT_VIEW_EDIT, S{1, 1}},       // Edit pressed in Edit: Full Page
        {upper, ID_RPT_VIEW_EDIT, S{1, 1}},      // "HTML" is not "html": unchanged
        {html, ID_RPT_VIEW_EDIT, S{2, 5}},
        {html, ID_RPT_VIEW_SUMMARY, S{1, 3}},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        // The row is selected before the command because whether Edit is possible depends on the
        // focused document. The load that the selection starts is left pending, so the table tests
        // the switching without any page being shown.
        list->SelectRow(rowOf(s.focus));
        list->OnCommand(s.command);
        EXPECT_EQ(state(), s.expected);
        // The frame reads the list's pane state.
        EXPECT_EQ(frame->GetDocumentMode(), s.expected.first);
    }
    // Showing the selected document in Edit mode loads it into the editor.
    list->SelectRow(rowOf(html));
    // The last row of the table left {1, 3}, which is Summary, so pressing Summary once more moves
    // on to Edit, {2, 5}.
    list->OnCommand(ID_RPT_VIEW_SUMMARY);
    ASSERT_EQ(state(), (S{2, 5}));
    // Runs the delayed load at once instead of waiting for the timer.
    list->FireSelectionTimer();
    EXPECT_EQ(editor->loaded.last(), html);
    // Listing a folder leaves Edit mode.
    listFolder(root());
    EXPECT_EQ(state(), (S{1, 1}));
}

// An html document is selected on purpose: its type would allow Edit, as the table in the previous
// test shows, so the missing editor is the one reason left for the state to stay at Full Page.
TEST_F(LibraryViewsTest, WithoutAnEditorEditDoesNothing)
{
    makeLibrary(false);
    const int html = addDocument(root(), QStringLiteral("page"), QStringLiteral("html"));
    listFolder(root());
    list->SelectRow(rowOf(html));
    list->OnCommand(ID_RPT_VIEW_EDIT);
    EXPECT_EQ(list->PaneState(), 1);
    EXPECT_EQ(list->ViewMode(), 1);
}

// Follows the pending document id, which is what a selection sets and the timer consumes: 0 means
// that nothing waits to be shown. The pdf leaves it at 0 until the double click, while selecting
// an html row sets it immediately.
TEST_F(LibraryViewsTest, SelectionShowsWebPagesAfterTheDelayAndOpensOthersOnlyOnDoubleClick)
{
    makeLibrary();
    const int pdf = addDocument(root(), QStringLiteral("paper"), QStringLiteral("pdf"), "%PDF-1.4");
    const int a = addDocument(root(), QStringLiteral("a"), QStringLiteral("html"));
    const int b = addDocument(root(), QStringLiteral("b"), QStringLiteral("html"));
    listFolder(root());
    list->SelectRow(rowOf(pdf));
    EXPECT_EQ(list->PendingDocumentId(), 0) << "a pdf is not shown on a mere selection";
    list->OnRowDoubleClick();
    EXPECT_EQ(list->PendingDocumentId(), pdf);
    // Rapid changes: one pending load, the newest.
    list->SelectRow(rowOf(a));
    // Selecting b replaces a as the pending document, so firing the timer loads one page and not
    // two. Without this, moving quickly through the list would load every page passed on the way.
    list->SelectRow(rowOf(b));
    EXPECT_EQ(list->PendingDocumentId(), b);
    list->FireSelectionTimer();
    EXPECT_EQ(list->PendingDocumentId(), 0);
    // The browser is compared by its address text, which is that of the stored page of b and not
    // the address it was saved from.
    EXPECT_EQ(frame->GetBrowserPane()->GetWebView()->WindowText(), StorePageUrl(news::RSS_STORE_LIBRARY, b));
    // A pdf shown on double click, and Open with an external program, go to the desktop's
    // opener with the stored file as one argument.
    testsupport::FakeProgram opener(QStringLiteral("xdg-open"));
    // The two ways to the desktop's opener differ in timing: the double click needs the selection
    // timer, while the menu command starts the program directly. The first run is awaited before
    // the second is started, so the counts 1 and 2 belong to one way each.
    list->SelectRow(rowOf(pdf));
    list->OnRowDoubleClick();
    list->FireSelectionTimer();
    ASSERT_TRUE(opener.waitForRuns(1));
    list->OnOpenWithExternalProgram();
    ASSERT_TRUE(opener.waitForRuns(2));
    for (const QStringList& run : opener.runs()) {
        // One argument also proves that a path is not split or passed through a shell, whatever
        // characters it contains.
        ASSERT_EQ(run.size(), 1);
        EXPECT_TRUE(run.front().startsWith(QStringLiteral("file://") + documents())) << run.front().toStdString();
        EXPECT_TRUE(run.front().endsWith(QStringLiteral(".pdf")));
    }
}

// ---- folders ----

TEST_F(LibraryViewsTest, NewFolderDialogRefusesBlanksCutsLongTitlesAndSortsTheNewItem)
{
    makeLibrary();
    // Gives the new folder a sibling to be sorted against; with the root as parent, an item that
    // was simply appended would end up second.
    addFolder(root(), QStringLiteral("beta"));
    {
        CDialogBM01 d(root(), frame.get());
        d.TitleEdit()->setText(QStringLiteral("   "));
        EXPECT_FALSE(d.OnOK());
        // The two rows are the root and "beta", so the refused title of blanks stored nothing.
        EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTFolder;"), "2");
    }
    CDialogBM01 d(root(), frame.get());
    // Two leading blanks and 81 letters. Trimming leaves 81 characters, one more than the limit of
    // 80, so the title is cut to 80 and gets three dots: 83 characters in the end. Counting the
    // blanks before trimming would keep 78 letters and fail the comparison.
    d.TitleEdit()->setText(QStringLiteral("  ") + QString(81, QLatin1Char('a')));
    ASSERT_TRUE(d.OnOK());
    BMFolders* made = d.NewFolder();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, QString(80, QLatin1Char('a')) + QStringLiteral("..."));
    // Checks the stored title against the one in memory, because the cut has to happen before the
    // store is asked; otherwise the two would differ after the next start.
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_title FROM RPTFolder WHERE folder_id=%1;").arg(made->folderId)),
              made->title);
    EXPECT_EQ(labelOf(made), made->title + QStringLiteral(" (0)"));
    QTreeWidgetItem* rootItem = tree->ItemOf(root());
    ASSERT_EQ(rootItem->childCount(), 2);
    EXPECT_EQ(rootItem->child(0), tree->ItemOf(made)) << "aaa... sorts before beta";
}

TEST_F(LibraryViewsTest, FolderCommandsChangeTreeAndStoreTogether)
{
    makeLibrary();
    BMFolders* work = addFolder(root(), QStringLiteral("Work"));
    BMFolders* sub = addFolder(work, QStringLiteral("sub"));
    BMFolders* zed = addFolder(root(), QStringLiteral("zed"));
    addDocument(sub, QStringLiteral("s"), QStringLiteral("html"));
    // The id is copied now because deleting "Work" also frees this sub-folder, and its pointer may
    // not be read after that.
    const int subId = sub->folderId;

    // The context menus: 321 on the root, 322 elsewhere.
    std::unique_ptr<QMenu> rootMenu(tree->BuildContextMenu(tree->ItemOf(root())));
    // The root offers fewer commands than other folders.
    EXPECT_EQ(rootMenu->actions().size(), 2);
    std::unique_ptr<QMenu> menu(tree->BuildContextMenu(tree->ItemOf(zed)));
    EXPECT_EQ(menu->objectName(), "menu322");

    // Rename re-sorts the siblings without regard to case.
    SetDialogRunner([](QDialog& d) {
        auto* r = qobject_cast<coreui::CDialogRssRename*>(&d);
        r->Edit()->setText(QStringLiteral("alpha"));
        // The rename is done by OnOK itself. The runner's return value of 0 does not hold it back,
        // as the new title below shows.
        r->OnOK();
        return 0;
    });
    // Sets the target of the next folder command, which can differ from the tree's current item,
    // just as a context menu can be opened on a folder that is not selected.
    tree->SetCommandFolder(zed);
    tree->OnRenameFolder();
    EXPECT_EQ(zed->title, "alpha");
    // The new name separates the two ways of sorting: a comparison by character code puts "Work"
    // before "alpha", since capitals come first, while one that ignores case puts "alpha" first.
    EXPECT_EQ(tree->ItemOf(root())->child(0), tree->ItemOf(zed));
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_title FROM RPTFolder WHERE folder_id=%1;").arg(zed->folderId)),
              "alpha");

    // Expanding is stored.
    tree->ItemOf(work)->setExpanded(false);
    // The item is collapsed first because Qt reports an expansion only when the state changes;
    // expanding an item that is already open would store nothing. The database is polled since the
    // write may finish after the call returns.
    tree->ItemOf(work)->setExpanded(true);
    EXPECT_TRUE(waitFor([&] {
        return sqliteTool(rptDb(), QStringLiteral("SELECT folder_expand FROM RPTFolder WHERE folder_id=%1;").arg(work->folderId)) == "1";
    }));

    // Deleting the listed folder's ancestor asks with the warning line and lists the parent.
    listFolder(sub);
    dialogs.answers = {1};
    tree->SetCommandFolder(work);
    tree->OnDeleteFolder();
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_TRUE(dialogs.boxes.back().content.endsWith(QStringLiteral("subfolders and documents.")));
    EXPECT_EQ(library::FindRptFolder(subId), nullptr);
    // Four folders existed: the root, "Work", "sub" and "alpha". Deleting "Work" takes "sub" along
    // and leaves two, and the document in "sub" goes with them.
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTFolder;"), "2");
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "0");
    EXPECT_EQ(tree->ListedFolder(), root());
    EXPECT_EQ(tree->Tree()->currentItem(), tree->ItemOf(root()));
}

TEST_F(LibraryViewsTest, EditDialogMovesAndRenamesOnlyWhatTheStoreAccepted)
{
    makeLibrary();
    BMFolders* a = addFolder(root(), QStringLiteral("a"));
    BMFolders* b = addFolder(root(), QStringLiteral("b"));
    BMFolders* child = addFolder(a, QStringLiteral("child"));
    tree->Tree()->setCurrentItem(tree->ItemOf(a));
    CDialogBM02 d(frame.get());
    // The root selected disables Move, Delete and Rename.
    d.Tree()->setCurrentItem(d.Tree()->topLevelItem(0));
    // The tree's top item is the root, which has no parent to be moved away from.
    EXPECT_FALSE(d.Button(CDialogBM02::ID_MOVE)->isEnabled());
    // The move picker: not the folder, not below it, not its parent.
    {
        CDialogBMMove picker(a, &d);
        // Selects the folder's item in the picker and reports whether OK is enabled. A folder
        // missing from the picker would leave the previous selection, and so the previous answer,
        // in place.
        const auto okFor = [&](BMFolders* f) {
            for (QTreeWidgetItemIterator it(picker.Tree()); *it; ++it)
                if (PickerFolderOf(*it) == f)
                    picker.Tree()->setCurrentItem(*it);
            return picker.OkButton()->isEnabled();
        };
        EXPECT_FALSE(okFor(a));
        EXPECT_FALSE(okFor(child));
        EXPECT_FALSE(okFor(root()));
        EXPECT_TRUE(okFor(b));
    }
    // A move into b, after the store did it.
    for (QTreeWidgetItemIterator it(d.Tree()); *it; ++it)
        if (PickerFolderOf(*it) == a)
            d.Tree()->setCurrentItem(*it);
    // Calls the move with its target directly, so the picker tested above is not involved. The
    // pointer, the tree item and the stored parent id are then checked, because each is changed by
    // a different step.
    d.OnMove(b);
    EXPECT_EQ(a->parent, b);
    EXPECT_EQ(tree->ItemOf(a)->parent(), tree->ItemOf(b));
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_parentid FROM RPTFolder WHERE folder_id=%1;").arg(a->folderId)),
              QString::number(b->folderId));
    // A refused move (into its own sub-folder) leaves the library tree as it was, with a message.
    const size_t boxes = dialogs.boxes.size();
    for (QTreeWidgetItemIterator it(d.Tree()); *it; ++it)
        if (PickerFolderOf(*it) == a)
            d.Tree()->setCurrentItem(*it);
    // "child" moved along with its parent, so it now sits below a, which is below b. Moving a into
    // it would cut a loop off from the root. The picker would not offer this target, and calling
    // OnMove past it shows that the store's own refusal is respected.
    d.OnMove(child);
    EXPECT_EQ(a->parent, b);
    EXPECT_EQ(tree->ItemOf(a)->parent(), tree->ItemOf(b));
    EXPECT_EQ(dialogs.boxes.size(), boxes + 1);
}

// ---- document commands ----

TEST_F(LibraryViewsTest, DeleteLowersEachFolderAndFocusesTheRowAfterTheBlock)
{
    makeLibrary();
    BMFolders* one = addFolder(root(), QStringLiteral("one"));
    QList<int> ids;
    // The documents get rising times, so the list sorted newest first reads d3, d2, d1, d0.
    for (int i = 0; i < 4; ++i)
        ids << addDocument(one, QStringLiteral("d%1").arg(i), QStringLiteral("html"));
    listFolder(one);
    ASSERT_EQ(list->RowCount(), 4);
    tree->OnFolderRelabel(one);
    EXPECT_EQ(labelOf(one), "one (4)");
    // Rows 1 and 2 selected (sorted newest first).
    list->SelectRow(1);
    // Adds row 2 to the selection. Without the flags named here the call could replace row 1, and
    // the block to delete would be a single row.
    list->Report()->selectionModel()->select(list->Model()->index(2, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Taken before the deletion, because the rows move up. With d3, d2, d1, d0 listed, rows 1 and
    // 2 are d2 and d1; once they are gone, d0 moves from row 3 to row 1 and receives the focus.
    const int after = list->DocIdOfRow(3);
    const QStringList gone = {QString::number(list->DocIdOfRow(1)), QString::number(list->DocIdOfRow(2))};
    list->OnDeleteDocuments();
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->FocusedDocumentId(), after);
    EXPECT_EQ(labelOf(one), "one (2)");
    // The count column is kept apart from the documents, so it is checked on its own: 4 less 2 is
    // 2, in the label and in the stored folder row.
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_tcnt FROM RPTFolder WHERE folder_id=%1;").arg(one->folderId)), "2");
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT COUNT(*) FROM RPTDocument WHERE doc_id IN (%1);").arg(gone.join(','))), "0");
    // Nothing selected: nothing happens, no message.
    list->ClearSelection();
    const size_t boxes = dialogs.boxes.size();
    list->OnDeleteDocuments();
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_EQ(dialogs.boxes.size(), boxes);
}

TEST_F(LibraryViewsTest, MoveAndModifyChangeRowsAfterTheStore)
{
    makeLibrary();
    BMFolders* from = addFolder(root(), QStringLiteral("from"));
    BMFolders* to = addFolder(root(), QStringLiteral("to"));
    const int id = addDocument(from, QStringLiteral("doc"), QStringLiteral("html"));
    const int other = addDocument(from, QStringLiteral("other"), QStringLiteral("html"));
    listFolder(from);
    tree->Tree()->setCurrentItem(tree->ItemOf(from));

    // Modify: title and summary of the focused row.
    list->SelectRow(rowOf(other));
    // Takes the user's place in the dialog. In edit mode 1 the folder tree is hidden, since
    // modifying changes the title and the summary but not the folder. The result is handed back so
    // that the command learns whether the dialog was accepted.
    SetDialogRunner([](QDialog& d) {
        auto* m = qobject_cast<CDialogBM03*>(&d);
        EXPECT_TRUE(m && m->EditMode() == 1);
        EXPECT_TRUE(m->Tree()->isHidden());
        m->TitleEdit()->setText(QStringLiteral("renamed"));
        m->SummaryEdit()->setPlainText(QStringLiteral("summary"));
        m->OnOK();
        return m->result();
    });
    list->OnModifyDocument();
    EXPECT_EQ(list->Model()->item(rowOf(other), CViewRptReport::COL_TITLE)->text(), "renamed");
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT doc_title || '|' || doc_desc FROM RPTDocument WHERE doc_id=%1;").arg(other)),
              "renamed|summary");

    // Move, with OK off until another folder is chosen.
    list->SelectRow(rowOf(id));
    // Captures the target by value because the runner is called later, from inside the command. OK
    // is off at first since the current folder is preselected, and moving a document to where it
    // already is makes no sense.
    SetDialogRunner([to](QDialog& d) {
        auto* m = qobject_cast<CDialogBM05*>(&d);
        EXPECT_FALSE(m->OkButton()->isEnabled());
        for (QTreeWidgetItemIterator it(m->Tree()); *it; ++it)
            if (PickerFolderOf(*it) == to)
                m->Tree()->setCurrentItem(*it);
        EXPECT_TRUE(m->OkButton()->isEnabled());
        // An empty title is accepted on a move and stored as it is. The query then gives the
        // folder id followed by a bare separator, such as "3|" for folder 3.
        m->TitleEdit()->clear();
        m->OnOK();
        return m->result();
    });
    list->OnMoveDocument();
    // The row leaves the list because the document no longer belongs to the listed folder. Both
    // labels change by one: "from" goes from 2 to 1 and "to" from 0 to 1.
    EXPECT_EQ(list->RowCount(), 1);
    EXPECT_EQ(labelOf(from), "from (1)");
    EXPECT_EQ(labelOf(to), "to (1)");
    EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT doc_folderid || '|' || doc_title FROM RPTDocument WHERE doc_id=%1;").arg(id)),
              QStringLiteral("%1|").arg(to->folderId));
}

TEST_F(LibraryViewsTest, ForwardFromTheMenuAttachesTheFocusedDocumentsOwnFile)
{
    makeLibrary();
    const int pdf = addDocument(root(), QStringLiteral("paper"), QStringLiteral("pdf"), "%PDF-1.4");
    // A second document in the same folder, so that attaching the wrong file would be noticed.
    addDocument(root(), QStringLiteral("page"), QStringLiteral("html"));
    listFolder(root());
    list->SelectRow(rowOf(pdf));
    shelltest::FakeMailDesktop desktop(true);
    std::unique_ptr<QMenu> menu(list->BuildContextMenu());
    ASSERT_TRUE(menu);
    QAction* forward = nullptr;
    // Finds the entry by its command id and not by its text, which depends on the language.
    for (QAction* a : menu->actions())
        if (a->data().toInt() == ID_RPT_FORWARD)
            forward = a;
    ASSERT_TRUE(forward && forward->isEnabled());
    forward->trigger();
    // The sending runs on a thread of its own, so the recorded runs may be read only after it has
    // finished.
    ASSERT_TRUE(CSendDocumentThread::WaitForAll(std::chrono::seconds(20)));
    const auto runs = desktop.runs();
    ASSERT_EQ(runs.size(), 1);
    ASSERT_EQ(runs[0].size(), 2);
    EXPECT_EQ(runs[0][0], QStringLiteral("--attach"));
    // The document is read back from the store and the path derived from its names, independently
    // of the path that the command passed on.
    news::RSSNews document;
    library::RptGetNewsItemRecord read{pdf, &document, false};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &read);
    ASSERT_TRUE(read.result);
    const QString mainFile =
        library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType()).mainFile;
    // Both sides are made absolute, so a difference in how the path is written does not count as
    // another file.
    EXPECT_EQ(QFileInfo(runs[0][1]).absoluteFilePath(), QFileInfo(mainFile).absoluteFilePath());
    EXPECT_TRUE(QFile::exists(mainFile)); // the library's own file stays
}

TEST_F(LibraryViewsTest, FilterShowsTheFoldersColumnUntilAFolderIsListed)
{
    makeLibrary();
    BMFolders* one = addFolder(root(), QStringLiteral("one"));
    addDocument(one, QStringLiteral("solar power"), QStringLiteral("html"));
    addDocument(root(), QStringLiteral("wind"), QStringLiteral("html"));
    listFolder(root());
    list->FilterBox()->setEditText(QStringLiteral("solar"));
    list->OnStartFilter();
    EXPECT_EQ(list->ListMode(), LIST_MODE_FILTER);
    EXPECT_TRUE(list->IsFoldersColumnShown());
    // The root is listed, but the match lies in the folder "one": the filter looks below the
    // listed folder too. This is why the folder column is needed in the result.
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_EQ(list->Model()->item(0, CViewRptReport::COL_FOLDER)->text(), "one");
    // Clicking the listed folder leaves the filter result.
    QTreeWidgetItem* rootItem = tree->ItemOf(root());
    // The signal is sent by hand because the root is already the current item, so selecting it
    // again would signal nothing. The click has to bring the folder's own list back, which holds
    // the one document stored directly in the root.
    emit tree->Tree()->itemClicked(rootItem, 0);
    EXPECT_FALSE(list->IsFoldersColumnShown());
    EXPECT_EQ(list->ListMode(), LIST_MODE_FOLDER);
    EXPECT_EQ(list->RowCount(), 1);
}

// A filter result listed from the root shows documents of a folder that is then deleted, from
// the tree's menu and from the Edit dialog: the folder's rows leave the list, and Delete on the
// rest lowers only their own folder (never a freed one, nor a folder made after it).
TEST_F(LibraryViewsTest, DeletedFolderLeavesAFilterResultAndDeleteReachesOnlyLiveFolders)
{
    makeLibrary();
    // Both rounds use the same library, so the names end in 0 or 1. The first round leaves "kept0"
    // empty and a document in "fresh0" whose title does not contain "solar", so the second filter
    // finds just the new pair.
    for (const bool fromEditDialog : {false, true}) {
        SCOPED_TRACE(fromEditDialog ? "Edit dialog" : "tree menu");
        const QString n = QString::number(int(fromEditDialog));
        BMFolders* gone = addFolder(root(), QStringLiteral("gone") + n);
        BMFolders* kept = addFolder(root(), QStringLiteral("kept") + n);
        const int goneDoc = addDocument(gone, QStringLiteral("solar gone ") + n, QStringLiteral("html"));
        const int keptDoc = addDocument(kept, QStringLiteral("solar kept ") + n, QStringLiteral("html"));
        listFolder(root());
        list->FilterBox()->setEditText(QStringLiteral("solar"));
        list->OnStartFilter();
        ASSERT_EQ(list->ListMode(), LIST_MODE_FILTER);
        ASSERT_NE(rowOf(goneDoc), -1);
        ASSERT_NE(rowOf(keptDoc), -1);
        // The focus is put on the very row that is about to vanish, so that the test also covers
        // what becomes of the focus.
        list->SelectRow(rowOf(goneDoc));
        // Copied while the folder still exists; after the deletion its pointer must not be
        // followed.
        const int goneId = gone->folderId;

        dialogs.answers = {1};
        if (fromEditDialog) {
            // The dialog lives in this block alone and is gone before the list is examined, so it
            // can't keep a pointer to the deleted folder for the rest of the round.
            CDialogBM02 d(frame.get());
            for (QTreeWidgetItemIterator it(d.Tree()); *it; ++it)
                if (PickerFolderOf(*it) == gone)
                    d.Tree()->setCurrentItem(*it);
            d.OnDelete();
        } else {
            tree->SetCommandFolder(gone);
            tree->OnDeleteFolder();
        }
        ASSERT_EQ(root()->FindChild(goneId), nullptr);
        EXPECT_EQ(list->ListMode(), LIST_MODE_FILTER);
        EXPECT_EQ(rowOf(goneDoc), -1) << "the deleted folder's document is still listed";
        EXPECT_NE(rowOf(keptDoc), -1);
        // No other document takes the focus when the focused row disappears with its folder; 0
        // stands for none.
        EXPECT_EQ(list->FocusedDocumentId(), 0);

        // A folder made now may take the freed folder's place in memory.
        BMFolders* fresh = addFolder(root(), QStringLiteral("fresh") + n);
        addDocument(fresh, QStringLiteral("fresh doc ") + n, QStringLiteral("html"));
        // Writes the count of 1 to the database before the deletion. Only then can the later
        // comparison tell an untouched row from one that was lowered by mistake, which would read
        // 0.
        ASSERT_TRUE(StoreFolderRow(fresh));
        ASSERT_EQ(fresh->docCount, 1);

        // Every row left selected and deleted.
        list->Report()->selectAll();
        // The selection holds the document of "kept" alone. A stale folder pointer left in the
        // list would lower the count of the new folder if it was placed at the same address, so
        // that folder is checked in memory, in the database and in its label.
        list->OnDeleteDocuments();
        EXPECT_EQ(list->RowCount(), 0);
        EXPECT_EQ(labelOf(kept), QStringLiteral("kept%1 (0)").arg(n));
        EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_tcnt FROM RPTFolder WHERE folder_id=%1;").arg(kept->folderId)), "0");
        EXPECT_EQ(fresh->docCount, 1);
        EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT folder_tcnt FROM RPTFolder WHERE folder_id=%1;").arg(fresh->folderId)), "1");
        EXPECT_EQ(labelOf(fresh), QStringLiteral("fresh%1 (1)").arg(n));
    }
}

// ---- saving pages ----

namespace {

// Adds a web server on the loopback address with two pages: "page", made by the generator, for
// complete saves, and "slow", with limited speed, so that a save can be stopped halfway.
class LibrarySaveTest : public LibraryViewsTest {
protected:
    void SetUp() override
    {
        LibraryViewsTest::SetUp();
        // A machine without nginx skips these tests instead of failing them. The skip leaves this
        // function at once, so nothing below it has been set up.
        if (testsupport::findProgram(QStringLiteral("nginx")).isEmpty())
            GTEST_SKIP() << "nginx is not installed";
        // The fixed-seed page generator ships with the tests.
        const QString script = QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/fixtures/gen_page.py");
        ASSERT_TRUE(QFile::exists(script));
        QProcess gen;
        gen.start(QStringLiteral("python3"), {script, site.path()});
        ASSERT_TRUE(gen.waitForFinished(60000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().constData();
        QProcess chmod;
        // Lets every account read the files, because the server's workers may run under another
        // one. The capital X adds the right to enter folders without making plain files
        // executable.
        chmod.start(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), site.path()});
        chmod.waitForFinished(10000);
        // The page is about 1.1 KB, so even at 2 KB per second it arrives quickly. A picture of
        // 4096 bytes takes about two seconds at that rate, which keeps the save busy with its
        // resources for a while.
        ASSERT_TRUE(site.write("slow/index.html", page(60)));
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(site.write(QStringLiteral("slow/p%1.png").arg(i), QByteArray(4096, char('a' + i % 26))));
        port = testsupport::freeLoopbackPort();
        // The types are listed because this configuration brings its own; without them style
        // sheets and scripts would not be sent with their proper content type.
        const QString blocks = QStringLiteral("  types { text/html html; text/css css; image/png png; application/javascript js; }\n"
                                              "  server { listen 127.0.0.1:%1; root %2;\n"
                                              "    location /slow/ { limit_rate 2k; } }\n")
                                   .arg(port)
                                   .arg(site.path());
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
        // Comes last, so a skipped test has no frame; its view pointers are then still null.
        makeLibrary();
    }
    static QByteArray page(int pictures)
    {
        QByteArray html = "<html><head><title>slow</title></head><body>";
        for (int i = 0; i < pictures; ++i)
            html += "<img src=\"p" + QByteArray::number(i) + ".png\">";
        return html + "</body></html>";
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    // Hashes of file contents, without their names, because a save may rename what it stores.
    // Files with equal contents count once, so a size equal to the number of files also shows that
    // they all differ.
    static QSet<QByteArray> hashesUnder(const QString& folder, const QStringList& patterns)
    {
        QSet<QByteArray> out;
        for (QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            out.insert(QCryptographicHash::hash(testsupport::readFile(it.next()), QCryptographicHash::Sha256));
        return out;
    }
    // The saved main file: every resource reference is a file of the resource folder, and every
    // picture and script that the server has is there byte for byte.
    void checkSaved(int docId)
    {
        // Reads the columns in one call, joined with '|'. Splitting gives four parts as long as
        // none of the values contains that character, which holds for the addresses used here.
        const QString row = sqliteTool(rptDb(), QStringLiteral("SELECT doc_Filename || '|' || doc_Filetype || '|' || doc_Source || '|' || "
                                                            "doc_htmlURL FROM RPTDocument WHERE doc_id=%1;").arg(docId));
        const QStringList parts = row.split('|');
        ASSERT_EQ(parts.size(), 4) << row.toStdString();
        EXPECT_EQ(parts[1], "html");
        // The source is the site without its port, although the page was fetched from a port other
        // than the default one.
        EXPECT_EQ(parts[2], QStringLiteral("http://127.0.0.1"));
        // The main file and the resource folder share a name and differ in the extension, which is
        // how the page can refer to its resources by a relative path.
        const QString main = documents() + '/' + parts[0] + ".html";
        const QString resources = documents() + '/' + parts[0];
        const QByteArray saved = testsupport::readFile(main);
        ASSERT_FALSE(saved.isEmpty());
        // Captures the first src or href of an img, script or link tag. References inside style
        // sheets do not show up here; the hashes further down cover what those bring in.
        static const QRegularExpression ref(QStringLiteral("<(?:img|script|link)\\b[^>]*?(?:src|href)=\"([^\"]+)\""));
        int refs = 0;
        for (auto it = ref.globalMatch(QString::fromUtf8(saved)); it.hasNext();) {
            const QString value = it.next().captured(1);
            ++refs;
            // An address with a scheme contains a colon, so this rules out references that still
            // point to the server or to a file address.
            EXPECT_FALSE(value.contains(':')) << value.toStdString();
            // The path is cleaned before the comparison, so that one with ".." can't merely look
            // as if it were inside. The slash after the folder name matters too: without it a
            // folder whose name just begins the same way would pass.
            const QString local = QDir::cleanPath(documents() + '/' + value);
            EXPECT_TRUE(local.startsWith(resources + '/')) << value.toStdString();
            EXPECT_TRUE(QFileInfo(local).isFile()) << value.toStdString();
        }
        EXPECT_EQ(refs, 80); // 40 pictures, 20 style sheets, 20 scripts
        // Style sheets are left out of the comparison by bytes. The 40 pictures and 20 scripts of
        // the tags above make 60, so of the 80 files compared at least 20 are reached in another
        // way and have to be saved as well.
        const QSet<QByteArray> served = hashesUnder(site.path("page"), {"*.png", "*.js"});
        const QSet<QByteArray> stored = hashesUnder(resources, {"*"});
        EXPECT_EQ(served.size(), 80);
        for (const QByteArray& h : served)
            EXPECT_TRUE(stored.contains(h));
    }

    // Declared before the server on purpose: members are destroyed in reverse order, so the server
    // object goes first, while the folder it serves still exists.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
};

} // namespace

TEST_F(LibrarySaveTest, FullPageFromTheLibraryAndTheSearchBranchesResolvesEveryReference)
{
    BMFolders* folder = addFolder(root(), QStringLiteral("saved"));
    listFolder(folder);
    // The same page is saved twice, once for each branch. Both must give a complete copy, and the
    // second is not dropped as a duplicate: the folder ends with two documents.
    for (SaveBranch branch : {SaveBranch::Library, SaveBranch::Search}) {
        CDialogBM04 save(url("page/index.html#part"), QStringLiteral("Article"), QStringLiteral("desc"), QString(),
                         QString(), QString(), folder, frame.get());
        save.SetBranch(branch);
        ASSERT_EQ(save.DoModal(), QDialog::Accepted);
        EXPECT_EQ(save.Failure(), CDialogBM04::FAILURE_NONE);
        checkSaved(save.Document().id);
        // The link is kept as it stands.
        EXPECT_EQ(sqliteTool(rptDb(), QStringLiteral("SELECT doc_htmlURL FROM RPTDocument WHERE doc_id=%1;").arg(save.Document().id)),
                  url("page/index.html#part"));
    }
    // The tree and the list were told.
    EXPECT_EQ(labelOf(folder), "saved (2)");
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Each case has to end the same way: the dialog is rejected, one message is shown, and the
// database and the Documents folder are as before. The expected count of 0 works because no case
// before it stored anything either.
TEST_F(LibrarySaveTest, FailuresStoreNothing)
{
    const QStringList before = documentEntries();
    struct Case {
        QString link;
        bool htmlOnly;
    } cases[] = {
        {url("missing.html"), false},           // 404
        {url("missing.html"), true},            // 404, HTML only
        {QStringLiteral("ftp://127.0.0.1/x.html"), false}, // not fetched at all
        {QStringLiteral("file:///etc/hostname"), false},   // not picked by the user
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        // Emptied for each case, so the count of one message below belongs to this case.
        dialogs.boxes.clear();
        CDialogBM04 save(c.link, QStringLiteral("t"), QString(), QString(), QString(), QString(), root(), frame.get());
        save.SetHtmlOnly(c.htmlOnly);
        EXPECT_EQ(save.DoModal(), QDialog::Rejected);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes.front().content, "Write document failed.");
        EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "0");
        EXPECT_EQ(documentEntries(), before);
    }
}

TEST_F(LibrarySaveTest, CancelWhileResourcesArriveStoresNothingAndSaysNothing)
{
    const QStringList before = documentEntries();
    CDialogBM04 save(url("slow/index.html"), QStringLiteral("slow"), QString(), QString(), QString(), QString(), root(),
                     frame.get());
    // Runs inside the event loop of DoModal. After 1.5 seconds the page is there, but its
    // pictures, at about two seconds each, are not. With the dialog as context, the timer is
    // dropped if the dialog is destroyed first.
    QTimer::singleShot(1500, &save, [&] { save.RequestStop(); }); // Esc: a stop request
    EXPECT_EQ(save.DoModal(), QDialog::Rejected);
    // A stop by the user is not a failure, so no reason is recorded and no message follows. What
    // had been fetched by then must be removed all the same.
    EXPECT_EQ(save.Failure(), CDialogBM04::FAILURE_NONE);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "0");
    EXPECT_EQ(documentEntries(), before);
}

TEST_F(LibrarySaveTest, HtmlOnlySaveFromTheSaveDialog)
{
    // The dialog gets no folder as an argument; the tree's current item decides where the document
    // goes.
    tree->Tree()->setCurrentItem(tree->ItemOf(root()));
    CDialogBM03 d(url("page/index.html"), QString(), QString(), QString(), QString(), QString(), true, frame.get());
    EXPECT_TRUE(d.HtmlOnlyBox()->isEnabled());
    d.HtmlOnlyBox()->setChecked(true);
    EXPECT_TRUE(d.OnOK()); // an empty title is accepted for HTML only
    EXPECT_EQ(d.SaveOutcome(), CDialogBM04::FAILURE_NONE);
    // The type followed by an empty title. With no condition in the query, this also shows that
    // exactly one document was stored.
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT doc_Filetype || '|' || doc_title FROM RPTDocument;"), "html|");
    // The exact extension test for the HTML-only box.
    EXPECT_FALSE(CDialogBM03(url("a.pdf"), {}, {}, {}, {}, {}, true).HtmlOnlyAllowed());
    // The box is ruled by an exact comparison with the extension, so ".PDF" still allows HTML
    // only, while the file type of the same link is found without regard to case and is "pdf". An
    // extension that isn't known, such as ".aspx", counts as html.
    EXPECT_TRUE(CDialogBM03(url("a.PDF"), {}, {}, {}, {}, {}, true).HtmlOnlyAllowed());
    EXPECT_EQ(CDialogBM04::FileTypeOfLink(url("a.PDF")), "pdf");
    EXPECT_EQ(CDialogBM04::FileTypeOfLink(url("a.aspx")), "html");
    // Keeps the scheme and the host and drops the port and the path.
    EXPECT_EQ(CDialogBM04::SiteOf(QStringLiteral("https://example.com:8443/x")), "https://example.com");
}

namespace {

// Starts from the commands of the other frames and lets both dialogs run, so the whole way from
// the command to the stored row is tested against the loopback server.
class FrameSaveEntryTest : public LibrarySaveTest {
protected:
    void SetUp() override
    {
        LibrarySaveTest::SetUp();
        // A skip or a failed assertion in the base setup returns from that function alone, and
        // this one would go on. The tree would then be null on the next line.
        if (IsSkipped() || HasFatalFailure())
            return;
        tree->Tree()->setCurrentItem(tree->ItemOf(root()));
        // OK in the folder dialog; the page-save dialog runs as it does for the user.
        SetDialogRunner([](QDialog& d) {
            // The folder dialog is answered by calling its OK directly, without showing it. Any
            // other dialog runs its own loop, which the page save needs in order to fetch.
            if (auto* pick = qobject_cast<CDialogBM03*>(&d))
                return pick->OnOK() ? 1 : 0;
            return d.exec();
        });
    }
    // Link, source and summary of the document with this title. The title is put into the SQL text
    // as it is, so it must not contain a single quote.
    QString stored(const QString& title) const
    {
        return sqliteTool(rptDb(), QStringLiteral("SELECT doc_htmlURL || '|' || doc_Source || '|' || doc_desc FROM "
                                                  "RPTDocument WHERE doc_title='%1';").arg(title));
    }
};

} // namespace

// The frames' "Save to My Clipped Documents" entries, through both dialogs into the store.
TEST_F(FrameSaveEntryTest, SearchResultRowCommandStoresThePageWithItsLinkAsItStands)
{
    auto search = makeFrame<CFrameSEARCH>();
    ASSERT_TRUE(search->GetWorkspace());
    const auto& hook = search->GetWorkspace()->Hooks().saveToLibrary;
    ASSERT_TRUE(hook);
    // Calls the function that the frame gave to its workspace, as the command of a result row
    // does. The source is passed explicitly, so it is stored as given and not derived from the
    // link.
    hook(url("page/index.html#part"), QStringLiteral("Found"), QStringLiteral("a result"), QStringLiteral("http://127.0.0.1"));
    EXPECT_EQ(stored(QStringLiteral("Found")), url("page/index.html#part") + QStringLiteral("|http://127.0.0.1|a result"));
    EXPECT_TRUE(dialogs.boxes.empty());
    // Not a web page: no dialog, nothing fetched or stored.
    hook(QStringLiteral("ftp://127.0.0.1/x.html"), QStringLiteral("NotWeb"), QString(), QString());
    EXPECT_TRUE(dialogs.boxes.empty());
    // Still the one document from the first call, so the ftp link was turned away without storing
    // anything.
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "1");
}

TEST_F(FrameSaveEntryTest, SearchBrowserPaneSavesThePageShownWithItsTitle)
{
    auto search = makeFrame<CFrameSEARCH>();
    newsviews::CViewWebBrowser* pane = search->GetBrowserPane();
    ASSERT_TRUE(pane && pane->GetToolBar());
    QAction* save = pane->GetToolBar()->FindControl(newsviews::CViewWebBrowser::ID_SAVE_TO_LIBRARY);
    ASSERT_TRUE(save);
    // about:blank is nothing to save: no dialog.
    save->trigger();
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "0");
    newsviews::CWebView* view = pane->GetWebView();
    view->Browser()->navigate(QUrl(url("page/index.html")));
    // Waits for the address and for the completed document, because the address can change before
    // the page and its title are there. The title is used below to find the stored row.
    ASSERT_TRUE(testsupport::waitFor([&] { return view->LocationUrl() == url("page/index.html") && view->IsDocumentComplete(); }, 20000));
    const QString title = view->Browser()->title();
    ASSERT_FALSE(title.isEmpty());
    // Brings the button up to date at once; on the blank page there was nothing to save, and the
    // trigger needs an enabled action to do anything.
    pane->UpdateCommandStates();
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    const QString row =
        sqliteTool(rptDb(), QStringLiteral("SELECT doc_htmlURL || '|' || doc_Source FROM RPTDocument WHERE doc_title='%1';").arg(title));
    // No source given: the save takes the page's site.
    EXPECT_EQ(row.toStdString(), (url("page/index.html") + QStringLiteral("|http://127.0.0.1")).toStdString());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FrameSaveEntryTest, NewsListSaveStoresTheItemsPageWithTheChannelAsSource)
{
    // The fixture creates the library database alone. The news frame works on the two created
    // here, so they have to exist before it is made.
    ASSERT_TRUE(core::CreateRssDb());
    ASSERT_TRUE(core::CreateWatchDb());
    auto news = makeFrame<CFrameRSS>();
    ASSERT_TRUE(news->GetNewsListView());
    const auto& link = news->GetNewsListView()->GetLinks().saveToLibrary;
    ASSERT_TRUE(link);
    news::RSSNews item;
    item.link = url("page/index.html");
    item.title = QStringLiteral("Headline");
    item.description = QStringLiteral("the summary");
    link(item, QStringLiteral("A Channel"));
    EXPECT_EQ(stored(QStringLiteral("Headline")), url("page/index.html") + QStringLiteral("|A Channel|the summary"));
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"), "1");
}

// ---- stored pages on our scheme ----

TEST_F(LibraryViewsTest, StoredPageRunsNoScriptAndReadsNoLocalFileButShowsItsOwnPictures)
{
    makeLibrary();
    // A picture outside the library that the page asks for by file address.
    const QString outside = home().path(QStringLiteral("outside.png"));
    // The same bytes are used for both pictures, so if one shows and the other doesn't, the
    // address is the reason and not the image.
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    ASSERT_TRUE(testsupport::writeFile(outside, png));
    news::RSSNews r;
    r.storeKind = news::RSS_STORE_LIBRARY;
    r.SaveContentAsFile(QStringLiteral("http://example.com/p.html"), QStringLiteral("html"));
    const library::RptDocumentFiles files = library::RptDocumentFilesOf(r.FileFolder(), r.FileName(), r.FileType());
    ASSERT_TRUE(testsupport::writeFile(files.resourceFolder + QStringLiteral("/own.png"), png));
    // The page asks for one picture by a relative path into its own resource folder and for the
    // other by a full file address. Its script would change the title, which makes it visible from
    // outside whether it ran.
    const QByteArray body = "<html><head><title>stored</title></head><body>"
                            "<img id=\"own\" src=\"" + r.FileName().toUtf8() + "/own.png\">"
                            "<img id=\"local\" src=\"file://" + QFile::encodeName(outside) + "\">"
                            "<script>document.title = 'script ran';</script></body></html>";
    ASSERT_TRUE(testsupport::writeFile(files.mainFile, body));
    library::RptAddNewsItemRecord add{root(), &r, false};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
    ASSERT_TRUE(add.result);

    // The scheme serves the main file and its own resource folder, nothing beside it.
    EXPECT_TRUE(AnswerZemtuRequest(MapZemtuRequest(QUrl(StorePageUrl(3, r.id)))).found);
    // The first two requests are answered; a folder of another name is not. The last one leads
    // through the resource folder back to the main file, which exists, so its refusal comes from
    // the form of the path and not from a missing file.
    EXPECT_TRUE(AnswerZemtuRequest(MapZemtuRequest(QUrl(StorePageUrl(3, r.id) + r.FileName() + "/own.png"))).found);
    EXPECT_FALSE(AnswerZemtuRequest(MapZemtuRequest(QUrl(StorePageUrl(3, r.id) + "other/own.png"))).found);
    EXPECT_FALSE(AnswerZemtuRequest(MapZemtuRequest(QUrl(StorePageUrl(3, r.id) + r.FileName() + "/../" + r.FileName() + ".html"))).found);

    platform::web::WebView view;
    view.resize(400, 300);
    view.show();
    // Created before the navigation starts, so the signal can't be missed.
    QSignalSpy loaded(view.webPage(), &QWebEnginePage::loadFinished);
    view.navigate(QUrl(StorePageUrl(3, r.id)));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    QVariant answer;
    bool done = false;
    // Turns the asynchronous call into one that returns a value, by waiting until the callback has
    // set the flag. It runs in the application's own script world, so it works although the page's
    // scripts are off. After a timeout the expectation fails and the previous answer is returned.
    const auto ask = [&](const QString& js) {
        done = false;
        view.runInAppWorld(js, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    };
    // The picture may still be loading when the page reports its end. "Complete" is also true for
    // a picture that failed, so the width is asked as well: it is above 0 for a decoded picture
    // and 0 for a refused one.
    EXPECT_TRUE(waitFor([&] { return ask("document.getElementById('own').complete").toBool(); }));
    EXPECT_EQ(ask("document.title").toString(), "stored");
    EXPECT_GT(ask("document.getElementById('own').naturalWidth").toInt(), 0);
    EXPECT_EQ(ask("document.getElementById('local').naturalWidth").toInt(), 0);
}

// ---- import, export, information ----

TEST_F(LibraryViewsTest, ImportTakesThePickedFileByteForByte)
{
    static const char kPdfBytes[] = "%PDF-1.4\n\xe2\x82\xac binary \x00\x01 end";
    // The length is given explicitly because the data contains a zero byte, at which a constructor
    // taking plain text would stop. One is subtracted for the terminator that the compiler adds to
    // the literal.
    const QByteArray kBinaryPdf(kPdfBytes, sizeof(kPdfBytes) - 1);
    makeLibrary();
    // A slow store: a folder row still to be written after the import returned would read a
    // folder that the frame may have freed by then (the frame closed right after an import).
    std::atomic<int> slowWrites{0};
    // Replaces the operation that writes a folder row with one that takes 300 ms longer and counts
    // the writes under way. A write that was only queued would then be late for the check after
    // the import.
    core::RegisterDbOperation(core::DbOperation::WM_DB_UPDATE_RPT_FOLDER, [&](const core::DbOperationArgs& args) {
        ++slowWrites;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool ok = library::UpdateRptFolder(args.record<BMFolders>());
        --slowWrites;
        return core::DbStoreAnswer::of(ok);
    });
    int imported = 0;
    struct Case {
        QString name;
        QByteArray bytes;
        QString type;
    } cases[] = {
        {QStringLiteral("Q3 report.PDF"), kBinaryPdf, "pdf"},
        {QStringLiteral("Zürich notes.txt"), "plain text\n", "txt"},
        // A file's name is no address: "#", "?" and "%" are part of it.
        {QStringLiteral("notes#1.txt"), "first\nsecond\n", "txt"},
        {QStringLiteral("a#b.pdf"), kBinaryPdf, "pdf"},
        {QStringLiteral("what?.txt"), "question", "txt"},
        {QStringLiteral("100%25 done.txt"), "percent", "txt"},
        {QStringLiteral("100%20 done.txt"), "not a blank", "txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = home().path(QStringLiteral("in/") + c.name);
        ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        CBMImportFileDlg d(frame.get());
        d.SetLibraryFrame(frame.get());
        // The path is shown in the field, but what counts is the file handed over by the picker;
        // text put there by other means must not name a file to read.
        d.FileEdit()->setText(QStringLiteral("/typed/path.pdf"));
        EXPECT_FALSE(d.OnOK()) << "typed text is not read";
        d.OnFilePicked(path);
        // With the title empty, the import uses the file's full name, extension included, as the
        // first check on the row expects.
        d.TitleEdit()->clear();
        ASSERT_TRUE(d.OnOK());
        // The highest id is the document just imported. The source is wrapped in ifnull because
        // joining a NULL with '||' makes the whole result NULL, and the row would come back empty.
        const QString row = sqliteTool(rptDb(), QStringLiteral("SELECT doc_title || '|' || doc_Filetype || '|' || doc_Filename || '|' || "
                                                            "ifnull(doc_Source, '') || '|' || doc_htmlURL FROM RPTDocument "
                                                            "ORDER BY doc_id DESC LIMIT 1;"));
        const QStringList parts = row.split('|');
        ASSERT_EQ(parts.size(), 5) << row.toStdString() << " " << dialogs.boxes.size()
                                   << (dialogs.boxes.empty() ? std::string() : dialogs.boxes.back().content.toStdString());
        EXPECT_EQ(parts[0], c.name);
        EXPECT_EQ(parts[1], c.type);
        EXPECT_EQ(parts[3], "") << "an imported file has no source";
        // The path follows the scheme unchanged, without percent encoding. For "100%20 done.txt"
        // the link keeps "%20" as three characters of the name, since decoding it would point to
        // another file.
        EXPECT_EQ(parts[4], QStringLiteral("file://") + path);
        // Rises by one with each case, from 1 to 7. It is read straight after the import and
        // without polling, so a write that was still queued would show the previous number.
        EXPECT_EQ(sqliteTool(rptDb(), "SELECT folder_tcnt FROM RPTFolder WHERE folder_id=1;"), QString::number(++imported))
            << "the folder row is written before the import returns";
        // The stored file carries the type in lower case: "Q3 report.PDF" ends in ".pdf".
        EXPECT_EQ(testsupport::readFile(documents() + '/' + parts[2] + '.' + c.type), c.bytes);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
    // The replaced operation refers to a local counter, so no write may be under way when the test
    // ends. Registering the library's operations again then puts the regular one back.
    EXPECT_TRUE(waitFor([&] { return slowWrites == 0; }));
    library::RegisterLibraryOperations();
}

TEST_F(LibraryViewsTest, ExportCopiesPageAndResourcesAsksBeforeReplacingAndRefusesReadOnlyFolders)
{
    makeLibrary();
    const int html = addDocument(root(), QStringLiteral("a/b:c"), QStringLiteral("html"));
    const int pdf = addDocument(root(), QStringLiteral("paper"), QStringLiteral("pdf"), "%PDF");
    news::RSSNews doc;
    library::RptGetNewsItemRecord get{html, &doc, false};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &get);
    const library::RptDocumentFiles files = library::RptDocumentFilesOf(doc.FileFolder(), doc.FileName(), doc.FileType());
    // A file in the resource folder, so that the export has something to copy beside the page.
    ASSERT_TRUE(testsupport::writeFile(files.resourceFolder + QStringLiteral("/x.png"), "png"));
    // A slash or a colon in a title becomes an underscore, so the proposed name can't be taken for
    // a path. A title of two dots would mean the parent folder, so it is replaced as a whole.
    EXPECT_EQ(SafeExportName(QStringLiteral("a/b:c")), "a_b_c");
    EXPECT_EQ(SafeExportName(QStringLiteral("..")), "document");

    const QString out = home().path(QStringLiteral("out"));
    QDir().mkpath(out);
    listFolder(root());
    QStringList proposed;
    // Records the proposed name and answers with another one that has no extension; the export
    // adds ".html" itself.
    SetSavePathPicker([&](QWidget*, const QString& name) {
        proposed << name;
        return out + QStringLiteral("/Page");
    });
    list->SelectRow(rowOf(html));
    list->OnExportDocuments();
    EXPECT_EQ(proposed, QStringList{"a_b_c"});
    EXPECT_TRUE(QFileInfo(out + "/Page.html").isFile());
    // The resource folder keeps the document's stored name even though the page is now
    // "Page.html", because the references inside the page use that name.
    EXPECT_EQ(testsupport::readFile(out + '/' + doc.FileName() + "/x.png"), "png");
    // Replacing is asked; No keeps the file.
    ASSERT_TRUE(testsupport::writeFile(out + "/Page.html", "mine"));
    dialogs.answers = {core::IDC_BASICDIALOG_CANCEL};
    list->OnExportDocuments();
    EXPECT_EQ(testsupport::readFile(out + "/Page.html"), "mine");
    // A pdf as itself, no folder.
    SetSavePathPicker([&](QWidget*, const QString&) { return out + QStringLiteral("/paper.pdf"); });
    list->SelectRow(rowOf(pdf));
    list->OnExportDocuments();
    EXPECT_EQ(testsupport::readFile(out + "/paper.pdf"), "%PDF");
    // A folder whose owner write bit is clear.
    const QString locked = home().path(QStringLiteral("locked"));
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    SetSavePathPicker([&](QWidget*, const QString&) { return locked + QStringLiteral("/paper.pdf"); });
    // Emptied so that the one message counted below comes from the locked folder and not from the
    // question about replacing.
    dialogs.boxes.clear();
    list->OnExportDocuments();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes.front().content, "Destination folder access denied.");
    EXPECT_FALSE(QFileInfo::exists(locked + "/paper.pdf"));
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(LibraryViewsTest, InformationBoxCountsAgreeWithTheDatabase)
{
    makeLibrary();
    BMFolders* one = addFolder(root(), QStringLiteral("one"));
    addDocument(one, QStringLiteral("a"), QStringLiteral("html"));
    addDocument(root(), QStringLiteral("b"), QStringLiteral("html"));
    CBMInfoDlg d;
    // Called by hand because the dialog is not shown. It fills in the counts and starts the walk
    // that adds up the used space.
    d.OnInitDialog();
    // Compared with queries instead of fixed numbers. Here both are 2: the root and "one", and the
    // documents "a" and "b".
    EXPECT_EQ(d.FoldersText(), sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTFolder;"));
    EXPECT_EQ(d.DocumentsText(), sqliteTool(rptDb(), "SELECT COUNT(*) FROM RPTDocument;"));
    EXPECT_EQ(d.PathText(), core::settings().root.GBMPATH);
    // The space is added up in the background; its text is final once the walk has reached state
    // 3.
    ASSERT_TRUE(waitFor([&] { return d.WalkState() == 3; }));
    EXPECT_TRUE(d.UsedText().endsWith(QStringLiteral("  MB  ")));
}

// ---- renders ----

// The Library frame and its dialogs offscreen into <build>/screenshots/library_*.png, for a person
// to look at.
TEST_F(LibraryViewsTest, RowsShowThePictureOfTheirDocumentType)
{
    makeLibrary();
    // The expected picture for each type. The last entry is a type without a picture of its own
    // and falls back to 0, the same as html.
    const struct {
        const char* type;
        int picture;
    } cases[] = {{"html", 0}, {"docx", 1}, {"pdf", 2}, {"pps", 3}, {"ps", 4}, {"rtf", 5}, {"xlsx", 6}, {"txt", 7}, {"zip", 0}};
    // Keyed by document id because the list sorts its rows, so their order is not that of the
    // table.
    QMap<int, int> pictureOf;
    for (const auto& c : cases)
        pictureOf.insert(addDocument(root(), QString::fromLatin1(c.type), QString::fromLatin1(c.type)), c.picture);
    listFolder(root());
    ASSERT_EQ(list->RowCount(), int(std::size(cases)));
    // Both sides are converted to one pixel format, so the comparison is about the pixels and not
    // about how they are stored.
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
    QSet<QByteArray> distinct;
    for (int row = 0; row < list->RowCount(); ++row) {
        const int expected = pictureOf.value(list->DocIdOfRow(row), -1);
        SCOPED_TRACE(expected);
        const QImage shown = image(list->Model()->item(row, CViewRptReport::COL_ICON)->icon());
        EXPECT_EQ(shown, shell::DocumentTypePicture(expected).toImage().convertToFormat(QImage::Format_ARGB32));
        distinct.insert(QByteArray(reinterpret_cast<const char*>(shown.constBits()), int(shown.sizeInBytes())));
    }
    // Nine types are listed, and html and zip share a picture, which leaves eight. This catches a
    // mistake that comparing with the expected picture can't: two types given the same image.
    EXPECT_EQ(distinct.size(), 8); // one picture a type; the unknown one looks like a web page
    const QStandardItem* header = list->Model()->horizontalHeaderItem(CViewRptReport::COL_ICON);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->icon().isNull());
    EXPECT_EQ(header->toolTip(), LoadText(1308));
    QPixmap strip(16 * 9 + 8 * 2, 16 + 4);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (int i = 0; i <= shell::kDocumentHeaderPicture; ++i)
        painter.drawPixmap(2 + i * 18, 2, shell::DocumentTypePicture(i));
    painter.end();
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    strip.scaled(strip.size() * 4).save(folder + QStringLiteral("/library_document_type_pictures.png"));
    list->grab().save(folder + QStringLiteral("/library_list_type_pictures.png"));
}

TEST_F(LibraryViewsTest, ColumnsShowTheirWholeCaptionsAndCellsOnFirstShow)
{
    makeLibrary();
    for (const char* type : {"html", "pdf", "docx"})
        addDocument(root(), QStringLiteral("A document of type %1").arg(QLatin1String(type)), QString::fromLatin1(type));
    listFolder(root());
    ASSERT_EQ(list->RowCount(), 3);
    shell::BaseReportControl* report = list->Report();
    QHeaderView* header = report->header();
    // Caption and every cell in the report's font, with a few pixels of cell margin.
    const auto needed = [&](int column) {
        int width = header->fontMetrics().horizontalAdvance(list->Model()->horizontalHeaderItem(column)->text());
        for (int row = 0; row < list->RowCount(); ++row)
            width = std::max(width, report->fontMetrics().horizontalAdvance(list->Model()->item(row, column)->text()));
        return width + 8;
    };
    const int columns[] = {CViewRptReport::COL_DATE, CViewRptReport::COL_TYPE, CViewRptReport::COL_SOURCE};
    // The widths are set once the view has its final size, which can be after the listing, so they
    // are waited for. The loop below repeats the check to name the column that is too narrow.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(std::begin(columns), std::end(columns), [&](int c) { return header->sectionSize(c) >= needed(c); });
    }, 10000));
    for (int c : columns)
        EXPECT_GE(header->sectionSize(c), needed(c)) << "column " << c;
    // The room left goes to the titles, not to an empty strip on the right.
    int used = 0;
    // Adds up the visible columns; hidden ones, such as the folder column outside a filter result,
    // take no room. Two pixels less than the visible width are accepted.
    for (int c = 0; c < header->count(); ++c)
        used += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
    EXPECT_GE(used, report->viewport()->width() - 2);
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    EXPECT_TRUE(frame->grab().save(folder + QStringLiteral("/library_list_columns.png")));
    // A width the user sets afterwards stays through a new listing.
    header->resizeSection(CViewRptReport::COL_SOURCE, 300);
    listFolder(root());
    // Lets any resizing that was put off until the event loop happen now; otherwise the width
    // could still be changed after the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(CViewRptReport::COL_SOURCE), 300);
}

TEST_F(LibraryViewsTest, LibraryScreenshots)
{
    makeLibrary();
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Saves the picture and checks it; a dialog shows its caption and the pack's texts of the ids.
    const auto shoot = [&](QWidget* w, const QString& name, int titleId = 0, std::initializer_list<int> textIds = {}) {
        // Pending layout and paint events are handled before the picture is taken, so it shows the
        // finished state.
        shelltest::settle();
        QCoreApplication::processEvents();
        testsupport::RenderExpect expect;
        // The frame is no window of its own; its filter bar leads with a label left empty as a gap,
        // and its status bar is empty while nothing loads.
        expect.needsTitle = titleId != 0;
        expect.allowEmptyTexts = titleId == 0;
        if (titleId)
            expect.title = LoadText(titleId);
        for (int id : textIds)
            expect.texts << LoadText(id);
        testsupport::checkRender(w, folder, QStringLiteral("library_") + name, expect);
    };
    BMFolders* work = addFolder(root(), QStringLiteral("Work"));
    addFolder(work, QStringLiteral("Reports"));
    addFolder(root(), QStringLiteral("Travel"));
    const int page = addDocument(work, QStringLiteral("Solar panels on every roof"), QStringLiteral("html"),
                                 "<html><body><h1>Solar panels</h1><p>Stored copy of the article.</p></body></html>");
    addDocument(work, QStringLiteral("Quarterly figures"), QStringLiteral("pdf"), "%PDF");
    addDocument(work, QStringLiteral("Wind and tide"), QStringLiteral("html"));
    tree->ItemOf(work)->setExpanded(true);
    listFolder(work);
    list->SelectRow(rowOf(page));
    list->FireSelectionTimer();
    platform::web::WebView* browser = frame->GetBrowserPane()->GetWebView()->Browser();
    // The address alone is not enough, because it can be set before the page is painted. The pause
    // afterwards gives the page's process time to deliver its picture.
    waitFor([&] { return browser->url().toString() == StorePageUrl(3, page) && !browser->webPage()->isLoading(); }, 15000);
    QTest::qWait(300);
    shoot(frame.get(), "frame_full_page");
    list->OnViewSummary();
    list->FireSelectionTimer();
    QTest::qWait(800);
    shoot(frame.get(), "frame_summary");
    // Back to Full Page first, so that the filter picture does not depend on the Summary layout
    // taken before it.
    list->OnViewFullPage();
    list->FilterBox()->setEditText(QStringLiteral("solar"));
    list->OnStartFilter();
    shoot(frame.get(), "frame_filter");

    // The dialogs that ask for a folder start from the tree's current item, so it is set to a
    // folder that has content to show.
    tree->Tree()->setCurrentItem(tree->ItemOf(work));
    news::RSSNews doc;
    library::RptGetNewsItemRecord get{page, &doc, false};
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &get);
    // Shown without being modal: a modal loop would wait for a user before the picture could be
    // taken.
    const auto show = [&](QDialog& d, const QString& name, int titleId, std::initializer_list<int> textIds) {
        d.show();
        shoot(&d, name, titleId, textIds);
        d.hide();
    };
    {
        CDialogBM03 d(QStringLiteral("http://example.com/a.html"), QStringLiteral("Solar panels"), QStringLiteral("Summary"),
                      QString(), QString(), QString(), true, frame.get());
        show(d, "dialog_save_to_library", 4231, {4232, 4241, 4233, 4243, 3001, 3005});
    }
    {
        CDialogBM03 d(&doc, frame.get());
        show(d, "dialog_modify", 4242, {4232, 4241, 3001, 3005});
    }
    {
        // A link that is never fetched: the dialog ends at once, then shows its bar for the render.
        CDialogBM04 d(QStringLiteral("ftp://127.0.0.1/a.html"), {}, {}, {}, {}, {}, root(), frame.get());
        d.show();
        // Gives the refused save time to end, so that its own last texts don't overwrite the
        // caption, the bar and the status set next. The dialog is then shown once more because it
        // may have closed itself.
        shelltest::settle();
        d.setWindowTitle(LoadText(4234));
        d.ProgressBar()->setValue(40);
        d.StatusLabel()->setText(QStringLiteral("40% Finish"));
        d.show();
        shoot(&d, QStringLiteral("dialog_page_save"), 4234, {3005});
    }
    {
        CDialogBM01 d(work, frame.get());
        show(d, "dialog_new_folder", 4228, {4229, 4230, 3009, 3005});
    }
    {
        CDialogBM02 d(frame.get());
        show(d, "dialog_edit_folders", 4044, {3009, 3010, 3011, 3017});
    }
    {
        CDialogBMMove d(work, frame.get());
        show(d, "dialog_move_folder", 4045, {4046, 3001, 3005});
    }
    {
        CDialogBM05 d(&doc, frame.get());
        show(d, "dialog_move_document", 4235, {4236, 4237, 3001, 3005});
    }
    {
        CBMImportFileDlg d(frame.get());
        show(d, "dialog_import", 2986, {4096, 3012, 4097, 4232, 4241, 4233, 3001, 3005});
    }
    {
        CBMInfoDlg d(frame.get());
        d.OnInitDialog();
        // Waits for the walk so that the picture shows the final size and not an interim text.
        waitFor([&] { return d.WalkState() == 3; }, 5000);
        show(d, "dialog_information", 4032, {4033, 4034, 4035, 4036, 4037, 4038, 4039, 3006});
    }
}
