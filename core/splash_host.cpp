/*
 * Keeps one process-wide, unowned host pointer; the atomic covers the pointer, not its object's
 * lifetime.
 */
#include "core/splash_host.h"

#include <atomic>

namespace core {

namespace {
std::atomic<SplashHost*> g_splash{nullptr};
}

SplashHost* splashHost()
{
    return g_splash.load();
}

void setSplashHost(SplashHost* host)
{
    g_splash.store(host);
}

} // namespace core
