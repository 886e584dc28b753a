/*
 * Runs the library's document operations against a real store file and checks three places that
 * must agree: the rows, the counts in the loaded folder tree and the files in Documents. Each test
 * starts from the same six documents; the fixture writes rows and files first and then loads the
 * tree. Single edge cases stand in a table and share one test body, while longer sequences have
 * tests of their own. Rows are read back with the sqlite3 tool and not through the library, so a
 * wrong write cannot be hidden by a matching wrong read.
 */
#include "library/rpt_document_store.h"
#include "library_fixture.h"
#include "news/store_paths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

using namespace librarytest;
using dbtest::sqliteTool;
using news::RSSNews;

namespace {

// Root 1 ─┬─ 2 "Work": documents 1 (read), 2, 5, 6
//         ├─ 3 "Home": document 3
//         └─ 4 "Empty" (stored counts wrong)
// Document 4 names folder 99, which no loaded folder has. Documents 1, 2 and 3 have files.
class DocumentStoreTest : public LibraryStoreTest {
public:
    // The last two numbers of a folder row are its read and total counts. Folder 2 has 1 and 4,
    // which fits its documents, while folder 4 claims 2 and 4 without having any. The tree comes
    // last because it takes over what the rows say at that moment.
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        addFolderRow(2, 1, "Work", 1, 4);
        addFolderRow(3, 1, "Home", 0, 1);
        addFolderRow(4, 1, "Empty", 2, 4);
        const QByteArray page = "<html><body>page</body></html>";
        addDocRow(1, 2, "first", "aaaa0001", "html", true, "d1", &page);
        addDocRow(2, 2, "second", "aaaa0002", "html", false, "d2", &page);
        addDocRow(3, 3, "third", "aaaa0003", "txt", false, "d3", &page);
        addDocRow(4, 99, "lost", "aaaa0004");
        addDocRow(5, 2, "fifth", "aaaa0005");
        addDocRow(6, 2, "sixth", "aaaa0006");
        // Gives document 4 an author and a subject, which later tests expect to read back and to
        // survive an update.
        ASSERT_EQ(rawExec(rptDb(), "UPDATE RPTDocument SET doc_author='ann', doc_subject='subj' WHERE doc_id=4"), 0);
        root = library::LoadRptFolderTree();
        ASSERT_TRUE(root);
    }
    void TearDown() override
    {
        // The tree goes before the base class takes down the store it was loaded from.
        root.reset();
        LibraryStoreTest::TearDown();
    }
    using LibraryStoreTest::doc;
    using LibraryStoreTest::makeFilesReadOnly;
    using LibraryStoreTest::rptDb;

    // The folder still belongs to the tree in root; callers must not delete it.
    BMFolders* folder(int id) const { return library::FindRptFolder(id); }

    // A record as the savers hand it over: its files made by SaveContentAsFile.
    static RSSNews newRecord(const QString& link, const QString& type = "html")
    {
        RSSNews r;
        r.storeKind = news::RSS_STORE_LIBRARY;
        r.title = "new";
        r.extras().author = "ann";
        r.extras().subject = "subj";
        r.SetDocType(7);
        // This comes last and fills in the file name and type; the id stays 0 until the record is
        // added.
        r.SaveContentAsFile(link, type);
        return r;
    }

    // A snapshot of both tables, ordered by id so that two of them can be compared as plain text.
    static QString rows()
    {
        return sqliteTool(rptDb(), "SELECT doc_id, doc_folderid, doc_Filename FROM RPTDocument ORDER BY doc_id;") + '\n' +
               sqliteTool(rptDb(), "SELECT folder_id, folder_rcnt, folder_tcnt FROM RPTFolder ORDER BY folder_id;");
    }
    // Answers read and total count as the tool prints them, so folder 2 starts as "1|4".
    static QString counts(int folderId)
    {
        return sqliteTool(rptDb(), QStringLiteral("SELECT folder_rcnt, folder_tcnt FROM RPTFolder WHERE folder_id=%1;").arg(folderId));
    }
    // Every entry below the library folder, with its size.
    static QStringList files()
    {
        QStringList out;
        QDirIterator it(libraryFolder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Journals come and go and the store's size may change, which would make two lists
            // differ without any change to the documents.
            if (it.fileName().startsWith("RPT"))
                continue; // the store files and their journals
            // Paths are relative to the library folder, and folders are listed too: Documents
            // itself appears as "/Documents:" and its size.
            out << it.filePath().mid(libraryFolder().size()) + ':' + QString::number(it.fileInfo().size());
        }
        // The iterator promises no order, so the list is sorted before anyone compares it.
        out.sort();
        return out;
    }

    std::unique_ptr<BMFolders> root;
};

// One case of the table: what it does (answering the operation's result), what it answers,
// and a query whose answer from the sqlite3 tool must follow.
struct StoreCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    // Gets the fixture to reach its folders, and checks by itself what the query cannot see, such
    // as counts in memory and files.
    std::function<bool(DocumentStoreTest&)> act;
    bool result;
    const char* query;
    // Columns are joined by "|", the way the tool prints them.
    const char* answer;
};

class DocumentStoreCases : public DocumentStoreTest, public ::testing::WithParamInterface<StoreCase> {};

// Each case runs on a fresh fixture with ids 1 to 6, which is why a new document gets id 7 in more
// than one case. A case must not rely on what another one left behind.
const StoreCase kCases[] = {
    {"AddWithoutFileNameInsertsNothing",
     [](DocumentStoreTest& t) {
         RSSNews r = DocumentStoreTest::newRecord("http://example.com/n.html");
         // The record was complete until here, so the missing file name is the one reason for the
         // refusal.
         r.extras().fileName.clear();
         const bool ok = library::RptAddNewsItem(t.folder(2), &r);
         EXPECT_EQ(t.folder(2)->docCount, 4);
         return ok;
     },
     false, "SELECT count(*) FROM RPTDocument;", "6"},
    {"AddRaisesTheCountInMemoryOnly",
     [](DocumentStoreTest& t) {
         RSSNews r = DocumentStoreTest::newRecord("http://example.com/n.html");
         const bool ok = library::RptAddNewsItem(t.folder(3), &r);
         EXPECT_EQ(r.id, 7);
         EXPECT_EQ(r.libraryFolder, t.folder(3));
         // Memory now says 2 while the stored count stays 1, as the case's query confirms: adding
         // does not save the folder's counts.
         EXPECT_EQ(t.folder(3)->docCount, 2);
         EXPECT_EQ(sqliteTool(DocumentStoreTest::rptDb(), "SELECT doc_type, doc_author, doc_subject, doc_Filepath FROM RPTDocument WHERE doc_id=7;"),
                   "7|ann|subj|\\Documents");
         return ok;
     },
     true, "SELECT folder_tcnt FROM RPTFolder WHERE folder_id=3;", "1"},
    {"GetOfAMissingRowSucceedsAndLeavesTheRecord",
     [](DocumentStoreTest&) {
         RSSNews r;
         r.title = "keep";
         // A missing row is not an error, so the result alone does not tell whether a document was
         // found; the id that stays 0 does.
         const bool ok = library::RptGetNewsItem(77, &r);
         EXPECT_EQ(r.title, "keep");
         EXPECT_EQ(r.id, 0);
         return ok;
     },
     true, "SELECT count(*) FROM RPTDocument;", "6"},
    {"GetOfIdZeroFails", [](DocumentStoreTest&) { RSSNews r; return library::RptGetNewsItem(0, &r); }, false,
     "SELECT count(*) FROM RPTDocument;", "6"},
    {"GetOfADocumentOfAnUnloadedFolderHasNoOwner",
     [](DocumentStoreTest&) {
         RSSNews r;
         const bool ok = library::RptGetNewsItem(4, &r);
         EXPECT_EQ(r.id, 4);
         // Folder 99 is not in the tree, so the owner stays null, yet the rest of the record is
         // filled in.
         EXPECT_EQ(r.libraryFolder, nullptr);
         EXPECT_EQ(r.Author(), "ann");
         EXPECT_EQ(r.Subject(), "subj");
         EXPECT_EQ(r.storeKind, news::RSS_STORE_LIBRARY);
         return ok;
     },
     true, "SELECT doc_folderid FROM RPTDocument WHERE doc_id=4;", "99"},
    {"MoveToTheSameFolderChangesNothing",
     [](DocumentStoreTest& t) {
         RSSNews r;
         EXPECT_TRUE(library::RptGetNewsItem(1, &r));
         // Source and target are the same, which gives false and must not touch the count.
         const bool ok = library::RptMoveNewsItem(t.folder(2), t.folder(2), &r);
         EXPECT_EQ(t.folder(2)->docCount, 4);
         return ok;
     },
     false, "SELECT doc_folderid FROM RPTDocument WHERE doc_id=1;", "2"},
    {"MoveOfAReadDocumentMovesBothCounts",
     [](DocumentStoreTest& t) {
         RSSNews r;
         EXPECT_TRUE(library::RptGetNewsItem(1, &r));
         // Document 1 is read, so it takes one from both counts: folder 2 goes from 1|4 to 0|3 and
         // folder 3 from 0|1 to 1|2. Unlike adding, moving also saves the counts.
         const bool ok = library::RptMoveNewsItem(t.folder(2), t.folder(3), &r);
         EXPECT_EQ(r.libraryFolder, t.folder(3));
         EXPECT_EQ(t.folder(2)->readCount, 0);
         EXPECT_EQ(t.folder(2)->docCount, 3);
         EXPECT_EQ(t.folder(3)->readCount, 1);
         EXPECT_EQ(t.folder(3)->docCount, 2);
         EXPECT_EQ(DocumentStoreTest::counts(2), "0|3");
         return ok;
     },
     true, "SELECT f.folder_rcnt, f.folder_tcnt, d.doc_folderid FROM RPTFolder f, RPTDocument d WHERE f.folder_id=3 AND d.doc_id=1;",
     "1|2|3"},
    {"DeletingADocumentWhoseMainFileIsGoneTakesRowAndResources",
     [](DocumentStoreTest&) {
         // A main file that is already gone must not stop the deletion, which still has to take
         // the row and the resource folder and leave the neighbour's file alone.
         EXPECT_TRUE(QFile::remove(DocumentStoreTest::doc("aaaa0002.html")));
         const bool ok = library::RptRemoveNewsItems({2});
         EXPECT_FALSE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0002")));
         EXPECT_TRUE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0001.html")));
         return ok;
     },
     true, "SELECT count(*) FROM RPTDocument WHERE doc_id=2;", "0"},
    {"RemovingAnEmptyListOpensNothing",
     [](DocumentStoreTest&) {
         int opens = 0;
         // The mapper is asked for the path whenever the store is opened, so counting its calls
         // counts the openings; it hands the path back unchanged.
         library::store::SetOpenPathMapper([&opens](const QString& path) {
             ++opens;
             return path;
         });
         const bool ok = library::RptRemoveNewsItems({});
         EXPECT_EQ(opens, 0);
         return ok;
     },
     true, "SELECT count(*) FROM RPTDocument;", "6"},
    {"AFailingThirdIdOfFiveDeletesNothing", // the first two stay as well
     [](DocumentStoreTest&) {
         // The id 0 is invalid and stands behind two valid ones, so neither the rows nor the files
         // of documents 1 and 2 may be gone when the call fails.
         const bool ok = library::RptRemoveNewsItems({1, 2, 0, 5, 6});
         EXPECT_TRUE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0001.html")));
         EXPECT_TRUE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0002/pic.png")));
         return ok;
     },
     false, "SELECT group_concat(doc_id) FROM RPTDocument;", "1,2,3,4,5,6"},
    {"RemovingAllOfAnEmptyFolderSavesCountsZero",
     [](DocumentStoreTest& t) {
         // There is nothing to delete, but the wrong stored counts 2|4 must still become 0|0, in
         // memory and in the file.
         const bool ok = library::RptFolderRemoveAllNewsItems(t.folder(4), true, false);
         EXPECT_EQ(t.folder(4)->docCount, 0);
         EXPECT_EQ(t.folder(4)->readCount, 0);
         return ok;
     },
     true, "SELECT folder_rcnt, folder_tcnt FROM RPTFolder WHERE folder_id=4;", "0|0"},
    {"RemovingAllDeletesRowsAndFilesOfTheSubTree",
     [](DocumentStoreTest& t) {
         // Starting at the root, this takes documents 1, 2, 3, 5 and 6. Document 4 stays, because
         // its folder 99 is not part of the tree.
         const bool ok = library::RptFolderRemoveAllNewsItems(t.root.get(), true, true);
         EXPECT_EQ(t.folder(2)->docCount, 0);
         EXPECT_FALSE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0001.html")));
         EXPECT_FALSE(QFileInfo::exists(DocumentStoreTest::doc("aaaa0003")));
         EXPECT_EQ(DocumentStoreTest::counts(2), "0|0");
         return ok;
     },
     true, "SELECT group_concat(doc_id) FROM RPTDocument;", "4"},
    {"ACopyHasANewIdNameAndTheResourcesOfItsOriginal",
     [](DocumentStoreTest& t) {
         RSSNews r;
         EXPECT_TRUE(library::RptGetNewsItem(1, &r));
         r.title = "copy";
         // The record passed in turns into the copy: it gets the new id and file name, while the
         // link and the read mark remain those of the original.
         const bool ok = library::RptCopyRptNews(&r, t.folder(3));
         EXPECT_EQ(r.id, 7);
         EXPECT_NE(r.FileName(), "aaaa0001");
         EXPECT_EQ(r.link, "http://example.com/1");
         EXPECT_TRUE(QFileInfo::exists(DocumentStoreTest::doc(r.FileName() + "/pic.png")));
         EXPECT_EQ(r.FilePath(), DocumentStoreTest::doc(r.FileName() + ".html"));
         EXPECT_EQ(sqliteTool(DocumentStoreTest::rptDb(), "SELECT doc_title, doc_htmlURL, doc_isRead, doc_Filename FROM RPTDocument WHERE doc_id=7;"),
                   "copy|http://example.com/1|1|" + r.FileName());
         return ok;
     },
     true, "SELECT count(*) FROM RPTDocument WHERE doc_folderid=3;", "2"},
};

} // namespace

TEST_P(DocumentStoreCases, RunsAndLeavesASoundFile)
{
    const StoreCase& c = GetParam();
    EXPECT_EQ(c.act(*this), c.result);
    // A case may have left a mapper that refers to a local variable of its function. That variable
    // is gone by now, so the mapper must be removed before anything opens the store again.
    library::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(sqliteTool(rptDb(), QString::fromLatin1(c.query)), QString::fromLatin1(c.answer));
    EXPECT_EQ(sqliteTool(rptDb(), "PRAGMA integrity_check;"), "ok");
}

// Names each test after its case instead of a running index, so a failure can be matched to the
// table.
INSTANTIATE_TEST_SUITE_P(Edges, DocumentStoreCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(DocumentStoreTest, LoadsAFolderInRowOrderWithPaths)
{
    news::RSSNewsList list;
    ASSERT_TRUE(library::RptFolderLoadNewsItems(folder(2), list));
    // Documents 1, 2, 5 and 6, so the last index holds id 6.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].title, "first");
    EXPECT_TRUE(list[0].isRead);
    EXPECT_EQ(list[0].libraryFolder, folder(2));
    EXPECT_EQ(list[0].FilePath(), doc("aaaa0001.html"));
    EXPECT_EQ(list[3].id, 6);
    EXPECT_TRUE(list[0].Author().isEmpty()); // the list does not read them

    news::RSSNewsList none;
    EXPECT_FALSE(library::RptFolderLoadNewsItems(nullptr, none));
    // With the file gone the opening itself fails, which sets the flag; the null folder above is
    // refused without a need for it.
    ASSERT_TRUE(QFile::remove(rptDb()));
    EXPECT_FALSE(library::RptFolderLoadNewsItems(folder(2), none));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(DocumentStoreTest, UpdateRewritesTheRowButAuthorAndSubject)
{
    RSSNews r;
    ASSERT_TRUE(library::RptGetNewsItem(4, &r));
    EXPECT_FALSE(library::RptUpdateNewsItem(&r)); // no owning folder
    // The owner decides which folder id the update writes, so the row moves from folder 99 to 3.
    r.libraryFolder = folder(3);
    r.title = "renamed";
    // The new author stays in memory: the row below still says "ann", while title, folder and type
    // have changed.
    r.extras().author = "bob";
    r.SetDocType(3);
    ASSERT_TRUE(library::RptUpdateNewsItem(&r));
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT doc_title, doc_folderid, doc_type, doc_author FROM RPTDocument WHERE doc_id=4;"),
              "renamed|3|3|ann");
    // A record without a link is refused.
    r.link.clear();
    EXPECT_FALSE(library::RptUpdateNewsItem(&r));
    EXPECT_FALSE(library::RptSetNewsFolder(folder(2), 0));
    EXPECT_FALSE(library::RptSetNewsFolder(nullptr, 4));
    // Changes just the row's folder, by id and without a loaded record.
    ASSERT_TRUE(library::RptSetNewsFolder(folder(2), 4));
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT doc_folderid FROM RPTDocument WHERE doc_id=4;"), "2");
}

// Writes that fail (a read-only file, a file that another connection holds) leave memory,
// rows and files as they were.
TEST_F(DocumentStoreTest, FailedWritesChangeNothing)
{
    const QString rowsBefore = rows();
    RSSNews first;
    ASSERT_TRUE(library::RptGetNewsItem(1, &first));
    RSSNews copy = first;
    copy.title = "copy";
    // Made before the file list is taken, so that list includes whatever this created, and a
    // failed add must leave it in place.
    RSSNews added = newRecord("http://example.com/n.html");
    const QStringList filesWithAdded = files();

    // Captures by reference, so each call sees the records and folders as they are at that moment.
    // The trace text tells which of the two rounds failed.
    auto checkUnchanged = [&](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(folder(2)->readCount, 1);
        EXPECT_EQ(folder(2)->docCount, 4);
        EXPECT_EQ(folder(3)->readCount, 0);
        EXPECT_EQ(folder(3)->docCount, 1);
        EXPECT_EQ(first.libraryFolder, folder(2));
        EXPECT_EQ(copy.FileName(), "aaaa0001");
        EXPECT_EQ(copy.id, 1);
        EXPECT_EQ(added.id, 0);
        EXPECT_EQ(files(), filesWithAdded);
    };
    // The same five writes run in both rounds and on the same records, so a change left by the
    // first round would show up in the second as well.
    auto attempt = [&] {
        EXPECT_FALSE(library::RptRemoveNewsItems({1, 2}));
        EXPECT_FALSE(library::RptFolderRemoveAllNewsItems(folder(2), true, false));
        EXPECT_FALSE(library::RptMoveNewsItem(folder(2), folder(3), &first));
        EXPECT_FALSE(library::RptCopyRptNews(&copy, folder(3)));
        EXPECT_FALSE(library::RptAddNewsItem(folder(3), &added));
    };

    makeFilesReadOnly();
    attempt();
    // Opening goes back to normal here, so that the second round fails because of the lock alone.
    library::store::SetOpenPathMapper(nullptr);
    checkUnchanged("read-only");
    EXPECT_EQ(rows(), rowsBefore);

    {
        // The lock ends with this block, before the tool reads the rows again.
        storetest::HeldLock lock(rptDb());
        ASSERT_TRUE(lock.ok());
        attempt();
    }
    checkUnchanged("locked");
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_EQ(sqliteTool(rptDb(), "PRAGMA integrity_check;"), "ok");
}

TEST_F(DocumentStoreTest, NamesFromOutsideStayPlainNamesInDocuments)
{
    // Records whose name or type would not be one plain name in Documents are refused.
    const std::pair<QString, QString> refused[] = {
        {"", "html"}, {".", "html"}, {"..", "html"}, {"a/b", "html"}, {"a\\b", "html"}, {"a\nb", "html"},
        {"aaaa0009", ""}, {"aaaa0009", "."}, {"aaaa0009", ".."}, {"aaaa0009", "ht/../ml"}, {"aaaa0009", "ht\\ml"},
        {"aaaa0009", "h\x01t"}, {"..\\..\\x", "txt"}, {QString(300, 'a'), "html"},
    };
    for (const auto& [name, type] : refused) {
        SCOPED_TRACE(name.toStdString() + " . " + type.toStdString());
        // Starts from a complete record and then replaces name and type, so that a refusal can
        // come only from these two.
        RSSNews r = newRecord("http://example.com/x.html");
        r.extras().fileName = name;
        r.extras().fileType = type;
        EXPECT_FALSE(library::RptAddNewsItem(folder(2), &r));
    }
    // None of the 14 attempts may have added a row or raised the count, which started at 4.
    EXPECT_EQ(sqliteTool(rptDb(), "SELECT count(*) FROM RPTDocument;"), "6");
    EXPECT_EQ(folder(2)->docCount, 4);

    // Hostile links: the extension taken as a saver takes it, the file written where the record
    // says. Nothing lands outside Documents, and the names stay 8 hex digits.
    const QString links[] = {
        "http://example.com/a.ht%2F..%2Fml", "http://example.com/x/..", "http://example.com/p?y=/../z.pdf",
        "http://example.com/a.html/../../../../etc", "http://example.com/b.%2e%2e", "http://example.com/c.h\\..\\tml",
    };
    // Cleaned so that it can be compared as text with the absolute path of each file's folder.
    const QString documentsFolder = QDir::cleanPath(documents());
    int made = 0;
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        // Takes everything after the last dot, whatever it is: the first link gives "%2Fml", the
        // second an empty type and the fourth "/etc".
        const QString type = link.mid(link.lastIndexOf('.') + 1);
        RSSNews r;
        r.storeKind = news::RSS_STORE_LIBRARY;
        if (r.SaveContentAsFile(link, type).isEmpty())
            continue; // nothing made, nothing to add
        ASSERT_TRUE(library::RptAddNewsItem(folder(2), &r));
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(r.FileName()).hasMatch()) << r.FileName().toStdString();
        EXPECT_TRUE(news::IsInsideFolder(r.FilePath(), documentsFolder));
        EXPECT_EQ(QFileInfo(r.FilePath()).absolutePath(), documentsFolder);
        // The file is written to the path the record gives, so the listing after the loop shows
        // where it really landed.
        ASSERT_TRUE(testsupport::writeFile(r.FilePath(), "page"));
        ++made;
    }
    // At most two of the six links may be turned away; otherwise the loop could pass while
    // checking almost nothing.
    EXPECT_GE(made, 4);
    // The second form is the Documents folder itself, which is listed with its size after a colon.
    for (const QString& entry : files())
        EXPECT_TRUE(entry.startsWith("/Documents/") || entry.startsWith("/Documents:")) << entry.toStdString();
    EXPECT_EQ(sqliteTool(rptDb(), "PRAGMA integrity_check;"), "ok");
}
