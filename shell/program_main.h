#pragma once
// The program's run as main() does it: the start-up, the UI loop, the exit.

#include <functional>

namespace shell {

// Before the application object exists: the Options sheet's browser compatibility mode and
// drawing acceleration, read from the settings, given to the web engine.
void ApplyBrowserSwitches(int argc, char** argv);

// Runs the program. applicationCreated, when given, is called once the application object
// exists and before the start-up (the start-up bench watches the first paints from there).
int RunProgram(int argc, char** argv, const std::function<void()>& applicationCreated = {});

} // namespace shell
