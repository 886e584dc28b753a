#include "ui/auth_prompt_ui.h"

#include "ui/dialog_http_auth.h"
#include "ui/proxy_password_dialog.h"
#include "ui/ui_thread.h"

#include <QApplication>

namespace coreui {

namespace {

// The window the question belongs to: the active one, as the desktop's foreground window.
QWidget* questionParent()
{
    return QApplication::activeWindow();
}

} // namespace

std::optional<core::SiteLoginAnswer> DialogAuthPrompt::askSiteLogin(const QString& address)
{
    return callOnUiThread([&]() -> std::optional<core::SiteLoginAnswer> {
        CDialogHttpAuth dialog(questionParent());
        dialog.SetUrl(address);
        if (dialog.DoModal() != CDialogHttpAuth::IDOK_RESULT)
            return std::nullopt;
        return core::SiteLoginAnswer{dialog.GetUserName(), dialog.GetPassword(), dialog.GetSaveFlag()};
    });
}

std::optional<core::ProxyLoginAnswer> DialogAuthPrompt::askProxyLogin(const core::ProxyLoginQuestion& question)
{
    return callOnUiThread([&]() -> std::optional<core::ProxyLoginAnswer> {
        CProxyPasswordDialog dialog(questionParent());
        dialog.SetProxyServerName(question.proxyServerName);
        dialog.SetUserName(question.userName);
        if (dialog.DoModal() != CProxyPasswordDialog::IDOK_RESULT)
            return std::nullopt;
        return core::ProxyLoginAnswer{dialog.GetUserName(), dialog.GetPassword()};
    });
}

ScopedAuthPrompt::ScopedAuthPrompt()
{
    core::setAuthPrompt(&m_prompt);
}

ScopedAuthPrompt::~ScopedAuthPrompt()
{
    core::setAuthPrompt(nullptr);
}

} // namespace coreui
