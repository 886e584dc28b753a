/*
 * Runs small system commands as child processes and checks what comes back: status, exit code,
 * both outputs and error text. runProcess() blocks until the child ends, the time limit passes or
 * the cancel flag is raised, so the cancel test calls it from a second thread. Detached starts
 * return only success and a pid.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using platform::ProcessOptions;
using platform::ProcessResult;
using platform::runProcess;

TEST(Process, CollectsExitCodeAndBothOutputs)
{
    const ProcessResult r = runProcess("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(r.status, ProcessResult::Status::Finished);
    EXPECT_EQ(r.exitCode, 3);
    // Finished means a normal exit, whatever the code; success needs code 0 as well.
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "out");
    EXPECT_EQ(r.standardError, "err");

    // A bare name is looked up on PATH.
    EXPECT_TRUE(runProcess("true", {}).succeeded());
    EXPECT_EQ(runProcess("false", {}).exitCode, 1);
}

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell)
{
    // Shell characters stay plain text.
    const ProcessResult r = runProcess("printf", {"%s|%s", "a b; $(echo x)", "'\""});
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "a b; $(echo x)|'\"");
}

TEST(Process, StandardInputAndWorkingDirectory)
{
    ProcessOptions o;
    o.standardInput = "hello\n";
    o.workingDirectory = "/";
    const ProcessResult r = runProcess("/bin/sh", {"-c", "pwd; cat"}, o);
    ASSERT_TRUE(r.succeeded());
    // cat stops only at end of input, so the child's input must be closed after the text is
    // written, or this run would hang.
    EXPECT_EQ(r.standardOutput, "/\nhello\n");
}

TEST(Process, MissingProgramFailsToStart)
{
    const ProcessResult r = runProcess("/nonexistent/zemtu-no-such-program", {});
    EXPECT_EQ(r.status, ProcessResult::Status::FailedToStart);
    EXPECT_FALSE(r.errorText.isEmpty());
    EXPECT_EQ(runProcess("", {}).status, ProcessResult::Status::FailedToStart);
}

TEST(Process, TimeOutAndCancelKillTheChild)
{
    ProcessOptions o;
    o.timeout = 100ms;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult timedOut = runProcess("sleep", {"30"}, o);
    EXPECT_EQ(timedOut.status, ProcessResult::Status::TimedOut);
    // Far below the child's 30 s, so the call cannot have simply waited for it to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Cancelled from another thread while a worker runs the child.
    std::atomic<bool> cancel{false};
    ProcessOptions c;
    // The options hold a pointer, so the flag has to outlive the run; the join below sees to that.
    c.cancel = &cancel;
    ProcessResult cancelled;
    std::thread worker([&] { cancelled = runProcess("sleep", {"30"}, c); });
    std::this_thread::sleep_for(100ms);
    cancel = true;
    worker.join();
    EXPECT_EQ(cancelled.status, ProcessResult::Status::Cancelled);
}

TEST(Process, CrashIsNotSuccess)
{
    // The shell kills itself ($$ is its own pid). Death by a signal is reported as Crashed, apart
    // from an exit with a code.
    const ProcessResult r = runProcess("/bin/sh", {"-c", "kill -KILL $$"});
    EXPECT_EQ(r.status, ProcessResult::Status::Crashed);
    EXPECT_FALSE(r.succeeded());
}

TEST(Process, StartDetached)
{
    std::int64_t pid = 0;
    EXPECT_TRUE(platform::startDetachedProcess("true", {}, {}, &pid));
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(platform::startDetachedProcess("/nonexistent/zemtu-no-such-program", {}));
}
