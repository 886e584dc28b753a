#include "platform/process.h"

#include "platform/messages.h"

#include <QProcess>

#include <optional>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

bool cancelled(const ProcessOptions& o)
{
    return o.cancel && o.cancel->load();
}

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options)
{
    ProcessResult result;
    if (program.isEmpty()) {
        result.errorText = QStringLiteral("no program given");
        return result;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(10000)) {
        result.status = ProcessResult::Status::FailedToStart;
        result.errorText = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    const std::optional<Clock::time_point> deadline =
        options.timeout.count() < 0 ? std::nullopt : std::optional(Clock::now() + options.timeout);
    auto stopNow = [&] { return cancelled(options) || (deadline && Clock::now() >= *deadline); };

    if (isUiThread()) {
        waitUntil([&] { return process.state() == QProcess::NotRunning || stopNow(); },
                  std::chrono::milliseconds(-1));
    } else {
        while (process.state() != QProcess::NotRunning && !stopNow())
            process.waitForFinished(20);
    }

    if (process.state() != QProcess::NotRunning) {
        result.status = cancelled(options) ? ProcessResult::Status::Cancelled
                                           : ProcessResult::Status::TimedOut;
        result.errorText = result.status == ProcessResult::Status::Cancelled
                               ? QStringLiteral("cancelled")
                               : QStringLiteral("timed out");
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.status = ProcessResult::Status::Crashed;
        result.errorText = process.errorString();
        result.exitCode = process.exitCode();
    } else {
        result.status = ProcessResult::Status::Finished;
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory, std::int64_t* pid)
{
    if (program.isEmpty())
        return false;
    qint64 started = 0;
    const bool ok = QProcess::startDetached(program, arguments, workingDirectory, &started);
    if (pid)
        *pid = ok ? started : 0;
    return ok;
}

} // namespace platform
