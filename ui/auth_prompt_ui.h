// Answers the network layer's login questions with the real dialogs: the site login
// (CDialogHttpAuth) and the proxy password (CProxyPasswordDialog). A question from a worker
// thread is shown on the UI thread while the worker waits. The program installs one at
// start-up (ScopedAuthPrompt).
#pragma once

#include "core/auth_prompt.h"

namespace coreui {

class DialogAuthPrompt : public core::AuthPrompt {
public:
    std::optional<core::SiteLoginAnswer> askSiteLogin(const QString& address) override;
    std::optional<core::ProxyLoginAnswer> askProxyLogin(const core::ProxyLoginQuestion& question) override;
    // A cancelled request closes its open question as Cancel.
    std::optional<core::SiteLoginAnswer> askSiteLoginCancellable(const QString& address,
                                                                 const std::atomic<bool>& cancelled) override;
    std::optional<core::ProxyLoginAnswer> askProxyLoginCancellable(const core::ProxyLoginQuestion& question,
                                                                   const std::atomic<bool>& cancelled) override;
};

class ScopedAuthPrompt {
public:
    ScopedAuthPrompt();
    ~ScopedAuthPrompt();
    ScopedAuthPrompt(const ScopedAuthPrompt&) = delete;
    ScopedAuthPrompt& operator=(const ScopedAuthPrompt&) = delete;

private:
    DialogAuthPrompt m_prompt;
};

} // namespace coreui
