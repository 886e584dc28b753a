// The online client's prompts as windows: the account dialog, the export question, the alert
// and information boxes, and the wait box with its Cancel button.
#pragma once

#include "sync/online/online_prompts.h"

namespace coreui {

class OnlinePromptsUi : public online::OnlinePrompts {
public:
    bool askAccount(const QString& prompt, const QString& accountLabel, const QString& saveLabel, QString& account,
                    QString& password, std::int32_t& save) override;
    int askExportScope() override;
    void showMessage(int kind, const QString& title, const QString& text) override;
    bool waitForExchange(core::ProgressBox& box) override;
};

// Installs the window prompts for the life of the object.
class ScopedOnlinePrompts {
public:
    ScopedOnlinePrompts();
    ~ScopedOnlinePrompts();

private:
    OnlinePromptsUi m_prompts;
};

} // namespace coreui
