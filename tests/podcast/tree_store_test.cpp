// The store base: check, repair and connection of the file with its three tables.
#include "tests/podcast/tree_fixture.h"

#include "core/sqlite_execute.h"

#include <QDir>

namespace podtest {
namespace {

using TreeStore = TreeTest;

// A failed check is the normal first step for a new file: it reports the state and leaves creation
// to CreateTables, after which a second check has to pass before Connect.
TEST_F(TreeStore, MissingFileIsCreatedAndPassesTheSecondCheck)
{
    EXPECT_FALSE(store->OpenDatabase());
    EXPECT_EQ(store->GetTableState(), TABLE_STATE_NO_FILE);
    ASSERT_TRUE(store->CreateTables());
    EXPECT_TRUE(store->OpenDatabase());
    EXPECT_EQ(store->GetTableState(), TABLE_STATE_OK);
    ASSERT_TRUE(store->Connect());
    EXPECT_TRUE(exitCodes.empty());
    // Creation puts in the root folder's row with id 1. The other tests hang their folders and
    // channels on parent 1, so it must be there exactly once.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder WHERE folder_id=1")), 1);
}

TEST_F(TreeStore, LoadWithoutAPassedCheckLeavesTheTreeEmpty)
{
    // There is no Connect before this call, so the load has to fail. The root node exists all the
    // same, which is why its children can be asked for.
    EXPECT_FALSE(manager->SortAllTreeNode());
    EXPECT_TRUE(manager->GetRoot()->GetChildren().empty());
    EXPECT_TRUE(manager->GetChannels().empty());
}

TEST_F(TreeStore, DamagedChannelTableAloneIsSetAsideAndMadeAnew)
{
    ASSERT_TRUE(store->Connect());
    // The new TChannel has the right name but a foreign column, so a check by table name would
    // pass it. The folder row shows later that the repair left TFolder alone.
    sql(QStringLiteral("INSERT INTO TFolder VALUES (2, 1, 'kept', 0, 0, 0);"
                       "DROP TABLE TChannel; CREATE TABLE TChannel (something INTEGER); INSERT INTO TChannel VALUES (7);"));
    store->Close();
    EXPECT_FALSE(store->OpenDatabase());
    EXPECT_EQ(store->GetTableState(), TABLE_STATE_CHANNELS);
    ASSERT_TRUE(store->Connect());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder WHERE title='kept'")), 1);
    // In LIKE an underscore matches any one character and % takes the rest, so the test does not
    // depend on the exact suffix of the kept table.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'TChannel_damaged_%'")), 1)
        << "the old table is kept beside";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TChannel")), 0);
    ASSERT_TRUE(manager->SortAllTreeNode());
    EXPECT_EQ(manager->GetRoot()->GetChildren().size(), 1u);
}

TEST_F(TreeStore, ReadOnlyFileIsNeverRepairedAndEndsTheProgramWithAFailure)
{
    ASSERT_TRUE(store->Connect());
    store->Close();
    // The bytes are read after Close and compared at the end, so even a repair that left the
    // tables looking right would show.
    const QByteArray before = [&] {
        QFile f(store->GetPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(QFile::setPermissions(store->GetPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // The call returns here although the program is to end: the exit code lands in exitCodes and
    // the message in boxes, where the test can read them.
    EXPECT_FALSE(store->Connect());
    EXPECT_EQ(store->GetTableState(), TABLE_STATE_READ_ONLY);
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_TRUE(shown[0].text.contains("not able to create your data file"));
    QFile after(store->GetPath());
    after.open(QIODevice::ReadOnly);
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(TreeStore, DeleteFileSetsTheFileAside)
{
    ASSERT_TRUE(store->Connect());
    ASSERT_TRUE(store->DeleteFile());
    EXPECT_FALSE(QFile::exists(store->GetPath()));
    // The file is renamed and not erased: its old path is empty, and exactly one file with the
    // removed mark lies in the folder.
    const QStringList aside = QDir(folder).entryList({QStringLiteral("Test.db.removed-*")});
    EXPECT_EQ(aside.size(), 1);
    EXPECT_FALSE(store->IsConnected());
}

TEST_F(TreeStore, StatementsOnAClosedConnectionFail)
{
    ASSERT_TRUE(store->Connect());
    store->Close();
    EXPECT_FALSE(store->ExecuteOk(QStringLiteral("SELECT 1")));
    // Busy, locked and constraint answers are failures.
    for (int code : {5, 6, 19})
        EXPECT_FALSE(core::IsSqlSuccess(code)) << code;
}

TEST_F(TreeStore, NoStatementLandsInsideAnotherThreadsTransaction)
{
    ASSERT_TRUE(store->Connect());
    std::atomic<bool> begun{false};
    std::thread batch([&] {
        // The lock lives until the lambda ends, so it spans BEGIN, the pause and the rollback. Let
        // go earlier, the main thread's insert could fall inside the transaction and be rolled
        // back with it.
        auto connection = store->LockConnection();
        ASSERT_TRUE(store->ExecuteOk(QStringLiteral("BEGIN;")));
        begun = true;
        std::this_thread::sleep_for(200ms);
        store->Rollback(); // the batch fails: only its own rows go
    });
    ASSERT_TRUE(tasktest::waitFor([&] { return begun.load(); }));
    // This starts during the 200 ms pause and has to wait for the lock. A count of 0 below would
    // mean that the row went with the batch's rollback.
    EXPECT_TRUE(store->ExecuteOk(QStringLiteral("INSERT INTO TFolder (parent_id, title) VALUES (1, ?)"), {QStringLiteral("other thread")}));
    batch.join();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TFolder WHERE title='other thread'")), 1);
}

} // namespace
} // namespace podtest
