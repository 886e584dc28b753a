/*
 * Keeps finished searches in one SQLite file: it checks and mends the tables, writes a search with
 * its tabs, rows, clusters and languages, reads it back and deletes it. The tree id ties a
 * search's rows together across the tables, while report and key ids link results with keywords.
 * CreateTables alternates CheckTables with a repair pass, the outcome travelling through
 * HistoryCheckCode. SaveSearch and DeleteSearch each work in one transaction, and LoadSearch needs
 * a record filled by LoadHistoryList. Loading, saving and deleting report trouble through core's
 * shared error flags besides their result.
 */
#include "search/search_history_db.h"

#include "core/db_damage.h"
#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/search_history_migration.h"
#include "core/settings.h"
#include "core/sqlite_execute.h"
#include "platform/messages.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

namespace search {

using core::SQLiteConnection;
using core::SQLiteResultSet;
using core::SQLiteVariant;

namespace {

// Codes of a failed statement of this store: the fatal ones raise the fatal flag.
bool statementSucceeded(int code)
{
    if (core::IsSqlSuccess(code))
        return true;
    // A code that is neither a success nor in this failure group still answers false, but leaves
    // the shared flag and the last error code as they were.
    if (core::IsSqlFailureCode(code)) {
        core::DbFatalErrorFlag().store(1);
        core::LastDbErrorCode().store(code);
    }
    return false;
}

int intField(const SQLiteResultSet& rs, int row, const char* column)
{
    return rs.value(row, QLatin1String(column)).toInt();
}

QString textField(const SQLiteResultSet& rs, int row, const char* column)
{
    return rs.value(row, QLatin1String(column)).toText();
}

// One row of a table keyed by the tree id; false when there is none or the table is absent
// (files from before the new layout have neither).
bool loadSideRow(SQLiteConnection& db, const QString& table, int treeId, SQLiteResultSet& rs)
{
    // The code is tested here and not through statementSucceeded, so a table that an old file
    // lacks does not raise the fatal flag and count as a database error.
    const int code = core::ExecuteSql(db, QStringLiteral("SELECT * FROM %1 WHERE treeid=%2").arg(table,
        QString::number(treeId)), rs);
    return core::IsSqlSuccess(code) && rs.rowCount() > 0;
}

QString localStoreTime(std::int64_t seconds)
{
    // The text is in local time. FindHistoryTreeByTitle compares it character by character, so the
    // format must stay the same for every record that is to be matched.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QString SearchHistoryDB::DbPath()
{
    // An unset folder gives an empty path, not a bare file name that would land in the working
    // directory. CreateTables and openHistory test for it.
    const QString folder = platform::fromStoredPath(core::settings().root.GSHISTORYPATH);
    return folder.isEmpty() ? QString() : platform::joinPath(folder, QStringLiteral("SearchHistory.db"));
}

bool SearchHistoryDB::LoadHistoryList(SearchHistoryList& list)
{
    // Only the folder is made here. The file itself comes from CreateTables, so on a fresh folder
    // this load fails and raises the open-failure flag.
    core::CreateDirectoryPath(platform::fromStoredPath(core::settings().root.GSHISTORYPATH));
    const QString path = DbPath();
    SQLiteConnection db;
    if (!core::FileExists(path) || !db.Open(path)) {
        // "Search History db file is not exist;" / "connect Search History db failed;"
        core::DbOpenFailedFlag().store(1);
        core::SetLastDbErrorFile(path);
        return false;
    }
    SQLiteResultSet trees;
    if (!statementSucceeded(core::ExecuteSql(db, QStringLiteral("SELECT * FROM searchhistorytree ORDER BY treeid"), trees)))
        return false;
    // The caller's list is emptied only after the tree query has succeeded. A count query that
    // fails further down returns false with the trees read so far in the list.
    list.clear();
    SQLiteResultSet side;
    for (int i = 0; i < trees.rowCount(); ++i) {
        CSearchHistoryTree t;
        t.m_nTreeId = intField(trees, i, "treeid");
        t.m_strTitle = textField(trees, i, "querytitle");
        t.m_tStoreTime = trees.value(i, QStringLiteral("storetime")).toInt64();
        t.m_strStoreTime = localStoreTime(t.m_tStoreTime);
        // The mode decides how the rest of the row is read: 1 advanced, 2 news, 3 blog, 4 feed, 5
        // plain web search. Saving writes these five; 0 is handled only when reading.
        t.m_nMode = intField(trees, i, "advance");
        // Advanced searches exist in both layouts; the new one has an engine-options row.
        const bool newLayout = t.m_nMode >= 2 ||
                               (t.m_nMode == 1 && loadSideRow(db, QStringLiteral("searchengineoptions"), t.m_nTreeId, side));
        if (newLayout) {
            // Modes 2 and up count as new layout without a look at the side table, so its row can
            // still be missing here. The engine fields then keep what the record started with.
            if (loadSideRow(db, QStringLiteral("searchengineoptions"), t.m_nTreeId, side)) {
                t.m_nEngine0 = intField(side, 0, "engine0");
                t.m_nEngine1 = intField(side, 0, "engine1");
                t.m_nEngine2 = intField(side, 0, "engine2");
                t.m_nEngine3 = intField(side, 0, "engine3");
                t.m_nEngine4 = intField(side, 0, "engine4");
                t.m_nEngine5 = intField(side, 0, "engine5");
            }
            if (loadSideRow(db, QStringLiteral("searchenginecountry"), t.m_nTreeId, side))
                t.m_nMarket = intField(side, 0, "country");
        } else {
            // In the old layout the engine switches stand in the tree row itself, and they go to
            // the same slots 0, 1 and 2 that modeOf uses for Google, Bing and Yahoo. New searches
            // have zeros in these columns.
            t.m_nEngine0 = intField(trees, i, "google");
            t.m_nEngine1 = intField(trees, i, "msn");
            t.m_nEngine2 = intField(trees, i, "yahoo");
        }
        t.m_nTabCount = intField(trees, i, "tabnum");
        t.m_nKeywordCount = intField(trees, i, "keywordnum");
        t.m_strAllWords = textField(trees, i, "allwords");
        t.m_strExactPhrase = textField(trees, i, "phrase");
        t.m_strAnyWords = textField(trees, i, "oneofwords");
        t.m_strWithoutWords = textField(trees, i, "exceptword");
        t.m_nCountry = intField(trees, i, "country");
        t.m_nFileType = intField(trees, i, "filetype");
        t.m_nResultsIndex = intField(trees, i, "resultcnt");
        // The result count is taken from the report rows of tab 0 and is not stored with the tree.
        // The rows of other tabs do not count.
        if (!statementSucceeded(core::ExecuteSql(
                db, QStringLiteral("SELECT COUNT(*) FROM searchhistoryreport WHERE treeid=%1 AND tabid=0").arg(t.m_nTreeId),
                side)))
            return false;
        t.m_nResultCount = side.rowCount() > 0 ? side.row(0).value(0).toInt() : 0;
        if (t.m_strTitle.isEmpty())
            t.m_strTitle = t.m_strAllWords;
        list.append(t);
    }
    return true;
}

void InstallSearchHistoryMigrationSource()
{
    // Hands core a function that lists the tree ids in the file, so that core need not know this
    // class. The output is touched only after a successful load; on failure it keeps what it held.
    core::SetSavedSearchTreeIdLoader([](std::vector<int>& treeIds) {
        SearchHistoryList list;
        if (!SearchHistoryDB::LoadHistoryList(list))
            return false;
        treeIds.clear();
        for (const CSearchHistoryTree& t : list)
            treeIds.push_back(t.m_nTreeId);
        return true;
    });
}

} // namespace search

// ---- the file's tables: check and repair ----

namespace search {

namespace {

// One table of the check: `probe` is the column selected to see whether the table answers, and
// `code` is what HistoryCheckCode holds when it does not. The same code picks the CREATE
// statements in tableStatements.
struct HistoryTable {
    const char* name;
    const char* probe;
    int code;
};

// In the check's order.
constexpr HistoryTable kHistoryTables[] = {
    {"searchhistorytree", "treeid", 24},
    {"searchhistoryreport", "reportid", 25},
    {"keyword", "keyid", 26},
    {"language", "langid", 27},
    {"newstime", "timeid", 28},
    {"feedurl", "feedurlid", 29},
    {"reportrank", "rankid", 30},
    {"searchengineoptions", "engineoptionsid", 31},
    {"searchenginecountry", "searchenginecountryid", 32},
    {"querylist", "listid", 33},
    {"searchhistorysort", "treeid", 34},
};

// This code and the next belong to no entry of kHistoryTables. For both, tableOf answers null and
// repairPass creates the whole set of tables.
constexpr int kCodeNoFile = 6;
constexpr int kCodeNoTables = 23;
// A check stops at the first table that fails, so one pass mends one table. Eleven tables failing
// one after another need eleven passes, which fits within this limit.
constexpr int kMaxRepairPasses = 21;
// The main window's WM_FORCED_EXIT (WM_USER+4100).
constexpr std::uint32_t kForcedExitMessage = 0x0400 + 4100;

// The CREATE statements for a check code, each table before its indexes, because runEach executes
// them in this order. A code without a table gives an empty list. A column added here must also be
// served by writeSearch and LoadSearch.
QStringList tableStatements(int code)
{
    switch (code) {
    case 24:
        return {QStringLiteral("CREATE TABLE searchhistorytree(treeid integer PRIMARY KEY AUTOINCREMENT, querytitle "
                               "text, storetime integer, advance integer, google integer, msn integer, yahoo integer, "
                               "tabnum integer, keywordnum integer, allwords text, phrase text, oneofwords text, "
                               "exceptword text, country integer, filetype integer, resultcnt integer)"),
                QStringLiteral("CREATE INDEX IDX_tree_storetime ON searchhistorytree(storetime)")};
    case 25:
        return {QStringLiteral("CREATE TABLE searchhistoryreport(reportid integer PRIMARY KEY AUTOINCREMENT, tabname "
                               "text, site text, treeid integer, tabid integer, yahootitle text, msntitle text, "
                               "googletitle text, yahoodesc text, msndesc text, googledesc text, linkurl text, flag "
                               "integer, click integer, yahooid integer, msnid integer, googleid integer, searchengine "
                               "integer, nowsearchengine integer)"),
                QStringLiteral("CREATE INDEX IDX_report_treeid ON searchhistoryreport(treeid)"),
                QStringLiteral("CREATE INDEX IDX_report_tabid ON searchhistoryreport(tabid)")};
    // This code makes two tables. reportmapping has no entry in kHistoryTables and is not probed
    // by CheckTables, so it is created together with keyword.
    case 26:
        return {QStringLiteral("CREATE TABLE keyword(keyid integer PRIMARY KEY AUTOINCREMENT, treeid integer, keyword "
                               "text, freq integer, score integer, open integer, doc integer, parentid integer DEFAULT "
                               "-1)"),
                QStringLiteral("CREATE INDEX IDX_keyword_treeid ON keyword(treeid)"),
                QStringLiteral("CREATE TABLE reportmapping(treeid integer, keyid integer, reportid integer, sequence "
                               "integer)"),
                QStringLiteral("CREATE INDEX idx_reportmapping_keyid ON reportmapping(keyid)")};
    case 27:
        return {QStringLiteral("CREATE TABLE language(langid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
                               "language integer)"),
                QStringLiteral("CREATE INDEX IDX_lang_treeid ON language(treeid)")};
    case 28:
        return {QStringLiteral("CREATE TABLE newstime(timeid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
                               "reportid integer, time text)"),
                QStringLiteral("CREATE INDEX IDX_newstime_reportid ON newstime(reportid)")};
    case 29:
        return {QStringLiteral("CREATE TABLE feedurl(feedurlid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
                               "reportid integer, url text)"),
                QStringLiteral("CREATE INDEX IDX_feedurl_reportid ON feedurl(reportid)")};
    case 30:
        return {QStringLiteral("CREATE TABLE reportrank(rankid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
                               "reportid integer, engine0id integer, engine1id integer, engine2id integer, engine3id "
                               "integer, engine4id integer, engine5id integer)"),
                QStringLiteral("CREATE INDEX IDX_reportrank_reportid ON reportrank(reportid)")};
    case 31:
        return {QStringLiteral("CREATE TABLE searchengineoptions(engineoptionsid integer PRIMARY KEY AUTOINCREMENT, "
                               "treeid integer, engine0 integer, engine1 integer, engine2 integer, engine3 integer, "
                               "engine4 integer, engine5 integer)"),
                QStringLiteral("CREATE INDEX IDX_searchengineoptions_treeid ON searchengineoptions(treeid)")};
    case 32:
        return {QStringLiteral("CREATE TABLE searchenginecountry(searchenginecountryid integer PRIMARY KEY "
                               "AUTOINCREMENT, treeid integer, country integer)"),
                QStringLiteral("CREATE INDEX IDX_searchenginecountry_treeid ON searchenginecountry(treeid)")};
    case 33:
        return {QStringLiteral("CREATE TABLE querylist(listid integer PRIMARY KEY AUTOINCREMENT, treeid integer, "
                               "tabid integer, querystr text)"),
                QStringLiteral("CREATE INDEX IDX_list_treeid ON querylist(treeid)"),
                QStringLiteral("CREATE INDEX IDX_list_tabid ON querylist(tabid)")};
    case 34:
        return {QStringLiteral("CREATE TABLE searchhistorysort(treeid integer PRIMARY KEY AUTOINCREMENT, sort "
                               "integer)")};
    default:
        return {};
    }
}

// Each statement alone: one that fails (a table still there) leaves the others to run; the
// next check judges the outcome.
void runEach(SQLiteConnection& db, const QStringList& statements)
{
    SQLiteResultSet rs;
    for (const QString& sql : statements)
        core::ExecuteSql(db, sql, rs);
}

// Null for every code outside kHistoryTables, such as 6 for a missing file or 23 for a file
// without tables.
const char* tableOf(int code)
{
    for (const HistoryTable& t : kHistoryTables)
        if (t.code == code)
            return t.name;
    return nullptr;
}

// Mends what the last check reported and answers nothing: failures are not passed on, since
// CreateTables checks again after each pass. There are three ways through it: a damaged file is
// replaced, a code without a table creates everything, and a table's code rebuilds that one table.
void repairPass(const QString& path, int code)
{
    // A file that is no sound database is kept aside whole and a new one made in its place, with
    // every row the old one still holds.
    if (core::InspectDbFile(path) == core::DbFileState::Damaged) {
        QStringList schema;
        // reportmapping is named by hand because the loop below goes through kHistoryTables, which
        // lacks it. Without this entry its rows would not be among the tables to be carried over.
        QStringList tables{QStringLiteral("reportmapping")};
        for (const HistoryTable& t : kHistoryTables) {
            schema << tableStatements(t.code);
            tables << QString::fromLatin1(t.name);
        }
        // The new file gets its whole schema in one transaction, so it does not end up with half
        // of the tables.
        const auto create = [&schema](SQLiteConnection& db) {
            return core::RunInTransaction(db, [&] { return core::RunStatements(db, schema); });
        };
        // The number put into the message is the count of saved searches carried over, one row of
        // searchhistorytree standing for one search.
        core::ReplaceDamagedDbFile(path, create, tables, [](const core::SalvageResult& r) {
            return LoadText(30643).arg(r.rowsOf(QStringLiteral("searchhistorytree")));
        });
        return;
    }
    SQLiteConnection db;
    if (!db.Open(path))
        return;
    const char* table = tableOf(code);
    // Reached for a missing or empty file, and also when the damage check failed but the file was
    // not found damaged above. Tables that already exist make their own CREATE fail and stay as
    // they are.
    if (!table) {
        QStringList all;
        for (const HistoryTable& t : kHistoryTables)
            all << tableStatements(t.code);
        runEach(db, all);
        return;
    }
    // Rows that hang on the lost table are taken out, but kept in side tables; a table that is
    // there but does not answer is renamed aside, with its indexes gone.
    QStringList dependents;
    // Losing the tree table (24) sets aside the reports, keywords, languages and query words;
    // losing the reports (25) the last three. Other tables keep rows with the old ids, which is
    // why highestId looks through them before new ids are given.
    if (code == 24)
        dependents = {QStringLiteral("searchhistoryreport"), QStringLiteral("keyword"), QStringLiteral("language"),
                      QStringLiteral("querylist")};
    else if (code == 25)
        dependents = {QStringLiteral("keyword"), QStringLiteral("language"), QStringLiteral("querylist")};
    // Moving the dependents and the table itself belongs together, so one failure gives up the
    // whole step. The CREATE statements below run in either case; if the old table is still in
    // place they fail, and the next check reports the same code.
    core::RunInTransaction(db, [&] {
        for (const QString& d : dependents)
            if (!core::MoveRowsAside(db, d))
                return false;
        return core::SetTableAside(db, QString::fromLatin1(table));
    });
    runEach(db, tableStatements(code));
}

// Tells the user that the file could not be written and then asks the main window to exit. The
// order matters: the box is shown before the message is sent.
void showCreateFailed(const QString& path)
{
    QString second = LoadText(6556);
    // The stored text has a C-style "%s", which QString::arg does not know, so the path is put in
    // by hand. The two texts are then joined by a single arg call, which does not expand a "%1"
    // that happens to stand in the path.
    const qsizetype at = second.indexOf(QLatin1String("%s"));
    if (at >= 0)
        second.replace(at, 2, path);
    core::dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2").arg(LoadText(6555), second),
                               {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3007)}});
    const platform::ReceiverHandle mainWindow = platform::findReceiver(QStringLiteral("Zemtu2"));
    // Without a main window to receive it the message is not sent, and the caller simply gets its
    // false from CreateTables.
    if (mainWindow)
        mainWindow.send(kForcedExitMessage);
}

} // namespace

// The outcome of the latest CheckTables: 255 until the first check, 0 when all tables answered, 6
// for no file, 23 for no usable table list, and 24 to 34 for the first table that failed.
// repairPass acts on this value.
std::atomic<int>& HistoryCheckCode()
{
    static std::atomic<int> code{255};
    return code;
}

// Looks from the outside in: the file, its soundness, the table list, then each table. It stops at
// the first failure and stores the code for that level, so a code says nothing about the tables
// that come later.
bool SearchHistoryDB::CheckTables()
{
    const QString path = DbPath();
    if (!core::FileExists(path)) {
        HistoryCheckCode().store(kCodeNoFile);
        return false;
    }
    // Damage found while the program ran: the whole file is looked at once more.
    if (!core::PassesDamageCheck(path)) {
        // Shares the code of a file without tables. repairPass inspects the file itself before it
        // looks at the code, so a damaged one is replaced and not merely given tables.
        HistoryCheckCode().store(kCodeNoTables);
        return false;
    }
    SQLiteConnection db;
    db.Open(path); // a failed open fails the next step
    SQLiteResultSet rs;
    const int listed = core::ExecuteSql(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), rs);
    if (!core::IsSqlSuccess(listed) || rs.rowCount() < 1) {
        HistoryCheckCode().store(kCodeNoTables);
        return false;
    }
    // The tree table comes first and the reports second, so a lost parent is mended, and its
    // dependents set aside, before the tables depending on it are judged.
    for (const HistoryTable& t : kHistoryTables) {
        rs.Clear();
        // One column and at most one row are enough: a missing table or column fails the
        // statement, while an empty table passes.
        const QString sql = QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(QLatin1String(t.probe), QLatin1String(t.name));
        if (!core::IsSqlSuccess(core::ExecuteSql(db, sql, rs))) {
            HistoryCheckCode().store(t.code);
            return false;
        }
    }
    HistoryCheckCode().store(0);
    return true;
}

// Makes the file ready for use. Each round checks first, so a file in order costs one check and no
// write. Otherwise the code just stored steers the repair, and the next round judges its effect.
bool SearchHistoryDB::CreateTables()
{
    const QString path = DbPath();
    if (path.isEmpty())
        return false;
    core::CreateDirectoryPath(QFileInfo(path).absolutePath());
    for (int pass = 0; pass < kMaxRepairPasses; ++pass) {
        if (CheckTables())
            return true;
        repairPass(path, HistoryCheckCode().load());
    }
    // The loop ends with a repair, so the last one still has to be judged here.
    if (CheckTables())
        return true;
    // Only a write refused for lack of permission ends the program; other damage is told with
    // where the file was kept, and the workspace goes on without its history.
    if (core::DbWriteRefused(path))
        showCreateFailed(path);
    else
        core::ShowUnrepairedDbFile(path);
    return false;
}

} // namespace search

// ---- saving, reopening and deleting one search ----

namespace search {

namespace {

using core::SQLiteVariant;

// Opens the file for an operation: a missing file or a failed open sets the open-failure flag.
bool openHistory(SQLiteConnection& db)
{
    const QString path = SearchHistoryDB::DbPath();
    if (path.isEmpty() || !core::FileExists(path) || !db.Open(path)) {
        core::DbOpenFailedFlag().store(1);
        core::SetLastDbErrorFile(path);
        return false;
    }
    return true;
}

// Runs a statement whose rows are of no interest. Texts of a search are bound through `params`, so
// quotes in a title or query cannot break the SQL; only numbers and fixed names are formatted into
// it.
bool run(SQLiteConnection& db, const QString& sql, const std::vector<SQLiteVariant>& params = {})
{
    SQLiteResultSet rs;
    return statementSucceeded(core::ExecuteSql(db, sql, rs, params));
}

bool query(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs)
{
    return statementSucceeded(core::ExecuteSql(db, sql, rs));
}

// The largest of a value kept in sqlite_sequence for `table` and the ids in `columns`
// ("table.column"), so that new ids lie above every id still in the file, also after a repair
// made a table anew while the rows that point at its old ids stayed.
bool highestId(SQLiteConnection& db, const char* table, std::initializer_list<const char*> columns, qint64& out)
{
    SQLiteResultSet rs;
    out = 0;
    if (!query(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='%1'").arg(QLatin1String(table)), rs))
        return false;
    // A table that never had a row has no entry in sqlite_sequence, and `out` then stays 0.
    if (rs.rowCount() > 0)
        out = rs.row(0).value(0).toInt64();
    // If the sequence stands at 12 but keyword still has rows of tree 15, the result is 15 and the
    // next search becomes 16. Taking 13 would sooner or later attach those old keywords to a new
    // search.
    for (const char* c : columns) {
        const QString column = QString::fromLatin1(c);
        const qsizetype dot = column.indexOf(QLatin1Char('.'));
        const QString sql = QStringLiteral("SELECT MAX(%1) FROM %2").arg(column.mid(dot + 1), column.left(dot));
        rs.Clear();
        if (!query(db, sql, rs))
            return false;
        if (rs.rowCount() > 0)
            out = std::max(out, rs.row(0).value(0).toInt64());
    }
    return true;
}

// The mode number stored in the "advance" column, and the six engine switches whose meaning
// depends on that mode.
struct ModeAndEngines {
    int mode = 5;
    int engine[6] = {};
};

// News, blog and feed are tested before the advanced flag, so an advanced news search is saved as
// mode 2. The slot order is a file format that the switch in LoadSearch undoes: slot 3 is Sogou in
// mode 2 but Baidu in mode 5. Change both together.
ModeAndEngines modeOf(const SearchRequest& r)
{
    if (r.m_bNews)
        return {2, {r.m_bGoogleNews, r.m_bBingNews, r.m_bYahooNews, r.m_bSogouNews, 0, 0}};
    if (r.m_bBlog)
        return {3, {r.m_bGoogleBlog, r.m_bIcerocketBlog, r.m_bBlogpulseBlog, 0, 0, 0}};
    if (r.m_bFeed)
        return {4, {r.m_bRssmicroFeed, r.m_bBloglinesFeed, r.m_bYahooFeed, 0, 0, 0}};
    if (r.m_bAdvanced)
        return {1, {r.m_bGoogleWeb, r.m_bBingWeb, r.m_bYahooWeb, 0, 0, 0}};
    return {5, {r.m_bGoogleWeb, r.m_bBingWeb, r.m_bYahooWeb, r.m_bBaiduWeb, r.m_bYandexWeb, r.m_bSogouWeb}};
}

// A keyword row and the mapping rows of its result list (indexes of tab 0 only).
bool writeKeyword(SQLiteConnection& db, qint64 treeId, qint64 keyId, const watch::PAT_CLUSTER& c, qint64 parent,
                  qint64 reportBase, int tab0Rows)
{
    // The weight is written in fixed notation with six decimals, so 1.5 becomes 1.500000 and no
    // exponent or locale comma gets into the SQL.
    if (!run(db,
             QStringLiteral("INSERT INTO keyword(keyid, treeid, keyword, freq, score, open, doc, parentid) "
                            "VALUES(%1, %2, ?, 0, %3, 0, 0, %4)")
                 .arg(QString::number(keyId), QString::number(treeId), QString::number(double(c.weight), 'f', 6),
                      QString::number(parent)),
             {SQLiteVariant(c.text)}))
        return false;
    int sequence = 0;
    for (const int i : c.ids) {
        // Row indexes are turned into report ids: with a base of 40, row 0 is report 41 and row 5
        // is report 46. An index outside tab 0 would point at another tab's row and is skipped;
        // `sequence` counts only the rows written, so it has no gaps.
        if (i < 0 || i >= tab0Rows)
            continue;
        if (!run(db, QStringLiteral("INSERT INTO reportmapping(treeid, keyid, reportid, sequence) VALUES(%1, %2, %3, %4)")
                         .arg(QString::number(treeId), QString::number(keyId), QString::number(reportBase + i + 1),
                              QString::number(++sequence))))
            return false;
    }
    return true;
}

// Writes all rows of one search and must run inside the caller's transaction: it returns false at
// the first failed statement and leaves what was written before to be rolled back. New ids are
// worked out before the first insert, because the later rows refer to them.
bool writeSearch(SQLiteConnection& db, const SearchClusterList& clusters, std::int64_t storeTime,
                 const SearchRequest& r, const QString& title, const SearchTabSet& tabs)
{
    qint64 treeId = 0, reportBase = 0, keyId = 0;
    // Each call names every column that holds this kind of id. A new table with a treeid, reportid
    // or keyid column has to be added here, or its leftover rows could be taken for those of a new
    // search.
    if (!highestId(db, "searchhistorytree",
                   {"searchhistorytree.treeid", "searchhistoryreport.treeid", "keyword.treeid", "reportmapping.treeid",
                    "language.treeid", "newstime.treeid", "feedurl.treeid", "reportrank.treeid",
                    "searchengineoptions.treeid", "searchenginecountry.treeid", "querylist.treeid",
                    "searchhistorysort.treeid"},
                   treeId) ||
        !highestId(db, "searchhistoryreport",
                   {"searchhistoryreport.reportid", "newstime.reportid", "feedurl.reportid", "reportrank.reportid",
                    "reportmapping.reportid"},
                   reportBase) ||
        !highestId(db, "keyword", {"keyword.keyid", "reportmapping.keyid"}, keyId))
        return false;
    // treeId and keyId now are the first free ids, while reportBase stays at the last one used,
    // since the row loop counts up before it inserts.
    ++treeId;
    ++keyId;
    const ModeAndEngines me = modeOf(r);
    const int mode = me.mode;

    // The old engine columns get zeros because the switches go into searchengineoptions. For an
    // advanced search the row in that table is also the mark by which the loader tells the new
    // layout from the old.
    if (!run(db,
             QStringLiteral("INSERT INTO searchhistorytree(treeid, querytitle, storetime, advance, google, msn, yahoo, "
                            "tabnum, keywordnum, allwords, phrase, oneofwords, exceptword, country, filetype, resultcnt) "
                            "VALUES(%1, ?, %2, %3, 0, 0, 0, %4, %5, ?, ?, ?, ?, %6, %7, %8)")
                 .arg(QString::number(treeId), QString::number(storeTime), QString::number(mode),
                      QString::number(tabs.size()), QString::number(clusters.m_nKeywordTotal),
                      QString::number(r.m_nCountry), QString::number(r.m_nFileType),
                      QString::number(r.m_nResultsIndex)),
             {SQLiteVariant(title), SQLiteVariant(r.m_strAllWords), SQLiteVariant(r.m_strExactPhrase),
              SQLiteVariant(r.m_strAnyWords), SQLiteVariant(r.m_strWithoutWords)}) ||
        !run(db, QStringLiteral("INSERT INTO searchhistorysort(treeid, sort) VALUES(%1, %2)").arg(QString::number(treeId),
            QString::number(r.m_nNewsSort))) ||
        !run(db, QStringLiteral("INSERT INTO searchengineoptions(treeid, engine0, engine1, engine2, engine3, engine4, "
                                "engine5) VALUES(%1, %2, %3, %4, %5, %6, %7)")
                     .arg(QString::number(treeId), QString::number(me.engine[0]), QString::number(me.engine[1]),
                          QString::number(me.engine[2]), QString::number(me.engine[3]), QString::number(me.engine[4]),
                          QString::number(me.engine[5]))) ||
        !run(db, QStringLiteral("INSERT INTO searchenginecountry(treeid, country) VALUES(%1, %2)").arg(QString::number(treeId),
            QString::number(r.m_nMarket))))
        return false;

    // Rows of every tab, tab 0 first: row i of tab 0 is report id reportBase + i + 1.
    qint64 reportId = reportBase;
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        const SearchTabSnapshot& tab = tabs[t];
        for (const SearchResultRow& row : tab.m_pRows) {
            // The clamp only protects the array access; nowsearchengine keeps the unclamped value.
            // LoadSearch clamps in the same way, so the text returns to the slot it came from.
            const std::size_t shown = std::size_t(qBound(0, row.shownEngine, kRowEngineSlots - 1));
            ++reportId;
            // Only the text of the shown engine is kept. It goes into the google columns whichever
            // engine it is, and the msn and yahoo texts stay empty.
            if (!run(db,
                     QStringLiteral("INSERT INTO searchhistoryreport(reportid, tabname, site, treeid, tabid, yahootitle, "
                                    "msntitle, googletitle, yahoodesc, msndesc, googledesc, linkurl, flag, click, "
                                    "yahooid, msnid, googleid, searchengine, nowsearchengine) "
                                    "VALUES(%1, ?, ?, %2, %3, '', '', ?, '', '', ?, ?, %4, %5, 0, 0, 0, %6, %7)")
                         .arg(QString::number(reportId), QString::number(treeId), QString::number(t),
                              QString::number(row.flag), QString::number(row.click), QString::number(row.engines),
                              QString::number(row.shownEngine)),
                     {SQLiteVariant(tab.m_strTabQuery), SQLiteVariant(tab.m_strSite), SQLiteVariant(row.title[shown]),
                      SQLiteVariant(row.description[shown]), SQLiteVariant(row.url)}))
                return false;
            // The positions of all six engines are kept, unlike the texts, so a reopened row still
            // knows its rank with each of them.
            if (!run(db, QStringLiteral("INSERT INTO reportrank(treeid, reportid, engine0id, engine1id, engine2id, "
                                        "engine3id, engine4id, engine5id) VALUES(%1, %2, %3, %4, %5, %6, %7, %8)")
                             .arg(QString::number(treeId), QString::number(reportId),
                                  QString::number(row.position[0]), QString::number(row.position[1]),
                                  QString::number(row.position[2]), QString::number(row.position[3]),
                                  QString::number(row.position[4]), QString::number(row.position[5]))))
                return false;
            // Times are stored for news and blog searches and feed addresses for feed searches
            // only. LoadSearch reads the two tables under the same mode tests.
            if ((mode == 2 || mode == 3) &&
                !run(db, QStringLiteral("INSERT INTO newstime(treeid, reportid, time) VALUES(%1, %2, ?)").arg(QString::number(treeId),
                    QString::number(reportId)),
                     {SQLiteVariant(row.time)}))
                return false;
            if (mode == 4 &&
                !run(db, QStringLiteral("INSERT INTO feedurl(treeid, reportid, url) VALUES(%1, %2, ?)").arg(QString::number(treeId),
                    QString::number(reportId)),
                     {SQLiteVariant(row.feedUrl)}))
                return false;
        }
        // No order column is needed: listid grows with each insert, and the loader sorts by it.
        for (const QString& word : tab.m_words) {
            if (!run(db, QStringLiteral("INSERT INTO querylist(treeid, tabid, querystr) VALUES(%1, %2, ?)").arg(QString::number(treeId),
                QString::number(t)),
                     {SQLiteVariant(word)}))
                return false;
        }
    }

    // Keywords: each cluster, then its sub-keywords, on consecutive ids.
    const int tab0Rows = tabs.empty() ? 0 : tabs.front().RowCount();
    // A search without clusters still gets one keyword row, with parent -1 and no text.
    if (clusters.clusters.empty()) {
        if (!run(db, QStringLiteral("INSERT INTO keyword(keyid, treeid, parentid) VALUES(%1, %2, -1)").arg(QString::number(keyId),
            QString::number(treeId))))
            return false;
    }
    for (const watch::PAT_CLUSTER& c : clusters.clusters) {
        // The parent id is taken before the counter moves on. A cluster with two sub-keywords at
        // key id 7 uses 7, 8 and 9, and the next cluster starts at 10. LoadSearch relies on this
        // unbroken order.
        const qint64 parent = keyId;
        if (!writeKeyword(db, treeId, keyId++, c, -1, reportBase, tab0Rows))
            return false;
        for (const watch::PAT_CLUSTER& sub : c.next)
            if (!writeKeyword(db, treeId, keyId++, sub, parent, reportBase, tab0Rows))
                return false;
    }

    // Languages.
    auto language = [&](int id) {
        return run(db, QStringLiteral("INSERT INTO language(treeid, language) VALUES(%1, %2)").arg(QString::number(treeId),
            QString::number(id)));
    };
    // Web searches store a list of languages, and a null list stores nothing. Blog and feed
    // searches store their single language; news searches store none.
    if ((mode == 1 || mode == 5) && r.m_languages) {
        for (const int id : *r.m_languages)
            if (!language(id))
                return false;
    } else if ((mode == 3 || mode == 4) && !language(r.m_nLanguage)) {
        return false;
    }
    return true;
}

// Every row of a per-search table keyed by report id: report id -> row index.
bool loadByReport(SQLiteConnection& db, const char* table, int treeId, SQLiteResultSet& rs, QHash<qint64, int>& index)
{
    // Reads a side table once for the whole search and indexes it, which spares LoadSearch a query
    // for each result row.
    const int code = core::ExecuteSql(
        db, QStringLiteral("SELECT * FROM %1 WHERE treeid=%2 ORDER BY reportid").arg(QLatin1String(table),
            QString::number(treeId)), rs);
    if (!statementSucceeded(code))
        return false;
    // Should a report id occur twice, the later row replaces the earlier one in the index.
    for (int i = 0; i < rs.rowCount(); ++i)
        index.insert(rs.value(i, QStringLiteral("reportid")).toInt64(), i);
    return true;
}

} // namespace

// The index of the first entry with the same title and the same store time text, or -1. The tree
// id is not compared, so two searches with equal titles saved within the same second cannot be
// told apart.
int FindHistoryTreeByTitle(const SearchHistoryList& list, const CSearchHistoryTree& record)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].m_strTitle == record.m_strTitle && list[i].m_strStoreTime == record.m_strStoreTime)
            return int(i);
    return -1;
}

// Needs an existing file and does not create one. Besides writing, it may change the request:
// after a successful save the query is the title under which the search is listed.
bool SearchHistoryDB::SaveSearch(const SearchClusterList& clusters, std::int64_t storeTime, SearchRequest& request,
                                 const SearchTabSet& tabs)
{
    SQLiteConnection db;
    if (!openHistory(db)) // "The DB file is not exist!" / "connect searchhistory.db failed!"
        return false;
    QString title = request.m_strQuery;
    // An advanced web search is titled by the first non-empty one of its all-words, exact-phrase
    // and any-words texts. If the three are empty the query text stays, as it does for news, blog
    // and feed searches.
    if (request.m_bAdvanced && !request.m_bNews && !request.m_bBlog && !request.m_bFeed) {
        for (const QString* t : {&request.m_strAllWords, &request.m_strExactPhrase, &request.m_strAnyWords}) {
            if (!t->isEmpty()) {
                title = *t;
                break;
            }
        }
    }
    // One transaction, the tree row included: a failed save lists nothing.
    const bool saved = core::RunInTransaction(db, [&] { return writeSearch(db, clusters, storeTime, request, title, tabs); });
    db.Close();
    // Set only after success, so a failed save leaves the request as it was.
    if (saved)
        request.m_strQuery = title;
    return saved;
}

// Reads one saved search into local objects and hands them over at the end, so a failed query
// leaves the caller's search untouched. Mode, tab count, engines and words come from `record` and
// are not read again, so it must be an entry loaded from this file.
bool SearchHistoryDB::LoadSearch(SearchRequest& request, SearchTabSet& tabsOut, SearchClusterList& clustersOut,
                                 CSearchHistoryTree record)
{
    SQLiteConnection db;
    if (!openHistory(db)) // "The DB file is not exist!" / "connect db failed!"
        return false;
    const int treeId = record.m_nTreeId;
    const int mode = record.m_nMode;
    SQLiteResultSet side;
    // Mode 1 occurs in both layouts and is decided by the engine-options row, as in
    // LoadHistoryList. The layout determines which text and position columns are read below.
    const bool newLayout = mode >= 2 || (mode == 1 && loadSideRow(db, QStringLiteral("searchengineoptions"), treeId, side));

    // 1, 2. Tabs and rows.
    // A tab count from a damaged file must not ask for any amount of memory.
    SearchTabSet tabs(std::size_t(std::clamp(record.m_nTabCount, 0, 1000)));
    SQLiteResultSet ranks, times, feeds;
    // A map whose table is not read for this mode stays empty, so the lookups in the row loop just
    // miss and the fields keep their initial values.
    QHash<qint64, int> rankAt, timeAt, feedAt;
    if (newLayout && !loadByReport(db, "reportrank", treeId, ranks, rankAt))
        return false;
    if ((mode == 2 || mode == 3) && !loadByReport(db, "newstime", treeId, times, timeAt))
        return false;
    if (mode == 4 && !loadByReport(db, "feedurl", treeId, feeds, feedAt))
        return false;
    // Leads from report id back to the row index in tab 0, the reverse of the numbering in
    // writeSearch. It is built from the rows actually read, so it also holds when the ids have
    // gaps.
    QHash<qint64, int> tab0Index;
    for (std::size_t b = 0; b < tabs.size(); ++b) {
        SearchTabSnapshot& tab = tabs[b];
        SQLiteResultSet rows;
        if (!query(db, QStringLiteral("SELECT * FROM searchhistoryreport WHERE treeid=%1 AND tabid=%2 ORDER BY reportid")
                           .arg(QString::number(treeId), QString::number(b)),
                   rows))
            return false;
        for (int i = 0; i < rows.rowCount(); ++i) {
            SearchResultRow row;
            row.url = textField(rows, i, "linkurl");
            row.shownEngine = intField(rows, i, "nowsearchengine");
            row.flag = intField(rows, i, "flag");
            row.click = intField(rows, i, "click");
            // Read as 64 bits and then narrowed, so that an engine mask with its highest bit set
            // is not lost as an overflow of int.
            row.engines = std::uint32_t(rows.value(i, QStringLiteral("searchengine")).toInt64());
            const qint64 reportId = rows.value(i, QStringLiteral("reportid")).toInt64();
            if (newLayout) {
                // The one stored text goes into the slot of the shown engine; the other slots stay
                // empty.
                const std::size_t shown = std::size_t(qBound(0, row.shownEngine, kRowEngineSlots - 1));
                row.title[shown] = textField(rows, i, "googletitle");
                row.description[shown] = textField(rows, i, "googledesc");
                const auto at = rankAt.constFind(reportId);
                if (at != rankAt.constEnd()) {
                    for (int e = 0; e < kRowEngineSlots; ++e)
                        row.position[std::size_t(e)] =
                            ranks.value(*at, QStringLiteral("engine%1id").arg(e)).toInt();
                }
            } else {
                // The old layout has a text and a position for each of its three engines. Their
                // slots 0, 1 and 2 are Google, MSN and Yahoo, as in the tree row.
                row.title[0] = textField(rows, i, "googletitle");
                row.title[1] = textField(rows, i, "msntitle");
                row.title[2] = textField(rows, i, "yahootitle");
                row.description[0] = textField(rows, i, "googledesc");
                row.description[1] = textField(rows, i, "msndesc");
                row.description[2] = textField(rows, i, "yahoodesc");
                row.position[0] = intField(rows, i, "googleid");
                row.position[1] = intField(rows, i, "msnid");
                row.position[2] = intField(rows, i, "yahooid");
            }
            if (const auto at = timeAt.constFind(reportId); at != timeAt.constEnd())
                row.time = textField(times, *at, "time");
            if (const auto at = feedAt.constFind(reportId); at != feedAt.constEnd())
                row.feedUrl = textField(feeds, *at, "url");
            // Tab query and site are repeated on each report row, so the first row is enough. A
            // tab saved without rows comes back without them.
            if (i == 0) {
                tab.m_strTabQuery = textField(rows, i, "tabname");
                tab.m_strSite = textField(rows, i, "site");
            }
            if (b == 0)
                tab0Index.insert(reportId, i);
            tab.m_pRows.push_back(std::move(row));
        }
        SQLiteResultSet words;
        if (!query(db, QStringLiteral("SELECT querystr FROM querylist WHERE treeid=%1 AND tabid=%2 ORDER BY listid")
                           .arg(QString::number(treeId), QString::number(b)),
                   words))
            return false;
        for (int i = 0; i < words.rowCount(); ++i)
            tab.m_words.append(textField(words, i, "querystr"));
    }

    // 3. Clusters: each cluster row, its sub-keywords after it.
    SQLiteResultSet keys, maps;
    if (!query(db, QStringLiteral("SELECT * FROM keyword WHERE treeid=%1 ORDER BY keyid").arg(treeId), keys) ||
        !query(db, QStringLiteral("SELECT keyid, reportid FROM reportmapping WHERE treeid=%1 ORDER BY keyid, sequence").arg(treeId),
               maps))
        return false;
    // Collects the row indexes per key id in the order of `sequence`. A report that is not in tab
    // 0 becomes -1, which stands for no row in a cluster's id list.
    QHash<qint64, watch::IdList> idsOf;
    for (int i = 0; i < maps.rowCount(); ++i) {
        const qint64 report = maps.value(i, QStringLiteral("reportid")).toInt64();
        idsOf[maps.value(i, QStringLiteral("keyid")).toInt64()].push_back(tab0Index.value(report, -1));
    }
    auto keyword = [&](int i) {
        watch::PAT_CLUSTER c;
        c.text = textField(keys, i, "keyword");
        // Derived from the text, since the table has no column for it; it counts UTF-16 units.
        c.length = int(c.text.size());
        c.weight = float(keys.value(i, QStringLiteral("score")).toInt64());
        c.ids = idsOf.value(keys.value(i, QStringLiteral("keyid")).toInt64());
        return c;
    };
    SearchClusterList clusters;
    clusters.m_nKeywordTotal = keys.rowCount();
    // Rows 7 (parent -1), 8 and 9 (parent 7) and 10 (parent -1) give two clusters: the first takes
    // 8 and 9, counts three rows and moves p to the row of 10. This works because sub-keywords
    // directly follow their cluster when ordered by keyid.
    for (int p = 0; p < keys.rowCount();) {
        watch::PAT_CLUSTER c = keyword(p);
        const qint64 id = keys.value(p, QStringLiteral("keyid")).toInt64();
        int consumed = 1;
        for (int s = p + 1; s < keys.rowCount(); ++s) {
            if (keys.value(s, QStringLiteral("parentid")).toInt64() != id)
                continue;
            c.next.push_back(keyword(s));
            ++consumed;
        }
        clusters.clusters.push_back(std::move(c));
        p += consumed;
    }

    // 4. Languages.
    SQLiteResultSet langs;
    // Modes 0 and 2 have no stored languages to read: mode 0 gets a fixed list below, and for mode
    // 2 the language fields of the request are left alone.
    if (mode != 0 && mode != 2 &&
        !query(db, QStringLiteral("SELECT language FROM language WHERE treeid=%1 ORDER BY langid").arg(treeId), langs))
        return false;
    SQLiteResultSet sort;
    if (!query(db, QStringLiteral("SELECT sort FROM searchhistorysort WHERE treeid=%1").arg(treeId), sort))
        return false;
    db.Close();

    // 5. Only now, with everything read, the caller's objects change.
    if (mode == 0) {
        request.m_languages = std::make_unique<QList<int>>(QList<int>{2800});
    } else if (mode == 1 || mode == 5) {
        auto list = std::make_unique<QList<int>>();
        for (int i = 0; i < langs.rowCount(); ++i)
            list->append(intField(langs, i, "language"));
        request.m_languages = std::move(list);
    } else if (mode == 3 || mode == 4) {
        // A missing language row gives 0.
        request.m_nLanguage = langs.rowCount() > 0 ? intField(langs, 0, "language") : 0;
    }
    // All four flags are cleared first, because the request may still describe another kind of
    // search. The switch then sets at most one, and none for a plain web search.
    request.m_bAdvanced = request.m_bNews = request.m_bBlog = request.m_bFeed = 0;
    const int e0 = record.m_nEngine0, e1 = record.m_nEngine1, e2 = record.m_nEngine2;
    const int e3 = record.m_nEngine3, e4 = record.m_nEngine4, e5 = record.m_nEngine5;
    // The counterpart of modeOf: each case gives the slots back to the engines of its mode. Engine
    // switches that belong to other modes keep the values they had in the request.
    switch (mode) {
    case 0:
    case 1:
        request.m_bAdvanced = mode == 1;
        request.m_bGoogleWeb = e0;
        request.m_bBingWeb = e1;
        request.m_bYahooWeb = e2;
        // Modes 0 and 1 take the market from the current settings, the other modes from the saved
        // record.
        request.m_nMarket = core::settings().general.SearchEngineCountry;
        break;
    case 2:
        request.m_bNews = 1;
        request.m_bGoogleNews = e0;
        request.m_bBingNews = e1;
        request.m_bYahooNews = e2;
        request.m_bSogouNews = e3;
        request.m_nMarket = record.m_nMarket;
        break;
    case 3:
        request.m_bBlog = 1;
        request.m_bGoogleBlog = e0;
        request.m_bIcerocketBlog = e1;
        request.m_bBlogpulseBlog = e2;
        request.m_nMarket = record.m_nMarket;
        break;
    case 4:
        request.m_bFeed = 1;
        request.m_bRssmicroFeed = e0;
        request.m_bBloglinesFeed = e1;
        request.m_bYahooFeed = e2;
        request.m_nMarket = record.m_nMarket;
        break;
    // Takes mode 5 and any number not listed above, so an unknown mode opens as a plain web
    // search.
    default:
        request.m_bGoogleWeb = e0;
        request.m_bBingWeb = e1;
        request.m_bYahooWeb = e2;
        request.m_bBaiduWeb = e3;
        request.m_bYandexWeb = e4;
        request.m_bSogouWeb = e5;
        request.m_nMarket = record.m_nMarket;
        break;
    }
    // The list title becomes the query, matching SaveSearch, which puts the title into the request
    // after saving.
    request.m_strQuery = record.m_strTitle;
    request.m_strAllWords = record.m_strAllWords;
    request.m_strExactPhrase = record.m_strExactPhrase;
    request.m_strAnyWords = record.m_strAnyWords;
    request.m_strWithoutWords = record.m_strWithoutWords;
    request.m_nCountry = record.m_nCountry;
    request.m_nFileType = record.m_nFileType;
    request.m_nResultsIndex = record.m_nResultsIndex;
    // Searches without a row in the sort table get 0.
    request.m_nNewsSort = sort.rowCount() > 0 ? intField(sort, 0, "sort") : 0;
    tabsOut = std::move(tabs);
    clustersOut = std::move(clusters);
    return true;
}

// Removes one search from the file and from `list`. The list is read anew first, so the caller's
// entries and any index into them are replaced even when nothing is deleted.
bool SearchHistoryDB::DeleteSearch(SearchHistoryList& list, CSearchHistoryTree record)
{
    LoadHistoryList(list);
    // Tells the user of a database error at once, before the file is opened again. The function
    // does not stop here; the next steps decide whether the deletion can go on.
    if (core::DbFatalErrorFlag().load() || core::DbOpenFailedFlag().load())
        core::NotifyDbError();
    SQLiteConnection db;
    if (!openHistory(db)) // "The DB file is not exist!" / "connect db failed!"
        return false;
    const int at = FindHistoryTreeByTitle(list, record);
    if (at < 0) // "The item can not be found in the index file."
        return false;
    // The id comes from the freshly loaded entry, not from `record`, whose id may be out of date.
    const int treeId = list[at].m_nTreeId;
    // Every table with a treeid column, reportmapping included. A new table has to be added here
    // as well, or its rows would outlive the search.
    static const char* const kTables[] = {"searchhistorytree", "searchhistoryreport", "newstime", "feedurl",
                                          "searchengineoptions", "searchenginecountry", "reportrank", "keyword",
                                          "language", "querylist", "reportmapping", "searchhistorysort"};
    // One failed statement gives up the whole deletion, so a search is not left in the list with
    // part of its rows gone.
    const bool deleted = core::RunInTransaction(db, [&] {
        for (const char* table : kTables)
            if (!run(db, QStringLiteral("DELETE FROM %1 WHERE treeid=%2").arg(QLatin1String(table),
                QString::number(treeId))))
                return false;
        return true;
    });
    db.Close();
    // The entry leaves the list only after the file has given it up; after a failure the list
    // still shows the search.
    if (deleted)
        list.removeAt(at);
    return deleted;
}

} // namespace search
