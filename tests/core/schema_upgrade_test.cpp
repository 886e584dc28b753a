// The upgrade ladder over files of every older version, made here from SQL: each reaches the
// schema of a new file; a change that already stands is harmless; a failing step stops the
// ladder where it was, to go on at the next start; a newer file is left alone.
#include "core/config_data_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_upgrade.h"
#include "core/schema_watch.h"
#include "core/search_history_migration.h"
#include "tests/core/db_files_fixture.h"

#include <QFileInfo>

using namespace core;
using dbtest::DbFilesTest;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::str;

namespace {

// The files as the oldest version (0) wrote them.
const char* const kRssV0 =
    "CREATE TABLE RSSFolder(folder_id integer PRIMARY KEY AUTOINCREMENT, folder_title text NOT NULL, folder_rcnt integer "
    "NOT NULL, folder_tcnt integer NOT NULL, folder_expand integer NOT NULL, folder_parentid integer NOT NULL, folder_type "
    "integer NOT NULL);"
    "CREATE INDEX idx_rss_folder_parentid ON RSSFolder(folder_parentid);"
    "CREATE TABLE RSSChannel(channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, channel_rcnt integer "
    "NOT NULL, channel_tcnt integer NOT NULL, channel_xmlURL text NOT NULL, channel_htmlURL text, channel_pubDate integer, "
    "channel_lastUpdateTime integer, channel_lastPNewsTime integer, channel_parentid integer NOT NULL, channel_setUtime "
    "integer, channel_desc text);"
    "CREATE INDEX idx_rss_channel_parentid ON RSSChannel(channel_parentid);"
    "CREATE INDEX idx_rss_channel_xmlURL ON RSSChannel(channel_xmlURL);"
    "CREATE TABLE RSSNews(news_id integer PRIMARY KEY AUTOINCREMENT, news_title text, news_htmlURL text NOT NULL, "
    "news_lastUpdateTime integer, news_createTime integer NOT NULL, news_desc text, news_channelid integer NOT NULL, "
    "news_isRead integer NOT NULL, news_isPreload integer NOT NULL);"
    "CREATE INDEX idx_rss_news_channelid ON RSSNews(news_channelid);"
    "CREATE INDEX idx_rss_news_createTime ON RSSNews(news_createTime);"
    "CREATE INDEX idx_rss_news_htmlURL ON RSSNews(news_htmlURL);"
    "INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, folder_type) "
    "VALUES ('root', 0, 0, 1, 0, 0);"
    "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_parentid) "
    "VALUES ('Old feed', 0, 0, 'http://old.example/rss', 1);";
// Kept apart from kRssV0 because the page contents live in a second file. makeVersion writes the
// same text whatever the version, since changesUpTo holds no change for it.
const char* const kRssFile = "CREATE TABLE NewsFile(news_id integer PRIMARY KEY, file_length integer NOT NULL, "
                             "file_content blob, file_type text);";
// makeVersion appends the watch changes straight after this text and runs both as one script, so
// the last statement here has to end with its semicolon.
const char* const kWatchV0 =
    "CREATE TABLE WatchFolder(folder_id integer PRIMARY KEY AUTOINCREMENT, folder_title text NOT NULL, folder_rcnt integer "
    "NOT NULL, folder_tcnt integer NOT NULL, folder_expand integer NOT NULL, folder_parentid integer NOT NULL, folder_type "
    "integer NOT NULL);"
    "CREATE INDEX idx_watch_folder_parentid ON WatchFolder(folder_parentid);"
    "CREATE TABLE WatchChannel(channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, channel_rcnt "
    "integer NOT NULL, channel_tcnt integer NOT NULL, channel_crtDate integer NOT NULL, channel_parentid integer NOT NULL);"
    "CREATE INDEX idx_watch_channel_parentid ON WatchChannel(channel_parentid);"
    "CREATE TABLE WatchKeys(key_id integer PRIMARY KEY AUTOINCREMENT, channel_id integer NOT NULL, keyword text NOT NULL);"
    "CREATE INDEX idx_watchkeys_parentid ON WatchKeys(channel_id);"
    "CREATE TABLE WatchNews(news_id integer PRIMARY KEY AUTOINCREMENT, news_title text, news_htmlURL text NOT NULL, "
    "news_lastUpdateTime integer, news_createTime integer NOT NULL, news_desc text, news_channelid integer NOT NULL, "
    "news_isRead integer NOT NULL, news_isPreload integer NOT NULL, source_channel_id integer NOT NULL, "
    "source_channel_title text NOT NULL);"
    "CREATE INDEX idx_watch_news_channelid ON WatchNews(news_channelid);"
    "CREATE INDEX idx_watch_news_createTime ON WatchNews(news_createTime);"
    "CREATE INDEX idx_watch_news_sourceid ON WatchNews(source_channel_id);"
    "CREATE INDEX idx_watch_news_htmlURL ON WatchNews(news_htmlURL);"
    "INSERT INTO WatchFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, folder_type) "
    "VALUES ('root', 0, 0, 1, 0, 0);";
const char* const kWatchFile = "CREATE TABLE WatchFile(news_id integer PRIMARY KEY, file_length integer NOT NULL, "
                               "file_content blob, file_type text);";
// RPTDocument lacks doc_author and doc_subject here. Only one change for this file exists in
// changesUpTo, so files of versions 1 to 7 have the same RPT schema.
const char* const kRptV0 =
    "CREATE TABLE RPTFolder(folder_id integer PRIMARY KEY AUTOINCREMENT, folder_title text NOT NULL, folder_rcnt integer "
    "NOT NULL, folder_tcnt integer NOT NULL, folder_expand integer NOT NULL, folder_parentid integer NOT NULL, folder_type "
    "integer NOT NULL);"
    "CREATE INDEX idx_rpt_folder_parentid ON RPTFolder(folder_parentid);"
    "CREATE TABLE RPTDocument(doc_id integer PRIMARY KEY AUTOINCREMENT, doc_title text, doc_htmlURL text NOT NULL, "
    "doc_lastUpdateTime integer, doc_createTime integer NOT NULL, doc_desc text, doc_folderid integer NOT NULL, doc_isRead "
    "integer NOT NULL, doc_Filetype text NOT NULL, doc_Filepath text NOT NULL, doc_Filename text NOT NULL, doc_Source text, "
    "doc_type integer);"
    "CREATE INDEX idx_rpt_doc_folderid ON RPTDocument(doc_folderid);"
    "CREATE INDEX idx_rpt_doc_createTime ON RPTDocument(doc_createTime);"
    "CREATE INDEX idx_rpt_doc_Filename ON RPTDocument(doc_Filename);"
    "CREATE INDEX idx_rpt_doc_Filetype ON RPTDocument(doc_Filetype);"
    "INSERT INTO RPTFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, folder_type) "
    "VALUES ('root', 0, 0, 1, 0, 0);";
const char* const kRptFile = "CREATE TABLE RPTFile(doc_id integer PRIMARY KEY, file_length integer NOT NULL, file_content blob);";
// This file carries no version number of its own: the DBVersion row in the RSS file speaks for all
// of them. That is why a step that fails here has to hold back the number stored over there.
const char* const kSearchHistoryV0 =
    "CREATE TABLE searchhistorytree(treeid integer PRIMARY KEY AUTOINCREMENT, querytitle text, storetime integer, advance "
    "integer, google integer, msn integer, yahoo integer, tabnum integer, keywordnum integer, allwords text, phrase text, "
    "oneofwords text, exceptword text, country integer, filetype integer, resultcnt integer);"
    "CREATE TABLE searchhistoryreport(reportid integer PRIMARY KEY AUTOINCREMENT, tabname text, site text, treeid integer, "
    "tabid integer, yahootitle text, msntitle text, googletitle text, yahoodesc text, msndesc text, googledesc text, linkurl "
    "text, flag integer, click integer, yahooid integer, msnid integer, googleid integer, searchengine integer, "
    "nowsearchengine integer);"
    "CREATE TABLE keyword(keyid integer PRIMARY KEY AUTOINCREMENT, treeid integer, keyword text, freq integer, score "
    "integer, open integer, doc integer);"
    "CREATE TABLE language(langid integer PRIMARY KEY AUTOINCREMENT, treeid integer, language integer);"
    "CREATE TABLE querylist(listid integer PRIMARY KEY AUTOINCREMENT, treeid integer, tabid integer, querystr text);";

// SQL to append to the version 0 text of each file. An empty text means that the file has not
// changed since version 0.
struct VersionFiles {
    QString rss, watch, rpt, searchHistory;
};

// The changes a file of version `v` has over version 0: those of the steps below v.
VersionFiles changesUpTo(int v)
{
    // The conditions below add up instead of excluding each other: v = 3 takes the blocks for 1, 2
    // and 3, while -1 and 0 take none and give four empty texts.
    VersionFiles f;
    // The only block that touches three files. WatchNews gets no guid column, so its part is not
    // simply a copy of the RSS one.
    if (v >= 1) {
        f.rss += "ALTER TABLE RSSNews ADD news_guid text; ALTER TABLE RSSNews ADD news_author text; "
                 "ALTER TABLE RSSNews ADD news_subject text; ALTER TABLE RSSNews ADD news_comments_cnt integer; "
                 "ALTER TABLE RSSNews ADD news_comments_link text; CREATE INDEX idx_rss_news_guid ON RSSNews(news_guid);";
        f.watch += "ALTER TABLE WatchNews ADD news_author text; ALTER TABLE WatchNews ADD news_subject text; "
                   "ALTER TABLE WatchNews ADD news_comments_cnt integer; ALTER TABLE WatchNews ADD news_comments_link text;";
        f.rpt += "ALTER TABLE RPTDocument ADD doc_author text; ALTER TABLE RPTDocument ADD doc_subject text;";
    }
    // From here on a block belongs to a single file, so a version 2 file differs from version 1
    // only by RSSAuthInfo and its two indexes.
    if (v >= 2)
        f.rss += "CREATE TABLE RSSAuthInfo(auth_id integer PRIMARY KEY AUTOINCREMENT, auth_type integer, auth_tag text NOT "
                 "NULL, auth_zen blob, auth_koulin blob, auth_reserve1 integer, auth_reserve2 integer, auth_reserve3 text);"
                 "CREATE INDEX idx_rss_authinfo_type ON RSSAuthInfo(auth_type);"
                 "CREATE INDEX idx_rss_authinfo_tag ON RSSAuthInfo(auth_tag);";
    if (v >= 3)
        f.rss += "ALTER TABLE RSSChannel ADD channel_kind integer NOT NULL DEFAULT 0;";
    // Step n takes a file from version n to n + 1, so this block is the work of step 3. The test
    // of the failing ladder blocks that step through the name idx_reportmapping_keyid.
    if (v >= 4)
        f.searchHistory += "ALTER TABLE keyword ADD parentid integer default -1;"
                           "CREATE TABLE reportmapping(treeid integer, keyid integer, reportid integer, sequence integer);"
                           "CREATE INDEX idx_reportmapping_keyid ON reportmapping(keyid);";
    // Result of step 4. The test of the failing ladder looks for reportrank to learn whether
    // anything ran after step 3.
    if (v >= 5)
        f.searchHistory +=
            "CREATE TABLE reportrank(rankid integer PRIMARY KEY AUTOINCREMENT, treeid integer, reportid integer, engine0id "
            "integer, engine1id integer, engine2id integer, engine3id integer, engine4id integer);"
            "CREATE INDEX IDX_reportrank_reportid ON reportrank(reportid);"
            "CREATE TABLE newstime(timeid integer PRIMARY KEY AUTOINCREMENT, treeid integer, reportid integer, time text);"
            "CREATE INDEX IDX_newstime_reportid ON newstime(reportid);"
            "CREATE TABLE searchengineoptions(engineoptionsid integer PRIMARY KEY AUTOINCREMENT, treeid integer, engine0 "
            "integer, engine1 integer, engine2 integer, engine3 integer, engine4 integer);"
            "CREATE INDEX IDX_searchengineoptions_treeid ON searchengineoptions(treeid);"
            "CREATE TABLE searchenginecountry(searchenginecountryid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
            "country integer);"
            "CREATE INDEX IDX_searchenginecountry_treeid ON searchenginecountry(treeid);"
            "CREATE TABLE feedurl(feedurlid integer PRIMARY KEY AUTOINCREMENT, treeid integer, reportid integer, url text);"
            "CREATE INDEX IDX_feedurl_reportid ON feedurl(reportid);";
    if (v >= 6)
        f.searchHistory += "CREATE TABLE searchhistorysort(treeid integer PRIMARY KEY AUTOINCREMENT, sort integer);";
    // Version 7 has no block, so makeVersion(7) differs from makeVersion(6) only in the stored
    // number. ALTER TABLE puts a new column last, which is why engine5id and engine5 close their
    // lines in kSearchHistoryColumns.
    if (v >= 8)
        f.searchHistory += "ALTER TABLE reportrank ADD engine5id integer DEFAULT -1;"
                           "ALTER TABLE searchengineoptions ADD engine5 integer DEFAULT -1;";
    return f;
}

// The columns every upgraded SearchHistory.db must have.
const char* const kSearchHistoryColumns[] = {
    "keyword: keyid,treeid,keyword,freq,score,open,doc,parentid",
    "reportmapping: treeid,keyid,reportid,sequence",
    "reportrank: rankid,treeid,reportid,engine0id,engine1id,engine2id,engine3id,engine4id,engine5id",
    "newstime: timeid,treeid,reportid,time",
    "searchengineoptions: engineoptionsid,treeid,engine0,engine1,engine2,engine3,engine4,engine5",
    "searchenginecountry: searchenginecountryid,treeid,country",
    "feedurl: feedurlid,treeid,reportid,url",
    "searchhistorysort: treeid,sort",
};

// Each test writes old files with makeVersion, runs the check and the ladder, then reads the files
// back by plain SQL, so that the results do not depend on the code under test.
class SchemaUpgrade : public DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        ReleaseConfigDataManager();
    }
    void TearDown() override
    {
        // The loader is set for the whole process. Without this, the ids given by the keyword
        // migration test would reach the tests after it.
        SetSavedSearchTreeIdLoader(nullptr);
        ReleaseConfigDataManager();
        DbFilesTest::TearDown();
    }

    // Writes the files of version `version` (-1: before the version table existed).
    void makeVersion(int version, bool withWatch = true)
    {
        // SQLite makes a missing database file when it opens it, but not the folder around it, so
        // the folders come before the first rawExec.
        QDir().mkpath(RssDbFolder());
        QDir().mkpath(RptDbFolder());
        QDir().mkpath(SearchHistoryDbFolder());
        const VersionFiles f = changesUpTo(version);
        QString rss = QString(kRssV0) + f.rss;
        // Versions -1 and 0 have the same tables otherwise; they differ only in whether DBVersion
        // exists. For 0 and above the table gets exactly one row.
        if (version >= 0)
            rss += QStringLiteral("CREATE TABLE DBVersion(version integer PRIMARY KEY); INSERT INTO DBVersion VALUES (%1);")
                       .arg(version);
        // The ASSERT macros return from the function they stand in, so this helper has to be void.
        // A failure here ends makeVersion and marks the test as failed.
        ASSERT_EQ(rawExec(RssDbPath(), rss), SQLITE_OK);
        ASSERT_EQ(rawExec(RssFileDbPath(), kRssFile), SQLITE_OK);
        // Without this pair the watch files are missing altogether, which differs from files that
        // are present but empty.
        if (withWatch) {
            ASSERT_EQ(rawExec(WatchDbPath(), QString(kWatchV0) + f.watch), SQLITE_OK);
            ASSERT_EQ(rawExec(WatchFileDbPath(), kWatchFile), SQLITE_OK);
        }
        ASSERT_EQ(rawExec(RptDbPath(), QString(kRptV0) + f.rpt), SQLITE_OK);
        ASSERT_EQ(rawExec(RptFileDbPath(), kRptFile), SQLITE_OK);
        ASSERT_EQ(rawExec(SearchHistoryDbPath(), QString(kSearchHistoryV0) + f.searchHistory), SQLITE_OK);
    }

    // Tables with their columns and the indexes of a file, for comparing two files.
    static std::string shape(const QString& path)
    {
        // Gives one line for each table, such as "DBVersion: version", and a last line with the
        // index names. Only names and column order are compared: types, defaults and the columns
        // of an index do not show.
        QStringList out;
        // Sorted by name because an upgraded file gets its tables in another order than a new one.
        // The sqlite_sequence table that AUTOINCREMENT brings along is listed too.
        const QStringList tables =
            rawQuery(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;").split('\n', Qt::SkipEmptyParts);
        for (const QString& t : tables)
            out << t + ": " + rawQuery(path, QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('%1');").arg(t));
        // The inner query sorts before group_concat joins the names, so indexes made in a
        // different order still give the same text.
        out << "indexes: " + rawQuery(path, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                                            "WHERE type='index' ORDER BY name);");
        return str(out.join('\n'));
    }

    // The shapes of new files, made in a folder of their own.
    std::vector<std::string> newFileShapes()
    {
        // A reference into the live settings: the path functions follow these two folders, so
        // changing them sends the Create calls to a separate place. The old values are copied
        // first and put back at the end.
        auto& root = settings().root;
        const QString rss = root.GRSSPATH, bm = root.GBMPATH;
        root.GRSSPATH = home().path("reference/RSS");
        root.GBMPATH = home().path("reference/BM");
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value
        // and the folders below must be restored after a failure too.
        EXPECT_TRUE(CreateRssDb() && CreateWatchDb() && CreateRptDb());
        // Has to be read before the folders are put back, since RssDbPath and the others would
        // then name the test's own files. Callers rely on the order RSS, watch, RPT.
        std::vector<std::string> shapes = {shape(RssDbPath()), shape(WatchDbPath()), shape(RptDbPath())};
        root.GRSSPATH = rss;
        root.GBMPATH = bm;
        return shapes;
    }

    void startUp()
    {
        // The answer is left unread on purpose: the probes of the check can fail on an old file,
        // and the upgrade is what puts that right.
        CheckRssDb();
        UpgradeDatabases();
    }
    // group_concat makes surplus rows visible: a file with rows 7 and 8 gives both numbers joined
    // by a comma, never a plain "8".
    std::string storedVersion() { return str(rawQuery(RssDbPath(), "SELECT group_concat(version) FROM DBVersion;")); }
};

TEST_F(SchemaUpgrade, EveryOlderVersionReachesTheSchemaOfNewFiles)
{
    const std::vector<std::string> reference = newFileShapes();
    // Runs from a file without a version table up to one that lacks only the last step, so each
    // step is reached from every possible start below it.
    for (int version = -1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        // Old files have to go before the next version is written, or the CREATE TABLE statements
        // in makeVersion would meet the tables of the round before.
        QDir(home().path("data")).removeRecursively();
        QDir().mkpath(settings().root.GGLOBALPATH + "/Zemtu2");
        makeVersion(version);
        // startUp is not used here because the log has to be emptied between its two calls.
        // Otherwise the empty log expected below would also have to cover the check.
        CheckRssDb();
        QFile::remove(logPath()); // the check's failed probes of old files are logged
        UpgradeDatabases();
        // The number stands in three places that must agree after an upgrade: the row in the RSS
        // file, the DBVER setting and the version held in memory.
        EXPECT_EQ(storedVersion(), "8");
        EXPECT_EQ(settings().general.DBVER.load(), 8);
        EXPECT_EQ(LoadedDbVersion().load(), 8);
        EXPECT_EQ(shape(RssDbPath()), reference[0]);
        EXPECT_EQ(shape(WatchDbPath()), reference[1]);
        EXPECT_EQ(shape(RptDbPath()), reference[2]);
        for (const char* expected : kSearchHistoryColumns) {
            // Cuts the table name off the expected line, so "keyword: keyid,treeid" gives
            // "keyword". The name then selects the table and also opens the text that is compared.
            const QString table = QString(expected).section(": ", 0, 0);
            EXPECT_EQ(str(table + ": " +
                          rawQuery(SearchHistoryDbPath(),
                                   QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('%1');").arg(table))),
                      expected);
        }
        // The row was written before channel_kind existed, so its 0 is the column's default,
        // filled in when the column was added.
        EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT channel_title, channel_kind FROM RSSChannel;")), "Old feed|0")
            << "rows are kept";
        EXPECT_EQ(str(logText()), "") << "no statement failed on the way";
        // Comes after the log was read, so that nothing these checks write can disturb that
        // comparison.
        EXPECT_TRUE(CheckRssDb() && CheckWatchDb() && CheckRptDb());
    }
    // DBVER was saved.
    settings().general.DBVER = 0;
    // With DBVER set to 0 in memory and the manager dropped, an 8 after the load can only come
    // from the stored settings.
    ReleaseConfigDataManager();
    ASSERT_TRUE(GetConfigDataManager()->LoadGeneralSettings());
    EXPECT_EQ(settings().general.DBVER.load(), 8);
}

TEST_F(SchemaUpgrade, ChangesThatAlreadyStandAreNotRepeated)
{
    // A file stamped 0 that already holds the columns of versions 1 to 3 (an interrupted
    // earlier upgrade).
    makeVersion(3);
    // Steps 0 to 2 now start on tables that hold their columns already, while steps 3 to 7 have
    // real work.
    rawExec(RssDbPath(), "UPDATE DBVersion SET version=0;");
    CheckRssDb();
    QFile::remove(logPath());
    UpgradeDatabases();
    EXPECT_EQ(storedVersion(), "8");
    // SQLite refuses to add a column that exists, and such a refusal would be logged. The empty
    // log shows that no such statement was tried.
    EXPECT_EQ(str(logText()), "");
    EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT COUNT(*) FROM pragma_table_info('RSSNews') WHERE name='news_guid';")), "1");
}

TEST_F(SchemaUpgrade, ANewerFileIsLeftAsItIs)
{
    ASSERT_TRUE(CreateRssDb());
    // Only the number is raised; the tables are those of a new file. An equal shape afterwards
    // shows that no step added or removed anything.
    rawExec(RssDbPath(), "UPDATE DBVersion SET version=9;");
    const std::string before = shape(RssDbPath());
    startUp();
    EXPECT_EQ(storedVersion(), "9");
    // The setting takes the number found in the file, not the highest one the ladder knows.
    EXPECT_EQ(settings().general.DBVER.load(), 9);
    EXPECT_EQ(shape(RssDbPath()), before);
    EXPECT_TRUE(logText().contains("schema version 9 is newer than 8")) << str(logText());
}

TEST_F(SchemaUpgrade, AFailingStepStopsTheLadderWhichGoesOnAtTheNextStart)
{
    makeVersion(0);
    // An object in the way of step 3's index.
    ASSERT_EQ(rawExec(SearchHistoryDbPath(), "CREATE TABLE idx_reportmapping_keyid(x);"), SQLITE_OK);
    startUp();
    // Steps 0, 1 and 2 raise the number to 3. Step 3 then fails, because tables and indexes share
    // one set of names in SQLite and the planted table already holds the index's name.
    EXPECT_EQ(storedVersion(), "3");
    EXPECT_EQ(settings().general.DBVER.load(), 3);
    EXPECT_EQ(str(rawQuery(RssDbPath(), "SELECT COUNT(*) FROM pragma_table_info('RSSChannel') WHERE name='channel_kind';")), "1")
        << "the steps before it stand";
    EXPECT_EQ(str(rawQuery(SearchHistoryDbPath(), "SELECT COUNT(*) FROM sqlite_master WHERE name='reportrank';")), "0")
        << "no later step ran";
    // The parentid column belongs to the same step as the blocked index. SQLite lets schema
    // changes take part in a transaction, so a column already added can disappear again with the
    // rollback.
    EXPECT_EQ(str(rawQuery(SearchHistoryDbPath(), "SELECT COUNT(*) FROM pragma_table_info('keyword') WHERE name='parentid';")),
              "0")
        << "the failed step was rolled back whole";

    // With the obstacle gone the second start goes on from the stored 3 and runs the remaining
    // steps up to 8.
    ASSERT_EQ(rawExec(SearchHistoryDbPath(), "DROP TABLE idx_reportmapping_keyid;"), SQLITE_OK);
    startUp();
    EXPECT_EQ(storedVersion(), "8");
    EXPECT_EQ(settings().general.DBVER.load(), 8);
}

// Counts the podcast step.
class CountingPodcast : public PodcastStoreChecks {
public:
    // These checks answer true without opening anything, so the podcast side cannot fail and the
    // count in trees is the only thing a test learns from it.
    bool OpenPodcastDatabase() override { return true; }
    bool OpenPlaylistDatabase() override { return true; }
    bool CheckDownloadTables() override { return true; }
    bool ConnectPodcastStore() override { return true; }
    bool ConnectPlaylistStore() override { return true; }
    bool PrepareDownloadDB() override { return true; }
    // The comma expression counts the call first and then gives true as the result.
    bool LoadPodcastTree() override { return ++trees, true; }
    int trees = 0;
};

TEST_F(SchemaUpgrade, AMissingPagesFileDoesNotRunTheLadderAgain)
{
    CountingPodcast podcast;
    SetPodcastStoreChecks(&podcast);
    ASSERT_TRUE(CreateRssDb());
    // The main RSS file stays and still holds version 8; only the file with the page contents is
    // gone.
    ASSERT_TRUE(QFile::remove(RssFileDbPath()));
    LoadedDbVersion().store(-1); // as at program start
    EXPECT_FALSE(CheckRssDb());
    // The failed check leaves the version in memory at -1, the same number that stands for a file
    // older than DBVersion. Starting the ladder from it would run all steps again.
    EXPECT_EQ(LoadedDbVersion().load(), -1);
    UpgradeDatabases();
    // A ladder started from -1 would have passed the podcast step, so a count of 0 shows that the
    // number in the file decided.
    EXPECT_EQ(podcast.trees, 0);
    EXPECT_EQ(storedVersion(), "8");
    EXPECT_EQ(settings().general.DBVER.load(), 8);
}

TEST_F(SchemaUpgrade, TwoVersionRowsBecomeOne)
{
    makeVersion(7);
    // The version column is the primary key itself, so rows with different numbers can stand side
    // by side. Upgrading must leave a single row.
    rawExec(RssDbPath(), "INSERT INTO DBVersion VALUES (8);");
    startUp();
    EXPECT_EQ(storedVersion(), "8");
}

TEST_F(SchemaUpgrade, TheKeywordMigrationRunsOnlyFromVersion3)
{
    // Both versions reach the same schema. Only the file that starts at 3 already has old keywords
    // to be mapped by the migration; the one from 2 ends with an empty reportmapping.
    for (int version : {3, 2}) {
        SCOPED_TRACE(version);
        QDir(home().path("data")).removeRecursively();
        makeVersion(version);
        // The ids are not given: AUTOINCREMENT counts from 1 in a new table, so the search and its
        // keyword get 1 and the two reports get 1 and 2. The treeid values rely on that.
        ASSERT_EQ(rawExec(SearchHistoryDbPath(),
                          "INSERT INTO searchhistorytree(querytitle, advance) VALUES ('apple', 0);"
                          "INSERT INTO querylist(treeid, tabid, querystr) VALUES (1, 0, 'apple');"
                          "INSERT INTO keyword(treeid, keyword) VALUES (1, 'apple');"
                          "INSERT INTO searchhistoryreport(treeid, tabid) VALUES (1, 0), (1, 0);"),
                  SQLITE_OK);
        SetSavedSearchTreeIdLoader([](std::vector<int>& ids) {
            ids = {1};
            return true;
        });
        startUp();
        EXPECT_EQ(storedVersion(), "8");
        // The columns are tree, keyword, report and place in the sequence: reports 1 and 2 of tree
        // 1 are both mapped to keyword 1, in places 1 and 2.
        EXPECT_EQ(str(rawQuery(SearchHistoryDbPath(), "SELECT treeid, keyid, reportid, sequence FROM reportmapping;")),
                  version == 3 ? "1|1|1|1\n1|1|2|2" : "");
    }
}

TEST_F(SchemaUpgrade, AbsentFilesAreNeitherCreatedNorUpgraded)
{
    makeVersion(0, /*withWatch=*/false);
    startUp();
    EXPECT_FALSE(QFileInfo::exists(WatchDbPath()));
    // The missing watch files do not hold up the step for the others: doc_author comes from the
    // same step that would have changed WatchNews.
    EXPECT_EQ(str(rawQuery(RptDbPath(), "SELECT COUNT(*) FROM pragma_table_info('RPTDocument') WHERE name='doc_author';")), "1");
    EXPECT_EQ(storedVersion(), "8");

    // No file at all: only the podcast step has work; no version row is written anywhere.
    QDir(home().path("data")).removeRecursively();
    CountingPodcast podcast;
    SetPodcastStoreChecks(&podcast);
    LoadedDbVersion().store(-1);
    UpgradeDatabases();
    EXPECT_EQ(podcast.trees, 1);
    // A plain open by SQLite would have made the file, so its absence shows that the upgrade looks
    // before it opens.
    EXPECT_FALSE(QFileInfo::exists(RssDbPath()));
    EXPECT_EQ(settings().general.DBVER.load(), 8);
}

} // namespace
