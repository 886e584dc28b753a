// What core asks of the UI: message and question boxes (CBasicDialog styles 0-7), plain system
// message boxes, and the progress box a task shows while it runs. coreui installs the real host;
// tests install scripted fakes; without either a headless default logs and answers the default
// button.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

// Button ids of CBasicDialog.
enum DialogButtonId : int {
    IDC_BASICDIALOG_OK = 3001,
    IDC_BASICDIALOG_CANCEL = 3002,
};

// Messages another thread sends to a running progress box.
enum class BasicDialogMessage : std::uint32_t {
    WM_BASICDIALOG_ASK_CLOSE = 1055,    // wParam 0, lParam: byte flag owned by the sender
    WM_BASICDIALOG_SET_PROGRESS = 1063, // wParam: position in percent
};

struct DialogButton {
    int id = 0;
    QString text;
};

// The window of a running progress box as other threads reach it. Every call behaves like a sent
// message: it runs on the box's thread and returns once the box has handled it. Thread-safe.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // WM_BASICDIALOG_ASK_CLOSE: with wParam 0, a constructed box sets *flag to 1 and lets itself
    // be closed from then on; a box not yet constructed leaves it at 0.
    virtual void askClose(std::uintptr_t wParam, std::uint8_t* flag) = 0;
    // WM_BASICDIALOG_SET_PROGRESS: moves a style-7 bar (0 to 100); nothing for other styles.
    virtual void setProgress(int percent) = 0;
    // WM_CLOSE.
    virtual void close() = 0;
    // The box's work is over; a box that did not take the close handshake (not constructed yet)
    // closes itself as soon as it can. Called after askClose/close were tried.
    virtual void workFinished() = 0;
};

// The progress box of a task (style 5 marquee or 7 position bar): its set-up, given by the owner
// before the task starts, and while it runs the window the host attached.
class ProgressBox {
public:
    void SetStyle(int style) { m_style = style; }
    void SetTitle(const QString& title) { m_title = title; }
    void SetContent(const QString& content) { m_content = content; }
    int style() const { return m_style; }
    QString title() const { return m_title; }
    QString content() const { return m_content; }

    // The host attaches the window when the box is created and detaches it when it closes.
    // Attaching to a box whose work already ended tells the window at once.
    void attachWindow(std::shared_ptr<ProgressWindow> window);
    void detachWindow();
    // The running window, null before the box exists and after it closed.
    std::shared_ptr<ProgressWindow> window() const;

    // Set by the task when its work is over (whatever its outcome); tells an attached window.
    void markWorkFinished();
    bool isWorkFinished() const { return m_finished.load(); }

private:
    int m_style = 5;
    QString m_title;
    QString m_content;
    mutable std::mutex m_mutex;
    std::shared_ptr<ProgressWindow> m_window;
    std::atomic<bool> m_finished{false};
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // A CBasicDialog box of the given style; answers the clicked button id. Custom buttons
    // replace the standard ones of styles 0, 1, 2 and 4.
    virtual int showBox(int style, const QString& title, const QString& content,
                        const std::vector<DialogButton>& customButtons = {}) = 0;
    // A plain system message box (the database thread's "Exception" notice and the like).
    virtual void systemMessageBox(const QString& caption, const QString& text) = 0;
    // Runs the progress box modally on the calling thread: attaches its window, returns when the
    // box has closed (by WM_CLOSE after the handshake, by the user where the style allows it, or
    // by itself once its work is over) with the dialog result, and detaches the window.
    virtual int runProgressBox(ProgressBox& box) = 0;
    // The wait cursor around a synchronous database operation on the UI thread.
    virtual void setWaitCursor(bool /*on*/) {}
};

// The button a box answers when nobody clicks: the first custom button, Cancel for style 7,
// else OK.
int defaultButtonFor(int style, const std::vector<DialogButton>& customButtons);

// The installed host, or the headless default.
DialogHost& dialogHost();
// nullptr restores the default. The host must outlive its installation.
void setDialogHost(DialogHost* host);

} // namespace core
