// The keyword migration of the upgrade over a search history of the older layout, read through
// the search-history store's list of saved searches.
#include "core/search_history_migration.h"
#include "core/splash_host.h"
#include "core/sqlite_execute.h"
#include "search/search_history_db.h"
#include "tests/core/db_files_fixture.h"

#include <QDateTime>

#include <numeric>

using namespace core;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::str;
using search::CSearchHistoryTree;
using search::SearchHistoryDB;
using search::SearchHistoryList;

namespace {

// SearchHistory.db as step 3 of the upgrade leaves it, before the migration.
const char* const kVersion3 =
    "CREATE TABLE searchhistorytree(treeid integer PRIMARY KEY AUTOINCREMENT, querytitle text, storetime integer, advance "
    "integer, google integer, msn integer, yahoo integer, tabnum integer, keywordnum integer, allwords text, phrase text, "
    "oneofwords text, exceptword text, country integer, filetype integer, resultcnt integer);"
    "CREATE TABLE searchhistoryreport(reportid integer PRIMARY KEY AUTOINCREMENT, tabname text, site text, treeid integer, "
    "tabid integer, yahootitle text, msntitle text, googletitle text, yahoodesc text, msndesc text, googledesc text, linkurl "
    "text, flag integer, click integer, yahooid integer, msnid integer, googleid integer, searchengine integer, "
    "nowsearchengine integer);"
    "CREATE TABLE keyword(keyid integer PRIMARY KEY AUTOINCREMENT, treeid integer, keyword text, freq integer, score "
    "integer, open integer, doc integer, parentid integer default -1);"
    "CREATE TABLE querylist(listid integer PRIMARY KEY AUTOINCREMENT, treeid integer, tabid integer, querystr text);"
    "CREATE TABLE reportmapping(treeid integer, keyid integer, reportid integer, sequence integer);";

// Stands in for the splash window and records what the migration does to it. Each SetProgress call
// is kept in order in history, redraws are only counted, and GetProgress hands back the latest
// value, so code that reads the progress and adds to it works as with a real host.
class FakeSplash : public SplashHost {
public:
    void HideSplashScreen() override {}
    int GetProgress() const override { return progress; }
    void SetProgress(int p) override
    {
        progress = p;
        history.push_back(p);
    }
    void RedrawProgress() override { ++redraws; }
    // The starting 500 is not pushed into history, so a leading 0 in an expected history can only
    // come from a SetProgress(0) call by the migration.
    int progress = 500;
    int redraws = 0;
    std::vector<int> history;
};

// Gives each test a history folder, the store's id loader and a recording splash host. The tests
// write SearchHistory.db themselves through rawExec, because each needs its own rows in the older
// layout.
class SearchHistoryMigration : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        // SQLite creates a missing database file but not a missing folder, so the folder has to
        // exist before the first rawExec.
        QDir().mkpath(settings().root.GSHISTORYPATH);
        path = SearchHistoryDB::DbPath();
        search::InstallSearchHistoryMigrationSource();
        setSplashHost(&splash);
    }
    void TearDown() override
    {
        // The host and the loader are global while splash is a member of the fixture, so the
        // pointer must be cleared before the fixture is destroyed or it would dangle. Clearing the
        // loader also drops the lambda that ProgressStopsAtTheTop sets.
        setSplashHost(nullptr);
        SetSavedSearchTreeIdLoader(nullptr);
        DbFilesTest::TearDown();
    }
    // Runs the migration on its own connection to path, while the installed source reads the saved
    // searches from the store's own file. A test can therefore separate the two by changing path.
    // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
    bool migrate()
    {
        SQLiteConnection db;
        EXPECT_TRUE(db.Open(path));
        return MigrateSearchHistoryKeywords(db);
    }
    std::string mappings()
    {
        // Ordering by rowid gives the order of insertion, so the expected strings check the
        // sequence of the writes as well as their content.
        return str(rawQuery(path, "SELECT treeid, keyid, reportid, sequence FROM reportmapping ORDER BY rowid;"));
    }
    QString path;
    FakeSplash splash;
};

TEST_F(SearchHistoryMigration, MapsTheReportsOfEveryKeywordThatATabQueried)
{
    // The ids follow from insertion order: searches 1 to 3, keywords 1 to 4, reports 1 to 5.
    // Search 2 has a query that equals none of its keywords, and search 3 has a keyword but no
    // query, so neither may get a mapping, although search 3 shares the word apple with search 1.
    // The quote in o'brien checks that keyword text survives its way into the comparison.
    ASSERT_EQ(rawExec(path, QString(kVersion3) +
                                "INSERT INTO searchhistorytree(querytitle, advance) VALUES ('fruit', 0), ('x', 0), ('y', 0);"
                                "INSERT INTO querylist(treeid, tabid, querystr) VALUES (1, 0, 'apple'), (1, 1, 'o''brien'),"
                                " (2, 0, 'nomatch');"
                                "INSERT INTO keyword(treeid, keyword) VALUES (1, 'apple'), (1, 'o''brien'), (2, 'other'),"
                                " (3, 'apple');"
                                "INSERT INTO searchhistoryreport(treeid, tabid) VALUES (1, 0), (1, 0), (1, 0), (1, 1), (2, 0);"),
              SQLITE_OK);
    EXPECT_TRUE(migrate());
    // Keyword 1 (apple, tab 0) gets the three reports of tab 0 in order; o'brien the one of tab 1.
    EXPECT_EQ(mappings(), "1|1|1|1\n1|1|2|2\n1|1|3|3\n1|2|4|1");
    // One 0 at the start and one value after each of the three searches. The step is 1000 / 3 =
    // 333 in integers, so the last value is 999 and not 1000.
    EXPECT_EQ(splash.history, (std::vector<int>{0, 333, 666, 999}));
    EXPECT_EQ(splash.redraws, 4);

    // A second run (an interrupted upgrade that runs again) adds nothing.
    EXPECT_TRUE(migrate());
    EXPECT_EQ(mappings(), "1|1|1|1\n1|1|2|2\n1|1|3|3\n1|2|4|1");
}

TEST_F(SearchHistoryMigration, NoSavedSearchesStillShowsTheProgress)
{
    ASSERT_EQ(rawExec(path, kVersion3), SQLITE_OK);
    EXPECT_TRUE(migrate());
    // With no searches there is no step to take, so the bar is set to 0 and drawn once, and the
    // run still counts as a success.
    EXPECT_EQ(splash.history, std::vector<int>{0});
    EXPECT_EQ(splash.redraws, 1);
    EXPECT_EQ(mappings(), "");
}

TEST_F(SearchHistoryMigration, AListThatCannotBeLoadedWritesNothing)
{
    // The store's file is missing (the migration's own connection is to another file).
    path = home().path("other.db");
    ASSERT_EQ(rawExec(path, kVersion3), SQLITE_OK);
    EXPECT_FALSE(migrate());
    EXPECT_TRUE(splash.history.empty());
    EXPECT_EQ(splash.redraws, 0);
    // The migration's own connection opened other.db without trouble, so the flag comes from the
    // failed open of the store's file.
    EXPECT_EQ(DbOpenFailedFlag().load(), 1);
}

TEST_F(SearchHistoryMigration, ProgressStopsAtTheTop)
{
    ASSERT_EQ(rawExec(path, kVersion3), SQLITE_OK);
    // Replaces the store's loader with 2000 made-up ids that have no rows in the tables. Such ids
    // count as searches with nothing to map, not as errors.
    SetSavedSearchTreeIdLoader([](std::vector<int>& ids) {
        ids.resize(2000);
        std::iota(ids.begin(), ids.end(), 1);
        return true;
    });
    EXPECT_TRUE(migrate());
    // The leading 0 plus one value for each of the 2000 ids. 1000 / 2000 is 0 in integers, yet the
    // bar moves by 1 each time, reaches 1000 after 1000 searches and stays there for the other
    // 1000.
    ASSERT_EQ(splash.history.size(), 2001u);
    EXPECT_EQ(splash.history[999], 999);
    EXPECT_EQ(splash.history[1000], 1000);
    EXPECT_EQ(splash.history.back(), 1000);
}

TEST_F(SearchHistoryMigration, AFailingSearchIsRolledBackAndTheOthersGoOn)
{
    // The trigger lets the first mapping of search 1 in and refuses the second. RAISE(ABORT)
    // undoes only the refused statement and leaves the transaction open, so the first row
    // disappears only if the migration rolls the whole search back.
    ASSERT_EQ(rawExec(path, QString(kVersion3) +
                                "INSERT INTO searchhistorytree(querytitle, advance) VALUES ('a', 0), ('b', 0);"
                                "INSERT INTO querylist(treeid, tabid, querystr) VALUES (1, 0, 'a'), (2, 0, 'b');"
                                "INSERT INTO keyword(treeid, keyword) VALUES (1, 'a'), (2, 'b');"
                                "INSERT INTO searchhistoryreport(treeid, tabid) VALUES (1, 0), (1, 0), (2, 0);"
                                "CREATE TRIGGER refuse BEFORE INSERT ON reportmapping WHEN NEW.treeid=1 AND NEW.sequence=2 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    EXPECT_FALSE(migrate());
    EXPECT_EQ(mappings(), "2|2|3|1") << "nothing of the failed search remains";
    // Two searches make steps of 500, and the failed one moves the bar too, so the end is still
    // 1000.
    EXPECT_EQ(splash.history.back(), 1000);
}

TEST_F(SearchHistoryMigration, TheHistoryListReadsBothLayouts)
{
    // The advanced row has 1, 1, 1 in its old engine columns but 0, 1, 0 in its options row, so
    // the test can tell which of the two was read. The store times 0, 86400 and 100 are not
    // ascending, while the list is expected in tree id order.
    ASSERT_EQ(rawExec(path, QString(kVersion3) +
                                "CREATE TABLE searchengineoptions(engineoptionsid integer PRIMARY KEY AUTOINCREMENT, treeid "
                                "integer, engine0 integer, engine1 integer, engine2 integer, engine3 integer, engine4 "
                                "integer, engine5 integer DEFAULT -1);"
                                "CREATE TABLE searchenginecountry(searchenginecountryid integer PRIMARY KEY AUTOINCREMENT, "
                                "treeid integer, country integer);"
                                "INSERT INTO searchhistorytree(querytitle, storetime, advance, google, msn, yahoo, tabnum, "
                                "allwords) VALUES ('old', 0, 0, 1, 0, 1, 1, ''), ('', 86400, 1, 1, 1, 1, 2, 'all words'),"
                                " ('news', 100, 2, 0, 0, 0, 1, '');"
                                "INSERT INTO searchengineoptions(treeid, engine0, engine1, engine2, engine3, engine4, engine5) "
                                "VALUES (2, 0, 1, 0, 0, 0, 0), (3, 1, 0, 1, 1, 0, 0);"
                                "INSERT INTO searchenginecountry(treeid, country) VALUES (3, 44);"
                                "INSERT INTO searchhistoryreport(treeid, tabid) VALUES (1, 0), (1, 0), (1, 1);"),
              SQLITE_OK);
    SearchHistoryList list;
    // An entry that is already there must be gone after the load, since the size expected below is
    // 3 and not 4.
    list.append(CSearchHistoryTree{});
    ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
    ASSERT_EQ(list.size(), 3);
    const CSearchHistoryTree& old = list[0];
    EXPECT_EQ(old.m_nTreeId, 1);
    EXPECT_EQ(str(old.m_strTitle), "old");
    EXPECT_EQ(std::vector<int>({old.m_nEngine0, old.m_nEngine1, old.m_nEngine2}), std::vector<int>({1, 0, 1}));
    // Search 1 has two reports in tab 0 and one in tab 1; only the first two count.
    EXPECT_EQ(old.m_nResultCount, 2) << "rows of the first tab";
    const CSearchHistoryTree& advanced = list[1];
    EXPECT_EQ(str(advanced.m_strTitle), "all words") << "an empty title takes the all-words text";
    EXPECT_EQ(std::vector<int>({advanced.m_nEngine0, advanced.m_nEngine1, advanced.m_nEngine2}), std::vector<int>({0, 1, 0}))
        << "an advanced search of the new layout has its engines in its options row";
    // Both sides format in local time, so the comparison holds in any time zone.
    EXPECT_EQ(str(advanced.m_strStoreTime), str(QDateTime::fromSecsSinceEpoch(86400).toString("yyyy-MM-dd HH:mm:ss")));
    const CSearchHistoryTree& news = list[2];
    EXPECT_EQ(std::vector<int>({news.m_nEngine0, news.m_nEngine2, news.m_nEngine3}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(news.m_nMarket, 44);
}

} // namespace
