// The Library frame: loading the library store with its questions and orderly end, and the
// commands that follow the document list's mode.
#include "core/schema_library.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"
#include "news/rss_news.h"
#include "shell/frames/frame_rpt.h"
#include "tests/shell/frames/frame_fixtures.h"

#include <functional>

using namespace shell;
using namespace frametest;

namespace {

class FrameRptTest : public FrameStoreTest {
protected:
    QString documents() const { return core::RptDbFolder() + QStringLiteral("/Documents"); }
    QString strayDocument() const { return documents() + QStringLiteral("/stray.html"); }
    void run(ModeFrame& f, int id)
    {
        EXPECT_TRUE(f.OnFrameCommand(id)) << id;
        shelltest::settle();
    }
    static CommandState state(const ModeFrame& f, int id)
    {
        CommandState s;
        EXPECT_TRUE(f.UpdateFrameCommand(id, s)) << id;
        return s;
    }
    // Pages saved as the save dialog does, into a folder of the root: their names.
    QStringList savePages(int count) const
    {
        QStringList names;
        // The tree is loaded here without a frame and belongs to this function, so it is released
        // before a frame loads its own.
        auto root = library::LoadRptFolderTree();
        EXPECT_NE(root, nullptr);
        if (!root)
            return names;
        const int folderId = library::RptAddFolderItem(root.get(), QStringLiteral("Clips"));
        // Points into the tree held by root, so it may be used no longer than root lives.
        library::BMFolders* clips = root->FindChild(folderId);
        for (int i = 1; i <= count; ++i) {
            news::RSSNews page;
            // Set ahead of the name and path calls, whose files expectListed looks for in the
            // library's Documents folder.
            page.storeKind = news::RSS_STORE_LIBRARY;
            page.title = QStringLiteral("Page %1").arg(i);
            // The name has no extension: the page is name plus ".html", and its pictures go into a
            // folder called name.
            const QString name = page.SaveContentAsFile(QStringLiteral("http://example.com/%1.html").arg(i), QStringLiteral("html"));
            // The title inside the page is the same as the one given to its row, so expectListed
            // can ask for one title whichever of the two a repair takes it from.
            EXPECT_TRUE(testsupport::writeFile(page.FilePath(), QStringLiteral("<html><title>Page %1</title></html>").arg(i).toUtf8()));
            EXPECT_TRUE(testsupport::writeFile(documents() + '/' + name + QStringLiteral("/pic.png"), "png"));
            EXPECT_TRUE(library::RptAddNewsItem(clips, &page));
            names << name;
        }
        // Stores the folder once, after the loop has added the pages.
        EXPECT_TRUE(library::UpdateRptFolder(clips));
        return names;
    }
    // Each page's files, and its row in a folder of the loaded tree.
    void expectListed(const CFrameRPT& f, const QStringList& names) const
    {
        QStringList titles;
        for (const QString& name : names) {
            EXPECT_TRUE(QFile::exists(documents() + '/' + name + QStringLiteral(".html"))) << name.toStdString();
            EXPECT_TRUE(QFile::exists(documents() + '/' + name + QStringLiteral("/pic.png"))) << name.toStdString();
            const QString row = dbtest::rawQuery(
                core::RptDbPath(), QStringLiteral("SELECT doc_folderid, doc_title FROM RPTDocument WHERE doc_Filename='%1' AND "
                                                  "doc_Filetype='html'").arg(name));
            // The two columns come back as one line, for instance "2|Page 3", which splits into
            // two fields. An empty answer splits into one field, so the size check also catches a
            // page that has no row.
            const QStringList fields = row.split('|');
            ASSERT_EQ(fields.size(), 2) << name.toStdString() << " has no single row: " << row.toStdString();
            // A repair may put the page into another folder than before; what counts is that the
            // folder exists in the loaded tree.
            EXPECT_NE(library::FindRptFolder(fields[0].toInt()), nullptr) << name.toStdString();
            titles << fields[1];
        }
        titles.sort();
        // The list is fixed, so this helper fits savePages(5) and no other count. Sorting makes
        // the order of names irrelevant, and works as text because the numbers have one digit;
        // "Page 10" would land before "Page 2".
        EXPECT_EQ(titles, QStringList({"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}));
        EXPECT_FALSE(f.LoadFailed());
        // The recovery mark must be gone once loading is done, or the store would still count as
        // being in repair.
        EXPECT_FALSE(QFile::exists(core::RptDocumentsRecoveryMarkPath()));
    }
};

} // namespace

TEST_F(FrameRptTest, SoundStoreLoadsTheTitledRootAndComparesTheDocumentFiles)
{
    ASSERT_TRUE(core::CreateRptDb());
    const QStringList saved = savePages(1);
    // A file without a row, next to a saved page that has one: the load must remove the first and
    // keep the second.
    ASSERT_TRUE(testsupport::writeFile(strayDocument(), "<html/>"));
    auto f = makeFrame<CFrameRPT>();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(f->LoadFailed());
    ASSERT_NE(f->GetLibraryRoot(), nullptr);
    EXPECT_TRUE(f->LibraryTreeFromStore());
    // Pane 147 holds the browser with the library's two item controllers.
    for (DockingPane* p : f->GetDockingPaneManager()->panes())
        if (p->id() == 147) {
            EXPECT_EQ(f->AttachPaneContent(p), f->GetBrowserPane());
        }
    ASSERT_NE(f->GetBrowserPane(), nullptr);
    EXPECT_EQ(f->GetBrowserControllers().controllers.size(), 2u);
    EXPECT_EQ(f->GetLibraryRoot()->title, QStringLiteral("My Clipped Documents"));
    // The library code reaches the tree through this shared root, which must be the frame's own
    // tree and not a second copy.
    EXPECT_EQ(library::RptRootFolder(), f->GetLibraryRoot());
    EXPECT_FALSE(QFile::exists(strayDocument())); // no document row names it
    EXPECT_TRUE(QFile::exists(documents() + '/' + saved.value(0) + QStringLiteral(".html")));
    EXPECT_EQ(pane(*f, 1103)->title(), QStringLiteral("Scrapbook"));
    EXPECT_EQ(pane(*f, 108)->title(), QStringLiteral("Document List"));
    EXPECT_EQ(pane(*f, 147)->title(), QStringLiteral("Web Browser"));
    EXPECT_EQ(pane(*f, 148)->title(), QStringLiteral("Web Browser"));
    // Called while the frame still exists, to show that the shared root is cleared and does not
    // point at a freed tree.
    f->FreeTrees();
    EXPECT_EQ(library::RptRootFolder(), nullptr);
    f.reset();
    // Read after the frame has been destroyed, so it also covers what the frame does at its end.
    EXPECT_EQ(int(core::settings().interface_.DCCounter), 5);
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 0);
}

TEST_F(FrameRptTest, BothLibraryFilesDamagedGiveOneQuestionAndAreRebuilt)
{
    ASSERT_TRUE(core::CreateRptDb());
    // Both files are replaced with text, yet the boxes below number two in total: one question for
    // the pair and one report, not a question per file.
    for (const QString& path : {core::RptDbPath(), core::RptFileDbPath()}) {
        QFile::remove(path);
        ASSERT_TRUE(testsupport::writeFile(path, "not a database"));
    }
    auto f = makeFrame<CFrameRPT>();
    ASSERT_EQ(dialogs.boxes.size(), 2u) << "the question, then what was kept";
    EXPECT_EQ(dialogs.boxes[0].content,
              QStringLiteral("Error! System is not able to load your data of Scrapbook!!\n"
                             "System will create a new file for Scrapbook, where you can store your future documents.\n"
                             "What can still be read of the damaged file is copied into the new one.\n"
                             "The damaged data is not deleted: it is kept in the same folder under a new name."));
    EXPECT_TRUE(core::CheckRptDb());
    EXPECT_NE(f->GetLibraryRoot(), nullptr);
    // The trailing dot asks for names that go on after "RPT.db", which are the copies kept aside
    // and not the new file.
    EXPECT_EQ(filesLike(core::RptDbFolder(), QStringLiteral("RPT.db.")).size(), 1);
    EXPECT_EQ(filesLike(core::RptDbFolder(), QStringLiteral("RPTFile.db.")).size(), 1);
}

TEST_F(FrameRptTest, DamagedLibraryFileLosesNoSavedPage)
{
    // Replaces the bytes from the offset to the end and keeps the length: a file of 10000 bytes
    // with offset 4096 gets 5904 new ones. Opening for reading and writing leaves the beginning as
    // it was, so the file still starts like a database.
    const auto overwriteFrom = [](qint64 offset, char byte) {
        QFile file(core::RptDbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        ASSERT_GT(size, offset);
        file.seek(offset);
        file.write(QByteArray(size - offset, byte));
    };
    // The damage ranges from a file that is gone or unreadable to one that opens well but lacks a
    // table, since these need different ways of getting the pages back.
    const struct {
        const char* kind;
        std::function<void()> damage;
    } cases[] = {
        {"truncated", [] { ASSERT_TRUE(QFile::resize(core::RptDbPath(), 1500)); }},
        {"garbled", [&] { overwriteFrom(4096, '\x5a'); }},
        {"a text file", [] {
             ASSERT_TRUE(QFile::remove(core::RptDbPath()));
             ASSERT_TRUE(testsupport::writeFile(core::RptDbPath(), "these are my notes, not a database"));
         }},
        {"missing", [] { ASSERT_TRUE(QFile::remove(core::RptDbPath())); }},
        {"document table dropped", [] { ASSERT_EQ(dbtest::rawExec(core::RptDbPath(), "DROP TABLE RPTDocument"), 0); }},
        {"folder table dropped", [] { ASSERT_EQ(dbtest::rawExec(core::RptDbPath(), "DROP TABLE RPTFolder"), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Clears the whole folder, with the documents and the copies kept by the previous case, so
        // a page cannot be found thanks to an earlier round.
        QDir(core::RptDbFolder()).removeRecursively();
        dialogs.boxes.clear();
        ASSERT_TRUE(core::CreateRptDb());
        const QStringList names = savePages(5);
        // The helper can return early with a shorter list, and the checks below would then prove
        // little.
        ASSERT_EQ(names.size(), 5);
        c.damage();
        // Makes sure that the damage is noticed by the check; otherwise the case would pass
        // without any repair having taken place.
        ASSERT_FALSE(core::CheckRptDb());

        auto f = makeFrame<CFrameRPT>();
        ASSERT_FALSE(dialogs.boxes.empty()); // the question before the repair
        expectListed(*f, names);
        // The first frame must be gone before the second is made, so that the second loads from
        // disk and the shared root is not held by two frames.
        f.reset();
        // The next start keeps them: every one has its row again.
        auto g = makeFrame<CFrameRPT>();
        expectListed(*g, names);
    }
}

TEST_F(FrameRptTest, TreeThatFailsToLoadContinuesEmptyWithoutComparingFiles)
{
    ASSERT_TRUE(core::CreateRptDb());
    // A view takes the table's name but offers just folder_id, so reading the other folder columns
    // fails while the real rows stay untouched in RPTFolderKept.
    ASSERT_EQ(dbtest::rawExec(core::RptDbPath(), QStringLiteral("ALTER TABLE RPTFolder RENAME TO RPTFolderKept;"
                                                               "CREATE VIEW RPTFolder AS SELECT folder_id FROM RPTFolderKept;")),
              0);
    ASSERT_TRUE(testsupport::writeFile(strayDocument(), "<html/>"));
    // OK means going on with an empty tree; the second half of the test answers Cancel, which ends
    // the program.
    dialogs.answers = {core::IDC_BASICDIALOG_OK};
    auto f = makeFrame<CFrameRPT>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].content,
              QStringLiteral("Error! The file of Scrapbook is corrupted!!\n"
                             "System will go on with an empty tree for now; your data file is kept as it is."));
    ASSERT_NE(f->GetLibraryRoot(), nullptr);
    // Tells the made-up root from a loaded one, although both carry the same title.
    EXPECT_FALSE(f->LibraryTreeFromStore());
    EXPECT_TRUE(f->GetLibraryRoot()->isRoot);
    EXPECT_EQ(f->GetLibraryRoot()->folderId, 1);
    EXPECT_EQ(f->GetLibraryRoot()->title, QStringLiteral("My Clipped Documents"));
    // With a tree that was not read from the store, a file without a row proves nothing, so the
    // stray document has to survive. In the sound store the same file is removed.
    EXPECT_TRUE(QFile::exists(strayDocument()));
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 0);

    // The store is still broken in the same way, so the second frame meets the same question and
    // the answer is the one thing that differs.
    f.reset();
    dialogs.boxes.clear();
    dialogs.answers = {core::IDC_BASICDIALOG_CANCEL};
    auto g = makeFrame<CFrameRPT>();
    EXPECT_TRUE(g->LoadFailed());
    // The count was 0 after the first frame, so this one message comes from the second.
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
}

TEST_F(FrameRptTest, ReadOnlyLibraryFileEndsTheProgram)
{
    ASSERT_TRUE(core::CreateRptDb());
    // One of the two library files is enough: RPT.db stays writable, and the load must still be
    // refused.
    makeReadOnly(core::RptFileDbPath());
    auto f = makeFrame<CFrameRPT>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].content.startsWith(QStringLiteral("Error! System is unable to access your data!!")));
    EXPECT_TRUE(f->LoadFailed());
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
    ::chmod(QFile::encodeName(core::RptFileDbPath()).constData(), 0600);
}

TEST_F(FrameRptTest, WebBrowserFollowsTheDocumentMode)
{
    ASSERT_TRUE(core::CreateRptDb());
    auto f = makeFrame<CFrameRPT>();
    // The starting layout in browse mode is the document list 108, the browser 147 and the
    // scrapbook 1103; the editor 148 is closed.
    ASSERT_EQ(open(*f), (QList<int>{108, 147, 1103}));
    // Browse: the browser goes with the favourites and comes back.
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_EQ(open(*f), (QList<int>{108, 1103}));
    EXPECT_FALSE(state(*f, ID_VIEW_WEB_BROWSER).checked);
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_TRUE(state(*f, ID_VIEW_WEB_BROWSER).checked);

    // Edit: the editor toggles, and the mark follows it.
    f->SetDocumentMode(CFrameRPT::DOCUMENT_MODE_EDIT);
    // Changing the mode opens no pane. The mark now follows the editor, which is closed, and no
    // longer the browser, which is still open.
    EXPECT_FALSE(state(*f, ID_VIEW_WEB_BROWSER).checked);
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_FALSE(pane(*f, 148)->isClosed());
    EXPECT_TRUE(state(*f, ID_VIEW_WEB_BROWSER).checked);
    run(*f, ID_VIEW_WEB_BROWSER);
    EXPECT_TRUE(pane(*f, 148)->isClosed());
    EXPECT_FALSE(pane(*f, 147)->isClosed()); // the browser is not the edit mode's
    EXPECT_FALSE(state(*f, ID_VIEW_WEB_BROWSER).checked);

    // Any other mode: nothing.
    f->SetDocumentMode(0);
    const QList<int> before = open(*f);
    run(*f, ID_VIEW_WEB_BROWSER);
    // The command is still handled, as run expects, but the panes stay as they were.
    EXPECT_EQ(open(*f), before);

    // The pane toggles of the frame.
    run(*f, ID_VIEW_SCRAPBOOK);
    EXPECT_TRUE(pane(*f, 1103)->isClosed());
    run(*f, ID_VIEW_DOCUMENT_LIST);
    EXPECT_TRUE(pane(*f, 108)->isClosed());
    EXPECT_TRUE(state(*f, ID_VIEW_SCRAPBOOK).checkable);
    EXPECT_TRUE(state(*f, ID_TOOLBAR_EDIT_TOOL).checkable); // a toolbar toggle, enabled while the editor has its bar
}

TEST_F(FrameRptTest, FullWindowInEditModeComesBackToTheEditor)
{
    ASSERT_TRUE(core::CreateRptDb());
    auto f = makeFrame<CFrameRPT>();
    f->SetDocumentMode(CFrameRPT::DOCUMENT_MODE_EDIT);
    // The mode and the panes are set separately: the mode decides what the commands act on, and
    // this action brings the editor in place of the browser.
    f->GetLayoutManager()->OnPaneCommand(LibraryLayoutManager::ACTION_EDIT, 0);
    shelltest::settle();
    ASSERT_EQ(open(*f), (QList<int>{108, 148, 1103}));

    run(*f, ID_ACCEL_FULL_WINDOW); // F11 reaches the editor's toggle
    EXPECT_EQ(open(*f), QList<int>{148});
    EXPECT_TRUE(f->IsEditorFullWindow());
    // True although the pane in view is the editor: full window is one state for both, stored in
    // the one setting RPTWebViewMax.
    EXPECT_TRUE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.RPTWebViewMax), 1);

    // A reset leaves full window first, and the edit mode keeps the editor in front.
    f->ResetLayout(LayoutManager::PANE_MODE_SIMPLE);
    shelltest::settle();
    EXPECT_FALSE(f->IsEditorFullWindow());
    EXPECT_EQ(int(core::settings().general.RPTWebViewMax), 0);
    EXPECT_EQ(int(core::settings().general.RPTMRows), 1);
    // The reset does not fall back to the browser, because the document mode is still edit.
    EXPECT_FALSE(pane(*f, 148)->isClosed());
    EXPECT_TRUE(pane(*f, 147)->isClosed());
    // Counted from SetUp on, so the reset sent this message once and the full window command
    // before it sent none.
    EXPECT_EQ(mainWindow->count(WM_RECALC_COMMAND_BARS), 1);
}
