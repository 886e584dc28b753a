/*
 * Exercises the folder side of the library store: loading RPTFolder rows into a tree of BMFolders,
 * then adding, moving, updating, removing and recounting folders. The tree in memory and the rows
 * in RPT.db must agree, so the tests act through the store functions and compare the tree with
 * what raw queries return. Loading registers the root, which RptRootFolder and FindRptFolder then
 * answer from; destroying the tree or a failed LoadRptFolderTree clears that registration. The
 * failure cases check that neither side changed.
 */
#include "library_fixture.h"

#include <QFileInfo>

using namespace librarytest;

namespace {

// Root 1 ─┬─ 2 "Work" ── 3 "Deep" ── 4 "Deeper"
//         └─ 5 "Home"
// Row 9 names a parent that does not exist.
class FolderStoreTest : public LibraryStoreTest {
protected:
    // Must run before the tree is loaded, because rows added later do not show up in a tree
    // already in memory. The counts given here are made up and match no documents; the recount
    // test relies on that.
    static void addNestedFolders()
    {
        addFolderRow(2, 1, "Work", 1, 2, 1);
        addFolderRow(3, 2, "Deep");
        addFolderRow(4, 3, "Deeper", 0, 4, 0);
        addFolderRow(5, 1, "Home");
        addFolderRow(9, 77, "Lost");
    }
};

} // namespace

TEST_F(FolderStoreTest, LoadsNestedFoldersAndLeavesOrphansOut)
{
    addNestedFolders();
    // The schema code has already made row 1, so the root is updated here rather than inserted.
    ASSERT_EQ(rawExec(rptDb(), "UPDATE RPTFolder SET folder_rcnt=3, folder_tcnt=6, folder_expand=1 WHERE folder_id=1"), 0);

    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(library::RptRootFolder(), root.get());
    EXPECT_TRUE(root->isRoot);
    EXPECT_EQ(root->folderId, 1);
    EXPECT_EQ(root->title, QString::fromUtf8("我的文件")); // the row's 'root' is never read
    EXPECT_EQ(root->readCount, 3);
    EXPECT_EQ(root->docCount, 6);
    EXPECT_TRUE(root->expand);

    // Folders 2 and 5 are the root's two children. Row 9 is left out, as its parent 77 was never
    // loaded.
    ASSERT_EQ(root->folderMap().size(), 2u);
    BMFolders* work = root->FindChild(2);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->title, "Work");
    EXPECT_EQ(work->readCount, 1);
    EXPECT_EQ(work->docCount, 2);
    EXPECT_TRUE(work->expand);
    EXPECT_EQ(work->parent, root.get());
    // The lookup goes step by step and yields null if folder 3 is missing, so a broken load fails
    // the assertion below instead of crashing the test.
    BMFolders* deeper = work->FindChild(3) ? work->FindChild(3)->FindChild(4) : nullptr;
    ASSERT_TRUE(deeper);
    EXPECT_EQ(deeper->docCount, 4);
    EXPECT_EQ(deeper->GetRoot(), root.get());

    EXPECT_EQ(library::FindRptFolder(1), root.get());
    EXPECT_EQ(library::FindRptFolder(4), deeper);
    // The search covers the loaded tree, not the table: 9 has a row but no place in the tree, so
    // it is as unknown as 1234, which has no row.
    EXPECT_EQ(library::FindRptFolder(9), nullptr);
    EXPECT_EQ(library::FindRptFolder(1234), nullptr);
    // This count comes from the table instead: rows 1, 2, 3, 4, 5 and 9 make six, although the
    // tree holds only five folders.
    EXPECT_EQ(library::RptGetTotalFolderCounts(), 6); // the root row and the orphan count

    // Destroying the root also takes it out of the registration. Otherwise the lookups below would
    // go through a pointer to a freed tree.
    root.reset();
    EXPECT_EQ(library::RptRootFolder(), nullptr);
    EXPECT_EQ(library::FindRptFolder(4), nullptr);
}

TEST_F(FolderStoreTest, OnlyTheRootRowLoadsAsAnEmptyRoot)
{
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetFirstChild(), nullptr);
}

TEST_F(FolderStoreTest, DamagedParentChainsDoNotLoop)
{
    // A root row that names itself as parent, and two rows that name each other.
    ASSERT_EQ(rawExec(rptDb(), "UPDATE RPTFolder SET folder_parentid=1 WHERE folder_id=1"), 0);
    addFolderRow(2, 1, "A");
    addFolderRow(3, 4, "B");
    addFolderRow(4, 3, "C");
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    // Only A is left. The root must not become its own child, and rows 3 and 4 name each other, so
    // no chain of parents connects them with row 1.
    EXPECT_EQ(root->folderMap().size(), 1u);
    EXPECT_TRUE(root->FindChild(2));
}

TEST_F(FolderStoreTest, MissingFileFailsEveryOperationAndChangesNothing)
{
    addNestedFolders();
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    ASSERT_TRUE(QFile::remove(rptDb()));

    EXPECT_FALSE(library::LoadRptFolderTree());
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rptDb());
    // The earlier tree is still alive in the local variable, and the calls below get it as an
    // argument. Only the registration is gone.
    EXPECT_EQ(library::RptRootFolder(), nullptr); // a failed load leaves no registered root

    EXPECT_EQ(library::RptAddFolderItem(root.get(), "New"), -1);
    EXPECT_EQ(root->folderMap().size(), 2u);
    EXPECT_EQ(library::RptMoveFolderTo(root.get(), 5, root->FindChild(2)), -1);
    EXPECT_TRUE(root->FindChild(5));
    EXPECT_FALSE(library::RptRemoveFolderItem(root.get(), 5));
    EXPECT_TRUE(root->FindChild(5));
    EXPECT_FALSE(library::UpdateRptFolder(root.get()));
    EXPECT_FALSE(library::RptRecountFolders());
    // The two totals are returned as plain numbers, with no value set aside for failure, so they
    // throw where the other operations answer -1 or false.
    EXPECT_THROW(library::RptGetTotalFolderCounts(), library::store::Failure);
    EXPECT_THROW(library::RptGetTotalDocCounts(), library::store::Failure);
}

TEST_F(FolderStoreTest, AddsAFolderRowAndChild)
{
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    // The quotes are part of the test: the title must reach the row and the tree unchanged, not
    // end a string inside the SQL statement.
    const int id = library::RptAddFolderItem(root.get(), "Reading 'list'");
    ASSERT_GT(id, 1);
    BMFolders* folder = root->FindChild(id);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->title, "Reading 'list'");
    EXPECT_EQ(folder->parent, root.get());
    // A new folder starts collapsed, with both counts at zero, below the folder it was added to.
    EXPECT_EQ(rawQuery(rptDb(), QStringLiteral("SELECT folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                                               "folder_type FROM RPTFolder WHERE folder_id=%1").arg(id)),
              "Reading 'list'|0|0|0|1|1");

    const int child = library::RptAddFolderItem(folder, "Sub");
    ASSERT_GT(child, id);
    EXPECT_EQ(rawQuery(rptDb(), QStringLiteral("SELECT folder_parentid FROM RPTFolder WHERE folder_id=%1").arg(child)),
              QString::number(id));
}

TEST_F(FolderStoreTest, AFailedWriteIsNotSuccess)
{
    addNestedFolders();
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    const QString before = folderRows();
    // The store can still be read, so the file opens and only the writes fail. That sets the fatal
    // error flag with SQLite's code 8, unlike the missing file above, which sets the open-failed
    // flag.
    makeFilesReadOnly();

    EXPECT_EQ(library::RptAddFolderItem(root.get(), "New"), -1);
    // The child may join the tree only after its row was written; a folder without a row would be
    // gone at the next load.
    EXPECT_EQ(root->folderMap().size(), 2u);
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorCode().load(), 8); // read-only

    // The tree follows a move only when the row moved.
    EXPECT_EQ(library::RptMoveFolderTo(root.get(), 5, root->FindChild(2)), -1);
    EXPECT_TRUE(root->FindChild(5));
    EXPECT_FALSE(root->FindChild(2)->FindChild(5));

    // A folder whose deletion fails stays in the tree and in the file.
    EXPECT_FALSE(library::RptRemoveFolderItem(root.get(), 2));
    EXPECT_TRUE(root->FindChild(2));

    EXPECT_FALSE(library::UpdateRptFolder(root->FindChild(2)));
    EXPECT_FALSE(library::RptRecountFolders());
    library::store::SetOpenPathMapper(nullptr);
    // A recount that got through would show here: folder 2 is stored with 1 read of 2 but owns no
    // documents, so its counts would have become 0 and 0.
    EXPECT_EQ(folderRows(), before);
}

TEST_F(FolderStoreTest, UpdatesTheRootWithoutTitleOrParent)
{
    addNestedFolders();
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    // The new title stays in memory only. The root's name does not come from its row, so the
    // update writes its counts and expanded state and leaves the stored title 'root' and parent 0
    // as they were.
    root->SetTitle("My Library");
    root->readCount = 2;
    root->docCount = 9;
    root->expand = false;
    ASSERT_TRUE(library::UpdateRptFolder(root.get()));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid FROM RPTFolder WHERE folder_id=1"),
              "root|2|9|0|0");

    BMFolders* deep = library::FindRptFolder(3);
    deep->SetTitle("Renamed");
    deep->expand = true;
    deep->docCount = 11;
    // Any other folder has its title written as well. The parent stays 2, since changing it is the
    // job of RptMoveFolderTo.
    ASSERT_TRUE(library::UpdateRptFolder(deep));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid FROM RPTFolder WHERE folder_id=3"),
              "Renamed|0|11|1|2");

    EXPECT_FALSE(library::UpdateRptFolder(nullptr));
    // Row 5 exists in the table, yet the update is refused: this object is neither the root nor
    // attached to a parent.
    BMFolders detached(false, 5);
    EXPECT_FALSE(library::UpdateRptFolder(&detached));
}

TEST_F(FolderStoreTest, RefusesMovesThatWouldBreakTheTree)
{
    addNestedFolders();
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    BMFolders* work = root->FindChild(2);
    BMFolders* deep = work->FindChild(3);
    BMFolders* deeper = deep->FindChild(4);
    const QString before = folderRows();

    // Each case names the folder's current parent, the folder's id and the target. Moving 2 below
    // itself or a descendant would cut the whole branch off the root, leaving a ring like the one
    // in the damaged-chain test. The parent given must also be the real one: 5 belongs to the
    // root, not to Work.
    struct Case {
        const char* what;
        BMFolders* current;
        int id;
        BMFolders* target;
    } cases[] = {
        {"under itself", root.get(), 2, work},
        {"under its child", root.get(), 2, deep},
        {"under its grandchild", root.get(), 2, deeper},
        {"under its current parent", root.get(), 2, root.get()},
        {"without a target", root.get(), 2, nullptr},
        {"not a child of the given parent", work, 5, deep},
        {"without a current parent", nullptr, 2, root.get()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(library::RptMoveFolderTo(c.current, c.id, c.target), -1) << c.what;
    // A refused move has to leave both sides alone, so the rows are compared here and the parent
    // pointers in the tree below.
    EXPECT_EQ(folderRows(), before);
    EXPECT_EQ(work->parent, root.get());
    EXPECT_EQ(deep->parent, work);
}

TEST_F(FolderStoreTest, MovesAFolderWithItsSubTree)
{
    addNestedFolders();
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    BMFolders* home = root->FindChild(5);
    BMFolders* deep = root->FindChild(2)->FindChild(3);

    // Success returns the id of the moved folder, here 3, where a refusal returns -1.
    EXPECT_EQ(library::RptMoveFolderTo(root->FindChild(2), 3, home), 3);
    EXPECT_EQ(deep->parent, home);
    // The same object is hung under its new parent, not a copy, so pointers to the folder and its
    // children stay valid across a move.
    EXPECT_EQ(home->FindChild(3), deep);
    EXPECT_FALSE(root->FindChild(2)->FindChild(3));
    EXPECT_TRUE(deep->FindChild(4));
    // Only the moved folder's row needs a new parent. Folder 4 comes along because its row still
    // names 3.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_parentid FROM RPTFolder WHERE folder_id=3"), "5");
    EXPECT_EQ(root->FindChild(2)->docCount, 2); // counts are per folder
}

TEST_F(FolderStoreTest, RemovesAFolderWithSubFoldersDocumentsAndFiles)
{
    addNestedFolders();
    const QByteArray page("<html>page</html>");
    // Documents 1, 2 and 4 lie in folders 2, 4 and 3, all within the branch removed below.
    // Document 3 is in Home and shows that the deletion stops at the branch.
    addDocRow(1, 2, "in work", "aaaa0001", "html", false, QString(), &page);
    addDocRow(2, 4, "in deeper", "aaaa0002", "html", false, QString(), &page);
    addDocRow(3, 5, "in home", "aaaa0003", "html", false, QString(), &page);
    // A row whose file is already gone still goes, with its resource folder.
    addDocRow(4, 3, "no file", "aaaa0004", "html");
    ASSERT_TRUE(testsupport::writeFile(doc("aaaa0004/pic.png"), "png"));
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);

    // Id 1 is the root and 0 names no folder; both are refused before any row is touched.
    EXPECT_FALSE(library::RptRemoveFolderItem(root.get(), 1));
    EXPECT_FALSE(library::RptRemoveFolderItem(root.get(), 0));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTFolder WHERE folder_id=1"), "1");

    ASSERT_TRUE(library::RptRemoveFolderItem(root.get(), 2));
    EXPECT_FALSE(root->FindChild(2));
    EXPECT_EQ(library::FindRptFolder(4), nullptr);
    // Folders 3 and 4 go with their parent 2. The orphan row 9 stays, as it is not part of the
    // branch.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_id FROM RPTFolder ORDER BY folder_id"), "1\n5\n9");
    EXPECT_EQ(rawQuery(rptDb(), "SELECT doc_id FROM RPTDocument"), "3");
    for (const char* gone : {"aaaa0001.html", "aaaa0001", "aaaa0002.html", "aaaa0002", "aaaa0004"})
        EXPECT_FALSE(QFileInfo::exists(doc(gone))) << gone;
    EXPECT_TRUE(QFileInfo::exists(doc("aaaa0003.html")));
    EXPECT_TRUE(QFileInfo::exists(doc("aaaa0003/pic.png")));
}

TEST_F(FolderStoreTest, StoredPathsNeverLeadOutOfTheDocumentsFolder)
{
    addFolderRow(2, 1, "Work");
    // Damaged rows: an empty name would name the Documents folder, a dotted one the library,
    // an empty file folder or "\\Documents\\.." with RPT.db the store file itself.
    ASSERT_TRUE(testsupport::writeFile(libraryFolder() + "/../outside.txt", "keep"));
    ASSERT_TRUE(testsupport::writeFile(libraryFolder() + "/kept.html", "keep"));
    ASSERT_TRUE(testsupport::writeFile(doc("keep.html"), "keep"));
    // C++ turns each doubled backslash into one, and SQLite takes it literally, so the stored
    // folder reads \Documents. As an example, \Documents\.. with the name RPT and type db would
    // resolve to RPT.db in the library folder, the very store being changed.
    ASSERT_EQ(rawExec(rptDb(), "INSERT INTO RPTDocument(doc_htmlURL, doc_createTime, doc_folderid, doc_isRead, doc_Filetype, "
                               "doc_Filepath, doc_Filename) VALUES('u', 1, 2, 0, 'html', '\\Documents', ''),"
                               "('u', 1, 2, 0, 'txt', '\\Documents', '..'),"
                               "('u', 1, 2, 0, 'txt', '\\..\\..', 'outside'),"
                               "('u', 1, 2, 0, 'db', '', 'RPT'),"
                               "('u', 1, 2, 0, 'db', '\\Documents\\..', 'RPT'),"
                               "('u', 1, 2, 0, 'html', '', 'kept'),"
                               "('u', 1, 2, 0, 'html', '\\Documents', 'linked')"),
              0);
    // A resource folder that is a link to a folder outside: the link goes, not its content.
    const QString elsewhere = libraryFolder() + "/../elsewhere";
    ASSERT_TRUE(testsupport::writeFile(elsewhere + "/precious.txt", "keep"));
    ASSERT_TRUE(QFile::link(QDir::cleanPath(elsewhere), doc("linked")));
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    ASSERT_TRUE(library::RptRemoveFolderItem(root.get(), 2));
    // A path that is refused protects the file but not the row: all seven damaged rows still go
    // with their folder.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "0");
    EXPECT_TRUE(QFileInfo::exists(doc("keep.html")));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder() + "/../outside.txt"));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder() + "/kept.html"));
    EXPECT_TRUE(QFileInfo::exists(rptDb()));
    // That the store file exists is not enough, so its content is checked as well.
    EXPECT_EQ(dbtest::sqliteTool(rptDb(), "PRAGMA integrity_check;"), "ok");
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/precious.txt"));
    EXPECT_FALSE(QFileInfo(doc("linked")).isSymLink());
}

TEST_F(FolderStoreTest, RecountSetsEveryFolderFromItsDocuments)
{
    addNestedFolders(); // stored counts that are wrong
    addDocRow(1, 2, "a", "n1", "html", true);
    addDocRow(2, 2, "b", "n2", "html", false);
    addDocRow(3, 2, "c", "n3", "html", true);
    addDocRow(4, 1, "d", "n4", "html", false);
    addDocRow(5, 9, "e", "n5", "html", true);

    ASSERT_TRUE(library::RptRecountFolders());
    // Folder 2 has three documents, two of them read, which gives 2|3; folder 1 has a single
    // unread one, which gives 0|1. Documents of subfolders are not added to the parent, folders
    // without documents drop to zero, and the orphan row 9 is counted like the others.
    EXPECT_EQ(rawQuery(rptDb(), "SELECT folder_id, folder_rcnt, folder_tcnt FROM RPTFolder ORDER BY folder_id"),
              "1|0|1\n2|2|3\n3|0|0\n4|0|0\n5|0|0\n9|1|1");
    EXPECT_EQ(library::RptGetTotalDocCounts(), 5);
}

TEST_F(FolderStoreTest, AFallbackRootStaysRegisteredAndEmptyWhenItsLoadFails)
{
    ASSERT_TRUE(QFile::remove(rptDb()));
    // The caller owns this root, and it is registered even though its load fails.
    // LoadRptFolderTree differs: after a failure there is no registered root at all.
    BMFolders own(true, 1);
    EXPECT_FALSE(library::RptLoadRootFolder(&own));
    EXPECT_EQ(library::FindRptFolder(1), &own);
    EXPECT_EQ(own.GetFirstChild(), nullptr);
}
