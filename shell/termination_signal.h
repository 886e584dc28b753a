// SIGTERM and SIGINT (a session logging out, a service manager, Ctrl+C in a terminal) close the
// main window the ordinary way, so the shutdown runs and the settings are saved.
#pragma once

#include <functional>

namespace shell {

// Installs the handlers; `onSignal` runs on the UI thread once per signal received. Call once,
// after the QApplication exists.
void InstallTerminationHandler(std::function<void()> onSignal);

} // namespace shell
