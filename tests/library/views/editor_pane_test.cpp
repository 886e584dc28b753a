// The Library frame's editor pane over a real library store and the database thread: edit a
// stored document in place, save, leave Edit mode with and without the question, fail a write,
// Save As a complete copy, and store a new page through the new-document form.
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"
#include "library/views/dialog_bm08.h"
#include "library/views/dialog_bm_new_doc.h"
#include "library/views/view_web_edit.h"
#include "library/views/web_edit_view.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "newsviews/html_edit_page.h"
#include "ui/command_bar_color_controls.h"
#include "ui/command_bars.h"
#include "tests/library/library_fixture.h"
#include "tests/support/render_checks.h"
#include "tests/support/temp_home.h"
#include "tests/support/event_wait.h"

#include <QTemporaryDir>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <deque>

using libraryviews::CViewWebEdit;

namespace {

using testsupport::waitFor;

using testsupport::readFile;

// Records every box and answers from a script (else the default button).
class Boxes : public core::DialogHost {
public:
    struct Box {
        int style;
        QString title, content;
    };
    // Records the box before picking the answer, so a test sees every box that came through here,
    // scripted or not. Scripted answers are used up one per box. With answers {6} and two boxes,
    // the first gets 6 and the second falls through to its default button.
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        shown.push_back({style, title, content});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return core::defaultButtonFor(style, buttons);
    }
    // Leaves no trace in `shown`, so an empty `shown` says nothing about calls made here.
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    std::vector<Box> shown;
    std::deque<int> answers;
};

// Plays the frame's part for the pane. Settings the pane writes are kept in plain fields and read
// back through the getters, while actions are only counted or listed, so a test can set up a state
// beforehand and check afterwards what the pane asked for.
class FakeViews : public libraryviews::LibraryViewsLink {
public:
    int PaneState() const override { return paneState; }
    void SetPaneState(int s) override { paneState = s; }
    int ViewMode() const override { return viewMode; }
    void SetViewMode(int m) override { viewMode = m; }
    void BlankBrowser() override { ++blanks; }
    void ShowSelectedItem() override { ++shows; }
    int FocusedDocumentId() const override { return focused; }
    int RowCount() const override { return rows; }
    // Clears the focus as well, so FocusedDocumentId() returns 0 from here on.
    void DeselectAllRows() override { focused = 0; }
    library::BMFolders* LibraryRoot() const override { return root; }
    library::BMFolders* SelectedTreeFolder() const override { return selected; }
    QTreeWidget* LibraryTree() const override { return nullptr; }
    void DocumentAddedByEditor(library::BMFolders* folder) override { added.push_back(folder); }
    void PaneCommand(int c) override { commands.push_back(c); }
    bool FavoritesPanelOpen() const override { return false; }
    void RebuildMainMenu() override {}
    void ToggleFullWindow() override { ++toggles; }
    QWidget* Frame() const override { return frame; }

    // Pane state 2 with view mode 5 is how these tests represent Edit mode; a successful exit is
    // expected to turn both into 1.
    int paneState = 2, viewMode = 5, blanks = 0, shows = 0, focused = 0, rows = 1, toggles = 0;
    // Both folder pointers are borrowed from the tree the fixture owns and are valid only as long
    // as that tree is.
    library::BMFolders* root = nullptr;
    library::BMFolders* selected = nullptr;
    std::vector<library::BMFolders*> added;
    std::vector<int> commands;
    QWidget* frame = nullptr;
};

// Each of "one", "word" and "two" occurs once, so a test can select it without ambiguity. The
// picture address is relative and starts with the document's own file name, which is what the copy
// and save tests look for. Tests where nothing may be written compare the file with these exact
// bytes.
const QByteArray kPage = "<html><head><title>t</title></head><body><p>one word two</p>"
                         "<img src=\"abcd1234/pic.png\"></body></html>";

// Gives each test one folder, one stored document and a live pane. The pane talks to the store for
// data, to `views` for the frame and to `boxes` for questions, and the tests check all three after
// driving the pane.
class EditorPaneTest : public librarytest::LibraryStoreTest {
protected:
    // The rows go in before the folder tree is loaded, because the tree is a snapshot in which
    // FindChild(2) must find the "Work" folder. If one of the ASSERT lines fails, the rest of the
    // setup and the test body are skipped, but TearDown still runs.
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        // The host is a global pointer to a member of this fixture, so TearDown must reset it
        // before the fixture is destroyed.
        core::setDialogHost(&boxes);
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        addFolderRow(2, 1, "Work");
        // Document 10 lies in folder 2 and is stored as abcd1234.html, with its pictures in the
        // folder abcd1234 beside it.
        addDocRow(10, 2, "Doc", "abcd1234", "html", false, QString(), &kPage);
        root = library::LoadRptFolderTree();
        ASSERT_TRUE(root);
        root->SetTitle(LoadText(1203)); // as the library frame titles it
        views.root = root.get();
        views.selected = root->FindChild(2);
        views.focused = 10;
        frame = std::make_unique<QWidget>();
        views.frame = frame.get();
        // The frame is the Qt parent and deletes the pane, which is why the fixture keeps only a
        // raw pointer.
        pane = new CViewWebEdit(views, frame.get());
        shell::CreatePaneView(pane, frame.get());
        auto* layout = new QVBoxLayout(frame.get());
        layout->addWidget(pane);
        frame->resize(1000, 700);
        frame->show();
    }
    void TearDown() override
    {
        // The frame goes first because it takes the pane with it, and the pane works with the
        // views, the dialog host and the folder tree. After this line `pane` dangles. The tree is
        // released only once the database thread has stopped.
        frame.reset();
        core::setDialogHost(nullptr);
        storetest::StopDbThread();
        root.reset();
        LibraryStoreTest::TearDown();
    }

    // Reads the row from the store on every call, so changes made by a save are seen. A failed
    // read is reported with EXPECT, since ASSERT cannot be used in a function that returns a
    // value, and the caller then gets a default item.
    news::RSSNews document(int id)
    {
        news::RSSNews d;
        EXPECT_TRUE(library::RptGetNewsItem(id, &d));
        return d;
    }

    // Loads the document and waits for the view to report it. A load reported as failed leaves
    // `loaded` false, so the wait runs to its time limit and the result is false, the same as when
    // no report comes.
    bool loadDocument(int id)
    {
        bool loaded = false;
        // Connected before the load starts so that an early signal is not missed. It has to be
        // disconnected before returning, because the lambda refers to a local variable and a later
        // load would write to it.
        auto c = QObject::connect(pane->GetEditView(), &newsviews::CBaseHtmlEditView::documentLoaded,
                                  [&](bool ok) { loaded = ok; });
        pane->LoadDocument(document(id));
        const bool ok = waitFor([&] { return loaded; });
        QObject::disconnect(c);
        return ok;
    }

    // Selects the first occurrence of the text inside a single text node of the body. In "one word
    // two", "word" starts at 4, so the range is 4 to 8. Text split across nodes by formatting is
    // not found, and the result is then false. The word is pasted into a quoted script string as
    // it is, so it must not contain quotes or backslashes.
    bool selectWord(const QString& word)
    {
        return pane->GetEditView()
            ->RunScript(QStringLiteral(R"JS(
(function (w) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
  for (var t = walker.nextNode(); t; t = walker.nextNode()) {
    var at = t.nodeValue.indexOf(w);
    if (at < 0) continue;
    var r = document.createRange(); r.setStart(t, at); r.setEnd(t, at + w.length);
    var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);
    return true;
  }
  return false;
})('%1'))JS").arg(word))
            .toBool();
    }

    // Runs the action; the modal dialog it opens gets `inside` once it is up.
    template <class Dialog>
    void withModal(const std::function<void()>& action, const std::function<void(Dialog*)>& inside)
    {
        // Stays false if the dialog never became the active modal widget, so that the closing
        // check fails and `inside` cannot be skipped unnoticed.
        bool seen = false;
        // Held in a named std::function so that the lambda can schedule itself again through the
        // reference.
        std::function<void()> poll;
        poll = [&] {
            // The cast gives null both when no modal window is up and when one of another type is,
            // and in either case polling goes on.
            if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                seen = true;
                inside(d);
                return;
            }
            QTimer::singleShot(20, poll);
        };
        // The timer must be armed before the action, which does not return while its dialog is
        // open; the poll runs inside the dialog's own event loop. For the same reason `inside` has
        // to end the dialog, or the action would never come back.
        QTimer::singleShot(20, poll);
        action();
        EXPECT_TRUE(seen);
    }

    // Path of the document's page file, worked out from the names in its row. It changes with the
    // row, so a copy yields its own file.
    QString mainFile(const news::RSSNews& d)
    {
        return library::RptDocumentFilesOf(d.FileFolder(), d.FileName(), d.FileType()).mainFile;
    }

    Boxes boxes;
    FakeViews views;
    std::unique_ptr<library::BMFolders> root;
    std::unique_ptr<QWidget> frame;
    CViewWebEdit* pane = nullptr;
};

TEST_F(EditorPaneTest, BoldSavedInPlaceShowsAfterExitAndReopening)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    // The selection was made by script, so the view's states are refreshed first and the bar is
    // updated from them before its Bold button is checked.
    pane->GetEditView()->RefreshStates();
    pane->UpdateCommandStates();
    EXPECT_TRUE(pane->GetEditBar()->FindControl(CViewWebEdit::ID_BOLD)->isEnabled());
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    EXPECT_TRUE(pane->GetEditBar()->FindControl(CViewWebEdit::ID_BOLD)->isChecked());
    EXPECT_TRUE(pane->IsModified());
    pane->OnSave();
    EXPECT_TRUE(boxes.shown.empty());
    // Checks the bytes on disk, not the page in memory. The picture address must still be the
    // relative one, as an absolute one would tie the page to its present place.
    const QByteArray saved = readFile(mainFile(document(10)));
    EXPECT_TRUE(saved.contains("<b>word</b>")) << saved.constData();
    EXPECT_TRUE(saved.contains("src=\"abcd1234/pic.png\""));

    pane->OnExitEditMode();
    EXPECT_TRUE(boxes.shown.empty()); // nothing unsaved, nothing asked
    EXPECT_EQ(views.paneState, 1);
    EXPECT_EQ(views.viewMode, 1);
    EXPECT_EQ(views.commands, std::vector<int>{libraryviews::PANE_COMMAND_BROWSE});
    EXPECT_EQ(views.shows, 1);

    // Loading again after the exit shows that the bold text comes from the stored file and not
    // from a page left in the view.
    ASSERT_TRUE(loadDocument(10));
    EXPECT_TRUE(pane->GetEditView()->SerializeDocument().contains(QStringLiteral("<b>word</b>")));
}

// Covers both ways of leaving without a write: no question when Undo has brought the page back to
// its loaded state, and one question answered "No" when a change remains.
TEST_F(EditorPaneTest, UndoToLoadedStateAsksNothingAndNoLeavesTheFile)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    pane->OnUndo();
    EXPECT_FALSE(pane->IsModified());
    pane->OnExitEditMode();
    EXPECT_TRUE(boxes.shown.empty());

    // The first exit moved the fake frame out of Edit mode, so the second half has to put it back
    // by hand.
    views.paneState = 2;
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("two")));
    pane->OnFormatCommand(CViewWebEdit::ID_ITALIC);
    boxes.answers = {7}; // "No"
    pane->OnExitEditMode();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].content, QStringLiteral("Do you want to save your change?"));
    // Compares the whole file, so even a rewrite without the italic text would be noticed if it
    // changed a byte.
    EXPECT_EQ(readFile(mainFile(document(10))), kPage);
}

TEST_F(EditorPaneTest, FailedWriteShowsTheErrorKeepsModifiedAndTheOldBytes)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_UNDERLINE);
    // The replaced writer fails without touching the disk, so the comparison with kPage below also
    // shows that the save does not alter the file by another route.
    pane->GetEditView()->SetWriter([](const QString&, const QByteArray&) { return false; });
    pane->OnSave();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.shown[0].content, QStringLiteral("Write document failed."));
    EXPECT_TRUE(pane->IsModified());
    EXPECT_EQ(readFile(mainFile(document(10))), kPage);
}

// "Yes" to the save question while the file cannot be written (a folder stands where it goes,
// which also stops root): leaving Edit mode, both ways, keeps the mode and the edits.
TEST_F(EditorPaneTest, LeavingAfterAFailedSaveKeepsEditModeAndTheEdits)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    const QString file = mainFile(document(10));
    // The file has to go first, since a folder cannot be made under a name already in use.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"Exit Edit mode", [&] { pane->OnExitEditMode(); }},
        {"another document shown", [&] { pane->ConfirmSaveChanges(); }},
    };
    // Both ways run on the same loaded page without a reload, so the second pass also depends on
    // the first having kept the edits.
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        boxes.shown.clear();
        // Only the save question is scripted. The error box that follows finds the queue empty and
        // gets its default button.
        boxes.answers = {6}; // "Yes"
        leave();
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[0].content, QStringLiteral("Do you want to save your change?"));
        EXPECT_EQ(boxes.shown[1].content, QStringLiteral("Write document failed."));
        EXPECT_EQ(views.paneState, 2);
        EXPECT_EQ(views.viewMode, 5);
        EXPECT_TRUE(views.commands.empty());
        EXPECT_TRUE(pane->IsModified());
        // The condition is never true, so this merely runs events for 200 ms and its result is
        // ignored. Without it, a page change under way could go unnoticed by the next check.
        waitFor([] { return false; }, 200); // a blank page would be on its way now
        EXPECT_TRUE(pane->GetEditView()->SerializeDocument().contains(QStringLiteral("<b>word</b>")));
    }
    // Once the file can be written, "Yes" stores the edits and leaves.
    ASSERT_TRUE(QDir().rmdir(file));
    boxes.answers = {6};
    pane->OnExitEditMode();
    EXPECT_EQ(views.paneState, 1);
    EXPECT_TRUE(readFile(file).contains("<b>word</b>"));
}

TEST_F(EditorPaneTest, SaveAsLeavesACompleteCopyThatOutlivesTheOriginal)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    int copyId = 0;
    withModal<libraryviews::CDialogBM08>([&] { pane->OnSaveAs(); },
                                         [&](libraryviews::CDialogBM08* d) {
                                             d->TitleEdit()->setText(QStringLiteral("Copy"));
                                             d->accept();
                                             // The id is read after accept(), which makes the
                                             // copy, and while the dialog is still there to be
                                             // asked.
                                             copyId = d->CopyId();
                                         });
    ASSERT_GT(copyId, 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(views.added.size(), 1u);
    const news::RSSNews copy = document(copyId);
    EXPECT_EQ(copy.title, QStringLiteral("Copy"));
    // A file name of its own gives the copy its own resource folder, which is what lets it survive
    // the removal below.
    EXPECT_NE(copy.FileName(), QStringLiteral("abcd1234"));
    // Once, after Save As, leaving counts as unsaved while Undo is possible.
    EXPECT_TRUE(pane->IsModified());

    // The original goes; every reference of the copy resolves inside its own folder.
    library::RptRemoveNewsItemsRecord remove;
    remove.docIds << 10;
    // Two things must hold: the action was carried out on the database thread, and the operation
    // itself reported success in the record.
    ASSERT_TRUE(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, &remove) && remove.result);
    const QString copyFile = mainFile(copy);
    const QByteArray html = readFile(copyFile);
    EXPECT_TRUE(html.contains("<b>word</b>"));
    // The original's name anywhere in the copy would be a reference into the folder just removed.
    EXPECT_FALSE(html.contains("abcd1234"));
    const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
    int refs = 0;
    // The loop header counts the references. The check for exactly 1 afterwards keeps the test
    // from passing when no picture was found and the loop body never ran.
    for (auto m = src.globalMatch(QString::fromUtf8(html)); m.hasNext(); ++refs) {
        const QString ref = m.next().captured(1);
        EXPECT_TRUE(ref.startsWith(copy.FileName() + QLatin1Char('/'))) << ref.toStdString();
        // An address is resolved against the folder of the page file, so "name/pic.png" must exist
        // right beside the copy's page.
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(copyFile).path() + QLatin1Char('/') + ref)) << ref.toStdString();
    }
    EXPECT_EQ(refs, 1);
}

TEST_F(EditorPaneTest, SaveAsWithoutTheEditorShownLeavesNoCopy)
{
    ASSERT_TRUE(loadDocument(10));
    // The document stays loaded but the frame no longer reports Edit mode, and that alone must
    // make the copy fail.
    views.paneState = 1;
    // Starts at -1 so that the 0 expected below can only have come from the dialog.
    int copyId = -1;
    withModal<libraryviews::CDialogBM08>([&] { pane->OnSaveAs(); },
                                         [&](libraryviews::CDialogBM08* d) {
                                             // Nothing rejects the dialog after this, so it is
                                             // expected to close even though the copy failed,
                                             // unlike the new-document form, which stays open
                                             // after a failed write.
                                             d->accept();
                                             copyId = d->CopyId();
                                         });
    EXPECT_EQ(copyId, 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].content, QStringLiteral("Write document failed."));
    EXPECT_EQ(librarytest::rawQuery(rptDb(), "SELECT COUNT(*) FROM RPTDocument"), QStringLiteral("1"));
    // Only the original's files are left in the documents folder.
    QStringList left;
    // Lists the top level only, without the contents of abcd1234. The iterator promises no order,
    // hence the sort before comparing.
    for (QDirIterator it(documents(), QDir::AllEntries | QDir::NoDotAndDotDot); it.hasNext();)
        left << QFileInfo(it.next()).fileName();
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("abcd1234"), QStringLiteral("abcd1234.html")}));
}

// Takes one new page through three saves in a row: cancelled, failed and successful. The first two
// must leave the page modified and still new, because the next save starts from it.
TEST_F(EditorPaneTest, NewPageCancelledKeepsEditsThenStoredAsDocument)
{
    pane->StartNewDocument();
    auto* view = pane->GetEditView();
    ASSERT_TRUE(waitFor([&] { return view->HasDocument(); }));
    // Having a document is not enough: the page becomes editable at its own pace, so the test also
    // waits for design mode before changing the text.
    ASSERT_TRUE(waitFor([&] { return view->RunScript(QStringLiteral("document.designMode")).toString() == QLatin1String("on"); }));
    view->RunScript(QStringLiteral("document.body.appendChild(document.createTextNode('fresh text')); true"));
    // The text was added by script and not through a pane command, so the view has to be told to
    // look at the page again before IsModified() is checked.
    view->RefreshStates();
    EXPECT_TRUE(pane->IsModified());
    EXPECT_TRUE(pane->HoldsNewPage());

    QString folder;
    withModal<libraryviews::CDialogBMNewDoc>([&] { pane->OnSave(); },
                                             [&](libraryviews::CDialogBMNewDoc* d) {
                                                 // Kept outside the callback so that the folder's
                                                 // removal can be checked after the dialog has
                                                 // closed.
                                                 folder = d->ResourceFolder();
                                                 EXPECT_TRUE(QFileInfo(folder).isDir());
                                                 d->reject();
                                             });
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(pane->IsModified());
    EXPECT_TRUE(pane->HoldsNewPage());
    EXPECT_FALSE(QFileInfo::exists(folder)); // the empty folder it made is gone
    EXPECT_EQ(librarytest::rawQuery(rptDb(), "SELECT COUNT(*) FROM RPTDocument"), QStringLiteral("1"));

    // A write that fails says so, adds no row and leaves the form open.
    view->SetWriter([](const QString&, const QByteArray&) { return false; });
    withModal<libraryviews::CDialogBMNewDoc>([&] { pane->OnSave(); },
                                             [&](libraryviews::CDialogBMNewDoc* d) {
                                                 d->accept();
                                                 EXPECT_TRUE(d->isVisible());
                                                 // The failed accept() left the form open, so it must
                                                 // be closed here or OnSave() would not return.
                                                 d->reject();
                                             });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].content, QStringLiteral("Write document failed."));
    EXPECT_EQ(librarytest::rawQuery(rptDb(), "SELECT COUNT(*) FROM RPTDocument"), QStringLiteral("1"));
    EXPECT_TRUE(pane->IsModified());
    // Puts the real file writer back for the successful save, which must also start without the
    // error box recorded above.
    view->SetWriter(&newsviews::CBaseHtmlEditView::WriteFileWhole);
    boxes.shown.clear();

    QString path;
    withModal<libraryviews::CDialogBMNewDoc>([&] { pane->OnSave(); },
                                             [&](libraryviews::CDialogBMNewDoc* d) {
                                                 d->TitleEdit()->setText(QStringLiteral("Fresh"));
                                                 path = d->DocumentPath();
                                                 d->accept();
                                             });
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(pane->HoldsNewPage());
    EXPECT_TRUE(readFile(path).contains("fresh text"));
    // Leaving out document 10 singles out the new row; the title typed into the form must have
    // reached the store.
    EXPECT_EQ(librarytest::rawQuery(rptDb(), "SELECT doc_title FROM RPTDocument WHERE doc_id <> 10"), QStringLiteral("Fresh"));
    EXPECT_EQ(views.added.size(), 1u);
}

// The process's umask for a while.
struct ScopedUmask {
    // umask() installs the new mask and returns the former one, which the destructor puts back,
    // even when a failed ASSERT leaves the test early. The mask holds for the whole process,
    // including its other threads.
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

// Every file the editor writes is the user's only, whatever the umask and whatever bits an
// older file had.
TEST_F(EditorPaneTest, EveryFileTheEditorWritesIsUserOnlyUnderAnyUmask)
{
    // Gives the permission bits without the file type, so a regular file with mode 0100600 yields
    // 0600. A file that cannot be examined gives -1, which matches no expected mode.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QTemporaryDir outside;
    const QString picture = outside.filePath(QStringLiteral("inserted.png"));
    ASSERT_TRUE(testsupport::writeFile(picture, readFile(doc(QStringLiteral("abcd1234/pic.png")))));
    ::chmod(QFile::encodeName(picture).constData(), 0644);
    pane->choosePicture = [&] { return picture; };
    // A plain create with 0666 would give 0644 under mask 022 and 0666 under mask 0, so neither
    // case yields 0600 by chance. The second pass inserts the same picture again; its name is
    // taken by then, so the copy becomes 1_inserted.png.
    const struct {
        mode_t mask;
        const char* pictureAt;
        const char* copiedName;
    } cases[] = {{022, "one", "inserted.png"}, {0, "two", "1_inserted.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const ScopedUmask mask(c.mask);
        // The mode is widened again in each pass. Otherwise the second pass would start with the
        // 0600 left by the first and prove nothing about the save.
        const QString file = mainFile(document(10));
        ::chmod(QFile::encodeName(file).constData(), 0644); // an older file's bits
        ASSERT_TRUE(loadDocument(10));
        ASSERT_TRUE(selectWord(QStringLiteral("word")));
        pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
        ASSERT_TRUE(selectWord(QLatin1String(c.pictureAt)));
        pane->OnFormatCommand(CViewWebEdit::ID_INSERT_PICTURE);
        ASSERT_TRUE(pane->OnSave());
        EXPECT_EQ(mode(file), 0600);
        EXPECT_EQ(mode(doc(QStringLiteral("abcd1234/") + QLatin1String(c.copiedName))), 0600);

        int copyId = 0;
        withModal<libraryviews::CDialogBM08>([&] { pane->OnSaveAs(); },
                                             [&](libraryviews::CDialogBM08* d) {
                                                 d->accept();
                                                 copyId = d->CopyId();
                                             });
        ASSERT_GT(copyId, 0);
        EXPECT_EQ(mode(mainFile(document(copyId))), 0600);
    }
}

TEST_F(EditorPaneTest, ANewPageStoredAsADocumentIsUserOnlyUnderAnOpenUmask)
{
    struct stat st {};
    // Set before the page is started, so everything this test creates falls under it. With mask 0,
    // a plain create with 0666 would leave the file open to everyone.
    const ScopedUmask mask(0);
    pane->StartNewDocument();
    auto* view = pane->GetEditView();
    ASSERT_TRUE(waitFor([&] { return view->HasDocument(); }));
    ASSERT_TRUE(waitFor([&] { return view->RunScript(QStringLiteral("document.designMode")).toString() == QLatin1String("on"); }));
    view->RunScript(QStringLiteral("document.body.appendChild(document.createTextNode('fresh text')); true"));
    view->RefreshStates();
    QString path;
    withModal<libraryviews::CDialogBMNewDoc>([&] { pane->OnSave(); },
                                             [&](libraryviews::CDialogBMNewDoc* d) {
                                                 d->TitleEdit()->setText(QStringLiteral("Fresh"));
                                                 path = d->DocumentPath();
                                                 d->accept();
                                             });
    ASSERT_TRUE(readFile(path).contains("fresh text"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), 0600);
}

TEST_F(EditorPaneTest, PicturesAreCopiedBesideThePageAndLinksKeepWebSchemes)
{
    ASSERT_TRUE(loadDocument(10));
    QTemporaryDir outside;
    // The space is deliberate: the copy is expected as my_pic.png, so its address in the page
    // needs no escaping.
    const QString picture = outside.filePath(QStringLiteral("my pic.png"));
    ASSERT_TRUE(testsupport::writeFile(picture, readFile(doc(QStringLiteral("abcd1234/pic.png")))));
    pane->choosePicture = [&] { return picture; };
    ASSERT_TRUE(selectWord(QStringLiteral("one")));
    pane->OnFormatCommand(CViewWebEdit::ID_INSERT_PICTURE);
    ASSERT_TRUE(selectWord(QStringLiteral("two")));
    // Both addresses are applied to the same selection. The script address must leave nothing in
    // the page, while the web address that follows must become the link.
    pane->askLinkAddress = [] { return QStringLiteral("javascript:alert(1)"); };
    pane->OnFormatCommand(CViewWebEdit::ID_HYPERLINK);
    pane->askLinkAddress = [] { return QStringLiteral("https://example.org/"); };
    pane->OnFormatCommand(CViewWebEdit::ID_HYPERLINK);
    pane->OnSave();
    const QByteArray html = readFile(mainFile(document(10)));
    EXPECT_TRUE(html.contains("src=\"abcd1234/my_pic.png\"")) << html.constData();
    EXPECT_TRUE(QFileInfo::exists(doc(QStringLiteral("abcd1234/my_pic.png"))));
    EXPECT_TRUE(html.contains("href=\"https://example.org/\""));
    EXPECT_FALSE(html.contains("javascript:"));
    // The saved page must hold neither the zemtu: scheme nor a file: address, as the picture is to
    // be found by its relative address alone.
    EXPECT_FALSE(html.contains("zemtu:"));
    EXPECT_FALSE(html.contains("file:"));
}

TEST_F(EditorPaneTest, ContextMenuSaveFollowsUndoAndFindLeavesNoMarks)
{
    ASSERT_TRUE(loadDocument(10));
    auto* view = pane->GetEditView();
    // An id that is not in the menu also reads as disabled. The later checks for true are what
    // show that the Save and Undo entries exist.
    auto stateOf = [](QMenu* menu, int id) {
        for (QAction* a : menu->actions())
            if (a->data().toInt() == id)
                return a->isEnabled();
        return false;
    };
    std::unique_ptr<QMenu> menu(view->BuildContextMenu());
    EXPECT_FALSE(stateOf(menu.get(), libraryviews::CWebEditView::ID_SAVE));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    // A new menu is built after the edit, so the states checked are those of this moment; reset()
    // also deletes the earlier menu, which the test owns.
    menu.reset(view->BuildContextMenu());
    EXPECT_TRUE(stateOf(menu.get(), libraryviews::CWebEditView::ID_SAVE));
    EXPECT_TRUE(stateOf(menu.get(), libraryviews::CWebEditView::ID_UNDO));

    view->OpenFindDialog(view->Page()->selectedText());
    ASSERT_TRUE(view->FindDialog() && view->FindDialog()->isVisible());
    EXPECT_EQ(view->FindBox()->text(), QStringLiteral("word"));
    // The program's find bar: the match found enables Next; highlighting marks nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return view->FindDialog()->NextButton()->isEnabled(); }, 5000));
    view->FindDialog()->NextButton()->click();
    // Pressed twice, so highlighting is switched over and back before the page is saved.
    view->FindDialog()->HighlightToggle()->click();
    view->FindDialog()->HighlightToggle()->click();
    QApplication::processEvents();
    // A word that is not there says so.
    view->FindDialog()->SetSearchText(QStringLiteral("zeppelin"));
    ASSERT_TRUE(testsupport::waitFor([&] { return view->FindDialog()->StatusText() == LoadText(4273); }, 5000));
    EXPECT_FALSE(view->FindDialog()->NextButton()->isEnabled());
    view->FindDialog()->close();
    pane->OnSave();
    const QByteArray html = readFile(mainFile(document(10)));
    // The word must still occur exactly once, so neither the searches nor the highlighting may
    // have left a second copy or a marker attribute in the saved page.
    EXPECT_EQ(html.count("word"), 1);
    EXPECT_FALSE(html.contains("data-zemtu"));
}

} // namespace

namespace {

// Saves the picture to <build>/renders and checks it; a dialog shows its caption and the pack's
// texts of the ids, a pane or a menu has none of its own (and a pane's status bar is empty while
// nothing loads).
void checkRender(QWidget* w, const QString& name, int titleId = 0, std::initializer_list<int> textIds = {})
{
    testsupport::RenderExpect expect;
    // A title id of 0 stands for a widget without a caption: no title is required and empty texts
    // are accepted. Any other id makes both checks strict.
    expect.needsTitle = titleId != 0;
    expect.allowEmptyTexts = titleId == 0;
    if (titleId)
        expect.title = LoadText(titleId);
    for (int id : textIds)
        expect.texts << LoadText(id);
    testsupport::checkRender(w, QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders"), name, expect);
}

void settle(int ms)
{
    testsupport::runEventsFor(ms);
}

// PNG renders of the editor pane and its dialogs for a person to look at, in <build>/renders,
// each checked: not blank, sized, captioned, its texts the pack's and none cut off.
TEST_F(EditorPaneTest, Renders)
{
    ASSERT_TRUE(loadDocument(10));
    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    pane->OnFormatCommand(CViewWebEdit::ID_BOLD);
    // The web page is painted while events run, so it gets longer than the popups and dialogs,
    // which wait 200 ms.
    settle(500);
    checkRender(frame.get(), QStringLiteral("editor_pane"));

    QMenu* colours = pane->HighlightButton()->menu();
    // popup() returns at once, where exec() would block until the menu closed. The point (0,
    // height) is the button's lower left corner, so the menu hangs below it as it does in use.
    colours->popup(pane->HighlightButton()->mapToGlobal(QPoint(0, pane->HighlightButton()->height())));
    settle(200);
    checkRender(colours, QStringLiteral("editor_colour_popup"));
    colours->close();

    std::unique_ptr<QMenu> menu(pane->GetEditView()->BuildContextMenu());
    menu->popup(pane->mapToGlobal(QPoint(200, 200)));
    settle(200);
    checkRender(menu.get(), QStringLiteral("editor_context_menu"));
    menu->close();

    {
        // Shown with show(), so the test keeps control and can render it. The write callback only
        // reports failure, and the form is rejected without being accepted. The block destroys it
        // before the next dialog appears.
        libraryviews::CDialogBMNewDoc d(views, [](const QString&) { return false; }, frame.get());
        d.show();
        settle(200);
        checkRender(&d, QStringLiteral("dialog_bm_new_doc"), 4231, {4232, 4241, 4233, 3001, 3005});
        d.reject();
    }
    // Lives on the stack although the frame is its parent. It is destroyed at the end of the test
    // and leaves the frame's children then, so TearDown does not delete it a second time.
    libraryviews::CDialogBM08 d(QStringLiteral("http://example.com/10"), QStringLiteral("Doc"), QString(), QString(),
                                views.selected, 10, frame.get());
    d.SetViews(&views);
    d.show();
    settle(200);
    checkRender(&d, QStringLiteral("dialog_bm08"), 4238, {4239, 4240, 3001, 3005});
    d.reject();
}

} // namespace
