/*
 * Carries the dialog requests made through core::DialogHost over to real windows on the UI thread.
 * The message and progress functions build the box there and answer with what it returned. A
 * progress box is also given a window object that turns the worker's calls into messages to the
 * running dialog, so the worker holds a receiver handle and not the dialog itself.
 */
#include "ui/basic_dialog_host.h"

#include "ui/basic_dialog.h"
#include "ui/ui_thread.h"
#include "platform/messages.h"

#include <QApplication>
#include <QMessageBox>

namespace coreui {

namespace {

// The running box as the task's worker reaches it: each call is a message to the box's
// receiver, sent (waiting) where the caller's data is involved.
class DialogProgressWindow : public core::ProgressWindow {
public:
    explicit DialogProgressWindow(platform::ReceiverHandle box) : m_box(std::move(box)) {}

    void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
    {
        m_box.send(CBasicDialog::WM_BASICDIALOG_ASK_CLOSE, wParam, reinterpret_cast<platform::LParam>(flag));
    }
    void setProgress(int percent) override
    {
        m_box.send(CBasicDialog::WM_BASICDIALOG_SET_PROGRESS, platform::WParam(std::max(percent, 0)), 0);
    }
    void close() override { m_box.send(CBasicDialog::WM_CLOSE); }
    // Posted, so the worker can finish without waiting for the box to react.
    void workFinished() override { m_box.post(CBasicDialog::WM_BASICDIALOG_WORK_FINISHED); }

private:
    platform::ReceiverHandle m_box;
};

} // namespace

int BasicDialogHost::showBox(int style, const QString& title, const QString& content,
                             const std::vector<core::DialogButton>& customButtons)
{
    return callOnUiThread([&] {
        CBasicDialog box;
        box.SetStyle(style);
        box.SetTitle(title);
        box.SetContent(content);
        for (const core::DialogButton& b : customButtons)
            box.AddCustomButton(b.id, b.text);
        return box.DoModal();
    });
}

void BasicDialogHost::systemMessageBox(const QString& caption, const QString& text)
{
    runOnUiThread([&] {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

int BasicDialogHost::runProgressBox(core::ProgressBox& box)
{
    return callOnUiThread([&] {
        CBasicDialog dialog;
        dialog.SetStyle(box.style());
        dialog.SetTitle(box.title());
        dialog.SetContent(box.content());
        // Attached before DoModal, which does not return until the box has ended, and detached
        // while the dialog still exists.
        box.attachWindow(std::make_shared<DialogProgressWindow>(dialog.handle()));
        const int result = dialog.DoModal();
        box.detachWindow();
        return result;
    });
}

void BasicDialogHost::setWaitCursor(bool on)
{
    // The cursor belongs to the UI; a worker's database wait shows none.
    if (!platform::isUiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (on) {
        ++m_waitCursors;
        // Qt stacks override cursors, so the count pairs pushes with pops: after on, on, off one
        // wait cursor remains, and an off without an on pops nothing.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_waitCursors > 0) {
        --m_waitCursors;
        QApplication::restoreOverrideCursor();
    }
}

ScopedDialogHost::ScopedDialogHost()
{
    core::setDialogHost(&m_host);
}

ScopedDialogHost::~ScopedDialogHost()
{
    // The body runs before m_host is destroyed, so core drops the pointer while its target is
    // still alive.
    core::setDialogHost(nullptr);
}

} // namespace coreui
