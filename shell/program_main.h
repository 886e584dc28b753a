#pragma once
// The program's run as main() does it: the start-up, the UI loop, the exit.

#include <functional>

namespace shell {

// Runs the program. applicationCreated, when given, is called once the application object
// exists and before the start-up (the start-up bench watches the first paints from there).
int RunProgram(int argc, char** argv, const std::function<void()>& applicationCreated = {});

} // namespace shell
