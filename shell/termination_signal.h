// SIGTERM and SIGINT (a session logging out, a service manager, Ctrl+C in a terminal) end the
// program the ordinary way at any time: every open dialog is rejected (questions answer their
// cancel, nested loops unwind), then the main window closes through the ordered shutdown, so
// the settings are saved and no worker is cut off in the middle of a write.
#pragma once

#include <functional>

namespace shell {

// Before the QApplication exists: the handlers and their self-pipe, so that a signal during
// the application's own start is kept for later. The handler itself only writes one byte.
void PrepareTerminationSignals();

// How the program ends once a termination was asked for.
struct TerminationSteps {
    // The start-up is over and the program's loop runs.
    std::function<bool()> started;
    // A shutdown already runs: nothing more to start (dialogs are still rejected).
    std::function<bool()> closing;
    // The ordered shutdown (the main window's close), or a plain quit without a window.
    std::function<void()> close;
};

// After the QApplication exists (prepares the signals itself when that was not done). Call once.
void InstallTerminationHandler(TerminationSteps steps);

// Takes back what InstallTerminationHandler set up, a termination under way included; a later
// install starts afresh. The signals stay caught. For a process that outlives its program.
void RemoveTerminationHandler();

// What a signal does, on the UI thread.
void RequestTermination();

} // namespace shell
