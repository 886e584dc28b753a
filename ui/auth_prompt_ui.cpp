/*
 * Turns login questions from the network layer into modal dialogs. The four DialogAuthPrompt
 * methods lead to askSite or askProxy, which run the whole dialog through callOnUiThread and
 * return either the entered values or nullopt for Cancel. A cancellable question also passes a
 * flag, which is checked before the dialog opens, polled while it is open and checked again after
 * it closes. ScopedAuthPrompt registers the prompt for as long as it lives.
 */
#include "ui/auth_prompt_ui.h"

#include "ui/dialog_http_auth.h"
#include "ui/proxy_password_dialog.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QTimer>

namespace coreui {

namespace {

// The window the question belongs to: the active one, as the desktop's foreground window.
QWidget* questionParent()
{
    return QApplication::activeWindow();
}

// Closes `dialog` as Cancel once `cancelled` turns true (the asking request was cancelled).
void closeWhenCancelled(QDialog& dialog, const std::atomic<bool>* cancelled)
{
    if (!cancelled)
        return;
    // A child of the dialog, so polling ends when the dialog is destroyed. It ticks inside the
    // dialog's own event loop, and the flag must outlive the dialog.
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&dialog, cancelled] {
        if (cancelled->load())
            dialog.reject();
    });
    timer->start(100);
}

std::optional<core::SiteLoginAnswer> askSite(const QString& address, const std::atomic<bool>* cancelled)
{
    // The lambda captures by reference, so the address and the flag must stay alive until it has
    // run.
    return callOnUiThread([&]() -> std::optional<core::SiteLoginAnswer> {
        // The request may be cancelled while it waits for its turn on the UI thread; then no
        // dialog appears.
        if (cancelled && cancelled->load())
            return std::nullopt;
        CDialogHttpAuth dialog(questionParent());
        dialog.SetUrl(address);
        closeWhenCancelled(dialog, cancelled);
        // Cancelling can fall between the last tick and OK, so a confirmed answer is dropped as
        // well.
        if (dialog.DoModal() != CDialogHttpAuth::IDOK_RESULT || (cancelled && cancelled->load()))
            return std::nullopt;
        return core::SiteLoginAnswer{dialog.GetUserName(), dialog.GetPassword(), dialog.GetSaveFlag()};
    });
}

std::optional<core::ProxyLoginAnswer> askProxy(const core::ProxyLoginQuestion& question,
                                               const std::atomic<bool>* cancelled)
{
    // Same three checks as askSite; the server and user name are filled in first, and the answer
    // carries no save flag.
    return callOnUiThread([&]() -> std::optional<core::ProxyLoginAnswer> {
        if (cancelled && cancelled->load())
            return std::nullopt;
        CProxyPasswordDialog dialog(questionParent());
        dialog.SetProxyServerName(question.proxyServerName);
        dialog.SetUserName(question.userName);
        closeWhenCancelled(dialog, cancelled);
        if (dialog.DoModal() != CProxyPasswordDialog::IDOK_RESULT || (cancelled && cancelled->load()))
            return std::nullopt;
        return core::ProxyLoginAnswer{dialog.GetUserName(), dialog.GetPassword()};
    });
}

} // namespace

std::optional<core::SiteLoginAnswer> DialogAuthPrompt::askSiteLogin(const QString& address)
{
    return askSite(address, nullptr);
}

std::optional<core::ProxyLoginAnswer> DialogAuthPrompt::askProxyLogin(const core::ProxyLoginQuestion& question)
{
    return askProxy(question, nullptr);
}

std::optional<core::SiteLoginAnswer> DialogAuthPrompt::askSiteLoginCancellable(const QString& address,
                                                                               const std::atomic<bool>& cancelled)
{
    return askSite(address, &cancelled);
}

std::optional<core::ProxyLoginAnswer>
DialogAuthPrompt::askProxyLoginCancellable(const core::ProxyLoginQuestion& question,
                                           const std::atomic<bool>& cancelled)
{
    return askProxy(question, &cancelled);
}

ScopedAuthPrompt::ScopedAuthPrompt()
{
    // The network layer gets the address of a member, so this object must outlive the requests
    // that may ask.
    core::setAuthPrompt(&m_prompt);
}

ScopedAuthPrompt::~ScopedAuthPrompt()
{
    core::setAuthPrompt(nullptr);
}

} // namespace coreui
