// Database compaction library: compacts (VACUUM) every "*.db" file of three folders, one
// worker thread a file, and tells its host when all are done. It shows no window of its own.
//
// The host stands in a notify window: a DBP_NotifyWindow that outlives every job. When a job
// is over the library calls it from the job's control thread and waits for the answer:
//   DBP_MSG_FINISHED (1055), wParam 0, lParam the address of a byte holding 0: the host
//     acknowledges by setting the byte non-zero before it returns. Sent up to five times, a
//     second apart, until acknowledged.
//   DBP_MSG_CLOSE (16, WM_CLOSE), wParam 0, lParam 0: the job is over.
// A window whose proc is null counts as gone (no message). A host that clears proc while jobs
// run does so with an atomic store (std::atomic_ref), as the library reads it atomically.
//
// A job's control thread outlives the call that started it, so once a job has started the
// library pins itself in memory: a host's dlclose no longer unloads it.
//
// Diagnostic lines go to an optional trace library: the setting "TraceSink" (text) under
// "Software\Zemtu\Zemtu2\DBPacker" names a shared library exporting "SendInformation" of type
// DBP_SendInformationProc; without it (or when it cannot be loaded) lines are dropped.
#pragma once

#include "dbpacker/dbpacker_global.h"

#include <QString>

#include <cstdint>

extern "C" {

enum : unsigned int {
    DBP_MSG_CLOSE = 0x0010,     // WM_CLOSE
    DBP_MSG_FINISHED = 1055,    // WM_USER + 31
};

typedef std::intptr_t (*DBP_NotifyProc)(void* context, unsigned int message, std::uintptr_t wParam,
                                        std::intptr_t lParam);

struct DBP_NotifyWindow {
    DBP_NotifyProc proc;
    void* context;
};

// Trace sink entry: milliseconds since boot, 0, "dbpacker.dll", the line (UTF-8).
typedef void (*DBP_SendInformationProc)(std::uint32_t tickCount, std::int32_t level,
                                        const char* source, const char* line);

// Sets the notify window for jobs started afterwards (null changes nothing); answers its
// argument.
DBPACKER_EXPORT DBP_NotifyWindow* DBP_SetDialogWnd(DBP_NotifyWindow* window);

// Starts a job over the three folders (in this order) and returns at once, before any file is
// touched. Only regular files named "*.db" directly in a folder are compacted (links are
// skipped). Folders that do not exist, or hold no such file, start no worker.
DBPACKER_EXPORT void DBP_StartDraftDBFile(QString folder1, QString folder2, QString folder3);

} // extern "C"
