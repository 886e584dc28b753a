/*
 * Answers the program's boxes when no UI is installed, and links a running task with the window
 * that shows its progress. dialogHost hands out the host set by setDialogHost, or else a headless
 * one that logs the text and takes its answer from defaultButtonFor. Two threads share a
 * ProgressBox: the one in runProgressBox attaches a window and waits, and the working one ends
 * that wait through markWorkFinished.
 */
#include "core/dialog_host.h"

#include "platform/messages.h"

#include <QDebug>

namespace core {

void ProgressBox::attachWindow(std::shared_ptr<ProgressWindow> window)
{
    {
        std::lock_guard lock(m_mutex);
        m_window = window;
    }
    // The window is stored before m_finished is read, while markWorkFinished sets the flag before
    // it looks for a window. Whichever comes second sees the other, so the end is not missed; both
    // may see it, so workFinished must bear a second call.
    if (window && m_finished.load())
        window->workFinished();
}

void ProgressBox::detachWindow()
{
    std::lock_guard lock(m_mutex);
    m_window.reset();
}

std::shared_ptr<ProgressWindow> ProgressBox::window() const
{
    std::lock_guard lock(m_mutex);
    return m_window;
}

void ProgressBox::markWorkFinished()
{
    m_finished.store(true);
    // window() returns a shared_ptr of its own, so the window outlives a detachWindow in between,
    // and m_mutex is free again during the call.
    if (auto w = window())
        w->workFinished();
}

int defaultButtonFor(int style, const std::vector<DialogButton>& customButtons)
{
    for (const DialogButton& b : customButtons) {
        if (!b.text.isEmpty())
            return b.id;
    }
    return style == 7 ? IDC_BASICDIALOG_CANCEL : IDC_BASICDIALOG_OK;
}

namespace {

// Headless progress window: takes the handshake at once and ends the box when closed or when
// the work is over.
class HeadlessProgressWindow : public ProgressWindow {
public:
    void askClose(std::uintptr_t wParam, std::uint8_t* flag) override
    {
        if (wParam == 0 && flag && *flag == 0)
            *flag = 1;
    }
    void setProgress(int) override {}
    void close() override { m_closed.set(); }
    void workFinished() override { m_closed.set(); }
    void wait() { m_closed.wait(); }

private:
    platform::Event m_closed{true, false};
};

class HeadlessDialogHost : public DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<DialogButton>& customButtons) override
    {
        const int answer = defaultButtonFor(style, customButtons);
        qInfo().noquote() << "dialog (style" << style << "):" << title << "-" << content
                          << "-> answered" << answer;
        return answer;
    }
    void systemMessageBox(const QString& caption, const QString& text) override
    {
        qWarning().noquote() << "message box:" << caption << "-" << text;
    }
    int runProgressBox(ProgressBox& box) override
    {
        auto window = std::make_shared<HeadlessProgressWindow>();
        box.attachWindow(window);
        window->wait();
        box.detachWindow();
        return IDC_BASICDIALOG_OK;
    }
};

HeadlessDialogHost& headlessHost()
{
    static HeadlessDialogHost host;
    return host;
}

std::atomic<DialogHost*> g_host{nullptr};

} // namespace

DialogHost& dialogHost()
{
    // Read once, so the host tested is the host returned even if setDialogHost runs in between.
    DialogHost* host = g_host.load();
    return host ? *host : headlessHost();
}

void setDialogHost(DialogHost* host)
{
    g_host.store(host);
}

} // namespace core
