/*
 * Runs work on the UI thread and returns when it is done; a blocking call from that thread itself
 * would deadlock, hence the direct call.
 */
#include "core/ui/ui_thread.h"

#include "platform/messages.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace coreui {

void runOnUiThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || platform::isUiThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace coreui
