// The process-wide bookkeeping of page preloads: how many tasks were counted, wait, succeeded
// and failed, and the listeners (the tray icon, the refresh information dialog) that show it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace news {

// A listener. ShowPreloadProgress runs on the thread that changed the counters, so a listener
// hands the values to its own thread. Its owner sets `removed` or `inactive` to leave; it is
// then no longer called and is dropped at the next notification.
class PreloadShower {
public:
    virtual ~PreloadShower() = default;
    virtual void ShowPreloadProgress(std::int32_t total, std::int32_t waiting, std::int32_t succeeded, std::int32_t failed) = 0;

    std::atomic<bool> removed{false};
    std::atomic<bool> inactive{false};
};

class PreloadInfoCenter {
public:
    struct Counts {
        std::int32_t total = 0;
        std::int32_t succeeded = 0;
        std::int32_t waiting = 0;
        std::int32_t failed = 0;
    };

    // Created on first use and kept to the end of the process.
    static PreloadInfoCenter& GetInstance();

    void AddListener(PreloadShower* listener);
    void RemoveListeners(bool all);
    void NotifyListeners();

    // A task starts waiting; one leaves waiting, as succeeded or as failed. Waiting never
    // drops below zero. Each notifies the listeners.
    void CountWaiting();
    void CountDone(bool succeeded);

    Counts counts() const;

private:
    PreloadInfoCenter() = default;

    mutable std::recursive_mutex m_lock;
    std::vector<PreloadShower*> m_listeners;
    Counts m_counts;
};

} // namespace news
