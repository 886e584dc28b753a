#include "podcastviews/ui_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace podcastviews {

UiQueue::UiQueue(QObject* context)
{
    m_state->context = context;
}

void UiQueue::run(std::function<void()> call)
{
    if (!call)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    const bool onUi = app && QThread::currentThread() == app->thread();
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->context)
            return;
        if (!(onUi && m_state->calls.empty() && !m_state->running)) {
            m_state->calls.push_back(std::move(call));
            if (!m_state->scheduled && app) {
                m_state->scheduled = true;
                std::weak_ptr<State> weak = m_state;
                QMetaObject::invokeMethod(
                    app, [weak] {
                        if (auto state = weak.lock())
                            drainState(state);
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
    }
    // On the UI thread with nothing before it: at once.
    call();
}

void UiQueue::drain()
{
    drainState(m_state);
}

void UiQueue::drainState(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard guard(state->lock);
            state->scheduled = false;
            if (state->calls.empty() || !state->context) {
                state->calls.clear();
                return;
            }
            if (state->running)
                return; // the outer drain goes on with it
            call = std::move(state->calls.front());
            state->calls.pop_front();
            state->running = true;
        }
        call();
        std::lock_guard guard(state->lock);
        state->running = false;
    }
}

} // namespace podcastviews
