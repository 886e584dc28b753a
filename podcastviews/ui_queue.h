// Calls that workers hand to the UI thread, run there one after another in the order they were
// handed over. A call made on the UI thread while nothing waits runs at once, so a pane filled
// from the UI thread (the tree's first load) is filled before the call returns.
#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace podcastviews {

class UiQueue {
public:
    // The calls run while `context` lives; after it went they are dropped.
    explicit UiQueue(QObject* context);
    void run(std::function<void()> call);
    // Runs what waits now (UI thread).
    void drain();

private:
    struct State {
        std::mutex lock;
        std::deque<std::function<void()>> calls;
        bool scheduled = false;
        bool running = false;
        QPointer<QObject> context;
    };
    static void drainState(const std::shared_ptr<State>& state);
    static void scheduleLocked(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace podcastviews
