/*
 * Runs the library's operations through the real database thread and reads the answers from what
 * the caller passed in. DoDbAction returning 1 only says that the operation ran; whether it
 * succeeded stands in the record's result, so the tests check both. SetUp registers the
 * operations, starts the thread and loads a tree that the operations then change in place. Records
 * and folders are handed over as pointers and have to stay alive until the thread is done with
 * them.
 */
#include "library/rpt_operations.h"
#include "library_fixture.h"
#include "tests/core/task_test_support.h"

#include <QFileInfo>

using namespace librarytest;
using core::CDbThread;
using core::DbOperation;

namespace {

// Converted to a plain number because the fake main window counts messages by their number.
constexpr std::uint32_t kTimeout = static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_TIMEOUT);

// The library's operations through the real database thread.
class LibraryOperations : public LibraryStoreTest {
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        core::setDialogHost(&host);
        library::RegisterLibraryOperations();
        ASSERT_TRUE(CDbThread::Start());
        // The row has to be there before the load below, or the tests would not find folder 2 in
        // the tree.
        addFolderRow(2, 1, "Work");
        root = library::LoadRptFolderTree();
        ASSERT_TRUE(root);
    }
    void TearDown() override
    {
        // The thread stops before the tree is freed, since an asynchronous operation may still
        // hold a pointer to one of its folders.
        storetest::StopDbThread();
        root.reset();
        LibraryStoreTest::TearDown();
    }

    tasktest::ScriptedDialogHost host;
    tasktest::FakeMainWindow mainWindow;
    std::unique_ptr<BMFolders> root;
};

} // namespace

TEST_F(LibraryOperations, FolderOperationsAnswerInTheirRecords)
{
    // The result starts at -1, the value that means failure, so a larger id can only have been
    // written by the operation.
    library::RptAddFolderRecord add{root.get(), "New", -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &add), 1);
    ASSERT_GT(add.result, 2);
    BMFolders* added = root->FindChild(add.result);
    ASSERT_TRUE(added);

    // The record holds the current parent, the target and the id of the folder to move; on success
    // its result is that same id.
    library::RptMoveFolderRecord move{root.get(), root->FindChild(2), add.result, -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, &move), 1);
    EXPECT_EQ(move.result, add.result);
    EXPECT_EQ(added->parent, root->FindChild(2));

    added->expand = true;
    ASSERT_EQ(CDbThread::DoDbActionAsync(DbOperation::WM_DB_UPDATE_RPT_FOLDER, added), 1);
    // The asynchronous call returns without the outcome, and the folder itself is its argument, so
    // the row is polled until the new state shows up.
    EXPECT_TRUE(tasktest::waitFor([&] {
        return rawQuery(rptDb(), QStringLiteral("SELECT folder_expand FROM RPTFolder WHERE folder_id=%1").arg(add.result)) == "1";
    }));

    addDocRow(1, add.result, "net news", "d0000001");
    // The document lies in the new folder, which was moved below folder 2. Finding it from there
    // shows that the filter searches subfolders too.
    library::RptFolderFilterRecord filter{root->FindChild(2), "net", {}, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, &filter), 1);
    EXPECT_TRUE(filter.result);
    EXPECT_EQ(filter.list.size(), 1);

    int folders = -1;
    int documents = -1;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, &folders), 1);
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS, &documents), 1);
    // The root, Work and the added folder make three.
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(documents, 1);

    library::RptRemoveFolderRecord remove{root->FindChild(2), add.result, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_REMOVE_FOLDER_ITEM, &remove), 1);
    EXPECT_TRUE(remove.result);
    EXPECT_FALSE(root->FindChild(2)->FindChild(add.result));
    EXPECT_EQ(rawQuery(rptDb(), "SELECT count(*) FROM RPTDocument"), "0");
    EXPECT_TRUE(host.notices().empty());
}

TEST_F(LibraryOperations, CountsOfAMissingFileEndInTheExceptionNotice)
{
    ASSERT_TRUE(QFile::remove(rptDb()));
    // The store function throws when the file is missing. The call then returns 0 and leaves the
    // number alone, so the odd starting value must still be there afterwards.
    int folders = -7;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, &folders), 0);
    EXPECT_EQ(folders, -7);
    const auto notices = host.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].caption, "Exception");
    EXPECT_EQ(notices[0].text, "CDbThread::OnDbRptGetTotalFolderCounts");
}

TEST_F(LibraryOperations, AStatementThatFailsOnALockedFileNotifiesTheMainWindow)
{
    library::RptAddFolderRecord add{root.get(), "New", -1};
    {
        // The lock covers just this one call. DoDbAction waits for the operation to end, so the
        // attempt runs entirely against a locked file.
        storetest::HeldLock lock(rptDb());
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &add), 1);
    }
    // The call itself returned 1, because a failed statement is reported in the record and not as
    // an exception. The tree still has Work as its only child.
    EXPECT_EQ(add.result, -1);
    EXPECT_EQ(root->folderMap().size(), 1u);
    EXPECT_TRUE(tasktest::waitFor([&] { return mainWindow.count(kTimeout) == 1; }));
}

TEST_F(LibraryOperations, DocumentOperationsAnswerInTheirRecords)
{
    BMFolders* work = root->FindChild(2);
    library::RptAddFolderRecord addFolder{root.get(), "Home", -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &addFolder), 1);
    BMFolders* home = root->FindChild(addFolder.result);
    ASSERT_TRUE(home);

    // 1041: a saved page, its files made as the savers make them.
    news::RSSNews page;
    page.storeKind = news::RSS_STORE_LIBRARY;
    page.title = "saved";
    page.extras().author = "ann";
    page.extras().subject = "notes";
    page.isRead = true;
    // Gives the page its file name and path, which the writes below use. The steps of this test
    // build on each other, so their order matters.
    ASSERT_FALSE(page.SaveContentAsFile("http://example.com/a.html", "html").isEmpty());
    ASSERT_TRUE(testsupport::writeFile(page.FilePath(), "<p>saved</p>"));
    ASSERT_TRUE(testsupport::writeFile(doc(page.FileName() + "/pic.png"), "png"));
    library::RptAddNewsItemRecord add{work, &page, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add), 1);
    ASSERT_TRUE(add.result);
    EXPECT_GT(page.id, 0);
    // Adding raises the total in the tree but not the read count, although the page is marked as
    // read. That is why the read count is set by hand below.
    EXPECT_EQ(work->docCount, 1);
    work->readCount = 1; // as the recount at the next start would find it

    // 1048 lists it with its document path.
    library::RptLoadNewsItemsRecord load{work, {}, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_FOLDER_LOAD_NEWS_ITEMS, &load), 1);
    ASSERT_TRUE(load.result);
    ASSERT_EQ(load.list.size(), 1);
    EXPECT_EQ(load.list[0].FilePath(), page.FilePath());
    // The listed item points to the folder object of the loaded tree, not to a copy of it.
    EXPECT_EQ(load.list[0].libraryFolder, work);

    // 1059 reads author, subject and owner.
    news::RSSNews read;
    library::RptGetNewsItemRecord get{page.id, &read, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &get), 1);
    ASSERT_TRUE(get.result);
    EXPECT_EQ(read.Author(), "ann");
    EXPECT_EQ(read.Subject(), "notes");
    EXPECT_EQ(read.libraryFolder, work);

    // 1108 moves it with both folders' counts.
    library::RptMoveNewsItemRecord move{work, home, &read, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_MOVE_NEWS_ITEM, &move), 1);
    ASSERT_TRUE(move.result);
    // The moved item's owner changes along with its row. As the page is read, the move takes 1
    // from both counts of Work, 1|1 to 0|0, and adds 1 to both counts of Home.
    EXPECT_EQ(read.libraryFolder, home);
    EXPECT_EQ(dbtest::sqliteTool(rptDb(), QStringLiteral("SELECT folder_id, folder_rcnt, folder_tcnt FROM RPTFolder WHERE folder_id "
                                                         "IN (2, %1) ORDER BY folder_id;").arg(home->folderId)),
              QStringLiteral("2|0|0\n%1|1|1").arg(home->folderId));

    // 1126 copies it under a new name with its resource folder.
    news::RSSNews copy;
    // The copy starts as a second reading of the same document, so at first it carries the
    // original's id and file name. The copy operation must replace both, or the two rows would
    // share one set of files.
    library::RptGetNewsItemRecord getAgain{page.id, &copy, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &getAgain), 1);
    copy.title = "copy";
    library::RptCopyNewsRecord copyRecord{&copy, work, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_COPY_RPT_NEWS, &copyRecord), 1);
    ASSERT_TRUE(copyRecord.result);
    EXPECT_NE(copy.id, page.id);
    EXPECT_NE(copy.FileName(), page.FileName());
    EXPECT_TRUE(QFileInfo::exists(doc(copy.FileName() + "/pic.png")));
    // The test writes the main file of the copy itself, so that emptying the folder below has both
    // a file and a resource folder to delete.
    ASSERT_TRUE(testsupport::writeFile(copy.FilePath(), "<p>copy</p>"));

    // 1096 deletes the original with its files; 1092 empties the other folder.
    library::RptRemoveNewsItemsRecord remove{{page.id}, false};
    // Documents are removed by id, and each one's file and resource folder go with the row. The
    // copy is not affected, as it has files of its own.
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, &remove), 1);
    ASSERT_TRUE(remove.result);
    EXPECT_FALSE(QFileInfo::exists(page.FilePath()));
    EXPECT_FALSE(QFileInfo::exists(doc(page.FileName())));
    library::RptRemoveAllNewsItemsRecord removeAll{work, false, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_FOLDER_REMOVE_ALL_NEWS_ITEMS, &removeAll), 1);
    ASSERT_TRUE(removeAll.result);
    // Emptying the folder also resets its total in the tree, not only the rows.
    EXPECT_EQ(work->docCount, 0);
    EXPECT_FALSE(QFileInfo::exists(copy.FilePath()));
    EXPECT_FALSE(QFileInfo::exists(doc(copy.FileName())));

    EXPECT_EQ(dbtest::sqliteTool(rptDb(), "SELECT count(*) FROM RPTDocument;"), "0");
    EXPECT_EQ(dbtest::sqliteTool(rptDb(), "PRAGMA integrity_check;"), "ok");
    EXPECT_TRUE(host.notices().empty());
}
