// The questions an HTTP request asks the user: the site login (the authentication dialog) and
// the proxy password for a failed request. The UI side installs the real dialogs; without
// them every question is answered with Cancel. Tests install scripted answers.
#pragma once

#include "platform/messages.h"

#include <QString>

#include <atomic>
#include <optional>

namespace core {

struct SiteLoginAnswer {
    QString userName; // trimmed, not empty
    QString password; // trimmed
    bool save = false; // the user asked to keep them
};

struct ProxyLoginQuestion {
    platform::ReceiverHandle parent; // the request's notify window, else none (the foreground window)
    QString proxyServerName;         // Server header of the proxy's 407 answer, may be empty
    QString userName;                // the proxy account the request used, to start the fields with
    int errorCode = 0;               // why it asks (ERROR_INTERNET_INCORRECT_PASSWORD)
};

struct ProxyLoginAnswer {
    QString userName;
    QString password;
};

class AuthPrompt {
public:
    virtual ~AuthPrompt() = default;
    // The site authentication dialog for the address shown; std::nullopt for Cancel. Called on
    // the requesting thread: an implementation shows its dialog on the UI thread and waits.
    virtual std::optional<SiteLoginAnswer> askSiteLogin(const QString& address) = 0;
    // The proxy password question; an answer means "retry with these", std::nullopt Cancel.
    virtual std::optional<ProxyLoginAnswer> askProxyLogin(const ProxyLoginQuestion& question) = 0;

    // The same questions with a way out: `cancelled` turns true when the asking request is
    // cancelled; an implementation that watches it closes its question then and answers
    // Cancel. By default they ask as above.
    virtual std::optional<SiteLoginAnswer> askSiteLoginCancellable(const QString& address,
                                                                   const std::atomic<bool>& cancelled)
    {
        (void)cancelled;
        return askSiteLogin(address);
    }
    virtual std::optional<ProxyLoginAnswer> askProxyLoginCancellable(const ProxyLoginQuestion& question,
                                                                     const std::atomic<bool>& cancelled)
    {
        (void)cancelled;
        return askProxyLogin(question);
    }
};

// The installed prompt, or the default that cancels every question. Any thread.
AuthPrompt& authPrompt();
// nullptr restores the default. The prompt must outlive its installation.
void setAuthPrompt(AuthPrompt* prompt);

} // namespace core
