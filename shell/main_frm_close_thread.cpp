/*
 * Runs the main window's shutdown on its own thread, so that the thread showing the box stays
 * free. Both pointers are borrowed and must outlive the thread.
 */
#include "shell/main_frm_close_thread.h"

#include "shell/main_frame.h"

namespace shell {

CMainFrmCloseThread::CMainFrmCloseThread(CMainFrame* mainFrame, core::ProgressBox* dialog)
    : m_mainFrame(mainFrame), m_dialog(dialog)
{
}

CMainFrmCloseThread::~CMainFrmCloseThread()
{
    Join();
}

bool CMainFrmCloseThread::Start(std::chrono::milliseconds startDelay)
{
    // The thread stays joinable after its work ends, so another Start is refused until Join.
    if (m_thread.joinable())
        return false;
    m_thread = std::thread([this, startDelay] {
        InitInstance(startDelay);
        m_ended.store(true);
    });
    return true;
}

void CMainFrmCloseThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CMainFrmCloseThread::InitInstance(std::chrono::milliseconds startDelay)
{
    // 1.
    if (!m_mainFrame || !m_dialog)
        return false;
    // 2, 3.
    std::this_thread::sleep_for(startDelay);
    m_mainFrame->ShutdownWorkers();
    // 4. The close handshake; a box that missed it closes itself once it is up.
    if (auto window = m_dialog->window()) {
        // Starts at 0, so the box closes here only if it answers 1.
        std::uint8_t mayClose = 0;
        window->askClose(0, &mayClose);
        if (mayClose == 1)
            window->close();
    }
    m_dialog->markWorkFinished();
    return true;
}

} // namespace shell
