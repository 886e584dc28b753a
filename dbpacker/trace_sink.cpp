#include "dbpacker/trace_sink.h"

#include "dbpacker/dbpacker.h"
#include "platform/registry.h"

#include <QLibrary>

#include <mutex>

#include <time.h>

namespace dbpacker {

namespace {

std::uint32_t tickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms); // wraps like a 32-bit tick count
}

} // namespace

QString traceSinkLibrary()
{
    QString path;
    if (const auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                                       QStringLiteral("Software\\Zemtu\\Zemtu2\\DBPacker")))
        key->readString(QStringLiteral("TraceSink"), path);
    return path;
}

void SendTraceLine(const QString& libraryPath, const QString& line)
{
    if (libraryPath.isEmpty())
        return;
    // Workers trace at once; QLibrary's load and unload of one path race with each other and
    // then drop lines, so one line goes out at a time.
    static std::mutex traceMutex;
    const std::lock_guard lock(traceMutex);
    QLibrary library(libraryPath);
    if (!library.load())
        return;
    if (const auto send = reinterpret_cast<DBP_SendInformationProc>(library.resolve("SendInformation"))) {
        const QByteArray text = line.toUtf8();
        send(tickCount(), 0, "dbpacker.dll", text.constData());
    }
    library.unload();
}

} // namespace dbpacker
