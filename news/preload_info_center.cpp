/*
 * Keeps the preload counters and passes them to the registered listeners after each change.
 * Preload tasks on different threads call the counting methods, which change the numbers and
 * notify under one lock, so listeners see the changes in order. The lock is recursive because
 * those methods call NotifyListeners while they hold it. A listener must therefore not wait for
 * another thread that needs this object.
 */
#include "news/preload_info_center.h"

#include <algorithm>
#include <new>

namespace news {

PreloadInfoCenter& PreloadInfoCenter::GetInstance()
{
    // Never destroyed: tasks that the task agent cancels at exit still report here.
    static PreloadInfoCenter* const instance = [] {
        alignas(PreloadInfoCenter) static unsigned char storage[sizeof(PreloadInfoCenter)];
        return ::new (static_cast<void*>(storage)) PreloadInfoCenter();
    }();
    return *instance;
}

void PreloadInfoCenter::AddListener(PreloadShower* listener)
{
    std::lock_guard lock(m_lock);
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
    // Gives the new listener the current numbers at once instead of at the next change.
    NotifyListeners();
}

void PreloadInfoCenter::RemoveListeners(bool all)
{
    std::lock_guard lock(m_lock);
    if (all) {
        m_listeners.clear();
        return;
    }
    std::erase_if(m_listeners, [](PreloadShower* l) { return l->removed.load() || l->inactive.load(); });
}

void PreloadInfoCenter::NotifyListeners()
{
    std::lock_guard lock(m_lock);
    const Counts c = m_counts;
    // A listener that asked to leave is not called again: its owner may be going.
    const std::vector<PreloadShower*> listeners = m_listeners;
    // Walks the copy, because a listener may add or remove listeners from its callback, and that
    // would invalidate iterators of the member.
    for (PreloadShower* l : listeners) {
        if (!l->removed.load() && !l->inactive.load())
            l->ShowPreloadProgress(c.total, c.waiting, c.succeeded, c.failed);
    }
    std::erase_if(m_listeners, [](PreloadShower* l) { return l->removed.load() || l->inactive.load(); });
}

void PreloadInfoCenter::CountWaiting()
{
    std::lock_guard lock(m_lock);
    ++m_counts.total;
    ++m_counts.waiting;
    NotifyListeners();
}

void PreloadInfoCenter::CountDone(bool succeeded)
{
    std::lock_guard lock(m_lock);
    if (m_counts.waiting > 0)
        --m_counts.waiting;
    if (succeeded)
        ++m_counts.succeeded;
    else
        ++m_counts.failed;
    NotifyListeners();
}

PreloadInfoCenter::Counts PreloadInfoCenter::counts() const
{
    std::lock_guard lock(m_lock);
    return m_counts;
}

} // namespace news
