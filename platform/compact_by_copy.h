// Compacting an SQLite file by a compacted copy beside it that then takes its place: the live
// pages are written once, where VACUUM writes them to a journal and back over the file.
#pragma once

#include <QString>

struct sqlite3;

namespace platform {

// The answer when this way does not fit the file (a link, a file another connection of this
// process holds, a write-ahead log, a read-only file, ...): the caller runs VACUUM in place.
constexpr int kCompactInPlace = -1;

// Compacts the main file of db, which was just opened read-write on path and has read nothing
// yet. It takes the file's exclusive lock (folding in a hot journal), VACUUMs INTO a fresh file
// beside it, syncs that copy, renames it over the file and syncs the folder, so that a cut at
// any point leaves the old file or the new one whole. Answers SQLITE_OK when the copy replaced
// the file, another SQLite code when the file cannot be compacted (busy, no database, full
// disk), or kCompactInPlace. The connection must be closed afterwards: it still points at the
// old file.
int CompactByCopy(sqlite3* db, const QString& path);

// The steps of CompactByCopy, in the order they end; tests cut a run short at one of them.
enum class CompactStep { CopyWritten, CopySynced, Replaced };
using CompactStepHook = void (*)(CompactStep);
void SetCompactStepHook(CompactStepHook hook);

} // namespace platform
