// Faults of the store files found while the program runs: damage (SQLite's "corrupt" and "not
// a database" answers, or a failed quick check) and writes that fail. Each fault is told to the
// user once per run and file, through the main window's data-access message; damage is also
// marked beside the file, so that the next start-up checks look at the whole file and repair it.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace core {

// SQLITE_CORRUPT and SQLITE_NOTADB.
bool IsDbDamageCode(int code);
// Codes with which a write did not reach the file: permission, read-only, I/O error, disk full,
// cannot open (the journal).
bool IsDbWriteFailureCode(int code);

// Called by the SQLite layer for every failed statement (`write`: the statement changes the
// file or its transaction). Ignores codes that are neither damage nor a failed write.
void NoteDbFault(const QString& path, int code, bool write);

// The damage mark beside a store file ("<file>.damage-found").
bool IsMarkedDamaged(const QString& path);
void ClearDamageMark(const QString& path);

// Notices not yet shown: true when one waits.
bool HasPendingDbNotice();
// The text of every waiting notice (empty when none), which are then counted as told.
QString TakeDbNotice();
// Counts the notices queued so far: a caller that sees it move across an operation knows that
// the operation's fault will be told, and says nothing more of it.
std::uint64_t DbNoticeCount();
// Forgets what the run has told and noted (tests; the start-up checks for files they report
// themselves).
void ForgetDbFaults(const QString& path = QString());

// The quick check of one file: false when SQLite finds damage (noted as above). A busy file
// or one that does not exist counts as sound.
bool QuickCheckDbFile(const QString& path);
// SQLite's full check of one file (every index against its table), stopped without a verdict
// once `budget` has passed: false when it finds damage (noted as above). A sound file is
// recorded with the time in the settings.
bool IntegrityCheckDbFile(const QString& path, std::chrono::milliseconds budget);
// The start-up's check of a file marked damaged: the full check, and where it fails a rebuild
// of the indexes (REINDEX) and the check again, before anything is set aside; the rebuild is
// kept only when the file then passes. True when the file is sound (then or now); a check out of
// time falls back to the quick check. A damaged verdict is kept while the file is unchanged, so
// that the question and the repair after the check judge as it did without reading it again.
bool CheckMarkedDbFile(const QString& path);
// The one test of the start-up checks and of the repairs: true when the file carries no mark or
// passes CheckMarkedDbFile (its mark then goes); false when it is marked and fails it.
bool PassesDamageCheck(const QString& path);
inline constexpr std::chrono::milliseconds kMarkedCheckBudget{60000};
inline constexpr std::chrono::milliseconds kBackgroundCheckBudget{20000};

// The files of every store: news, watch, library, search history, podcast, playlist, downloads.
QStringList StoreDbFiles();
// After start-up: the full check of each store file not found sound in the last three days, on
// a thread of its own over a read-only connection, a table at a time while the database thread
// is idle, giving way to any work of the user's. False when nothing is due.
bool StartBackgroundIntegrityChecks();
// Ends the checks (at exit, before the stores close); waits for the thread. Any thread.
void StopBackgroundIntegrityChecks();
// True while a check started and has not ended (tests).
bool BackgroundIntegrityChecksRunning();

} // namespace core
