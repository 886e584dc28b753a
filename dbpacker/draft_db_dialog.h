// One compaction job: its folders, the notify window current when it started, and the control
// thread that runs the workers and tells the host when they are done. No window is shown.
#pragma once

#include "dbpacker/dbpacker.h"

#include <QString>

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace dbpacker {

class CDraftDBDialog {
public:
    CDraftDBDialog(DBP_NotifyWindow* notifyWindow, std::array<QString, 3> folders)
        : m_notifyWindow(notifyWindow), m_folders(std::move(folders)) {}

    // Starts the job's control thread, which owns the job until it ends. False when no thread
    // could be started (the job is then dropped).
    static bool StartControlThread(std::unique_ptr<CDraftDBDialog> job);

private:
    void DraftDBControlThread();
    void StartFolderWorkers(const QString& folder, std::vector<std::thread>& workers);
    // Calls the notify window when it is still there; false when it is gone.
    bool SendToNotifyWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);
    void Trace(const QString& line) const;

    DBP_NotifyWindow* m_notifyWindow;
    std::array<QString, 3> m_folders;
    QString m_traceSink;
};

} // namespace dbpacker
