// What the online client asks of the user interface: the account dialog, the export question,
// its alerts and information boxes, and the wait box behind which an exchange runs. The UI
// installs its own; without one, boxes go through the core dialog host and no account is given.
#pragma once

#include "core/dialog_host.h"

#include <QString>

#include <cstdint>

namespace online {

class OnlinePrompts {
public:
    enum ExportScope : int { EXPORT_ALL = 3005, EXPORT_SELECTED = 3006, EXPORT_CANCEL = 2 };
    enum MessageKind : int { MESSAGE_WARNING = 0, MESSAGE_INFORMATION = 1 };

    virtual ~OnlinePrompts() = default;
    // The account dialog with the given texts; account and password come in filled (a stored
    // account) and go out as typed. False when the user cancelled.
    virtual bool askAccount(const QString& prompt, const QString& accountLabel, const QString& saveLabel,
                            QString& account, QString& password, std::int32_t& save) = 0;
    // The export question: EXPORT_ALL, EXPORT_SELECTED or EXPORT_CANCEL.
    virtual int askExportScope() = 0;
    virtual void showMessage(int kind, const QString& title, const QString& text) = 0;
    // Shows the wait box until the work closes it (through the box's window) or the user
    // cancels it; answers true when the user cancelled.
    virtual bool waitForExchange(core::ProgressBox& box) = 0;
};

// The installed prompts, or the default.
OnlinePrompts& onlinePrompts();
// nullptr restores the default. The prompts must outlive their installation.
void setOnlinePrompts(OnlinePrompts* prompts);

} // namespace online
