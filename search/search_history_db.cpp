#include "search/search_history_db.h"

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
    const int code = core::ExecuteSql(db, QStringLiteral("SELECT * FROM %1 WHERE treeid=%2").arg(table).arg(treeId), rs);
    return core::IsSqlSuccess(code) && rs.rowCount() > 0;
}

QString localStoreTime(std::int64_t seconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QString SearchHistoryDB::DbPath()
{
    const QString folder = platform::fromStoredPath(core::settings().root.GSHISTORYPATH);
    return folder.isEmpty() ? QString() : platform::joinPath(folder, QStringLiteral("SearchHistory.db"));
}

bool SearchHistoryDB::LoadHistoryList(SearchHistoryList& list)
{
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
    list.clear();
    SQLiteResultSet side;
    for (int i = 0; i < trees.rowCount(); ++i) {
        CSearchHistoryTree t;
        t.m_nTreeId = intField(trees, i, "treeid");
        t.m_strTitle = textField(trees, i, "querytitle");
        t.m_tStoreTime = trees.value(i, QStringLiteral("storetime")).toInt64();
        t.m_strStoreTime = localStoreTime(t.m_tStoreTime);
        t.m_nMode = intField(trees, i, "advance");
        // Advanced searches exist in both layouts; the new one has an engine-options row.
        const bool newLayout = t.m_nMode >= 2 ||
                               (t.m_nMode == 1 && loadSideRow(db, QStringLiteral("searchengineoptions"), t.m_nTreeId, side));
        if (newLayout) {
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

constexpr int kCodeNoFile = 6;
constexpr int kCodeNoTables = 23;
constexpr int kMaxRepairPasses = 21;
// The main window's WM_FORCED_EXIT (WM_USER+4100).
constexpr std::uint32_t kForcedExitMessage = 0x0400 + 4100;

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

const char* tableOf(int code)
{
    for (const HistoryTable& t : kHistoryTables)
        if (t.code == code)
            return t.name;
    return nullptr;
}

void repairPass(const QString& path, int code)
{
    // A file that is no sound database is kept aside and a new one made in its place.
    if (core::InspectDbFile(path) == core::DbFileState::Damaged) {
        core::SetDbFileAside(path, QStringLiteral("damaged"));
        code = kCodeNoTables;
    }
    SQLiteConnection db;
    if (!db.Open(path))
        return;
    const char* table = tableOf(code);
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
    if (code == 24)
        dependents = {QStringLiteral("searchhistoryreport"), QStringLiteral("keyword"), QStringLiteral("language"),
                      QStringLiteral("querylist")};
    else if (code == 25)
        dependents = {QStringLiteral("keyword"), QStringLiteral("language"), QStringLiteral("querylist")};
    core::RunInTransaction(db, [&] {
        for (const QString& d : dependents)
            if (!core::MoveRowsAside(db, d))
                return false;
        return core::SetTableAside(db, QString::fromLatin1(table));
    });
    runEach(db, tableStatements(code));
}

void showCreateFailed(const QString& path)
{
    QString second = LoadText(6556);
    const qsizetype at = second.indexOf(QLatin1String("%s"));
    if (at >= 0)
        second.replace(at, 2, path);
    core::dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n%2").arg(LoadText(6555), second),
                               {core::DialogButton{core::IDC_BASICDIALOG_OK, LoadText(3007)}});
    const platform::ReceiverHandle mainWindow = platform::findReceiver(QStringLiteral("Zemtu2"));
    if (mainWindow)
        mainWindow.send(kForcedExitMessage);
}

} // namespace

std::atomic<int>& HistoryCheckCode()
{
    static std::atomic<int> code{255};
    return code;
}

bool SearchHistoryDB::CheckTables()
{
    const QString path = DbPath();
    if (!core::FileExists(path)) {
        HistoryCheckCode().store(kCodeNoFile);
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
    for (const HistoryTable& t : kHistoryTables) {
        rs.Clear();
        const QString sql = QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(QLatin1String(t.probe), QLatin1String(t.name));
        if (!core::IsSqlSuccess(core::ExecuteSql(db, sql, rs))) {
            HistoryCheckCode().store(t.code);
            return false;
        }
    }
    HistoryCheckCode().store(0);
    return true;
}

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
    if (CheckTables())
        return true;
    showCreateFailed(path);
    return false;
}

} // namespace search
