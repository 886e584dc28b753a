/*
 * Links the keywords of each saved search to its reports by writing reportmapping rows. The tree
 * ids come from the installed loader or, when none is set, from the database itself. Each id is
 * then handled in its own transaction, so a failure undoes that one search while the loop goes on
 * to the next. The result reports whether all of them succeeded, and the splash, if there is one,
 * advances after each search whatever its outcome.
 */
#include "core/search_history_migration.h"

#include "core/db_repair.h"
#include "core/splash_host.h"
#include "core/sqlite_execute.h"
#include "platform/messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace core {

namespace {

std::mutex g_loaderMutex;
SavedSearchTreeIdLoader g_loader;

void handlePendingMessages()
{
    // Keeps the splash painting; user input waits for the end of the upgrade.
    if (QCoreApplication::instance() && platform::isUiThread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Finds the keyword whose text equals each query of the saved search, then adds a row for each
// report of that query's tab. It relies on the caller's transaction: rows left behind by a false
// return would make the count test above take a half-filled search for a finished one on the next
// run.
bool migrateOne(SQLiteConnection& db, int treeId)
{
    SQLiteResultSet rs;
    // A search migrated by an earlier, interrupted run keeps what it has.
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT COUNT(*) FROM reportmapping WHERE treeid=%1").arg(treeId), rs)) ||
        rs.rowCount() < 1)
        return false;
    if (rs.row(0).value(0).toInt64() > 0)
        return true;

    SQLiteResultSet queries;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT tabid, querystr FROM querylist WHERE treeid=%1").arg(treeId), queries)))
        return false;
    for (int q = 0; q < queries.rowCount(); ++q) {
        const qint64 tab = queries.row(q).value(0).toInt64();
        const QString query = queries.row(q).value(1).toText();
        SQLiteResultSet keys;
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT keyid FROM keyword WHERE treeid=? AND keyword=?"), keys,
                                     {SQLiteVariant(treeId), SQLiteVariant(query)})))
            return false;
        // A query without a matching keyword has no id to map to; it is skipped and does not count
        // as a failure.
        if (keys.rowCount() == 0)
            continue;
        const qint64 keyId = keys.row(0).value(0).toInt64();
        SQLiteResultSet reports;
        if (!IsSqlSuccess(ExecuteSql(
                db, QStringLiteral("SELECT reportid FROM searchhistoryreport WHERE treeid=%1 AND tabid=%2").arg(QString::number(treeId),
                    QString::number(tab)),
                reports)))
            return false;
        for (int k = 0; k < reports.rowCount(); ++k) {
            const qint64 reportId = reports.row(k).value(0).toInt64();
            // The sequence starts again at 1 for each query: three reports get 1, 2 and 3, in the
            // order the select returned them.
            const QString insert =
                QStringLiteral("INSERT INTO reportmapping (treeid, keyid, reportid, sequence) VALUES (%1, %2, %3, %4)")
                    .arg(QString::number(treeId), QString::number(keyId), QString::number(reportId),
                         QString::number(k + 1));
            if (!IsSqlSuccess(ExecuteSql(db, insert, rs)))
                return false;
            handlePendingMessages();
        }
    }
    return true;
}

// Without the store's list (no search-history store installed) the ids come from the file, in
// the same order, so that an upgrade never skips the migration.
bool readTreeIds(SQLiteConnection& db, std::vector<int>& treeIds)
{
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT treeid FROM searchhistorytree ORDER BY treeid"), rs)))
        return false;
    for (int i = 0; i < rs.rowCount(); ++i)
        treeIds.push_back(rs.row(i).value(0).toInt());
    return true;
}

} // namespace

void SetSavedSearchTreeIdLoader(SavedSearchTreeIdLoader loader)
{
    std::lock_guard lock(g_loaderMutex);
    g_loader = std::move(loader);
}

bool MigrateSearchHistoryKeywords(SQLiteConnection& searchHistory)
{
    SavedSearchTreeIdLoader loader;
    {
        // The loader is copied under the lock and called after its release, so a slow loader does
        // not hold up SetSavedSearchTreeIdLoader.
        std::lock_guard lock(g_loaderMutex);
        loader = g_loader;
    }
    std::vector<int> treeIds;
    if (loader) {
        if (!loader(treeIds))
            return false;
    } else if (!readTreeIds(searchHistory, treeIds)) {
        return false;
    }

    const int n = static_cast<int>(treeIds.size());
    // The bar runs to 1000. Three searches give steps of 333 and end at 999; from 1000 searches on
    // the step is 1, and the cap below stops the bar at 1000.
    const int step = (n >= 1 && n <= 999) ? 1000 / n : 1;
    if (SplashHost* splash = splashHost()) {
        splash->SetProgress(0);
        splash->RedrawProgress();
    }
    bool allDone = true;
    for (int treeId : treeIds) {
        bool ok = false;
        try {
            ok = RunInTransaction(searchHistory, [&] { return migrateOne(searchHistory, treeId); });
        } catch (const std::exception&) {
            ok = false;
        }
        allDone = allDone && ok;
        if (SplashHost* splash = splashHost()) {
            splash->SetProgress(std::min(splash->GetProgress() + step, 1000));
            splash->RedrawProgress();
        }
    }
    return allDone;
}

} // namespace core
