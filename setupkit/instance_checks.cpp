// The two instance checks. On Linux both marks are per user: another user's instance never
// keeps this user from starting.
#include "setupkit/install.h"

#include "platform/instance.h"

#include <QString>

namespace {

// The marks are named "l" (this logon) or "g" (any logon) followed by the program's name.
bool instanceExists(const QString& prefix)
{
    // A mark that cannot be made counts as a running instance.
    return !platform::acquireProcessInstanceLock(prefix + QStringLiteral("Zemtu2SingleInstance"));
}

} // namespace

bool Install_LocalAppInstanceExists()
{
    return instanceExists(QStringLiteral("l"));
}

bool Install_GlobalAppInstanceExists()
{
    return instanceExists(QStringLiteral("g"));
}
