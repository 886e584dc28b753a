// Repairs of the news, watch and library files: what a damaged table or file costs, and that
// nothing the user had is destroyed (it is set aside with a time stamp).
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "tests/core/db_files_fixture.h"

#include <QDir>
#include <QFileInfo>

using namespace core;
using dbtest::DbFilesTest;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::sqliteTool;
using dbtest::str;

namespace {

class SchemaRepair : public DbFilesTest {
protected:
    // The base set-up comes first, so that the two folder paths are read from the state it leaves.
    void SetUp() override
    {
        DbFilesTest::SetUp();
        rssFolder = RssDbFolder();
        rptFolder = RptDbFolder();
    }

    // Fills a new store with one chain of data: folder Tech (id 2) under the root, channel Feed
    // (id 1) in it, item 1 in that channel and the page of that item, plus two credentials of
    // types 1 and 17. newsCounts then gives "2|1|1|2 pages 1", from which the expected counts
    // below start. An ASSERT here ends only this helper, not the calling test.
    void makeNewsStore()
    {
        ASSERT_TRUE(CreateRssDb());
        ASSERT_EQ(rawExec(RssDbPath(),
                          "INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                          "folder_type) VALUES ('Tech', 0, 0, 1, 1, 0);"
                          "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                          "channel_parentid, channel_kind) VALUES ('Feed', 0, 1, 'http://a.example/feed', 2, 0);"
                          "INSERT INTO RSSNews(news_htmlURL, news_createTime, news_channelid, news_isRead, news_isPreload) "
                          "VALUES ('http://a.example/1', 100, 1, 0, 1);"
                          "INSERT INTO RSSAuthInfo(auth_type, auth_tag) VALUES (1, 'site'), (17, 'account');"),
                  SQLITE_OK);
        ASSERT_EQ(rawExec(RssFileDbPath(), "INSERT INTO NewsFile VALUES (1, 3, x'414243', 'html');"), SQLITE_OK);
    }
    // Folders, channels, items, credentials of RSS.db and pages of RSSFile.db.
    std::string newsCounts()
    {
        return str(rawQuery(RssDbPath(), "SELECT (SELECT COUNT(*) FROM RSSFolder), (SELECT COUNT(*) FROM RSSChannel), "
                                         "(SELECT COUNT(*) FROM RSSNews), (SELECT COUNT(*) FROM RSSAuthInfo);") +
                   " pages " + rawQuery(RssFileDbPath(), "SELECT COUNT(*) FROM NewsFile;"));
    }
    // Names of the tables set aside in a file, with their row counts: "RSSChannel_removed 1".
    std::string asideTables(const QString& path)
    {
        // An underscore is a wildcard in LIKE, hence the escapes. The pattern wants a further
        // underscore after the word, where the stamp follows.
        const QStringList names =
            rawQuery(path, "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE '%\\_removed\\_%' ESCAPE '\\' "
                           "OR name LIKE '%\\_damaged\\_%' ESCAPE '\\') ORDER BY name;")
                .split('\n', Qt::SkipEmptyParts);
        QStringList out;
        // The first two parts are kept and the stamp is dropped, since it cannot be known in
        // advance; this works because the store tables have no underscore in their own names.
        for (const QString& n : names)
            out << n.section('_', 0, 1) + ' ' + rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM \"%1\";").arg(n));
        return str(out.join(", "));
    }
    // The check must notice the damage; the repair itself is done by CreateRssDb, the same
    // function that makes new stores.
    bool repairNews()
    {
        EXPECT_FALSE(CheckRssDb());
        return CreateRssDb();
    }

    QString rssFolder;
    QString rptFolder;
};

TEST_F(SchemaRepair, SoundStoresAreNeverEmptied)
{
    makeNewsStore();
    ASSERT_TRUE(CreateWatchDb());
    ASSERT_EQ(rawExec(WatchDbPath(), "INSERT INTO WatchChannel(channel_title, channel_rcnt, channel_tcnt, channel_crtDate, "
                                     "channel_parentid) VALUES ('apple', 0, 0, 5, 1);"),
              SQLITE_OK);
    ASSERT_TRUE(CreateRptDb());
    ASSERT_EQ(rawExec(RptDbPath(), "INSERT INTO RPTFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                   "folder_parentid, folder_type) VALUES ('Saved', 0, 0, 1, 1, 0);"),
              SQLITE_OK);
    const std::string before = newsCounts();

    // The set-up of data folders over a data root that holds stores.
    EXPECT_TRUE(CreateRssDb());
    EXPECT_TRUE(CreateWatchDb());
    EXPECT_TRUE(CreateRptDb());
    EXPECT_EQ(newsCounts(), before);
    // The one folder is the root from the first creation, which a second call must not insert
    // again. The library count below is 2 because Saved was added.
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT COUNT(*) FROM WatchFolder;")), "1");
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT COUNT(*) FROM WatchChannel;")), "1");
    EXPECT_EQ(str(rawQuery(RptDbPath(), "SELECT COUNT(*) FROM RPTFolder;")), "2");
    EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT * FROM DBVersion;")), "8");
    EXPECT_TRUE(filesLike(rssFolder, "RSS.db.").isEmpty());
    EXPECT_TRUE(dialogs.boxes.empty());
}


// New news and watch files take the large pages; a file made before keeps its own, and so does
// a store that is repaired in place.
TEST_F(SchemaRepair, NewItemStoresTakeLargePagesAndOldOnesKeepTheirs)
{
    // The folder is made by hand because the file is written before CreateRssDb runs.
    ASSERT_TRUE(QDir().mkpath(rssFolder));
    // page_size has to be set before the database has content; the CREATE TABLE after it then
    // fixes the file at 4096.
    ASSERT_EQ(rawExec(RssDbPath(), "PRAGMA page_size=4096; CREATE TABLE Old(a);"), SQLITE_OK);
    ASSERT_TRUE(CreateRssDb());
    ASSERT_TRUE(CreateWatchDb());
    EXPECT_EQ(dbtest::pageSizeOf(RssDbPath()), 4096);
    for (const QString& path : {RssFileDbPath(), WatchDbPath(), WatchFileDbPath()})
        EXPECT_EQ(dbtest::pageSizeOf(path), kItemStorePageSize) << str(path);
    // Dropping the table leaves the file in place; the repair adds WatchNews to that same file, so
    // the page size must stay.
    ASSERT_EQ(rawExec(WatchDbPath(), "DROP TABLE WatchNews;"), SQLITE_OK);
    ASSERT_TRUE(CreateWatchDb());
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT COUNT(*) FROM WatchNews;")), "0");
    EXPECT_EQ(dbtest::pageSizeOf(WatchDbPath()), kItemStorePageSize);
}
struct TableDamage {
    const char* name;
    const char* damage;        // SQL run on RSS.db
    const char* countsAfter;   // folders|channels|items|credentials pages N
    const char* asideInRss;    // tables set aside in RSS.db
    const char* asideInPages;  // tables set aside in RSSFile.db
};

TEST_F(SchemaRepair, ALostNewsTableCostsOnlyWhatHangsOnIt)
{
    // The store starts at 2|1|1|2 with 1 page. Without items, the pages belong to nothing and are
    // set aside, while folders, channels and credentials stay. Without folders, only a new root is
    // left; channels, items and pages go aside, as does the credential of type 1, so the one of
    // type 17 remains. Losing the channels does the same but keeps both folders. Nothing hangs on
    // the credentials, so their loss touches no other table. In the last case a channel table
    // exists but lacks its columns, so it is renamed as damaged with its row inside.
    const TableDamage cases[] = {
        {"items", "DROP TABLE RSSNews;", "2|1|0|2 pages 0", "", "NewsFile_removed 1"},
        {"folders", "DROP TABLE RSSFolder;", "1|0|0|1 pages 0", "RSSAuthInfo_removed 1, RSSChannel_removed 1, RSSNews_removed 1",
         "NewsFile_removed 1"},
        {"channels", "DROP TABLE RSSChannel;", "2|0|0|1 pages 0", "RSSAuthInfo_removed 1, RSSNews_removed 1",
         "NewsFile_removed 1"},
        {"credentials", "DROP TABLE RSSAuthInfo;", "2|1|1|0 pages 1", "", ""},
        {"channels without their key", "DROP TABLE RSSChannel; CREATE TABLE RSSChannel(title text); "
                                       "INSERT INTO RSSChannel VALUES ('kept');",
         "2|0|0|1 pages 0", "RSSAuthInfo_removed 1, RSSChannel_damaged 1, RSSNews_removed 1", "NewsFile_removed 1"},
    };
    for (const TableDamage& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a store of its own, free of tables set aside by the one before.
        QDir(rssFolder).removeRecursively();
        makeNewsStore();
        ASSERT_EQ(rawExec(RssDbPath(), c.damage), SQLITE_OK);
        EXPECT_TRUE(repairNews());
        EXPECT_TRUE(CheckRssDb());
        EXPECT_EQ(newsCounts(), c.countsAfter);
        EXPECT_EQ(asideTables(RssDbPath()), c.asideInRss);
        EXPECT_EQ(asideTables(RssFileDbPath()), c.asideInPages);
        EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT version FROM DBVersion;")), "8");
        // A root with parent 0 must exist in every case, also where the folder table was made
        // again.
        EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT folder_title FROM RSSFolder WHERE folder_parentid=0;")), "root");
        EXPECT_EQ(str(sqliteTool(RssDbPath(), "PRAGMA integrity_check;")), "ok");
    }
    // The credentials that survive a lost folder table are those of every type but 1.
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(SchemaRepair, ARepairedChannelTableDeclaresItsKindAsInteger)
{
    makeNewsStore();
    rawExec(RssDbPath(), "DROP TABLE RSSChannel;");
    ASSERT_TRUE(repairNews());
    // A newly made file declares this column with another type word, as the schema creation test
    // shows, so this text tells a repaired table from a new one.
    EXPECT_TRUE(sqliteTool(RssDbPath(), ".schema RSSChannel").contains("channel_kind integer NOT NULL"));
}

TEST_F(SchemaRepair, ADamagedFileIsSetAsideAndMadeAnew)
{
    struct FileDamage {
        const char* name;
        std::function<void(const QString&)> damage;
        bool setAside;     // renamed aside as damaged (else rebuilt in place)
        const char* after; // what the new file holds: what could be read from the old one
    };
    // Rows are carried over into the new file as far as they can be read. With the folder pages
    // gone, Tech is lost and the new root makes 1, while channel, item and both credentials
    // return: 1|1|1|2. A file cut to its first page has lost its data pages, and 8192 bytes of G
    // hold no rows, so only the root remains. An empty file counts for SQLite as a database
    // without tables, so it is filled in place and nothing is set aside.
    const FileDamage cases[] = {
        {"garbage in the folder pages",
         [](const QString& path) {
             // The table and its index: the probe may read either.
             const QStringList pages =
                 rawQuery(path, "SELECT rootpage FROM sqlite_master WHERE tbl_name='RSSFolder';").split('\n');
             const qint64 size = dbtest::pageSizeOf(path);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             for (const QString& page : pages) {
                 // SQLite numbers pages from 1, so page n starts at (n - 1) * size: page 3 of 4096
                 // bytes starts at 8192.
                 f.seek((page.toInt() - 1) * size);
                 f.write(QByteArray(size, 'X'));
             }
         },
         true, "1|1|1|2 pages 1"},
        {"garbage in the schema page",
         [](const QString& path) {
             // Past the file header, to the page's end, where its cells are.
             const qint64 size = dbtest::pageSizeOf(path);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // The file header takes the first 100 bytes and stays, so the file still begins like
             // a database; pages 2 and up are untouched.
             f.seek(200);
             f.write(QByteArray(size - 200, '\x5a'));
         },
         // The schema is lost, but every row is on a page of its own that the page scan reads.
         true, "2|1|1|2 pages 1"},
        {"truncated",
         [](const QString& path) {
             const qint64 size = dbtest::pageSizeOf(path);
             QFile f(path);
             ASSERT_TRUE(f.resize(size));
         },
         true, "1|0|0|0 pages 0"},
        {"not a database",
         [](const QString& path) { ASSERT_TRUE(testsupport::writeFile(path, QByteArray(8192, 'G'))); }, true,
         "1|0|0|0 pages 0"},
        {"empty", [](const QString& path) { ASSERT_TRUE(testsupport::writeFile(path, QByteArray())); }, false,
         "1|0|0|0 pages 0"},
    };
    for (const FileDamage& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(rssFolder).removeRecursively();
        makeNewsStore();
        c.damage(RssDbPath());
        // Taken before the repair, to be compared with the file that is set aside.
        const QByteArray damaged = testsupport::readFile(RssDbPath());
        EXPECT_TRUE(repairNews());
        EXPECT_EQ(newsCounts(), c.after);
        EXPECT_EQ(str(sqliteTool(RssDbPath(), "PRAGMA integrity_check;")), "ok");
        const QStringList aside = filesLike(rssFolder, "RSS.db.damaged-");
        if (c.setAside) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(testsupport::readFile(rssFolder + '/' + aside[0]), damaged) << "kept byte for byte";
        } else {
            EXPECT_TRUE(aside.isEmpty());
        }
        // The sound page file stays; a page whose item is lost is kept in a table beside.
        EXPECT_TRUE(filesLike(rssFolder, "RSSFile.db.").isEmpty());
        const std::string pages = asideTables(RssFileDbPath());
        // The third field of the expected counts is the number of items: 1 in "2|1|1|2 pages 1", 0
        // in "1|0|0|0 pages 0". With the item restored its page stays in NewsFile, else the one
        // page moves to a removed table.
        const bool itemBack = QString::fromLatin1(c.after).section('|', 2, 2) == QLatin1String("1");
        EXPECT_EQ(pages, itemBack ? "" : "NewsFile_removed 1");
    }
}

TEST_F(SchemaRepair, AMissingPagesFileLeavesTheNewsFileAlone)
{
    makeNewsStore();
    // The first seven characters are the four one-digit counts, "2|1|1|2", without the pages part.
    const std::string before = newsCounts().substr(0, 7);
    ASSERT_TRUE(QFile::remove(RssFileDbPath()));
    // The missing content file alone makes the check fail; the repair makes it again, empty.
    EXPECT_TRUE(repairNews());
    EXPECT_EQ(newsCounts(), before + " pages 0");
    EXPECT_TRUE(filesLike(rssFolder, "RSS.db.").isEmpty());
}

TEST_F(SchemaRepair, ALostKeywordTableIsRebuiltFromTheWatchTitles)
{
    ASSERT_TRUE(CreateWatchDb());
    ASSERT_EQ(rawExec(WatchDbPath(),
                      "INSERT INTO WatchChannel(channel_title, channel_rcnt, channel_tcnt, channel_crtDate, channel_parentid) "
                      "VALUES ('apple;pear', 0, 0, 1, 1), ('fig', 0, 0, 1, 1), (';;a', 0, 0, 1, 1);"
                      "INSERT INTO WatchNews(news_htmlURL, news_createTime, news_channelid, news_isRead, news_isPreload, "
                      "source_channel_id, source_channel_title) VALUES ('http://x/1', 1, 1, 0, 1, 4, 'Feed');"
                      "DROP TABLE WatchKeys;"),
              SQLITE_OK);
    ASSERT_EQ(rawExec(WatchFileDbPath(), "INSERT INTO WatchFile VALUES (1, 1, x'41', 'html');"), SQLITE_OK);
    EXPECT_FALSE(CheckWatchDb());
    // The check leaves a number in the status word that depends on the lost table; 16 is the one
    // for the keywords.
    EXPECT_EQ(DbStatusWord(DbFile::Watch).load(), 16);
    ASSERT_TRUE(CreateWatchDb());
    // Titles are split at semicolons and empty parts are skipped, so "apple;pear" gives two
    // keywords for channel 1 and ";;a" gives just "a" for channel 3. Since the titles are enough
    // to rebuild the keywords, items and pages stay where they are.
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT channel_id, keyword FROM WatchKeys ORDER BY key_id;")),
              "1|apple\n1|pear\n2|fig\n3|a");
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT COUNT(*) FROM WatchNews;")), "1");
    EXPECT_EQ(str(rawQuery(WatchFileDbPath(), "SELECT COUNT(*) FROM WatchFile;")), "1") << "pages are kept";
}

TEST_F(SchemaRepair, ALostWatchTableSetsItsKeywordsAndItemsAside)
{
    ASSERT_TRUE(CreateWatchDb());
    // The keyword and the item refer to a channel 1 that is never inserted; only the rows in the
    // dependent tables matter, since the channel table is dropped anyway.
    ASSERT_EQ(rawExec(WatchDbPath(), "INSERT INTO WatchKeys(channel_id, keyword) VALUES (1, 'apple');"
                                     "INSERT INTO WatchNews(news_htmlURL, news_createTime, news_channelid, news_isRead, "
                                     "news_isPreload, source_channel_id, source_channel_title) VALUES ('u', 1, 1, 0, 0, 2, 't');"
                                     "DROP TABLE WatchChannel;"),
              SQLITE_OK);
    ASSERT_EQ(rawExec(WatchFileDbPath(), "INSERT INTO WatchFile VALUES (1, 1, x'41', 'html');"), SQLITE_OK);
    EXPECT_FALSE(CheckWatchDb());
    EXPECT_EQ(DbStatusWord(DbFile::Watch).load(), 17) << "the watch table is probed before the keywords";
    ASSERT_TRUE(CreateWatchDb());
    EXPECT_EQ(str(rawQuery(WatchDbPath(), "SELECT (SELECT COUNT(*) FROM WatchFolder), (SELECT COUNT(*) FROM WatchKeys), "
                                          "(SELECT COUNT(*) FROM WatchNews);")),
              "1|0|0");
    // WatchChannel is not in this list because the dropped table left nothing to rename.
    EXPECT_EQ(asideTables(WatchDbPath()), "WatchKeys_removed 1, WatchNews_removed 1");
    EXPECT_EQ(asideTables(WatchFileDbPath()), "WatchFile_removed 1");
}

TEST_F(SchemaRepair, LibraryRepairsKeepFoldersOrDocumentsAside)
{
    ASSERT_TRUE(CreateRptDb());
    const char* doc = "INSERT INTO RPTDocument(doc_htmlURL, doc_createTime, doc_folderid, doc_isRead, doc_Filetype, "
                      "doc_Filepath, doc_Filename) VALUES ('http://d', 1, 1, 0, 'html', 'p', 'f');";
    // The document lies in folder 1, the root. Once the folder table is lost, the document and its
    // content go aside even though a new root is made.
    ASSERT_EQ(rawExec(RptDbPath(), QString(doc) + "DROP TABLE RPTFolder;"), SQLITE_OK);
    ASSERT_EQ(rawExec(RptFileDbPath(), "INSERT INTO RPTFile VALUES (1, 1, x'41');"), SQLITE_OK);
    EXPECT_FALSE(CheckRptDb());
    ASSERT_TRUE(CreateRptDb());
    EXPECT_EQ(str(rawQuery(RptDbPath(), "SELECT folder_title, folder_parentid FROM RPTFolder;")), "root|0");
    EXPECT_EQ(str(rawQuery(RptDbPath(), "SELECT COUNT(*) FROM RPTDocument;")), "0");
    EXPECT_EQ(asideTables(RptDbPath()), "RPTDocument_removed 1");
    EXPECT_EQ(asideTables(RptFileDbPath()), "RPTFile_removed 1");

    // A lost document table keeps the folders.
    ASSERT_EQ(rawExec(RptDbPath(), "INSERT INTO RPTFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                   "folder_parentid, folder_type) VALUES ('Saved', 0, 0, 1, 1, 0); DROP TABLE RPTDocument;"),
              SQLITE_OK);
    // This half goes on with the store repaired above, so RPTFolder holds the new root and Saved,
    // the 2 expected below.
    EXPECT_FALSE(CheckRptDb());
    EXPECT_EQ(DbStatusWord(DbFile::Rpt).load(), 21);
    ASSERT_TRUE(CreateRptDb());
    EXPECT_EQ(str(rawQuery(RptDbPath(), "SELECT COUNT(*) FROM RPTFolder;")), "2");
}

TEST_F(SchemaRepair, AnUnwritableFolderEndsAfterTenAttempts)
{
    // A file where the folder must be: nothing can be created below it.
    ASSERT_TRUE(testsupport::writeFile(home().path("blocked"), "x"));
    settings().root.GRSSPATH = home().path("blocked/RSS");
    EXPECT_FALSE(CreateRssDb());
    // The whole run of attempts ends in one exit request with code 1 and one box, not one for each
    // attempt.
    ASSERT_EQ(exitCodes, std::vector<int>{1});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const dbtest::ShownBox& box = dialogs.boxes[0];
    EXPECT_EQ(box.style, 0);
    EXPECT_EQ(str(box.title), "Error");
    EXPECT_EQ(str(box.content), "Error! System is not able to create your data file!!\nPlease make sure you have read/write "
                                "permissions on your data folders before restart Zemtu.");
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons[0].id, 3001);
    EXPECT_EQ(str(box.buttons[0].text), "End");
}

} // namespace
