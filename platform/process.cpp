/*
 * Runs a child process to its end, its deadline or its cancellation and gathers what it wrote.
 * runProcess hands over to one of two implementations chosen at build time, which fill the same
 * ProcessResult: runHere on QProcess, and runSpawned on posix_spawn for thread-sanitized builds.
 * Both feed the input, close the child's input, wait in short steps so that the cancel flag is
 * noticed, and then collect the output. On the UI thread the waiting goes through waitUntil
 * instead of blocking. startDetachedProcess stands apart and keeps no hold on its child.
 */
#include "platform/process.h"

#include "platform/messages.h"

#include <QFile>
#include <QProcess>

#include <optional>

#if defined(__SANITIZE_THREAD__)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern char** environ;
#endif

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

bool cancelled(const ProcessOptions& o)
{
    // The flag is optional and read through the caller's pointer, so it must outlive the run.
    return o.cancel && o.cancel->load();
}

[[maybe_unused]] ProcessResult runHere(const QString& program, const QStringList& arguments, const ProcessOptions& options)
{
    ProcessResult result;
    // The status is left at its default, FailedToStart, so an early return needs to add just the
    // text.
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
    // A child that reads its input to the end would wait forever if the channel stayed open.
    // QProcess closes it once the data queued above is written.
    process.closeWriteChannel();

    // The clock starts after the child has started, so a slow start does not eat into the limit. A
    // timeout of 0 gives a deadline of now and stops the run at the first check, unless the child
    // has already ended.
    const std::optional<Clock::time_point> deadline =
        options.timeout.count() < 0 ? std::nullopt : std::optional(Clock::now() + options.timeout);
    auto stopNow = [&] { return cancelled(options) || (deadline && Clock::now() >= *deadline); };

    if (isUiThread()) {
        waitUntil([&] { return process.state() == QProcess::NotRunning || stopNow(); },
                  std::chrono::milliseconds(-1));
    } else {
        // Waiting in slices of 20 ms bounds how long a set cancel flag or a passed deadline goes
        // unnoticed.
        while (process.state() != QProcess::NotRunning && !stopNow())
            process.waitForFinished(20);
    }

    // The child's state decides, not the clock: one that ended just as the deadline passed is
    // reported by its own exit.
    if (process.state() != QProcess::NotRunning) {
        // The flag is asked again here, so a run that is both late and cancelled counts as
        // cancelled.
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
    // This also runs after a kill, so a stopped child still delivers the output it had produced.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds start children with posix_spawn. Qt starts them with vfork semantics,
// and the child then runs the sanitizer's interceptors in the parent's memory: the calling
// thread is left in the sanitizer's after-fork state, its locks are no longer tracked, and
// sound code reports races from then on.
ProcessResult runSpawned(const QString& program, const QStringList& arguments, const ProcessOptions& options)
{
    ProcessResult result;
    if (program.isEmpty()) {
        result.errorText = QStringLiteral("no program given");
        return result;
    }
    // An end set to -1 is closed or was not opened. closeAll relies on that, which lets it run
    // after a partial failure and again at the end without closing a number that has been reused.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* p : {in, out, err})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) {
                    ::close(p[i]);
                    p[i] = -1;
                }
    };
    // O_CLOEXEC keeps the pipe ends out of the started program; a child holding the write end of
    // its own input would not see that input end. The dup2 copies made below do not carry the
    // flag, so the three standard streams stay open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result.errorText = QString::fromLocal8Bit(std::strerror(errno));
        closeAll();
        return result;
    }
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // argv points into the buffers of args, so args must be complete before the first pointer is
    // taken and must outlive the spawn.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(options.workingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below. It
    // looks a bare program name up in PATH.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent then drops its copies of the child's ends, whether or not the spawn worked. While
    // it held out[1] or err[1], reading would not come to an end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]), in[0] = -1;
    ::close(out[1]), out[1] = -1;
    ::close(err[1]), err[1] = -1;
    if (rc != 0) {
        result.errorText = QString::fromLocal8Bit(std::strerror(rc));
        closeAll();
        return result;
    }

    // The input first (a child that stops reading gets no more: its pipe's end is ours to close).
    {
        // Writing to a pipe whose reader is gone raises SIGPIPE, which by default ends the whole
        // process. Blocked in this thread, it leaves write() to fail, and the loop stops.
        sigset_t pipeSignal, previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        for (qsizetype at = 0; at < options.standardInput.size();) {
            const ssize_t n = ::write(in[1], options.standardInput.constData() + at, size_t(options.standardInput.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // A write may take just part of the data, so the next one goes on from where it
            // stopped.
            at += n;
        }
        ::close(in[1]), in[1] = -1;
        const timespec none{0, 0};
        // A SIGPIPE raised meanwhile is still pending and would strike as soon as the old mask
        // returns, so it is taken out first.
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    const std::optional<Clock::time_point> deadline =
        options.timeout.count() < 0 ? std::nullopt : std::optional(Clock::now() + options.timeout);
    bool stopped = false;
    // Both output streams are read in turn until each has ended; reading one to its end first
    // could leave the child stuck on a full pipe of the other.
    while (out[0] >= 0 || err[0] >= 0) {
        if (cancelled(options) || (deadline && Clock::now() >= *deadline)) {
            ::kill(pid, SIGKILL);
            stopped = true;
            break;
        }
        if (isUiThread())
            waitUntil([] { return false; }, std::chrono::milliseconds(5)); // the nested loop runs
        // poll skips entries with a negative descriptor, so a stream that has ended needs no
        // special case. On the UI thread it does not wait, because waitUntil has already spent the
        // time.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (::poll(fds, 2, isUiThread() ? 0 : 20) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is also a reason to read: bytes may still be in the pipe, and the read
            // that returns 0 closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[16384];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.standardOutput : result.standardError).append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
            }
        }
    }
    closeAll();
    int status = 0;
    // Waiting for the child also clears its entry from the process table, so it must happen after
    // a kill too.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) {
        result.status = cancelled(options) ? ProcessResult::Status::Cancelled : ProcessResult::Status::TimedOut;
        result.errorText = result.status == ProcessResult::Status::Cancelled ? QStringLiteral("cancelled")
                                                                              : QStringLiteral("timed out");
    } else if (WIFSIGNALED(status)) {
        result.status = ProcessResult::Status::Crashed;
        result.errorText = QStringLiteral("crashed");
    } else {
        result.status = ProcessResult::Status::Finished;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}
#endif

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options)
{
#if defined(__SANITIZE_THREAD__)
    return runSpawned(program, arguments, options);
#else
    return runHere(program, arguments, options);
#endif
}

bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory, std::int64_t* pid)
{
    // This return comes before pid is touched; a start that fails later sets it to 0.
    if (program.isEmpty())
        return false;
    qint64 started = 0;
    const bool ok = QProcess::startDetached(program, arguments, workingDirectory, &started);
    if (pid)
        *pid = ok ? started : 0;
    return ok;
}

} // namespace platform
