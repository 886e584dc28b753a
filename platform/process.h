// Child processes: a program with an argument list (never a shell), a time-out, and its exit
// code and output collected. A time-out or a cancel kills the child.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

struct ProcessOptions {
    // Negative: no limit (only for children that end by themselves, such as a cancelled run).
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    QString workingDirectory;       // empty: the caller's
    QByteArray standardInput;       // written, then the child's input is closed
    const std::atomic<bool>* cancel = nullptr; // set from any thread to stop the run
};

struct ProcessResult {
    enum class Status { Finished, FailedToStart, Crashed, TimedOut, Cancelled };
    Status status = Status::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText; // why it did not finish normally

    // Ran to its end by itself and answered 0.
    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// Runs the program and waits for it. On the UI thread the wait runs the nested loop of
// platform/messages, so workers that send to the UI meanwhile are served.
ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options = {});

// Starts the program on its own and does not wait; true when it started.
bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory = {}, std::int64_t* pid = nullptr);

} // namespace platform
