/*
 * Answers the online client's questions with windows: it asks for an account, asks what to export,
 * shows messages and covers a running exchange with a box that can be cancelled. The two questions
 * and the wait box are built inside callOnUiThread, whose return value carries the user's answer,
 * so the caller waits while its captured references are in use. ScopedOnlinePrompts registers the
 * prompt object and removes it again.
 */
#include "sync/views/online_prompts_ui.h"

#include "core/language_manager.h"
#include "ui/authenicate_dialog.h"
#include "ui/basic_dialog.h"
#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace coreui {

namespace {

constexpr qint64 kWaitBoxDelayMs = 300;

// The wait box as the exchange's worker reaches it.
class WaitBoxWindow : public core::ProgressWindow {
public:
    explicit WaitBoxWindow(platform::ReceiverHandle box) : m_box(std::move(box)) {}
    void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
    {
        // The flag crosses as a bare pointer, so it must stay alive until the dialog has handled
        // the message.
        m_box.send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, wParam, reinterpret_cast<platform::LParam>(flag));
    }
    void setProgress(int) override {}
    void close() override { m_box.send(CBasicDialog::WM_CLOSE); }
    void workFinished() override { m_box.post(CBasicDialog::WM_BASICDIALOG_WORK_FINISHED); }

private:
    platform::ReceiverHandle m_box;
};

} // namespace

bool OnlinePromptsUi::askAccount(const QString& prompt, const QString& accountLabel, const QString& saveLabel,
                                 QString& account, QString& password, std::int32_t& save)
{
    // Account and password go in as the initial texts and are overwritten only after OK; with any
    // other result all three outputs stay as they were.
    return callOnUiThread([&] {
        CAuthenicateDialog dialog(nullptr);
        dialog.SetPrompt(prompt);
        dialog.SetAccountLabel(accountLabel);
        dialog.SetSaveLabel(saveLabel);
        dialog.SetInitialTexts(account, password);
        if (dialog.DoModal() != CAuthenicateDialog::IDOK_RESULT)
            return false;
        account = dialog.GetAccount();
        password = dialog.GetPassword();
        save = dialog.GetSaveFlag();
        return true;
    });
}

int OnlinePromptsUi::askExportScope()
{
    return callOnUiThread([] {
        CBasicDialog box;
        box.setObjectName(QStringLiteral("OnlineExportQuestion"));
        box.SetStyle(6);
        box.SetTitle(LoadText(2505));
        box.SetMainInstruction(LoadText(4178));
        box.AddButton(EXPORT_ALL, LoadText(4278), LoadText(4179));
        box.AddButton(EXPORT_SELECTED, LoadText(4279), LoadText(4180));
        box.AddButton(EXPORT_CANCEL, LoadText(3005));
        const int answer = box.DoModal();
        // Any result but the two export buttons counts as a cancel.
        return answer == EXPORT_ALL || answer == EXPORT_SELECTED ? answer : int(EXPORT_CANCEL);
    });
}

void OnlinePromptsUi::showMessage(int kind, const QString& title, const QString& text)
{
    if (kind == MESSAGE_INFORMATION)
        CBasicDialog::InfoBox(title, text);
    else
        CBasicDialog::AlertBox(title, text);
}

bool OnlinePromptsUi::waitForExchange(core::ProgressBox& box)
{
    // Most exchanges end at once: the box comes only for one that takes a moment.
    QElapsedTimer clock;
    clock.start();
    // Polls about every 10 ms, so roughly 30 rounds at most, and lets the calling thread handle
    // its events in between while user input stays queued.
    while (!box.isWorkFinished() && clock.elapsed() < kWaitBoxDelayMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    if (box.isWorkFinished())
        return false;
    return callOnUiThread([&] {
        CBasicDialog dialog;
        dialog.setObjectName(QStringLiteral("OnlineWaitBox"));
        dialog.SetStyle(box.style());
        dialog.SetTitle(box.title());
        dialog.SetContent(box.content());
        // A network wait may always be given up.
        dialog.AddButton(core::IDC_BASICDIALOG_CANCEL, LoadText(3005));
        box.attachWindow(std::make_shared<WaitBoxWindow>(dialog.handle()));
        const int result = dialog.DoModal();
        // Detached while the dialog, a local of this lambda, still exists, so the exchange holds
        // no window for a box that is gone.
        box.detachWindow();
        return result == core::IDC_BASICDIALOG_CANCEL;
    });
}

ScopedOnlinePrompts::ScopedOnlinePrompts()
{
    online::setOnlinePrompts(&m_prompts);
}

ScopedOnlinePrompts::~ScopedOnlinePrompts()
{
    // Runs before m_prompts is destroyed, so the client keeps no dangling pointer. An object
    // installed earlier is not put back.
    online::setOnlinePrompts(nullptr);
}

} // namespace coreui
