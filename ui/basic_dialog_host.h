// Shows core's questions and progress boxes as CBasicDialog boxes. The program installs one at
// start-up with core::setDialogHost; calls from worker threads are shown on the UI thread while
// the worker waits.
#pragma once

#include "core/dialog_host.h"

namespace coreui {

class BasicDialogHost : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content,
                const std::vector<core::DialogButton>& customButtons = {}) override;
    void systemMessageBox(const QString& caption, const QString& text) override;
    int runProgressBox(core::ProgressBox& box) override;
    void setWaitCursor(bool on) override;

private:
    int m_waitCursors = 0; // UI thread only
};

// Installs a process-wide BasicDialogHost for as long as it lives (the program holds one in
// main); the headless default comes back when it goes.
class ScopedDialogHost {
public:
    ScopedDialogHost();
    ~ScopedDialogHost();
    ScopedDialogHost(const ScopedDialogHost&) = delete;
    ScopedDialogHost& operator=(const ScopedDialogHost&) = delete;
    BasicDialogHost& host() { return m_host; }

private:
    BasicDialogHost m_host;
};

} // namespace coreui
