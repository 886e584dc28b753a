#include "core/db_salvage.h"

#include "core/db_repair.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <mutex>

namespace core {

namespace {

constexpr std::chrono::seconds kToolTimeout(120);

std::mutex g_toolMutex;
QString g_tool;

QString toolPath()
{
    QString name;
    {
        std::lock_guard lock(g_toolMutex);
        name = g_tool;
    }
    if (name.isEmpty())
        name = QStringLiteral("sqlite3");
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isExecutable() ? name : QString();
    return QStandardPaths::findExecutable(name);
}

bool runTool(const QString& tool, const QStringList& arguments, const QString& folder)
{
    platform::ProcessOptions options;
    options.timeout = kToolTimeout;
    options.workingDirectory = folder;
    return platform::runProcess(tool, arguments, options).succeeded();
}

// A dump of a damaged file ends in "ROLLBACK; -- due to errors", which would drop every row it
// did read: the last line becomes a COMMIT.
bool commitDump(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray held;
    bool any = false;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (any && out.write(held) != held.size())
            return false;
        held = line;
        any = true;
    }
    if (held.startsWith("ROLLBACK;"))
        held = "COMMIT;\n";
    return !any || out.write(held) == held.size();
}

QStringList salvageColumns(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    QStringList columns;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT name FROM pragma_table_info(?, 'salvage')"), rs,
                                 {SQLiteVariant(table)})))
        return columns;
    for (int i = 0; i < rs.rowCount(); ++i)
        columns << rs.row(i).value(0).toText();
    return columns;
}

// The page table module the tool loads for ".recover", beside the program's libraries; empty
// when it is not there.
QString pagesModule()
{
    const QString path =
        QDir::cleanPath(platform::executablesFolder() + QStringLiteral("/../lib/libzemtu_sqlite_pages.so"));
    return QFileInfo::exists(path) ? path : QString();
}

// The target's integer key column of a table (the row id), empty when it has none.
QString rowIdColumn(SQLiteConnection& db, const QString& table)
{
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT name, lower(type) FROM pragma_table_info(?) WHERE pk > 0"), rs,
                                 {SQLiteVariant(table)})) ||
        rs.rowCount() != 1 || rs.row(0).value(1).toText() != QLatin1String("integer"))
        return {};
    return rs.row(0).value(0).toText();
}

// Rows that ".recover" found on pages no table's tree leads to any more (a lost interior page):
// they wait in "lost_and_found" with their field count. A table takes those whose count is its
// own when no other table of the file has that count; its integer key is the row's id.
qint64 copyLostRows(SQLiteConnection& target, const QString& table, const QStringList& tables)
{
    SQLiteResultSet rs;
    const QStringList lostColumns = salvageColumns(target, QStringLiteral("lost_and_found"));
    if (!lostColumns.contains(QLatin1String("nfield")))
        return 0;
    // The damaged file's own column order where its schema came back, else ours.
    QStringList order = salvageColumns(target, table);
    if (order.isEmpty())
        order = TableColumns(target, table);
    const qsizetype fields = order.size();
    for (const QString& other : tables) {
        if (other != table && TableColumns(target, other).size() == fields)
            return 0; // whose row it is cannot be told
    }
    const QStringList ours = TableColumns(target, table);
    const QString key = rowIdColumn(target, table);
    QStringList into;
    QStringList from;
    for (qsizetype i = 0; i < fields; ++i) {
        const QString field = QStringLiteral("c%1").arg(i);
        if (!ours.contains(order[i], Qt::CaseInsensitive) || !lostColumns.contains(field))
            continue;
        into << QuoteIdentifier(order[i]);
        from << (order[i].compare(key, Qt::CaseInsensitive) == 0 ? QStringLiteral("coalesce(%1, id)").arg(field) : field);
    }
    if (into.isEmpty())
        return 0;
    const qint64 before = CountRows(target, table);
    const QString sql = QStringLiteral("INSERT OR IGNORE INTO main.%1(%2) SELECT %3 FROM salvage.lost_and_found WHERE nfield = %4")
                            .arg(QuoteIdentifier(table), into.join(QStringLiteral(", ")), from.join(QStringLiteral(", ")),
                                 QString::number(fields));
    if (before < 0 || !IsSqlSuccess(ExecuteSql(target, sql, rs)))
        return -1;
    return CountRows(target, table) - before;
}

// Rows of the scratch file attached as "salvage" into the target's tables, in one transaction.
bool copyRows(SQLiteConnection& target, const QStringList& tables, std::map<QString, qint64>& counts)
{
    return RunInTransaction(target, [&] {
        SQLiteResultSet rs;
        for (const QString& table : tables) {
            const QStringList have = salvageColumns(target, table);
            QStringList columns;
            for (const QString& c : TableColumns(target, table)) {
                if (have.contains(c, Qt::CaseInsensitive))
                    columns << QuoteIdentifier(c);
            }
            if (columns.isEmpty())
                continue; // the damaged file has no such table left
            const qint64 before = CountRows(target, table);
            const QString list = columns.join(QStringLiteral(", "));
            const QString sql = QStringLiteral("INSERT OR IGNORE INTO main.%1(%2) SELECT %2 FROM salvage.%1")
                                    .arg(QuoteIdentifier(table), list);
            if (before < 0 || !IsSqlSuccess(ExecuteSql(target, sql, rs)))
                return false;
            counts[table] += CountRows(target, table) - before;
        }
        // The rows of the table's own tree come first; lost ones only add what they lack.
        for (const QString& table : tables) {
            const qint64 lost = copyLostRows(target, table, tables);
            if (lost < 0)
                return false;
            counts[table] += lost;
        }
        return true;
    });
}

} // namespace

qint64 SalvageResult::rowsOf(const QString& table) const
{
    const auto it = rows.find(table);
    return it == rows.end() ? 0 : it->second;
}

qint64 SalvageResult::total() const
{
    qint64 n = 0;
    for (const auto& [table, count] : rows)
        n += count;
    return n;
}

void SetSalvageTool(const QString& program)
{
    std::lock_guard lock(g_toolMutex);
    g_tool = program;
}

SalvageResult SalvageRows(const QString& damagedPath, SQLiteConnection& target, const QStringList& tables)
{
    SalvageResult result;
    const QString tool = toolPath();
    if (tool.isEmpty()) {
        result.toolMissing = true;
        return result;
    }
    if (!target.isOpen() || !QFileInfo::exists(damagedPath))
        return result;
    // Beside the store: the scratch copy may be as large as the store, more than a small /tmp holds.
    auto scratch = std::make_unique<QTemporaryDir>(QFileInfo(target.path()).absolutePath() + QStringLiteral("/.salvage-XXXXXX"));
    if (!scratch->isValid())
        scratch = std::make_unique<QTemporaryDir>();
    if (!scratch->isValid())
        return result;
    const QString folder = scratch->path();
    const QString source = QFileInfo(damagedPath).absoluteFilePath();

    // Read only: the damaged file is kept as it is.
    QStringList read = {QStringLiteral("-batch"), QStringLiteral("-readonly"), source};
    // ".recover" reads every page of the file, also those no tree leads to any more; the tool
    // needs a page table for that, which Debian's library lacks: ours is loaded where it is.
    if (const QString pages = pagesModule(); !pages.isEmpty())
        read << QStringLiteral(".load \"%1\"").arg(pages);
    read << QStringLiteral(".output recovered.sql");
    if (!runTool(tool, read + QStringList{QStringLiteral(".recover")}, folder)) {
        QFile::remove(scratch->filePath(QStringLiteral("recovered.sql")));
        runTool(tool, read + QStringList{QStringLiteral(".dump")}, folder);
    }
    if (!commitDump(scratch->filePath(QStringLiteral("recovered.sql")), scratch->filePath(QStringLiteral("rows.sql"))))
        return result;
    // Statements that fail (rows the damage cut short) are skipped by the tool, the rest is read.
    runTool(tool, {QStringLiteral("-batch"), QStringLiteral("scratch.db"), QStringLiteral(".read rows.sql")}, folder);
    const QString scratchDb = scratch->filePath(QStringLiteral("scratch.db"));
    if (!QFileInfo::exists(scratchDb))
        return result;

    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(target, QStringLiteral("ATTACH DATABASE ? AS salvage"), rs, {SQLiteVariant(scratchDb)})))
        return result;
    std::map<QString, qint64> counts;
    if (copyRows(target, tables, counts))
        result.rows = std::move(counts);
    ExecuteSql(target, QStringLiteral("DETACH DATABASE salvage"), rs);
    return result;
}

} // namespace core
