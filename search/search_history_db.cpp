#include "search/search_history_db.h"

#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/search_history_migration.h"
#include "core/settings.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QDateTime>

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
