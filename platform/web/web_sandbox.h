// The web engine's sandbox and the user the program runs as: the engine refuses to start
// sandboxed as root and the process then dies, so as root the sandbox goes off, said once.
#pragma once

#include <cstdio>
#include <sys/types.h>

namespace platform::web {

// Before the QApplication exists. For uid 0, unless the sandbox is off already (by
// QTWEBENGINE_DISABLE_SANDBOX or a --no-sandbox flag), sets QTWEBENGINE_DISABLE_SANDBOX=1 and
// writes one line to `err`. Answers whether it turned the sandbox off.
bool disableSandboxForRoot(uid_t uid, std::FILE* err);

} // namespace platform::web
