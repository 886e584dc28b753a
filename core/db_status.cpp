/*
 * Keeps process-wide failure state in function-local statics and one mutex-guarded path, and turns
 * it into messages for the main window. NotifyDbError sends at most one report per call, while
 * DeliverKeptDbReports can post two. Both look up the window before they touch a flag, so a report
 * raised too early stays set for a later call.
 */
#include "core/db_status.h"

#include "core/db_damage.h"
#include "platform/messages.h"

#include <array>
#include <mutex>

namespace core {

namespace {
// Guards g_lastErrorFile: a QString, unlike the atomic words, must not be read while another
// thread assigns it.
std::mutex g_errorFileMutex;
QString g_lastErrorFile;
} // namespace

std::atomic<int>& DbOpenFailedFlag()
{
    static std::atomic<int> flag{0};
    return flag;
}

std::atomic<int>& DbFatalErrorFlag()
{
    static std::atomic<int> flag{0};
    return flag;
}

std::atomic<int>& DbStatusWord(DbFile file)
{
    // The enum value is the index, so DbFileCount must grow with DbFile.
    static std::array<std::atomic<int>, DbFileCount> words{};
    return words[static_cast<std::size_t>(file)];
}

QString LastDbErrorFile()
{
    std::lock_guard lock(g_errorFileMutex);
    return g_lastErrorFile;
}

void SetLastDbErrorFile(const QString& path)
{
    std::lock_guard lock(g_errorFileMutex);
    g_lastErrorFile = path;
}

std::atomic<int>& LastDbErrorCode()
{
    static std::atomic<int> code{0};
    return code;
}

std::atomic<int>& LoadedDbVersion()
{
    static std::atomic<int> version{-1};
    return version;
}

int NotifyDbError()
{
    // A report made before the main window exists (start-up, first run) waits for it.
    const platform::ReceiverHandle mainWindow = platform::findReceiver(QStringLiteral("Zemtu2"));
    if (!mainWindow)
        return 0;
    // With both flags set, this call sends 1 and leaves the open failure for the next call, which
    // sends 2.
    int wParam = 0;
    // exchange: a flag set by another thread between test and clear is not lost.
    if (DbFatalErrorFlag().exchange(0) != 0)
        wParam = 1;
    else if (DbOpenFailedFlag().exchange(0) != 0)
        wParam = 2;
    else if (HasPendingDbNotice())
        wParam = 1;
    if (wParam == 0)
        return 0;
    mainWindow.send(static_cast<std::uint32_t>(DbErrorMessage::WM_DATA_ACCESS_FAILED),
                    static_cast<platform::WParam>(wParam), 0);
    return wParam;
}

int DeliverKeptDbReports()
{
    const platform::ReceiverHandle mainWindow = platform::findReceiver(QStringLiteral("Zemtu2"));
    if (!mainWindow)
        return 0;
    const auto post = [&mainWindow](int wParam) {
        return mainWindow.post(static_cast<std::uint32_t>(DbErrorMessage::WM_DATA_ACCESS_FAILED),
                               static_cast<platform::WParam>(wParam), 0)
            ? 1 : 0;
    };
    int sent = 0;
    const bool fatal = DbFatalErrorFlag().exchange(0) != 0;
    // A fatal flag and a waiting notice share one message; fatal plus open failure gives two.
    if (fatal || HasPendingDbNotice())
        sent += post(1);
    if (DbOpenFailedFlag().exchange(0) != 0)
        sent += post(2);
    return sent;
}

} // namespace core
