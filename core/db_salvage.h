// What a damaged database file still holds, brought into its replacement: the sqlite3 tool
// reads the damaged file (".recover" with our page table module, or ".dump" where neither the
// module nor the tool's library has the page reader that .recover needs) into a scratch file,
// and the rows that fit the current schema, also those found on pages that no tree leads to any
// more, are copied into the new file in one transaction.
#pragma once

#include "core/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <map>

namespace core {

struct SalvageResult {
    bool toolMissing = false;
    std::map<QString, qint64> rows; // table -> rows that came back
    qint64 rowsOf(const QString& table) const;
    qint64 total() const;
};

// Copies the rows of `tables` that the damaged file at `damagedPath` still holds into the open
// `target`, which has the current schema. The damaged file is only read. Rows that break a
// constraint of the target (a duplicate key, a missing value) are left out.
SalvageResult SalvageRows(const QString& damagedPath, SQLiteConnection& target, const QStringList& tables);

// The tool that reads damaged files: "sqlite3" from PATH unless set here (tests: a name that
// does not exist makes the tool missing). Empty restores the default.
void SetSalvageTool(const QString& program);

} // namespace core
