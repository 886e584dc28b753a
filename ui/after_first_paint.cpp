/*
 * Defers work with a self-deleting event filter on the application object. The filter lets events
 * pass until a Paint reaches a widget in the target's visible window. It sees that event before
 * the widget does, so it only queues the work with a zero timer, which fires once control is back
 * in the event loop.
 */
#include "ui/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace coreui {

namespace {

// Watches the application's paints for one of the widget's window, then runs the work from
// the event loop, after the whole paint.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work)
        : QObject(QCoreApplication::instance()), m_widget(widget), m_work(std::move(work))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_fired || !watched->isWidgetType())
            return false;
        if (!m_widget) {
            m_fired = true;
            deleteLater();
            return false;
        }
        // Looked up anew on each paint, because the widget may have moved into another window
        // since the last one.
        QWidget* window = m_widget->window();
        if (static_cast<QWidget*>(watched)->window() != window || !window->isVisible())
            return false;
        m_fired = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            if (m_widget && m_work)
                m_work();
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_work;
    bool m_fired = false;
};

} // namespace

void RunAfterFirstPaint(QWidget* widget, std::function<void()> work)
{
    if (!widget || !QCoreApplication::instance())
        return;
    // No pointer is kept: the application object is the parent, and the watch deletes itself after
    // firing.
    new FirstPaintWatch(widget, std::move(work));
}

} // namespace coreui
