#include "platform/graphics.h"

#include <QDir>

namespace platform {

bool lacksRenderNode(const QString& driFolder)
{
    // The nodes are character devices (System); a plain file of the name stands for one in tests.
    return QDir(driFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

void chooseGraphicsBeforeApplication(const QString& driFolder)
{
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    if (platformName.startsWith("offscreen") || platformName.startsWith("minimal") || !lacksRenderNode(driFolder))
        return;
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

} // namespace platform
