/*
 * Turns the engine's sandbox off through the process environment for user id 0 and reports it on a
 * stream.
 */
#include "platform/web/web_sandbox.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform::web {

bool disableSandboxForRoot(uid_t uid, std::FILE* err)
{
    if (uid != 0)
        return false;
    // Only the exact value "1" counts as already off; "0" is overwritten below.
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1" || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (err) {
        std::fputs("zemtu: running as root, so the web engine's sandbox is off (the engine runs sandboxed only for "
                   "other users)\n",
                   err);
        std::fflush(err);
    }
    return true;
}

} // namespace platform::web
