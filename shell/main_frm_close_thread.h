// The closing thread: waits until the "Shutting down" box is on screen, runs the main window's
// ordered stops, then closes the box, which ends the close's modal wait.
#pragma once

#include "core/dialog_host.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace shell {

class CMainFrame;

class CMainFrmCloseThread {
public:
    CMainFrmCloseThread(CMainFrame* mainFrame, core::ProgressBox* dialog);
    ~CMainFrmCloseThread(); // joins
    CMainFrmCloseThread(const CMainFrmCloseThread&) = delete;
    CMainFrmCloseThread& operator=(const CMainFrmCloseThread&) = delete;

    bool Start(std::chrono::milliseconds startDelay);
    bool HasEnded() const { return m_ended.load(); }
    void Join();

    // The thread's whole work; false when either reference is missing.
    bool InitInstance(std::chrono::milliseconds startDelay);

private:
    CMainFrame* m_mainFrame;
    core::ProgressBox* m_dialog;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};

} // namespace shell
