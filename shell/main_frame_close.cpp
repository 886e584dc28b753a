// Closing the main window: saved state, the compaction offer, the "Shutting down" box with the
// closing thread's ordered stops, and the forced exit.
#include "shell/main_frame.h"

#include "core/db_compaction_task.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/settings.h"
#include "core/task_agent.h"
#include "ui/ui_thread.h"
#include "news/preload_info_center.h"
#include "setupkit/kavano.h"
#include "newsviews/rss_tree_state.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frm_close_thread.h"

#include <QDialog>
#include <QGuiApplication>
#include <QCloseEvent>

#include <thread>

namespace shell {

bool CMainFrame::ShouldOfferCompaction(int useCount, int reorganizeCount, bool requested)
{
    if (requested)
        return true;
    // A count of 0 (never written by the options sheet) offers nothing.
    return useCount > 0 && reorganizeCount > 0 && useCount % reorganizeCount == 0;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // While the first close is still stopping the workers, a second one waits for it: the
    // window must outlive the closing thread that works on it.
    if (m_shutdownRunning) {
        event->ignore();
        return;
    }
    if (!m_forcedExit && !OnClose()) {
        event->ignore();
        return;
    }
    // 9. The default close.
    QMainWindow::closeEvent(event);
    // The program runs with the toolkit's quit on the last window off (VovadoRer): the accepted
    // close of the main window is what ends the event loop.
    if (event->isAccepted() && !QGuiApplication::quitOnLastWindowClosed())
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

bool CMainFrame::OnClose()
{
    // 1, 2. Edits whose save failed keep the window open with them.
    if (m_hooks.confirmLibraryEditorSave && !m_hooks.confirmLibraryEditorSave())
        return false;
    if (m_quickGuide)
        m_quickGuide->reject();
    SetApplicationClosing(true);

    // 3. Bars and placement (once).
    if (!m_closing) {
        SaveState(CommandBarsProfile());
        SaveWindowPlacement();
        if (auto* news = qobject_cast<CFrameRSS*>(GetFrame(MODE_NEWS)))
            newsviews::SaveNewsTreeState(news->GetNewsTreeView(), news->GetNewsListView());
    }

    // 4. The compaction offer.
    if (ShouldOfferCompaction(core::settings().root.GUSECOUNT, core::settings().general.ReorganizeCount,
                              CompressAtExit()))
        AskCompressDatabase();

    // 5. One animation request less.
    if (m_trayAnimationCount > 0)
        --m_trayAnimationCount;
    if (m_trayAnimationCount == 0)
        m_trayIcon.StopAnimation();

    // 6, 7.
    showMinimized();
    m_trayIcon.SetIgnoreInput(true);

    // 8. The "Shutting down" box while the closing thread works.
    if (!m_closing) {
        m_closing = true;
        core::ProgressBox box;
        box.SetStyle(5);
        box.SetTitle(LoadText(128));
        box.SetContent(LoadText(6325));
        m_closeThread = std::make_unique<CMainFrmCloseThread>(this, &box);
        ++m_closeThreadsStarted;
        m_shutdownRunning = true;
        if (m_closeThread->Start(m_bounds.startDelay))
            core::dialogHost().runProgressBox(box);
        m_closeThread->Join();
        m_shutdownRunning = false;
    }
    return true;
}

void CMainFrame::AskCompressDatabase()
{
    // 1, 2. Asked; anything but OK goes on with the close.
    const QString text = LoadText(6127) + QStringLiteral("\n\n") + LoadText(6129) + QStringLiteral("\n\n")
        + LoadText(6130);
    const int answer = core::dialogHost().showBox(2, LoadText(6017), text,
                                                  {{core::IDC_BASICDIALOG_OK, LoadText(3001)},
                                                   {core::IDC_BASICDIALOG_CANCEL, LoadText(3005)}});
    if (answer != core::IDC_BASICDIALOG_OK)
        return;
    // 3 to 5. Pause, compact the four folders, resume.
    core::CompactionPeers peers; // the Podcast frame's own parts are absent until it comes
    if (m_hooks.podcastCompactionPeers)
        m_hooks.podcastCompactionPeers(peers);
    core::RunDatabaseCompaction(peers);
}

void CMainFrame::ShutdownWorkers()
{
    const auto runOnUi = [](const std::function<void()>& step) {
        if (step)
            coreui::runOnUiThread(step);
    };

    // 1, 2. The add-channel workers.
    core::AddChannelWorkers().StopAll();
    core::AddChannelWorkers().WaitEmpty(m_bounds.addChannelRounds, m_bounds.round);

    // 3 to 6. The refresh threads.
    runOnUi(m_hooks.setTreeViewClosing);
    core::StopRefreshThreads();
    if (core::settings().rss.UPTNOTIFY == 1)
        runOnUi(m_hooks.closeRefreshNotice);
    core::WaitRefreshThreadsEnded(m_bounds.refreshRounds, m_bounds.round);

    // 7. The database thread; one that does not end in time is left to the process exit.
    if (core::CDbThread::IsRunning()) {
        core::CDbThread::Quit();
        core::CDbThread::WaitEnded(m_bounds.threadWait);
    }

    // 8 to 10.
    core::EmptyTempFolder();
    SaveTextSizeCookie();
    if (m_hooks.releaseLocaleTable)
        m_hooks.releaseLocaleTable();
    else
        Kavano_ReleaseLCIDTable();

    // 11. The meta-search configuration goes with the Search frame.
    if (GetFrame(3) && m_hooks.deleteMetaSearchConfig)
        m_hooks.deleteMetaSearchConfig();

    // 12, 13. The Podcast frame's report timer and download manager.
    if (GetFrame(2))
        runOnUi(m_hooks.stopPodcastReportTimer);
    // The window starts the download manager itself while there is no Podcast frame.
    if (m_hooks.stopDownloadManager && m_hooks.stopDownloadManager(m_bounds.threadWait))
        std::this_thread::sleep_for(m_bounds.afterDownloads);

    // 14. The bookkeeping lives to the process end; its listeners go now.
    if (m_hooks.deletePreloadBookkeeping)
        m_hooks.deletePreloadBookkeeping();
    else
        news::PreloadInfoCenter::GetInstance().RemoveListeners(true);

    // 15. The task agent (made first if it never ran, so that it ends cleanly).
    core::GetTaskAgent();
    core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
    core::WaitTaskAgentEnded(m_bounds.threadWait);
}

void CMainFrame::stopAllWorkers()
{
    core::AddChannelWorkers().StopAll();
    core::StopRefreshThreads();
    core::AddChannelWorkers().WaitEmpty(m_bounds.addChannelRounds, m_bounds.round);
    core::WaitRefreshThreadsEnded(m_bounds.refreshRounds, m_bounds.round);
}

void CMainFrame::freeFrameTrees()
{
    for (int mode = 1; mode <= 4; ++mode) {
        if (ModeFrame* frame = GetFrame(mode))
            frame->FreeTrees();
    }
}

void CMainFrame::OnForcedExit()
{
    // 1 to 3.
    SetApplicationClosing(true);
    if (m_commandBars)
        SaveState(CommandBarsProfile());
    SaveWindowPlacement();

    // 4. Workers stop cooperatively, with the bounds of the ordered stops.
    stopAllWorkers();

    // 5, 6.
    if (core::CDbThread::IsRunning()) {
        core::CDbThread::Quit();
        core::CDbThread::WaitEnded(m_bounds.threadWait);
    }
    core::EmptyTempFolder();

    // 7. The trees go now; the destruction then has nothing left to free.
    freeFrameTrees();

    // 8. The default close and the end of the process.
    m_forcedExit = true;
    close();
    if (m_exitAction)
        m_exitAction(0);
}

} // namespace shell
