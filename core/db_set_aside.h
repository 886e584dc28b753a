// Keeping damaged or orphaned database files instead of deleting them: a file is renamed to
// "<name>.<tag>-<yyyyMMdd-HHmmss>" next to where it was, with its journal files, so that a new
// file can take its place and the user's data stays recoverable.
#pragma once

#include <QString>

namespace core {

// The time stamp used in set-aside names (local time, "yyyyMMdd-HHmmss").
QString AsideTimeStamp();

// Renames the database file (and any "-journal", "-wal", "-shm" beside it) aside. Answers the
// new path, or an empty text when there was no file or it could not be renamed.
QString SetDbFileAside(const QString& path, const QString& tag);

} // namespace core
