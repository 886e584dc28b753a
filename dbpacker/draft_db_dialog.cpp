#include "dbpacker/draft_db_dialog.h"

#include "dbpacker/draft_db_thread.h"
#include "dbpacker/trace_sink.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <system_error>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dbpacker {

namespace {

constexpr int kAcknowledgeRounds = 5;
constexpr auto kRoundInterval = std::chrono::milliseconds(1000);

// The control thread waits and sends only; it yields to everything else. Threads inherit the
// nice value of their creator, so this runs once the workers have started at normal priority.
void lowerThisThreadPriority()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

// The control thread runs this library's code after the host has moved on: once a job has
// started, the library stays loaded for the life of the process, whatever the host unloads.
void keepLibraryLoaded()
{
    static const bool pinned = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &info) == 0 || !info.dli_fname)
            return false;
        return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)pinned;
}

} // namespace

bool CDraftDBDialog::StartControlThread(std::unique_ptr<CDraftDBDialog> job)
{
    keepLibraryLoaded();
    try {
        std::thread([owned = std::move(job)] { owned->DraftDBControlThread(); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CDraftDBDialog::DraftDBControlThread()
{
    m_traceSink = traceSinkLibrary();

    // 1. One worker a database file, all folders in order, all running at once.
    std::vector<std::thread> workers;
    for (const QString& folder : m_folders)
        StartFolderWorkers(folder, workers);
    lowerThisThreadPriority();

    // 2. and 3. Wait until every worker has ended (a thread's end is its signal).
    for (std::thread& worker : workers)
        worker.join();
    workers.clear();

    // 4. Tell the host, until it acknowledges, at most five rounds a second apart.
    for (int round = 0; round < kAcknowledgeRounds; ++round) {
        std::this_thread::sleep_for(kRoundInterval);
        unsigned char acknowledged = 0;
        if (m_notifyWindow && std::atomic_ref<DBP_NotifyProc>(m_notifyWindow->proc).load()) {
            Trace(QStringLiteral("!!! send check message to Zemtu!!!"));
            SendToNotifyWindow(DBP_MSG_FINISHED, 0, reinterpret_cast<std::intptr_t>(&acknowledged));
        }
        if (acknowledged != 0)
            break;
    }

    // 5. The job is over.
    if (m_notifyWindow && std::atomic_ref<DBP_NotifyProc>(m_notifyWindow->proc).load()) {
        Trace(QStringLiteral("!!! Final send finish message to Zemtu!!!"));
        SendToNotifyWindow(DBP_MSG_CLOSE, 0, 0);
    }

    // 6.
    Trace(QStringLiteral("!!!Finish Draft DB function!!!"));
}

void CDraftDBDialog::StartFolderWorkers(const QString& folder, std::vector<std::thread>& workers)
{
    if (folder.isEmpty())
        return;
    // Regular files only (no folders, no "." and ".."), hidden ones too; the pattern ignores
    // case. A link named *.db could lead VACUUM to a file outside the folder.
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.db")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            continue;
        auto worker = std::make_shared<CDraftDBThread>(entry.absoluteFilePath(), m_traceSink);
        try {
            workers.emplace_back([worker] { worker->Run(); });
        } catch (const std::system_error&) {
            // No thread left to start: compact this file here rather than skip it.
            worker->Run();
        }
    }
}

bool CDraftDBDialog::SendToNotifyWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const DBP_NotifyProc proc = std::atomic_ref<DBP_NotifyProc>(m_notifyWindow->proc).load();
    if (!proc)
        return false;
    proc(m_notifyWindow->context, message, wParam, lParam);
    return true;
}

void CDraftDBDialog::Trace(const QString& line) const
{
    SendTraceLine(m_traceSink, line);
}

} // namespace dbpacker
