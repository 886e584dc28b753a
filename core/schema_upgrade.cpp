/*
 * Raises existing database files from the version stored in RSS.db to kCurrentDbVersion, one step
 * at a time. UpgradeDatabases builds a Ladder, which opens the four files, and run() reads the
 * version, performs the step for it and records the next number before going on. The helpers that
 * add columns and tables skip what already stands and then read the schema back, so a step can be
 * repeated without harm. That matters because each file has its own transaction: a step that
 * covers several files may stop with only some of them changed.
 */
#include "core/schema_upgrade.h"

#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/schema_news.h"
#include "core/search_history_migration.h"
#include "core/settings.h"
#include "core/sqlite_error_log.h"
#include "core/sqlite_execute.h"

#include <utility>
#include <vector>

namespace core {

namespace {

using Columns = std::vector<std::pair<QString, QString>>; // name, declaration

// A connection to a file of the ladder, open only when the file exists.
struct LadderFile {
    QString path;
    SQLiteConnection db;
    // True only when the file exists and was opened; stepOnFile tests it before db is used.
    bool present = false;

    explicit LadderFile(const QString& p) : path(p)
    {
        // Existence is tested first because SQLite, unless told otherwise, creates a missing file
        // on opening, and the ladder must not bring files into being.
        present = FileExists(path) && db.Open(path);
    }
};

// Adds the missing columns of an existing table. A table that is absent is left to the store's
// repair, which makes it whole.
bool addColumns(SQLiteConnection& db, const QString& table, const Columns& columns)
{
    if (!TableExists(db, table))
        return true;
    const QStringList present = TableColumns(db, table);
    SQLiteResultSet rs;
    for (const auto& [name, declaration] : columns) {
        // SQLite compares column names without regard to case, so adding "news_guid" beside an
        // existing "News_Guid" would fail as a duplicate.
        if (present.contains(name, Qt::CaseInsensitive))
            continue;
        // Names and declarations are pasted in as text, so they must be constants of this code.
        // SQLite also sets limits on an added column: it cannot be a key, and NOT NULL needs a
        // default that is not null.
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, name, declaration), rs)))
            return false;
    }
    return true;
}

// Takes the list given to addColumns and confirms it from the file. An absent table counts as
// standing here too; otherwise a table that addColumns passes over would hold the ladder at that
// step for good.
bool columnsStand(SQLiteConnection& db, const QString& table, const Columns& columns)
{
    if (!TableExists(db, table))
        return true;
    QStringList names;
    for (const auto& c : columns)
        names << c.first;
    return TableHasColumns(db, table, names);
}

// A table made by a step, with its index: both guarded, then read back.
bool createTable(SQLiteConnection& db, const QString& table, const QString& createSql, const QStringList& keyColumns,
                 const QString& indexName = QString(), const QString& indexSql = QString())
{
    // Success here does not prove the layout: with IF NOT EXISTS the statement also succeeds when
    // a table of that name with other columns is already there. Reading keyColumns back catches
    // that case.
    if (!RunStatements(db, {createSql}))
        return false;
    // The index is optional; a caller that gives neither name nor SQL has only the columns
    // checked.
    if (!indexSql.isEmpty() && !RunStatements(db, {indexSql}))
        return false;
    return TableHasColumns(db, table, keyColumns) && (indexName.isEmpty() || IndexExists(db, indexName));
}

bool stepOnFile(LadderFile& file, const std::function<bool(SQLiteConnection&)>& work)
{
    // A file that is not there has nothing to upgrade, so the step counts as done and does not
    // block the other files.
    if (!file.present)
        return true;
    // All the work on one file shares a transaction, and a false from the work makes the whole
    // step fail for that file.
    return RunInTransaction(file.db, [&] { return work(file.db); });
}

// The version row as the news check reads it: -1 unreadable, 0 for an empty table.
int readStoredVersion(SQLiteConnection& db)
{
    // A missing table also gives -1, which sends the ladder through stepMinus1, where the table is
    // made.
    if (!TableExists(db, QStringLiteral("DBVersion")))
        return -1;
    return ReadDbVersion(db, DbVersionRows::FirstOrNone);
}

bool recordVersion(SQLiteConnection& db, int version)
{
    return RunInTransaction(db, [&] {
        SQLiteResultSet rs;
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM DBVersion"), rs)) || rs.rowCount() < 1)
            return false;
        // UPDATE suits exactly one row. With none it would succeed and change nothing; with
        // several it would break the primary key by giving them all the same number. Those cases
        // are cleared and written anew: rows 2 and 3 with version 4 end as the single row 4.
        if (rs.row(0).value(0).toInt64() == 1)
            return IsSqlSuccess(ExecuteSql(db, QStringLiteral("UPDATE DBVersion SET version=%1").arg(version), rs));
        return IsSqlSuccess(ExecuteSql(db, QStringLiteral("DELETE FROM DBVersion"), rs)) &&
               IsSqlSuccess(ExecuteSql(db, QStringLiteral("INSERT INTO DBVersion(version) VALUES (%1)").arg(version), rs));
    });
}

// Holds the connections for one run over all the steps. While it climbs, the version is kept in
// step in two places, LoadedDbVersion and the DBVersion row, and a failed write of the row takes
// both back to the lower number.
class Ladder {
public:
    Ladder()
        : m_rss(RssDbPath()), m_watch(WatchDbPath()), m_rpt(RptDbPath()), m_searchHistory(SearchHistoryDbPath())
    {
    }

    // A start at 5 runs step5 and records 6, runs CheckPodcastStore and records 7, runs step7 and
    // records 8, where the loop ends.
    void run()
    {
        // Without an open RSS.db the version already held in memory is the starting point, and the
        // loop then records nothing in a database.
        int version = m_rss.present ? readStoredVersion(m_rss.db) : LoadedDbVersion().load();
        LoadedDbVersion().store(version);
        m_startVersion = version;
        // Only a log entry is made here. The loop's condition is already false for such a version,
        // so no step runs.
        if (version > kCurrentDbVersion) {
            AppendDbErrorLog(m_rss.path, 0,
                             QStringLiteral("schema version %1 is newer than %2: the files are left as they are")
                                 .arg(QString::number(version), QString::number(kCurrentDbVersion)),
                             QString(), 0, nullptr);
        }
        while (version < kCurrentDbVersion) {
            // A number below -1 has no step and just counts up: -3 becomes -2, then -1, whose step
            // does run.
            if (version >= -1 && !runStep(version))
                break; // this version's step failed: the next start goes on from here
            ++version;
            LoadedDbVersion().store(version);
            // Nothing is recorded below 0, because the DBVersion table is sure to stand only once
            // stepMinus1 has made it.
            if (m_rss.present && version >= 0 && !recordVersion(m_rss.db, version)) {
                --version; // not recorded: the step runs again, harmlessly, next time
                LoadedDbVersion().store(version);
                break;
            }
        }
        // Reached after a break as well, so a ladder that stopped at 4 saves 4 and not the version
        // it was heading for.
        settings().general.DBVER = version;
        GetConfigDataManager()->SaveAll();
    }

private:
    // The case for a version takes the files from that number to the next. Raising
    // kCurrentDbVersion therefore needs a new case here; without one the default reports success
    // and the number rises with no change made.
    bool runStep(int version)
    {
        switch (version) {
        case -1: return stepMinus1();
        case 0: return step0();
        case 1: return step1();
        case 2: return step2();
        case 3: return step3();
        case 4: return step4();
        case 5: return step5();
        // The podcast files are not among the ladder's connections, so this step does not go
        // through stepOnFile.
        case 6: return CheckPodcastStore();
        case 7: return step7();
        default: return true;
        }
    }

    bool stepMinus1()
    {
        return stepOnFile(m_rss, [](SQLiteConnection& db) {
            // A version table that cannot hold the version is kept aside.
            if (TableExists(db, QStringLiteral("DBVersion")) &&
                !TableHasColumns(db, QStringLiteral("DBVersion"), {QStringLiteral("version")}) &&
                !SetTableAside(db, QStringLiteral("DBVersion")))
                return false;
            // Setting an unfit table aside had to come first, or IF NOT EXISTS would keep it.
            // DELETE then INSERT leaves one row with 0, which the count confirms. From 0 the later
            // steps all run, passing over the columns and tables that already stand.
            return RunStatements(db, {DbVersionTableSql(), QStringLiteral("DELETE FROM DBVersion"),
                                      QStringLiteral("INSERT INTO DBVersion(version) VALUES (0)")}) &&
                   CountRows(db, QStringLiteral("DBVersion")) == 1;
        });
    }

    bool step0()
    {
        // These lists must agree with the CREATE statements for new files. Only RSSNews gets
        // news_guid; WatchNews has no such column in its own CREATE statement either.
        const Columns rssNews{{"news_guid", "text"},
                              {"news_author", "text"},
                              {"news_subject", "text"},
                              {"news_comments_cnt", "integer"},
                              {"news_comments_link", "text"}};
        const Columns watchNews{{"news_author", "text"},
                                {"news_subject", "text"},
                                {"news_comments_cnt", "integer"},
                                {"news_comments_link", "text"}};
        const Columns rptDocument{{"doc_author", "text"}, {"doc_subject", "text"}};
        return stepOnFile(m_rss,
                          [&](SQLiteConnection& db) {
                              if (!addColumns(db, QStringLiteral("RSSNews"), rssNews))
                                  return false;
                              // addColumns also returns true for an absent table, but CREATE INDEX
                              // on it would fail, so the work ends here.
                              if (!TableExists(db, QStringLiteral("RSSNews")))
                                  return true;
                              // The index follows the columns because news_guid may have been
                              // added only a moment ago.
                              return RunStatements(db, {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_news_guid ON "
                                                                       "RSSNews(news_guid)")}) &&
                                     columnsStand(db, QStringLiteral("RSSNews"), rssNews) &&
                                     IndexExists(db, QStringLiteral("idx_rss_news_guid"));
                          }) &&
               stepOnFile(m_watch,
                          [&](SQLiteConnection& db) {
                              return addColumns(db, QStringLiteral("WatchNews"), watchNews) &&
                                     columnsStand(db, QStringLiteral("WatchNews"), watchNews);
                          }) &&
               stepOnFile(m_rpt, [&](SQLiteConnection& db) {
                   return addColumns(db, QStringLiteral("RPTDocument"), rptDocument) &&
                          columnsStand(db, QStringLiteral("RPTDocument"), rptDocument);
               });
    }

    bool step1()
    {
        return stepOnFile(m_rss, [](SQLiteConnection& db) {
            // The same statements build a new RSS.db, so both ways lead to one layout. An older
            // table with fewer columns would pass CREATE unnoticed and is caught by the check of
            // the five names.
            return RunStatements(db, QStringList{RssAuthInfoTableSql()} << RssAuthInfoIndexSql()) &&
                   TableHasColumns(db, QStringLiteral("RSSAuthInfo"),
                                   {"auth_id", "auth_type", "auth_tag", "auth_zen", "auth_koulin"}) &&
                   IndexExists(db, QStringLiteral("idx_rss_authinfo_type")) &&
                   IndexExists(db, QStringLiteral("idx_rss_authinfo_tag"));
        });
    }

    bool step2()
    {
        // The default is required: SQLite refuses to add a NOT NULL column without one. Existing
        // channels read as kind 0.
        const Columns kind{{"channel_kind", "integer NOT NULL DEFAULT 0"}};
        return stepOnFile(m_rss, [&](SQLiteConnection& db) {
            return addColumns(db, QStringLiteral("RSSChannel"), kind) && columnsStand(db, QStringLiteral("RSSChannel"), kind);
        });
    }

    bool step3()
    {
        // Keywords stored before this step read as parentid -1.
        const Columns parent{{"parentid", "integer default -1"}};
        const bool schema = stepOnFile(m_searchHistory, [&](SQLiteConnection& db) {
            return addColumns(db, QStringLiteral("keyword"), parent) && columnsStand(db, QStringLiteral("keyword"), parent) &&
                   createTable(db, QStringLiteral("reportmapping"),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS reportmapping(treeid integer, keyid integer, "
                                              "reportid integer, sequence integer)"),
                               {"treeid", "keyid", "reportid", "sequence"}, QStringLiteral("idx_reportmapping_keyid"),
                               QStringLiteral("CREATE INDEX IF NOT EXISTS idx_reportmapping_keyid ON reportmapping(keyid)"));
        });
        // The migration below starts only when the schema transaction has succeeded.
        if (!schema)
            return false;
        // Only files that were at version 3 hold searches of the older layout to migrate.
        if (m_searchHistory.present && m_rss.present && m_startVersion == 3)
            MigrateSearchHistoryKeywords(m_searchHistory.db);
        return true;
    }

    bool step4()
    {
        struct Table {
            const char* name;
            const char* create;
            // Only these columns are read back; the engine columns are left out of the check.
            QStringList keys;
            const char* index;
            const char* indexSql;
        };
        // Engines 0 to 4 only: engine5id and engine5 are added to these two tables by step7.
        const Table tables[] = {
            {"reportrank",
             "CREATE TABLE IF NOT EXISTS reportrank(rankid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
             "reportid integer, engine0id integer, engine1id integer, engine2id integer, engine3id integer, "
             "engine4id integer)",
             {"rankid", "treeid", "reportid"}, "IDX_reportrank_reportid",
             "CREATE INDEX IF NOT EXISTS IDX_reportrank_reportid ON reportrank(reportid)"},
            {"newstime",
             "CREATE TABLE IF NOT EXISTS newstime(timeid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
             "reportid integer, time text)",
             {"timeid", "treeid", "reportid", "time"}, "IDX_newstime_reportid",
             "CREATE INDEX IF NOT EXISTS IDX_newstime_reportid ON newstime(reportid)"},
            {"searchengineoptions",
             "CREATE TABLE IF NOT EXISTS searchengineoptions(engineoptionsid integer PRIMARY KEY AUTOINCREMENT, "
             "treeid integer, engine0 integer, engine1 integer, engine2 integer, engine3 integer, engine4 integer)",
             {"engineoptionsid", "treeid"}, "IDX_searchengineoptions_treeid",
             "CREATE INDEX IF NOT EXISTS IDX_searchengineoptions_treeid ON searchengineoptions(treeid)"},
            {"searchenginecountry",
             "CREATE TABLE IF NOT EXISTS searchenginecountry(searchenginecountryid integer PRIMARY KEY AUTOINCREMENT, "
             "treeid integer, country integer)",
             {"searchenginecountryid", "treeid", "country"}, "IDX_searchenginecountry_treeid",
             "CREATE INDEX IF NOT EXISTS IDX_searchenginecountry_treeid ON searchenginecountry(treeid)"},
            {"feedurl",
             "CREATE TABLE IF NOT EXISTS feedurl(feedurlid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
             "reportid integer, url text)",
             {"feedurlid", "treeid", "reportid", "url"}, "IDX_feedurl_reportid",
             "CREATE INDEX IF NOT EXISTS IDX_feedurl_reportid ON feedurl(reportid)"},
        };
        for (const Table& t : tables) {
            // One transaction a table: if the third fails, the first two stay, and the next run
            // passes over them and goes on.
            const bool ok = stepOnFile(m_searchHistory, [&](SQLiteConnection& db) {
                return createTable(db, QLatin1String(t.name), QLatin1String(t.create), t.keys, QLatin1String(t.index),
                                   QLatin1String(t.indexSql));
            });
            if (!ok)
                return false;
        }
        return true;
    }

    bool step5()
    {
        return stepOnFile(m_searchHistory, [](SQLiteConnection& db) {
            return createTable(db, QStringLiteral("searchhistorysort"),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS searchhistorysort(treeid integer PRIMARY KEY "
                                              "AUTOINCREMENT, sort integer)"),
                               {"treeid", "sort"});
        });
    }

    bool step7()
    {
        // Rows stored earlier read -1 for the added engine, whereas engines 0 to 4 have no default
        // and are null when not given.
        const Columns rank{{"engine5id", "integer DEFAULT -1"}};
        const Columns options{{"engine5", "integer DEFAULT -1"}};
        return stepOnFile(m_searchHistory, [&](SQLiteConnection& db) {
            return addColumns(db, QStringLiteral("reportrank"), rank) && columnsStand(db, QStringLiteral("reportrank"), rank) &&
                   addColumns(db, QStringLiteral("searchengineoptions"), options) &&
                   columnsStand(db, QStringLiteral("searchengineoptions"), options);
        });
    }

    // Carries the version number for all four files, so it decides where the ladder starts.
    LadderFile m_rss;
    // This file and m_rpt are touched by step0 alone.
    LadderFile m_watch;
    LadderFile m_rpt;
    LadderFile m_searchHistory;
    // The version this run began with; the loop does not move it. A start at 2 still has 2 here
    // when step3 runs and skips the migration, while a start at 3 performs it.
    int m_startVersion = -1;
};

} // namespace

void UpgradeDatabases()
{
    Ladder ladder;
    ladder.run();
}

} // namespace core
