#include "library/rpt_operations.h"
#include "library_fixture.h"
#include "tests/core/task_test_support.h"

using namespace librarytest;
using core::CDbThread;
using core::DbOperation;

namespace {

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
        addFolderRow(2, 1, "Work");
        root = library::LoadRptFolderTree();
        ASSERT_TRUE(root);
    }
    void TearDown() override
    {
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
    library::RptAddFolderRecord add{root.get(), "New", -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &add), 1);
    ASSERT_GT(add.result, 2);
    BMFolders* added = root->FindChild(add.result);
    ASSERT_TRUE(added);

    library::RptMoveFolderRecord move{root.get(), root->FindChild(2), add.result, -1};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_MOVE_FOLDER_TO, &move), 1);
    EXPECT_EQ(move.result, add.result);
    EXPECT_EQ(added->parent, root->FindChild(2));

    added->expand = true;
    ASSERT_EQ(CDbThread::DoDbActionAsync(DbOperation::WM_DB_UPDATE_RPT_FOLDER, added), 1);
    EXPECT_TRUE(tasktest::waitFor([&] {
        return rawQuery(rptDb(), QStringLiteral("SELECT folder_expand FROM RPTFolder WHERE folder_id=%1").arg(add.result)) == "1";
    }));

    addDocRow(1, add.result, "net news", "d0000001");
    library::RptFolderFilterRecord filter{root->FindChild(2), "net", {}, false};
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, &filter), 1);
    EXPECT_TRUE(filter.result);
    EXPECT_EQ(filter.list.size(), 1);

    int folders = -1;
    int documents = -1;
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_TOTAL_FOLDER_COUNTS, &folders), 1);
    ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_GET_TOTAL_DOC_COUNTS, &documents), 1);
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
        storetest::HeldLock lock(rptDb());
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_FOLDER_ITEM, &add), 1);
    }
    EXPECT_EQ(add.result, -1);
    EXPECT_EQ(root->folderMap().size(), 1u);
    EXPECT_TRUE(tasktest::waitFor([&] { return mainWindow.count(kTimeout) == 1; }));
}
