#include "ui/ui_thread.h"

#include "platform/messages.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace coreui {

void runOnUiThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // No UI thread at all: nothing may be shown.
        qWarning("UI work asked for without an application object; skipped");
        return;
    }
    if (platform::isUiThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace coreui
