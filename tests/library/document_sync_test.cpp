/*
 * Checks how the library's documents folder is matched against the RPTDocument rows at start-up:
 * which files the sweep deletes, which it must leave alone, and how files are listed again after
 * the table was lost. Most tests write rows and files directly, call SyncRptDocumentFiles alone or
 * after RecoverRptDocumentFiles, then look at the disk and the tables. Two marker files carry
 * state between the steps: a recovery mark that holds off deletion until the files are listed, and
 * an unfinished-save mark inside a resource folder that lasts until the document's row is stored.
 */
#include "library/rpt_document_store.h"
#include "library/rpt_document_sync.h"
#include "library_fixture.h"
#include "news/rss_news.h"

#include <QFileInfo>
#include <QUrl>

using namespace librarytest;

#include <sys/stat.h>

namespace {

class DocumentSyncTest : public LibraryStoreTest {
protected:
    // QFileInfo::exists follows links and answers false for a link whose target is gone, so
    // isSymLink is asked as well: a link counts as present whatever it points to.
    static bool exists(const QString& name) { return QFileInfo::exists(doc(name)) || QFileInfo(doc(name)).isSymLink(); }
    // The mark lies inside the resource folder itself, so deleting the folder takes the mark with
    // it. Its name is a UTF-16 constant, hence the conversion.
    static QString unfinished(const QString& folder) { return doc(folder + '/' + QString::fromUtf16(news::UnfinishedSaveMarkName)); }
    static QString recoveryMark() { return core::RptDocumentsRecoveryMarkPath(); }
    // Keeps only the permission bits, so a regular file's 0100600 becomes 0600. A failed stat
    // gives 0, which makes a comparison with 0600 fail for a missing file too.
    static unsigned modeOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    }
    // The start-up's two steps around the tree load.
    static void startUp()
    {
        // Recovery comes first because it lists the files and removes the recovery mark. The other
        // way round, the sweep would run while the rows are still missing.
        library::RecoverRptDocumentFiles();
        library::SyncRptDocumentFiles();
    }
    // Gives one line per document with its folder's total at the end, so the total repeats on each
    // line. The inner join drops a document whose folder row does not exist.
    static QString docRows()
    {
        return rawQuery(rptDb(), "SELECT doc_Filename || '.' || doc_Filetype, doc_title, folder_title, folder_tcnt "
                                 "FROM RPTDocument JOIN RPTFolder ON folder_id=doc_folderid ORDER BY doc_Filename");
    }
};

} // namespace

TEST_F(DocumentSyncTest, RemovesOnlyPlainFilesThatNoRowNames)
{
    const QByteArray page("<html></html>");
    // Writes the row, known.html and known/pic.png. The row matters for the orphans too: with no
    // document row at all the sweep would keep every file, and nothing below would be deleted.
    addDocRow(1, 1, "known", "known", "html", false, QString(), &page);
    ASSERT_TRUE(testsupport::writeFile(doc("abc.html"), "orphan"));
    ASSERT_TRUE(testsupport::writeFile(doc("abc/pic.png"), "png"));
    ASSERT_TRUE(testsupport::writeFile(doc("noext"), "orphan"));
    // Compared exactly: no row; its resource folder is the known document's and stays.
    ASSERT_TRUE(testsupport::writeFile(doc("known.HTML"), "case differs"));
    ASSERT_TRUE(testsupport::writeFile(doc("lonely/keep.txt"), "a folder without a file"));
    ASSERT_TRUE(testsupport::writeFile(doc(".hidden.html"), "hidden"));
    ASSERT_TRUE(testsupport::writeFile(doc("ro.html"), "read-only"));
    // On Unix, deleting a file needs write permission on its folder, not on the file. The file's
    // survival therefore comes from the sweep's own check, not from a refused delete.
    ASSERT_TRUE(QFile::setPermissions(doc("ro.html"), QFile::ReadOwner));
    // Links are never followed: neither a linked file nor a linked resource folder's content goes.
    const QString outside = home().path("outside");
    ASSERT_TRUE(testsupport::writeFile(outside + "/target.html", "not ours"));
    ASSERT_TRUE(testsupport::writeFile(outside + "/res/pic.png", "not ours"));
    ASSERT_TRUE(QFile::link(outside + "/target.html", doc("linked.html")));
    ASSERT_TRUE(testsupport::writeFile(doc("esc.html"), "orphan"));
    // Here the orphan file goes, but the clean-up of its resource folder must stop at the link.
    // Whether the link itself stays is not checked, only that the picture behind it does.
    ASSERT_TRUE(QFile::link(outside + "/res", doc("esc")));

    library::SyncRptDocumentFiles();

    // The folder abc goes because its main file abc.html has no row. The same rule spares known/:
    // known.HTML is deleted, but known.html still owns the folder.
    for (const char* gone : {"abc.html", "abc", "noext", "known.HTML", "esc.html"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char* kept : {"known.html", "known/pic.png", "lonely/keep.txt", ".hidden.html", "ro.html", "linked.html"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(QFileInfo::exists(outside + "/target.html"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/res/pic.png"));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "1");
}

TEST_F(DocumentSyncTest, KeepsEveryFileWhenTheStoreCannotAnswer)
{
    ASSERT_TRUE(testsupport::writeFile(doc("abc.html"), "orphan?"));
    ASSERT_TRUE(testsupport::writeFile(doc("abc/pic.png"), "png"));

    // A lookup that fails is not "no row".
    ASSERT_EQ(rawExec(rptDb(), "ALTER TABLE RPTDocument RENAME TO RPTDocumentOld"), 0);
    // The file still opens but the statement fails, which sets the fatal error flag. Taking that
    // failure for an empty answer would delete a document that may well have a row.
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(exists("abc.html"));
    EXPECT_TRUE(exists("abc/pic.png"));
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);

    // Clears what the first half left behind, so that the flag checked below can only come from
    // the store file that no longer opens.
    resetFlags();
    ASSERT_TRUE(QFile::remove(rptDb()));
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(exists("abc.html"));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rptDb());
}

TEST_F(DocumentSyncTest, RepairedStoreListsEveryFileAgainAndDeletesNothing)
{
    // Covers what the title reader has to cope with: an upper-case tag with an attribute,
    // surrounding white space, a named and a numeric entity. The listed title becomes "Tom &
    // Jerry" followed by the character U+263A, with no blanks around it.
    const QByteArray page("<html><head><meta charset=\"utf-8\"><TITLE lang=en>\n Tom &amp; Jerry &#x263A; </title></head></html>");
    ASSERT_TRUE(testsupport::writeFile(doc("aaaa0001.html"), page));
    ASSERT_TRUE(testsupport::writeFile(doc("aaaa0001/pic.png"), "png"));
    ASSERT_TRUE(testsupport::writeFile(unfinished("aaaa0001"), "")); // its row was stored, the mark outlived it
    // An empty title element counts as no title, so the document is listed under its file name,
    // aaaa0002.html. The PDF below gets its file name as well, although its bytes contain a title
    // element.
    ASSERT_TRUE(testsupport::writeFile(doc("aaaa0002.html"), "<html><title></title>no title</html>"));
    ASSERT_TRUE(testsupport::writeFile(doc("aaaa0003.pdf"), "%PDF <title>not read</title>"));
    ASSERT_TRUE(testsupport::writeFile(doc("noext"), "not one of ours"));
    // The rows are lost; the repair marks the files for listing before it makes the table anew.
    ASSERT_EQ(rawExec(rptDb(), "DROP TABLE RPTDocument"), 0);
    // The check notices the missing table, and CreateRptDb then makes an empty one. Without the
    // recovery mark the files would now look like documents that never had a row.
    ASSERT_FALSE(core::CheckRptDb());
    ASSERT_TRUE(core::CreateRptDb());
    ASSERT_TRUE(QFileInfo::exists(recoveryMark()));
    EXPECT_EQ(modeOf(recoveryMark()), 0600) << "user-only, as every file of the program";

    // A start killed between the repair and the listing: the sweep alone deletes nothing.
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(QFileInfo::exists(recoveryMark()));
    for (const char* kept : {"aaaa0001.html", "aaaa0001/pic.png", "aaaa0002.html", "aaaa0003.pdf", "noext"})
        EXPECT_TRUE(exists(kept)) << kept;

    startUp();
    EXPECT_FALSE(QFileInfo::exists(recoveryMark()));
    // The total of 3 is the Recovered folder's count: three files were listed, and noext, which
    // has no file type, got no row but stays on disk.
    EXPECT_EQ(docRows(), QString::fromUtf8("aaaa0001.html|Tom & Jerry \u263A|Recovered|3\n"
                                           "aaaa0002.html|aaaa0002.html|Recovered|3\n"
                                           "aaaa0003.pdf|aaaa0003.pdf|Recovered|3"));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_parentid FROM RPTFolder WHERE folder_title='Recovered'"), "1");
    // A recovered row has the file's own local URL as its address.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT doc_htmlURL FROM RPTDocument WHERE doc_Filename='aaaa0003'"),
              QUrl::fromLocalFile(doc("aaaa0003.pdf")).toString());
    // The file now has a row, so only the mark goes. Judged by the mark alone, the folder and its
    // picture would have been deleted.
    EXPECT_FALSE(QFileInfo::exists(unfinished("aaaa0001")));
    for (const char* kept : {"aaaa0001.html", "aaaa0001/pic.png", "aaaa0002.html", "aaaa0003.pdf", "noext"})
        EXPECT_TRUE(exists(kept)) << kept;

    // A second loss lists them into the same folder.
    ASSERT_EQ(rawExec(rptDb(), "DROP TABLE RPTDocument"), 0);
    ASSERT_TRUE(core::CreateRptDb());
    startUp();
    // Only RPTDocument was dropped, so the Recovered row outlived the loss and is used again
    // instead of a second folder of that name.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTFolder WHERE folder_title='Recovered'"), "1");
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "3");
}

TEST_F(DocumentSyncTest, ContentFileRepairMarksNothingAndAStoreWithoutRowsLosesNoFile)
{
    // A repair of RPTFile.db alone names no file: nothing to list.
    ASSERT_TRUE(testsupport::writeFile(doc("abc.html"), "orphan"));
    // Only the content store is lost. RPTDocument is intact, so no recovery mark is written, and
    // RecoverRptDocumentFiles answers false because it has nothing to do.
    ASSERT_TRUE(QFile::remove(core::RptFileDbPath()));
    ASSERT_TRUE(core::CreateRptDb());
    EXPECT_FALSE(QFileInfo::exists(recoveryMark()));
    EXPECT_FALSE(library::RecoverRptDocumentFiles());

    // No document row at all is what a new or rebuilt store looks like: no row is known gone.
    library::SyncRptDocumentFiles();
    EXPECT_TRUE(exists("abc.html"));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "0");
}

TEST_F(DocumentSyncTest, OnlyFoldersOfSavesThatNeverStoredTheirRowAreRemoved)
{
    const QByteArray page("<html></html>");
    addDocRow(1, 1, "finished", "finished", "html", false, QString(), &page);
    addDocRow(2, 1, "late mark", "latemark", "html", false, QString(), &page);
    // This document has both a row and a mark, as when the program ends between storing the row
    // and removing the mark. The folder "killed" has a mark but no row.
    ASSERT_TRUE(testsupport::writeFile(unfinished("latemark"), ""));
    ASSERT_TRUE(testsupport::writeFile(doc("killed/res.css"), "css"));
    ASSERT_TRUE(testsupport::writeFile(unfinished("killed"), ""));
    ASSERT_TRUE(testsupport::writeFile(doc("unmarked/res.css"), "no mark, no row: not ours to judge"));
    // A marked folder reached through a link is not followed.
    const QString outside = home().path("outside");
    ASSERT_TRUE(testsupport::writeFile(outside + "/res/" + QString::fromUtf16(news::UnfinishedSaveMarkName), ""));
    ASSERT_TRUE(QFile::link(outside + "/res", doc("linked")));

    library::SyncRptDocumentFiles();

    EXPECT_FALSE(exists("killed"));
    for (const char* kept : {"finished.html", "finished/pic.png", "latemark.html", "latemark/pic.png", "unmarked/res.css", "linked"})
        EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_FALSE(QFileInfo::exists(unfinished("latemark"))); // the row decides: a finished document
    EXPECT_TRUE(QFileInfo::exists(outside + "/res/" + QString::fromUtf16(news::UnfinishedSaveMarkName)));
}

TEST_F(DocumentSyncTest, SaveMarksItsFolderUntilTheRowIsStored)
{
    auto root = library::LoadRptFolderTree();
    ASSERT_NE(root, nullptr);
    news::RSSNews saved;
    saved.storeKind = news::RSS_STORE_LIBRARY;
    // The returned name has no extension, and the marked folder exists before the page is written.
    // A save that is cut off at any later point can thus be recognized.
    const QString name = saved.SaveContentAsFile("http://example.com/a.html", "html");
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unfinished(name)));
    EXPECT_EQ(modeOf(unfinished(name)), 0600);
    ASSERT_TRUE(testsupport::writeFile(saved.FilePath(), "<html></html>"));
    // Storing the row is what ends the save, so this call also removes the mark. It needs a loaded
    // tree, which is why the root was loaded first.
    ASSERT_TRUE(library::RptAddNewsItem(root.get(), &saved));
    EXPECT_FALSE(QFileInfo::exists(unfinished(name)));

    // Killed while the resources came in: no row, the folder goes at the next start.
    news::RSSNews killed;
    killed.storeKind = news::RSS_STORE_LIBRARY;
    const QString other = killed.SaveContentAsFile("http://example.com/b.html", "html");
    ASSERT_TRUE(testsupport::writeFile(doc(other + "/pic.png"), "png"));
    // Both folders were made the same way; only the row tells them apart. The stored document
    // keeps its file and folder, the other folder goes with its picture.
    library::SyncRptDocumentFiles();
    EXPECT_FALSE(exists(other));
    EXPECT_TRUE(exists(name + ".html"));
    EXPECT_TRUE(QDir(doc(name)).exists());
}
