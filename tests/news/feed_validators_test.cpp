// The validators kept beside the channels in RSSFile.db: written and read back, taken only for
// the address they came from, and gone with their channel whichever way it is deleted.
#include "news/feed_validators.h"
#include "tests/news/news_fixture.h"

using namespace newstest;
using news::FeedValidators;
using news::StoredFeedValidators;
namespace RSSDB = news::RSSDB;

namespace {

using FeedValidatorRows = NewsStoreTest;

StoredFeedValidators row(int channel, const QString& url, const QString& etag, const QString& modified = QString())
{
    return {channel, url, FeedValidators{etag, modified}};
}

} // namespace

TEST_F(FeedValidatorRows, SavedRowsReadBackAndEmptyValidatorsRemoveTheRow)
{
    // No table yet: nothing kept, and the store's own tables untouched.
    QHash<int, StoredFeedValidators> kept;
    ASSERT_TRUE(RSSDB::LoadFeedValidators(kept));
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(qp("SELECT COUNT(*) FROM sqlite_master WHERE name='FeedValidators'"), "0");

    const QString a = QStringLiteral("http://a/feed.xml");
    const QString b = QStringLiteral("http://b/feed.xml");
    ASSERT_TRUE(RSSDB::SaveFeedValidators({row(1, a, "\"e1\"", "Wed, 01 Jan 2025 10:00:00 GMT"), row(2, b, QString(), "Thu")}));
    ASSERT_TRUE(RSSDB::LoadFeedValidators(kept));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(news::ValidatorsFor(kept, 1, a), (FeedValidators{"\"e1\"", "Wed, 01 Jan 2025 10:00:00 GMT"}));
    EXPECT_EQ(news::ValidatorsFor(kept, 2, b), (FeedValidators{QString(), "Thu"}));
    // Another address, or another channel, sends nothing.
    EXPECT_TRUE(news::ValidatorsFor(kept, 1, b).isEmpty());
    EXPECT_TRUE(news::ValidatorsFor(kept, 3, a).isEmpty());

    // A newer answer replaces the row; one without validators removes it.
    ASSERT_TRUE(RSSDB::SaveFeedValidators({row(1, a, "\"e2\""), row(2, b, QString())}));
    ASSERT_TRUE(RSSDB::LoadFeedValidators(kept));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(news::ValidatorsFor(kept, 1, a), (FeedValidators{"\"e2\"", QString()}));
}

TEST_F(FeedValidatorRows, DeletingAChannelOrItsFolderTakesItsRow)
{
    const int folderId = insertFolder("F", 1);
    const int single = insertChannel("single", 1);
    const int inFolder = insertChannel("in folder", folderId);
    const int other = insertChannel("other", 1);
    std::unique_ptr<RSSFolders> root = RSSFolders::Create();
    ASSERT_TRUE(root);
    ASSERT_TRUE(RSSDB::SaveFeedValidators(
        {row(single, "http://s/", "\"s\""), row(inFolder, "http://f/", "\"f\""), row(other, "http://o/", "\"o\"")}));

    ASSERT_TRUE(root->RemoveChannel(single));
    ASSERT_TRUE(root->RemoveFolder(folderId));
    EXPECT_EQ(qp("SELECT channel_id FROM FeedValidators"), QString::number(other));

    // Without the pages attached, the row goes in the pages' own transaction.
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    EXPECT_TRUE(RSSDB::DeleteChannelRows(db, other));
    db.Close();
    EXPECT_EQ(qp("SELECT COUNT(*) FROM FeedValidators"), "0");
}

TEST_F(FeedValidatorRows, AStoreWithoutTheTableDeletesChannelsAsBefore)
{
    const int c = insertChannel("c", 1);
    std::unique_ptr<RSSFolders> root = RSSFolders::Create();
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->RemoveChannel(c));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM sqlite_master WHERE name='FeedValidators'"), "0");
}

// A failed last read is kept with its reason until a read succeeds, comes back with the tree,
// and goes with its channel.
TEST_F(FeedValidatorRows, AFailedReadIsKeptUntilAReadSucceedsAndGoesWithItsChannel)
{
    const int failing = insertChannel("failing", 1);
    const int fine = insertChannel("fine", 1);
    ASSERT_TRUE(RSSDB::SaveFeedFailures({{failing, -3, 404}, {fine, -2, 0}}));
    ASSERT_TRUE(RSSDB::SaveFeedFailures({{fine, 0, 0}})); // read again, and well
    std::unique_ptr<RSSFolders> root = RSSFolders::Create();
    ASSERT_TRUE(root); // its load reads the failures
    EXPECT_EQ(root->FindChannel(failing)->lastFetchResult.load(), -3);
    EXPECT_EQ(root->FindChannel(failing)->lastFetchDetail.load(), 404);
    EXPECT_EQ(root->FindChannel(fine)->lastFetchResult.load(), 0);

    ASSERT_TRUE(root->RemoveChannel(failing));
    QHash<int, news::StoredFeedFailure> kept;
    ASSERT_TRUE(RSSDB::LoadFeedFailures(kept));
    EXPECT_TRUE(kept.isEmpty());
}
