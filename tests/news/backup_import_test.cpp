// The backup import of a handed-over document: only adds, all or nothing, the tree after COMMIT.
#include "core/db_status.h"
#include "news/opml_import.h"
#include "tests/core/db_files_fixture.h"
#include "tests/news/news_fixture.h"

#include <QFile>

using namespace newstest;
using news::BackupFeed;
using news::BackupFolder;

namespace {

// Imports small hand-made backup trees into a real news store and checks the returned result, the
// stored rows and the folder tree in memory. The helpers nest to describe a backup, and the
// fixture counts rows with its own SQL, so the importer's counts are not taken at their word. Each
// test passes a root folder with id 1, to which a successful import attaches the new top-level
// folders. The tests expect 1 for an import that was stored and 0 for one that was refused or
// failed.
BackupFolder folder(const QString& name, std::vector<BackupFolder> folders = {}, std::vector<BackupFeed> feeds = {})
{
    BackupFolder f;
    f.name = name;
    // Set even for an empty name, since a name that is empty and one that is absent are separate
    // states; a test that wants the absent one clears the flag afterwards.
    f.hasName = true;
    f.folders = std::move(folders);
    f.feeds = std::move(feeds);
    return f;
}

BackupFeed feed(const QString& title, const QString& link)
{
    return BackupFeed{title, QStringLiteral("rss"), link, QStringLiteral("http://example.com/")};
}

// The root's name flag is left untouched here, because a backup whose root carries a name is
// refused.
BackupFolder rootOf(std::vector<BackupFolder> folders, std::vector<BackupFeed> feeds = {})
{
    BackupFolder root;
    root.folders = std::move(folders);
    root.feeds = std::move(feeds);
    return root;
}

class BackupImport : public NewsStoreTest {
protected:
    // Counts the whole table, including rows that were there before the import, so a test that
    // adds folders compares with a count taken beforehand.
    int folders() const { return count(QStringLiteral("SELECT count(*) FROM RSSFolder")); }
    int channels() const { return count(QStringLiteral("SELECT count(*) FROM RSSChannel")); }
};

} // namespace

TEST_F(BackupImport, AddsFoldersAndChannelsAndAttachesThemAfterCommit)
{
    RSSFolders root(true);
    root.id = 1;
    const int before = folders();
    const BackupFolder backup = rootOf(
        {folder(QStringLiteral("Tech"), {folder(QStringLiteral("Linux"), {}, {feed(QStringLiteral("LWN"), QStringLiteral("https://lwn.net/headlines/rss"))})},
                {feed(QStringLiteral("Ars"), QStringLiteral("http://feeds.arstechnica.com/arstechnica/index")),
                 feed(QStringLiteral("Local"), QStringLiteral("file:///etc/passwd"))}),
         folder(QStringLiteral("News/..\\etc"), {}, {})},
        {feed(QStringLiteral("Stray"), QStringLiteral("http://stray.example/rss"))});

    const news::BackupCounts counts = news::CountBackup(backup);
    // Nested folders count as well: Tech, Linux and News make 3. The feeds are LWN and Ars, while
    // the file: feed Local is the one skipped. Stray is in neither number.
    EXPECT_EQ(counts.folders, 3);
    EXPECT_EQ(counts.feeds, 2) << "the stray feed in the root is not imported";
    EXPECT_EQ(counts.skipped, 1);

    RSSFolders* last = nullptr;
    int skipped = 0;
    ASSERT_EQ(news::ImportBackupFolders(backup, &root, &last, &skipped), 1) << news::LastOpmlImportError().toStdString();
    EXPECT_EQ(skipped, 1) << "a file: feed is left out and counted";
    EXPECT_EQ(folders(), before + 3);
    EXPECT_EQ(channels(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM RSSChannel WHERE channel_xmlURL LIKE 'file:%'")), 0);
    // The folder name is a title and nothing else.
    EXPECT_EQ(q(QStringLiteral("SELECT folder_title FROM RSSFolder WHERE folder_title LIKE 'News%'")), QStringLiteral("News/..\\etc"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->title, QStringLiteral("News/..\\etc")) << "the last top-level folder is reported";
    // Three folders were stored but only Tech and News hang directly under the root; Linux belongs
    // to Tech.
    ASSERT_EQ(root.folderMap().size(), 2u);
    for (const auto& [id, child] : root.folderMap()) {
        // Row id 1 is the root's own, so a new folder's key has to be higher.
        EXPECT_GT(id, 1) << "filed under its row id";
        EXPECT_EQ(child->parent, &root);
    }
}

TEST_F(BackupImport, AnyFailureLeavesStoreAndTreeAsTheyWere)
{
    struct Case {
        const char* what;
        BackupFolder backup;
    };
    BackupFolder named = rootOf({folder(QStringLiteral("A"))});
    named.hasName = true;
    named.name = QStringLiteral("root");
    // The helper marks each folder as named, so the flag is taken back to describe a folder with
    // no name at all.
    BackupFolder unnamed = folder(QString());
    unnamed.hasName = false;
    // In the last three cases a valid folder comes before the bad entry, and in the second a valid
    // feed too, so an importer that kept what it had stored so far would leave rows behind.
    const std::vector<Case> cases = {
        {"a named root", named},
        {"a feed with an empty link", rootOf({folder(QStringLiteral("A"), {}, {feed(QStringLiteral("ok"), QStringLiteral("http://a.example/rss"))}),
                                              folder(QStringLiteral("B"), {}, {feed(QStringLiteral("empty"), QString())})})},
        {"a folder without a name", rootOf({folder(QStringLiteral("A")), unnamed})},
        {"a feed without title", rootOf({folder(QStringLiteral("A"), {}, {feed(QString(), QStringLiteral("http://a.example/rss"))})})},
    };
    // A folder of the user's own gives the comparison below something that a failed import could
    // damage. Comparing the joined titles also notices a renamed row, which a count would miss.
    insertFolder(QStringLiteral("Mine"), 1);
    const QString rowsBefore = q(QStringLiteral("SELECT group_concat(folder_title) FROM RSSFolder"));
    for (const Case& c : cases) {
        RSSFolders root(true);
        root.id = 1;
        // Starts as a non-null value that is never dereferenced, so the null check below proves
        // that a failed import resets the pointer itself.
        RSSFolders* last = reinterpret_cast<RSSFolders*>(1);
        EXPECT_EQ(news::ImportBackupFolders(c.backup, &root, &last), 0) << c.what;
        EXPECT_EQ(last, nullptr) << c.what;
        EXPECT_TRUE(root.folderMap().empty()) << c.what;
        EXPECT_EQ(q(QStringLiteral("SELECT group_concat(folder_title) FROM RSSFolder")), rowsBefore) << c.what;
        EXPECT_EQ(channels(), 0) << c.what;
    }
}

TEST_F(BackupImport, AKnownFeedIsAddedOnceMoreAndNothingStoredChanges)
{
    const int mine = insertFolder(QStringLiteral("Mine"), 1);
    insertChannel(QStringLiteral("LWN"), mine, QStringLiteral("https://lwn.net/headlines/rss"));
    RSSFolders root(true);
    root.id = 1;
    const BackupFolder backup =
        rootOf({folder(QStringLiteral("Mine"), {}, {feed(QStringLiteral("LWN"), QStringLiteral("https://lwn.net/headlines/rss"))})});
    // The caller may pass null for the last folder when it does not need it.
    ASSERT_EQ(news::ImportBackupFolders(backup, &root, nullptr), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM RSSFolder WHERE folder_title='Mine'")), 2) << "a new folder, not a merge";
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel WHERE channel_parentid=%1").arg(mine)), QStringLiteral("LWN"));
    // The stored channel and the imported one share a link and still make two rows.
    EXPECT_EQ(channels(), 2);
}

TEST_F(BackupImport, AMissingStoreIsReportedNeverMade)
{
    ASSERT_TRUE(QFile::remove(rssDb()));
    RSSFolders root(true);
    root.id = 1;
    EXPECT_EQ(news::ImportBackupFolders(rootOf({folder(QStringLiteral("A"))}), &root, nullptr), 0);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    // SQLite's default open creates a missing file, so the failed result alone would not show that
    // no empty store was left behind.
    EXPECT_FALSE(QFile::exists(rssDb()));
}
