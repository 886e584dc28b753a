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
            scheduleLocked(m_state);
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

void UiQueue::scheduleLocked(const std::shared_ptr<State>& state)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (state->scheduled || !app)
        return;
    state->scheduled = true;
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        app, [weak] {
            if (auto s = weak.lock())
                drainState(s);
        },
        Qt::QueuedConnection);
}

void UiQueue::drainState(const std::shared_ptr<State>& state)
{
    // Only the calls that wait now: workers that keep handing calls over must not hold the UI
    // thread in here for ever; what they add meanwhile runs in the next round.
    size_t budget = 0;
    {
        std::lock_guard guard(state->lock);
        state->scheduled = false;
        if (state->running)
            return; // the outer drain goes on with it
        budget = state->calls.size();
    }
    for (; budget > 0; --budget) {
        std::function<void()> call;
        {
            std::lock_guard guard(state->lock);
            if (state->calls.empty() || !state->context) {
                state->calls.clear();
                return;
            }
            call = std::move(state->calls.front());
            state->calls.pop_front();
            state->running = true;
        }
        call();
        std::lock_guard guard(state->lock);
        state->running = false;
    }
    std::lock_guard guard(state->lock);
    if (!state->context)
        state->calls.clear();
    else if (!state->calls.empty())
        scheduleLocked(state);
}

} // namespace podcastviews
