/*
 * Keeps the installed prompt in an atomic pointer; while it is null, authPrompt() hands out a
 * static fallback that answers both questions with nullopt.
 */
#include "core/auth_prompt.h"

#include <atomic>

namespace core {

namespace {

class CancellingPrompt : public AuthPrompt {
public:
    std::optional<SiteLoginAnswer> askSiteLogin(const QString&) override { return std::nullopt; }
    std::optional<ProxyLoginAnswer> askProxyLogin(const ProxyLoginQuestion&) override { return std::nullopt; }
};

std::atomic<AuthPrompt*> g_prompt{nullptr};

} // namespace

AuthPrompt& authPrompt()
{
    static CancellingPrompt fallback;
    // Loaded once, so the test and the use see the same pointer even if another thread replaces it
    // in between.
    AuthPrompt* p = g_prompt.load();
    return p ? *p : fallback;
}

void setAuthPrompt(AuthPrompt* prompt)
{
    g_prompt.store(prompt);
}

} // namespace core
