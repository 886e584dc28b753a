// The library's two exports.
#include "dbpacker/dbpacker.h"

#include "dbpacker/draft_db_dialog.h"

#include <atomic>

namespace {

// Written by the host's thread, read by the jobs' control threads.
std::atomic<DBP_NotifyWindow*>& notifyWindow()
{
    static std::atomic<DBP_NotifyWindow*> window{nullptr};
    return window;
}

} // namespace

extern "C" {

DBP_NotifyWindow* DBP_SetDialogWnd(DBP_NotifyWindow* window)
{
    if (window)
        notifyWindow().store(window);
    return window;
}

void DBP_StartDraftDBFile(QString folder1, QString folder2, QString folder3)
{
    auto job = std::make_unique<dbpacker::CDraftDBDialog>(
        notifyWindow().load(), std::array<QString, 3>{std::move(folder1), std::move(folder2), std::move(folder3)});
    dbpacker::CDraftDBDialog::StartControlThread(std::move(job));
}

} // extern "C"
